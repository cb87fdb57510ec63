#include "axes_fg_listener.h"

#include "device_listener_steps.h"
#include "fg_listener.h"
#include "sensor_fg_listener.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;
using devicelisteners::kUnitsCol;
using devicelisteners::kDoubleType;

using devicelisteners::numberText;
using devicelisteners::realOf;

QString unitsName(Units units)
{
    comrt::Bstr name;
    check(unitConverter().getUnitsName(units, name.put()), "IUnitConverter::getUnitsName");
    return QString::fromStdString(name.utf8());
}

double axisValue(IAxis& axis, HRESULT (IAxis::*get)(double*), const char* call)
{
    double value = 0;
    check((axis.*get)(&value), call);
    return value;
}

using Setter = HRESULT (IAxis::*)(double);

// The axis property written by each data row (row 2, the travel, goes through the converter).
struct RowWrite {
    Setter put;
    const char* call;
};
const RowWrite kWrites[kAxisRows + 1] = {
    {nullptr, nullptr},
    {&IAxis::put_SF, "IAxis::SF"},
    {&IAxis::put_travel, "IAxis::travel"},
    {&IAxis::put_acc, "IAxis::acc"},
    {&IAxis::put_decel, "IAxis::decel"},
    {&IAxis::put_killDec, "IAxis::killDec"},
    {&IAxis::put_fastVel, "IAxis::fastVel"},
    {&IAxis::put_maxVel, "IAxis::maxVel"},
    {&IAxis::put_slowVel, "IAxis::slowVel"},
    {&IAxis::put_slowAcc, "IAxis::slowAcc"},
    {&IAxis::put_fastAcc, "IAxis::fastAcc"},
    {&IAxis::put_BackLashDistance, "IAxis::BackLashDistance"},
};

}  // namespace

void CAxesFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                          grids::FlexGridListEditor& listEditor)
{
    if (grid.ColSel() == kUnitsCol || grid.ColSel() == kNameCol) return;
    ShowCellEditor(grid, textEditor, listEditor, false);
}

void CAxesFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    grid.setRowData(grid.Row(), kRowEdited);
    m_edited = true;
}

void CAxesFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CAxesFGListener::SaveAddParams(grids::CFlexGridCommander& commander, IAxis* axis)
{
    if (!m_edited) return;
    grids::FlexGridModel* grid = commander.GetFlexGrid();
    if (!grid) return;
    trapErrors("CAxesFGListener.SaveAddParams", [&] {
        if (!axis) throw RuntimeError(91, "Object variable not set", "CAxesFGListener.SaveAddParams");
        devicelisteners::saveMarkedRows(*grid, kAxisRows, [&](int32_t r, const std::string& text) {
            double value = realOf(text);
            if (r == 2) check(unitConverter().GUI2System(PAR_LEN_UNIT, value, &value), "IUnitConverter::GUI2System");
            check((axis->*kWrites[r].put)(value), kWrites[r].call);
            return true;
        });
    });
}

void CAxesFGListener::FillGridBody(grids::CFlexGridCommander& commander, int32_t axisId)
{
    if (axisId < 0) return;
    trapErrors("CAxesFGListener.FillGridBody", [&] {
        if (!g_Equipment) throw RuntimeError(91, "Object variable not set", "g_Equipment");
        comrt::ComPtr<ILLDConfigurator> config;
        check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
        if (!config) throw RuntimeError(91, "Object variable not set", "IEquipment::LLDConfig");
        comrt::ComPtr<IAxis> axis;
        check(config->getAxis(enLLDObj(axisId), axis.put()), "ILLDConfigurator::getAxis");
        if (!axis) throw RuntimeError(91, "Object variable not set", "ILLDConfigurator::getAxis");

        const bool theta = axisId == LLD_O_AXIS_HEAD_T || axisId == LLD_O_AXIS_WAFER_T;
        const QString length = unitsName(theta ? PAR_ANGLE_UNIT : PAR_LEN_UNIT);
        const QString velocity = unitsName(theta ? PAR_ANGLE_VEL_UNIT : PAR_VEL_UNIT);
        const QString acceleration = unitsName(theta ? PAR_ANGLE_ACC_UNIT : PAR_ACC_UNIT);

        double travel = axisValue(*axis, &IAxis::get_travel, "IAxis::travel");
        check(unitConverter().System2GUI(PAR_LEN_UNIT, travel, &travel), "IUnitConverter::System2GUI");

        commander.ClearAll();
        auto top = commander.AddGroup("");
        grids::DataTypes types;
        const auto add = [&](const char* caption, double value, const QString& units, const QString& format = {}) {
            devicelisteners::addPropertyRow(*top, caption, numberText(value), units, format);
            types.push_back(kDoubleType);
        };
        add("Scale Factor", axisValue(*axis, &IAxis::get_SF, "IAxis::SF"), "mm/pulse", "0.00000");
        add("Travel", travel, length);
        add("Acceleration", axisValue(*axis, &IAxis::get_acc, "IAxis::acc"), acceleration);
        add("Deceleration", axisValue(*axis, &IAxis::get_decel, "IAxis::decel"), acceleration);
        add("Kill Deceleration", axisValue(*axis, &IAxis::get_killDec, "IAxis::killDec"), acceleration);
        add("Fast Velocity", axisValue(*axis, &IAxis::get_fastVel, "IAxis::fastVel"), velocity);
        add("Max Velocity", axisValue(*axis, &IAxis::get_maxVel, "IAxis::maxVel"), velocity);
        add("Slow Velocity", axisValue(*axis, &IAxis::get_slowVel, "IAxis::slowVel"), velocity);
        add("Slow Acceleration", axisValue(*axis, &IAxis::get_slowAcc, "IAxis::slowAcc"), acceleration);
        add("Fast Acceleration", axisValue(*axis, &IAxis::get_fastAcc, "IAxis::fastAcc"), acceleration);
        add("Backlash Distance", axisValue(*axis, &IAxis::get_BackLashDistance, "IAxis::BackLashDistance"), length);
        devicelisteners::setRowTypes(commander, types);
    });
}

}  // namespace telvaro
