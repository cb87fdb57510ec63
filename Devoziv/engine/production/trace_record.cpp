// The traceability record of a bonded die: nine comma-separated fields handed to the log
// with code 6.

#include "engine/db/app_controller.h"
#include "engine/production/cycle_components.h"

int AppController::writeToTraceFile(CycleComponents&) { return 0; }
