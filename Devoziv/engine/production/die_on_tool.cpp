// The die left on the pick-up tool after a failure: thrown away at the dispose station, or
// put back into the pocket it was taken from.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/production_steps.h"
#include "engine/production/run_steps.h"
#include "win/clock.h"

#include <cmath>
#include <cstdio>

namespace {

using engine::run::kHeadWaitMs;
// Compared with the die's getInCaseOfFailure. Another value allows the return to the pocket, but
// only for carriers that can take a die back.
constexpr int32_t kDiscardDie = 1;  // "In Case of Failure"
constexpr int32_t kThetaWaitMs = 100000;
constexpr int32_t kVacuumWaitMs = 2000;
// Ten looks and ten turns at most. The tenth turn is not looked at again, so reaching this count
// is treated as a failed alignment.
constexpr int32_t kMaxThetaCorrections = 10;
constexpr const char* kPickupOperation = "AppController::executePickup";

using engine::run::fixed4;

// The && order means an axis that is missing or refuses the move is not waited for. Only a wait
// result of 1 counts as arrived.
bool thetaTo(linAx* axis, double target) { return axis && axis->absMove(target) && axis->wt(kThetaWaitMs) == 1; }

}  // namespace

// Returns 1 only when the die went back into its pocket and the head finished within kHeadWaitMs.
// A thrown die gives 0, as do a missing die, head or carrier state, so the result alone does not
// tell whether the tool is empty.
int AppController::dieThrowOrReturn(CycleComponents& components)
{
    Die* die = components.pDie.get();
    if (!die) {
        engine::pickup::trace(engine::SEG_CYCLE, "22-dieThrowOrReturn ::components.pDie==NULL", 4);
        return 0;
    }
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head) return 0;
    const DIE_CARRIERS_TYPE kind = die->getCarrierType();
    // Dies from a wafer or a reel feeder are thrown away whatever the die's own setting says, and
    // so is a die whose precising is still in progress.
    if (die->getInCaseOfFailure() == kDiscardDie || kind == DIE_CARRIER_WAFER || kind == DIE_CARRIER_REEL_FEEDER ||
        m_precisingInProgress) {
        if (head->throwDie()) (void)head->wt(kHeadWaitMs);
        return 0;
    }
    CarrierState* state = components.pCarrierState.get();
    if (!state) return 0;
    // The index already points past the die on the tool: its pocket is the one before. At
    // index 0 there is no pocket before (no index -1): the die is thrown away instead.
    const int32_t index = state->getDieIdx();
    if (index <= 0) {
        if (head->throwDie()) (void)head->wt(kHeadWaitMs);
        return 0;
    }
    (void)state->setDieIdx(index - 1);
    Application* app = getCurrentApplication();
    // The range test keeps index - 1 between 0 and kSpecOrderSize - 1 before the order is read. A
    // negative entry is only traced and the return goes on.
    if (app && app->isSpecialPickupOrderEnabled() && index >= 1 && index <= kSpecOrderSize &&
        getSpecOrder(index - 1) < 0)
        engine::pickup::trace(engine::SEG_CYCLE, "dieThrowOrReturn::Error reading special order file", 4);
    // computePickupCoordinates is given no index, so the carrier state is stepped back around the
    // call. With index 5 the coordinates are worked out at 4, and 5 is restored before the head
    // moves. A return between the two setDieIdx calls would leave the carrier one die behind.
    double x = 0.0, y = 0.0, heightDifference = 0.0, theta = 0.0;
    (void)computePickupCoordinates(components, x, y, heightDifference, theta);
    (void)state->setDieIdx(index);
    PUpTool* tool = head->getPUpTool();
    const double home = tool ? tool->getToolHomePosition() : 0.0;
    // The theta worked out above is not handed on; the tool's home position goes in as the last
    // argument.
    return head->returnDie(die, x, y, heightDifference, home) && head->wt(kHeadWaitMs) == 1 ? 1 : 0;
}

// Measures with the up-looking camera how far the die on the tool lies from where it is expected,
// and stores the difference as the ULC correction. The automatic alignment is tried first, then
// the manual one if the carrier allows it. On a return of 0 the correction fields are left as they
// were.
int AppController::executeULCAlign(CycleComponents& components)
{
    using engine::pickup::trace;
    engine::logBuf("AppController::executeULCAlign.");
    engine::traceLog("AppController::executeULCAlign.", 1);
    Die* die = components.pDie.get();
    if (!die) {
        trace(engine::SEG_CYCLE, "21-executeULCAlign::components.pDie==NULL", 4);
        return 0;
    }
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    Equipment* root = engine::equipmentRoot();
    // The cast gives null both for a missing camera and for a device that is not a BasicCamera, so
    // either one ends in the return below.
    auto* ulc = root ? dynamic_cast<BasicCamera*>(root->m_ulc) : nullptr;
    if (!tool || !ulc) return 0;

    VisionDataEntry* entry = nullptr;
    if (Vision* vision = die->getVision()) entry = vision->getDataEntry(PtString("3rd Cam Align"));
    // Gives the vision entry back on every way out, including the early returns in the theta loop.
    // A null entry is allowed and is passed on to the alignment as it is.
    struct EntryHold {
        VisionDataEntry* p;
        ~EntryHold()
        {
            if (p) p->Forget();
        }
    } hold{entry};
    if (entry) {
        entry->setMaxAngle(die->getMaximumAngle());
        entry->setOrientations(die->getDieOrientations());
    }
    if (die->getHighAccuracyFlipChip()) {
        if (!head->verifyULC(1)) return 0;
        (void)head->wt(-1);
    }

    // x0, y0 is where the die should appear: the camera's location plus the tool's correction at
    // its home angle. It stays unchanged while x and y take the alignment's result.
    const double home = tool->getToolHomePosition();
    double x0 = 0, y0 = 0;
    ulc->getLocation(x0, y0);
    x0 += tool->getXCorrection(home);
    y0 += tool->getYCorrection(home);
    linAx* thetaAxis = head->getHeadTAxis();
    // Only a regular tool is first turned to its home angle. The Ultrasonic tool is measured at
    // the angle it already has.
    if (tool->getToolName() != PtString("Ultrasonic")) {
        engine::logBuf("AppController::executeULCAlign regular pickup tool.");
        if (!thetaTo(thetaAxis, home)) return 0;
    } else {
        engine::logBuf("AppController::executeULCAlign Ultrasonic pickup tool.");
    }

    double x = x0, y = y0, theta = 0;
    (void)activateCamera(0, 1);
    const bool accurate = die->getULCAccurateTheta();
    const double tolerance = die->getULCAccurateThetaTolerance();
    int r = 0;
    int corrections = 0;
    for (;;) {
        trace(engine::SEG_ALIGN, "ULC Align attempt N = " + std::to_string(corrections + 1), 3);
        trace(engine::SEG_ALIGN, "Start privateAutoAlignment" + std::to_string(GetTickCount()), 3);
        theta = 0;
        r = privateAutoAlignment(x, y, theta, entry, 0, nullptr, nullptr, 0);
        // The alignment gives the angle the die lies turned as the camera sees it; the head's
        // theta turns the tool clockwise, so the same turn of theta straightens it, and the
        // bond takes that turn as its correction.
        trace(engine::SEG_ALIGN, "End privateAutoAlignment" + std::to_string(GetTickCount()), 3);
        // One look is enough unless the die asks for accurate theta. With a tolerance of 0.1, a
        // theta of 0.4 turns the axis from 90 to 90.4 and the die is looked at again; a theta of
        // 0.05 then ends the loop.
        if (!accurate || !r || std::fabs(theta) < tolerance) break;
        // Turn the die by what was found and look again.
        if (!thetaAxis || !thetaAxis->absMove(thetaAxis->curPosGet() + theta) || thetaAxis->wt(kThetaWaitMs) != 1)
            return 0;
        if (++corrections >= kMaxThetaCorrections) break;
    }
    // Without accurate theta only a failed look counts, because corrections stays 0.
    const bool failed = !r || (accurate && corrections >= kMaxThetaCorrections);
    if (failed) {
        CarrierState* state = components.pCarrierState.get();
        if (!state) {
            trace(engine::SEG_CYCLE, "executeCycle::17_components.pCarrierState==NULL", 4);
            return 0;
        }
        // The operator's alignment replaces the automatic one and writes to the same x, y and
        // theta. If the carrier state does not allow it, r becomes 0 and the failure is reported
        // below, after the down-looking camera is active again.
        r = state->getManualAlignEnabled()
                ? engine::productionSteps().manualAlignment(*this, x, y, theta, "ULC Align", 0, die, 1, 1, 0, nullptr, 0, 0)
                : 0;
        (void)activateCamera(1, 1);
        if (!r) {
            engine::pickup::report(1017, kPickupOperation, "Pre-pickup alignment failed");
            return 0;
        }
    } else {
        (void)activateCamera(1, 1);
    }

    components.ulcAligned = 1;
    // The two axes are subtracted in opposite order. With x0 = 10 and x = 10.2 the X correction is
    // -0.2, while y0 = 5 and y = 5.2 give +0.2.
    components.ulcCorrectionX = x0 - x;
    components.ulcCorrectionY = y - y0;
    // After accurate turning this is only the angle left at the last look; the turns already made
    // are in the theta axis position.
    components.ulcCorrectionT = theta;
    // Only these four ULC fields are copied to the shared last components; its other fields keep
    // their values.
    CycleComponents& last = engine::lastULCComponents();
    last.ulcAligned = 1;
    last.ulcCorrectionX = components.ulcCorrectionX;
    last.ulcCorrectionY = components.ulcCorrectionY;
    last.ulcCorrectionT = theta;

    std::string text = "Align ULC Theta = " + fixed4(theta);
    // The added number is how far the theta axis now stands from home, which includes the turns
    // made in the loop.
    if (accurate && thetaAxis) text += " " + fixed4(thetaAxis->curPosGet() - home);
    trace(engine::SEG_ALIGN, text, 0);
    return 1;
}

// Reports its outcome through flags, not a return value: m_bDiePicked for a die on the tool,
// m_bCycleFailed for a failed pickup, m_bNoMoreDice for a finished carrier.
void AppController::pickDieInExCycle(CycleComponents& components)
{
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    // Avoids a second pickup when the tool check passes and the cycle's die has the same name as
    // the last one picked. With no last die, m_bDiePicked keeps the value it came in with.
    if (Die* last = m_lastPickedDie.get()) {
        Die* die = components.pDie.get();
        m_bDiePicked = tool && tool->checkMissingDie(0) && die && die->getName() == last->getName() ? 1 : 0;
    }
    if (m_bDiePicked) return;
    m_bCycleFailed = 0;
    int r = 0;
    try {
        r = executePickup(components);
    } catch (...) {
        // After an exception the vacuum must be confirmed off before the case is handled as an
        // ordinary failed pickup with r = 0.
        if (!tool || !tool->vacOff()) {
            engine::pickup::report(1025, kPickupOperation, "Failed to turn vacuum Off");
            return;
        }
        if (tool->wt(kVacuumWaitMs) != 1) {
            engine::pickup::report(1005, kPickupOperation, "Timeout occurred in turn vacuum Off");
            return;
        }
        r = 0;
    }
    if (!r) {
        m_bCycleFailed = 1;
        // With a stop requested both flags end up set, so m_bDiePicked does not by itself prove
        // that the pickup succeeded.
        if (isStopRequested()) m_bDiePicked = 1;
        return;
    }
    // A finished carrier takes precedence over a nonzero pickup result: m_bDiePicked then stays 0.
    if (m_bNoMoreDiceOnCurrentCarrier) {
        engine::traceLog("Carrier is finished and new carrier has to be loaded :: m_bNoMoreDiceOnCurrentCarrier", 1);
        m_bNoMoreDice = 1;
    } else {
        m_bDiePicked = 1;
    }
}

// Returns 0 only when the chosen camera is missing. The result of the wait is traced but does not
// change the return value.
int AppController::activateCamera(int32_t downLooking, int32_t continuousGrab)
{
    using engine::pickup::trace;
    trace(engine::SEG_CYCLE, downLooking ? "DLC StartContinuosGrab" : "ULC StartContinuosGrab", 2);
    Equipment* root = engine::equipmentRoot();
    auto* camera = root ? dynamic_cast<BasicCamera*>(downLooking ? root->m_dlc : root->m_ulc) : nullptr;
    if (!camera) {
        engine::pickup::report(1022, "AppController::activateCamera",
                               downLooking ? "Down-looking camera is missing" : "Up-looking camera is missing");
        return 0;
    }
    if (continuousGrab) {
        trace(engine::SEG_CYCLE, "1 AppController::activateCamera -> pCamera->startContinuosGrab", 2);
        engine::logBuf("AppController::activateCamera.");
        camera->startContinuosGrab();
    } else {
        trace(engine::SEG_CYCLE, "2 AppController::activateCamera -> pCamera->activateCamera", 2);
        camera->activateCamera();
    }
    const int waited = camera->wt(-1);
    trace(engine::SEG_CYCLE, waited ? "pCamera->wt() is True" : "pCamera->wt() is False", 2);
    return 1;
}
