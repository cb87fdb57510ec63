#include "win/thread.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "win/clock.h"
#include "win/kernel_object.h"
#include "win/notify.h"
#include "win/sync.h"
#include "win/timescale.h"

namespace win::detail {
namespace {

inline constexpr DWORD kExitByException = 574;  // ERROR_UNHANDLED_EXCEPTION

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

class ThreadObject : public KernelObject {
public:
    Kind kind() const override { return Kind::Thread; }
    bool signalled() const override { return m_done; }

    // Called once, by the thread itself, as the very last of its clean-up.
    void finish(DWORD exitCode)
    {
        std::lock_guard lock(m_mutex);
        m_exitCode = exitCode;
        m_done = true;
        wakeWaiters();
        m_doneCv.notify_all();
    }

    DWORD exitCode()
    {
        std::lock_guard lock(m_mutex);
        return m_done ? m_exitCode : STILL_ACTIVE;
    }
    bool done()
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    void join()
    {
        std::unique_lock lock(m_mutex);
        m_doneCv.wait(lock, [this] { return m_done; });
    }
    // True when the thread ended by the deadline.
    bool joinUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        return m_doneCv.wait_until(lock, deadline, [this] { return m_done; });
    }

    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    std::atomic<DWORD> id{0};
    HANDLE autoClose = nullptr;  // set before the thread starts; _beginthread only

private:
    bool m_done = false;  // guarded by m_mutex
    DWORD m_exitCode = STILL_ACTIVE;
    std::condition_variable m_doneCv;
};

// Constructed first on the thread, so destroyed after every other thread-local object
// of the thread: the thread counts as ended only when nothing of it runs any more.
struct ThreadEnd {
    explicit ThreadEnd(std::shared_ptr<ThreadObject> o) : object(std::move(o)) {}
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

    std::shared_ptr<ThreadObject> object;
    DWORD exitCode = kExitByException;
    ~ThreadEnd()
    {
        HANDLE h = object->autoClose;
        object->finish(exitCode);
        if (h)
            CloseHandle(h);
    }
};

thread_local std::optional<ThreadEnd> t_end;

void run(std::shared_ptr<ThreadObject> object, std::function<DWORD()> body)
{
    t_end.emplace(object);
    t_threadId = object->id.load();
    installWaiter(object->waiter);
    object.reset();
    DWORD code = kExitByException;
    try {
        code = body();
    } catch (const std::exception& e) {
        OutputDebugStringA((std::string("thread entry ended by an exception: ") + e.what()).c_str());
    } catch (...) {
        OutputDebugStringA("thread entry ended by an unknown exception");
    }
    t_end->exitCode = code;
}

HANDLE start(std::function<DWORD()> body, bool autoClose)
{
    auto object = std::make_shared<ThreadObject>();
    object->id = g_nextThreadId.fetch_add(1);
    HANDLE h = insertHandle(object);
    if (!h)
        return nullptr;
    if (autoClose)
        object->autoClose = h;
    try {
        std::thread(run, object, std::move(body)).detach();
    } catch (...) {
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return h;
}

std::shared_ptr<ThreadObject> threadObject(HANDLE h)
{
    auto object = lookupAs<ThreadObject>(h, KernelObject::Kind::Thread);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace
}  // namespace win::detail

uintptr_t _beginthread(void (*entry)(void*), unsigned, void* argument)
{
    if (!entry)
        return ~uintptr_t{0};
    HANDLE h = win::detail::start(
        [entry, argument]() -> DWORD {
            entry(argument);
            return 0;
        },
        true);
    return h ? reinterpret_cast<uintptr_t>(h) : ~uintptr_t{0};
}

uintptr_t _beginthreadex(void*, unsigned, unsigned (*entry)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId)
{
    if (!entry || initFlag != 0) {
        SetLastError(initFlag != 0 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE h = win::detail::start([entry, argument]() -> DWORD { return entry(argument); }, false);
    if (h && threadId) {
        if (auto object = win::detail::threadObject(h))
            *threadId = object->id.load();
    }
    return reinterpret_cast<uintptr_t>(h);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto object = win::detail::threadObject(thread);
    if (!object || !exitCode)
        return FALSE;
    *exitCode = object->exitCode();
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    if (win::detail::t_threadId == 0)
        win::detail::t_threadId = win::detail::g_nextThreadId.fetch_add(1);
    return win::detail::t_threadId;
}

namespace win {

bool abortThreadWaits(HANDLE thread)
{
    auto object = detail::threadObject(thread);
    if (!object || object->done())
        return false;
    detail::abortWaiter(*object->waiter);
    return true;
}

bool joinThread(HANDLE thread)
{
    auto object = detail::threadObject(thread);
    if (!object || object->id.load() == GetCurrentThreadId())
        return false;
    object->join();
    return true;
}

namespace {

constexpr DWORD kAckWaitMs = 1000;
constexpr DWORD kPollMs = 20;
constexpr int kMaxPolls = 51;

}  // namespace

StopReport stopThread(HANDLE thread, HANDLE wake, HANDLE ack)
{
    const auto start = std::chrono::steady_clock::now();
    StopReport report;
    // Held for the whole protocol, so the join below works even when the handle
    // closes itself as the thread ends.
    auto object = detail::threadObject(thread);
    if (!object)
        return report;

    DWORD code = 0;
    if (GetExitCodeThread(thread, &code) && code == STILL_ACTIVE) {
        report.wasRunning = true;
        SetEvent(wake);
        if (WaitForSingleObject(ack, kAckWaitMs) != WAIT_TIMEOUT) {
            report.acknowledged = true;
            // Up to 51 polls of 20 ms each, but a poll waits on the thread itself, so
            // the stop ends as soon as the worker does (a device table stops hundreds).
            while (report.polls < kMaxPolls) {
                const DWORD ended = WaitForSingleObject(thread, kPollMs);
                ++report.polls;
                if (ended == WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code) ||
                    code != STILL_ACTIVE)
                    break;
            }
        }
    }

    if (object->id.load() == GetCurrentThreadId())
        return report;  // a thread cannot wait for its own end
    if (!object->done()) {
        report.aborted = true;
        detail::abortWaiter(*object->waiter);
    }
    // The owner is never freed under a running thread, so the join has no bound. A worker
    // still running when the protocol's whole time (acknowledge wait and every poll) is
    // over is waited for all the same, and said so once.
    const auto protocolEnd =
        start + std::chrono::milliseconds(scaledMs(kAckWaitMs + kMaxPolls * kPollMs));
    if (!object->joinUntil(protocolEnd)) {
        OutputDebugStringA(("win::stopThread: thread " + std::to_string(object->id.load()) +
                            " still runs after the stop protocol; waiting for it to end")
                               .c_str());
        object->join();
    }
    report.joined = true;
    return report;
}

}  // namespace win
