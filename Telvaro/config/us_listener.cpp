/*
 * Shows and edits the values of one tool station slot in a grid row. FillUSList rebuilds the row
 * from the station, OnDataChangeRequest opens the text editor over a value cell, and OnDataChanged
 * sends the committed text to the property that belongs to the column. The station is fetched anew
 * for each fill or change, so no pointer to it is kept between calls.
 */
#include "config/us_listener.h"

#include "config/device_listener_steps.h"
#include "config/unit_objects.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "grids/flex_grid_text_editor.h"
#include "shell/error_box.h"
#include "win/notify.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// Column 0 holds the parameter group. These numbers must follow the order of the titles given when
// the grid is laid out, because OnDataChanged picks the property by them.
constexpr int32_t kNameCol = 1;
constexpr int32_t kXCol = 2, kYCol = 3, kHomeCol = 4, kReplaceCol = 5;

using Getter = HRESULT (IToolStation::*)(BSTR, double*);
using Setter = HRESULT (IToolStation::*)(BSTR, double);

// A value of the "Ultrasonic" slot; 0 when no slot bears the name (the server leaves the
// value unset then).
double usValue(IToolStation& station, Getter get, const char* call)
{
    double value = 0;
    check((station.*get)(comrt::Bstr(kUltrasonicTool).get(), &value), call);
    return value;
}

// The temporary Bstr lives until the whole call is done, so the station can read the name during
// it.
void setUsValue(IToolStation& station, Setter put, double value, const char* call)
{
    check((station.*put)(comrt::Bstr(kUltrasonicTool).get(), value), call);
}

}  // namespace

void CUSListener::FillUSList(grids::CFlexGridCommander& commander)
{
    trapErrors("CUSListener.FillUSList", [&] {
        commander.ClearAll();
        auto row = commander.AddGroup(QStringLiteral("US Parameters"))
                       ->AddGroup(QString::fromUtf8(kUltrasonicTool))
                       ->AddParameter(grids::kSiteAppend);
        // Looked up after the row is added: without a station the row stays, with its name but no
        // values.
        const auto station = headToolStation();
        const std::pair<Getter, const char*> values[] = {
            {&IToolStation::get_XPos, "IToolStation.XPos"},
            {&IToolStation::get_YPos, "IToolStation.YPos"},
            {&IToolStation::get_SlotHomePosition, "IToolStation.SlotHomePosition"},
            {&IToolStation::get_SlotReplacePosition, "IToolStation.SlotReplacePosition"},
        };
        // Counts the row's values and not the grid's columns: value 1 is X, which stands in column
        // 2. The order of the table above therefore has to match the columns.
        int32_t index = 1;
        for (const auto& [get, call] : values)
            row->SetValue(index++, devicelisteners::numberText(usValue(*station, get, call)));
        devicelisteners::setRowTypes(commander, {PT_DOUBLE});
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(2);
    });
}

void CUSListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                      grids::FlexGridListEditor&)
{
    // A click on the frozen name column makes the first value column current: the clicked
    // column decides.
    if (grid.Col() <= kNameCol || (grid.MouseCol() >= 0 && grid.MouseCol() <= kNameCol)) return;
    // The editor starts with the cell's present text. With Col 2 and MouseCol 1 this is not
    // reached; a negative MouseCol leaves the choice to Col alone.
    textEditor.openOverCell(QString::fromStdString(grid.Text()));
}

void CUSListener::OnDataChanged(grids::FlexGridModel& grid)
{
    if (grid.Col() < kXCol || grid.Col() > kReplaceCol) return;
    trapErrors("CUSListener.OnDataChanged", [&] {
        const auto station = headToolStation();
        // Converted before the column is looked at, so a text that is no number fails before
        // anything is written.
        const double x = devicelisteners::realOf(grid.Text());
        switch (grid.Col()) {
        case kXCol: setUsValue(*station, &IToolStation::put_XPos, x, "IToolStation.XPos"); break;
        case kYCol: setUsValue(*station, &IToolStation::put_YPos, x, "IToolStation.YPos"); break;
        case kHomeCol: {
            const double angle = usValue(*station, &IToolStation::get_Angle, "IToolStation.Angle");
            // Both ends are excluded: for an angle of 90, 60.5 and 119.5 are accepted, while 60
            // and 120 are refused.
            if (angle - kUltrasonicHomeWindow < x && x < angle + kUltrasonicHomeWindow) {
                setUsValue(*station, &IToolStation::put_SlotHomePosition, x, "IToolStation.SlotHomePosition");
            } else {
                MsgBox(kInvalidUltrasonicHome, MB_OK);
                const double stored =
                    usValue(*station, &IToolStation::get_SlotHomePosition, "IToolStation.SlotHomePosition");
                // The stored angle is read back from the station, so the refused text does not
                // stay in the cell.
                grid.setText(devicelisteners::numberText(stored).toStdString());
            }
            break;
        }
        case kReplaceCol:
            setUsValue(*station, &IToolStation::put_SlotReplacePosition, x, "IToolStation.SlotReplacePosition");
            break;
        }
    });
}

// Nothing depends on the selection here; the override only answers the listener interface.
void CUSListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
