#pragma once
// The pick-up tool grid of the machine set-up screen: one row, the die sensor delta. An edit
// marks the row; Save writes it to the tool, Undo refills the row.
//
//   CPUpToolFGListener listener;
//   control.InitListener(&listener);
//   listener.FillGridBody(commander, tool);
//   listener.SaveAddParams(commander, tool);

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"

#include <cstdint>

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

class CPUpToolFGListener final : public grids::IFlexGridListener {
public:
    CPUpToolFGListener() = default;
    CPUpToolFGListener(const CPUpToolFGListener&) = delete;
    CPUpToolFGListener& operator=(const CPUpToolFGListener&) = delete;

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Writes the delta when its row is marked edited; nothing before the first edit.
    void SaveAddParams(grids::CFlexGridCommander& commander, IPUpTool* tool);
    void FillGridBody(grids::CFlexGridCommander& commander, IPUpTool* tool);

    bool Edited() const { return m_edited; }

private:
    bool m_edited = false;
};

}  // namespace telvaro
