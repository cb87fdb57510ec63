#include "pages/page_editors.h"

#include "pages/fg_carrier.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "pages/page_module.h"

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
    // What the programming screen's selection handlers reach of the pages that have landed.
    ScreenPageHooks& hooks = screenPageHooks();
    hooks.GetEditedMC = [] { return mdlFGMCell::GetEditedMC(); };
    hooks.FillMCSitesGrid = [] { mdlFGMCell::FillMCSitesGrid(); };
    hooks.GetEditedSC = [] { return mdlFGCell::GetEditedSC(); };
    hooks.FillSCSitesGrid = [] { mdlFGCell::FillSCSitesGrid(); };
    hooks.GetEditedTray = [] { return mdlFGTray::GetEditedTray(); };
    hooks.FillTraySitesGrid = [] { mdlFGTray::FillTraySitesGrid(); };
}

}  // namespace telvaro
