// The operator-guided alignment: the camera brought over the object, then the manual
// alignment wizard.

#include "engine/db/app_controller.h"
#include "engine/devices/core/engine_error.h"

int AppController::privateManualAlignment(double&, double&, double&, const std::string&, int32_t, Site*, int32_t,
                                          int32_t, int32_t, double*, int32_t, int32_t)
{
    engine::EngineError error(this, 1015, "AppController::privateManualAlignment", "not built yet", 0);
    return 0;
}

int AppController::prepareAlignment(double&, double&, double&, const std::string&, int32_t&, Site*, int32_t,
                                    int32_t, int32_t, int32_t, int32_t)
{
    return 1;
}

void AppController::moveTo(double, double, int32_t, int32_t, int32_t) {}
