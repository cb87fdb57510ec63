// The main window's handlers of its effectors' and its pickup-system sensor's events: the
// head toolbar's vacuum, stretcher, elevator and purge buttons follow their devices, the
// cover-protection override freezes and releases the whole work frame, and the sensor
// switches the machine's pickup system.

#include "mainframe/main_frame.h"

#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "mainframe/wizard_panel.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"

namespace telvaro {

namespace {

constexpr std::string_view kVacuumKey = "PU Vac.";

// The main menus the override disables while it is on.
constexpr const char* kFrozenMenus[] = {"mnuUser",        "mnuProd",         "mnuWndProgr", "mnuOpt",
                                        "mnuConfigParams", "mnuWndUtils",    "mnuWnd3Dview", "mnuLLDConfig",
                                        "mnuDevices",     "mnuMachine",      "mnuWndMntnDiag"};

}  // namespace

void MainFrame::effectorEvent(EventSource source, std::string_view event)
{
    const bool on = event == "EffectorOn";
    if (!on && event != "EffectorOff") return;
    // The shared button stands for the device its caption names; the stretcher and the
    // elevator press it while they are off.
    const auto vacuumButton = [&](std::string_view caption, bool pressed) {
        if (m_controls.buttonCaption(kToolbar2, kVacuumKey) != caption) return;
        if (m_machine) m_machine->setButtonChecked(kToolbar2, kVacuumKey, pressed);
    };
    switch (source) {
    case EventSource::PUVac:
        vacuumButton("PU Vac.", on);
        break;
    case EventSource::WHVac:
        if (m_machine) m_machine->setButtonChecked(kToolbar2, "WH Vac.", on);
        break;
    case EventSource::Stretcher:
        vacuumButton("Stretcher", !on);
        break;
    case EventSource::Elevator:
        vacuumButton("Elevator", !on);
        break;
    case EventSource::PressureActivate:
        // The caption names what a click does next.
        m_controls.setButtonCaption(kToolbar2, "Purge", on ? "Off" : "Purge");
        m_controls.setButtonToolTip(kToolbar2, "Purge", on ? "Purge Off" : "Purge On");
        break;
    case EventSource::CoverProtectionOverwrite:
        if (on)
            m_effCoverProtectionOverwrite_EffectorOn();
        else
            m_effCoverProtectionOverwrite_EffectorOff();
        break;
    default:
        break;
    }
}

void MainFrame::freezeUnitsButtons(bool bFreeze)
{
    for (const ToolbarDef& bar : mainToolbars()) {
        if (bar.name != kMachToolbar) continue;
        for (const ToolButtonDef& button : bar.buttons)
            if (button.key == "mm") FreezeControl(m_controls.buttonObject(bar.name, button.key), bFreeze);
    }
}

void MainFrame::m_effCoverProtectionOverwrite_EffectorOn()
{
    // A repeated switch-on would save the frozen state as the one to restore.
    if (m_OverrideFrozen) return;
    m_OverrideFrozen = true;
    ShowView(kViewHidden);
    m_controls.addLogMessage("Work frame Freeze", 0);
    m_controls.addLogMessage("For Unfreeze - turn InterLock Override OFF", 0);
    EnableAxesControls(false);
    FreezeAxes(true);
    FreezeIlluminationControls(true);
    FreezeCameraControls(true);
    FreezeJogButtons(true);
    FreezeToolbars(true);
    freezeUnitsButtons(true);
    if (WizardPanelControls* wizard = m_wizard->controls()) {
        for (size_t i = 0; i < m_SavedWizardButtons.size(); ++i) {
            m_SavedWizardButtons[i] = wizard->visible(kWizardButtons[i]);
            wizard->setVisible(kWizardButtons[i], false);
        }
    }
    SetWizardsButtonsEnabled(false);
    m_wizard->ArrangeWizardButtons();
    for (const char* menu : kFrozenMenus)
        m_controls.setEnabled(menu, false);
}

void MainFrame::m_effCoverProtectionOverwrite_EffectorOff()
{
    // Only what the override froze is released (the effector also reports its start value).
    if (!m_OverrideFrozen) return;
    m_OverrideFrozen = false;
    ShowPreviousView();
    EnableAxesControls(true);
    FreezeAxes(false);
    FreezeIlluminationControls(false);
    FreezeCameraControls(false);
    FreezeJogButtons(false);
    FreezeToolbars(false);
    freezeUnitsButtons(false);
    // The up-looking camera has no magnification to switch.
    if (m_controls.buttonCaption(kCamToolbar, "Camera") == "ULC") m_controls.setButtonEnabled(kCamToolbar, "Mag", false);
    SetWizardsButtonsEnabled(true);
    if (WizardPanelControls* wizard = m_wizard->controls()) {
        for (size_t i = 0; i < m_SavedWizardButtons.size(); ++i)
            wizard->setVisible(kWizardButtons[i], m_SavedWizardButtons[i]);
    }
    m_wizard->ArrangeWizardButtons();
    // Every menu the override froze comes back, then the logged-in user's rights decide
    // again about the ones bound to a category.
    for (const char* menu : kFrozenMenus)
        m_controls.setEnabled(menu, true);
    UpdateACMLevel(g_UserManager.UserCategory());
    UpdateUIControlsStatusforCategories();
}

void MainFrame::sensorEvent(std::string_view event)
{
    if (event == "SensorOn") {
        if (isHardware(LLD_O_AXIS_WAFER_X)) SelectPickupSystem(isHardware(LLD_O_AXIS_PU_Y) ? 2 : 0);
    } else if (event == "SensorOff") {
        if (isSimulated(LLD_O_AXIS_WAFER_X)) SelectPickupSystem(1);
    }
}

}  // namespace telvaro
