// The stamping step: the stamper tool dipped into the stamping station's paste bath (the
// bath's motors stand still meanwhile), carried to the target, pressed onto the surface
// by the force-controlled contact search for the stamping time, lifted. Also the motors of
// the stamping station and the contact search the sintering, precising and fluxing steps
// share.

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Ten seconds for a station motor to reach its value, a tenth of the kWaitMs that the axes get.
constexpr int32_t kMotorWaitMs = 10000;

}  // namespace

// Prepares a stamp without moving an axis to the target: it checks the head and the die, copies
// the recipe into members, loads the search process and the axis points, then posts STAMP.
// privateStamp works from those members and points and gets no coordinates of its own. x, y and z
// are the target, t is an angle relative to the tool's home position, and demo makes the later run
// stay clear of the bath and the surface.
int BHead::stamp(double x, double y, double z, double t, Die* die, int32_t demo, ErrorOut error)
{
    constexpr const char* op = "BHead::stamp";
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    dispenseTrace("START STAMP", 1);

    // isDispenserOff() true means the dispenser is released. It is caught again, and the catch
    // waited for, before a command that moves the head can be posted.
    if (!m_dispenser) return fail(op, 1025, "Failed to catch Dispenser", nullptr);
    if (m_dispenser->isDispenserOff()) {
        if (!m_dispenser->catchDispenser())
            return fail(op, 1025, "Failed to catch Dispenser", nullptr);
        std::unique_ptr<EngineError> waitError;
        if (!m_dispenser->wt(kWaitMs, &waitError))
            return fail(op, 1005, "Timeout occurred in catch Dispenser", nullptr);
    }
    dispenseTrace("X:" + num4(x) + ", Y:" + num4(y) + ", Z:" + num4(z), 4);

    m_bDemoMode = demo;
    // A missing die is reported with the same text as an empty stamper name, so the log line alone
    // does not tell the two apart.
    if (!die) return fail(op, 1025, "Stamper Name empty", nullptr);
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    const double searchVelocity = die->getStampingSearchVelocity();
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double searchHeight = die->getStampingSearchHeight();
    dispenseTrace("*searchVel: " + num4(searchVelocity), 1);
    dispenseTrace("*searchDist: " + num4(searchHeight), 1);

    m_stamperToolName = die->getStamperToolName().str();
    if (m_stamperToolName.empty())
        return fail(op, 1025, "Stamper Name empty", nullptr);
    const double home = m_pickUpTool ? m_pickUpTool->getToolHomePosition() : 0.0;
    // The target angle is absolute: with a tool home of 10 and t of 90, Theta later goes to 100.
    // It must be known before the corrections below, which depend on it.
    m_stampTheta = home + t;

    // The slot is looked up by the stamper's name just for its dip height. The reference is given
    // back with Forget() as soon as that value is copied, so slot must not be used further down.
    ToolSlot* slot = m_toolStation ? m_toolStation->getSlot(PtString(m_stamperToolName)) : nullptr;
    if (!slot)
        return refuse(std::make_unique<EngineError>(this, 2, "Bhead::stamping", "Tool slot was not found", 0), error);
    const double slotDipHeight = slot->getDipHeight();
    slot->Forget();

    // The tool's corrections are taken at the final angle, and their signs differ: X adds, Y
    // subtracts. With corrections of 0.2 and 0.1, a target of 50, 30 becomes 50.2, 29.9. Without a
    // pick-up tool the target stays as given.
    if (m_pickUpTool) {
        x += m_pickUpTool->getXCorrection(m_stampTheta);
        y -= m_pickUpTool->getYCorrection(m_stampTheta);
    }
    const double dipDelta = die->getDippingHeightDelta();
    m_lDipTime = die->getDippingTime();
    // Z grows downward, so a positive delta from the die dips deeper than the slot's own height:
    // 42.5 + 0.3 gives 42.8.
    m_dDipHeight = slotDipHeight + dipDelta;
    m_lStampTime = die->getStampingTime();
    dispenseTrace("*pDie->getStampingDippingHeight(): " + num4(dipDelta), 1);
    dispenseTrace("*slot->getDipHeight(): " + num4(slotDipHeight), 1);
    dispenseTrace("*m_lDipTime: " + std::to_string(m_lDipTime), 1);
    dispenseTrace("*m_dDipHeight: " + num4(m_dDipHeight), 1);
    dispenseTrace("*m_lStampTime: " + std::to_string(m_lStampTime), 1);

    const double resetHeight = engine::bonderResetHeight(m_pBonder);
    dispenseTrace("Reset Height " + num4(resetHeight), 4);
    // A negative reset height ends the call before the search or an axis point is loaded, since
    // privateStamp makes its travel moves at that height.
    if (resetHeight < 0.0)
        return fail(op, 1025, "Reset Height is wrong", nullptr);
    m_dForce = die->getStampingSearchForce();

    // The search process belongs to the head and is shared with other steps, so its velocity,
    // start, limit, overtravel and debounce are all set here and nothing is taken over from an
    // earlier search.
    rtProc* search = m_rt->detect.get();
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, searchVelocity, error))
        return fail(op, 1025, "Failed to set search velocity", nullptr);
    // The search starts above the target and its distance limit is the target itself: with z = 60
    // and a search height of 2 it starts at 58, and the limit set next is 60.
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, z - searchHeight, error))
        return fail(op, 1025, "Failed to set search height", nullptr);
    if (!search->ParSet(engine::RT_MAX_DIST, z, error))
        return fail(op, 1025, "Failed to set search max distance", nullptr);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(op, 1025, "Failed to set search overtravel", nullptr);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(op, 1025, "Failed to set search debounce time", nullptr);

    station* dispenseStation = m_rt->at(Runtime::ST_DISPENSE);
    // On a dispenser machine WH Y takes the whole Y and the head's Y gets no coordinate. On the
    // others calcYCameraAndStation splits y into a head part and a station part, and stationY is
    // overwritten with the latter.
    double stationY = y;
    if (!dispenserMachine()) {
        double headY = 0.0;
        // A Y that cannot be split is recorded on the head itself through errSet, and nothing is
        // posted.
        if (!engine::calcYCameraAndStation(y, headY, stationY, getYAxis(), getWHYAxis(), JMH_Y_HEAD_CENTER)) {
            auto record = std::make_unique<EngineError>(this, 1001, "The specified Y position is illegal.", 0);
            errSet(std::move(record));
            return 0;
        }
        dispenseTrace("May4 Yh:" + num4(headY) + ", Ywh:" + num4(stationY), 4);
        if (!dispenseStation || !getYAxis() || !dispenseStation->pntCrdSet(getYAxis(), headY, error))
            return fail(op, 1025, "Failed to set dispense Y", nullptr);
    }
    if (!dispenseStation || !getXAxis() || !dispenseStation->pntCrdSet(getXAxis(), x, error))
        return fail(op, 1025, "Failed to set dispense X", nullptr);
    // This overwrites WH Y's detect point, to which privateStamp later moves by number, so the
    // point has to be loaded before the command is posted.
    if (!getWHYAxis() || !getWHYAxis()->pntSet(kPointDetect, stationY, error))
        return fail(op, 1025, "Failed to set dispense WH Y", nullptr);
    // zToReset in privateStamp moves to this named point and not to a value, so a changed reset
    // height takes effect through this line.
    if (!getZAxis() || !getZAxis()->pntSet(kPointResetHeight, resetHeight, error))
        return fail(op, 1025, "Failed to set reset Height", nullptr);
    // Posting comes last and still under the lock, so the worker finds the members, the search and
    // the points complete.
    return postCommand(STAMP, op, "head is busy", error);
}

// Carries out the stamp that stamp() prepared. The steps are strictly ordered, and a move that the
// next step depends on is waited for first. The first failure ends the run with 0.
int BHead::privateStamp(ErrorOut error)
{
    constexpr const char* op = "BHead::privateStamp";
    linAx* z = getZAxis();
    linAx* theta = getTAxis();
    linAx* x = getXAxis();
    linAx* headY = getYAxis();
    linAx* whY = getWHYAxis();
    eff* stampMotor = m_rt->outputs[Runtime::OUT_STAMP_MOTOR];
    eff* stirrer = m_rt->outputs[Runtime::OUT_STIRRER_MOTOR];
    station* dispenseStation = m_rt->at(Runtime::ST_DISPENSE);
    const bool dispenser = dispenserMachine();
    const bool pelsira = pelsiraMachine();
    // Raises Z to the reset point and waits for it. It runs before the travel to the bath, after
    // the dip and after the press, so X, Y and Theta do not travel with the tool down.
    auto zToReset = [&] {
        if (!z || !z->moveToPoint(kPointResetHeight, error))
            return fail(op, 1025, "Failed to move Z to Reset Height", error);
        if (!waited(z, kWaitMs, error))
            return fail(op, 1005, "Timeout occurred in move Z to Reset Height", error);
        return 1;
    };

    if (!zToReset()) return 0;
    // At the bath the tool stands at its home angle and the corrections are taken for angle 0.0,
    // apart from those stamp() applied to the target for m_stampTheta.
    const double home = m_pickUpTool ? m_pickUpTool->getToolHomePosition() : 0.0;
    const double xCorrection = m_pickUpTool ? m_pickUpTool->getXCorrection(0.0) : 0.0;
    const double yCorrection = m_pickUpTool ? m_pickUpTool->getYCorrection(0.0) : 0.0;
    const double stationX = m_pBonder ? m_pBonder->getStationValue("Head Stamping Station X") : 0.0;
    const double stationY = m_pBonder ? m_pBonder->getStationValue("Head Stamping Station Y") : 0.0;
    if (!theta || !theta->absMove(home, error))
        return fail(op, 1025, "Failed to move Theta to PUpTool Home Position", error);
    if (!x || !x->absMove(stationX + xCorrection, error))
        return fail(op, 1025, "Failed to move X to Stamp Station Head X", error);
    // The Y correction changes sign with the machine: with a station Y of 100 and a correction of
    // 0.4, a pelsira machine goes to 100.4 and a machine without the dispenser to 99.6. A
    // dispenser machine that is not a pelsira leaves the head's Y where it is.
    if (pelsira || !dispenser) {
        const double target = pelsira ? stationY + yCorrection : stationY - yCorrection;
        if (!headY || !headY->absMove(target, error))
            return fail(op, 1025, "Failed to move Y to Stamp Station Head Y", error);
    }
    if (!waited(theta, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Theta to PUpTool Home Position", error);
    if (!waited(x, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move X to Stamp Station Head X", error);
    if (!dispenser && !waited(headY, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Y to Stamp Station Head Y", error);

    // In demo mode the dip ends 3.0 higher, for example at 39.8 in place of 42.8, while the rest
    // of the dip sequence runs as usual.
    const double dipZ = m_bDemoMode ? m_dDipHeight - kDemoClearance : m_dDipHeight;
    if (!stampMotor || !stirrer)
        return fail(op, 1025, "Failed to set Stamp Motor Rotation Speed ", error);
    // Both speeds are read before the motors are slowed, because these two locals are the only
    // record from which they are restored after the dip.
    const double stampSpeed = stampMotor->valGet(error);
    const double stirrerSpeed = stirrer->valGet(error);
    dispenseTrace("*stampStatZ: " + num4(dipZ), 1);
    dispenseTrace("*stampVel: " + num4(stampSpeed), 1);
    dispenseTrace("*m_pStampStationMotor->getMinVal(): " + num4(stampMotor->minVal()), 1);
    dispenseTrace("*stirrerVel: " + num4(stirrerSpeed), 1);
    dispenseTrace("*m_pStampStationMotor->valGet(): " + num4(stampSpeed), 1);
    // Each motor is set to its minimum and waited for before Z goes down, so the tool does not
    // enter a bath that is still being moved.
    if (!stampMotor->valSet(stampMotor->minVal(), error))
        return fail(op, 1025, "Failed to set Stamp Motor Rotation Speed ", error);
    if (!waited(stampMotor, kMotorWaitMs, error))
        return fail(op, 1005, "Timeout occurred in set Stamp Motor Rotation Speed", error);
    if (!stirrer->valSet(stirrer->minVal(), error))
        return fail(op, 1025, "Failed to set Stirrer Motor Rotation Speed ", error);
    if (!waited(stirrer, kMotorWaitMs, error))
        return fail(op, 1005, "Timeout occurred in set Stirrer Motor Rotation Speed", error);

    // z needs no null test from here on: the first zToReset() would have returned 0 without it.
    if (!z->absMove(dipZ, error))
        return fail(op, 1025, "Failed to move Z to stamp Station Z", error);
    if (!waited(z, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Z to stamp Station Z", error);
    dispenseTrace("*m_lDipTime: " + std::to_string(m_lDipTime), 1);
    if (!objSleep(m_lDipTime, error))
        return fail(op, 1005, "Timeout occurred in wait dip Time", error);
    // The tool has to be out of the bath before the motors get their saved speeds back.
    if (!zToReset()) return 0;

    dispenseTrace("*m_pStampStationMotor->valGet: " + num4(stampSpeed), 1);
    if (!stampMotor->valSet(stampSpeed, error))
        return fail(op, 1025, "Failed to set Stamp Velocity", error);
    if (!waited(stampMotor, kMotorWaitMs, error))
        return fail(op, 1005, "Timeout occurred in set Stamp Velocity", error);
    dispenseTrace("*m_pStampStationMotor->valGet: " + num4(stirrerSpeed), 1);
    if (!stirrer->valSet(stirrerSpeed, error))
        return fail(op, 1025, "Failed to set Stirrer Velocity", error);
    if (!waited(stirrer, kMotorWaitMs, error))
        return fail(op, 1005, "Timeout occurred in set Stirrer Velocity", error);

    // Theta, the dispense station and WH Y start together and are then waited for one by one. All
    // three must have arrived before the search lowers Z, or the tool would touch the surface
    // while moving sideways.
    if (!theta->absMove(m_stampTheta, error))
        return fail(op, 1025, "Failed to move Theta to Stamp Theta", error);
    if (!dispenseStation || !dispenseStation->move(error))
        return fail(op, 1025, "Failed to move dispense station", error);
    if (!whY || !whY->moveToPoint(kPointDetect, error))
        return fail(op, 1025, "Failed to move WH Y", error);
    if (!waited(dispenseStation, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move dispense station", error);
    if (!waited(whY, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move WH Y", error);
    if (!waited(theta, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in move Theta", error);

    // Demo mode skips the search, so Z stays at the reset height while the stamping time still
    // runs. In a real run the contact made by the search is held during that time. The detected Z
    // is not used further here.
    if (!m_bDemoMode) {
        double detected = 0.0;
        const ContactSearch how{op, "7START EXECUTE RT PROCESS", "Failed to build force", " 2 APPLY FORCE", kSegDispense};
        if (!forceContactSearch(how, z, m_rt->detect.get(), m_force, m_dForce, detected, error)) return 0;
    }
    dispenseTrace("*m_lStampTime: " + std::to_string(m_lStampTime), 1);
    if (!objSleep(m_lStampTime, error))
        return fail(op, 1005, "Timeout occurred in wait stamp Time", error);
    if (!zToReset()) return 0;
    dispenseTrace("**", 3);
    dispenseTrace("END DISPENSE;", 1);
    // Demo mode holds for a single stamp; stamp() sets it anew on each call.
    m_bDemoMode = 0;
    releaseForceValves();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Stamping station motors

int BHead::activateMotor(eff* motor, double percent, const char* op, const char* waitText, const char* setText)
{
    // Shared by the stamper and the stirrer; the caller supplies its own operation name and texts
    // so that the log shows which motor failed.
    if (!motor)
        return fail(op, 1025, setText, nullptr);
    // A percent outside 0 to 100 selects the motor's default, which is itself taken as a
    // percentage. With a range of 0 to 10, a percent of 25 sets 2.5, and a percent of -1 with a
    // default of 40 sets 4.
    const double value = percent >= 0.0 && percent <= 100.0 ? percent : motor->defaultValue();
    // The wait's own failure stays with the head's record: the motor keeps no error.
    std::unique_ptr<EngineError> waitError;
    // The motor's previous command must have ended before a new value is set. The new value is not
    // waited for, so 1 means that the motor accepted it, not that the speed is reached.
    if (!motor->wt(kMotorWaitMs, &waitError))
        return fail(op, 1005, waitText, nullptr);
    if (!motor->valSet((motor->maxVal() - motor->minVal()) * value * 0.01))
        return fail(op, 1025, setText, nullptr);
    return 1;
}

int BHead::activateStamper(double percent)
{
    return activateMotor(m_rt->outputs[Runtime::OUT_STAMP_MOTOR], percent, "BHead::activateStamper",
                         "Timeout occurred in wait Stamp Motor release", "Failed to set Stamp Motor value");
}

int BHead::activateStirrer(double percent)
{
    return activateMotor(m_rt->outputs[Runtime::OUT_STIRRER_MOTOR], percent, "BHead::activateStirrer",
                         "Timeout occurred in wait Stirrer Motor release", "Failed to set Stirrer Motor value");
}

int BHead::isStamperReady(double /*percent*/) { return 1; }
