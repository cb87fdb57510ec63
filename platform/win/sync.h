#pragma once
// Events, semaphores, waits, handles and critical sections with the Windows names and
// results the system's code expects.
//
// Waits take milliseconds (INFINITE, i.e. -1: no limit; 0: a single test); every
// duration goes through the process time scale. Results: WAIT_OBJECT_0 + index when
// signalled, WAIT_TIMEOUT (258) on time-out, WAIT_FAILED for a bad handle or when the
// waits of the thread (or of the whole process) were aborted for shutdown.
//
// Each object keeps its own list of waiting threads, so a signal wakes only the
// threads that wait on that object. A wait for any returns the lowest signalled index
// and consumes only that object (one count of a semaphore, the state of an
// auto-reset event); a wait for all consumes every object at once or none.
//
// A handle is a reference to its object; DuplicateHandle gives a second reference to
// the same object, and the object lives until its last handle is closed. A closed
// handle is refused (WAIT_FAILED, FALSE, ERROR_INVALID_HANDLE), never reused by mistake.

#include <pthread.h>

#include <atomic>
#include <memory>

#include "win/types.h"

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES a, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return CreateEventA(a, manualReset, initialState, name);
}
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES a, LONG initialCount, LONG maximumCount,
                              LPCSTR name)
{
    return CreateSemaphoreA(a, initialCount, maximumCount, name);
}

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting now (all of them for a manual-reset event, one for an
// auto-reset event) and leaves the event reset; with no waiter it only resets. A wait
// for all objects is not released by a pulse.
BOOL PulseEvent(HANDLE event);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

BOOL CloseHandle(HANDLE object);

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 2;
HANDLE GetCurrentProcess();
// Within this process only: source and target process are GetCurrentProcess().
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// Re-entrant: the owning thread may enter again and leaves as often as it entered.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);

namespace win {

// Enters a critical section for one scope and leaves it on every exit.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(&section)
    {
        EnterCriticalSection(m_section);
    }
    explicit CriticalSectionLock(CRITICAL_SECTION* section) : m_section(section)
    {
        EnterCriticalSection(m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION* m_section;
};

// A critical section that initialises and deletes itself.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { EnterCriticalSection(&m_section); }
    void leave() { LeaveCriticalSection(&m_section); }
    CRITICAL_SECTION* get() { return &m_section; }
    operator CRITICAL_SECTION&() { return m_section; }

private:
    CRITICAL_SECTION m_section;
};

// A handle closed when it goes out of scope; movable, not copyable.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_handle(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    HANDLE release()
    {
        HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = h;
    }

private:
    HANDLE m_handle = nullptr;
};

// A second handle to the object of h (nullptr when h is not a valid handle).
HANDLE duplicateHandle(HANDLE h);

// The process-wide shutdown: once raised, every wait and Sleep of every thread ends at
// once (WAIT_FAILED, last error ERROR_OPERATION_ABORTED) until it is cleared, so that
// threads blocked in long or unbounded waits come home and can be joined.
void raiseShutdown();
void clearShutdown();
bool isShutdownRaised();

// The same for the waits of one thread (given by its thread handle); used by the
// thread stop protocol when a worker does not end in time. Its bounded Sleeps still
// sleep their time (a polling worker must not spin). Returns false for a handle that is
// not a running thread of this runtime.
bool abortThreadWaits(HANDLE thread);

// A wake of a worker, held back while its poster may do the work itself (in instant mode a
// caller that waits for a command runs it on its own thread). A held wake is given (its
// target event set) as soon as anything else may need the worker: a wait or a poll on an
// event it is linked to, or the holding thread's next block (a wait, a sleep, a contended
// critical section) or end. take() withdraws it once the work was done without the worker.
class HeldWake : public std::enable_shared_from_this<HeldWake> {
public:
    // Keeps a second handle to target, so a late give never meets a closed handle.
    explicit HeldWake(HANDLE target);
    ~HeldWake();
    HeldWake(const HeldWake&) = delete;
    HeldWake& operator=(const HeldWake&) = delete;

    // Holds the wake on behalf of the calling thread.
    void hold();
    // Withdraws a held wake: true when it was held (it is not given now).
    bool take() { return m_held.exchange(false, std::memory_order_acq_rel); }
    bool held() const { return m_held.load(std::memory_order_acquire); }
    // Gives a held wake now; nothing when none is held.
    void give();

private:
    std::atomic<bool> m_held{false};
    HANDLE m_target;
};

// Every wait and poll on event gives wake first (when held). FALSE for a handle that is not
// an event.
BOOL linkHeldWake(HANDLE event, std::shared_ptr<HeldWake> wake);

}  // namespace win
