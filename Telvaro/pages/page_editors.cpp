#include "pages/page_editors.h"

#include "pages/fg_app.h"
#include "pages/fg_carrier.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "pages/page_module.h"
#include "pages/sinter_overlap.h"

#include "dispense/dispense_set.h"
#include "programming/page_hooks.h"

namespace telvaro {

void installPageEditors()
{
    PagePlaces& places = pagePlaces();
    installCarrierPage();
    installMCellPage();
    // After the carrier page: the die page replaces the carrier module's hooks.
    installDiePage();
    places.install(SelCreateObjectType::SingleCell, std::make_shared<SingleCellPageModule>());
    places.install(SelCreateObjectType::Tray, std::make_shared<TrayPageModule>());
    installAppPage();

    // What the programming screen's selection handlers reach of the pages.
    ScreenPageHooks& hooks = screenPageHooks();
    hooks.GetEditedMC = [] { return mdlFGMCell::GetEditedMC(); };
    hooks.FillMCSitesGrid = [] { mdlFGMCell::FillMCSitesGrid(); };
    hooks.GetEditedSC = [] { return mdlFGCell::GetEditedSC(); };
    hooks.FillSCSitesGrid = [] { mdlFGCell::FillSCSitesGrid(); };
    hooks.GetEditedTray = [] { return mdlFGTray::GetEditedTray(); };
    hooks.FillTraySitesGrid = [] { mdlFGTray::FillTraySitesGrid(); };
    hooks.GetEditedApp = [] { return mdlFGApp::GetEditedApp(); };
    hooks.FillAppBondSitesGrid = [] { mdlFGApp::FillAppBondSitesGrid(); };
    hooks.FillAppPUSitesGrid = [] { mdlFGApp::FillAppPUSitesGrid(); };
    hooks.FillAppSinterSitesGrid = [] { mdlFGApp::FillAppSinterSitesGrid(); };
    hooks.UndoPanelSites = [](int32_t panel) {
        switch (panel) {
        case 0: mdlFGCell::UndoSCSites(); break;
        case 1: mdlFGMCell::UndoMCSites(); break;
        case 2: mdlFGApp::UndoPUSites(); break;
        case 3: mdlFGApp::UndoBondSites(); break;
        case 4: mdlFGTray::UndoTraySites(); break;
        case 5: mdlFGApp::UndoSinterSites(); break;
        default: break;
        }
    };
    hooks.CheckSinterSitesOverlap = [] { return CheckSinterSitesOverlap(mdlFGApp::GetEditedApp().get()); };

    // What the dispense editor's panels reach of the die page.
    DiePageHooks diePage;
    diePage.GetEditedDie = [] { return mdlFGDie::GetEditedDie(); };
    diePage.FillDispenseSetGrid = [] { mdlFGDie::FillDispenseSetGrid(); };
    (void)setDiePageHooks(std::move(diePage));
}

}  // namespace telvaro
