#pragma once
// The machine object base: a persistent object (its name is its only stored member) with
// a worker thread, a command protocol, an error record, a ready event that callers wait
// on, an interruptible sleep and a block flag. Every axis, sensor, effector, station,
// camera, the bond head, the bonder and the application controller derive from it.
//
// Writing a machine object
// ------------------------
// A command is a pair: a public operation, called on the caller's thread, that posts a
// command code, and a private half run on the object's worker thread.
//
//     class Feeder : public sysObj {
//         PT_CLASS(Feeder, 300)
//     public:
//         Feeder() { startWorker(); }                      // new object: worker now
//         explicit Feeder(DbCtor t) : sysObj(t) {}
//         ~Feeder() override { stopWorker(); }             // first thing, always
//         void Activate() override { sysObj::Activate(); /* bind devices */ startWorker(); }
//
//         // Refused with 1002 "Feeder is busy" while a command runs; 1 when posted.
//         int advance(int32_t steps, engine::ErrorOut error = nullptr)
//         {
//             return postCommand(ADVANCE, "Feeder::advance", "Feeder is busy", error,
//                                [&] { m_steps = steps; });   // arguments, under the lock
//         }
//
//     private:
//         enum : int32_t { ADVANCE = 1, DESTRUCT = 6 };
//         int32_t quitCode() const override { return DESTRUCT; }
//         std::string commandClassName() const override { return "Feeder"; }
//         CommandOutcome runCommand(int32_t code) override
//         {
//             switch (code) {
//             case ADVANCE: return ran("ADVANCE", privateAdvance());
//             }
//             return unknownCommand();                     // other codes do nothing
//         }
//         int privateAdvance();                            // 1 done, 0 failed
//         int32_t m_steps = 0;                             // guarded by lock()
//     };
//
// The caller waits with wt(timeOut) and then tests isOk() or takes errCopy(). A private
// half that returns 0 leaves the error "ERROR 2 ... OPERATION: Feeder::ADVANCE" on the
// object until the next accepted command, errClear or init.
//
// Stopping: the most-derived destructor calls stopWorker() before anything of the
// object goes: it stores the quit code, wakes the worker, waits up to 1000 ms for its
// acknowledge, polls its end every 20 ms (at most 51 times) and, whatever happened,
// joins the thread (aborting its waits if it is still inside a long command), so the
// object is never freed under a running worker. Calling it again is harmless.
//
// A command posted but not yet taken by the worker when the stop comes is dropped (the
// quit code replaces it): commandDropped(code) then runs on the stopping thread, outside
// the object lock and before the worker is woken, and gives back whatever the public half
// claimed for the command (blocked devices, say).

#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/event_handle.h"
#include "odb/schema.h"
#include "win/sync.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

class sysObj;

namespace engine {

// Sets the object's ready event when the scope ends, unless dismissed: a command that
// fails while it is being posted leaves its object idle rather than busy forever.
class ReadyEventGuard {
public:
    explicit ReadyEventGuard(::sysObj* object) : m_object(object) {}
    ~ReadyEventGuard();
    ReadyEventGuard(const ReadyEventGuard&) = delete;
    ReadyEventGuard& operator=(const ReadyEventGuard&) = delete;
    void dismiss() { m_dismissed = true; }

private:
    ::sysObj* m_object;
    bool m_dismissed = false;
};

// A copy of an object takes its own hold on each device its source holds (null stays null).
template <class Device>
Device* sharedDevice(Device* device)
{
    if (device)
        device->Remember();
    return device;
}

}  // namespace engine

class sysObj : public PtObject {
    PT_CLASS(sysObj, 100)
public:
    // A new object: idle (ready event set), not initialised, not in error, no worker.
    sysObj();
    // An object about to be read from the database; Activate completes it.
    explicit sysObj(DbCtor t);
    // Safety net only: a derived class stops its worker in its own destructor.
    ~sysObj() override;
    sysObj(const sysObj&) = delete;
    sysObj& operator=(const sysObj&) = delete;

    // After a load: the same run-time state as a new object (fresh events, no error, flags
    // cleared), then startWorkerThreadAfterLoad. Derived classes call this first.
    void Activate() override;

    // --- Error state (under the object lock) --------------------------------------------
    // Sets the initialised flag and clears the error; the argument is not used here.
    virtual int init(int32_t arg = 0);
    // Waits for the end of the running command. timeOut in ms: -1 none, 0 one test; other
    // negative values are refused (1001). 0 when the object is or becomes in error (a
    // copy of its error to `error`) or on time-out: 1005 to `error` when given, otherwise
    // it becomes the object's own error. 1 when the object became ready without error.
    virtual int wt(int32_t timeOut, engine::ErrorOut error = nullptr);
    virtual int isInit();
    virtual int isOk();
    virtual int isErr();
    // Replaces a non-zero error with a silent code-0 record.
    virtual int errClear();
    // Installs the record as the current error (owned from now on).
    virtual int errSet(engine::EngineError* record);
    virtual engine::EventHandle* readyEvent();

    // The machine options changed (Equipment::changeParlist): a member that depends on them
    // renews what it keeps (its parameters or settings). Nothing by default.
    virtual void optionsChanged() {}

    int errSet(std::unique_ptr<engine::EngineError> record) { return errSet(record.release()); }
    // A copy of the current error, owned by the caller.
    std::unique_ptr<engine::EngineError> errCopy();

    // --- Busy, sleep, block ---------------------------------------------------------------
    // 1 while a command runs (ready event not set).
    int isBusy();
    // Pauses the calling thread for timeOut ms or until wakeUp. Refused (1010) for any
    // negative time-out and while another objSleep of this object runs.
    int objSleep(int32_t timeOut, engine::ErrorOut error = nullptr);
    int wakeUp();
    // 1 while an objSleep of this object pauses.
    int isSleeping() const { return m_sleeping.load(); }
    // Refused with 1002 while busy; derived objects refuse motion while blocked.
    int Blocking(engine::ErrorOut error = nullptr);
    int unblock();
    int isBlocked();

    PtString getName() const { return m_name; }
    void setName(const PtString& name) { m_name = name; }

    // --- Worker thread --------------------------------------------------------------------
    // Starts a thread running entry(this). 1 when it runs, 0 (and an error line) when it
    // could not be started.
    int startThread(void (*entry)(void*));
    // Wakes the worker (after the caller stored its quit code), waits for it as described
    // above and joins it. 1 always; at once when no thread runs.
    int stopThread();
    // True while a worker thread of this object runs.
    bool hasWorker() const;

protected:
    // What one pass of the worker did with a command code.
    struct CommandOutcome {
        bool known = false;       // a private half exists for the code
        int result = 1;           // its result: 1 done, 0 failed
        const char* name = "";    // the command's name in capitals, for the error text
    };
    static CommandOutcome ran(const char* name, int result) { return {true, result, name}; }
    static CommandOutcome unknownCommand() { return {}; }

    // The command protocol. Under the lock: refuses with 1002 (operation, busyText) while
    // busy; otherwise runs store() (copy the arguments into the object's fields), posts
    // the code, marks the object busy, clears its error and wakes the worker.
    template <class Store>
    int postCommand(int32_t code, const std::string& operation, const std::string& busyText,
                    engine::ErrorOut error, Store&& store)
    {
        {
            engine::CritSecLock guard(m_lock);
            if (isBusy())
                return refuse(std::make_unique<engine::EngineError>(this, 1002, operation, busyText, 0),
                              error);
            std::forward<Store>(store)();
            m_command = code;
            m_commandPending = true;
            m_readyEvent.reset();
            engine::ReadyEventGuard ready(this);
            errClear();
            ready.dismiss();
        }
        // After the lock, so the woken worker does not block on it at once.
        wakeForCommand(code);
        return 1;
    }
    int postCommand(int32_t code, const std::string& operation, const std::string& busyText,
                    engine::ErrorOut error = nullptr)
    {
        return postCommand(code, operation, busyText, error, [] {});
    }

    // Stores the code and wakes the worker, with no busy test: for a public half that has
    // already marked the object busy itself (reset the ready event, armed its guard).
    void wakeWorker(int32_t code);

    // Runs the posted command on the calling thread instead of the worker, for a caller
    // that would only wait for it: takes it as the worker would and ends with the ready
    // event. False (nothing run) when no command is pending (the worker has it, say), for
    // the quit code, and for an object that asked for commandEnded.
    bool runPendingCommandHere();

    // Starts the standard worker loop (workerLoop) on its own thread.
    int startWorker() { return startThread(&sysObj::workerEntry); }
    // Asks for a pass with the current code without marking the object busy: a worker that
    // watches something of its own (an input) starts a pass with it.
    void wakeWorker();
    // Stores the quit code and stops the worker (stopThread).
    int stopWorker();

    // Whether, in instant mode, a caller waiting in wt() may run the posted command on its
    // own thread while the worker has not taken it (runPendingCommandHere): for commands
    // that need nothing of the worker's thread. No by default.
    virtual bool waiterMayRunCommand(int32_t /*code*/) const { return false; }
    // What wt() does before it waits: in instant mode, runs a pending command here that
    // waiterMayRunCommand allows. For a class's own wait for the end of a command.
    void waiterRunsPendingCommand();

    // Hooks of the worker loop, supplied by the derived class.
    virtual int32_t quitCode() const { return -1; }
    // A posted command the worker never took, dropped by stopWorker; called from the
    // most-derived destructor's stopWorker, so the derived class's override runs.
    virtual void commandDropped(int32_t /*code*/) {}
    virtual CommandOutcome runCommand(int32_t /*code*/) { return unknownCommand(); }
    // The class part of a failed command's operation text ("BHead" in "BHead::BOND").
    virtual std::string commandClassName() const { return "sysObj"; }

    // The worker procedure: database thread context, then wake / run / ready passes until
    // the quit code (or until the thread's waits are aborted), then the acknowledge. A pass
    // runs only for a pending command and takes it, so each posted command runs once.
    void workerLoop();

    // Where a loaded machine object may start its worker thread (end of Activate).
    virtual void startWorkerThreadAfterLoad() {}

    // Asks the worker to call commandEnded after each pass that ran a command other than
    // the quit code, once the ready event is set. Only for a class whose destructor stops
    // its worker before anything of it goes (a waiter woken by the ready event may be
    // destroying it). Call in the constructors, before the worker starts.
    void notifyCommandEnded() { m_notifyCommandEnded = true; }
    // Runs on the worker after the ready event of the pass was set.
    virtual void commandEnded(int32_t /*code*/) {}

    // Hands a refusal record to `error` (or lets it go; it was logged when built); 0.
    static int refuse(std::unique_ptr<engine::EngineError> record, engine::ErrorOut error);

    CRITICAL_SECTION& lock() { return m_lock; }
    // A member read or written under the object lock, for plain accessors.
    template <class T>
    T lockedGet(const T& member)
    {
        engine::CritSecLock guard(m_lock);
        return member;
    }
    template <class T, class U>
    void lockedSet(T& member, U&& value)
    {
        engine::CritSecLock guard(m_lock);
        member = std::forward<U>(value);
    }
    int32_t commandCode();
    // Marks the object initialised or not, leaving its error alone (a device's own run
    // that clears the flag at its start and sets it only on success).
    void setInitialised(int32_t on) { m_initialised = on ? 1 : 0; }

private:
    static void workerEntry(void* self);
    // Wakes the worker for a posted command. In instant mode, for a command a waiter may
    // run itself, the wake is held back instead (win::HeldWake): the caller's wt() then
    // runs it, and anything else that may need the worker (a wait or poll on the ready
    // event, the posting thread's next block or end, the stop) gives the wake.
    void wakeForCommand(int32_t code);
    // The worker's take of the pending command at the start of a pass: false (and nothing
    // taken) when no command is pending.
    bool takeCommand(int32_t& code);
    // One command's private half, with its failure (result 0 or an exception) recorded
    // as the object's error.
    void runTakenCommand(int32_t code);
    // runPendingCommandHere; for a waiter, only a command waiterMayRunCommand allows.
    bool runPendingCommand(bool waiter);
    void buildRuntimeState();

    std::unique_ptr<engine::EngineError> m_error;  // never null; code 0: no error
    engine::EventHandle m_readyEvent;              // manual reset; set = idle
    engine::EventHandle m_sleepEvent;              // manual reset
    win::CriticalSection m_lock;                   // re-entrant object lock
    std::atomic<int32_t> m_initialised{0};
    std::atomic<int32_t> m_sleeping{0};
    int32_t m_blocked = 0;                         // under m_lock

public:
    PtString m_name;  // persistent

private:
    engine::EventHandle m_wakeEvent;  // auto reset
    engine::EventHandle m_ackEvent;   // auto reset
    std::shared_ptr<win::HeldWake> m_heldWake;  // the worker's wake, linked to the ready event
    HANDLE m_thread = nullptr;
    int32_t m_command = 0;            // under m_lock
    bool m_commandPending = false;    // under m_lock: posted, not yet taken by the worker
    bool m_notifyCommandEnded = false;  // set before the worker starts, read by it
};

using sysObjQuery = PtQueryOf<sysObj>;

// On-demand reference to a machine object: names it without loading it.
class sysObjOnDemand : public PtOnDemandOf<sysObj, 188> {
public:
    using PtOnDemandOf::PtOnDemandOf;
    // Clears obj, loads the object and hands it out held when the result is 0.
    int Get(sysObj*& obj, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1)
    {
        return PtOnDemandOf::Get(obj, lock, watch);
    }
};
