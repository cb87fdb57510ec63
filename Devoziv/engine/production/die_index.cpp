// The die index of the carriers: the advance after each die taken, and the start index
// the client reads and sets per pick-up site.

#include "engine/db/app_controller.h"
#include "engine/production/cycle_components.h"

int AppController::advanceDieIndex(CycleComponents&) { return 0; }
int32_t AppController::getDieStartIdx(int32_t, int32_t) { return -1; }
int AppController::setDieStartIdx(int32_t, int32_t, int32_t, engine::ErrorOut) { return 0; }
