#pragma once
// Small wait and lock helpers shared by the machine objects, on the Windows-like runtime.
//
//   EventHandle  owns one unnamed event (set, reset, pulse, wait, wait for any)
//   WaitHandle   a copy of an event's handle held for one wait
//   HandleArray  a copied array of handles waited on together
//   CritSecLock  enters a critical section for one scope
//
// Time-outs are in milliseconds of the system (INFINITE / -1: none; 0: one test) and go
// through the process time scale.

#include "win/sync.h"

#include <cstdint>
#include <vector>

namespace engine {

class EventHandle {
public:
    // Auto reset, not set.
    EventHandle();
    EventHandle(BOOL initialState, BOOL manualReset);
    // A second handle to the other holder's event (the same event).
    EventHandle(const EventHandle& other);
    // Closes the held handle, then holds a second handle to the other's event.
    EventHandle& operator=(const EventHandle& other);
    ~EventHandle();

    BOOL set() const;
    BOOL reset() const;
    BOOL pulse() const;
    void close();

    // 1 when the event was signalled within the time-out; 0 on time-out or failure.
    int wait(DWORD milliseconds) const;

    // Waits for any of others' events or this one (others first, this one last).
    // Returns 1 with index set to the position in others when one of them was
    // signalled; 0 when this event was signalled, on time-out or on failure.
    int waitAny(const std::vector<const EventHandle*>& others, DWORD milliseconds,
                int& index) const;

    HANDLE handle() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

class WaitHandle {
public:
    WaitHandle() = default;
    explicit WaitHandle(const EventHandle& event) { attach(event); }
    ~WaitHandle() { release(); }
    WaitHandle(const WaitHandle&) = delete;
    WaitHandle& operator=(const WaitHandle&) = delete;

    // Holds a copy of the event's handle (releasing one held before).
    void attach(const EventHandle& event);
    // The raw result of the wait: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD wait(DWORD milliseconds) const;
    BOOL set() const;
    void release();

private:
    HANDLE m_handle = nullptr;
};

class HandleArray {
public:
    // Copies count handles (second handles to the same objects). A count of 0 or a
    // missing array only warns with a message box; the array is then empty.
    HandleArray(const HANDLE* handles, DWORD count);
    ~HandleArray();
    HandleArray(const HandleArray&) = delete;
    HandleArray& operator=(const HandleArray&) = delete;

    // The raw result of the multiple-object wait (WAIT_OBJECT_0 + index, WAIT_TIMEOUT,
    // WAIT_FAILED; WAIT_FAILED for an empty array).
    DWORD wait(DWORD milliseconds, BOOL waitAll) const;
    // Sets every event of the array.
    void setAll() const;
    DWORD count() const { return static_cast<DWORD>(m_handles.size()); }

private:
    std::vector<HANDLE> m_handles;
};

// Enters the critical section on construction and leaves it on every exit of the scope.
class CritSecLock {
public:
    explicit CritSecLock(CRITICAL_SECTION& section) : m_section(&section)
    {
        EnterCriticalSection(m_section);
    }
    explicit CritSecLock(CRITICAL_SECTION* section) : m_section(section)
    {
        EnterCriticalSection(m_section);
    }
    ~CritSecLock() { LeaveCriticalSection(m_section); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    CRITICAL_SECTION* m_section;
};

}  // namespace engine
