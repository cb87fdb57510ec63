/*
 * Starts server wizards through the application controller and, when one ends, brings the window
 * back in step with what it changed. A starter stores its type or site list in a member once the
 * server call has passed its check; the matching end handler switches on that member to pick the
 * grid to refill or the camera to set. The members are not cleared at the end, so a handler acts
 * on the last start remembered. Alignment tests store nothing and have no end handler here.
 */
#include "mainframe/unit_starters.h"

#include "config/setup_grid_modules.h"
#include "config/setup_unit_grids.h"
#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/server_calls.h"
#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "win/notify.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

constexpr const char* kJogAxesToggle = "cmdToggleMoveAxes";
constexpr int32_t kImportantLevel = 1;
// The toggle's captions cycle through three values.
constexpr int kToggleCaptions = 3;

// A null object gives an empty name instead of an error, so a caller that needs an object has to
// test for it first.
template <class I>
std::string nameOf(const comrt::ComPtr<I>& object, const char* call)
{
    if (!object) return {};
    comrt::Bstr name;
    check(object->get_Name(name.put()), call);
    return name.utf8();
}

}  // namespace

std::string alignTestName(ObjectType kind, const std::string& selected, const std::string& extra)
{
    // For other kinds extra is dropped without notice.
    if (kind == SITE_TYPE && !extra.empty()) return selected + "|" + extra;
    return selected;
}

IAppController& UnitStarters::controller()
{
    // Has to come before the dereference in the return.
    required(g_AppController, "g_AppController");
    return *g_AppController;
}

bool UnitStarters::refusedWhileWizardRuns()
{
    // The starters only read this flag: WizardPanel::Start sets it and WizardPanel::stop clears
    // it.
    if (!g_WizardRunning) return false;
    MsgBox(kWizardBusyMessage, MB_OK);
    return true;
}

void UnitStarters::putJogPanelOnTheHead()
{
    // The machine toolbar's "Head" button, first entry of its drop-down ("Head").
    m_frame.tbrMachCntr_ButtonMenuClick("Head", 1);
    // A dispensing machine ends here, with its axes toggle and current axis left as they are.
    if (flag(g_Equipment.get(), &IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine")) return;
    // Pressed on until it reads "Head"; a toggle on the wafer axes ("Wafer") stays.
    for (int press = 0; press < kToggleCaptions && m_frame.m_machine; ++press) {
        // Read afresh on each pass because the press below can change it. The pass count bounds
        // the loop: after three presses without a match the method goes on with whatever caption
        // is showing.
        const QString caption = m_frame.m_machine->buttonText(kJogAxesToggle);
        if (caption == QLatin1String("Head") || caption == QLatin1String("Wafer")) break;
        m_frame.cmdToggleMoveAxes_Click();
    }
    // Reached with the toggle on "Wafer" as well as on "Head".
    m_frame.SetCurAxisName(AX_Y);
}

// ---- mdlCalibrate

void UnitStarters::StartCalibration(CalibrationType type)
{
    // A return inside the lambda ends only the lambda; the error trap around it still finishes
    // normally.
    trapErrors("mdlCalibrate.StartCalibration", [&] {
        if (refusedWhileWizardRuns()) return;
        putJogPanelOnTheHead();
        // The camera is switched before the server is asked, so it stays switched when
        // calibrateSensor fails.
        if (type == CT_UL_CAMERA || type == CT_PUP_OFFSET) m_frame.SetActiveCamera(CAMERA_DLC, true);
        check(controller().calibrateSensor(type), "IAppController.calibrateSensor");
        // Stored last: after a failed call the member still names the previous calibration.
        m_calibration = type;
    });
}

void UnitStarters::CalibrationCompleted()
{
    trapErrors("mdlCalibrate.CalibrationCompleted", [&] {
        // The type goes into the log as its number, so a type of value 3 gives
        // "CalibrateCompleted3". It is logged before the refresh, and so is recorded even if a
        // grid then fails to fill.
        AddLogMessage("CalibrateCompleted" + std::to_string(m_calibration), kImportantLevel);
        switch (m_calibration) {
        case CT_DL_CAMERA: mdlSetupDLC::RefreshDLCGrid(); break;
        case CT_UL_CAMERA: mdlSetupULC::RefreshULCGrid(); break;
        case CT_DISPENSER:
        case CT_DISPENSER_PRESSURE:
        case CT_DISPENSER2: mdlSetupDispenser::RefreshDispenserGrid(); break;
        // This type has no grid to refill; it only sets the camera, with true here and false on
        // cancelling.
        case CT_PUP_OFFSET: m_frame.SetActiveCamera(CAMERA_DLC, true); break;
        default: break;
        }
    });
}

void UnitStarters::CalibrationCancelled()
{
    trapErrors("mdlCalibrate.CalibrationCancelled", [&] {
        // Other cancelled calibrations change nothing on the window.
        if (m_calibration == CT_PUP_OFFSET) m_frame.SetActiveCamera(CAMERA_DLC, false);
    });
}

// ---- mdlInspect

void UnitStarters::StartInspection(InspectionType type)
{
    trapErrors("mdlInspect.StartInspection", [&] {
        if (refusedWhileWizardRuns()) return;
        check(controller().Inspect(type), "IAppController.Inspect");
        m_inspection = type;
    });
}

void UnitStarters::InspectionCompleted()
{
    trapErrors("mdlInspect.InspectionCompleted", [&] {
        // The camera call depends on the last inspection started, and is the same whether the test
        // tool's inspection completes or is cancelled.
        if (m_inspection == IT_TEST_TOOL) m_frame.SetActiveCamera(CAMERA_DLC, false);
    });
}

void UnitStarters::InspectionCancelled()
{
    trapErrors("mdlInspect.InspectionCancelled", [&] {
        if (m_inspection == IT_TEST_TOOL) m_frame.SetActiveCamera(CAMERA_DLC, false);
    });
}

// ---- mdlTeachZHeight

void UnitStarters::TeachZHeight(int32_t siteList, int32_t siteIndex)
{
    trapErrors("mdlTeachZHeight.TeachZHeight", [&] {
        const auto app = m_frame.teach().editedObjects().GetEditedApp();
        // With no application being edited nothing is sent, and the list of the last start stays
        // remembered.
        if (!app) return;
        const std::string name = nameOf(app, "IApplication.Name");
        ObjectType type = APP_PUS_TYPE;
        switch (siteList) {
        case 0: type = APP_PUS_TYPE; break;
        case 1: type = APP_BS_TYPE; break;
        case 2: type = APP_SINTER_TYPE; break;
        // An unknown list is remembered without a server call; ZHeightTeachingFinished then falls
        // to its own default and refreshes nothing.
        default: m_zHeightList = siteList; return;
        }
        // The temporary Bstr lives until the end of this full expression, so its pointer stays
        // valid throughout the call.
        check(controller().teachZHeight(comrt::Bstr(name).get(), siteIndex, type), "IAppController.teachZHeight");
        m_zHeightList = siteList;
    });
}

void UnitStarters::ZHeightTeachingFinished()
{
    trapErrors("mdlTeachZHeight.ZHeightTeachingFinished", [&] {
        switch (m_zHeightList) {
        case 0: mdlFGApp::FillAppPUSitesGrid(); break;
        case 1: mdlFGApp::FillAppBondSitesGrid(); break;
        case 2: mdlFGApp::FillAppSinterSitesGrid(); break;
        default: break;
        }
    });
}

// ---- mdlTeachResetHight

std::string UnitStarters::GetObjectName(ObjectType type)
{
    // Declared outside the lambda so that it can be returned after it; it stays empty for a type
    // without a case and for an editor with no object.
    std::string name;
    trapErrors("mdlTeachResetHight.GetObjectName", [&] {
        TeachEditors& edited = m_frame.teach().editedObjects();
        switch (type) {
        case SCELL_TYPE: name = nameOf(edited.GetEditedSC(), "ISC.Name"); break;
        case MCELL_TYPE: name = nameOf(edited.GetEditedMC(), "IMC.Name"); break;
        case TRAY_TYPE: name = nameOf(edited.GetEditedTray(), "ITray.Name"); break;
        // Both kinds of application site are named by the application that owns them, not by the
        // site.
        case APP_BS_TYPE:
        case APP_PUS_TYPE: name = nameOf(edited.GetEditedApp(), "IApplication.Name"); break;
        default: break;
        }
    });
    return name;
}

void UnitStarters::TeachResetHeight(ObjectType type)
{
    trapErrors("mdlTeachResetHight.TeachResetHeight", [&] {
        const std::string name = GetObjectName(type);
        // BONDER_TYPE has no case in GetObjectName, so it goes to the server with an empty name.
        check(controller().teachResetHeight(type, comrt::Bstr(name).get()), "IAppController.teachResetHeight");
        m_resetHeightType = type;
    });
}

void UnitStarters::ResetHeightTeachingFinished()
{
    trapErrors("mdlTeachResetHight.ResetHeightTeachingFinished", [&] {
        // The name is asked of the editor again now, not kept from the start, so the object
        // reloaded is the one being edited when the wizard ends.
        const QString name = QString::fromStdString(GetObjectName(static_cast<ObjectType>(m_resetHeightType)));
        switch (m_resetHeightType) {
        case SCELL_TYPE:
            mdlFGCell::ReloadSC(name);
            mdlFGCell::LoadSC(name);
            break;
        case MCELL_TYPE:
            mdlFGMCell::ReloadMC(name);
            mdlFGMCell::LoadMC(name);
            break;
        case TRAY_TYPE:
            mdlFGTray::ReloadTray(name);
            mdlFGTray::LoadTray(name);
            break;
        // The bonder's refresh takes no name, so the empty one found above does not matter.
        case BONDER_TYPE: mdlSetupBonder::RefreshBonder(); break;
        default: break;
        }
    });
}

// ---- mdlAlignTest

std::string UnitStarters::GetSelectedObjectName(ObjectType kind)
{
    std::string name;
    trapErrors("mdlAlignTest.GetSelectedObjectName", [&] {
        TeachEditors& edited = m_frame.teach().editedObjects();
        // A site yields the name of its single cell, to which alignTestName can add the site's
        // own; a die carrier yields the name of the edited die.
        switch (kind) {
        case DIE_TYPE:
        case DIE_CARRIER_TYPE: name = nameOf(edited.GetEditedDie(), "IDie.Name"); break;
        case SCELL_TYPE:
        case SITE_TYPE: name = nameOf(edited.GetEditedSC(), "ISC.Name"); break;
        case MCELL_TYPE: name = nameOf(edited.GetEditedMC(), "IMC.Name"); break;
        default: break;
        }
    });
    return name;
}

void UnitStarters::TestAlignSelected(ObjectType kind, const std::string& functionName, const std::string& extra)
{
    trapErrors("mdlAlignTest.TestAlignSelected", [&] {
        const std::string name = alignTestName(kind, GetSelectedObjectName(kind), extra);
        check(controller().TestAlign(comrt::Bstr(name).get(), kind, comrt::Bstr(functionName).get()),
              "IAppController.TestAlign");
    });
}

}  // namespace telvaro
