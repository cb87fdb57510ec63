#pragma once
// The dispenser offsets grid of the machine set-up screen's "Dispenser" tab: one row per
// dispenser ("Offsets 1", "Offsets 2") with its X, Y and Z offset in millimetres. A
// committed cell goes to the bond head's dispenser at once and the dispenser is stored,
// so the grid needs no Save or Undo. A Z offset above the bonder's "Reset Height" is
// refused with "Invalid Z Offset" and the cell shows the dispenser's value again.
//
//   COffsetListener listener;
//   control.InitListener(&listener);
//   commander.Init(control, {"Parameter Group", "Name", "X Offset(mm)", ...}, {0, 9, 11, 11, 11}, 1, 1);
//   listener.FillDispenserOffsetsList(commander);

#include "grids/flex_grid_listener.h"

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

inline constexpr const char* kInvalidZOffset = "Invalid Z Offset";

class COffsetListener final : public grids::IFlexGridListener {
public:
    COffsetListener() = default;
    COffsetListener(const COffsetListener&) = delete;
    COffsetListener& operator=(const COffsetListener&) = delete;

    // Rebuilds the two rows from the dispenser's offsets as the server holds them.
    void FillDispenserOffsetsList(grids::CFlexGridCommander& commander);

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;
};

}  // namespace telvaro
