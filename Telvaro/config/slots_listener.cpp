/*
 * Shows the tool station's slots in a grid, one row per slot, and writes each edited cell back to
 * the station. Filling is not read-only: it resets angles, replace positions and dip heights,
 * renames an ultrasonic tool found in slot 13, and may move it to slot 25. Most values are reached
 * by tool name, not by slot number, so names must be unique among occupied slots and empty slots
 * need special handling. Grid row n always stands for slot n, and the edit handlers depend on
 * that.
 */
#include "config/slots_listener.h"

#include "config/device_listener_steps.h"
#include "config/stampers_listener.h"
#include "config/unit_objects.h"
#include "config/us_listener.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "grids/flex_grid_text_editor.h"
#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QWidget>

namespace telvaro {

namespace {

constexpr int32_t kToolCol = 2;
constexpr int32_t kFirstNumberCol = 3, kLastNumberCol = 8;
constexpr int32_t kUltrasonicHomeSlot = 13;
constexpr int32_t kUltrasonicMoveSlot = 25;
// Compared for exact equality with the home position of slot 13; any other value means that the
// tool is not moved.
constexpr double kUltrasonicMoveHome = 180.0;
constexpr const char* kSlot13Tool = "Tool 13";
constexpr int32_t kExclamationOk = 48;
constexpr int32_t kWarningLevel = 2;

using Getter = HRESULT (IToolStation::*)(BSTR, double*);
using Setter = HRESULT (IToolStation::*)(BSTR, double);

// Bundles the reader, the writer and the error text of one value, so that loops can show, copy or
// clear several values alike. Both accessors take a tool name, so the name must be set on the
// intended slot before they are used.
struct NamedValue {
    Getter get;
    Setter put;
    const char* call;
};
const NamedValue kHome = {&IToolStation::get_SlotHomePosition, &IToolStation::put_SlotHomePosition,
                          "IToolStation.SlotHomePosition"};
const NamedValue kXOffset = {&IToolStation::get_XOffset, &IToolStation::put_XOffset, "IToolStation.XOffset"};
const NamedValue kYOffset = {&IToolStation::get_YOffset, &IToolStation::put_YOffset, "IToolStation.YOffset"};
const NamedValue kRunoutRadius = {&IToolStation::get_RunoutRadius, &IToolStation::put_RunoutRadius,
                                  "IToolStation.RunoutRadius"};
const NamedValue kRunoutTheta = {&IToolStation::get_RunoutTheta, &IToolStation::put_RunoutTheta,
                                 "IToolStation.RunoutTheta"};
const NamedValue kDieSensorDelta = {&IToolStation::get_MissDieSensDelta, &IToolStation::put_MissDieSensDelta,
                                    "IToolStation.MissDieSensDelta"};
const NamedValue kXPos = {&IToolStation::get_XPos, &IToolStation::put_XPos, "IToolStation.XPos"};
const NamedValue kYPos = {&IToolStation::get_YPos, &IToolStation::put_YPos, "IToolStation.YPos"};
const NamedValue kReplace = {&IToolStation::get_SlotReplacePosition, &IToolStation::put_SlotReplacePosition,
                             "IToolStation.SlotReplacePosition"};
const NamedValue kAngle = {&IToolStation::get_Angle, &IToolStation::put_Angle, "IToolStation.Angle"};

// Columns 3 to 8 of a row, in order.
const NamedValue* const kShownValues[] = {&kHome, &kXOffset, &kYOffset, &kRunoutRadius, &kRunoutTheta, &kDieSensorDelta};

// A value read by tool name; 0 when no slot bears the name (the server leaves it unset).
double get(IToolStation& station, const std::string& name, const NamedValue& v)
{
    double value = 0;
    check((station.*v.get)(comrt::Bstr(name).get(), &value), v.call);
    return value;
}

void put(IToolStation& station, const std::string& name, const NamedValue& v, double value)
{
    check((station.*v.put)(comrt::Bstr(name).get(), value), v.call);
}

// Works by slot number, counted from 1, and so gives a clear answer for empty slots too, unlike
// the access by name.
std::string toolName(IToolStation& station, int32_t slot)
{
    comrt::Bstr name;
    check(station.getToolName(slot, name.put()), "IToolStation.getToolName");
    return name.utf8();
}

void setToolName(IToolStation& station, int32_t slot, const std::string& name)
{
    check(station.setToolName(slot, comrt::Bstr(name).get()), "IToolStation.setToolName");
}

double slotHome(IToolStation& station, int32_t slot)
{
    double value = 0;
    check(station.getSlotHomePosition(slot, &value), "IToolStation.getSlotHomePosition");
    return value;
}

// Only these four exact names count; fillSlot clears the dip height of a slot holding anything
// else.
bool isStamper(const std::string& name)
{
    return name == "Stamper 1" || name == "Stamper 2" || name == "Stamper 3" || name == "Stamper 4";
}

// Whether the ultrasonic tool may move into slot 25: only into a free slot, so a taught
// ultrasonic slot there keeps its positions.
bool moveSlotFree(IToolStation& station)
{
    return toolName(station, kUltrasonicMoveSlot) == kEmptySlot;
}

QString number(double value)
{
    return devicelisteners::numberText(value);
}

// Shows the tool and its values in the row of the parameter.
void showTool(grids::CFlexGridParameter& row, IToolStation& station, const std::string& name, const std::string& shown)
{
    // Indexes here are one less than the grid column: index 1 is the tool in column 2, and indexes
    // 2 to 7 are the values in columns 3 to 8.
    row.SetValue(1, QString::fromStdString(shown));
    int32_t index = 2;
    for (const NamedValue* v : kShownValues)
        row.SetValue(index++, number(get(station, name, *v)));
}

}  // namespace

CSlotsListener::CSlotsListener() : m_toolChoices(QString::fromUtf8(kEmptySlot))
{
    trapErrors("CSlotsListener.Class_Initialize", [&] {
        if (!g_Bonder) throw RuntimeError(91, "Object variable not set", "g_Bonder");
        comrt::ComPtr<ISetEnumeration> tools;
        check(g_Bonder->getTools(TOOL_TYPE_ANY, tools.put()), "IBonder.getTools");
        // Without a tool list the only choice left is the empty slot, which the initialiser has
        // already put first.
        if (!tools) return;
        int32_t count = 0;
        check(tools->get_Count(&count), "ISetEnumeration.Count");
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            // Items are numbered from 0 here, while slots and grid rows are counted from 1.
            check(tools->Item(*comrt::Variant::i4(i).get(), item.get()), "ISetEnumeration.Item");
            if (item.get()->vt != VT_DISPATCH || !item.get()->pdispVal) continue;
            comrt::ComPtr<ITool> tool;
            check(item.get()->pdispVal->QueryInterface(ITool::iid, tool.putVoid()), "ITool");
            comrt::Bstr name;
            check(tool->get_Name(name.put()), "ITool.Name");
            // Left out so that nobody can pick the ultrasonic tool in the list; the tool cell of a
            // row that already shows it does not open for editing either.
            if (name.utf8() == kUltrasonicTool) continue;
            // Choices form one text separated by bars, which OnDataChangeRequest splits again. A
            // tool name containing a bar would therefore appear as two entries.
            m_toolChoices += QLatin1Char('|') + QString::fromStdString(name.utf8());
        }
    });
}

void CSlotsListener::FillGridBody(grids::CFlexGridCommander& commander)
{
    // Remembered for messageOwner, which needs a widget to start from when a later edit shows a
    // message.
    m_control = commander.GetFlexGridCtr();
    trapErrors("CSlotsListener.FillGridBody", [&] {
        // The flag is valid for one fill only: fillSlot sets it at slot 13 and moveUltrasonicTo25
        // reads it after the loop.
        m_ultrasonicToMove = false;
        commander.ClearAll();
        commander.AddGroup(QStringLiteral("Slots Parameters"));
        for (int32_t n = 1; n <= kToolStationSlots; ++n)
            fillSlot(commander, n);
        // Must follow the loop, because it overwrites row 25, which fillSlot has written as an
        // empty slot by then.
        moveUltrasonicTo25(commander.GetFlexGrid());
        devicelisteners::setRowTypes(commander, {});
        // One row per slot plus the header row 0, which keeps row numbers equal to slot numbers.
        if (auto* grid = commander.GetFlexGrid()) grid->setRows(kToolStationSlots + 1);
    });
}

// Reads the slot's tool, brings some of its stored values to their defaults on the station, and
// then shows the row. Slot 13 may be renamed on the way, so the local name must follow the
// station's name before any value is read.
void CSlotsListener::fillSlot(grids::CFlexGridCommander& commander, int32_t n)
{
    auto top = commander.GetGroupByIndex(1);
    auto row = top->AddGroup(QStringLiteral("Slot%1").arg(n))->AddParameter(grids::kSiteAppend);
    // Slot 1 uses entry 0. OnDataChangeRequest takes the choices of a row from the same position.
    m_rowChoices[size_t(n - 1)] = m_toolChoices;
    const auto station = headToolStation();
    std::string name = toolName(*station, n);
    if (name != kUltrasonicTool) {
        put(*station, name, kAngle, 0);
        put(*station, name, kReplace, 0);
    } else {
        // Written while the slot still bears the ultrasonic name. If the tool moves, this angle is
        // copied to slot 25 with the other values.
        put(*station, name, kAngle, bonderNumber("Start Angle"));
    }
    // The zeros are written directly and not read, because several slots can share the empty name
    // and a read by name could not pick out this one.
    if (name == kEmptySlot) {
        row->SetValue(1, QString::fromUtf8(kEmptySlot));
        for (int32_t index = 2; index <= 7; ++index)
            row->SetValue(index, QStringLiteral("0"));
    }
    // Addressed by slot number, so this also works for an empty slot.
    if (!isStamper(name)) check(station->put_StamperDipHeight(n, 0), "IToolStation.StamperDipHeight");
    if (n == kUltrasonicHomeSlot && name == kUltrasonicTool) {
        // An ultrasonic tool that is to move on to an occupied slot 25 stays where it is
        // (the move below logs why).
        const bool moves = slotHome(*station, n) == kUltrasonicMoveHome;
        if (!moves || moveSlotFree(*station)) {
            setToolName(*station, n, kSlot13Tool);
            name = kSlot13Tool;
            m_ultrasonicToMove = moves;
        }
    }
    if (name != kEmptySlot) showTool(*row, *station, name, name);
}

// Second half of the move begun in fillSlot. It runs to the end only when slot 13 was renamed in
// this fill, its home is 180 and slot 25 is free. The rename comes first so that the ultrasonic
// name is free to mean slot 25 during the copy.
void CSlotsListener::moveUltrasonicTo25(grids::FlexGridModel* grid)
{
    const auto station = headToolStation();
    const std::string held = toolName(*station, kUltrasonicHomeSlot);
    if (held != kSlot13Tool && held != kUltrasonicTool) return;
    const double home = slotHome(*station, kUltrasonicHomeSlot);
    if (home != kUltrasonicMoveHome) return;
    // An ordinary tool named "Tool 13" at 180 is not the ultrasonic tool: it stays.
    if (held == kSlot13Tool && !m_ultrasonicToMove) return;
    if (!moveSlotFree(*station)) {
        AddLogMessage("Tool station: the tool of slot 13 (" + held + ") is not moved to slot 25, which holds " +
                          toolName(*station, kUltrasonicMoveSlot),
                      kWarningLevel);
        return;
    }
    // The copy below reads under the name "Tool 13", so it cannot run for a slot that still bears
    // the ultrasonic name.
    if (held != kSlot13Tool) return;
    m_ultrasonicToMove = false;
    // Row 25 shows the tool that moves in.
    if (grid && grid->Rows() > kUltrasonicMoveSlot) {
        grid->setTextMatrix(kUltrasonicMoveSlot, kToolCol, kUltrasonicTool);
        int32_t col = kFirstNumberCol;
        for (const NamedValue* v : kShownValues)
            grid->setTextMatrix(kUltrasonicMoveSlot, col++, number(get(*station, kSlot13Tool, *v)).toStdString());
    }
    // Slot 25 must bear the name before the loop below, because put finds its slot by that name.
    setToolName(*station, kUltrasonicMoveSlot, kUltrasonicTool);
    check(station->setSlotHomePosition(kUltrasonicMoveSlot, home), "IToolStation.setSlotHomePosition");
    // All values are copied before slot 13 is cleared; the other way round, zeros would be copied.
    // The home position was set just above by slot number.
    for (const NamedValue* v : {&kXPos, &kYPos, &kReplace, &kXOffset, &kYOffset, &kRunoutRadius, &kRunoutTheta,
                                &kDieSensorDelta, &kAngle})
        put(*station, kUltrasonicTool, *v, get(*station, kSlot13Tool, *v));
    // With home at 0, the next fill no longer sees 180 in slot 13 and does not try the move again.
    check(station->setSlotHomePosition(kUltrasonicHomeSlot, 0), "IToolStation.setSlotHomePosition");
    for (const NamedValue* v : {&kXOffset, &kYOffset, &kRunoutRadius, &kRunoutTheta, &kAngle})
        put(*station, kSlot13Tool, *v, 0);
}

void CSlotsListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                         grids::FlexGridListEditor& listEditor)
{
    // A click on the frozen slot column makes the tool column current: the clicked column
    // decides.
    if (grid.MouseCol() >= 0 && grid.MouseCol() < kToolCol) return;
    const int32_t col = grid.Col();
    if (col == kToolCol) {
        // The ultrasonic tool is missing from the choices, so opening the list here would offer
        // only its replacement.
        if (grid.Text() == kUltrasonicTool) return;
        listEditor.clear();
        // Row 1 gives entry 0. For row 0 the -1 turns into a huge unsigned number, fails the size
        // test, and the list stays empty.
        const size_t entry = size_t(grid.Row() - 1);
        if (entry < m_rowChoices.size()) listEditor.addItems(m_rowChoices[entry].split(QLatin1Char('|')));
        listEditor.openOverCell(QString::fromStdString(grid.Text()));
        // A tool name that is not among the choices selects nothing, so the first entry, the empty
        // slot, is preselected.
        if (listEditor.currentIndex() < 0 && listEditor.count() > 0) listEditor.setCurrentIndex(0);
        return;
    }
    if (col >= kFirstNumberCol && col <= kLastNumberCol)
        textEditor.openOverCell(QString::fromStdString(grid.Text()));
}

// The grid already holds the new text when this runs, while the station still has the old value.
// That is what allows a refused tool name to be put back from the station.
void CSlotsListener::OnDataChanged(grids::FlexGridModel& grid)
{
    trapErrors("CSlotsListener.OnDataChanged", [&] {
        const int32_t r = grid.Row();
        const int32_t col = grid.Col();
        if (col == kToolCol) {
            const auto station = headToolStation();
            const std::string t = grid.Text();
            // The empty name may repeat; any other name must be unique, since values are read and
            // written by name.
            if (t != kEmptySlot) {
                for (int32_t i = 1; i < grid.Rows(); ++i) {
                    // Compares with the names on the station, not with the cell texts, and skips
                    // the edited row so that choosing the same tool again is accepted.
                    if (i == r || toolName(*station, i) != t) continue;
                    ShowMessage(QString::fromUtf8(kDuplicatedToolNames), kExclamationOk, QString(), messageOwner());
                    // Nothing has been written yet, so the station still returns the former name
                    // for this row.
                    grid.setText(toolName(*station, r));
                    return;
                }
            }
            setToolName(*station, r, t);
        } else if (col >= kFirstNumberCol && col <= kLastNumberCol) {
            writeNumber(grid, r, col);
        }
    });
}

void CSlotsListener::writeNumber(grids::FlexGridModel& grid, int32_t slot, int32_t col)
{
    const double value = devicelisteners::realOf(grid.Text());
    // Column 3 gives index 0, the home position, and column 8 gives index 5, the die sensor delta.
    // The caller has already limited col to this range.
    const NamedValue& v = *kShownValues[size_t(col - kFirstNumberCol)];
    const auto station = headToolStation();
    const std::string name = grid.TextMatrix(slot, kToolCol);
    if (name != kEmptySlot) {
        put(*station, name, v, value);
        return;
    }
    // Several slots may be empty: the value goes to this row's slot, not to the first
    // empty one. The home position is reached by number; the others only by name, so the
    // slot bears a name of its own while it is written.
    if (&v == &kHome) {
        check(station->setSlotHomePosition(slot, value), "IToolStation.setSlotHomePosition");
        return;
    }
    // For slot 7 the temporary name is the empty name followed by " (slot 7)". An apostrophe is
    // added until no tool on the station has that name, so the write cannot land in another slot.
    std::string own = QStringLiteral("%1 (slot %2)").arg(QString::fromUtf8(kEmptySlot)).arg(slot).toStdString();
    for (VARIANT_BOOL exists = VARIANT_TRUE;;) {
        check(station->get_isToolExist(comrt::Bstr(own).get(), &exists), "IToolStation.isToolExist");
        if (exists == VARIANT_FALSE) break;
        own += "'";
    }
    setToolName(*station, slot, own);
    try {
        put(*station, own, v, value);
    } catch (...) {
        // The empty name has to come back after a failure as well, because it is what marks the
        // slot as free for moveSlotFree and fillSlot. The error then goes on to OnDataChanged,
        // which traps it.
        setToolName(*station, slot, kEmptySlot);
        throw;
    }
    setToolName(*station, slot, kEmptySlot);
}

void CSlotsListener::OnRawSelectionChanged(grids::FlexGridModel&) {}

QWidget* CSlotsListener::messageOwner() const
{
    // Climbs from the grid to the enclosing ctlMachine, or to the topmost parent if there is none,
    // and gives null before the first fill. The class is matched by its name as text, so renaming
    // it means changing this string too.
    QWidget* w = m_control;
    while (w && w->parentWidget() && !w->inherits("telvaro::ctlMachine"))
        w = w->parentWidget();
    return w;
}

}  // namespace telvaro
