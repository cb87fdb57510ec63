// The application controller's events that end teaching, calibration and inspection
// wizards, mark the steps of a manual substrate alignment and report the host link. Most
// pass the event on to the screen or module that started the work; on the way the window
// changes the jog toggle, the live camera, interface updating, the light tower and the
// host-link flags.

#include "comrt/variant.h"
#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "config/setup_grid_modules.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "programming/programming_faces.h"
#include "service/diagnostics_form.h"
#include "shell/globals.h"
#include "shell/work_area.h"

namespace telvaro {

namespace {

constexpr const char* kToggle = "cmdToggleMoveAxes";

// Runs one event's work under the error trap, labelled with the event, for example
// "frmMainFrame.m_AppController_AlignCompleted". An error ends the body at the failing call, and
// the steps after it in the body are skipped.
template <class Body>
void trappedEvent(std::string_view event, Body&& body)
{
    trapErrors("frmMainFrame.m_AppController_" + std::string(event), std::forward<Body>(body));
}

// Text form of a Boolean, used both in the log line and in the argument string for the production
// screen.
const char* word(bool value)
{
    return value ? "True" : "False";
}

// A member of the production screen, by name (the work area records the call).
void callProductionMember(std::string_view member, const std::string& argument)
{
    // Without a work area host the call is dropped silently.
    if (WorkAreaHost* host = workAreaHost()) host->callScreen(kProduction, member, argument);
}


}  // namespace

// Compares the event name with each branch in turn; a name that matches none does nothing. Numbers
// and texts among the arguments are indexed separately, so RunDataSC reads numbers 0 to 2 and text
// 0. Work inside trappedEvent reports its own failure, and statements after it in the same branch
// still run. An error that leaves an untrapped branch passes to the caller.
void MainFrame::onTeachEvent(std::string_view event, const EventArgs& args)
{
    // Turns the jog toggle on, or off where the equipment reports a TPelsiraMachine. The property
    // read throws when the equipment object is missing, so this is called only inside trapped
    // bodies.
    const auto enableToggle = [&] {
        m_controls.setEnabled(kToggle,
                              !flag(g_Equipment.get(), &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine"));
    };

    if (event == "TeachingFinished") {
        trappedEvent(event, [&] { m_teach.OnTeachingFinished(); });
    } else if (event == "TeachingCancelled") {
        trappedEvent(event, [&] { m_teach.OnTeachingCancelled(); });
    } else if (event == "WizardAlreadyStarted") {
        trappedEvent(event, [&] { m_teach.ShowWizardAlreadyStarted(); });
    } else if (event == "AlignCompleted") {
        // The comma runs the teaching handler first; if it throws, the toggle keeps its present
        // state.
        trappedEvent(event, [&] { m_teach.OnAlignCompleted(), enableToggle(); });
    } else if (event == "AlignCancelled") {
        trappedEvent(event, [&] { m_teach.OnAlignCancelled(), enableToggle(); });
    } else if (event == "RefPointCompleted") {
        trappedEvent(event, [&] { m_teach.OnRefPointCompleted(), enableToggle(); });
    } else if (event == "AddMatrixFinished") {
        trappedEvent(event, [&] {
            if (IProgrammingScreen* screen = programmingScreen()) screen->AddMatrixFinished();
        });
        // Outside the trap, so the wizard buttons come back even when the screen's handler failed
        // or no programming screen exists.
        SetWizardsButtonsEnabled(true);
    } else if (event == "AddMatrixCancelled") {
        // A matrix wizard cancelled or failed: the controls locked for its panel are released.
        SetWizardsButtonsEnabled(true);
    } else if (event == "verifiedSite") {
        trappedEvent(event, [&] {
            if (IProgrammingScreen* screen = programmingScreen()) screen->OnVerifySite(QString::fromStdString(args.text(0)));
        });
    } else if (event == "DiePickupReturnFinished") {
        trappedEvent(event, [&] {
            place("Programming.OnDiePickupReturnFinished");
            if (IProgrammingScreen* screen = programmingScreen()) screen->OnDiePickupReturnFinished();
        });
    } else if (event == "OriginalZeroPositionFinished") {
        // The single cell's sites re-read from the server and the grid refilled.
        place("ctlSingleCellPage.UndoSCSites");
        mdlFGCell::UndoSCSites();
    } else if (event == "PUPointOffsetTeachingFinished") {
        place("ctlDiePage.UndoDiePage(2)");
        mdlFGDie::UndoDiePage(kUndoPU);
    } else if (event == "CalibrationCompleted") {
        trappedEvent(event, [&] {
            place("mdlCalibrate.CalibrationCompleted");
            // An error here also skips the diagnostics screen, since both calls share one trap.
            m_starters.CalibrationCompleted();
            // The pressure slider follows a dispenser-pressure calibration of the diagnostics.
            if (ctlDiagnostics* screen = diagnostics()) screen->CalibrationCompleted();
        });
    } else if (event == "CalibrationCancelled") {
        trappedEvent(event, [&] {
            place("Programming.OnMeasureHightCancel");
            if (IProgrammingScreen* screen = programmingScreen()) screen->OnMeasureHightCancel();
        });
        place("mdlCalibrate.CalibrationCancelled");
        // Kept out of the trap above, so an error in the programming screen does not stop the
        // starters from hearing of the cancel.
        m_starters.CalibrationCancelled();
    } else if (event == "CalibrationSkipped") {
        CalibrationSkipped();
    } else if (event == "CalibrationErrMapCompleted") {
        trappedEvent(event, [&] {
            place("ctlDiagnostics.OnErrMapCompleted");
            if (ctlDiagnostics* screen = diagnostics()) screen->OnErrMapCompleted();
        });
    } else if (event == "CalibrationErrMapCancelled") {
        trappedEvent(event, [&] {
            place("ctlDiagnostics.OnErrMapCancelled");
            if (ctlDiagnostics* screen = diagnostics()) screen->OnErrMapCancelled();
        });
    } else if (event == "ResetHeightTeachingFinished") {
        trappedEvent(event, [&] {
            place("mdlTeachResetHight.ResetHeightTeachingFinished");
            m_starters.ResetHeightTeachingFinished();
        });
    } else if (event == "ZHeightTeachingFinished") {
        place("mdlTeachZHeight.ZHeightTeachingFinished");
        m_starters.ZHeightTeachingFinished();
    } else if (event == "InspectionCompleted") {
        trappedEvent(event, [&] {
            place("mdlInspect.InspectionCompleted");
            m_starters.InspectionCompleted();
        });
    } else if (event == "InspectionCancelled") {
        trappedEvent(event, [&] {
            place("mdlInspect.InspectionCancelled");
            m_starters.InspectionCancelled();
        });
    } else if (event == "BonderStationTeachingFinished" || event == "BonderStationTeachingCancelled") {
        // Finished and cancelled teaching are treated alike: either way the bonder setup is
        // refreshed.
        trappedEvent(event, [&] {
            place("mdlSetupBonder.RefreshBonder");
            mdlSetupBonder::RefreshBonder();
        });
    } else if (event == "ManualSubstrateAlignmentStarted") {
        ManualSubstrateAlignmentStarted(args.number(0) != 0);
    } else if (event == "ManualSubstrateAlignmentFinished") {
        ManualSubstrateAlignmentFinished();
    } else if (event == "Connected2Client") {
        Connected2Client();
    } else if (event == "SocketConnectionSuccess") {
        SocketConnectionSuccess();
    } else if (event == "SocketConnectionFailed") {
        SocketConnectionFailed();
    } else if (event == "DisconnectedClient") {
        DisconnectedClient();
    } else if (event == "RunDataSC") {
        // The bond flag (the fourth number) is not passed on.
        RunDataSC(args.number(0) != 0, args.number(1) != 0, args.number(2) != 0, args.text(0));
    } else if (event == "LoadBondSC") {
        LoadBondSC(args.text(0));
    } else if (event == "SinterDevastated") {
        SinterDevastated(args.text(0));
    }
}

// Sets the window up for the DLC camera: active camera, illumination subscriptions, toolbar and
// magnification. The steps are not undone on failure, so a throw part-way leaves the earlier ones
// in place.
void MainFrame::CalibrationSkipped()
{
    // Without vision the active camera is left alone, but the illumination and toolbar steps below
    // still run.
    if (g_VisionEnabled) {
        comrt::ComPtr<IBasicCamera> camera;
        required(m_DLC, "m_DLC");
        check(m_DLC->QueryInterface(IBasicCamera::iid, camera.putVoid()), "IDLC as IBasicCamera");
        m_ActiveCamera = camera;
        SetActiveCamera(CAMERA_DLC, false);
    }
    // Checked before either subscription is touched, so a missing configurator leaves both as they
    // were.
    required(m_config, "IEquipment::LLDConfig");
    subscribe(EventSource::VertIllum, m_effVertIllum, effector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION));
    subscribe(EventSource::ObliqIllum, m_effObliqIllum, effector(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION));
    m_controls.setButtonCaption(kCamToolbar, "Camera", "DLC");
    m_controls.setButtonEnabled(kCamToolbar, "Mag", true);
    required(m_DLC, "m_DLC");
    CameraMagnification mag = CMAG_LOW;
    // CMAG_LOW is only a starting value; a failed read throws before it could be used.
    check(m_DLC->get_Magnification(&mag), "IDLC::Magnification");
    // The value just read goes straight to the change handler, so the window does not depend on
    // the camera sending a change event.
    m_DLC_MagnificationChanged(mag);
}

// Works as a pair with ManualSubstrateAlignmentFinished through m_AlignForcedUpdating, which
// remembers whether this start had to switch interface updating on. If updating was off, the flag
// becomes true and the end switches it off again; if it was already on, the flag is false and the
// end leaves it on.
void MainFrame::ManualSubstrateAlignmentStarted(bool isDieAligned)
{
    m_teach.SelectJogAxes(isDieAligned ? DIE_TYPE : MCELL_TYPE);
    if (!g_InterfaceUpdating) {
        m_AlignForcedUpdating = true;
        // The argument reads the opposite way to updating: false switches interface updating on,
        // true switches it off.
        SetDebug(false);
    } else {
        m_AlignForcedUpdating = false;
    }
    // Comes last, so a missing head or a refused light call throws with the jog axes and updating
    // already changed.
    required(g_BHead, "g_BHead");
    check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
}

void MainFrame::ManualSubstrateAlignmentFinished()
{
    // Enabled without the equipment test that the AlignCompleted branch makes.
    m_controls.setEnabled(kToggle, true);
    // The flag stays: a second end switches updating off again.
    if (m_AlignForcedUpdating) SetDebug(true);
    required(g_BHead, "g_BHead");
    check(g_BHead->SetLight(LLD_O_EFF_ALERT_GREEN, VARIANT_TRUE), "IBHead::SetLight");
}

void MainFrame::Connected2Client()
{
    // Set before the refresh, so that a widget reading the flag shows the new state.
    g_SCConnected = true;
    if (m_machine) m_machine->ledWidgetRefresh("ctlClientConnection");
}

void MainFrame::SocketConnectionSuccess()
{
    // "Local" is the button's key and stays the same; only the caption changes between "Remote"
    // and "Local".
    m_controls.setButtonCaption(kMachToolbar, "Local", "Remote");
    g_RemoteMode = true;
}

void MainFrame::SocketConnectionFailed()
{
    m_controls.setButtonCaption(kMachToolbar, "Local", "Local");
    g_RemoteMode = false;
}

// Takes the machine out of host control after the link drops. The connection flag and its lamp
// change first, then the "Controlled by SC" parameter, then the production screen. A missing
// object or failed server call throws from the middle, leaving g_SCConnected false but
// g_ControlledBySC unchanged and the production screen uncalled.
void MainFrame::DisconnectedClient()
{
    g_SCConnected = false;
    if (m_machine) m_machine->ledWidgetRefresh("ctlClientConnection");
    required(g_AppController, "g_AppController");
    comrt::ComPtr<IParams> params;
    check(g_AppController->get_GeneralParList(params.put()), "IAppController::GeneralParList");
    required(params, "IAppController::GeneralParList");
    comrt::ComPtr<IParameter> parameter;
    check(params->Find(comrt::Bstr("Controlled by SC").get(), parameter.put()), "IParams::Find");
    required(parameter, "Controlled by SC");
    check(parameter->put_Val(comrt::Bstr("Disabled").get()), "IParameter::Val");
    // Follows the parameter write, so the production screen saves with "Disabled" already in
    // place.
    callProductionMember("saveChange", "");
    g_ControlledBySC = false;
    // Comes after the flag is cleared, so the run parameters are set up again with host control
    // already off.
    callProductionMember("initRunParams", "");
}

void MainFrame::RunDataSC(bool sub1, bool pickup, bool wc, const std::string& subID)
{
    m_controls.addLogMessage(std::string("substrate: ") + word(sub1) + ", pickup Material:" + word(pickup) +
                                 ", Wafer Cassette: " + word(wc) + ", Substrate ID: " + subID,
                             0);
    // Opens the run application before the production screen is handed its data.
    openRunApp();
    // Joins the values into one comma-separated argument: true, false, true and "S12" give
    // "True,False,True,S12". The ID goes last, so a comma inside it cannot shift the three
    // Booleans.
    callProductionMember("RunSCData", std::string(word(sub1)) + "," + word(pickup) + "," + word(wc) + "," + subID);
}

void MainFrame::LoadBondSC(const std::string& subID)
{
    callProductionMember("LoadBondSC", subID);
}

void MainFrame::SinterDevastated(const std::string& emptySinterName)
{
    // The run view is brought up before the message. The message call returns the operator's
    // answer, so the log entry and the production screen's SinterFinished follow only once the box
    // is closed.
    ShowView(kViewRun);
    dialogs().message(QStringLiteral("please load new Silver Sintering Film for : ") + qtext(emptySinterName),
                      MsgButtons::OkOnly);
    m_controls.addLogMessage("Silver Sinter Film finished - please replace with new one and click Resume", 1);
    callProductionMember("SinterFinished", emptySinterName);
}

}  // namespace telvaro
