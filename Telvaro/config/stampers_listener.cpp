/*
 * Fills the stampers grid from the bond head's tool station and writes an edited dipping height
 * straight back to it. A fill walks the slots in order and leaves one row for each stamper, but no
 * slot number, so an edit has to find its slot again by looking up the row's name in the station.
 * Both paths fetch the station anew through g_BHead and do their work in a body handed to
 * trapErrors.
 */
#include "stampers_listener.h"

#include "device_listener_steps.h"
#include "fg_listener.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;
using devicelisteners::kDoubleType;

// Raises error 91 both when there is no bond head and when the head answers without a station, so
// callers use the result with no null test of their own.
comrt::ComPtr<IToolStation> toolStation()
{
    if (!g_BHead) throw RuntimeError(91, "Object variable not set", "g_BHead");
    comrt::ComPtr<IToolStation> station;
    check(g_BHead->get_ToolStation(station.put()), "IBHead::ToolStation");
    if (!station) throw RuntimeError(91, "Object variable not set", "IBHead::ToolStation");
    return station;
}

std::string toolName(IToolStation& station, int32_t slot)
{
    comrt::Bstr name;
    check(station.getToolName(slot, name.put()), "IToolStation::getToolName");
    return name.utf8();
}

}  // namespace

void CStampersListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                            grids::FlexGridListEditor& listEditor)
{
    if (grid.Col() != kValueCol) return;
    ShowCellEditor(grid, textEditor, listEditor, false);
}

// The row's name is compared exactly, letter case included, with each slot's name as it is now. If
// the tool has been renamed since the fill, no slot matches and nothing is written.
void CStampersListener::OnDataChanged(grids::FlexGridModel& grid)
{
    if (grid.Col() != kValueCol) return;
    trapErrors("CStampersListener.OnDataChanged", [&] {
        auto station = toolStation();
        const std::string& name = grid.TextMatrix(grid.Row(), kNameCol);
        for (int32_t slot = 1; slot <= kToolStationSlots; ++slot) {
            if (toolName(*station, slot) != name) continue;
            check(station->put_StamperDipHeight(slot, devicelisteners::realOf(grid.TextMatrix(grid.Row(), kValueCol))),
                  "IToolStation::StamperDipHeight");
            return;
        }
    });
}

void CStampersListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CStampersListener::FillStampersList(grids::CFlexGridCommander& commander)
{
    trapErrors("CStampersListener.FillStampersList", [&] {
        commander.ClearAll();
        auto top = commander.AddGroup("Stampers Parameters");
        auto station = toolStation();
        grids::DataTypes types;
        for (int32_t slot = 1; slot <= kToolStationSlots; ++slot) {
            const QString name = QString::fromStdString(toolName(*station, slot));
            // Slots skipped here add neither a row nor an entry to types, which keeps the two in
            // step.
            if (!name.toUpper().startsWith(QLatin1String("STAMPER"))) continue;
            double height = 0;
            check(station->get_StamperDipHeight(slot, &height), "IToolStation::StamperDipHeight");
            top->AddGroup(name)->AddParameter(grids::kSiteAppend)->SetValue(1, devicelisteners::numberText(height));
            types.push_back(kDoubleType);
        }
        devicelisteners::setRowTypes(commander, types);
        // One row more than the stampers, for the title row: three stampers give 4 rows, and none
        // gives 1, the title alone.
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(int32_t(types.size()) + 1);
    });
}

}  // namespace telvaro
