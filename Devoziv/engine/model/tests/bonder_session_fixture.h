#pragma once
// Test fixture of the recipe model reached through the bonder: a running equipment session
// on a temporary data root (simulated machine), whose root has a bonder with its
// collection objects (made here while the session does not make the bonder itself), and
// the engine's log captured. restart() ends the session and starts a new one on the same
// data root, so everything is read back from storage. A failed test keeps its data root.

#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/log_sink.h"
#include "engine/testing/engine_db_fixture.h"
#include "engine/testing/session_root_fixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace modeltest {

// Held shared by a test's own thread while it uses the session's objects (an operator
// answering the assistant); stop() takes it alone while the session goes, so such a thread
// never holds an object of a session being destroyed.
inline std::shared_mutex& sessionGate()
{
    static std::shared_mutex gate;
    return gate;
}

class BonderSessionTest : public engine::test::SessionRootTest {
protected:
    BonderSessionTest() : SessionRootTest("quivra-bonder") {}

    void SetUp() override
    {
        SessionRootTest::SetUp();
        if (HasFatalFailure())
            return;
        start();
    }

    void TearDown() override
    {
        stop();
        if (HasFailure()) {
            for (const auto& l : m_log.lines())
                std::cerr << "log: " << l << '\n';
        }
        SessionRootTest::TearDown();
    }

    void start()
    {
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
        m_bonder = ensureBonder(*m_session->root(), m_base);
        ASSERT_EQ(engine::runningBonder(), m_bonder);
        engine::setLogSink([this](const std::string& text, int32_t level) {
            m_log.push(text + "|" + std::to_string(level));
        });
    }
    void stop()
    {
        engine::setLogSink({});
        std::unique_lock gate(sessionGate());
        m_bonder = nullptr;
        m_base = nullptr;
        m_session.reset();
    }
    void restart()
    {
        stop();
        start();
    }

    // The root's bonder with its six collection objects, made and stored where missing.
    static Bonder* ensureBonder(Equipment& root, PtBase* db)
    {
        auto* bonder = dynamic_cast<Bonder*>(root.m_bonder);
        const bool made = !bonder;
        if (made) {
            bonder = new Bonder;
            bonder->Assign(db);
        }
        bool changed = made;
        changed |= ensureList(bonder->m_dieList, db);
        changed |= ensureList(bonder->m_scList, db);
        changed |= ensureList(bonder->m_mcList, db);
        changed |= ensureList(bonder->m_trayList, db);
        changed |= ensureList(bonder->m_applicationList, db);
        changed |= ensureList(bonder->m_dieCarrierList, db);
        if (changed) {
            EXPECT_EQ(bonder->Store(3), 0);
        }
        if (made) {
            root.m_bonder = bonder;
            EXPECT_EQ(root.Store(0), 0);  // the root's stored reference holds the bonder
        }
        return bonder;
    }

    // Appends obj to a collection object's set and stores the collection; obj is held by
    // the collection from then on.
    template <class List, class T>
    static void addTo(List* list, T* obj)
    {
        ASSERT_NE(list, nullptr);
        if (!obj->GetBase()) {
            ASSERT_EQ(obj->Assign(list->GetBase()), 0);
        }
        ASSERT_EQ(list->m_items.Append(obj), 0);
        ASSERT_EQ(list->Store(3), 0);
    }
    // Takes the first element of that name out of the collection (not deleted from the
    // database) and stores the collection; false when none has the name.
    template <class List>
    static bool takeOut(List* list, const std::string& name)
    {
        for (uint32_t i = 0; i < list->m_items.GetNum(); ++i) {
            PtObject* obj = nullptr;
            if (list->m_items.PtSetBase::Get(obj, i) != 0)
                return false;
            auto* site = dynamic_cast<Site*>(obj);
            const bool match = site && site->m_name.str() == name;
            list->m_items.Unget(obj);
            if (match) {
                list->m_items.Seek(i);
                return list->m_items.Delete() == 0 && list->Store(3) == 0;
            }
        }
        return false;
    }

    // The engine's lines since the last call.
    std::vector<std::string> takeLog() { return m_log.take(); }
    bool logged(const std::string& text)
    {
        for (const auto& l : m_log.lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<EquipmentSession> m_session;
    PtBase* m_base = nullptr;
    Bonder* m_bonder = nullptr;
    engine::test::LineLog m_log;

private:
    template <class List>
    static bool ensureList(List*& list, PtBase* db)
    {
        if (list)
            return false;
        list = new List;
        list->Assign(db);
        return true;
    }
};

}  // namespace modeltest
