// The dot dispense step: the chosen dispenser over the dot, the surface found by a force
// search (or the programmed height), the needle at the dispensing height, the paste
// pressurised and pumped for the dispense time, then dwell and tail release.

#include "engine/bondhead/head_dispense.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Splits a dot into a public half that prepares and a private half that moves. dispense() holds
// the head's lock, shifts the target by the chosen dispenser's offsets and has loadDispense copy
// the recipe into head members and write targets into axis points, the dispense station and the
// search process; it then posts DISPENSE. privateDispense takes no targets as arguments and works
// from that stored state, so a value the motion needs must be loaded before the command is posted.
// The offset, search, selection and loading helpers also serve the line step.
constexpr BHead::DispenseTexts kDotTexts = {
    "BHead::dispense",
    "Reset Height incorrect",
    "Failed to set search velocity",
    "Failed to set search height",
    "Failed to set search max distance",
    "Failed to set search overtravel",
    "Failed to set debounce Time",
    "Failed to set release height",
    "Failed to set dispense Y",
    "Failed to set dispense X",
    "Failed to set WH Y",
    "Failed to set reset height",
};

}  // namespace

// A null dispenser yields zero offsets, so dispense(), dispenseLine() and loadDispense can call
// this before any check of m_dispenser. A number other than 2, not just 1, takes the first set of
// offsets.
engine::headstep::DispenserOffsets engine::headstep::chosenDispenserOffsets(Dispenser* dispenser)
{
    if (!dispenser) return {};
    if (dispenser->getDispenserNumber() == 2)
        return {dispenser->getXOffset2(), dispenser->getYOffset2(), dispenser->getZOffset2()};
    return {dispenser->getXOffset(), dispenser->getYOffset(), dispenser->getZOffset()};
}

// Expects the search parameters to be in the process already, as loadDispense puts them there when
// a search force is set. Z grows towards the surface, which is why heights above it are formed by
// subtraction. Returns 1 with the surface position in detected; a failure before the process has
// ended leaves detected as the caller set it.
int engine::headstep::dispenseSurfaceSearch(Force* force, linAx* z, rtProc* search, double searchForce,
                                            const DispenseSearchTexts& texts, double& detected, ErrorOut error)
{
    const char* op = texts.operation;
    if (!force || !z || !search)
        return fail(op, 1025, "Failed to build force", error);
    // The force build is only started here and runs while Z travels to the search start; its wait
    // comes later, just before the force is applied.
    if (!force->build(searchForce, error))
        return fail(op, 1025, "Failed to build force", error);
    if (texts.line) {
        dispenseTrace("START BUILD FORCE", 3);
        dispenseTrace("4START EXECUTE RT PROCESS", 2);
    } else {
        dispenseTrace("5START EXECUTE RT PROCESS - START BUILD FORCE", 2);
    }
    double start = 0.0;
    (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    // If Z already stands at or past the start, the target is taken from its present position
    // instead. With a start of 10.0 and Z at 12.0, Z is sent to 12.0 plus kSearchStartStep and not
    // back to 10.0.
    if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
    if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!search->execute(error))
        return fail(op, 1025, "Failed to execute discontact", error);
    // Only a result of exactly 1 counts as searching; any other value ends the step before the
    // force is applied. The wait for RT_ENDED further down is looser and accepts any nonzero
    // result.
    if (search->waitFor(engine::RT_SEARCHING, kWaitMs, error) != 1)
        return fail(op, 1025, "Failed to wait for start search motion", error);
    dispenseTrace(texts.line ? "START SEARCH MOTION" : "START SEARCH MOTION - APPLY FORCE", 3);
    // This wait finishes the build begun at the top, although its failure text speaks of a
    // release. The force must be built before apply() is called, and apply() must come while the
    // search is running.
    if (!waited(force, kSearchForceWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for force release", error);
    if (texts.line) dispenseTrace("1  APPLY FORCE", 3);
    if (!force->apply(searchForce, error))
        return fail(op, 1025, "Failed to apply force", error);
    if (!waited(force, kSearchForceWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for force release", error);
    if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
        return fail(op, 1025,
                    texts.line ? "Failed to wait for end discontact process" : "Failed to wait for stop discontact process",
                    error);
    // The position is read only after the process has ended. A negative value is treated as no
    // valid surface and fails the step, while 0.0 is accepted.
    detected = search->detectedPos();
    if (detected < 0.0)
        return fail(op, 1025, "Detected Z height incorrect", error);
    dispenseTrace((texts.line ? "DETECTED Height: " : "DETECTED HEIGHT: ") + num4(detected), 4);
    dispenseTrace("END RT PROCESS", 2);
    return 1;
}

// Dereferences dispenser at once, so it must not be null; both private halves test m_dispenser
// before they get here. The release is sent only after the switch has been waited for, so it
// reaches the dispenser that was just selected.
int engine::headstep::selectAndReleaseDispenser(Dispenser* dispenser, const char* op, ErrorOut error)
{
    const bool second = dispenser->getDispenserNumber() == 2;
    if (!(second ? dispenser->dispSelect2(error) : dispenser->dispSelect1(error)))
        return fail(op, 1025, second ? "Failed to switch to dispenser 2" : "Failed to switch to dispenser 1", error);
    if (!waited(dispenser, kDispenserSwitchWaitMs, error))
        return fail(op, 1005,
                    second ? "Timeout occurred in switch to dispenser 2" : "Timeout occurred in switch to dispenser 1",
                    error);
    if (!dispenser->releaseDispenser(error))
        return fail(op, 1025, "Failed to release Dispenser", error);
    if (!waited(dispenser, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in release Dispenser", error);
    return 1;
}

// A target that cannot be loaded is reported here; the caller gets only what the axis,
// station or process hands back itself.
int BHead::loadDispense(const DispenseTexts& texts, double x, double y, double z, Die* die, DispenseSet* set,
                        int32_t addDieThickness, ErrorOut error)
{
    const char* op = texts.operation;
    if (!set)
        return fail(op, 1025, "Failed to get dispense parameters", nullptr);
    // With no bonder record, overtravel and debounce fall back to 0 and loading goes on.
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    const double searchVelocity = set->getSearchVelocity();
    const double searchHeight = set->getSearchHeight();
    const bool surfaceDetection = set->getSurfaceDetection();

    // The callers have already taken the dispenser's Z offset off z, but the reset height comes
    // straight from the bonder and needs the same correction here. A bonder height of 5.0 with an
    // offset of 1.5 gives 3.5; an offset of 6.0 gives -1.0 and is refused before the recipe
    // members below are touched.
    const double resetHeight = engine::bonderResetHeight(m_pBonder) - chosenDispenserOffsets(m_dispenser).z;
    dispenseTrace("Reset Height: " + num4(resetHeight), 4);
    if (resetHeight < 0.0)
        return fail(op, 1025, texts.resetHeight, nullptr);

    m_tailReleaseHeight = set->getTailReleaseHeight();
    m_dispenseTime = set->getDispensingTime();
    m_dripPrevention = set->getDripPrevention() ? 1 : 0;
    m_tailReleaseTime = set->getTailReleaseTime();
    m_dispensePressure = set->getDispensingPressure();
    // Without drip prevention the reverse time is -1, and both private halves pass that value on
    // to dispOff() as it is.
    m_reverseTime = m_dripPrevention ? set->getMotorReverseTime() : -1;
    m_dwellTime = set->getDwellTime();
    // The die's thickness is added only when asked for and a die is given. A dispensing height of
    // 0.1 over a die 0.3 thick becomes 0.4, which later puts the needle at the surface position
    // minus 0.4.
    m_dispensingHeight = set->getDispensingHeight() + (addDieThickness && die ? die->getThickness() : 0.0);
    // This member is also the mode switch: above 0 means search, here and in the private halves.
    // Detection switched on with a search force of 0 therefore still runs at the programmed
    // height.
    m_dForce = surfaceDetection ? static_cast<double>(set->getSearchForce()) : -1.0;
    m_onBeforeStartLine = set->getOnBeforeStartLine();
    m_offBeforeFinishLine = set->getOffBeforeFinishLine();

    linAx* zAxis = getZAxis();
    if (!zAxis) return fail(op, 1025, texts.resetPoint, nullptr);
    // With a search, z 20.0 and a search height of 2.0 start the search at 18.0, and z itself is
    // kept as RT_MAX_DIST, where demo mode reads it back. The dispensing and release points stay
    // untouched here because they depend on the detected surface. Without a search both points can
    // be computed from z now.
    if (m_dForce > 0.0) {
        rtProc* search = m_rt->detect.get();
        if (!search || !search->ParSet(engine::RT_SEARCH_VEL, searchVelocity, error))
            return fail(op, 1025, texts.searchVelocity, nullptr);
        if (!search->ParSet(engine::RT_SEARCH_HEIGHT, z - searchHeight, error))
            return fail(op, 1025, texts.searchHeight, nullptr);
        if (!search->ParSet(engine::RT_MAX_DIST, z, error))
            return fail(op, 1025, texts.searchMaxDistance, nullptr);
        if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
            return fail(op, 1025, texts.searchOvertravel, nullptr);
        if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
            return fail(op, 1025, texts.searchDebounce, nullptr);
    } else if (!zAxis->pntSet(kPointDispenseHeight, z - m_dispensingHeight, error) ||
               !zAxis->pntSet(kPointRelease, z - m_tailReleaseHeight, error)) {
        return fail(op, 1025, texts.releaseHeight, nullptr);
    }

    station* dispenseStation = m_rt->at(Runtime::ST_DISPENSE);
    // On a dispensing machine the work holder takes the whole Y and the head's Y target is not
    // written. On other machines Y is split, with the camera share going to the head and the
    // station share to the work holder.
    double stationY = y;
    if (!dispenserMachine()) {
        double cameraY = 0.0;
        if (!engine::calcYCameraAndStation(y, cameraY, stationY, getYAxis(), getWHYAxis(), JMH_Y_HEAD_CENTER)) {
            errSet(std::make_unique<EngineError>(this, 1001, "The specified Y position is illegal.", 0));
            return 0;
        }
        if (!dispenseStation || !getYAxis() || !dispenseStation->pntCrdSet(getYAxis(), cameraY, error))
            return fail(op, 1025, texts.dispenseY, nullptr);
    }
    if (!dispenseStation || !getXAxis() || !dispenseStation->pntCrdSet(getXAxis(), x, error))
        return fail(op, 1025, texts.dispenseX, nullptr);
    // The private halves move the work holder to this point, and the line step also reads it back
    // as the segment's starting Y.
    if (!getWHYAxis() || !getWHYAxis()->pntSet(kPointDetect, stationY, error))
        return fail(op, 1025, texts.whY, nullptr);
    if (!zAxis->pntSet(kPointResetHeight, resetHeight, error))
        return fail(op, 1025, texts.resetPoint, nullptr);
    return 1;
}

int BHead::dispense(double x, double y, double z, Die* die, DispenseSet* set, int32_t addDieThickness, int32_t demo,
                    ErrorOut error, int32_t skipResetMove)
{
    const char* op = kDotTexts.operation;
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    dispenseTrace("START DISPENSE", 1);
    m_skipResetMove = skipResetMove;

    // X is shifted with the offset and Y and Z against it: offsets of 0.5, 0.2 and 1.0 turn 10.0,
    // 20.0, 30.0 into 10.5, 19.8, 29.0. This must come before loadDispense, which expects
    // corrected coordinates.
    const DispenserOffsets offsets = chosenDispenserOffsets(m_dispenser);
    x += offsets.x;
    y -= offsets.y;
    z -= offsets.z;
    dispenseTrace("z: " + num4(z), 4);
    dispenseTrace("X: " + num4(x) + ", Y: " + num4(y) + ", Z: " + num4(z), 4);
    m_demoDetection = demo;

    if (!loadDispense(kDotTexts, x, y, z, die, set, addDieThickness, error)) return 0;

    // The time is divided by 1000 to compare it with the remaining paste time. A dispense time of
    // 2000 needs 2 left: exactly 2 passes and 1 is refused. With no dispenser the remainder counts
    // as 0.
    if (m_dispenseTime / 1000 > (m_dispenser ? m_dispenser->getRemainedTime() : 0))
        return refuse(std::make_unique<EngineError>(this, 2, op, "There is not enough paste", 0), error);
    return postCommand(DISPENSE, op, "head is busy", error);
}

// Stops at the first step that fails. Z, dispenser and force are checked once at the top and used
// freely afterwards; the station, work holder and search process are checked where they are used.
int BHead::privateDispense(ErrorOut error)
{
    constexpr const char* op = "BHead::privateDispense";
    linAx* z = getZAxis();
    linAx* whY = getWHYAxis();
    station* dispenseStation = m_rt->at(Runtime::ST_DISPENSE);
    rtProc* search = m_rt->detect.get();
    if (!z || !m_dispenser || !m_force) return fail(op, 1025, "Failed to move Z to reset height", error);

    // Z reaches the reset height before the station and work holder start to move. With
    // m_skipResetMove set, that travel begins at whatever height Z has.
    if (!m_skipResetMove) {
        if (!z->moveToPoint(kPointResetHeight, error))
            return fail(op, 1025, "Failed to move Z to reset height", error);
        if (!waited(z, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    }
    if (!dispenseStation || !dispenseStation->move(error))
        return fail(op, 1025, "Failed to move to the dispense starting position", error);
    // The work holder starts before the station has been waited for, so the two moves overlap;
    // both must finish before the dispenser is switched.
    if (!whY || !whY->moveToPoint(kPointDetect, error))
        return fail(op, 1025, "Failed to move WhY to the dispense starting position", error);
    if (!waited(dispenseStation, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move to the dispense starting position", error);
    if (!waited(whY, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move WhY to the dispense starting position", error);

    if (!selectAndReleaseDispenser(m_dispenser, op, error)) return 0;

    if (m_dForce > 0.0) {
        double detected = 0.0;
        if (!m_demoDetection) {
            if (!dispenseSurfaceSearch(m_force, z, search, m_dForce, {op, false}, detected, error)) return 0;
        } else {
            // Demo mode touches nothing: it takes the programmed z that loadDispense stored as
            // RT_MAX_DIST and places the surface kDemoClearance before it.
            double dotZ = 0.0;
            if (search) (void)search->parGetLocked(engine::RT_MAX_DIST, dotZ);
            detected = dotZ - kDemoClearance;
        }
        // loadDispense left the release point unset for a search, so it is written here. A surface
        // at 19.8 with a tail release height of 3.0 gives 16.8.
        const double release = detected - m_tailReleaseHeight;
        if (!z->pntSet(kPointRelease, release, error))
            return fail(op, 1025, "Failed to set release height", error);
        dispenseTrace("RELEASE HEIGHT set to: " + num4(release), 4);
        dispenseTrace("MOVE TO DISP HEIGHT: " + num4(detected - m_dispensingHeight), 4);
        if (!z->absMove(detected - m_dispensingHeight, error))
            return fail(op, 1025, "Failed to move Z to dispense height", error);
    } else {
        if (!z->moveToPoint(kPointDispenseHeight, error))
            return fail(op, 1025, "Failed to move Z", error);
        dispenseTrace("MOVE DISPENSER TO HEIGHT: " + num4(z->pntCrdIdIndGet(kPointDispenseHeight)), 4);
    }

    // Pressure is built while Z is still travelling to the dispensing height. Both are waited for
    // before applyToDispenser(), so the paste is not pressurised until the needle is in place.
    if (!m_force->buildForDispenser(static_cast<double>(m_dispensePressure), error))
        return fail(op, 1025, "Failed to build force for dispenser", error);
    if (!waited(z, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in Z move", error);
    if (!waited(m_force, kForceWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for force release", error);
    if (!m_force->applyToDispenser(error))
        return fail(op, 1025, "Failed to apply force to dispenser", error);
    if (!waited(m_force, kForceWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for force release", error);

    if (!m_dispenser->dispOn(error))
        return fail(op, 1025, "Failed to turn dispenser On", error);
    if (!waited(m_dispenser, kDispenserSwitchWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for dispenser release", error);
    // The dispense time starts after the wait on the dispenser, so switching the pump on is not
    // counted in it.
    if (!objSleep(m_dispenseTime, error))
        return fail(op, 1005, "Timeout occurred in wait Dispense Time", error);
    // The force goes over to tracking and settles before the pump is told to stop.
    if (!m_force->applyTrackingForce(error))
        return fail(op, 1025, "Failed to apply Tracking Force", error);
    if (!waited(m_force, kForceWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for force release", error);
    if (!m_dispenser->dispOff(m_reverseTime, error))
        return fail(op, 1025, "Failed to turn dispenser Off", error);
    if (!waited(m_dispenser, kDispenserSwitchWaitMs))
        return fail(op, 1005, "Timeout occurred in wait for dispenser release", error);
    // The needle stays at the dispensing height through the dwell, and only then lifts to the
    // release point for the tail release wait.
    if (!objSleep(m_dwellTime, error))
        return fail(op, 1005, "Timeout occurred in wait dwell Time", error);
    if (!z->moveToPoint(kPointRelease, error))
        return fail(op, 1025, "Failed to move Z to release height", error);
    if (!waited(z, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Z to release height", error);
    if (!objSleep(m_tailReleaseTime, error))
        return fail(op, 1005, "Timeout occurred in wait release Time", error);
    releaseForceValves();
    dispenseTrace("***", 3);
    dispenseTrace("END DISPENSE.", 1);
    m_demoDetection = 0;
    return 1;
}
