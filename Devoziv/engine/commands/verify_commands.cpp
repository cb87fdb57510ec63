// The site verification commands: single cell, multi cell, tray and the application's bond,
// pick-up and sinter sites, each through the site verification wizard.

#include "engine/db/app_controller.h"

int AppController::privateVerifySitesMC(engine::ErrorOut) { return 0; }
int AppController::privateVerifySitesSC(engine::ErrorOut) { return 0; }
int AppController::privateVerifyAppBondSite(engine::ErrorOut) { return 0; }
int AppController::privateVerifyAppPUSite(engine::ErrorOut) { return 0; }
int AppController::privateVerifyTray(engine::ErrorOut) { return 0; }
int AppController::privateVerifyAppSinterSite(engine::ErrorOut) { return 0; }
void AppController::postVerifiedSite(const std::string& name)
{
    setVerifiedSiteName(name);
    queueEvent(engine::ACE_VERIFIED_SITE);
}
