#pragma once
// The tool replace station teaching wizard: the operator shows one slot's holder with the
// down-looking camera, brings the tool into the holder, optionally shows a turning point and
// turns theta to the slot tool's home. Each value is stored in the slot record as it is
// taken, so a wizard left half-way keeps what it took.
//
//     CTeachToolReplaceStation wizard(engine::assistant(), controller, slotIndex);
//     int done = controller->runWizard(wizard);  // 1 unless cancelled or stopped
//
// The slot must exist (the command checks it first). A step whose move, station command or
// holder check fails shows the failure page with the reason and puts back what the wizard
// had stored; its Finish then ends the wizard as stopped (runWizard 0). Cancel keeps what
// was taught. It posts no controller event.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <array>
#include <cstdint>
#include <string>

class AppController;
class Assistant;
class Bonder;
class PUpTool;
class ToolSlot;
class ToolStation;
class linAx;

class CTeachToolReplaceStation : public engine::StateMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_AT_SLOT = 1,
        ST_TOOL_OVER_HOLDER = 2,
        ST_STATION_RAISED = 3,
        ST_HOLDER_TAUGHT = 4,
        ST_TURNING_DONE = 5,
        ST_SLOT_TAUGHT = 6,
        ST_FAILED = 7,
        ST_DONE = 8,
    };
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_BACK = 2, EV_CANCEL = 3 };
    static constexpr int32_t kStates = 9;
    static constexpr int32_t kEvents = 4;

    CTeachToolReplaceStation(Assistant* assistant, AppController* controller, int32_t slotIndex);
    ~CTeachToolReplaceStation() override;

    int onButton(int32_t button) override;

private:
    int gotoSlot();
    int takeHolderCentre();
    int raiseStation();
    int lowerAndRaiseAgain();
    int takeHolderPosition();
    int takeTurningPoint();
    int skipTurningPoint();
    int takeHomePosition();
    int finish();
    int cancel();
    int finishAfterFailure();

    // The slot's head offsets, a zero one replaced by the station average.
    double offsetX();
    double offsetY();
    // The station commands; false when the station did not move.
    bool lowerStation();
    bool holderOnHead();
    // The tool's holder command (vacuum released) carried out before the wizard goes on.
    void releaseHolderVacuum();
    void set(double ToolSlot::*field, double value);
    void setMessage(const std::string& text);
    void showButton(int32_t button, bool on);
    // The failure page with the reason, the taught values put back; 1, so the page waits
    // for its Finish.
    int fail(const std::string& text);
    // What the slot and the station held when the wizard began, and whether a step has
    // stored over it.
    struct Taught {
        double x = 0, y = 0, z = 0, t = 0, offsetX = 0, offsetY = 0, offsetZ = 0, homePosition = 0, focusPos = 0;
        int32_t type = 0;
    };
    void remember();
    void putBack();
    Taught m_before;
    bool m_changed = false;

    int32_t m_slotIndex = 0;
    Assistant* m_assistant = nullptr;
    engine::Held<AppController> m_controller;
    engine::Held<linAx> m_x, m_y, m_z, m_t, m_focus;
    engine::Held<Bonder> m_bonder;
    engine::Held<PUpTool> m_tool;
    engine::Held<ToolStation> m_station;
    engine::Held<ToolSlot> m_slot;
};
