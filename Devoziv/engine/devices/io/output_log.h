#pragma once
// A record of the writes to simulated outputs, for tests that check what the machine was
// driven to and when. Off until a recorder is made; while one lives, every valSet of a
// simulated effector is appended with the effector's name, the value, whether the write
// was taken, and the time on the system's monotonic clock (the clock the performance
// counter and the tick count read).
//
//     engine::OutputLogRecorder log;
//     ... run the machine ...
//     for (const auto& w : log.writesOf("Flipper Speed Rotation Effector")) ...

#include <cstdint>
#include <string>
#include <vector>

class eff;

namespace engine {

struct OutputWrite {
    std::string name;
    double value = 0.0;
    bool accepted = false;  // refused writes (blocked, busy) are recorded too
    int64_t timeNs = 0;     // win::scaledClockNs() after the write (the counter's clock)
};

// Records from construction to destruction; one recorder at a time (a second one starts
// the record afresh).
class OutputLogRecorder {
public:
    OutputLogRecorder();
    ~OutputLogRecorder();
    OutputLogRecorder(const OutputLogRecorder&) = delete;
    OutputLogRecorder& operator=(const OutputLogRecorder&) = delete;

    std::vector<OutputWrite> writes() const;
    std::vector<OutputWrite> writesOf(const std::string& name) const;
    void clear();
};

// Called by the simulated effector after each write; nothing unless a recorder lives.
void recordOutputWrite(eff& output, double value, bool accepted);

}  // namespace engine
