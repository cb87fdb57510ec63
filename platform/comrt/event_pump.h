#pragma once
// The event pump of an event source: a thread that takes the engine object's event
// identifiers off its queue, oldest first, and has each fired on the client's
// apartment thread through a synchronous, cancellable call. So the events of one
// source reach the sinks one at a time and in order, only while the client thread
// processes its queue, and the next identifier is taken only when the previous event
// has been handled.
//
// Ending a pump (stop): every pending and later call is cancelled, the queue's stop
// is signalled and the thread is joined. A call that is already running on the client
// thread is waited for; one still queued there is dropped, so stop never waits for
// the client thread to come round to it.

#include "comrt/apartment.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace comrt {

// What a pump needs of an engine object's event queue.
template <class Item>
class EventQueueSource {
public:
    // Blocks until an item is queued (true: the oldest, taken off the queue) or the
    // stop is signalled (false). Items still queued when the stop comes are taken first.
    virtual bool waitAndTake(Item& item) = 0;
    // Signals the stop: the waiting (or next) waitAndTake returns false once the
    // queue is empty.
    virtual void signalStop() = 0;

protected:
    ~EventQueueSource() = default;
};
using EventQueue = EventQueueSource<int32_t>;
using TextEventQueue = EventQueueSource<std::string>;

// One per event-source wrapper; stop() (or destruction) ends it.
template <class Item>
class EventPump {
public:
    using Fire = std::function<void(const Item&)>;

    EventPump() = default;
    ~EventPump() { stop(); }
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Starts the thread: each item taken from queue is passed to fire on the
    // apartment's thread. False (nothing started) without an apartment, when the
    // apartment is closed, or when the pump ran before: one pump per binding.
    bool start(EventQueueSource<Item>& queue, std::shared_ptr<Apartment> apartment, Fire fire)
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopped || !apartment || apartment->closed() || !fire) return false;
        m_started = true;
        m_queue = &queue;
        m_thread = std::thread([this, apartment = std::move(apartment), fire = std::move(fire)] {
            run(*apartment, fire);
        });
        return true;
    }

    // Ends the pump and joins its thread. Safe from any thread; repeated calls do nothing.
    void stop()
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) return;
            m_stopped = true;
            if (!m_started) return;
            thread = std::move(m_thread);
        }
        m_canceller.cancel();
        m_queue->signalStop();
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();  // stopped from an event fired inline on the pump itself
        else if (thread.joinable())
            thread.join();
    }

    bool started() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    void run(Apartment& apartment, const Fire& fire)
    {
        try {
            Item item{};
            while (m_queue->waitAndTake(item)) {
                if (m_canceller.cancelled()) break;
                HRESULT hr = apartment.call([&] { fire(item); }, &m_canceller);
                // A closed client apartment is ignored: identifiers are taken and
                // dropped until the stop.
                if (hr == RPC_E_CALL_CANCELED) break;
            }
        } catch (...) {
            // No exception leaves the pump thread; the pump just ends.
        }
    }

    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_stopped = false;
    EventQueueSource<Item>* m_queue = nullptr;
    CallCanceller m_canceller;
    std::thread m_thread;
};

}  // namespace comrt
