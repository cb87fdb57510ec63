/*
 * Brings up the main window against the equipment server and routes the server's events to their
 * handlers. StartEquipment fills g_Equipment, g_Bonder and g_AppController, which Form_Load
 * demands before it takes the remaining server objects. Each event source owns one slot in m_sinks
 * and m_subscriptions, filled by subscribe; a sink delivers to serverEvent, which picks the
 * handler by source and event name. The device look-ups depend on m_config, which Form_Load takes
 * midway. releaseServerObjects undoes the subscriptions and references. UpdateACMLevel and
 * UpdateUIControlsStatusforCategories set menus and screens by user category.
 */
#include "mainframe/main_frame.h"

#include "comrt/variant.h"
#include "exchange/rebuild_db.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/machine_screen_hooks.h"
#include "mainframe/main_frame_listener_hooks.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "mainframe/wizard_panel.h"
#include "motion/sim_dl_camera.h"
#include "shell/error_box.h"
#include "grids/fg_listener_steps.h"
#include "shell/globals.h"
#include "shell/authorization.h"
#include "shell/forms.h"
#include "shell/program.h"
#include "shell/user_manager.h"
#include "shell/work_area.h"
#include "widgets/ctl_axis.h"

#include <cstdlib>

namespace telvaro {

bool cassetteHandlerEnabled()
{
    if (!g_WCH) return false;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    return SUCCEEDED(g_WCH->get_WCHEnabled(&enabled)) && isTrue(enabled);
}

// The wizard panel and the hooks are given *this while the window is still under construction, so
// their constructors must not use m_config, m_sinks or m_subscriptions, which are declared later
// and do not exist yet. The timers are wired and the movement host is set only in the body.
MainFrame::MainFrame(MainFrameControls& controls)
    : m_controls(controls),
      m_wizard(std::make_unique<WizardPanel>(*this, controls)),
      m_listenerHooks(std::make_unique<MachineScreenHooks>(*this))
{
    setListenerHooks(m_listenerHooks.get());
    tmrDataTime.setInterval(60000);
    QObject::connect(&tmrDataTime, &FormTimer::timer, &tmrDataTime, [this] { tmrDataTime_Timer(); });
    QObject::connect(&tmrLoad3D, &FormTimer::timer, &tmrLoad3D, [this] { tmrLoad3D_Timer(); });
    AxisPollingTimer.setInterval(1000);
    QObject::connect(&AxisPollingTimer, &FormTimer::timer, &AxisPollingTimer, [this] { AxisPollingTimer_Timer(); });
    // The camera tick reports its own failures, because an exception must not leave a Qt slot and
    // enter the event loop. A RuntimeError is shown as it is; other standard exceptions are shown
    // as number 5.
    QObject::connect(&timerCamera, &FormTimer::timer, &timerCamera, [this] {
        try {
            timerCamera_Timer();
        } catch (const RuntimeError& e) {
            ShowError(e);
        } catch (const std::exception& e) {
            ShowError(5, e.what(), "frmMainFrame.timerCamera_Timer");
        }
    });
    QObject::connect(&TimerVisionControls, &FormTimer::timer, &TimerVisionControls,
                     [this] { TimerVisionControls_Timer(); });
    g_Movement().setHost(this);
}

MainFrame::~MainFrame()
{
    // Hooks that someone else has installed since the constructor ran are left alone. This
    // window's own must be withdrawn here, before m_listenerHooks is destroyed with the other
    // members.
    if (&listenerHooks() == m_listenerHooks.get()) setListenerHooks(nullptr);
    releaseServerObjects();
    // The movement object is reached through a global accessor and can outlive the window, so its
    // host pointer is cleared before this object is gone.
    g_Movement().setHost(nullptr);
    g_Movement().setSimulator(nullptr);
}

// Works in a fixed order: connections end first, then each sink is detached and its slot emptied,
// and only then are the server objects let go, so no connection is left to end on an object
// already released.
void MainFrame::releaseServerObjects()
{
    for (auto& subscription : m_subscriptions)
        subscription.reset();
    for (auto& handle : m_sinks) {
        if (handle.sink) handle.sink->detach();
        handle = {};
    }
    m_AppController = nullptr;
    m_pHead = nullptr;
    m_WaferDevice = nullptr;
    m_Assistent = nullptr;
    m_CheckList = nullptr;
    m_PickUpTool = nullptr;
    m_DLC = nullptr;
    m_Ulc = nullptr;
    m_effPUVac = nullptr;
    m_effWHVac = nullptr;
    m_Stretcher = nullptr;
    m_Elevator = nullptr;
    m_effPressureActivate = nullptr;
    m_effCoverProtectionOverwrite = nullptr;
    m_pSenWPS = nullptr;
    m_Logger = nullptr;
    m_WchEv = nullptr;
    m_effVertIllum = nullptr;
    m_effObliqIllum = nullptr;
    m_ActiveCamera = nullptr;
    m_config = nullptr;
    m_effDisableSolenoids = nullptr;
    m_LiveVideoWin = nullptr;
    // Stopped so that no later tick works on the references just dropped.
    AxisPollingTimer.setEnabled(false);
    timerCamera.setEnabled(false);
    TimerVisionControls.setEnabled(false);
    releaseMovement();
}

bool MainFrame::subscribed(EventSource source) const
{
    return m_subscriptions[static_cast<size_t>(source)].connected();
}

// Replaces whatever the slot held: the old connection ends and its sink is detached before member
// takes the new object, so the old object is not released while still connected. An empty object
// just clears the slot. The object is taken by value, which lets callers pass a global such as
// g_BHead and keep it. If connecting fails, check throws with member already set, so subscribed(),
// not member, tells whether the events are connected.
template <class I>
void MainFrame::subscribe(EventSource source, comrt::ComPtr<I>& member, comrt::ComPtr<I> object)
{
    const auto i = static_cast<size_t>(source);
    m_subscriptions[i].reset();
    if (m_sinks[i].sink) m_sinks[i].sink->detach();
    m_sinks[i] = {};
    member = std::move(object);
    if (!member) return;
    m_sinks[i] = makeSink(source, this);
    m_subscriptions[i] = comrtqt::EventSubscription(member.get(), eventInterfaceOf(source), m_sinks[i].unknown.get());
    check(m_subscriptions[i].result(), std::string(memberName(source)) + " events");
}

// The template's body is visible only in this source file, so a caller of subscribe<IEff> in
// another one needs this instantiation to link. A further interface type used elsewhere would need
// a line of its own.
template void MainFrame::subscribe<IEff>(EventSource, comrt::ComPtr<IEff>&, comrt::ComPtr<IEff>);

void MainFrame::StartEquipment()
{
    // A second call reuses the existing instance but still runs IEquipment::Start and fetches the
    // bonder and the controller again. Each object goes through a local pointer and reaches its
    // global only after check has passed, so a failed call leaves that global as it was.
    if (!g_Equipment) {
        comrt::ComPtr<IEquipment> equipment;
        check(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, equipment.putVoid()),
                  "CreateObject Equipment");
        g_Equipment = equipment;
    }
    (void)unitConverter();
    check(g_Equipment->Start(), "IEquipment::Start");
    comrt::ComPtr<IBonder> bonder;
    check(g_Equipment->get_Bonder(bonder.put()), "IEquipment::Bonder");
    g_Bonder = bonder;
    comrt::ComPtr<IAppController> controller;
    check(g_Equipment->get_AppController(controller.put()), "IEquipment::AppController");
    g_AppController = controller;
    subscribe(EventSource::AppController, m_AppController, g_AppController);
}

void MainFrame::Form_Load()
{
    // Set before the try, so loaded() answers true even if a step below fails and the window stays
    // partly bound. The steps run strictly in order, and the first exception skips all that
    // follow, subscriptions included.
    m_loaded = true;
    try {
        required(g_Equipment, "g_Equipment");
        required(g_Bonder, "g_Bonder");
        IEquipment* equipment = g_Equipment.get();

        // 1-3
        g_InterfaceUpdating = true;
        m_WizardDepth = 0;
        m_controls.setLogTabVisible(3, false);
        m_controls.setCurrentLogTab(0);
        m_controls.setLogTabEnabled(1, false);
        place("ctlZ.Orientation(1)");
        if (auto* z = dynamic_cast<ctlAxis*>(m_controls.controlObject("ctlZ"))) z->setOrientation(1);

        // 4-5
        g_VisionEnabled = flag(equipment, &IEquipment::get_VisionEnabled, "IEquipment::VisionEnabled");
        g_ControlledBySC = false;
        g_SCConnected = false;
        g_RemoteMode = false;
        m_NewSCLog = true;
        m_NewDebugLog = true;
        m_CarrierErrorSeen = 0;
        g_RestoreDBPending = false;
        checkInterruptedRebuild(nullptr);

        // 6
        if (!flag(equipment, &IEquipment::get_SCEnabled, "IEquipment::SCEnabled")) {
            m_controls.setEnabled("ctlClientConnection", false);
            m_controls.setButtonEnabled(kMachToolbar, "Local", false);
        }

        // 7
        {
            comrt::ComPtr<IParams> params;
            required(g_AppController, "g_AppController");
            check(g_AppController->get_GeneralParList(params.put()), "IAppController::GeneralParList");
            required(params, "IAppController::GeneralParList");
            // The result is tested separately from the call, as Find may succeed without
            // delivering a parameter. Writing "Disabled" brings the server's general parameter in
            // line with g_ControlledBySC, set to false above.
            comrt::ComPtr<IParameter> parameter;
            const comrt::Bstr name("Controlled by SC");
            check(params->Find(name.get(), parameter.put()), "IParams::Find");
            required(parameter, "Controlled by SC");
            const comrt::Bstr value("Disabled");
            check(parameter->put_Val(value.get()), "IParameter::Val");
        }

        // 8
        if (flag(equipment, &IEquipment::get_DispensingMachine, "IEquipment::DispensingMachine")) {
            // Both options are cleared before the load reads them: ULCexists decides the
            // illumination in step 19 and the first camera button after the toolbar layout, and
            // TRSexists decides in LayoutToolbars whether the pickup tool button can be used.
            check(equipment->put_ULCexists(VARIANT_FALSE), "IEquipment::ULCexists");
            check(equipment->put_TRSexists(VARIANT_FALSE), "IEquipment::TRSexists");
            m_controls.setEnabled("mnuTray", false);
        }

        // 9-10
        {
            // The head comes first because the pickup tool in step 11, the yellow light in step 24
            // and the first step of LayoutToolbars all go through g_BHead.
            comrt::ComPtr<IBHead> head;
            check(g_Bonder->get_Head(head.put()), "IBonder::Head");
            g_BHead = head;
            subscribe(EventSource::Head, m_pHead, g_BHead);

            comrt::ComPtr<IWaferDevice> wafer;
            check(g_Bonder->get_WaferDevice(wafer.put()), "IBonder::WaferDevice");
            g_WaferDevice = wafer;
            comrt::ComPtr<IMTS> mts;
            check(equipment->get_MTS(mts.put()), "IEquipment::MTS");
            g_MTS = mts;
            comrt::ComPtr<IWCH> wch;  // may be empty
            check(equipment->get_WCH(wch.put()), "IEquipment::WCH");
            g_WCH = wch;
            subscribe(EventSource::WaferDevice, m_WaferDevice, g_WaferDevice);
        }

        // 11
        {
            comrt::ComPtr<IAssistant> assistant;
            check(equipment->get_Assistant(assistant.put()), "IEquipment::Assistant");
            subscribe(EventSource::Assistant, m_Assistent, assistant);
            comrt::ComPtr<ICheckList> checkList;
            check(equipment->get_CheckList(checkList.put()), "IEquipment::CheckList");
            subscribe(EventSource::CheckList, m_CheckList, checkList);
            comrt::ComPtr<IPUpTool> tool;
            required(g_BHead, "g_BHead");
            check(g_BHead->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
            subscribe(EventSource::PickUpTool, m_PickUpTool, tool);
        }

        // 12
        check(equipment->get_LLDConfig(m_config.put()), "IEquipment::LLDConfig");
        // The helpers effector, sensor, isHardware and isSimulated all work on m_config, the last
        // two without a null test, so none of them may be called before this point.
        required(m_config, "IEquipment::LLDConfig");
        m_effDisableSolenoids = effector(LLD_O_EFF_DISABLE_SOLENOIDS);
        required(m_effDisableSolenoids, "LLD_O_EFF_DISABLE_SOLENOIDS");
        {
            // The call needs accepted as an output, but its value is not examined: only a failing
            // result stops the load here. Step 31 reads the effector back and repeats the request
            // if it still shows 0.
            VARIANT_BOOL accepted = VARIANT_FALSE;
            check(m_effDisableSolenoids->on(&accepted), "IEff::on");
        }

        // 13-15
        place("g_Movement.Init");
        g_Movement().setHost(this);
        // Machine controls are optional: without them the movement class gets null scene nodes and
        // a zero video handle, and the sensor widgets below are skipped. For the displays to be
        // bound, setMachineControls has to be called before Form_Load.
        g_Movement().Init(equipment, &AxisPollingTimer, m_machine ? m_machine->sceneNodes() : nullptr,
                          m_machine ? m_machine->videoHandle() : 0);
        installVideoMouse();
        m_controls.placeOnScreen();
        place("ctlInterLock.Init(LLD_O_SEN_MAIN_MOTOR_STOP)");
        if (m_machine) m_machine->sensorWidgetInit("ctlInterLock", sensor(LLD_O_SEN_MAIN_MOTOR_STOP), true);
        place("ctlPressure.Init(LLD_O_SEN_MAIN_AIR_PRESSURE)");
        if (m_machine) m_machine->sensorWidgetInit("ctlPressure", sensor(LLD_O_SEN_MAIN_AIR_PRESSURE), true);
        m_controls.setToolTip("ctlPressure", "Main Pressure");

        // 16
        {
            comrt::ComPtr<IDLC> dlc;
            check(equipment->get_dlc(dlc.put()), "IEquipment::dlc");
            subscribe(EventSource::DLC, m_DLC, dlc);
            comrt::ComPtr<IULC> ulc;
            check(equipment->get_ULC(ulc.put()), "IEquipment::ULC");
            subscribe(EventSource::ULC, m_Ulc, ulc);
        }

        // 17-18
        m_controls.setEnabled("cmdToggleMoveAxes",
                              !flag(equipment, &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine"));
        m_HeadXHardware = isHardware(LLD_O_AXIS_HEAD_X);
        m_RedLightHardware = isHardware(LLD_O_EFF_ALERT_RED);

        // 19
        if (g_VisionEnabled) {
            if (flag(equipment, &IEquipment::get_ULCexists, "IEquipment::ULCexists")) {
                if (!g_AppController)
                    m_controls.addLogMessage("appcontroller is nothing : can't perform ULC illumination init", 1);
                else
                    check(g_AppController->ULCinitIllumination(), "IAppController::ULCinitIllumination");
            }
            InitCameras(false);
        }

        // 20-21
        tmrDataTime_Timer();
        // The handler has just been called once by hand because the timer first fires after its
        // full interval of 60000 ms; without that call the clock in the menu bar would wait a
        // minute for its first reading.
        tmrDataTime.setEnabled(true);
        m_controls.setVideoTop(350);

        // 22
        subscribe(EventSource::PUVac, m_effPUVac, effector(LLD_O_EFF_PUS_VACUUM));
        // These slots accept an empty pointer: if the look-up yields no effector, subscribe leaves
        // the slot unconnected and the load goes on, unlike the solenoid effector in step 12,
        // which is required.
        subscribe(EventSource::WHVac, m_effWHVac, effector(LLD_O_EFF_WH_VACUUM));
        subscribe(EventSource::Stretcher, m_Stretcher, effector(LLD_O_EFF_WAFER_STRETCHER));
        subscribe(EventSource::Elevator, m_Elevator, effector(LLD_O_EFF_ELEVATOR));
        subscribe(EventSource::PressureActivate, m_effPressureActivate,
                  effector(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE));
        subscribe(EventSource::CoverProtectionOverwrite, m_effCoverProtectionOverwrite,
                  effector(LLD_O_EFF_COVER_PROTECTION_OVERWRITE));

        // 23
        place("btnCoverProtectionOverwrite.Init(On,Off)");
        if (m_machine)
            m_machine->onOffWidgetInit("btnCoverProtectionOverwrite", effector(LLD_O_EFF_COVER_PROTECTION_OVERWRITE),
                                       true, QStringLiteral("On"), QStringLiteral("Off"));
        m_controls.setEnabled("btnCoverProtectionOverwrite", !isSimulated(LLD_O_EFF_COVER_PROTECTION_OVERWRITE));

        // 24-25
        required(g_BHead, "g_BHead");
        check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
        subscribe(EventSource::SenWPS, m_pSenWPS, sensor(LLD_O_SEN_WPS_MOTOR_STOP));

        // 26
        if (bonderParameter("Wafer System Auto Selection") == "True") {
            // The sensor was taken by the subscription just above. Only the automatic selection
            // insists on it; with the parameter at another value an empty sensor does not end the
            // load.
            required(m_pSenWPS, "m_pSenWPS");
            bool detected = flag(m_pSenWPS.get(), &ISen::isOn, "ISen::isOn");
            // "Open" inverts the reading: isOn true becomes detected false, and a simulated wafer
            // X axis then selects system 1. When detected with a hardware wafer X axis, the choice
            // is 2 if LLD_O_AXIS_PU_Y is hardware too, otherwise 0. The remaining combinations,
            // such as detected with a simulated wafer X axis, leave the selection alone.
            if (bonderParameter("Waffle/Wafer Sensor") == "Open") detected = !detected;
            if (detected && isHardware(LLD_O_AXIS_WAFER_X))
                SelectPickupSystem(isHardware(LLD_O_AXIS_PU_Y) ? 2 : 0);
            else if (!detected && isSimulated(LLD_O_AXIS_WAFER_X))
                SelectPickupSystem(1);
        }

        // 27-28
        LayoutToolbars();
        if (!flag(equipment, &IEquipment::get_ULCexists, "IEquipment::ULCexists"))
            m_controls.setFirstButtonEnabled(kCamToolbar, false);

        // 29-30
        m_ProductionRunning = false;
        // The help file in the program's folder ("\\Help\\Telvaro Operation Manual.chm" there).
        g_HelpFile = programFolder() + QStringLiteral("/Help/Telvaro Operation Manual.chm");
        m_controls.finishingTouches();
        LayoutWorkArea();

        // 31
        {
            double value = -1.0;
            check(m_effDisableSolenoids->get_Val(&value), "IEff::Val");
            // Second attempt after step 12: an effector that still reads exactly 0 is switched on
            // again, followed by Wt(5000). Any other value skips both calls.
            if (value == 0.0) {
                VARIANT_BOOL accepted = VARIANT_FALSE;
                check(m_effDisableSolenoids->on(&accepted), "IEff::on");
                check(m_effDisableSolenoids->Wt(5000), "IEff::Wt");
            }
        }

        // 32-35
        comrt::ComPtr<ILog> logger;
        check(equipment->get_Logger(logger.put()), "IEquipment::Logger");
        // The trace folder starts where the menu "Trace File Path " last put it.
        if (logger) {
            // Read before the logger's events are subscribed, so the first message already finds
            // the folder for the trace files. Without a logger the folder keeps its former value
            // and the subscription below stays empty.
            comrt::Bstr tracePath;
            check(logger->get_TracePath(tracePath.put()), "ILog::TracePath");
            m_sBackupFolderName = tracePath.utf8();
        }
        subscribe(EventSource::Logger, m_Logger, logger);
        if (g_VisionEnabled) {
            place("g_Movement.ShowAllAxesPositions");
            g_Movement().ShowAllAxesPositions();
        }
        place("ctlClientConnection.InitLed");
        if (m_machine) m_machine->ledWidgetInit("ctlClientConnection");
        // An empty g_WCH subscribes nothing, so a machine without a cassette handler passes this
        // line without an error.
        subscribe(EventSource::WCH, m_WchEv, g_WCH);
    } catch (const RuntimeError& e) {
        // A RuntimeError is shown with its own number, text and source; other standard exceptions
        // get number 5 and this method's name.
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.Form_Load");
    }
}

// Names the pickup tool, fills the reel feeder menu, sizes and links the toolbars and finally sets
// the axis menus. Both g_Equipment and g_Bonder must be set beforehand, as Form_Load ensures: a
// null pointer used in a step is not an exception that the wrapper could catch.
void MainFrame::LayoutToolbars()
{
    // Each step on its own: a failing one does not stop the next.
    auto step = [](auto&& body) {
        try {
            body();
        } catch (const std::exception&) {
        }
    };
    step([&] {
        required(g_BHead, "g_BHead");
        comrt::ComPtr<IPUpTool> tool;
        check(g_BHead->get_PickUpTool(tool.put()), "IBHead::PickUpTool");
        required(tool, "IBHead::PickUpTool");
        comrt::Bstr name;
        check(tool->get_ToolName(name.put()), "IPUpTool::ToolName");
        const std::string text = name.length() == 0 ? std::string("Empty Tool") : name.utf8();
        m_controls.setButtonCaption(kToolbar2, "PickupTool", text);
        m_controls.setButtonToolTip(kToolbar2, "PickupTool", text);
    });
    // Has to follow the naming step, because without TRS the fixed caption "Tool 1" replaces the
    // name just shown and the button is disabled.
    step([&] {
        if (!flag(g_Equipment.get(), &IEquipment::get_TRSexists, "IEquipment::TRSexists")) {
            m_controls.setButtonCaption(kToolbar2, "PickupTool", "Tool 1");
            m_controls.setButtonEnabled(kToolbar2, "PickupTool", false);
        }
    });
    step([&] {
        comrt::ComPtr<ISetEnumeration> feeders;
        check(g_Bonder->getRFDevices(feeders.put()), "IBonder::getRFDevices");
        if (!feeders) return;
        int32_t count = 0;
        check(feeders->get_Count(&count), "ISetEnumeration::Count");
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            // The temporary variant that holds the index lives until the end of the full
            // expression, so what get() points to stays valid during the call.
            check(feeders->Item(*comrt::Variant::i4(i).get(), item.get()), "ISetEnumeration::Item");
            // Items that are no dispatch object, are empty or do not answer to IReelFeederDevice
            // are passed over. A failing check, in contrast, ends the whole step and keeps the
            // menu entries already added.
            if (item.get()->vt != VT_DISPATCH || !item.get()->pdispVal) continue;
            comrt::ComPtr<IReelFeederDevice> feeder;
            if (FAILED(item.get()->pdispVal->QueryInterface(IReelFeederDevice::iid, feeder.putVoid()))) continue;
            comrt::Bstr name;
            check(feeder->get_Name(name.put()), "IReelFeederDevice::Name");
            m_controls.addButtonMenuEntry(kToolbar2, "Ind. Reel", name.utf8(), name.utf8());
        }
    });
    const auto toolbars = mainToolbars();
    auto textOnly = [&](size_t i) {
        step([&] { m_controls.makeTextOnly(toolbars[i].name, toolbars[i].maxButtonWidth, toolbars[i].centredAutoSize); });
    };
    // Links toolbar i to toolbar i + 1, so chain(2) joins toolbars[2] and toolbars[3], and
    // mainToolbars has to return at least four entries because the index is not checked. In the
    // sequence below each link comes after textOnly has been run on both partners; keep that order
    // when adding a toolbar.
    auto chain = [&](size_t i) { step([&] { m_controls.chainToolbar(toolbars[i].name, toolbars[i + 1].name); }); };
    textOnly(0);
    textOnly(1);
    chain(0);
    textOnly(2);
    chain(1);
    textOnly(3);
    chain(2);
    step([&] {
        AxesMode = 0;
        place("EnableAxisInitMenus");
        EnableAxisInitMenus();
    });
}

comrt::ComPtr<IEff> MainFrame::effector(enLLDObj id)
{
    return fetchEffector(m_config.get(), id);
}

comrt::ComPtr<ISen> MainFrame::sensor(enLLDObj id)
{
    return fetchSensor(m_config.get(), id);
}

bool MainFrame::isHardware(enLLDObj device)
{
    // Starts from the opposite answer, so the result is false if the call succeeds without writing
    // a type. isSimulated does the same from the other side, so do not use one as the negation of
    // the other.
    enLLDObjType type = LLD_OT_SIMULATED;
    check(m_config->get_ObjectType(device, &type), "ILLDConfigurator::ObjectType");
    return type == LLD_OT_HARDWARE;
}

bool MainFrame::isSimulated(enLLDObj device)
{
    enLLDObjType type = LLD_OT_HARDWARE;
    check(m_config->get_ObjectType(device, &type), "ILLDConfigurator::ObjectType");
    return type == LLD_OT_SIMULATED;
}

std::string MainFrame::bonderParameter(std::string_view name)
{
    return grids::bonderGeneralValue(std::string(name));
}

// Receives the events from the sinks. The detail is the text form used for the trace and by a few
// handlers, while args carries the values for the controller, the assistant and the check list. An
// event is traced before its handler runs, so it appears in the trace even when the handler fails.
// For the sources decided right here, an event name that matches no test does nothing.
void MainFrame::serverEvent(EventSource source, std::string_view event, std::string_view detail,
                            const EventArgs& args)
{
    // The handlers of the server's events: filled by the screens that own them.
    std::string call = std::string(memberName(source)) + "." + std::string(event);
    // Detail "3" adds the suffix "(3)"; an event without detail gets no parentheses.
    if (!detail.empty()) call += "(" + std::string(detail) + ")";
    place(call);
    try {
        switch (source) {
        case EventSource::Logger:
            m_Logger_logMessage(detail);
            break;
        case EventSource::AppController:
            appControllerEvent(event, args);
            break;
        case EventSource::Assistant:
            assistantEvent(event, args);
            break;
        case EventSource::CheckList:
            checkListEvent(event, args);
            break;
        case EventSource::Head:
            headEvent(event);
            break;
        case EventSource::WaferDevice:
            waferDeviceEvent(event);
            break;
        case EventSource::DLC:
            // The string copy below gives atoi the terminating zero that a string_view does not
            // promise. Detail "20" becomes 20, and text that does not begin with a number becomes
            // 0.
            if (event == "Activated")
                SetActiveCamera(CAMERA_DLC, false);
            else if (event == "MagnificationChanged")
                m_DLC_MagnificationChanged(std::atoi(std::string(detail).c_str()));
            break;
        case EventSource::VertIllum:
        case EventSource::ObliqIllum:
            // The live camera's light changed elsewhere: the controls follow it.
            if (event == "EffectorValueChanged") markVisionControlsStale();
            break;
        case EventSource::ULC:
            if (event == "Activated") SetActiveCamera(CAMERA_ULC, false);
            break;
        // Six effectors share one handler, so the source is passed on to tell them apart.
        case EventSource::PUVac:
        case EventSource::WHVac:
        case EventSource::Stretcher:
        case EventSource::Elevator:
        case EventSource::PressureActivate:
        case EventSource::CoverProtectionOverwrite:
            effectorEvent(source, event);
            break;
        case EventSource::SenWPS:
            sensorEvent(event);
            break;
        case EventSource::PickUpTool:
            if (event == "ToolNameChanged") m_PickUpTool_ToolNameChanged();
            break;
        case EventSource::WCH:
            if (event == "WCHFinished")
                wchEnd();
            else if (event == "WCHStarted")
                wchStart();
            else if (event == "WCHContPerformLoad")
                wchContPerformLoad();
            break;
        default:
            break;
        }
    } catch (const RuntimeError& e) {
        // Errors end in the error box here, so that these exceptions do not travel back through
        // the sink that delivered the event.
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame." + call);
    }
}

void MainFrame::place(const std::string& call)
{
    if (m_recorder) m_recorder(call);
}

void MainFrame::callProgramming(std::string_view member, std::string_view argument)
{
    // The work area records the call and runs it on the screen; without one it is recorded.
    if (WorkAreaHost* host = workAreaHost()) {
        host->callScreen("Programming", member, argument);
        return;
    }
    // Member "UpdateUITabsStatusForCategories" with argument "True" is recorded as
    // "Programming.UpdateUITabsStatusForCategories(True)"; an empty argument leaves out the
    // parentheses.
    std::string call = "Programming." + std::string(member);
    if (!argument.empty()) call += "(" + std::string(argument) + ")";
    place(call);
}

void MainFrame::UpdateACMLevel(int32_t cat)
{
    try {
        // Pending events are handled first, so other handlers can run in here before the menus are
        // touched.
        DoEvents();
        static constexpr const char* kGoverned[] = {"mnuUsrReg", "mnuConfigParams", "mnuWndProgr", "mnuWndUtils",
                                                    "mnuParams", "mnuWnd3Dview", "mnuLLDConfig", "mnuDevices"};
        // All governed menus are switched off first so that the rights of the previous category
        // cannot linger; the ranges below only add. Category 2, for example, gets the four menus
        // of the first range plus mnuUsrReg and mnuWndUtils, while mnuConfigParams and mnuDevices
        // need 3 or 4. A value outside 1 to 4, such as 0, gains nothing from the ranges.
        for (const char* menu : kGoverned)
            m_controls.setEnabled(menu, false);
        const auto within = [cat](int32_t low, int32_t high) { return cat >= low && cat <= high; };
        if (within(1, 4)) {
            for (const char* menu : {"mnuWndProgr", "mnuParams", "mnuWnd3Dview", "mnuLLDConfig"})
                m_controls.setEnabled(menu, true);
        }
        if (within(2, 4)) {
            for (const char* menu : {"mnuUsrReg", "mnuWndUtils"})
                m_controls.setEnabled(menu, true);
        }
        if (within(3, 4)) {
            for (const char* menu : {"mnuConfigParams", "mnuDevices"})
                m_controls.setEnabled(menu, true);
        }
        // Independent of the ranges: operator plus is granted this one menu whichever number it
        // has.
        if (cat == USER_OPERATOR_PLUS) m_controls.setEnabled("mnuWndProgr", true);

        // The screens with rights of their own: every category above 0 gets their denied
        // lists, the operator (0) and nobody the allowed ones.
        IAuthorization* machine = m_controls.authorization("ctlMachine");
        IAuthorization* diagnostics = m_controls.authorization("ctlDiagnostics");
        for (IAuthorization* screen : {machine, diagnostics}) {
            if (!screen) continue;
            if (cat > 0)
                SetControlsEnabled(screen->GetDeniedControls(), false);
            else
                SetControlsEnabled(screen->GetAllowedControls(), true);
        }
        // The set-up screen ends restricted for operator plus and whole for every other
        // category; with nobody logged in it stays closed.
        if (machine) {
            // Must stay after the loop, because the last call decides how the machine screen ends.
            // Category 0 gets its allowed list in the loop and its denied list here, operator plus
            // ends on the allowed list, and a negative category keeps what the loop did.
            if (cat == USER_OPERATOR_PLUS)
                SetControlsEnabled(machine->GetAllowedControls(), true);
            else if (cat >= 0)
                SetControlsEnabled(machine->GetDeniedControls(), false);
        }
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.UpdateACMLevel");
    }
}

// Takes the category from g_UserManager, not from the argument given to UpdateACMLevel, so the
// user manager must already hold the new category when this runs. There is no error trap: an
// exception reaches the caller.
void MainFrame::UpdateUIControlsStatusforCategories()
{
    const int32_t category = g_UserManager.UserCategory();
    callProgramming("UpdateButtonsStatusOPLUS", "");
    // Operator plus alone yields false, which disables the three menus and hands the programming
    // screen the text "False"; another category enables them and sends "True".
    const bool enabled = category != USER_OPERATOR_PLUS;
    for (const char* menu : {"mnuDie", "mnuSC", "mnuTray"})
        m_controls.setEnabled(menu, enabled);
    callProgramming("UpdateUITabsStatusForCategories", enabled ? "True" : "False");
}

}  // namespace telvaro
