#pragma once
// The machine set-up screen's parameter grids of the bonder, its stations, the flip and
// flux stations, the failure counts of the bond head, the conveyor and the wafer cassette
// handler: one module per unit, each binding one server list to one grid of the set-up
// screen through a CFGListener of its own.
//
//   Init   lays out the grid (name, value, units), binds the module's listener, takes the
//          server object that owns the list, and shows the list.
//   Show   binds the list to the listener and fills the grid from it.
//   Save   stores the list; Undo re-reads it from the database and shows it again.
//
// Every committed cell reaches the server parameter at once (the listener); nothing reaches
// the database before Save. Show, Save and Undo do nothing before Init has taken the
// object (the failures module: while the program holds no bond head). Errors go to the
// error box and end the operation.
//
//   telvaro::setSetupGridSource([&](int16_t i) { return grids[i]; });
//   telvaro::mdlSetupBonder::InitBonderGrids();   // grids 0 and 7
//   ... edit ...
//   telvaro::mdlSetupBonder::SaveBonder();

#include <cstdint>
#include <functional>

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

// The set-up screen's grids by index (none while the screen is not there).
using SetupGridSource = std::function<grids::ctlFlexGrid*(int16_t index)>;
void setSetupGridSource(SetupGridSource source);
// The set-up screen's grid of that index; null while the screen or the grid is not there.
grids::ctlFlexGrid* setupGridControl(int16_t index);

// The grids of the set-up screen these modules fill.
inline constexpr int16_t kBonderGrid = 0;
inline constexpr int16_t kFlipperGrid = 6;
inline constexpr int16_t kStationsGrid = 7;
inline constexpr int16_t kFailuresGrid = 8;
inline constexpr int16_t kFluxerGrid = 9;
inline constexpr int16_t kMTSGrid = 10;
inline constexpr int16_t kWCHGrid = 14;

// Drops the modules' listeners, commanders and server objects: the grids they serve are
// gone. The next Init makes them anew.
void releaseSetupGridModules();

namespace mdlSetupBonder {
void InitBonderGrids();  // grid 0: the general list; grid 7: the stations list
void ShowBonderGrid();
void SaveBonder();
void SaveStations();
void RefreshBonder();  // re-reads the general list, refills both grids
void UndoStations();   // re-reads the stations list, refills both grids
}  // namespace mdlSetupBonder

namespace mdlSetupFlipper {
void InitFlipper();
void ShowFlipper();
void SaveFlipper();
void UndoFlipper();
}  // namespace mdlSetupFlipper

namespace mdlSetupFailures {
void InitFailures();
void ShowFailures();
void SaveFailures();
void UndoFailures();
}  // namespace mdlSetupFailures

namespace mdlSetupFluxer {
void InitFluxer();
void ShowFluxer();
void SaveFluxer();
void RefreshFluxer();
}  // namespace mdlSetupFluxer

namespace mdlSetupMTS {
void InitMTS();
void ShowMTS();
void SaveMTS();
void UndoMTS();
}  // namespace mdlSetupMTS

namespace mdlSetupWCH {
void InitWCH();
void ShowWCH();
void SaveWCH();
void UndoWCH();
}  // namespace mdlSetupWCH

}  // namespace telvaro
