// The host link's hold on a host that goes silent: the host that connects again takes over
// once the silent one has been waited for past the idle time-out, and the host's connection
// carries TCP keep-alive.

#include "host_link_fixture.h"

#include "engine/db/log.h"
#include "engine/devices/core/log_file.h"
#include "win/timescale.h"

#include <netinet/tcp.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using hostlinktest::HostLinkTest;
using hostlinktest::message;
using hostlinktest::TestHost;

class SecondHalfRepairAcceptanceHostLink : public HostLinkTest {};

TEST_F(SecondHalfRepairAcceptanceHostLink, ASilentHostIsDroppedWhenTheHostConnectsAgain)
{
    // Catches a silent host that holds the link forever (every later host refused), a host
    // replaced while it is still within the idle time-out, or a replacement that is not
    // served.
    setSetting(kIdleTimeoutValue, "120");
    const int32_t port = startServer();
    EXPECT_EQ(m_controller->hostLink().settings().idleTimeoutMs, 120000);
    TestHost first;
    connectHost(first, port);
    // The link counts the host's silence from after this message.
    const int64_t beforeHello = win::scaledClockNs();
    ASSERT_TRUE(first.sendMessage(message("Hello")));
    ASSERT_TRUE(waitLogged("Unknown Message name"));
    ASSERT_TRUE(engine::test::waitUntil([&] { return countLogged(" Receiving msg...") == 2; }));

    // Within the time-out a second connection is refused and the first host stays served.
    {
        TestHost early;
        ASSERT_TRUE(early.connect(port));
        EXPECT_TRUE(early.closedByServer());
        ASSERT_TRUE(waitLogged("Connection refused: 127.0.0.1, a host is served"));
    }
    // The refusal came from the link's wait for the next message: the silence runs.
    const int64_t waiting = win::scaledClockNs();

    // The first host says nothing for longer than the time-out (the system's clock runs a
    // thousand times fast), then the host connects again.
    {
        win::ScopedTimeScale fast(0.001);
        const int64_t start = win::scaledClockNs();
        ASSERT_TRUE(engine::test::waitUntil([&] { return win::scaledClockNs() - start > 250'000'000'000; }));
    }
    const int64_t silentUntil = win::scaledClockNs();
    TestHost second;
    ASSERT_TRUE(second.connect(port));
    EXPECT_TRUE(first.closedByServer());
    // The seconds reported lie between the silence the test saw for certain and the most
    // it can have been; a loaded machine oversleeps the fast clock by many seconds.
    const std::string prefix = "The host was silent for ";
    const std::string suffix = " s and connected again: the silent connection is closed|7";
    std::string reported;
    EXPECT_TRUE(engine::test::waitUntil([&] {
        for (const auto& line : m_log.lines())
            if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                reported = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
                return true;
            }
        return false;
    }));
    const int64_t loggedBy = win::scaledClockNs();
    ASSERT_FALSE(reported.empty());
    ASSERT_EQ(reported.find_first_not_of("0123456789"), std::string::npos) << reported;
    const int64_t seconds = std::stoll(reported);
    EXPECT_GE(seconds, (silentUntil - waiting) / 1'000'000'000);
    EXPECT_GE(seconds, 250);
    EXPECT_LE(seconds, (loggedBy - beforeHello) / 1'000'000'000);
    EXPECT_EQ(countLogged("Connection refused: 127.0.0.1, a host is served"), 1);
    EXPECT_TRUE(waitEvent(engine::ACE_DISCONNECTED_CLIENT));
    EXPECT_TRUE(waitEvent(engine::ACE_CONNECTED_2_CLIENT));
    ASSERT_TRUE(second.sendMessage(message("Again")));
    EXPECT_TRUE(engine::test::waitUntil([&] { return countLogged("Unknown Message name") == 2; }));
    EXPECT_TRUE(m_controller->hostLink().threadRunning());
}

TEST(SecondHalfRepairAcceptanceHostLinkSocket, KeepAliveIsSwitchedOnWithItsTimes)
{
    // Catches a keep-alive that is not switched on or probes at other times than asked.
    TcpSocket socket(0);
    EXPECT_FALSE(socket.getKeepAlive());
    socket.setKeepAlive(60, 10, 3);
    EXPECT_TRUE(socket.getKeepAlive());
    int value = 0;
    socklen_t size = sizeof value;
    ASSERT_EQ(::getsockopt(socket.handle(), IPPROTO_TCP, TCP_KEEPIDLE, &value, &size), 0);
    EXPECT_EQ(value, 60);
    ASSERT_EQ(::getsockopt(socket.handle(), IPPROTO_TCP, TCP_KEEPCNT, &value, &size), 0);
    EXPECT_EQ(value, 3);
}

TEST(SecondHalfRepairAcceptanceLogQueue, ABoundedQueueRefusesCountsAndMarksTheGap)
{
    // Catches a queue that grows without bound for a reader that never takes, a gap that
    // goes unmarked, or a marker that is not where the lines were lost.
    engine::LogLineQueue queue([](uint64_t refused) { return "gap of " + std::to_string(refused); }, 3, 1u << 20);
    for (int i = 0; i < 6; ++i) queue.push("line " + std::to_string(i));
    EXPECT_EQ(queue.count(), 3u);
    EXPECT_EQ(queue.refusedCount(), 3u);
    std::string taken;
    ASSERT_TRUE(queue.tryTake(taken));
    EXPECT_EQ(taken, "line 0");
    EXPECT_TRUE(queue.push("line 6"));
    std::vector<std::string> rest;
    while (queue.tryTake(taken)) rest.push_back(taken);
    EXPECT_EQ(rest, (std::vector<std::string>{"line 1", "line 2", "gap of 3", "line 6"}));

    // The byte bound holds lines of any length.
    engine::LogLineQueue small({}, 1000, 4096);
    EXPECT_FALSE(small.push(std::string(5000, 'x')));
    EXPECT_TRUE(small.push("short"));
}

TEST_F(SecondHalfRepairAcceptanceHostLink, TheLogKeepsTheLinesItsQueueCannotHoldInTheDebugLogFile)
{
    // Catches lines lost for good when the log's reader is behind.
    Log log;
    const size_t lines = engine::LogLineQueue::kMaxLines + 5;
    for (size_t i = 0; i < lines; ++i) log.post("posted " + std::to_string(i));
    EXPECT_EQ(log.queue().count(), engine::LogLineQueue::kMaxLines);
    std::ifstream file(engine::CLogFile::instance().path());
    std::vector<std::string> kept;
    for (std::string line; std::getline(file, line);)
        if (line.find("[LOG]: posted ") != std::string::npos) kept.push_back(line.substr(line.find("posted ")));
    std::vector<std::string> expected;
    for (size_t i = engine::LogLineQueue::kMaxLines; i < lines; ++i) expected.push_back("posted " + std::to_string(i));
    EXPECT_EQ(kept, expected);
    std::string first;
    ASSERT_TRUE(log.queue().tryTake(first));
    log.post("after the gap");
    std::string line;
    while (log.queue().tryTake(line) && line.find("log lines were not queued") == std::string::npos) {
    }
    EXPECT_NE(line.find("5 log lines were not queued"), std::string::npos) << line;
    ASSERT_TRUE(log.queue().tryTake(line));
    EXPECT_EQ(line, "after the gap");
}

}  // namespace
