#pragma once
// The property grid of an axis on the device parameters screen: eleven rows (scale factor,
// travel, velocities, accelerations, backlash) with unit texts of the unit converter, the
// theta axes in angle units. Edits mark their rows; the screen's Save writes the marked rows
// to the axis. Only the travel passes through the display scale.
//
//   CAxesFGListener listener;
//   control.InitListener(&listener);
//   listener.FillGridBody(commander, LLD_O_AXIS_HEAD_X);   // below 0: nothing
//   listener.SaveAddParams(commander, axis);

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"

#include <cstdint>

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

inline constexpr int32_t kAxisRows = 11;

class CAxesFGListener final : public grids::IFlexGridListener {
public:
    CAxesFGListener() = default;
    CAxesFGListener(const CAxesFGListener&) = delete;
    CAxesFGListener& operator=(const CAxesFGListener&) = delete;

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // Writes the rows marked edited; nothing before the first edit.
    void SaveAddParams(grids::CFlexGridCommander& commander, IAxis* axis);
    // Rebuilds the eleven rows of the axis the device configurator gives for the id.
    void FillGridBody(grids::CFlexGridCommander& commander, int32_t axisId);

    bool Edited() const { return m_edited; }

private:
    bool m_edited = false;
    bool m_theta = false;  // the filled axis turns (its travel is in degrees)
};

}  // namespace telvaro
