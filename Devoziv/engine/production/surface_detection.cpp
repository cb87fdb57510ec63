// The surface detection segment: the height of the cycle's site measured with the pick-up
// tool or the dispenser before the die is placed.

#include "engine/db/app_controller.h"

#include "engine/production/cycle_components.h"

int AppController::executeSurfaceDetection(CycleComponents& components)
{
    (void)components;
    return 0;
}
