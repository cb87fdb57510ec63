#pragma once
// Holds the server's work at a line it writes to its log: the thread that writes the
// chosen line waits there until the test lets it go. What the test does meanwhile (a press
// on a screen as it hears of the run) lands at that point of the run however slow the
// machine is, instead of wherever the run has got to by then.
//
//   telvarotest::RunHold hold("has no dispense set");   // the first cycle's dispense
//   m_onPlace = [&](const std::string& place) {
//       if (place == "m_AppController.NewCycleStarts") { press(); hold.release(); }
//   };
//
// The line is matched by a part of its text, its occurrence counted from the hold's start.
// Every line still reaches the log as before. A hold not let go lets the run go on at its
// end, or after a generous bound (a test waiting for the held thread fails rather than
// hangs). Choose a line the run writes outside its trace segments: a thread held inside
// one keeps the other threads' trace lines waiting.

#include "win/log_watch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace telvarotest {

class RunHold {
public:
    explicit RunHold(std::string text, int occurrence = 1) : m_state(std::make_shared<State>())
    {
        m_state->text = std::move(text);
        m_state->occurrence = occurrence;
        win::setLogLineWatcher([state = m_state](const std::string& line) {
            std::unique_lock lock(state->mutex);
            if (state->released || line.find(state->text) == std::string::npos || ++state->seen != state->occurrence)
                return;
            state->reached = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, kBound, [&] { return state->released; });
        });
    }
    ~RunHold()
    {
        release();
        win::setLogLineWatcher({});  // waits for the held thread to go on
    }
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

    // Whether the run has come to the line (and waits there unless released).
    bool reached() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->reached;
    }
    // Lets the run go on, also before it came to the line (it then passes it).
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    static constexpr std::chrono::minutes kBound{2};
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        int occurrence = 1;
        int seen = 0;
        bool reached = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace telvarotest
