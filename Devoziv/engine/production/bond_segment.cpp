// The bond segment: the bond position of the cycle's site and the bond of the die on the
// tool there.

#include "engine/db/app_controller.h"

#include "engine/production/cycle_components.h"

int AppController::computeBondingCoordinates(CycleComponents& components, double& x, double& y, double& z,
                                             double& theta, double& ulcY, int32_t programmedSite)
{
    (void)components;
    (void)programmedSite;
    x = y = z = theta = ulcY = 0;
    return 1;
}

int AppController::executeBond(CycleComponents& components)
{
    (void)components;
    return 0;
}

bool AppController::getLastBondSite(double& x, double& y, double& focus)
{
    std::lock_guard<std::mutex> lock(m_lastBondLock);
    if (!m_hasLastBond) return false;
    x = m_lastBondX;
    y = m_lastBondY;
    focus = m_lastBondFocus;
    return true;
}

void AppController::clearLastBondSite()
{
    std::lock_guard<std::mutex> lock(m_lastBondLock);
    m_hasLastBond = false;
}
