// PENDING: stand-ins for the manual material loads and unloads that the chain loader
// calls, until the material loading lands (then this file and the three declarations in
// app_controller.h go). Each records 1015 "not built yet" with its operation and
// answers 0, as the production seam's defaults do.

#include "engine/db/app_controller.h"

#include "engine/devices/core/engine_error.h"

namespace {

int notBuiltYet(AppController& c, const char* operation, engine::ErrorOut error)
{
    auto record = std::make_unique<engine::EngineError>(&c, 1015, operation, "not built yet", 0);
    if (error) *error = std::move(record);
    return 0;
}

}  // namespace

int AppController::privateLoadTray(engine::ErrorOut error)
{
    return notBuiltYet(*this, "AppController::privateLoadTray", error);
}

int AppController::privateUnloadTray(engine::ErrorOut error)
{
    return notBuiltYet(*this, "AppController::privateUnloadTray", error);
}

int AppController::privateUnloadSubstrate(engine::ErrorOut error)
{
    return notBuiltYet(*this, "AppController::privateUnloadSubstrate", error);
}
