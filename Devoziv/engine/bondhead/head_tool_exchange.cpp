// The tool exchange at the tool station: take the tool of a slot onto the head, put the
// mounted tool back into its slot, or both; each by a force-controlled contact search
// into the slot while the station is lifted. A failed tool command is followed by the
// recovery moves (station down, Z to the reset height). The ultrasonic tool is placed and
// removed by the operator instead (head_ultrasonic_exchange.cpp).

#include "engine/bondhead/head_steps.h"

#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"

#include <algorithm>

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// The force a normal take or put presses with. It is built at the start of the step and applied in
// toolContactSearch, so both places must use the same value.
constexpr double kToolChangeForce = 500.0;
// Twice the normal force, built for the second try when the holder is not detected after the first
// contact.
constexpr double kHolderRetryForce = 1000.0;
// The first check is short because a miss still has a second try; the check after the stronger
// force allows 500.
constexpr int32_t kHolderFirstCheckMs = 300;
constexpr int32_t kHolderSecondCheckMs = 500;
// Distance searched on either side of a slot's seat: a seat at 30 is searched from 29 to 31.
constexpr double kSeatMargin = 1.0;

constexpr const char* kUltrasonic = "Ultrasonic";

// An empty string and "Empty Tool" both stand for no tool. Comparing with just one of them would
// miss the other.
bool namesNoTool(const PtString& name) { return name.empty() || name == kEmptyTool; }

// A slot held for one step.
struct HeldSlot {
    // May be null when the lookup found nothing; the destructor then does nothing.
    ToolSlot* slot;
    // Takes over the reference that the tool station's lookup returned, so the caller must not
    // call Forget() on it as well.
    explicit HeldSlot(ToolSlot* s) : slot(s) {}
    ~HeldSlot()
    {
        if (slot) slot->Forget();
    }
    // Copying is barred because two holders of the same pointer would each give back the one
    // reference.
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;
    // Does not test for null; check the holder with its bool conversion first.
    ToolSlot* operator->() const { return slot; }
    explicit operator bool() const { return slot != nullptr; }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Public commands

int BHead::takeTool(int32_t slotIndex, ErrorOut error)
{
    // The index goes along as a callback and is not stored before the call, so it is left to
    // postCommand when m_toolSlotIndex changes. The same holds for putTool.
    return postCommand(TAKETOOL, "BHead::takeTool", "Application Controller is busy", error,
                       [&] { m_toolSlotIndex = slotIndex; });
}

int BHead::putTool(int32_t slotIndex, ErrorOut error)
{
    return postCommand(PUTTOOL, "BHead::putTool", "Application Controller is busy", error,
                       [&] { m_toolSlotIndex = slotIndex; });
}

// Turns a wanted tool name into a command by comparing it with the mounted one: nothing to do, a
// take, a put, or a full exchange. It returns 1 once the command is posted, not when the tool is
// changed.
int BHead::exchangeTool(const PtString& toolName, ErrorOut error)
{
    constexpr const char* op = "BHead::exchangeTool";
    engine::CritSecLock guard(lock());
    // The busy test comes first: a refused call leaves the ultrasonic mount flag alone.
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "Head is busy", 0), error);
    // A head without a pick-up tool object counts as carrying no tool.
    const PtString mounted = m_pickUpTool ? m_pickUpTool->getToolName() : PtString(kEmptyTool);
    // The flag is 1 just for the ultrasonic tool going onto an empty head. It is worked out here
    // but stored by accepted(), so a call that fails on the way leaves the old flag standing.
    const int32_t ultrasonicOnEmptyHead = toolName == kUltrasonic && mounted == kEmptyTool ? 1 : 0;

    // A released dispenser is caught first. The wait happens with the head's lock held, so other
    // callers that need the lock are held up meanwhile.
    if (m_dispenser && m_dispenser->isDispenserOff()) {
        engine::traceLog("pDispenser", 1);
        if (!m_dispenser->catchDispenser() || m_dispenser->wt(kWaitMs) != 1) return 0;
    }
    // The workers read the wanted name from this member: privateTakeTool to recognise the
    // ultrasonic tool, privateExchangeTool to find the second slot.
    m_snewTool = toolName;
    auto accepted = [&] {
        setUltrasonicMountFlag(ultrasonicOnEmptyHead);
        return 1;
    };
    // The wanted tool is already on the head: success without a command, though the mount flag is
    // still updated.
    if (toolName == mounted) return accepted();

    int32_t code = EXCHANGETOOL;
    const bool noneMounted = namesNoTool(mounted);
    const bool noneWanted = namesNoTool(toolName);
    // Exactly one side names no tool. With "Empty Tool" mounted and "A" wanted this becomes
    // TAKETOOL with A's slot; with "A" mounted and an empty name wanted it becomes PUTTOOL, again
    // with A's slot. For two real tools the code stays EXCHANGETOOL and the worker looks up both
    // slots itself.
    if (noneMounted != noneWanted) {
        ToolSlot* found = m_toolStation ? m_toolStation->getSlot(noneMounted ? toolName : mounted) : nullptr;
        HeldSlot slot(found);
        if (!slot)
            return refuse(std::make_unique<EngineError>(this, 2, op, "Tool slot was not found", 0), error);
        // The index is copied because the slot is given back at the end of this block; the worker
        // fetches the slot again by index.
        m_toolSlotIndex = slot->m_index;
        code = noneMounted ? TAKETOOL : PUTTOOL;
    }
    if (!postCommand(code, op, "Head is busy", error)) return 0;
    return accepted();
}

// ---------------------------------------------------------------------------------------
// The head's thread

int BHead::runToolCommand(int (BHead::*worker)(ErrorOut))
{
    // Cleared before the worker starts, so the flag speaks of this command and not of the one
    // before.
    m_bToolCmdFailed = 0;
    // The worker gets no error receiver, so its failures show in the log, in the return value and
    // in the flag.
    if ((this->*worker)(nullptr)) return 1;
    // Recovery: nothing may stay pressed into the station. Results are not looked at.
    if (m_toolStation) (void)m_toolStation->lowerStation();
    // The station goes down before Z goes up, and Z is waited for only if its move was accepted.
    if (linAx* z = getZAxis(); z && z->absMove(engine::bonderResetHeight(m_pBonder)))
        (void)z->wt(kWaitMs);
    // Raised after the recovery moves, so whoever sees the flag set knows that they have been
    // tried.
    m_bToolCmdFailed = 1;
    return 0;
}

// Presses the head into a slot until contact; shared by take and put. seatZ is the taught Z of the
// slot, and take chooses nothing but the error texts. The caller must have the station lifted, X,
// Y and Theta in place and the build of the tool change force started.
int BHead::toolContactSearch(const char* op, double seatZ, bool take, ErrorOut error)
{
    rtProc* search = m_rt->detect.get();
    linAx* z = getZAxis();
    const double velocity = m_pBonder ? m_pBonder->getSearchVelocity() : 0.0;
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, velocity, error))
        return fail(op, 1025, take ? "Failed to set Search Velocity" : "Failed to set search velocity", error);
    // The search starts a margin above the seat, but never above the top of Z's travel (0):
    // a slot seated near the top (a station not yet taught) would ask for a start outside it.
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, std::max(0.0, seatZ - kSeatMargin), error))
        return fail(op, 1025, "Failed to set search height", error);
    // The limit lies a margin below the seat, as Z grows downward. A seat at 30 gives a search
    // from 29 to 31; a seat at 0.4 gives 0 to 1.4, the start being held at 0.
    if (!search->ParSet(engine::RT_MAX_DIST, seatZ + kSeatMargin, error))
        return fail(op, 1025, "Failed to search max distance", error);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(op, 1025, take ? "Failed to set overtravel" : "Failed to set search overtravel", error);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(op, 1025, "Failed to set search debounce time", error);

    // The start is read back from the search process, so Z goes to the value that the process
    // itself holds.
    double start = 0.0;
    (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    if (!z) return fail(op, 1025, "Failed to move Z", error);
    // When Z already stands at or below the start, the start moves to just under Z, so that the
    // approach does not go back up: with Z at 29.5 and a start of 29 it becomes 29.75.
    if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
    if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    // The build of the tool change force may still be running on the force object.
    if (m_force) (void)m_force->wt(kForceWaitMs);
    // apply() works on the force that the caller began to build, so it comes after the wait on the
    // build and before the search that presses with it.
    if (!m_force || !m_force->apply(kToolChangeForce, error))
        return fail(op, 1025, "Failed to apply Tool Change Force", error);
    // execute() just starts the process; the contact is reached when waitFor reports RT_ENDED.
    // Until then neither caller may switch the holder.
    if (!search->execute(error))
        return fail(op, 1025, "Failed to execute discontact", error);
    if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
        return refuse(std::make_unique<EngineError>(
                          this, 2, op, take ? "Move till discontact failed" : "Move discontact failed", 0),
                      error);
    return 1;
}

// Takes the tool of slot m_toolSlotIndex onto an empty head. The tool's name is recorded only
// after the holder has been detected and Z is back up, so a failure before that leaves the former
// name in place.
int BHead::privateTakeTool(ErrorOut error)
{
    constexpr const char* op = "BHead::privateTakeTool";
    engine::traceLog("privateTakeTool", 1);
    // Held for the whole step, so each of the many returns below gives the slot back. An index
    // without a slot ends the step before anything moves.
    HeldSlot slot(m_toolStation ? m_toolStation->getSlotByIndex(m_toolSlotIndex) : nullptr);
    if (!slot) return fail(op, 1025, "Slot not found", error);
    // The ultrasonic tool is placed by the operator, not clamped from the station.
    if (m_snewTool == kUltrasonic) return ultrasonicTake(*slot.slot, error);

    // Comes before getTAxis() is asked, so that t is fetched after the switch.
    setCurrentTAxis(0);
    linAx* x = getXAxis();
    linAx* y = getYAxis();
    linAx* z = getZAxis();
    linAx* focus = getFocusAxis();
    linAx* t = getTAxis();
    // Only started here: the force builds while the axes travel, and toolContactSearch waits for
    // it before applying it.
    if (!m_force || !m_force->build(kToolChangeForce, error))
        return fail(op, 1025, "Failed to build Tool Change Force", error);
    if (!m_pickUpTool) return fail(op, 1025, "Failed to turn PUpTool Holder On", error);
    // A second tool must not be pressed onto a mounted one, so a head that already has a holder is
    // refused before any axis moves.
    if (m_pickUpTool->isToolHolderPresent())
        return refuse(std::make_unique<EngineError>(this, 2, op, "There is tool holder in the head", 0), error);

    const double resetHeight = engine::bonderResetHeight(m_pBonder);
    auto toResetHeight = [&] {
        if (!z || !z->absMove(resetHeight, error))
            return fail(op, 1025, "Failed to move Z to Reset Height", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z to Reset Height", error);
        return 1;
    };
    // Turns Theta to the slot's home position. Where it is called depends on the slot type: with
    // the station still lifted for type 1, after it is lowered for type 0.
    auto turnHome = [&] {
        engine::traceLog("slot->getHomePosition()" + num4(slot->getHomePosition()), 1);
        if (!t || !t->absMove(slot->getHomePosition(), error))
            return fail(op, 1025, "Failed to move T to slot Home Position", error);
        if (!waited(t, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move T to slot Home Position", error);
        return 1;
    };
    if (!toResetHeight()) return 0;

    // With Z up, all four axes start together and are then waited for in turn, so the travel takes
    // as long as the slowest of them.
    if (!x || !x->absMove(slot->m_x, error)) return fail(op, 1025, "Failed to move X to Slot", error);
    if (!y || !y->absMove(slot->m_y, error)) return fail(op, 1025, "Failed to move Y to Slot", error);
    if (!focus || !focus->absMove(0.0, error)) return fail(op, 1025, "Failed to move Focus to Slot", error);
    if (!t || !t->absMove(slot->m_t, error)) return fail(op, 1025, "Failed to move Theta to slot", error);
    if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in X to Slot", error);
    if (!waited(y, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to Slot", error);
    if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to Slot", error);
    if (!waited(t, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Theta to slot", error);

    // m_toolStation needs no test: the slot was found through it. The station is raised only after
    // the axes have arrived, so the head does not sweep across the lifted station.
    if (!m_toolStation->liftStation(error)) return fail(op, 1025, "Failed to lift Station", error);
    if (!toolContactSearch(op, slot->m_z, true, error)) return 0;

    // The holder is switched on after contact, when the tool is seated against the head and can be
    // gripped.
    if (!m_pickUpTool->holderOn(error)) return fail(op, 1025, "Failed to turn PUpTool Holder On", error);
    if (!waited(m_pickUpTool, kToolWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool Holder On", error);
    // Two tries: the first check allows 300. On a miss the force is rebuilt from 500 to 1000 while
    // the head is still in the slot, and a second check allows 500. A tool still not detected
    // fails the step.
    if (!m_pickUpTool->isToolHolderPresentAfter(kHolderFirstCheckMs)) {
        (void)m_force->wt(kForceWaitMs);  // the search force may still be applying
        if (!m_force->build(kHolderRetryForce, error))
            return fail(op, 1025, "Failed to build Tool Change Force", error);
        if (!waited(m_force, kForceWaitMs))
            return fail(op, 1005, "Timeout occurred in build Tool Change Force", error);
        if (!m_pickUpTool->isToolHolderPresentAfter(kHolderSecondCheckMs))
            return refuse(std::make_unique<EngineError>(this, 2, op, "There is no tool holder on the Head", 0),
                          error);
    }

    // A type 1 slot is left sideways: Z goes to the offset height and is waited for, then X and Y
    // move out to the offset position, and all of this ends before the station is lowered. Moving
    // X or Y before Z has arrived would drag the tool against the slot.
    if (slot->m_type == 1) {
        if (!z->absMove(slot->m_offsetZ, error)) return fail(op, 1025, "Failed to move Z to slot Offset Z", error);
        if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to slot Offset Z", error);
        if (!x->absMove(slot->m_offsetX, error)) return fail(op, 1025, "Failed to move X to slot Offset X", error);
        if (!y->absMove(slot->m_offsetY, error)) return fail(op, 1025, "Failed to move Y to slot Offset Y", error);
        if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to slot Offset X", error);
        if (!waited(y, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to slot Offset Y", error);
        if (!turnHome()) return 0;
    }
    if (!m_toolStation->lowerStation(error)) return fail(op, 1025, "Failed to turn lower station", error);
    // For type 0 the station drops away from the tool first, so the tool is free of the slot
    // before Theta turns it.
    if (slot->m_type == 0 && !turnHome()) return 0;
    if (!toResetHeight()) return 0;

    engine::traceLog("slot->getName()" + slot->getName().str(), 1);
    m_pickUpTool->putToolName(slot->getName());
    // Tested again because the earlier check was made with the tool still in the slot; one that
    // slipped off during the retreat shows up here.
    if (!m_pickUpTool->isToolHolderPresent()) return fail(op, 1025, "There is no tool holder on the Head", error);
    engine::traceLog("1autoCalibrateMissingDieDetector", 1);
    // The missing-die sensor is read after the change, at the reset height, so the reading belongs
    // to the newly mounted tool.
    m_pickUpTool->readMissDieSensor();
    releaseForceValves();
    return 1;
}

// Puts the mounted tool into slot m_toolSlotIndex. The ultrasonic tool goes through ultrasonicPut
// first; the motion for the rest is in putIntoSlot.
int BHead::privatePutTool(ErrorOut error)
{
    constexpr const char* op = "BHead::privatePutTool";
    HeldSlot slot(m_toolStation ? m_toolStation->getSlotByIndex(m_toolSlotIndex) : nullptr);
    if (!slot) return fail(op, 1025, "The slot not found", error);
    if (!m_pickUpTool) return fail(op, 1025, "Failed to turn PUpTool Vacuum Off", error);
    // The operator removes the ultrasonic tool; the put may then go on as for any tool.
    if (m_pickUpTool->getToolName() == kUltrasonic) {
        // A result of 0 or 1 is final and is passed on. A negative one means that the put goes on
        // as for a clamped tool, with the operator having removed the tool by hand.
        const int removed = ultrasonicPut(*slot.slot, error);
        if (removed >= 0) return removed;
        return putIntoSlot(*slot.slot, error, true);
    }
    return putIntoSlot(*slot.slot, error);
}

// Brings the head to the slot, presses until contact, lets go and retreats. slotRef stays owned by
// the caller. handRemoved tells that the tool is already off the head, so its absence is no error.
// Failures carry privatePutTool's operation name.
int BHead::putIntoSlot(ToolSlot& slotRef, ErrorOut error, bool handRemoved)
{
    constexpr const char* op = "BHead::privatePutTool";
    ToolSlot* slot = &slotRef;
    linAx* x = getXAxis();
    linAx* y = getYAxis();
    linAx* z = getZAxis();
    linAx* focus = getFocusAxis();
    linAx* t = getTAxis();
    if (!m_force || !m_force->build(kToolChangeForce, error))
        return fail(op, 1025, "Failed to build Tool Change Force", error);
    // The die vacuum goes off and the holder on before any travel, so the tool stays gripped until
    // it sits in the slot.
    if (!m_pickUpTool->vacOff(error)) return fail(op, 1025, "Failed to turn PUpTool Vacuum Off", error);
    if (!waited(m_pickUpTool, kToolWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool Vacuum Off", error);
    if (!m_pickUpTool->holderOn(error)) return fail(op, 1025, "Failed to turn PUpTool holder On", error);
    if (!waited(m_pickUpTool, kToolWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool holder On", error);
    // Without a tool on the head there is nothing to put away, unless the operator has just taken
    // it off.
    if (!handRemoved && !m_pickUpTool->isToolHolderPresent())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "There is no tool holder on the Head", 0), error);

    const double resetHeight = engine::bonderResetHeight(m_pBonder);
    auto toResetHeight = [&] {
        if (!z || !z->absMove(resetHeight, error))
            return fail(op, 1025, "Failed to move Z to Reset Height", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z to Reset Height", error);
        return 1;
    };
    if (!toResetHeight()) return 0;
    // One test for the four axes, since the branches below use them unchecked; Z has already been
    // tested in toResetHeight.
    if (!x || !y || !focus || !t) return fail(op, 1025, "Failed to move X to slot X", error);

    // The way in for type 1 is the reverse of its way out in privateTakeTool: over the offset
    // position, Z down, station up, Theta to the slot's angle, then sideways to the slot's X and
    // Y.
    if (slot->m_type == 1) {
        if (!x->absMove(slot->m_offsetX, error)) return fail(op, 1025, "Failed to move X to slot Offset X", error);
        if (!y->absMove(slot->m_offsetY, error)) return fail(op, 1025, "Failed to move Y to slot Offset Y", error);
        if (!focus->absMove(0.0, error)) return fail(op, 1025, "Failed to move Focus to 0", error);
        if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to slot Offset X", error);
        if (!waited(y, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to slot Offset Y", error);
        if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to 0", error);
        // Z goes down only when X, Y and Focus have arrived, because the tool would otherwise come
        // down beside the offset position.
        if (!z->absMove(slot->m_offsetZ, error)) return fail(op, 1025, "Failed to move Z to slot Offset Z", error);
        if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to slot Offset Z", error);
        if (!m_toolStation->liftStation(error)) return fail(op, 1025, "Failed to lift tool station", error);
        // Theta may still be busy with an earlier move; it must be finished before the turn to the
        // slot's angle is asked for.
        if (!waited(t, kWaitMs)) return fail(op, 1005, "Timeout occurred in wait Theta release", error);
        if (!t->absMove(slot->m_t, error)) return fail(op, 1025, "Failed to move Theta to slot Theta", error);
        if (!waited(t, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Theta to slot Theta", error);
        if (!x->absMove(slot->m_x, error)) return fail(op, 1025, "Failed to move X to slot X", error);
        if (!y->absMove(slot->m_y, error)) return fail(op, 1025, "Failed to move Y to slot Y", error);
        if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to slot X", error);
        if (!waited(y, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to slot Y", error);
    }
    // Type 0 is entered from above: X, Y and Theta line up at the reset height, and the station is
    // lifted last, once they have all arrived.
    if (slot->m_type == 0) {
        if (!x->absMove(slot->m_x, error)) return fail(op, 1025, "Failed to move X to slot  X", error);
        if (!y->absMove(slot->m_y, error)) return fail(op, 1025, "Failed to move Y to slot Y", error);
        if (!focus->absMove(0.0, error)) return fail(op, 1025, "Failed to move Focus to 0", error);
        if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to 0", error);
        if (!t->absMove(slot->m_t, error)) return fail(op, 1025, "Failed to move Theta to slot Theta", error);
        if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to slot X", error);
        if (!waited(y, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to slot Y", error);
        if (!waited(t, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Theta to slot Theta", error);
        if (!m_toolStation->liftStation(error)) return fail(op, 1025, "Failed to lift tool station", error);
    }
    if (!toolContactSearch(op, slot->m_z, false, error)) return 0;

    // The holder lets go after contact, with the tool seated. Released earlier, the tool would
    // fall.
    if (!m_pickUpTool->holderOff(error)) return fail(op, 1025, "Failed to turn PUpTool holder vacuum Off", error);
    if (!waited(m_pickUpTool, kToolWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool holder vacuum Off", error);
    // The station carries the tool down, away from the head, before Z goes up.
    if (!m_toolStation->lowerStation(error)) return fail(op, 1025, "Failed to lower tool station", error);
    if (!toResetHeight()) return 0;
    // The holder is switched on again only after the head has left the slot; any earlier it could
    // grip the tool just put away.
    if (!m_pickUpTool->holderOn(error)) return fail(op, 1025, "Failed to turn PUpTool holder vacuum On", error);
    if (!waited(m_pickUpTool, kToolWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool holder vacuum On", error);
    // This name is what exchangeTool compares with, so the next request sees an empty head and
    // posts a take.
    m_pickUpTool->putToolName(kEmptyTool);
    setCurrentTAxis(0);
    return 1;
}

// A put followed by a take in one command. Both workers read their slot from m_toolSlotIndex, so
// the index is set before each of them.
int BHead::privateExchangeTool(ErrorOut error)
{
    constexpr const char* op = "BHead::privateExchangeTool";
    // Looks up a slot by tool name and keeps just its index; the slot itself is given back on
    // return.
    auto slotOf = [&](const PtString& name) -> int {
        HeldSlot slot(m_toolStation ? m_toolStation->getSlot(name) : nullptr);
        if (!slot)
            return refuse(std::make_unique<EngineError>(this, 2, op, "Tool Station slot was not found", 0), error);
        m_toolSlotIndex = slot->m_index;
        return 1;
    };
    if (!m_pickUpTool || !slotOf(m_pickUpTool->getToolName())) return 0;
    // The take is not tried after a failed put, as the old tool may still be on the head.
    if (!privatePutTool(error)) return fail(op, 1025, "Failed to put tool", error);
    // The second lookup has to wait until the put is done, because it overwrites the index that
    // privatePutTool works from.
    if (!slotOf(m_snewTool)) return 0;
    if (!privateTakeTool(error)) return fail(op, 1025, "Failed to take tool", error);
    // Replaces the slot's own name, set by privateTakeTool, with the requested one, so that a
    // repeated request for this tool compares equal in exchangeTool and moves nothing.
    m_pickUpTool->putToolName(m_snewTool);
    return 1;
}
