/*
 * Common part of the real-time processes: busy checks, the worker's dispatch and the waits.
 * execute marks the object busy and calls the derived start; for a worker process that posts RUN,
 * and runCommand calls run and records a failure.
 */
#include "engine/devices/realtime/rt_proc.h"

#include "engine/devices/io/hw_binding.h"

#include <cmath>
#include <memory>
#include <string>

namespace engine {

int32_t intParameterValue(ParList& list, const std::string& name)
{
    const HeldParameter p = findParameter(list, name);
    // Tested before the cast, which is undefined for values that do not fit: 3.9 gives 3,
    // 3000000000.0 gives 0.
    if (!p || !std::isfinite(p->m_value) || p->m_value > 2147483647.0 || p->m_value < -2147483648.0)
        return 0;
    return static_cast<int32_t>(p->m_value);
}

int waitPhaseOrReady(const EventHandle& phase, sysObj& object, int32_t timeOut)
{
    const HANDLE handles[2] = {phase.handle(), object.readyEvent()->handle()};
    // The lowest signalled index wins, so a run that reached the phase and has also ended gives 1.
    // A time-out of -1 becomes INFINITE, and a failed wait gives 0 like a time-out.
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(timeOut));
    if (r == WAIT_OBJECT_0)
        return 1;
    if (r == WAIT_OBJECT_0 + 1)
        return 2;
    return 0;
}

}  // namespace engine

using engine::EngineError;

int rtProc::ParSet(int32_t type, double value, engine::ErrorOut error)
{
    // Held over both the test and the change, so execute cannot start a run in between. parSet may
    // take the same lock again, which therefore has to be recursive.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "rtProc::ParSet()", "object is busy", 0),
                      error);
    return parSet(type, value);
}

int rtProc::execute(engine::ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "rtProc::execute()", "object is busy", 0),
                      error);
    // Reset before start, because a fast worker could finish first and a later reset would wipe
    // out its end.
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    errClear();
    if (!start(error))
        return 0;  // the guard sets the ready event again
    // From here the end of the run sets the ready event, not the guard.
    ready.dismiss();
    return 1;
}

// Has no busy test, so values can also be read during a run.
int rtProc::parGetLocked(int32_t type, double& value)
{
    engine::CritSecLock guard(lock());
    return parGet(type, value);
}

int rtProc::auxSetLocked(int32_t a, int32_t b, int32_t c)
{
    engine::CritSecLock guard(lock());
    return aux(a, b, c);
}

rtProcThr::rtProcThr()
{
    startWorker();
}

rtProcThr::~rtProcThr()
{
    stopWorker();
}

sysObj::CommandOutcome rtProcThr::runCommand(int32_t code)
{
    switch (code) {
    case RUN:
        if (run(5) == 0)
            errSet(std::make_unique<EngineError>(this, 14003, "Real Time procces failed!", 0));
        return ran("RUN", 1);
    case QUIT:
        return ran("QUIT", 1);
    default:
        errSet(std::make_unique<EngineError>(this, 1015, "wrong case = " + std::to_string(code), 0));
        return ran("WRONG", 1);
    }
}

namespace engine {

int waitForDevice(sysObj& device, int32_t timeOut, const std::function<bool()>& stopping)
{
    std::unique_ptr<EngineError> error;
    if (device.wt(timeOut, &error))
        return 1;
    // A device already in error keeps its own record; only a time-out is new here.
    if (error && error->code() == 1005 && !(stopping && stopping()))
        device.errSet(std::move(error));
    return 0;
}

}  // namespace engine
