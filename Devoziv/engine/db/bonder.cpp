#include "engine/db/bonder.h"

#include "engine/db/bhead.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"

PT_REGISTER_CLASS(Bonder, sysObj, 163, 38)
    .QueryOffset(66)
    .Ref(&Bonder::m_dieList)
    .Ref(&Bonder::m_scList)
    .Ref(&Bonder::m_mcList)
    .Ref(&Bonder::m_trayList)
    .Ref(&Bonder::m_applicationList)
    .Ref(&Bonder::m_dieCarrierList)
    .Set(&Bonder::m_dice)
    .Set(&Bonder::m_singleCells)
    .Set(&Bonder::m_multiCells)
    .Set(&Bonder::m_trays)
    .Set(&Bonder::m_applications)
    .Set(&Bonder::m_dieCarriers)
    .Set(&Bonder::m_tips)
    .String(&Bonder::m_text13)
    .Set(&Bonder::m_pastes)
    .Set(&Bonder::m_tools)
    .Set(&Bonder::m_reelFeeders)
    .Set(&Bonder::m_users)
    .Ref(&Bonder::m_waferDevice)
    .Ref(&Bonder::m_head)
    .Ref(&Bonder::m_flipper)
    .Ref(&Bonder::m_fluxer)
    .Ref(&Bonder::m_preciser)
    .Embedded(&Bonder::m_generalParams)
    .Embedded(&Bonder::m_stationParams)
    .Embedded(&Bonder::m_flipStationParams)
    .Embedded(&Bonder::m_fluxStationParams)
    .Flag(&Bonder::m_specialWaferMapEnable)
    .String(&Bonder::m_currentUserName)
    .Flag(&Bonder::m_reinitialising);

void Bonder::Activate()
{
    sysObj::Activate();
    m_transient1 = 0;
    m_transient2 = 0;
    m_reinitialising = 0;
}
