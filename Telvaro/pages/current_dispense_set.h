#pragma once
// CurrentDispenseSet: the dispense set chosen on the die page's "Dispensing" tab, one for
// the whole program; empty when none. The die page sets it when a die is loaded, created
// or removed; the screen's dispense set handlers and the dispense set chooser set it too.
//
//   if (IDispenseSet* set = telvaro::CurrentDispenseSet().get()) check(set->Save(), "IDispenseSet.Save");

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

namespace telvaro {

comrt::ComPtr<IDispenseSet>& CurrentDispenseSet();

}  // namespace telvaro
