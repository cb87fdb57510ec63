#include "pages/page_editors.h"

#include "pages/fg_carrier.h"
#include "pages/fg_mcell.h"
#include "pages/fg_die.h"
#include "pages/page_module.h"
#include "programming/page_hooks.h"

namespace telvaro {

void installPageEditors()
{
    // Each page module installs itself here as it lands.
    [[maybe_unused]] PagePlaces& places = pagePlaces();
    installCarrierPage();
    installMCellPage();
    // The screen's leave check and refresh ask for the edited multi cell.
    screenPageHooks().GetEditedMC = [] { return mdlFGMCell::GetEditedMC(); };
    installDiePage();
}

}  // namespace telvaro
