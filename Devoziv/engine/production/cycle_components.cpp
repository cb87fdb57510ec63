// The cycle components: the objects of one bonding cycle resolved from its record, and
// the search for the carrier its die is picked from.

#include "engine/production/cycle_components.h"

#include "engine/db/app_controller.h"

void CycleComponents::clearPickup()
{
    pCarrierState.reset();
    pCarrierSite.reset();
    pPUSite.reset();
    pDieCarrier.reset();
    pTray.reset();
}

void CycleComponents::clear()
{
    clearPickup();
    pBondSite.reset();
    pSCSite.reset();
    pMCSite.reset();
    pSC.reset();
    pMC.reset();
    pDie.reset();
}

namespace engine {
CycleComponents& lastULCComponents()
{
    static CycleComponents record;
    return record;
}
}  // namespace engine

int AppController::initCycleComponents(const Cycle&, CycleComponents&) { return 0; }
int AppController::initPUCycleComponents(CycleComponents&) { return 0; }
int AppController::updateNextPUCycleComponents(CycleComponents&) { return 0; }
int AppController::getSCSitesNum() { return 0; }
PtString AppController::getCycleComponentDescription() { return lockedGet(m_cycleComponentDescription); }
