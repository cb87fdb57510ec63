#pragma once
// mdlManLoad: what the main window does when the controller asks for material. Each
// procedure reaches the production screen's host (the one the main window holds), then
// shows the manual load view; an error is shown and ends it.

namespace telvaro {

class ctlProduction;

// The production screen the main window holds (null while there is none).
ctlProduction* productionScreen();
void setProductionScreen(ctlProduction* screen);

namespace mdlManLoad {
// The host's LoadSubstrate, then the manual load view; an error goes to the error box.
void OnLoadSubstrate();
// The host's LoadAll, then the manual load view; an error goes to a plain box naming it.
void OnLoadAll();
}  // namespace mdlManLoad

}  // namespace telvaro
