/*
 * Resets a loaded bonder's passing state, after the base class's own activation.
 */
#include "engine/db/bonder.h"

#include "engine/db/bhead.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"

void Bonder::Activate()
{
    sysObj::Activate();
    m_transient1 = 0;
    m_transient2 = 0;
    // Stored with the bonder, so a saved non-zero value would otherwise persist.
    m_reinitialising = 0;
}
