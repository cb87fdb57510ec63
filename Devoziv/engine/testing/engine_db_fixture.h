#pragma once
// Test fixture of the engine's database: a fresh database "QuivraDB" in a temporary data
// root, the object database's and (when asked) the engine's log captured, and helpers to
// reopen the database and to make, load and release persistent objects. A failed test
// prints what was logged and keeps its data root; a passed one removes it.
//
// Tests derive from EngineDbTest, or from BasicEngineDbTest<Base> to stack it on another
// fixture, and add their own helpers.

#include "engine/commands/command_dispatch.h"
#include "engine/devices/core/log_sink.h"
#include "engine/root/schema.h"
#include "odb/odb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine::test {

// Lines written from any thread, read by the test.
class LineLog {
public:
    void push(std::string line)
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    // The lines since the last take or clear.
    std::vector<std::string> take()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_lines, {});
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Which log sinks the fixture replaces for the test.
enum CaptureLogs : unsigned {
    kCaptureNone = 0,
    kCaptureDbLog = 1,      // odb::setLogSink: lines as written
    kCaptureEngineLog = 2,  // engine::setLogSink: lines as "<text>|<level>"
};

template <class Base = ::testing::Test>
class BasicEngineDbTest : public Base {
protected:
    explicit BasicEngineDbTest(const char* rootPrefix = "quivra-db", unsigned capture = kCaptureDbLog)
        : m_rootPrefix(rootPrefix), m_capture(capture)
    {
    }

    void SetUp() override
    {
        linkEngineSchema();
        engine::installCommands();  // the controller's command codes, as a session installs them
        std::string pattern = (std::filesystem::temp_directory_path() / (m_rootPrefix + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("QUIVRA_ROOT", pattern.c_str(), 1);
        if (m_capture & kCaptureDbLog) {
            m_oldDbSink = odb::setLogSink([this](const std::string& l) { m_dbLog.push(l); });
            m_dbSinkSet = true;
        }
        if (m_capture & kCaptureEngineLog) {
            engine::setLogSink([this](const std::string& text, int32_t level) {
                m_engineLog.push(text + "|" + std::to_string(level));
            });
        }
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        m_poetUp = true;
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        reopen();
    }

    void TearDown() override
    {
        if (m_base)
            PtRoot::UngetBase(m_base);
        m_base = nullptr;
        if (m_poetUp)
            DeinitPOET();
        if (m_capture & kCaptureEngineLog)
            engine::setLogSink({});
        if (m_dbSinkSet)
            odb::setLogSink(m_oldDbSink);
        if (m_root.empty())
            return;
        if (::testing::Test::HasFailure()) {
            for (const auto& l : m_dbLog.lines())
                std::cerr << "database: " << l << '\n';
            for (const auto& l : m_engineLog.lines())
                std::cerr << "log: " << l << '\n';
            std::cerr << "test data kept in " << m_root << '\n';
        } else {
            std::filesystem::remove_all(m_root);
        }
    }

    // Closes and opens the database again: objects are read from storage afresh.
    void reopen()
    {
        if (m_base)
            PtRoot::UngetBase(m_base);
        m_base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    }

    // A new object in the database, held by the test.
    template <class T>
    T* make(T* obj)
    {
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        return obj;
    }

    // The stored object, expected to be there.
    template <class T>
    T* load(int64_t oid)
    {
        PtObject* obj = nullptr;
        EXPECT_EQ(m_base->Load(oid, obj), 0);
        return dynamic_cast<T*>(obj);
    }

    // The stored object, or null when there is none.
    template <class T>
    T* tryLoad(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0)
            return nullptr;
        return dynamic_cast<T*>(obj);
    }

    // Drops every hold on obj.
    static void release(PtObject* obj)
    {
        while (obj && obj->Forget() > 0) {
        }
    }

    // The object database's lines so far.
    std::vector<std::string> dbLog() const { return m_dbLog.lines(); }
    void clearDbLog() { m_dbLog.clear(); }
    // The engine's lines since the last call.
    std::vector<std::string> takeEngineLog() { return m_engineLog.take(); }

    std::filesystem::path m_root;
    PtBase* m_base = nullptr;

private:
    std::string m_rootPrefix;
    unsigned m_capture;
    bool m_poetUp = false;
    bool m_dbSinkSet = false;
    odb::LogSink m_oldDbSink;
    LineLog m_dbLog;
    LineLog m_engineLog;
};

using EngineDbTest = BasicEngineDbTest<>;

}  // namespace engine::test
