#pragma once
// The event pump of an event source: a thread that takes the engine object's event
// identifiers off its queue, oldest first, and has each fired on the client's
// apartment thread through a synchronous, cancellable call. So the events of one
// source reach the sinks one at a time and in order, only while the client thread
// processes its queue. One call fires the identifiers queued by the time it was made
// (a burst), each reading its arguments as it fires; the identifiers queued after that
// wait until the call has returned.
//
// Where the events go: the apartment of the thread that starts the pump (the client's,
// through getProxy), else the process's GUI apartment. Without either, the pump waits,
// its identifiers kept in the queue, until a client connects a sink: startEventPump
// hands the pump the apartment of every client that connects, which it takes when it
// has none yet or its own has closed. A sink in another apartment than the pump's is
// called in its own (see ConnectionPoint).
//
// Ending a pump (stop): every pending and later call is cancelled, the queue's stop
// is signalled and the thread is joined. A call that is already running on the client
// thread is waited for; one still queued there is dropped, so stop never waits for
// the client thread to come round to it.

#include "comrt/apartment.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace comrt {

// What a pump needs of an engine object's event queue.
template <class Item>
class EventQueueSource {
public:
    // Blocks until an item is queued (true: the oldest, taken off the queue) or the
    // stop is signalled (false). Items still queued when the stop comes are taken first.
    virtual bool waitAndTake(Item& item) = 0;
    // Takes the oldest item without blocking; false when none is queued. A queue that
    // cannot answer without blocking keeps the default, and its pump takes one item per
    // trip to the client's thread.
    virtual bool tryTake(Item& /*item*/) { return false; }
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

    // Starts the pump: each item taken from queue is passed to fire on the apartment's
    // thread. Without an apartment (null or closed) the thread starts at the first
    // deliverTo. owner (the wrapper) is held by a reference while an event fires, so that
    // a sink that lets the last other reference go does not free it under the firing.
    // False (nothing started) without fire, after stop, or when the pump started before:
    // one pump per binding.
    bool start(EventQueueSource<Item>& queue, std::shared_ptr<Apartment> apartment, Fire fire,
               IUnknown* owner = nullptr)
    {
        std::lock_guard lock(m_mutex);
        if (m_state || m_stopped || !fire) return false;
        m_state = std::make_shared<State>();
        m_state->queue = &queue;
        m_state->fire = std::move(fire);
        m_state->owner = owner;
        if (apartment && !apartment->closed()) {
            m_state->apartment = std::move(apartment);
            launch();
        }
        return true;
    }

    // Offers the apartment of a client that connected a sink: taken when the pump has no
    // apartment yet (its thread starts then) or its own has closed.
    void deliverTo(const std::shared_ptr<Apartment>& apartment)
    {
        if (!apartment || apartment->closed()) return;
        std::lock_guard lock(m_mutex);
        if (m_stopped || !m_state) return;
        {
            std::lock_guard target(m_state->mutex);
            if (m_state->apartment && !m_state->apartment->closed()) return;
            m_state->apartment = apartment;
        }
        if (!m_thread.joinable()) launch();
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
        if (!thread.joinable()) return;  // never started: nothing waits on the queue
        state->queue->signalStop();
        if (thread.get_id() == std::this_thread::get_id() || currentCallCanceller() == &state->canceller)
            thread.detach();
        else
            thread.join();
    }

    // True once started, also while it waits for an apartment.
    bool started() const
    {
        std::lock_guard lock(m_mutex);
        return m_state != nullptr;
    }

private:
    struct State {
        EventQueueSource<Item>* queue = nullptr;
        Fire fire;
        IUnknown* owner = nullptr;
        CallCanceller canceller;
        std::mutex mutex;
        std::shared_ptr<Apartment> apartment;  // guarded by mutex

        std::shared_ptr<Apartment> target()
        {
            std::lock_guard lock(mutex);
            return apartment;
        }
    };

    // Starts the thread; m_mutex held.
    void launch()
    {
        m_thread = std::thread([state = m_state] { run(*state); });
    }

    // The most items one trip to the client's thread fires.
    static constexpr size_t kMaxBurst = 256;

    // One trip to the client's thread fires every item queued by then (up to kMaxBurst),
    // oldest first, each with the arguments it reads when it fires: a burst of events
    // costs one wake of the client's thread, not one per item. A cancel between two
    // items drops the rest of the burst unfired, as the queue would have freed them.
    static void run(State& state)
    {
        try {
            std::vector<Item> burst;
            burst.reserve(kMaxBurst);
            Item item{};
            while (!state.canceller.cancelled() && state.queue->waitAndTake(item)) {
                if (state.canceller.cancelled()) break;
                burst.clear();
                burst.push_back(std::move(item));
                while (burst.size() < kMaxBurst && state.queue->tryTake(item))
                    burst.push_back(std::move(item));
                // A closed client apartment drops the identifiers, until a client in an
                // open one connects.
                std::shared_ptr<Apartment> apartment = state.target();
                HRESULT hr = apartment->call(
                    [&] {
                        ComPtr<IUnknown> keep(state.owner);
                        for (const Item& next : burst) {
                            if (state.canceller.cancelled()) break;
                            state.fire(next);
                        }
                    },
                    &state.canceller);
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

// Starts the pump of an event-source wrapper whose sinks connect at events: towards the
// binding thread's client apartment (clientApartment), and towards the apartment of
// each client that connects when the pump has none. The wrapper ends the pump (stop)
// before it goes.
template <class Item>
bool startEventPump(EventPump<Item>& pump, EventQueueSource<Item>& queue, ConnectionPoint& events,
                    typename EventPump<Item>::Fire fire, IUnknown* owner)
{
    events.onAdvise([&pump](const std::shared_ptr<Apartment>& apartment) { pump.deliverTo(apartment); });
    return pump.start(queue, clientApartment(), std::move(fire), owner);
}

}  // namespace comrt
