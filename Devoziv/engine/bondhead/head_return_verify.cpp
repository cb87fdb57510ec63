// Around a pick: putting the die on the tool back where it was picked (command 14), the
// whole pick sequence on the caller's thread for the process-test wizard, and the
// up-looking camera's location re-found from its reference image (command 15).

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/vision/align_algo.h"

#include <cmath>

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// In milliseconds: the pause between the focus arriving back at its remembered position and the
// start of the X and Y moves.
constexpr int32_t kRestoreSettleMs = 1500;


}  // namespace

// ---------------------------------------------------------------------------------------
// Return of the die on the tool

int BHead::returnDie(Die* die, double, double, double, double)
{
    // The four coordinates are unnamed and ignored. The target comes from m_pickX, m_pickY and
    // m_pickedDieZ, so a pick must have filled these before. With no error parameter, the caller
    // sees a refusal only as the result 0.
    constexpr const char* op = "BHead::returnDie";
    // Taken before the busy check, so that the check, the change of m_pPickedDie and the posting
    // of the command belong to one locked step.
    engine::CritSecLock guard(lock());
    if (isBusy()) {
        [[maybe_unused]] EngineError busy(this, 1002, op, "Object is busy", 0);
        return 0;
    }
    if (!die) {
        [[maybe_unused]] EngineError none(this, 1019, op, "There is no die to return", 0);
        return 0;
    }
    // The worker gets its die from this member and not from a parameter, so it has to be set
    // before the command is posted.
    m_pPickedDie.hold(die);
    return postCommand(RETURN_DIE_FROM_ULC, op, "Object is busy", nullptr);
}

// Worker side of returnDie. It raises Z, travels over the pick position, comes down in a fast and
// a slow leg, releases the die by vacuum off and air puff, and goes up again. It returns 1 when
// done. Every failure leaves at once through fail, and m_pPickedDie is then still held.
int BHead::privateReturnDie(ErrorOut error)
{
    constexpr const char* op = "BHead::privateReturnDie";
    Die* die = m_pPickedDie.get();
    linAx* z = getZAxis();
    linAx* x = getXAxis();
    linAx* camera = getYAxis();
    linAx* theta = getTAxis();
    linAx* focus = getFocusAxis();
    station* bondStation = m_rt ? m_rt->at(Runtime::ST_BOND) : nullptr;
    if (!die || !m_pickUpTool || !m_force || !z || !x || !camera || !theta || !focus || !bondStation)
        return fail(op, 1025, "Failed to set bond X", error);

    // The corrections are taken for the tool's home angle because theta is sent to that same angle
    // below. If one of the two changes, the other has to follow, or the die lands beside its
    // place.
    const double home = m_pickUpTool->getToolHomePosition();
    const double headX = m_pickX + m_pickUpTool->getXCorrection(home);
    const double yCorrection = m_pickUpTool->getYCorrection(home);

    // The camera Y, and the station axis that moves with it (none for a wafer or a reel).
    const DIE_CARRIERS_TYPE kind = die->getCarrierType();
    double cameraY = 0.0, stationY = 0.0;
    linAx* stationAxis = nullptr;
    if (kind == DIE_CARRIER_WAFER || kind == DIE_CARRIER_REEL_FEEDER) {
        // The Y correction changes sign with the carrier. With a pick at Y 50.0 and a correction
        // of 0.2, a wafer or reel sends the camera axis to 50.2, while the other carriers pass
        // 49.8 to calcYCameraAndStation, which splits it between camera and station.
        cameraY = m_pickY + yCorrection;
    } else {
        const bool workHolder = kind == DIE_CARRIER_WORKHOLDER;
        stationAxis = workHolder ? getWHYAxis() : getPUYAxis();
        if (!engine::calcYCameraAndStation(m_pickY - yCorrection, cameraY, stationY, camera, stationAxis,
                                           workHolder ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER))
            return fail(op, 1025, "Failed to calculate Y Camera And Station", error);
        // With stationAxis cleared, both the station move and its wait are skipped below, while
        // the cameraY just calculated is still used.
        if (engine::rootPelsiraMachine())
            stationAxis = nullptr;
    }

    const double searchHeight = die->getPickupSearchHeight();
    // End of the fast leg, above the height where the die was picked; a larger Z is lower. A
    // picked Z of 42.0 and a search height of 1.5 give 40.5.
    double searchDist = m_pickedDieZ - searchHeight;
    pickupTrace("ReturnDie m_pickedDieZ = " + num4(m_pickedDieZ));
    pickupTrace("ReturnDie getPUSearchHeight = " + num4(searchHeight));
    // A picked Z of 1.0 with a search height of 1.5 would give -0.5. Such a target, or one beyond
    // the axis travel, becomes 0.0, and the way from there down is then done at search velocity.
    if (searchDist < 0.0 || searchDist > z->travelGet()) searchDist = 0.0;
    pickupTrace("ReturnDie searchDist = " + num4(searchDist));

    const double searchVelocity = die->getPickupSearchVelocity();
    const double reset = engine::bonderResetHeight(m_pBonder);
    // Force and dwell are the die's pickup values: the die is put back under the same settings it
    // was picked with.
    m_dForce = die->getPickupForce();
    m_bondTime = die->getPickupTime();

    // The targets are stored as station points first and read back with pntCrdGet when the moves
    // start, so a coordinate that is refused stops the return before an axis has moved.
    if (!bondStation->pntCrdSet(x, headX, error)) return fail(op, 1025, "Failed to set bond X", error);
    if (!bondStation->pntCrdSet(camera, cameraY, error)) return fail(op, 1025, "Failed to set bond Y", error);
    if (!bondStation->pntCrdSet(theta, home, error)) return fail(op, 1025, "Failed to set bond Theta", error);
    // Stored as a named point because Z goes back to it several times: before the sideways travel,
    // after the release and at the end.
    if (!z->pntSet(kPointResetHeight, reset, error)) return fail(op, 1025, "Failed to set reset Height", error);
    pickupTrace("reset Height: " + num4(reset));

    pickupTrace("STARTING Z MOVEMENT TO RESET HEIGHT");
    // Focus and Z run at the same time, but both are waited for before X, Y or theta starts. The
    // tool with the die on it therefore crosses the machine at reset height.
    if (!focus->absMove(focus->zeroPositionGet(), error))
        return fail(op, 1025, "Failed to move Focus to Zero Position", error);
    if (!z->moveToPoint(kPointResetHeight, error)) return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to Zero Position", error);
    pickupTrace("END OF Z MOVEMENT TO RESET HEIGHT");

    pickupTrace("MOVE TO STARTING POSITION");
    // The station, X, camera and theta moves are started one after the other without waiting, so
    // they overlap. The waits that follow must all succeed before Z may go down.
    if (stationAxis && !stationAxis->absMove(stationY, error))
        return fail(op, 1025, "Failed to move PUpY to bond position", error);
    if (!x->absMove(bondStation->pntCrdGet(x), error)) return fail(op, 1025, "Failed to move X to bond position", error);
    if (!camera->absMove(bondStation->pntCrdGet(camera), error))
        return fail(op, 1025, "Failed to move Y to bond position", error);
    if (!theta->absMove(bondStation->pntCrdGet(theta), error))
        return fail(op, 1025, "Failed to move Theta to bond position", error);
    if (stationAxis && !waited(stationAxis, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move PUpY to bond position", error);
    if (!waited(camera, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to bond position", error);
    if (!waited(theta, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Theta to bond position", error);
    if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to bond position", error);

    // These members outlive a single command, so a value set for another step would still stand
    // during this one.
    m_scrubShape = 0;
    m_activateSolenoid = 0;
    m_activateUltrasonic = 0;
    // Despite its name, checkMissingDie returns nonzero when a die is on the tool, as the error
    // text here shows. Demo mode skips the test, since it may run without a die.
    if (!m_bDemoMode && !m_pickUpTool->checkMissingDie(0))
        return fail(op, 1025, "There is no die on pickup tool", error);
    // Building the force takes time, so it is started here and runs during the fast leg. It is
    // waited for at the search height, before the force is applied.
    if (!m_force->build(m_dForce)) return fail(op, 1025, "Failed to build Force", error);

    if (!z->absVelMove(searchDist, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z to search Distance", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to search Distance", error);
    if (!m_bDemoMode) {
        if (!waited(m_force, kForceWaitMs)) return fail(op, 1005, "Timeout occurred in wait Force release", error);
        if (!m_force->apply(m_dForce, error)) return fail(op, 1025, "Failed to apply force", error);
    }
    // The last leg is a plain move to the height remembered from the pick, at search velocity; no
    // contact search runs here.
    if (!z->absVelMove(m_pickedDieZ, searchVelocity, -1.0, error))
        return fail(op, 1025, "Failed to move Z to picked Die Z", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to picked Die Z", error);

    // The vacuum goes off while the tool is still at the picked height, and the dwell starts once
    // the switch has been waited for. Lifting earlier could carry the die up again.
    if (!m_pickUpTool->vacOff(error)) return fail(op, 1025, "Failed to turn PUpTool Vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs)) return fail(op, 1005, "Timeout occurred in turn PUpTool Vacuum Off", error);

    pickupTrace("APPLY AIR PUFF");
    const int32_t airPuff = m_pBonder ? m_pBonder->getAirpuffTime() : 0;
    pickupTrace("START PERFORM BOND TIME: " + std::to_string(m_bondTime));
    // The air puff counts as part of the dwell. With a time of 200 and a puff of 50 the head
    // sleeps 150 and then puffs for 50. With a time of 40 there is no sleep and the puff still
    // gets its full 50.
    if (m_bondTime > airPuff && !objSleep(m_bondTime - airPuff))
        return fail(op, 1005, "Timeout occurred in wait bond Time", error);
    pickupTrace("APPLY AIR PUFF");
    if (!m_pickUpTool->airPuff(airPuff, error)) return fail(op, 1025, "Failed to turn On Air Puff", error);
    // The puff time is added to the timeout, so a long puff isn't taken for a hang. A negative
    // setting adds 0 and can't shorten the wait.
    if (!waited(m_pickUpTool, kWaitMs + std::max(0, airPuff)))
        return fail(op, 1005, "Timeout occurred in turn On Air Puff", error);

    if (!z->moveToPoint(kPointResetHeight, error)) return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to reset height", error);

    // The same check now has the opposite meaning: a die still on the tool means that the release
    // did not work. It is thrown away, and if that succeeds the command still ends with 1.
    if (!m_bDemoMode && m_pickUpTool->checkMissingDie(0)) {
        engine::traceLog("There is a die on pickup tool. It should be disposed!", 4);
        if (!privateThrow(error)) return fail(op, 1025, "Failed to throw die", error);
    }
    // Demo mode holds for one command and is cleared once the return has run through.
    m_bDemoMode = 0;
    pickupTrace("END BONDING");
    // Repeated because privateThrow may have moved Z. Without a throw the axis is already at this
    // height.
    if (!z->moveToPoint(kPointResetHeight, error)) return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    m_pPickedDie.hold(nullptr);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The process-test wizard's pick, on its own thread

int BHead::performPickUpDie(double x, double y, Die* die, ErrorOut error)
{
    // Runs from start to end in this call and returns 1 for a picked die, otherwise 0. It loads
    // the search process with the die's values, travels with Z up and leaves the descent to
    // pickDie. x and y are the pick position before the tool corrections.
    constexpr const char* op = "BHead::performPickUpDie";
    linAx* z = getZAxis();
    linAx* xAxis = getXAxis();
    linAx* camera = getYAxis();
    linAx* theta = getTAxis();
    linAx* focus = getFocusAxis();
    station* pickup = m_rt ? m_rt->at(Runtime::ST_PICKUP) : nullptr;
    rtProc* search = m_rt ? m_rt->detect.get() : nullptr;
    if (!die || !m_pickUpTool || !z || !xAxis || !camera || !theta || !focus || !pickup || !search)
        return fail(op, 1025, "Failed to set PUp X", error);

    (void)theta->absMove(m_pickUpTool->getToolHomePosition());
    (void)theta->wt(kWaitMs);
    // The angle is read back from the axis, not assumed to be the home position, so the
    // corrections fit the angle at which the tool really stands.
    const double t = theta->curPosGet();
    // Kept without the tool corrections, because privateReturnDie adds them itself when it goes
    // back to this position.
    m_pickT = t;
    m_pickX = x;
    m_pickY = y;
    const double headX = x + m_pickUpTool->getXCorrection(t);

    const double searchVelocity = die->getPickupSearchVelocity();
    const double searchHeight = die->getPickupSearchHeight();
    const double reset = engine::bonderResetHeight(m_pBonder);
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    // Cleared first, since just gel packs and wafers set it below. Otherwise the height of an
    // earlier pick would remain for the other carriers.
    m_upHeight = 0.0;
    m_dForce = die->getPickupForce();
    m_pickupTime = die->getPickupTime();

    const DIE_CARRIERS_TYPE kind = die->getCarrierType();
    double cameraY = 0.0;
    if (kind == DIE_CARRIER_WAFER || kind == DIE_CARRIER_REEL_FEEDER || kind == DIE_CARRIER_WORKHOLDER) {
        cameraY = y + m_pickUpTool->getYCorrection(t);
    } else {
        linAx* puY = getPUYAxis();
        // The pickup station stays where it is: the camera Y is calculated for its current
        // position, and no station move follows.
        if (!puY || !engine::calcYCameraAtStation(y - m_pickUpTool->getYCorrection(t), puY->curPosGet(), cameraY,
                                                  camera)) {
            errSet(std::make_unique<EngineError>(this, 1001, "Can't move camera Y to specified position.", 0));
            return 0;
        }
    }

    DieCarrier* carrier = m_pBonder ? m_pBonder->getDieCarrierByName(die->m_name) : nullptr;
    if (carrier && (kind == DIE_CARRIER_GEL_PACK || kind == DIE_CARRIER_WAFER)) {
        m_upHeight = carrier->getUpHeight();
        m_upVelocity = carrier->getUpVelocity();
    }
    // Both tests are needed, the carrier object being a Wafer and the die saying it lies on one; a
    // null carrier fails the cast. The time -1 marks a pick without ejection, while 0 still counts
    // as one in the cleanup after a failed pick.
    if (auto* wafer = dynamic_cast<Wafer*>(carrier); wafer && kind == DIE_CARRIER_WAFER) {
        m_pPickedDie.hold(die);
        m_dEjectionTime = wafer->getEjectionTime();
        pickupTrace("*11 m_dEjectionTime: " + num4(m_dEjectionTime));
    } else {
        m_dEjectionTime = -1.0;
        pickupTrace("*11 m_dEjectionTime = -1");
    }
    pickupTrace("Calc. Yh:" + num4(cameraY));

    if (!pickup->pntCrdSet(xAxis, headX, error)) return fail(op, 1025, "Failed to set PUp X", error);
    if (!pickup->pntCrdSet(camera, cameraY, error)) return fail(op, 1025, "Failed to set PUp Y", error);
    if (!pickup->pntCrdSet(theta, t, error)) return fail(op, 1025, "Failed to set PUp Theta", error);
    // pickDie relies on these search parameters, so they are loaded beforehand. If one is refused,
    // the pick ends before X, Y or Z has moved.
    if (!search->ParSet(engine::RT_SEARCH_VEL, searchVelocity, error))
        return fail(op, 1025, "Failed to set search velocity", error);
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, searchHeight, error))
        return fail(op, 1025, "Failed to set search height", error);
    // The limit is the whole Z travel, so the search isn't tied to an expected die height.
    if (!search->ParSet(engine::RT_MAX_DIST, z->travelGet(), error))
        return fail(op, 1025, "Failed to set max distance", error);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(op, 1025, "Failed to set search overtravel", error);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(op, 1025, "Failed to set search debounce time", error);
    if (!z->pntSet(kPointResetHeight, reset, error)) return fail(op, 1025, "Failed to set reset height", error);
    pickupTrace("reset Height: " + num4(reset));

    // Switched off here but waited for after the focus and Z moves, so the valve time overlaps
    // with them.
    if (!m_pickUpTool->vacOff(error)) return fail(op, 1025, "Failed to turn PUpTool Vacuum Off", error);
    if (!focus->absMove(focus->zeroPositionGet(), error))
        return fail(op, 1025, "Failed to move Focus to Zero Position", error);
    if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to Zero Position", error);
    // An exact comparison is enough: a tiny difference merely causes a short extra move to the
    // same point.
    if (z->curPosGet() != reset) {
        if (!z->moveToPoint(kPointResetHeight, error)) return fail(op, 1025, "Failed to move Z to reset height", error);
        if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    }
    if (!waited(m_pickUpTool, kWaitMs)) return fail(op, 1005, "Timeout occurred in wait PUpTool release", error);

    if (!xAxis->absMove(pickup->pntCrdGet(xAxis), error))
        return fail(op, 1025, "Failed to move X to PUp starting position", error);
    if (!camera->absMove(pickup->pntCrdGet(camera), error))
        return fail(op, 1025, "Failed to move Y to PUp starting position", error);
    if (!theta->absMove(pickup->pntCrdGet(theta), error))
        return fail(op, 1025, "Failed to move Theta to PUp starting position", error);
    if (!waited(camera, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to PUp starting position", error);
    if (!waited(theta, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Theta to PUp starting position", error);
    if (!waited(xAxis, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to PUp starting position", error);

    (void)search->kill();
    // pickDie is entered from a known state: search process stopped, solenoid request cleared and
    // Z at reset height.
    m_activateSolenoid = 0;
    if (!z->moveToPoint(kPointResetHeight, error)) return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Z", error);

    // The result is kept so that the search process can be stopped after success and failure
    // alike, before the two paths part.
    const int picked = pickDie(error);
    (void)search->kill();
    if (picked) return 1;

    WaferDevice* table = m_pBonder ? m_pBonder->getWaferDevice() : nullptr;
    // After a failed wafer pick the ejector air goes off first, then its vacuum, each with its own
    // wait. If this cleanup fails, its error is reported and not the failed pick.
    if (!m_bDemoMode && m_dEjectionTime >= 0.0) {
        if (!table || !table->ejectorOff(error)) return fail(op, 1025, "Failed to turn ejector air Off", error);
        if (!waited(table, kWaitMs)) return fail(op, 1005, "Timeout occurred in turn ejector air Off", error);
        if (!table->ejectorVacuumOff(error)) return fail(op, 1025, "Failed to turn ejector vacuum Off", error);
        if (!waited(table, kWaitMs)) return fail(op, 1005, "Timeout occurred in turn ejector vacuum Off", error);
    }
    // Replaces whatever pickDie may have left in error, so the caller gets one uniform message for
    // a failed pick.
    auto record = std::make_unique<EngineError>(this, 1002, op, "Can't pickup die!", 0);
    if (error) *error = std::move(record);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Up-looking camera verification

int BHead::verifyULC(int32_t restore, ErrorOut error)
{
    // restore travels in the callback and isn't written here, which leaves it to postCommand when
    // m_restoreAfterVerify changes. The worker reads it back with lockedGet.
    return postCommand(VERIFY_ULC, "BHead::verifyULC", "head is busy", error,
                       [&] { m_restoreAfterVerify = restore; });
}

// A result of 1 doesn't prove that the location was found again. It is also returned without an
// up-looking camera, live video window or align entry, and when the alignment fails. Just the
// restoring moves can make this step fail.
int BHead::privateVerifyULC(ErrorOut error)
{
    constexpr const char* op = "BHead::privateVerifyULC";
    engine::logBuf("BHead::privateVerifyULC.");
    Equipment* root = engine::equipmentRoot();
    auto* ulc = root ? dynamic_cast<ULC*>(root->m_ulc) : nullptr;
    if (!ulc) return 1;
    const int32_t restore = lockedGet(m_restoreAfterVerify);
    linAx* focus = getFocusAxis();
    linAx* x = getXAxis();
    linAx* camera = getYAxis();
    double focusAt = 0.0, xAt = 0.0, yAt = 0.0;
    if (restore) {
        // Read before the alignment, which may move the axes. A missing axis is noted as 0.0 here
        // and reported as a failure when it should be restored.
        focusAt = focus ? focus->curPosGet() : 0.0;
        xAt = x ? x->curPosGet() : 0.0;
        yAt = camera ? camera->curPosGet() : 0.0;
    }

    double locX = 0.0, locY = 0.0;
    ulc->getLocation(locX, locY);
    // Exactly 0,0 is treated as no location set. Nothing has moved at this point, so there is
    // nothing to restore either.
    if (locX == 0.0 && locY == 0.0) return 1;

    if (root->heldLiveVideoWin()) {
        if (VisionDataEntry* entry = ulc->getAlignEntry()) {
            // The stored location goes in as the starting value and the found one comes back in
            // the same variables. It is written to the camera after a successful alignment, so a
            // failed one keeps the old location. The angle is not used.
            double foundX = locX, foundY = locY, angle = 0.0;
            AlignAlgo algo;
            algo.forceCamera(CAMERA_ULC);  // the reference is seen by this camera, whatever its task's name
            if (algo.align(foundX, foundY, angle, entry, 0, nullptr, nullptr, 0))
                ulc->setLocation(foundX, foundY);  // each setter stores the camera
            entry->Forget();
        }
    }

    if (!restore) return 1;
    // Focus goes back alone, is waited for and gets its settling pause before X and Y start; those
    // two then overlap.
    if (!focus || !focus->absMove(focusAt, error))
        return fail(op, 1025, "Failed to move Focus to Restore Position", error);
    if (!waited(focus, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Focus to Restore Position", error);
    (void)objSleep(kRestoreSettleMs);
    if (!x || !x->absMove(xAt, error)) return fail(op, 1025, "Failed to move X to Restore Position", error);
    if (!camera || !camera->absMove(yAt, error)) return fail(op, 1025, "Failed to move Y to Restore Position", error);
    if (!waited(x, kWaitMs)) return fail(op, 1005, "Timeout occurred in move X to Restore Position", error);
    if (!waited(camera, kWaitMs)) return fail(op, 1005, "Timeout occurred in move Y to Restore Position", error);
    // Grabbing goes back to the down-looking camera once the axes stand where they were. Without
    // restore this is left to the caller.
    engine::camera::startDownLookingGrab();
    return 1;
}
