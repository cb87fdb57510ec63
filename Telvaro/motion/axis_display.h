#pragma once
// The main window's three displays of the movement class' slots: the position labels of
// the video pane (lblVideo 3 to 8), the Z, theta and focus widgets, fed slot by slot
// (OnAxisInfoUpdate). Which control shows what, and when, lives here; the form only sets
// texts and visibility.
//
//   slot 0 X      label 3 "X = "       slot 4 work-holder Y  label 7 "Ywh = "
//   slot 1 Y      label 4 "Y = "       slot 5 pick-up Y      label 8 "Ypu = "
//   slot 2 Z      label 5 "Z = ", ctlZ slot 6 focus          ctlFocus
//   slot 3 theta  label 6 "Theta = ", ctlThetaAxis

#include "motion/axis_info.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

namespace telvaro {

class AxisDisplayControls {
public:
    virtual void setPositionLabel(int index, const QString& text) = 0;
    virtual void setPositionLabelVisible(int index, bool visible) = 0;
    // An axis widget ("ctlZ", "ctlThetaAxis", "ctlFocus") takes the slot's new reading.
    virtual void axisWidgetUpdate(std::string_view widget, const std::shared_ptr<CAxisInfo>& slot) = 0;

protected:
    ~AxisDisplayControls() = default;
};

// The label's text of a slot: prefix and the relative coordinate in display units
// (IUnitConverter::System2GUI, length category), four decimals. Throws on a failed call.
QString positionLabelText(int32_t slot, double relCoord);

// Shows a refreshed slot (axesMode: the jog panel's axis set, 1 the wafer device).
// Throws what the server or the movement class throws; the caller traps it.
void showAxisInfo(int32_t AxisID, int32_t axesMode, AxisDisplayControls& controls);

}  // namespace telvaro
