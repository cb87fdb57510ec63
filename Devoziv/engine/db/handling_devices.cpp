/*
 * Resets a loaded cassette handler's unstored state.
 */
#include "engine/db/handling_devices.h"

void WCH::Activate()
{
    sysObj::Activate();
    m_transient = 0;
    // The setter writes under the object lock.
    setDiagnosticsLoad(0);
    m_name = "WCH";
}
