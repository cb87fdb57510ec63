/*
 * Handles edits in a vision panel's parameter grid. A request to edit a value cell saves its text
 * and opens either a text or a list editor over it; the finished edit then writes the cell to the
 * matching parameter, or puts the saved text back if that fails. Both steps rely on the parameter
 * list kept by SetParamList, so that call has to come first. Loading the grid and editing the
 * algorithm row end in the same fiducial event to the panel.
 */
#include "config/vision_fg_listener.h"

#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/param_grid_fill.h"
#include "shell/error_box.h"

#include "comrt/variant.h"

#include <QString>

namespace telvaro {

namespace {

constexpr int32_t kEpNameCol = 1;
constexpr int32_t kEpValueCol = 2;
constexpr const char* kAutoIllum = "AutoIllum";

// Index counts from 0 while grid rows count from 1, so row 3 asks for index 2. Without a list it
// throws, which quietly() swallows during a request and OnDataChanged answers by restoring the old
// text.
comrt::ComPtr<IParameter> parameterAt(IParams* list, int32_t index)
{
    if (!list) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                  QStringLiteral("CVisionFGListener"));
    return grids::ParamAt(list, index);
}

// Runs a step of the editor's preparation; a failed step is passed over.
template <class Step>
void quietly(Step&& step)
{
    // A step that throws leaves its target variable as it was, so callers give such variables a
    // usable starting value first.
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

// Plain case-sensitive substring search: "Corner Left" counts, "corner" and an empty name do not.
bool isFiducialAlgorithm(const std::string& algorithm)
{
    return algorithm.find("Corner") != std::string::npos || algorithm.find("Fiducial") != std::string::npos;
}

void CVisionFGListener::raiseFiducial(const std::string& algorithm)
{
    if (!m_VisionCtrl) return;
    if (isFiducialAlgorithm(algorithm))
        m_VisionCtrl->FiducialSelected();
    else
        m_VisionCtrl->FiducialUnselected();
}

// The list is kept even when there is no panel or grid, because the edit handlers read it later.
// The lock is applied only if setVisionCtrl came first and the panel has its grid.
void CVisionFGListener::SetParamList(IParams* list)
{
    m_ParList = comrt::ComPtr<IParams>(list);
    grids::FlexGridModel* grid = m_VisionCtrl ? m_VisionCtrl->ParamGrid() : nullptr;
    if (!grid) return;
    // Starts at 1 because row r belongs to parameter r - 1, which leaves row 0 without one.
    for (int32_t row = 1; row < grid->Rows(); ++row) {
        if (grid->TextMatrix(row, kEpNameCol) != kAutoIllum) continue;
        if (const comrt::ComPtr<IParameter> p = grids::findParameter(list, kAutoIllum))
            grids::EnableRow(false, p.get(), *grid, row);
    }
}

void CVisionFGListener::OnLoadFlexGrid(grids::FlexGridModel& grid)
{
    // A grid too short to have the algorithm row counts as an empty name and so raises
    // FiducialUnselected.
    raiseFiducial(grid.Rows() > kAlgorithmRow ? grid.TextMatrix(kAlgorithmRow, kEpValueCol) : std::string());
}

void CVisionFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                            grids::FlexGridListEditor& listEditor)
{
    const int32_t row = grid.Row();
    // A click on the name column selects the whole row (the selection then reaches past the
    // value column): no editor then either.
    if (grid.Col() != kEpValueCol || grid.ColSel() != kEpValueCol || row < 1) return;
    // Saved before any editor opens, since OnDataChanged has no other source for the text to
    // restore.
    quietly([&] { m_OldValue = grid.Text(); });
    // Stays true if the parameter cannot be asked, so the row then takes the list path.
    bool selectable = true;
    quietly([&] { selectable = grids::parameterSelectable(parameterAt(m_ParList.get(), row - 1).get()); });
    if (!selectable) {
        quietly([&] { textEditor.openOverCell(QString::fromStdString(grid.Text())); });
        return;
    }
    // The choices depend on the algorithm shown in row 1, so they come from the vision object and
    // not from the parameter's own select values.
    if (row == kSubAlgorithmRow) {
        QString choices;
        quietly([&] {
            const comrt::ComPtr<IVision> vision = m_VisionCtrl ? m_VisionCtrl->VisionObj() : comrt::ComPtr<IVision>();
            if (!vision) throw RuntimeError(91, QStringLiteral("Object variable not set"), QStringLiteral("VisionObj"));
            comrt::Bstr answer;
            check(vision->get_SubAlgorithms(comrt::Bstr(grid.TextMatrix(kAlgorithmRow, kEpValueCol)).get(),
                                            answer.put()),
                  "IVision.SubAlgorithms");
            choices = QString::fromStdString(answer.utf8());
        });
        // Covers an empty answer as well as a missing vision object or a failed call, as choices
        // is still empty after each.
        if (choices.isEmpty()) {
            listEditor.hide();
            return;
        }
        quietly([&] {
            listEditor.clear();
            listEditor.addItems(grids::SplitText(choices, QStringLiteral("|")));
        });
    } else {
        if (row == kTaughtRow && grid.Text() == "No") return;  // the flag is cleared by hand, never set
        quietly([&] {
            comrt::Bstr values;
            check(parameterAt(m_ParList.get(), row - 1)->get_SelectValues(values.put()), "IParameter.SelectValues");
            listEditor.clear();
            listEditor.addItems(grids::SplitText(QString::fromStdString(values.utf8()), QStringLiteral("|")));
        });
    }
    quietly([&] { listEditor.openOverCell(QString::fromStdString(grid.Text())); });
}

void CVisionFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    if (grid.Col() != kEpValueCol) return;
    try {
        const int32_t row = grid.Row();
        const std::string value = grid.Text();
        // Written first: if the parameter refuses the value, no event is raised and the
        // sub-algorithm cell is left alone.
        grids::setParameterValue(parameterAt(m_ParList.get(), row - 1).get(), value);
        if (row == kAlgorithmRow) {
            raiseFiducial(value);
            grid.setTextMatrix(kSubAlgorithmRow, kEpValueCol, "None");
        } else if (row == kTaughtRow) {
            if (m_VisionCtrl) m_VisionCtrl->TeachButonStatus();
        }
    } catch (...) {
        grid.setText(m_OldValue);
    }
}

}  // namespace telvaro
