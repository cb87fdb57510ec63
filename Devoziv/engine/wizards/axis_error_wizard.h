#pragma once
// The axis error calibration: the axis is stepped over its travel by a fixed step; at each
// position the engineer reads the laser (zeroed at the start position) and types the actual
// position; on Finish the pairs (axis coordinate, laser coordinate, in the axis's raw units)
// become the axis's error map, which it stores and applies from its next initialisation.
// In inspection mode the map is left alone and nothing is recorded. A typed reading more
// than half a step from the axis's own position is asked again; the target stays inside
// the travel; a map whose coordinates do not both rise is refused on a failure page whose
// Finish ends the wizard stopped (CalibrationErrMapCancelled), the stored map unchanged.
//
//     CCalibAxisError wizard(engine::assistant(), controller, axis, 0);   // at the start
//     int done = controller->runWizard(wizard);  // 1 CalibrationErrMapCompleted, 0 cancelled
//
// Buttons: Finish, Next and Cancel; any other button (Back) is ignored.

#include "engine/devices/core/state_machine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AppController;
class Assistant;
class axis;
class linAx;

class CCalibAxisError : public engine::StateMachine {
public:
    enum State : int32_t {
        ST_START = 0,
        ST_AT_START = 1,
        ST_STEPPING = 2,
        ST_END_OF_TRAVEL = 3,
        ST_FINISHED = 4,
        ST_FAILED = 5,
        ST_END = 6,
    };
    enum Event : int32_t { EV_FINISH = 0, EV_NEXT = 1, EV_CANCEL = 2 };
    static constexpr int32_t kStates = 7;
    static constexpr int32_t kEvents = 3;

    CCalibAxisError(Assistant* assistant, AppController* controller, axis* calibrated, int32_t inspection);
    ~CCalibAxisError() override;

    // Fires the button's event and shows the page again while the wizard goes on; a
    // button without an event shows the page again.
    int onButton(int32_t button) override;
    // AB_FINISH 0, AB_NEXT 1, AB_CANCEL 2, anything else -1.
    static int32_t buttonToEvent(int32_t button);

    const std::vector<std::pair<double, double>>& entries() const { return m_entries; }
    double target() const { return m_target; }
    double step() const { return m_step; }

private:
    int moveToStart();
    int askStep();
    int measureStep();
    int showFinished();
    int storeMap();
    int cancel();
    int finishAfterFailure();  // stopped, CalibrationErrMapCancelled; ends
    // Asks for the step again with the error text (a step that is not a number).
    int askStepAgain(const std::string& typed);
    void moveAndWait(double target);
    double position() const;
    double sf() const;
    void setMessage(const std::string& text);
    void enable(int32_t on);

    Assistant* m_assistant = nullptr;
    AppController* m_controller = nullptr;  // held
    linAx* m_axis = nullptr;                // held
    double m_step = 0.0;
    bool m_stepEntered = false;
    std::string m_input;
    double m_target = 0.0;
    double m_start = 0.0;
    double m_inspection = 0.0;
    std::vector<std::pair<double, double>> m_entries;
};
