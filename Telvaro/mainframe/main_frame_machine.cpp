// The machine's start state after a login (initMachine), the I/O board family of the
// hardware devices (CheckNILogic) and the System init menu kept in line with the jog
// panel's axis set.

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "motion/movement.h"
#include "shell/device_ids.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/work_area.h"

#include "comrt/variant.h"
#include "win/clock.h"

#include <QString>

#include <vector>

namespace telvaro {

namespace {

constexpr const char* kNationalInstruments = "National Instruments";
constexpr const char* kNationalInstrumentsMX = "National Instruments MX";
constexpr int32_t kEffectorWait = 5000;   // ms
constexpr int32_t kWaferInitWait = 100000;  // ms

std::string parameterText(IParameter* parameter)
{
    comrt::Bstr value;
    check(parameter->get_Val(value.put()), "IParameter::Val");
    return value.utf8();
}

bool containsNoCase(const std::string& text, const char* part)
{
    return QString::fromUtf8(text.c_str()).contains(QLatin1String(part), Qt::CaseInsensitive);
}

bool effBusy(IEff* eff)
{
    return flag(eff, &IEff::isBusy, "IEff::isBusy");
}

// A head without a tool object is an error here, whereas a tool with an empty name is returned as
// an empty string, which initMachine accepts.
std::string toolName()
{
    required(g_BHead, "g_BHead");
    comrt::ComPtr<IPUpTool> tool;
    check(g_BHead->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
    required(tool, "IBHead::PickUpTool");
    comrt::Bstr name;
    check(tool->get_ToolName(name.put()), "IPUpTool::ToolName");
    return name.utf8();
}

comrt::ComPtr<IAxis> currentTAxis()
{
    required(g_BHead, "g_BHead");
    comrt::ComPtr<IAxis> axis;
    check(g_BHead->get_CurrentTAxis(axis.put()), "IBHead::CurrentTAxis");
    required(axis, "IBHead::CurrentTAxis");
    return axis;
}

}  // namespace

bool MainFrame::dispensingMachine()
{
    return flag(g_Equipment.get(), &IEquipment::get_DispensingMachine, "IEquipment::DispensingMachine");
}

// Runs the numbered stages in order, and an error in one is shown and skips those after it.
// InitAxis and InitWafer only decide which device starts moving in stage 11; views, camera, units,
// effectors and menus are set for every login.
void MainFrame::initMachine(bool InitAxis, bool InitWafer)
{
    place("initMachine(" + std::to_string(int(InitAxis)) + "," + std::to_string(int(InitWafer)) + ")");
    try {
        required(g_Equipment, "g_Equipment");
        required(g_Bonder, "g_Bonder");
        IEquipment* equipment = g_Equipment.get();

        // 1
        DoEvents();
        ShowView(kViewNone);
        HideAllViews();

        // 2
        CheckNILogic(bonderParameter("NI Logic") == "MX" ? kNationalInstrumentsMX : kNationalInstruments);

        // 3
        if (dispensingMachine()) {
            m_CurrentYAxis = AX_YWH;
            if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Ywh"));
        } else {
            m_CurrentYAxis = AX_Y;
            if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
        }
        m_CurrentCamera = CAMERA_DLC;
        required(g_UnitConverter, "g_UnitConverter");
        // Lengths start in millimetres: 1.0 is the same factor the "mm" button sets when it
        // switches back from inches.
        check(g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, 1.0), "IUnitConverter::setScaleFactor");
        required(m_DLC, "m_DLC");
        check(m_DLC->put_Magnification(CMAG_HIGH), "IDLC::Magnification");
        SetActiveCamera(CAMERA_DLC, true);
        m_SlowJog = true;
        m_ProductionRunning = false;

        // 4
        if (m_machine) m_machine->showProgramOverlay(!g_VisionEnabled);

        // 5
        AxisPollingTimer.setInterval(50);

        // 6
        const std::string tool = toolName();
        // This effector may be absent and is then passed over, whereas the ultrasonic vacuum below
        // must exist.
        if (comrt::ComPtr<IEff> ims = effector(LLD_O_EFF_THETA_IMS_DISABLE)) {
            check(ims->Wt(kEffectorWait), "IEff::Wt");
            // An effector still busy after the wait is left as it is, without an error, and the
            // start goes on.
            if (!effBusy(ims.get())) check(ims->put_Val(1.0), "IEff::Val");
        }
        {
            comrt::ComPtr<IEff> vacuum = effector(LLD_O_EFF_US_VACUUM);
            required(vacuum, "LLD_O_EFF_US_VACUUM");
            check(vacuum->Wt(kEffectorWait), "IEff::Wt");
            if (!effBusy(vacuum.get())) {
                VARIANT_BOOL accepted = VARIANT_FALSE;
                // An exact, case-sensitive match. It selects the vacuum's state and also which
                // scale factor parameter is read below.
                const bool ultrasonic = tool == "Ultrasonic";
                if (ultrasonic) {
                    check(vacuum->on(&accepted), "IEff::on");
                    // Only the ultrasonic tool chooses the theta axis here; with other tools the
                    // head keeps the one it has.
                    check(g_BHead->SetCurrentTAxis(bonderParameter("Ultrasonic") == "Closed Loop Theta" ? VARIANT_TRUE
                                                                                                       : VARIANT_FALSE),
                          "IBHead::SetCurrentTAxis");
                } else {
                    check(vacuum->off(&accepted), "IEff::off");
                }
                const std::string sf = bonderParameter(ultrasonic ? "US Theta SF" : "Regular Theta SF");
                // Must follow SetCurrentTAxis, because currentTAxis() asks the head again and the
                // factor has to land on the axis just chosen.
                check(currentTAxis()->put_SF(val(QString::fromUtf8(sf.c_str()))), "IAxis::SF");
            }
        }

        // 7
        if (m_machine) m_machine->setBusyPointer(true);
        // The conveyor's axis, on a machine that loads its boards with one; one that loads
        // them by hand initialises none. (The controller's own answer needs a current
        // application, which the server has none of at login.)
        if (g_Bonder) {
            VARIANT_BOOL conveyor = VARIANT_FALSE;
            check(g_Bonder->get_IsMTSExist(&conveyor), "IBonder::IsMTSExist");
            if (conveyor != VARIANT_FALSE) g_Movement().InitMTS();
        }

        // 8
        m_InitAxesRequested = InitAxis;
        // Both requests are stored before stage 11 starts any initialisation, so they are in place
        // for whatever runs while the devices move.
        m_InitWaferRequested = InitWafer;

        // 9: the holder sensor reads on when no tool sits in it.
        if (InitAxis || InitWafer) {
            // Compared in upper case, so "Empty Tool" counts as empty too. A tool without a name
            // also skips the sensor check.
            if (!tool.empty() && QString::fromUtf8(tool.c_str()).toUpper() != QLatin1String("EMPTY TOOL")) {
                comrt::ComPtr<ISen> holder = sensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
                if (flag(holder.get(), &ISen::isOn, "ISen::isOn"))
                    dialogs().message(QString::fromLatin1(kToolHolderText), MsgButtons::OkOnly, {}, MsgIcon::Information);
            }
        }

        // 10
        switchMotorStopOn(m_config.get());

        // 11
        if (InitAxis) {
            // InitAxis takes precedence: when both arguments are true only the head is started
            // here, and the wafer branch below is not entered. This flag is set before initAxes so
            // that it already holds if an event arrives during the call.
            m_WaferInitAfterAxes = true;
            required(m_pHead, "m_pHead");
            check(m_pHead->initAxes(), "IBHead::initAxes");
            if (!g_VisionEnabled) {
                place("m_SimCamera.Init(pctSimAppHandler,pctVideo,False)");
                // Without vision the simulated camera needs the head's X and Y travel; the wafer
                // table's travel is used when its axes are selected.
                initSimCamera(false, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
            }
        } else if (InitWafer) {
            required(m_WaferDevice, "m_WaferDevice");
            VARIANT_BOOL done = VARIANT_FALSE;
            check(m_WaferDevice->init(&done), "IWaferDevice::init");
            // A refused initialisation counts as a pending error, which the operator acknowledges
            // through AgreeError.
            m_ErrorPending = !isTrue(done);
            // Events are handled before each wait to keep the window alive. The loop ends when the
            // device reports that it no longer moves, or when a call fails.
            while (flag(m_WaferDevice.get(), &IWaferDevice::get_isMoving, "IWaferDevice::isMoving")) {
                DoEvents();
                check(m_WaferDevice->Wt(kWaferInitWait), "IWaferDevice::Wt");
            }
        }

        // 12
        if (dispensingMachine() && m_machine) m_machine->setButtonMenuEntryEnabled(kMachToolbar, "Head", "Wafer", false);
        // The subsystem button is how the wafer table's axes are chosen (and with them the
        // die page's wafer buttons and the wafer's System init entry), on every model.
        m_controls.setButtonEnabled(kMachToolbar, "Head", true);
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.initMachine");
    }
    // Without a head initialisation no event will come back for the pointer: the login
    // leaves it at the default.
    if (!InitAxis && m_machine) m_machine->setBusyPointer(false);
}

// Brings the "Board Vendor" of hardware effectors and sensors into line with sVendor. Both passes
// share the relabel lambda, which changes only entries that already name a National Instruments
// board.
void MainFrame::CheckNILogic(const std::string& sVendor)
{
    required(m_config, "IEquipment::LLDConfig");
    const auto relabel = [&](enLLDObj id, comrt::ComPtr<IParams> params, bool saveList) {
        required(params, "GeneralParList");
        comrt::ComPtr<IParameter> vendor;
        const comrt::Bstr key("Board Vendor");
        check(params->Find(key.get(), vendor.put()), "IParams::Find");
        // A device switched to hardware in this session still runs its simulated twin,
        // which names no board: nothing to relabel until the restart.
        if (!vendor) return;
        const std::string text = parameterText(vendor.get());
        // With sVendor "National Instruments", an entry "National Instruments MX" is rewritten, an
        // equal entry is left alone, and so is one naming another maker. Returning here also
        // avoids saving devices that did not change.
        if (!containsNoCase(text, kNationalInstruments) || text == sVendor) return;
        const comrt::Bstr value(sVendor);
        check(vendor->put_Val(value.get()), "IParameter::Val");
        // Sensors also save their own parameter list; effectors pass false and rely on the
        // configurator's save alone. Both saves come after the new value is set.
        if (saveList) check(params->Save(), "IParams::Save");
        check(m_config->Save(id), "ILLDConfigurator::Save");
    };
    comrt::Variant effectors;
    check(m_config->GetAllEffectorsID(effectors.put()), "ILLDConfigurator::GetAllEffectorsID");
    for (int32_t raw : deviceIds(*effectors.get())) {
        const auto id = static_cast<enLLDObj>(raw);
        // Simulated devices are passed over before their object is even fetched.
        if (!isHardware(id)) continue;
        comrt::ComPtr<IEff> eff = effector(id);
        required(eff, "ILLDConfigurator::getEffector");
        comrt::ComPtr<IParams> params;
        check(eff->get_GeneralParList(params.put()), "IEff::GeneralParList");
        relabel(id, params, false);
    }
    comrt::Variant sensors;
    check(m_config->GetAllSensorsID(sensors.put()), "ILLDConfigurator::GetAllSensorsID");
    for (int32_t raw : deviceIds(*sensors.get())) {
        const auto id = static_cast<enLLDObj>(raw);
        if (!isHardware(id)) continue;
        comrt::ComPtr<ISen> sen = sensor(id);
        required(sen, "ILLDConfigurator::getSensor");
        comrt::ComPtr<IParams> params;
        check(sen->get_GeneralParList(params.put()), "ISen::GeneralParList");
        relabel(id, params, true);
    }
}

// Reads AxesMode, so callers must set the mode first. Mode 1 offers the wafer entries; modes 0 and
// 2 both offer the head entries.
void MainFrame::EnableAxisInitMenus()
{
    if (AxesMode == 1) {
        for (const char* menu : {"mnuAllAxes", "mnuHeadXAxis", "mnuHeadYAxis", "mnuHeadTAxis", "mnuPUTableAxis", "mnuWHAxis"})
            m_controls.setEnabled(menu, false);
        m_controls.setEnabled("mnuWaferAxes", true);
        // Enabled only where the cassette handler is in use; otherwise the entry keeps the state
        // it had.
        if (cassetteHandlerEnabled()) m_controls.setEnabled("mnuWaferCassetteAxes", true);
        return;
    }
    for (const char* menu : {"mnuAllAxes", "mnuHeadXAxis", "mnuHeadYAxis", "mnuHeadTAxis"})
        m_controls.setEnabled(menu, true);
    // On a TPelsira machine the pick-up table and WH entries stay disabled even in the head modes.
    const bool tables = !flag(g_Equipment.get(), &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine");
    m_controls.setEnabled("mnuPUTableAxis", tables);
    m_controls.setEnabled("mnuWHAxis", tables);
    m_controls.setEnabled("mnuWaferAxes", false);
    m_controls.setEnabled("mnuWaferCassetteAxes", false);
}

void MainFrame::UpdateInitWCmnu(bool enabled)
{
    // The mode test keeps a late call from the listener from enabling an entry that
    // EnableAxisInitMenus has disabled for the head or the conveyor.
    if (g_WCH && AxesMode == 1) m_controls.setEnabled("mnuWaferCassetteAxes", enabled);
}

}  // namespace telvaro
