#include "pages/page_editors.h"

#include "pages/fg_carrier.h"
#include "pages/fg_mcell.h"
#include "pages/fg_cell.h"
#include "pages/fg_tray.h"
#include "pages/page_module.h"

namespace telvaro {

void installPageEditors()
{
    // Each page module installs itself here as it lands.
    [[maybe_unused]] PagePlaces& places = pagePlaces();
    installCarrierPage();
    installMCellPage();
    places.install(SelCreateObjectType::SingleCell, std::make_shared<SingleCellPageModule>());
    places.install(SelCreateObjectType::Tray, std::make_shared<TrayPageModule>());
}

}  // namespace telvaro
