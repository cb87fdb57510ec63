/*
 * Describes the five concrete carriers to the database: each registration adds cavity size, and a
 * site where the carrier owns one, to the fields of its named base.
 */
#include "engine/db/carriers.h"

#include "engine/db/site_parameter.h"

// SingleCavityCarrier declares these three members but has no registration of its own, so each
// carrier derived from it must list them itself, and the named base is DieCarrier.
PT_REGISTER_CLASS(ReelFeederCarrier, DieCarrier, 142, 3)
    .Double(&ReelFeederCarrier::m_cavityLength)
    .Double(&ReelFeederCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&ReelFeederCarrier::m_site);

PT_REGISTER_CLASS(WorkholderCarrier, DieCarrier, 216, 0)
    .Double(&WorkholderCarrier::m_cavityLength)
    .Double(&WorkholderCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&WorkholderCarrier::m_site);

PT_REGISTER_CLASS(WaffleCarrier, MatrixCarrier, 143, 3)
    .Double(&WaffleCarrier::m_cavityLength)
    .Double(&WaffleCarrier::m_cavityWidth);

PT_REGISTER_CLASS(GelPackCarrier, MatrixCarrier, 144, 4)
    .Double(&GelPackCarrier::m_value0)
    .Double(&GelPackCarrier::m_value1)
    .Double(&GelPackCarrier::m_cavityLength)
    .Double(&GelPackCarrier::m_cavityWidth);

// Only m_site is registered; m_heldSite, the hold on that same site, is transient.
PT_REGISTER_CLASS(GridCarrier, MatrixCarrier, 219, 6)
    .QueryOffset(13)
    .Double(&GridCarrier::m_value0)
    .Double(&GridCarrier::m_value1)
    .Double(&GridCarrier::m_cavityLength)
    .Double(&GridCarrier::m_cavityWidth)
    .Ref(&GridCarrier::m_site);
