#pragma once
// The bond force grid of the device parameters screen: the force device's limits, shown
// only. The device offers them for reading, so the rows open no editor and a save writes
// nothing. "FeedBack Min" and "FeedBack Max" show the same values as "Force Min" and
// "Force Max".
//
//   CBondForceFGListener listener;
//   control.InitListener(&listener);
//   listener.FillGridBody(commander, force);

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

class CBondForceFGListener final : public grids::IFlexGridListener {
public:
    CBondForceFGListener() = default;
    CBondForceFGListener(const CBondForceFGListener&) = delete;
    CBondForceFGListener& operator=(const CBondForceFGListener&) = delete;

    // Opens no editor: the limit rows are read-only.
    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Writes nothing: the device has no writable limits.
    void SaveAddParams(grids::CFlexGridCommander& commander, IForce* force);
    void FillGridBody(grids::CFlexGridCommander& commander, IForce* force);

    // Always false: no row can be edited.
    bool Edited() const { return false; }
};

}  // namespace telvaro
