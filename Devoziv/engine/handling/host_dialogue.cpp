// The host control dialogue: one step for each incoming message kind or for a state in
// which the machine speaks. Placeholder until the dialogue is built: every step only
// logs and leaves the state as it is.

#include "engine/db/app_controller.h"
#include "engine/devices/core/trace.h"

int AppController::handleControlMessage(int32_t)
{
    engine::traceLog("ControllMsg:", 1);
    return 1;
}
