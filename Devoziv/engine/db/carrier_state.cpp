#include "engine/db/carrier_state.h"

PT_REGISTER_CLASS(CarrierState, PtObject, 165, 2)
    .String(&CarrierState::m_name)
    .Int(&CarrierState::m_dieIdx)
    .Int(&CarrierState::m_autoNumber)
    .Flag(&CarrierState::m_startIdx);

PT_REGISTER_CLASS(AppPUSitePar, SiteParameter, 166, 4)
    .Set(&AppPUSitePar::m_carrierStates);

// The operations of the pick-up site state are in the model (engine/model/carrier_state.cpp).
