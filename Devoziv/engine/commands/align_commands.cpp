// The alignment commands: multi cell, single cell, single-cell site, die and theta
// detection, each through the alignment wizard.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/align_wizard.h"

#include <string>

namespace {

// Builds the alignment wizard for the object (or none), runs it and gives its result.
int runAlignment(AppController& controller, Site* object, int32_t locationMode, const char* title, int32_t dieMode,
                 int32_t waferMode)
{
    // The wizard lives only for this call, so callers keep their hold on the object until the
    // result is back.
    CAlign wizard(object, engine::assistant(), &controller, locationMode, title, dieMode, waferMode);
    return controller.runWizard(wizard);
}

}  // namespace

int AppController::privateAlignMC(engine::ErrorOut)
{
    Bonder* bonder = getBonder();
    // An unknown name or a missing bonder leaves the cell null, and the wizard then runs without
    // an object; there is no refusal as for a die or a site.
    engine::Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    return runAlignment(*this, cell.get(), MVT_BOND_SITE, "Multi Cell Alignment", 0, 0);
}

int AppController::privateAlignSC(engine::ErrorOut)
{
    Bonder* bonder = getBonder();
    // Same handling as in privateAlignMC, with the name looked up among the single cells.
    engine::Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    return runAlignment(*this, cell.get(), MVT_BOND_SITE, "Single Cell Alignment", 0, 0);
}

int AppController::privateAlignDie(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Die* die = bonder ? bonder->getDieByName(m_sObjName) : nullptr;  // kept by the bonder
    if (!die)
        return engine::refuseCommand(*this, "AppController::privateAlignDie", "The die not found", error);
    // The location mode depends on both the command's function name and the die's carrier type.
    // This is the one command here that passes die mode 1.
    return runAlignment(*this, die, engine::dieMoveType(m_sFuncName.str(), die->getCarrierType()), "Die Alignment", 1,
                        0);
}

int AppController::privateAlignTheta(engine::ErrorOut)
{
    // There is no object to look up: the location mode is derived from the selected axis, m_nAxis.
    return runAlignment(*this, nullptr, engine::axisMoveType(m_nAxis), "Theta detection", 0, 0);
}

int AppController::privateAlignSite(engine::ErrorOut error)
{
    // Keeps the site held until the wizard has finished. If the lookup fails, the command ends
    // with 0 before any wizard is built.
    engine::HeldSite found;
    if (!engine::findCellSiteOrRefuse(*this, "AppController::privateAlignSite", found, error))
        return 0;
    return runAlignment(*this, found.site.get(), MVT_BOND_SITE, "Single Cell Site Alignment", 0, 0);
}

