#pragma once
// Inside the runtime only: the objects behind handles, the handle table and the
// per-thread waiter. Not for use outside platform/win.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace win::detail {

class KernelObject;

// One per thread. A wait registers it with every object it waits on; a signal on one
// of them counts a wake-up and notifies it. A wait reads the count before it looks at
// its objects and blocks only while the count is unchanged, so no signal is missed
// without holding the waiter's lock together with the objects' locks.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t wakes = 0;                    // guarded by mutex
    const KernelObject* grant = nullptr;   // a pulse handed to this wait; guarded by mutex
    bool waitAll = false;                  // mode of the current wait; guarded by mutex
    bool closed = false;                   // the wait is ending: no pulse for it; guarded by mutex
    std::atomic<bool> abort{false};        // the waits of this thread are aborted
};

// The waiter of the calling thread.
Waiter& currentWaiter();
// Makes w the waiter of the calling thread (a thread of the runtime, at its start).
void installWaiter(std::shared_ptr<Waiter> w);
// Process-wide shutdown raised, or this waiter's thread aborted.
bool abortRequested(const Waiter& w);
// Sets the abort flag of w and wakes it.
void abortWaiter(Waiter& w);

class KernelObject {
public:
    enum class Kind { Event, Semaphore, Thread, Find, Serial };

    virtual ~KernelObject() = default;
    virtual Kind kind() const = 0;
    virtual bool waitable() const { return true; }
    // Both called with m_mutex held.
    virtual bool signalled() const { return false; }
    virtual void consume() {}
    // Called before each wait or poll on the object, with no lock held.
    virtual void beforeWait() {}

    // Wakes every registered waiter. Called with m_mutex held.
    void wakeWaiters();

    std::mutex m_mutex;
    std::vector<Waiter*> m_waiters;  // guarded by m_mutex
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE h);
// All n handles under one lock of the table; false when one of them is not valid.
bool lookupHandles(const HANDLE* handles, size_t n, std::shared_ptr<KernelObject>* out);
// Removes the handle from the table; false when it was not valid.
bool removeHandle(HANDLE h);

// For the test hooks: waits registered with the object, blocked waits woken so far, and
// pulses handed to a waiting thread so far.
int waiterCount(HANDLE h);
uint64_t blockedWakeCount();
uint64_t pulseHandOffCount();

// Gives the wakes the calling thread holds (win::HeldWake): it is about to block.
void giveHeldWakes();

template <class T>
std::shared_ptr<T> lookupAs(HANDLE h, KernelObject::Kind kind)
{
    auto object = lookupHandle(h);
    if (!object || object->kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

}  // namespace win::detail
