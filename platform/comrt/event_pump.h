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
#include "comrt/com_ptr.h"

#include <atomic>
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
    // apartment's thread. owner (the wrapper) is held by a reference while an event
    // fires, so that a sink that lets the last other reference go does not free it
    // under the firing. False (nothing started) without an apartment, when the
    // apartment is closed, or when the pump ran before: one pump per binding.
    bool start(EventQueueSource<Item>& queue, std::shared_ptr<Apartment> apartment, Fire fire,
               IUnknown* owner = nullptr)
    {
        std::lock_guard lock(m_mutex);
        if (m_state || m_stopped || !apartment || apartment->closed() || !fire) return false;
        m_state = std::make_shared<State>();
        m_state->queue = &queue;
        m_thread = std::thread([state = m_state, apartment = std::move(apartment), fire = std::move(fire), owner] {
            run(*state, *apartment, fire, owner);
        });
        return true;
    }

    // Ends the pump: no further event fires, the queue's stop is signalled and the
    // thread is joined. Safe from any thread. Called from inside one of this pump's
    // events (a sink destroying the source), the thread is left to end by itself
    // once that event returns; it touches neither the queue nor the wrapper again.
    void stop()
    {
        std::thread thread;
        std::shared_ptr<State> state;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) return;
            m_stopped = true;
            if (!m_state) return;
            thread = std::move(m_thread);
            state = m_state;
        }
        state->canceller.cancel();
        state->queue->signalStop();
        const auto self = std::this_thread::get_id();
        if (thread.get_id() == self || state->firingThread.load() == self)
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }

    bool started() const
    {
        std::lock_guard lock(m_mutex);
        return m_state != nullptr;
    }

private:
    struct State {
        EventQueueSource<Item>* queue = nullptr;
        CallCanceller canceller;
        std::atomic<std::thread::id> firingThread{};
    };

    static void run(State& state, Apartment& apartment, const Fire& fire, IUnknown* owner)
    {
        try {
            Item item{};
            while (!state.canceller.cancelled() && state.queue->waitAndTake(item)) {
                if (state.canceller.cancelled()) break;
                HRESULT hr = apartment.call(
                    [&] {
                        ComPtr<IUnknown> keep(owner);
                        state.firingThread = std::this_thread::get_id();
                        struct Clear {
                            State& s;
                            ~Clear() { s.firingThread = std::thread::id(); }
                        } clear{state};
                        fire(item);
                    },
                    &state.canceller);
                // A closed client apartment is ignored: identifiers are taken and
                // dropped until the stop.
                if (hr == RPC_E_CALL_CANCELED) break;
            }
        } catch (...) {
            // No exception leaves the pump thread; the pump just ends.
        }
    }

    mutable std::mutex m_mutex;
    bool m_stopped = false;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace comrt
