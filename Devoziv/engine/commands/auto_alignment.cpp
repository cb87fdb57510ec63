// One automatic alignment for the production and the material check.

#include "engine/db/app_controller.h"

int AppController::privateAutoAlignment(double&, double&, double&, VisionDataEntry*, int32_t, double*, Site*, int32_t)
{
    return 0;
}
