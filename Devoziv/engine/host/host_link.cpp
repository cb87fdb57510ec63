// The host-link server: settings, the listening socket, the host-link thread with its
// receive and act modes, and the controller's host-link operations.

#include "engine/host/host_link.h"

#include "engine/db/app_controller.h"
#include "engine/devices/core/trace.h"
#include "engine/handling/handling_common.h"
#include "odb/odb.h"
#include "win/paths.h"
#include "win/registry.h"
#include "win/timescale.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>
#include <utility>

namespace {

using engine::severity::kScLog;
using engine::severity::kDebugLog;
constexpr int32_t kListenBacklog = 1;
// A send to a host that stops reading gives up after this long (real time).
constexpr int kSendTimeoutSeconds = 10;
// Keep-alive of the host's connection (real time): a host gone without a word is noticed
// within about a minute and a half.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
// With these values a dead peer is given up after 60 + 3 * 10 = 90 seconds without an answer. That
// needs no new connection, unlike the idle time-out in screenPending().
constexpr int kKeepAliveProbes = 3;

using engine::handling::scLog;

// Gives nullopt when the key or the value cannot be read; HostLinkSettings::read() then keeps the
// default of that setting.
std::optional<std::string> registryValue(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHostLinkKey, 0, KEY_QUERY_VALUE, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return std::nullopt;
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (rc != static_cast<LONG>(ERROR_SUCCESS)) return std::nullopt;
    // Text that fills all 256 bytes would have no terminator, and the string below runs up to the
    // first zero byte.
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

bool isLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

}  // namespace

// --- Settings ----------------------------------------------------------------------------------

std::optional<HostLinkSettings> HostLinkSettings::read(std::string* error)
{
    // Starts from the defaults and replaces the values the registry holds. One bad value refuses
    // the whole set, and startServer() then opens no socket. The error pointer may be null.
    HostLinkSettings settings;
    auto refuse = [&](const char* name, const std::string& value) -> std::optional<HostLinkSettings> {
        if (error) *error = std::string(name) + " \"" + value + "\" is not valid";
        return std::nullopt;
    };
    if (auto address = registryValue(kHostAddressValue)) {
        in_addr parsed{};
        if (::inet_pton(AF_INET, address->c_str(), &parsed) != 1) return refuse(kHostAddressValue, *address);
        settings.hostAddress = *address;
    }
    if (auto port = registryValue(kHostPortValue)) {
        int32_t value = -1;
        const auto* end = port->data() + port->size();
        const auto result = std::from_chars(port->data(), end, value);
        // The whole text has to be a number: "80a" stops the parse at "a", so ptr is not end and
        // the port is refused. Port 0 is accepted and leaves the choice of a free port to the
        // system.
        if (result.ec != std::errc() || result.ptr != end || value < 0 || value > 65535)
            return refuse(kHostPortValue, *port);
        settings.port = value;
    }
    if (auto wait = registryValue(kBarcodeWaitValue)) {
        double seconds = -1;
        const auto* end = wait->data() + wait->size();
        const auto result = std::from_chars(wait->data(), end, seconds);
        // from_chars also reads "inf" and "nan", and a NaN would pass both range comparisons,
        // hence isfinite(). A text of "1.5" ends up as 1500 ms.
        if (result.ec != std::errc() || result.ptr != end || !std::isfinite(seconds) || seconds < 0 ||
            seconds > 86400)
            return refuse(kBarcodeWaitValue, *wait);
        settings.barcodeWaitMs = static_cast<int64_t>(std::llround(seconds * 1000.0));
    }
    if (auto idle = registryValue(kIdleTimeoutValue)) {
        double seconds = -1;
        const auto* end = idle->data() + idle->size();
        const auto result = std::from_chars(idle->data(), end, seconds);
        if (result.ec != std::errc() || result.ptr != end || !std::isfinite(seconds) || seconds < 0 ||
            seconds > 86400)
            return refuse(kIdleTimeoutValue, *idle);
        // Zero is valid and turns off the takeover in screenPending(), which asks for idleMs > 0.
        settings.idleTimeoutMs = static_cast<int64_t>(std::llround(seconds * 1000.0));
    }
    return settings;
}

// --- HostLink: server ----------------------------------------------------------------------------

namespace {

std::atomic<HostLinkListener*> g_listener{nullptr};

}  // namespace

void engine::setHostLinkListener(HostLinkListener* listener) { g_listener = listener; }

HostLinkListener* engine::hostLinkListener() { return g_listener.load(); }

// The listener is fetched once, here. It has to be registered before AppController::hostLink()
// first builds the link; otherwise m_listener stays null and startThreadLocked() refuses to start.
HostLink::HostLink(AppController* controller) : m_controller(controller), m_listener(engine::hostLinkListener()) {}

HostLink::~HostLink() { closeServer(); }

// Settings, bind and listen build on each other in this order, and the first failure ends the
// start with 0; start() then releases the socket.
int HostLink::startServer()
{
    std::string error;
    auto settings = HostLinkSettings::read(&error);
    if (!settings) {
        scLog("Host link settings: " + error);
        return 0;
    }
    m_settings = *settings;
    if (!wsaStartup()) return 0;
    scLog("WSAStartup succeed");
    if (!openServer()) return 0;
    scLog("Open Socket succeed");
    if (!listen()) return 0;
    scLog("Listenning to Client ...");
    return 1;
}

int HostLink::wsaStartup() { return 1; }

int HostLink::openServer()
{
    try {
        in_addr host{};
        ::inet_pton(AF_INET, m_settings.hostAddress.c_str(), &host);
        auto server = std::make_unique<TcpSocket>(m_settings.port);
        // Has to come before bind(): it lets a restarted server take the port while old
        // connections are still in TIME_WAIT.
        server->setReuseAddress(true);
        // A host on this machine is served on the loopback interface only.
        if (isLoopback(host)) {
            in_addr loopback{};
            loopback.s_addr = htonl(INADDR_LOOPBACK);
            server->setLocalAddress(loopback);
        }
        server->bind();
        // Read back from the socket because the configured port may be 0. m_server is set only
        // after bind() succeeded, so a throw above leaves it untouched.
        m_boundPort = server->boundPort();
        m_server = std::move(server);
    } catch (const myException& e) {
        scLog(e.message);
        return 0;
    }
    scLog("server finishes binding process... ");
    scLog("Port number: " + std::to_string(m_boundPort.load()));
    return 1;
}

int HostLink::listen()
{
    if (!m_server) return 0;
    try {
        m_server->listen(kListenBacklog);
        // A connection that goes before it is taken must not block the thread in accept().
        m_server->setNonBlocking(true);
    } catch (const myException& e) {
        scLog(e.message);
        return 0;
    }
    scLog("server is listening to the port ... ");
    scLog("server is waiting for client connection ...");
    return 1;
}

// Returns 1 when the thread was started, 0 on failure and 2 when it already runs.
int HostLink::start()
{
    std::lock_guard lock(m_threadLock);
    if (m_threadRunning) return 2;
    // A thread that ended by itself is still joinable, and assigning over a joinable std::thread
    // ends the program. The abort flag is cleared next because an earlier closeServer() leaves it
    // raised, which would stop the new thread.
    if (m_thread.joinable()) m_thread.join();
    m_abort.clear();
    if (!startServer()) {
        m_server.reset();
        m_boundPort = 0;
        return 0;
    }
    return startThreadLocked();
}

int HostLink::startThread()
{
    std::lock_guard lock(m_threadLock);
    return startThreadLocked();
}

int HostLink::startThreadLocked()
{
    if (m_threadRunning || !m_server || !m_controller || !m_listener) return 0;
    if (m_thread.joinable()) m_thread.join();
    // Set before the thread exists: run() writes false at its end, and a thread that finished
    // quickly could otherwise have that overwritten with true.
    m_threadRunning = true;
    m_thread = std::thread([this] { run(); });
    return 1;
}

void HostLink::closeServer()
{
    // On the host-link thread itself, as in a call from a listener's handler, a join would wait
    // for itself, and m_threadLock may be held by another caller that is joining. Both are skipped
    // there, and serveClient() leaves once it sees the abort flag.
    const bool onThread = std::this_thread::get_id() == m_thread.get_id();
    std::unique_lock lock(m_threadLock, std::defer_lock);
    if (!onThread) lock.lock();
    setAbort(1);
    // setAbort() leaves the flag alone when no host is connected, so it is raised here in any case
    // to end a wait in accept(). The wake() follows it, so that serveClient(), waiting in state
    // 16, finds the flag already raised.
    m_abort.raise();
    if (m_controller) m_controller->m_hostMessageState.wake();
    if (!onThread && m_thread.joinable()) m_thread.join();
}

bool HostLink::hasClient() const
{
    std::lock_guard lock(m_messageLock);
    return m_client != nullptr;
}

// --- HostLink: host-link thread ----------------------------------------------------------------

int HostLink::acceptClient()
{
    if (!m_server) {
        scLog("No Server Socket");
        return 0;
    }
    // Repeats until a connection from the configured host is taken; one from another address, or
    // one whose options cannot be set, is dropped. No client or a failed accept gives 0, which
    // ends the loop in run().
    for (;;) {
        std::string hostName;
        std::string address;
        std::unique_ptr<TcpSocket> client;
        if (m_nextClient) {
            // The host connected again while its silent connection was served.
            client = std::move(m_nextClient);
            // screenPending() stored the peer's address as the name and has already matched it
            // with the settings, so the address check below passes.
            hostName = std::exchange(m_nextClientName, {});
            address = m_settings.hostAddress;
        } else {
            try {
                client = m_server->accept(hostName, address, TcpSocket::Wait{&m_abort, -1, {}});
            } catch (const myException& e) {
                scLog(e.message);
                return 0;
            }
        }
        if (!client) return 0;
        if (address != m_settings.hostAddress) {
            scLog("Connection refused: " + address + " is not the host " + m_settings.hostAddress);
            continue;
        }
        try {
            client->setSendTimeout(kSendTimeoutSeconds);
            client->setKeepAlive(kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes);
        } catch (const myException& e) {
            scLog(e.message);
            continue;
        }
        {
            // The options are set before m_client is published, so no sender meets a socket
            // without its send time-out.
            std::lock_guard lock(m_messageLock);
            m_client = std::move(client);
        }
        m_broken = false;
        scLog(hostName + "  - Client is connected");
        return 1;
    }
}

// Sorts the connections that arrive while a host is served: each is refused or kept as the
// successor. True reports a successor; receive() then ends, endConnection() drops the old socket
// and acceptClient() picks up m_nextClient. With a time-out of 120 s, a reconnect after 250 s
// takes over (250000 >= 120000 ms), one after 119 s is refused.
bool HostLink::screenPending(int64_t waitStartNs)
{
    if (!m_server) return false;
    const int64_t idleMs = m_settings.idleTimeoutMs;
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int handle = ::accept4(m_server->handle(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        // The listening socket is non-blocking, so accept4() fails at once when nobody else is
        // waiting, which ends the loop.
        if (handle < 0) return false;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        const int64_t silentMs = (win::scaledClockNs() - waitStartNs) / 1000000;
        if (address == m_settings.hostAddress && idleMs > 0 && silentMs >= idleMs) {
            scLog("The host was silent for " + std::to_string(silentMs / 1000) +
                  " s and connected again: the silent connection is closed");
            m_nextClient = TcpSocket::adopt(handle, m_settings.port);
            m_nextClientName = address;
            return true;
        }
        ::close(handle);
        scLog(std::string("Connection refused: ") + address + ", a host is served");
    }
}

void HostLink::closeConnections()
{
    // Keeps sendText() on another thread from using a socket while it is destroyed. The listening
    // socket goes too, so a host can connect again only after a new start().
    std::lock_guard lock(m_messageLock);
    m_nextClient.reset();
    if (m_client) {
        scLog(" close connection : inside client if");
        m_client.reset();
        scLog(" close connection : after close socket client");
    }
    if (m_server) {
        scLog(" close connection : inside PmyServer if");
        m_server.reset();
        m_boundPort = 0;
        scLog(" close connection : after close socket Pmy server");
    }
}

int HostLink::setAbort(int32_t flag)
{
    if (!hasClient()) {
        scLog("No Client Socket");
        return 0;
    }
    if (flag)
        m_abort.raise();
    else
        m_abort.clear();
    scLog("Aborting Client Socket");
    return 1;
}

std::string HostLink::loadOutgoing()
{
    std::lock_guard lock(m_messageLock);
    scLog(m_outgoing);
    return m_outgoing;
}

std::string HostLink::sendText(const std::string& text)
{
    std::lock_guard lock(m_messageLock);
    if (!m_client) {
        scLog("No Client Socket");
        return {};
    }
    // On a failure m_client is not reset here, because the host-link thread may be inside
    // receive() on the same socket.
    try {
        m_client->send(text);
    } catch (const myException& e) {
        scLog(e.message);
        // The host-link thread ends the connection; its wait sees the shut-down socket.
        m_broken = true;
        ::shutdown(m_client->handle(), SHUT_RDWR);
        return {};
    }
    // The suffix makes the result non-empty even for an empty text; sendMessage() recognises a
    // failure by an empty result.
    return text + " - MSG sent";
}

std::string HostLink::sendMessage()
{
    // Held over both calls, so no other sender gets in between. loadOutgoing() and sendText() lock
    // m_messageLock again on the same thread, so it has to be a recursive mutex.
    std::lock_guard lock(m_messageLock);
    const std::string text = loadOutgoing();
    return sendText(text).empty() ? std::string() : text;
}

int HostLink::receive()
{
    std::string text;
    // The host's silence is counted from here, on the system's clock.
    const int64_t waitStartNs = win::scaledClockNs();
    // m_messageLock is not held during this wait, or sendText() would block until the host's next
    // message. Each call passes its own start time, so an arriving message restarts the count of
    // silence.
    const int32_t count =
        m_client ? m_client->receive(text, TcpSocket::Wait{&m_abort, m_server ? m_server->handle() : -1,
                                                           [this, waitStartNs] { return screenPending(waitStartNs); }})
                 : kReceiveEnded;
    if (count == kReceiveEnded) {
        scLog("numBytes = -99 ");
        return 0;
    }
    scLog("Recv1: " + text);
    m_incoming = text;
    saveIncoming(text);
    return 1;
}

int HostLink::saveIncoming(const std::string& text)
{
    writeCopy(kIncomingMessageFile, text);
    return 1;
}

// Writes a temporary file beside the target and renames it, so a reader finds the old text or the
// complete new one. A path that cannot be mapped is skipped without a log line.
void HostLink::writeCopy(const char* windowsPath, const std::string& text)
{
    const auto path = win::tryMapPath(windowsPath);
    if (!path) return;
    auto temporary = *path;
    temporary += ".tmp";
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk may show in the stream's state only now; the
        // check has to come after it.
        out.close();
        if (!out) {
            scLog(std::string("Cannot write ") + windowsPath);
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, *path, error);
    if (error) {
        scLog(std::string("Cannot write ") + windowsPath);
        std::filesystem::remove(temporary, error);
    }
}

std::string HostLink::getHostText()
{
    try {
        HostInfo local;
        return local.getHostName() + local.getHostIPAddress();
    } catch (const myException& e) {
        scLog(e.message);
        return {};
    }
}

std::string HostLink::incomingText() const { return m_incoming; }

void HostLink::run()
{
    InitPOETThread();
    // An exception that leaves a thread's function ends the whole program, so both handlers log it
    // and let the thread close down normally.
    try {
        for (;;) {
            if (!m_controller->onClientConnected()) {
                scLog("Aborting...");
                break;
            }
            if (!serveClient()) break;
        }
    } catch (const std::exception& e) {
        scLog(std::string("Host link thread: ") + e.what());
    } catch (...) {
        scLog("Host link thread: unknown failure");
    }
    // The sockets go before m_threadRunning turns false: a start() that sees false joins this
    // thread and opens a new server, which this call must not close.
    closeConnections();
    DeinitPOETThread();
    m_threadRunning = false;
}

void HostLink::endConnection()
{
    {
        std::lock_guard lock(m_messageLock);
        m_client.reset();
    }
    m_broken = false;
    m_controller->m_events.push(engine::ACE_DISCONNECTED_CLIENT);
}

// Serves one host in turns of receiving and acting. True means that the connection ended and run()
// waits for the next host; false, after an abort or state 17, ends the thread and closes the
// server.
bool HostLink::serveClient()
{
    AppController& controller = *m_controller;
    controller.setDialogueState(2);
    bool receiveMode = true;
    int32_t actId = 0;
    for (;;) {
        if (receiveMode) {
            if (!controller.receiveMessage()) {
                if (m_abort.raised()) {
                    scLog("Aborting...");
                    return false;
                }
                endConnection();
                return true;
            }
            const int32_t kind = parseIncoming();
            if (kind == HM_UNKNOWN) {
                scLog("Unknown Message name");
                controller.setDialogueState(2);
            } else {
                m_listener->handleControlMessage(controller, kind);
            }
        } else {
            m_listener->handleControlMessage(controller, actId);
        }
        if (m_abort.raised()) {
            scLog("Aborting...");
            return false;
        }
        if (m_broken) {
            endConnection();
            return true;
        }
        // The next mode from the state; state 16 (production runs) waits for a change.
        for (;;) {
            // The generation is read before the state, so a change made between that reading and
            // the wait is not slept through. The one-second limit brings the loop back to the
            // abort check.
            const uint64_t since = controller.m_hostMessageState.generation();
            const int32_t state = controller.dialogueState();
            if (m_abort.raised()) {
                scLog("Aborting...");
                return false;
            }
            if (state != 16) break;
            controller.m_hostMessageState.waitChange(since, std::chrono::seconds(1));
        }
        const int32_t state = controller.dialogueState();
        // The state picks the next turn: 12 sets actId to 12, so handleControlMessage() is called
        // with 12, while 5 returns to receiving. A state not listed keeps the mode and actId.
        switch (state) {
        case 17:
            scLog("Stop flow messaging");
            return false;
        case 0:
            scLog("MSG_ERROR");
            controller.setDialogueState(2);
            receiveMode = true;
            break;
        case 2: case 3: case 5: case 6: case 7: case 8:
            receiveMode = true;
            break;
        case 11: case 12: case 13: case 14: case 15: case 20:
            receiveMode = false;
            actId = state;
            break;
        default:
            break;
        }
    }
}

// --- AppController: host-link operations --------------------------------------------------

void AppController::HostLinkDeleter::operator()(HostLink* link) const { delete link; }

HostLink& AppController::hostLink()
{
    std::lock_guard lock(m_hostLinkLock);
    if (!m_hostLink) m_hostLink.reset(new HostLink(this));
    return *m_hostLink;
}

void AppController::closeHostLink()
{
    // The pointer is copied and the lock released before closeServer(), which joins the host-link
    // thread. That thread calls hostLink() for its accept and receive, so holding m_hostLinkLock
    // here could deadlock.
    HostLink* link = nullptr;
    {
        std::lock_guard lock(m_hostLinkLock);
        link = m_hostLink.get();
    }
    if (link) link->closeServer();
}

int AppController::startSocketConnection()
{
    engine::traceLog("Testing debug file", kDebugLog);
    const int started = hostLink().start();
    // The thread was already running, so no second success event is pushed.
    if (started == 2) {
        scLog(" Socket Connection Succeed.");
        return 1;
    }
    if (started == 1) {
        m_events.push(engine::ACE_SOCKET_CONNECTION_SUCCESS);
        scLog(" Socket Connection Succeed.");
        return 1;
    }
    m_events.push(engine::ACE_SOCKET_CONNECTION_FAILED);
    scLog(" Socket Connection Failed.");
    return 0;
}

int AppController::CloseServer()
{
    hostLink().closeServer();
    scLog("Closing sockets connections..");
    // An abort leaves serveClient() without endConnection(), so the event is pushed here, also
    // when no host was connected.
    m_events.push(engine::ACE_DISCONNECTED_CLIENT);
    return 1;
}

std::string AppController::sendClient()
{
    scLog(" Sending msg.");
    const std::string text = hostLink().sendMessage();
    engine::traceLog("The XML str: " + text, 0);
    return text;
}

int AppController::onClientConnected()
{
    if (!hostLink().acceptClient()) return 0;
    scLog("Connected to Client ");
    m_events.push(engine::ACE_CONNECTED_2_CLIENT);
    return 1;
}

int AppController::receiveMessage()
{
    scLog(" Receiving msg...");
    return hostLink().receive();
}

void AppController::stopSC()
{
    scLog(" StopSc:Stopping application.");
    // Asks for the registered listener directly, so stopping does not create a link; without a
    // listener only the log line is written.
    if (HostLinkListener* listener = engine::hostLinkListener())
        listener->stopApplication(*this);
}
