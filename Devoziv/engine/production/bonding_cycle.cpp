// One bonding cycle: the cycle at the front of the sequence is resolved into its
// components, announced, checked for aligned sites, given its surface height (or, in the
// special case, its die picked outside the cycle), pre-bond aligned, and then dispensed
// or picked and bonded. The multi-cell cycle runs the same steps with its own texts and
// announces only the first cycle of its bond process.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/production_steps.h"
#include "engine/production/recipe_values.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"
#include "win/clock.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using engine::run::cycleTrace;
using engine::run::numberForm;

constexpr int32_t kAppNoSurfaceDetection = 0;  // the application's "Surface Detection"
constexpr int32_t kDieTip = 0;                 // the die's "Surface Detection"
constexpr int32_t kDieTool = 1;
using engine::run::kDieToolAndDie;
using engine::run::kHeadWaitMs;
using engine::run::kDieNoSurfaceDetection;
using engine::run::kPUAndBondOnly;  // the application's "Dispense Cycle"
constexpr int32_t kPlaceDieOnPUSite = 0;       // the die's "In Case of Failure"
constexpr int32_t kHostWaferFinished = 14;
// Key of the vision entry used in step 15; isBondAlignment compares against the same text, so the
// two spellings have to stay equal.
constexpr const char* kPreBondEntry = "Pre bond align";

}  // namespace

// Both entry points share runCycle; the flag selects texts, tracing, timing and how often the
// start is announced.
int AppController::executeCycle(Cycle& cycleItem) { return runCycle(cycleItem, false); }
int AppController::executeCycleMC(Cycle& cycleItem) { return runCycle(cycleItem, true); }

// Saves dispense progress while executeDispense runs. It depends on m_dispensingCycle, which
// runCycle sets just before that call and clears after it, so a report at another time does
// nothing.
void AppController::noteDispenseProgress(int32_t position)
{
    Cycle* cycle = m_dispensingCycle;
    // Progress only moves forward: with 5 already stored, a report of 5 or 3 is dropped and 6 is
    // saved.
    if (!cycle || position <= cycle->getSurfaceDetected()) return;
    cycle->setSurfaceDetected(position);
    // The stored set follows the sequence: its first record is the front cycle.
    Application* app = getCurrentApplication();
    // Compared by address, not by value: record 0 belongs to the front cycle, so progress of a
    // cycle elsewhere must not be written into it.
    if (!app || m_bondingCycle.empty() || &m_bondingCycle.front() != cycle) return;
    // Held from fetching the record until Unget, so the stored list can't be changed in between by
    // other holders of this lock.
    std::lock_guard guard(Cycle::listLock());
    CycleSet& stored = app->getBondingCycles();
    Cycle* record = nullptr;
    if (stored.GetNum() == 0 || stored.Get(record, 0) != 0 || !record) return;
    // Equality alone isn't enough, because the dispense and bond cycles of one position compare
    // equal; the operation tells them apart.
    if (*record == *cycle && record->getCycleOperation() == cycle->getCycleOperation()) {
        record->setSurfaceDetected(position);
        // A record without a base is updated in memory only. A failed Store is ignored and the
        // dispense goes on.
        if (record->GetBase()) (void)record->Store(0);
    }
    // The record is handed back whether it matched or not; an early return added above this line
    // would have to do the same.
    stored.Unget(record);
}

// Returns -1 to go on and 0 when a stop is requested, which is why callers test for r >= 0 and
// return r directly. A stop also marks the application as resumable.
int AppController::cycleStopped()
{
    if (!isStopRequested()) return -1;
    if (Application* app = getCurrentApplication()) app->setCanResume();
    return 0;
}

void AppController::dieReturned(CycleComponents& components, int returned)
{
    // A die put back into its pocket frees the index before; a die thrown away does not.
    if (returned) (void)returnDieIndex(components);
}

// Runs the numbered steps in order. Non-zero means the cycle was done or its position skipped; 0
// covers failure, a requested stop, a substrate change in demo mode and a used-up carrier, so the
// flags set on the way tell these apart.
int AppController::runCycle(Cycle& cycleItem, bool mc)
{
    auto text = [mc](const char* single, const char* multi) { return std::string(mc ? multi : single); };
    auto scTrace = [mc](const char* t) {
        if (!mc) cycleTrace(t);
    };
    Application* app = getCurrentApplication();
    Bonder* bonder = getBonder();
    if (!app || !bonder) return 0;

    engine::logBuf(mc ? "AppController::executeCycleMC start." : "AppController::executeCycle start.");
    // Results of the previous cycle are cleared before the first possible return. m_bDiePicked is
    // not among them: it can carry a die picked earlier into step 17.
    m_bCycleFailed = 0;
    m_cycleRefusal.clear();
    m_bNoMoveNext = 0;  // set again by this cycle's pickup when its cycle is to stay
    if (cycleItem.getMCIdx() == 0 && cycleItem.getSCIdx() == 0) engine::firstSiteCycleStarted = 1;
    struct CycleEnd {
        // Runs on every return path, so the end is noted after a failure too.
        // firstSiteCycleStarted isn't cleared here, so later cycles set the end flag again.
        ~CycleEnd()
        {
            if (engine::firstSiteCycleStarted) engine::firstSiteCycleEnded = 1;
        }
    } cycleEnd;

    // 2. The substrate.
    if (!app->isSubstrateLoaded()) {
        scTrace("executeCycle::!m_pCurrApp->isSubstrateLoaded()");
        if (isDemoMode()) {
            (void)requestToChangeSubstrateMan();
            // Demo mode only requests the change and ends the cycle with 0; nothing below runs
            // without the substrate.
            return 0;
        }
        if (isMTSExists(0)) {
            scTrace("executeCycle::!m_pCurrApp->isSubstrateLoaded() and isMTSExists()");
            // A failed load from the MTS ends the cycle, whereas the result of
            // privateLoadSubstrate is discarded and the steps go on.
            if (!privateLoadMTS()) return 0;
        } else {
            (void)privateLoadSubstrate();
        }
    }
    // 3. A bond cycle whose position was not to be bonded.
    if (cycleItem.getCycleOperation() == BCO_PU_BOND && !cycleItem.getDoBond()) {
        cycleTrace("cycleItem.getCycleOperation() == BCO_PU_BOND && !cycleItem.getDoBond()");
        // A skipped position counts as success, so the run isn't treated as failed.
        return 1;
    }
    // 4. Components.
    CycleComponents components;
    scTrace("executeCycle::before initCycleComponents");
    if (!initCycleComponents(cycleItem, components)) {
        cycleTrace(text("executeCycle::initCycleComponents failed", "executeCycleMC::initCycleComponents failed"));
        // Both flags are needed: dice must have run out in general and on the current carrier
        // before a new load is queued. Other failures of initCycleComponents just return 0.
        if (isWCHEnabled() && m_bNoMoreDice && m_bNoMoreDiceOnCurrentCarrier) {
            queueLoadCarriers();
            if (getSCControl() && isControlledBySC()) m_hostMessageState = kHostWaferFinished;
        }
        return 0;
    }
    // 5. Announce.
    scTrace("executeCycle::after initCycleComponents");
    // The single-cell cycle announces itself each time. The multi-cell cycle does so only while
    // NewCycleQueued is still 0; the next line then silences the following ones.
    if (!mc || !engine::NewCycleQueued) queueEvent(engine::ACE_NEW_CYCLE_STARTS);
    if (mc) engine::NewCycleQueued = 1;
    if (const int r = cycleStopped(); r >= 0) return r;
    // 6.
    if (!components.pDie) {
        cycleTrace("2-executeCycle::components.pDie==NULL");
        return 0;
    }
    // Borrowed pointer: components keeps the die alive, so it must go on holding it while die is
    // in use. Several steps check components.pDie again after calls that receive components.
    Die* die = components.pDie.get();
    // 7. The special case: no surface detection while the die detects on tool and die.
    if (app->getSurfaceDetection() == kAppNoSurfaceDetection && die->getSurfaceDetection() == kDieToolAndDie) {
        engine::Ostrel_SpecialCase = 1;
        engine::run::segTrace(engine::SEG_ALIGN, "** Ostrel_SpecialCase-----PtString(**1)", 2);
    } else {
        // The flag is global and outlives the cycle, so it has to be reset here; otherwise the
        // next ordinary die would follow the special path.
        engine::Ostrel_SpecialCase = 0;
    }
    // 8. Sites.
    if (!components.pMCSite) {
        cycleTrace(text("1-executeCycle::components.pMCSite==NULL", "1-executeCycleMC::components.pMCSite==NULL"));
        return 0;
    }
    if (!components.pSCSite) {
        cycleTrace(text("1-executeCycle::components.pSCSite==NULL", "1-executeCycleMC::components.pSCSite==NULL"));
        return 0;
    }
    // 9. Alignment state.
    if (!components.pMCSite->getAligned() || !components.pSCSite->getAligned())
        return cycleNotAligned(cycleItem, components, mc);
    // A bond whose Z moves lie outside the head's travel fails its site here, before a
    // die is picked, paste is put down or the head moves: the head would refuse the move
    // halfway through. A dispense cycle checks the bond cycles of its position (a site
    // that cannot get its die gets no paste either).
    if (BHead* head = bonder->getHead()) {
        std::vector<Die*> bonds;
        if (cycleItem.getCycleOperation() == BCO_PU_BOND) {
            bonds.push_back(die);
        } else if (cycleItem.getCycleOperation() == BCO_DISPENSE) {
            // Equality matches the position and the operation is tested separately. A position
            // with two enabled bond cycles contributes both dice, while disabled cycles or those
            // with doBond off don't block the paste.
            for (const Cycle& c : m_bondingCycle)
                if (c == cycleItem && c.getCycleOperation() == BCO_PU_BOND && c.getEnable() && c.getDoBond())
                    bonds.push_back(c.getDie());
        }
        // Stays empty unless checkBondTravel refuses a die. The loop stops at the first refusal,
        // so the text names that die's reason, and the test below relies on the text alone.
        std::string why;
        if (!bonds.empty()) {
            // Only z and t go into the travel check; the other outputs are needed just to make the
            // call.
            double x = 0, y = 0, z = 0, t = 0, ulcY = 0;
            (void)computeBondingCoordinates(components, x, y, z, t, ulcY, 1);
            const std::string site = failedSiteText(*app, cycleItem.getMCIdx(), cycleItem.getSCIdx(), cycleItem.getDieIdx());
            for (Die* bondDie : bonds)
                if (!head->checkBondTravel(site, z, t, bondDie, isDemoMode(), why)) break;
        }
        if (!why.empty()) {
            (void)engine::EngineError(this, 1025, text("AppController::executeCycle", "AppController::executeCycleMC"), why, 0);
            m_bCycleFailed = 1;
            // Kept beside the failure flag so that the reason outlives this call; the next
            // runCycle clears it.
            m_cycleRefusal = why;
            // A die already on the tool (picked before the run stopped) goes as after a
            // failed bond: back into its pocket, else thrown away. Without its pocket known
            // (a resumed run does not look for it) it is thrown away too.
            PUpTool* tool = head->getPUpTool();
            if (tool && tool->checkMissingDie(0)) {
                // Non-zero means the die went back into its pocket and 0 that it did not. The
                // index and the fallback below both depend on this difference.
                const int returned = dieThrowOrReturn(components);
                m_bDiePicked = 0;
                // The index goes back only if the die really returned, its failure setting asks
                // for the pickup site, and it wasn't precised.
                if (returned && die->getInCaseOfFailure() == kPlaceDieOnPUSite && !m_precised) dieReturned(components, returned);
                // Fallback for a die that was neither returned nor released: the tool is checked
                // again and the head throws the die. The trace below checks once more, so it
                // reports the actual outcome.
                if (!returned && tool->checkMissingDie(0) && head->throwDie()) (void)head->wt(kHeadWaitMs);
                cycleTrace(returned                      ? "Refused site: the die on the tool returned to its pocket"
                           : !tool->checkMissingDie(0) ? "Refused site: the die on the tool thrown away"
                                                         : "Refused site: the die is still on the tool");
            }
            return 0;
        }
    }

    // 10. The main path.
    if (const int r = cycleStopped(); r >= 0) return r;
    BHead* head = bonder->getHead();
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    if (!head || !tool) return 0;
    // Asks the tool at each call, so it reflects the present state, while m_bDiePicked only
    // records what earlier steps believed.
    auto dieOnTool = [tool] { return tool->checkMissingDie(0) != 0; };
    // Read before the bond, because step 17 writes this value back after bonding a die that was
    // picked earlier.
    const int32_t firstCycleIdx = app->getFirstBondingCycleIdx();
    // Cleared here so that, once set after the bond, it means this cycle took the carrier's last
    // die.
    m_bNoMoreDiceOnCurrentCarrier = 0;
    if (!components.pDie) {
        cycleTrace("3-executeCycle::components.pDie==NULL");
        return 0;
    }
    // 11. Die and surface.
    double height = 0.0;
    if (engine::Ostrel_SpecialCase) {
        // height stays 0.0 on this path, since the pickup replaces the surface step.
        pickDieInExCycle(components);
        cycleTrace("After pickup detectedX = " + numberForm(components.pBondSite ? components.pBondSite->getCorrectX() : 0.0) +
                   " ; detectedY = " + numberForm(components.pBondSite ? components.pBondSite->getCorrectY() : 0.0));
    } else if (cycleItem.IsDetectSurface() && cycleItem.getSurfaceDetected() == 0) {
        // Runs only while no progress is stored: a dispense resumed behind element 3 has a
        // non-zero value and takes one of the branches below. The step fills height and returns a
        // negative value to go on.
        if (const int r = cycleSurfaceStep(cycleItem, components, mc, height); r >= 0) return r;
    } else if (app->getSurfaceDetection() != kAppNoSurfaceDetection) {
        Die* cycleDie = cycleItem.getDie();
        // A cycle without a die is handled like one without detection, which gives a height of
        // -1.0.
        const int32_t detection = cycleDie ? cycleDie->getSurfaceDetection() : kDieNoSurfaceDetection;
        if (detection == kDieNoSurfaceDetection) height = -1.0;
        else if (detection == kDieToolAndDie) height = cycleItem.getDetectedZ();
        else if (detection == kDieTip || detection == kDieTool) height = head->getDetectedZ();
    } else {
        if (!components.pSCSite) {
            cycleTrace("3-executeCycle::components.pSCSite==NULL");
            return 0;
        }
        // The detected Z is reduced by the site's corrected Z and the bond site's Z. For example,
        // 12.5 detected, 2.0 corrected and 0.5 for the bond site give 10.0; without a bond site
        // the result is 10.5.
        height = cycleItem.getDetectedZ() - components.pSCSite->getCorrectZ() -
                 (components.pBondSite ? components.pBondSite->getZ() : 0.0);
        cycleTrace("no programmed detectedz : " + numberForm(height));
    }
    // 12.
    if (const int r = cycleStopped(); r >= 0) return r;
    if (!components.pDie) {
        cycleTrace(text("4-executeCycle::components.pDie==NULL", "4-executeCycleMC::components.pDie==NULL"));
        return 0;
    }
    // 13. A stamping die starts without a die on the tool.
    if (die->getStampingEnabled() && !engine::Ostrel_SpecialCase) {
        cycleTrace("Die Stamping Enabled return die if it is on the tool");
        if (dieOnTool()) {
            const int returned = dieThrowOrReturn(components);
            // Tested before dieReturned so that the index isn't changed without a carrier state;
            // the cycle ends although the die has already left the tool.
            if (!components.pCarrierState) {
                cycleTrace(text("executeCycle::4_components.pCarrierState==NULL", "executeCycleMC::4_components.pCarrierState==NULL"));
                return 0;
            }
            dieReturned(components, returned);
            // The tool is empty now, so step 17 must not take its branch for a die picked earlier.
            m_bDiePicked = 0;
        }
        if (!components.pDie) {
            cycleTrace(text("5-executeCycle::components.pDie==NULL", "5-executeCycleMC::components.pDie==NULL"));
            return 0;
        }
    }
    // 14. The special case's flip and up-looking-camera loop.
    if (engine::Ostrel_SpecialCase && m_bDiePicked && cycleItem.getCycleOperation() == BCO_DISPENSE)
        if (const int r = cycleSpecialCaseLoop(components); r >= 0) return r;

    // 15. Pre-bond alignment.
    SiteParameter* bondSite = components.pBondSite.get();
    // Alignment is done once for a position: in its dispense cycle, or in the bond cycle when the
    // application only picks and bonds. Otherwise the bond cycle uses the offsets stored on it by
    // the loop below.
    if (bondSite && bondSite->getPreBondAlignEnabled() &&
        (app->getDispenseCycle() == kPUAndBondOnly || cycleItem.getCycleOperation() == BCO_DISPENSE)) {
        engine::run::segTrace(engine::SEG_ALIGN, "STARTING PRE-BOND ALIGNMENT", 0);
        double x = 0, y = 0, z = 0, t = 0, ulcY = 0;
        (void)computeBondingCoordinates(components, x, y, z, t, ulcY, 1);
        engine::ComponentRef<VisionDataEntry> entry;
        // entry stays empty without a vision object or a matching entry, and the automatic
        // alignment then receives a null pointer.
        if (Vision* vision = bondSite->getVision()) entry.adopt(vision->getDataEntry(kPreBondEntry));
        if (entry) {
            // Limits the search to an angle of 10.0 and a single orientation; this changes the
            // entry itself, not a copy of the two values.
            entry->setMaxAngle(10.0);
            entry->setOrientations(1);
        }
        // The alignment works relative to the site's own angle: a t of 92 on a site turned by 90
        // becomes 2. The stored offsets and m_correctedT keep this relative value.
        t -= bondSite->getT();
        int aligned = privateAutoAlignment(x, y, t, entry.get(), MVT_BOND_SITE, nullptr, nullptr, 0);
        // The operator is asked only after the automatic attempt failed and if the application
        // allows it. A success here continues exactly like an automatic one.
        if (!aligned && app->getAllowManualPreBondAlignment()) {
            if (!components.pSCSite) {
                cycleTrace("4-executeCycle::components.pSCSite==NULL");
                return 0;
            }
            const std::string message = "Pre Bond SCSite \"" + components.pSCSite->getName().str() + "\" alignment";
            aligned = engine::productionSteps().manualAlignment(*this, x, y, t, message, MVT_BOND_SITE, bondSite, 0, 0, 0, nullptr, 0, 0);
        }
        if (!aligned) {
            // The position's bond cycle is skipped later (step 3), by a resumed run too.
            if (cycleItem.getCycleOperation() == BCO_DISPENSE) engine::run::skipBondCycles(*app, m_bondingCycle, cycleItem);
            // A failed alignment skips the position instead of failing the run, so the sequence
            // can go on with the next one.
            return 1;
        }
        // All cycles of the position receive the offsets, so the bond that follows a dispense uses
        // the alignment measured before the paste was put down.
        for (Cycle& c : m_bondingCycle) {
            if (!(c == cycleItem)) continue;
            c.setAlignDX(x);
            c.setAlignDY(y);
            c.setAlignDT(t);
        }
        // The bond site gets the same values as the cycles; changing only one of the two would let
        // them disagree.
        bondSite->m_correctedX = x;
        bondSite->m_correctedY = y;
        bondSite->m_correctedT = t;
        engine::run::segTrace(engine::SEG_ALIGN, "END PRE-BOND ALIGNMENT", 0);
    }

    int r = 0;
    if (cycleItem.getCycleOperation() == BCO_DISPENSE) {
        // 16. Dispense.
        if (engine::Ostrel_SpecialCase && !m_bDiePicked) {
            engine::traceLog("AppController::executeCycle, No die on tool, dispense process stopped.", 1);
            // Asks for the cycle to be repeated, because paste must not be put down in the special
            // case without a die on the tool.
            engine::RetryCycle = 1;
            return 0;
        }
        cycleTrace("Detected Z before Dispensing = " + numberForm(height));
        // Every element dispensed is kept in the cycle and its stored record at once, so
        // that a stopped or interrupted walk goes on behind the last finished element.
        m_dispensingCycle = &cycleItem;
        // Clears m_dispensingCycle on return and on an exception alike, so noteDispenseProgress
        // can't write through a pointer to a cycle that is no longer being dispensed.
        struct Walking {
            Cycle*& cycle;
            ~Walking() { cycle = nullptr; }
        } walking{m_dispensingCycle};
        r = executeDispense(components);
        if (!r) {
            cycleTrace("executeCycle::executeDispense failed");
            // A die may be on the tool already, picked by the special case. It is put back or
            // thrown away so that the next cycle doesn't start with it, and its index isn't given
            // back here.
            if (dieOnTool()) {
                (void)dieThrowOrReturn(components);
                m_bDiePicked = 0;
            }
            return 0;
        }
        cycleTrace(text("executeCycle::executeDispense successfully", "executeCycleMC::executeDispense successfully"));
        // The final count from the walk replaces the progress noted element by element, on success
        // only.
        cycleItem.setSurfaceDetected(components.surfaceDetected);
    } else {
        // 17. Pick and bond.
        if (engine::Ostrel_SpecialCase && !m_bDiePicked) {
            engine::traceLog("AppController::executeCycle, No die on tool.", 1);
            return 0;
        }
        // A die picked earlier gets its own branch: success restores the first cycle index, and
        // failure clears the tool at once.
        if (m_bDiePicked) {
            scTrace("AppController::executeCycle before executePickAndBond DiePicked");
            r = executePickAndBond(components);
            if (r) {
                // Puts back the index read before step 11, so this bond leaves the application's
                // starting cycle as it was.
                app->putFirstBondingCycleIdx(firstCycleIdx);
                m_bDiePicked = 0;
            } else if (dieOnTool()) {
                try {
                    (void)dieThrowOrReturn(components);
                    // Reached only if the return didn't throw; after an exception the flag stays
                    // set and the general failure path below checks the tool again.
                    m_bDiePicked = 0;
                    cycleTrace("2 return die if it is on the tool");
                } catch (...) {
                    cycleTrace(text("AppController::executeCycle  fail in try catch, need die idx --",
                                    "AppController::executeCycleMC  fail in try catch, need die idx --"));
                }
            }
        } else {
            scTrace("AppController::executeCycle before executePickAndBond Not DiePicked");
            if (mc) {
                LARGE_INTEGER frequency{}, before{}, after{};
                QueryPerformanceFrequency(&frequency);
                QueryPerformanceCounter(&before);
                r = executePickAndBond(components);
                QueryPerformanceCounter(&after);
                char line[96];
                // Ticks divided by ticks per second: 25000000 ticks at 10000000 per second print
                // as 2.500. A frequency of 0 prints 0.000 instead of dividing by zero.
                std::snprintf(line, sizeof line, "executePickAndBond execution time is: %.3f seconds.",
                              frequency.QuadPart > 0 ? static_cast<double>(after.QuadPart - before.QuadPart) /
                                                           static_cast<double>(frequency.QuadPart)
                                                     : 0.0);
                engine::CLogFile::trace(line);
            } else {
                r = executePickAndBond(components);
            }
        }
        if (!components.pDie) {
            cycleTrace("6 -executeCycle::components.pDie==NULL");
            return 0;
        }
        if (r) {
            m_bDiePicked = 0;
            // Demo mode ignores the empty carrier and finishes as an ordinary successful bond.
            if (m_bNoMoreDiceOnCurrentCarrier && !isDemoMode()) {
                // The bond used up the carrier.
                engine::traceLog("1 Carrier is finished and new carrier has to be loaded :: m_bNoMoreDiceOnCurrentCarrier", 0);
                m_isCarrierFinished = 1;
                m_bNoMoreDice = 1;
                if (!components.pCarrierState) {
                    cycleTrace("executeCycle::6_components.pCarrierState==NULL");
                    return 0;
                }
                (void)components.pCarrierState->setDieIdx(0);
                // The new carrier starts from the beginning, so both the die index and the
                // position in the special order go back to 0.
                setSpecOrderPos(0);
                if (isWCHEnabled()) {
                    queueLoadCarriers();
                    if (getSCControl() && isControlledBySC()) m_hostMessageState = kHostWaferFinished;
                }
                // The die is bonded, yet the result is 0 because the run can't go on without a new
                // carrier; m_isCarrierFinished marks this case.
                return 0;
            }
            if (bonder->isTraceabilityEnabled()) (void)writeToTraceFile(components);
        } else {
            cycleTrace(text("executeCycle::executePickAndBond failed", "executeCycleMC::executePickAndBond failed"));
            // After a failed bond of an earlier-picked die the tool is usually empty by now, so
            // the die isn't returned twice.
            if (dieOnTool()) {
                try {
                    const int returned = dieThrowOrReturn(components);
                    m_bDiePicked = 0;
                    // Same three conditions as for a refused site: without all of them the die
                    // index stays where it is.
                    if (returned && die->getInCaseOfFailure() == kPlaceDieOnPUSite && !m_precised) {
                        cycleTrace("1 return die if it is on the tool");
                        if (!components.pCarrierState) {
                            cycleTrace("executeCycle::5_components.pCarrierState==NULL");
                            return 0;
                        }
                        dieReturned(components, returned);
                    }
                } catch (...) {
                    cycleTrace("1 fail in try catch, need die idx --");
                }
            }
            r = 0;
        }
    }
    // 18.
    engine::logBuf(mc ? "AppController::executeCycleMC end." : "AppController::executeCycle end.");
    return r;
}
