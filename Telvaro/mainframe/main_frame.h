#pragma once
// The main window's logic: starting the server and taking its root objects
// (StartEquipment), the window's load (Form_Load: flags, option-dependent controls, every
// server object it takes and subscribes to, start state) and the toolbar layout
// (LayoutToolbars). The window's controls are reached through MainFrameControls; those of
// the machine's displays, jog panel and video pane through MachineControls. The machine
// initialisation, the cameras, the jog panel and the head's, cameras', wafer device's and
// cassette handler's events live in main_frame_machine.cpp, main_frame_devices.cpp and
// main_frame_jog.cpp.
//
//   MainFrame frame(controls);
//   frame.StartEquipment();      // splash, first load: the server starts
//   frame.Form_Load();           // first login: bind and subscribe
//
// Calls to members of other screens and modules are made and reported to the place
// recorder as a trace, when one is set.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"
#include "mainframe/machine_controls.h"
#include "mainframe/main_frame_events.h"
#include "mainframe/teach_module.h"
#include "mainframe/unit_starters.h"
#include "mainframe/video_controls.h"
#include "motion/movement.h"
#include "shell/form_timer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace telvaro {

class MainFrameControls;
class ctlDiagnostics;
class MachineControls;
class CSimDLCamera;
class MainFrameListenerHooks;
class WizardPanel;

// The 3-D model's viewpoint as the model load sets it: position, then rotation (axis x,
// y, z and the angle in radians).
inline constexpr float kModelViewPosition[3] = {-2.094553f, 1.274952f, 0.0f};
inline constexpr float kModelViewRotation[4] = {1.903314f, 0.7436182f, 0.2618639f, -0.2041361f};
// The model file under the program's folder.
inline constexpr const char* kModelFile = "model/machine1.x";

// Freezes a control (bFreeze true): an enabled control is disabled and its Tag becomes
// "true"; a disabled one keeps its state and gets "false" unless its Tag is "true" already.
// Unfreezing (false) restores Enabled from a Tag "true" or "false" and leaves any other
// Tag alone. The Tag is not cleared.
void FreezeControl(QObject* curControl, bool bFreeze);

// Whether the machine's wafer cassette handler is in use: g_WCH is set and its
// IWCH::WCHEnabled is true. Without a handler (g_WCH empty) or when the call fails: false.
bool cassetteHandlerEnabled();

class MainFrame final : public EventTarget, public MovementHost {
    friend class TeachModule;
    friend class UnitStarters;

public:
    // One call the window makes to another screen or module, as traced: its name and arguments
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

    // The controls of the machine's displays, jog panel and video pane (set by the form).
    void setMachineControls(MachineControls* controls) { m_machine = controls; }

    // Machine initialisation after login: the window's and the machine's start state, then
    // the head axes' (or the wafer system's) initialisation. Errors go to the error box.
    void initMachine(bool InitAxis, bool InitWafer);
    // Gives every hardware I/O board of the National Instruments family the vendor text.
    void CheckNILogic(const std::string& sVendor);
    void UpdateInitWCmnu(bool enabled);
    void UpdateACMLevel(int32_t category);
    void UpdateUIControlsStatusforCategories();

    // Cameras and the axis displays.
    void InitCameras(bool bUltimateGrab);
    void DisconnectCameras();
    void OnAxisInfoUpdate(int32_t AxisID) override;
    void AxisPollingTimer_Timer();

    // The jog panel and the window's keys.
    void cmdMove_MouseDown(int Index);
    void cmdMove_MouseUp(int Index);
    void cmdToggleMoveAxes_Click();
    void ToggleHead();
    bool IsAxisMovedManual() override { return m_AxisMovedManual; }
    void FlipperMoved() override;
    void Form_KeyUp(int32_t keyCode, int32_t shift);
    void tbrMachCntr_ButtonMenuClick(std::string_view buttonKey, int entry) override;
    // A "System init" menu entry that initialises one axis, the wafer table or the wafer
    // cassette elevator through the movement class, then binds the axis widgets again.
    // False for a menu this does not handle.
    bool SystemInitMenu_Click(std::string_view menu);

    // The head's, cameras', wafer device's and cassette handler's events and their public
    // entries.
    void m_pHead_AxisInitFinished();
    void m_pHead_AxisInitFailed();
    void m_pHead_CurrentTAxisChanged();
    void SetActiveCamera(CameraType cameraType, bool bForce);
    CameraType GetActiveCamera() const { return m_CurrentCamera; }
    void SetCurAxisName(AxisName sNewName);
    void WaferDeviceOff();
    void WaferDeviceOn();
    // A teaching that turned the jog panel to the wafer table gives it back to the head
    // when it ends or is cancelled; a wafer set the operator chose stays.
    void ReturnJogFromTeachWafer();
    void wchEnd();
    void wchStart();
    void wchContPerformLoad();

    void setPlaceRecorder(PlaceRecorder recorder) { m_recorder = std::move(recorder); }

    // The live video: the deferred camera switch, the magnification shown, the vision
    // controls re-read from the devices, the overlay's colours and drawing.
    void setVideoControls(VideoControls* controls) { m_video = controls; }
    void timerCamera_Timer();
    void m_DLC_MagnificationChanged(int32_t mag);
    void TimerVisionControls_Timer();
    void RefreshVisionControls();
    void LiveVideoWinEnabled(bool bEnabled);
    // The "Options" menu's colour commands ("mnuSearchColor", "mnuTeachColor",
    // "mnuLabelColor", "mnuLineColor"); false for another menu.
    bool mnuColor_Click(std::string_view menu);
    // The slides and text boxes below the picture (keyCode as the platform's: 13 Enter).
    void scroll_PointerValueChanged(VisionSlide slide, int pointer, double value);
    void scroll_MouseDown(VisionSlide slide);
    void scroll_MouseUp(VisionSlide slide);
    void txt_KeyDown(VisionSlide box, int32_t keyCode);
    // The simulated picture's mouse (millimetres of the picture; buttons: 1 left, 2 right).
    void pctVideo_MouseDown(int32_t button, double x, double y);
    void pctVideo_MouseMove(int32_t buttons, double x, double y);
    void pctVideo_MouseUp(double x, double y);
    void pctVideo_DblClick();
    // The simulated camera, created on first use.
    CSimDLCamera& simCamera();
    bool hasSimCamera() const { return m_SimCamera != nullptr; }

    // The camera and machine toolbars (the button's key; the drop-down entry's key).
    void tbrCamCntr_ButtonClick(std::string_view key);
    void tbrCamCntr_ButtonMenuClick(std::string_view entryKey, std::string_view entryText);
    void tbrMachCntr_ButtonClick(std::string_view key);
    void UpdateAxesModeControls();
    void RefreshGUI();
    void SetAxisLabelColor(bool bIsRel, int Index);

    // The host link, the debug mode and the coordinate labels.
    void SetDebug(bool bDebug);
    void CloseAllErrorMsg();
    void lblVideo_MouseDown(int Index, int32_t Button);
    void SetAxesRelative();
    // The machine set-up screen's events: its "Debug" box and the bonder saved.
    void ctlMachine_DebugChanged(bool value);
    void ctlMachine_BonderSaved(bool ultrasonicEnable);

    // The server's log messages ("text|code"): by the code after the last "|" a line of the
    // log pane, a change of the light tower, a line of a production trace file, of the
    // host-link log or of the debug log. Errors go to the error box; the message is dropped.
    void m_Logger_logMessage(std::string_view message);
    // Acknowledges a pending error: the tower turns from red back to yellow.
    void AgreeError();
    // The window's key preview: Shift+Delete acknowledges the pending error. The key goes
    // on to the focused control either way.
    void Form_KeyDown(int32_t keyCode, int32_t shift);

    // The clock in the menu bar (mnuDate), every minute from the load.
    void tmrDataTime_Timer();
    // The one-shot load of the 3-D model into the scene viewer.
    void tmrLoad3D_Timer();
    bool IsWizardActive() const { return m_WizardDepth > 0; }
    // Cancels the running wizard through the assistant; nothing without one.
    void CancelWizard();
    // The programming screen's matrix requests: wizard buttons off while a matrix is added.
    void Programming_AddMatrixRequest();
    void Programming_AddMatrixCancel();
    // Enables or disables everything that starts a wizard: the work-area screens' starters
    // and the head toolbar's "Theta", "Center", "Align" and "Height".
    void SetWizardsButtonsEnabled(bool enabled);
    // The wizard panel of the log pane (the assistant's and check list's events).
    WizardPanel& wizardPanel() { return *m_wizard; }

    // The application controller's events (production_events.cpp): one handler per member
    // of _IAppControllerEvents that the window handles; the others do nothing.
    void appControllerEvent(std::string_view event, const EventArgs& args);
    void ApplicationStarted();
    void ApplicationStopped();
    void ApplicationCompleted();
    void LoadCarriers();
    void LoadSubstrates();
    void LoadAll();
    void NewCycleStarts();
    void AdvanceDieIndex(int32_t nDieIndex, int32_t nNextDieIndex);
    void EndOfWC();
    void HourglassCursorOn();
    void HourglassCursorOff();
    // Freeze (DisableControls) or release (EnableControls) the diagnostics screen when it is
    // shown and the five control groups; each control remembers its state in its Tag.
    void DisableControls();
    void EnableControls();
    void FreezeAxes(bool bFreeze);
    void FreezeIlluminationControls(bool bFreeze);
    void FreezeCameraControls(bool bFreeze);
    void FreezeJogButtons(bool bFreeze);
    void FreezeToolbars(bool bFreeze);
    // The jog panel's axis widgets released (true) or frozen (false); with interface
    // updating off only the focus widget, refreshed when released.
    void EnableAxesControls(bool enable);
    // The ends of teaching, calibration, inspection and host-link work
    // (teach_events.cpp): every member of _IAppControllerEvents that ends such
    // work or reports the host link reaches it with its arguments.
    void onTeachEvent(std::string_view event, const EventArgs& args);
    // The cover-protection override switched on: the work area hidden, the jog panel, video
    // controls, toolbars, wizard buttons and main menus frozen. Off releases them all.
    void m_effCoverProtectionOverwrite_EffectorOn();
    void m_effCoverProtectionOverwrite_EffectorOff();
    // "System init": all head axes through the bond head; the wafer cassette elevator (also
    // called by the diagnostics and production screens).
    void mnuAllAxes_Click();
    void mnuWaferCassetteAxes_Click();
    // The pickup tool menu: "Update Only" records the tool's name, "Update and Exchange" has
    // the head exchange its tool ("Empty Tool" stands for none). The name event shows it.
    void mnuToolList1_Click(const std::string& caption);
    void mnuToolList2_Click(const std::string& caption);
    void m_PickUpTool_ToolNameChanged();
    // Presses the jog panel's axis toggle until it reads "Head", one full cycle at most.
    void ToggleAxesToHead();
    // The programming screen asks to teach a site of the application it edits (site index
    // -1: none chosen): the jog panel is prepared for the site; no teaching starts here.
    void TeachSiteRequest(int16_t siteIndex, int32_t objectType, IApplication* editedApp);
    // The programming screen was widened or narrowed: the work area takes its new width
    // (twips).
    void ResizeProgramming(double width);
    // A view command of the "Production", "Programming" and "Utilities" menus; false for
    // another menu. openRunApp: the run screen, for the host link.
    bool ViewMenu_Click(std::string_view menu);
    void openRunApp();

    // The teaching and alignment entry points (mdlTeach).
    TeachModule& teach() { return m_teach; }
    // The calibration, inspection, height-teaching and alignment-test starters and their
    // end handlers.
    UnitStarters& starters() { return m_starters; }
    // The controller's events that end teaching, calibration and inspection wizards, mark
    // a manual substrate alignment and report the host link; false for another event.
    // detail carries the event's arguments as the sink joins them.
    void ManualSubstrateAlignmentStarted(bool isDieAligned);
    void ManualSubstrateAlignmentFinished();
    void CalibrationSkipped();
    void Connected2Client();
    void SocketConnectionSuccess();
    void SocketConnectionFailed();
    void DisconnectedClient();
    void RunDataSC(bool sub1, bool pickup, bool wc, const std::string& subID);
    void LoadBondSC(const std::string& subID);
    void SinterDevastated(const std::string& emptySinterName);
    bool m_AlignForcedUpdating = false;

    // The head toolbars, their drop-down and the tool menus; the pick-up system switch
    // (0 wafer, 1 waffle and gel-pack, 2 both).
    void Toolbar2_ButtonClick(std::string_view key);
    void Toolbar2_ButtonMenuClick(std::string_view entryKey);
    void Toolbar3_ButtonClick(std::string_view key);
    void FillToolMenus();
    void SelectPickupSystem(int system);

    FormTimer tmrDataTime{nullptr, QStringLiteral("tmrDataTime")};
    FormTimer tmrLoad3D{nullptr, QStringLiteral("tmrLoad3D")};
    FormTimer AxisPollingTimer{nullptr, QStringLiteral("AxisPollingTimer")};
    FormTimer timerCamera{nullptr, QStringLiteral("timerCamera")};
    FormTimer TimerVisionControls{nullptr, QStringLiteral("TimerVisionControls")};

    // Window state read by the other parts of the window.
    int m_WizardDepth = 0;
    bool m_NewSCLog = false;
    bool m_NewDebugLog = false;
    int m_CarrierErrorSeen = 0;
    bool m_ErrorPending = false;
    // The trace folder (a Windows path under the data root or a local one; empty: the
    // process's current folder).
    std::string m_sBackupFolderName;
    bool m_HeadXHardware = false;
    bool m_RedLightHardware = false;
    bool m_ProductionRunning = false;
    int32_t AxesMode = 0;
    // The wafer axis set was taken for a teaching, not chosen by the operator.
    bool m_WaferSetForTeach = false;
    AxisName m_CurrentYAxis = AX_Y;
    CameraType m_CurrentCamera = CAMERA_DLC;
    CameraType m_RequestedCamera = CAMERA_DLC;
    bool m_ForceCameraSwitch = false;
    bool m_UltimateGrab = false;
    bool m_VisionControlsStale = false;
    // Where a mouse button was last released on the video picture, in its millimetres.
    double m_LastClickX = 0.0;
    double m_LastClickY = 0.0;
    bool m_SlowJog = true;
    bool m_InitAxesRequested = false;
    bool m_InitWaferRequested = false;
    bool m_WaferInitAfterAxes = false;
    bool m_AxisMovedManual = false;
    bool m_JogReleased = false;
    bool m_JogContinuous = false;
    comrt::ComPtr<ILiveVideoWin> m_LiveVideoWin;
    comrt::ComPtr<IBasicCamera> m_ActiveCamera;
    bool m_ResizeSearchWidth = false;
    bool m_ResizeSearchHeight = false;
    bool m_ResizeTeachWidth = false;
    bool m_ResizeTeachHeight = false;
    double m_VertIllumPercent = 0.0;
    double m_ObliqueIllumPercent = 0.0;
    // Whether cmdCancel, cmdBack, cmdNext and cmdFinish were visible when the override went on.
    std::array<bool, 4> m_SavedWizardButtons{};
    // The override has frozen the window and not yet released it.
    bool m_OverrideFrozen = false;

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
    comrt::ComPtr<IEff> m_effVertIllum;
    comrt::ComPtr<IEff> m_effObliqIllum;

    // Reports a call to the place recorder: a trace beside the call that is made.
    void place(const std::string& call);
    // A member of the programming screen: recorded, and run when the work area holds the screen.
    void callProgramming(std::string_view member, std::string_view argument);
    // The window's controls and screens by name.
    MainFrameControls& controls() { return m_controls; }
    // The diagnostics screen of the work area; null without one.
    ctlDiagnostics* diagnostics();

    // Whether the source's subscription is connected.
    bool subscribed(EventSource source) const;

private:
    void serverEvent(EventSource source, std::string_view event, std::string_view detail,
                     const EventArgs& args) override;
    void assistantEvent(std::string_view event, const EventArgs& args);
    void checkListEvent(std::string_view event, const EventArgs& args);
    void effectorEvent(EventSource source, std::string_view event);
    void sensorEvent(std::string_view event);
    void freezeUnitsButtons(bool bFreeze);
    void freezeGroup(std::initializer_list<std::string_view> controls, bool bFreeze);
    void freezeAll(bool bFreeze);
    void WriteDebugLog(const std::string& text);
    void WriteSCLog(const std::string& text);
    void WriteTraceRecord(const std::string& record, const std::string& folder);
    void carrierFinishedCount();
    // Holds object in member and subscribes the window to its events (no object: none).
    template <class I>
    void subscribe(EventSource source, comrt::ComPtr<I>& member, comrt::ComPtr<I> object);

    void LayoutToolbars();
    void EnableAxisInitMenus();
    void RunWaferInitAfterAxes();
    void InitZAndFocusWidgets();
    void SelectWaferAxes();
    void bindThetaWidget(const comrt::ComPtr<IAxis>& axis);
    void headEvent(std::string_view event);
    void waferDeviceEvent(std::string_view event);
    void bindLiveVideoWin();
    // The picture's own mouse handling, installed on the video surface until a camera
    // connected with vision takes the surface over.
    void installVideoMouse();
    void videoMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y);
    bool dispensingMachine();
    // The flipper's position on the diagnostics screen while it is shown.
    void showFlipperOnDiagnostics();
    void Communication_Remote(bool connect);
    void ToggleAxisRelative(int32_t slot, int label);
    void commitSlide(VisionSlide slide);
    comrt::ComPtr<IEff> illumination(VisionSlide slide);
    void refreshIllumination(const comrt::ComPtr<IEff>& eff, VisionSlide slide);
    void refreshCameraParameter(CameraControlParameter parameter, VisionSlide slide);
    void SetVideoComponentColor(LiveVideoWinComponent component, uint32_t color);
    void resizeCentred(int index, bool width, bool height, double x, double y);
    void initSimCamera(bool wafer, double xTravel, double yTravel);
    void markVisionControlsStale();
    bool isHardware(enLLDObj device);
    bool isSimulated(enLLDObj device);
    comrt::ComPtr<IEff> effector(enLLDObj id);
    comrt::ComPtr<ISen> sensor(enLLDObj id);
    std::string bonderParameter(std::string_view name);

    MainFrameControls& m_controls;
    TeachModule m_teach{*this};
    UnitStarters m_starters{*this};
    MachineControls* m_machine = nullptr;
    VideoControls* m_video = nullptr;
    std::unique_ptr<CSimDLCamera> m_SimCamera;
    std::unique_ptr<WizardPanel> m_wizard;
    // Installed as the parameter-list listener's hooks while the window exists.
    std::unique_ptr<MainFrameListenerHooks> m_listenerHooks;
    uint32_t m_LabelColor = 0;  // the position labels' colour remembered by SetAxisLabelColor
    PlaceRecorder m_recorder;
    bool m_loaded = false;
    comrt::ComPtr<ILLDConfigurator> m_config;
    comrt::ComPtr<IEff> m_effDisableSolenoids;
    std::array<SinkHandle, kEventSourceCount> m_sinks;
    std::array<comrtqt::EventSubscription, kEventSourceCount> m_subscriptions;
    // Lives as long as this window: the surface's procedure drops messages once it is gone.
    std::shared_ptr<int> m_surfaceLife = std::make_shared<int>(0);
};

}  // namespace telvaro
