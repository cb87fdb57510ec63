#pragma once
// Hooks for tests of the runtime and of code built on it.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "win/notify.h"
#include "win/types.h"

namespace win::testing {

// Waits registered with the object behind the handle right now (threads blocked on
// it); -1 for a handle that is not valid.
int waiterCount(HANDLE object);

// Blocked waits woken so far in the process (spurious wake-ups included).
uint64_t blockedWakeCount();

// Pulses (PulseEvent) handed to a waiting thread so far in the process, one per thread
// released.
uint64_t pulseHandOffCount();

// The bounded pauses (Sleep) the calling thread has asked for so far, in the milliseconds
// requested (before the process time scale): what a sequence waits out as fixed time.
uint64_t threadPausedMs();

// Records every box, exit request and debugger line; answers boxes with a set button
// and returns from exitProcess, so ExitProcess throws win::ProcessExit.
class RecordingNotifier : public Notifier {
public:
    struct Box {
        std::string text;
        std::string caption;
        UINT type;
    };

    int messageBox(const std::string& text, const std::string& caption, UINT type) override;
    void exitProcess(UINT exitCode) override;
    void debugOutput(const std::string& text) override;

    void setAnswer(int button);
    std::vector<Box> boxes() const;
    std::vector<UINT> exits() const;
    std::vector<std::string> debugLines() const;

private:
    mutable std::mutex m_mutex;
    int m_answer = IDOK;
    std::vector<Box> m_boxes;
    std::vector<UINT> m_exits;
    std::vector<std::string> m_debug;
};

}  // namespace win::testing
