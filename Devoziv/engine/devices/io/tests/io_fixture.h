#pragma once
// Test support for the sensors and effectors: a fresh simulated controller and boards,
// an empty connection registry, a short process time scale, and waits for queued events
// bounded in real time.

#include "dio/test_hooks.h"
#include "engine/devices/core/controller_queue.h"
#include "engine/devices/io/acs_connections.h"
#include "motion/test_hooks.h"
#include "win/clock.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace engine::test {

class IoTest : public ::testing::Test {
public:
    IoTest()
    {
        closeACSHandles();
        motion::hooks::clearCallLog();
    }
    ~IoTest() override { closeACSHandles(); }

    // Takes queued events until `count` have come or `realMs` of real time have passed.
    static std::vector<int32_t> takeEvents(ControllerQueue& queue, size_t count, int realMs = 5000)
    {
        std::vector<int32_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            int32_t e = 0;
            if (queue.tryTake(e))
                out.push_back(e);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }
    // Every event queued now.
    static std::vector<int32_t> drain(ControllerQueue& queue)
    {
        std::vector<int32_t> out;
        int32_t e = 0;
        while (queue.tryTake(e))
            out.push_back(e);
        return out;
    }
    template <class Condition>
    static bool waitUntil(Condition&& condition, int realMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs the action (a destruction, say) on a thread of its own while the process time
    // scale stretches the stop protocol's 1000 ms acknowledge (to 100 s by default), and
    // tells whether it ended within five seconds: a stop that wakes its worker ends at
    // once, one that leaves the protocol to give up does not. A stop that has simulated
    // motion to finish (an axis braking in 50 ms steps) takes a smaller stretch. unstick,
    // when given, runs when the action has not ended, so that the thread is joined soon.
    static bool endsPromptly(const std::function<void()>& action, const std::function<void()>& unstick = {},
                             double stretch = 100.0)
    {
        win::ScopedTimeScale slow(stretch);
        std::atomic<bool> ended{false};
        std::thread thread([&] {
            action();
            ended = true;
        });
        const bool prompt = waitUntil([&] { return ended.load(); });
        if (!prompt && unstick)
            unstick();
        thread.join();
        return prompt;
    }

    motion::hooks::ScopedMachine m_machine;
    dio::hooks::ScopedBoards m_boards;
    win::ScopedTimeScale m_scale{0.05};
};

}  // namespace engine::test
