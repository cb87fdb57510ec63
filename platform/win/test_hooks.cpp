/*
 * Passes the test counters on from the runtime's internals in win::detail and implements a
 * notifier that stores what it is given. Boxes, exit codes and debug lines are appended under one
 * mutex, and the readers return copies made under the same mutex, so a test can look at them while
 * other threads still report.
 */
#include "win/test_hooks.h"

#include "win/kernel_object.h"

namespace win::detail {
// Declared by hand here, so type and thread_local must match the definition; each thread reads its
// own count.
extern thread_local uint64_t t_pausedMs;
}  // namespace win::detail

namespace win::testing {

int waiterCount(HANDLE object)
{
    return detail::waiterCount(object);
}

uint64_t blockedWakeCount()
{
    return detail::blockedWakeCount();
}

uint64_t threadPausedMs()
{
    return detail::t_pausedMs;
}

uint64_t pulseHandOffCount()
{
    return detail::pulseHandOffCount();
}

int RecordingNotifier::messageBox(const std::string& text, const std::string& caption, UINT type)
{
    std::lock_guard lock(m_mutex);
    m_boxes.push_back({text, caption, type});
    return m_answer;
}

void RecordingNotifier::exitProcess(UINT exitCode)
{
    std::lock_guard lock(m_mutex);
    m_exits.push_back(exitCode);
}

void RecordingNotifier::debugOutput(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_debug.push_back(text);
}

void RecordingNotifier::setAnswer(int button)
{
    std::lock_guard lock(m_mutex);
    m_answer = button;
}

std::vector<RecordingNotifier::Box> RecordingNotifier::boxes() const
{
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<UINT> RecordingNotifier::exits() const
{
    std::lock_guard lock(m_mutex);
    return m_exits;
}

std::vector<std::string> RecordingNotifier::debugLines() const
{
    std::lock_guard lock(m_mutex);
    return m_debug;
}

}  // namespace win::testing
