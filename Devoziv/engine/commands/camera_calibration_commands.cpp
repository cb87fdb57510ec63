// The camera and dispenser offset calibrations: each builds its wizard on the controller's
// thread and runs it (1 finished, 0 cancelled or stopped).

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/camera_calibration_wizards.h"
#include "engine/wizards/dispenser_offset_wizard.h"

int AppController::privateCalibrateDLCamera(engine::ErrorOut error)
{
    CCalibDLCamera wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

int AppController::privateCalibrateULCamera(engine::ErrorOut error)
{
    CCalibULCamera wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

int AppController::privateCalibrateDispenser(engine::ErrorOut error)
{
    CCalibDispenserOffset wizard(engine::assistant(), this, 0, 1);
    return runWizard(wizard, error);
}

int AppController::privateCalibrateDispenser2(engine::ErrorOut error)
{
    CCalibDispenserOffset wizard(engine::assistant(), this, 0, 2);
    return runWizard(wizard, error);
}
