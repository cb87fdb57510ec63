#pragma once
// ctlVision: the "Eyepoint Maintenance" panel with which the programming screen keeps the
// vision eye points of one recipe object (die, single cell or its site, multi cell, wafer
// carrier). It lists the object's vision functions (entry and configuration) and the
// chosen function's eye points, shows an eye point's parameters in a grid of the page
// (edited through a CVisionFGListener), and starts the server's teach, find, update,
// test-align and restore operations; over the up-looking camera it picks a die up and
// returns it. Save and Undo store or re-read the eye point's parameters.
//
//   auto* panel = new ctlVision(frame);
//   panel->initParamFlexGrid(grid, &commander, &listener);   // listener.setVisionCtrl(panel)
//   panel->Reset();
//   panel->Init(die->Vision, dieAsSite, DIE_TYPE, CAMERA_DLC);
//   panel->setObjectAligned(true);                            // Teach eyepoint usable
//
// Every action reports its errors in the error box and leaves the panel as far as it got.

#include "config/vision_fg_listener.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt_qt/event_subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace grids {
class CFlexGridCommander;
class ctlFlexGrid;
}

namespace telvaro {

class CwButton;

class ctlVision final : public QWidget, public VisionPanelFace {
    Q_OBJECT
public:
    explicit ctlVision(QWidget* parent = nullptr);
    ~ctlVision() override;

    // Binds the panel to an object: the functions listed, the default (the first entry's
    // active configuration) chosen, its eye points listed, none chosen.
    void Init(IVision* vision, ISite* site, ObjectType siteType, CameraType camType, bool isWafer = false,
              const QString& siteName = {});
    void initParamFlexGrid(grids::ctlFlexGrid* grid, grids::CFlexGridCommander* commander,
                           CVisionFGListener* listener);
    void enableParamGrid();
    // The function's data entry name: the list text less its last three characters.
    QString GetCurrentFunctionName() const;
    comrt::ComPtr<IEP> GetCurrentEP() const { return m_curEP; }
    int32_t GetEPID() const { return 0; }
    void setObjectAligned(bool aligned);
    bool ObjectAligned() const { return m_bObjectAligned; }
    bool Fiducial() const { return m_bFiducial; }
    void setFiducial(bool fiducial) { m_bFiducial = fiducial; }
    void Reset();
    void HiddenCancel();
    void SaveParameters();
    // Undo: the eye point's parameters re-read from the server and shown again.
    void RefreshParameters();
    void SetButtonsEnable(bool enable);
    void SetDrawMaskEnabled(bool enabled);
    // The wizard lock: nested locks counted; the last release restores the states the
    // first lock saw, changed by what the panel set while it held (a teaching that ended
    // before the wizard panel let go), the mask toggle off and disabled.
    void SetWizardsButtonsEnabled(bool enabled);
    void OnDiePickupReturnFinished() { ShowPickupReturnState(); }
    // True when the current eye point is taught (its picture shown, Find, Test Align and
    // Update enabled).
    bool CheckFindEnabled();
    void ShowPickupReturnState();

    // VisionPanelFace
    comrt::ComPtr<IVision> VisionObj() const override { return m_visObj; }
    void TeachButonStatus() override;
    grids::FlexGridModel* ParamGrid() const override;
    void FiducialSelected() override { m_bFiducial = true; }
    void FiducialUnselected() override { m_bFiducial = false; }

    // The user's choices, as a click does them.
    void chooseFunction(int index);
    void chooseEyepoint(int index);
    // The server's events of the bound vision object.
    void EPTeachingFinished();
    void EPTeachingCancelled();

    // Controls for the screen and tests.
    QComboBox* functionList() const { return m_VisionFuncSel; }
    QComboBox* eyepointList() const { return m_cmbEyepoint; }
    QPushButton* button(const char* name) const;
    CwButton* maskToggle() const { return m_cmdMask; }

signals:
    void VisionCompleted();
    void VisionCancelled();
    void StartDrawMask();
    void EndDrawMask();
    void ReturnDie();
    void MustReteachCenter();
    void EPSelected(bool& isSelected);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void FillFunctionList();
    void AddFunctionEntry(IVisionDataEntry* entry, IVFuncConfig* config);
    bool SelectFunctionConfiguration(int index);
    bool IsBondSiteFunction(const QString& text) const;
    void functionSelected();
    void eyepointSelected();
    void showParameters(IParams* params);
    void teachClicked();
    void findClicked();
    void updateClicked();
    void testClicked();
    // The name Test Align sends for the bound object.
    QString testObjectName() const;
    void pickupClicked();
    void returnClicked();
    void saveClicked();
    void showModelPicture(const QString& file);
    void clearModelPicture();
    void raiseEPSelected(bool selected);
    // Enables or disables a button; while the wizard lock holds, a locked button keeps its
    // lock and its release shows the new state.
    void setButton(QWidget* b, bool enabled);
    QString visionText(HRESULT (IVision::*get)(BSTR*), const char* call) const;
    bool taught(IEP* ep) const;

    comrt::ComPtr<IVision> m_visObj;
    comrtqt::EventSubscription m_visEvents;
    comrt::ComPtr<IUnknown> m_visSink;
    QPointer<grids::ctlFlexGrid> m_paramFlexGrid;
    grids::CFlexGridCommander* m_commander = nullptr;
    CVisionFGListener* m_Listener = nullptr;
    std::vector<std::pair<comrt::ComPtr<IVisionDataEntry>, comrt::ComPtr<IVFuncConfig>>> m_funcEntries;
    int32_t m_funcIndex = -1;
    int32_t m_epIndex = -1;
    QString m_curFuncText;
    comrt::ComPtr<IEP> m_curEP;
    comrt::ComPtr<ISite> m_site;
    ObjectType m_siteType = DIE_TYPE;
    CameraType m_cameraType = CAMERA_DLC;
    QString m_siteName;
    bool m_bObjectAligned = false;
    bool m_bParamsLoaded = false;
    bool m_bFuncClickEnabled = true;
    bool m_bEPClickEnabled = true;
    bool m_bFiducial = false;
    int m_wizardLocks = 0;
    std::vector<std::pair<QPushButton*, bool>> m_wizardSnapshot;

    QGroupBox* m_frmTeachEyepoints = nullptr;
    QComboBox* m_VisionFuncSel = nullptr;
    QComboBox* m_cmbEyepoint = nullptr;
    QPushButton* m_cmdTeachEyePoint = nullptr;
    QPushButton* m_cmdUpdate = nullptr;
    QPushButton* m_cmdFind = nullptr;
    QPushButton* m_cmdTest = nullptr;
    QPushButton* m_cmdPickup = nullptr;
    QPushButton* m_cmdReturn = nullptr;
    QGroupBox* m_frmOK = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    CwButton* m_cmdMask = nullptr;
};

}  // namespace telvaro
