// The valves and sensors the bonder switches itself: set an output, wait until it has
// taken effect. 1 done, 0 failed; the devices keep their own errors. An operation whose
// device the factory did not provide refuses with 1022 and does nothing.

#include "engine/db/bonder.h"
#include "engine/db/station_devices.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

namespace {

constexpr int32_t kNoDevice = 1022;
constexpr int32_t kDeviceWait = 30000;
constexpr int32_t kSensorWait = 100000;
// A write keeps its effector busy for the settling time. The wait is for the effector's
// own end, bounded well past that: a fixed settling time + 100 ms runs out when the
// effector's worker is held up under load, and fails a valve that switched.
constexpr int32_t kSettledBound = 30000;

bool waitSettled(eff* effector) { return effector->wt(effector->settlingTime() + kSettledBound) != 0; }

// An output still settling from its previous write (at start-up, or a switch just before)
// refuses a new value: let it settle first. The write alone decides the result.
bool settledSet(eff* effector, double value)
{
    (void)effector->wt(kDeviceWait);
    return effector->valSet(value);
}

}  // namespace

int Bonder::missingDevice(const char* operation)
{
    engine::EngineError(engine::ErrorSource(this), kNoDevice, operation, "the machine has no such device", 0);
    return 0;
}

int Bonder::switchVacuumAndWait(bool on, eff* effector, sensor* input, const char* operation)
{
    if (!effector || !input)
        return missingDevice(operation);
    if (!settledSet(effector, on ? 1.0 : 0.0))
        return 0;
    if (!waitSettled(effector))
        return 0;
    return on ? input->wtOn(kSensorWait) : input->wtOff(kSensorWait);
}

int Bonder::setPUSVacuum(bool on)
{
    return switchVacuumAndWait(on, m_pusVacuumEff, m_pusVacuumSen, "Bonder::setPUSVacuum");
}

int Bonder::setWHVacuum(bool on)
{
    if (!m_whVacuumEff)
        return missingDevice("Bonder::setWHVacuum");
    if (!settledSet(m_whVacuumEff, on ? 1.0 : 0.0))
        return 0;
    return m_whVacuumEff->wt(kDeviceWait) ? 1 : 0;
}

int Bonder::setWHAir(bool on)
{
    if (!m_whAirEff)
        return missingDevice("Bonder::setWHAir");
    return settledSet(m_whAirEff, on ? 1.0 : 0.0) ? 1 : 0;
}

int Bonder::setPreciserVacuum(bool on)
{
    if (!m_preciserVacuumEff)
        return missingDevice("Bonder::setPreciserVacuum");
    if (!settledSet(m_preciserVacuumEff, on ? 1.0 : 0.0))
        return 0;
    return m_preciserVacuumEff->wt(kDeviceWait) ? 1 : 0;
}

// A refused command (the preciser busy) is not looked at: the wait decides.
int Bonder::switchPreciser(bool on)
{
    if (!m_preciser)
        return missingDevice("Bonder::switchPreciser");
    if (on)
        (void)m_preciser->PreciserOn();
    else
        (void)m_preciser->PreciserOff();
    return m_preciser->wt(kDeviceWait) ? 1 : 0;
}

// Down (true) writes 0.0, up 1.0: the effector's 1.0 is the raised stretcher.
int Bonder::setWaferStretcher(bool down)
{
    if (!m_waferStretcherEff)
        return missingDevice("Bonder::setWaferStretcher");
    if (!settledSet(m_waferStretcherEff, down ? 0.0 : 1.0))
        return 0;
    return waitSettled(m_waferStretcherEff) ? 1 : 0;
}

int Bonder::isWHVacuumOn() { return m_whVacuumSen ? m_whVacuumSen->isOn() : 0; }
int Bonder::isPUSVacuumOn() { return m_pusVacuumSen ? m_pusVacuumSen->isOn() : 0; }
int Bonder::getWaferStretcher()
{
    return m_waferStretcherEff ? static_cast<int>(m_waferStretcherEff->valGet()) : 0;
}
