// Three steps of the bonding cycle that may end it: the surface detection of the
// position (with the die on the tool for "Tool & Die"), the special case's flip and
// up-looking-camera loop, and the handling of a position whose sites are not aligned.
// Each gives the cycle's result when it ends the cycle, -1 when the cycle goes on.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/production_steps.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

namespace {

using engine::run::cycleTrace;
using engine::run::numberForm;
using engine::run::fixed4;

// With this value the measured Z goes to the worked cycle and its equals in the sequence; with
// other values it is also carried over to the later positions.
constexpr int32_t kEachDieAsProgrammed = 1;  // the application's "Surface Detection"
constexpr int32_t kOncePerApplication = 2;
using engine::run::kFirstInMultiCell;
using engine::run::kDieToolAndDie;  // the die's "Surface Detection"
using engine::run::kDieNoSurfaceDetection;
constexpr const char* kReadError = "executePickup::nSCSitesNum==-1 Error reading special order file";

// The height of a position: the multi-cell site's Z less the single-cell site's
// corrected Z less the bond site's Z.
double positionHeight(CycleComponents& c)
{
    // A missing site counts as 0. Site heights of 10.0, 2.0 and 3.0 give 10.0 - 2.0 - 3.0 = 5.0.
    return (c.pMCSite ? c.pMCSite->getZ() : 0.0) - (c.pSCSite ? c.pSCSite->getCorrectZ() : 0.0) -
           (c.pBondSite ? c.pBondSite->getZ() : 0.0);
}

std::string correctedText(const char* prefix, CycleComponents& c)
{
    const double x = c.pBondSite ? c.pBondSite->getCorrectX() : 0.0;
    const double y = c.pBondSite ? c.pBondSite->getCorrectY() : 0.0;
    return prefix + numberForm(x) + " ; detectedY = " + numberForm(y);
}

}  // namespace

// Passes through four stages: the die is picked up if the detection needs it on the tool, the
// surface is measured, the Z is written into m_bondingCycle, and the sequence is stored with the
// application. height is written at the store alone, so a result of 0 leaves the caller's value as
// it was.
int AppController::cycleSurfaceStep(Cycle& cycleItem, CycleComponents& components, bool mc, double& height)
{
    Application* app = getCurrentApplication();
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    Die* die = components.pDie.get();
    if (!app || !tool || !die) return 0;
    auto scTrace = [mc](const char* t) {
        if (!mc) cycleTrace(t);
    };
    cycleTrace(mc ? "executeCycleMC::cycleItem.isDetectSurface() == TRUE" : "executeCycle::cycleItem.isDetectSurface() == TRUE");
    const bool variantA = app->getSurfaceDetection() == kEachDieAsProgrammed;
    const int32_t detection = die->getSurfaceDetection();
    // The way out when the cycle goes on. m_bondingCycle must hold the new heights before this
    // runs, as it is what gets stored; true keeps the mark that the front cycle has started, which
    // a new sequence would lose.
    auto closing = [&] {
        setApplicationBondingCycles(*app, m_bondingCycle, true);
        height = cycleItem.getDetectedZ();
        return -1;
    };
    // Nothing is measured here: height becomes the Z the cycle already carries. Under
    // kEachDieAsProgrammed the die's setting does not end the step at this point.
    if (!variantA && detection == kDieNoSurfaceDetection) return closing();

    // The die the detection needs on the tool.
    if (Die* last = m_lastPickedDie.get()) m_bDiePicked = tool->checkMissingDie(0) && die->getName() == last->getName() ? 1 : 0;
    // Without a last picked die the flag stands as earlier steps left it. With one, it was just
    // worked out again from the tool check and the die names, so a die of another name on the tool
    // leads to a new pickup.
    if (detection == kDieToolAndDie && !m_bDiePicked) {
        if (!variantA) cycleTrace("components.pDie->getSurfaceDetectionIndex()== Die::TOOL_DIE && !m_bDiePicked");
        m_bDiePicked = 0;
        m_bCycleFailed = 0;
        // Cleared so that an old value is not taken for the outcome of the pickup that follows,
        // which is tested below.
        if (!variantA) m_bNoMoreDiceOnCurrentCarrier = 0;
        const int r = executePickup(components);
        if (r && mc && variantA) {
            app->putUseNewWafferCassette(0);
            app->putUseNewPickupMaterial(0);
        }
        if (!r) {
            m_bCycleFailed = 1;
            if (isStopRequested()) m_bDiePicked = 1;
            if (variantA) scTrace("executeCycle::executePickup false");
            return 0;
        }
        // A pickup can succeed and still report the carrier finished. The cycle then ends before
        // any detection, and m_bNoMoreDice passes the shortage on to the other steps.
        if (m_bNoMoreDiceOnCurrentCarrier) {
            engine::traceLog(variantA ? "Carrier is finished and new carrier has to be loaded :: m_bNoMoreDiceOnCurrentCarrier"
                                      : "Carrier is finished and new carrier has to be loaded::m_bNoMoreDieceOnCurrentCarrier",
                             1);
            m_bNoMoreDice = 1;
            if (variantA) scTrace("executeCycle:: No More Dice.");
            return 0;
        }
        m_bDiePicked = 1;
        cycleTrace(correctedText("After pickup detectedX = ", components));
    }

    if (!executeSurfaceDetection(components)) {
        engine::traceLog("Surface Detection failed", 4);
        if (tool->checkMissingDie(0)) {
            // m_bDiePicked is cleared after the return has gone through; if the return throws, the
            // flag keeps its value. The exception stops here, so the group skip below still runs.
            try {
                dieReturned(components, dieThrowOrReturn(components));
                m_bDiePicked = 0;
                cycleTrace(variantA ? "4 return die if it is on the tool" : "5 return die if it is on the tool");
            } catch (...) {
                cycleTrace(variantA ? "4 fail in try catch, need die idx --" : "5 fail in try catch, need die idx --");
            }
        }
        // In the special order the dice left for this substrate group are passed over. With 4
        // enabled sites and the order at position 5, the skip advances to 6, 7 and 8 and stops
        // there, since 8 % 4 is 0. At least one advance is needed, so starting on 8 leads to 12 if
        // the dice last that long.
        if (app->isSpecialPickupOrderEnabled()) {
            const engine::GroupSkipTexts texts =
                variantA ? engine::GroupSkipTexts{"executePickup:: 2 number of Enabled SC Sites : ", kReadError,
                                                  "executeCycle::2_components.pCarrierState==NULL",
                                                  "executePickup:: 3components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                                  "executePickup:: 4components.pCarrierState->getDieIdx() = "}
                         : engine::GroupSkipTexts{"executePickup:: 3 number of Enabled SC Sites : ", kReadError,
                                                  mc ? "executeCycleMC::3_components.pCarrierState==NULL"
                                                     : "executeCycle::3_components.pCarrierState==NULL",
                                                  "executePickup:: 5components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                                  "executePickup:: 6components.pCarrierState->getDieIdx() = "};
            // A skip that ends early ends the cycle without the step's closing line.
            if (!skipToSubstrateGroupEnd(components, texts)) return 0;
        }
        scTrace(variantA ? "executeCycle:: executeSurfaceDetection." : "executeCycle:: executeSurfaceDetection 1.");
        return 0;
    }

    // The request is dropped once the detection has succeeded; after a failure it stays set on the
    // cycle.
    cycleItem.setDetectSurface(0);
    double z = head->getDetectedZ();
    if (variantA) {
        cycleTrace(correctedText("After SD detectedX = ", components));
        cycleTrace("Detected Z after surface Detection before calculate Thickness" + numberForm(z));
    }
    // With the die on the tool the head's reading lacks the die's thickness: a reading of 12.0 and
    // a thickness of 0.3 give 12.3.
    if (detection == kDieToolAndDie) z += die->getThickness();
    cycleItem.setDetectedZ(z);
    if (variantA) {
        // The sequence is updated as well as cycleItem, because the store takes its records from
        // m_bondingCycle.
        for (Cycle& c : m_bondingCycle)
            if (c == cycleItem) c.setDetectedZ(z);
        return closing();
    }
    cycleTrace("detectedZ after surface detection " + fixed4(z));
    // The measured height carried over to the later positions by their own heights.
    bool found = false;
    // The measured Z less the height of the measured position. With z 12.0 and a height of 5.0,
    // base is 7.0, and a later position of height 5.5 gets 7.0 + 5.5 = 12.5.
    double base = 0.0;
    for (Cycle& c : m_bondingCycle) {
        const bool same = c == cycleItem;
        if (same) {
            // positionHeight would take a missing site as 0 and shift the base for the later
            // positions, so the step ends here instead.
            if (!components.pMCSite) {
                cycleTrace("2-executeCycle::components.pMCSite==NULL");
                return 0;
            }
            if (!components.pSCSite) {
                cycleTrace(mc ? "2-executeCycleMC::components.pSCSite==NULL" : "2-executeCycle::components.pSCSite==NULL");
                return 0;
            }
            found = true;
            base = z - positionHeight(components);
        } else if (!found) {
            // Positions ahead of the measured one keep the Z they have.
            continue;
        }
        // The later cycles have sites of their own, so their components are looked up anew. A
        // failed lookup ends the step before the store: heights already set stay in
        // m_bondingCycle, but this step does not store them.
        CycleComponents fresh;
        if (!initCycleComponents(c, fresh)) {
            scTrace("executeCycle:: initCycleComponents.");
            return 0;
        }
        const double h = positionHeight(fresh);
        if (same) {
            c.setDetectedZ(z);
            cycleTrace("BLT Bonding Z: " + fixed4(z));
        } else {
            c.setDetectedZ(base + h);
            cycleTrace("BLT Bonding Z + dZ: " + fixed4(h) + " + " + fixed4(base) + " = " + fixed4(base + h));
        }
    }
    return closing();
}

// The outer loop makes one pass per flip, the inner one a round per alignment attempt. Gives -1
// when the alignment succeeds, when the die needs no up-looking camera, or when the tool is empty
// and the carrier used up; a stop, a failed flip or too many failed attempts give 0.
int AppController::cycleSpecialCaseLoop(CycleComponents& components)
{
    Application* app = getCurrentApplication();
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    Die* die = components.pDie.get();
    if (!app || !head || !die) return 0;
    // Marks the application as resumable as a side effect, so calling it is more than a query.
    auto stopped = [&] {
        if (!isStopRequested()) return false;
        app->setCanResume();
        return true;
    };
    auto carrierUsedUp = [&] { return m_bNoMoreDice || m_bNoMoreDiceOnCurrentCarrier; };
    cycleTrace("** Ostrel_SpecialCase-----**5");
    // The attempts count across the flips: a die flipped again after a failed alignment is
    // still one more attempt against the same limit.
    int32_t attempt = 1;
    for (bool done = false; !done;) {
        if (die->getFlipper()) {
            // No flip for a die already flipped, after a stop request, or when the tool is empty
            // and no die is left to pick.
            if (!engine::SpecialCaseFlipped && !isStopRequested() && !(!m_bDiePicked && carrierUsedUp())) {
                if (!m_bDiePicked) pickDieInExCycle(components);
                if (!performFlipping(components)) {
                    engine::SpecialCaseFlipped = 0;
                    engine::SpecialCaseFailed = 1;
                    app->setCanResume();
                    return 0;
                }
                engine::SpecialCaseFlipped = 1;
            }
            // A stop noticed here leaves SpecialCaseFlipped at 1 after a flip, so a later call
            // that finds it so does not turn the same die over again.
            if (isStopRequested()) {
                cycleTrace("executePickAndBond :: check_stop_application");
                app->setCanResume();
                return 0;
            }
            // The mark is used up once the flipped die goes on, so the next die through this loop
            // is flipped in its turn.
            engine::SpecialCaseFlipped = 0;
        }
        if (!die->getULC()) break;
        // Despite its name the value is used as a number, the count of attempts allowed.
        const int32_t limit = head->isULCAlignmentOnDie();
        for (;;) {
            if (stopped()) return 0;
            if (!m_bDiePicked) {
                if (carrierUsedUp()) return -1;  // the dispense step reports the empty tool
                engine::traceLog("pickDieInExCycle", 1);
                pickDieInExCycle(components);
            }
            // Cleared before the attempt; a retry mark from the round before would otherwise
            // outlast it.
            engine::RetryCycle = 0;
            cycleTrace("@@1 - Execute ULC Start", 2);
            if (executeULCAlign(components)) {
                cycleTrace("ULC Aligned 1, bAlignedULC=0", 2);
                engine::RetryCycle = 0;
                done = true;
                break;
            }
            cycleTrace("ULC Not Aligned 2, bAlignedULC=0", 2);
            // The rejected die leaves the tool first; clearing m_bDiePicked then makes the next
            // round pick a new one.
            dieReturned(components, dieThrowOrReturn(components));
            ++attempt;
            m_bDiePicked = 0;
            // This mark and the two keep-cycle marks below are not cleared in this loop, so they
            // remain set even when a later attempt aligns.
            engine::SpecialCaseFailed = 1;
            engine::traceLog("ULC ALIGNMENT FAILURE", 4);
            engine::RetryCycle = 1;
            engine::ulcRetryKeepCycle = 1;
            engine::ulcFailKeepCycle = 1;
            engine::SpecialCaseFlipped = 0;
            // attempt starts at 1 and has just been raised, so a limit of 3 allows three
            // alignments: the third failure makes it 4 and ends the cycle.
            if (attempt > limit) {
                engine::pickup::report(1001, "AppController::ULC alignment", "Too much failures");
                return 0;
            }
            if (die->getFlipper()) break;  // flipped again with a new die
        }
    }
    return -1;
}

// Gives 1 when the special pickup order is off, so the position counts as done, and 0 otherwise;
// it has no result that lets the cycle go on. Both sites must be present in components, as they
// are read without a test.
int AppController::cycleNotAligned(Cycle& cycleItem, CycleComponents& components, bool mc)
{
    (void)cycleItem;
    Application* app = getCurrentApplication();
    if (!app) return 0;
    auto scTrace = [mc](const char* t) {
        if (!mc) cycleTrace(t);
    };
    if (engine::FirstSiteInit) engine::FirstSiteNotAligned = 1;
    // Both answers are taken before a new substrate may be loaded, and the marking below relies on
    // them as they were.
    const bool mcAligned = components.pMCSite->getAligned();
    const bool scAligned = components.pSCSite->getAligned();
    // Marks where the surface is to be detected again: the first cycle after the front
    // that starts a new multi cell (or, by single cell, a new single cell) and is the
    // first of its position.
    auto mark = [&](bool bySingleCell) {
        // Starts at 1 because a cycle is compared with the one before it. For the multi and single
        // cells (0,0), (0,1), (1,0), each first of its position, mark(false) picks the third cycle
        // and mark(true) the second.
        for (size_t i = 1; i < m_bondingCycle.size(); ++i) {
            const Cycle& before = m_bondingCycle[i - 1];
            Cycle& c = m_bondingCycle[i];
            const bool starts =
                c.getMCIdx() != before.getMCIdx() || (bySingleCell && c.getSCIdx() != before.getSCIdx());
            if (starts && isFirstInSequence(c, i)) {
                c.setDetectSurface(1);
                return;
            }
        }
    };
    const int32_t detection = app->getSurfaceDetection();
    // With both sites not aligned the two calls may mark two different cycles, one for the next
    // multi cell and one for the next single cell.
    if (detection == kOncePerApplication) {
        if (!mcAligned) mark(false);
        if (!scAligned) mark(true);
    } else if (detection == kFirstInMultiCell && !scAligned) {
        mark(true);
    }
    cycleTrace("executeCycle::components MCSite or SCSite not aligned");
    if (!app->isSpecialPickupOrderEnabled()) {
        // Done, although nothing was worked at the position.
        scTrace("executeCycle::SpecialPUPOrderEnabled");
        return 1;
    }
    // Substrates are loaded until one aligns, a load fails or a stop is requested. A failed load
    // ends the cycle without m_bCycleFailed; a stop leaves the loop with loaded still set, so the
    // steps below run.
    if (isMTSExists(0) && !mcAligned) {
        if (mc) engine::traceLog("************ execute Cycle ****************", 0);
        int loaded = privateLoadMTS();
        while (loaded && !engine::productionSteps().alignAppSubstrate(*this, m_bondingCycle) && !isStopRequested())
            loaded = privateLoadMTS();
        if (!loaded) return 0;
    }
    // Asked again instead of using scAligned, as aligning a newly loaded substrate may have
    // changed the answer. If the site is still not aligned, its group's dice are passed over.
    if (!components.pSCSite->getAligned()) {
        engine::GroupSkipTexts texts{"executePickup:: 1 number of Enabled SC Sites : ", kReadError,
                                     mc ? "executeCycleMC::components.pCarrierState==NULL"
                                        : "executeCycle::components.pCarrierState==NULL",
                                     mc ? "" : "executeCycle::SpecialPUPOrderEnabled 1",
                                     mc ? "" : "executeCycle::SpecialPUPOrderEnabled 2"};
        // The trace texts go out without the die index; an empty one is not traced at all.
        texts.withIndex = false;
        if (!skipToSubstrateGroupEnd(components, texts)) return 0;
    }
    // Reached when no skip was needed or the skip came to the end of its group; a skip that ends
    // early leaves the flag alone.
    m_bCycleFailed = 1;
    scTrace("executeCycle:: is Aligned exit.");
    return 0;
}
