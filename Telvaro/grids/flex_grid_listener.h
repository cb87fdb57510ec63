#pragma once
// What a grid asks of the object that gives its rows a meaning. Every grid listener of the
// program implements it.

namespace grids {

class FlexGridModel;
class FlexGridTextEditor;
class FlexGridListEditor;

class IFlexGridListener {
public:
    virtual ~IFlexGridListener() = default;
    // The user clicked a data cell (the grid's current cell). To edit it, open exactly one
    // of the editors over the cell (openOverCell); to refuse, do nothing.
    virtual void OnDataChangeRequest(FlexGridModel& grid, FlexGridTextEditor& textEditor,
                                     FlexGridListEditor& listEditor) = 0;
    // An edit was written into the current cell and normalised: apply it to the model.
    virtual void OnDataChanged(FlexGridModel& grid) = 0;
    // The grid's selection or current cell changed.
    virtual void OnRawSelectionChanged(FlexGridModel& grid) = 0;
};

}  // namespace grids
