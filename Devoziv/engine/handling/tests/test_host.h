/*
 * Plays the host's side of the link over a real TCP socket. Text passes through frame(), which
 * puts a length in front, and sendBytes() pushes it out; readFrame() undoes this for what the
 * server sends. A connection has to be made with connect() before sending or reading, and failures
 * come back as false or nullopt, so a test decides itself what they mean.
 */
#pragma once
// A loopback test host of the host link, every wait a bounded poll(), and the framing
// and message texts it sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostlinktest {

// Bounds each single poll(), not a whole read: every chunk that arrives starts the time again.
constexpr int kWaitMs = 20000;

// One framed text: 32-bit little-endian length, then the bytes.
inline std::string frame(std::string_view text)
{
    // "abc" becomes the bytes 03 00 00 00 followed by the three letters.
    const auto n = static_cast<uint32_t>(text.size());
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out.append(text);
    return out;
}

inline std::string frameOfLength(uint32_t announced, std::string_view body)
{
    // The announced length need not match the body, so a test can send a frame that is cut short
    // or claims too much.
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((announced >> (8 * i)) & 0xFF);
    out.append(body);
    return out;
}

// An incoming message: the "Message" of that name with its items (name, value).
inline std::string message(const std::string& name, const std::vector<std::pair<std::string, std::string>>& items = {})
{
    // Names and values go in unescaped, so a value with "<" or "&" changes the XML itself.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages><Message name=\"" + name + "\">";
    for (const auto& [item, value] : items) text += "<" + item + " type=\"s\">" + value + "</" + item + ">";
    return text + "</Message></Messages>";
}

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TestHost {
public:
    TestHost() = default;
    ~TestHost() { close(); }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Connects to the loopback port from the given local address.
    bool connect(int32_t port, const char* from = "127.0.0.1")
    {
        // Drops an earlier connection, so one object can connect repeatedly. After a failure
        // below, the descriptor stays in m_fd until the next close().
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool sendBytes(std::string_view bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send() may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a
            // closed peer would raise SIGPIPE and end the test program.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool sendMessage(std::string_view text) { return sendBytes(frame(text)); }
    // The next frame's text; nullopt when none came within the bound or the server closed.
    std::optional<std::string> readFrame(int timeoutMs = kWaitMs)
    {
        std::string header;
        if (!readExactly(header, 4, timeoutMs)) return std::nullopt;
        // The casts through uint8_t stop a signed char of 0x80 or more from spreading its sign
        // bit.
        const uint32_t n = uint32_t(uint8_t(header[0])) | uint32_t(uint8_t(header[1])) << 8 |
                           uint32_t(uint8_t(header[2])) << 16 | uint32_t(uint8_t(header[3])) << 24;
        std::string body;
        if (!readExactly(body, n, timeoutMs)) return std::nullopt;
        return body;
    }
    // True when the server closed the connection within the bound (anything unread is
    // dropped).
    bool closedByServer(int timeoutMs = kWaitMs)
    {
        char buffer[512];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Both an orderly end (0) and a reset (-1) count as closed.
            if (n <= 0) return true;
        }
    }

private:
    bool readExactly(std::string& out, size_t size, int timeoutMs)
    {
        out.clear();
        while (out.size() < size) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            char buffer[4096];
            // The limit keeps bytes of the next frame in the socket.
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
            if (n <= 0) return false;
            out.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    int m_fd = -1;
};

}  // namespace hostlinktest
