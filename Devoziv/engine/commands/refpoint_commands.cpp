// The reference-point commands: two-point teaching through the reference point wizard and
// the box variants with their own operator page.

#include "engine/db/app_controller.h"

int AppController::privateRefPointMC(engine::ErrorOut) { return 0; }
int AppController::privateRefPointBoxMC(engine::ErrorOut) { return 0; }
int AppController::privateRefPointSC(engine::ErrorOut) { return 0; }
int AppController::privateRefPointBoxSC(engine::ErrorOut) { return 0; }
int AppController::privateRefPointDie(engine::ErrorOut) { return 0; }
int AppController::privateRefPointBoxDie(engine::ErrorOut) { return 0; }
int AppController::privateRefPointCenter(engine::ErrorOut) { return 0; }
int AppController::privateRefPointSite(engine::ErrorOut) { return 0; }
int AppController::privateRefPointBoxSite(engine::ErrorOut) { return 0; }
int AppController::privateRefPointBox(Site*, int32_t, int32_t, engine::ErrorOut) { return 0; }
int AppController::privatePUPointBox(Die*, int32_t, int32_t, engine::ErrorOut) { return 0; }
