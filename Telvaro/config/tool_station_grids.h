#pragma once
// The machine set-up screen's "Tool Station" grids: for now the stampers grid (set-up grid
// 11), one row per slot whose tool is a stamper, with its dipping height. The slots and the
// ultrasonic station grids have no module yet.
//
//   telvaro::mdlSetupToolStation::InitToolStationGrids();   // when the set-up screen is set up
//   telvaro::mdlSetupToolStation::RefreshStampersGrid();    // after a dipping height was taught
//
// Both trap nothing of their own: the stamper fill reports its failures in the error box. A
// refresh before the grid was laid out does nothing.

#include <cstdint>

namespace telvaro {

inline constexpr int16_t kToolStationStampersGrid = 11;

namespace mdlSetupToolStation {
void InitToolStationGrids();
// The tool-station grids refilled from the server (the screen's refresh).
void RefreshToolStation();
void RefreshStampersGrid();
}  // namespace mdlSetupToolStation

// Drops the grid's listener and commander: the grid they serve is gone.
void releaseToolStationGrids();

}  // namespace telvaro
