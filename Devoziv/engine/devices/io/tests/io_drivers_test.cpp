// The input and output drivers and the controller connections: what each passes to its
// library, and how failures come back.

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/io_drivers.h"
#include "io_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

using IoConnections = IoTest;
using IoDrivers = IoTest;

std::vector<std::string> callsNamed(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& c : motion::hooks::callLog())
        if (c.name.rfind(prefix, 0) == 0)
            out.push_back(c.name + "(" + c.args + ")");
    return out;
}

TEST_F(IoConnections, EachCardIsOpenedOnceAndClosedInCardOrder)
{
    // Catches a card opened per device, the wrong transport per card, or a close that
    // leaves cards behind.
    motion::hooks::ScopedCallLog recordedCalls;
    ACSC_HANDLE a = getACSHandle(0);
    ACSC_HANDLE b = getACSHandle(0);
    ACSC_HANDLE c = getACSHandle(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(motion::hooks::cardOf(a), 0);
    EXPECT_EQ(motion::hooks::cardOf(c), 2);
    EXPECT_EQ(motion::hooks::callCount("acsc_OpenCommEthernet"), 1);
    EXPECT_EQ(motion::hooks::callCount("acsc_OpenCommPCI"), 1);

    getACSHandle(3);
    getACSHandle(1);
    motion::hooks::clearCallLog();
    closeACSHandles();
    std::vector<int32_t> closed;
    for (const auto& call : motion::hooks::callLog())
        if (call.name == "acsc_CloseComm")
            closed.push_back(call.card);
    EXPECT_EQ(closed, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(openACSCardCount(), 0u);
    closeACSHandles();
    EXPECT_EQ(motion::hooks::callCount("acsc_CloseComm"), 4) << "an empty registry closes nothing";
}

TEST_F(IoConnections, FailedOpenKeepsTheInvalidHandleAndIsNotRetried)
{
    // Catches a failed card reopened on every request, or a failure that looks valid.
    motion::hooks::failCall("acsc_OpenCommPCI");
    EXPECT_EQ(getACSHandle(4), ACSC_INVALID);
    motion::hooks::clearFailures();
    EXPECT_EQ(getACSHandle(4), ACSC_INVALID);
    EXPECT_EQ(motion::hooks::callCount("acsc_OpenCommPCI"), 1);
}

TEST_F(IoDrivers, SafetyMaskAndChannelNames)
{
    // Catches a wrong selector mapping or channel name format.
    motion::hooks::ScopedCallLog recordedCalls;
    const std::pair<int32_t, int32_t> masks[] = {{-1, 0x10000000}, {0, 1}, {1, 2}, {5, 5}};
    for (auto [bit, mask] : masks)
        EXPECT_EQ(safetyMask(bit), mask) << "bit " << bit;
    EXPECT_EQ(daqmxChannelName(1, 0, 3), "Dev1/Port0/line3");

    motion::hooks::controller(0).setSafetyInputs(2, 0x10000000);
    auto driver = makeInputDriver(kVendorAcscSafety, 0, 2, -1);
    ASSERT_TRUE(driver);
    int32_t v = -1;
    ASSERT_EQ(driver->readDigital(v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(callsNamed("acsc_GetSafetyInput").back(), "acsc_GetSafetyInput(2,268435456)");
}

TEST_F(IoDrivers, VendorTableAndUnsupportedOperations)
{
    // Catches a vendor mapped to the wrong library or a failing operation reported as done.
    struct Row {
        const char* vendor;
        bool input, output;
    };
    const Row rows[] = {
        {"ACSC", true, true},           {"ACSC Ext", false, true},
        {"ACSC Safety Input", true, false}, {"National Instruments", true, true},
        {"National Instruments MX", true, true}, {"acsc", false, false}, {"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vendor);
        EXPECT_EQ(makeInputDriver(row.vendor, 1, 0, 0) != nullptr, row.input);
        EXPECT_EQ(makeOutputDriver(row.vendor, 1, 1, 0) != nullptr, row.output);
    }
    double a = 0;
    int32_t i = 0;
    EXPECT_EQ(makeInputDriver(kVendorNi, 1, 0, 0)->readAnalog(a), 0);
    EXPECT_EQ(makeInputDriver(kVendorNiMx, 1, 0, 0)->readAnalog(a), 0);
    EXPECT_EQ(makeOutputDriver(kVendorNiMx, 1, 1, 0)->getAnalog(i), 0);
    EXPECT_EQ(makeOutputDriver(kVendorNi, 1, 1, 0)->setAnalog(3), 0);
}

TEST_F(IoDrivers, LegacyOutputClearsOnlyItsOwnBit)
{
    // Catches a write that replaces the whole port pattern.
    auto out = makeOutputDriver(kVendorNi, 2, 1, 4);
    ASSERT_TRUE(out);
    EXPECT_EQ(dio::hooks::portDirection(2, 1), 1);
    dio::hooks::setPort(2, 1, 0xFF);
    ASSERT_EQ(out->setDigital(0), 1);
    EXPECT_EQ(dio::hooks::port(2, 1), 0xEFu);
    int32_t v = -1;
    ASSERT_EQ(out->getDigital(v), 1);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(out->setDigital(1), 1);
    EXPECT_EQ(dio::hooks::port(2, 1), 0xFFu);

    dio::hooks::failCall("DAQ_PortRead");
    EXPECT_EQ(out->setDigital(0), 0) << "a failed read fails the write";
    EXPECT_EQ(dio::hooks::port(2, 1), 0xFFu);
}

TEST_F(IoDrivers, LegacyOutputOnBoard1Port10Bit3WaitsASecondBeforeWriting)
{
    // Catches the pause of that one output lost, or applied to every output: port 9,
    // written after port 10 was started, is written while port 10 still pauses.
    win::ScopedTimeScale slow(2.0);  // the second lasts two
    auto paused = makeOutputDriver(kVendorNi, 1, 10, 3);
    auto direct = makeOutputDriver(kVendorNi, 1, 9, 3);
    dio::hooks::setPort(1, 10, 0);
    dio::hooks::setPort(1, 9, 0);
    std::atomic<bool> started{false};
    std::thread pausing([&] {
        started = true;
        EXPECT_EQ(paused->setDigital(1), 1);
    });
    while (!started.load())
        std::this_thread::yield();
    ASSERT_EQ(direct->setDigital(1), 1);
    EXPECT_EQ(dio::hooks::port(1, 9), 0x08u);
    EXPECT_EQ(dio::hooks::port(1, 10), 0u) << "port 10 still waits its second";
    pausing.join();
    EXPECT_EQ(dio::hooks::port(1, 10), 0x08u);
}

TEST_F(IoDrivers, DaqmxTaskFailureIsTracedAndLaterCallsFail)
{
    // Catches a silent task failure, or a driver that works on a task never created.
    LogCapture log;
    dio::hooks::failCall("DAQmxCreateTask", 0, 1);
    auto in = makeInputDriver(kVendorNiMx, 3, 0, 2);
    ASSERT_TRUE(in);
    int32_t v = 0;
    EXPECT_EQ(in->readDigital(v), 0);
    std::vector<std::string> traces;
    for (const auto& l : log.lines())
        if (l.text.rfind("DAQmx Error:", 0) == 0)
            traces.push_back(l.text);
    ASSERT_EQ(traces.size(), 2u) << "once at construction, once for the read";
    EXPECT_GT(traces[0].size(), std::string("DAQmx Error:").size()) << "the library's text follows";

    auto ok = makeInputDriver(kVendorNiMx, 3, 0, 2);
    dio::hooks::setLine(3, 0, 2, true);
    ASSERT_EQ(ok->readDigital(v), 1);
    EXPECT_EQ(v, 1);
    auto out = makeOutputDriver(kVendorNiMx, 3, 1, 5);
    ASSERT_EQ(out->setDigital(1), 1);
    EXPECT_TRUE(dio::hooks::line(3, 1, 5));
}

TEST_F(IoDrivers, ExtOutputReadsAndWritesOneElementOfAO)
{
    // Catches digital and analog access of "AO" landing on different elements.
    motion::hooks::ScopedCallLog recordedCalls;
    auto out = makeOutputDriver(kVendorAcscExt, 0, 6, 0);
    ASSERT_EQ(out->setAnalog(1234), 1);
    int32_t d = 0, a = 0;
    ASSERT_EQ(out->getDigital(d), 1);
    ASSERT_EQ(out->getAnalog(a), 1);
    EXPECT_EQ(d, 1234);
    EXPECT_EQ(a, 1234);
    EXPECT_EQ(callsNamed("acsc_WriteInteger").back(), "acsc_WriteInteger(-1,\"AO\",6,6,-1,-1,1234)");
}

TEST_F(IoDrivers, WaitValueEndsOnTheValueOnAFailedReadOrWhenStopped)
{
    // Catches a wait that never ends for a stopped driver or a failing input.
    auto in = makeInputDriver(kVendorAcsc, 0, 1, 2);
    motion::hooks::controller(0).setInput(1, 2, true);
    EXPECT_EQ(in->waitValue(1), 1);
    motion::hooks::failNthCall("acsc_GetInput", 1);
    EXPECT_EQ(in->waitValue(0), 0);
    in->stop();
    motion::hooks::clearCallLog();
    EXPECT_EQ(in->waitValue(0), 1);
    EXPECT_EQ(motion::hooks::callCount("acsc_GetInput"), 0) << "a stopped driver reads nothing";
}

TEST_F(IoDrivers, AWaitingControllerInputWakesOnItsPortsChangeAndOnStop)
{
    // Catches a change of the port that never reaches the waiter (a wait without end), a
    // stop that leaves a waiter asleep, and a card that reports no input changes.
    auto in = makeInputDriver(kVendorAcsc, 0, 3, 1);
    ASSERT_TRUE(InputPortChanges::interruptsOn(0));
    const uint64_t before = InputPortChanges::of(0, 3).count();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = in->waitValue(1); });
    motion::hooks::controller(0).setInput(3, 1, true);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(waitUntil([&] { return InputPortChanges::of(0, 3).count() > before; }));

    result = -1;
    std::thread stopped([&] { result = in->waitValue(0); });  // the input stays on
    in->stop();
    stopped.join();
    EXPECT_EQ(result.load(), 1);
}

TEST_F(IoDrivers, APortChangeWakesOnlyTheWatchersWhoseBitChanged)
{
    // Catches an interrupt that wakes every watcher of the port, so that each reads its
    // input again and goes back to sleep, whichever bit changed.
    auto first = makeInputDriver(kVendorAcsc, 0, 3, 1);
    auto second = makeInputDriver(kVendorAcsc, 0, 3, 2);
    ASSERT_TRUE(InputPortChanges::interruptsOn(0));
    InputPortChanges& port = InputPortChanges::of(0, 3);
    std::atomic<int> firstResult{-1}, secondResult{-1};
    std::thread firstWaiter([&] { firstResult = first->waitValue(1); });
    std::thread secondWaiter([&] { secondResult = second->waitValue(1); });
    ASSERT_TRUE(waitUntil([&] { return port.watcherCount() == 2; }));
    const uint64_t wakes = port.interruptWakes();

    motion::hooks::controller(0).setInput(3, 1, true);
    firstWaiter.join();  // woken under the port's lock: the interrupt has been handled
    EXPECT_EQ(firstResult.load(), 1);
    EXPECT_EQ(port.interruptWakes() - wakes, 1u) << "the watcher of bit 2 was woken by bit 1";
    EXPECT_EQ(secondResult.load(), -1);

    motion::hooks::controller(0).setInput(3, 2, true);
    secondWaiter.join();
    EXPECT_EQ(secondResult.load(), 1);
}

TEST_F(IoDrivers, AWatcherSeesEveryLevelOfItsBit)
{
    // Catches a change lost between a watcher's read and its sleep: the interrupt handled
    // before the watcher was listed (on a quiet port nothing wakes it later), or a port
    // read compared with a stale level while a neighbour bit keeps interrupts coming. The
    // test sets the next level as soon as the watcher has seen the last one.
    constexpr int32_t kBit = 4, kNoise = 6, kRounds = 300;
    struct Row {
        const char* name;
        int32_t port;
        bool noisy;
    };
    for (const Row& row : {Row{"QuietPort", 5, false}, Row{"NoisyPort", 6, true}}) {
        ACSC_HANDLE card = getACSHandle(0);
        ASSERT_TRUE(InputPortChanges::interruptsOn(0));
        InputPortChanges& port = InputPortChanges::of(0, row.port);
        std::atomic<int32_t> stopped{0};
        std::atomic<int32_t> seen{0};
        std::thread watcher([&] {
            for (int32_t round = 0; round < kRounds && !stopped.load(); ++round) {
                const int32_t target = (round + 1) % 2;
                for (;;) {
                    const uint64_t mark = port.count();
                    int32_t value = -1;
                    {
                        CritSecLock guard(motionControllerLock());
                        if (!acsc_GetInput(card, row.port, kBit, &value, ACSC_SYNCHRONOUS))
                            return;
                    }
                    if (value == target || stopped.load())
                        break;
                    // A watcher put aside between its read and its sleep, as a loaded
                    // machine does: the change comes in between.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    // No net: only an interrupt (or the stop below) ends this sleep.
                    port.waitChange(mark, kBit, value, std::chrono::hours(1), stopped);
                }
                seen = round + 1;
            }
        });
        std::atomic<bool> noiseOn{row.noisy};
        std::thread noise([&] {
            for (bool on = true; noiseOn.load(); on = !on) {
                motion::hooks::controller(0).setInput(row.port, kNoise, on);
                std::this_thread::sleep_for(std::chrono::microseconds(50));  // no backlog of interrupts
            }
        });
        int32_t reached = 0;
        for (int32_t round = 0; round < kRounds; ++round) {
            motion::hooks::controller(0).setInput(row.port, kBit, (round + 1) % 2 != 0);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (seen.load() != round + 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            if (seen.load() != round + 1)
                break;
            reached = round + 1;
        }
        noiseOn = false;
        noise.join();
        stopped = 1;
        port.wake();
        watcher.join();
        EXPECT_EQ(reached, kRounds) << row.name << ": the watcher slept through a change of its bit";
    }
}

}  // namespace
}  // namespace engine::test
