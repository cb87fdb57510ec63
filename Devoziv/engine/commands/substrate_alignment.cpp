// The vision alignment of an application's bond site (a multi cell) and of its single cells.

#include "engine/db/app_controller.h"
#include "engine/devices/core/engine_error.h"

int AppController::AlignSubstrate(const std::string&, int32_t, engine::ErrorOut)
{
    engine::EngineError error(this, 1015, "AppController::AlignSubstrate", "not built yet", 0);
    return 0;
}

int AppController::AlignSinglecell(SiteParameter*, int32_t, engine::ErrorOut)
{
    engine::EngineError error(this, 1015, "AppController::AlignSinglecell", "not built yet", 0);
    return 0;
}
