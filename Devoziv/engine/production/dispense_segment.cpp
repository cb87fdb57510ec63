// The dispense segment: paste dispensed along the die's pattern at the cycle's bond
// position, stamped with the stamper tool when the die asks for it, and the head lifted;
// and the coupling of the dispenser to the head.
//
// The dispense walk and the stamping walk share the cycle's one stored position: the
// pattern's elements count first, then the stamping shape's (stamp index = position minus
// the pattern's element count), so a stopped and resumed cycle goes on where it stopped.

#include "engine/db/app_controller.h"

#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>

namespace {

using engine::run::kHeadWaitMs;
using engine::run::kDispenserWaitMs;
constexpr const char* kDispenseOp = "AppController::executeDispense";
constexpr const char* kToolsOp = "AppController::initPUCycleComponents";

using engine::pickup::trace;

using engine::run::fixed4;

void report(int32_t code, const char* operation, const char* text)
{
    engine::EngineError(engine::ErrorSource(), code, operation, text, 0);
}

// A null shape counts as zero elements, so callers can loop or compare positions without testing
// for a missing pattern first.
int32_t elementCount(DispenseShape* shape)
{
    return shape ? static_cast<int32_t>(shape->GetDispenseElements().GetNum()) : 0;
}

// The element at index, held while the result lives; empty when there is none.
HeldDispenseElement elementAt(DispenseShape& shape, int32_t index)
{
    return HeldDispenseElement(shape.GetDispenseElements(), index);
}

// Gives back at the end of the scope what a lookup held for the caller.
template <class T>
struct Given {
    T* p;
    // Takes over a hold the lookup has already made and adds none of its own, so pass only
    // pointers that are owed a Forget.
    explicit Given(T* held) : p(held) {}
    // A copy would call Forget twice for a single hold.
    Given(const Given&) = delete;
    Given& operator=(const Given&) = delete;
    ~Given()
    {
        if (p) p->Forget();
    }
    // The old object is released before the new one is stored. Raw pointers taken earlier with
    // get() must be fetched again afterwards, as executeDispense does with tip and paste.
    void reset(T* held)
    {
        if (p) p->Forget();
        p = held;
    }
    T* get() const { return p; }
};

struct MachinePoint {
    double x, y;
};

// A pattern point (px, py) on the machine: the pattern's Y axis points the other way, the
// pattern turns counter-clockwise by theta (degrees) about the bond position (x, y).
MachinePoint patternPointOnMachine(double x, double y, double theta, double px, double py)
{
    // With theta 0 the point (2, 3) lands at (x + 2, y - 3). With theta 90 the point (1, 0) lands
    // at (x, y + 1).
    const double r = theta * std::numbers::pi / 180.0;
    return {x + px * std::cos(r) + py * std::sin(r), y + px * std::sin(r) - py * std::cos(r)};
}

}  // namespace

// Any nonzero wait result counts as caught here, unlike the theta moves of the alignment, which
// insist on 1.
int AppController::catchDispenser()
{
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    Dispenser* dispenser = head ? head->getDispenser() : nullptr;
    if (!dispenser || !dispenser->catchDispenser()) {
        report(1025, kToolsOp, "Failed to catch Dispenser");
        return 0;
    }
    return dispenser->wt(kDispenserWaitMs) ? 1 : 0;
}

void AppController::setLastBondSite(double x, double y, double focus)
{
    // The flag and the three values change under one lock, so a reader that takes the same mutex
    // cannot see a mixture of two sites.
    std::lock_guard<std::mutex> lock(m_lastBondLock);
    m_hasLastBond = true;
    m_lastBondX = x;
    m_lastBondY = y;
    m_lastBondFocus = focus;
}

// Finds the dispense set that fits the die and the mounted tip and paste, lets dispenseLines do
// the walk, and on success remembers the bond site. A 0 can mean a missing part, a stop or a
// failed movement; the walk position reached is kept in the components.
int AppController::executeDispense(CycleComponents& components)
{
    trace(engine::SEG_DISPENSE, "START DISPENSE SEGMENT", 0);
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    Dispenser* dispenser = head ? head->getDispenser() : nullptr;
    Application* app = getCurrentApplication();
    if (!dispenser || !app)
        return 0;
    double x = 0, y = 0, z = 0, theta = 0, ulcY = 0;
    (void)computeBondingCoordinates(components, x, y, z, theta, ulcY, 0);
    trace(engine::SEG_CYCLE, "BONDING Z in execute dispense is: " + fixed4(z), 4);
    // Each call starts from dispenser 1, because an earlier one may have left number 2 selected.
    dispenser->setDispenserNumber(1);
    Given<Tip> tipHeld(bonder->getTipByName(app->getTip()));
    Given<Paste> pasteHeld(bonder->getPasteByName(app->getPaste()));
    Tip* tip = tipHeld.get();
    Paste* paste = pasteHeld.get();
    if (!tip) {
        report(1022, kDispenseOp, "Application's Tip is missing");
        return 0;
    }
    if (!paste) {
        report(1022, kDispenseOp, "Application's Paste is missing");
        return 0;
    }
    Die* die = components.pDie.get();
    if (!die) {
        trace(engine::SEG_CYCLE, "7-executeCycle::components.pDie==NULL", 4);
        return 0;
    }
    Given<DispenseSet> setHeld(die->getDispenseSet(tip, paste));
    // The second dispenser is tried only when the die has no set for the first tip and paste.
    // Number 2 then stays selected through the walk, where the final lift picks its Z offset by
    // it.
    if (!setHeld.get() && bonder->isDoubleDispenserEnabled()) {
        dispenser->setDispenserNumber(2);
        tipHeld.reset(bonder->getTipByName(app->getTipDisp2()));
        pasteHeld.reset(bonder->getPasteByName(app->getPasteDisp2()));
        if (!tipHeld.get()) {
            report(1022, kDispenseOp, "Application's Tip 2 is missing");
            return 0;
        }
        if (!pasteHeld.get()) {
            report(1022, kDispenseOp, "Application's Paste 2 is missing");
            return 0;
        }
        // The resets above released the first tip and paste, so the raw pointers have to be
        // renewed before they are used for the lookup and the trace.
        tip = tipHeld.get();
        paste = pasteHeld.get();
        setHeld.reset(die->getDispenseSet(tip, paste));
    }
    DispenseSet* set = setHeld.get();
    // A missing set is not a failure. dispenseLines then sees an empty pattern, and can still
    // stamp, lift the head and return 1.
    if (!set && die->getDispensing())
        engine::traceLog("executeDispense: die " + die->m_name.str() + " has no dispense set for tip " +
                             tip->getName().str() + " and paste " + paste->getName().str() + "; nothing is dispensed",
                         2);
    trace(engine::SEG_DISPENSE, "*** Dispensing: xOffset: 0", 4);
    trace(engine::SEG_DISPENSE, "*** Dispensing: yOffset: 0", 4);
    trace(engine::SEG_DISPENSE, "*** Dispensing: bondingX: " + std::to_string(x), 4);
    trace(engine::SEG_DISPENSE, "*** Dispensing: bondingY: " + std::to_string(y), 4);
    // Despite its name, surfaceDetected carries the stored walk position here. The copy is written
    // back whatever the result, so a stopped walk keeps the element it reached.
    int32_t position = components.surfaceDetected;
    const int r = dispenseLines(die, x, y, z, theta, set, position, 0);
    components.surfaceDetected = position;
    if (!components.pDie) {
        trace(engine::SEG_CYCLE, "8-executeCycle::components.pDie==NULL", 4);
        return 0;
    }
    if (r == 1) {
        trace(engine::SEG_CYCLE, "ExecuteDispense::dispense successfully", 4);
        if (!components.pSC) {
            trace(engine::SEG_CYCLE, "1-executeDispense::components.pSC==NULL", 4);
            return 0;
        }
        setLastBondSite(x, y, components.pSC->getFocusPos());
        trace(engine::SEG_DISPENSE, "END DISPENSE SEGMENT", 0);
        return 1;
    }
    trace(engine::SEG_CYCLE, "executeDispense::dispense failed", 4);
    // With a special pickup order, a real failure skips the rest of the substrate group. A
    // requested stop must not do so, since the cycle is to go on from its stored position. The
    // segment returns 0 either way.
    if (app->isSpecialPickupOrderEnabled() && !isStopRequested()) {
        trace(engine::SEG_CYCLE, "dispense failed and special order and not cmd Stop", 4);
        (void)skipToSubstrateGroupEnd(components,
                                      {"", "executeBond::nSCSitesNum==-1 Error reading special order file",
                                       "executeCycle::7_components.pCarrierState==NULL",
                                       "executeDispense:: 2components.pCarrierState->getDieIdx() + 1 == m_nDiceNum = ",
                                       "executeDispense:: 2 components.pCarrierState->getDieIdx() = "});
    }
    return 0;
}

// Settles what to do with an element that was begun but whose end was never stored, by asking the
// operator. Returns 1 when the walk may go on from position, which may have been moved past the
// element, and 0 when the run is to stop instead.
int AppController::answerStartedElement(Die& die, DispenseShape* shape, int32_t& position)
{
    // The caller must have checked that m_dispensingCycle is set; it is dereferenced here without
    // a test.
    Cycle& cycle = *m_dispensingCycle;
    const int32_t n = elementCount(shape);
    std::string step;
    int32_t past = position;  // the walk position behind the started element
    if (position < n && die.getDispensing()) {
        // A dot, or a line from it: the walk goes on at the next element, or for a line
        // that goes on, with a new line at its end.
        auto isLine = [shape](int32_t index, bool& line) {
            // The return value tells whether the element exists, while the line argument tells its
            // kind. Get reports success with 0, and each element obtained is given back with Unget
            // before leaving.
            DispenseElement* e = nullptr;
            if (shape->GetDispenseElements().Get(e, static_cast<uint32_t>(index)) != 0 || !e)
                return false;
            line = e->getIsLine();
            shape->GetDispenseElements().Unget(e);
            return true;
        };
        bool line = false, goesOn = false;
        (void)isLine(position, line);
        const bool lineEnd = line && isLine(position + 1, goesOn);
        step = std::string(line ? "The line from dot " : "Dot ") + std::to_string(position + 1);
        // Follows the walk's own counting. From position 3 a dot gives 4; a line ending at a plain
        // dot gives 5, since both elements are used up; a line ending at another line element
        // gives 4, because that element starts the next segment.
        past = !line ? position + 1 : lineEnd && goesOn ? position + 1 : position + 2;
    } else if (die.getStampingEnabled() && engine::Ostrel_SpecialCase.load() == 0) {
        Given<DispenseShape> stamps(die.getStampingShape());
        // Position can still be below n when dispensing is switched off, so the stamps start at n
        // at the earliest. With n = 5 and position 7 the stamp index is 2, the text says "Stamp 3"
        // and past becomes 8.
        const int32_t from = std::max(position, n);
        if (stamps.get() && from - n < elementCount(stamps.get())) {
            step = "Stamp " + std::to_string(from - n + 1);
            past = from + 1;
        }
    }
    if (step.empty()) {
        m_startedUnanswered = 0;
        return 1;  // the end of every element is stored: none was begun
    }
    Application* app = getCurrentApplication();
    if (app)
        step += " of " + failedSiteText(*app, cycle.getMCIdx(), cycle.getSCIdx(), cycle.getDieIdx());
    const int answer = askStartedStep(step);
    // A negative answer leaves m_startedUnanswered set, which is what brings the question back on
    // the next attempt.
    if (answer < 0) {
        stopApplication();  // asked again when the run is taken up
        if (app)
            app->setCanResume();
        return 0;
    }
    m_startedUnanswered = 0;
    // An answer of 0 counts the element as done and stores the position behind it. A positive
    // answer leaves position alone, so the element is done again from its start.
    if (answer == 0) {
        position = past;
        noteDispenseProgress(position);
    }
    return 1;
}

// Walks the pattern, then the stamps, then lifts the head; 1 means the lift finished too. A
// nonzero outsideRun switches off the stop checks, the operator's question and the storing of
// progress. Position is both input and output, and on a stop it names the element to continue
// with.
int AppController::dispenseLines(Die* die, double x, double y, double z, double theta, DispenseSet* set,
                                 int32_t& position, int32_t outsideRun)
{
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!die || !head)
        return 0;
    const int32_t demo = isDemoMode();
    auto stopped = [&] { return outsideRun == 0 && isStopRequested(); };
    auto markResumable = [&] {
        if (Application* app = getCurrentApplication()) app->setCanResume();
    };
    auto machine = [&](DispenseElement& e) {
        return patternPointOnMachine(x, y, theta, e.getPoint()->getX(), e.getPoint()->getY());
    };

    Given<DispenseShape> shapeHeld(set ? set->getDispenseShape() : nullptr);
    DispenseShape* shape = shapeHeld.get();
    const int32_t n = elementCount(shape);
    // A walk taken up at an element found started goes on by the operator's word.
    if (outsideRun == 0 && m_dispensingCycle && m_startedUnanswered &&
        !answerStartedElement(*die, shape, position))
        return 0;
    // Each element's end is stored after it; from its start to then, the cycle's stored
    // started mark names it.
    auto begin = [&] {
        // Set before the head is commanded. A refused or timed-out movement returns before ended
        // runs, so the mark stays set and the element is known to be unfinished.
        if (outsideRun == 0) m_stepBegun = 1;
    };
    auto ended = [&](int32_t reached) {
        if (outsideRun != 0) return;
        // The new position is noted before the mark is cleared; the other way round, an
        // interruption between the two would leave a finished element looking as if it had never
        // been begun.
        noteDispenseProgress(reached);
        m_stepBegun = 0;
    };
    if (die->getDispensing() && shape && position < n) {
        // fetchNew says whether the next start element comes from the shape or is the end of the
        // segment just made. Together with firstSegment it also tells dispenseLine whether a
        // segment opens or closes its line. started turns 1 after the first element of this call.
        bool fetchNew = true, firstSegment = true;
        int32_t started = 0;
        HeldDispenseElement s;
        HeldDispenseElement e;
        // Take elements 0 and 1 as lines and 2 as a dot. The first pass draws 0 to 1 with position
        // at 2, the second reuses 1 and draws to 2 with position at 3. Element 2 only ends the
        // line and gets no dot of its own.
        while (position < n) {
            if (fetchNew) {
                s = elementAt(*shape, position++);
                firstSegment = true;
            } else {
                s = std::move(e);  // the line goes on from where the last segment ended
            }
            if (!s)
                continue;
            if (s->getIsLine()) {
                e = elementAt(*shape, position++);
                if (!e)
                    continue;
                const MachinePoint from = machine(*s), to = machine(*e);
                // Worked out before the movement because the same value is passed to dispenseLine
                // as its closing flag.
                fetchNew = !e->getIsLine();
                trace(engine::SEG_DISPENSE, "* before dispense line", 3);
                begin();
                if (!head->dispenseLine(from.x, from.y, to.x, to.y, z, s->getVelocity(), firstSegment ? 1 : 0,
                                        fetchNew ? 1 : 0, die, set, 0, demo, nullptr, started))
                    return 0;
                if (!head->wt(kHeadWaitMs))
                    return 0;
                started = 1;
                firstSegment = false;
                // When the line goes on, the end element is also the next start, so the index
                // stored is its own. In the example above, 1 is stored after the first segment and
                // 3 after the second.
                ended(e->getIsLine() ? position - 1 : position);
                // A stop takes effect only between segments. The segment just made may not have
                // closed its line, so the purge is turned off here before leaving.
                if (stopped()) {
                    if (head->purgeDispenserOff()) (void)head->wt(-1);
                    markResumable();
                    if (e->getIsLine())
                        --position;  // a resumed walk starts a new line at the element reached
                    trace(engine::SEG_CYCLE, "Dispensing stopped In End Element", 4);
                    return 0;
                }
            } else {
                const MachinePoint at = machine(*s);
                trace(engine::SEG_DISPENSE, "** Dispensing: xOffset: " + std::to_string(die->getXPickupOffset()), 4);
                trace(engine::SEG_DISPENSE, "** Dispensing: yOffset: " + std::to_string(die->getYPickupOffset()), 4);
                trace(engine::SEG_DISPENSE, "** Dispensing: bondingX: " + std::to_string(x), 4);
                trace(engine::SEG_DISPENSE, "** Dispensing: bondingY: " + std::to_string(y), 4);
                trace(engine::SEG_DISPENSE, "** Dispensing: ptXStart: " + std::to_string(s->getPoint()->getX()), 4);
                // Y is traced with its sign turned, matching the direction patternPointOnMachine
                // uses.
                trace(engine::SEG_DISPENSE, "** Dispensing: ptYStart: " + std::to_string(-s->getPoint()->getY()), 4);
                begin();
                if (!head->dispense(at.x, at.y, z, die, set, 0, demo, nullptr, started))
                    return 0;
                started = 1;
                if (!head->wt(kHeadWaitMs))
                    return 0;
                // A dot uses up one element, so position already names the next one and needs no
                // step back on a stop.
                ended(position);
                if (stopped()) {
                    markResumable();
                    trace(engine::SEG_CYCLE, "Dispensing stopped In Start Element", 4);
                    return 0;
                }
            }
        }
    }

    // Stamping does not depend on the pattern having been dispensed. The same condition stands in
    // answerStartedElement and the two must agree, or the operator could be asked about a stamp
    // this walk would not make.
    if (die->getStampingEnabled() && engine::Ostrel_SpecialCase.load() == 0) {
        if (outsideRun == 0 && isStopRequested()) {
            trace(engine::SEG_CYCLE, "executePickUp :: check_stop_application", 4);
            if (isStopRequested()) {
                markResumable();
                return 0;
            }
        }
        // Without a tool holder the stored tool name is cleared, so the comparison below finds a
        // difference and the stamper is fetched.
        PUpTool* tool = head->getPUpTool();
        if (tool && !tool->isToolHolderPresent())
            tool->putToolName(PtString(""));
        const PtString stamper = die->getStamperToolName();
        if (stamper.str().empty()) {
            report(1025, kToolsOp, "Stamper Name empty");
            return 0;
        }
        // The slot is looked up only to trace its absence, and its hold is given back at once. A
        // missing slot does not end the segment here; exchangeTool decides.
        ToolStation* station = head->getToolStation();
        ToolSlot* slot = station ? station->getSlot(stamper) : nullptr;
        if (slot)
            slot->Forget();
        else
            engine::traceLog("No slot", 1);
        if (tool && tool->getToolName() != stamper) {
            m_exchangeToolProc = 1;
            if (!head->exchangeTool(stamper)) {
                m_exchangeToolProc = 0;
                return 0;
            }
            if (!head->wt(kHeadWaitMs))
                return 0;
            m_exchangeToolProc = 0;
        }
        if (stopped()) {
            trace(engine::SEG_CYCLE, "2executePickUp :: check_stop_application", 4);
            markResumable();
            return 0;
        }
        // All stamps share the bond height z and angle theta; only the place differs. The flag is
        // raised for both the command and its wait, and cleared once the stamp is finished.
        auto stampAt = [&](double sx, double sy) {
            m_exchangeToolProc = 1;
            if (!head->stamp(sx, sy, z, theta, die, demo))
                return false;
            if (!head->wt(kHeadWaitMs))
                return false;
            m_exchangeToolProc = 0;
            return true;
        };
        Given<DispenseShape> stampHeld(die->getStampingShape());
        DispenseShape* stampShape = stampHeld.get();
        // Without a stamping shape there is a single stamp at the bond position itself, and the
        // walk position is not touched.
        if (!stampShape) {
            if (!stampAt(x, y))
                return 0;
        } else {
            // The stamp elements follow the pattern's in the shared position.
            const int32_t m = elementCount(stampShape);
            // A walk that skipped the pattern arrives with a position below n and is raised to the
            // first stamp. With n = 5 and three stamps, positions 5, 6 and 7 stand for stamps 0 to
            // 2, and 8 means all are done.
            if (position < n)
                position = n;
            while (position - n < m) {
                const HeldDispenseElement element = elementAt(*stampShape, position - n);
                // Advanced before the stamp is made, so that ended stores the index behind it and
                // an empty element is passed over instead of being fetched forever.
                ++position;
                if (!element)
                    continue;
                const MachinePoint at = machine(*element);
                begin();
                if (!stampAt(at.x, at.y))
                    return 0;
                ended(position);
                if (stopped()) {
                    markResumable();
                    return 0;
                }
            }
        }
    }

    // The lift goes to the bonder's reset height, lowered by the selected dispenser's Z offset
    // when isDispenserOff holds. A reset height of 20 with number 2 and a ZOffset2 of 1.5 gives
    // 18.5.
    double target = bonder->getResetHeight();
    Dispenser* dispenser = head->getDispenser();
    if (dispenser && dispenser->isDispenserOff())
        target -= dispenser->getDispenserNumber() == 2 ? dispenser->getZOffset2() : dispenser->getZOffset();
    linAx* zAxis = head->getZAxis();
    if (!zAxis || !zAxis->absMove(target))
        return 0;
    return zAxis->wt(kHeadWaitMs) ? 1 : 0;
}
