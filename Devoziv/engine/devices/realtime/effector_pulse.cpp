#include "engine/devices/realtime/effector_pulse.h"

#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"

#include <memory>
#include <utility>

namespace engine {

EffectorPulse::EffectorPulse(eff* effector, std::string className, std::string failureText)
    : m_effector(effector), m_className(std::move(className)), m_failureText(std::move(failureText))
{
    startWorker();
}

EffectorPulse::~EffectorPulse()
{
    // A pulse in its first delay ends without switching; one in its second delay switches
    // off at once. Then the worker is stopped and joined.
    m_quitting = 1;
    wakeUp();
    stopWorker();
}

int EffectorPulse::activate(int32_t firstDelay, int32_t secondDelay, ErrorOut error)
{
    {
        CritSecLock guard(lock());
        m_firstDelay = firstDelay;
        m_secondDelay = secondDelay;
    }
    // The run uses the delays of the activation that was accepted; a refused one only
    // replaces the stored values.
    return postCommand(RUN, m_className + "::activate", m_className + " is busy", error, [&] {
        m_runFirstDelay = firstDelay;
        m_runSecondDelay = secondDelay;
    });
}

void EffectorPulse::setDieCheck(DieCheck check)
{
    CritSecLock guard(lock());
    m_dieCheck = std::move(check);
}

sysObj::CommandOutcome EffectorPulse::runCommand(int32_t code)
{
    switch (code) {
    case RUN:
        if (pulse() == 0)
            errSet(std::make_unique<EngineError>(this, 14003, m_failureText, 0));
        return ran("RUN", 1);
    case QUIT:
        return ran("QUIT", 1);
    default:
        errSet(std::make_unique<EngineError>(this, 1015, "wrong case = " + std::to_string(code), 0));
        return ran("WRONG", 1);
    }
}

int EffectorPulse::pulse()
{
    int32_t first, second;
    DieCheck dieCheck;
    {
        CritSecLock guard(lock());
        first = m_runFirstDelay;
        second = m_runSecondDelay;
        dieCheck = m_dieCheck;
    }
    objSleep(first);
    if (m_quitting)
        return 1;
    if (checkDie && dieCheck && !dieCheck()) {
        traceLog("Die isn't on PUTool!", 0);
        return 1;
    }
    if (!m_effector->valSet(1.0))
        return 0;
    if (!m_quitting)
        objSleep(second);
    return m_effector->valSet(0.0);
}

}  // namespace engine
