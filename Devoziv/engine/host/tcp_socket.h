#pragma once
// A small IPv4 stream socket layer over POSIX sockets: the socket base with its options,
// the TCP socket (bind, listen, accept, connect, framed send and receive) and the host
// lookup. The host link is its only user.
//
// Framing, both ways: a 32-bit length in little-endian order, then that many bytes of
// text, no terminator. A receiver keeps the text up to its first zero byte. An announced
// length of kMaxFrameLength or more is refused: the receive ends the connection.
//
// A failing call throws myException with the system's error number and a text (the
// operation's prefix and strerror of that number); the caller ends the connection, never
// the process. The waits of accept and receive block in poll() on the socket and on an
// AbortSignal's descriptor, so another thread ends them by raising the signal; a socket
// is closed only by the thread that waits on it.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A socket-layer failure: the system's error number (0 where none applies) and a text.
class myException {
public:
    myException(int32_t code, const std::string& text);
    virtual ~myException() = default;
    // Three lines on the standard output: "Error detect: ", the code, the message.
    virtual void report() const;

    int32_t code = 0;
    std::string message;
};

// The abort request that ends the waits of accept and receive: a flag and a descriptor
// that becomes readable while the flag is set. Any thread raises or clears it.
class AbortSignal {
public:
    AbortSignal();
    ~AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    void raise();
    void clear();
    bool raised() const { return m_raised.load(); }
    // Readable while raised; for poll().
    int fd() const { return m_fds[0]; }

private:
    std::atomic<bool> m_raised{false};
    int m_fds[2] = {-1, -1};
};

// The announced length a frame must stay below (the receive buffer of the link).
inline constexpr uint32_t kMaxFrameLength = 30000;
// receive's result for an ended connection (abort, closed or failed read, oversize).
inline constexpr int32_t kReceiveEnded = -99;

class Socket {
public:
    // A new IPv4 stream socket for the port (host byte order); local address: any.
    explicit Socket(int32_t port);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes the handle (once); the object stays with handle -1.
    void close();
    void setNonBlocking(bool on);
    // seconds below 1: lingering off; else on with that time.
    void setLinger(int32_t seconds);
    void setLingerOnOff(bool on);
    void setSendBufferSize(int32_t bytes);
    void setReceiveBufferSize(int32_t bytes);
    void setReuseAddress(bool on);
    // A send that cannot go on for this long fails (0: never).
    void setSendTimeout(int32_t seconds);
    // TCP keep-alive: the first probe after idleSeconds without traffic, then one every
    // intervalSeconds; a peer that answers none of count probes ends the connection.
    void setKeepAlive(int32_t idleSeconds, int32_t intervalSeconds, int32_t count);
    bool getKeepAlive() const;
    int32_t getLingerSeconds() const;
    bool getLingerOnOff() const;
    int32_t getSendBufferSize() const;
    int32_t getReceiveBufferSize() const;
    std::ostream& printSettings(std::ostream& out) const;

    int handle() const { return m_handle; }
    int32_t port() const { return m_port; }
    // The port the handle is bound to (after bind; port 0 binds a free one).
    int32_t boundPort() const;
    // The local address bind() uses, dotted (INADDR_ANY by default).
    void setLocalAddress(const in_addr& address);

protected:
    // Wraps an accepted handle.
    Socket(int handle, int32_t port);

    int32_t m_port = 0;
    int m_handle = -1;
    int32_t m_nonBlocking = 1;
    sockaddr_in m_localAddress{};
};

class TcpSocket : public Socket {
public:
    explicit TcpSocket(int32_t port);
    ~TcpSocket() override;
    // Takes over a connected stream descriptor (closed with the object).
    static std::unique_ptr<TcpSocket> adopt(int handle, int32_t port = 0);

    void bind();
    void listen(int32_t backlog);

    // What else a wait of accept or receive watches: the abort signal, and an extra
    // descriptor (the listening socket while a host is served) whose readiness calls
    // onExtraReady; the wait goes on unless it answers true (the wait then ends as an
    // abort does, without the abort's log line).
    struct Wait {
        const AbortSignal* abort = nullptr;
        int extraFd = -1;
        std::function<bool()> onExtraReady;
    };

    // Waits for a connection. The accepted socket, its peer's dotted address appended to
    // peerAddress and its host name (or the dotted address when the lookup fails) to
    // hostName; null on the abort request (logged) or a failed accept().
    std::unique_ptr<TcpSocket> accept(std::string& hostName, std::string& peerAddress, const Wait& wait);
    // Connects to host (kind 0 a name, 1 a dotted address) at port(); connect()'s result.
    int connect(const std::string& host, int32_t kind);

    // One frame: the length of the text up to its first zero byte, then those bytes, all
    // of them, without SIGPIPE. 0; throws on failure.
    int32_t send(const std::string& text);
    // One frame appended to text (up to its first zero byte): the announced length, or
    // kReceiveEnded on the abort request, a closed or failed connection or a length of
    // kMaxFrameLength or more (each logged).
    int32_t receive(std::string& text, const Wait& wait);

private:
    TcpSocket(int handle, int32_t port);
    // Blocks until the socket is readable: true; false on abort.
    bool waitReadable(const Wait& wait);
    // Reads exactly size bytes; false when the connection ended or failed.
    bool readExactly(char* data, size_t size, const Wait& wait);
};

// One host entry from a lookup: the official name and the IPv4 addresses.
class HostInfo {
public:
    // The local host.
    HostInfo();
    // kind 0: a name; kind 1: a dotted address (looked up by address). Throws
    // myException when the lookup fails or the kind is unknown.
    HostInfo(const std::string& host, int32_t kind);
    virtual ~HostInfo() = default;

    const std::string& getHostName() const { return m_name; }
    // The first IPv4 address, dotted; empty when there is none.
    std::string getHostIPAddress() const;
    const std::vector<in_addr>& addresses() const { return m_addresses; }

private:
    void lookUpByName(const std::string& name);
    std::string m_name;
    std::vector<in_addr> m_addresses;
};
