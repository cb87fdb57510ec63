/*
 * Keeps each incoming test event with its value and the thread that delivered it. The three event
 * methods all go through record(), which appends under the mutex and then runs the optional
 * callback, while tests read copies of the list through events() or its length through count().
 * The mutex does not cover the callback itself, so set it before events can arrive.
 */
#pragma once
// A sink of the test events that records them.

#include "comrt/object.h"
#include "test_contract.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsrv {

class RecordingSink final : public comrt::Object<_ITestEvents> {
public:
    struct Event {
        std::string name;
        int32_t value;
        std::thread::id thread;
    };

    HRESULT Ping() override { return record("Ping", 0); }
    HRESULT Changed(int32_t value) override { return record("Changed", value); }
    HRESULT Tick(int32_t id) override { return record("Tick", id); }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    // Runs inside each event after it is recorded (on the firing thread).
    void onEvent(std::function<void(const Event&)> fn) { m_onEvent = std::move(fn); }

private:
    HRESULT record(const char* name, int32_t value)
    {
        Event e{name, value, std::this_thread::get_id()};
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
        }
        // Called after the lock is released, so the callback may use events() or count() without
        // deadlocking on m_mutex.
        if (m_onEvent) m_onEvent(e);
        return S_OK;
    }

    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::function<void(const Event&)> m_onEvent;
};

inline comrt::ComPtr<RecordingSink> makeRecordingSink()
{
    return comrt::make<RecordingSink>();
}

}  // namespace testsrv
