// The movement class' axis initialisation: one slot at a time or the whole machine, in the
// safe order (focus and Z to their zero positions and the dispenser caught before the head's
// X, Y and theta and the tables), and the wafer table, conveyor and cassette elevator.

#include "motion/movement.h"

#include "widgets/digital_controls.h"

#include "mainframe/server_calls.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/form_timer.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"
#include "win/clock.h"

#include <QApplication>
#include <QGuiApplication>

namespace telvaro {

namespace {

constexpr double kSimulatedZeroPosition = 3.0;  // focus and Z of a simulated head
// Upper limit of one Wt call, not of the whole init: the loops that use it ask isMoving again
// after each wait and go round until the table reports that it has stopped.
constexpr int32_t kWaferWait = 100000;          // ms per wait for the wafer table
constexpr int32_t kFlipPause = 500;             // ms between the flip-station pulses
constexpr int32_t kFocusSlot = AX_FOCUS;
constexpr int32_t kZSlot = AX_Z;
constexpr int32_t kThetaSlot = AX_THETA;

// Fetches the head from the bonder on first use and keeps it in the global g_BHead, so later calls
// make no server call for it. The returned pointer is borrowed from that global; callers must not
// release it.
IBHead* shellHead()
{
    required(g_Bonder, "g_Bonder");
    if (!g_BHead) {
        check(g_Bonder->get_Head(g_BHead.put()), "IBonder::Head");
        required(g_BHead, "IBonder::Head");
    }
    return g_BHead.get();
}

// The axis' "Zero Position" general parameter.
double zeroPosition(IAxis* axis)
{
    // The value is read from the axis' parameter list on every call, so a changed parameter takes
    // effect with the next zero move.
    comrt::ComPtr<IParams> params;
    check(axis->get_GeneralParList(params.put()), "IAxis::GeneralParList");
    required(params, "IAxis::GeneralParList");
    comrt::ComPtr<IParameter> parameter;
    const comrt::Bstr name("Zero Position");
    check(params->Find(name.get(), parameter.put()), "IParams::Find");
    required(parameter, "Zero Position");
    double value = 0.0;
    check(parameter->get_DoubleVal(&value), "IParameter::DoubleVal");
    return value;
}

// Runs body; a failure goes to the error box and the operation answers false.
template <class Body>
bool trappedInit(const char* procedure, Body&& body)
{
    // A RuntimeError is shown as it stands; any other standard exception is shown as number 5 with
    // the procedure's name, for example "CMovement.InitAxis". Since neither leaves this function,
    // code after a trapped body still runs.
    try {
        return body();
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), std::string("CMovement.") + procedure);
    }
    // Reached only after a trapped failure. A body that declines by itself also answers false, but
    // without an error box, so the result alone does not tell the two apart.
    return false;
}

}  // namespace

void switchMotorStopOn(ILLDConfigurator* config)
{
    required(comrt::ComPtr<ILLDConfigurator>(config), "IEquipment::LLDConfig");
    comrt::ComPtr<IEff> motorStop;
    check(config->getEffector(LLD_O_EFF_MOTOR_STOP, motorStop.put()), "ILLDConfigurator::getEffector");
    // A configuration without this effector is accepted as having nothing to switch, whereas a
    // null configuration is an error.
    if (!motorStop) return;
    if (flag(motorStop.get(), &IEff::isBusy, "IEff::isBusy")) return;
    double value = 0.0;
    check(motorStop->get_Val(&value), "IEff::Val");
    if (DigitalValue(value, true)) return;
    VARIANT_BOOL accepted = VARIANT_FALSE;
    check(motorStop->on(&accepted), "IEff::on");
}

// Asks the head for the mounted tool's name and the tool station for the home position stored
// under that name, then moves there. Failures are thrown, so callers run it inside their own trap.
void moveThetaToToolHome(IAxis* theta)
{
    IBHead* head = shellHead();
    comrt::ComPtr<IPUpTool> tool;
    check(head->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
    required(tool, "IBHead::PickUpTool");
    comrt::Bstr name;
    check(tool->get_ToolName(name.put()), "IPUpTool::ToolName");
    comrt::ComPtr<IToolStation> station;
    check(head->get_ToolStation(station.put()), "IBHead::ToolStation");
    required(station, "IBHead::ToolStation");
    double home = 0.0;
    check(station->get_SlotHomePosition(name.get(), &home), "IToolStation::SlotHomePosition");
    required(comrt::ComPtr<IAxis>(theta), "IAxis");
    VARIANT_BOOL accepted = VARIANT_FALSE;
    check(theta->absMove(home, &accepted), "IAxis::absMove");
    check(theta->Wt(-1), "IAxis::Wt");
}

// Every object type other than hardware counts as simulated.
bool CMovement::simulated(enLLDObj id)
{
    required(m_config, "IEquipment::LLDConfig");
    enLLDObjType type = LLD_OT_HARDWARE;
    check(m_config->get_ObjectType(id, &type), "ILLDConfigurator::ObjectType");
    return type != LLD_OT_HARDWARE;
}

// Answers false when the focus is missing, not initialised or refuses the move; failed calls are
// thrown to the trap of the calling method.
bool CMovement::MoveFocusToZero()
{
    IAxis* focus = slot(kFocusSlot).Axis.get();
    if (!focus || !flag(focus, &IAxis::isInit, "IAxis::isInit")) return false;
    const double target = simulated(LLD_O_AXIS_HEAD_FOCUS) ? kSimulatedZeroPosition : zeroPosition(focus);
    VARIANT_BOOL accepted = VARIANT_FALSE;
    check(focus->absMove(target, &accepted), "IAxis::absMove");
    // A refused move leaves before the wait, so Wt is only called for a move that was accepted.
    if (!isTrue(accepted)) return false;
    check(focus->Wt(-1), "IAxis::Wt");
    return true;
}

bool CMovement::PrepareHeadAxesInit()
{
    // Has its own trap inside that of InitAxis: a failure is shown once here, and InitAxis just
    // sees false and gives up.
    return trappedInit("PrepareHeadAxesInit", [&] {
        IAxis* z = slot(kZSlot).Axis.get();
        // Z is checked before the focus is touched, so a missing or uninitialised Z leaves the
        // focus where it is.
        if (!z || !flag(z, &IAxis::isInit, "IAxis::isInit")) return false;
        if (!MoveFocusToZero()) return false;
        const double target = simulated(LLD_O_AXIS_HEAD_Z) ? kSimulatedZeroPosition : zeroPosition(z);
        VARIANT_BOOL accepted = VARIANT_FALSE;
        check(z->absMove(target, &accepted), "IAxis::absMove");
        if (!isTrue(accepted)) return false;
        check(z->Wt(-1), "IAxis::Wt");
        comrt::ComPtr<IDispenser> dispenser;
        check(shellHead()->get_Dispenser(dispenser.put()), "IBHead::Dispenser");
        // Without a dispenser the preparation fails, and with it the init of every slot other than
        // focus and Z.
        if (!dispenser) return false;
        accepted = VARIANT_FALSE;
        check(dispenser->catchDispenser(&accepted), "IDispenser::catchDispenser");
        if (!isTrue(accepted)) return false;
        check(dispenser->Wt(-1), "IDispenser::Wt");
        return true;
    });
}

bool CMovement::InitAxis(int32_t number, bool waitForCompletion)
{
    return trappedInit("InitAxis", [&] {
        // A slot number out of range throws here, inside the trap, and so ends in the error box
        // with false as the answer.
        IAxis* axis = slot(number).Axis.get();
        if (!axis) return false;
        switchMotorStopOn(m_config.get());
        // The focus has no precondition. Z needs the focus at zero, which in turn needs it
        // initialised, so the working order from a cold start is focus, Z, then the rest.
        if (number == kZSlot) {
            if (!MoveFocusToZero()) return false;
        } else if (number != kFocusSlot) {
            if (!PrepareHeadAxesInit()) return false;
        }
        VARIANT_BOOL done = VARIANT_FALSE;
        check(axis->init(&done), "IAxis::init");
        // Without waiting, the slot refresh and theta's move to the tool home are left to the
        // caller; InitAxes makes up for both in its later steps.
        if (waitForCompletion) {
            check(axis->Wt(-1), "IAxis::Wt");
            WaitInitComplete(number, true);
            if (number == kThetaSlot) moveThetaToToolHome(axis);
        }
        return true;
    });
}

bool CMovement::WaitInitComplete(int32_t number, bool updateView)
{
    return trappedInit("WaitInitComplete", [&] {
        // Callers wait on the axis themselves beforehand; a slot without an axis answers false and
        // the host is not told.
        if (!slot(number).Axis) return false;
        RefreshSlot(number);
        if (m_host) m_host->OnAxisInfoUpdate(number);
        if (updateView) Update();
        return true;
    });
}

void CMovement::InitWafer()
{
    // Qt stacks override cursors, so this must be paired with the restore at the end, which is
    // reached after a trapped failure too.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    trappedInit("InitWafer", [&] {
        switchMotorStopOn(m_config.get());
        required(m_wafer, "g_WaferDevice");
        VARIANT_BOOL done = VARIANT_FALSE;
        check(m_wafer->init(&done), "IWaferDevice::init");
        // Events are handled between the waits, so other handlers of the program can run while the
        // table is still initialising.
        while (flag(m_wafer.get(), &IWaferDevice::get_isMoving, "IWaferDevice::isMoving")) {
            DoEvents();
            check(m_wafer->Wt(kWaferWait), "IWaferDevice::Wt");
        }
        return true;
    });
    QGuiApplication::restoreOverrideCursor();
}

// Not trapped, unlike the other init methods here: errors reach the caller. It starts the
// conveyor's init and does not wait for it.
void CMovement::InitMTS()
{
    comrt::ComPtr<IAxis> conveyor = configAxis(LLD_O_AXIS_CONVEYOR);
    required(conveyor, "LLD_O_AXIS_CONVEYOR");
    VARIANT_BOOL done = VARIANT_FALSE;
    check(conveyor->MTSInit(&done), "IAxis::MTSInit");
}

void CMovement::InitWCHElevator()
{
    trappedInit("InitWCHElevator", [&] {
        // Kept in a member, so the reference outlives this call; the init is started but not
        // waited for.
        m_wchElevator = configAxis(LLD_O_AXIS_ELEVATOR);
        if (!m_wchElevator) return false;
        switchMotorStopOn(m_config.get());
        VARIANT_BOOL done = VARIANT_FALSE;
        check(m_wchElevator->init(&done), "IAxis::init");
        return true;
    });
}

void CMovement::InitAxes(bool bInitAxes, bool bInitWafer)
{
    trappedInit("InitAxes", [&] {
        // 1: the holder sensor reads on when no tool sits in it.
        {
            comrt::ComPtr<IPUpTool> tool;
            check(shellHead()->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
            required(tool, "IBHead::PickUpTool");
            comrt::Bstr name;
            check(tool->get_ToolName(name.put()), "IPUpTool::ToolName");
            const QString toolName = QString::fromUtf8(name.utf8().c_str());
            // The name is compared without regard to case, so "Empty Tool" also skips the sensor
            // check. The message does not cancel anything: the sequence goes on after it.
            if (!toolName.isEmpty() && toolName.toUpper() != QLatin1String("EMPTY TOOL")) {
                required(m_config, "IEquipment::LLDConfig");
                comrt::ComPtr<ISen> holder;
                check(m_config->getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER, holder.put()), "ILLDConfigurator::getSensor");
                if (flag(holder.get(), &ISen::isOn, "ISen::isOn"))
                    dialogs().message(QString::fromLatin1(kToolHolderText), MsgButtons::OkOnly, {}, MsgIcon::Information);
            }
        }
        // 2
        if (m_timer) m_timer->setEnabled(false);
        // 3
        if (bInitAxes) {
            // Focus and then Z are each waited for, because the init of the remaining slots first
            // moves both to zero.
            InitAxis(kFocusSlot, true);
            InitAxis(kZSlot, true);
            // Started without waiting, so their inits can overlap. Each call runs
            // PrepareHeadAxesInit again and traps its own failures.
            for (int32_t number : {4, 5, 0, 1, 3})
                InitAxis(number, false);
            // X is finished here, before the wafer table is started, which is why slot 0 is absent
            // from the list in step 5.
            if (IAxis* x = slot(0).Axis.get()) check(x->Wt(-1), "IAxis::Wt");
            WaitInitComplete(0, false);
        }
        // 4
        if (bInitWafer) {
            // Taken afresh from the global. The init is only started here; step 6 waits for it, so
            // the table can run while step 5 waits for the other axes.
            m_wafer = g_WaferDevice;
            required(m_wafer, "g_WaferDevice");
            VARIANT_BOOL done = VARIANT_FALSE;
            check(m_wafer->init(&done), "IWaferDevice::init");
        }
        // 5
        if (bInitAxes) {
            for (int32_t number : {4, 5, 1, 3}) {
                if (IAxis* axis = slot(number).Axis.get()) check(axis->Wt(-1), "IAxis::Wt");
                WaitInitComplete(number, false);
            }
        }
        // 6
        if (bInitWafer) {
            while (flag(m_wafer.get(), &IWaferDevice::get_isMoving, "IWaferDevice::isMoving")) {
                DoEvents();
                check(m_wafer->Wt(kWaferWait), "IWaferDevice::Wt");
            }
        }
        // 7
        if (bInitAxes) {
            // Theta was initialised without waiting, which skipped its home move; it is done now
            // that step 5 has waited for the axis.
            moveThetaToToolHome(slot(kThetaSlot).Axis.get());
            required(g_Equipment, "g_Equipment");
            if (flag(g_Equipment.get(), &IEquipment::get_ULCexists, "IEquipment::ULCexists")) {
                // The head announces the end of its axis init before its command ends: the
                // check waits for the head to be idle, and one that did not start (refused,
                // or not there) ends the handler.
                check(shellHead()->Wt(-1), "IBHead::Wt");
                check(shellHead()->verifyULC(), "IBHead::verifyULC");
            }
            // One view update for all slots, since the WaitInitComplete calls above were made with
            // updateView false.
            Update();
        }
        // 8: one flip-station pulse.
        required(g_Bonder, "g_Bonder");
        // Runs whichever flags were passed, even with both false. The pause separates the two
        // commands and handles no events meanwhile.
        check(g_Bonder->Flip(MD_FORWARD), "IBonder::Flip");
        Sleep(kFlipPause);
        check(g_Bonder->Flip(MD_BACKWARD), "IBonder::Flip");
        if (m_host) m_host->FlipperMoved();
        return true;
    });
}

}  // namespace telvaro
