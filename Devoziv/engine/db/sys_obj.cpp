#include "engine/db/sys_obj.h"

#include "win/instant.h"
#include "win/thread.h"

#include <exception>

using engine::EngineError;
using engine::ErrorOut;

// Declared with the errors (engine/devices/core/engine_error.h); defined here, where the
// object's name can be read.
engine::ErrorSource::ErrorSource(const ::sysObj* object)
    : m_object(object), m_name(object ? object->getName().str() : std::string())
{
}

PT_REGISTER_CLASS(sysObj, PtObject, 100, 0)
    .String(&sysObj::m_name);

namespace engine {

ReadyEventGuard::~ReadyEventGuard()
{
    if (m_object && !m_dismissed)
        m_object->readyEvent()->set();
}

}  // namespace engine

namespace {

// The bits of sysObj::m_sleeping (isSleeping() is non-zero for either).
constexpr int32_t kPausing = 1;   // an objSleep pauses
constexpr int32_t kStopping = 2;  // stopWorker has stored the quit code

DWORD toWaitMs(int32_t timeOut)
{
    return timeOut == -1 ? INFINITE : static_cast<DWORD>(timeOut);
}

}  // namespace

sysObj::sysObj()
{
    buildRuntimeState();
}

sysObj::sysObj(DbCtor t)
    : PtObject(t),
      // A record is there from the start, so the error slot is never empty.
      m_error(std::make_unique<EngineError>(nullptr, 0, "sysObj creation", 1))
{
}

sysObj::~sysObj()
{
    // A derived destructor has stopped the worker already; this only catches a class
    // that forgot, so that the object is at least not freed under its thread.
    if (hasWorker())
        stopWorker();
}

void sysObj::buildRuntimeState()
{
    // Runs in the constructor or in Activate, while the database still holds the loaded
    // object back from every other thread: no lock is needed, and taking m_lock here
    // (under the database's lock) would order it against threads that hold m_lock and
    // then load through the database.
    m_initialised = 0;
    m_sleeping = 0;
    m_blocked = 0;
    m_commandPending = false;
    m_error = std::make_unique<EngineError>(nullptr, 0, "sysObj creation", 1);
    m_sleepEvent = engine::EventHandle(TRUE, TRUE);
    m_thread = nullptr;
    m_readyEvent = engine::EventHandle(TRUE, TRUE);
    m_wakeEvent = engine::EventHandle(FALSE, FALSE);
    m_ackEvent = engine::EventHandle(FALSE, FALSE);
    m_sleepEvent.reset();
    m_wakeEvent.reset();
    m_readyEvent.set();
    m_heldWake = std::make_shared<win::HeldWake>(m_wakeEvent.handle());
    (void)win::linkHeldWake(m_readyEvent.handle(), m_heldWake);
}

void sysObj::Activate()
{
    PtObject::Activate();
    buildRuntimeState();
    startWorkerThreadAfterLoad();
}

int sysObj::init(int32_t /*arg*/)
{
    m_initialised = 1;
    return errClear();
}

int sysObj::wt(int32_t timeOut, ErrorOut error)
{
    if (timeOut < 0 && timeOut != -1)
        return refuse(std::make_unique<EngineError>(this, 1001, "sysObj::wt()", "timOut",
                                                    "invalid time-out value", 0),
                      error);
    if (isErr()) {
        if (error)
            *error = errCopy();
        return 0;
    }
    if (timeOut != 0)
        waiterRunsPendingCommand();
    const int signalled = m_readyEvent.wait(toWaitMs(timeOut));
    if (isErr()) {
        if (error)
            *error = errCopy();
        return 0;
    }
    if (signalled)
        return 1;
    auto timedOut = std::make_unique<EngineError>(this, 1005, "sysObj::wt()", "timOut",
                                                  "time-out occured", 0);
    if (error)
        *error = std::move(timedOut);
    else
        errSet(std::move(timedOut));
    return 0;
}

int sysObj::isInit()
{
    return m_initialised.load();
}

int sysObj::isOk()
{
    engine::CritSecLock guard(m_lock);
    return m_error->code() == 0 ? 1 : 0;
}

int sysObj::isErr()
{
    engine::CritSecLock guard(m_lock);
    return isOk() ? 0 : 1;
}

int sysObj::errClear()
{
    engine::CritSecLock guard(m_lock);
    if (m_error->code() != 0)
        m_error = std::make_unique<EngineError>(nullptr, 0, "sysObj::errClear()", 1);
    return 1;
}

int sysObj::errSet(EngineError* record)
{
    std::unique_ptr<EngineError> owned(record);
    if (!owned)
        return 0;  // the slot is never left empty
    engine::CritSecLock guard(m_lock);
    m_error = std::move(owned);
    return 1;
}

engine::EventHandle* sysObj::readyEvent()
{
    return &m_readyEvent;
}

std::unique_ptr<EngineError> sysObj::errCopy()
{
    engine::CritSecLock guard(m_lock);
    return m_error->clone();
}

int sysObj::isBusy()
{
    return m_readyEvent.wait(0) ? 0 : 1;
}

int sysObj::objSleep(int32_t timeOut, ErrorOut error)
{
    if (timeOut < 0)
        return refuse(std::make_unique<EngineError>(this, 1010, "sysObj::objSleep()", "timeOut",
                                                    "time out parameter is invalid!", 0),
                      error);
    // m_sleeping: kPausing while a pause runs, kStopping once stopWorker has stored the
    // quit code. A stop that comes before the pause begins is seen here; one that comes
    // later finds kPausing set and wakes the pause.
    int32_t state = m_sleeping.load();
    do {
        if (state & kPausing)
            return refuse(std::make_unique<EngineError>(this, 1010, "sysObj::objSleep()",
                                                        " Object is already sleeping!", 0),
                          error);
    } while (!m_sleeping.compare_exchange_weak(state, state | kPausing));
    if (!win::instantMode() && !(state & kStopping))  // a benchmark's instant mode: no time
        m_sleepEvent.wait(toWaitMs(timeOut));
    m_sleeping.fetch_and(~kPausing);
    m_sleepEvent.reset();
    return 1;
}

int sysObj::wakeUp()
{
    if (m_sleeping.load() & kPausing)
        m_sleepEvent.set();
    return 1;
}

int sysObj::Blocking(ErrorOut error)
{
    engine::CritSecLock guard(m_lock);
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "sysObj::Blocking()", 0), error);
    m_blocked = 1;
    return 1;
}

int sysObj::unblock()
{
    engine::CritSecLock guard(m_lock);
    m_blocked = 0;
    return 1;
}

int sysObj::isBlocked()
{
    engine::CritSecLock guard(m_lock);
    return m_blocked;
}

int sysObj::startThread(void (*entry)(void*))
{
    m_sleeping.fetch_and(~kStopping);
    m_sleepEvent.reset();
    const uintptr_t h = _beginthread(entry, 0, this);
    if (h == ~uintptr_t{0} || h == 0) {
        EngineError(this, 1025, "sysObj::startThread()", "worker thread not started", 0);
        return 0;
    }
    m_thread = reinterpret_cast<HANDLE>(h);
    return 1;
}

int sysObj::stopThread()
{
    if (!m_thread)
        return 1;
    win::stopThread(m_thread, m_wakeEvent.handle(), m_ackEvent.handle());
    m_thread = nullptr;
    return 1;
}

bool sysObj::hasWorker() const
{
    return m_thread != nullptr;
}

int sysObj::stopWorker()
{
    if (!m_thread)
        return 1;
    // A command whose wake is still held back was never offered to the worker: it runs
    // here, as the woken worker would have run it before the stop.
    if (m_heldWake && m_heldWake->take())
        (void)runPendingCommand(false);
    bool dropped = false;
    int32_t droppedCode = 0;
    {
        engine::CritSecLock guard(m_lock);
        // Decided under the lock: either the worker has taken the command already, or
        // the quit code replaces it and the worker never runs it.
        dropped = m_commandPending && m_command != quitCode();
        droppedCode = m_command;
        m_command = quitCode();
        m_commandPending = true;
    }
    if (dropped)
        commandDropped(droppedCode);
    // Only now that the quit code is stored: a worker woken earlier could pause again.
    m_sleeping.fetch_or(kStopping);
    m_sleepEvent.set();
    return stopThread();
}

void sysObj::wakeForCommand(int32_t code)
{
    if (win::instantMode() && m_heldWake && code != quitCode() && !m_notifyCommandEnded &&
        waiterMayRunCommand(code))
        m_heldWake->hold();
    else
        m_wakeEvent.set();
}

void sysObj::wakeWorker(int32_t code)
{
    {
        engine::CritSecLock guard(m_lock);
        m_command = code;
        m_commandPending = true;
    }
    // Set once the command is pending (after the lock, so the woken worker does not block
    // on it): a worker that consumes the wake finds the command, or finds it already taken
    // by the pass of an earlier wake and skips.
    m_wakeEvent.set();
}

void sysObj::wakeWorker()
{
    {
        engine::CritSecLock guard(m_lock);
        m_commandPending = true;
    }
    m_wakeEvent.set();
}

int32_t sysObj::commandCode()
{
    engine::CritSecLock guard(m_lock);
    return m_command;
}

bool sysObj::takeCommand(int32_t& code)
{
    engine::CritSecLock guard(m_lock);
    if (!m_commandPending)
        return false;
    m_commandPending = false;
    code = m_command;
    return true;
}

int sysObj::refuse(std::unique_ptr<EngineError> record, ErrorOut error)
{
    if (error)
        *error = std::move(record);
    return 0;
}

void sysObj::runTakenCommand(int32_t code)
{
    CommandOutcome outcome;
    std::string failure;
    try {
        outcome = runCommand(code);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (!failure.empty()) {
        // Nothing leaves the pass: the command counts as failed.
        errSet(std::make_unique<EngineError>(
            this, 2, commandClassName() + "::" + std::to_string(code), failure, 0));
    } else if (outcome.known && outcome.result == 0) {
        errSet(std::make_unique<EngineError>(this, 2, commandClassName() + "::" + outcome.name, 0));
    }
}

bool sysObj::runPendingCommandHere()
{
    return runPendingCommand(false);
}

void sysObj::waiterRunsPendingCommand()
{
    // In instant mode nothing of the command takes time, and the hand-off to the worker
    // and back would cost two thread switches.
    if (win::instantMode())
        (void)runPendingCommand(true);
}

bool sysObj::runPendingCommand(bool waiter)
{
    int32_t code = 0;
    {
        engine::CritSecLock guard(m_lock);
        // The quit code ends the worker, and commandEnded runs on the worker only.
        if (!m_commandPending || m_command == quitCode() || m_notifyCommandEnded ||
            (waiter && !waiterMayRunCommand(m_command)))
            return false;
        m_commandPending = false;
        code = m_command;
    }
    // Taken here: a wake held back for it is no longer needed.
    if (m_heldWake)
        (void)m_heldWake->take();
    runTakenCommand(code);
    m_readyEvent.set();
    return true;
}

void sysObj::workerEntry(void* self)
{
    static_cast<sysObj*>(self)->workerLoop();
}

void sysObj::workerLoop()
{
    InitPOETThread();
    for (;;) {
        // A failed wait means the thread's waits were aborted by the stop protocol.
        if (!m_wakeEvent.wait(INFINITE))
            break;
        // One pass per posted command: a wake whose command is already taken (by an earlier
        // pass, or by a caller that ran it itself) finds nothing pending and runs nothing.
        int32_t code = 0;
        if (!takeCommand(code))
            continue;
        runTakenCommand(code);
        // Decided before the ready event is set: a caller woken by it may destroy the
        // object at once, so nothing of the object is read after the set.
        const bool quit = code == quitCode();
        const bool notify = m_notifyCommandEnded;
        m_readyEvent.set();
        if (quit)
            break;
        // Only for objects that join this thread before anything of them goes.
        if (notify)
            commandEnded(code);
    }
    m_ackEvent.set();
    DeinitPOETThread();
}
