#pragma once
// The main window's logic: starting the server and taking its root objects
// (StartEquipment), the window's load (Form_Load: flags, option-dependent controls, every
// server object it takes and subscribes to, start state) and the toolbar layout
// (LayoutToolbars). The window's controls are reached through MainFrameControls.
//
//   MainFrame frame(controls);
//   frame.StartEquipment();      // splash, first load: the server starts
//   frame.Form_Load();           // first login: bind and subscribe
//
// Places filled by later screens (machine initialisation, access rights, cameras, the
// event handlers, widget set-up) do nothing yet; each reports its call to the place
// recorder when one is set, so tests see what reaches them.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"
#include "mainframe/main_frame_events.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace telvaro {

class MainFrameControls;

// Whether the machine's wafer cassette handler is in use: g_WCH is set and its
// IWCH::WCHEnabled is true. Without a handler (g_WCH empty) or when the call fails: false.
bool cassetteHandlerEnabled();

class MainFrame final : public EventTarget {
public:
    // One call reaching a place of a later screen: its name and arguments
    // ("initMachine(1,0)", "m_pHead.AxisInitFinished").
    using PlaceRecorder = std::function<void(const std::string& place)>;

    explicit MainFrame(MainFrameControls& controls);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // Starts the server: g_Equipment by class identifier on first use, IEquipment::Start,
    // g_Bonder and g_AppController, then the application controller's subscription.
    // Failures are thrown (RuntimeError); no error trap of its own.
    void StartEquipment();
    // The window's load, once per process. An error ends it at that step and goes to the
    // error box; what was done stays.
    void Form_Load();
    bool loaded() const { return m_loaded; }

    // Drops every server reference the window holds and ends its subscriptions.
    void releaseServerObjects();

    // Places of later screens.
    void initMachine(bool initAxis, bool initWafer);
    void UpdateACMLevel(int32_t category);
    void UpdateUIControlsStatusforCategories();
    void InitCameras(bool ultimateGrab);

    void setPlaceRecorder(PlaceRecorder recorder) { m_recorder = std::move(recorder); }

    // Window state read by the other parts of the window.
    int m_WizardDepth = 0;
    bool m_NewSCLog = false;
    bool m_NewDebugLog = false;
    int m_CarrierErrorSeen = 0;
    bool m_HeadXHardware = false;
    bool m_RedLightHardware = false;
    bool m_ProductionRunning = false;
    int32_t AxesMode = 0;

    // Server objects whose events the window handles.
    comrt::ComPtr<IAppController> m_AppController;
    comrt::ComPtr<IBHead> m_pHead;
    comrt::ComPtr<IWaferDevice> m_WaferDevice;
    comrt::ComPtr<IAssistant> m_Assistent;
    comrt::ComPtr<ICheckList> m_CheckList;
    comrt::ComPtr<IPUpTool> m_PickUpTool;
    comrt::ComPtr<IDLC> m_DLC;
    comrt::ComPtr<IULC> m_Ulc;
    comrt::ComPtr<IEff> m_effPUVac;
    comrt::ComPtr<IEff> m_effWHVac;
    comrt::ComPtr<IEff> m_Stretcher;
    comrt::ComPtr<IEff> m_Elevator;
    comrt::ComPtr<IEff> m_effPressureActivate;
    comrt::ComPtr<IEff> m_effCoverProtectionOverwrite;
    comrt::ComPtr<ISen> m_pSenWPS;
    comrt::ComPtr<ILog> m_Logger;
    comrt::ComPtr<IWCH> m_WchEv;

    // Whether the source's subscription is connected.
    bool subscribed(EventSource source) const;

private:
    void serverEvent(EventSource source, std::string_view event, std::string_view detail) override;
    void logMessage(std::string_view message);
    void place(const std::string& call);

    // Holds object in member and subscribes the window to its events (no object: none).
    template <class I>
    void subscribe(EventSource source, comrt::ComPtr<I>& member, comrt::ComPtr<I> object);

    void LayoutToolbars();
    void SelectPickupSystem(int system);
    bool isHardware(enLLDObj device);
    bool isSimulated(enLLDObj device);
    comrt::ComPtr<IEff> effector(enLLDObj id);
    comrt::ComPtr<ISen> sensor(enLLDObj id);
    std::string bonderParameter(std::string_view name);

    MainFrameControls& m_controls;
    PlaceRecorder m_recorder;
    bool m_loaded = false;
    comrt::ComPtr<ILLDConfigurator> m_config;
    comrt::ComPtr<IEff> m_effDisableSolenoids;
    std::array<SinkHandle, kEventSourceCount> m_sinks;
    std::array<comrtqt::EventSubscription, kEventSourceCount> m_subscriptions;
};

}  // namespace telvaro
