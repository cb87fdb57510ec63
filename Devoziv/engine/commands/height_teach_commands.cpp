// The height and wafer teaching commands: the reset height, the Z height of an
// application's site and the process heights by touching, and a wafer's die pitches and
// its centre and diameter. Each builds its wizard and runs it; a name that names nothing
// is refused before any page.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/height_wizards.h"
#include "engine/wizards/wafer_teach_wizards.h"

namespace {

using engine::command::kIllegalObjectType;
using engine::command::kMissingObject;

// The reset-height wizard's owner kind of an object type; -1 for a type without one.
int32_t resetHeightOwner(int32_t objectType)
{
    switch (objectType) {
    case BONDER_TYPE: return CTeachResetHeight::OWNER_BONDER;
    case TRAY_TYPE: return CTeachResetHeight::OWNER_TRAY;
    case DIE_CARRIER_TYPE: return CTeachResetHeight::OWNER_CARRIER;
    case SCELL_TYPE: return CTeachResetHeight::OWNER_SCELL;
    case MCELL_TYPE: return CTeachResetHeight::OWNER_MCELL;
    default: return -1;
    }
}

// The wafer carrier of that name, held; null when there is none.
engine::Held<Wafer> findWafer(AppController& controller, const PtString& name)
{
    Bonder* bonder = controller.getBonder();
    return engine::holdOwn(bonder ? dynamic_cast<Wafer*>(bonder->getDieCarrierByName(name)) : nullptr);
}

}  // namespace

int AppController::privateTeachResetHeight(engine::ErrorOut error)
{
    const int32_t owner = resetHeightOwner(m_nObjType);
    if (owner < 0)
        return engine::refuseCommand(*this, "AppController::teachResetHeight", "Illegal object type", error,
                                     kIllegalObjectType);
    CTeachResetHeight wizard(engine::assistant(), this, owner, m_sAuxName.str());
    return runWizard(wizard);
}

int AppController::privateTeachZHeight(engine::ErrorOut error)
{
    static const char* const op = "AppController::privateTeachZHeight";
    engine::Held<Application> app = engine::findApplication(getBonder(), m_sObjName);
    if (!app)
        return engine::refuseCommand(*this, op, "The application not found", error);
    SiteParams* sites = m_nObjType == APP_BS_TYPE       ? &app->getBondSites()
                        : m_nObjType == APP_PUS_TYPE    ? &app->getPUSites()
                        : m_nObjType == APP_SINTER_TYPE ? &app->getSinterSites()
                                                        : nullptr;
    if (!sites)
        return 0;
    // A site that is not there would be touched and stored nowhere.
    engine::Held<SiteParameter> site(m_nSiteIdx >= 0 && m_nSiteIdx < sites->Count() ? sites->Item(m_nSiteIdx)
                                                                                      : nullptr);
    if (!site)
        return engine::refuseCommand(*this, op, "The site not found", error);
    CTeachZHeight wizard(engine::assistant(), this, site.get());
    return runWizard(wizard);
}

int AppController::privateMeasureZHeight(engine::ErrorOut)
{
    CMeasureHeight wizard(engine::assistant(), this, m_nHeightMeasuringType);
    return runWizard(wizard);
}

int AppController::privateTeachWaferXYIndexes(engine::ErrorOut error)
{
    if (!findWafer(*this, m_sObjName))
        return engine::refuseCommand(*this, "AppController::privateTeachWaferXYIndexes", "The wafer not found", error,
                                     kMissingObject);
    CTeachWaferIndexes wizard(m_sObjName.str(), engine::assistant(), this);
    return runWizard(wizard);
}

int AppController::privateTeachWaferCenter(engine::ErrorOut error)
{
    if (!findWafer(*this, m_sObjName))
        return engine::refuseCommand(*this, "AppController::privateTeachWaferCenter", "The wafer not found", error,
                                     kMissingObject);
    CTeachWaferCenter wizard(m_sObjName.str(), engine::assistant(), this);
    return runWizard(wizard);
}
