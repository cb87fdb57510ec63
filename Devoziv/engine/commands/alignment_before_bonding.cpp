// The substrate and wafer alignment that the bond processes run before bonding.

#include "engine/db/app_controller.h"
#include "engine/devices/core/engine_error.h"

int AppController::alignAppSubstrate(std::deque<Cycle>&)
{
    engine::EngineError error(this, 1015, "AppController::alignAppSubstrate", "not built yet", 0);
    return 0;
}

int AppController::alignAppSubstrateMC(std::deque<Cycle>&)
{
    engine::EngineError error(this, 1015, "AppController::alignAppSubstrateMC", "not built yet", 0);
    return 0;
}
