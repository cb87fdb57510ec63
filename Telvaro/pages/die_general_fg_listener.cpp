#include "pages/die_general_fg_listener.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "shell/error_box.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace telvaro {

namespace {

constexpr int32_t kNameCol = 1;
constexpr int32_t kValueCol = 2;
constexpr int16_t kGeneralGrid = 0;
constexpr const char* kWaffle = "Waffle";
constexpr const char* kAuto = "Auto";
constexpr const char* kManual = "Manual";

using grids::EnableRow;
using grids::findNamedRow;
using grids::findParameter;
using grids::parameterValue;

// The inner grid of the die page's general grid.
grids::FlexGridModel& generalGrid()
{
    IProgrammingScreen* screen = programmingScreen();
    grids::ctlFlexGrid* control = screen ? screen->GetDieFlexGrid(kGeneralGrid) : nullptr;
    if (!control) throw RuntimeError(91, "Object variable not set", "GetDieFlexGrid");
    return control->FlexGrid();
}

// A number over the whole text (blanks around it allowed), finite; otherwise none.
bool numeric(const std::string& text, double& value)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const auto last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

std::string twoDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The value of a parameter of the list (IParams.Find); a missing one fails.
std::string valueOf(IParams* list, const char* name)
{
    auto parameter = findParameter(list, name);
    if (!parameter) throw RuntimeError(91, "Object variable not set", name);
    return parameterValue(parameter.get());
}

void setValueCell(grids::FlexGridModel& grid, const char* name, const std::string& text)
{
    if (const int32_t row = findNamedRow(grid, name); row > 0) grid.setTextMatrix(row, kValueCol, text);
}

}  // namespace

comrt::ComPtr<IDie> CDieGeneralFGListener::editedDie() const
{
    comrt::ComPtr<IDie> die = m_editedDie ? m_editedDie() : comrt::ComPtr<IDie>();
    if (!die) throw RuntimeError(91, "Object variable not set", "GetEditedDie");
    return die;
}

std::string CDieGeneralFGListener::maxDieAngleText() const
{
    double angle = 0.0;
    check(editedDie()->maxDieAngle(&angle), "IDie::maxDieAngle");
    return twoDecimals(angle);
}

void CDieGeneralFGListener::SetParamList(IParams* list)
{
    trapErrors("CDieGeneralFGListener.SetParamList", [&] {
        m_ParList = comrt::ComPtr<IParams>(list);
        grids::BuildRowMap(m_RowMap, m_ParList.get());
        if (!m_ParList) return;
        applyAngleRules(generalGrid());
    });
}

void CDieGeneralFGListener::applyAngleRules(grids::FlexGridModel& grid)
{
    IParams* list = m_ParList.get();
    if (grid.Cols() <= kValueCol) return;
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        const std::string name = grid.TextMatrix(r, kNameCol);
        if (name == kAngleCalculationRow) {
            auto angle = findParameter(list, name);
            if (!angle) continue;
            EnableRow(false, angle.get(), grid, r);
            comrt::Bstr carrierType;
            check(editedDie()->get_CarrierType(carrierType.put()), "IDie::CarrierType");
            if (carrierType.utf8() != kWaffle) {
                // Only a waffle pack's cavities give an angle to calculate.
                if (parameterValue(angle.get()) != kManual) {
                    grid.setTextMatrix(r, kValueCol, kManual);
                    grids::setParameterValue(angle.get(), kManual);
                }
                EnableRow(false, angle.get(), grid, r);
                continue;
            }
            const std::string value = parameterValue(angle.get());
            grid.setTextMatrix(r, kValueCol, value);
            if (value == kManual) {
                EnableRow(true, angle.get(), grid, r);
                EnableRow(false, angle.get(), grid, r);
            } else if (value == kAuto) {
                setValueCell(grid, kMaximumAngleRow, maxDieAngleText());
                if (auto maximum = findParameter(list, kMaximumAngleRow)) EnableRow(true, maximum.get(), grid, r);
            }
        } else if (name == kMaximumAngleRow) {
            auto maximum = findParameter(list, name);
            if (!maximum) continue;
            const std::string angle = valueOf(list, kAngleCalculationRow);
            grid.setTextMatrix(r, kValueCol, angle != kAuto ? parameterValue(maximum.get()) : maxDieAngleText());
            EnableRow(angle == kManual, maximum.get(), grid, r);
        }
    }
}

void CDieGeneralFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                                grids::FlexGridListEditor& listEditor)
{
    trapErrors("CDieGeneralFGListener.OnDataChangeRequest", [&] {
        if (auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row())) {
            if (grids::parameterDisabled(parameter.get())) return;
            if (grids::parameterName(parameter.get()) == kMaximumAngleRow &&
                valueOf(m_ParList.get(), kAngleCalculationRow) == kAuto)
                return;
        }
        grids::PrepareEditor(m_ParList.get(), m_RowMap, m_OldValue, grid, textEditor, listEditor);
    });
}

void CDieGeneralFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    grids::ApplyEdit(m_ParList.get(), m_RowMap, m_OldValue, grid);
    auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row());
    if (!parameter) return;
    const std::string name = grids::parameterName(parameter.get());

    // The scale of a size edit; an old size below 1 gives none (too coarse to scale by).
    // Edits made while the shapes still wait to be rescaled add up: the shapes are still
    // sized for the die before the first of them.
    double now = 0.0, old = 0.0;
    if (numeric(grid.Text(), now) && numeric(m_OldValue, old) && std::trunc(old) != 0.0) {
        const double ratio = now / old;
        if (name == kDieWidthRow) DieWidthScale = DispenseShapesResize ? DieWidthScale * ratio : ratio;
        if (name == kDieHeightRow) DieHeightScale = DispenseShapesResize ? DieHeightScale * ratio : ratio;
    }
    if (name == kDieWidthRow || name == kDieHeightRow) sizeChanged(grid);
    if (name == kAngleCalculationRow) angleChanged(grid);
    grid.setCol(kValueCol);
}

// A size edit of an existing die leaves its shapes to be rescaled; the first size edit of a
// die being created only ends its creation.
void CDieGeneralFGListener::sizeChanged(grids::FlexGridModel& grid)
{
    IProgrammingScreen* screen = programmingScreen();
    SelectDlgForm* panel = screen ? screen->GetSelCreateDialog(0) : nullptr;
    if (!panel) throw RuntimeError(91, "Object variable not set", "GetSelCreateDialog");
    const bool newDie = panel->GetNewDie();
    AddLogMessage(std::string("m") + (newDie ? "True" : "False"), 1);
    if (!newDie) {
        DispenseShapesResize = true;
        StampingShapeResize = true;
        AskShapeUpdate = true;
    } else {
        panel->SetNewDie(false);
    }
    if (valueOf(m_ParList.get(), kAngleCalculationRow) == kAuto) setValueCell(grid, kMaximumAngleRow, maxDieAngleText());
}

// "Angle Calculation" is never opened by the grid; should its value change all the same,
// the maximum angle row follows it.
void CDieGeneralFGListener::angleChanged(grids::FlexGridModel& grid)
{
    const int32_t angleRow = findNamedRow(grid, kAngleCalculationRow);
    const int32_t maximumRow = findNamedRow(grid, kMaximumAngleRow);
    auto maximum = findParameter(m_ParList.get(), kMaximumAngleRow);
    if (angleRow <= 0 || maximumRow <= 0 || !maximum) return;
    const std::string value = grid.TextMatrix(angleRow, kValueCol);
    if (value == kAuto) {
        grid.setTextMatrix(maximumRow, kValueCol, maxDieAngleText());
        EnableRow(false, maximum.get(), grid, maximumRow);
    } else if (value == kManual) {
        grid.setTextMatrix(maximumRow, kValueCol, parameterValue(maximum.get()));
        EnableRow(true, maximum.get(), grid, maximumRow);
    }
}

void CDieGeneralFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
