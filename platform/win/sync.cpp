#include "win/sync.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

#include "win/kernel_object.h"
#include "win/timescale.h"

namespace {

thread_local DWORD t_lastError = 0;

}  // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

namespace win::detail {

// ---- Handle table --------------------------------------------------------------------
//
// A handle is the slot index + 1 in the low 24 bits and the slot's generation above
// them, so a closed handle never finds the object that later reuses its slot.

namespace {

constexpr uintptr_t kIndexBits = 24;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;

struct Slot {
    std::shared_ptr<KernelObject> object;
    uint32_t generation = 1;
};

struct HandleTable {
    std::shared_mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
};

HandleTable& table()
{
    static HandleTable* t = new HandleTable;  // outlives every thread
    return *t;
}

bool decode(HANDLE h, uint32_t& index, uint32_t& generation)
{
    const auto v = reinterpret_cast<uintptr_t>(h);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || (v & kIndexMask) == 0)
        return false;
    index = static_cast<uint32_t>((v & kIndexMask) - 1);
    generation = static_cast<uint32_t>(v >> kIndexBits);
    return true;
}

}  // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& t = table();
    std::unique_lock lock(t.mutex);
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() >= kIndexMask) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    Slot& slot = t.slots[index];
    slot.object = std::move(object);
    return reinterpret_cast<HANDLE>((uintptr_t{slot.generation} << kIndexBits) | (index + 1));
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE h)
{
    uint32_t index, generation;
    if (decode(h, index, generation)) {
        HandleTable& t = table();
        std::shared_lock lock(t.mutex);
        if (index < t.slots.size() && t.slots[index].generation == generation &&
            t.slots[index].object)
            return t.slots[index].object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool lookupHandles(const HANDLE* handles, size_t n, std::shared_ptr<KernelObject>* out)
{
    HandleTable& t = table();
    std::shared_lock lock(t.mutex);
    for (size_t i = 0; i < n; ++i) {
        uint32_t index, generation;
        if (!decode(handles[i], index, generation) || index >= t.slots.size() ||
            t.slots[index].generation != generation || !t.slots[index].object)
            return false;
        out[i] = t.slots[index].object;
    }
    return true;
}

bool removeHandle(HANDLE h)
{
    uint32_t index, generation;
    std::shared_ptr<KernelObject> dropped;  // released after the table lock is left
    if (decode(h, index, generation)) {
        HandleTable& t = table();
        std::unique_lock lock(t.mutex);
        if (index < t.slots.size() && t.slots[index].generation == generation &&
            t.slots[index].object) {
            Slot& slot = t.slots[index];
            dropped = std::move(slot.object);
            slot.object.reset();
            // Generations stay below 2^32 and never make the handle all ones.
            slot.generation = slot.generation >= 0xFFFFFFF0u ? 1 : slot.generation + 1;
            t.free.push_back(index);
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// ---- Waiters and shutdown ------------------------------------------------------------

namespace {

std::atomic<bool> g_shutdown{false};

struct WaiterRegistry {
    std::mutex mutex;
    std::unordered_set<Waiter*> waiters;
};

WaiterRegistry& registry()
{
    static WaiterRegistry* r = new WaiterRegistry;
    return *r;
}

// Keeps the calling thread's waiter registered for the process-wide shutdown.
struct WaiterHolder {
    std::shared_ptr<Waiter> waiter;

    void set(std::shared_ptr<Waiter> w)
    {
        release();
        waiter = std::move(w);
        WaiterRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        r.waiters.insert(waiter.get());
    }
    void release()
    {
        if (!waiter)
            return;
        WaiterRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        r.waiters.erase(waiter.get());
        waiter.reset();
    }
    ~WaiterHolder() { release(); }
};

thread_local WaiterHolder t_waiter;

void wake(Waiter& w)
{
    {
        std::lock_guard lock(w.mutex);
        ++w.wakes;
    }
    // Notified with the lock given back: a woken thread that runs at once (on the same
    // core, say) does not block on it again. The waiter outlives the call: its thread is
    // registered with the object whose lock the caller holds, or its owner holds it.
    w.cv.notify_all();
}

}  // namespace

Waiter& currentWaiter()
{
    if (!t_waiter.waiter)
        t_waiter.set(std::make_shared<Waiter>());
    return *t_waiter.waiter;
}

void installWaiter(std::shared_ptr<Waiter> w)
{
    t_waiter.set(std::move(w));
}

bool abortRequested(const Waiter& w)
{
    return g_shutdown.load(std::memory_order_acquire) || w.abort.load(std::memory_order_acquire);
}

void abortWaiter(Waiter& w)
{
    w.abort.store(true, std::memory_order_release);
    wake(w);
}

// The wakes the thread holds back; given when it blocks or ends.
struct HeldWakes {
    std::vector<std::shared_ptr<win::HeldWake>> wakes;
    void give()
    {
        auto held = std::move(wakes);
        wakes.clear();
        for (auto& wake : held)
            wake->give();
    }
    ~HeldWakes() { give(); }
};

thread_local HeldWakes t_heldWakes;

void giveHeldWakes()
{
    if (!t_heldWakes.wakes.empty())
        t_heldWakes.give();
}

void holdWake(std::shared_ptr<win::HeldWake> wake)
{
    // One entry a wake, and none for wakes taken since: a thread that posts and runs its
    // commands itself without ever blocking keeps a short list.
    auto& wakes = t_heldWakes.wakes;
    std::erase_if(wakes, [](const std::shared_ptr<win::HeldWake>& w) { return !w->held(); });
    if (std::find(wakes.begin(), wakes.end(), wake) == wakes.end())
        wakes.push_back(std::move(wake));
}

void KernelObject::wakeWaiters()
{
    for (Waiter* w : m_waiters)
        wake(*w);
}

// ---- Events and semaphores -----------------------------------------------------------

namespace {

std::atomic<uint64_t> g_pulseHandOffs{0};

class Event : public KernelObject {
public:
    Event(bool manual, bool initial) : m_manual(manual), m_set(initial) {}
    Kind kind() const override { return Kind::Event; }
    bool signalled() const override { return m_set; }
    void consume() override
    {
        if (!m_manual)
            m_set = false;
    }

    void set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        wakeWaiters();
    }
    void link(std::shared_ptr<win::HeldWake> wake)
    {
        std::lock_guard lock(m_mutex);
        m_linked = std::move(wake);
        m_hasLink.store(m_linked != nullptr, std::memory_order_release);
    }
    void beforeWait() override
    {
        if (!m_hasLink.load(std::memory_order_acquire))
            return;
        std::shared_ptr<win::HeldWake> wake;
        {
            std::lock_guard lock(m_mutex);
            wake = m_linked;
        }
        if (wake)
            wake->give();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }
    void pulse()
    {
        std::lock_guard lock(m_mutex);
        // Hand the pulse to the threads waiting now: every one for a manual-reset event,
        // the longest waiting one for an auto-reset event. A wait that is already ending
        // (timed out, aborted or satisfied by another object) is not waiting any more.
        for (Waiter* w : m_waiters) {
            std::lock_guard wl(w->mutex);
            if (w->waitAll || w->grant || w->closed)
                continue;
            w->grant = this;
            w->cv.notify_all();
            g_pulseHandOffs.fetch_add(1, std::memory_order_relaxed);
            if (!m_manual)
                break;
        }
        m_set = false;
    }

private:
    const bool m_manual;
    bool m_set;  // guarded by m_mutex
    std::shared_ptr<win::HeldWake> m_linked;  // guarded by m_mutex
    std::atomic<bool> m_hasLink{false};
};

class Semaphore : public KernelObject {
public:
    Semaphore(LONG initial, LONG maximum) : m_count(initial), m_maximum(maximum) {}
    Kind kind() const override { return Kind::Semaphore; }
    bool signalled() const override { return m_count > 0; }
    void consume() override { --m_count; }

    bool release(LONG n, LONG* previous)
    {
        std::lock_guard lock(m_mutex);
        if (n <= 0 || n > m_maximum - m_count) {
            SetLastError(n <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return false;
        }
        if (previous)
            *previous = m_count;
        m_count += n;
        wakeWaiters();
        return true;
    }

private:
    LONG m_count;  // guarded by m_mutex
    const LONG m_maximum;
};

}  // namespace

// ---- Waits ---------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint64_t> g_blockedWakes{0};

// Locks the distinct objects of a wait for all, in address order.
class LockSet {
public:
    LockSet(KernelObject* const* objects, size_t n) : m_objects(objects), m_n(n) {}
    void lock()
    {
        for (size_t i = 0; i < m_n; ++i)
            m_objects[i]->m_mutex.lock();
    }
    void unlock()
    {
        for (size_t i = m_n; i-- > 0;)
            m_objects[i]->m_mutex.unlock();
    }

private:
    KernelObject* const* m_objects;
    size_t m_n;
};

void registerWaiter(KernelObject* const* objects, size_t n, Waiter* w)
{
    for (size_t i = 0; i < n; ++i) {
        std::lock_guard lock(objects[i]->m_mutex);
        objects[i]->m_waiters.push_back(w);
    }
}

void unregisterWaiter(KernelObject* const* objects, size_t n, Waiter* w)
{
    for (size_t i = 0; i < n; ++i) {
        std::lock_guard lock(objects[i]->m_mutex);
        auto& list = objects[i]->m_waiters;
        list.erase(std::find(list.begin(), list.end(), w));
    }
}

// The result of a wait that a pulse of grant was handed to.
DWORD grantResult(const std::shared_ptr<KernelObject>* objects, DWORD count, const KernelObject* grant)
{
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i].get() == grant)
            return WAIT_OBJECT_0 + i;
    }
    return WAIT_FAILED;
}

// Ends the wait's time for pulses: from here on none is handed to it. A pulse handed to it
// before is returned; the wait counts as signalled by it.
const KernelObject* closeForPulses(Waiter& w)
{
    std::lock_guard wl(w.mutex);
    w.closed = true;
    return std::exchange(w.grant, nullptr);
}

// One look at the objects: the result when the wait is satisfied, else WAIT_TIMEOUT.
// With a registered waiter w, a wait for any that finds an object signalled closes w for
// pulses under that object's lock, and takes a pulse handed to it before instead of the
// object, so that a pulse never goes to a wait that returns for something else.
DWORD tryTake(const std::shared_ptr<KernelObject>* objects, DWORD count, bool waitAll,
              KernelObject* const* order, size_t distinct, Waiter* w = nullptr)
{
    if (waitAll) {
        // Atomic over all objects: every lock is held while they are tested and taken.
        LockSet locks(order, distinct);
        locks.lock();
        bool all = true;
        for (DWORD i = 0; i < count && all; ++i)
            all = objects[i]->signalled();
        if (all) {
            for (DWORD i = 0; i < count; ++i)
                objects[i]->consume();
        }
        locks.unlock();
        return all ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // The lowest signalled index, and that object alone is taken.
    for (DWORD i = 0; i < count; ++i) {
        std::lock_guard lock(objects[i]->m_mutex);
        if (objects[i]->signalled()) {
            if (w) {
                if (const KernelObject* grant = closeForPulses(*w))
                    return grantResult(objects, count, grant);
            }
            objects[i]->consume();
            return WAIT_OBJECT_0 + i;
        }
    }
    return WAIT_TIMEOUT;
}

DWORD waitObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<KernelObject> objects[MAXIMUM_WAIT_OBJECTS];
    KernelObject* order[MAXIMUM_WAIT_OBJECTS];  // distinct objects, in lock order
    if (!lookupHandles(handles, count, objects)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        objects[i]->beforeWait();
        if (!objects[i]->waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        order[i] = objects[i].get();
    }
    std::sort(order, order + count);
    const size_t distinct = static_cast<size_t>(std::unique(order, order + count) - order);
    if (waitAll && distinct != count) {
        SetLastError(ERROR_INVALID_PARAMETER);  // one object twice in a wait for all
        return WAIT_FAILED;
    }

    Waiter& w = currentWaiter();
    if (abortRequested(w)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return WAIT_FAILED;
    }
    if (milliseconds == 0)
        return tryTake(objects, count, waitAll, order, distinct);

    const bool infinite = milliseconds == INFINITE;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(infinite ? 0 : win::scaledMs(milliseconds));
    {
        std::lock_guard wl(w.mutex);
        w.grant = nullptr;
        w.waitAll = waitAll;
        w.closed = false;
    }
    registerWaiter(order, distinct, &w);
    DWORD result;
    for (;;) {
        uint64_t seen;
        const KernelObject* grant;
        {
            std::lock_guard wl(w.mutex);
            seen = w.wakes;
            grant = std::exchange(w.grant, nullptr);
            if (grant)
                w.closed = true;
        }
        if (grant) {
            // A pulse was handed to this wait: it counts as signalled, already taken.
            result = grantResult(objects, count, grant);
            break;
        }
        result = tryTake(objects, count, waitAll, order, distinct, &w);
        if (result != WAIT_TIMEOUT)
            break;
        if (!infinite && Clock::now() >= deadline) {
            // Timed out, unless a pulse was handed over while the time ran out.
            if (const KernelObject* late = closeForPulses(w))
                result = grantResult(objects, count, late);
            break;
        }

        giveHeldWakes();  // before this thread blocks: what it holds back may be waited for
        std::unique_lock wl(w.mutex);
        auto ready = [&] { return w.wakes != seen || w.grant || abortRequested(w); };
        if (infinite)
            w.cv.wait(wl, ready);
        else
            w.cv.wait_until(wl, deadline, ready);
        g_blockedWakes.fetch_add(1, std::memory_order_relaxed);
        if (abortRequested(w) && !w.grant) {
            w.closed = true;
            result = WAIT_FAILED;
            break;
        }
    }
    unregisterWaiter(order, distinct, &w);
    if (result == WAIT_FAILED)
        SetLastError(ERROR_OPERATION_ABORTED);
    return result;
}

template <class T>
std::shared_ptr<T> lookupKind(HANDLE h, KernelObject::Kind kind)
{
    auto object = lookupAs<T>(h, kind);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace

int waiterCount(HANDLE h)
{
    auto object = lookupHandle(h);
    if (!object)
        return -1;
    std::lock_guard lock(object->m_mutex);
    return static_cast<int>(object->m_waiters.size());
}

uint64_t blockedWakeCount()
{
    return g_blockedWakes.load(std::memory_order_relaxed);
}

uint64_t pulseHandOffCount()
{
    return g_pulseHandOffs.load(std::memory_order_relaxed);
}

}  // namespace win::detail

using win::detail::Event;
using win::detail::KernelObject;
using win::detail::Semaphore;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);  // only unnamed events exist here
        return nullptr;
    }
    return win::detail::insertHandle(std::make_shared<Event>(manualReset != 0, initialState != 0));
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    if (name && *name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::detail::insertHandle(std::make_shared<Semaphore>(initialCount, maximumCount));
}

BOOL SetEvent(HANDLE event)
{
    auto e = win::detail::lookupKind<Event>(event, KernelObject::Kind::Event);
    if (!e)
        return FALSE;
    e->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto e = win::detail::lookupKind<Event>(event, KernelObject::Kind::Event);
    if (!e)
        return FALSE;
    e->reset();
    return TRUE;
}

BOOL PulseEvent(HANDLE event)
{
    auto e = win::detail::lookupKind<Event>(event, KernelObject::Kind::Event);
    if (!e)
        return FALSE;
    e->pulse();
    return TRUE;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount)
{
    auto s = win::detail::lookupKind<Semaphore>(semaphore, KernelObject::Kind::Semaphore);
    if (!s)
        return FALSE;
    return s->release(releaseCount, previousCount) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return win::detail::waitObjects(1, &object, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return win::detail::waitObjects(count, handles, waitAll != 0, milliseconds);
}

BOOL CloseHandle(HANDLE object)
{
    return win::detail::removeHandle(object) ? TRUE : FALSE;
}

HANDLE GetCurrentProcess()
{
    return INVALID_HANDLE_VALUE;  // the pseudo handle of the own process, as on Windows
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD, BOOL, DWORD options)
{
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = win::detail::lookupHandle(source);
    if (!object)
        return FALSE;
    HANDLE copy = win::detail::insertHandle(std::move(object));
    if (!copy)
        return FALSE;
    *target = copy;
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (pthread_mutex_trylock(&section->mutex) == 0)
        return;
    win::detail::giveHeldWakes();  // about to block: the holder may be waiting for them
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

namespace win {

HANDLE duplicateHandle(HANDLE h)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

void raiseShutdown()
{
    detail::g_shutdown.store(true, std::memory_order_release);
    detail::WaiterRegistry& r = detail::registry();
    std::lock_guard lock(r.mutex);
    for (detail::Waiter* w : r.waiters)
        detail::wake(*w);
}

void clearShutdown()
{
    detail::g_shutdown.store(false, std::memory_order_release);
}

bool isShutdownRaised()
{
    return detail::g_shutdown.load(std::memory_order_acquire);
}

HeldWake::HeldWake(HANDLE target) : m_target(duplicateHandle(target)) {}

HeldWake::~HeldWake()
{
    if (m_target)
        CloseHandle(m_target);
}

void HeldWake::hold()
{
    m_held.store(true, std::memory_order_release);
    detail::holdWake(shared_from_this());
}

void HeldWake::give()
{
    if (take() && m_target)
        SetEvent(m_target);
}

BOOL linkHeldWake(HANDLE event, std::shared_ptr<HeldWake> wake)
{
    auto e = detail::lookupKind<detail::Event>(event, detail::KernelObject::Kind::Event);
    if (!e)
        return FALSE;
    e->link(std::move(wake));
    return TRUE;
}

}  // namespace win
