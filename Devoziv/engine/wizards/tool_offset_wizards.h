#pragma once
// The pick-up tool offset test: the tool over the up-looking camera at theta 0, and at
// every angle the operator turns theta to, X and Y follow the tool's stored corrections
// for that angle, so that with a good calibration the tool centre stays on the camera's
// cross. Nothing is stored.
//
//     CTestPUToolOffset wizard(engine::assistant(), tool, controller);  // at the camera
//     int done = controller->runWizard(wizard);  // 1 Finish, 0 Cancel or a failure
//
// Finish queues InspectionCompleted, Cancel InspectionCancelled; InterfaceUpdatingOn and
// Off bracket the move to the camera. A failure shows its page with Finish only, which
// ends the wizard stopped. Every ending brings Z to the reset height.

#include "engine/devices/core/state_machine.h"
#include "engine/wizards/teach_machine.h"

#include <cstdint>
#include <string>

class AppController;
class Assistant;
class PUpTool;
class linAx;

class CTestPUToolOffset : public engine::StateMachine {
public:
    enum State : int32_t { ST_START = 0, ST_READY = 1, ST_FAILED = 2, ST_TESTING = 3, ST_DONE = 4 };
    enum Event : int32_t { EV_NEXT = 0, EV_CANCEL = 1, EV_BACK = 2, EV_FINISH = 3 };

    CTestPUToolOffset(Assistant* assistant, PUpTool* tool, AppController* controller);
    ~CTestPUToolOffset() override;

    int onButton(int32_t button) override;

private:
    int start();
    int testAngle();
    int finish();
    int cancel();
    int finishAfterFailure();

    void fail(const std::string& text);
    void showButton(int32_t button, bool on);
    void setMessage(const std::string& text);
    void show();
    void resetZ();

    Assistant* m_assistant = nullptr;
    engine::Held<PUpTool> m_tool;
    engine::Held<AppController> m_controller;
    engine::Held<linAx> m_x, m_y, m_z, m_t;
    double m_x0 = 0.0;
    double m_y0 = 0.0;
};
