#include "pages/current_dispense_set.h"

#include "shell/globals.h"

namespace telvaro {

comrt::ComPtr<IDispenseSet>& CurrentDispenseSet()
{
    // One current set for the whole program: the dispense editor's controls read the same.
    return g_CurDispenseSet;
}

}  // namespace telvaro
