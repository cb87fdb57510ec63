#pragma once
// The run-parameter grid of the production screen: the application controller's general
// list shown by name and value (the group and units columns hidden, the first two columns
// fixed), bound to a CFGListener of its own. Init takes the list once and keeps it; Save
// stores it; Refresh re-reads it and fills the grid again without binding it anew. Errors
// go to the error box; Save and Refresh do nothing before Init took the list.
//
//   telvaro::setRunParamsGridSource([&] { return &grid; });
//   telvaro::mdlFGRunParams::InitRunParams();

#include <functional>

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

// The production screen's run-parameter grid (none while that screen is not there).
using RunParamsGridSource = std::function<grids::ctlFlexGrid*()>;
void setRunParamsGridSource(RunParamsGridSource source);

// Drops the kept list, the listener and the commander (the grid is gone).
void releaseRunParamsGrid();

namespace mdlFGRunParams {
void InitRunParams();
// False when the store was refused (the error shown).
bool SaveRunParams();
void RefreshRunParams();
}  // namespace mdlFGRunParams

}  // namespace telvaro
