/*
 * Shows the die sensor delta of a pick-up tool as a single editable row and writes it back on
 * request. An edit leaves two traces, the row mark and m_edited, and SaveAddParams needs both
 * before it touches the tool. m_edited is not set back here, so after the first edit the row mark
 * alone decides whether a save writes.
 */
#include "pup_tool_fg_listener.h"

#include "device_listener_steps.h"
#include "fg_listener.h"
#include "sensor_fg_listener.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "shell/error_box.h"

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;
using devicelisteners::kUnitsCol;
using devicelisteners::kDoubleType;
}  // namespace

void CPUpToolFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                             grids::FlexGridListEditor& listEditor)
{
    if (grid.ColSel() == kUnitsCol || grid.ColSel() == kNameCol) return;
    ShowCellEditor(grid, textEditor, listEditor, false);
}

void CPUpToolFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    grid.setRowData(grid.Row(), kRowEdited);
    m_edited = true;
}

void CPUpToolFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CPUpToolFGListener::SaveAddParams(grids::CFlexGridCommander& commander, IPUpTool* tool)
{
    if (!m_edited) return;
    grids::FlexGridModel* grid = commander.GetFlexGrid();
    if (!grid) return;
    trapErrors("CPUpToolFGListener.SaveAddParams", [&] {
        // Row 0 is the header, so fewer than 2 rows means there is no data row whose mark could be
        // read.
        if (grid->Rows() < 2 || grid->RowData(1) != kRowEdited) return;
        if (!tool) throw RuntimeError(91, "Object variable not set", "CPUpToolFGListener.SaveAddParams");
        check(tool->put_MissDieSensDelta(devicelisteners::realOf(grid->TextMatrix(1, kValueCol))),
              "IPUpTool::MissDieSensDelta");
        // Reached only when the put succeeded; after a failure the row stays marked edited and the
        // next save tries again.
        grid->setRowData(1, kRowWritten);
    });
}

void CPUpToolFGListener::FillGridBody(grids::CFlexGridCommander& commander, IPUpTool* tool)
{
    trapErrors("CPUpToolFGListener.FillGridBody", [&] {
        commander.ClearAll();
        auto top = commander.AddGroup("PUpTool Parameters");
        if (!tool) throw RuntimeError(91, "Object variable not set", "IPUpTool");
        double delta = 0;
        check(tool->get_MissDieSensDelta(&delta), "IPUpTool::MissDieSensDelta");
        devicelisteners::addPropertyRow(*top, "Die Sensor Delta", devicelisteners::numberText(delta), "");
        devicelisteners::setRowTypes(commander, {kDoubleType});
        // The header row plus the one property row.
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(2);
    });
}

}  // namespace telvaro
