#include "engine/db/carrier_state.h"

PT_REGISTER_CLASS(CarrierState, PtObject, 165, 2)
    .String(&CarrierState::m_name)
    .Int(&CarrierState::m_dieIdx)
    .Int(&CarrierState::m_autoNumber)
    .Flag(&CarrierState::m_startIdx);

PT_REGISTER_CLASS(AppPUSitePar, SiteParameter, 166, 4)
    .Set(&AppPUSitePar::m_carrierStates);

void CarrierState::Activate()
{
    PtObject::Activate();
    m_carrier = nullptr;
    m_proxy = nullptr;
    m_transient = 0;
}

void AppPUSitePar::Activate()
{
    SiteParameter::Activate();
    m_transient = 0;
}
