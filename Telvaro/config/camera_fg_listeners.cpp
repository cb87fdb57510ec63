/*
 * Fills a property grid from the parameter list a camera offers through IBasicCamera and writes
 * edited rows back to it. A fill records for each row whether the parameter has a fixed choice of
 * values, and an edit request reads that record to pick the list or the text editor. A committed
 * edit marks its row, and the save looks for those marks. A flag set at construction tells the two
 * cameras apart.
 */
#include "config/camera_fg_listeners.h"

#include "config/device_listener_steps.h"
#include "config/fg_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_parameter.h"
#include "grids/param_grid_fill.h"
#include "shell/error_box.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <memory>

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;
using devicelisteners::kUnitsCol;

// Raises error 91 when the object does not offer IBasicCamera. The returned list can still be
// null, so both callers test it: a fill stops after its title group, a save fails.
comrt::ComPtr<IParams> generalList(IUnknown* camera)
{
    auto basic = comrt::queryInterface<IBasicCamera>(camera);
    if (!basic) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                   QStringLiteral("IBasicCamera"));
    comrt::ComPtr<IParams> list;
    check(basic->get_GeneralParList(list.put()), "IBasicCamera.GeneralParList");
    return list;
}

QString textOf(HRESULT (IParameter::*get)(BSTR*), IParameter* parameter, const char* call)
{
    comrt::Bstr text;
    check((parameter->*get)(text.put()), call);
    return QString::fromStdString(text.utf8());
}

}  // namespace

void CCameraFGListener::FillGridBody(grids::CFlexGridCommander& commander, IUnknown* camera)
{
    const char* procedure = m_upLooking ? "CUlcFGListener.FillGridBody" : "CDlcFGListener.FillGridBody";
    trapErrors(procedure, [&] {
        commander.ClearAll();
        auto top = commander.AddGroup(QString::fromUtf8(m_upLooking ? "ULC Parameters" : "DLC Parameters"));
        const auto list = generalList(camera);
        if (!list) return;
        const int32_t count = grids::ParamCount(list.get());
        // Assigning afresh drops the entries of an earlier fill. The extra entry makes the index
        // equal the grid row: 3 parameters give 4 entries, and row 3 reads entry 3.
        m_rowInfo.assign(size_t(count) + 1, GridRowInfo{});
        auto types = std::make_shared<grids::DataTypes>();
        for (int32_t i = 1; i <= count; ++i) {
            const auto parameter = grids::ParamAt(list.get(), i - 1);
            const QString name = textOf(&IParameter::get_Name, parameter.get(), "IParameter.Name");
            auto row = top->AddGroup(name)->AddParameter(grids::kSiteAppend);
            ParameterType type = PT_STRING;
            check(parameter->get_Type(&type), "IParameter.Type");
            GridRowInfo& info = m_rowInfo[size_t(i)];
            info.Name = name.toStdString();
            info.HasList = grids::parameterSelectable(parameter.get());
            info.DataType = type;
            info.ListValues =
                textOf(&IParameter::get_SelectValues, parameter.get(), "IParameter.SelectValues").toStdString();
            // IParameter.Val is already in display units (the up-looking camera's location too):
            // converting it once more would show a length divided by the scale twice.
            row->SetValue(1, textOf(&IParameter::get_Val, parameter.get(), "IParameter.Val"), QString());
            row->SetValue(2, textOf(&IParameter::get_UnitsName, parameter.get(), "IParameter.UnitsName"), QString());
            types->push_back(type);
        }
        if (grids::ctlFlexGrid* control = commander.GetFlexGridCtr()) control->SetRowDataTypes(types);
        if (grids::FlexGridModel* grid = commander.GetFlexGrid()) grid->setRows(count + 1);
    });
}

void CCameraFGListener::SaveAddParams(grids::CFlexGridCommander& commander, IUnknown* camera)
{
    const char* procedure = m_upLooking ? "CUlcFGListener.SaveAddParams" : "CDlcFGListener.SaveAddParams";
    trapErrors(procedure, [&] {
        if (!m_edited) return;
        grids::FlexGridModel* grid = commander.GetFlexGrid();
        if (!grid) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                      QString::fromUtf8(procedure));
        const auto list = generalList(camera);
        // A missing list is an error here, though not in a fill: returning quietly would lose the
        // edits unnoticed.
        if (!list) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                      QStringLiteral("IBasicCamera.GeneralParList"));
        const int32_t rows = grid->Rows();
        for (int32_t i = 1; i < rows; ++i) {
            if (grid->RowData(i) != 1) continue;
            // Matched by name, so the write does not depend on the order of the list. A name the
            // list does not hold is passed over and the remaining rows are still written.
            const auto parameter = grids::findParameter(list.get(), grid->TextMatrix(i, kNameCol));
            if (!parameter) continue;
            // Val takes display units and converts them to system units itself.
            grids::setParameterValue(parameter.get(), grid->TextMatrix(i, kValueCol));
        }
        check(list->Save(), "IParams.Save");
    });
}

// Both cameras close the unit column by ColSel but test the name column differently. With Col on
// the name and ColSel on the value, the up-looking grid refuses and the down-looking one opens an
// editor; with the two swapped it is the other way round.
bool CCameraFGListener::refuses(const grids::FlexGridModel& grid) const
{
    if (grid.ColSel() == kUnitsCol) return true;
    return m_upLooking ? grid.Col() == kNameCol : grid.ColSel() == kNameCol;
}

void CCameraFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                            grids::FlexGridListEditor& listEditor)
{
    if (refuses(grid)) return;
    const int32_t row = grid.Row();
    // The title row and rows beyond the recorded ones must not index m_rowInfo; they get the text
    // editor.
    const bool useList = row > 0 && size_t(row) < m_rowInfo.size() && m_rowInfo[size_t(row)].HasList;
    if (useList) {
        // The editor is the caller's and may still hold another row's choices. A text such as A|B
        // then becomes the items A and B.
        listEditor.clear();
        listEditor.addItems(grids::SplitText(QString::fromStdString(m_rowInfo[size_t(row)].ListValues), QStringLiteral("|")));
        listEditor.setCurrentIndex(-1);  // no choice preset
    }
    ShowCellEditor(grid, textEditor, listEditor, useList);
}

void CCameraFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    // The value 1 is the mark SaveAddParams tests for, and m_edited lets that save go past its
    // first check.
    grid.setRowData(grid.Row(), 1);
    m_edited = true;
}

void CCameraFGListener::OnRawSelectionChanged(grids::FlexGridModel&)
{
}

}  // namespace telvaro
