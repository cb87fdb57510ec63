#include "pages/die_bond_fg_listener.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "programming/programming_faces.h"
#include "shell/error_box.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace telvaro {

namespace {

constexpr int32_t kNameCol = 1;
constexpr int32_t kValueCol = 2;
constexpr int16_t kBondGrid = 6;

constexpr const char* kThicknessControl = "Bond Thickness Control";
constexpr const char* kScrubbing = "Scrubbing";
constexpr const char* kSolenoid = "Activate Solenoid";
constexpr const char* kUltrasonic = "Activate Ultrasonic";

// A switch's rows and the switch values that unlock them.
struct SwitchRows {
    const char* name;
    bool (*enables)(std::string_view value);
    std::vector<const char*> rows;
};

const std::vector<SwitchRows>& switchRows()
{
    static const std::vector<SwitchRows> table = {
        {kThicknessControl, [](std::string_view v) { return v == "Yes"; },
         {"Bond Line Thickness", "Contact Time", "Z Offset"}},
        {kScrubbing, [](std::string_view v) { return v != "None"; },
         {"Scrubbing Delay", "Number of Cycles", "X Amplitude", "Y Amplitude", "X Velocity", "Y Velocity"}},
        {kScrubbing, [](std::string_view v) { return v == "Cross"; }, {"X Cycles", "Y Cycles"}},
        {kSolenoid, [](std::string_view v) { return v == "Yes"; },
         {"Solenoid Delay", "Solenoid Time", "Gripper Delay", "Gripper Time"}},
        {kUltrasonic, [](std::string_view v) { return v == "Yes"; }, {"Ultrasonic Delay", "Ultrasonic Time"}},
    };
    return table;
}

bool isOneOf(std::string_view name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The value of a switch; a switch missing from the list fails.
std::string switchValue(IParams* list, const char* name)
{
    auto parameter = grids::findParameter(list, name);
    if (!parameter) throw RuntimeError(91, "Object variable not set", name);
    return grids::parameterValue(parameter.get());
}

// The inner grid of the die page's bond grid.
grids::FlexGridModel& bondGrid()
{
    IProgrammingScreen* screen = programmingScreen();
    grids::ctlFlexGrid* control = screen ? screen->GetDieFlexGrid(kBondGrid) : nullptr;
    if (!control) throw RuntimeError(91, "Object variable not set", "GetDieFlexGrid");
    return control->FlexGrid();
}

}  // namespace

void CDieBondFGListener::SetParamList(IParams* list)
{
    m_ParList = comrt::ComPtr<IParams>(list);
    grids::BuildRowMap(m_RowMap, m_ParList.get());
    if (!m_ParList) return;
    grids::FlexGridModel& grid = bondGrid();
    if (grid.Cols() <= kValueCol) return;

    // Each switch's state once; a switch the list lacks is off.
    std::vector<bool> on;
    for (const SwitchRows& s : switchRows()) {
        auto parameter = grids::findParameter(m_ParList.get(), s.name);
        on.push_back(parameter && s.enables(grids::parameterValue(parameter.get())));
    }
    for (int32_t r = 1; r < grid.Rows(); ++r) {
        const std::string name = grid.TextMatrix(r, kNameCol);
        auto parameter = grids::findParameter(m_ParList.get(), name);
        if (!parameter) continue;
        for (size_t i = 0; i < switchRows().size(); ++i) {
            const auto& rows = switchRows()[i].rows;
            if (std::find(rows.begin(), rows.end(), std::string_view(name)) != rows.end())
                grids::EnableRow(on[i], parameter.get(), grid, r);
        }
    }
}

void CDieBondFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                             grids::FlexGridListEditor& listEditor)
{
    trapErrors("CDieBondFGListener.OnDataChangeRequest", [&] {
        if (auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row())) {
            IParams* list = m_ParList.get();
            const std::string name = grids::parameterName(parameter.get());
            // "Z Offset", "Scrubbing Delay" and the gripper rows are not refused.
            if (isOneOf(name, {"Contact Time", "Bond Line Thickness"}) && switchValue(list, kThicknessControl) == "No")
                return;
            if (isOneOf(name, {"Y Cycles", "X Cycles", "Y Velocity", "X Velocity", "Y Amplitude", "X Amplitude",
                               "Number of Cycles"}) &&
                switchValue(list, kScrubbing) == "None")
                return;
            if (isOneOf(name, {"Y Cycles", "X Cycles"}) && switchValue(list, kScrubbing) == "Box") return;
            if (isOneOf(name, {"Solenoid Time", "Solenoid Delay"}) && switchValue(list, kSolenoid) == "No") return;
            if (isOneOf(name, {"Ultrasonic Time", "Ultrasonic Delay"}) && switchValue(list, kUltrasonic) == "No") return;
        }
        grids::PrepareEditor(m_ParList.get(), m_RowMap, m_OldValue, grid, textEditor, listEditor);
    });
}

void CDieBondFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    grids::ApplyEdit(m_ParList.get(), m_RowMap, m_OldValue, grid);
    auto parameter = grids::GetRowParameter(m_ParList.get(), m_RowMap, grid.Row());
    if (!parameter) return;
    const std::string name = grids::parameterName(parameter.get());
    const std::string value = grids::parameterValue(parameter.get());
    for (const SwitchRows& s : switchRows()) {
        if (name != s.name) continue;
        for (const char* row : s.rows) {
            auto dependent = grids::findParameter(m_ParList.get(), row);
            const int32_t r = grids::findNamedRow(grid, row);
            if (dependent && r > 0) grids::EnableRow(s.enables(value), dependent.get(), grid, r);
        }
    }
    grid.setCol(kValueCol);
}

void CDieBondFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
