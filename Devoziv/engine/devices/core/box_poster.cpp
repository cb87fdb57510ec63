/*
 * Queues message boxes under one mutex and shows them one at a time on a thread that the first
 * post starts.
 */
#include "engine/devices/core/box_poster.h"

#include <thread>

namespace engine {

BoxPoster& BoxPoster::instance()
{
    static BoxPoster* poster = new BoxPoster;  // lives to the end of the process
    return *poster;
}

void BoxPoster::post(std::string text, std::string caption, UINT style)
{
    std::lock_guard guard(m_mutex);
    m_queue.push_back({std::move(text), std::move(caption), style});
    ++m_posted;
    if (!m_started) {
        m_started = true;
        std::thread([this] { run(); }).detach();
    }
    m_wake.notify_all();
}

void BoxPoster::flush()
{
    std::unique_lock guard(m_mutex);
    // Fixed here so later posts don't lengthen the wait: with 3 posted, m_shown reaching 3 ends
    // it.
    const uint64_t target = m_posted;
    m_done.wait(guard, [&] { return m_shown >= target; });
}

void BoxPoster::run()
{
    std::unique_lock guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [&] { return !m_queue.empty(); });
        Box box = std::move(m_queue.front());
        m_queue.pop_front();
        // MessageBoxA blocks until the box closes, and post() must be able to lock meanwhile.
        guard.unlock();
        (void)MessageBoxA(nullptr, box.text.c_str(), box.caption.c_str(), box.style);
        guard.lock();
        // Counted after MessageBoxA returns, so flush() also waits for the operator.
        ++m_shown;
        m_done.notify_all();
    }
}

}  // namespace engine
