/*
 * Fills, edits and saves the property grids of a sensor and an effector, both built on fixed row
 * numbers: 1 is the type and 2 to 5 are the device's values. FillGridBody must run first, since it
 * creates the rows and the row table that the editor requests look up. A committed edit is only
 * marked in the grid, and SaveAddParams later turns each marked row into the matching put call by
 * its number. A type switch goes out through the screen's handler and comes back as AddParam or
 * RemoveParam, which change the row count without rebuilding the grid.
 */
#include "sensor_fg_listener.h"

#include "device_listener_steps.h"
#include "fg_listener.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "shell/error_box.h"
#include "shell/forms.h"

#include "win/notify.h"

#include <QStringList>

namespace telvaro {

namespace {

using devicelisteners::kNameCol;
using devicelisteners::kValueCol;
using devicelisteners::kUnitsCol;

using devicelisteners::addPropertyRow;
using devicelisteners::numberText;
using devicelisteners::realOf;

// The last data row, while the three counts below include header row 0. So 6 shows rows 1 to 5, 2
// leaves only the type row of a sensor, and 4 leaves rows 1 to 3 of an effector.
constexpr int32_t kLastPropertyRow = 5;
constexpr int32_t kAnalogRows = 6;
constexpr int32_t kDigitalSensorRows = 2;
constexpr int32_t kDigitalEffectorRows = 4;

constexpr int32_t PT_LONG_TYPE = 1;
constexpr int32_t PT_DOUBLE_TYPE = 2;
constexpr int32_t PT_PARLIST_TYPE = 4;

// Calls a getter through its member pointer, so one helper serves the real, whole-number and type
// properties. A null device raises error 91 and a failed call raises its own error, both carrying
// the call text; the caller therefore gets a value only from a successful read.
template <class Device, class Value>
Value read(Device* device, HRESULT (Device::*get)(Value*), const char* call)
{
    if (!device) throw RuntimeError(91, "Object variable not set", call);
    Value value{};
    check((device->*get)(&value), call);
    return value;
}

bool sensorAnalog(ISen* sensor)
{
    if (!sensor) throw RuntimeError(91, "Object variable not set", "ISen::isAnalog");
    VARIANT_BOOL analog = VARIANT_FALSE;
    check(sensor->isAnalog(&analog), "ISen::isAnalog");
    // Compared with VARIANT_FALSE because a true VARIANT_BOOL is -1, not 1.
    return analog != VARIANT_FALSE;
}

IOType typeOfText(const std::string& text)
{
    // Only the exact text "Analog" gives the analog type; anything else, an empty cell included,
    // counts as digital.
    return text == kAnalogText ? IO_TYPE_ANALOG : IO_TYPE_DIGITAL;
}

// Whole number of a cell text, halves to the even neighbour.
long wholeOf(const std::string& text)
{
    return toLong(realOf(text));
}

// A real of a cell text; an empty text is 0.
double realOrZero(const std::string& text)
{
    return text.empty() ? 0.0 : realOf(text);
}

// Fills one slot of the row table. A list row gets "Analog|Digital", which openRowEditor splits
// into two choices; for other rows the list text is emptied so that nothing of an earlier fill
// stays behind.
void setRowInfo(GridRowInfo& info, const char* caption, int32_t type, bool list)
{
    info.Name = caption;
    info.HasList = list;
    info.DataType = type;
    info.ListValues = list ? std::string(kAnalogText) + "|" + kDigitalText : std::string();
}

// The editor of the current row: the type list (none selected) or the text editor.
void openRowEditor(const GridRowInfo* info, grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                   grids::FlexGridListEditor& listEditor)
{
    // A row without table entry arrives as null and gets the text editor.
    const bool useList = info && info->HasList;
    if (useList) {
        // The list editor is handed in anew for each request, so choices from an earlier one are
        // removed before these are added.
        listEditor.clear();
        for (const QString& item : QString::fromStdString(info->ListValues).split(QLatin1Char('|')))
            listEditor.addItem(item);
        listEditor.setCurrentIndex(-1);
    }
    ShowCellEditor(grid, textEditor, listEditor, useList);
}

// Returns null for the header row and for rows beyond the table. With the six slots used here,
// rows 1 to 5 have an entry and slot 0 is never handed out.
template <size_t N>
const GridRowInfo* rowInfoAt(const std::array<GridRowInfo, N>& table, int32_t row)
{
    return row >= 1 && size_t(row) < N ? &table[size_t(row)] : nullptr;
}

// Marks the current row, then hands a type switch to the screen.
void markAndSwitch(grids::FlexGridModel& grid, bool& edited, const TypeSwitchHandler& typeSwitch)
{
    // The mark must be set before the handler runs. The handler may call AddParam, whose alignment
    // loop moves the current row to 5, and grid.Row() would then no longer name the edited row.
    grid.setRowData(grid.Row(), kRowEdited);
    edited = true;
    const std::string& text = grid.Text();
    // Without a handler the edit is still marked, but the row count stays as it is.
    if (!typeSwitch) return;
    if (text == kAnalogText)
        typeSwitch(true);
    else if (text == kDigitalText)
        typeSwitch(false);
}

// Texts of rows shown again by AddParam: caption and value, left-aligned like SetValue's.
void writeAnalogRow(grids::FlexGridModel& grid, int32_t row, const char* caption, const QString& value)
{
    grid.setTextMatrix(row, kNameCol, caption);
    grid.setTextMatrix(row, kValueCol, value.toStdString());
}

// Alignment is set on the current cell, so the loop has to move the selection through the value
// column. With firstRow 4 it visits rows 4 and 5, and the selection is left on row 5 afterwards.
void alignValueCells(grids::FlexGridModel& grid, int32_t firstRow)
{
    grid.setCol(kValueCol);
    for (int32_t r = firstRow; r <= kLastPropertyRow; ++r) {
        grid.setRow(r);
        grid.setCellAlignment(1);
    }
}

}  // namespace

// ---- Sensor

void CSensorFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                            grids::FlexGridListEditor& listEditor)
{
    if (grid.Col() == kUnitsCol) return;
    openRowEditor(rowInfoAt(m_rowInfo, grid.Row()), grid, textEditor, listEditor);
}

void CSensorFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    trapErrors("CSensorFGListener.OnDataChanged", [&] { markAndSwitch(grid, m_edited, m_typeSwitch); });
}

void CSensorFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CSensorFGListener::SaveAddParams(grids::CFlexGridCommander& commander, ISen* sensor)
{
    // Nothing in this class sets m_edited back, so it only spares the work before the first edit;
    // from then on the row marks select what is written.
    if (!m_edited) return;
    grids::FlexGridModel* grid = commander.GetFlexGrid();
    if (!grid) return;
    trapErrors("CSensorFGListener.SaveAddParams", [&] {
        if (!sensor) throw RuntimeError(91, "Object variable not set", "CSensorFGListener.SaveAddParams");
        // The callback gets the row number and its cell text. Returning true lets the row count as
        // written, so the case numbers must stay in step with the rows that FillGridBody adds.
        devicelisteners::saveMarkedRows(*grid, kLastPropertyRow, [&](int32_t r, const std::string& text) {
            switch (r) {
            case 1: check(sensor->put_Type(typeOfText(text)), "ISen::Type"); break;
            // The averaging time is a whole number and is rounded, while the three real values
            // below take an empty cell as 0.
            case 2: check(sensor->put_averagingTime(wholeOf(text)), "ISen::averagingTime"); break;
            case 3: check(sensor->put_threshold(realOrZero(text)), "ISen::threshold"); break;
            case 4: check(sensor->put_minVal(realOrZero(text)), "ISen::minVal"); break;
            case 5: check(sensor->put_maxVal(realOrZero(text)), "ISen::maxVal"); break;
            }
            return true;
        });
    });
}

void CSensorFGListener::AddParam(grids::FlexGridModel& grid, ISen* sensor)
{
    trapErrors("CSensorFGListener.AddParam", [&] {
        // The rows must exist before their texts are set, as the grid may stand at two rows.
        // Values come from the sensor, not from the cells as they were before hiding, so an
        // unsaved text in rows 2 to 5 is replaced.
        grid.setRows(kAnalogRows);
        grid.setTextMatrix(3, kNameCol, "Treshold");
        grid.setTextMatrix(2, kNameCol, "Averaging Time");
        grid.setTextMatrix(4, kNameCol, "Min Value");
        grid.setTextMatrix(5, kNameCol, "Max Value");
        grid.setTextMatrix(3, kValueCol, numberText(read(sensor, &ISen::get_threshold, "ISen::threshold")).toStdString());
        grid.setTextMatrix(2, kValueCol,
                           QString::number(read(sensor, &ISen::get_averagingTime, "ISen::averagingTime")).toStdString());
        grid.setTextMatrix(4, kValueCol, numberText(read(sensor, &ISen::get_minVal, "ISen::minVal")).toStdString());
        grid.setTextMatrix(5, kValueCol, numberText(read(sensor, &ISen::get_maxVal, "ISen::maxVal")).toStdString());
        alignValueCells(grid, 2);
    });
}

void CSensorFGListener::RemoveParam(grids::CFlexGridCommander& commander)
{
    // Leaves the header and the type row. m_rowInfo keeps its entries for rows 2 to 5, which is
    // why AddParam can bring them back without describing them again.
    if (grids::FlexGridModel* grid = commander.GetFlexGrid()) grid->setRows(kDigitalSensorRows);
}

// Adds all five rows even for a digital sensor and cuts the row count at the end. That way the row
// table and the column of types are complete when the user later switches to analog.
void CSensorFGListener::FillGridBody(grids::CFlexGridCommander& commander, ISen* sensor)
{
    trapErrors("CSensorFGListener.FillGridBody", [&] {
        commander.ClearAll();
        auto top = commander.AddGroup("Sensor Parameters");
        grids::DataTypes types;
        // Keeps three things in step: the grid row, its slot in m_rowInfo and its place in types.
        // The calls must therefore come in row order without gaps; row 3, for example, has its
        // type at index 2.
        const auto add = [&](int32_t row, const char* caption, const QString& value, const char* units, int32_t type,
                             bool list) {
            addPropertyRow(*top, caption, value, units);
            setRowInfo(m_rowInfo[size_t(row)], caption, type, list);
            types.push_back(type);
        };
        add(1, "Type", sensorAnalog(sensor) ? kAnalogText : kDigitalText, "", PT_PARLIST_TYPE, true);
        add(2, "Averaging Time", QString::number(read(sensor, &ISen::get_averagingTime, "ISen::averagingTime")), "msec",
            PT_LONG_TYPE, false);
        add(3, "Treshold", numberText(read(sensor, &ISen::get_threshold, "ISen::threshold")), "", PT_DOUBLE_TYPE, false);
        add(4, "Min Value", numberText(read(sensor, &ISen::get_minVal, "ISen::minVal")), "", PT_DOUBLE_TYPE, false);
        add(5, "Max Value", numberText(read(sensor, &ISen::get_maxVal, "ISen::maxVal")), "", PT_DOUBLE_TYPE, false);
        devicelisteners::setRowTypes(commander, types);
        // Has to follow the adding of rows, since it hides those that a digital sensor does not
        // show.
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(sensorAnalog(sensor) ? kAnalogRows : kDigitalSensorRows);
    });
}

// ---- Effector

void CEffectorFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                              grids::FlexGridListEditor& listEditor)
{
    // Only the value column opens an editor among the name, value and units columns.
    if (grid.ColSel() == kUnitsCol || grid.ColSel() == kNameCol) return;
    openRowEditor(rowInfoAt(m_rowInfo, grid.Row()), grid, textEditor, listEditor);
}

void CEffectorFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    trapErrors("CEffectorFGListener.OnDataChanged", [&] { markAndSwitch(grid, m_edited, m_typeSwitch); });
}

void CEffectorFGListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

void CEffectorFGListener::SaveAddParams(grids::CFlexGridCommander& commander, IEff* effector)
{
    // Works as in the sensor listener: the flag stays set after the first edit and the row marks
    // decide.
    if (!m_edited) return;
    grids::FlexGridModel* grid = commander.GetFlexGrid();
    if (!grid) return;
    trapErrors("CEffectorFGListener.SaveAddParams", [&] {
        if (!effector) throw RuntimeError(91, "Object variable not set", "CEffectorFGListener.SaveAddParams");
        devicelisteners::saveMarkedRows(*grid, kLastPropertyRow, [&](int32_t r, const std::string& text) {
            switch (r) {
            case 1: check(effector->put_Type(typeOfText(text)), "IEff::Type"); break;
            case 2: check(effector->put_settlingTime(wholeOf(text)), "IEff::settlingTime"); break;
            case 3: check(effector->put_defaultValue(realOf(text)), "IEff::defaultValue"); break;
            case 4:
            case 5: {
                // Each range row is judged against the other row's text as it stands now.
                const double minimum = val(QString::fromStdString(grid->TextMatrix(4, kValueCol)));
                // When row 5 is not in the grid its text is not read, and the maximum counts as 0.
                const double maximum = grid->Rows() > 5 ? val(QString::fromStdString(grid->TextMatrix(5, kValueCol))) : 0.0;
                // Equal limits pass. With 0 and 10 stored, a minimum of 12 typed alone is refused
                // because 10 < 12, and cell 4 shows 0 again. If the maximum was changed to 20 in
                // the same round, row 4 is compared with 20 and 12 is written.
                if (maximum < minimum) {
                    MsgBox(kMinMaxMessage, MB_OK);
                    const double stored = r == 4 ? read(effector, &IEff::get_minVal, "IEff::minVal")
                                                 : read(effector, &IEff::get_maxVal, "IEff::maxVal");
                    // Puts the device's own value back, so the refused text is not offered again
                    // at the next save.
                    grid->setTextMatrix(r, kValueCol, numberText(stored).toStdString());
                    return false;  // stays marked for the next save
                }
                if (r == 4)
                    check(effector->put_minVal(minimum), "IEff::minVal");
                else
                    check(effector->put_maxVal(maximum), "IEff::maxVal");
                break;
            }
            }
            return true;
        });
    });
}

// Follows the same pattern as the sensor's fill: five rows with their table entries and types
// first, then the row count for the current type. The type is read once at the start and used for
// both the type cell and the final count.
void CEffectorFGListener::FillGridBody(grids::CFlexGridCommander& commander, IEff* effector)
{
    trapErrors("CEffectorFGListener.FillGridBody", [&] {
        commander.ClearAll();
        auto top = commander.AddGroup("");
        grids::DataTypes types;
        const auto add = [&](int32_t row, const char* caption, const QString& value, const char* units, int32_t type,
                             bool list) {
            addPropertyRow(*top, caption, value, units);
            setRowInfo(m_rowInfo[size_t(row)], caption, type, list);
            types.push_back(type);
        };
        const bool analog = read(effector, &IEff::get_Type, "IEff::Type") == IO_TYPE_ANALOG;
        add(1, "Type", analog ? kAnalogText : kDigitalText, "", PT_PARLIST_TYPE, true);
        add(2, "Settling Time", QString::number(read(effector, &IEff::get_settlingTime, "IEff::settlingTime")), "msec",
            PT_LONG_TYPE, false);
        add(3, "Default Value", numberText(read(effector, &IEff::get_defaultValue, "IEff::defaultValue")), "",
            PT_DOUBLE_TYPE, false);
        add(4, "Min Value", numberText(read(effector, &IEff::get_minVal, "IEff::minVal")), "", PT_DOUBLE_TYPE, false);
        add(5, "Max Value", numberText(read(effector, &IEff::get_maxVal, "IEff::maxVal")), "", PT_DOUBLE_TYPE, false);
        devicelisteners::setRowTypes(commander, types);
        // A digital effector keeps its settling time and default value; only the two range rows
        // are hidden.
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(analog ? kAnalogRows : kDigitalEffectorRows);
    });
}

// Grows the grid first, then rewrites only the range rows from the effector. Rows 2 and 3 were
// visible all along, so texts edited there but not yet saved survive a type switch, unlike in the
// sensor grid.
void CEffectorFGListener::AddParam(grids::FlexGridModel& grid, IEff* effector)
{
    trapErrors("CEffectorFGListener.AddParam", [&] {
        grid.setRows(kAnalogRows);
        writeAnalogRow(grid, 4, "Min Value", numberText(read(effector, &IEff::get_minVal, "IEff::minVal")));
        writeAnalogRow(grid, 5, "Max Value", numberText(read(effector, &IEff::get_maxVal, "IEff::maxVal")));
        alignValueCells(grid, 4);
    });
}

void CEffectorFGListener::RemoveParam(grids::CFlexGridCommander& commander)
{
    // Cuts the grid after row 3 and leaves m_rowInfo alone, so the range rows still have their
    // entries when AddParam shows them again.
    if (grids::FlexGridModel* grid = commander.GetFlexGrid()) grid->setRows(kDigitalEffectorRows);
}

}  // namespace telvaro
