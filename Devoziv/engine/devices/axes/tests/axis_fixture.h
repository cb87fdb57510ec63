#pragma once
// Test helpers for the axes: simulated axes with named points, the events they queued,
// a bounded wait for a condition, and a fast process time scale.

#include "engine/devices/axes/sim_axis.h"
#include "../../core/tests/log_capture.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine::test {

// A simulated axis with the given points (identifier, coordinate), as the device
// factory builds one.
inline std::unique_ptr<simAx> makeAxis(const char* name,
                                       std::initializer_list<std::pair<int32_t, double>> points,
                                       double travel = 500.0)
{
    auto axis = std::make_unique<simAx>();
    axis->setName(name);
    axis->m_travel = travel;
    for (const auto& [id, crd] : points)
        EXPECT_EQ(axis->addPoint(id, crd), 1);
    return axis;
}

// The identifiers queued so far, oldest first.
inline std::vector<int32_t> drainEvents(axis& a)
{
    std::vector<int32_t> out;
    int32_t id = 0;
    while (a.events().tryTake(id))
        out.push_back(id);
    return out;
}

// Waits (in real time, bounded) until the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Error lines logged (level COMMON_ERROR).
inline std::vector<std::string> errorLines(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == 4)
            out.push_back(line.text);
    return out;
}

}  // namespace engine::test
