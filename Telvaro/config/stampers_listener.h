#pragma once
// The stampers grid of the machine set-up screen: one row per tool-station slot whose tool
// name begins with "STAMPER" (any letter case), its dipping height in the value column. An
// edit is written to the tool station at once, to the first slot bearing the row's name.
//
//   CStampersListener listener;
//   control.InitListener(&listener);
//   commander.Init(control, {"Parameter Group", "Stamper Name", "Dipping Height (mm)"}, {0, 23, 20}, 1, 1);
//   listener.FillStampersList(commander);

#include "grids/flex_grid_listener.h"

#include <cstdint>

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

inline constexpr int32_t kToolStationSlots = 25;

class CStampersListener final : public grids::IFlexGridListener {
public:
    CStampersListener() = default;
    CStampersListener(const CStampersListener&) = delete;
    CStampersListener& operator=(const CStampersListener&) = delete;

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Rebuilds the rows from the bond head's tool station (g_BHead).
    void FillStampersList(grids::CFlexGridCommander& commander);
};

}  // namespace telvaro
