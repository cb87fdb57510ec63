// The machine object base, its error reports and the log object, end to end: a test
// machine object with a real worker thread, the real log object made current, and the
// process time scale for the stop protocol's waits.

#include "engine/db/log.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/core/unit_converter.h"
#include "log_capture.h"
#include "win/clock.h"
#include "win/instant.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

using engine::EngineError;
using engine::test::LogCapture;

// A machine object whose commands the test controls: RUN waits for the gate and returns
// the preset result; LONG sleeps for ten minutes of system time; PAUSES pauses with
// objSleep until the quit code comes, as a pulse train does; 42 has no private half.
class TestMachine : public sysObj {
    PT_CLASS(TestMachine, 993)
public:
    enum : int32_t { RUN = 1, LONG = 2, PAUSES = 3, UNKNOWN = 42, QUIT = 6 };

    explicit TestMachine(const char* name = "Test Machine")
    {
        setName(name);
        startThread(&TestMachine::entry);
    }
    explicit TestMachine(DbCtor t) : sysObj(t) {}
    ~TestMachine() override { stopWorker(); }

    int run(int result, engine::ErrorOut error = nullptr)
    {
        return postCommand(RUN, "TestMachine::run", "TestMachine is busy", error,
                           [&] { m_result = result; });
    }
    int longCommand() { return postCommand(LONG, "TestMachine::longCommand", "TestMachine is busy"); }
    int post(int32_t code) { return postCommand(code, "TestMachine::post", "TestMachine is busy"); }

    void openGate() { m_gate.set(); }
    // Waits until the worker is inside the long command.
    void waitLongStarted() { m_longStarted.wait(INFINITE); }

    static std::atomic<int> threadsEnded;
    std::atomic<int> longCommandsFinished{0};

private:
    // The standard worker loop, then a mark that touches nothing of the object.
    static void entry(void* self)
    {
        static_cast<TestMachine*>(self)->workerLoop();
        ++threadsEnded;
    }
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "TestMachine"; }
    CommandOutcome runCommand(int32_t code) override
    {
        switch (code) {
        case RUN: return ran("RUN", privateRun());
        case LONG: return ran("LONG", privateLong());
        case PAUSES: return ran("PAUSES", privatePauses());
        }
        return unknownCommand();
    }
    int privateRun()
    {
        m_gate.wait(INFINITE);
        engine::CritSecLock guard(lock());
        return m_result;
    }
    int privateLong()
    {
        m_longStarted.set();
        Sleep(600000);
        ++longCommandsFinished;  // a use after free if the object went first
        return 1;
    }

    int privatePauses()
    {
        while (commandCode() != QUIT)
            objSleep(INT32_MAX);
        return 1;
    }

    engine::EventHandle m_gate{FALSE, TRUE};
    engine::EventHandle m_longStarted{FALSE, TRUE};
    int m_result = 1;
};
std::atomic<int> TestMachine::threadsEnded{0};

PT_REGISTER_CLASS(TestMachine, sysObj, 993, 0);

// Lines that reached the log at error level.
std::vector<std::string> errorLines(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == 4)
            out.push_back(line.text);
    return out;
}

TEST(MachineObjectAcceptance, SecondCommandWhileBusyIsRefusedWith1002AndLogged)
{
    // Catches a command queued or run over a running one, a refusal not logged, or a
    // refusal that spoils the first command's result.
    LogCapture log;
    TestMachine m;
    ASSERT_EQ(m.run(1), 1);
    ASSERT_EQ(m.isBusy(), 1);

    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(m.run(0, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->operation(), "TestMachine::run");
    EXPECT_EQ(m.run(0), 0) << "refused without the out-parameter too";

    const std::string text =
        "ERROR 1002 OBJECT: Test Machine OPERATION: TestMachine::run DESCRIPTION: TestMachine is busy";
    EXPECT_EQ(errorLines(log), (std::vector<std::string>{text, text}));
    EXPECT_EQ(m.isOk(), 1) << "a refusal is not the object's error";

    m.openGate();
    EXPECT_EQ(m.wt(-1), 1);
    EXPECT_EQ(m.isOk(), 1) << "the first command ran with its own argument (1)";
}

TEST(MachineObjectAcceptance, FailingWorkerSetsCode2WithClassAndCommandUntilNextCommand)
{
    // Catches a failed private half reported as success, a wrong operation text, an
    // unknown command code that does anything, or an error that a new command keeps.
    LogCapture log;
    TestMachine m;
    m.openGate();
    ASSERT_EQ(m.run(0), 1);
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(m.wt(-1, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "TestMachine::RUN");
    EXPECT_EQ(m.errCopy()->code(), 2);
    EXPECT_EQ(m.isBusy(), 0) << "the ready event is set after a failure";
    EXPECT_EQ(errorLines(log),
              (std::vector<std::string>{"ERROR 2 OBJECT: Test Machine OPERATION: TestMachine::RUN"}));

    ASSERT_EQ(m.post(TestMachine::UNKNOWN), 1);
    EXPECT_EQ(m.wt(-1), 1) << "an accepted command clears the error; an unknown code does nothing";
    EXPECT_EQ(errorLines(log).size(), 1u);
}

TEST(MachineObjectAcceptance, WaitFollowsItsTimeOutAndErrorRules)
{
    // Catches a negative time-out taken as infinite, a time-out that is not recorded,
    // a time-out recorded although handed out, and a wait on an object in error that
    // blocks.
    struct Row {
        const char* name;
        bool busy;           // a RUN command holds the object busy
        int32_t presetCode;  // silent error installed before the wait (0: none)
        int32_t timeOut;
        bool withOut;
        int expected;
        int32_t outCode;     // code handed out (0: none)
        int32_t objectCode;  // the object's error afterwards
        bool logged;         // an error line for the wait itself
    };
    const Row rows[] = {
        {"NewObjectPoll", false, 0, 0, true, 1, 0, 0, false},
        {"IdleInfinite", false, 0, -1, true, 1, 0, 0, false},
        {"NegativeRefusedIdle", false, 0, -5, true, 0, 1001, 0, true},
        {"NegativeRefusedBusyWithoutOut", true, 0, -2, false, 0, 0, 0, true},
        {"TimeOutBusyHandedOut", true, 0, 0, true, 0, 1005, 0, true},
        {"TimeOutBusyBecomesObjectError", true, 0, 0, false, 0, 0, 1005, true},
        {"TimeOutAfterSomeWait", true, 0, 30, true, 0, 1005, 0, true},
        {"AlreadyInErrorIdle", false, 1025, -1, true, 0, 1025, 1025, false},
        {"AlreadyInErrorBusyReturnsAtOnce", true, 1025, -1, true, 0, 1025, 1025, false},
    };
    win::ScopedTimeScale fast(0.01);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        TestMachine m;
        if (r.busy) {
            ASSERT_EQ(m.run(1), 1);
        }
        if (r.presetCode)
            m.errSet(std::make_unique<EngineError>(&m, r.presetCode, "preset", 1));
        ASSERT_EQ(m.isBusy(), r.busy ? 1 : 0);

        std::unique_ptr<EngineError> out;
        EXPECT_EQ(m.wt(r.timeOut, r.withOut ? &out : nullptr), r.expected);
        EXPECT_EQ(out ? out->code() : 0, r.outCode);
        EXPECT_EQ(m.errCopy()->code(), r.objectCode);
        EXPECT_EQ(!errorLines(log).empty(), r.logged);
        if (r.outCode == 1005 || r.objectCode == 1005) {
            EXPECT_EQ(errorLines(log).at(0),
                      "ERROR 1005 OBJECT: Test Machine OPERATION: sysObj::wt() ARGUMENT: timOut "
                      "DESCRIPTION: time-out occured");
        }
        if (r.outCode == 1001) {
            EXPECT_EQ(out->description(), "invalid time-out value");
        }
        if (r.objectCode != 0) {
            EXPECT_EQ(m.wt(-1), 0) << "a later wait returns at once while in error";
        }
        m.openGate();
    }
}

TEST(MachineObjectAcceptance, WaitWithoutLimitReturnsWhenTheCommandEnds)
{
    // Catches a wait that returns before the command has finished.
    TestMachine m;
    ASSERT_EQ(m.run(1), 1);
    auto waiter = std::async(std::launch::async, [&] { return m.wt(-1); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    m.openGate();
    EXPECT_EQ(waiter.get(), 1);
}

TEST(MachineObjectAcceptance, SleepIsWokenEarlyAndRefusesBadOrSecondSleeps)
{
    // Catches a wakeUp that does not end the pause, a second sleeper let in, or a
    // negative (even -1) pause taken as infinite.
    LogCapture log;
    TestMachine m;
    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(m.objSleep(-1, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1010);
    EXPECT_EQ(refusal->argument(), "timeOut");
    EXPECT_EQ(refusal->description(), "time out parameter is invalid!");
    EXPECT_EQ(m.wakeUp(), 1) << "waking an object that does not sleep does nothing";

    // Ten minutes of system time at real speed: only wakeUp can end it within the test.
    auto sleeper = std::async(std::launch::async, [&] { return m.objSleep(600000); });
    while (!m.isSleeping())
        std::this_thread::yield();
    std::unique_ptr<EngineError> second;
    EXPECT_EQ(m.objSleep(0, &second), 0) << "a second sleeper while one sleeps";
    ASSERT_TRUE(second);
    EXPECT_EQ(second->description(), " Object is already sleeping!");
    EXPECT_EQ(m.wakeUp(), 1);
    ASSERT_EQ(sleeper.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "wakeUp did not end the pause";
    EXPECT_EQ(sleeper.get(), 1);
    EXPECT_EQ(m.objSleep(0), 1) << "sleeping again after the wake-up";
}

TEST(MachineObjectAcceptance, DestructionDuringALongCommandReturnsOnlyAfterTheThreadEnded)
{
    // Catches the object being freed while its worker still runs (use after free under
    // AddressSanitizer, a thread still counted as running after the delete).
    win::ScopedTimeScale fast(0.01);  // the 1000 ms acknowledge wait takes 10 ms
    const int endedBefore = TestMachine::threadsEnded.load();
    auto* m = new TestMachine;
    ASSERT_EQ(m->longCommand(), 1);
    m->waitLongStarted();
    delete m;
    EXPECT_EQ(TestMachine::threadsEnded.load(), endedBefore + 1);

    // An idle object acknowledges the quit code and ends as well.
    auto* idle = new TestMachine;
    delete idle;
    EXPECT_EQ(TestMachine::threadsEnded.load(), endedBefore + 2);
}

TEST(MachineObjectAcceptance, DestructionEndsAPauseOfTheWorkerAfterTheQuitCodeIsStored)
{
    // Catches a stop that leaves the worker's pause running (or wakes it before the quit
    // code is stored, so that it pauses again) until the stop protocol gives up on the
    // acknowledge and aborts it: with system time slowed a hundredfold that takes minutes.
    win::ScopedTimeScale slow(100.0);
    auto* m = new TestMachine;
    ASSERT_EQ(m->post(TestMachine::PAUSES), 1);
    while (!m->isSleeping())
        std::this_thread::yield();
    auto deleted = std::make_shared<std::atomic<bool>>(false);
    std::thread([m, deleted] {
        delete m;
        *deleted = true;
    }).detach();  // left behind, not waited for, if the delete never returns
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!*deleted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(*deleted) << "the worker's pause outlived the stop";
}

TEST(MachineObjectAcceptance, BlockingIsRefusedWhileBusy)
{
    // Catches a busy object blocked under a running command.
    TestMachine m;
    ASSERT_EQ(m.run(1), 1);
    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(m.Blocking(&refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->operation(), "sysObj::Blocking()");
    EXPECT_EQ(m.isBlocked(), 0);
    m.openGate();
    ASSERT_EQ(m.wt(-1), 1);
    EXPECT_EQ(m.Blocking(), 1);
    EXPECT_EQ(m.isBlocked(), 1);
    EXPECT_EQ(m.unblock(), 1);
    EXPECT_EQ(m.isBlocked(), 0);
}

// The error reports as the operator program receives them: through the current log
// object, time-stamped, with code 4.
TEST(MachineObjectAcceptance, ErrorReportsReachTheLogObjectAsGoldenTexts)
{
    // Catches a wrong report text, an empty part written as a bare label, a silent or
    // code-0 record that is logged, or a report at the wrong level.
    Log logObject;
    logObject.makeCurrent();
    TestMachine head("Head X Axis");

    struct Row {
        const char* name;
        std::function<void()> build;
        const char* text;  // nullptr: nothing reaches the log
    };
    const Row rows[] = {
        {"WaitTimeOut",
         [&] { EngineError(&head, 1005, "sysObj::wt()", "timOut", "time-out occured", 0); },
         "ERROR 1005 OBJECT: Head X Axis OPERATION: sysObj::wt() ARGUMENT: timOut "
         "DESCRIPTION: time-out occured"},
        {"CodeOnly", [] { EngineError(nullptr, 2, "", 0); }, "ERROR 2"},
        {"NoSourceNoArgument",
         [] { EngineError(nullptr, 1001, "axis::velSet()", "invalid vel : vel <= 0", 0); },
         "ERROR 1001 OPERATION: axis::velSet() DESCRIPTION: invalid vel : vel <= 0"},
        {"SourceWithoutDescription", [&] { EngineError(&head, 1002, "sysObj::Blocking()", 0); },
         "ERROR 1002 OBJECT: Head X Axis OPERATION: sysObj::Blocking()"},
        {"LeadingBlankOfDescriptionKept",
         [&] { EngineError(&head, 1010, "sysObj::objSleep()", " Object is already sleeping!", 0); },
         "ERROR 1010 OBJECT: Head X Axis OPERATION: sysObj::objSleep() DESCRIPTION:  Object is "
         "already sleeping!"},
        {"SilentNeverLogged", [&] { EngineError(&head, 8001, "", "Station was killed", 1); }, nullptr},
        {"CodeZeroNeverLogged", [&] { EngineError(&head, 0, "sysObj::errClear()", 0); }, nullptr},
        {"CopyNotLoggedAgain",
         [] {
             EngineError silent(nullptr, 14003, "rt", 1);
             auto copy = silent.clone();
             EngineError assigned;
             assigned = *copy;
         },
         nullptr},
    };
    const std::regex stamp(R"(^\d\d:\d\d:\d\d,\d\d\d - (.*)\|4$)");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.build();
        std::string line;
        const bool queued = logObject.queue().tryTake(line);
        if (!r.text) {
            EXPECT_FALSE(queued) << line;
            continue;
        }
        ASSERT_TRUE(queued);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamp)) << line;
        EXPECT_EQ(match[1].str(), r.text);
        EXPECT_FALSE(logObject.queue().tryTake(line)) << "reported once: " << line;
    }
}

TEST(MachineObjectAcceptance, LinesFromEightProducersAreConsumedInOrderWithStampAndCode)
{
    // Catches lost, duplicated, torn or reordered lines under concurrent writers, and a
    // missing time stamp or code.
    Log logObject;
    logObject.makeCurrent();
    constexpr int kProducers = 8;
    constexpr int kLines = 400;

    std::vector<std::string> consumed;
    std::thread consumer([&] {
        std::string line;
        while (logObject.queue().waitAndTake(line))
            consumed.push_back(line);
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < kLines; ++i)
                engine::traceLog("producer " + std::to_string(p) + " line " + std::to_string(i),
                                 p == 6 ? 0 : p);  // 6 would be an unstamped trace record
        });
    for (auto& t : producers)
        t.join();
    logObject.queue().signalStop();  // queued lines still come first
    consumer.join();

    ASSERT_EQ(consumed.size(), size_t{kProducers * kLines});
    const std::regex form(R"(^\d\d:\d\d:\d\d,\d\d\d - producer (\d) line (\d+)\|(\d)$)");
    std::map<int, int> next;
    for (const std::string& line : consumed) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int p = std::stoi(m[1].str());
        EXPECT_EQ(std::stoi(m[2].str()), next[p]++) << "order of producer " << p;
        EXPECT_EQ(std::stoi(m[3].str()), p == 6 ? 0 : p) << line;
    }
}

TEST(MachineObjectAcceptance, UnitNamesInBothModesAndDisplayRoundTrips)
{
    // Catches a category scaled that must not be (or the reverse), a wrong unit name,
    // or a conversion that does not come back to its value.
    struct Row {
        const char* name;
        Units category;
        const char* metric;
        const char* inch;
        bool scaled;
    };
    const Row rows[] = {
        {"Length", PAR_LEN_UNIT, "mm", "inch", true},
        {"None", PAR_NO_UNIT, "", "", false},
        {"Time", PAR_TIME_UNIT, "msec", "msec", false},
        {"Force", PAR_FORCE_UNIT, "gr", "gr", false},
        {"Velocity", PAR_VEL_UNIT, "mm/sec", "inch/sec", true},
        {"Temperature", PAR_TEMP_UNIT, "C", "C", false},
        {"Angle", PAR_ANGLE_UNIT, "degrees", "degrees", false},
        {"Screen", PAR_SCREEN_UNIT, "mm", "mm", false},
        {"Percent", PAR_PERCENT_UNIT, "%", "%", false},
        {"Pressure", PAR_PRESSURE_UNIT, "psi", "psi", false},
        {"Acceleration", PAR_ACC_UNIT, "mm/sec2", "mm/sec2", false},
        {"AngleAcceleration", PAR_ANGLE_ACC_UNIT, "deg/sec2", "deg/sec2", false},
        {"AngleVelocity", PAR_ANGLE_VEL_UNIT, "deg/sec", "deg/sec", false},
        {"Unknown", static_cast<Units>(13), "", "", false},
    };
    const double values[] = {0.0, 1.0, 25.4, 254.0, -3.175, 1234.5678};
    for (double factor : {1.0, 25.4}) {
        engine::UnitConverter c;
        ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, factor), 1);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (factor == 1.0 ? " mm" : " inch"));
            EXPECT_EQ(c.getUnitName(r.category), factor == 1.0 ? r.metric : r.inch);
            for (double v : values) {
                const double shown = c.System2GUI(r.category, v);
                EXPECT_DOUBLE_EQ(shown, r.scaled ? v / factor : v);
                EXPECT_DOUBLE_EQ(c.GUI2System(r.category, shown), v);
                EXPECT_DOUBLE_EQ(c.System2GUI(r.category, c.GUI2System(r.category, v)), v);
            }
        }
    }
}

// ---- Foundation repairs ----------------------------------------------------------------

// A machine object that counts the passes of each command into a record that outlives
// it. HOLD keeps the worker busy until released; a command can also be run by its caller
// (runPendingCommandHere). Built with a held worker, the worker enters its loop only once
// startLoop is called (or the machine goes), so a posted command is certainly pending;
// waiterMayRun lets a waiter in instant mode run its commands.
class CountingMachine : public sysObj {
public:
    enum : int32_t { HOLD = 1, A = 2, B = 3, QUIT = 6 };
    struct Record {
        std::mutex mutex;
        std::map<int32_t, int> runs;
        std::thread::id lastThread;
        int count(int32_t code)
        {
            std::lock_guard guard(mutex);
            return runs[code];
        }
    };

    explicit CountingMachine(Record& record) : m_record(record) { startWorker(); }
    CountingMachine(Record& record, bool heldWorker, bool waiterMayRun) : m_record(record), m_waiterMayRun(waiterMayRun)
    {
        if (heldWorker)
            startThread(&CountingMachine::heldEntry);
        else
            startWorker();
    }
    ~CountingMachine() override
    {
        startLoop();
        stopWorker();
    }
    void startLoop() { m_start.set(); }

    int post(int32_t code) { return postCommand(code, "CountingMachine::post", "CountingMachine is busy"); }
    // Posted as a public half that marks the object busy itself does it.
    void postUnchecked(int32_t code)
    {
        readyEvent()->reset();
        wakeWorker(code);
    }
    bool runHere() { return runPendingCommandHere(); }
    void waitHolding() { m_holding.wait(INFINITE); }
    void release() { m_release.set(); }

private:
    static void heldEntry(void* self)
    {
        auto* m = static_cast<CountingMachine*>(self);
        m->m_start.wait(INFINITE);
        m->workerLoop();
    }
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "CountingMachine"; }
    bool waiterMayRunCommand(int32_t) const override { return m_waiterMayRun; }
    CommandOutcome runCommand(int32_t code) override
    {
        {
            std::lock_guard guard(m_record.mutex);
            ++m_record.runs[code];
            m_record.lastThread = std::this_thread::get_id();
        }
        if (code == HOLD) {
            m_holding.set();
            m_release.wait(INFINITE);
        }
        return ran("COUNT", 1);
    }

    Record& m_record;
    const bool m_waiterMayRun = false;
    engine::EventHandle m_holding{FALSE, TRUE};
    engine::EventHandle m_release{FALSE, TRUE};
    engine::EventHandle m_start{FALSE, TRUE};
};

TEST(MachineObjectAcceptance, EveryPostedCommandRunsExactlyOnceWhoeverRunsIt)
{
    // Catches a worker that runs a pass for a wake whose command was already taken (the
    // wake event and the pending command out of step): a command its caller ran itself
    // ran a second time on the worker, and the next post met "busy" meanwhile. Counts are
    // read after the stop has joined the worker, so no pass can still come.
    win::ScopedTimeScale fast(0.01);
    using M = CountingMachine;
    {
        SCOPED_TRACE("posted one after another, each waited for");
        M::Record record;
        {
            M m(record);
            for (int i = 0; i < 100; ++i) {
                ASSERT_EQ(m.post(i % 2 ? M::A : M::B), 1) << "round " << i;
                ASSERT_EQ(m.wt(-1), 1);
            }
        }
        EXPECT_EQ(record.count(M::A), 50);
        EXPECT_EQ(record.count(M::B), 50);
    }
    {
        SCOPED_TRACE("run by its caller while the worker holds, then the next command");
        M::Record record;
        {
            M m(record);
            ASSERT_EQ(m.post(M::HOLD), 1);
            m.waitHolding();
            m.postUnchecked(M::A);  // the worker's wake is set, A is pending
            ASSERT_TRUE(m.runHere());
            EXPECT_EQ(record.lastThread, std::this_thread::get_id()) << "A ran on its caller";
            EXPECT_FALSE(m.runHere()) << "nothing is pending any more";
            m.readyEvent()->reset();  // busy until the hold ends
            m.release();
            ASSERT_EQ(m.wt(-1), 1);
            // The worker wakes for A's wake next, with nothing pending.
            ASSERT_EQ(m.post(M::B), 1);
            ASSERT_EQ(m.wt(-1), 1);
            EXPECT_EQ(m.post(M::B), 1) << "not busy with a second pass of anything";
            ASSERT_EQ(m.wt(-1), 1);
        }
        EXPECT_EQ(record.count(M::HOLD), 1);
        EXPECT_EQ(record.count(M::A), 1);
        EXPECT_EQ(record.count(M::B), 2);
    }
    {
        SCOPED_TRACE("caller and worker race for each command");
        M::Record record;
        int byCaller = 0;
        {
            M m(record);
            for (int i = 0; i < 200; ++i) {
                m.postUnchecked(M::A);
                if (m.runHere())
                    ++byCaller;
                ASSERT_EQ(m.wt(-1), 1);
                ASSERT_EQ(m.post(M::B), 1) << "round " << i;
                ASSERT_EQ(m.wt(-1), 1);
            }
        }
        EXPECT_EQ(record.count(M::A), 200) << byCaller << " of them run by the caller";
        EXPECT_EQ(record.count(M::B), 200);
    }
}

TEST(MachineObjectAcceptance, InInstantModeAWaiterRunsThePendingCommandItsClassAllows)
{
    // Catches a wait in instant mode that hands an allowed command to the worker and back
    // (two thread switches for nothing), and one that runs on the waiter's thread a command
    // its class keeps on the worker, or runs one outside instant mode, where the time-out
    // of the wait must hold.
    win::ScopedTimeScale fast(0.01);
    using M = CountingMachine;
    struct Row {
        const char* name;
        bool instant;
        bool allowed;
        bool byWaiter;
    };
    const Row rows[] = {
        {"instant mode, allowed", true, true, true},
        {"instant mode, kept on the worker", true, false, false},
        {"timed, allowed", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        M::Record record;
        std::thread::id worker;
        {
            M m(record, true, row.allowed);
            ASSERT_EQ(m.post(M::A), 1);
            ASSERT_EQ(m.isBusy(), 1) << "A is pending: the worker is held";
            win::setInstantMode(row.instant);
            if (!row.byWaiter)
                m.startLoop();
            // Bounded where only the waiter can run A: a wait that leaves it to the held
            // worker times out instead of hanging.
            const int waited = m.wt(row.byWaiter ? 100000 : -1);
            win::setInstantMode(false);
            ASSERT_EQ(waited, 1);
            EXPECT_EQ(record.lastThread == std::this_thread::get_id(), row.byWaiter);
            m.startLoop();
            ASSERT_EQ(m.post(M::B), 1) << "not busy after the wait";
            win::setInstantMode(row.instant);
            const int waitedB = m.wt(-1);
            win::setInstantMode(false);
            ASSERT_EQ(waitedB, 1);
        }
        EXPECT_EQ(record.count(M::A), 1) << "A ran once";
        EXPECT_EQ(record.count(M::B), 1);
    }
}

TEST(MachineObjectAcceptance, InInstantModeAHeldBackWakeReachesTheWorkerWhenAnyoneElseNeedsIt)
{
    // Catches a post in instant mode that holds back the worker's wake for a waiter that
    // never comes: the command then never ran (and the object stayed busy) when another
    // thread waited on the ready event, a caller polled it, the posting thread blocked on
    // something else or ended, or the object was stopped.
    win::ScopedTimeScale fast(0.01);
    using M = CountingMachine;
    auto ranWithin = [](M::Record& record, int32_t code) {
        for (int i = 0; i < 10000 && record.count(code) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return record.count(code) == 1;
    };
    enum class Then { OtherThreadWaits, CallerPolls, PosterBlocksElsewhere, PosterEnds, Stop };
    struct Row {
        const char* name;
        Then then;
    };
    const Row rows[] = {
        {"another thread waits on the ready event", Then::OtherThreadWaits},
        {"the caller polls whether it is busy", Then::CallerPolls},
        {"the posting thread blocks on another event", Then::PosterBlocksElsewhere},
        {"the posting thread ends", Then::PosterEnds},
        {"the object is stopped", Then::Stop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        M::Record record;
        win::setInstantMode(true);
        {
            M m(record, false, true);
            std::thread::id poster;
            switch (row.then) {
            case Then::OtherThreadWaits: {
                ASSERT_EQ(m.post(M::A), 1);
                poster = std::this_thread::get_id();
                DWORD waited = WAIT_FAILED;
                std::thread other([&] { waited = WaitForSingleObject(m.readyEvent()->handle(), INFINITE); });
                other.join();
                EXPECT_EQ(waited, WAIT_OBJECT_0);
                break;
            }
            case Then::CallerPolls:
                ASSERT_EQ(m.post(M::A), 1);
                poster = std::this_thread::get_id();
                for (int i = 0; i < 10000 && m.isBusy(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_EQ(m.isBusy(), 0);
                break;
            case Then::PosterBlocksElsewhere: {
                engine::EventHandle done(FALSE, TRUE);
                std::thread t([&] {
                    poster = std::this_thread::get_id();
                    if (m.post(M::A) == 1)
                        (void)done.wait(INFINITE);
                });
                EXPECT_TRUE(ranWithin(record, M::A));
                done.set();
                t.join();
                break;
            }
            case Then::PosterEnds: {
                std::thread t([&] {
                    poster = std::this_thread::get_id();
                    (void)m.post(M::A);
                });
                t.join();
                EXPECT_TRUE(ranWithin(record, M::A));
                break;
            }
            case Then::Stop:
                ASSERT_EQ(m.post(M::A), 1);
                break;
            }
            if (row.then != Then::Stop) {
                EXPECT_NE(record.lastThread, poster) << "run by the worker";
                EXPECT_EQ(m.wt(-1), 1);
            }
        }
        win::setInstantMode(false);
        EXPECT_EQ(record.count(M::A), 1) << "A ran once";
    }
}

// A machine object whose CLAIM command takes a claim in its public half and gives it back
// in its private half, or in commandDropped when a stop drops it; HOLD keeps the worker
// busy until released.
class ClaimingMachine : public sysObj {
public:
    enum : int32_t { HOLD = 1, CLAIM = 2, QUIT = 6 };
    struct Record {
        std::atomic<int> claims{0};
        std::atomic<int> claimsRun{0};
        std::vector<int32_t> dropped;  // written by the stopping thread only
    };

    explicit ClaimingMachine(Record& record) : m_record(record) { startWorker(); }
    ~ClaimingMachine() override { stopWorker(); }

    int hold() { return postCommand(HOLD, "ClaimingMachine::hold", "busy"); }
    void waitHolding() { m_holding.wait(INFINITE); }
    // Posted without a busy test, as a public half that marked the object busy itself.
    void claim()
    {
        ++m_record.claims;
        wakeWorker(CLAIM);
    }

private:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "ClaimingMachine"; }
    CommandOutcome runCommand(int32_t code) override
    {
        switch (code) {
        case HOLD:
            m_holding.set();
            m_release.wait(INFINITE);
            return ran("HOLD", 1);
        case CLAIM:
            --m_record.claims;
            ++m_record.claimsRun;
            return ran("CLAIM", 1);
        }
        return unknownCommand();
    }
    void commandDropped(int32_t code) override
    {
        m_record.dropped.push_back(code);
        if (code == CLAIM)
            --m_record.claims;
        m_release.set();  // the hold has nothing left to wait for
    }

    Record& m_record;
    const bool m_waiterMayRun = false;
    engine::EventHandle m_holding{FALSE, TRUE};
    engine::EventHandle m_release{FALSE, TRUE};
    engine::EventHandle m_start{FALSE, TRUE};
};

TEST(FoundationRepairAcceptanceMachineObject, ACommandDroppedByTheStopGivesBackWhatItClaimed)
{
    // Catches a stop that overwrites a posted command the worker has not taken and loses
    // what the command's public half claimed, or one that reports a command the worker
    // did take (or the quit itself) as dropped.
    win::ScopedTimeScale fast(0.01);
    {
        SCOPED_TRACE("claim posted while the worker holds: dropped");
        ClaimingMachine::Record record;
        {
            ClaimingMachine m(record);
            ASSERT_EQ(m.hold(), 1);
            m.waitHolding();
            m.claim();
            ASSERT_EQ(record.claims.load(), 1);
        }
        EXPECT_EQ(record.dropped, std::vector<int32_t>{ClaimingMachine::CLAIM});
        EXPECT_EQ(record.claimsRun.load(), 0);
        EXPECT_EQ(record.claims.load(), 0) << "the claim was given back";
    }
    {
        SCOPED_TRACE("claim taken before the stop: not dropped");
        ClaimingMachine::Record record;
        {
            ClaimingMachine m(record);
            m.claim();
            while (record.claimsRun.load() == 0)
                std::this_thread::yield();
        }
        EXPECT_TRUE(record.dropped.empty());
        EXPECT_EQ(record.claims.load(), 0);
    }
    {
        SCOPED_TRACE("idle: nothing dropped");
        ClaimingMachine::Record record;
        { ClaimingMachine m(record); }
        EXPECT_TRUE(record.dropped.empty());
    }
}

}  // namespace
