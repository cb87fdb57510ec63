#include "engine/db/station_devices.h"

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

Flipper::Flipper(Flipper& source) : sysObj()
{
    setName(source.getName());
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
    m_airPuffTime = source.m_airPuffTime;
}

Fluxer::Fluxer(Fluxer& source) : sysObj()
{
    setName(source.getName());
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
}
