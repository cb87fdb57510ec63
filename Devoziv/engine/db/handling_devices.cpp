#include "engine/db/handling_devices.h"

PT_REGISTER_CLASS(MTS, sysObj, 214, 1)
    .QueryOffset(8)
    .Embedded(&MTS::m_params);

PT_REGISTER_CLASS(WCH, sysObj, 218, 1)
    .QueryOffset(6)
    .Embedded(&WCH::m_params);

void WCH::Activate()
{
    sysObj::Activate();
    m_transient = 0;
    setDiagnosticsLoad(0);
    m_name = "WCH";
}
