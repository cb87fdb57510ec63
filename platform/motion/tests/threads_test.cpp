/*
 * Runs the simulated controller under concurrent use. One test has four clients move their own
 * axes while a program and an input thread work beside them, then checks that no move or
 * motion-end callback was lost. The other discards the machine while a program and a client are
 * both blocked on it.
 */
#include "motion_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace motion::testing {
namespace {

using SimControllerThreads = MotionTest;

// Global because the callback is a plain function without a context argument, and atomic because
// it is raised on a different thread from the one that reads it.
std::atomic<int> g_ends{0};

int32_t countEnds(uint64_t)
{
    g_ends++;
    return 0;
}

TEST_F(SimControllerThreads, ClientsOnSeveralThreadsShareOneController)
{
    // Catches races between client calls, the tick thread, program threads and the
    // callback thread (run under the thread sanitizer), and moves lost among them.
    g_ends = 0;
    // Registered before the first move, so that the count can reach the full total.
    ASSERT_TRUE(acsc_SetCallback(m_handle, countEnds, ACSC_INTR_MOTION_END));
    ProgramModel m;
    m.name = "echo input";
    m.recognises = [](std::string_view text) { return text.find("!ECHO") != std::string_view::npos; };
    m.body = [](ProgramRun& run) -> int32_t {
        // The loop ends only when pause() returns false, which the StopBuffer call below depends
        // on.
        while (run.pause(1)) {
            int32_t v = 0;
            run.controller().input(0, 0, v);
            run.controller().setOutput(0, 0, v);
        }
        return 0;
    };
    // In place before the buffer is compiled, so that its text can be matched to this model.
    ScopedProgramModel model(std::move(m));
    ASSERT_TRUE(acsc_LoadBuffer(m_handle, 0, "!ECHO\n", 6, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 0, nullptr, ACSC_SYNCHRONOUS));

    constexpr int kClients = 4;
    constexpr int kMoves = 20;
    for (int axis = 0; axis < kClients; ++axis)
        ready(axis);
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int axis = 0; axis < kClients; ++axis) {
        clients.emplace_back([this, axis, &failures] {
            for (int i = 1; i <= kMoves; ++i) {
                // Targets run 100, -200, 300 and so on to -2000, so no move is a repeat of the
                // last and each has an end to report.
                const double target = (i % 2 ? 1.0 : -1.0) * 100.0 * i;
                if (!acsc_ToPoint(m_handle, 0, axis, target, ACSC_SYNCHRONOUS) ||
                    !acsc_WaitMotionEnd(m_handle, axis, 100000))
                    failures++;
                double p = 0.0;
                // Compared exactly: the axis must finish on the target, not just near it.
                if (!acsc_GetFPosition(m_handle, axis, &p, ACSC_SYNCHRONOUS) || p != target)
                    failures++;
            }
        });
    }
    std::thread inputs([this] {
        for (int i = 0; i < 200; ++i)
            sim().setInput(0, 0, i % 2 == 0);
    });
    for (auto& t : clients)
        t.join();
    inputs.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(acsc_StopBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    // Callbacks can trail the last wait, so allow about two seconds for all 80 (4 clients × 20
    // moves).
    for (int i = 0; i < 2000 && g_ends < kClients * kMoves; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_ends.load(), kClients * kMoves);
}

TEST_F(SimControllerThreads, DiscardingTheMachineEndsWaitsAndPrograms)
{
    // Catches a reset that hangs on a running program or a client's wait.
    ProgramModel m;
    m.name = "forever";
    m.recognises = [](std::string_view text) { return text.find("!FOREVER") != std::string_view::npos; };
    m.body = [](ProgramRun& run) -> int32_t {
        // The condition never holds, so only an outside stop can end this program.
        run.waitUntil([] { return false; });
        return 0;
    };
    ScopedProgramModel model(std::move(m));
    ready(1);
    ASSERT_TRUE(acsc_LoadBuffer(m_handle, 2, "!FOREVER\n", 9, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 2, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 2, nullptr, ACSC_SYNCHRONOUS));
    // A jog has no target, so the endless wait below is not released by the motion finishing by
    // itself.
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 1, 10.0, ACSC_SYNCHRONOUS));
    std::thread waiter([h = m_handle] { acsc_WaitMotionEnd(h, 1, ACSC_INFINITE); });
    // Gives the waiter time to block, so that the reset meets a client in mid-wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hooks::resetControllers();  // returns once the waiter has let go of the controller
    waiter.join();
    EXPECT_EQ(hooks::cardOf(m_handle), -1);
}

}  // namespace
}  // namespace motion::testing
