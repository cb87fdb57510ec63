// The material check before production and the manual substrate change.

#include "engine/db/app_controller.h"
#include "engine/devices/core/engine_error.h"

int AppController::checkLoadMaterial(int32_t& materialReady, engine::ErrorOut)
{
    materialReady = 0;
    engine::EngineError error(this, 1015, "AppController::checkLoadMaterial", "not built yet", 0);
    return 0;
}

int AppController::requestToChangeSubstrateMan()
{
    engine::EngineError error(this, 1015, "AppController::requestToChangeSubstrateMan", "not built yet", 0);
    return 0;
}
