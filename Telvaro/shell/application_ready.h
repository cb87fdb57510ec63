#pragma once
// Whether an application has a shape this machine runs: one multi cell as the bond target
// with 1 to 12 sites, all of one single cell, 1 to 3 enabled sites in that single cell,
// one die carrier type, and no die presented by a reel feeder or the work holder. The
// first rule that fails is explained in a box (critical icon, OK).

#include <string>

namespace telvaro {

// True when the application of that name passes every rule; an empty name checks the
// application controller's current application. A failing server call shows the error
// box and gives false. Changes nothing.
bool CheckApplicationReady(const std::string& appName);

}  // namespace telvaro
