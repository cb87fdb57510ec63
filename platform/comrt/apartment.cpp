// Apartments, synchronous cross-apartment calls and CoInitialize.

#include "comrt/apartment.h"

#include <chrono>
#include <cstdio>

namespace comrt {

// Carries functions to the apartment that must run them, either posted without waiting or as
// blocking calls that return an HRESULT. A blocking call shares one CallState between the waiting
// caller, the queued task, a canceller and close(): the phase leaves Pending once, under its
// mutex, so exactly one of them decides whether the function runs. QueueApartment runs its queue
// only on the thread that created it, which must call runPending or runUntil; the multithreaded
// apartment runs functions on the calling thread. Per-thread state, managed by CoInitializeEx and
// CoUninitialize, records a thread's apartment and whether it must be closed.
struct CallState {
    enum Phase { Pending, Running, Done, Cancelled, Disconnected };
    std::mutex mutex;
    std::condition_variable cv;
    Phase phase = Pending;
    HRESULT result = S_OK;

    // Ends a call that has not started; false when it already started or ended.
    bool finishUnstarted(Phase how)
    {
        std::lock_guard lock(mutex);
        if (phase != Pending) return false;
        phase = how;
        cv.notify_all();
        return true;
    }
};

// Cancellation is permanent: later calls with this canceller return RPC_E_CALL_CANCELED at once. A
// call that is still Pending ends now, while one already Running is not interrupted and its caller
// keeps waiting for it.
void CallCanceller::cancel()
{
    std::shared_ptr<CallState> current;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        current = m_current;
    }
    // Done after m_mutex is released, so the canceller's lock and the call's lock are never held
    // together here.
    if (current) current->finishUnstarted(CallState::Cancelled);
}

bool CallCanceller::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

namespace {

thread_local CallCanceller* t_runningCanceller = nullptr;

// Marks the calling thread as running a call made with canceller, for one scope.
class RunningCall {
public:
    explicit RunningCall(CallCanceller* canceller) : m_previous(t_runningCanceller)
    {
        // A null canceller leaves the outer one in force, so nested calls stay cancellable through
        // it.
        if (canceller) t_runningCanceller = canceller;
    }
    ~RunningCall() { t_runningCanceller = m_previous; }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    CallCanceller* m_previous;
};

}  // namespace

CallCanceller* currentCallCanceller()
{
    return t_runningCanceller;
}

Apartment::~Apartment() = default;

// True means the function was accepted, not that it ran: a queue closed later drops it. If close()
// slips in after this check, QueueApartment::enqueue still refuses through m_accepting.
bool Apartment::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
    }
    return enqueue(std::move(fn));
}

HRESULT Apartment::call(std::function<void()> fn, CallCanceller* canceller)
{
    // A call made from inside another call inherits that call's canceller, so one cancel() reaches
    // the whole chain.
    if (!canceller) canceller = t_runningCanceller;
    if (canceller && canceller->cancelled()) return RPC_E_CALL_CANCELED;
    if (closed()) return RPC_E_DISCONNECTED;
    // Queueing to the own thread and then waiting would block forever, so the function runs
    // directly here.
    if (isCurrentThread()) {
        try {
            RunningCall running(canceller);
            fn();
            return S_OK;
        } catch (...) {
            return RPC_E_SERVERFAULT;
        }
    }
    auto state = std::make_shared<CallState>();
    if (canceller) {
        std::lock_guard lock(canceller->m_mutex);
        // Checked again under the lock that publishes m_current: a cancel() since the first check
        // is either seen here, or comes later and finds the state to end.
        if (canceller->m_cancelled) return RPC_E_CALL_CANCELED;
        canceller->m_current = state;
    }
    struct Unregister {
        CallCanceller* canceller;
        ~Unregister()
        {
            if (!canceller) return;
            std::lock_guard lock(canceller->m_mutex);
            canceller->m_current.reset();
        }
    } unregister{canceller};
    {
        std::lock_guard lock(m_mutex);
        // The closed check and the insertion share one lock with close(), so a call is either
        // refused here or included in the set that close() disconnects.
        if (m_closed) return RPC_E_DISCONNECTED;
        m_waiting.insert(state);
    }
    // The canceller is touched only while the caller waits, that is while the call runs.
    auto task = [state, fn = std::move(fn), canceller]() {
        {
            std::lock_guard lock(state->mutex);
            // The task can outlive its call in the queue. Once cancelled or disconnected, the
            // caller has returned, so fn must not run, as what it refers to may be gone.
            if (state->phase != CallState::Pending) return;
            state->phase = CallState::Running;
        }
        HRESULT hr = S_OK;
        try {
            RunningCall running(canceller);
            fn();
        } catch (...) {
            hr = RPC_E_SERVERFAULT;
        }
        std::lock_guard lock(state->mutex);
        state->result = hr;
        state->phase = CallState::Done;
        state->cv.notify_all();
    };
    // A refused task would never signal the condition variable, so the state is ended here to
    // release the wait below.
    if (!enqueue(std::move(task))) state->finishUnstarted(CallState::Disconnected);
    HRESULT hr;
    {
        std::unique_lock lock(state->mutex);
        // Running keeps the caller waiting too, because fn may still be using the caller's data.
        state->cv.wait(lock, [&] {
            return state->phase != CallState::Pending && state->phase != CallState::Running;
        });
        switch (state->phase) {
        case CallState::Done: hr = state->result; break;
        case CallState::Cancelled: hr = RPC_E_CALL_CANCELED; break;
        default: hr = RPC_E_DISCONNECTED; break;
        }
    }
    std::lock_guard lock(m_mutex);
    m_waiting.erase(state);
    return hr;
}

// Only the first close acts. Calls already running finish normally, since finishUnstarted changes
// nothing but Pending ones; those get RPC_E_DISCONNECTED.
void Apartment::close()
{
    std::set<std::shared_ptr<CallState>> waiting;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
        waiting = m_waiting;
    }
    onClose();
    for (const auto& s : waiting) s->finishUnstarted(CallState::Disconnected);
}

bool Apartment::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// ---------------------------------------------------------------------------

QueueApartment::QueueApartment() : m_thread(std::this_thread::get_id()) {}

QueueApartment::~QueueApartment()
{
    // Must happen in this destructor: in the base destructor the virtual onClose would no longer
    // reach the queue.
    close();
}

bool QueueApartment::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread;
}

bool QueueApartment::enqueue(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_accepting) return false;
        m_queue.push_back(std::move(fn));
    }
    m_cv.notify_all();
    return true;
}

void QueueApartment::onClose()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_queueMutex);
        m_accepting = false;
        dropped.swap(m_queue);
    }
    m_cv.notify_all();
    // dropped goes here, outside the lock: its calls never run
}

size_t QueueApartment::queuedCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

// Runs just the functions queued at the swap. With three queued, the first of which posts another,
// it returns 3 and leaves one for the next round.
size_t QueueApartment::runPending()
{
    if (!isCurrentThread()) return 0;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_queueMutex);
        batch.swap(m_queue);
    }
    for (auto& fn : batch) fn();
    return batch.size();
}

// A negative timeout waits without limit. The timeout bounds waiting for work, not the work: with
// 0, functions already queued still run until done() holds or the queue is empty. done() is tested
// between functions, so a change made by another thread without posting goes unnoticed until the
// next function, the timeout or close.
bool QueueApartment::runUntil(const std::function<bool()>& done, int64_t timeoutMs)
{
    if (!isCurrentThread()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        std::function<void()> fn;
        {
            std::unique_lock lock(m_queueMutex);
            auto ready = [&] { return !m_queue.empty() || !m_accepting; };
            if (timeoutMs < 0) {
                m_cv.wait(lock, ready);
            } else if (!m_cv.wait_until(lock, deadline, ready)) {
                return done();
            }
            if (m_queue.empty()) return done();  // closed
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the queue unlocked, so the function can post to this same apartment.
        fn();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Per-thread state and CoInitialize

namespace {

class MultithreadedApartment final : public Apartment {
public:
    bool isCurrentThread() const override { return true; }
    bool isMultithreaded() const override { return true; }

protected:
    bool enqueue(std::function<void()> fn) override
    {
        fn();
        return true;
    }
};

std::shared_ptr<Apartment> processMta()
{
    // Never destroyed: threads without an apartment of their own call through it at exit.
    static auto* mta = new std::shared_ptr<Apartment>(std::make_shared<MultithreadedApartment>());
    return *mta;
}

struct ThreadState {
    std::shared_ptr<Apartment> apartment;
    int initCount = 0;
    bool ownsApartment = false;  // created by CoInitialize: closed with the last CoUninitialize

    ~ThreadState()
    {
        // Covers a thread that ends without its last CoUninitialize: callers still waiting on its
        // queue are released instead of hanging.
        if (ownsApartment && apartment) apartment->close();
    }
};

ThreadState& threadState()
{
    thread_local ThreadState state;
    return state;
}

}  // namespace

std::shared_ptr<Apartment> currentApartment()
{
    return threadState().apartment;
}

// The installed apartment is not owned by the thread state, so whoever installs it must close it.
// Passing the apartment already in place does not close it but gives up that ownership.
void setCurrentApartment(std::shared_ptr<Apartment> apartment)
{
    ThreadState& s = threadState();
    if (s.ownsApartment && s.apartment && s.apartment != apartment) s.apartment->close();
    s.apartment = std::move(apartment);
    s.ownsApartment = false;
}

size_t pumpMessages()
{
    auto* q = dynamic_cast<QueueApartment*>(threadState().apartment.get());
    return q ? q->runPending() : 0;
}

namespace {

struct GuiSlot {
    std::mutex mutex;
    std::shared_ptr<Apartment> apartment;
};

GuiSlot& guiSlot()
{
    static GuiSlot* slot = new GuiSlot;  // read by threads that may outlive static destruction
    return *slot;
}

}  // namespace

void setGuiApartment(std::shared_ptr<Apartment> apartment)
{
    GuiSlot& g = guiSlot();
    std::lock_guard lock(g.mutex);
    g.apartment = std::move(apartment);
}

void clearGuiApartment(const Apartment* apartment)
{
    // Declared before the lock so that it is destroyed after it: a last reference then closes the
    // apartment with the slot unlocked.
    std::shared_ptr<Apartment> dropped;
    GuiSlot& g = guiSlot();
    std::lock_guard lock(g.mutex);
    // Compared first, so a late clear for an old apartment leaves its successor in place.
    if (g.apartment.get() == apartment) dropped = std::move(g.apartment);
}

std::shared_ptr<Apartment> guiApartment()
{
    GuiSlot& g = guiSlot();
    std::lock_guard lock(g.mutex);
    return g.apartment;
}

std::shared_ptr<Apartment> clientApartment()
{
    if (auto own = currentApartment(); own && !own->closed()) return own;
    if (auto gui = guiApartment(); gui && !gui->closed()) return gui;
    return nullptr;
}

}  // namespace comrt

HRESULT CoInitializeEx(void*, uint32_t coinit)
{
    using namespace comrt;
    ThreadState& s = threadState();
    const bool wantMta = (coinit & COINIT_APARTMENTTHREADED) == 0;
    if (s.apartment) {
        // The count is unchanged on this failure, so it must not be paired with a CoUninitialize.
        // S_OK and S_FALSE both count: after one of each, the second CoUninitialize ends the
        // apartment.
        if (s.apartment->isMultithreaded() != wantMta) return RPC_E_CHANGED_MODE;
        ++s.initCount;
        return S_FALSE;
    }
    if (wantMta) {
        s.apartment = processMta();
        s.ownsApartment = false;
    } else {
        s.apartment = std::make_shared<QueueApartment>();
        s.ownsApartment = true;
    }
    s.initCount = 1;
    return S_OK;
}

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    using namespace comrt;
    ThreadState& s = threadState();
    if (s.initCount <= 0) return;
    if (--s.initCount > 0) return;
    if (s.ownsApartment && s.apartment) s.apartment->close();
    // An apartment installed by setCurrentApartment that is neither owned nor multithreaded stays
    // in place when the count reaches zero.
    if (s.ownsApartment || (s.apartment && s.apartment->isMultithreaded())) {
        s.apartment.reset();
        s.ownsApartment = false;
    }
}
