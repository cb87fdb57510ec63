// The site verification commands: single cell, multi cell, tray and the application's bond,
// pick-up and sinter sites, each through the site verification wizard.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/tray.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/verify_sites_wizard.h"

namespace {

// What one verification command says and how its wizard is built.
struct Verification {
    // Goes into both refusals, and it alone tells the three application commands apart, since they
    // share the same "not found" text.
    const char* operation;
    const char* notFound;
    // Used when the owner exists but its list is null or has no entries.
    const char* noSite;
    int32_t moveType;  // also the wizard's location mode
    const char* title;
    // Differs by level: "die" for a single cell, "single cell" for a multi cell, "multi cell" for
    // an application's bond sites.
    const char* carrierWord;
    // Handed to the wizard as its last argument; 1 for the three bond-site checks, 0 for pick-up
    // sites, sinter sites and the tray.
    int32_t choiceOffered;
};

constexpr Verification kSingleCell{"AppController::privateVerifySitesSC", "The single cell not found",
                                   "The single cell hasn't any site", MVT_BOND_SITE,
                                   "Single Cell Site Verification", "die", 1};
constexpr Verification kMultiCell{"AppController::privateVerifySitesMC", "The multi cell not found",
                                  "The multi cell hasn't any site", MVT_BOND_SITE, "Multi Cell Site Verification",
                                  "single cell", 1};
constexpr Verification kBondSites{"AppController::privateVerifyAppBondSite", "The application not found",
                                  "The application hasn't any bond site", MVT_BOND_SITE, "Bonding Site Verification",
                                  "multi cell", 1};
constexpr Verification kPickUpSites{"AppController::privateVerifyAppPUSite", "The application not found",
                                    "The application hasn't any pickup site", MVT_PICK_SITE,
                                    "Pick Up Site Verification", "tray", 0};
// The one entry whose move type is neither bond nor pick, so its wizard is built with
// MVT_UNDEFINED as the location mode.
constexpr Verification kSinterSites{"AppController::privateVerifyAppSinterSite", "The application not found",
                                    "The application hasn't any sinter site", MVT_UNDEFINED,
                                    "Sinter Site Verification", "Sinter", 0};
constexpr Verification kTray{"AppController::privateVerifyTray", "The tray not found", "The tray hasn't site",
                             MVT_PICK_SITE, "Tray Verification", "waffle", 0};

// Refuses a missing owner or an empty list; otherwise runs the wizard over the list and
// answers the runner's result.
int verify(AppController& controller, bool found, Site* parent, SiteParams* sites, const Verification& v,
           engine::ErrorOut error)
{
    // Must come before the list test: callers pass a null list along with a missing owner, so the
    // other order would report "hasn't any site" for an owner that does not exist.
    if (!found)
        return engine::refuseCommand(controller, v.operation, v.notFound, error);
    if (!sites || sites->Count() < 1)
        return engine::refuseCommand(controller, v.operation, v.noSite, error);
    // The list is dereferenced here, which the two tests above make valid. The wizard works on the
    // owner's own list, so the caller has to keep the owner held until this function returns.
    CVerifySites wizard(parent, *sites, engine::assistant(), &controller, v.moveType, v.title, v.carrierWord,
                        v.choiceOffered);
    // Blocks until the operator ends the wizard; 0 covers a cancelled or stopped run as well as a
    // missing assistant.
    return controller.runWizard(wizard);
}

}  // namespace

int AppController::privateVerifySitesMC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    // Without a bonder the holder stays empty, and the command ends in the "not found" refusal.
    // The holder is a local so that the cell and its site list outlive the wizard's run.
    engine::Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    // The cell goes in twice, as the parent site and as the source of the list; the list is asked
    // for only when the cell exists.
    return verify(*this, cell != nullptr, cell.get(), cell ? &cell->getSitesList() : nullptr, kMultiCell, error);
}

int AppController::privateVerifySitesSC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    engine::Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    return verify(*this, cell != nullptr, cell.get(), cell ? &cell->getSitesList() : nullptr, kSingleCell, error);
}

int AppController::privateVerifyAppBondSite(engine::ErrorOut error)
{
    auto app = engine::findApplication(getBonder(), m_sObjName);
    // An application's sites are passed with a null parent, unlike those of a cell or tray.
    return verify(*this, app != nullptr, nullptr, app ? &app->getBondSites() : nullptr, kBondSites, error);
}

int AppController::privateVerifyAppPUSite(engine::ErrorOut error)
{
    auto app = engine::findApplication(getBonder(), m_sObjName);
    return verify(*this, app != nullptr, nullptr, app ? &app->getPUSites() : nullptr, kPickUpSites, error);
}

int AppController::privateVerifyTray(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    // The bonder's lookup does not hold the tray for us; the wizard's run does.
    engine::Held<Tray> tray = engine::holdOwn(bonder ? bonder->getTrayByName(m_sObjName) : nullptr);
    return verify(*this, tray != nullptr, tray.get(), tray ? &tray->getSitesList() : nullptr, kTray, error);
}

int AppController::privateVerifyAppSinterSite(engine::ErrorOut error)
{
    auto app = engine::findApplication(getBonder(), m_sObjName);
    // Same path as the bond and pick-up commands; only the list and the table entry differ, so a
    // change in verify() reaches all of them.
    return verify(*this, app != nullptr, nullptr, app ? &app->getSinterSites() : nullptr, kSinterSites, error);
}
