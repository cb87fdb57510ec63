#pragma once
// The machine set-up screen's "Tool Station" grids: the slots grid (set-up grid 5), the
// stampers grid (11) and the ultrasonic station grid (12), each with its listener and
// commander, made on first use and kept while the screen lives.
//
//   telvaro::mdlSetupToolStation::InitToolStationGrids();   // when the set-up screen is set up
//   telvaro::mdlSetupToolStation::RefreshToolStation();     // the screen's refresh
//   telvaro::mdlSetupToolStation::RefreshStampersGrid();    // after a dipping height was taught
//
// They trap nothing of their own: the fills report their failures in the error box. A
// refresh of a grid that was not laid out does nothing.

#include <cstdint>

namespace telvaro {

inline constexpr int16_t kToolStationSlotsGrid = 5;
inline constexpr int16_t kToolStationStampersGrid = 11;
inline constexpr int16_t kToolStationUltrasonicGrid = 12;

namespace mdlSetupToolStation {
void InitToolStationGrids();
// The three grids refilled from the server: slots, stampers, ultrasonic station.
void RefreshToolStation();
void RefreshUSGrid();
void RefreshStampersGrid();
}  // namespace mdlSetupToolStation

// Drops the grids' listeners and commanders: the grids they serve are gone.
void releaseToolStationGrids();

}  // namespace telvaro
