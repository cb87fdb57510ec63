#pragma once
// CMovement: the main window's jog and axis-display class. Seven display slots (0 X, 1 Y,
// 2 Z, 3 theta, 4 work-holder Y, 5 pick-up Y, 6 focus; the numbers of AxisName) bound to
// the server axes they show, in head mode or on the wafer table; jog moves, stops and
// jumps; the position refresh into the main window (OnAxisInfoUpdate), the live video's
// overlay, the simulated camera and the 3-D model's nodes.
//
//   g_Movement().setHost(&mainWindow);
//   g_Movement().Init(g_Equipment.get(), &AxisPollingTimer, &sceneViewer, videoHandle);
//   g_Movement().MoveAxis(AX_X, true, true, false);   // one slow step to the right
//
// Slot numbers outside 0-6 (7, the wafer Y, too in wafer mode where a call accepts it) are
// refused before any slot is touched: the operations that trap errors show the error box
// (9 "Subscript out of range"), the others throw it to their caller.

#include "motion/axis_info.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace telvaro {

class FormTimer;

// What the movement class calls back in the main window.
class MovementHost {
public:
    virtual void OnAxisInfoUpdate(int32_t AxisID) = 0;
    virtual bool IsAxisMovedManual() = 0;
    // The machine toolbar's subsystem menu: the entry (1 based) of the button with the key.
    virtual void tbrMachCntr_ButtonMenuClick(std::string_view buttonKey, int entry) = 0;
    // The flip station has been pulsed (the diagnostics screen, when shown, shows its
    // position).
    virtual void FlipperMoved() {}

protected:
    ~MovementHost() = default;
};

// The 3-D scene viewer's calls: whether a scene is loaded, a batch of node moves and one
// node move by name (position vector; the rotation is always empty).
class SceneNodeViewer {
public:
    virtual bool sceneLoaded() = 0;
    virtual void beginNodeMoves() = 0;
    virtual void moveNode(std::string_view name, const float position[3]) = 0;
    virtual void endNodeMoves() = 0;

protected:
    ~SceneNodeViewer() = default;
};

// The simulated down-looking camera's position input (X, Y, work-holder Y, pick-up Y,
// wafer flag).
class SimCameraPositions {
public:
    virtual void AxesPositions(double x, double y, double whY, double puY, bool wafer) = 0;

protected:
    ~SimCameraPositions() = default;
};

inline constexpr int32_t kSlotCount = 7;
inline constexpr const char* kToolHolderText = "Pickup tool holder sensor is OFF. Please insert PU tool before continue!";

// The motor-stop step of every initialisation: the motor-stop effector, when there is one,
// is not busy and reads off, is switched on; otherwise nothing is done. Throws on a failed
// call.
void switchMotorStopOn(ILLDConfigurator* config);
// Theta to the home position of the mounted tool's slot, waited for.
void moveThetaToToolHome(IAxis* theta);
inline constexpr int32_t kSubscriptOutOfRange = 9;
// The scene lengths of the slots' nodes (slots 3 and 6 have none).
inline constexpr float kSceneLength[kSlotCount] = {5.0f, 0.8f, 0.54f, 1.0f, 5.0f, 5.0f, 0.0f};

class CMovement {
public:
    CMovement();
    ~CMovement();
    CMovement(const CMovement&) = delete;
    CMovement& operator=(const CMovement&) = delete;

    void setHost(MovementHost* host) { m_host = host; }

    void Init(IEquipment* equipment, FormTimer* MTimer, SceneNodeViewer* My3DViewer, int32_t hWnd);
    void SetWafer(bool isWafer, bool isWCH);
    void CurrentTAxisChanged(IEquipment* equipment);
    // The slot itself (shared); throws RuntimeError 9 for a number outside 0-6.
    std::shared_ptr<CAxisInfo> GetAxisInfo(int32_t slot) const;
    void setSimulator(SimCameraPositions* camera) { m_sim = camera; }

    void MoveAxis(int32_t slot, bool isPositiveDirection, bool isSlowMove, bool isInfiniteMove);
    void StopAxis(int32_t slot);
    void WaitAxis(int32_t slot);
    // On the wafer device the Y move waits for the X move to end, at most the stop bound
    // (20 s); a table still moving then is reported in the error box and Y is not moved.
    void JumpAxis(int32_t slot, double dx, double dy);
    void setWaferStopBound(std::chrono::milliseconds bound) { m_waferStopBound = bound; }

    void OnMainMoveTimer();
    void Update();
    void ShowAllAxesPositions();
    void Update3DView();

    // Initialisation. InitAxis: Z needs the focus initialised, every slot but focus and Z
    // needs focus and Z at their zero positions and the dispenser caught; true when the
    // sequence ran to its end. WaitInitComplete does not wait: it refreshes the slot.
    bool InitAxis(int32_t slot, bool waitForCompletion);
    bool WaitInitComplete(int32_t slot, bool updateView);
    void InitAxes(bool bInitAxes, bool bInitWafer);
    void InitWafer();
    void InitMTS();
    void InitWCHElevator();

    void WaferDeviceXAxisMoving();
    void WaferDeviceXAxisStopped();
    void WaferDeviceYAxisMoving();
    void WaferDeviceYAxisStopped();
    void WaferDeviceTAxisMoving();
    void WaferDeviceTAxisStopped();

    bool waferMode() const { return m_isWafer; }
    // Ends the axis subscriptions and drops every server reference (the slots keep their
    // numbers, not their axes).
    void release();

    // An axis event of one of the eight event-bound references (index in kBoundSlot).
    void axisEvent(int reference, bool moving);

private:
    enum Ref { RefX, RefY, RefZ, RefT, RefWhY, RefPuY, RefFocus, RefZElevator, RefCount };

    CAxisInfo& slot(int32_t number) const;
    void requireSlot(int32_t number, bool allowWaferY) const;
    void bindRef(Ref ref, comrt::ComPtr<IAxis> axis);
    void BindSlotAxis(int32_t number, const comrt::ComPtr<IAxis>& axis);
    void RefreshSlot(int32_t number);
    void ReadSlotPosition(int32_t number);
    void SlotMoving(int32_t number);
    void SlotStopped(int32_t number);
    bool IsAnyAxisMoving();
    float ScenePosition(int32_t number);
    void readCoord(int32_t number);
    bool overlayShown() const;
    comrt::ComPtr<IAxis> configAxis(enLLDObj id);
    bool simulated(enLLDObj id);
    bool MoveFocusToZero();
    bool PrepareHeadAxesInit();

    std::array<std::shared_ptr<CAxisInfo>, kSlotCount> m_slots;
    std::array<comrt::ComPtr<IAxis>, RefCount> m_refs;
    std::array<comrt::ComPtr<IUnknown>, RefCount> m_sinks;
    std::array<comrtqt::EventSubscription, RefCount> m_subscriptions;
    comrt::ComPtr<IWaferDevice> m_wafer;
    comrt::ComPtr<IAxis> m_wchElevator;  // taken by InitWCHElevator
    comrt::ComPtr<ILLDConfigurator> m_config;
    comrt::ComPtr<ILiveVideoWin> m_live;
    MovementHost* m_host = nullptr;
    FormTimer* m_timer = nullptr;
    SceneNodeViewer* m_viewer = nullptr;
    SimCameraPositions* m_sim = nullptr;
    bool m_isWafer = false;
    bool m_isWCH = false;
    std::chrono::milliseconds m_waferStopBound{20000};
};

// The program's one movement class, created on first use (g_Movement).
CMovement& g_Movement();
// Drops its server references (the program's release of the server's objects).
void releaseMovement();

}  // namespace telvaro
