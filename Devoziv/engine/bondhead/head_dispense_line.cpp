// The dispense line step: one straight segment of a dispense pattern laid while the joint
// motion drives the head X and the work holder Y (the head Y on a "Pelsira Machine"). The
// first segment searches the surface, pressurises and starts the pump; the pump runs
// across the segments; the last segment stops it, dwells and lifts.

#include "engine/bondhead/head_dispense.h"

#include "com/devoziv_lib.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/realtime/joint_motion.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Lays a pattern as a chain of separate commands, one per segment. dispenseLine() checks and loads
// a segment through the shared loadDispense, stores its end, velocity and first/last flags, and
// posts DISPENSE_LINE; privateDispenseLine works from that stored state. Between segments the pump
// stays on and the Z points keep the height found by the first one, so a chain must open with the
// first flag and close with the last flag. A single line carries both.
constexpr BHead::DispenseTexts kLineTexts = {
    "BHead::dispenseLine",
    "Reset Height wrong",
    "Faild to set Search Velocity",
    "Faild to set Search Height",
    "Faild to set Search Max Distance",
    "Faild to set Search Overtravel",
    "Faild to set Search Debounce Time",
    "Faild to set Release height",
    "Faild to set Dispense Head Y",
    "Failed to set Dispense X",
    "Failed to set WH Y",
    "Failed to set Reset Height",
};

}  // namespace

int BHead::dispenseLine(double startX, double startY, double endX, double endY, double z, double lineVelocity,
                        int32_t firstSegment, int32_t lastSegment, Die* die, DispenseSet* set, int32_t addDieThickness,
                        int32_t demo, ErrorOut error, int32_t skipResetMove)
{
    const char* op = kLineTexts.operation;
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // velocities, before the velocity is used to work out the move time.
    if (!(lineVelocity > 0.0))
        return refuse(std::make_unique<EngineError>(this, 1001, op, "line velocity is invalid", 0), error);
    dispenseTrace("START DISPENSE", 1);
    dispenseTrace("isLastSegment =" + std::to_string(lastSegment), 4);
    dispenseTrace("isFirstSegment =" + std::to_string(firstSegment), 4);
    m_skipResetMove = skipResetMove;

    // Both ends get the same shift, so the line moves as a whole and keeps its length and
    // direction.
    const DispenserOffsets offsets = chosenDispenserOffsets(m_dispenser);
    startX += offsets.x;
    endX += offsets.x;
    startY -= offsets.y;
    endY -= offsets.y;
    z -= offsets.z;
    dispenseTrace("X: " + num4(startX) + ", Y: " + num4(startY) + ", Z: " + num4(z), 4);
    m_demoDetection = demo;

    if (!loadDispense(kLineTexts, startX, startY, z, die, set, addDieThickness, error)) return 0;

    // loadDispense takes only the start, so the end is kept here, with its Y still whole;
    // privateDispenseLine splits it. These members change only after loading has succeeded.
    m_lineEndX = endX;
    m_lineEndY = endY;
    m_lineVelocity = lineVelocity;
    m_firstSegment = firstSegment;
    m_lastSegment = lastSegment;

    // The paste needed is the travel time plus the pump's lead, less the early switch-off, cut to
    // whole units of 1000. A line of 5000 with a lead of 300 and an early stop of 200 gives 5100,
    // so 5 is needed and a remainder of exactly 5 passes.
    const int64_t lineTime = JointMotion::moveTimeMs(startX, startY, endX, endY, lineVelocity);
    const int64_t pasteNeeded = (lineTime + m_onBeforeStartLine - m_offBeforeFinishLine) / 1000;
    if (pasteNeeded > (m_dispenser ? m_dispenser->getRemainedTime() : 0))
        return refuse(std::make_unique<EngineError>(this, 2, op, "There is not enough paste", 0), error);
    return postCommand(DISPENSE_LINE, op, "head is busy", error);
}

// Z, dispenser and force are required on every segment, while the station, work holder and joint
// motion are tested where they are used. The code runs in three parts: approach and pump start for
// the first segment, the joint move for each one, and pump stop and lift for the last.
int BHead::privateDispenseLine(ErrorOut error)
{
    constexpr const char* op = "BHead::privateDispenseLine";
    linAx* z = getZAxis();
    linAx* whY = getWHYAxis();
    station* dispenseStation = m_rt->at(Runtime::ST_DISPENSE);
    rtProc* search = m_rt->detect.get();
    JointMotion* joint = m_rt->joint.get();
    const bool pelsira = pelsiraMachine();
    if (!z || !m_dispenser || !m_force) return fail(op, 1025, "Failed to move Z", error);

    // Later segments skip the approach and go on from where the joint motion left the axes. Their
    // loaded station and work holder points are then not travelled to but only read back below as
    // the segment's start.
    if (m_firstSegment) {
        if (!m_skipResetMove) {
            if (!z->moveToPoint(kPointResetHeight, error))
                return fail(op, 1025, "Failed to move Z", error);
            if (!waited(z, kWaitMs, error))
                return fail(op, 1005, "Timeout occurred in move Z", error);
        }
        if (!dispenseStation || !dispenseStation->move(error))
            return fail(op, 1025, "Failed to move to dispense starting position", error);
        // On a "Pelsira Machine" the work holder is neither moved nor waited for, since the head
        // supplies the Y motion there.
        if (!pelsira && (!whY || !whY->moveToPoint(kPointDetect, error)))
            return fail(op, 1025, "Failed to move WhY ", error);
        if (!waited(dispenseStation, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move to dispense starting position", error);
        if (!pelsira && !waited(whY, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move WhY", error);
        if (!selectAndReleaseDispenser(m_dispenser, op, error)) return 0;
    }

    // The end Y split as the start was: the joint motion drives the station part (the
    // head part on a "Pelsira Machine"). A dispensing machine splits nothing: the joint
    // motion gets the whole end Y.
    if (!dispenserMachine()) {
        double cameraY = 0.0;
        double stationY = m_lineEndY;
        if (!engine::calcYCameraAndStation(m_lineEndY, cameraY, stationY, getYAxis(), whY, JMH_Y_HEAD_CENTER)) {
            auto record = std::make_unique<EngineError>(this, 1001, "The specified Y position is illegal.", 0);
            // The copy for the caller has to be made before the record is moved into errSet().
            if (error) *error = record->clone();
            errSet(std::move(record));
            return 0;
        }
        // From here m_lineEndY holds one axis's share and no longer the whole Y. Splitting it in
        // place works because dispenseLine() stores a fresh whole value for each command.
        m_lineEndY = pelsira ? cameraY : stationY;
    }

    if (m_firstSegment && m_dForce > 0.0) {
        double detected = 0.0;
        if (!m_demoDetection) {
            if (!dispenseSurfaceSearch(m_force, z, search, m_dForce, {op, true}, detected, error)) return 0;
        } else {
            double lineZ = 0.0;
            if (search) (void)search->parGetLocked(engine::RT_MAX_DIST, lineZ);
            detected = lineZ - kDemoClearance;
        }
        // A surface at 19.8 with a dispensing height of 0.4 puts the needle at 19.4. In search
        // mode loadDispense does not write the two Z points, so what is stored here survives the
        // loading of later segments, which take the branch below and move to it.
        const double height = detected - m_dispensingHeight;
        if (!z->absMove(height, error))
            return fail(op, 1025, "Failed to move Z", error);
        // Later segments follow this height.
        if (!z->pntSet(kPointDispenseHeight, height, error) ||
            !z->pntSet(kPointRelease, detected - m_tailReleaseHeight, error))
            return fail(op, 1025, "Failed to set release height", error);
    } else if (!z->moveToPoint(kPointDispenseHeight, error)) {
        return fail(op, 1025, "Failed to move Z", error);
    }

    // The start was not kept in members, so it is read back from the points loadDispense filled. Y
    // comes from the axis whose share is in m_lineEndY, the head on a "Pelsira Machine" and
    // otherwise the work holder, so that both ends are in the same coordinates.
    double startX = 0.0, startY = 0.0;
    if (dispenseStation && getXAxis()) startX = dispenseStation->pntCrdGet(getXAxis());
    if (pelsira) {
        if (dispenseStation && getYAxis()) startY = dispenseStation->pntCrdGet(getYAxis());
    } else if (whY) {
        startY = whY->pntCrdIdIndGet(kPointDetect);
    }
    const int32_t lineTime = JointMotion::moveTimeMs(startX, startY, m_lineEndX, m_lineEndY, m_lineVelocity);

    // The pump is started once per chain. Z must have arrived and the pressure must be built
    // before it is applied to the paste, and the pump is switched on after that.
    if (m_firstSegment) {
        if (!m_force->buildForDispenser(static_cast<double>(m_dispensePressure), error))
            return fail(op, 1025, "Failed to build force for dispenser", error);
        if (!waited(z, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in Z move", error);
        if (!waited(m_force, kForceWaitMs, error))
            return fail(op, 1005, "Timeout occurred in wait for force release", error);
        if (!m_force->applyToDispenser(error))
            return fail(op, 1025, "Failed to apply force for dispenser", error);
        if (!waited(m_force, kForceWaitMs, error))
            return fail(op, 1005, "Timeout occurred in wait for force release", error);
        if (!m_dispenser->dispOn(error))
            return fail(op, 1025, "Failed to turn dispenser On", error);
        if (!waited(m_dispenser, kDispenserSwitchWaitMs, error))
            return fail(op, 1005, "Timeout occurred in wait for dispenser release", error);
        // The pump runs for this lead time with the head still at the start, so paste is flowing
        // when the line begins.
        if (!objSleep(m_onBeforeStartLine, error))
            return fail(op, 1005, "Timeout occurred in wait dispenser time", error);
    }

    // The move is only started here. The last segment relies on this, because it has to stop the
    // pump while the axes are still travelling.
    if (!joint || !joint->move(m_lineEndX, m_lineEndY, m_lineVelocity, error))
        return fail(op, 1025, "Failed to move", error);

    if (!m_lastSegment) {
        if (!waited(joint, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move join motion", error);
        if (!objSleep(lineTime, error))
            return fail(op, 1005, "Timeout occurred in wait dispenser time", error);
    } else {
        // The pump is stopped m_offBeforeFinishLine ahead of the end: a line of 5000 with 200
        // waits 4800. If the line is shorter than that, as 150 against 200, the difference would
        // be negative and the full 150 is waited instead.
        const int32_t beforeOff = lineTime - m_offBeforeFinishLine < 0 ? lineTime : lineTime - m_offBeforeFinishLine;
        if (!objSleep(beforeOff, error))
            return fail(op, 1005, "Timeout occurred in wait dispenser time", error);
        // Tracking force is applied and waited for before the pump stops, as in the dot step. The
        // joint motion is waited for only after that.
        if (!m_force->applyTrackingForce(error))
            return fail(op, 1025, "Failed to apply tracking force", error);
        if (!waited(m_force, kForceWaitMs, error))
            return fail(op, 1005, "Timeout occurred in wait for force release", error);
        if (!m_dispenser->dispOff(m_reverseTime, error))
            return fail(op, 1025, "Failed to turn dispenser Off", error);
        if (!waited(m_dispenser, kDispenserSwitchWaitMs))
            return fail(op, 1005, "Timeout occurred in wait for dispenser release", error);
        if (!waited(joint, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move join motion", error);
        if (!objSleep(m_offBeforeFinishLine, error))
            return fail(op, 1005, "Timeout occurred in wait off before finish", error);
        // Z holds the dispensing height until the motion has ended and the waits are over, so the
        // needle does not lift while the line is still being drawn.
        if (!objSleep(m_dwellTime, error))
            return fail(op, 1005, "Timeout occurred in wait dwell time", error);
        dispenseTrace("MOVE TO RELEASE Height: " + num4(z->pntCrdIdIndGet(kPointRelease)), 4);
        // The release point was set by the first segment's search, or by loadDispense when the
        // height is programmed.
        if (!z->moveToPoint(kPointRelease, error))
            return fail(op, 1025, "Failed to move Z to release height", error);
        if (!waited(z, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move Z to release height", error);
        dispenseTrace("WAITING RELEASE TIME: " + std::to_string(m_tailReleaseTime), 4);
        if (!objSleep(m_tailReleaseTime, error))
            return fail(op, 1005, "Timeout occurred in wait release time", error);
    }

    if (!waited(m_dispenser, kDispenserSwitchWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for dispenser release", error);
    dispenseTrace("END DISPENSE 1", 1);
    // Demo mode is read only when the first segment looks for the surface, and dispenseLine() sets
    // it anew for each segment, so clearing it here does not disturb a running chain.
    m_demoDetection = 0;
    return 1;
}
