/*
 * Registers the stored members of three station classes and builds flipper and fluxer copies that
 * share the source's devices. A copy starts without a worker; its holds last until init or
 * initialize binds the current devices.
 */
#include "engine/db/station_devices.h"

#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

// Members are stored in this order; the device pointers are not listed, so a loaded flipper starts
// with them null.
PT_REGISTER_CLASS(Flipper, sysObj, 203, 2)
    .Int(&Flipper::m_pulseNumber)
    .Int(&Flipper::m_pulsePeriod)
    .Int(&Flipper::m_nCompensationPulses)
    .Int(&Flipper::m_airPuffTime)
    .Int(&Flipper::m_nRotationPause);

PT_REGISTER_CLASS(Fluxer, sysObj, 206, 0)
    .Int(&Fluxer::m_pulseNumber)
    .Int(&Fluxer::m_pulsePeriod);

PT_REGISTER_CLASS(Preciser, sysObj, 221, 0);

void Flipper::Activate()
{
    sysObj::Activate();  // no simulator until init binds the devices
}

namespace {

// The copy takes its own hold on each device the source holds.
template <class Device>
Device* sharedDevice(Device* device)
{
    if (device)
        device->Remember();
    return device;
}

}  // namespace

Flipper::Flipper(Flipper& source) : sysObj()
{
    setName(source.getName());
    // Held until the constructor ends, so each device pointer is read and remembered under the
    // lock that guards it.
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
    // The compensation pulses and rotation pause are not copied: with 3 compensation pulses in the
    // source, the copy still starts at 0.
    m_airPuffTime = source.m_airPuffTime;
    m_pEffAirPuff = sharedDevice(source.m_pEffAirPuff);
    m_pEffInputVac = sharedDevice(source.m_pEffInputVac);
    m_pEffOutputVac = sharedDevice(source.m_pEffOutputVac);
    m_pEffCylinderLift = sharedDevice(source.m_pEffCylinderLift);
    m_pEffDirection = sharedDevice(source.m_pEffDirection);
    m_pEffSpeed = sharedDevice(source.m_pEffSpeed);
    m_pSenInputVac = sharedDevice(source.m_pSenInputVac);
    m_pSenOutputVac = sharedDevice(source.m_pSenOutputVac);
    m_pSenCylinderLimit = sharedDevice(source.m_pSenCylinderLimit);
}

Fluxer::Fluxer(Fluxer& source) : sysObj()
{
    setName(source.getName());
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
    m_motorEff = sharedDevice(source.m_motorEff);
    m_speedEff = sharedDevice(source.m_speedEff);
}
