#pragma once
// The barcode reader as the engine finds it: the slave end of a raw pseudo-terminal named
// in the registry file's serial-port map; the test answers and listens on the master end.

#include "comrt/registry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace enginetest {

class PseudoTerminalReader {
public:
    static constexpr const char* kTrigger = "||>TRIGGER ON\r\n";

    PseudoTerminalReader() = default;
    PseudoTerminalReader(const PseudoTerminalReader&) = delete;
    PseudoTerminalReader& operator=(const PseudoTerminalReader&) = delete;
    ~PseudoTerminalReader() { closeTerminal(); }

    // Opens the terminal (raw: nothing echoed back) and, unless told not to, names it in
    // the map (ASSERTs inside).
    void open(bool named = true)
    {
        ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        ASSERT_EQ(tcgetattr(m_slave, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(m_slave, TCSANOW, &t), 0);
        m_device = ttyname(m_slave);
        ASSERT_FALSE(m_device.empty());
        if (named) {
            ASSERT_TRUE(name(m_device));
        }
    }
    // Both ends closed: the device is gone.
    void closeTerminal()
    {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
        m_master = m_slave = -1;
    }
    const std::string& device() const { return m_device; }

    // Names a device as the reader's port in the map.
    static bool name(const std::string& device)
    {
        return comrt::updateRegistry([&](comrt::Registry& r) { r.setValue(kMapKey, kReaderValue, device); });
    }
    // Takes the reader out of the map: no port is found.
    static bool forget()
    {
        return comrt::updateRegistry([](comrt::Registry& r) { r.removeTree(kMapKey); });
    }
    // The reader's answer, waiting on the terminal before the read.
    void answer(const std::string& text)
    {
        ASSERT_EQ(write(m_master, text.data(), text.size()), ssize_t(text.size()));
    }
    // What the engine wrote to the reader since the last call.
    std::string written()
    {
        std::string out;
        char buffer[256];
        pollfd p{m_master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, size_t(n));
        }
        return out;
    }

private:
    static constexpr const char* kMapKey = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    static constexpr const char* kReaderValue = "\\Device\\cgnxcdc0";
    int m_master = -1;
    int m_slave = -1;
    std::string m_device;
};

}  // namespace enginetest
