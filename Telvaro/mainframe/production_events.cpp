// The main window's handlers of the application controller's events: the table of all
// members of _IAppControllerEvents, the run state, the loading requests, the production
// screen's cycle and wafer-map updates, the hourglass, and the freezing of the window's
// control groups that the server asks for with DisableControls and EnableControls.

#include "mainframe/main_frame.h"

#include "comrt/variant.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "mainframe/wizard_panel.h"
#include "production/man_load_module.h"
#include "shell/dialog_service.h"
#include "shell/globals.h"
#include "shell/work_area.h"

#include <array>

namespace telvaro {

namespace {

// Who handles a member of _IAppControllerEvents.
enum class Handler {
    None,        // the window does not handle it
    Here,        // this file
    Teach,       // onTeachEvent: ends of teaching, calibration, inspection; the host link
};

// The name is a view of a string literal, which lives as long as the program, so the table can be
// a constant without owning any text.
struct ControllerEvent {
    std::string_view event;
    Handler handler;
};

// The members in their interface order.
constexpr std::array<ControllerEvent, 55> kControllerEvents = {{
    {"TeachingFinished", Handler::Teach},
    {"AlignCompleted", Handler::Teach},
    {"AlignCancelled", Handler::Teach},
    {"RefPointCompleted", Handler::Teach},
    {"WizardAlreadyStarted", Handler::Teach},
    {"TeachingCancelled", Handler::Teach},
    {"ApplicationStarted", Handler::Here},
    {"ApplicationStopped", Handler::Here},
    {"ApplicationCompleted", Handler::Here},
    {"LoadCarriers", Handler::Here},
    {"CarriersWereLoaded", Handler::None},
    {"SubstrateLoaded", Handler::None},
    {"MTSLoaded", Handler::None},
    {"LoadSubstrates", Handler::Here},
    {"LoadAll", Handler::Here},
    {"CalibrationCompleted", Handler::Teach},
    {"CalibrationCancelled", Handler::Teach},
    {"CalibrationSkipped", Handler::Teach},
    {"ResetHeightTeachingFinished", Handler::Teach},
    {"ResetHeightTeachingCancelled", Handler::None},
    {"ZHeightTeachingFinished", Handler::Teach},
    {"ZHeightTeachingCancelled", Handler::None},
    {"InspectionCompleted", Handler::Teach},
    {"InspectionCancelled", Handler::Teach},
    {"DisableControls", Handler::Here},
    {"EnableControls", Handler::Here},
    {"AddMatrixFinished", Handler::Teach},
    {"AddMatrixCancelled", Handler::Teach},
    {"BonderStationTeachingFinished", Handler::Teach},
    {"BonderStationTeachingCancelled", Handler::Teach},
    {"verifiedSite", Handler::Teach},
    {"ManualSubstrateAlignmentStarted", Handler::Teach},
    {"ManualSubstrateAlignmentFinished", Handler::Teach},
    {"DiePickupReturnFinished", Handler::Teach},
    {"NewCycleStarts", Handler::Here},
    {"CalibrationErrMapCompleted", Handler::Teach},
    {"CalibrationErrMapCancelled", Handler::Teach},
    {"InterfaceUpdatingOn", Handler::Here},
    {"InterfaceUpdatingOff", Handler::Here},
    {"HourglassCursorOn", Handler::Here},
    {"HourglassCursorOff", Handler::Here},
    {"OriginalZeroPositionFinished", Handler::Teach},
    {"AdvanceDieIndex", Handler::Here},
    {"WCHLoaded", Handler::Here},
    {"WCHUnloaded", Handler::Here},
    {"Connected2Client", Handler::Teach},
    {"SocketConnectionSuccess", Handler::Teach},
    {"SocketConnectionFailed", Handler::Teach},
    {"DisconnectedClient", Handler::Teach},
    {"RunDataSC", Handler::Teach},
    {"LoadBondSC", Handler::Teach},
    {"EndOfWC", Handler::Here},
    {"PUPointOffsetTeachingFinished", Handler::Teach},
    {"moveWithHead", Handler::Here},
    {"SinterDevastated", Handler::Teach},
}};

// A name that is not in the table gets the same answer as one listed with None, so an unknown
// event is ignored without an error.
Handler handlerOf(std::string_view event)
{
    for (const ControllerEvent& row : kControllerEvents)
        if (row.event == event) return row.handler;
    return Handler::None;
}

// The handlers' error trap: the error goes to the error box; what was done stays.
template <class F>
void trapped(MainFrameControls& controls, const char* handler, F&& work)
{
    // A RuntimeError is shown with its own number, description and source. Any other standard
    // exception is shown as number 5, with the handler's name appended to "frmMainFrame." as its
    // source. Neither travels on to the caller, so a trapped call nested in another handler lets
    // that handler continue.
    try {
        work();
    } catch (const RuntimeError& e) {
        controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        controls.showError(5, e.what(), std::string("frmMainFrame.") + handler);
    }
}

void callProduction(std::string_view member, std::string_view argument = {})
{
    // Without a work area host the call is dropped silently, so handlers may use this before the
    // host exists or after it is gone.
    if (WorkAreaHost* host = workAreaHost()) host->callScreen(kProduction, member, argument);
}

}  // namespace

// Dispatch takes two steps: the table picks who handles the event, then the chain below picks the
// method. A new event handled here needs both a table row marked Here and a branch; with the
// branch alone it would stop at None.
void MainFrame::appControllerEvent(std::string_view event, const EventArgs& args)
{
    switch (handlerOf(event)) {
    case Handler::None:
        return;
    case Handler::Teach:
        // The teaching side receives the name and arguments unchanged and does its own selection
        // by name.
        onTeachEvent(event, args);
        return;
    case Handler::Here:
        break;
    }
    if (event == "ApplicationStarted")
        ApplicationStarted();
    else if (event == "ApplicationStopped")
        ApplicationStopped();
    else if (event == "ApplicationCompleted")
        ApplicationCompleted();
    else if (event == "LoadCarriers")
        LoadCarriers();
    else if (event == "LoadSubstrates")
        LoadSubstrates();
    else if (event == "LoadAll")
        LoadAll();
    else if (event == "DisableControls")
        DisableControls();
    else if (event == "EnableControls")
        EnableControls();
    else if (event == "NewCycleStarts")
        NewCycleStarts();
    else if (event == "InterfaceUpdatingOn")
        SetDebug(true);
    else if (event == "InterfaceUpdatingOff")
        SetDebug(false);
    else if (event == "HourglassCursorOn")
        HourglassCursorOn();
    else if (event == "HourglassCursorOff")
        HourglassCursorOff();
    else if (event == "AdvanceDieIndex")
        AdvanceDieIndex(args.number(0), args.number(1));
    else if (event == "EndOfWC")
        EndOfWC();
    else if (event == "moveWithHead")
        ToggleHead();
    // WCHLoaded and WCHUnloaded are subscribed and do nothing.
}

void MainFrame::assistantEvent(std::string_view event, const EventArgs& args)
{
    // The panel is dereferenced without a test, so m_wizard must be set before the first assistant
    // event arrives.
    WizardPanel& panel = *m_wizard;
    // Texts and numbers are counted separately: showUserInput takes number 0 together with texts 0
    // and 1. A name that matches no branch does nothing.
    const auto text = [&](size_t i) { return QString::fromStdString(args.text(i)); };
    if (event == "resetGUI")
        panel.resetGUI(args.number(0));
    else if (event == "showGUI")
        panel.showGUI(args.state);
    else if (event == "Start")
        panel.Start();
    else if (event == "stop")
        panel.stop();
    else if (event == "buttonCaption")
        panel.buttonCaption(args.number(0), text(0));
    else if (event == "message")
        panel.message(text(0));
    else if (event == "showUserInput")
        panel.showUserInput(args.number(0), text(0), text(1));
    else if (event == "error")
        panel.error();
}

void MainFrame::checkListEvent(std::string_view event, const EventArgs& args)
{
    if (event == "resetCheckList")
        m_wizard->resetCheckList();
    else if (event == "showCheckListItem")
        m_wizard->showCheckListItem(QString::fromStdString(args.text(0)), args.number(0) != 0, args.number(1) != 0,
                                    args.number(2));
}

void MainFrame::ApplicationStarted()
{
    trapped(m_controls, "ApplicationStarted", [&] {
        // The run state changes before the controls do, so it stays correct even if switching the
        // controls raises an error.
        m_ProductionRunning = true;
        EnableAxesControls(false);
    });
}

void MainFrame::ApplicationStopped()
{
    trapped(m_controls, "ApplicationStopped", [&] {
        m_ProductionRunning = false;
        EnableAxesControls(true);
    });
}

void MainFrame::ApplicationCompleted()
{
    trapped(m_controls, "ApplicationCompleted", [&] {
        m_ProductionRunning = false;
        EnableAxesControls(true);
        // This comes last, after the run state and the axis controls are back to idle; an error in
        // those steps skips the view change. The argument travels as text, as with the other
        // screen calls.
        callProduction("View", "0");
    });
}

void MainFrame::LoadCarriers()
{
    // The screen is told to load and is brought to the front before the controller is checked, so
    // those two steps stand even when the controller query fails. The AutoLoadWC1 call follows
    // only if the controller reports IsWCHEnabled.
    trapped(m_controls, "LoadCarriers", [&] {
        callProduction("LoadCarriers");
        ShowView(kViewLoadUnload);
        required(m_AppController, "m_AppController");
        if (flag(m_AppController.get(), &IAppController::get_IsWCHEnabled, "IAppController::IsWCHEnabled"))
            callProduction("AutoLoadWC1");
    });
}

void MainFrame::LoadSubstrates()
{
    // The parameter is looked up anew on each event, so a changed setting takes effect at the next
    // request. Each pointer is checked before the next step uses it, and a failure ends the
    // handler before the loading call.
    trapped(m_controls, "LoadSubstrates", [&] {
        required(g_AppController, "g_AppController");
        comrt::ComPtr<IParams> params;
        check(g_AppController->get_GeneralParList(params.put()), "IAppController::GeneralParList");
        required(params, "IAppController::GeneralParList");
        comrt::ComPtr<IParameter> chain;
        const comrt::Bstr key("Chain Applications");
        check(params->Find(key.get(), chain.put()), "IParams::Find");
        required(chain, "Chain Applications");
        comrt::Bstr value;
        check(chain->get_Val(value.put()), "IParameter::Val");
        // The comparison is exact: only "Yes" suppresses the loading call, while "yes", "No" or an
        // empty value lets it run.
        if (value.utf8() != "Yes") {
            place("OnLoadSubstrate");
            mdlManLoad::OnLoadSubstrate();
        }
    });
}

void MainFrame::LoadAll()
{
    trapped(m_controls, "LoadAll", [&] {
        place("OnLoadAll");
        mdlManLoad::OnLoadAll();
    });
}

void MainFrame::NewCycleStarts()
{
    // The used carrier is marked even when there is no controller; only the start of the new cycle
    // needs the description the controller supplies.
    callProduction("SetUsedCarrier");
    if (!m_AppController) return;
    comrt::Bstr description;
    check(m_AppController->getCycleComponentDescription(description.put()),
          "IAppController::getCycleComponentDescription");
    callProduction("StartNewCycle", description.utf8());
}

void MainFrame::AdvanceDieIndex(int32_t nDieIndex, int32_t nNextDieIndex)
{
    // The map is updated only while the screen reports it visible, so index changes that arrive
    // meanwhile are not queued for later.
    if (!m_controls.screenFlag(kProduction, "MapIsVisible")) return;
    // Both indices go in one text argument, separated by a comma: 12 and 13 become "12,13".
    callProduction("AdvanceDieIdx", std::to_string(nDieIndex) + "," + std::to_string(nNextDieIndex));
}

void MainFrame::EndOfWC()
{
    // The log line is written first, so the event is recorded before the screen reacts to it.
    m_controls.addLogMessage("End of cassette Event ", 0);
    callProduction("EndOfWC");
}

void MainFrame::HourglassCursorOn()
{
    // Without a machine object the request is ignored; there is no count here, so each event
    // simply sets the state it names.
    if (m_machine) m_machine->setBusyPointer(true);
}

void MainFrame::HourglassCursorOff()
{
    if (m_machine) m_machine->setBusyPointer(false);
}

void MainFrame::freezeGroup(std::initializer_list<std::string_view> controls, bool bFreeze)
{
    // The controls are handled in list order, and an error at one name leaves the names after it
    // untouched. The caller's trap reports it.
    for (std::string_view name : controls)
        FreezeControl(m_controls.controlObject(name), bFreeze);
}

// Freezing and releasing share this one path, so a group added here is covered by both events.
// Each Freeze method below has its own trap, so a failure in one group is shown and the next
// groups are still handled.
void MainFrame::freezeAll(bool bFreeze)
{
    // Diagnostics is touched only while it is visible, and it is the one step here without a trap
    // of its own: an error goes to the trap in DisableControls or EnableControls and ends the
    // pass.
    if (m_machine && m_machine->screenVisible(kDiagnostics))
        FreezeControl(m_controls.controlObject(kDiagnostics), bFreeze);
    FreezeAxes(bFreeze);
    FreezeIlluminationControls(bFreeze);
    FreezeCameraControls(bFreeze);
    FreezeJogButtons(bFreeze);
    FreezeToolbars(bFreeze);
}

void MainFrame::DisableControls()
{
    trapped(m_controls, "DisableControls", [&] { freezeAll(true); });
}

void MainFrame::EnableControls()
{
    trapped(m_controls, "EnableControls", [&] { freezeAll(false); });
}

void MainFrame::FreezeAxes(bool bFreeze)
{
    // All three axis controls are switched here, whereas EnableAxesControls outside interface
    // updating switches only ctlFocus.
    trapped(m_controls, "FreezeAxes", [&] { freezeGroup({"ctlFocus", "ctlZ", "ctlThetaAxis"}, bFreeze); });
}

void MainFrame::FreezeIlluminationControls(bool bFreeze)
{
    // Each scroll bar is paired with its text box, so that a value cannot be changed through one
    // while the other is frozen.
    trapped(m_controls, "FreezeIlluminationControls",
            [&] { freezeGroup({"scrollVert", "txtVert", "scrollOblique", "txtOblique"}, bFreeze); });
}

void MainFrame::FreezeCameraControls(bool bFreeze)
{
    trapped(m_controls, "FreezeCameraControls",
            [&] { freezeGroup({"scrollBright", "txtBright", "scrollGain", "txtGain"}, bFreeze); });
}

void MainFrame::FreezeJogButtons(bool bFreeze)
{
    trapped(m_controls, "FreezeJogButtons", [&] {
        // The toggle that changes what the move buttons act on is frozen along with them.
        freezeGroup({"cmdToggleMoveAxes", "cmdMove0", "cmdMove1", "cmdMove2", "cmdMove3"}, bFreeze);
    });
}

void MainFrame::FreezeToolbars(bool bFreeze)
{
    trapped(m_controls, "FreezeToolbars", [&] {
        // The buttons come from the toolbar definitions, so a button added there is frozen and
        // released without a change here.
        for (const ToolbarDef& bar : mainToolbars()) {
            for (const ToolButtonDef& button : bar.buttons) {
                // The length-units button stays usable while the rest is frozen.
                if (bar.name == kMachToolbar && button.key == "mm") continue;
                FreezeControl(m_controls.buttonObject(bar.name, button.key), bFreeze);
            }
        }
    });
}

// The argument has the opposite sense to the Freeze methods: enable true becomes bFreeze false.
// While g_InterfaceUpdating is set the whole axis group follows; otherwise only ctlFocus does.
void MainFrame::EnableAxesControls(bool enable)
{
    if (g_InterfaceUpdating) {
        FreezeAxes(!enable);
        return;
    }
    FreezeControl(m_controls.controlObject("ctlFocus"), !enable);
    // The widget is refreshed with the data of axis 6 after its release, and only when enabling,
    // so it shows the current axis information once it can be used again.
    if (enable && m_machine) m_machine->axisWidgetUpdate("ctlFocus", g_Movement().GetAxisInfo(6));
}

void MainFrame::SetWizardsButtonsEnabled(bool enabled)
{
    place(std::string("SetWizardsButtonsEnabled(") + (enabled ? "True" : "False") + ")");
    trapped(m_controls, "SetWizardsButtonsEnabled", [&] {
        // Screen calls take their argument as text, so the flag is spelled out as "True" or
        // "False"; the toolbar buttons below take the bool itself.
        const char* argument = enabled ? "True" : "False";
        // Without a host only the screens are skipped; the four toolbar buttons are still set. An
        // error from one screen ends the whole pass, including the toolbar part.
        if (WorkAreaHost* host = workAreaHost()) {
            for (std::string_view screen : {kProduction, kProgramming, kDiagnostics, kMachine})
                host->callScreen(screen, "SetWizardsButtonsEnabled", argument);
        }
        for (const char* key : {"Theta", "Center", "Align", "Height"})
            m_controls.setButtonEnabled(kToolbar2, key, enabled);
    });
}

}  // namespace telvaro
