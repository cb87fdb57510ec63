/*
 * Shows the motion parameters of one axis in a grid and writes the edited ones back. FillGridBody
 * gets the axis from the equipment's configurator, converts its values to display units and adds
 * the rows, keeping in m_theta whether the axis turns. An edit marks its row and sets m_edited;
 * SaveAddParams then converts the marked rows back and calls the setter of each. The grid
 * therefore has to be filled for an axis before that axis is saved.
 */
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

// Takes the getter as a member pointer, so one function reads any double property; call is the
// name check() is given for that property.
double axisValue(IAxis& axis, HRESULT (IAxis::*get)(double*), const char* call)
{
    double value = 0;
    check((axis.*get)(&value), call);
    return value;
}

using Setter = HRESULT (IAxis::*)(double);

// What a row's value measures; the display unit of each follows the axis (a theta axis
// travels in degrees, never in the length unit).
enum class Measure { None, Length, Velocity, Acceleration };

// The axis property written by each data row and what it measures.
struct RowWrite {
    Setter put;
    const char* call;
    Measure measure;
};
// Indexed by grid row, with an empty entry 0 because the data rows count from 1. The order must
// match the add() calls in FillGridBody, or an edited value would be written to another property
// of the axis.
const RowWrite kWrites[kAxisRows + 1] = {
    {nullptr, nullptr, Measure::None},
    {&IAxis::put_SF, "IAxis::SF", Measure::None},
    {&IAxis::put_travel, "IAxis::travel", Measure::Length},
    {&IAxis::put_acc, "IAxis::acc", Measure::Acceleration},
    {&IAxis::put_decel, "IAxis::decel", Measure::Acceleration},
    {&IAxis::put_killDec, "IAxis::killDec", Measure::Acceleration},
    {&IAxis::put_fastVel, "IAxis::fastVel", Measure::Velocity},
    {&IAxis::put_maxVel, "IAxis::maxVel", Measure::Velocity},
    {&IAxis::put_slowVel, "IAxis::slowVel", Measure::Velocity},
    {&IAxis::put_slowAcc, "IAxis::slowAcc", Measure::Acceleration},
    {&IAxis::put_fastAcc, "IAxis::fastAcc", Measure::Acceleration},
    {&IAxis::put_BackLashDistance, "IAxis::BackLashDistance", Measure::Length},
};

bool isThetaAxis(int32_t axisId)
{
    return axisId == LLD_O_AXIS_HEAD_T || axisId == LLD_O_AXIS_WAFER_T;
}

Units unitOf(Measure measure, bool theta)
{
    switch (measure) {
    case Measure::Length: return theta ? PAR_ANGLE_UNIT : PAR_LEN_UNIT;
    case Measure::Velocity: return theta ? PAR_ANGLE_VEL_UNIT : PAR_VEL_UNIT;
    case Measure::Acceleration: return theta ? PAR_ANGLE_ACC_UNIT : PAR_ACC_UNIT;
    case Measure::None: break;
    }
    // Reached for Measure::None. SaveAddParams takes this unit as the sign to write the number
    // without conversion.
    return PAR_NO_UNIT;
}

}  // namespace

void CAxesFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                          grids::FlexGridListEditor& listEditor)
{
    // Names and units are fixed text; only the value column opens an editor.
    if (grid.ColSel() == kUnitsCol || grid.ColSel() == kNameCol) return;
    ShowCellEditor(grid, textEditor, listEditor, false);
}

void CAxesFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    // The mark on the row selects what gets saved, while m_edited lets SaveAddParams return early
    // when nothing was touched.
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
            // m_theta comes from the last fill, not from the axis passed in, so both must concern
            // the same axis; otherwise degrees and lengths would be mixed up.
            const Units units = unitOf(kWrites[r].measure, m_theta);
            if (units != PAR_NO_UNIT)
                check(unitConverter().GUI2System(units, value, &value), "IUnitConverter::GUI2System");
            check((axis->*kWrites[r].put)(value), kWrites[r].call);
            return true;
        });
    });
}

void CAxesFGListener::FillGridBody(grids::CFlexGridCommander& commander, int32_t axisId)
{
    // A negative id means no axis, and the grid keeps what it shows.
    if (axisId < 0) return;
    trapErrors("CAxesFGListener.FillGridBody", [&] {
        if (!g_Equipment) throw RuntimeError(91, "Object variable not set", "g_Equipment");
        comrt::ComPtr<ILLDConfigurator> config;
        check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
        if (!config) throw RuntimeError(91, "Object variable not set", "IEquipment::LLDConfig");
        comrt::ComPtr<IAxis> axis;
        check(config->getAxis(enLLDObj(axisId), axis.put()), "ILLDConfigurator::getAxis");
        if (!axis) throw RuntimeError(91, "Object variable not set", "ILLDConfigurator::getAxis");

        const bool theta = isThetaAxis(axisId);
        // Kept for SaveAddParams, which has no axis id to work it out from.
        m_theta = theta;

        commander.ClearAll();
        auto top = commander.AddGroup("");
        grids::DataTypes types;
        // Each row is shown in the display unit of what it measures, the name beside it.
        const auto add = [&](const char* caption, HRESULT (IAxis::*get)(double*), const char* call, Measure measure,
                             const QString& format = {}) {
            // Read in system units and converted in place below; a row without a measure keeps the
            // raw number and the mm/pulse label.
            double value = axisValue(*axis, get, call);
            QString units = QStringLiteral("mm/pulse");
            if (measure != Measure::None) {
                const Units code = unitOf(measure, theta);
                check(unitConverter().System2GUI(code, value, &value), "IUnitConverter::System2GUI");
                units = unitsName(code);
            }
            devicelisteners::addPropertyRow(*top, caption, numberText(value), units, format);
            types.push_back(kDoubleType);
        };
        // The order of these calls fixes the row numbers that kWrites is indexed by, so a new row
        // needs its entry there and a matching kAxisRows.
        add("Scale Factor", &IAxis::get_SF, "IAxis::SF", Measure::None, QStringLiteral("0.00000"));
        add("Travel", &IAxis::get_travel, "IAxis::travel", Measure::Length);
        add("Acceleration", &IAxis::get_acc, "IAxis::acc", Measure::Acceleration);
        add("Deceleration", &IAxis::get_decel, "IAxis::decel", Measure::Acceleration);
        add("Kill Deceleration", &IAxis::get_killDec, "IAxis::killDec", Measure::Acceleration);
        add("Fast Velocity", &IAxis::get_fastVel, "IAxis::fastVel", Measure::Velocity);
        add("Max Velocity", &IAxis::get_maxVel, "IAxis::maxVel", Measure::Velocity);
        add("Slow Velocity", &IAxis::get_slowVel, "IAxis::slowVel", Measure::Velocity);
        add("Slow Acceleration", &IAxis::get_slowAcc, "IAxis::slowAcc", Measure::Acceleration);
        add("Fast Acceleration", &IAxis::get_fastAcc, "IAxis::fastAcc", Measure::Acceleration);
        add("Backlash Distance", &IAxis::get_BackLashDistance, "IAxis::BackLashDistance", Measure::Length);
        // add() has pushed one type for each row, in row order, so the list lines up with the
        // grid.
        devicelisteners::setRowTypes(commander, types);
    });
}

}  // namespace telvaro
