/*
 * Switches the work area between screens by view code and prepares the screens for use. ShowView
 * first hides the current view through HideView, which records it as the previous one, then shows
 * the new screen and stores its code; ShowPreviousView relies on that record. The screens are
 * reached through one host pointer, which has to be installed before a view can be shown. The
 * layout and page functions place screens and run their set-up members, but leave the choice of
 * the visible view to ShowView.
 */
#include "work_area.h"

#include "error_box.h"
#include "forms.h"
#include "globals.h"

#include <string>

namespace telvaro {

namespace {

// Not owned here: whoever installs the host must keep it alive, or set null before it goes away.
WorkAreaHost* g_host = nullptr;

// For callers that cannot go on without a host. HideView tests the pointer itself instead, so
// hiding without a host is no error.
WorkAreaHost& host()
{
    if (!g_host)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QStringLiteral("frmMainFrame"));
    return *g_host;
}

void yellowLight()
{
    if (!g_BHead)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QStringLiteral("g_BHead"));
    check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
}

}  // namespace

// Takes the size at the time of the call: a work area of 15000 by 10000 twips gives a screen of
// 14950 by 9800. A later change of size needs another call.
void placeScreen(std::string_view screen)
{
    WorkAreaHost& h = host();
    h.moveScreen(screen, 10, 200, h.workAreaWidth() - 50, h.workAreaHeight() - 200);
}

void setWorkAreaHost(WorkAreaHost* host)
{
    g_host = host;
}

WorkAreaHost* workAreaHost()
{
    return g_host;
}

// From view 3, ShowView(5) leaves current 5 and previous 3. ShowView(kViewHidden) from view 3
// hides the screen and returns with both at 3, so ShowPreviousView brings the same screen back.
void ShowView(int32_t code)
{
    HideView(g_CurrentView);
    if (code == kViewHidden) return;
    WorkAreaHost& h = host();
    switch (code) {
    case kView3D: h.setScreenVisible(kSceneViewer, true); break;
    case kViewRunParams:
    case kViewLoadUnload:
    case kViewRun:
        h.setScreenVisible(kProduction, true);
        // Three views share the production screen, and the argument picks its mode: code 1 sends
        // "2", code 2 sends "1" and code 10 sends "0".
        h.callScreen(kProduction, "View", code == kViewRunParams ? "2" : code == kViewLoadUnload ? "1" : "0");
        break;
    case kViewProgramming: h.setScreenVisible(kProgramming, true); break;
    case kViewDiagnostics:
        h.setScreenVisible(kDiagnostics, true);
        h.callScreen(kDiagnostics, "Refresh", "");
        break;
    case kViewMachine: h.setScreenVisible(kMachine, true); break;
    case kViewDevices:
    case kViewLogger:
        // Devices and logger share one screen, so the logger part is switched before the screen
        // appears.
        h.callScreen(kConfigurator, "SetLoggerVisible", code == kViewLogger ? "True" : "False");
        h.setScreenVisible(kConfigurator, true);
        break;
    case kViewDeviceParameters:
        h.callScreen(kConfigParams, "Reinit", "");
        h.setScreenVisible(kConfigParams, true);
        break;
    default: break;  // -1, 6 and unknown codes show nothing
    }
    // Codes 4, 5, 7 and 9 ask for the light, once their screen is up. The logger view, 8, uses the
    // same screen as 7 without it.
    if (code == kViewDiagnostics || code == kViewMachine || code == kViewDevices || code == kViewDeviceParameters)
        yellowLight();
    // Stored last, so an exception from a screen or the light leaves the old code in place. Codes
    // that show nothing are stored too.
    g_CurrentView = code;
}

void HideView(int32_t code)
{
    // Recorded before the host is tested, so the previous view is known even when there is no
    // screen to hide.
    g_PreviousView = code;
    if (!g_host) return;
    WorkAreaHost& h = *g_host;
    switch (code) {
    case kView3D: h.setScreenVisible(kSceneViewer, false); break;
    case kViewRunParams:
    case kViewLoadUnload:
    case kViewRun:
        // The production screen is told to leave its view while it is still visible.
        h.callScreen(kProduction, "Unview", "");
        h.setScreenVisible(kProduction, false);
        break;
    case kViewProgramming: h.setScreenVisible(kProgramming, false); break;
    case kViewDiagnostics: h.setScreenVisible(kDiagnostics, false); break;
    case kViewMachine: h.setScreenVisible(kMachine, false); break;
    case kViewDevices:
    case kViewLogger: h.setScreenVisible(kConfigurator, false); break;
    case kViewDeviceParameters: h.setScreenVisible(kConfigParams, false); break;
    default: break;
    }
}

void ShowPreviousView()
{
    // The code is passed by value, which matters: ShowView calls HideView, and that overwrites
    // g_PreviousView before the code is used. Repeated calls therefore alternate between two
    // views.
    ShowView(g_PreviousView);
}

void HideAllViews()
{
    WorkAreaHost& h = host();
    h.setScreenVisible(kSceneViewer, false);
    h.callScreen(kProduction, "Unview", "");
    h.setScreenVisible(kProduction, false);
    h.setScreenVisible(kProgramming, false);
    h.setScreenVisible(kDiagnostics, false);
    h.setScreenVisible(kMachine, false);
    // With both codes at none, the next ShowView has nothing to hide and ShowPreviousView shows
    // nothing.
    g_CurrentView = kViewNone;
    g_PreviousView = kViewNone;
}

void LayoutWorkArea()
{
    // A RuntimeError ends the layout at the step that raised it and is shown to the user; the
    // remaining steps are skipped.
    try {
        WorkAreaHost& h = host();
        const double w = h.workAreaWidth();
        const double ht = h.workAreaHeight();
        h.moveScreen(kProduction, 10, 200, w - 50, ht - 200);
        h.callScreen(kProduction, "Init", "");
        h.setScreenVisible(kProduction, false);
        h.moveScreen(kSceneViewer, 10, 100, w - 20, ht - 20);
        h.setScreenVisible(kSceneViewer, false);
        Load3DView();
    } catch (const RuntimeError& e) {
        ShowError(e);
    }
}

void Load3DView()
{
    WorkAreaHost& h = host();
    // Just arms the load, which runs later in the main window. Once a scene is loaded, a repeated
    // layout does not load it again.
    if (!h.sceneLoaded()) h.armLoad3D();
}

// Places the screen, then sets up its pages in the order listed; an exception from one page skips
// the rest. It neither shows the screen nor changes the current view.
void ShowProgrammingPage()
{
    placeScreen(kProgramming);
    WorkAreaHost& h = host();
    for (const char* page : {"mdlFGDie.InitDiePage", "mdlFGCarrier.InitCarrierGrid", "mdlFGTray.InitTrayPage",
                             "mdlFGCell.InitSCPage", "mdlFGMCell.InitMCPage", "mdlFGApp.InitAppPage"})
        h.callScreen(kProgramming, page, "");
}

// Works like ShowProgrammingPage, for the grids of the machine screen.
void ShowMachinePage()
{
    placeScreen(kMachine);
    WorkAreaHost& h = host();
    for (const char* grid : {"mdlSetupPUpTool.SetupPUpToolGrid", "mdlSetupToolStation.InitToolStationGrids",
                             "mdlSetupDLC.SetupDLCGrid", "mdlSetupULC.SetupULCGrid", "mdlSetupBonder.InitBonderGrids",
                             "mdlSetupDispenser.SetupDispenserGrid", "mdlSetupFlipper.InitFlipper",
                             "mdlSetupFailures.InitFailures", "mdlSetupFluxer.InitFluxer", "mdlSetupMTS.InitMTS",
                             "mdlSetupWCH.InitWCH"})
        h.callScreen(kMachine, grid, "");
}

void SetWizardText(std::string_view text)
{
    host().setWizardText(text);
}

}  // namespace telvaro
