#pragma once
// The event channel of an event-source engine object: identifiers (or, for the log
// object, text lines) queued by engine threads and taken, oldest first, by the event
// pump of the object's COM wrapper.
//
// A list under its own critical section, a counting semaphore (one count per queued
// item, maximum 2147483647) and a stop event (auto reset). Pushing holds the section
// only while the list changes; no other lock is taken, and nothing is fired here.
//
// A queue may be bounded (items and bytes), so that a client that never takes its events
// cannot make the server grow: an item that does not fit is refused and counted, and,
// where the queue has a gap marker, the first item that fits again is preceded by the
// marker of the count refused in between.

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

    EventQueueOf() : EventQueueOf(static_cast<size_t>(kMaxCount), SIZE_MAX, {}) {}
    // At most maxItems items (the marker of a gap may take one more) holding at most
    // maxBytes.
    EventQueueOf(size_t maxItems, size_t maxBytes, GapMarker gapMarker)
        : m_maxItems(std::min(maxItems, static_cast<size_t>(kMaxCount) - 1)),
          m_maxBytes(maxBytes),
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
    // here). False, the item refused and counted, when the queue is full.
    bool push(Item item)
    {
        LONG added = 1;
        {
            win::CriticalSectionLock guard(m_section);
            const size_t bytes = queuedBytes(item);
            // The semaphore counts at most the items listed, so the item bound keeps it in
            // range.
            if (m_items.size() >= m_maxItems || bytes > m_maxBytes - std::min(m_maxBytes, m_bytes)) {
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
        ReleaseSemaphore(m_semaphore.get(), added, nullptr);
        return true;
    }

    // The items refused since the queue was made.
    uint64_t refusedCount()
    {
        win::CriticalSectionLock guard(m_section);
        return m_refusedTotal;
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
    const GapMarker m_gapMarker;
    win::CriticalSection m_section;
    std::deque<Item> m_items;
    size_t m_bytes = 0;        // held by the items listed
    uint64_t m_refused = 0;    // since the last item queued
    uint64_t m_refusedTotal = 0;
    win::UniqueHandle m_semaphore;
    win::UniqueHandle m_stop;
};

// The event identifiers of an event source (application controller, assistant, check
// list, wafer device, wafer cassette handler, axes, sensors, effectors ...).
class ControllerQueue : public EventQueueOf<int32_t> {};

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
