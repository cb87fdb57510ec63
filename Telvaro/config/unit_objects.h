#pragma once
// The bond head's units and the bonder's general parameters as the set-up grids read them
// through the program's globals, each lookup a failure (RuntimeError) when the object is
// not there.
//
//   const double limit = bonderNumber("Reset Height");
//   check(headDispenser()->put_DispenserZOffset(z), "IDispenser.DispenserZOffset");

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <string>

namespace telvaro {

comrt::ComPtr<IDispenser> headDispenser();
comrt::ComPtr<IPUpTool> headPickUpTool();
comrt::ComPtr<IToolStation> headToolStation();

// The bonder's general parameter of that name, its value as a number; a missing parameter
// or a value that is no number is a failure.
double bonderNumber(const std::string& name);

}  // namespace telvaro
