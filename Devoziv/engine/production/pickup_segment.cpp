// The pickup segment: takes the next die of the current carrier onto the head's pick-up
// tool. It couples the dispenser, disposes of a die left on the tool, mounts the die's
// tool, then walks the carrier die by die until one is picked: pick-up coordinates,
// optional pre-pickup alignment, the move over the die, the vacuum test and the pick.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/run_steps.h"

#include <cmath>
#include <numbers>

namespace engine::pickup {

// Brings the next die of a carrier onto the pick-up tool and keeps the carrier's die index in step
// with each attempt. executePickup drives the rest: mountDieTool runs once before the loop, then
// each turn takes its target from computePickupCoordinates, may refine it by the pre-pickup
// alignment, tests the tool's vacuum and picks. pickupStopped is polled between the moves, so a
// user stop takes effect at those points. Besides the return value, the callers depend on member
// flags such as m_bNoMoreDiceOnCurrentCarrier and m_pickupEndedWithoutDie, and on the record of
// the last picked die.
void trace(int32_t segment, const std::string& text, int32_t level) { engine::segmentTrace(segment, text, level); }

int32_t moveTypeOf(Die& die)
{
    switch (die.getCarrierType()) {
    case DIE_CARRIER_WAFER: return MVT_DIE_ON_WAFER_SITE;
    // The undefined type makes executePickup leave out its own move over the die when no
    // pre-pickup alignment is chosen.
    case DIE_CARRIER_REEL_FEEDER: return MVT_UNDEFINED;
    case DIE_CARRIER_WORKHOLDER: return MVT_BOND_SITE;
    default: return MVT_PICK_SITE;
    }
}

void report(int32_t code, const std::string& operation, const std::string& text)
{
    [[maybe_unused]] engine::EngineError record(nullptr, code, operation, text, 0);
}

}  // namespace engine::pickup

using namespace engine::pickup;

namespace {

constexpr const char* kOperation = "AppController::executePickup";
using engine::run::kHeadWaitMs;
using engine::run::kDispenserWaitMs;
constexpr double kUltrasonicAngleLimit = 30.0;
constexpr const char* kUltrasonicTool = "Ultrasonic";
constexpr const char* kReadError = "executePickup::nSCSitesNum==-1 Error reading special order file";

// Pre-pickup alignment choices of a die.
enum PrePickupAlign : int32_t { PRE_PU_DISABLE = 0, PRE_PU_DLC = 1 };

// References the segment holds while it runs, given back on every exit.
struct HeadParts {
    // A part that is not found stays null and is not given back, so a partly filled object can
    // still be destroyed correctly.
    BHead* head = nullptr;
    Dispenser* dispenser = nullptr;
    PUpTool* tool = nullptr;
    linAx* z = nullptr;
    // Takes a reference on each part as soon as it is found, so the parts stay held while the
    // segment waits on moves.
    explicit HeadParts(Bonder* bonder)
    {
        head = bonder ? bonder->getHead() : nullptr;
        if (!head) return;
        head->Remember();
        if ((dispenser = head->getDispenser())) dispenser->Remember();
        if ((tool = head->getPUpTool())) tool->Remember();
        if ((z = head->getZAxis())) z->Remember();
    }
    // Gives the parts back in the reverse order, with the head they were fetched from last.
    ~HeadParts()
    {
        if (z) z->Forget();
        if (tool) tool->Forget();
        if (dispenser) dispenser->Forget();
        if (head) head->Forget();
    }
    // A copy would give the same references back a second time.
    HeadParts(const HeadParts&) = delete;
    HeadParts& operator=(const HeadParts&) = delete;
    // Must be true before any part is used; the code after this check does not test the pointers
    // again.
    bool complete() const { return head && dispenser && tool && z; }
};

// Expects a non-null axis, which complete() has established before the first call.
bool zToReset(linAx* z, double reset) { return z->absMove(reset) && z->wt(kHeadWaitMs) == 1; }

}  // namespace

// Returns 1 when the caller has to leave. The request is read again after the trace, so one
// withdrawn in between does not end the segment; a confirmed stop marks the application as
// resumable.
int AppController::pickupStopped(const char* text)
{
    if (!isStopRequested()) return 0;
    trace(engine::SEG_CYCLE, text, 4);
    if (!isStopRequested()) return 0;
    if (Application* app = getCurrentApplication()) app->setCanResume();
    return 1;
}

int AppController::mountDieTool(BHead& head, PUpTool& tool, Die* die)
{
    // No holder in the head: no tool is mounted, whatever the name says.
    if (!tool.isToolHolderPresent()) tool.putToolName(PtString(""));
    // No die, or a tool of the right name already in the head, counts as success without any move.
    if (!die || tool.getToolName() == die->getPickupToolName()) return 1;
    // Marks an exchange as under way; it is cleared when the exchange is refused or when the wait
    // for it succeeds.
    m_exchangeToolProc = 1;
    if (!head.exchangeTool(die->getPickupToolName())) {
        m_exchangeToolProc = 0;
        return 0;
    }
    if (head.wt(kHeadWaitMs) != 1) return 0;
    m_exchangeToolProc = 0;
    return 1;
}

// Turns the die's place on its carrier into machine coordinates: site origin, then the die's
// offset, then the turn and shift of the pick-up site. When it returns 0, the four outputs keep
// the values they were passed with.
int AppController::computePickupCoordinates(CycleComponents& components, double& x, double& y,
                                            double& heightDifference, double& theta)
{
    Die* die = components.pDie.get();
    AppPUSitePar* site = components.pPUSite.get();
    SiteParameter* own = components.pCarrierSite.get();
    DieCarrier* carrier = components.pDieCarrier.get();
    CarrierState* state = components.pCarrierState.get();
    if (!die) trace(engine::SEG_CYCLE, "20-computePickupCoordinates::components.pDie==NULL", 4);
    if (!site) trace(engine::SEG_CYCLE, "2-computePickupCoordinates ::components.pPUSite==NULL", 4);
    if (!own || !carrier) trace(engine::SEG_CYCLE, "3-computePickupCoordinates ::components.pPUSite==NULL", 4);
    if (!state) {
        trace(engine::SEG_CYCLE, "executeCycle::16_components.pCarrierState==NULL", 4);
        return 0;
    }
    if (!die || !site || !own || !carrier) return 0;

    const bool wafer = die->getCarrierType() == DIE_CARRIER_WAFER;
    const bool reel = die->getCarrierType() == DIE_CARRIER_REEL_FEEDER;
    auto* waferCarrier = dynamic_cast<Wafer*>(carrier);
    double px = own->getX();
    // Moves the origin back by the columns the wafer map was enlarged by: an index of 5 and an
    // enlargement of 2 turn an X of 100 into 90.
    if (wafer && waferCarrier) px = own->getX() - waferCarrier->getXIndex() * waferCarrier->getIncreaseMapSizeBy();
    double py = own->getY();
    double t = own->getT();

    int32_t index = state->getDieIdx();
    Application* app = getCurrentApplication();
    // New wafer material starts again at die 0. The index is written back to the carrier state as
    // well, so that the later advance counts from the die really used.
    if (wafer && app && app->getUseNewPickupMaterial() && index != 0) {
        index = 0;
        (void)state->setDieIdx(0);
        engine::traceLog("CurrDieIndex after change = " + std::to_string(index), 1);
    }
    const bool special = app && app->isSpecialPickupOrderEnabled();
    // The state's index is a place in the order list, not the die itself: if entry 3 holds 17, the
    // position of die 17 is used while the state stays at 3. An index outside the list is used as
    // it is.
    if (special && index < kSpecOrderSize && index >= 0) index = getSpecOrder(index);

    double dx = 0.0, dy = 0.0;
    if (special && wafer && waferCarrier) {
        // The special order names elements of the other map.
        const int32_t map = waferCarrier->getCurrentWaferMap();
        // getDiePosition works on the wafer's current map, so the map is switched just for this
        // call and then put back to its earlier value.
        waferCarrier->putCurrentWaferMap(map ? 0 : 1);
        carrier->getDiePosition(index, dx, dy);
        waferCarrier->putCurrentWaferMap(map);
    } else {
        carrier->getDiePosition(index, dx, dy);
    }
    px += dx;
    // The die offset along Y is added on a reel and subtracted on the other carriers.
    py = reel ? py + dy : py - dy;

    const double turn = site->getT() * std::numbers::pi / 180.0;
    // Turns the point about the site's origin, then shifts it. With a site angle of 90 degrees, a
    // point at (10, 0) lands 10 above the site's Y and at the site's X.
    x = px * std::cos(turn) - py * std::sin(turn) + site->getX();
    y = px * std::sin(turn) + py * std::cos(turn) + site->getY();
    theta = t + site->getT();
    heightDifference = site->getZ() - own->getZ();
    return 1;
}

// Returns 1 for a picked die and also for a carrier with no dice left, which sets
// m_bNoMoreDiceOnCurrentCarrier. All other endings return 0.
int AppController::executePickup(CycleComponents& components)
{
    trace(engine::SEG_PICKUP, "*STARTING PICKUP SEGMENT", 0);
    Bonder* bonder = m_pBond.load();
    HeadParts parts(bonder);
    if (!parts.complete()) return 0;
    BHead& head = *parts.head;
    PUpTool& tool = *parts.tool;
    const double reset = bonder->getResetHeight();
    m_manualAlignCancelled = 0;

    // The dispenser must be coupled and its move finished before the tool is checked or exchanged.
    if (!parts.dispenser->catchDispenser() || parts.dispenser->wt(kDispenserWaitMs) != 1) return 0;
    if (tool.checkMissingDie(0)) {
        engine::traceLog("AppController::executePickup Die is On PUTool", 1);
        // Done before the tool exchange, so a leftover die is not carried into it.
        dieThrowOrReturn(components);
    }
    if (pickupStopped("executePickUp :: check_stop_application")) return 0;
    if (!mountDieTool(head, tool, components.pDie.get())) return 0;
    if (pickupStopped("2executePickUp :: check_stop_application")) return 0;

    // Reset once for the segment and not for each die, so the count can run on over several dice.
    m_failedAlignments = 0;
    m_pickupEndedWithoutDie = 0;
    bool leftLoop = false;
    while (!leftLoop) {
        if (CarrierState* state = components.pCarrierState.get(); state && state->isEmpty()) {
            // An empty carrier is replaced by the next one here. If there is none, the segment
            // ends with 1 and the flag, not as an error.
            if (!initPUCycleComponents(components)) {
                m_bNoMoreDiceOnCurrentCarrier = 1;
                return 1;
            }
        }
        // Read again, because the call above may have put another carrier state into the
        // components.
        CarrierState* state = components.pCarrierState.get();
        if (!state) {
            trace(engine::SEG_CYCLE, "executeCycle::11_components.pCarrierState==NULL", 4);
            return 0;
        }
        Application* app = getCurrentApplication();
        const bool special = app && app->isSpecialPickupOrderEnabled();
        // The index is one past the last entry: with 12 dice the entries are 0 to 11, and 12 ends
        // the order. Both the carrier index and the order position go back to the start for the
        // next run.
        if (special && state->getDieIdx() == m_nDiceNum.load()) {
            (void)state->setDieIdx(0);
            setSpecOrderPos(0);
            m_pickupEndedWithoutDie = 1;
            return 0;
        }

        double x = 0.0, y = 0.0, heightDifference = 0.0, theta = 0.0;
        (void)computePickupCoordinates(components, x, y, heightDifference, theta);
        Die* die = components.pDie.get();
        const int32_t moveType = die ? moveTypeOf(*die) : MVT_PICK_SITE;
        const bool wafer = die && die->getCarrierType() == DIE_CARRIER_WAFER;
        const bool reel = die && die->getCarrierType() == DIE_CARRIER_REEL_FEEDER;

        // The head must be up before the wafer table or the head travels sideways.
        if (!zToReset(parts.z, reset)) return 0;
        if (pickupStopped("3executePickUp :: check_stop_application")) return 0;
        const double xo = die ? die->getXPickupOffset() : 0.0;
        const double yo = die ? die->getYPickupOffset() : 0.0;

        if (wafer) {
            auto* waferCarrier = dynamic_cast<Wafer*>(bonder->getDieCarrierByName(die->m_name));
            WaferDevice* table = bonder->getWaferDevice();
            if (!waferCarrier) {
                report(1001, kOperation, "PrePickup alignment, Wafer is not defined");
                return 0;
            }
            double cx = 0.0, cy = 0.0, ct = 0.0;
            waferCarrier->getBindDieCorrection(cx, cy, ct);
            // On a wafer the table brings the die over the ejector. With a die X of 50 and an
            // ejector X of 20 the table goes to 30, while in Y the ejector's offset is added.
            if (!table || !table->absMoveXYT(x - bonder->getWaferEjectorX(), y + bonder->getWaferEjectorY(), ct) ||
                table->wt(kHeadWaitMs) != 1)
                return 0;
        }
        if (!die) {
            trace(engine::SEG_CYCLE, "14-executeCycle::components.pDie==NULL", 4);
            return 0;
        }

        // Set by the pre-pickup alignment when x and y already contain the die's pick-up offsets,
        // so that they are not added twice on a wafer.
        bool offsetsApplied = false;
        const int32_t align = die->getPrePickupAlign();
        if (align == PRE_PU_DLC) {
            // The continue statements act on the while loop, not on the switch: a skipped die
            // starts a new turn, and leaving the loop goes through its condition to the code after
            // it.
            switch (prePickupAlignment(components, x, y, theta, moveType, xo, yo, offsetsApplied)) {
            case PrePickupOutcome::Aligned: break;
            case PrePickupOutcome::SkipDie: continue;
            case PrePickupOutcome::LeaveLoop: leftLoop = true; continue;
            case PrePickupOutcome::EndSegment: return 0;
            }
        } else if (align != PRE_PU_DISABLE) {
            report(1001, kOperation, "Illegal alignment type for pre-pickup alignment");
            return 0;
        } else if (moveType != MVT_UNDEFINED) {
            // The table has already moved the wafer die, so the head goes to the fixed ejector
            // position; for other carriers it goes to the die itself.
            double mx = wafer ? bonder->getWaferEjectorX() : x;
            double my = wafer ? bonder->getWaferEjectorY() : y;
            // The correction for the tool depends on its final angle, so the sum is formed first
            // and used for both the correction and the move.
            const double angle = die->getPickupToolRotation() + tool.getToolHomePosition() + theta;
            mx += tool.getXCorrection(angle);
            my = wafer ? my + tool.getYCorrection(angle) : my - tool.getYCorrection(angle);
            if (!head.moveToPoint(mx, my, angle, reset, moveType, JMH_Y_HEAD_CENTER, 0) ||
                head.wt(kHeadWaitMs) != 1)
                return 0;
        }

        if (!components.pDie.get()) {
            trace(engine::SEG_CYCLE, "15-executeCycle::components.pDie==NULL", 4);
            return 0;
        }
        if (pickupStopped("4executePickUp :: check_stop_application")) return 0;

        trace(engine::SEG_PICKUP, "STARTING PICKUP ", 0);
        bool angleRefused = false;
        if (die->getPickupToolName() == PtString(kUltrasonicTool)) {
            const double home = tool.getToolHomePosition();
            linAx* t = head.getTAxis();
            const double current = t ? t->curPosGet() : home;
            // Allows 30 either side of home, limits included: with home at 90, positions from 60
            // to 120 pass and 59 or 121 is refused. Without a T axis the home position is used,
            // which passes.
            if (current + kUltrasonicAngleLimit < home || current - kUltrasonicAngleLimit > home) {
                engine::traceLog("Angle of PU Tool is wrong", 4);
                angleRefused = true;
            }
        }

        // The vacuum test: an empty tool reads no die with its vacuum on.
        if (!tool.vacOn() || tool.wt(kHeadWaitMs) != 1) return 0;
        if (tool.checkMissingDie(0)) {
            engine::traceLog("There is a die on pickup tool. It should be disposed!", 4);
            return 0;
        }
        // The vacuum was on only for the test and has to be off, with the wait finished, before
        // the pick begins.
        if (!tool.vacOff() || tool.wt(kHeadWaitMs) != 1) return 0;
        if (wafer) trace(engine::SEG_ALIGN, "* picking....", 0);

        // A tool turned too far from its home refuses every die alike: skipping to the
        // next die would only empty the carrier, so the segment ends here, index untouched.
        if (angleRefused) {
            trace(engine::SEG_PICKUP, "END OF PICKUP SEGMENT", 0);
            return 0;
        }

        double xp = x + xo;
        // The die's Y offset is subtracted on wafers and reels and added on the other carriers.
        double yp = (wafer || reel) ? y - yo : y + yo;
        if (wafer && offsetsApplied) {
            xp = x;
            yp = y;
        }
        int picked = 0;
        // An accepted command is not yet a pick: only a successful wait sets picked. The die is
        // recorded as soon as the command is accepted, and executePickAndBond compares that record
        // with a die it finds on the tool.
        if (head.pick(xp, yp, heightDifference, theta, die, isDemoMode(), BHead::FROM_CARRIER, nullptr)) {
            picked = head.wt(kHeadWaitMs) == 1 ? 1 : 0;
            m_lastPickedDie.hold(die);
        }
        m_bPickupDone = picked;
        // In the normal order the index moves on even after a failed pick, so the next turn tries
        // another die. A failed pick in a special order leaves it alone, because
        // skipToSubstrateGroupEnd works from it.
        if (!(special && !picked)) (void)advanceDieIndex(components);
        trace(engine::SEG_PICKUP, "END OF PICKUP SEGMENT", 0);

        if (picked) {
            if (!zToReset(parts.z, reset)) return 0;
            if (pickupStopped("5executePickUp :: check_stop_application")) return 0;
            return 1;
        }
        if (isStopRequested()) continue;  // the next turn's stop check ends the segment
        trace(engine::SEG_CYCLE, "executePickup::Error execute pickup and not Stop by User", 4);
        // A special order does not try another die in place of the failed one; it skips to the end
        // of the substrate group and ends the segment.
        if (special) {
            (void)skipToSubstrateGroupEnd(components,
                                          {"executePickup:: 3number of Enabled SC Sites : ", kReadError,
                                           "executeCycle::15_components.pCarrierState==NULL",
                                           "executePickup:: 3components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                           "executePickup:: 3components.pCarrierState->getDieIdx() = "});
            return 0;
        }
        // A workholder holds one die, and its advance puts the index back to that die: a
        // next turn would try the same die again, for ever. The one try used the carrier up.
        // The cycle stays for the continued run (its site is not skipped), and the
        // failure is reported.
        if (die->getCarrierType() == DIE_CARRIER_WORKHOLDER) {
            trace(engine::SEG_CYCLE, "executePickup::the workholder's die was not picked", 4);
            report(1025, kOperation, "The workholder's die was not picked");
            m_pickupEndedWithoutDie = 1;
            m_bNoMoveNext = 1;
            return 0;
        }
    }

    // Reached only when the pre-pickup alignment asked to leave the loop, so no die was picked and
    // every path from here returns 0.
    Application* app = getCurrentApplication();
    // In the normal order, or after a stop, the group is not skipped; the flag records that the
    // segment ended without a die.
    if (!(app && app->isSpecialPickupOrderEnabled()) || isStopRequested()) {
        m_pickupEndedWithoutDie = 1;
        return 0;
    }
    (void)skipToSubstrateGroupEnd(components,
                                  {"executePickup:: 4 number of Enabled SC Sites : ", kReadError,
                                   "executeCycle::13_components.pCarrierState==NULL",
                                   "executePickup:: 7components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                   "executePickup:: 8components.pCarrierState->getDieIdx() = "});
    return 0;
}
