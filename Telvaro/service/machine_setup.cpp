#include "service/machine_setup.h"

#include "config/setup_grid_modules.h"
#include "config/tool_station_grids.h"

#include <utility>

namespace telvaro {

namespace {

using Procedure = void (*)();

// Save and Undo of each tab; null where the tab has no pair. The pick-up tool, dispenser
// and camera grids have no module yet: their buttons only switch off.
struct TabPair {
    bool present;
    Procedure save;
    Procedure undo;
};
constexpr std::array<TabPair, kSetupTabCount> kTabPairs = {{
    {true, &mdlSetupBonder::SaveBonder, &mdlSetupBonder::RefreshBonder},
    {true, nullptr, nullptr},  // pick-up tool
    {true, nullptr, nullptr},  // dispenser
    {true, nullptr, nullptr},  // down-looking camera
    {true, nullptr, nullptr},  // up-looking camera
    {false, nullptr, nullptr},  // tool station
    {true, &mdlSetupFlipper::SaveFlipper, &mdlSetupFlipper::UndoFlipper},
    {true, &mdlSetupBonder::SaveStations, &mdlSetupBonder::UndoStations},
    {true, &mdlSetupFailures::SaveFailures, &mdlSetupFailures::UndoFailures},
    {true, &mdlSetupFluxer::SaveFluxer, &mdlSetupFluxer::RefreshFluxer},
    {true, &mdlSetupMTS::SaveMTS, &mdlSetupMTS::UndoMTS},
    {true, &mdlSetupWCH::SaveWCH, &mdlSetupWCH::UndoWCH},
}};

constexpr std::pair<std::string_view, Procedure> kSetupProcedures[] = {
    {"mdlSetupToolStation.InitToolStationGrids", &mdlSetupToolStation::InitToolStationGrids},
    {"mdlSetupBonder.InitBonderGrids", &mdlSetupBonder::InitBonderGrids},
    {"mdlSetupFlipper.InitFlipper", &mdlSetupFlipper::InitFlipper},
    {"mdlSetupFailures.InitFailures", &mdlSetupFailures::InitFailures},
    {"mdlSetupFluxer.InitFluxer", &mdlSetupFluxer::InitFluxer},
    {"mdlSetupMTS.InitMTS", &mdlSetupMTS::InitMTS},
    {"mdlSetupWCH.InitWCH", &mdlSetupWCH::InitWCH},
};

bool validTab(int tab)
{
    return tab >= 0 && tab < kSetupTabCount;
}

}  // namespace

GridChange gridChangeReaction(int16_t grid)
{
    switch (grid) {
    case kSlotsGrid: return GridChange::RefreshStampersAndUS;
    case kUltrasonicGrid: return GridChange::RefreshToolStation;
    case kStampersGrid:
    case kDispenserOffsetsGrid: return GridChange::Nothing;
    default: return grid >= 0 && grid < kSetupGridCount ? GridChange::EnableTabButtons : GridChange::Nothing;
    }
}

bool tabHasSaveUndo(int tab)
{
    return validTab(tab) && kTabPairs[tab].present;
}

void runTabSave(int tab)
{
    if (validTab(tab) && kTabPairs[tab].save) kTabPairs[tab].save();
}

void runTabUndo(int tab)
{
    if (validTab(tab) && kTabPairs[tab].undo) kTabPairs[tab].undo();
}

bool runSetupProcedure(std::string_view name)
{
    for (const auto& [procedure, run] : kSetupProcedures) {
        if (procedure != name) continue;
        run();
        return true;
    }
    return false;
}

void refreshSetupGrids()
{
    // Tool station: the stampers grid (the slots and ultrasonic grids have no module yet).
    mdlSetupToolStation::RefreshToolStation();
    mdlSetupBonder::RefreshBonder();
    // Dispenser, cameras and pick-up tool: their grids have no module yet.
    mdlSetupFlipper::UndoFlipper();
    mdlSetupFluxer::RefreshFluxer();
    mdlSetupMTS::UndoMTS();
    mdlSetupWCH::UndoWCH();
}

void refreshToolStationGrids(GridChange)
{
    // Either change refills the stampers grid; the slots and ultrasonic grids have no
    // module yet.
    mdlSetupToolStation::RefreshStampersGrid();
}

}  // namespace telvaro
