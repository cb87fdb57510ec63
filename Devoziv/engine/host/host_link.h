#pragma once
// The host link: the machine is the TCP server of one host ("SC"), and they exchange
// length-framed XML messages, one at a time, on the host-link thread. HostLink holds the
// sockets, the last message built and the last one received, the values read from it,
// and the thread; the application controller owns it and runs the dialogue step
// (AppController::handleControlMessage) for each message or state, reached through the
// listener the controller's layer installs.
//
// Only the configured host address is served; another peer, and a second host while one
// is served, is closed at once, unless the served host has been silent past the idle
// time-out: it is then closed and the new connection served. TCP keep-alive ends the
// connection of a host that is gone without a word. A closed host or a failed socket
// call ends the connection (close, DisconnectedClient) and the server listens again. closeServer raises the abort
// and wakes the thread, which alone closes its sockets, then joins it.
//
// Messages are built and parsed in memory; the two message files are copies of the last
// ones, for the operator's eyes. Builds and sends from any thread go under one lock.

#include "engine/host/tcp_socket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <pugixml.hpp>

class AppController;

// The registry file's key of the host-link settings (under HKEY_LOCAL_MACHINE) and its
// values: the host's dotted IPv4 address, the port (0: a free one), the barcode wait in
// seconds, the idle time-out in seconds (0: none).
inline constexpr const char* kHostLinkKey = "SOFTWARE\\Quivra\\HostLink";
inline constexpr const char* kHostAddressValue = "HostAddress";
inline constexpr const char* kHostPortValue = "Port";
inline constexpr const char* kBarcodeWaitValue = "BarcodeWait";
inline constexpr const char* kIdleTimeoutValue = "IdleTimeout";

// The message files (copies of the last message each way).
inline constexpr const char* kOutgoingMessageFile = "c:\\SC_Control_Quivra\\messages_TelvarotoSC.xml";
inline constexpr const char* kIncomingMessageFile = "c:\\SC_Control_Quivra\\messages_SCtoTelvaro.xml";
// The folders of the traceability files and of the exported application files.
inline constexpr const char* kTraceFolder = "c:\\trace\\";
inline constexpr const char* kExportFolder = "c:\\export\\";

// The incoming message kinds (0: anything else).
enum HostMessageKind : int32_t {
    HM_UNKNOWN = 0,
    HM_UPLOAD_RECIPE = 1,
    HM_APPLICATION_TO_RUN = 2,
    HM_CONFIRM_APPLICATION = 3,
    HM_RUNNING_DATA = 4,
    HM_WAFER_CASSETTE_MAP = 5,
    HM_WAFER_LAST_USED_DIE = 6,
    HM_END_OF_HANDLE_LOT_STATUS = 7,
};

struct HostLinkSettings {
    std::string hostAddress = "127.0.0.1";
    int32_t port = 1200;
    int64_t barcodeWaitMs = 10000;  // of the system's time (scale it to wait)
    // A served host that has left the machine's wait for its next message unanswered this
    // long (system time) is taken for gone when the host connects again: the old
    // connection is closed and the new one served. 0: the served host is never replaced.
    int64_t idleTimeoutMs = 120000;
    // The registry file's values over the defaults; nullopt, with the reason in *error,
    // when a value given does not parse.
    static std::optional<HostLinkSettings> read(std::string* error);
};

// What the host link asks of the controller, whose dialogue and run sit in a layer above
// the link: the dialogue step for an incoming message kind or a state the machine speaks
// in, and the stop of the running application. The controller's layer installs one at
// start-up; a link made while none is installed starts no thread.
class HostLinkListener {
public:
    virtual int handleControlMessage(AppController& controller, int32_t id) = 0;
    virtual void stopApplication(AppController& controller) = 0;

protected:
    ~HostLinkListener() = default;
};

namespace engine {
void setHostLinkListener(HostLinkListener* listener);
HostLinkListener* hostLinkListener();
}  // namespace engine

class HostLink {
public:
    // The controller runs the dialogue through the installed listener; null for a link
    // that only builds and parses.
    explicit HostLink(AppController* controller);
    // Closes the server and joins the thread.
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // --- Server (caller's thread) -----------------------------------------------------------
    // Reads the settings, then wsaStartup, openServer, listen: 1, or 0 at the first step
    // that failed (logged).
    int startServer();
    int wsaStartup();
    int openServer();
    int listen();
    // Starts the host-link thread on a started server; 0 when one already runs.
    int startThread();
    // startServer and startThread, after the last thread ended: 1 started, 2 already
    // running, 0 failed (the abort is cleared first).
    int start();
    // Raises the abort, wakes the thread and joins it (not from the thread itself).
    void closeServer();
    bool threadRunning() const { return m_threadRunning.load(); }
    // The port the server is bound to; 0 when none.
    int32_t boundPort() const { return m_boundPort.load(); }
    const HostLinkSettings& settings() const { return m_settings; }
    int64_t barcodeWaitMs() const { return m_settings.barcodeWaitMs; }
    // The abort of the current server was raised (the thread's waits end on it).
    bool abortRequested() const { return m_abort.raised(); }
    const AbortSignal& abortSignal() const { return m_abort; }
    bool hasClient() const;

    // --- Host-link thread ------------------------------------------------------------------
    // Waits for the configured host: 1 connected; 0 on the abort or a failed wait.
    int acceptClient();
    // Closes the client and the listening socket; host-link thread only.
    void closeConnections();
    // flag 1 raises the abort, 0 clears it; 1 with a client, else "No Client Socket" and 0.
    int setAbort(int32_t flag);
    // The last message built.
    std::string loadOutgoing();
    // Sends the text to the host: the text and " - MSG sent"; empty (logged) without a
    // host or when the send failed (the connection then ends).
    std::string sendText(const std::string& text);
    // Sends the last message built: the text sent, or empty as sendText.
    std::string sendMessage();
    // One message from the host: 1, kept as the incoming text (and file); 0 when the
    // connection ended.
    int receive();
    // A copy of the text in the incoming message file; 1 (a failure is logged).
    int saveIncoming(const std::string& text);
    // The local host's name followed by its first IPv4 address.
    std::string getHostText();
    // A send failed or the host went: the thread ends the connection after this step.
    bool connectionBroken() const { return m_broken.load(); }
    // Holds the message lock across a build and its send (recursive).
    std::unique_lock<std::recursive_mutex> lockMessages() { return std::unique_lock(m_messageLock); }

    // --- Builders: each replaces the last message built (and its file copy) ---------------
    void buildMessage(const std::string& name);
    void buildWaferBarcode(const std::string& barcode);
    void buildWaferLastUsedDie(const std::string& rowCol);
    // One "DataItem" per line of c:\trace\<substrateId>.txt.
    void buildTraceabilityData();
    void buildApplicationCheckSum(const std::string& applicationName);
    void addFileCheckSumItem(pugi::xml_node element, const std::string& path);

    // --- Parser and readers (host-link thread) --------------------------------------------
    // The kind of the last message received (0 for text that is not UTF-8, not XML, has
    // no "Message" or no name); a parsed message replaces itemList.
    int32_t parseIncoming();
    // As parseIncoming, for a given text (it becomes the incoming text).
    int32_t parseIncomingText(const std::string& text);
    bool hasItemList() const;
    // The text of the first item of that name; "Not Found" when there is none.
    std::string getDataItem(const std::string& itemName) const;
    // Each 1 and the field stored, or 0 and the field kept: a missing item or a value that
    // is unsafe for a path ("SubstrateId"). getAppName takes any safe name, also one of no
    // application; it answers -1 (field kept) for an unsafe one.
    int getAppName();
    int getSubstrateId();
    int getSlotsToUse();
    // "IsEndOfLot" read into isEndOfLotFlag: 0 when missing or neither "true" nor "false".
    int isEndOfLot();
    // The three flags and "SubstrateId": 1 when all are there and valid (flags stored as
    // found), else "Running Data not valid" and 0.
    int readRunningData();
    // Reloads itemList from the incoming text; 1.
    int isPickupMaterialNew();
    // 1 "true", 0 "false", -1 anything else.
    static int textToBool(const std::string& text);
    // The document's XML text as loaded and rendered again; empty when it is not XML.
    static std::string loadAsXmlText(const std::string& path);
    // CRC-32 register (reflected 0xEDB88320, start 0xFFFFFFFF, no final inversion) over
    // the bytes and one zero byte, as a signed number.
    static int32_t checkSum(std::string_view bytes);
    // The slot map of a "SlotsToUse" text: tokens split at blanks, commas, points and
    // dashes, the first 26 taken; a token's leading decimal number marks its slot when
    // below 25, a token without one marks slot 0.
    static std::array<int32_t, 25> slotsFromText(const std::string& text);

    std::string incomingText() const;

    // --- Values of the last message (host-link thread) ------------------------------------
    std::string appName;
    int32_t isSubstrateNew = 0;
    std::string substrateId;
    int32_t isPickupNew = 0;
    int32_t isInPWaferCassetteNew = 0;
    int32_t isEndOfLotFlag = 0;  // "IsEndOfLot" (the reader has the plain name)
    std::string slotsToUse;

private:
    void run();
    // Serves one host until the connection ends; false when the thread must end.
    bool serveClient();
    void endConnection();
    int startThreadLocked();
    // Takes the connections waiting on the listening socket while a host is served: each
    // is closed, except one of the host when the served host has been waiting silent (since
    // waitStartNs on the system's clock) past the idle time-out; that one is kept as the
    // next client and the answer is true (the served host's wait ends).
    bool screenPending(int64_t waitStartNs);
    // Writes the text to the mapped file through a temporary file; failures are logged.
    static void writeCopy(const char* windowsPath, const std::string& text);
    // The document of a new outgoing message and its "Message" element.
    pugi::xml_node newMessage(pugi::xml_document& doc, const std::string& name);
    void keepOutgoing(const pugi::xml_document& doc);

    AppController* m_controller;
    HostLinkListener* m_listener;  // the one installed when the link was made
    HostLinkSettings m_settings;
    AbortSignal m_abort;
    std::unique_ptr<TcpSocket> m_server;
    std::unique_ptr<TcpSocket> m_client;   // replaced under m_messageLock
    std::unique_ptr<TcpSocket> m_nextClient;  // host-link thread: the host that replaces a silent one
    std::string m_nextClientName;
    std::atomic<int32_t> m_boundPort{0};
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_threadRunning{false};
    std::thread m_thread;
    std::mutex m_threadLock;               // start and close of the thread
    mutable std::recursive_mutex m_messageLock;  // the outgoing text, the client, sends
    std::string m_outgoing;
    std::string m_incoming;                // host-link thread
    std::unique_ptr<pugi::xml_document> m_incomingDoc;  // the last message parsed
    pugi::xml_node m_message;              // its "Message" element (itemList)
};
