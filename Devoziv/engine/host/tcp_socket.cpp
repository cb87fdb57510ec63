// The socket layer of the host link: POSIX stream sockets with the framing of the link.
// Every failing call throws myException; waits block in poll() on the socket and the
// abort descriptor.

#include "engine/host/tcp_socket.h"

#include "engine/devices/core/trace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

using engine::severity::kScLog;

[[noreturn]] void fail(const char* prefix, int error)
{
    throw myException(error, std::string(prefix) + std::strerror(error));
}

void setOption(int handle, int name, const void* value, socklen_t size, const char* prefix)
{
    if (::setsockopt(handle, SOL_SOCKET, name, value, size) != 0) fail(prefix, errno);
}

void getOption(int handle, int name, void* value, socklen_t size, const char* prefix)
{
    socklen_t got = size;
    if (::getsockopt(handle, SOL_SOCKET, name, value, &got) != 0) fail(prefix, errno);
}

std::string dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

// --- myException -----------------------------------------------------------------------------

myException::myException(int32_t errorCode, const std::string& text) : code(errorCode)
{
    if (!text.empty()) message.append(text);
}

void myException::report() const
{
    std::cout << "Error detect: " << std::endl;
    std::cout << "\t\t==> error code: " << code << std::endl;
    std::cout << "\t\t==> error message: " << message << std::endl;
}

// --- AbortSignal -------------------------------------------------------------------------------

AbortSignal::AbortSignal()
{
    // Both ends are non-blocking so that clear() can drain the pipe without hanging once it is
    // empty. If the pipe cannot be made, both descriptors are -1, and waitReadable then leaves the
    // signal out of its poll set and just tests the flag at the top of each pass.
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) m_fds[0] = m_fds[1] = -1;
}

AbortSignal::~AbortSignal()
{
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

void AbortSignal::raise()
{
    // exchange returns the previous value, so a second raise before a clear() ends here and the
    // pipe does not fill up with wake-up bytes.
    if (m_raised.exchange(true)) return;
    const char byte = 1;
    if (m_fds[1] >= 0) (void)!::write(m_fds[1], &byte, 1);
}

void AbortSignal::clear()
{
    m_raised = false;
    char bytes[16];
    // On the empty non-blocking pipe read() returns -1, which ends the loop. A byte left behind
    // would keep the descriptor readable and end the next wait at once.
    if (m_fds[0] >= 0)
        while (::read(m_fds[0], bytes, sizeof bytes) > 0) {
        }
}

// --- Socket ------------------------------------------------------------------------------------

Socket::Socket(int32_t port) : m_port(port)
{
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_localAddress.sin_family = AF_INET;
    m_localAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    // The cast keeps the low 16 bits: port 70000 would become 4464 here, while m_port keeps the
    // full number.
    m_localAddress.sin_port = htons(static_cast<uint16_t>(port));
    if (m_handle < 0) fail("", errno);
}

Socket::Socket(int handle, int32_t port) : m_port(port), m_handle(handle)
{
    m_localAddress.sin_family = AF_INET;
}

Socket::~Socket() { close(); }

void Socket::close()
{
    if (m_handle >= 0) ::close(m_handle);
    // The -1 turns a later close(), including the one in the destructor, into a no-op. Otherwise
    // the same number, perhaps reused by the system for another descriptor, would be closed a
    // second time.
    m_handle = -1;
}

void Socket::setNonBlocking(bool on)
{
    if (!on && m_nonBlocking == 0) return;
    m_nonBlocking = on ? 1 : 0;
    const int flags = ::fcntl(m_handle, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_handle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        fail("Blocking option: ", errno);
}

void Socket::setLinger(int32_t seconds)
{
    linger value{};
    value.l_onoff = seconds < 1 ? 0 : 1;
    value.l_linger = seconds < 1 ? 0 : seconds;
    setOption(m_handle, SO_LINGER, &value, sizeof value, "LINGER option:");
}

void Socket::setLingerOnOff(bool on)
{
    // l_linger stays 0, so this call replaces a time set by setLinger. Lingering on with time 0
    // makes close() reset the connection and drop unsent data.
    linger value{};
    value.l_onoff = on ? 1 : 0;
    setOption(m_handle, SO_LINGER, &value, sizeof value, "LINGER option:");
}

void Socket::setSendBufferSize(int32_t bytes)
{
    setOption(m_handle, SO_SNDBUF, &bytes, sizeof bytes, "SENDBUFSIZE option:");
}

void Socket::setReceiveBufferSize(int32_t bytes)
{
    setOption(m_handle, SO_RCVBUF, &bytes, sizeof bytes, "RCVBUF option:");
}

void Socket::setReuseAddress(bool on)
{
    const int value = on ? 1 : 0;
    setOption(m_handle, SO_REUSEADDR, &value, sizeof value, "REUSEADDR option:");
}

void Socket::setSendTimeout(int32_t seconds)
{
    timeval value{};
    value.tv_sec = seconds;
    setOption(m_handle, SO_SNDTIMEO, &value, sizeof value, "SNDTIMEO option:");
}

void Socket::setKeepAlive(int32_t idleSeconds, int32_t intervalSeconds, int32_t count)
{
    const int on = 1;
    setOption(m_handle, SO_KEEPALIVE, &on, sizeof on, "KEEPALIVE option:");
    // The probe settings live at the TCP level, which setOption, fixed to SOL_SOCKET, cannot
    // reach. With idle 60, interval 10 and count 5, a silent peer is given up after about 60 + 5 *
    // 10 = 110 seconds.
    auto tcpOption = [this](int name, int32_t value) {
        const int v = value;
        if (::setsockopt(m_handle, IPPROTO_TCP, name, &v, sizeof v) != 0) fail("KEEPALIVE option:", errno);
    };
    tcpOption(TCP_KEEPIDLE, idleSeconds);
    tcpOption(TCP_KEEPINTVL, intervalSeconds);
    tcpOption(TCP_KEEPCNT, count);
}

bool Socket::getKeepAlive() const
{
    int value = 0;
    getOption(m_handle, SO_KEEPALIVE, &value, sizeof value, "get KEEPALIVE option: ");
    return value != 0;
}

int32_t Socket::getLingerSeconds() const
{
    linger value{};
    getOption(m_handle, SO_LINGER, &value, sizeof value, "get LINER option: ");
    return value.l_linger;
}

bool Socket::getLingerOnOff() const
{
    linger value{};
    getOption(m_handle, SO_LINGER, &value, sizeof value, "get LINER option: ");
    return value.l_onoff == 1;
}

int32_t Socket::getSendBufferSize() const
{
    int32_t value = 0;
    getOption(m_handle, SO_SNDBUF, &value, sizeof value, "get SNDBUF option: ");
    return value;
}

int32_t Socket::getReceiveBufferSize() const
{
    int32_t value = 0;
    getOption(m_handle, SO_RCVBUF, &value, sizeof value, "get RCVBUF option: ");
    return value;
}

std::ostream& Socket::printSettings(std::ostream& out) const
{
    out << "--------------- Summary of socket settings -------------------\n";
    out << "   Socket Id:     " << m_handle << "\n";
    out << "   port #:        " << m_port << "\n";
    out << "   send buf size: " << getSendBufferSize() << "\n";
    out << "   recv buf size: " << getReceiveBufferSize() << "\n";
    out << "   blocking:      " << (m_nonBlocking ? "true" : "false") << "\n";
    out << "   linger on:     " << (getLingerOnOff() ? "true" : "false") << "\n";
    out << "   linger seconds: " << getLingerSeconds() << "\n";
    out << "----------- End of Summary of socket settings ----------------\n";
    return out;
}

int32_t Socket::boundPort() const
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // Unlike the option getters, this answers 0 instead of throwing, both on a closed handle and
    // on a failed query. m_port keeps the requested number, so after a bind to port 0 the port the
    // system chose is read here.
    if (m_handle < 0 || ::getsockname(m_handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

void Socket::setLocalAddress(const in_addr& address) { m_localAddress.sin_addr = address; }

// --- TcpSocket ---------------------------------------------------------------------------------

TcpSocket::TcpSocket(int32_t port) : Socket(port) {}

TcpSocket::TcpSocket(int handle, int32_t port) : Socket(handle, port) {}

TcpSocket::~TcpSocket() = default;

std::unique_ptr<TcpSocket> TcpSocket::adopt(int handle, int32_t port)
{
    return std::unique_ptr<TcpSocket>(new TcpSocket(handle, port));
}

void TcpSocket::bind()
{
    if (::bind(m_handle, reinterpret_cast<const sockaddr*>(&m_localAddress), sizeof m_localAddress) != 0)
        fail("error calling bind(): \n", errno);
}

void TcpSocket::listen(int32_t backlog)
{
    if (::listen(m_handle, backlog) != 0) fail("error calling listen():\n", errno);
}

bool TcpSocket::waitReadable(const Wait& wait)
{
    // Each pass rebuilds the poll set and looks at its sources in a fixed order: abort, extra
    // descriptor, socket. The abort therefore wins when data is ready at the same time.
    for (;;) {
        if (wait.abort && wait.abort->raised()) return false;
        pollfd fds[3] = {};
        nfds_t count = 0;
        fds[count++] = {m_handle, POLLIN, 0};
        // The slots depend on what the caller passed: with an abort descriptor the extra one sits
        // at index 2, without it at 1, and -1 marks a source that is absent.
        const int abortAt = wait.abort && wait.abort->fd() >= 0 ? static_cast<int>(count) : -1;
        if (abortAt >= 0) fds[count++] = {wait.abort->fd(), POLLIN, 0};
        const int extraAt = wait.extraFd >= 0 ? static_cast<int>(count) : -1;
        if (extraAt >= 0) fds[count++] = {wait.extraFd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            fail("error calling poll():\n", errno);
        }
        if (abortAt >= 0 && fds[abortAt].revents) return false;
        // poll() reports a descriptor again as long as it stays ready, so onExtraReady has to
        // consume what it was called for, or the loop would spin. An answer of false falls through
        // to the socket check.
        if (extraAt >= 0 && fds[extraAt].revents && wait.onExtraReady && wait.onExtraReady()) return false;
        // A hang-up or an error counts as well, so true does not promise data; the accept4 or recv
        // that follows finds out what happened.
        if (fds[0].revents) return true;
    }
}

std::unique_ptr<TcpSocket> TcpSocket::accept(std::string& hostName, std::string& peerAddress, const Wait& wait)
{
    for (;;) {
        if (!waitReadable(wait)) {
            engine::traceLog("TcpSocket accept client : Need To abort! ", kScLog);
            return nullptr;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int handle = ::accept4(m_handle, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (handle < 0) {
            // The pending connection may be gone by the time it is accepted, or a signal may
            // interrupt the call; both go back to waiting. Other errors give null instead of an
            // exception.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
            return nullptr;
        }
        const std::string address = dotted(peer.sin_addr);
        // Both strings are appended to, so a caller that reuses them must empty them first, or the
        // addresses of two peers run together.
        peerAddress.append(address);
        char name[NI_MAXHOST] = {};
        // NI_NAMEREQD makes the call fail for an address without a name. The lookup may wait on
        // the name service, and the abort signal does not interrupt it.
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
            hostName.append(name);
        else
            hostName.append(address);
        return std::unique_ptr<TcpSocket>(new TcpSocket(handle, m_port));
    }
}

int TcpSocket::connect(const std::string& host, int32_t kind)
{
    HostInfo info(host, kind);
    if (info.addresses().empty()) fail("error calling connect():\n", EADDRNOTAVAIL);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Just the first address is tried; a host with several gets no second attempt.
    address.sin_addr = info.addresses().front();
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    const int result = ::connect(m_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result != 0) fail("error calling connect():\n", errno);
    return result;
}

int32_t TcpSocket::send(const std::string& text)
{
    // Text after a zero byte is cut off: a five-character string of ab, a zero and cd is sent with
    // length 2.
    const size_t length = std::strlen(text.c_str());
    if (length > UINT32_MAX) fail("error calling send():\n", EMSGSIZE);
    const auto n = static_cast<uint32_t>(length);
    std::string frame(4 + length, '\0');
    // Lowest byte first: 300 is 0x12C and gives 2C 01 00 00, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    std::memcpy(frame.data() + 4, text.data(), length);
    size_t sent = 0;
    while (sent < frame.size()) {
        // The system may take a part of the frame, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a write to a closed connection into EPIPE, and so into an exception. A throw can
        // leave half a frame on the wire, after which the connection cannot carry another one.
        const ssize_t count = ::send(m_handle, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("error calling send():\n", errno);
        }
        sent += static_cast<size_t>(count);
    }
    return 0;
}

bool TcpSocket::readExactly(char* data, size_t size, const Wait& wait)
{
    size_t got = 0;
    while (got < size) {
        if (!waitReadable(wait)) {
            // waitReadable also returns false when onExtraReady asks for the end, so the flag is
            // tested before the abort is logged.
            if (wait.abort && wait.abort->raised()) engine::traceLog("TcpSocket receive : Need To abort! ", kScLog);
            return false;
        }
        // Waiting belongs in waitReadable, where the abort signal can end it. MSG_DONTWAIT keeps
        // recv from blocking if the reported readiness turns out to be false; EAGAIN then leads
        // back to the wait.
        const ssize_t count = ::recv(m_handle, data + got, size - got, MSG_DONTWAIT);
        if (count == 0) {
            engine::traceLog("!! your party has shut down the connection... ", kScLog);
            return false;
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            engine::traceLog("TcpSocket receive : Error on receive Msg " + std::string(std::strerror(errno)), kScLog);
            return false;
        }
        got += static_cast<size_t>(count);
    }
    return true;
}

int32_t TcpSocket::receive(std::string& text, const Wait& wait)
{
    unsigned char header[4] = {};
    if (!readExactly(reinterpret_cast<char*>(header), sizeof header, wait)) return kReceiveEnded;
    // Each byte is widened to uint32_t before its shift, since a plain unsigned char would become
    // a signed int and could overflow at 24 bits. The bytes 2C 01 00 00 give 44 + 256 = 300.
    const uint32_t length = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                            uint32_t{header[3]} << 24;
    // Tested before the buffer is allocated, so a wrong header cannot ask for gigabytes: 29999
    // passes, 30000 does not. The body stays unread, so the stream is no longer at the start of a
    // frame.
    if (length >= kMaxFrameLength) {
        engine::traceLog("TcpSocket receive : Message too long: " + std::to_string(length) + " bytes ", kScLog);
        return kReceiveEnded;
    }
    std::string buffer(length, '\0');
    if (length > 0 && !readExactly(buffer.data(), length, wait)) return kReceiveEnded;
    // c_str() ends the append at the first zero byte, so the returned length can be larger than
    // what was added. An empty frame returns 0 and leaves text as it was.
    text.append(buffer.c_str());
    return static_cast<int32_t>(length);
}

// --- HostInfo ----------------------------------------------------------------------------------

HostInfo::HostInfo()
{
    char name[64] = {};
    // gethostname may cut a long name without terminating it; the last byte, kept out of its
    // reach, stays zero.
    if (::gethostname(name, sizeof name - 1) != 0) throw myException(errno, std::strerror(errno));
    lookUpByName(name);
}

HostInfo::HostInfo(const std::string& host, int32_t kind)
{
    if (kind == 0) {
        lookUpByName(host);
    } else if (kind == 1) {
        in_addr address{};
        if (::inet_pton(AF_INET, host.c_str(), &address) != 1) throw myException(0, "Error calling inet_addr()");
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr = address;
        char name[NI_MAXHOST] = {};
        const int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                                     NI_NAMEREQD);
        // A dotted address without a registered name ends here, so connect() with kind 1 needs a
        // working reverse lookup. rc is a resolver code, not an errno, hence gai_strerror.
        if (rc != 0) throw myException(rc, std::string("No hostPtr") + ::gai_strerror(rc));
        m_name = name;
        m_addresses.push_back(address);
    } else {
        throw myException(0, "unknown host type: host name/address has to be given ");
    }
}

void HostInfo::lookUpByName(const std::string& name)
{
    addrinfo hints{};
    // AF_INET is what makes the cast to sockaddr_in below valid. SOCK_STREAM keeps the resolver
    // from listing the same address once per socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) throw myException(rc, ::gai_strerror(rc));
    m_name = found->ai_canonname ? found->ai_canonname : name;
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
        m_addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr);
    ::freeaddrinfo(found);
}

std::string HostInfo::getHostIPAddress() const
{
    return m_addresses.empty() ? std::string() : dotted(m_addresses.front());
}
