// The "System init" commands of the main window's "User" menu: all head axes through the
// bond head, one axis, the wafer table or the wafer cassette elevator through the movement
// class, each binding the jog panel's axis widgets again where the axis may have changed.

#include "mainframe/main_frame.h"

#include "comrt/variant.h"

#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "shell/dialog_service.h"
#include "config/setup_grid_modules.h"
#include "shell/globals.h"

#include <QString>

namespace telvaro {

namespace {

// The pointer shown while a command runs; the default again when it ends or fails.
class BusyPointer {
public:
    BusyPointer(MachineControls* controls, bool busy) : m_controls(controls)
    {
        if (m_controls) m_controls->setBusyPointer(busy);
    }
    ~BusyPointer()
    {
        if (m_controls) m_controls->setBusyPointer(false);
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    MachineControls* m_controls;
};

}  // namespace

void MainFrame::mnuAllAxes_Click()
{
    if (m_machine) m_machine->setBusyPointer(true);
    try {
        required(m_pHead, "m_pHead");
        comrt::ComPtr<IPUpTool> tool;
        check(m_pHead->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
        required(tool, "IBHead::PickUpTool");
        comrt::Bstr name;
        check(tool->get_ToolName(name.put()), "IPUpTool::ToolName");
        const QString toolName = QString::fromStdString(name.utf8());
        if (!toolName.isEmpty() && toolName.compare(QStringLiteral("EMPTY TOOL"), Qt::CaseInsensitive) != 0) {
            comrt::ComPtr<ISen> holder = sensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
            if (holder && flag(holder.get(), &ISen::isOn, "ISen::isOn"))
                dialogs().message(QStringLiteral("Pickup tool holder sensor is OFF. Please insert PU tool before continue!"),
                                  MsgButtons::OkOnly, {}, MsgIcon::Information);
        }
        m_WaferInitAfterAxes = false;
        // The head initialises on its own thread and reports the end by its events, whose
        // handlers put the pointer back. A refusal (the head is busy) brings no event.
        const HRESULT started = m_pHead->initAxes();
        if (FAILED(started) && m_machine) m_machine->setBusyPointer(false);
        check(started, "IBHead::initAxes");
        if (!g_VisionEnabled) {
            place("m_SimCamera.Init(pctSimAppHandler,pctVideo,False)");
            initSimCamera(false, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
        }
        g_Movement().InitMTS();
    } catch (...) {
        if (m_machine) m_machine->setBusyPointer(false);
        throw;
    }
}

bool MainFrame::SystemInitMenu_Click(std::string_view menu)
{
    static constexpr struct {
        const char* menu;
        int32_t slot;
        bool wait;
        bool hourglass;
    } kAxisMenus[] = {{"mnuWHAxis", AX_YWH, true, true},    {"mnuPUTableAxis", AX_YPU, true, false},
                      {"mnuHeadXAxis", AX_X, false, true},  {"mnuHeadYAxis", AX_Y, true, true},
                      {"mnuHeadZAxis", AX_Z, true, true},   {"mnuHeadTAxis", AX_THETA, true, true},
                      {"mnuHeadFocusAxis", AX_FOCUS, true, true}};
    if (menu == "mnuAllAxes") {
        mnuAllAxes_Click();
        return true;
    }
    for (const auto& entry : kAxisMenus) {
        if (menu != entry.menu) continue;
        BusyPointer pointer(m_machine, entry.hourglass);
        g_Movement().InitAxis(entry.slot, entry.wait);
        // Only the initialised axis's widget is bound again: the Z widget may stand for the
        // cassette elevator while the focus is initialised.
        if (entry.slot == AX_Z && m_machine)
            m_machine->axisWidgetInit("ctlZ", g_Movement().GetAxisInfo(AX_Z)->Axis, QStringLiteral("Z"));
        if (entry.slot == AX_FOCUS && m_machine)
            m_machine->axisWidgetInit("ctlFocus", g_Movement().GetAxisInfo(AX_FOCUS)->Axis, QStringLiteral("Focus"));
        if (entry.slot == AX_THETA) bindThetaWidget(g_Movement().GetAxisInfo(AX_THETA)->Axis);
        if (entry.slot == AX_FOCUS && !m_InitAxesRequested && !isSimulated(LLD_O_AXIS_HEAD_Y) &&
            flag(g_Equipment.get(), &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine")) {
            required(m_pHead, "m_pHead");
            check(m_pHead->initSimAxes(), "IBHead::initSimAxes");
        }
        return true;
    }
    if (menu == "mnuWaferAxes") {
        {
            BusyPointer pointer(m_machine, true);
            g_Movement().InitWafer();
            SelectWaferAxes();
            m_controls.setButtonCaption(kMachToolbar, "Head", "Wafer");
        }
        place("ctlMachine.RefreshBonder");
        mdlSetupBonder::RefreshBonder();
        return true;
    }
    if (menu == "mnuWaferCassetteAxes") {
        mnuWaferCassetteAxes_Click();
        return true;
    }
    return false;
}

void MainFrame::mnuWaferCassetteAxes_Click()
{
    g_Movement().InitWCHElevator();
    if (m_machine) m_machine->setBusyPointer(false);
    SelectWaferAxes();
    place("ctlMachine.RefreshBonder");
    mdlSetupBonder::RefreshBonder();
}

}  // namespace telvaro
