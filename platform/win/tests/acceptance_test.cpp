// What the machine objects, queues and pumps rely on, end to end.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "wait_for.h"
#include "win/windows.h"
#include "win/test_hooks.h"

namespace {

using win::UniqueHandle;
using wintest::waitFor;

HANDLE event(bool manual, bool set)
{
    return CreateEvent(nullptr, manual ? TRUE : FALSE, set ? TRUE : FALSE, nullptr);
}

bool isSignalled(HANDLE h)
{
    // Only for manual events and to look at a state after the real check.
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

TEST(WinRuntimeAcceptance, WaitResultsByResetKindAndTimeOut)
{
    // Catches a wrong result code, an auto-reset event left set after its wait, a manual
    // one reset by it, or a wait that misses a signal given while it blocks.
    win::ScopedTimeScale fast(0.01);
    const DWORD none = static_cast<DWORD>(-1);
    struct Row {
        const char* name;
        bool manual;
        bool set;
        DWORD timeout;
        bool setLater;  // another thread sets it once the wait blocks
        DWORD expected;
    };
    const Row rows[] = {
        {"ManualSetNoLimit", true, true, none, false, WAIT_OBJECT_0},
        {"ManualSetPoll", true, true, 0, false, WAIT_OBJECT_0},
        {"ManualSetTimed", true, true, 500, false, WAIT_OBJECT_0},
        {"ManualUnsetPoll", true, false, 0, false, WAIT_TIMEOUT},
        {"ManualUnsetTimed", true, false, 500, false, WAIT_TIMEOUT},
        {"ManualUnsetNoLimitSetLater", true, false, none, true, WAIT_OBJECT_0},
        {"ManualUnsetTimedSetLater", true, false, 10000000, true, WAIT_OBJECT_0},
        {"AutoSetNoLimit", false, true, none, false, WAIT_OBJECT_0},
        {"AutoSetPoll", false, true, 0, false, WAIT_OBJECT_0},
        {"AutoSetTimed", false, true, 500, false, WAIT_OBJECT_0},
        {"AutoUnsetPoll", false, false, 0, false, WAIT_TIMEOUT},
        {"AutoUnsetTimed", false, false, 500, false, WAIT_TIMEOUT},
        {"AutoUnsetNoLimitSetLater", false, false, none, true, WAIT_OBJECT_0},
        {"AutoUnsetTimedSetLater", false, false, 10000000, true, WAIT_OBJECT_0},
    };
    for (const Row& r : rows) {
        UniqueHandle ev(event(r.manual, r.set));
        ASSERT_TRUE(ev) << r.name;
        std::thread setter;
        if (r.setLater) {
            setter = std::thread([&] {
                waitFor([&] { return win::testing::waiterCount(ev.get()) == 1; });
                SetEvent(ev.get());
            });
        }
        EXPECT_EQ(WaitForSingleObject(ev.get(), r.timeout), r.expected) << r.name;
        if (setter.joinable())
            setter.join();
        const bool expectSetAfter = r.manual && r.expected == WAIT_OBJECT_0;
        EXPECT_EQ(isSignalled(ev.get()), expectSetAfter) << r.name;
    }
}

TEST(WinRuntimeAcceptance, WaitAnyReturnsLowestSignalledIndexAndConsumesOnlyIt)
{
    // Catches wait-any reporting another index than the lowest signalled one, or taking
    // more than that one object (a second semaphore count, another auto event).
    // Objects: 0 auto event, 1 semaphore, 2 manual event, 3 auto event.
    struct Row {
        const char* name;
        bool set[4];
        DWORD expected;
        bool setAfter[4];
    };
    const Row rows[] = {
        {"OnlyLast", {false, false, false, true}, WAIT_OBJECT_0 + 3, {false, false, false, false}},
        {"AllSet", {true, true, true, true}, WAIT_OBJECT_0 + 0, {false, true, true, true}},
        {"SemaphoreAndManual", {false, true, true, false}, WAIT_OBJECT_0 + 1, {false, false, true, false}},
        {"ManualAndAuto", {false, false, true, true}, WAIT_OBJECT_0 + 2, {false, false, true, true}},
        {"FirstAndLast", {true, false, false, true}, WAIT_OBJECT_0 + 0, {false, false, false, true}},
        {"NoneSet", {false, false, false, false}, WAIT_TIMEOUT, {false, false, false, false}},
    };
    for (const Row& r : rows) {
        UniqueHandle a(event(false, r.set[0]));
        UniqueHandle s(CreateSemaphore(nullptr, r.set[1] ? 1 : 0, 0x7fffffff, nullptr));
        UniqueHandle m(event(true, r.set[2]));
        UniqueHandle b(event(false, r.set[3]));
        const HANDLE all[] = {a.get(), s.get(), m.get(), b.get()};
        EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), r.expected) << r.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(isSignalled(all[i]), r.setAfter[i]) << r.name << " object " << i;
    }
}

TEST(WinRuntimeAcceptance, SemaphoreQueueOfEightProducersDeliversEachItemOnce)
{
    // Catches a lost or doubled semaphore count: 8 producers push 10,000 items in the
    // shape of the engine's event queues, 4 consumers wait for the semaphore or the stop
    // event, and every item must come out exactly once.
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 1250;
    constexpr int kConsumers = 4;
    UniqueHandle semaphore(CreateSemaphore(nullptr, 0, 0x7fffffff, nullptr));
    UniqueHandle stop(event(true, false));  // manual: it ends every consumer
    win::CriticalSection lock;
    std::deque<int> queue;
    std::vector<std::vector<int>> taken(kConsumers);

    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&, c] {
            const HANDLE handles[] = {semaphore.get(), stop.get()};
            while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
                win::CriticalSectionLock hold(lock);
                if (!queue.empty()) {
                    taken[c].push_back(queue.front());
                    queue.pop_front();
                }
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                {
                    win::CriticalSectionLock hold(lock);
                    queue.push_back(p * kPerProducer + i);
                }
                ReleaseSemaphore(semaphore.get(), 1, nullptr);
            }
        });
    }
    for (auto& t : producers)
        t.join();
    // Every count taken before the consumers are stopped.
    ASSERT_TRUE(waitFor([&] {
        win::CriticalSectionLock hold(lock);
        return queue.empty();
    }));
    SetEvent(stop.get());
    for (auto& t : consumers)
        t.join();

    std::multiset<int> all;
    for (const auto& v : taken)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), size_t{kProducers * kPerProducer});
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size()) << "an item came out twice";
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT) << "a count was left over";
}

struct Gate {
    UniqueHandle go{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
};

unsigned waitThenReturnImpl(void* argument)
{
    WaitForSingleObject(static_cast<Gate*>(argument)->go.get(), INFINITE);
    return 7;
}

TEST(WinRuntimeAcceptance, ThreadExitCodeIsStillActiveUntilItEnds)
{
    // Catches a running thread reporting an exit code, or an ended one still 259.
    Gate gate;
    UniqueHandle thread(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, waitThenReturnImpl, &gate, 0, nullptr)));
    ASSERT_TRUE(thread);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 259u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);

    SetEvent(gate.go.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 7u);
}

// A machine object in miniature: a worker thread with wake and acknowledge events and a
// quit code, and a destructor that runs the stop protocol. The worker writes into the
// object until its very end, so freeing the object early is a use after free.
class Worker {
public:
    enum class Style { Acknowledges, NeverAcknowledges, AcknowledgesThenHangs };

    explicit Worker(Style style) : m_style(style)
    {
        m_thread = reinterpret_cast<HANDLE>(_beginthread(&Worker::threadProc, 0, this));
    }
    win::StopReport stop()
    {
        m_quit = true;
        return win::stopThread(m_thread, m_wake.get(), m_ack.get());
    }
    // The event the worker blocks on before it is stopped.
    HANDLE waitingOn() const
    {
        return m_style == Style::NeverAcknowledges ? m_blocker.get() : m_wake.get();
    }

private:
    static void threadProc(void* argument)
    {
        auto* self = static_cast<Worker*>(argument);
        if (self->m_style == Style::NeverAcknowledges) {
            WaitForSingleObject(self->m_blocker.get(), INFINITE);  // stuck in a command
        } else {
            while (!self->m_quit)
                WaitForSingleObject(self->m_wake.get(), INFINITE);
            SetEvent(self->m_ack.get());
            if (self->m_style == Style::AcknowledgesThenHangs)
                WaitForSingleObject(self->m_blocker.get(), INFINITE);
        }
        self->m_passes += 1;  // touches the object after the wait ended
    }

    Style m_style;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_passes{0};
    UniqueHandle m_wake{CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle m_ack{CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle m_blocker{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    HANDLE m_thread = nullptr;
};

TEST(WinRuntimeAcceptance, StopProtocolJoinsTheWorkerBeforeTheOwnerGoes)
{
    // Catches an owner freed while its worker still runs (a use after free under the
    // sanitizers), a protocol that polls without an acknowledge, or more than 51 polls.
    win::ScopedTimeScale fast(0.1);
    struct Row {
        const char* name;
        Worker::Style style;
        bool acknowledged;
        int minPolls, maxPolls;
        bool aborted;
    };
    const Row rows[] = {
        {"Acknowledges", Worker::Style::Acknowledges, true, 1, 51, false},
        {"NeverAcknowledges", Worker::Style::NeverAcknowledges, false, 0, 0, true},
        {"AcknowledgesThenHangs", Worker::Style::AcknowledgesThenHangs, true, 51, 51, true},
    };
    for (const Row& r : rows) {
        auto worker = std::make_unique<Worker>(r.style);
        ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(worker->waitingOn()) == 1; }))
            << r.name;
        const win::StopReport report = worker->stop();
        EXPECT_TRUE(report.wasRunning) << r.name;
        EXPECT_EQ(report.acknowledged, r.acknowledged) << r.name;
        EXPECT_GE(report.polls, r.minPolls) << r.name;
        EXPECT_LE(report.polls, r.maxPolls) << r.name;
        EXPECT_EQ(report.aborted, r.aborted) << r.name;
        EXPECT_TRUE(report.joined) << r.name;
        worker.reset();  // the owner goes: nothing of the worker may run any more
    }
}

TEST(WinRuntimeAcceptance, PulseReleasesOnlyCurrentWaitersAndLeavesTheEventReset)
{
    // Catches a pulse that stays set for a later waiter, or that releases the wrong
    // number of waiting threads (all for manual reset, one for auto reset).
    struct Row {
        const char* name;
        bool manual;
        bool setBefore;
        int waiters;
        int released;
    };
    const Row rows[] = {
        {"ManualNoWaiter", true, false, 0, 0},
        {"AutoNoWaiter", false, false, 0, 0},
        {"ManualAlreadySetNoWaiter", true, true, 0, 0},
        {"ManualTwoWaiters", true, false, 2, 2},
        {"AutoTwoWaiters", false, false, 2, 1},
    };
    for (const Row& r : rows) {
        UniqueHandle ev(event(r.manual, r.setBefore));
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < r.waiters; ++i) {
            waiters.emplace_back([&] {
                if (WaitForSingleObject(ev.get(), INFINITE) == WAIT_OBJECT_0)
                    ++released;
            });
        }
        ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(ev.get()) == r.waiters; }))
            << r.name;
        ASSERT_TRUE(PulseEvent(ev.get())) << r.name;
        // The released threads have counted themselves and the others still wait.
        ASSERT_TRUE(waitFor([&] {
            return released.load() == r.released &&
                   win::testing::waiterCount(ev.get()) == r.waiters - r.released;
        })) << r.name << ": released " << released.load();
        EXPECT_EQ(released.load(), r.released) << r.name;
        EXPECT_EQ(WaitForSingleObject(ev.get(), 0), WAIT_TIMEOUT) << r.name << ": left set";
        for (int i = r.released; i < r.waiters; ++i)
            SetEvent(ev.get());  // let the others go
        for (auto& t : waiters)
            t.join();
    }
}

}  // namespace
