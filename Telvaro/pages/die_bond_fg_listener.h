#pragma once
// CDieBondFGListener: the listener of the die page's bond grid (the die's BondParList).
// Four switches each govern a group of rows, grey and refused while the switch is off:
//
//   "Bond Thickness Control" "Yes"   "Bond Line Thickness", "Contact Time", "Z Offset"
//   "Scrubbing" not "None"           "Scrubbing Delay", "Number of Cycles", "X Amplitude",
//                                    "Y Amplitude", "X Velocity", "Y Velocity"
//   "Scrubbing" "Cross"              "X Cycles", "Y Cycles"
//   "Activate Solenoid" "Yes"        "Solenoid Delay", "Solenoid Time", "Gripper Delay",
//                                    "Gripper Time"
//   "Activate Ultrasonic" "Yes"      "Ultrasonic Delay", "Ultrasonic Time"
//
// "Z Offset", "Scrubbing Delay" and the two gripper rows are painted grey but still take
// an editor.
//
//   CDieBondFGListener listener;                  // one per die page
//   screen->GetDieFlexGrid(6)->InitListener(&listener);
//   grids::FillParamGrid(bond, commander, "", false, -1);
//   listener.SetParamList(bond);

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

class CDieBondFGListener final : public grids::IFlexGridListener {
public:
    CDieBondFGListener() = default;
    CDieBondFGListener(const CDieBondFGListener&) = delete;
    CDieBondFGListener& operator=(const CDieBondFGListener&) = delete;

    // Binds the list, rebuilds its row map and paints the switches' rows of the die page's
    // bond grid (a missing switch counts as off). A failure after the row map reaches the
    // caller.
    void SetParamList(IParams* list);
    IParams* ParamList() const { return m_ParList.get(); }

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    // A failure after the write reaches the grid.
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

private:
    comrt::ComPtr<IParams> m_ParList;
    std::string m_OldValue;
    grids::RowMap m_RowMap{grids::RowMapEntry{}};
};

}  // namespace telvaro
