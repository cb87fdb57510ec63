#pragma once
// The bond head on the simulated machine: a session on a temporary data root (from the
// client fixture, with the Qt GUI thread as the client's apartment), the head of the
// root's bonder bound to the session's devices, and the head's face made in this process.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/process_marks.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "in_process_server.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bondheadtest {

// The head's events as the client receives them, with the thread they came on.
class HeadSink final : public _IHeadEventsSink {
public:
    HRESULT AxisInitFinished() override { return seen("AxisInitFinished"); }
    HRESULT AxisInitFailed() override { return seen("AxisInitFailed"); }
    HRESULT CurrentTAxisChanged() override { return seen("CurrentTAxisChanged"); }

    std::vector<std::string> events;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;

private:
    HRESULT seen(const char* name)
    {
        events.push_back(name);
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

class BondHeadTest : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        engine::resetProcessMarks();  // each test stands for a new server process
        m_classes.add({&CLSID_BHead, &CLSID_force, &CLSID_axis, &CLSID_Sen, &CLSID_Eff, &CLSID_Params,
                       &CLSID_Parameter, &CLSID_LLDConfigurator});
    }
    void TearDown() override { closeSession(); }

    // A session on the test's data root; after options() has changed the root, the head
    // binds again (as at a start with those options).
    void startSession(const std::function<void(Equipment&, LLDObjFactory&)>& options = {})
    {
        m_session = std::make_unique<EquipmentSession>();
        if (!options) return;
        options(root(), factory());
        if (BHead* h = bonder().getHead()) h->initialize();
    }
    void closeSession()
    {
        m_client = nullptr;
        if (m_head) std::exchange(m_head, nullptr)->Forget();
        if (m_session) m_session->destroy();  // the bonder, and with it the head, go here
        m_session.reset();
    }
    Equipment& root() { return *m_session->root(); }
    LLDObjFactory& factory() { return *dynamic_cast<LLDObjFactory*>(root().getLLDObjFactory()); }
    Bonder& bonder()
    {
        auto* b = dynamic_cast<Bonder*>(root().m_bonder);
        if (!b) {
            b = new Bonder;
            b->Remember();  // the root's hold, let go when the root releases its members
            b->Assign(engine::mainDatabase());
            root().m_bonder = b;
        }
        return *b;
    }

    // The head of the root's bonder, which made and bound it at the start.
    BHead& head()
    {
        if (!m_head) {
            if (!m_session) startSession();
            m_head = bonder().getHead();
            EXPECT_NE(m_head, nullptr);
            m_head->Remember();
        }
        return *m_head;
    }

    // The client's face of the head, through the bonder's face.
    comrt::ComPtr<IBHead> clientHead()
    {
        if (!m_client) {
            head();
            auto face = comrt::ComPtr<IBonder>::adopt(bonder().getProxy());
            EXPECT_TRUE(face);
            if (face) {
                EXPECT_EQ(face->get_Head(m_client.put()), S_OK);
            }
        }
        return m_client;
    }

    // Every head axis initialised, the head idle and in no error.
    void initialisedAxes()
    {
        ASSERT_EQ(head().initAxes(), 1);
        ASSERT_EQ(head().wt(-1), 1);
        drain();
    }
    // Empties the head's event channel; what it held.
    std::vector<int32_t> drain()
    {
        std::vector<int32_t> out;
        int32_t id = 0;
        while (head().events().tryTake(id)) out.push_back(id);
        return out;
    }

    win::ScopedTimeScale m_scale{0.2};
    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    BHead* m_head = nullptr;
    comrt::ComPtr<IBHead> m_client;
};

}  // namespace bondheadtest
