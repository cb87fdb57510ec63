#pragma once
// The host control dialogue's state: an atomic integer whose every change wakes the
// threads waiting on it, so a wait for a change blocks instead of polling. Reads and
// writes read like those of std::atomic<int32_t>; wake() ends the waits without a change
// (a closing host link). Any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace engine {

class DialogueState {
public:
    DialogueState() = default;
    DialogueState(const DialogueState&) = delete;
    DialogueState& operator=(const DialogueState&) = delete;

    int32_t load() const { return m_value.load(); }
    operator int32_t() const { return load(); }
    void store(int32_t value)
    {
        {
            std::lock_guard lock(m_mutex);
            m_value.store(value);
            ++m_generation;
        }
        m_changed.notify_all();
    }
    DialogueState& operator=(int32_t value)
    {
        store(value);
        return *this;
    }
    // Ends every wait now, the state unchanged.
    void wake()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_generation;
        }
        m_changed.notify_all();
    }
    // The number of stores and wakes so far; a wait started from it returns once it moved.
    uint64_t generation() const
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }
    // Blocks until a store or wake after `since`, or the time-out (real time); the state.
    int32_t waitChange(uint64_t since, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_generation != since; });
        return m_value.load();
    }

private:
    std::atomic<int32_t> m_value{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
};

}  // namespace engine
