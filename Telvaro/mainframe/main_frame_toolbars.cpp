// The camera and machine-control toolbars, the jog panel's axis sets, the units refresh
// and the coordinate labels' relative mode; the host-link switch and the debug mode.

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "motion/movement.h"
#include "motion/sim_dl_camera.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "config/setup_grid_modules.h"
#include "config/setup_unit_grids.h"
#include "service/diagnostics_form.h"
#include "shell/forms.h"
#include "shell/globals.h"

namespace telvaro {

namespace {

constexpr double kInch = 25.4;

// The log line of a wafer axis set whose axes cannot move yet.
constexpr const char* kWaferAxesNotInitialised =
    "The wafer axes are not initialised: choose \"System init\" > \"Wafer\" in the \"User\" menu.";

// The machine toolbar's subsystem entries, 1 based.
constexpr const char* kSubsystemEntry[] = {"", "Head", "Wafer", "MTS"};

// A missing axis becomes the "Object variable not set" error instead of a null dereference.
// effValue below does the same for effectors.
double travelOf(IAxis* axis)
{
    double travel = 0.0;
    if (!axis) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IAxis"));
    check(axis->get_travel(&travel), "IAxis::travel");
    return travel;
}

double effValue(IEff* eff)
{
    double value = 0.0;
    if (!eff) throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"), QStringLiteral("IEff"));
    check(eff->get_Val(&value), "IEff::Val");
    return value;
}

}  // namespace

void MainFrame::tbrCamCntr_ButtonClick(std::string_view key)
{
    trappedMainFrame("tbrCamCntr_ButtonClick", [&] {
        if (key != "Mag") return;
        required(m_DLC, "m_DLC");
        // The caption follows the camera's own report of the new magnification.
        if (m_controls.buttonCaption(kCamToolbar, "Mag") == "Mag.Lo") {
            // The caption names the present state, so "Mag.Lo" means that the click asks for high.
            // The simulated camera is switched along only when there is no vision.
            check(m_DLC->put_Magnification(CMAG_HIGH), "IDLC::Magnification");
            if (!g_VisionEnabled) simCamera().MagnificationHi();
        } else {
            check(m_DLC->put_Magnification(CMAG_LOW), "IDLC::Magnification");
            if (!g_VisionEnabled) simCamera().MagnificationLo();
        }
    });
}

void MainFrame::tbrCamCntr_ButtonMenuClick(std::string_view entryKey, std::string_view entryText)
{
    trappedMainFrame("tbrCamCntr_ButtonMenuClick", [&] {
        // The caption takes the entry's text in any case; an entry that is neither DLC nor ULC
        // changes nothing else but the stale mark.
        m_controls.setButtonCaption(kCamToolbar, "Camera", entryText);
        if (entryKey == "DLC")
            SetActiveCamera(CAMERA_DLC, false);
        else if (entryKey == "ULC")
            SetActiveCamera(CAMERA_ULC, false);
        markVisionControlsStale();
    });
}

// The captions double as state: the one read at the start tells what is active now, and the click
// switches to the opposite.
void MainFrame::tbrMachCntr_ButtonClick(std::string_view key)
{
    trappedMainFrame("tbrMachCntr_ButtonClick", [&] {
        const std::string caption = m_controls.buttonCaption(kMachToolbar, key);
        if (key == "Local") {
            // The caption "Local" means not connected, so it asks for a connection; another
            // caption asks to disconnect.
            Communication_Remote(caption == "Local");
        } else if (key == "Slow") {
            // With the caption "Slow", m_SlowJog becomes false and the button then reads "Fast".
            m_SlowJog = caption != "Slow";
            m_controls.setButtonCaption(kMachToolbar, key, m_SlowJog ? "Slow" : "Fast");
        } else if (key == "Autofocus") {
            required(g_Bonder, "g_Bonder");
            comrt::ComPtr<IBHead> head;
            check(g_Bonder->get_Head(head.put()), "IBonder::Head");
            required(head, "IBonder::Head");
            check(head->autofocus(m_CurrentCamera == CAMERA_DLC ? VARIANT_TRUE : VARIANT_FALSE), "IBHead::autofocus");
        } else if (key == "Rel coord.") {
            m_controls.setButtonCaption(kMachToolbar, key, caption == "Rel coord." ? "Abs coord." : "Rel coord.");
            SetAxesRelative();
        } else if (key == "mm") {
            required(g_UnitConverter, "g_UnitConverter");
            const bool toInch = caption == "mm";
            m_controls.setButtonCaption(kMachToolbar, key, toInch ? "inch" : "mm");
            // The new factor and g_UnitsChanged must be in place before RefreshGUI, which refills
            // the lists and labels in the new unit.
            check(g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, toInch ? kInch : 1.0), "IUnitConverter::setScaleFactor");
            g_UnitsChanged = true;
            RefreshGUI();
        }
    });
}

// Switches the jog panel between head, wafer and conveyor. Entries 1, 2 and 3 become AxesMode 0, 1
// and 2; the wafer has its own routine, and all three share the closing steps.
void MainFrame::tbrMachCntr_ButtonMenuClick(std::string_view buttonKey, int entry)
{
    // The subsystem menu of the machine toolbar: head, wafer device or conveyor.
    place("tbrMachCntr_ButtonMenuClick(" + std::string(buttonKey) + "," + std::to_string(entry) + ")");
    // The range check also protects the index into kSubsystemEntry, whose entry 0 is an empty
    // filler.
    if (buttonKey != "Head" || entry < 1 || entry > 3) return;
    m_WaferSetForTeach = false;
    m_controls.setButtonCaption(kMachToolbar, "Head", kSubsystemEntry[entry]);
    const bool dispensing = dispensingMachine();
    if (entry == 2) {
        SelectWaferAxes();
    } else {
        g_ZWidgetOnElevator = false;
        AxesMode = entry == 1 ? 0 : 2;
        // Called after AxesMode has changed, since the menus are chosen from it.
        EnableAxisInitMenus();
        if (m_machine) {
            m_machine->setPositionLabelVisible(8, true);
            m_machine->setPositionLabelVisible(7, true);
        }
        // The movement class leaves the wafer first, so the theta widget binds as the head's.
        g_Movement().SetWafer(false, false);
        {
            required(g_Bonder, "g_Bonder");
            comrt::ComPtr<IBHead> head;
            check(g_Bonder->get_Head(head.put()), "IBonder::Head");
            required(head, "IBonder::Head");
            comrt::ComPtr<IAxis> theta;
            check(head->get_CurrentTAxis(theta.put()), "IBHead::CurrentTAxis");
            bindThetaWidget(theta);
        }
        if (entry == 1 && m_machine) {
            // Gives the Z widget back to the head's axis after the wafer mode may have shown the
            // elevator on it. The conveyor does not rebind it.
            m_machine->axisWidgetInit("ctlZ", g_Movement().GetAxisInfo(AX_Z)->Axis, QStringLiteral("Z"));
            OnAxisInfoUpdate(AX_Z);
        }
        if (g_VisionEnabled) {
            required(m_LiveVideoWin, "m_LiveVideoWin");
            // On a dispensing machine the video follows AX_YWH for the head only; the conveyor
            // uses AX_Y there as well.
            check(m_LiveVideoWin->put_currentYAxis(entry == 1 && dispensing ? AX_YWH : AX_Y),
                  "ILiveVideoWin::currentYAxis");
        } else {
            initSimCamera(false, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
        }
    }
    // Sets the default for the three modes, overwriting what SelectWaferAxes stored.
    // UpdateAxesModeControls must therefore come next: in mode 1 it puts AX_WAFER back on a
    // machine that does not dispense.
    m_CurrentYAxis = dispensing ? AX_YWH : AX_Y;
    UpdateAxesModeControls();
    g_Movement().Update();
    callProgramming("CheckAxesMode", "");
}

// Puts the whole panel on the wafer table: mode and menus first, then the movement class, and
// after that the theta and Z widgets and the camera. It leaves the toolbar's subsystem caption to
// its caller.
void MainFrame::SelectWaferAxes()
{
    AxesMode = 1;
    EnableAxisInitMenus();
    if (m_machine) {
        m_machine->setPositionLabelVisible(8, false);
        m_machine->setPositionLabelVisible(7, false);
    }
    const bool isWCH = cassetteHandlerEnabled();
    // The movement class is switched before the widgets are bound, because the Z widget below
    // reads the same AX_Z slot that the head uses.
    g_Movement().SetWafer(true, isWCH);
    required(m_config, "IEquipment::LLDConfig");
    comrt::ComPtr<IAxis> theta;
    check(m_config->getAxis(LLD_O_AXIS_WAFER_T, theta.put()), "ILLDConfigurator::getAxis");
    bindThetaWidget(theta);
    // The Z widget moves to the elevator only with a cassette handler; otherwise it keeps its
    // present axis and title.
    g_ZWidgetOnElevator = isWCH;
    if (isWCH && m_machine) {
        m_machine->axisWidgetInit("ctlZ", g_Movement().GetAxisInfo(AX_Z)->Axis, QStringLiteral("Z Elevator"));
        OnAxisInfoUpdate(AX_Z);
    }
    if (g_VisionEnabled) {
        required(m_LiveVideoWin, "m_LiveVideoWin");
        check(m_LiveVideoWin->put_currentYAxis(AX_WAFER), "ILiveVideoWin::currentYAxis");
    } else {
        comrt::ComPtr<IAxis> x, y;
        check(m_config->getAxis(LLD_O_AXIS_WAFER_X, x.put()), "ILLDConfigurator::getAxis");
        check(m_config->getAxis(LLD_O_AXIS_WAFER_Y, y.put()), "ILLDConfigurator::getAxis");
        // travelOf raises an error for a missing X or Y axis, so the simulated camera is not set
        // up with a travel of zero for it.
        initSimCamera(true, travelOf(x.get()), travelOf(y.get()));
    }
    // A dispensing machine keeps AX_YWH as the jog axis even here, although the live video is told
    // AX_WAFER.
    m_CurrentYAxis = dispensingMachine() ? AX_YWH : AX_WAFER;
    UpdateAxesModeControls();
    g_Movement().Update();
    // A login that does not initialise the wafer table (on some models it never does)
    // leaves its axes unable to move: the operator is told how to initialise them.
    bool ready = true;
    for (const enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
        comrt::ComPtr<IAxis> axis;
        check(m_config->getAxis(id, axis.put()), "ILLDConfigurator::getAxis");
        // An axis the configurator does not return is skipped. One uninitialised axis is enough
        // for the message, which is logged once however many there are.
        if (axis && !flag(axis.get(), &IAxis::isInit, "IAxis::isInit")) ready = false;
    }
    if (!ready) m_controls.addLogMessage(kWaferAxesNotInitialised, 2);
}

// Brings captions, toggle and current Y axis into line with AxesMode. The toolbar buttons are
// shared between the modes: "PU Vac." becomes "Stretcher" for the wafer and "Elevator" for the
// conveyor.
void MainFrame::UpdateAxesModeControls()
{
    // An unknown mode leaves every control as it is.
    if (AxesMode < 0 || AxesMode > 2) return;
    const bool dispensing = dispensingMachine();
    if (m_machine) m_machine->setAxisWidgetCaption("ctlThetaAxis", AxesMode == 1 ? "Wafer Theta" : "Theta");
    switch (AxesMode) {
    case 0:
        // A toggle on a teaching axis ("Ywh") keeps its axis.
        if (m_machine && m_machine->buttonText("cmdToggleMoveAxes") == QLatin1String("Wafer")) {
            m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
            // The toggle is usable again after the wafer mode, except on a TPelsira machine.
            m_controls.setEnabled("cmdToggleMoveAxes",
                                  !flag(g_Equipment.get(), &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine"));
            m_CurrentYAxis = dispensing ? AX_YWH : AX_Y;
        }
        m_controls.setButtonCaption(kToolbar3, "Y Head Center", "Y Head Center");
        m_controls.setButtonCaption(kToolbar2, "PU Vac.", "PU Vac.");
        break;
    case 1:
        if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Wafer"));
        m_CurrentYAxis = dispensing ? AX_YWH : AX_WAFER;
        // Repeats the setting from SelectWaferAxes, but here a missing video window is passed over
        // instead of being an error.
        if (g_VisionEnabled && m_LiveVideoWin)
            check(m_LiveVideoWin->put_currentYAxis(AX_WAFER), "ILiveVideoWin::currentYAxis");
        m_controls.setButtonCaption(kToolbar3, "Y Head Center", "Wafer Ejector");
        m_controls.setButtonCaption(kToolbar2, "PU Vac.", "Stretcher");
        // The button shows checked for a value other than 1.0: 0.0 checks it and 1.0 releases it.
        // The elevator below follows the same rule.
        if (m_machine) m_machine->setButtonChecked(kToolbar2, "PU Vac.", effValue(m_Stretcher.get()) != 1.0);
        break;
    case 2:
        if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
        m_controls.setEnabled("cmdToggleMoveAxes", true);
        m_CurrentYAxis = dispensing ? AX_YWH : AX_Y;
        m_controls.setButtonCaption(kToolbar3, "Y Head Center", "Y Head Center");
        m_controls.setButtonCaption(kToolbar2, "PU Vac.", "Elevator");
        if (m_machine) m_machine->setButtonChecked(kToolbar2, "PU Vac.", effValue(m_Elevator.get()) != 1.0);
        break;
    }
}

// Redraws what depends on the length unit. Screens that are not visible are skipped, while the jog
// panel's widgets and the axis read-outs are refreshed whichever screen is open.
void MainFrame::RefreshGUI()
{
    if (m_machine && m_machine->screenVisible("Programming")) callProgramming("RefreshTable", "");
    if (m_machine && m_machine->screenVisible("ctlMachine")) {
        place("ctlMachine.RefreshBonder");
        mdlSetupBonder::RefreshBonder();
        // The dispenser's and the cameras' lists re-read and shown in the new unit.
        place("mdlSetupDispenser.RefreshDispenserGrid");
        mdlSetupDispenser::RefreshDispenserGrid();
        place("mdlSetupDLC.RefreshDLCGrid");
        // The camera lists run inside trappedMainFrame, unlike the other grids, which are called
        // directly.
        trappedMainFrame("RefreshGUI", [] { mdlSetupDLC::RefreshDLCGrid(); });
        place("mdlSetupULC.RefreshULCGrid");
        trappedMainFrame("RefreshGUI", [] { mdlSetupULC::RefreshULCGrid(); });
        // The other unit grids that show lengths, refilled in the new unit; their unsaved
        // edits stay.
        place("mdlSetupFlipper.ShowFlipper");
        mdlSetupFlipper::ShowFlipper();
        place("mdlSetupFluxer.ShowFluxer");
        mdlSetupFluxer::ShowFluxer();
        place("mdlSetupMTS.ShowMTS");
        mdlSetupMTS::ShowMTS();
        place("mdlSetupWCH.ShowWCH");
        mdlSetupWCH::ShowWCH();
    }
    if (m_machine) {
        m_machine->axisWidgetReinit("ctlFocus");
        m_machine->axisWidgetReinit("ctlZ");
    }
    for (int32_t slot : {AX_X, AX_Y, AX_Z, AX_YPU, AX_YWH})
        OnAxisInfoUpdate(slot);
    // g_InterfaceUpdating is false in debug mode, so no positions are pushed to the display then.
    if (g_VisionEnabled && g_InterfaceUpdating) g_Movement().ShowAllAxesPositions();
}

// Marks a coordinate label yellow while its axis is relative, and puts the kept colour back
// afterwards.
void MainFrame::SetAxisLabelColor(bool bIsRel, int Index)
{
    trappedMainFrame("SetAxisLabelColor", [&] {
        // With vision the live video window draws the coordinates itself.
        if (g_VisionEnabled || !m_video || Index < 3 || Index > 8) return;
        if (bIsRel) {
            // One member serves all six labels, so the colour has to be read before the label
            // turns yellow. It holds the colour of the label most recently made relative.
            m_LabelColor = m_video->labelColor(Index);
            m_video->setLabelColor(Index, kColorYellow);
        } else {
            m_video->setLabelColor(Index, m_LabelColor);
        }
    });
}

// Connecting leaves the button's caption to the host-link events, while disconnecting sets it
// directly. Standard exceptions from either path end in a single message box.
void MainFrame::Communication_Remote(bool connect)
{
    try {
        if (connect) {
            // With the host link switched off in the equipment data no connection is tried, and
            // the pane gets a line instead.
            if (flag(g_Equipment.get(), &IEquipment::get_SCEnabled, "IEquipment::SCEnabled")) {
                required(g_AppController, "g_AppController");
                place("g_AppController.startSocketConnection");
                VARIANT_BOOL started = VARIANT_FALSE;
                (void)g_AppController->startSocketConnection(&started);
                // The host-link events set the caption and the state meanwhile.
                DoEvents();
                DoEvents();
            } else {
                m_controls.addLogMessage("Need To Enable Equipment.m_bSCEnabled in Data BaseFalse", 1);
                DoEvents();
            }
            return;
        }
        MessageRequest question;
        question.text = QStringLiteral("Are you sure you want to disconnect?");
        question.buttons = MsgButtons::YesNo;
        question.icon = MsgIcon::Exclamation;
        question.defaultButton = 1;
        // An answer other than Yes leaves the connection and the caption untouched.
        if (dialogs().message(question).answer != MsgAnswer::Yes) return;
        required(g_AppController, "g_AppController");
        place("g_AppController.CloseServer");
        VARIANT_BOOL closed = VARIANT_FALSE;
        (void)g_AppController->CloseServer(&closed);
        // Resetting the caption also resets the button's meaning: the next click on "Local" asks
        // for a connection.
        m_controls.setButtonCaption(kMachToolbar, "Local", "Local");
        m_controls.addLogMessage("Connection Closed", 0);
        DoEvents();
    } catch (const std::exception&) {
        dialogs().message(QStringLiteral("error in Sub Communication_Remote"), MsgButtons::OkOnly);
    }
}

// Debug mode stops the periodic work: controls are disabled and both timers halted. Leaving it
// reverses each step.
void MainFrame::SetDebug(bool bDebug)
{
    g_InterfaceUpdating = !bDebug;
    if (bDebug) {
        DisableControls();
        TimerVisionControls.setEnabled(false);
        AxisPollingTimer.setEnabled(false);
    } else {
        EnableControls();
        // Set before the timer runs again, so its first tick already finds the mark.
        m_VisionControlsStale = true;
        TimerVisionControls.setEnabled(true);
        AxisPollingTimer.setEnabled(true);
    }
}

void MainFrame::CloseAllErrorMsg()
{
    if (m_video) m_video->closeCustomMessageBoxes();
}

void MainFrame::ctlMachine_DebugChanged(bool value)
{
    SetDebug(value);
}

void MainFrame::ctlMachine_BonderSaved(bool ultrasonicEnable)
{
    // Noted before the screen is looked up, so the call is recorded even without a diagnostics
    // screen.
    place(std::string("ctlDiagnostics.SetUltrasonicEnable(") + (ultrasonicEnable ? "True" : "False") + ")");
    if (ctlDiagnostics* screen = diagnostics()) screen->SetUltrasonicEnable(ultrasonicEnable);
}

void MainFrame::lblVideo_MouseDown(int Index, int32_t Button)
{
    trappedMainFrame("lblVideo_MouseDown", [&] {
        // Labels 3 to 8 stand for slots 0 to 5, so a click on label 6 toggles slot 3. Other labels
        // and buttons are ignored.
        if (Button == 1 && Index >= 3 && Index <= 8) ToggleAxisRelative(Index - 3, Index);
    });
}

// Toggles the six axes one by one, each from its own state: one already made relative by a click
// on its label goes back to absolute.
void MainFrame::SetAxesRelative()
{
    for (const auto& [slot, label] : {std::pair{0, 3}, {1, 4}, {3, 6}, {2, 5}, {4, 7}, {5, 8}})
        ToggleAxisRelative(slot, label);
}

// Flips one axis between absolute and relative display. The position is read before anything
// changes, so a failed read leaves the axis, its label and the video as they were.
void MainFrame::ToggleAxisRelative(int32_t slot, int label)
{
    const std::shared_ptr<CAxisInfo> info = g_Movement().GetAxisInfo(slot);
    double position = 0.0;
    // In wafer mode slots 0 and 1 take their position from the wafer device; the other slots, and
    // these two in the other modes, ask the slot's own axis.
    if (AxesMode == 1 && (slot == 0 || slot == 1)) {
        required(g_WaferDevice, "g_WaferDevice");
        check(slot == 0 ? g_WaferDevice->get_curPosX(&position) : g_WaferDevice->get_curPosY(&position),
              slot == 0 ? "IWaferDevice::curPosX" : "IWaferDevice::curPosY");
    } else {
        required(info->Axis, "CAxisInfo::Axis");
        check(info->Axis->get_curPos(&position), "IAxis::curPos");
    }
    info->SetRelative(!info->IsRelative(), position);
    // IsRelative is asked again after the flip, so the colour follows the new state.
    SetAxisLabelColor(info->IsRelative(), label);
    OnAxisInfoUpdate(slot);
    if (g_VisionEnabled && g_InterfaceUpdating && label >= 3 && label <= 8) {
        required(m_LiveVideoWin, "m_LiveVideoWin");
        // The label minus 3 gives the axis name for the video: label 5 becomes 2. The range test
        // before it keeps the cast within 0 to 5.
        check(m_LiveVideoWin->displayAxisCoord(static_cast<AxisName>(label - 3), info->RelCoord()),
              "ILiveVideoWin::displayAxisCoord");
    }
}

}  // namespace telvaro
