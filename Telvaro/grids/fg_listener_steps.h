#pragma once
// mdlFGListener: the steps every listener of a grid that shows one server parameter list
// shares. A list may hold nested lists of alternatives: a PT_PARLIST parameter P whose own
// list L starts with a PT_PARLIST entry. Each entry of L is one alternative; its list holds
// the alternative's name (position 0) and then its parameters. The grid shows one
// alternative at a time: the choice row (its name) and its parameters below, so P takes as
// many rows as the first alternative's list has entries. The row map ties grid rows to
// parameters across such lists.
//
//   // SetParamList
//   m_list = list; BuildRowMap(m_rowMap, m_list.get());
//   // OnDataChangeRequest / OnDataChanged
//   PrepareEditor(m_list.get(), m_rowMap, m_oldValue, grid, textEditor, listEditor);
//   ApplyEdit(m_list.get(), m_rowMap, m_oldValue, grid);
//
// Grid layout: row 0 the titles, data from row 1; column 1 the parameter's name, column 2
// its value.

#include "flex_grid_model.h"

#include "comrt/com_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
struct IParameter;
struct IParams;

namespace grids {

class FlexGridListEditor;
class FlexGridTextEditor;

// One nested list of alternatives in a parameter grid.
struct RowMapEntry {
    int16_t ParIndex = 0;  // position of P in the top-level list
    int16_t RowCount = 0;  // entries of the first alternative's list: the rows P takes
    int16_t Choice = 0;    // position in L of the alternative shown
};

// The entries in list order and one spare element after them: a list without nested
// lists gives the spare element alone. Walks cover every element but the last.
using RowMap = std::vector<RowMapEntry>;

// Where a grid row lies in the list.
struct RowPlace {
    bool nested = false;          // inside a nested list of alternatives
    int16_t indexInAlternative = 0;  // 0: the choice row
    int16_t mapIndex = 0;         // the nested list's entry in the row map
    int32_t topLevelIndex = 0;    // outside nested lists: the position in the list
    comrt::ComPtr<IParams> alternatives;  // the nested list L, when nested
};

// The number of entries of a list, and its parameter at a 0-based index: a failed call
// throws its error, an entry that is not a parameter "Type mismatch" (13).
int32_t ParamCount(IParams* list);
comrt::ComPtr<IParameter> ParamAt(IParams* list, int32_t index);

// Rebuilds the row map of list (none: the spare element alone); a failure goes to the error
// box and leaves the map as far as it was built.
void BuildRowMap(RowMap& rowMap, IParams* list);

// The place of a grid row (failures reach the caller).
RowPlace LocateRow(IParams* list, const RowMap& rowMap, int32_t row);

// The parameter shown in a grid row; none when no list is given or no parameter is at
// that place. place, when given, receives where the row lies.
comrt::ComPtr<IParameter> GetRowParameter(IParams* list, const RowMap& rowMap, int32_t row,
                                          RowPlace* place = nullptr);

// Opens the editor a value cell (column 2) needs: the list editor on a choice row (the
// alternatives' names) or on a selectable parameter (its choices, preset to the cell's
// text), the text editor otherwise. Keeps the cell's text as oldValue. Every step runs
// even when one before it failed; failures are ignored.
void PrepareEditor(IParams* list, const RowMap& rowMap, std::string& oldValue, FlexGridModel& grid,
                   FlexGridTextEditor& textEditor, FlexGridListEditor& listEditor);

// Writes the current cell's text into the row's parameter (IParameter.Val); on a choice
// row makes the named alternative the one shown and writes its values into the rows of
// the nested list, writing nothing to the server. When anything fails the cell gets
// oldValue back.
void ApplyEdit(IParams* list, RowMap& rowMap, const std::string& oldValue, FlexGridModel& grid);

// Places the list editor over the current cell, shows and focuses it (its items and
// selection as they are).
void ShowComboOverCell(FlexGridModel& grid, FlexGridListEditor& listEditor);

// Clears the box and adds the name of each alternative of the nested list, none selected.
void FillComboFromLists(IParams* alternatives, QComboBox& listEditor);

// Writes the parameter's value into column 2 of the first data row whose name is the
// parameter's; nothing when no row has it.
void CopyValueToRow(IParameter* parameter, FlexGridModel& grid);

// Locks (enabled false) or unlocks a row: the parameter's Disable flag, the value cell's
// colours (white on black, or the system's grey text on button face) and the name cell's
// text colour. The current cell is left at (row, 1).
void EnableRow(bool enabled, IParameter* parameter, FlexGridModel& grid, int32_t row);

// Small readers of a parameter shared by the listeners (failures throw RuntimeError).
std::string parameterName(IParameter* parameter);
std::string parameterValue(IParameter* parameter);
void setParameterValue(IParameter* parameter, const std::string& value);
bool parameterSelectable(IParameter* parameter);
bool parameterDisabled(IParameter* parameter);
// The parameter of that name in the list (IParams.Find); none when the list lacks it.
comrt::ComPtr<IParameter> findParameter(IParams* list, const std::string& name);
// The value of the bonder's general parameter of that name. No bonder, or a list without
// the parameter, throws RuntimeError 91.
std::string bonderGeneralValue(const std::string& name);
// The first data row whose name cell equals name; 0 when none does.
int32_t findNamedRow(const FlexGridModel& grid, const std::string& name);

}  // namespace grids
