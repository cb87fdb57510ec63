/*
 * Turns a refreshed movement slot into what the main window shows for it. showAxisInfo fetches the
 * slot from g_Movement(), formats its relative coordinate with positionLabelText and hands texts,
 * visibility or the slot itself to the controls. With g_InterfaceUpdating off it shows nothing,
 * and with g_VisionEnabled on the labels stay untouched.
 */
#include "motion/axis_display.h"

#include "motion/movement.h"
#include "shell/error_box.h"
#include "shell/globals.h"

namespace telvaro {

namespace {

// Indexed by slot 0 to 5; the focus slot 6 has no entry and no label.
constexpr const char* kPrefix[] = {"X = ", "Y = ", "Z = ", "Theta = ", "Ywh = ", "Ypu = "};

}  // namespace

QString positionLabelText(int32_t slot, double relCoord)
{
    double shown = relCoord;
    // Without a converter the raw value is shown: slot 4 at 12.5 reads "Ywh = 12.5000".
    if (g_UnitConverter) check(g_UnitConverter->System2GUI(PAR_LEN_UNIT, relCoord, &shown), "IUnitConverter::System2GUI");
    return QString::fromLatin1(kPrefix[slot]) + QString::number(shown, 'f', 4);
}

void showAxisInfo(int32_t AxisID, int32_t axesMode, AxisDisplayControls& controls)
{
    if (!g_InterfaceUpdating) return;
    if (AxisID < 0 || AxisID >= kSlotCount) return;
    const std::shared_ptr<CAxisInfo> info = g_Movement().GetAxisInfo(AxisID);
    const int label = AxisID + 3;
    switch (AxisID) {
    case 0:
    case 1:
        if (!g_VisionEnabled) controls.setPositionLabel(label, positionLabelText(AxisID, info->RelCoord()));
        break;
    case 2:
    case 3:
        if (!g_VisionEnabled) controls.setPositionLabel(label, positionLabelText(AxisID, info->RelCoord()));
        controls.axisWidgetUpdate(AxisID == 2 ? "ctlZ" : "ctlThetaAxis", info);
        break;
    case 4:
    case 5:
        if (g_VisionEnabled) break;
        if (axesMode == 1) {
            controls.setPositionLabelVisible(label, false);
        } else {
            controls.setPositionLabel(label, positionLabelText(AxisID, info->RelCoord()));
            controls.setPositionLabelVisible(label, true);
        }
        break;
    case 6:
        controls.axisWidgetUpdate("ctlFocus", info);
        break;
    }
}

}  // namespace telvaro
