// The precising step: the die on the tool is set down on the preciser station, found there
// again with the down-looking camera and picked back, so that it sits on the tool in a
// known place. A die that cannot be taken back stays on the preciser for the next cycle.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/production_steps.h"
#include "engine/production/run_steps.h"

#include <string>

using engine::pickup::trace;

namespace {

using engine::run::kHeadWaitMs;
// These values go to the noAlignment parameter, so zero is the one that runs the camera search.
constexpr int32_t kWithAlignment = 0;
constexpr int32_t kWithoutAlignment = 1;

// The vision entry of a die, held while the step runs.
struct HeldEntry {
    // Stays null when the die has no Vision, so users test it before dereferencing.
    VisionDataEntry* p = nullptr;
    HeldEntry(Die& die, const char* name)
    {
        if (Vision* vision = die.getVision()) p = vision->getDataEntry(PtString(name));
    }
    // Gives the entry back on each way out of the step, early returns and exceptions included.
    ~HeldEntry()
    {
        if (p) p->Forget();
    }
    // A copy would call Forget a second time on the same entry.
    HeldEntry(const HeldEntry&) = delete;
    HeldEntry& operator=(const HeldEntry&) = delete;
};

// The name of the entry's active configuration ("1p", "2p"), empty without one.
std::string activeConfiguration(VisionDataEntry* entry)
{
    VFuncConfig* config = entry ? entry->getActiveConfiguration() : nullptr;
    if (!config) return {};
    // The name is copied out first, because the configuration may not be used after Forget.
    std::string name = config->getName().str();
    config->Forget();
    return name;
}

}  // namespace

int AppController::performPrecising(CycleComponents& components)
{
    // A set m_precised is used up here: this call reports success without any motion, and the next
    // one does the step.
    if (m_precised) {
        m_precised = 0;
        return 1;
    }
    Die* die = components.pDie.get();
    if (!die) {
        trace(engine::SEG_CYCLE, "9-executeCycle::components.pDie==NULL", 4);
        return 0;
    }
    Bonder* bonder = m_pBond.load();
    if (!bonder) return 0;
    try {
        // After an earlier call that failed with the die on the preciser, m_dieOnPreciser is still
        // 1 and the set-down move is skipped.
        if (!m_dieOnPreciser && !bonder->moveToPreciserStation(die, isDemoMode())) return 0;
        m_dieOnPreciser = 1;
        // Must be set before executeAlignAndPick, which reads it to choose the move type, the pick
        // source and the vacuum handling. That method also takes its die from m_currentDie, not
        // from components.
        m_precisingInProgress = 1;
        m_currentDie.hold(die);

        const double px = bonder->getPreciserStationX();
        const double py = bonder->getPreciserStationY();
        const double pz = bonder->getPreciserStationZ();
        // Within this function the flags are cleared only here. Each failing return after the
        // set-down leaves them at 1, which is how the next cycle knows that the die still lies on
        // the station.
        auto takenBack = [this] {
            m_dieOnPreciser = 0;
            m_precisingInProgress = 0;
            m_continueFromCarrier = 0;
            return 1;
        };
        // The offsets come off here because the pick puts them back. With the station at (100, 50)
        // and offsets (2, 1) the search starts at (98, 51); if the camera finds X 98.3, the pick
        // goes to 100.3. With configuration "1p" an unchanged Y of 51 returns to 50.
        if (executeAlignAndPick(px - die->getXPickupOffset(), py + die->getYPickupOffset(), pz, 0.0,
                                kWithAlignment))
            return takenBack();

        CarrierState* state = components.pCarrierState.get();
        if (!state) {
            trace(engine::SEG_CYCLE, "executeCycle::8_components.pCarrierState==NULL", 4);
            return 0;
        }
        trace(engine::SEG_CYCLE,
              "**executeAlignPickup::components.pCarrierState->getDieIdx():" + std::to_string(state->getDieIdx()), 4);
        // The die stays on the preciser: the run goes on from the carrier in use.
        m_continueFromCarrier = 1;
        engine::traceLog("1 b_resumeOnPreciser1", 1);
        trace(engine::SEG_CYCLE, " Execute align and pick error ", 2);
        trace(engine::SEG_CYCLE, "performPrecising::privateAutoAlignment failed", 4);
        if (!state->getManualAlignEnabled()) {
            trace(engine::SEG_CYCLE, " on preciser - manual alignment not enabled ", 2);
            return 0;
        }
        trace(engine::SEG_CYCLE, "** components.pCarrierState->getCurCarrierName() : " + state->getName().str(), 4);
        trace(engine::SEG_CYCLE, "** manual align enabled -  res : 1", 4);
        double x = px, y = py, theta = 0.0;
        // x, y and theta are passed by reference, starting at the station centre with no rotation;
        // what the operator settles on goes straight into the second pick.
        if (!engine::productionSteps().manualAlignment(*this, x, y, theta, "Die \"" + die->getName().str(), 0, die, 0, 1, 0, nullptr, 1,
                                    1)) {
            trace(engine::SEG_CYCLE, " on preciser - fail manual alignment ", 2);
            return 0;
        }
        if (!executeAlignAndPick(x, y, pz, theta, kWithoutAlignment)) {
            trace(engine::SEG_CYCLE, " on preciser - fail pick the die from preciser (after manual alignment) ", 2);
            return 0;
        }
        return takenBack();
    } catch (...) {
        // An exception counts as an ordinary failure: the flags keep the values they had when it
        // was thrown.
        trace(engine::SEG_CYCLE, " on preciser - try catch error ", 2);
        return 0;
    }
}

int AppController::executeAlignAndPick(double x, double y, double heightDifference, double theta,
                                       int32_t noAlignment)
{
    trace(engine::SEG_PICKUP, "STARTING ALIGN PICKUP SEGMENT", 0);
    if (pickupStopped("executeAlignAndPick :: check_stop_application")) return 0;
    Die* die = m_currentDie.get();
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    if (!die || !tool) return 0;
    if (!mountDieTool(*head, *tool, die)) return 0;

    trace(engine::SEG_ALIGN, "STARTING PRE-PICKUP ALIGNMENT", 0);
    HeldEntry entry(*die, "1st Cam Align");
    if (entry.p) {
        entry.p->setMaxAngle(die->getMaximumAngle());
        entry.p->setOrientations(die->getDieOrientations());
    }
    const bool precising = m_precisingInProgress != 0;
    const int32_t moveType = precising ? MVT_UNDEFINED : engine::pickup::moveTypeOf(*die);
    const DIE_CARRIERS_TYPE kind = die->getCarrierType();
    const bool wafer = kind == DIE_CARRIER_WAFER;
    const bool reel = kind == DIE_CARRIER_REEL_FEEDER;
    const double xo = die->getXPickupOffset();
    const double yo = die->getYPickupOffset();

    // While precising, performPrecising has already applied the offsets, so shifting again would
    // count them twice. Wafer positions are not shifted either.
    if (!noAlignment && !precising && !wafer) {
        x -= xo;
        y = reel ? y - yo : y + yo;
    }
    if (!noAlignment && !privateAutoAlignment(x, y, theta, entry.p, moveType, nullptr, nullptr, 0)) {
        // The result is ignored since the call fails anyway; the 0 sends performPrecising on to
        // the operator's alignment, if that is enabled.
        if (precising) (void)bonder->setPreciserVacuum(false);
        return 0;
    }

    trace(engine::SEG_PICKUP, "STARTING PICKUP ", 0);
    double px = x + xo;
    double py = y - yo;
    int32_t source = BHead::FROM_CARRIER;
    if (precising) {
        source = BHead::FROM_PRECISER;
        const std::string configuration = activeConfiguration(entry.p);
        // The sign of the Y offset depends on the configuration and the carrier. With y 51 and yo
        // 1, "2p" picks at 52, but at 50 for a wafer, reel or waffle carrier; "1p" picks at 50 for
        // any carrier. Another name, or the empty one from a missing entry, ends the step before
        // the head picks.
        if (configuration == "2p" && !(wafer || reel || kind == DIE_CARRIER_WAFFLE))
            py = y + yo;
        else if (configuration != "1p" && configuration != "2p") {
            engine::traceLog("epNumber:can't find number of EP Points ", 1);
            return 0;
        }
    } else if (!wafer && !reel) {
        py = y + yo;
    }
    int picked = 0;
    // Success needs both an accepted pick and a wait that returns exactly 1; any other wait result
    // counts as not picked.
    if (head->pick(px, py, heightDifference, theta, die, 0, source)) picked = head->wt(kHeadWaitMs) == 1 ? 1 : 0;
    if (precising && !bonder->setPreciserVacuum(false)) return 0;
    return picked;
}

// Does none of the work itself: it hands 89 and the name to postEntry and returns that call's
// result.
int AppController::Precising(engine::ErrorOut error) { return postEntry(89, "Precising", error); }
