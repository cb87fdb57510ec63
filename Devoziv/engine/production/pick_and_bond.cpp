// The pick-and-bond segment: the die comes onto the tool (from the flipper, the preciser or
// its carrier), is precised and flipped as it asks, the substrate is sintered at the next
// cell of the die's sinter film, the die is fluxed and aligned over the up-looking camera,
// and bonded. A die that fails its up-looking alignment is disposed of and a new one is
// picked, until the head's "ULC Alignment on Die" failures are reached.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/station_devices.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"
#include "win/clock.h"

#include <cstdio>
#include <string>

using engine::pickup::trace;

namespace {

using engine::run::kHeadWaitMs;
using engine::run::kDispenserWaitMs;
// Takes one die through a retry loop that holds the pick, precising, flipping, sintering, first
// flux and camera alignment; the later flux and the bond run once after it. The steps pass their
// data through the one CycleComponents object, while Application keeps the sinter index and
// material flags between calls. A failure, a stop or a used-up sinter film ends the run with 0.
// The result is 1 after a bond, but also when the carrier has run out of dice, so
// m_bNoMoreDiceOnCurrentCarrier has to be read to tell the two apart.
constexpr int32_t kFluxBeforeAlign = 0;  // "Fluxer"
constexpr int32_t kFluxAfterAlign = 1;
constexpr int32_t kAppNoSurfaceDetection = 0;  // the application's "Surface Detection"
using engine::run::kDieToolAndDie;  // the die's "Surface Detection"
constexpr const char* kReadError = "executeBond::nSCSitesNum==-1 Error reading special order file";

using engine::run::cycleTrace;

// Seconds since start on the high-resolution counter, for the debug log's timing lines.
struct Stopwatch {
    LARGE_INTEGER start{};
    // The count starts when the object is built, so it must be declared directly before the call
    // it times.
    Stopwatch() { (void)QueryPerformanceCounter(&start); }
    // The format needs exactly one floating-point conversion, and a line longer than the 96-byte
    // buffer is cut off.
    void report(const char* format) const
    {
        LARGE_INTEGER now{}, frequency{};
        (void)QueryPerformanceCounter(&now);
        (void)QueryPerformanceFrequency(&frequency);
        // Ticks divided by ticks per second: 25,000,000 ticks at a frequency of 10,000,000 give
        // 2.5 seconds. A frequency of zero gives 0.0 instead of a division by zero.
        const double seconds = frequency.QuadPart
                                   ? static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart
                                   : 0.0;
        char text[96];
        std::snprintf(text, sizeof text, format, seconds);
        engine::traceLog(text, 8);
    }
};

// The wait runs only if the move was accepted, and a null axis counts as a failure. Paths that
// already return 0 ignore the result, but after the bond it decides the outcome.
bool zToReset(linAx* z, double reset) { return z && z->absMove(reset) && z->wt(kHeadWaitMs) == 1; }

// The sinter film of a die: its cells and pitches.
struct Film {
    int32_t columns = 0, rows = 0;
    double xIndex = 0, yIndex = 0, totalX = 0, totalY = 0;
    explicit Film(Die& die)
    {
        // A die without a sinter film leaves every value at zero, which the sinterOffsets call has
        // to refuse before the column count is used as a divisor.
        if (GridCarrier* film = die.getSinterCarrier()) {
            columns = film->getColumns();
            rows = film->getRows();
            xIndex = film->getXIndex();
            yIndex = film->getYIndex();
            totalX = film->getSpanX();
            totalY = film->getSpanY();
        }
    }
};

}  // namespace

int AppController::executePickAndBond(CycleComponents& components)
{
    Application* app = getCurrentApplication();
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    if (!app || !tool) return 0;
    // Read before any step runs and written back only after a successful bond, so a change made
    // during the cycle does not outlast it.
    const int32_t firstCycle = app->getFirstBondingCycleIdx();
    const double reset = bonder->getResetHeight();
    linAx* z = head->getZAxis();
    HeldRef<linAx> heldZ;
    heldZ.hold(z);
    m_precisingInProgress = 0;
    Die* die = components.pDie.get();
    if (!die) {
        cycleTrace("11-executeCycle::components.pDie==NULL");
        return 0;
    }
    const int32_t demo = isDemoMode();
    Equipment* root = engine::equipmentRoot();
    const PtString dieName = die->getName();
    // Both the machine's switch and the die's own switch must be on. The answer is taken once, so
    // the film check after the bond matches the sintering done in the loop.
    const bool sintering = root && root->getSilverSinteringEnabled() && die->getCycleControlSinterEnabled();

    int32_t ulcFailures = 0;
    // Only a failed camera alignment starts another turn; every other path breaks out or returns.
    for (;;) {
        // The pick: the die onto the tool, unless the special case left it there.
        if (!engine::Ostrel_SpecialCase) {
            Flipper* flipper = bonder->m_flipper;
            // The die is taken from the flipper only on its last bond, when its flip mode is not
            // sequential and the flipper's output vacuum is on; demo mode does without the vacuum
            // reading. This branch bypasses the carrier pick, precising and flipping below.
            const bool parallelFlip = die->getFlipper() && die->getFlipMode() != PtString("Sequential") &&
                                      isLastBondOfDie(die) && flipper && (demo || flipper->isOutputVacuumOn());
            if (parallelFlip) {
                if (!bonder->executeFlipperPickup(die, demo)) return 0;
            } else {
                // Cleared before the pick so that the check after it sees only what this turn
                // found.
                m_bNoMoreDiceOnCurrentCarrier = 0;
                bool precisedOntoTool = false;
                if (m_dieOnPreciser) {
                    Dispenser* dispenser = head->getDispenser();
                    // A die waiting on the preciser needs the dispenser coupled first. One that is
                    // not off is left as it is, and the wait runs only after an accepted catch.
                    if (dispenser && dispenser->isDispenserOff() &&
                        (!dispenser->catchDispenser() || dispenser->wt(kDispenserWaitMs) != 1))
                        return 0;
                    if (!performPrecising(components)) {
                        // The result is 0 either way; a die that does not come from a wafer also
                        // asks for the run to continue from the carrier, provided there is a
                        // carrier state.
                        if (die->getCarrierType() != DIE_CARRIER_WAFER) {
                            if (!components.pCarrierState) {
                                cycleTrace("executeCycle::9_components.pCarrierState==NULL");
                                return 0;
                            }
                            m_continueFromCarrier = 1;
                        }
                        return 0;
                    }
                    m_precised = 1;
                    // Keeps the check for an unrecorded die below from refusing the one the
                    // preciser has just handed over.
                    precisedOntoTool = true;
                }
                // Nonzero means that a die is on the tool, whatever the name suggests;
                // executePickup reads it the same way. A pick is started only when the tool reads
                // empty.
                if (!tool->checkMissingDie(0)) {
                    m_bCycleFailed = 0;
                    const Stopwatch watch;
                    const int picked = executePickup(components);
                    watch.report("executePickup execution time is: %.3f seconds.");
                    if (!picked) {
                        m_bCycleFailed = 1;
                        (void)zToReset(z, reset);
                        return 0;
                    }
                    // computePickupCoordinates reads this flag during the pick to restart a wafer
                    // at die 0, so it must stay set until executePickup has returned success.
                    app->putUseNewPickupMaterial(0);
                } else if (!demo && !m_bDiePicked && !precisedOntoTool &&
                           !(m_lastPickedDie.get() && m_lastPickedDie.get()->getName() == dieName)) {
                    // The tool reads a die that no pick put there (a leftover die, or a
                    // detector whose calibration reads the empty tool as full): bonding
                    // it would record a die the carrier never gave.
                    engine::traceLog("executePickAndBond: a die on the pickup tool without a pick on record", 4);
                    m_bCycleFailed = 1;
                    (void)zToReset(z, reset);
                    return 0;
                }
                // executePickup also reports success when the carrier is used up. The tool then
                // holds no new die, so the run must end before precising, flipping or bonding.
                if (m_bNoMoreDiceOnCurrentCarrier) return 1;
                if (root && root->getPreciserEnabled() && die->getPrecisingEnabled() &&
                    !performPrecising(components))
                    return 0;
                if (die->getFlipper()) {
                    if (!performFlipping(components)) return 0;
                    if (isStopRequested()) {
                        app->setCanResume();
                        return 0;
                    }
                }
            }
        }
        if (pickupStopped("executePickAndBond :: check_stop_application")) return 0;

        if (sintering) {
            const Film film(*die);
            const int32_t index = app->getSinterIdx(dieName);
            double addToX = 0, addToY = 0;
            if (!sinterOffsets(index, film.columns, film.rows, film.xIndex, film.yIndex, addToX, addToY)) {
                engine::traceLog("Sinter Rows and Cols number can't be Zero", 4);
                return 0;
            }
            cycleTrace("sinter Parameters:");
            cycleTrace("curSinterIdx: " + std::to_string(index));
            cycleTrace("nCols: " + std::to_string(film.columns));
            cycleTrace("nRows: " + std::to_string(film.rows));
            cycleTrace("IdxX: " + engine::formatNumber(film.xIndex, 4));
            cycleTrace("IdxY: " + engine::formatNumber(film.yIndex, 4));
            // Integer division gives the line of the film the cell lies in: index 7 with 3 columns
            // gives 2.
            cycleTrace("SubX: " + std::to_string(index / film.columns));
            cycleTrace("addToY: " + engine::formatNumber(addToY, 4));
            cycleTrace("addToX: " + engine::formatNumber(addToX, 4));
            cycleTrace("components.pDie->getSinter()->getTotalX(): " + engine::formatNumber(film.totalX, 4));
            cycleTrace("components.pDie->getSinter()->getTotalY(): " + engine::formatNumber(film.totalY, 4));
            // The film is already marked finished and the offsets stand at its end, so new sinter
            // material is asked for before the head moves.
            if (addToX == 0 && addToY == film.totalY && app->getSinterIsFinished(dieName)) {
                app->putUsedNewSinterMaterial(1);
                queueSinterDevastated(dieName);
                return 0;
            }
            // An offset equal to the span still passes: with a total of 10, an offset of 10 goes
            // on and 10.5 is refused.
            if (addToX > film.totalX || addToY > film.totalY) {
                cycleTrace("At executePickAndBond :: Sinter cross borders");
                return 0;
            }
            SiteParameter* site = app->getSinterSites().GetSiteParByName(dieName);  // held
            // Gives the held site back on every way out of this block, including the early returns
            // after a failed move or a stop.
            struct GiveBack {
                SiteParameter* p;
                ~GiveBack()
                {
                    if (p) p->Forget();
                }
            } giveBack{site};
            if (!site) {
                // With no site, or a disabled one, the die goes on without sintering and the film
                // index stays where it is.
                cycleTrace("No Sinter site with the die name was found! ");
            } else if (!site->getEnabled()) {
                cycleTrace("Sinter site Disabled! ");
            } else {
                cycleTrace("before sintering");
                if (!head->Sintering(die, site->getX() + addToX, site->getY() + addToY, site->getZ(), demo) ||
                    head->wt(kHeadWaitMs) != 1)
                    return 0;
                // Reached only once the sintering move has finished, so a failed move uses up no
                // cell. The new-material flag drops with the first cell used, and a replacement
                // die picked after a failed alignment takes the next cell.
                if (app->getUsedNewSinterMaterial()) app->putUsedNewSinterMaterial(0);
                (void)app->incSinterIdx(dieName);
                if (pickupStopped("At executePickAndBond :: check_stop_application")) return 0;
            }
        }

        // This flux sits inside the loop, so each replacement die is fluxed again before it is
        // aligned.
        if (die->getFluxer() == kFluxBeforeAlign) {
            if (!head->flux(die, demo) || head->wt(kHeadWaitMs) != 1) return 0;
            if (pickupStopped("2executePickAndBond :: check_stop_application")) return 0;
        }

        // The die over the up-looking camera.
        CycleComponents& last = engine::lastULCComponents();
        // The die takes over the last recorded alignment instead of being measured. Setting the
        // special case makes this condition hold on later calls too and makes them skip the pick,
        // for as long as the flag stays set.
        if ((app->getSurfaceDetection() == kAppNoSurfaceDetection && die->getSurfaceDetection() == kDieToolAndDie) ||
            engine::Ostrel_SpecialCase) {
            engine::Ostrel_SpecialCase = 1;
            components.ulcAligned = last.ulcAligned;
            components.ulcCorrectionX = last.ulcCorrectionX;
            components.ulcCorrectionY = last.ulcCorrectionY;
            components.ulcCorrectionT = last.ulcCorrectionT;
        } else if (die->getULC() || die->getULCAccurateTheta()) {
            if (!executeULCAlign(components)) {
                dieThrowOrReturn(components);
                engine::traceLog("ULC ALIGNMENT FAILURE", 4);
                // With a limit of 3, the first two failures lead to a new die and the third
                // reports the error and ends the run. A limit of 0 or 1 ends it at the first
                // failure.
                if (++ulcFailures >= head->isULCAlignmentOnDie()) {
                    engine::pickup::report(1001, "AppController::ULC alignment", "Too much failures");
                    return 0;
                }
                components.ulcAligned = last.ulcAligned;
                components.ulcCorrectionX = last.ulcCorrectionX;
                components.ulcCorrectionY = last.ulcCorrectionY;
                continue;  // a new die
            }
        }
        // (Without an alignment of its own the die takes no earlier die's correction.)
        break;
    }

    if (die->getFluxer() == kFluxAfterAlign && (!head->flux(die, demo) || head->wt(kHeadWaitMs) != 1)) return 0;
    if (pickupStopped("3executePickAndBond :: check_stop_application")) return 0;

    const Stopwatch watch;
    const int bonded = executeBond(components);
    watch.report("executeBond execution time is: %.3f seconds.");
    // The head is raised before the bond result is looked at, so a failed bond does not leave it
    // down. If the raise fails, the result is 0 even after a good bond.
    if (!zToReset(z, reset)) return 0;

    if (!bonded) {
        cycleTrace("Bond failed");
        // A user stop is kept out of this branch, so it neither gives the die index back nor skips
        // the rest of the substrate group.
        if (app->isSpecialPickupOrderEnabled() && !isStopRequested()) {
            cycleTrace("Bond failed and special order and not cmd Stop");
            // Checked before the die index is given back, so an unreadable order file leaves the
            // carrier position untouched.
            if (getSCSitesNum() == -1) {
                cycleTrace("executeBond::nSCSitesNum==-1 Error reading special order file");
                return 0;
            }
            if (!components.pCarrierState) {
                cycleTrace("executeCycle::10_components.pCarrierState==NULL");
                return 0;
            }
            (void)returnDieIndex(components, 1);
            (void)skipToSubstrateGroupEnd(components,
                                          {"", kReadError, "executeCycle::10_components.pCarrierState==NULL",
                                           "executePickup:: 2components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                           "executePickup:: 2 components.pCarrierState->getDieIdx() = "});
        }
        return 0;
    }
    cycleTrace("Bond successfully");
    app->putFirstBondingCycleIdx(firstCycle);
    // executeBond works on the same components and may have changed them, so the die is checked
    // again before the film is looked at.
    if (!components.pDie) {
        cycleTrace("12-executeCycle::components.pDie==NULL");
        return 0;
    }
    if (sintering) {
        const Film film(*die);
        // Cells count from 0, so a film of 3 columns and 4 rows uses 0 to 11 and is finished at
        // index 12. The die is already bonded here; the 0 stops the cycle so that new film can be
        // supplied.
        if (app->getSinterIdx(dieName) >= film.columns * film.rows) {
            app->setSinterIsFinished(dieName, 1);
            app->putUsedNewSinterMaterial(1);
            queueSinterDevastated(dieName);
            cycleTrace("Sinter film finished! ");
            return 0;
        }
    }
    return 1;
}
