#pragma once
// The machine set-up screen's rules without widgets: its twelve tabs and fifteen grids,
// which tab a grid lies on, what a committed edit of a grid sets off, what each tab's Save
// and Undo run, and the orders in which the screen sets up and refreshes its grids. The
// form (ctlMachine) holds the buttons, whose Enabled is the screen's only record of unsaved
// edits; it asks these tables what to do.
//
//   const GridChange reaction = gridChangeReaction(7);   // EnableTabButtons: "Stations"
//   runTabSave(kTabStations);                              // mdlSetupBonder::SaveStations

#include <array>
#include <cstdint>
#include <string_view>

namespace telvaro {

inline constexpr int kSetupTabCount = 12;
inline constexpr int kSetupGridCount = 15;

enum SetupTab : int {
    kTabBonder = 0,
    kTabPickUpTool = 1,
    kTabDispenser = 2,
    kTabDLC = 3,
    kTabULC = 4,
    kTabToolStation = 5,
    kTabFlipper = 6,
    kTabStations = 7,
    kTabNumberOfTries = 8,
    kTabFluxer = 9,
    kTabMTS = 10,
    kTabWCH = 11,
};

inline constexpr std::array<const char*, kSetupTabCount> kSetupTabCaptions = {
    "Bonder",       "PickUp Tool", "Dispenser",       "DLC",    "ULC", "Tool Station",
    "Flipper",      "Stations",    "Number of Tries", "Fluxer", "MTS", "WCH"};

// The tab of each grid (grids 11 and 12 lie on "Tool Station", 13 on "Dispenser").
inline constexpr std::array<int, kSetupGridCount> kSetupGridTab = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 5, 2, 11};

// The grids outside the usual one-grid-per-tab place.
inline constexpr int16_t kSlotsGrid = 5;
inline constexpr int16_t kStampersGrid = 11;
inline constexpr int16_t kUltrasonicGrid = 12;
inline constexpr int16_t kDispenserOffsetsGrid = 13;

// What a committed edit of a grid sets off.
enum class GridChange {
    EnableTabButtons,    // the Save and Undo of the grid's tab
    RefreshStampersAndUS,  // the slots grid: the stampers and ultrasonic grids refilled
    RefreshToolStation,  // the ultrasonic grid: every tool-station grid refilled
    Nothing,
};
GridChange gridChangeReaction(int16_t grid);

// Whether the tab has a Save and Undo pair ("Tool Station" has none).
bool tabHasSaveUndo(int tab);

// The tab's Save or Undo procedure; nothing for a tab without a pair or whose module is
// not there yet. The caller disables both buttons afterwards, whatever happened.
void runTabSave(int tab);
void runTabUndo(int tab);

// One set-up procedure of the grids as the program's page set-up names it
// ("mdlSetupBonder.InitBonderGrids"); false for a name no module here serves.
bool runSetupProcedure(std::string_view name);

// The refresh of the set-up grids, in the screen's order: tool station, bonder,
// dispenser, down- and up-looking cameras, pick-up tool, flipper, fluxer, conveyor, wafer
// cassette handler. The failures list is neither re-read nor refilled, the stations list
// only refilled.
void refreshSetupGrids();

// The refill of the tool-station grids after an edit of the slots or the ultrasonic grid.
void refreshToolStationGrids(GridChange reaction);

}  // namespace telvaro
