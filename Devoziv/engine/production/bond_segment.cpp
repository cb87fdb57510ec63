// The bond segment: the bond position of the cycle's site and the bond of the die on the
// tool there.
//
// The position starts from the bond site B, either as programmed (then scaled by the
// temperature factor and turned and moved by the single-cell site S's substrate alignment)
// or as found by B's own pre-bond alignment. The up-looking-camera correction of the die
// on the tool is applied by the first computation after that alignment only.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/dispenser.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/run_steps.h"

#include <cstdio>
#include <string>

namespace {

using engine::run::kHeadWaitMs;
using engine::run::kDispenserWaitMs;
// Below this a measured surface height counts as not measured.
constexpr double kMinDetectedZ = 0.1;

using engine::run::fixed4;

using engine::pickup::trace;

}  // namespace

int AppController::computeBondingCoordinates(CycleComponents& components, double& x, double& y, double& z,
                                             double& theta, double& ulcY, int32_t programmedSite)
{
    SiteParameter* bond = components.pBondSite.get();
    SiteParameter* mcSite = components.pMCSite.get();
    SiteParameter* scSite = components.pSCSite.get();
    const bool programmed = programmedSite == 1 || !bond || !bond->getPreBondAlignEnabled();
    const int32_t segment = programmed ? engine::SEG_ALIGN : engine::SEG_BOND;
    ulcY = 0;

    // The correction of the die on the tool, taken once.
    auto applyUlc = [&] {
        if (!components.ulcAligned) return;
        if (scSite)
            trace(segment, "Bond Site Align Theta = " + fixed4(scSite->getCorrectT()), 4);
        else if (!programmed)
            trace(segment, "5-executeCycle::components.pSCSite==NULL", 4);
        components.ulcAligned = 0;
        x -= components.ulcCorrectionX;
        ulcY = components.ulcCorrectionY;
        trace(segment, "ULC Theta = " + fixed4(components.ulcCorrectionT), 4);
        theta += components.ulcCorrectionT;
    };

    if (programmed) {
        x = bond ? bond->getX() : 0.0;
        y = bond ? bond->getY() : 0.0;
        Bonder* bonder = m_pBond.load();
        if (bonder && scSite && bonder->isTemperatureCompensationEnabled()) {
            const double f = scSite->getAlignmentFactor();
            if (f > bonder->getMinimumTemperatureFactor() && f < bonder->getMaximumTemperatureFactor()) {
                trace(engine::SEG_ALIGN, "SC Temperature Factor = " + fixed4(f), 4);
                x *= f;
                y *= f;
            }
        }
        theta = bond ? bond->getT() : 0.0;
        applyUlc();
        if (scSite) {
            engine::rotateThenTranslate(scSite->getCorrectX(), scSite->getCorrectY(), scSite->getCorrectT(), x, y,
                                        theta);
        } else {
            trace(engine::SEG_CYCLE, "6-executeCycle::components.pSCSite==NULL", 4);
        }
        trace(engine::SEG_CYCLE, "Final Theta = " + fixed4(theta), 4);
    } else {
        x = bond->getCorrectX();
        y = bond->getCorrectY();
        theta = bond->getT() + bond->getCorrectT();
        trace(engine::SEG_BOND,
              "Compute Bonding Coordinates after Pre Bond Alignment X: " + fixed4(x) + " Y: " + fixed4(y) +
                  " T: " + fixed4(theta),
              0);
        applyUlc();
        if (!mcSite) trace(engine::SEG_BOND, "3 - computeBondingCoordinates::components.pMCSite==NULL", 3);
        if (!scSite) trace(engine::SEG_BOND, "6-executeCycle::components.pSCSite==NULL", 3);
        trace(engine::SEG_BOND, "In case of Pre-Bond Alignment", 3);
    }

    // The height: the measured surface, or the sites' heights.
    const double mcZ = mcSite ? mcSite->getZ() : 0.0;
    const double correctZ = scSite ? scSite->getCorrectZ() : 0.0;
    const double bondZ = bond ? bond->getZ() : 0.0;
    if (programmed && !mcSite) trace(engine::SEG_CYCLE, "4-computeBondingCoordinates::components.pMCSite==NULL", 4);
    trace(engine::SEG_CYCLE, "pMCSite->getZ():" + fixed4(mcZ), 4);
    trace(engine::SEG_CYCLE, "pSCSite->m_dCorrectZ:" + fixed4(correctZ), 4);
    trace(engine::SEG_CYCLE, "components.pBondSite->getZ():" + fixed4(bondZ), 4);
    trace(engine::SEG_CYCLE,
          std::string(programmed ? "Compute bonding coordinates components.detectedZ:" : "components.detectedZ:") +
              fixed4(components.detectedZ),
          4);
    z = components.detectedZ >= kMinDetectedZ ? components.detectedZ : mcZ - correctZ - bondZ;
    trace(engine::SEG_CYCLE, std::string(programmed ? "compute bonding Z" : "computeBondingZ = ") + fixed4(z), 3);
    return 1;
}

int AppController::executeBond(CycleComponents& components)
{
    trace(engine::SEG_BOND, "STARTING BOND SEGMENT", 0);
    double x = 0, y = 0, z = 0, theta = 0, ulcY = 0;
    (void)computeBondingCoordinates(components, x, y, z, theta, ulcY, 0);

    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head) return 0;
    if (Dispenser* dispenser = head->getDispenser()) {
        if (!dispenser->catchDispenser() || dispenser->wt(kDispenserWaitMs) != 1) return 0;
    }
    Die* die = components.pDie.get();
    if (!die) {
        trace(engine::SEG_CYCLE, "19-executeCycle::components.pDie==NULL", 4);
        return 0;
    }
    const double xo = die->getXPickupOffset();
    const double yo = die->getYPickupOffset();
    if (die->getCarrierType() == DIE_CARRIER_REEL_FEEDER)
        trace(engine::SEG_DISPENSE, "-- reel feeder Y PU Offset: " + fixed4(yo), 4);
    // From here the die may be on its site: the cycle's stored started mark stays until
    // the cycle's end is stored.
    m_stepBegun = 1;
    if (!head->bond(x + xo, y + yo, z, theta, die, isDemoMode(), ulcY, BHead::ON_SITE)) return 0;
    if (head->wt(kHeadWaitMs) != 1) return 0;

    if (bonder->isWHVacuumOn()) {
        stopApplication();
        if (Application* app = getCurrentApplication()) app->setCanResume();
        engine::traceLog("bonding proc,  temperature out of range!", 5);
        return 0;
    }
    if (die->isPostBondInspectionDue() && !postBondInspection(x, y, theta, die)) return 0;

    m_lastPickedDie.hold(nullptr);
    trace(engine::SEG_BOND, "END OF BOND SEGMENT", 0);
    {
        std::lock_guard<std::mutex> lock(m_lastBondLock);
        m_hasLastBond = true;
        m_lastBondX = x;
        m_lastBondY = y;
        m_lastBondFocus = components.pSC ? components.pSC->getFocusPos() : 0.0;
    }
    return 1;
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

int AppController::privateInspectLastBondSite(engine::ErrorOut error)
{
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    linAx* thetaAxis = head ? head->getHeadTAxis() : nullptr;
    const double t = thetaAxis ? thetaAxis->curPosGet() : 0.0;
    double x = 0, y = 0, focus = 0;
    const bool stored = getLastBondSite(x, y, focus);
    trace(engine::SEG_CYCLE,
          "Moving to Inspect Positions X: " + fixed4(x) + " Y: " + fixed4(y) + " Focus: " + fixed4(focus), 0);
    // A site at 0 is a real position: only "nothing stored since the sequence was built"
    // means there is nowhere to go.
    if (!stored || !head) return 0;
    if (!head->moveToPoint(x, y, t, bonder->getResetHeight(), MVT_BOND_SITE, JMH_Y_HEAD_CENTER, 0)) return 0;
    if (head->wt(kHeadWaitMs) != 1) return 0;
    linAx* focusAxis = head->getFocusAxis();
    if (!focusAxis || !focusAxis->absMove(focus, error)) return 0;
    return focusAxis->wt(kHeadWaitMs) == 1 ? 1 : 0;
}
