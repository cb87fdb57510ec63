#pragma once
// Where a measured wafer-table diameter goes. The bonder installs its handler, which sets
// its general parameter "Wafer Device diameter" and stores the list; the wafer Y axis
// reports through it (the simulated twin 187.0 at every initialisation, the controller
// twin what its centring measured). While no handler is installed, nothing is recorded.

#include <functional>

namespace engine {

using WaferDiameterHandler = std::function<void(double diameter)>;

// Installs the handler (an empty one removes it); returns the one installed before.
WaferDiameterHandler setWaferDiameterHandler(WaferDiameterHandler handler);
void reportWaferDiameter(double diameter);

}  // namespace engine
