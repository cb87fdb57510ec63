// The wizard loop of the application controller and the point transforms.

#include "engine/commands/wizard_runner.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/core/state_machine.h"
#include "engine/devices/operator/assistant.h"

#include <cmath>

// Feeds each button press to the wizard until onButton answers false. The result comes from the
// wizard's cancelled and stopped flags, not from which button ended the loop.
int AppController::runWizard(engine::StateMachine& wizard, engine::ErrorOut /*error*/)
{
    Assistant* assistant = engine::assistant();
    if (!assistant)
        return 0;
    wizard.onStart();
    assistant->show();
    for (;;) {
        // Only an aborted wait fails (the controller's thread is being stopped): the
        // wizard is handed Cancel once and the run ends whatever it answers.
        std::unique_ptr<engine::EngineError> failed;
        if (!assistant->wt(-1, &failed)) {
            wizard.onButton(AB_CANCEL);
            break;
        }
        if (!wizard.onButton(assistant->pressedButton()))
            break;
    }
    return wizard.wasCancelled() || wizard.wasStopped() ? 0 : 1;
}

namespace engine {

// An aborted wait reads as Cancel, so callers need to handle only one way of giving up.
int32_t askOperator(Assistant& assistant)
{
    assistant.show();
    std::unique_ptr<EngineError> failed;
    if (!assistant.wt(-1, &failed))
        return AB_CANCEL;
    return assistant.pressedButton();
}

// Only prepares the page; the caller still sets a message and calls askOperator to show it and
// wait.
void openFinishPage(Assistant& assistant, const std::string& header)
{
    assistant.start();
    assistant.reset();
    assistant.showButton(AB_CANCEL, 1);
    assistant.showButton(AB_FINISH, 1);
    assistant.setHeader(header);
}

// Expects a page already opened. With Cancel hidden the answer carries no choice, so it is
// dropped.
void confirmOperator(Assistant& assistant, const std::string& message)
{
    assistant.setMessage(message);
    assistant.setButtonVisible(AB_CANCEL, 0);
    assistant.setButtonText(AB_FINISH, "OK");
    askOperator(assistant);
}

// Turns about the origin by degrees: (1, 0) at 90 becomes (0, 1). Both results are computed before
// x is overwritten, because ny needs the old x.
void rotatePoint(double& x, double& y, double angle)
{
    const double r = angle * std::acos(-1.0) / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    const double nx = x * c - y * s;
    const double ny = x * s + y * c;
    x = nx;
    y = ny;
}

void rotateThenTranslate(double dx, double dy, double dTheta, double& x, double& y, double& theta)
{
    rotatePoint(x, y, dTheta);
    x += dx;
    y += dy;
    theta += dTheta;
}

// Undoes rotateThenTranslate given the same offsets, so the shift comes off before the turn. With
// dx 10, dy 0 and dTheta 90, (1, 0) goes forward to (10, 1); here it becomes (0, 1), and turning
// by 270 restores (1, 0).
void translateThenRotate(double dx, double dy, double dTheta, double& x, double& y, double& theta)
{
    x -= dx;
    y -= dy;
    theta -= dTheta;
    rotatePoint(x, y, 360.0 - dTheta);
}

}  // namespace engine
