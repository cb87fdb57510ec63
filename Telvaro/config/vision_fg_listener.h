#pragma once
// CVisionFGListener: the listener of an eye point's parameter grid on a vision panel. Grid
// row r shows the eye point's parameter r - 1 (name in column 1, value in column 2); the
// list as the server makes it: "PRS Algorithm", "Subalgorithm", "AutoIllum", "Minimum
// Confidence", "Taught", "Ignore rotation". The listener offers the sub-algorithms the
// vision controller knows for the algorithm shown, keeps the "AutoIllum" row locked, lets
// the taught flag be cleared but never set by hand, and tells its panel whether the
// algorithm is of the fiducial or corner kind.
//
//   CVisionFGListener listener;
//   grid->InitListener(&listener);
//   listener.setVisionCtrl(&panel);           // the panel's face below
//   listener.SetParamList(ep->Params);        // each time the panel shows an eye point
//   listener.OnLoadFlexGrid(grid->FlexGrid());

#include "grids/flex_grid_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <functional>
#include <string>

namespace grids {
class FlexGridModel;
}

namespace telvaro {

// What the listener reaches of its vision panel.
class VisionPanelFace {
public:
    // The panel's vision object (the sub-algorithm choices come from it); may be empty.
    virtual comrt::ComPtr<IVision> VisionObj() const = 0;
    // Brings the panel's teach buttons up to date after the taught flag was edited.
    virtual void TeachButonStatus() = 0;
    // The parameter grid the panel shows the eye point in; null before it has one.
    virtual grids::FlexGridModel* ParamGrid() const = 0;
    // The listener's events, in declaration order.
    virtual void FiducialSelected() = 0;
    virtual void FiducialUnselected() = 0;

protected:
    ~VisionPanelFace() = default;
};

class CVisionFGListener final : public grids::IFlexGridListener {
public:
    static constexpr int32_t kAlgorithmRow = 1;
    static constexpr int32_t kSubAlgorithmRow = 2;
    static constexpr int32_t kTaughtRow = 5;

    void setVisionCtrl(VisionPanelFace* panel) { m_VisionCtrl = panel; }
    // Keeps the list and locks the "AutoIllum" row of the panel's grid. Failures reach the caller.
    void SetParamList(IParams* list);
    // Raises FiducialSelected or FiducialUnselected from the algorithm shown in row 1.
    void OnLoadFlexGrid(grids::FlexGridModel& grid);

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override;
    void OnDataChanged(grids::FlexGridModel& grid) override;
    void OnRawSelectionChanged(grids::FlexGridModel&) override {}

    IParams* ParList() const { return m_ParList.get(); }

private:
    void raiseFiducial(const std::string& algorithm);

    VisionPanelFace* m_VisionCtrl = nullptr;
    comrt::ComPtr<IParams> m_ParList;
    std::string m_OldValue;
};

// Whether an algorithm's name marks a fiducial or corner algorithm (case as written).
bool isFiducialAlgorithm(const std::string& algorithm);

}  // namespace telvaro
