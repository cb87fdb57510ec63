#pragma once
// The ultrasonic station grid of the machine set-up screen's "Tool Station" tab: one row
// with the X and Y position, the home angle and the replace angle of the tool station's
// slot named "Ultrasonic". A committed cell is written to the station at once (the station
// stores the slot); a home angle must lie strictly within 30 degrees of the slot's angle,
// otherwise it is refused with "Invalid Home Position of Ultrasonic" and the cell shows
// the stored value again.
//
//   CUSListener listener;
//   control.InitListener(&listener);
//   listener.FillUSList(commander);

#include "grids/flex_grid_listener.h"

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

inline constexpr const char* kUltrasonicTool = "Ultrasonic";
inline constexpr const char* kInvalidUltrasonicHome = "Invalid Home Position of Ultrasonic";
// How far the home angle may lie from the ultrasonic tool's angle (exclusive), degrees.
inline constexpr double kUltrasonicHomeWindow = 30.0;

class CUSListener final : public grids::IFlexGridListener {
public:
    CUSListener() = default;
    CUSListener(const CUSListener&) = delete;
    CUSListener& operator=(const CUSListener&) = delete;

    void FillUSList(grids::CFlexGridCommander& commander);

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;
};

}  // namespace telvaro
