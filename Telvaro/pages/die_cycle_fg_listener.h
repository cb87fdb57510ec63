#pragma once
// CDieCycleFGListener: the listener of the die page's cycle grid (the die's CycleParList:
// which process steps the die's bonding cycle runs). Rows are locked by the machine's
// options (a dispensing machine, the up-looking camera, silver sintering, the preciser)
// and by the rows that control them ("ULC" over its theta rows, "Post-Bond Inspection"
// over its latency, write-to and file rows); a second camera that the machine lacks is
// refused, and the preciser is refused together with the flipper or the fluxer, which
// undoes the page's unsaved edits.
//
//   CDieCycleFGListener listener;                 // one per die page
//   listener.setUndoPageHook([] { undoDiePage(); });
//   screen->GetDieFlexGrid(7)->InitListener(&listener);
//   grids::FillParamGrid(cycle, commander, "", false, -1);
//   listener.SetParamList(cycle);
//
// The grid is reached as the die page's grid 7 of the programming screen; the options are
// read from the Equipment root at each call.

#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <functional>
#include <string>

namespace grids {
class FlexGridModel;
class FlexGridTextEditor;
class FlexGridListEditor;
}  // namespace grids

namespace telvaro {

// Messages of the cycle rules.
inline constexpr const char* kSecondCameraMessage = "Second camera is not available. Choose DLC or Disable.";
inline constexpr const char* kPreciserConflictMessage = "Can't save changes. Can't Enable Preciser with Fluxer or Flipper";

class CDieCycleFGListener final : public grids::IFlexGridListener {
public:
    // ctlProgramming.UndoPreciserchange: undoes the die page's unsaved edits (its Undo).
    using UndoPageHook = std::function<void()>;

    CDieCycleFGListener() = default;
    CDieCycleFGListener(const CDieCycleFGListener&) = delete;
    CDieCycleFGListener& operator=(const CDieCycleFGListener&) = delete;

    // The die page installs its Undo; without it a refused preciser leaves the edits.
    void setUndoPageHook(UndoPageHook hook) { m_undoPage = std::move(hook); }

    // Binds the list, rebuilds its row map and locks the rows of the die page's cycle grid
    // by the machine's options and the controlling rows. Failures go to the error box.
    void SetParamList(IParams* list);
    IParams* ParamList() const { return m_ParList.get(); }

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

private:
    void applyRowRules(grids::FlexGridModel& grid);
    bool refused(const std::string& name) const;
    void applyChangeRules(IParameter* parameter, grids::FlexGridModel& grid);
    void preciserCheck(const std::string& name, const std::string& value);
    std::string valueOf(const char* name) const;
    void setRow(const char* name, bool enabled, grids::FlexGridModel& grid);

    comrt::ComPtr<IParams> m_ParList;
    std::string m_OldValue;
    grids::RowMap m_RowMap{grids::RowMapEntry{}};
    UndoPageHook m_undoPage;
};

}  // namespace telvaro
