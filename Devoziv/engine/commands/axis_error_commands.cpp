// The axis error command: builds or inspects the error map of a linear axis. An axis
// without a travel (not a linear axis) is refused before any page.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/axis_error_wizard.h"

int AppController::privateCalibrateAxisError(engine::ErrorOut error)
{
    if (!dynamic_cast<linAx*>(m_pCalibAxis))
        return engine::refuseCommand(*this, "AppController::privateCalibrateAxisError", "The axis not found", error);
    CCalibAxisError wizard(engine::assistant(), this, m_pCalibAxis, m_bInspection);
    return runWizard(wizard, error);
}
