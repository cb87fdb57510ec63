// The wizard loop of the application controller.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/devices/core/state_machine.h"
#include "engine/devices/operator/assistant.h"

int AppController::runWizard(engine::StateMachine& wizard, engine::ErrorOut /*error*/)
{
    Assistant* assistant = engine::assistant();
    if (!assistant)
        return 0;
    wizard.onStart();
    // The wizard's constructor may have shown its first page already; an answer to it
    // stays.
    assistant->show();
    for (;;) {
        // Only an aborted wait fails (the controller's thread is being stopped): the
        // wizard is handed Cancel once and the run ends whatever it answers.
        std::unique_ptr<engine::EngineError> failed;
        if (!assistant->wt(-1, &failed)) {
            wizard.onButton(AB_CANCEL);
            break;
        }
        if (!wizard.onButton(assistant->takePress()))
            break;
    }
    return wizard.wasCancelled() || wizard.wasStopped() ? 0 : 1;
}
