// The host link against a loopback test host: framing, the connection's errors and the
// server's settings, end to end through the controller's host-link thread.

#include "host_link_fixture.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

using hostlinktest::frame;
using hostlinktest::frameOfLength;
using hostlinktest::HostLinkTest;
using hostlinktest::message;
using hostlinktest::TestHost;

class HostLinkAcceptanceFraming : public HostLinkTest {};
class HostLinkAcceptanceConnection : public HostLinkTest {};

TEST_F(HostLinkAcceptanceFraming, ALengthAndBodySplitOverWritesAreAssembled)
{
    // Catches a length read in one recv() call or a body taken from its first segment only.
    TestHost host;
    connectHost(host, startServer());
    const std::string text = message("Split", {{"DataItem", "over several writes"}});
    const std::string bytes = frame(text);
    for (size_t at = 0; at < bytes.size(); at += 3) ASSERT_TRUE(host.sendBytes(bytes.substr(at, 3)));
    EXPECT_TRUE(waitLogged("Recv1: " + text));
    EXPECT_EQ(countLogged("Recv1: " + text), 1);
}

TEST_F(HostLinkAcceptanceFraming, ZeroLengthAndEmbeddedZeroAreCutAtTheirEnd)
{
    // Catches a zero length that waits for a body (and so swallows the next frame), or a
    // text kept past its first zero byte.
    TestHost host;
    connectHost(host, startServer());
    ASSERT_TRUE(host.sendBytes(frame("") + frame(std::string("ab\0cd", 5)) + frame("after")));
    ASSERT_TRUE(waitLogged("Recv1: after"));
    EXPECT_EQ(countLogged("Recv1: "), 1);
    EXPECT_EQ(countLogged("Recv1: ab"), 1);
    EXPECT_EQ(countLogged("Recv1: abcd"), 0);

    // The machine's own sends stop at a zero byte too.
    const std::string sent = m_controller->hostLink().sendText(std::string("xy\0z", 4));
    EXPECT_EQ(sent.substr(0, 2), "xy");
    EXPECT_EQ(host.readFrame(), "xy");
}

TEST_F(HostLinkAcceptanceFraming, ALengthOfThirtyThousandEndsTheConnectionAndANewHostIsServed)
{
    // Catches an announced length that overruns the receive buffer, or a server that does
    // not listen again after it dropped a host.
    const int32_t port = startServer();
    struct Row {
        const char* name;
        uint32_t length;
        bool accepted;
    };
    const Row rows[] = {{"just below the limit", 29999, true},
                        {"the limit", 30000, false},
                        {"a negative signed length", 0x80000000u, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestHost host;
        connectHost(host, port);
        const std::string body(row.accepted ? row.length : 16, 'a');
        ASSERT_TRUE(host.sendBytes(frameOfLength(row.length, body)));
        if (row.accepted) {
            EXPECT_TRUE(waitLogged("Recv1: " + body));
            ASSERT_TRUE(host.sendMessage("next"));
            EXPECT_TRUE(waitLogged("Recv1: next"));
            host.close();
            EXPECT_TRUE(waitEvent(engine::ACE_DISCONNECTED_CLIENT));
        } else {
            EXPECT_TRUE(waitLogged("TcpSocket receive : Message too long: " + std::to_string(row.length) + " bytes "));
            EXPECT_TRUE(waitEvent(engine::ACE_DISCONNECTED_CLIENT));
            EXPECT_TRUE(host.closedByServer());
        }
    }
    TestHost last;
    connectHost(last, port);
    ASSERT_TRUE(last.sendMessage("served"));
    EXPECT_TRUE(waitLogged("Recv1: served"));
}

TEST_F(HostLinkAcceptanceConnection, AHostThatClosesIsNoticedAndTheNextOneServed)
{
    // Catches a closed host that leaves the thread waiting forever on a dead socket.
    const int32_t port = startServer();
    for (int round = 0; round < 2; ++round) {
        TestHost host;
        connectHost(host, port);
        EXPECT_TRUE(engine::test::waitUntil([&] { return m_controller->dialogueState() == 2; }));
        host.close();
        ASSERT_TRUE(waitEvent(engine::ACE_DISCONNECTED_CLIENT)) << round;
        EXPECT_TRUE(engine::test::waitUntil([&] { return !m_controller->hostLink().hasClient(); }));
    }
    EXPECT_TRUE(m_controller->hostLink().threadRunning());
}

TEST_F(HostLinkAcceptanceConnection, CloseServerEndsEitherWaitAndANewStartServesAgain)
{
    // Catches a CloseServer that leaves the thread in accept() or receive, or a port that
    // a new start cannot bind again.
    struct Row {
        const char* name;
        bool hostConnected;
    };
    for (const Row row : {Row{"waiting for a host", false}, Row{"waiting for a message", true}}) {
        SCOPED_TRACE(row.name);
        m_log.clear();
        drainEvents();
        m_events.clear();
        TestHost host;
        const int32_t port = startServer();
        if (row.hostConnected) connectHost(host, port);
        EXPECT_EQ(m_controller->CloseServer(), 1);
        EXPECT_FALSE(m_controller->hostLink().threadRunning());
        EXPECT_EQ(countLogged("Aborting..."), 1);
        EXPECT_EQ(countLogged("No Client Socket"), row.hostConnected ? 0 : 1);
        EXPECT_TRUE(waitEvent(engine::ACE_DISCONNECTED_CLIENT));
        if (row.hostConnected) {
            EXPECT_TRUE(host.closedByServer());
        }

        TestHost next;
        connectHost(next, startServer());
        ASSERT_TRUE(next.sendMessage("again"));
        EXPECT_TRUE(waitLogged("Recv1: again"));
        EXPECT_EQ(m_controller->CloseServer(), 1);
    }
}

TEST_F(HostLinkAcceptanceConnection, AnotherPeerAndASecondHostAreClosedWithoutConnectedEvent)
{
    // Catches a server that serves any address, or a second host that takes over (or
    // queues behind) the one being served.
    const int32_t port = startServer();
    TestHost stranger;
    ASSERT_TRUE(stranger.connect(port, "127.0.0.2"));
    EXPECT_TRUE(stranger.closedByServer());
    EXPECT_TRUE(waitLogged("Connection refused: 127.0.0.2 is not the host 127.0.0.1"));
    EXPECT_TRUE(pendingEvents().empty());

    TestHost host;
    connectHost(host, port);
    TestHost second;
    ASSERT_TRUE(second.connect(port));
    EXPECT_TRUE(second.closedByServer());
    EXPECT_TRUE(waitLogged("Connection refused: 127.0.0.1, a host is served"));
    ASSERT_TRUE(host.sendMessage("still served"));
    EXPECT_TRUE(waitLogged("Recv1: still served"));
    EXPECT_TRUE(pendingEvents().empty());
}

TEST_F(HostLinkAcceptanceConnection, SettingsThatDoNotParseFailTheStart)
{
    // Catches a value read as zero (a port of "12x" bound as a free port) or a failed
    // start reported as success.
    const std::pair<const char*, const char*> rows[] = {
        {kHostPortValue, "12x"}, {kHostPortValue, "70000"}, {kHostAddressValue, "localhost"}, {kBarcodeWaitValue, "-1"},
        {kIdleTimeoutValue, "2d"}};
    for (const auto& [name, value] : rows) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        setSetting(kHostPortValue, "0");
        setSetting(name, value);
        m_log.clear();
        EXPECT_EQ(m_controller->startSocketConnection(), 0);
        EXPECT_TRUE(waitEvent(engine::ACE_SOCKET_CONNECTION_FAILED));
        EXPECT_TRUE(waitLogged(std::string("Host link settings: ") + name + " \"" + value + "\" is not valid"));
        EXPECT_TRUE(waitLogged(" Socket Connection Failed."));
        EXPECT_FALSE(m_controller->hostLink().threadRunning());
        setSetting(name, name == std::string(kHostAddressValue) ? "127.0.0.1" : name == std::string(kBarcodeWaitValue) ? "10" : "0");
    }
    const int32_t port = startServer();
    EXPECT_TRUE(waitLogged("Port number: " + std::to_string(port)));
    EXPECT_EQ(m_controller->hostLink().barcodeWaitMs(), 10000);
}

TEST_F(HostLinkAcceptanceConnection, SendClientSendsTheLastMessageBuiltOrNothingWithoutAHost)
{
    // Catches a send without a host that crashes or reports a text as sent, or a sent
    // text that differs from the one returned.
    m_controller->hostLink().buildWaferBarcode("W123");
    EXPECT_EQ(m_controller->sendClient(), "");
    EXPECT_TRUE(waitLogged("No Client Socket"));

    TestHost host;
    connectHost(host, startServer());
    const std::string sent = m_controller->sendClient();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(host.readFrame(), sent);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(sent.c_str()));
    EXPECT_STREQ(doc.child("Messages").child("Message").attribute("name").value(), "WaferBarcode");
    EXPECT_STREQ(doc.child("Messages").child("Message").child("DataItem").text().get(), "W123");
    // The file is a copy of what went.
    EXPECT_EQ(hostlinktest::readFile(m_root / "SC_Control_Quivra" / "messages_TelvarotoSC.xml"), sent);
}

TEST_F(HostLinkAcceptanceConnection, BrokenMessagesReturnToTheStartStateOnTheSameConnection)
{
    // Catches a broken message that ends the connection or leaves the dialogue elsewhere
    // than its start state.
    TestHost host;
    connectHost(host, startServer());
    const std::pair<const char*, std::string> rows[] = {
        {"Unknown Message name", message("NoSuchMessage")},
        {"XML file not Valid", "<Messages><Message name=\"RunningData\">"},
        {"XML file not Valid", message("RunningData", {{"SubstrateId", "\xC3\x28"}})},
        {"Message without name", "<Messages><Message/></Messages>"},
    };
    for (const auto& [line, text] : rows) {
        SCOPED_TRACE(text);
        m_log.clear();
        m_controller->setDialogueState(3);
        ASSERT_TRUE(host.sendMessage(text));
        EXPECT_TRUE(waitLogged(line));
        EXPECT_TRUE(waitLogged("Unknown Message name"));
        EXPECT_TRUE(engine::test::waitUntil([&] { return m_controller->dialogueState() == 2; }));
    }
    ASSERT_TRUE(host.sendMessage("last"));
    EXPECT_TRUE(waitLogged("Recv1: last"));
    EXPECT_TRUE(pendingEvents().empty());
}

TEST_F(HostLinkAcceptanceConnection, ProductionStateWaitsForAChangeAndCloseServerEndsTheWait)
{
    // Catches a thread that reads the host while production runs (state 16), that does
    // not go on when the state changes, or that CloseServer cannot end in that wait.
    TestHost host;
    m_controller->setDialogueState(-1);
    connectHost(host, startServer());
    const auto stateIs = [&](int32_t state) {
        return engine::test::waitUntil([&] { return m_controller->dialogueState() == state; });
    };
    ASSERT_TRUE(stateIs(2)) << "the dialogue starts";
    // The barcode was sent: the host's answer starts production.
    m_controller->setDialogueState(6);
    ASSERT_TRUE(host.sendMessage(message("WaferLastUsedDie")));
    ASSERT_TRUE(stateIs(16));
    // A second answer waits while production runs, and is read once the state changes.
    ASSERT_TRUE(host.sendMessage(message("WaferLastUsedDie")));
    EXPECT_EQ(countLogged("ControllMsg:", 1), 1);
    m_controller->setDialogueState(6);
    ASSERT_TRUE(engine::test::waitUntil([&] { return countLogged("ControllMsg:", 1) == 2; }));
    ASSERT_TRUE(stateIs(16));

    m_log.clear();
    EXPECT_EQ(m_controller->CloseServer(), 1);
    EXPECT_FALSE(m_controller->hostLink().threadRunning());
    EXPECT_EQ(countLogged("Aborting..."), 1);
}

TEST_F(HostLinkAcceptanceConnection, ReleasingTheEquipmentClosesTheServerFirst)
{
    // Catches a session end that leaves the host-link thread running on a freed controller.
    TestHost host;
    connectHost(host, startServer());
    stop();
    m_controller = nullptr;
    EXPECT_TRUE(host.closedByServer());
    start();
}

}  // namespace

namespace {

TEST(HostLinkAcceptanceSocket, OptionsReadBackAndFailuresCarryTheSystemsNumberAndText)
{
    // Catches a linger time applied while switched off, or a failure that loses the
    // system's error number or reports success.
    TcpSocket socket(0);
    socket.setLinger(5);
    EXPECT_TRUE(socket.getLingerOnOff());
    EXPECT_EQ(socket.getLingerSeconds(), 5);
    socket.setLinger(0);
    EXPECT_FALSE(socket.getLingerOnOff());
    std::ostringstream settings;
    socket.printSettings(settings);
    EXPECT_NE(settings.str().find("   linger on:     false\n"), std::string::npos) << settings.str();

    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    socket.setLocalAddress(loopback);
    socket.bind();
    socket.listen(1);
    TcpSocket second(socket.boundPort());
    second.setLocalAddress(loopback);
    try {
        second.bind();
        ADD_FAILURE() << "a second bind of a listening port succeeded";
    } catch (const myException& e) {
        EXPECT_EQ(e.code, EADDRINUSE);
        EXPECT_EQ(e.message, std::string("error calling bind(): \n") + std::strerror(EADDRINUSE));
    }
}

}  // namespace
