#pragma once
// Values the server keeps once per process, from its start to its end, whatever sessions
// run in between: whether a start-up has upgraded the choices of the bonder's "Ultrasonic",
// and the last selection given to BHead::setCurrentTAxis.

#include <atomic>
#include <cstdint>

namespace engine {

struct ProcessMarks {
    std::atomic<bool> ultrasonicUpgraded{false};
    std::atomic<int32_t> lastTSelection{0};  // 0: the head T axis
};

ProcessMarks& processMarks();

// Gives the marks the values of a process that has just started. A test that stands for a
// new server process calls it before its session starts.
void resetProcessMarks();

}  // namespace engine
