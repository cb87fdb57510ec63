// The post-bond inspection: the bonded die measured by the down-looking camera.

#include "engine/db/app_controller.h"

int AppController::postBondInspection(double x, double y, double theta, Die* die)
{
    (void)x;
    (void)y;
    (void)theta;
    (void)die;
    return 1;
}
