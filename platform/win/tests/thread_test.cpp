#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "wait_for.h"
#include "win/notify.h"
#include "win/sync.h"
#include "win/test_hooks.h"
#include "win/thread.h"

namespace {

using win::UniqueHandle;
using wintest::waitFor;

void setFlag(void* argument)
{
    static_cast<std::atomic<int>*>(argument)->store(1);
}

TEST(WinThreads, BeginThreadHandleClosesItselfWhenTheThreadEnds)
{
    // Catches a handle of an ended thread that still answers (or, worse, answers for the
    // object that reuses its slot).
    std::atomic<int> ran{0};
    const uintptr_t value = _beginthread(setFlag, 0, &ran);
    ASSERT_NE(value, ~uintptr_t{0});
    const HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD code = 0;
    ASSERT_TRUE(waitFor([&] { return !GetExitCodeThread(h, &code); }));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    UniqueHandle other(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_FALSE(win::joinThread(h));
}

unsigned throwFromEntry(void*)
{
    throw std::runtime_error("boom");
}

TEST(WinThreads, ExceptionLeavingTheEntryIsReportedAndEndsTheThread)
{
    // Catches an exception that crosses the thread's entry and ends the process.
    auto recorder = std::make_shared<win::testing::RecordingNotifier>();
    win::ScopedNotifier scoped(recorder);
    UniqueHandle h(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, throwFromEntry, nullptr, 0, nullptr)));
    ASSERT_TRUE(h);
    ASSERT_TRUE(win::joinThread(h.get()));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h.get(), &code));
    EXPECT_NE(code, 259u);
    EXPECT_NE(code, 0u);
    ASSERT_EQ(recorder->debugLines().size(), 1u);
    EXPECT_NE(recorder->debugLines()[0].find("boom"), std::string::npos);
}

TEST(WinThreads, JoinWaitsForTheEndAndRefusesTheCallingThread)
{
    // Catches a join that returns while the thread runs, or one that deadlocks when a
    // thread would wait for itself.
    struct Shared {
        UniqueHandle go{CreateEvent(nullptr, TRUE, FALSE, nullptr)};
        HANDLE self = nullptr;
        std::atomic<bool> selfJoin{true};
        std::atomic<bool> finished{false};
    } shared;
    auto entry = [](void* argument) -> unsigned {
        auto* s = static_cast<Shared*>(argument);
        WaitForSingleObject(s->go.get(), INFINITE);
        s->selfJoin = win::joinThread(s->self);
        s->finished = true;
        return 0;
    };
    UniqueHandle h(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, entry, &shared, 0, nullptr)));
    shared.self = h.get();
    std::atomic<bool> joined{false};
    std::thread joiner([&] { joined = win::joinThread(h.get()); });
    EXPECT_FALSE(joined.load());
    SetEvent(shared.go.get());
    joiner.join();
    EXPECT_TRUE(joined.load());
    EXPECT_TRUE(shared.finished.load());
    EXPECT_FALSE(shared.selfJoin.load());
}

TEST(WinThreads, StopOfAThreadThatAlreadyEndedDoesNothing)
{
    // Catches a stop protocol that sets the wake event or waits for an acknowledge when
    // the worker is gone.
    UniqueHandle wake(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle ack(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle h(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, [](void*) -> unsigned { return 3; }, nullptr, 0, nullptr)));
    ASSERT_TRUE(win::joinThread(h.get()));
    const win::StopReport report = win::stopThread(h.get(), wake.get(), ack.get());
    EXPECT_FALSE(report.wasRunning);
    EXPECT_EQ(report.polls, 0);
    EXPECT_TRUE(report.joined);
    EXPECT_EQ(WaitForSingleObject(wake.get(), 0), WAIT_TIMEOUT);

    const win::StopReport none = win::stopThread(nullptr, wake.get(), ack.get());
    EXPECT_FALSE(none.wasRunning);
    EXPECT_FALSE(none.joined);
}

}  // namespace
