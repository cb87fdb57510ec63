#pragma once
// The machine set-up screen's grids of the bond head's dispenser and pick-up tool and of
// the two cameras: one module per unit, each holding the server object it shows from its
// set-up on, and a listener and commander per grid.
//
//   mdlSetupDispenser  grid 2: the dispenser's calibration parameters (CFGListener);
//                      grid 13: the offsets of both dispensers (COffsetListener), written
//                      and stored at every committed cell.
//   mdlSetupPUpTool    grid 1: the pick-up tool's die sensor delta, written on Save.
//   mdlSetupDLC        grid 3: the down-looking camera's general parameters.
//   mdlSetupULC        grid 4: the up-looking camera's; its refresh and save do nothing
//                      on a machine without that camera.
//
// Refresh is also the tab's Undo: the dispenser and the cameras re-read their lists from
// the database, the pick-up tool shows the value the tool holds. Before its set-up a
// module's refresh and save do nothing. The dispenser's procedures and the cameras'
// set-ups show their errors in the error box; the others pass them to the caller.
//
//   telvaro::mdlSetupDispenser::SetupDispenserGrid();
//   ... edit ...
//   telvaro::mdlSetupDispenser::SaveDispenserGrid();

#include <cstdint>

namespace telvaro {

inline constexpr int16_t kPUpToolGrid = 1;
inline constexpr int16_t kDispenserGrid = 2;
inline constexpr int16_t kDLCGrid = 3;
inline constexpr int16_t kULCGrid = 4;
inline constexpr int16_t kOffsetsGrid = 13;

namespace mdlSetupDispenser {
void SetupDispenserGrid();
void RefreshDispenserGrid();
void SaveDispenserGrid();
void FillDispenserGrid();
}  // namespace mdlSetupDispenser

namespace mdlSetupPUpTool {
void SetupPUpToolGrid();
void RefreshPUpToolGrid();
void SavePUpToolGrid();
}  // namespace mdlSetupPUpTool

namespace mdlSetupDLC {
void SetupDLCGrid();
void RefreshDLCGrid();
void SaveDLCGrid();
}  // namespace mdlSetupDLC

namespace mdlSetupULC {
void SetupULCGrid();
void RefreshULCGrid();
void SaveULCGrid();
}  // namespace mdlSetupULC

// Drops the modules' server objects, listeners and commanders: the grids are gone.
void releaseSetupUnitGrids();

}  // namespace telvaro
