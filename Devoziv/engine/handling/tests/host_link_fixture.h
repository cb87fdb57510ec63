#pragma once
// The host link on the simulated machine: a session on a temporary data root whose
// controller serves a free loopback port (registry file), with the controller's events
// collected.

#include "engine/model/tests/bonder_session_fixture.h"
#include "comrt/registry.h"
#include "engine/db/app_controller.h"
#include "engine/host/host_link.h"
#include "engine/testing/wait_until.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostlinktest {

class HostLinkTest : public modeltest::BonderSessionTest {
protected:
    void SetUp() override
    {
        BonderSessionTest::SetUp();
        if (HasFatalFailure()) return;
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        setSetting(kHostPortValue, "0");
        std::filesystem::create_directories(m_root / "SC_Control_Quivra");
    }
    void TearDown() override
    {
        if (m_controller) m_controller->CloseServer();
        BonderSessionTest::TearDown();
    }

    static void setSetting(const char* name, const std::string& value)
    {
        auto registry = comrt::Registry::load(comrt::registryPath());
        ASSERT_TRUE(registry);
        ASSERT_TRUE(registry->setValue(std::string("HKEY_LOCAL_MACHINE\\") + kHostLinkKey, name, value));
        ASSERT_TRUE(registry->save(comrt::registryPath()));
    }

    // Starts the server: SocketConnectionSuccess and the port it is bound to.
    int32_t startServer()
    {
        EXPECT_EQ(m_controller->startSocketConnection(), 1);
        EXPECT_TRUE(waitEvent(engine::ACE_SOCKET_CONNECTION_SUCCESS));
        const int32_t port = m_controller->hostLink().boundPort();
        EXPECT_GT(port, 0);
        return port;
    }
    // Connects the host and waits until the controller says so.
    void connectHost(TestHost& host, int32_t port)
    {
        ASSERT_TRUE(host.connect(port));
        ASSERT_TRUE(waitEvent(engine::ACE_CONNECTED_2_CLIENT));
    }

    // Takes the event (first occurrence) once it was queued; false when it did not come.
    bool waitEvent(int32_t id)
    {
        return engine::test::waitUntil([&] {
            drainEvents();
            for (auto it = m_events.begin(); it != m_events.end(); ++it)
                if (*it == id) {
                    m_events.erase(it);
                    return true;
                }
            return false;
        });
    }
    // The events queued so far and not taken.
    std::vector<int32_t> pendingEvents()
    {
        drainEvents();
        return m_events;
    }
    void drainEvents()
    {
        int32_t id = 0;
        while (m_controller->events().tryTake(id)) m_events.push_back(id);
    }
    // The host-link log line (code 7) was written, now or within the bound.
    bool waitLogged(const std::string& text, int32_t code = 7)
    {
        const std::string line = text + "|" + std::to_string(code);
        return engine::test::waitUntil([&] {
            for (const auto& l : m_log.lines())
                if (l == line) return true;
            return false;
        });
    }
    int countLogged(const std::string& text, int32_t code = 7)
    {
        const std::string line = text + "|" + std::to_string(code);
        int n = 0;
        for (const auto& l : m_log.lines()) n += l == line;
        return n;
    }

    AppController* m_controller = nullptr;
    std::vector<int32_t> m_events;
};

}  // namespace hostlinktest
