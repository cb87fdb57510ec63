// The cancel command and the sensor, load cell and bond force calibrations: each
// calibration builds its wizard on the controller's thread and runs it (1 finished, 0
// cancelled or stopped; the thread records the command's failure on 0).

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/force_calibration_wizard.h"
#include "engine/wizards/sensor_calibration_wizards.h"

// Clears what a finished or stopped run left: the cycle sequence, the current
// application, and the vacuum and air it used. 0 at the first switch that fails.
int AppController::privateCancelProd(engine::ErrorOut)
{
    m_bondingCycle.clear();
    bool whVacuum = false, whAir = false;
    {
        engine::CritSecLock guard(lock());
        if (Application* app = m_pCurrApp.exchange(nullptr)) {
            whVacuum = app->getWHVacuum();
            whAir = app->getWHAir();
            app->Forget();
        }
    }
    Bonder* bonder = getBonder();
    if (!bonder)
        return 0;
    if (whVacuum && !bonder->setWHVacuum(false))
        return 0;
    if (!bonder->setPUSVacuum(false))
        return 0;
    if (whAir && !bonder->setWHAir(false))
        return 0;
    if (!bonder->setPUSVacuum(false))
        return 0;
    if (m_dieOnPreciser.load() && !bonder->setPreciserVacuum(false))
        return 0;
    return 1;
}

int AppController::privateCalibrateMissingDieSensor(engine::ErrorOut error)
{
    CCalibVacuumSensor wizard(engine::assistant(), this, "Missing Die Detector Calibration");
    return runWizard(wizard, error);
}

int AppController::privateCalibrateMainAirPressure(engine::ErrorOut error)
{
    CCalibMainAirSensor wizard(engine::assistant(), this, "Main Air Pressure Calibration");
    return runWizard(wizard, error);
}

int AppController::privateCalibrateDispenserPressure(engine::ErrorOut error)
{
    CCalibDispenserPressure wizard(engine::assistant(), this, "Dispenser Pressure Calibration");
    return runWizard(wizard, error);
}

int AppController::privateCalibrateLoadCell(engine::ErrorOut error)
{
    CCalibLoadCell wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}

// Finish replaces the force map; no controller event is queued.
int AppController::privateCalibrateBondForce(engine::ErrorOut error)
{
    CCalibBondForce wizard(engine::assistant(), this);
    return runWizard(wizard, error);
}
