// The head's move command.

#include "engine/db/bhead.h"

#include "com/devoziv_lib.h"
#include "engine/bondhead/bhead_runtime.h"
#include "engine/bondhead/head_steps.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/trace_log.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"

using engine::EngineError;
using engine::ErrorOut;

namespace {

using engine::headstep::kWaitMs;
using engine::headstep::kPointPickup;
using engine::headstep::kPointBond;
using engine::headstep::kPointResetHeight;
using engine::headstep::pelsiraMachine;
using engine::headstep::dispenserMachine;

using engine::positionOf;

std::string num(double v) { return engine::formatNumber(v, 4); }

void moveTrace(const std::string& text) { engine::segmentTrace(0, text, 4); }

using engine::headstep::fail;

}  // namespace

// Does the planning half of a head move: under the head's lock it turns x, y, t and the reset
// height into stored axis points and pick-up station coordinates, then posts MOVETO.
// privateMoveToPoint later drives the axes from those stored values, so a new target must be
// stored before the post. The wafer site is the exception, as it moves the table from here and
// posts nothing.
int BHead::moveToPoint(double x, double y, double t, double resetHeight, int32_t moveType, int32_t hint,
                       int32_t keepHeight, ErrorOut error)
{
    constexpr const char* op = "BHead::moveToPoint";
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);

    double offset = 0.0;
    bool dispenserOff = false;
    if (m_dispenser) {
        offset = m_dispenser->m_selected == 2 ? m_dispenser->m_zOffset2 : m_dispenser->m_zOffset;
        dispenserOff = m_dispenser->isDispenserOff();
    }
    moveTrace("Machine Reset Height:" + num(resetHeight));
    moveTrace("Dispense Offset: " + num(offset));
    // The offset counts only when isDispenserOff() reports true, though it is traced either way. A
    // reset height of 10 with an offset of 3 becomes 7, while 2 with the same offset gives -1 and
    // is raised to 0 below.
    if (dispenserOff)
        resetHeight -= offset;
    if (resetHeight < 0.0)
        resetHeight = 0.0;
    moveTrace("Final Reset Height:" + num(resetHeight));

    linAx* camera = getYAxis();
    double cameraY = 0.0, stationY = 0.0;
    switch (moveType) {
    case MVT_PICK_SITE:
        if (!engine::calcYCameraAndStation(y, cameraY, stationY, camera, getPUYAxis(), hint))
            return fail(op, 1025, "Failed to calculate Y Camera And Y PUp Station", error);
        if (!getPUYAxis() || !getPUYAxis()->pntSet(kPointPickup, stationY, error))
            return fail(op, 1025, "Failed to set pickup site Y", error);
        break;
    case MVT_BOND_SITE:
        // A dispenser machine puts the whole of y on the WH axis. cameraY then stays 0, which does
        // no harm because the camera coordinate is not stored on such a machine either.
        if (dispenserMachine())
            stationY = y;
        else if (!engine::calcYCameraAndStation(y, cameraY, stationY, camera, getWHYAxis(), hint))
            return fail(op, 1025, "Failed to calculate Y Camera And Y WH", error);
        if (!getWHYAxis() || !getWHYAxis()->pntSet(kPointBond, stationY, error))
            return fail(op, 1025, "Failed to set WH Y", error);
        break;
    case MVT_WAFER_SITE: {
        WaferDevice* table = m_pBonder ? m_pBonder->m_waferDevice : nullptr;
        // Here the table stays put and the head goes to it. With the table at (100, 50), a site of
        // x 120 and y 20 gives a head X of 20 and a camera Y of 30. A missing table counts as
        // position 0.
        if (hint == JMH_Y_STATION_CURRENT) {
            moveTrace("# X : " + num(x));
            x -= table ? table->getCurPosX() : 0.0;
            moveTrace("# newX : " + num(x));
            cameraY = (table ? table->getCurPosY() : 0.0) - y;
            break;
        }
        // The wafer table brings the site under the head; no head command.
        const double headX = positionOf(getXAxis());
        moveTrace("# m_pBonder->calcWaferCoord_X(X) : " + num(x - headX));
        if (table) {
            // This is the reverse of the sum above: head X 20 and camera Y 30 with the site (120,
            // 20) send the table to (100, 50). The head's lock stays held until the wait ends.
            table->Remember();
            // Neither result is tested: a refused move (the table busy) still waits for
            // the table to come to rest.
            (void)table->absMoveXY(x - headX, y + positionOf(camera));
            (void)table->wt(kWaitMs);
            table->Forget();
        }
        return 1;
    }
    default:
        cameraY = y;
        break;
    }
    // Stored only once the site is resolved, so a wafer-table move leaves both members as they
    // were.
    m_moveType = moveType;
    m_keepHeight = keepHeight;

    station* pickup = m_rt->at(Runtime::ST_PICKUP);
    // A failure in any of these setters returns before the post, so no motion starts, but points
    // set earlier keep their new values.
    if (!pickup || !getXAxis() || !pickup->pntCrdSet(getXAxis(), x, error))
        return fail(op, 1025, "Failed to set pu site x", error);
    if (!dispenserMachine() && (!camera || !pickup->pntCrdSet(camera, cameraY, error)))
        return fail(op, 1025, "Failed to set pu site y", error);
    double angle = t;
    engine::normalizeAngle360(angle);
    if (!getTAxis() || !pickup->pntCrdSet(getTAxis(), angle, error))
        return fail(op, 1025, "Failed to set bond site t", error);
    if (!getZAxis() || !getZAxis()->pntSet(kPointResetHeight, resetHeight, error))
        return fail(op, 1025, "Failed to set Reset Height", error);
    moveTrace("Move to Point x= " + num(x) + "; yCamera = " + num(cameraY) + "; yStation = " + num(stationY));
    return postCommand(MOVETO, op, "head is busy", error);
}

// Carries out the move that moveToPoint stored. Z goes to the reset height and comes to rest
// first, then the station axis and the head axes are started together and waited for at the end.
int BHead::privateMoveToPoint(ErrorOut error)
{
    constexpr const char* op = "BHead::privateMoveToPoint";
    linAx* z = getZAxis();
    // A nonzero m_keepHeight skips the lift, and the sideways move then runs at whatever height Z
    // has.
    if (!m_keepHeight) {
        moveTrace("START to move Z to reset height move to point");
        if (!z || !z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!z->wt(kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }
    linAx* stationAxis = nullptr;
    // The station axis is only started here, so it travels while the head axes do. It stays null
    // for other move types and for a bond site on a pelsira machine, and the wait below is then
    // skipped.
    if (m_moveType == MVT_PICK_SITE) {
        stationAxis = getPUYAxis();
        if (!stationAxis || !stationAxis->moveToPoint(kPointPickup))
            return fail(op, 1025, "Failed to move PU Y", error);
    } else if (m_moveType == MVT_BOND_SITE && !pelsiraMachine()) {
        stationAxis = getWHYAxis();
        if (!stationAxis || !stationAxis->moveToPoint(kPointBond))
            return fail(op, 1025, "Failed to move WHY", error);
    }
    station* pickup = m_rt->at(Runtime::ST_PICKUP);
    linAx* x = getXAxis();
    linAx* camera = dispenserMachine() ? nullptr : getYAxis();
    linAx* theta = getTAxis();
    if (pickup) {
        if (x) (void)x->absMove(pickup->pntCrdGet(x));
        if (camera) (void)camera->absMove(pickup->pntCrdGet(camera));
        if (theta) (void)theta->absMove(pickup->pntCrdGet(theta));
    }
    if (stationAxis && !stationAxis->wt(kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Y", error);
    // Only the station axis can fail the command with a timeout; the results of these waits are
    // dropped. The camera is null on a dispenser machine.
    for (linAx* a : {camera, theta, x})
        if (a) (void)a->wt(kWaitMs);
    return 1;
}
