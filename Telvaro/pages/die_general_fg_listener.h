#pragma once
// CDieGeneralFGListener: the listener of the die page's general grid (the die's
// GeneralParList: its size, "Angle Calculation" and "Maximum Angle Calculation").
// "Angle Calculation" is never editable: off waffle carriers it is forced to "Manual"; on a
// waffle carrier with "Auto" the maximum angle row shows the die's computed angle, locked.
// A size edit of an existing die records the die-size change state below, so that the
// programming screen later offers to rescale the die's dispense and stamping shapes.
//
//   CDieGeneralFGListener listener;               // one per die page
//   listener.setEditedDieHook([] { return editedDie(); });
//   screen->GetDieFlexGrid(0)->InitListener(&listener);
//   grids::FillParamGrid(general, commander, "", false, -1);
//   listener.SetParamList(general);
//
// The grid is reached as the die page's grid 0 of the programming screen.

#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <functional>
#include <string>

namespace grids {
class FlexGridModel;
class FlexGridTextEditor;
class FlexGridListEditor;
}  // namespace grids

namespace telvaro {

// The die-size change state of the whole program (GUI thread only). Written by the general
// listener on a size edit of an existing die; read and cleared by the programming screen
// (and the dispense editor), which ask once whether to rescale the shapes.
extern double DieWidthScale;        // new / old width of the last accepted width edit
extern double DieHeightScale;       // new / old height of the last accepted height edit
extern bool DispenseShapesResize;   // the die's dispense-set shapes wait to be rescaled
extern bool StampingShapeResize;    // the die's stamping shape waits to be rescaled
extern bool AskShapeUpdate;         // the question is still to be asked

// ctlProgramming.resetDieShapChange: clears both resize flags and sets both scales to 1.0
// (AskShapeUpdate is left as it is).
void resetDieShapChange();

// Row names of the general list the listener's rules use.
inline constexpr const char* kDieWidthRow = "Width (X Dimension)";
inline constexpr const char* kDieHeightRow = "Height (Y Dimension)";
inline constexpr const char* kAngleCalculationRow = "Angle Calculation";
inline constexpr const char* kMaximumAngleRow = "Maximum Angle Calculation";

class CDieGeneralFGListener final : public grids::IFlexGridListener {
public:
    // mdlFGDie.GetEditedDie: the die edited on the die page (none: no die).
    using EditedDieHook = std::function<comrt::ComPtr<IDie>()>;

    CDieGeneralFGListener() = default;
    CDieGeneralFGListener(const CDieGeneralFGListener&) = delete;
    CDieGeneralFGListener& operator=(const CDieGeneralFGListener&) = delete;

    // The die page installs how the listener finds the edited die.
    void setEditedDieHook(EditedDieHook hook) { m_editedDie = std::move(hook); }

    // Binds the list, rebuilds its row map and applies the angle rules to the die page's
    // general grid. Failures go to the error box.
    void SetParamList(IParams* list);
    IParams* ParamList() const { return m_ParList.get(); }

    // Refuses locked rows and the maximum angle while the angle is calculated.
    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    // Writes the edit, then the size change state and the shown maximum angle. A failure
    // after the write reaches the grid.
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel& grid) override;

private:
    comrt::ComPtr<IDie> editedDie() const;
    std::string maxDieAngleText() const;
    void applyAngleRules(grids::FlexGridModel& grid);
    void angleChanged(grids::FlexGridModel& grid);
    void sizeChanged(const std::string& name, grids::FlexGridModel& grid);

    comrt::ComPtr<IParams> m_ParList;
    std::string m_OldValue;
    grids::RowMap m_RowMap{grids::RowMapEntry{}};
    EditedDieHook m_editedDie;
};

}  // namespace telvaro
