// The cameras bound to the video pane, the axis displays, and the events of the bond head,
// the cameras, the wafer device and the wafer cassette handler.

#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "service/diagnostics_form.h"
#include "shell/work_area.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/toolbars.h"
#include "motion/axis_display.h"
#include "motion/movement.h"
#include "motion/sim_dl_camera.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "imaging/video_surface.h"

#include "comrt/variant.h"
#include "win/clock.h"

namespace telvaro {

namespace {

constexpr int32_t kCameraSettle = 1000;    // ms, twice while the cameras start grabbing
constexpr int32_t kFlipPause = 500;        // ms
constexpr int32_t kLoadCheckPause = 200;   // ms
constexpr int32_t kWaferInitWait = 100000;  // ms

// A null camera gives an empty pointer without a QueryInterface call, so callers pass the result
// to required before using it.
comrt::ComPtr<IBasicCamera> basicCamera(IUnknown* camera)
{
    comrt::ComPtr<IBasicCamera> basic;
    if (camera) check(camera->QueryInterface(IBasicCamera::iid, basic.putVoid()), "IBasicCamera");
    return basic;
}

// Asked of the equipment on each call and not cached. It gates each step that touches m_Ulc or
// verifies the ULC, so a machine without one runs the same code with the DLC alone.
bool ulcExists()
{
    return flag(g_Equipment.get(), &IEquipment::get_ULCexists, "IEquipment::ULCexists");
}

}  // namespace

// Fetches the live window for the current video handle (0 without a machine) and hands it the Y
// axis to follow. On a dispensing machine m_CurrentYAxis is forced to AX_YWH before it is sent,
// whatever it held.
void MainFrame::bindLiveVideoWin()
{
    required(g_Equipment, "g_Equipment");
    const int32_t handle = m_machine ? m_machine->videoHandle() : 0;
    // The old window is released first, so the member stays empty unless the call below fills it;
    // SetCurAxisName and WaferDeviceOff test it for null before use.
    m_LiveVideoWin = nullptr;
    check(g_Equipment->get_LiveVideoWin(handle, m_LiveVideoWin.put()), "IEquipment::LiveVideoWin");
    if (dispensingMachine()) m_CurrentYAxis = AX_YWH;
    required(m_LiveVideoWin, "IEquipment::LiveVideoWin");
    check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
}

// Routes the video surface's mouse messages to videoMouse. Nothing is installed while there is no
// handle. Runtime and standard exceptions are turned into an error box inside the callback, so
// they do not travel into the surface code that called it.
void MainFrame::installVideoMouse()
{
    const int32_t handle = m_machine ? m_machine->videoHandle() : 0;
    if (!handle) return;
    // The callback holds a raw this, so it also carries a weak reference to m_surfaceLife; holding
    // a shared one would keep the token alive and defeat the test.
    std::weak_ptr<int> life = m_surfaceLife;
    imaging::setSurfaceProc(handle, [this, life](uint32_t message, uint32_t keys, int32_t x, int32_t y) {
        // Must stay ahead of any member access: once the token has expired, this may no longer
        // point to a live form.
        if (!life.lock()) return;
        try {
            videoMouse(message, keys, x, y);
        } catch (const RuntimeError& e) {
            ShowError(e);
        } catch (const std::exception& e) {
            ShowError(5, e.what(), "frmMainFrame.pctVideo");
        }
    });
}

namespace {

// The picture box's millimetres per client pixel (96 pixels to the inch).
constexpr double kMmPerPixel = 25.4 / 96.0;

}  // namespace

void MainFrame::videoMouse(uint32_t message, uint32_t keys, int32_t x, int32_t y)
{
    const double mmX = x * kMmPerPixel;
    const double mmY = y * kMmPerPixel;
    switch (message) {
    case imaging::kLeftButtonDown:
        pctVideo_MouseDown(1, mmX, mmY);
        break;
    case imaging::kRightButtonDown:
        pctVideo_MouseDown(2, mmX, mmY);
        break;
    case imaging::kMouseMove: {
        // A bit mask here, not a button number: left gives 1, right 2, both held 3, and a move
        // with no button 0.
        int32_t buttons = 0;
        if (keys & imaging::kKeyLeftButton) buttons |= 1;
        if (keys & imaging::kKeyRightButton) buttons |= 2;
        pctVideo_MouseMove(buttons, mmX, mmY);
        break;
    }
    // Both releases share one handler, which is not told which button went up.
    case imaging::kLeftButtonUp:
    case imaging::kRightButtonUp:
        pctVideo_MouseUp(mmX, mmY);
        break;
    case imaging::kLeftButtonDoubleClick:
        pctVideo_DblClick();
        break;
    default:
        break;
    }
}

// Binds the live window, connects the cameras to the video handle, requests the current camera
// again and starts the vision controls timer. The ULC is connected only where it exists, while the
// DLC is demanded. Errors end here in the error box, and the steps after the failing one, the
// timer included, do not run.
void MainFrame::InitCameras(bool bUltimateGrab)
{
    try {
        m_UltimateGrab = bUltimateGrab;
        bindLiveVideoWin();
        const int32_t handle = m_machine ? m_machine->videoHandle() : 0;
        if (ulcExists()) {
            comrt::ComPtr<IBasicCamera> ulc = basicCamera(m_Ulc.get());
            required(ulc, "m_Ulc");
            check(ulc->connect(handle), "IBasicCamera::connect");
        }
        comrt::ComPtr<IBasicCamera> dlc = basicCamera(m_DLC.get());
        required(dlc, "m_DLC");
        check(dlc->connect(handle), "IBasicCamera::connect");
        Sleep(kCameraSettle);
        // SetActiveCamera only arms a timer, so this asks for the switch and does not wait for it.
        // The switch is forced, although the requested camera is already the current one by
        // m_CurrentCamera.
        if (m_CurrentCamera == CAMERA_ULC) {
            if (ulcExists()) SetActiveCamera(CAMERA_ULC, true);
        } else if (m_CurrentCamera == CAMERA_DLC) {
            SetActiveCamera(CAMERA_DLC, true);
        }
        Sleep(kCameraSettle);
        m_VisionControlsStale = true;
        TimerVisionControls.setInterval(1000);
        TimerVisionControls.setEnabled(true);
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.InitCameras");
    }
}

// Counterpart of InitCameras for the same cameras and video handle. It has no handler of its own,
// so errors go to the caller.
void MainFrame::DisconnectCameras()
{
    bindLiveVideoWin();
    const int32_t handle = m_machine ? m_machine->videoHandle() : 0;
    if (ulcExists()) {
        comrt::ComPtr<IBasicCamera> ulc = basicCamera(m_Ulc.get());
        required(ulc, "m_Ulc");
        check(ulc->disconnect(handle), "IBasicCamera::disconnect");
    }
    comrt::ComPtr<IBasicCamera> dlc = basicCamera(m_DLC.get());
    required(dlc, "m_DLC");
    check(dlc->disconnect(handle), "IBasicCamera::disconnect");
}

// Also run at the end of a successful axis init, which binds both displays again to the axis
// objects g_Movement holds then.
void MainFrame::InitZAndFocusWidgets()
{
    try {
        if (!m_machine) return;
        m_machine->axisWidgetInit("ctlFocus", g_Movement().GetAxisInfo(AX_FOCUS)->Axis, QStringLiteral("Focus"));
        m_machine->axisWidgetInit("ctlZ", g_Movement().GetAxisInfo(AX_Z)->Axis, QStringLiteral("Z"));
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.InitZAndFocusWidgets");
    }
}

// Null both when there is no such screen object and when the object is of another type, so callers
// must test the result.
ctlDiagnostics* MainFrame::diagnostics()
{
    return qobject_cast<ctlDiagnostics*>(m_controls.controlObject(kDiagnostics));
}

// Returns before asking the bonder when the diagnostics screen is not visible or not there;
// g_Bonder is needed only past that point.
void MainFrame::showFlipperOnDiagnostics()
{
    if (!m_machine || !m_machine->screenVisible("ctlDiagnostics")) return;
    ctlDiagnostics* screen = diagnostics();
    if (!screen) return;
    required(g_Bonder, "g_Bonder");
    MoveDirection direction = MD_FORWARD;
    check(g_Bonder->get_FlipperPos(&direction), "IBonder::FlipperPos");
    place("ctlDiagnostics.SetFlipperVal(" + std::to_string(direction) + ")");
    screen->SetFlipperVal(direction);
}

void MainFrame::FlipperMoved()
{
    showFlipperOnDiagnostics();
}

void MainFrame::bindThetaWidget(const comrt::ComPtr<IAxis>& axis)
{
    if (m_machine) m_machine->axisWidgetInit("ctlThetaAxis", axis, QStringLiteral("Theta"));
}

// The current AxesMode goes along with the axis, so the same AxisID can be shown differently for
// the head and the wafer table.
void MainFrame::OnAxisInfoUpdate(int32_t AxisID)
{
    try {
        if (m_machine) showAxisInfo(AxisID, AxesMode, *m_machine);
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.OnAxisInfoUpdate");
    }
}

void MainFrame::AxisPollingTimer_Timer()
{
    try {
        g_Movement().OnMainMoveTimer();
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.AxisPollingTimer_Timer");
    }
}

// Runs the wafer device's init if one was requested and returns once the device no longer reports
// movement. The axis init handlers call it after success and after failure alike.
void MainFrame::RunWaferInitAfterAxes()
{
    if (!m_InitWaferRequested) return;
    required(m_WaferDevice, "m_WaferDevice");
    VARIANT_BOOL done = VARIANT_FALSE;
    check(m_WaferDevice->init(&done), "IWaferDevice::init");
    // Overwrites any earlier value: a successful init clears the flag, a refused one sets it, and
    // m_pHead_AxisInitFinished then leaves out the light and contrast steps.
    m_ErrorPending = !isTrue(done);
    // One wait of 100 s does not end the loop; only isMoving turning false does. DoEvents handles
    // events on each round, so other handlers of the form can run in between.
    while (flag(m_WaferDevice.get(), &IWaferDevice::get_isMoving, "IWaferDevice::isMoving")) {
        DoEvents();
        check(m_WaferDevice->Wt(kWaferInitWait), "IWaferDevice::Wt");
    }
}

// Brings the machine from the end of axis init to its working state; the numbered steps depend on
// their order. The wafer init comes first because it decides m_ErrorPending, which the last step
// reads, and the displays are bound after the axes have been updated.
void MainFrame::m_pHead_AxisInitFinished()
{
    try {
        // 1
        if (m_WaferInitAfterAxes) RunWaferInitAfterAxes();
        // 2: the mounted tool's theta to its slot's home position.
        moveThetaToToolHome(g_Movement().GetAxisInfo(AX_THETA)->Axis.get());
        // 3
        if (ulcExists()) {
            comrt::ComPtr<IBHead> head;
            check(g_Bonder->get_Head(head.put()), "IBonder::Head");
            required(head, "IBonder::Head");
            // The head announces the end of its axis init before its command ends: the
            // check waits for the head to be idle, and one that did not start (refused, or
            // not there) ends the handler.
            check(head->Wt(-1), "IBHead::Wt");
            check(head->verifyULC(), "IBHead::verifyULC");
        }
        // 4-6
        DoEvents();
        g_Movement().Update();
        check(g_Bonder->Flip(MD_FORWARD), "IBonder::Flip");
        // Keeps the two flips apart; without it the backward command would follow directly on the
        // forward one.
        Sleep(kFlipPause);
        check(g_Bonder->Flip(MD_BACKWARD), "IBonder::Flip");
        // Read after both flips, so the screen gets the position the bonder reports at the end.
        showFlipperOnDiagnostics();
        // 7-8
        m_controls.addLogMessage("The Init was successful", 1);
        EnableAxisInitMenus();
        // 9
        if (!g_VisionEnabled) {
            // Only a wafer init without an axes init takes the other branch. Axes requested, or
            // neither requested, gives the head's simulation (False); wafer alone gives True and
            // hides position labels 7 and 8, which WaferDeviceOff shows again.
            if (m_InitAxesRequested || !m_InitWaferRequested) {
                place("m_SimCamera.Init(pctSimAppHandler,pctVideo,False)");
                initSimCamera(false, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
            } else {
                if (m_machine) {
                    m_machine->setPositionLabelVisible(8, false);
                    m_machine->setPositionLabelVisible(7, false);
                }
                place("m_SimCamera.Init(pctSimAppHandler,pctVideo,True)");
                initSimCamera(true, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
            }
            place("g_Movement.setSimulator");
            // Set after initSimCamera, so g_Movement receives a simulator already set up with the
            // travel of X and Y; the Update that follows works with it.
            g_Movement().setSimulator(&simCamera());
            g_Movement().Update();
        }
        // 10-11
        place("UpdateAxesModeControls");
        UpdateAxesModeControls();
        InitZAndFocusWidgets();
        bindThetaWidget(g_Movement().GetAxisInfo(AX_THETA)->Axis);
        // 12
        m_controls.setButtonCaption(kMachToolbar, "Head", "Head");
        AxesMode = 0;
        // The jog panel's toggle follows: an init that ends while the wafer table was
        // chosen would leave it reading "Wafer" over the head's axes.
        UpdateAxesModeControls();
        EnableAxisInitMenus();
        // 13
        if (m_machine) m_machine->setBusyPointer(false);
        // 14
        if (!m_ErrorPending) {
            check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
            if (!m_ErrorPending) {
                place("sldContrast.MouseDown+MouseUp");
                // Press and release are called from code, so the contrast slide's own handlers run
                // without the user touching it.
                scroll_MouseDown(VisionSlide::Contrast);
                scroll_MouseUp(VisionSlide::Contrast);
            }
        }
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.m_pHead_AxisInitFinished");
    }
}

// A requested wafer init is still run although the head's failed. Unlike the success handler, this
// one passes exceptions on to its caller.
void MainFrame::m_pHead_AxisInitFailed()
{
    m_controls.addLogMessage("The Init was failed", 1);
    try {
        if (m_WaferInitAfterAxes) RunWaferInitAfterAxes();
    } catch (...) {
        // The busy pointer is taken back before the exception goes on, as the line after the try
        // block is then not reached.
        if (m_machine) m_machine->setBusyPointer(false);
        throw;
    }
    if (m_machine) m_machine->setBusyPointer(false);
}

// g_Movement is told first, so the AX_THETA entry read on the next line is the one it holds after
// the change.
void MainFrame::m_pHead_CurrentTAxisChanged()
{
    g_Movement().CurrentTAxisChanged(g_Equipment.get());
    bindThetaWidget(g_Movement().GetAxisInfo(AX_THETA)->Axis);
}

// Only records the request and arms timerCamera; the camera has not changed when this returns. A
// second call before the timer fires overwrites the first, its force flag included, so the last
// request counts.
void MainFrame::SetActiveCamera(CameraType cameraType, bool bForce)
{
    m_ForceCameraSwitch = bForce;
    m_RequestedCamera = cameraType;
    timerCamera.setInterval(100);
    timerCamera.setEnabled(true);
}

// A dispensing machine ignores the given name and stays on AX_YWH. Without a bound window the
// value is only kept, and bindLiveVideoWin sends it later.
void MainFrame::SetCurAxisName(AxisName sNewName)
{
    m_CurrentYAxis = dispensingMachine() ? AX_YWH : sNewName;
    if (g_VisionEnabled && m_LiveVideoWin)
        check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
}

// Gives the jog panel, displays, simulation and video Y axis back to the head. A dispensing
// machine goes to AX_YWH instead of AX_Y, and its toggle text and toolbar caption are left as they
// are.
void MainFrame::WaferDeviceOff()
{
    m_WaferSetForTeach = false;
    AxesMode = 0;
    EnableAxisInitMenus();
    if (m_machine) {
        m_machine->setPositionLabelVisible(8, true);
        m_machine->setPositionLabelVisible(7, true);
    }
    {
        // Theta is taken from the head itself, because g_Movement leaves its wafer setting only
        // with the SetWafer call below.
        comrt::ComPtr<IBHead> head;
        check(g_Bonder->get_Head(head.put()), "IBonder::Head");
        required(head, "IBonder::Head");
        comrt::ComPtr<IAxis> theta;
        check(head->get_CurrentTAxis(theta.put()), "IBHead::CurrentTAxis");
        bindThetaWidget(theta);
    }
    g_Movement().SetWafer(false, false);
    if (!g_VisionEnabled) {
        place("m_SimCamera.Init(pctSimAppHandler,pctVideo,False)");
        initSimCamera(false, g_Movement().GetAxisInfo(AX_X)->Travel, g_Movement().GetAxisInfo(AX_Y)->Travel);
    }
    const bool dispensing = dispensingMachine();
    m_CurrentYAxis = dispensing ? AX_YWH : AX_Y;
    if (g_VisionEnabled && m_LiveVideoWin)
        check(m_LiveVideoWin->put_currentYAxis(m_CurrentYAxis), "ILiveVideoWin::currentYAxis");
    if (!dispensing && m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Head"));
    place("UpdateAxesModeControls");
    UpdateAxesModeControls();
    g_Movement().Update();
    callProgramming("CheckAxesMode", "");
    if (!dispensing) m_controls.setButtonCaption(kMachToolbar, "Head", "Head");
}

// AxesMode is tested before SelectWaferAxes, so the flag tells whether the table was already
// chosen. From mode 0 it is set and ReturnJogFromTeachWafer later goes back to the head; from mode
// 1 it stays as it was.
void MainFrame::WaferDeviceOn()
{
    // A wizard that turns to the wafer table hands the jog panel back at its end.
    if (AxesMode != 1) m_WaferSetForTeach = true;
    SelectWaferAxes();
    m_CurrentYAxis = AX_WAFER;
    if (m_machine) m_machine->setButtonText("cmdToggleMoveAxes", QStringLiteral("Wafer"));
    place("UpdateAxesModeControls");
    UpdateAxesModeControls();
    g_Movement().Update();
    callProgramming("CheckAxesMode", "");
    m_controls.setButtonCaption(kMachToolbar, "Head", "Wafer");
}

void MainFrame::ReturnJogFromTeachWafer()
{
    if (!m_WaferSetForTeach) return;
    // Cleared before the switch, so a repeated call does nothing. If the panel has left mode 1 in
    // the meantime, clearing the flag is all that happens.
    m_WaferSetForTeach = false;
    if (AxesMode == 1) tbrMachCntr_ButtonMenuClick("Head", 1);
}

// Undoes wchStart. The button keeps its key "PU Vac." whatever its caption, so the caption
// decides: only while it reads "Stretcher" is it touched.
void MainFrame::wchEnd()
{
    if (m_controls.buttonCaption(kToolbar2, "PU Vac.") == "Stretcher") m_controls.setButtonEnabled(kToolbar2, "PU Vac.", true);
}

void MainFrame::wchStart()
{
    if (m_controls.buttonCaption(kToolbar2, "PU Vac.") == "Stretcher")
        m_controls.setButtonEnabled(kToolbar2, "PU Vac.", false);
}

// Names must match exactly, and an unknown event is ignored without a message.
void MainFrame::headEvent(std::string_view event)
{
    if (event == "AxisInitFinished")
        m_pHead_AxisInitFinished();
    else if (event == "AxisInitFailed")
        m_pHead_AxisInitFailed();
    else if (event == "CurrentTAxisChanged")
        m_pHead_CurrentTAxisChanged();
}

// Axis movements go straight to g_Movement, while the device's On and Off change the form's own
// state through the handlers above. Unknown names are ignored.
void MainFrame::waferDeviceEvent(std::string_view event)
{
    CMovement& movement = g_Movement();
    if (event == "XAxisMoving")
        movement.WaferDeviceXAxisMoving();
    else if (event == "XAxisStopped")
        movement.WaferDeviceXAxisStopped();
    else if (event == "YAxisMoving")
        movement.WaferDeviceYAxisMoving();
    else if (event == "YAxisStopped")
        movement.WaferDeviceYAxisStopped();
    else if (event == "TAxisMoving")
        movement.WaferDeviceTAxisMoving();
    else if (event == "TAxisStopped")
        movement.WaferDeviceTAxisStopped();
    else if (event == "WaferDeviceOff")
        WaferDeviceOff();
    else if (event == "WaferDeviceOn")
        WaferDeviceOn();
}

}  // namespace telvaro

namespace telvaro {

// A failed check is only logged, at level 4 instead of 1, and nothing is thrown for it. The result
// starts as false, so a call that leaves it unset counts as failed.
void MainFrame::wchContPerformLoad()
{
    m_controls.addLogMessage("WCH Event from main frame", 1);
    Sleep(kLoadCheckPause);
    required(g_WCH, "g_WCH");
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(g_WCH->checkAfterLoad(&ok), "IWCH::checkAfterLoad");
    if (!isTrue(ok)) m_controls.addLogMessage("check after Load: False", 4);
}

}  // namespace telvaro
