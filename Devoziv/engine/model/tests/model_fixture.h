#pragma once
// Test fixture of the model: a fresh database "QuivraDB" in a temporary data root, the
// engine's log captured, and the display unit factor restored after each test.

#include "engine/db/par_list.h"
#include "engine/db/schema.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/unit_converter.h"
#include "odb/odb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        linkEngineSchema();
        char tmpl[] = "/tmp/model-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        setenv("QUIVRA_ROOT", tmpl, 1);
        m_oldDbSink = odb::setLogSink([this](const std::string& l) { m_dbLog.push_back(l); });
        engine::setLogSink([this](const std::string& text, int32_t level) {
            std::lock_guard guard(m_logLock);
            m_log.push_back(text + "|" + std::to_string(level));
        });
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        reopen();
    }

    void TearDown() override
    {
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0);
        if (m_base)
            PtRoot::UngetBase(m_base);
        DeinitPOET();
        engine::setLogSink({});
        odb::setLogSink(m_oldDbSink);
        if (HasFailure()) {
            for (auto& l : m_dbLog)
                std::cerr << "database: " << l << '\n';
            for (auto& l : m_log)
                std::cerr << "log: " << l << '\n';
            std::cerr << "test data kept in " << m_root << '\n';
        } else {
            std::filesystem::remove_all(m_root);
        }
    }

    void reopen()
    {
        if (m_base)
            PtRoot::UngetBase(m_base);
        m_base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    }

    // A new list in the database, held by the test.
    ParList* newList()
    {
        auto* list = new ParList;
        list->Remember();
        EXPECT_EQ(list->Assign(m_base), 0);
        return list;
    }

    template <class T>
    T* load(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0)
            return nullptr;
        return dynamic_cast<T*>(obj);
    }

    bool stored(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0)
            return false;
        obj->Forget();
        return true;
    }

    // Lines the engine logged since the last call.
    std::vector<std::string> takeLog()
    {
        std::lock_guard guard(m_logLock);
        return std::exchange(m_log, {});
    }

    static void setInch() { engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 25.4); }

    std::filesystem::path m_root;
    PtBase* m_base = nullptr;
    std::vector<std::string> m_dbLog;
    odb::LogSink m_oldDbSink;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

}  // namespace modeltest
