#pragma once
// The event channel of an event-source engine object: identifiers (or, for the log
// object, text lines) queued by engine threads and taken, oldest first, by the event
// pump of the object's COM wrapper.
//
// A list under its own critical section, a counting semaphore (one count per queued
// item, maximum 2147483647) and a stop event (auto reset). Pushing holds the section
// only while the list changes; no other lock is taken, and nothing is fired here.
//
// Every queue is bounded (items and bytes), so that a client that never takes its events
// cannot make the server grow, and counts what it dropped. Which item goes follows how the
// queue is read:
// - event identifiers (ControllerQueue) keep the newest: an event's arguments are read
//   when it fires, so the latest events tell the present state (a run's end, a sensor's
//   level), while the oldest of a backlog nobody took are stale. The oldest is dropped to
//   make room, so what the pump delivers stays in order, with the dropped ones only before
//   it; a drop observer lets the owner forget what it kept for a dropped identifier.
// - text lines (LogLineQueue) keep the oldest: a line that does not fit is refused and
//   counted, and, where the queue has a gap marker, the first line that fits again is
//   preceded by the marker of the count refused in between.

#include "comrt/event_pump.h"
#include "win/sync.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace engine {

// The memory an item holds in a queue, for a queue's byte bound.
inline size_t queuedBytes(const int32_t&) { return sizeof(int32_t); }
inline size_t queuedBytes(const std::string& text) { return sizeof(std::string) + text.capacity(); }

template <class Item>
class EventQueueOf : public comrt::EventQueueSource<Item> {
public:
    static constexpr LONG kMaxCount = 2147483647;
    // The item that marks a gap of that many refused items.
    using GapMarker = std::function<Item(uint64_t refused)>;
    // Told of each item dropped to make room, with how many items equal to it are still
    // queued behind it (under the queue's lock: it must not push).
    using DropObserver = std::function<void(const Item& dropped, size_t sameStillQueued)>;
    enum class Full {
        RefuseNewest,  // the item that does not fit is refused
        DropOldest,    // the oldest queued item makes room (bounded by items; maxBytes unused)
    };

    // At most maxItems items (the marker of a gap may take one more) holding at most
    // maxBytes.
    EventQueueOf(size_t maxItems, size_t maxBytes, GapMarker gapMarker, Full full = Full::RefuseNewest)
        : m_maxItems(std::max<size_t>(1, std::min(maxItems, static_cast<size_t>(kMaxCount) - 1))),
          m_maxBytes(maxBytes),
          m_full(full),
          m_gapMarker(std::move(gapMarker)),
          m_semaphore(CreateSemaphoreA(nullptr, 0, kMaxCount, nullptr)),
          m_stop(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    // Sets the stop event (a pump still waiting ends), then frees the queued items.
    ~EventQueueOf() { signalStop(); }
    EventQueueOf(const EventQueueOf&) = delete;
    EventQueueOf& operator=(const EventQueueOf&) = delete;

    // Appends the item at the tail and counts it (after the marker of a gap that ends
    // here). When the queue is full: refusing, false, the item counted as refused;
    // dropping, the oldest item goes (counted) and the item is queued.
    bool push(Item item)
    {
        LONG added = 1;
        {
            win::CriticalSectionLock guard(m_section);
            const size_t bytes = queuedBytes(item);
            if (m_full == Full::DropOldest && m_items.size() >= m_maxItems && !m_items.empty()) {
                // One item out, one in: the semaphore's count (one per item listed) stays
                // as it is, so a pump that has just taken a count still finds its item.
                Item dropped = std::move(m_items.front());
                m_items.pop_front();
                m_bytes -= std::min(m_bytes, queuedBytes(dropped));
                ++m_refusedTotal;
                if (m_dropObserver)
                    m_dropObserver(dropped, static_cast<size_t>(std::count(m_items.begin(), m_items.end(), dropped)));
                --added;
            }
            // The semaphore counts at most the items listed, so the item bound keeps it in
            // range. A dropping queue has made room above and is bounded by items alone.
            if (m_full == Full::RefuseNewest &&
                (m_items.size() >= m_maxItems || bytes > m_maxBytes - std::min(m_maxBytes, m_bytes))) {
                ++m_refused;
                ++m_refusedTotal;
                return false;
            }
            if (m_refused > 0 && m_gapMarker) {
                Item marker = m_gapMarker(m_refused);
                m_bytes += queuedBytes(marker);
                m_items.push_back(std::move(marker));
                ++added;
            }
            m_refused = 0;
            m_bytes += bytes;
            m_items.push_back(std::move(item));
        }
        if (added > 0) ReleaseSemaphore(m_semaphore.get(), added, nullptr);
        return true;
    }

    // The items lost since the queue was made: refused, or dropped to make room.
    uint64_t refusedCount()
    {
        win::CriticalSectionLock guard(m_section);
        return m_refusedTotal;
    }
    uint64_t droppedCount() { return refusedCount(); }

    void setDropObserver(DropObserver observer)
    {
        win::CriticalSectionLock guard(m_section);
        m_dropObserver = std::move(observer);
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
        m_bytes -= std::min(m_bytes, queuedBytes(item));
        return true;
    }

    const size_t m_maxItems;
    const size_t m_maxBytes;
    const Full m_full;
    const GapMarker m_gapMarker;
    DropObserver m_dropObserver;
    win::CriticalSection m_section;
    std::deque<Item> m_items;
    size_t m_bytes = 0;        // held by the items listed
    uint64_t m_refused = 0;    // since the last item queued
    uint64_t m_refusedTotal = 0;
    win::UniqueHandle m_semaphore;
    win::UniqueHandle m_stop;
};

// The event identifiers of an event source (application controller, assistant, check
// list, wafer device, wafer cassette handler, axes, sensors, effectors ...): the newest
// kMaxEvents, the oldest dropped and counted. A client that pumps takes up to 256 per
// trip to its thread, so the bound only bites on a client that has stopped taking.
class ControllerQueue : public EventQueueOf<int32_t> {
public:
    static constexpr size_t kMaxEvents = 1024;
    explicit ControllerQueue(size_t maxEvents = kMaxEvents) : EventQueueOf(maxEvents, SIZE_MAX, {}, Full::DropOldest) {}
};

// The text lines of the log object: bounded, with a line that counts the lines refused
// where they were refused.
class LogLineQueue : public EventQueueOf<std::string> {
public:
    static constexpr size_t kMaxLines = 20000;
    static constexpr size_t kMaxBytes = 8u << 20;
    explicit LogLineQueue(GapMarker gapMarker = {}, size_t maxLines = kMaxLines, size_t maxBytes = kMaxBytes)
        : EventQueueOf(maxLines, maxBytes, std::move(gapMarker))
    {
    }
};

}  // namespace engine
