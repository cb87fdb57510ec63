// The helpers of the machine objects, the event queues with the COM runtime's pump, the
// log object's line form, the leveled trace, and a machine object read back from the
// database.

#include "comrt/apartment.h"
#include "comrt/event_pump.h"
#include "engine/db/log.h"
#include "engine/db/sys_obj.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/controller_queue.h"
#include "engine/devices/core/event_handle.h"
#include "engine/devices/core/trace.h"
#include "engine/root/schema.h"
#include "engine/testing/engine_db_fixture.h"
#include "log_capture.h"
#include "win/notify.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using engine::EventHandle;
using engine::test::LogCapture;

TEST(EventHandleWaits, WaitAnyNamesTheGivenHolderAndTreatsItsOwnEventAsNoMatch)
{
    // Catches an index off by one, or this holder's own event reported as a match.
    win::ScopedTimeScale fast(0.01);
    EventHandle a, b, self(FALSE, TRUE);
    int index = -1;
    EXPECT_EQ(self.waitAny({&a, &b}, 10, index), 0) << "time-out";
    b.set();
    EXPECT_EQ(self.waitAny({&a, &b}, 10, index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(b.wait(0), 0) << "the auto-reset event was consumed";
    self.set();
    EXPECT_EQ(self.waitAny({&a, &b}, 10, index), 0) << "its own event";

    // A copy is a second handle to the same event; closing one leaves the other working.
    EventHandle copy(self);
    self.close();
    EXPECT_EQ(copy.wait(0), 1);
    EXPECT_EQ(copy.reset(), TRUE);
    EXPECT_EQ(copy.wait(0), 0);
}

TEST(EventHandleWaits, WaitHandleAndHandleArrayGiveRawResults)
{
    // Catches a wait result mapped instead of raw, or an array that shares handles its
    // caller closes.
    win::ScopedTimeScale fast(0.01);
    EventHandle e(FALSE, TRUE);
    engine::WaitHandle w(e);
    EXPECT_EQ(w.wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(w.set(), TRUE);
    EXPECT_EQ(w.wait(0), WAIT_OBJECT_0);

    HANDLE raw[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                     CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    engine::HandleArray array(raw, 2);
    CloseHandle(raw[0]);
    CloseHandle(raw[1]);
    EXPECT_EQ(array.wait(0, FALSE), WAIT_TIMEOUT);
    array.setAll();
    EXPECT_EQ(array.wait(0, TRUE), WAIT_OBJECT_0);


    // An empty array only warns, with the box texts of the system.
    struct Recorder : win::Notifier {
        std::vector<std::string> boxes;
        int messageBox(const std::string& text, const std::string& caption, UINT) override
        {
            boxes.push_back(caption + ": " + text);
            return IDOK;
        }
        void exitProcess(UINT) override {}
    };
    auto recorder = std::make_shared<Recorder>();
    win::ScopedNotifier scoped(recorder);
    engine::HandleArray empty(raw, 0);
    engine::HandleArray missing(nullptr, 3);
    EXPECT_EQ(recorder->boxes, (std::vector<std::string>{"Warning: Invalid objects counter passed",
                                                          "Warning: Invalid objects array passed"}));
    EXPECT_EQ(empty.wait(0, FALSE), WAIT_FAILED);
}

TEST(EventQueues, ComPumpFiresQueuedIdentifiersInOrderOnTheClientThread)
{
    // Catches a queue that loses, repeats or reorders identifiers, or one the runtime's
    // event pump cannot stop.
    auto apartment = std::make_shared<comrt::QueueApartment>();
    engine::ControllerQueue queue;
    std::vector<int32_t> fired;
    {
        comrt::EventPump<int32_t> pump;
        for (int32_t id : {5, 0, 7})
            queue.push(id);
        ASSERT_TRUE(pump.start(queue, apartment, [&](const int32_t& id) { fired.push_back(id); }));
        for (int32_t id : {1, 1, 2})
            queue.push(id);
        EXPECT_TRUE(apartment->runUntil([&] { return fired.size() == 6; }, 10000));
        pump.stop();
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{5, 0, 7, 1, 1, 2}));
    EXPECT_EQ(queue.count(), 0u);
    apartment->close();
}

TEST(EventQueues, QueuedItemsComeBeforeTheStop)
{
    // Catches a stop that drops lines already counted, or a take after the stop that
    // blocks.
    engine::LogLineQueue queue;
    queue.push("a");
    queue.push("b");
    queue.signalStop();
    std::string item;
    ASSERT_TRUE(queue.waitAndTake(item));
    EXPECT_EQ(item, "a");
    ASSERT_TRUE(queue.waitAndTake(item));
    EXPECT_EQ(item, "b");
    EXPECT_FALSE(queue.waitAndTake(item));
}

TEST(LogObjectLines, TimeStampMillisecondsAndCodeFollowTheLineForm)
{
    // Catches milliseconds without their zeros, a trace record with a time stamp, or a
    // code outside 0-8 passed through.
    struct Row {
        const char* name;
        int32_t code;
        WORD ms;
        const char* line;
    };
    const Row rows[] = {
        {"Information", 0, 45, "14:03:07,045 - BHead::pick start.|0"},
        {"FiveMs", 4, 5, "14:03:07,005 - BHead::pick start.|4"},
        {"FourHundredFifty", 8, 450, "14:03:07,450 - BHead::pick start.|8"},
        {"TraceRecordBare", 6, 45, "BHead::pick start.|6"},
        {"NineBecomesZero", 9, 45, "14:03:07,045 - BHead::pick start.|0"},
        {"MinusOneBecomesZero", -1, 45, "14:03:07,045 - BHead::pick start.|0"},
    };
    for (const Row& r : rows) {
        SYSTEMTIME t{};
        t.wHour = 14;
        t.wMinute = 3;
        t.wSecond = 7;
        t.wMilliseconds = r.ms;
        EXPECT_EQ(Log::formatLine("BHead::pick start.", r.code, t), r.line) << r.name;
    }
}

TEST(LogObjectLines, OnlyTheCurrentLogReceivesTracesAndItsEndStopsThem)
{
    // Catches lines sent to a log that is not the equipment's, or a sink left pointing at
    // a destroyed log.
    std::string line;
    {
        Log other;
        engine::traceLog("dropped", 0);
        EXPECT_FALSE(other.queue().tryTake(line)) << "no log is current yet";
        Log current;
        current.makeCurrent();
        EXPECT_TRUE(current.isCurrent());
        EXPECT_FALSE(other.isCurrent());
        engine::traceLog("kept", 1);
        ASSERT_TRUE(current.queue().tryTake(line));
        EXPECT_EQ(line.substr(line.size() - 9), " - kept|1") << line;
        EXPECT_FALSE(other.queue().tryTake(line));
    }
    EXPECT_FALSE(engine::hasLogSink());
    engine::traceLog("after the log went", 0);  // must not reach freed memory
}

TEST(LeveledTrace, WritesAtOrBelowTheLevelAfterOneTabPerLevel)
{
    // Catches a comparison the wrong way round, a missing indentation, or writes at -1.
    struct Row {
        const char* name;
        int32_t current;
        int32_t level;
        const char* written;  // nullptr: nothing
    };
    const Row rows[] = {
        {"NoLogWritesNothing", -1, 0, nullptr},
        {"LowAtLow", 0, 0, "text"},
        {"AboveCurrent", 1, 2, nullptr},
        {"TwoTabs", 2, 2, "\t\ttext"},
        {"BelowCurrent", 4, 1, "\ttext"},
        {"HighestFourTabs", 4, 4, "\t\t\t\ttext"},
        {"LevelBeyondFourNeverWritten", 4, 5, nullptr},
    };
    for (const Row& r : rows) {
        LogCapture log;
        TraceLog trace(2);
        trace.setLevel(r.current);
        EXPECT_EQ(trace.write("text", r.level, 7), 0);
        const auto lines = log.lines();
        if (!r.written) {
            EXPECT_TRUE(lines.empty()) << r.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << r.name;
        EXPECT_EQ(lines[0].text, r.written) << r.name;
        EXPECT_EQ(lines[0].level, 7) << r.name;
    }
    EXPECT_EQ(engine::cycleEventText(2), "\tSTARTING PICKUP SEGMENT");
    EXPECT_EQ(engine::cycleEventText(30), "");
}

// A machine object of the database, with a worker started after a load.
class LoadedMachine : public sysObj {
    PT_CLASS(LoadedMachine, 994)
public:
    LoadedMachine() { startWorker(); }
    explicit LoadedMachine(DbCtor t) : sysObj(t) {}
    ~LoadedMachine() override { stopWorker(); }
    int fail() { return postCommand(1, "LoadedMachine::fail", "LoadedMachine is busy"); }

private:
    void startWorkerThreadAfterLoad() override { startWorker(); }
    int32_t quitCode() const override { return 6; }
    std::string commandClassName() const override { return "LoadedMachine"; }
    CommandOutcome runCommand(int32_t code) override
    {
        return code == 1 ? ran("FAIL", 0) : unknownCommand();
    }
};
PT_REGISTER_CLASS(LoadedMachine, sysObj, 994, 0);

class MachineObjectDatabase : public engine::test::EngineDbTest {
protected:
    MachineObjectDatabase() : BasicEngineDbTest("machineobj") {}
};

TEST_F(MachineObjectDatabase, LoadedObjectIsIdleWithoutErrorAndRunsCommands)
{
    // Catches a loaded object left busy, in error or without a worker (its commands
    // would hang), or a trace level that does not survive a restart.
    int64_t machineId = 0, traceId = 0, logId = 0;
    {
        auto* m = new LoadedMachine;
        m->Remember();
        m->setName("Loaded");
        ASSERT_EQ(m->Assign(m_base), 0);
        m->init();
        ASSERT_EQ(m->fail(), 1);
        ASSERT_EQ(m->wt(-1), 0) << "in error when stored";
        ASSERT_EQ(m->Store(3), 0);
        machineId = m->GetID();
        release(m);

        auto* t = new TraceLog(3);
        t->Remember();
        ASSERT_EQ(t->Assign(m_base), 0);
        t->setLevel(2);  // stores
        traceId = t->GetID();
        release(t);

        auto* l = new Log;
        l->Remember();
        l->LogFileName = "logQuivra.log";
        l->LoggerSize = 77;
        ASSERT_EQ(l->Assign(m_base), 0);
        ASSERT_EQ(l->Store(3), 0);
        logId = l->GetID();
        release(l);
    }
    reopen();

    auto* m = load<LoadedMachine>(machineId);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getName().str(), "Loaded");
    EXPECT_EQ(m->isBusy(), 0);
    EXPECT_EQ(m->isOk(), 1);
    EXPECT_EQ(m->isInit(), 0);
    EXPECT_EQ(m->wt(0), 1);
    EXPECT_TRUE(m->hasWorker());
    ASSERT_EQ(m->fail(), 1);
    EXPECT_EQ(m->wt(-1), 0);
    EXPECT_EQ(m->errCopy()->operation(), "LoadedMachine::FAIL");
    release(m);

    auto* t = load<TraceLog>(traceId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getLevel(), 2);
    EXPECT_EQ(t->getSegment(), 3);
    release(t);

    auto* l = load<Log>(logId);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->LogFileName.str(), "logQuivra.log");
    EXPECT_EQ(l->LoggerSize, 77);
    EXPECT_EQ(l->LogFileSize, 10000);
    l->post("queued after a load");
    std::string line;
    EXPECT_TRUE(l->queue().tryTake(line));
    release(l);
}

}  // namespace
