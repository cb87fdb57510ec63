// The bond step: the die on the tool onto its site, the flipper or the preciser, with a
// force-controlled contact search, to a controlled bond-line thickness, or in one step.

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <cmath>

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

constexpr int32_t kDieCheckTries = 10;

void bondTrace(const std::string& text, int32_t level = 2) { engine::segmentTrace(kSegBond, text, level); }

// A pick-up tool's contact sensor held for one step.
struct ContactSensor {
    // Null when there is no tool or the tool has no contact sensor; on() then reports false, so
    // callers need no test of their own.
    sensor* s;
    explicit ContactSensor(PUpTool* tool) : s(tool ? tool->getContactSensor() : nullptr) {}
    ~ContactSensor()
    {
        if (s) s->Forget();
    }
    // A copy would call Forget a second time for the one sensor that was obtained.
    ContactSensor(const ContactSensor&) = delete;
    ContactSensor& operator=(const ContactSensor&) = delete;
    bool on() const { return s && s->isOn(); }
};

// The air puff lasts its own time; the tool's wait gives it that plus the usual margin, so
// a lift that ends before the puff does not turn a good bond into a time-out.
int32_t airPuffWaitMs(int32_t airPuffTime) { return kWaitMs + std::max(0, airPuffTime); }

}  // namespace

// Sorts an angle into quarter turns centred on 0, 90, 180 and 270 degrees: 50 gives 1, -90 becomes
// 270 and gives 3, 350 gives 0. A lower bound belongs to its quarter, so 45 gives 1 and 315 gives
// 0. At most one turn is added, so the argument is expected between -360 and 360.
int32_t BHead::bondOffsetQuadrant(double theta)
{
    const double t = theta < 0.0 ? theta + 360.0 : theta;
    if (t >= 45.0 && t < 135.0) return 1;
    if (t >= 135.0 && t < 225.0) return 2;
    if (t >= 225.0 && t < 315.0) return 3;
    return 0;
}

// Works out all targets and settings of the step and leaves them in members, station coordinates,
// axis points and search parameters; privateBond and the step it picks read them from there. No
// axis is moved here. A refused setting ends the call before the command is posted.
int BHead::bond(double x, double y, double z, double t, Die* die, int32_t demo, double yOffset, int32_t type,
                ErrorOut error)
{
    constexpr const char* op = "Bhead::bond";
    constexpr const char* prepOp = "BHead::bond";
    // Held from the busy test to the post, so that a second call cannot pass the test and
    // overwrite the members while this one is still filling them.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    if (!die)
        return refuse(std::make_unique<EngineError>(this, 1001, op, "No die to bond", 0), error);
    bondTrace("START BONDING", 1);
    m_bDemoMode = demo;
    // A type that is neither ON_FLIPPER nor ON_PRECISER is treated as a site, here and in the
    // switch below.
    m_flipperPlace = type == ON_FLIPPER ? 1 : 0;
    m_preciserPlace = type == ON_PRECISER ? 1 : 0;
    const bool onSite = !m_flipperPlace && !m_preciserPlace;

    if (onSite) {
        double ox = 0.0, oy = 0.0, oz = 0.0, ot = 0.0;
        // The quadrant comes from the angle as requested, before the offset, the die's rotation
        // and the tool's home position are added. checkBondTravel does the same, and the two must
        // agree.
        if (die->getBondOffsets(ox, oy, oz, ot, bondOffsetQuadrant(t))) {
            x += ox;
            y += oy;
            z += oz;
            t += ot;
        }
    }
    if (m_pickUpTool) {
        // The angle must be complete before the X correction is asked for, as the correction
        // depends on it. The Y correction further down uses the same final angle.
        t += die->getPickupToolRotation() + m_pickUpTool->getToolHomePosition();
        x += m_pickUpTool->getXCorrection(t);
    }

    double searchHeight = 0.0, searchVelocity = 0.0;
    switch (type) {
    case ON_FLIPPER:
        m_dForce = die->getFlipPlaceForce();
        m_bondTime = die->getFlipPlaceTime();
        searchHeight = die->getFlipPlaceSearchHight();
        searchVelocity = die->getFlipPlaceSearchVelocity();
        break;
    case ON_PRECISER:
        m_dForce = die->getPrecisingForce();
        m_bondTime = die->getPrecisingPlacementTime();
        searchHeight = die->getPrecisingSearchHeight();
        searchVelocity = die->getPrecisingSearchVelocity();
        break;
    default:
        m_dForce = die->getBondForce();
        m_bondTime = die->getBondTime();
        searchHeight = die->getBondSearchHeight();
        searchVelocity = die->getBondSearchVelocity();
        break;
    }
    m_scrubShape = die->getScrubbing();
    m_scrubDelay = die->getScrubbingDelay();
    m_scrubCycles = die->getNumberOfCycles();
    m_scrubXAmplitude = die->getXAmplitude();
    m_scrubYAmplitude = die->getYAmplitude();
    m_scrubXVelocity = die->getXVelocity();
    m_scrubYVelocity = die->getYVelocity();
    m_scrubXStrokes = die->getXCycles();
    m_scrubYStrokes = die->getYCycles();
    m_keepVacuum = die->getKeepVacuumON().str();
    // Pulses belong to sites only: on the flipper or the preciser both flags are 0 and firePulses
    // does nothing.
    m_activateSolenoid = onSite && die->getBondActivateSolenoid() ? 1 : 0;
    m_activateUltrasonic = onSite && die->getActivateUltrasonic() ? 1 : 0;
    m_solenoidDelay = die->getBondSolenoidDelay();
    m_solenoidTime = die->getBondSolenoidTime();
    m_gripperDelay = die->getGripperDelay();
    m_gripperTime = die->getGripperTime();
    m_ultrasonicDelay = die->getUltrasonicDelay();
    m_ultrasonicTime = die->getUltrasonicTime();
    m_thicknessControl = die->getBondThicknessControl() ? 1 : 0;
    const double thickness = die->getThickness();
    // These heights are refreshed only with thickness control on, and only bondDieSilverGlass
    // reads them, which privateBond calls under the same flag.
    if (m_thicknessControl) {
        const double lineThickness = die->getBondLineThickness();
        m_contactTime = die->getContactTime();
        // Z counts downwards, so a smaller value is higher. With z 20, thickness 0.5, line
        // thickness 0.1 and Z offset 0 the bond height is 19.4; a search height of 1 puts the
        // start of the slow approach at 18.4.
        m_silverGlassBondHeight = (z - thickness) - lineThickness - die->getZOffset();
        m_silverGlassSearchHeight = m_silverGlassBondHeight - searchHeight;
        m_silverGlassSearchVelocity = searchVelocity;
    }
    // Cleared first so that the choice of an earlier die does not carry over.
    m_oneStepBond = 0;
    if (die->getOneStepBond()) {
        m_oneStepBond = 1;
        // The tool stops one die thickness above the target: z 20 and thickness 0.5 give 19.5.
        m_oneStepZ = z - thickness;
    }
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    const double resetHeight = stepResetHeight();

    linAx* camera = getYAxis();
    linAx* whY = getWHYAxis();
    double cameraY = 0.0, stationY = 0.0;
    const double yCorrection = m_pickUpTool ? m_pickUpTool->getYCorrection(t) : 0.0;
    if (m_flipperPlace || m_preciserPlace) {
        cameraY = y + yCorrection;
        // The station's target is its present position, so the WH Y move in privateBond leaves it
        // in place and the head alone covers the distance. The yOffset argument is not used for
        // these two targets.
        stationY = whY ? whY->curPosGet() : 0.0;
        if (m_preciserPlace) {
            bondTrace("\nS. ** Y: " + num4(y));
            bondTrace("\nS. ** m_pPUpTool->getYCorrection(T): " + num4(yCorrection));
            bondTrace("\nS. ** yCamera: " + num4(cameraY));
            bondTrace("\nS. ** yWH: " + num4(stationY));
        }
    } else {
        // On a site the requested y is shared between the head and the station, both returned
        // through the references. A y that cannot be shared ends the call.
        if (!engine::calcYCameraAndStation(y, cameraY, stationY, camera, whY, JMH_Y_HEAD_CENTER))
            return fail(prepOp, 1025, "Failed to calculate Y Camera And Station", error);
        // The corrections go to the head's part only, after the split, so the station's target is
        // not affected by them.
        cameraY += yCorrection + yOffset;
    }

    station* bondStation = m_rt->at(Runtime::ST_BOND);
    // The WH Y target is kept as a point on the axis itself, while X, Y and theta are kept as
    // coordinates of the bond station; privateBond fetches each from the matching place.
    if (!whY || !whY->pntSet(kPointBond, stationY, error))
        return fail(prepOp, 1025, "Failed to set Bond Site WH Y", error);
    if (!bondStation || !getXAxis() || !bondStation->pntCrdSet(getXAxis(), x, error))
        return fail(prepOp, 1025, "Failed to set Bond Station X", error);
    if (!camera || !bondStation->pntCrdSet(camera, cameraY, error))
        return fail(prepOp, 1025, "Failed to set Bond Station Y", error);
    if (!getTAxis() || !bondStation->pntCrdSet(getTAxis(), t, error))
        return fail(prepOp, 1025, "Failed to set Bond Station Theta", error);

    rtProc* search = m_rt->detect.get();
    // The search gets its start height and its limit from this value. With z 20, thickness 0.5 and
    // search height 1 the surface is 19.5, the start 18.5 and the limit 19.5.
    const double surface = z - thickness;
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, searchVelocity, error))
        return fail(prepOp, 1025, "Failed to set search velocity", error);
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, surface - searchHeight, error))
        return fail(prepOp, 1025, "Failed to set search height", error);
    if (!search->ParSet(engine::RT_MAX_DIST, surface, error))
        return fail(prepOp, 1025, "Failed to set search max distance", error);
    double readBack = 0.0;
    // Only the success of the read matters here; the value is not used. bondDie reads the same
    // parameter again for its fast approach.
    if (!search->parGetLocked(engine::RT_SEARCH_HEIGHT, readBack))
        return fail(prepOp, 1025, "Failed to get search height", error);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(prepOp, 1025, "Failed to set search overtravel", error);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(prepOp, 1025, "Failed to set search debounce Time ", error);
    // privateBond and puffAndLift both move Z to this stored point, so it has to be set before the
    // command is posted.
    if (!getZAxis() || !getZAxis()->pntSet(kPointResetHeight, resetHeight, error))
        return fail(prepOp, 1025, "Failed to set reset Height", error);
    // Posted last, once every member, point and parameter that the step reads is in place.
    return postCommand(BOND, op, "head is busy", error);
}

// Foretells whether the Z heights of a site bond lie within the axis's travel, without moving
// anything. Returns 0 with a message in why if they do not; on 1, why is left untouched. It
// repeats sums made in bond() and the bond steps, so a change to a height there has to be made
// here too.
int BHead::checkBondTravel(const std::string& site, double z, double t, Die* die, int32_t demo, std::string& why)
{
    linAx* axis = getZAxis();
    if (!axis || !die) return 1;  // the bond refuses on its own
    // The arithmetic of bond() on a site and of the step privateBond chooses.
    double ox = 0.0, oy = 0.0, oz = 0.0, ot = 0.0;
    // Only the Z offset counts here; the other three have to be fetched with it but do not change
    // the height.
    if (die->getBondOffsets(ox, oy, oz, ot, bondOffsetQuadrant(t))) z += oz;
    const double surface = z - die->getThickness();
    const double searchHeight = die->getBondSearchHeight();
    const char* move = "bond search";
    const char* values = "the site's Z and the die's \"Thickness\" and \"Search Height\"";
    double first = 0.0, last = 0.0;
    // The branches follow the order of choice in privateBond: thickness control before one-step
    // before the search. Demo mode comes after those two because both go to the same heights with
    // or without it; only bondDie moves differently.
    if (die->getBondThicknessControl()) {
        last = surface - die->getBondLineThickness() - die->getZOffset();
        // With a surface of 19.5, line thickness 0.1, Z offset 0 and search height 1, last is 19.4
        // and first is 18.4, as in bond().
        first = last - searchHeight;
        values = "the site's Z and the die's \"Thickness\", \"Bond Line Thickness\", \"Z Offset\" and \"Search Height\"";
    } else if (die->getOneStepBond()) {
        first = last = surface;
        move = "one-step bond";
        values = "the site's Z and the die's \"Thickness\"";
    } else if (demo) {
        // Matches the demo move of bondDie, which stops this clearance short of the search limit,
        // and that limit is the surface.
        first = last = surface - kDemoClearance;
        move = "demo bond";
        values = "the site's Z and the die's \"Thickness\"";
    } else {
        // The search process goes to its start itself (the step bondDie may add first
        // does not spare it that move).
        first = surface - searchHeight;
        last = surface;
    }
    // Testing the two ends is enough, because the travel is one unbroken span and the move stays
    // between them.
    if (axis->inRange(first) && axis->inRange(last)) return 1;
    // The exact comparison holds because a single-height move assigns both values from one
    // expression; a search with a height of 0 reads as a single height as well.
    const std::string where = first == last ? "it goes to Z " + engine::formatNumber(first, 4)
                                            : "it starts at Z " + engine::formatNumber(first, 4) + " and ends at Z " +
                                                  engine::formatNumber(last, 4);
    why = std::string("The ") + move + " of site " + site + " lies outside Head Z's travel (0 to " +
          engine::formatNumber(axis->travelGet(), 4) + "): " + where + ". Check " + values + ".";
    return 0;
}

// Brings the head over the target that bond() stored, then hands over to the step that suits the
// die. Z is brought to reset height before the sideways moves start, and it is lowered only by the
// step, after all four other axes have arrived.
int BHead::privateBond(ErrorOut error)
{
    constexpr const char* op = "BHead::privateBond";
    linAx* z = getZAxis();
    bondTrace("STARTING Z MOVEMENT TO RESET HEIGHT");
    if (!z) return fail(op, 1025, "Failed to move Z to reset height", error);
    // The move is left out when Z is already within the tolerance of reset height.
    if (std::fabs(z->curPosGet() - engine::bonderResetHeight(m_pBonder)) > kResetTolerance) {
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z to reset height", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    }
    bondTrace("END OF Z MOVEMENT TO RESET HEIGHT");
    bondTrace("start to MOVE TO STARTING POSITION");

    station* bondStation = m_rt->at(Runtime::ST_BOND);
    linAx* x = getXAxis();
    linAx* camera = getYAxis();
    linAx* whY = getWHYAxis();
    linAx* theta = getTAxis();
    // X, WH Y, Y and theta are all started before the first wait, so they travel together and the
    // whole approach lasts about as long as the slowest of them.
    if (!bondStation || !x || !x->absMove(bondStation->pntCrdGet(x), error))
        return fail(op, 1025, "Failed to move X to bond starting position", error);
    if (!whY || !whY->moveToPoint(kPointBond, error))
        return fail(op, 1025, "Failed to move WH Y to bond starting position", error);
    if (!camera || !camera->absMove(bondStation->pntCrdGet(camera), error))
        return fail(op, 1025, "Failed to move Y to bond starting position", error);
    if (!theta || !theta->absMove(bondStation->pntCrdGet(theta), error))
        return fail(op, 1025, "Failed to move Theta to bond starting position", error);
    // The order of the waits does not matter for the motion, but each one must pass: going on
    // early would let the step lower Z while an axis is still moving.
    if (!waited(theta, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Theta to bond starting position", error);
    if (!waited(x, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move X to bond starting position", error);
    if (!waited(whY, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move WH Y to bond starting position", error);
    if (!waited(camera, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Y to bond starting position", error);

    // The preciser is tested first, so it gets the contact search even for a die with thickness
    // control or one-step bonding set. The flipper has no such exception and follows the die's
    // flags.
    if (m_preciserPlace) return bondDie(error);
    if (m_thicknessControl) return bondDieSilverGlass(error);
    if (m_oneStepBond) return bondOneStep(error);
    return bondDie(error);
}

// Starts the pulses that bond() enabled and returns 1 at once if there are none. On 0 the failure
// has already been recorded by fail, so the bond steps simply return 0 without adding their own.
int BHead::firePulses(const char* op, ErrorOut error)
{
    // One flag governs both the solenoid and the gripper, each with its own delay and time.
    if (m_activateSolenoid) {
        BondSolenoid* solenoid = m_rt->bondSolenoid.get();
        if (!activatePulse(solenoid, m_solenoidDelay, m_solenoidTime, error))
            return fail(op, 1025, "Failed to activate bond solenoid", error);
        BondSolenoid* gripper = m_rt->bondGripper.get();
        if (!activatePulse(gripper, m_gripperDelay, m_gripperTime, error))
            return fail(op, 1025, "Failed to activate bond gripper", error);
    }
    if (m_activateUltrasonic) {
        // Without a bonder object the manual process is used.
        const bool automatic = m_pBonder && m_pBonder->isUltrasonicPowerAuto();
        UltrasonicProcess* us = automatic ? m_rt->ultrasonic.get() : m_rt->manualUltrasonic.get();
        if (!activatePulse(us, m_ultrasonicDelay, m_ultrasonicTime, error))
            return fail(op, 1025, "Failed to activate Ultrasonic", error);
    }
    return 1;
}

// Blows the die off and then raises Z. The tool and Z are used without a test, so callers must
// have made sure of them: privateBond rejects a missing Z and each bond step a missing tool.
int BHead::puffAndLift(const char* op, int32_t airPuff, ErrorOut error)
{
    linAx* z = getZAxis();
    bondTrace("APPLY AIR PUFF");
    if (!m_pickUpTool->airPuff(airPuff, error))
        return fail(op, 1025, "Failed to turn On air puff", error);
    // Z stays down until the tool has finished the puff. bondDie does not use this method, because
    // there the lift begins before that wait.
    if (!waited(m_pickUpTool, airPuffWaitMs(airPuff)))
        return fail(op, 1005, "Timeout occurred in turn On air puff", error);
    if (!z->moveToPoint(kPointResetHeight))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    return 1;
}

// Closing part shared by the three bond steps, called once Z has been raised. A die still found on
// the tool was not left on the target and is thrown away. The result is still 1 if the throw
// succeeds, so success does not prove that the die was placed.
int BHead::endBond(const char* op, ErrorOut error)
{
    // Demo mode skips the check, just as the steps skip their check for a die at the start.
    if (!m_bDemoMode && m_pickUpTool->checkMissingDie(0)) {
        engine::traceLog("There is a die on pickup tool. It should be disposed!", 4);
        if (!privateThrow(error))
            return fail(op, 1025, "Failed to Throw the Die", error);
    }
    bondTrace("END BONDING", 1);
    m_bDemoMode = 0;
    return 1;
}

// Sets both force outputs to 0 and carries on past a missing or refusing one, so the caller learns
// nothing of a failure. The bond steps use ForceValves instead, where a missing output fails the
// bond.
void BHead::releaseForceValves()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory) return;
    for (int32_t id : {LLD_O_EFF_BOND_FORCE_DOWN, LLD_O_EFF_BOND_FORCE_UP}) {
        if (eff* valve = factory->getEffector(id)) {
            // The wait makes sense only if the output accepted the value, so it is tied to the
            // result of valSet.
            if (valve->valSet(0.0)) (void)valve->wt(kWaitMs);
            valve->Forget();
        }
    }
}

namespace {

// The force-down and force-up outputs, held for a bond; a missing one fails the bond.
struct ForceValves {
    // Stays null, like up, if the factory or the output is missing. The owner must test both
    // before calling release().
    eff* down = nullptr;
    eff* up = nullptr;
    ForceValves()
    {
        if (LLDObjFactory* factory = rootLLDObjFactory()) {
            down = factory->getEffector(LLD_O_EFF_BOND_FORCE_DOWN);
            up = factory->getEffector(LLD_O_EFF_BOND_FORCE_UP);
        }
    }
    // Gives the outputs back on whichever return ends the step; it does not change their value.
    ~ForceValves()
    {
        if (down) down->Forget();
        if (up) up->Forget();
    }
    ForceValves(const ForceValves&) = delete;
    ForceValves& operator=(const ForceValves&) = delete;
    // Uses both pointers without a test, so it may be called only after down and up have been
    // found non-null. The down output is waited for before the up output is set.
    void release()
    {
        for (eff* valve : {down, up})
            if (valve->valSet(0.0)) (void)valve->wt(kWaitMs);
    }
};

}  // namespace

// Places the die by searching for contact: check for a die, build the force, approach fast, search
// under force, then vacuum, pulses, scrub, bond time, puff and lift. The search parameters must
// already have been loaded by bond(). Demo mode replaces the approach and search by a plain move
// that stops above the surface.
int BHead::bondDie(ErrorOut error)
{
    constexpr const char* op = "BHead::bondDie";
    linAx* z = getZAxis();
    rtProc* search = m_rt->detect.get();
    if (!m_pickUpTool || !m_force || !search) return fail(op, 1025, "Failed to build Force", error);

    if (!m_bDemoMode) {
        // Cleared for each real bond and set again only when no die was found, which lets that
        // case be told from the other failures that return 0.
        m_noMoveNext = 0;
        // A single miss does not decide: the check is repeated up to kDieCheckTries times, and the
        // first reading that reports a die ends the loop.
        bool found = false;
        for (int i = 0; i < kDieCheckTries && !found; ++i)
            found = m_pickUpTool->checkMissingDie(1) == 1;
        if (!found) {
            engine::traceLog("There isn't die on pickup tool!!!", 4);
            if (!m_pickUpTool->vacOff(error))
                return fail(op, 1025, "Failed to turn vacuum Off", error);
            if (!waited(m_pickUpTool, kWaitMs))
                return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
            m_noMoveNext = 1;
            engine::traceLogOff("BHead::bondDie, There isn't die on pickup tool. Vacuum off.");
            // Returns 0 without going through fail, so this branch makes no error record of its
            // own; the trace and m_noMoveNext carry the message.
            return 0;
        }
    }

    bondTrace("START BUILD FORCE");
    (void)m_force->wt(kForceWaitMs);  // the pick's tracking force may still be applying
    // Only built here, while Z is still at reset height. It is applied after Z has reached the
    // start of the search, and in demo mode not at all.
    if (!m_force->build(m_dForce, error))
        return fail(op, 1020, "Failed to build Force", error);
    bondTrace("force: " + num4(m_dForce));
    if (!waited(m_force, kForceWaitMs))
        return fail(op, 1005, "Timeout occurred in build Force", error);

    if (!m_bDemoMode) {
        double start = 0.0;
        (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
        // If Z is already at or below the search start, the target is moved down by one step. The
        // step is counted from the search start, not from the present position as in
        // privateDetect.
        if (start <= z->curPosGet()) start += kSearchStartStep;
        if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
        bondTrace("START SEARCH MOTION");
        bondTrace("APPLY FORCE");
        if (!m_force->apply(m_dForce, error))
            return fail(op, 1025, "Failed to apply Force", error);
        bondTrace("1START EXECUTE RT PROCESS");
        // From here the real-time process drives the approach. Its result may be read only after
        // RT_ENDED has been seen.
        if (!search->execute(error))
            return fail(op, 1025, "Failed to execute discontact", error);
        if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
            return fail(op, 1025, "Failed to wait for end of discontact process", error);
        bondTrace("DISCONTACT");
        // A negative position is taken as a failed search; 0 is still accepted.
        if (search->detectedPos() < 0.0)
            return fail(op, 1025, "Negative Discontact Height", error);
    } else {
        double limit = 0.0;
        (void)search->parGetLocked(engine::RT_MAX_DIST, limit);
        // The limit is the surface stored by bond(), so with a limit of 19.5 the tool stops at
        // 19.5 less the clearance and does not touch it.
        if (!z->absMove(limit - kDemoClearance, error))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }

    // "No" drops the die before the pulses, the scrub and the bond time; "Yes" holds it through
    // all three and lets go afterwards. The stored text must match one of the two exactly for
    // vacOff to be called in this step.
    if (m_keepVacuum == "No") {
        if (!m_pickUpTool->vacOff(error))
            return fail(op, 1025, "Failed to turn vacuum Off", error);
        if (!waited(m_pickUpTool, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
    }
    if (!firePulses(op, error)) return 0;
    if (m_scrubShape != 0) {
        if (m_scrubDelay > 0 && !objSleep(m_scrubDelay))
            return fail(op, 1025, "Failed to delay scrabbing", error);
        if (!scrubbing(error))
            return fail(op, 1025, "Failed to scrab", error);
    }
    // The preciser is switched on, with its vacuum, before the bond time starts, while the tool is
    // still down on the die. The results are dropped, so a refusal does not end the bond.
    if (m_preciserPlace && m_pBonder) {
        (void)m_pBonder->switchPreciser(true);
        (void)m_pBonder->setPreciserVacuum(true);
    }
    if (!objSleep(m_bondTime))
        return fail(op, 1025, "Failed to wait bond time", error);
    if (m_keepVacuum == "Yes") {
        bondTrace("SET VACUUM OFF");
        bondTrace("Keep vacuum On=" + m_keepVacuum);
        if (!m_pickUpTool->vacOff(error))
            return fail(op, 1025, "Failed to turn vacuum Off", error);
        if (!waited(m_pickUpTool, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
    }
    // Declared here so that its destructor gives the outputs back on each return below.
    ForceValves valves;
    if (!valves.down) return fail(op, 1025, "failed initialized EffForceDown", error);
    if (!valves.up) return fail(op, 1025, "failed initialized EffForceUp", error);

    const int32_t airPuff = m_pBonder ? m_pBonder->getAirpuffTime() : 0;
    bondTrace("APPLY AIR PUFF");
    if (!m_pickUpTool->airPuff(airPuff, error))
        return fail(op, 1025, "Failed to turn On Air Puff", error);
    if (m_pBonder) (void)m_pBonder->wt(kWaitMs);
    // The lift starts without waiting on the tool for the end of the puff; that wait follows once
    // Z is up.
    if (!z->absMove(engine::bonderResetHeight(m_pBonder), error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!waited(m_pickUpTool, airPuffWaitMs(airPuff)))
        return fail(op, 1005, "Timeout occurred in turn On Air Puff", error);
    // The force outputs go to 0 only after Z has left the die.
    valves.release();

    return endBond(op, error);
}

// Goes to a calculated height instead of searching for contact: fast to the search height, then at
// search velocity to the bond height, so that the paste keeps the wanted thickness. The contact
// sensor serves only as a check that the paste does not push back too much.
int BHead::bondDieSilverGlass(ErrorOut error)
{
    constexpr const char* op = "BHead::bondDieSilverGlass";
    // Built before the tool is tested, which works because the constructor accepts a null tool.
    ContactSensor contact(m_pickUpTool);
    linAx* z = getZAxis();
    if (!m_pickUpTool || !m_force) return fail(op, 1020, "Failed to build Force", error);
    if (!m_bDemoMode && !m_pickUpTool->checkMissingDie(0))
        return fail(op, 2, "There isn't die on pickup tool!!!", error);
    (void)m_force->wt(kForceWaitMs);
    // The build is not waited for here, so it runs on while Z makes its fast move. The wait comes
    // just before apply, which needs the finished force.
    if (!m_force->build(m_dForce, error))
        return fail(op, 1020, "Failed to build Force", error);
    bondTrace("\n\nSilver Glass Bonding Height :" + num4(m_silverGlassBondHeight) + "\n\nSilver Glass search Height:" +
          num4(m_silverGlassSearchHeight));

    if (!z->absVelMove(m_silverGlassSearchHeight, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!m_bDemoMode) {
        if (!waited(m_force, kForceWaitMs))
            return fail(op, 1005, "Timeout occurred in Force wait", error);
        if (!m_force->apply(m_dForce, error))
            return fail(op, 1025, "Failed to apply Force", error);
    }
    // Covers the last stretch slowly; in the example from bond() that is from 18.4 to 19.4, the
    // search height of 1.
    if (!z->absVelMove(m_silverGlassBondHeight, m_silverGlassSearchVelocity, -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    // Failure needs the sensor on at three readings: on arrival, after the contact time, and after
    // the vacuum has gone off. If it is off at one of them, the bond goes on.
    if (!m_bDemoMode && contact.on()) {
        (void)contact.s->wtOn(m_contactTime);
        if (contact.on()) {
            if (!m_pickUpTool->vacOff(error))
                return fail(op, 1025, "Failed to turn vacuum Off", error);
            if (!waited(m_pickUpTool, kWaitMs))
                return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
            if (contact.on())
                return fail(op, 1001, "Too much paste", error);
        }
    }
    // Scrubbing comes before the pulses here, while bondDie fires the pulses first.
    if (m_scrubShape != 0 && !scrubbing(error))
        return fail(op, 1025, "Failed to scrab", error);
    if (!firePulses(op, error)) return 0;

    const int32_t airPuff = m_pBonder ? m_pBonder->getAirpuffTime() : 0;
    bondTrace("START PERFORM BOND TIME: " + std::to_string(m_bondTime));
    if (m_bondTime > airPuff && !objSleep(m_bondTime))
        return fail(op, 1005, "Failed to wait bond time", error);
    if (!m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
    if (!puffAndLift(op, airPuff, error)) return 0;
    ForceValves valves;
    if (!valves.down) return fail(op, 1025, "failed initialized EffForceDown", error);
    if (!valves.up) return fail(op, 1025, "failed initialized EffForceUp", error);
    valves.release();
    return endBond(op, error);
}

// Lowers the die in a single fast move to the height stored by bond(), with no slow stretch and no
// search. The height therefore has to be right beforehand, and the contact sensor is used to
// notice when it is not.
int BHead::bondOneStep(ErrorOut error)
{
    constexpr const char* op = "BHead::bondOneStep";
    ContactSensor contact(m_pickUpTool);
    linAx* z = getZAxis();
    if (!m_pickUpTool || !m_force) return fail(op, 1025, "Failed to build Force", error);
    if (!m_bDemoMode && !m_pickUpTool->checkMissingDie(0))
        return fail(op, 1025, "There isn't die on PUTool", error);
    (void)m_force->wt(kForceWaitMs);
    if (!m_force->build(m_dForce, error))
        return fail(op, 1025, "Failed to build Force", error);
    if (!z->absVelMove(m_oneStepZ, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    // Contact on arrival means that the tool met something too early, so the bond is given up
    // before the vacuum is released. This test also runs in demo mode.
    if (contact.on()) {
        engine::traceLog("Wrong height", 5);
        return fail(op, 1001, "", error);
    }
    if (m_scrubShape != 0 && !scrubbing(error))
        return fail(op, 1025, "Failed to scrub", error);
    if (!firePulses(op, error)) return 0;
    if (!m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
    const int32_t airPuff = m_pBonder ? m_pBonder->getAirpuffTime() : 0;
    bondTrace("APPLY AIR PUFF");
    bondTrace("START PERFORM BOND TIME: " + std::to_string(m_bondTime));
    // The puff counts as part of the bond time: with 500 ms of bond time and 200 ms of puff the
    // sleep is 300 ms, and puffAndLift keeps Z down for the rest. If the puff is as long or
    // longer, there is no sleep.
    if (m_bondTime - airPuff > 0 && !objSleep(m_bondTime - airPuff))
        return fail(op, 1005, "Failed to wait bond time", error);
    if (!puffAndLift(op, airPuff, error)) return 0;
    return endBond(op, error);
}
