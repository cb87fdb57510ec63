#pragma once
// The commands' part of the controller: the operations of the machine command codes and
// the steps a production run asks for (substrate and manual alignment, barcode teaching).

namespace engine {

// Installs them for production (engine::setProductionSteps); the session calls it at start.
void installCommands();

}  // namespace engine
