#pragma once
// The cycle list the application controller's face hands out: a live view of the
// controller's full cycle list, made directly (it has no class factory).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <deque>

class Cycle;

namespace devoziv {

// A new list over the controller's full cycle list. It reads the list only while the
// controller's wrapper (owner) is still bound: once the controller has gone it answers as
// unbound. Null when it cannot be made (hr says why).
comrt::ComPtr<ICCyclesList> makeCyclesList(IAppController* owner, std::deque<Cycle>* list, HRESULT* hr = nullptr);

}  // namespace devoziv
