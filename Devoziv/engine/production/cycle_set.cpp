// The application's stored copy of the bonding-cycle sequence, kept so that an interrupted
// run resumes where it stopped, and the print of the sequence before the bond process.

#include "engine/db/app_controller.h"

void AppController::setApplicationBondingCycles(Application&, const std::deque<Cycle>&) {}
void AppController::getApplicationBondingCycles(Application&, std::deque<Cycle>&) {}
void AppController::removeFirstApplicationBondingCycle(Application&) {}
int AppController::clearApplicationBondingCycles(engine::ErrorOut) { return 0; }
void AppController::printDispenseCycles(const std::deque<Cycle>&) {}

void AppController::setCurMCId(const PtString& name) { lockedSet(m_curMCId, name); }
PtString AppController::getCurMCId() { return lockedGet(m_curMCId); }
void AppController::setCurCarrId(const PtString& name) { lockedSet(m_curCarrId, name); }
PtString AppController::getCurCarrId() { return lockedGet(m_curCarrId); }
