#pragma once
// Property grids of a camera's general parameter list: one row per parameter (name, value,
// unit), edits marked in the row (RowData 1) and written back to the parameters of the
// same name when the screen saves. Values are shown and written as IParameter.Val gives and
// takes them, in display units (the up-looking camera's location included).
//
//   CUlcFGListener listener;                  // one per grid
//   control.InitListener(&listener);
//   listener.FillGridBody(commander, ulc);    // any object offering IBasicCamera
//   ... edits ...
//   listener.SaveAddParams(commander, ulc);   // marked rows written, the list saved
//
// Marks stay set after a save: every later save writes those rows again until the next
// fill. Failures of a fill or a save go to the error box and end it there; a save that ends
// early does not save the list.

#include "config/sensor_fg_listener.h"
#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace grids {
class CFlexGridCommander;
}

namespace telvaro {

class CCameraFGListener : public grids::IFlexGridListener {
public:
    CCameraFGListener(const CCameraFGListener&) = delete;
    CCameraFGListener& operator=(const CCameraFGListener&) = delete;

    // Writes the rows marked 1 to the camera's parameters of the same name, then saves the
    // list; nothing before the first committed edit.
    void SaveAddParams(grids::CFlexGridCommander& commander, IUnknown* camera);
    // One row per parameter of the camera's general list; the title row alone without a list.
    void FillGridBody(grids::CFlexGridCommander& commander, IUnknown* camera);

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

    bool Edited() const { return m_edited; }
    // Index = data row (entry 0 unused).
    const std::vector<GridRowInfo>& RowInfo() const { return m_rowInfo; }

protected:
    explicit CCameraFGListener(bool upLooking) : m_upLooking(upLooking) {}

private:
    bool refuses(const grids::FlexGridModel& grid) const;

    bool m_upLooking;
    bool m_edited = false;
    std::vector<GridRowInfo> m_rowInfo;
};

// The down-looking camera's grid: group "DLC Parameters".
class CDlcFGListener final : public CCameraFGListener {
public:
    CDlcFGListener() : CCameraFGListener(false) {}
};

// The up-looking camera's grid: group "ULC Parameters"; only the name cell's own column
// refuses an editor (the down-looking one refuses a selection ending there too).
class CUlcFGListener final : public CCameraFGListener {
public:
    CUlcFGListener() : CCameraFGListener(true) {}
};

}  // namespace telvaro
