#include "pages/page_editors.h"

#include "pages/fg_carrier.h"
#include "pages/fg_mcell.h"
#include "pages/fg_die.h"
#include "pages/page_module.h"

namespace telvaro {

void installPageEditors()
{
    // Each page module installs itself here as it lands.
    [[maybe_unused]] PagePlaces& places = pagePlaces();
    installCarrierPage();
    installMCellPage();
    installDiePage();
}

}  // namespace telvaro
