// The alignment commands: multi cell, single cell, single-cell site, die and theta
// detection, each through the alignment wizard; and the wafer's die matrix teaching.

#include "engine/db/app_controller.h"

int AppController::privateAlignMC(engine::ErrorOut) { return 0; }
int AppController::privateAlignSC(engine::ErrorOut) { return 0; }
int AppController::privateAlignDie(engine::ErrorOut) { return 0; }
int AppController::privateAlignTheta(engine::ErrorOut) { return 0; }
int AppController::privateAlignSite(engine::ErrorOut) { return 0; }
void AppController::teachDieMatrix(Wafer*) {}
