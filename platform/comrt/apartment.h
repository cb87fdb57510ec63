#pragma once
// Apartments: where an object's calls run.
//
// A single-threaded apartment is one thread with a queue of posted calls that the
// thread runs while it processes events: a plain thread drains its QueueApartment
// (pumpMessages, QueueApartment::runUntil); the Qt GUI thread uses the Qt adapter
// (comrt_qt), whose queue is the thread's event loop. Another thread reaches an
// apartment object through Apartment::call, which posts the call and blocks until the
// apartment's thread has run it, or until the call is cancelled or the apartment
// closes. A closed apartment takes no more calls, and callers still waiting get
// RPC_E_DISCONNECTED at once, so closing never leaves a caller blocked.
//
// The process's multithreaded apartment runs calls directly on the calling thread.

#include "comrt/types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace comrt {

struct CallState;

// Cancels the synchronous call its owner thread is waiting in, and every later call
// made with it (they return RPC_E_CALL_CANCELED without being posted). A call that
// already runs on the apartment's thread is not interrupted: its caller waits for it.
// A call made from inside a running cancellable call, on any thread it reaches, is
// made with the same canceller unless it names its own: so stopping an event pump also
// releases the calls its event makes into further apartments.
class CallCanceller {
public:
    void cancel();
    bool cancelled() const;

private:
    friend class Apartment;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::shared_ptr<CallState> m_current;
};

class Apartment {
public:
    virtual ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    // Queues fn to run on the apartment's thread. False (fn dropped) once closed.
    bool post(std::function<void()> fn);

    // Runs fn on the apartment's thread and waits for it; on the apartment's own
    // thread fn runs at once. Cancelled and closed come first, also on that thread. S_OK when fn ran, RPC_E_SERVERFAULT when it threw,
    // RPC_E_CALL_CANCELED when cancelled before it started, RPC_E_DISCONNECTED when
    // the apartment was or became closed before it started.
    HRESULT call(std::function<void()> fn, CallCanceller* canceller = nullptr);

    // Refuses further calls and releases every caller still waiting for a call that
    // has not started. Idempotent.
    void close();
    bool closed() const;

    virtual bool isCurrentThread() const = 0;
    virtual bool isMultithreaded() const { return false; }

protected:
    Apartment() = default;
    // Hands fn to the apartment's thread; false when that is no longer possible.
    virtual bool enqueue(std::function<void()> fn) = 0;
    // Called once by close(), after new calls are refused.
    virtual void onClose() {}

private:
    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::set<std::shared_ptr<CallState>> m_waiting;
};

// The apartment of a plain thread: the calls posted to it run when that thread
// drains the queue.
class QueueApartment final : public Apartment {
public:
    QueueApartment();  // belongs to the constructing thread
    ~QueueApartment() override;

    bool isCurrentThread() const override;
    // Runs the calls queued now (not those they queue); the number run. Own thread only.
    size_t runPending();
    // Runs calls as they come until done() is true (checked after each call and at the
    // start) or timeoutMs passed (-1: no limit). True when done() became true.
    bool runUntil(const std::function<bool()>& done, int64_t timeoutMs);
    // Calls queued and not yet run.
    size_t queuedCount() const;

protected:
    bool enqueue(std::function<void()> fn) override;
    void onClose() override;

private:
    std::thread::id m_thread;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_accepting = true;
};

// The calling thread's apartment, null when the thread has none.
std::shared_ptr<Apartment> currentApartment();

// Makes apartment the calling thread's single-threaded apartment (the Qt adapter
// does this for the GUI thread). CoInitialize on the thread then finds it. Passing
// null removes it. The caller keeps it open and closes it.
void setCurrentApartment(std::shared_ptr<Apartment> apartment);

// Runs the calls queued in the calling thread's QueueApartment; the number run.
size_t pumpMessages();

// The canceller of the cancellable call running on the calling thread (see
// CallCanceller), null outside one.
CallCanceller* currentCallCanceller();

// The process's GUI apartment (the Qt adapter installs the GUI thread's), null when
// there is none. clearGuiApartment removes it when it is still the one given.
void setGuiApartment(std::shared_ptr<Apartment> apartment);
void clearGuiApartment(const Apartment* apartment);
std::shared_ptr<Apartment> guiApartment();

// Where calls for a client on the calling thread go: the thread's own apartment, else
// the process's GUI apartment; null when neither is there and open.
std::shared_ptr<Apartment> clientApartment();

}  // namespace comrt
