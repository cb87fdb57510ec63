#pragma once
// CFGListener: the program's generic listener of a grid that shows one server parameter
// list. It opens the value cell's editor (none on a locked row), writes every committed
// value straight into the server parameter and carries the program's cross-parameter
// rules, keyed by exact, case-sensitive parameter names:
// - binding rules (SetParamList): rows locked or unlocked by the machine's options and by
//   other parameters, in this grid and in other screens' grids (reached through
//   listenerHooks()), and three values forced on the list and stored;
// - change rules (OnDataChanged): dependent rows, questions, the host-control check and
//   other screens told.
//
//   CFGListener listener;                   // one per grid, kept for the program's life
//   control.InitListener(&listener);
//   grids::FillParamGrid(list, commander, "", false, -1);
//   listener.SetParamList(list);
//
// A locked row is a parameter whose IParameter.Disable is true; SetRowEnabled sets the flag
// and the row's colours together. Saving and undoing belong to the caller.

#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <string>

namespace grids {
class FlexGridModel;
class FlexGridTextEditor;
class FlexGridListEditor;
}  // namespace grids

namespace telvaro {

// Texts of the rules.
inline constexpr const char* kUltrasonicQuestion = "PLEASE CONFIRM US ENABLE. \r\nWARNING. Check Theta Scale Factor";
inline constexpr const char* kProductionRefreshNote = "After saving this parameter the application in production needs refresh";
inline constexpr const char* kHostControlPrefix = "Please Enable the following first: ";
inline constexpr const char* kHostControlDbDisabled = "SC Disabled in DB - Please Enable it first! ";
// LLD_O_EFF_DISPENSER_SELECTOR
inline constexpr int32_t kDispenserSelector = 135;

class CFGListener final : public grids::IFlexGridListener {
public:
    CFGListener() = default;
    CFGListener(const CFGListener&) = delete;
    CFGListener& operator=(const CFGListener&) = delete;

    // Binds the list, rebuilds its row map and applies the binding rules to the grids as
    // they stand. Server failures reach the caller (RuntimeError); the rules after the
    // failing one are not applied.
    void SetParamList(IParams* list);
    IParams* ParamList() const { return m_list.get(); }

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    // Throws when a rule's server call fails: the grid then ends its commit quietly.
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

private:
    void applyBindingRules();
    void runChangeRule(const std::string& name, IParameter* parameter, grids::FlexGridModel& grid);
    void dependentRow(const std::string& name, bool enabled, grids::FlexGridModel& grid);
    void hostControlCheck();

    comrt::ComPtr<IParams> m_list;
    std::string m_oldValue;
    grids::RowMap m_rowMap{grids::RowMapEntry{}};
};

// Locks or unlocks a row: the parameter's Disable flag and the row's colours (value cell
// on button face in grey text when locked; white on the highlight colour when unlocked and
// selectable; black on white otherwise; the name's text grey or black). The current cell is
// left at (row, 1).
void SetRowEnabled(bool enabled, IParameter* parameter, grids::FlexGridModel& grid, int32_t row);

// mdlFGParamsListener.ShowCellEditor: places and shows the list editor (useCombo, as the
// caller filled it) or the text editor (holding the cell's text, caret at the end) over the
// current cell when it is in column 2 or 3; otherwise nothing.
void ShowCellEditor(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                    grids::FlexGridListEditor& listEditor, bool useCombo);

}  // namespace telvaro
