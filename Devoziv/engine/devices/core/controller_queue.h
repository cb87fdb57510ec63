#pragma once
// The event channel of an event-source engine object: identifiers (or, for the log
// object, text lines) queued by engine threads and taken, oldest first, by the event
// pump of the object's COM wrapper.
//
// A list under its own critical section, a counting semaphore (one count per queued
// item, maximum 2147483647) and a stop event (auto reset). Pushing holds the section
// only while the list changes; no other lock is taken, and nothing is fired here.

#include "comrt/event_pump.h"
#include "win/sync.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace engine {

template <class Item>
class EventQueueOf : public comrt::EventQueueSource<Item> {
public:
    static constexpr LONG kMaxCount = 2147483647;

    EventQueueOf()
        : m_semaphore(CreateSemaphoreA(nullptr, 0, kMaxCount, nullptr)),
          m_stop(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    // Sets the stop event (a pump still waiting ends), then frees the queued items.
    ~EventQueueOf() { signalStop(); }
    EventQueueOf(const EventQueueOf&) = delete;
    EventQueueOf& operator=(const EventQueueOf&) = delete;

    // Appends the item at the tail and counts it. False (nothing queued) when the
    // semaphore is at its maximum.
    bool push(Item item)
    {
        {
            win::CriticalSectionLock guard(m_section);
            // The semaphore counts at most the items listed, so this keeps it in range.
            if (m_items.size() >= static_cast<size_t>(kMaxCount))
                return false;
            m_items.push_back(std::move(item));
        }
        ReleaseSemaphore(m_semaphore.get(), 1, nullptr);
        return true;
    }

    // The pump's side: blocks until an item is queued (the oldest is taken) or the stop
    // is signalled. Queued items come before the stop.
    bool waitAndTake(Item& item) override
    {
        const HANDLE handles[2] = {m_semaphore.get(), m_stop.get()};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
            return false;
        return takeCounted(item);
    }

    // Takes the oldest item without blocking; false when none is queued.
    bool tryTake(Item& item) override
    {
        if (WaitForSingleObject(m_semaphore.get(), 0) != WAIT_OBJECT_0)
            return false;
        return takeCounted(item);
    }

    void signalStop() override { SetEvent(m_stop.get()); }

    size_t count()
    {
        win::CriticalSectionLock guard(m_section);
        return m_items.size();
    }

    HANDLE semaphore() const { return m_semaphore.get(); }
    HANDLE stopEvent() const { return m_stop.get(); }

private:
    // One semaphore count has been consumed: take the item it counts.
    bool takeCounted(Item& item)
    {
        win::CriticalSectionLock guard(m_section);
        if (m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

    win::CriticalSection m_section;
    std::deque<Item> m_items;
    win::UniqueHandle m_semaphore;
    win::UniqueHandle m_stop;
};

// The event identifiers of an event source (application controller, assistant, check
// list, wafer device, wafer cassette handler, axes, sensors, effectors ...).
class ControllerQueue : public EventQueueOf<int32_t> {};

// The text lines of the log object.
using LogLineQueue = EventQueueOf<std::string>;

}  // namespace engine
