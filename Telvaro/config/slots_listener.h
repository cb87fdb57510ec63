#pragma once
// The slots grid of the machine set-up screen's "Tool Station" tab: row n shows slot n of
// the bond head's tool station (1 to 25) with its tool, home position, offsets, runout and
// die sensor delta. A committed cell is written to the station at once (the station stores
// the slot). The tool column offers "Empty Slot" and the bonder's tools, never
// "Ultrasonic", whose slot the ultrasonic grid edits.
//
// Filling the grid also tidies the station: every tool but the ultrasonic one gets angle
// and replace position 0, the ultrasonic one the bonder's "Start Angle"; slots that hold no
// stamper lose their dipping height; an ultrasonic tool in slot 13 becomes "Tool 13", and
// when its home position is 180 it moves to slot 25, provided slot 25 is free ("Empty
// Slot"). Otherwise the conflict is logged and both slots stay as they are. Only the
// ultrasonic tool found in slot 13 by the same fill moves: an ordinary "Tool 13" at 180
// stays where it is, and a taught "Ultrasonic" slot 25 is never written over.
//
//   CSlotsListener listener;          // the tool choices read once, from g_Bonder
//   control.InitListener(&listener);
//   listener.FillGridBody(commander);

#include "grids/flex_grid_listener.h"

#include <QString>

#include <array>
#include <cstdint>

class QWidget;

namespace grids {
class CFlexGridCommander;
class ctlFlexGrid;
}  // namespace grids

namespace telvaro {

inline constexpr const char* kEmptySlot = "Empty Slot";
inline constexpr const char* kDuplicatedToolNames = "Duplicated Tool names are selected.Please choose another name";

class CSlotsListener final : public grids::IFlexGridListener {
public:
    CSlotsListener();
    CSlotsListener(const CSlotsListener&) = delete;
    CSlotsListener& operator=(const CSlotsListener&) = delete;

    void FillGridBody(grids::CFlexGridCommander& commander);

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    // "Empty Slot" and the bonder's tools, joined by "|".
    const QString& toolChoices() const { return m_toolChoices; }

private:
    void fillSlot(grids::CFlexGridCommander& commander, int32_t n);
    void moveUltrasonicTo25(grids::FlexGridModel* grid);
    // Set by a fill that took the ultrasonic tool out of slot 13 to move it to slot 25.
    bool m_ultrasonicToMove = false;
    void writeNumber(grids::FlexGridModel& grid, int32_t slot, int32_t col);
    // The widget the duplicate message is centred over: the set-up screen.
    QWidget* messageOwner() const;

    QString m_toolChoices;
    std::array<QString, 80> m_rowChoices;
    grids::ctlFlexGrid* m_control = nullptr;
};

}  // namespace telvaro
