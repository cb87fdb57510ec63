/*
 * Holds the set-up screen's decisions as tables and small functions, so that the form need not
 * know the grid modules behind its tabs. A committed edit is turned into a reaction, which either
 * lights the tab's buttons or refills tool-station grids. Save and Undo go through a table indexed
 * by tab, and set-up procedures are found by their text name. No state is kept here.
 */
#include "service/machine_setup.h"

#include "config/setup_grid_modules.h"
#include "config/setup_unit_grids.h"
#include "config/tool_station_grids.h"
#include "shell/error_box.h"

#include <utility>

namespace telvaro {

namespace {

using Procedure = void (*)();

// Save and Undo of each tab; null where the tab has no pair.
struct TabPair {
    bool present;
    Procedure save;
    Procedure undo;
};
// Indexed by SetupTab, so the row order must match the enum; the empty row for the tool station
// keeps the later tabs aligned.
constexpr std::array<TabPair, kSetupTabCount> kTabPairs = {{
    {true, &mdlSetupBonder::SaveBonder, &mdlSetupBonder::RefreshBonder},
    {true, &mdlSetupPUpTool::SavePUpToolGrid, &mdlSetupPUpTool::RefreshPUpToolGrid},
    {true, &mdlSetupDispenser::SaveDispenserGrid, &mdlSetupDispenser::RefreshDispenserGrid},
    {true, &mdlSetupDLC::SaveDLCGrid, &mdlSetupDLC::RefreshDLCGrid},
    {true, &mdlSetupULC::SaveULCGrid, &mdlSetupULC::RefreshULCGrid},
    {false, nullptr, nullptr},  // tool station
    {true, &mdlSetupFlipper::SaveFlipper, &mdlSetupFlipper::UndoFlipper},
    {true, &mdlSetupBonder::SaveStations, &mdlSetupBonder::UndoStations},
    {true, &mdlSetupFailures::SaveFailures, &mdlSetupFailures::UndoFailures},
    {true, &mdlSetupFluxer::SaveFluxer, &mdlSetupFluxer::RefreshFluxer},
    {true, &mdlSetupMTS::SaveMTS, &mdlSetupMTS::UndoMTS},
    {true, &mdlSetupWCH::SaveWCH, &mdlSetupWCH::UndoWCH},
}};

// The texts are compared exactly, letter case included, so a renamed module procedure must keep
// its text here for callers that use the name.
constexpr std::pair<std::string_view, Procedure> kSetupProcedures[] = {
    {"mdlSetupPUpTool.SetupPUpToolGrid", &mdlSetupPUpTool::SetupPUpToolGrid},
    {"mdlSetupDLC.SetupDLCGrid", &mdlSetupDLC::SetupDLCGrid},
    {"mdlSetupULC.SetupULCGrid", &mdlSetupULC::SetupULCGrid},
    {"mdlSetupDispenser.SetupDispenserGrid", &mdlSetupDispenser::SetupDispenserGrid},
    {"mdlSetupToolStation.InitToolStationGrids", &mdlSetupToolStation::InitToolStationGrids},
    {"mdlSetupBonder.InitBonderGrids", &mdlSetupBonder::InitBonderGrids},
    {"mdlSetupFlipper.InitFlipper", &mdlSetupFlipper::InitFlipper},
    {"mdlSetupFailures.InitFailures", &mdlSetupFailures::InitFailures},
    {"mdlSetupFluxer.InitFluxer", &mdlSetupFluxer::InitFluxer},
    {"mdlSetupMTS.InitMTS", &mdlSetupMTS::InitMTS},
    {"mdlSetupWCH.InitWCH", &mdlSetupWCH::InitWCH},
};

// Callers test this before they index kTabPairs; a tab strip without a current tab reports -1.
bool validTab(int tab)
{
    return tab >= 0 && tab < kSetupTabCount;
}

}  // namespace

GridChange gridChangeReaction(int16_t grid)
{
    // The slots and ultrasonic grids lie on the tab without Save and Undo, so their edits refill
    // grids at once. Grid 7 falls to the default and enables its tab's buttons; -1 or 15 is
    // outside the range and does nothing.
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

// True says that the name was found and its procedure returned, not that the procedure reached its
// goal.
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
    mdlSetupToolStation::RefreshToolStation();
    mdlSetupBonder::RefreshBonder();
    mdlSetupDispenser::RefreshDispenserGrid();
    // The cameras' and the pick-up tool's refreshes trap nothing: a failure of one leaves
    // the others to run.
    trapErrors("ctlMachine.RefreshControl", [] { mdlSetupDLC::RefreshDLCGrid(); });
    trapErrors("ctlMachine.RefreshControl", [] { mdlSetupULC::RefreshULCGrid(); });
    trapErrors("ctlMachine.RefreshControl", [] { mdlSetupPUpTool::RefreshPUpToolGrid(); });
    // These refreshes run the same procedures that kTabPairs lists as the Undo of their tabs, so a
    // change to one of them affects both the button and the screen refresh.
    mdlSetupFlipper::UndoFlipper();
    mdlSetupFluxer::RefreshFluxer();
    mdlSetupMTS::UndoMTS();
    mdlSetupWCH::UndoWCH();
}

void refreshToolStationGrids(GridChange reaction)
{
    // An edit of the slots refills the two dependent grids and leaves the slots grid itself alone.
    // The reactions that concern no tool-station grid fall through without work.
    if (reaction == GridChange::RefreshStampersAndUS) {
        mdlSetupToolStation::RefreshStampersGrid();
        mdlSetupToolStation::RefreshUSGrid();
    } else if (reaction == GridChange::RefreshToolStation) {
        mdlSetupToolStation::RefreshToolStation();
    }
}

}  // namespace telvaro
