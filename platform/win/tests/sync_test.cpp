#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "wait_for.h"
#include "win/clock.h"
#include "win/sync.h"
#include "win/test_hooks.h"
#include "win/thread.h"
#include "win/timescale.h"

namespace {

using win::UniqueHandle;
using wintest::waitFor;

TEST(WinWaitAll, TakesEveryObjectAtOnceOrNone)
{
    // Catches a wait for all that consumes the ready objects while another is not
    // signalled, or returns before the last one is.
    UniqueHandle autoEvent(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    UniqueHandle semaphore(CreateSemaphore(nullptr, 0, 10, nullptr));
    UniqueHandle manual(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    const HANDLE all[] = {autoEvent.get(), semaphore.get(), manual.get()};

    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_OBJECT_0) << "consumed by a failed wait";
    SetEvent(autoEvent.get());

    std::thread releaser([&] {
        waitFor([&] { return win::testing::waiterCount(semaphore.get()) == 1; });
        ReleaseSemaphore(semaphore.get(), 2, nullptr);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, INFINITE), WAIT_OBJECT_0);
    releaser.join();
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0) << "one of two counts left";
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
}

TEST(WinWaitAll, SecondWaiterTakesTheObjectsTheFirstCouldNotUse)
{
    // Catches an auto event swallowed by a blocked wait for all that could not complete,
    // leaving a single waiter on the same event blocked forever.
    UniqueHandle shared(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    const HANDLE pair[] = {shared.get(), never.get()};
    std::atomic<DWORD> allResult{0};
    std::thread waitAll([&] { allResult = WaitForMultipleObjects(2, pair, TRUE, INFINITE); });
    std::atomic<DWORD> oneResult{WAIT_FAILED};
    std::thread waitOne([&] { oneResult = WaitForSingleObject(shared.get(), INFINITE); });
    ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(shared.get()) == 2; }));

    SetEvent(shared.get());
    waitOne.join();
    EXPECT_EQ(oneResult.load(), WAIT_OBJECT_0);
    SetEvent(shared.get());
    SetEvent(never.get());
    waitAll.join();
    EXPECT_EQ(allResult.load(), WAIT_OBJECT_0);
}

TEST(WinWaits, OneSignalReleasesAsManyBlockedThreadsAsItHasToGive)
{
    // Catches an auto-reset event or a semaphore count taken by more than one of the
    // threads it woke, or a manual event that releases only some of them.
    struct Row {
        const char* name;
        bool semaphore;
        bool manual;
        LONG counts;  // semaphore release count
        int released;
    };
    const Row rows[] = {
        {"AutoEventSetOnce", false, false, 0, 1},
        {"ManualEventSetOnce", false, true, 0, 3},
        {"SemaphoreReleaseTwo", true, false, 2, 2},
    };
    for (const Row& r : rows) {
        UniqueHandle h(r.semaphore ? CreateSemaphore(nullptr, 0, 100, nullptr)
                                   : CreateEvent(nullptr, r.manual, FALSE, nullptr));
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                if (WaitForSingleObject(h.get(), INFINITE) == WAIT_OBJECT_0)
                    ++released;
            });
        }
        ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(h.get()) == 3; })) << r.name;
        if (r.semaphore)
            ReleaseSemaphore(h.get(), r.counts, nullptr);
        else
            SetEvent(h.get());
        ASSERT_TRUE(waitFor([&] {
            return released.load() == r.released && win::testing::waiterCount(h.get()) == 3 - r.released;
        })) << r.name << ": released " << released.load();
        EXPECT_EQ(WaitForSingleObject(h.get(), 0), r.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << r.name;
        for (int i = r.released; i < 3; ++i) {  // one at a time: an auto event holds one set
            r.semaphore ? (void)ReleaseSemaphore(h.get(), 1, nullptr) : (void)SetEvent(h.get());
            ASSERT_TRUE(waitFor([&] { return released.load() == i + 1; })) << r.name;
        }
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(released.load(), 3) << r.name;
    }
}

TEST(WinWaits, RefusesBadArguments)
{
    // Catches a wait on a bad handle or a bad count that blocks or reports success.
    UniqueHandle ev(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    std::vector<HANDLE> many(65, ev.get());
    struct Row {
        const char* name;
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    };
    const Row rows[] = {
        {"NoHandles", {}, FALSE, ERROR_INVALID_PARAMETER},
        {"MoreThan64", many, FALSE, ERROR_INVALID_PARAMETER},
        {"Null", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {"Closed", {ev.get(), closed}, FALSE, ERROR_INVALID_HANDLE},
        {"Pseudo", {GetCurrentProcess()}, FALSE, ERROR_INVALID_HANDLE},
        {"SameTwiceForAll", {ev.get(), ev.get()}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(r.handles.size()), r.handles.data(),
                                         r.all, INFINITE),
                  WAIT_FAILED)
            << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
}

TEST(WinWaits, SignalWakesOnlyTheThreadsWaitingOnThatObject)
{
    // Catches one shared wake-up for all waits: signals of other objects must not wake
    // a thread that waits on this one.
    UniqueHandle mine(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::vector<UniqueHandle> others;
    for (int i = 0; i < 8; ++i)
        others.emplace_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::thread waiter([&] { WaitForSingleObject(mine.get(), INFINITE); });
    ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(mine.get()) == 1; }));

    const uint64_t before = win::testing::blockedWakeCount();
    for (int round = 0; round < 100; ++round)
        for (auto& h : others)
            SetEvent(h.get());
    EXPECT_EQ(win::testing::blockedWakeCount(), before);
    EXPECT_EQ(win::testing::waiterCount(mine.get()), 1);
    SetEvent(mine.get());
    waiter.join();
}

TEST(WinWaits, TimeOutsFollowTheTimeScale)
{
    // Catches a wait that ignores the process time scale (this one would take 100 s).
    win::ScopedTimeScale fast(0.0001);
    UniqueHandle ev(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    const HANDLE pair[] = {ev.get(), ev.get()};
    EXPECT_EQ(WaitForSingleObject(ev.get(), 100000), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 100000), WAIT_TIMEOUT);
}

TEST(WinShutdown, EndsBlockedWaitsAndSleepsUntilCleared)
{
    // Catches a thread left blocked for ever in an unbounded wait or sleep after the
    // owner raised the shutdown, so that its join would never end.
    UniqueHandle ev(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> result{0};
    std::atomic<DWORD> error{0};
    std::atomic<bool> slept{false};
    std::thread waiter([&] {
        result = WaitForSingleObject(ev.get(), INFINITE);
        error = GetLastError();
        Sleep(INFINITE);
        slept = true;
    });
    ASSERT_TRUE(waitFor([&] { return win::testing::waiterCount(ev.get()) == 1; }));
    win::raiseShutdown();
    waiter.join();
    EXPECT_TRUE(win::isShutdownRaised());
    win::clearShutdown();
    EXPECT_EQ(result.load(), WAIT_FAILED);
    EXPECT_EQ(error.load(), ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(slept.load());
    EXPECT_EQ(win::testing::waiterCount(ev.get()), 0);
    SetEvent(ev.get());
    EXPECT_EQ(WaitForSingleObject(ev.get(), INFINITE), WAIT_OBJECT_0) << "waits work again";
}

TEST(WinSemaphore, RefusesCountsBeyondItsLimits)
{
    // Catches a release past the maximum that changes the count, or bad creation values
    // that give a semaphore.
    UniqueHandle s(CreateSemaphore(nullptr, 1, 3, nullptr));
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(s.get(), 2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(s.get(), 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_FALSE(ReleaseSemaphore(s.get(), 0, nullptr));
    int taken = 0;
    while (WaitForSingleObject(s.get(), 0) == WAIT_OBJECT_0)
        ++taken;
    EXPECT_EQ(taken, 3);

    struct Row {
        const char* name;
        LONG initial, maximum;
        const char* objectName;
    };
    const Row bad[] = {
        {"ZeroMaximum", 0, 0, nullptr},
        {"NegativeInitial", -1, 5, nullptr},
        {"InitialAboveMaximum", 6, 5, nullptr},
        {"Named", 0, 5, "Global\\queue"},
    };
    for (const Row& r : bad)
        EXPECT_EQ(CreateSemaphore(nullptr, r.initial, r.maximum, r.objectName), nullptr) << r.name;
    UniqueHandle largest(CreateSemaphore(nullptr, 0, 2147483647, nullptr));
    EXPECT_TRUE(largest);
}

TEST(WinHandles, CopiesShareTheObjectUntilTheLastIsClosed)
{
    // Catches a duplicate that is a new object, a close that destroys the object under
    // another handle, or a closed handle that still reaches an object.
    HANDLE original = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = win::duplicateHandle(original);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    SetEvent(copy);
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(original));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0) << "object went with the first handle";
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(original));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(original)) << "closed twice";

    // The slot of the closed handle is reused; the old value must not reach the new object.
    UniqueHandle reuse(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_FAILED);
    ASSERT_TRUE(CloseHandle(copy));

    HANDLE target = nullptr;
    UniqueHandle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    EXPECT_FALSE(DuplicateHandle(nullptr, ev.get(), GetCurrentProcess(), &target, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS))
        << "another process";
}

TEST(WinCriticalSection, IsReentrantAndExcludesOtherThreads)
{
    // Catches a critical section that deadlocks on re-entry, lets another thread in
    // while it is held, or loses increments under contention.
    win::CriticalSection section;
    section.enter();
    section.enter();
    std::atomic<BOOL> otherGot{TRUE};
    std::thread([&] { otherGot = TryEnterCriticalSection(section.get()); }).join();
    EXPECT_FALSE(otherGot.load());
    section.leave();
    std::thread([&] { otherGot = TryEnterCriticalSection(section.get()); }).join();
    EXPECT_FALSE(otherGot.load()) << "free after one leave of two enters";
    section.leave();
    std::thread([&] {
        otherGot = TryEnterCriticalSection(section.get());
        if (otherGot)
            LeaveCriticalSection(section.get());
    }).join();
    EXPECT_TRUE(otherGot.load());

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                win::CriticalSectionLock outer(section);
                win::CriticalSectionLock inner(section);
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 5000);
}

}  // namespace
