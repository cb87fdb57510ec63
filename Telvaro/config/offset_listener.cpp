/*
 * Shows the head dispenser's two sets of X, Y and Z offsets in a grid and writes an edited cell
 * straight back. Filling and editing both go through OffsetMembers, a table of getters and
 * setters, so one piece of code serves either set. The row's name links the two: addRow writes it,
 * and OnDataChanged picks the set by its last character. The dispenser is fetched anew for each
 * fill and each change.
 */
#include "config/offset_listener.h"

#include "config/device_listener_steps.h"
#include "config/unit_objects.h"

#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "grids/flex_grid_text_editor.h"
#include "shell/error_box.h"
#include "win/notify.h"

namespace telvaro {

namespace {

constexpr int32_t kNameCol = 1;
// Grid columns, one higher than the value numbers in addRow: X is value 1 there and column 2 here.
constexpr int32_t kXCol = 2, kYCol = 3, kZCol = 4;

// The offsets of one dispenser: its getters and setters.
struct OffsetMembers {
    HRESULT (IDispenser::*getX)(double*);
    HRESULT (IDispenser::*putX)(double);
    HRESULT (IDispenser::*getY)(double*);
    HRESULT (IDispenser::*putY)(double);
    HRESULT (IDispenser::*getZ)(double*);
    HRESULT (IDispenser::*putZ)(double);
};

constexpr OffsetMembers kFirst = {&IDispenser::get_DispenserXOffset, &IDispenser::put_DispenserXOffset,
                                  &IDispenser::get_DispenserYOffset, &IDispenser::put_DispenserYOffset,
                                  &IDispenser::get_DispenserZOffset, &IDispenser::put_DispenserZOffset};
// The same order of members as kFirst; a swapped pair would compile, since the signatures match,
// and write one axis into another.
constexpr OffsetMembers kSecond = {&IDispenser::get_DispenserXOffset2, &IDispenser::put_DispenserXOffset2,
                                   &IDispenser::get_DispenserYOffset2, &IDispenser::put_DispenserYOffset2,
                                   &IDispenser::get_DispenserZOffset2, &IDispenser::put_DispenserZOffset2};

// check runs before the return, so a failed call throws and the starting 0 is not mistaken for an
// offset.
double read(IDispenser& dispenser, HRESULT (IDispenser::*get)(double*), const char* call)
{
    double value = 0;
    check((dispenser.*get)(&value), call);
    return value;
}

// The name is more than a caption: a set added here needs an ending that OnDataChanged can tell
// apart.
void addRow(grids::CFlexGridGroup& top, const char* name, IDispenser& dispenser, const OffsetMembers& m)
{
    auto row = top.AddGroup(QString::fromUtf8(name))->AddParameter(grids::kSiteAppend);
    row->SetValue(1, devicelisteners::numberText(read(dispenser, m.getX, "IDispenser.DispenserXOffset")));
    row->SetValue(2, devicelisteners::numberText(read(dispenser, m.getY, "IDispenser.DispenserYOffset")));
    row->SetValue(3, devicelisteners::numberText(read(dispenser, m.getZ, "IDispenser.DispenserZOffset")));
}

}  // namespace

void COffsetListener::FillDispenserOffsetsList(grids::CFlexGridCommander& commander)
{
    trapErrors("COffsetListener.FillDispenserOffsetsList", [&] {
        // Fetched before ClearAll, so that an error here leaves the grid as it was.
        const auto dispenser = headDispenser();
        commander.ClearAll();
        auto top = commander.AddGroup(QStringLiteral("Dispenser Offsets"));
        addRow(*top, "Offsets 1", *dispenser, kFirst);
        addRow(*top, "Offsets 2", *dispenser, kSecond);
        devicelisteners::setRowTypes(commander, {PT_DOUBLE, PT_DOUBLE});
        // A text that is no number is refused here, the offset kept.
        if (auto* control = commander.GetFlexGridCtr()) control->setNormaliseNumbers(false);
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(3);
    });
}

// Both columns are tested: after a click on a name Col() may be 2, yet MouseCol() is 1 and the
// edit is refused. A negative MouseCol() is ignored, and Col() alone decides.
void COffsetListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                          grids::FlexGridListEditor&)
{
    // The names are not editable. The name column is frozen: a click on it makes the first
    // value column current, so the clicked column decides.
    if (grid.Col() <= kNameCol || (grid.MouseCol() >= 0 && grid.MouseCol() <= kNameCol)) return;
    textEditor.openOverCell(QString::fromStdString(grid.Text()));
}

// The grid already holds the new text when this runs, so a refused entry has to be put back by
// hand from the dispenser.
void COffsetListener::OnDataChanged(grids::FlexGridModel& grid)
{
    trapErrors("COffsetListener.OnDataChanged", [&] {
        const auto dispenser = headDispenser();
        const std::string& name = grid.TextMatrix(grid.Row(), kNameCol);
        // A row whose name ends in "2" is the second dispenser's.
        const OffsetMembers& m = !name.empty() && name.back() == '2' ? kSecond : kFirst;
        // A text that is no number (an emptied cell too) is reported, and the cell shows the
        // offset again, which keeps its value.
        const auto typed = [&](HRESULT (IDispenser::*get)(double*), const char* call) {
            try {
                return devicelisteners::realOf(grid.Text());
            } catch (...) {
                // Reads through the getter of the same axis and set, so the cell gets its own
                // offset back. The rethrow then skips both the setter and Save, and trapErrors
                // reports the error.
                grid.setText(devicelisteners::numberText(read(*dispenser, get, call)).toStdString());
                throw;
            }
        };
        switch (grid.Col()) {
        case kXCol:
            check(((*dispenser).*m.putX)(typed(m.getX, "IDispenser.DispenserXOffset")), "IDispenser.DispenserXOffset");
            break;
        case kYCol:
            check(((*dispenser).*m.putY)(typed(m.getY, "IDispenser.DispenserYOffset")), "IDispenser.DispenserYOffset");
            break;
        case kZCol: {
            const double z = typed(m.getZ, "IDispenser.DispenserZOffset");
            // Z alone has an upper limit, and the limit itself is allowed. With a reset height of
            // 10, an entry of 10 is written, while 12 brings the message and the old offset back
            // into the cell.
            if (bonderNumber("Reset Height") < z) {
                MsgBox(kInvalidZOffset, MB_OK);
                grid.setText(devicelisteners::numberText(read(*dispenser, m.getZ, "IDispenser.DispenserZOffset"))
                                 .toStdString());
            } else {
                check(((*dispenser).*m.putZ)(z), "IDispenser.DispenserZOffset");
            }
            break;
        }
        default: break;
        }
        // Comes after the setter, so that the saved data includes the new offset.
        check(dispenser->Save(), "IDispenser.Save");
    });
}

// Moving the selection needs no reaction, since offsets are written when a cell changes.
void COffsetListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

}  // namespace telvaro
