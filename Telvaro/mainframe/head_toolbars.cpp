// The head toolbars: measuring a height, purging the dispenser, the pick-up and work-holder
// vacuums (the stretcher or the elevator in the wafer or conveyor set), theta alignment and
// the jog cross's centre, a reel feeder's index and the tool menus (Toolbar2); the head's Y
// to mid travel or the wafer device to its ejector (Toolbar3). Also the switch that makes
// the wafer system, the waffle and gel-pack system, or both, the hardware the server
// drives after its next start.

#include "comrt/variant.h"
#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

namespace telvaro {

namespace {

// The effector is checked before the call because the next line dereferences it; member is the
// field's name, passed along for the error.
void setValue(const comrt::ComPtr<IEff>& eff, double value, std::string_view member)
{
    required(eff, member);
    check(eff->put_Val(value), "IEff::Val");
}

// The pick-up system switch's devices and the first line of its message.
constexpr enLLDObj kWaferDevices[] = {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T,
                                      LLD_O_EFF_WAFER_EJECTOR, LLD_O_EFF_WAFER_STRETCHER};
// The subset of kWaferDevices that SelectPickupSystem can stop: stop() asks the configurator for
// an axis, so the ejector and stretcher effectors must stay out of this list.
constexpr enLLDObj kWaferAxes[] = {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T};

}  // namespace

// Chooses the action by button key, and for shared buttons by caption as well; an unknown key does
// nothing. Without m_machine, pressed is false, so "PU Vac." and "WH Vac." write 0.0, while the
// stretcher and elevator, whose sense is reversed, write 1.0.
void MainFrame::Toolbar2_ButtonClick(std::string_view key)
{
    trappedMainFrame("Toolbar2_ButtonClick", [&] {
        // Caption and pressed state are read once, before any branch changes the caption or lets
        // pending events run, so the whole click acts on what the user saw.
        const std::string caption = m_controls.buttonCaption(kToolbar2, key);
        const bool pressed = m_machine && m_machine->buttonChecked(kToolbar2, key);
        if (key == "Height") {
            required(m_AppController, "m_AppController");
            check(m_AppController->measureZHeight(HM_Z), "IAppController::measureZHeight");
        } else if (key == "PickupTool") {
            // The lists are rebuilt on each click, before the menu opens, so a tool change since
            // the last click is reflected.
            FillToolMenus();
            if (m_machine) m_machine->popupToolMenu();
        } else if (key == "Purge") {
            required(g_BHead, "g_BHead");
            // The click toggles on the caption: "Purge" starts purging, and effectorEvent then
            // turns the caption to "Off" when the pressure effector reports on, which sends the
            // next click to the other branch.
            if (caption == "Purge") {
                // The caption follows the pressure effector's own event.
                DoEvents();
                check(g_BHead->purgeDispenser(), "IBHead::purgeDispenser");
            } else {
                // Here the caption is reset before the server call, without waiting for the
                // effector's off event; DoEvents lets the button repaint first.
                m_controls.setButtonCaption(kToolbar2, key, "Purge");
                m_controls.setButtonToolTip(kToolbar2, key, "Purge");
                DoEvents();
                check(g_BHead->purgeDispenserOff(), "IBHead::purgeDispenserOff");
            }
        } else if (key == "PU Vac.") {
            // The stretcher and the elevator are pressed while their effector is off.
            if (caption == "PU Vac.")
                setValue(m_effPUVac, pressed ? 1.0 : 0.0, "m_effPUVac");
            else if (caption == "Stretcher")
                setValue(m_Stretcher, pressed ? 0.0 : 1.0, "m_Stretcher");
            else if (caption == "Elevator")
                setValue(m_Elevator, pressed ? 0.0 : 1.0, "m_Elevator");
        } else if (key == "WH Vac.") {
            setValue(m_effWHVac, pressed ? 1.0 : 0.0, "m_effWHVac");
        } else if (key == "Theta") {
            // The axes toggle is disabled before the alignment starts and is still disabled when
            // this handler returns.
            m_controls.setEnabled("cmdToggleMoveAxes", false);
            required(m_AppController, "m_AppController");
            check(m_AppController->Align(comrt::Bstr("").get(), comrt::Bstr("").get(), THETA_AL_TYPE, m_CurrentYAxis),
                  "IAppController::Align");
        } else if (key == "Center") {
            m_controls.setEnabled("cmdToggleMoveAxes", false);
            required(m_AppController, "m_AppController");
            check(m_AppController->DefineRefPoint2Pt(comrt::Bstr("").get(), comrt::Bstr("").get(), CENTER_RP_TYPE,
                                                     m_CurrentYAxis),
                  "IAppController::DefineRefPoint2Pt");
        }
    });
}

// The entry's key goes unchanged to the bonder as the feeder's name, so menu keys must match the
// names it knows. The call can succeed and still yield no device, hence the separate check on
// feeder. Unlike the button clicks, nothing is trapped here.
void MainFrame::Toolbar2_ButtonMenuClick(std::string_view entryKey)
{
    required(g_Bonder, "g_Bonder");
    comrt::ComPtr<IReelFeederDevice> feeder;
    check(g_Bonder->get_ReelFeederDevice(comrt::Bstr(entryKey).get(), feeder.put()), "IBonder::ReelFeederDevice");
    required(feeder, "IBonder::ReelFeederDevice");
    check(feeder->Index(), "IReelFeederDevice::Index");
}

// The button keeps its key while its caption changes with the setup, so the caption decides
// between the head move and the wafer move.
void MainFrame::Toolbar3_ButtonClick(std::string_view key)
{
    trappedMainFrame("Toolbar3_ButtonClick", [&] {
        if (key != "Y Head Center") return;
        if (m_controls.buttonCaption(kToolbar3, key) == "Y Head Center") {
            m_teach.MoveHeadYToMidTravel();
        } else {
            required(m_AppController, "m_AppController");
            check(m_AppController->moveToWaferInjector(), "IAppController::moveToWaferInjector");
        }
    });
}

// Offers the tools that could be picked up next: those held in the tool station plus the empty
// type, without the mounted one, and without ultrasonic tools while ultrasonic is disabled.
void MainFrame::FillToolMenus()
{
    required(g_Bonder, "g_Bonder");
    comrt::ComPtr<ISetEnumeration> tools;
    check(g_Bonder->getTools(TOOL_TYPE_ALL, tools.put()), "IBonder::getTools");
    comrt::ComPtr<IBHead> head;
    check(g_Bonder->get_Head(head.put()), "IBonder::Head");
    required(head, "IBonder::Head");
    comrt::ComPtr<IToolStation> station;
    // A null station is not an error yet: it is needed only for tools that are not of the empty
    // type, and the loop checks it there.
    check(head->get_ToolStation(station.put()), "IBHead::ToolStation");
    if (m_machine) m_machine->unloadToolLists();
    required(tools, "IBonder::getTools");
    // The PickupTool button's caption serves as the name of the mounted tool, so it has to match
    // ITool::Name exactly for that tool to be left out.
    const std::string mounted = m_controls.buttonCaption(kToolbar2, "PickupTool");
    const bool ultrasonic = flag(g_Bonder.get(), &IBonder::get_UltrasonicEnable, "IBonder::UltrasonicEnable");
    int32_t total = 0;
    check(tools->get_Count(&total), "ISetEnumeration::Count");
    // Counts offered tools separately from i so the menu has no gaps: with tools A, B, C all held
    // and A mounted, B gets element 0 and C element 1.
    int count = 0;
    for (int32_t i = 0; i < total; ++i) {
        comrt::Variant item;
        check(tools->Item(*comrt::Variant::i4(i).get(), item.get()), "ISetEnumeration::Item");
        // Entries that are not objects are skipped, but an object that is not an ITool is reported
        // as an error by the check below.
        if (item.get()->vt != VT_DISPATCH || !item.get()->pdispVal) continue;
        comrt::ComPtr<ITool> tool;
        check(item.get()->pdispVal->QueryInterface(ITool::iid, tool.putVoid()), "ITool");
        comrt::Bstr name;
        check(tool->get_Name(name.put()), "ITool::Name");
        ToolType type = TOOL_TYPE_ANY;
        check(tool->get_Type(&type), "ITool::Type");
        // The empty type counts as held without asking the station.
        bool held = type == TOOL_TYPE_EMPTY;
        if (!held) {
            required(station, "IBHead::ToolStation");
            VARIANT_BOOL exists = VARIANT_FALSE;
            check(station->get_isToolExist(name.get(), &exists), "IToolStation::isToolExist");
            held = isTrue(exists);
        }
        const bool offered = name.utf8() != mounted && held && !(type == TOOL_TYPE_ULTRASONIC && !ultrasonic);
        if (!offered) continue;
        if (m_machine) m_machine->setToolListCaption(count, qtext(name.utf8()));
        ++count;
    }
}

// Takes 0 for wafer, 1 for waffle and gel-pack, 2 for both; other numbers are ignored. Devices are
// rebound and saved one by one, with no rollback of those already saved if a later call fails.
void MainFrame::SelectPickupSystem(int system)
{
    place("SelectPickupSystem(" + std::to_string(system) + ")");
    if (system < 0 || system > 2) return;
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    required(config, "IEquipment::LLDConfig");
    // Kills the axis's motion and clears its initialised state. It runs before bind, while the
    // axis still has its old type.
    const auto stop = [&](enLLDObj id) {
        comrt::ComPtr<IAxis> axis;
        check(config->getAxis(id, axis.put()), "ILLDConfigurator::getAxis");
        required(axis, "ILLDConfigurator::getAxis");
        VARIANT_BOOL killed = VARIANT_FALSE;
        check(axis->motKill(&killed), "IAxis::motKill");
        check(axis->setInit(VARIANT_FALSE), "IAxis::setInit");
    };
    // Save takes only the id, so the new type must be set first.
    const auto bind = [&](enLLDObj id, enLLDObjType type) {
        check(config->put_ObjectType(id, type), "ILLDConfigurator::ObjectType");
        check(config->Save(id), "ILLDConfigurator::Save");
    };
    QString first;
    switch (system) {
    // Only the axis that becomes simulated is stopped; the wafer devices turning to hardware need
    // no stop.
    case 0:
        stop(LLD_O_AXIS_PU_Y);
        bind(LLD_O_AXIS_PU_Y, LLD_OT_SIMULATED);
        for (enLLDObj id : kWaferDevices)
            bind(id, LLD_OT_HARDWARE);
        first = QStringLiteral("Wafer system becomes active.");
        break;
    case 1:
        for (enLLDObj id : kWaferAxes) {
            stop(id);
            bind(id, LLD_OT_SIMULATED);
        }
        // These two are effectors, so they are rebound without stop().
        bind(LLD_O_EFF_WAFER_EJECTOR, LLD_OT_SIMULATED);
        bind(LLD_O_EFF_WAFER_STRETCHER, LLD_OT_SIMULATED);
        bind(LLD_O_AXIS_PU_Y, LLD_OT_HARDWARE);
        first = QStringLiteral("Waffle\\GelPack system becomes active.");
        break;
    // Only 2 reaches this after the range check. Nothing becomes simulated, so nothing is stopped.
    default:
        bind(LLD_O_AXIS_PU_Y, LLD_OT_HARDWARE);
        for (enLLDObj id : kWaferDevices)
            bind(id, LLD_OT_HARDWARE);
        first = QStringLiteral("Both Waffle\\GelPack and Wafer systems become active.");
        break;
    }
    // Comes after the last Save, so the message appears once the whole selection is stored.
    dialogs().message(first + QStringLiteral("\nThe changes will be applied after Telvaro restart"),
                      MsgButtons::OkOnly);
}

}  // namespace telvaro
