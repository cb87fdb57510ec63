/*
 * Shared behaviour of the outputs: a settling pause or a repetitive switch is posted as a command,
 * the worker carries it out in runCommand, and wtSettled waits for its end. The value and the
 * first-write flag belong to the object lock. The switch's delay and stop flag are atomics, so
 * they can change while the switch runs.
 */
#include "engine/devices/io/effector.h"

#include "comrt/binding.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"

#include "win/instant.h"

#include <cmath>

using engine::EngineError;
using engine::ErrorOut;

namespace {

// How far past its settling time a write may end before wtSettled gives up.
constexpr int32_t kSettledBoundMs = 30000;

}  // namespace

PT_REGISTER_CLASS(eff, sysObj, 124, 2)
    .Int(&eff::m_settlingTime)
    .Double(&eff::m_minVal)
    .Double(&eff::m_maxVal)
    .Double(&eff::m_calibrationSlope)
    .Double(&eff::m_calibrationOffset)
    .Double(&eff::m_defaultValue)
    .Embedded(&eff::m_generalParList)
    .String(&eff::m_ScriptName)
    .Int(&eff::m_switchDelay)
    .Flag(&eff::m_switchStop)
    .Enum(&eff::m_type);

int32_t truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    // Casting a double outside the int range is undefined, so such values are clamped first: 3e9
    // gives 2147483647.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

eff::eff()
{
    startWorker();
    engine::CLogFile::debug("eff::eff create hardware effector Thread from c-tor");
}

// Starts no worker itself; Activate does that.
eff::eff(DbCtor t) : sysObj(t) {}

eff::~eff()
{
    stopEffWorker();
    m_events.signalStop();
}

IEff* eff::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IEff>>(CLSID_Eff).getProxy(this);
}

void eff::stopEffWorker()
{
    // Set before the wake-up, so that a switch roused from its pause sees it, finishes its pair
    // without sleeping and ends.
    m_quitting = true;
    wakeUp();
    stopWorker();
}

void eff::Activate()
{
    sysObj::Activate();
    // Cleared before the worker starts; left set, it would skip the settling pauses and end a
    // switch before its first toggle.
    m_quitting = false;
    startWorker();
    engine::CritSecLock guard(lock());
    m_firstSet = 1;
    m_value = 0.0;
}

int eff::init(int32_t arg)
{
    if (isInit())
        return 1;
    sysObj::init(arg);
    valSet(m_defaultValue);
    engine::traceLog("eff::init - " + getName().str(), INFORMATION);
    return 1;
}

double eff::valGet(ErrorOut)
{
    engine::CritSecLock guard(lock());
    return m_value;
}

double eff::rawValGet(ErrorOut)
{
    engine::CritSecLock guard(lock());
    return m_value;
}

int eff::wtSettled(ErrorOut error)
{
    // With the default settling time of 50 ms the wait is bounded by 30050 ms.
    return wt(effectiveSettlingTime() + kSettledBoundMs, error);
}

int eff::startRepetitiveSwitch(int32_t delay, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    // Stored even when the start is then refused, so a call during a running switch changes the
    // pause after its next toggle.
    std::atomic_ref<int32_t>(m_switchDelay).store(delay);
    std::atomic_ref<int32_t>(m_switchStop).store(0);
    if (isBlocked())
        return refuse(std::make_unique<EngineError>(this, 1009, "eff::startRepetitiveSwitch()",
                                                    "Eff is blocked", 0),
                      error);
    return postCommand(START_REPITATIVE_SWITCH, "eff::startRepetitiveSwitch()", "Eff is busy", error);
}

int eff::stopRepetitiveSwitch()
{
    // The switch tests this between pairs: stopped after going from 0 to 1, it still returns to 0
    // before it ends.
    std::atomic_ref<int32_t>(m_switchStop).store(1);
    return 1;
}

int32_t eff::eventFor(double written)
{
    // A written 0.5 is off for a digital output and on for an analog one.
    if (type() == IO_TYPE_DIGITAL)
        return truncToInt(written) != 0 ? EffectorOn : EffectorOff;
    return written != 0.0 ? EffectorOn : EffectorOff;
}

int eff::settle(const char* operation, const char* busyText, ErrorOut error)
{
    // In instant mode the settling takes no time: no command is handed to the worker
    // only to end at once.
    if (effectiveSettlingTime() != 0 && !win::instantMode())
        return postCommand(SETTLE, operation, busyText, error);
    return 1;
}

sysObj::CommandOutcome eff::runCommand(int32_t code)
{
    switch (code) {
    case SETTLE:
        // Tested when the pause begins, as a stop may have come since the command was posted.
        if (!quitting() && !win::instantMode())
            objSleep(effectiveSettlingTime());
        return ran("SETTLE", 1);
    case START_REPITATIVE_SWITCH:
        return ran("START_REPITATIVE_SWITCH", repetitiveSwitch());
    }
    return unknownCommand();
}

double eff::calibrationSlope()
{
    return lockedGet(m_calibrationSlope);
}
void eff::setCalibrationSlope(double v)
{
    lockedSet(m_calibrationSlope, v);
}
double eff::calibrationOffset()
{
    return lockedGet(m_calibrationOffset);
}
void eff::setCalibrationOffset(double v)
{
    lockedSet(m_calibrationOffset, v);
}
IOType eff::type()
{
    return lockedGet(m_type);
}
void eff::setType(IOType t)
{
    lockedSet(m_type, t);
}
