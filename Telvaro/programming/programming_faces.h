#pragma once
// How the programming screen meets the rest of the program, as C++ interfaces so that the
// page modules, the grid listeners, the screen and the main window compile and test apart:
//
//   IProgrammingScreen  what the page modules, listeners and teaching code reach of the
//                       screen (frmMainFrame.Programming): its controls by index.
//   ProgrammingHost     what the screen needs of the main window beyond its events.
//
// The screen registers itself as the program's one screen while it lives:
//
//   if (telvaro::IProgrammingScreen* screen = telvaro::programmingScreen())
//       screen->GetSCellFlexGrid(1)->InitListener(&sitesListener);

#include <cstdint>
#include <string>
#include <string_view>

#include <QStringList>

class QLabel;
class QWidget;
struct IDie;

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class SelectDlgForm;
class ctlTeachSiteNew;

class IProgrammingScreen {
public:
    [[nodiscard]] virtual bool Initialized() const = 0;
    virtual void Init() = 0;
    virtual void SetActiveTab(int32_t page) = 0;

    // Elements of the control arrays; null for an index outside the array.
    virtual SelectDlgForm* GetSelCreateDialog(int32_t index) const = 0;
    virtual grids::ctlFlexGrid* GetDieFlexGrid(int32_t index) const = 0;
    virtual grids::ctlFlexGrid* GetAppFlexGrid(int32_t index) const = 0;
    virtual grids::ctlFlexGrid* GetSCellFlexGrid(int32_t index) const = 0;
    virtual grids::ctlFlexGrid* GetMCellFlexGrid(int32_t index) const = 0;
    virtual grids::ctlFlexGrid* GetTrayFlexGrid(int32_t index) const = 0;
    virtual QLabel* GetObjNameCntr(int32_t index) const = 0;
    // The align and vision panels (places until their panels land).
    virtual QWidget* GetAlignControl(int32_t index) const = 0;
    virtual QWidget* GetVisionControl(int32_t index) const = 0;
    // The site panel of a site list kind (SiteListMode 1 to 6); null for any other kind.
    virtual ctlTeachSiteNew* GetTeachSiteCntrl(int32_t kind) const = 0;

    virtual void SetWizardsButtonsEnabled(bool enabled) = 0;

    // What the die page shows beyond its grids: the die's taught flags on its align panel,
    // the post-bond inspection file button, the carrier tab by the die's carrier type, the
    // carriers a waffle may be copied from, and the carrier vision panel. A screen without
    // these controls does nothing.
    virtual void SetDieAlignTaught(bool /*aligned*/) {}
    virtual void SetRefPointTaught(bool /*taught*/) {}
    virtual void RefreshFileButton() {}
    virtual void ChangeCarrier(IDie* /*die*/) {}
    virtual void SetWafflesItems(const QStringList& /*names*/) {}
    virtual void RefreshCarrierVision() {}
    // The carrier tab's wafer controls for a carrier kind (DIE_CARRIERS_TYPE).
    virtual void UpdateControls(int32_t /*carrierType*/) {}
    // The carrier tab's teach buttons by the shown carrier's alignment (a carrier other than
    // a wafer counts as aligned).
    virtual void SetAlignTaught(bool /*taught*/) {}
    // The server's verification reached a site (its name): the site's row is selected in
    // the grid of the last Verify or GoTo.
    virtual void OnVerifySite(const QString& /*SiteName*/) {}
    // The server's matrix wizard finished: the multi cell's page re-read.
    virtual void AddMatrixFinished() {}
    // "Add Matrix" enabled or not (through the wizard lock while it is held).
    virtual void SetAddMatrixEnabled(bool /*bEnabled*/) {}
    // The server finished a die action of the test menus; a height measurement was cancelled.
    virtual void OnDiePickupReturnFinished() {}
    virtual void OnMeasureHightCancel() {}

protected:
    ~IProgrammingScreen() = default;
};

class ProgrammingHost {
public:
    // A menu item of the main window by name ("mnuTray").
    virtual void setMenuItemEnabled(std::string_view item, bool enabled) = 0;
    // The teaching entry points (mdlTeach) the screen's buttons start. A site panel's
    // "Teach" passes the grid's selected row (-1 for none) and the panel's object kind.
    virtual void StartSiteTeach(int16_t siteIndex, int32_t objectType) = 0;
    virtual void StartAlign(int32_t objectType, int32_t alignType, const std::string& siteName) = 0;
    virtual void StartRefPoint2Pt(int32_t objectType, int32_t alignType, const std::string& siteName) = 0;
    virtual void StartRefPointBox(int32_t objectType, int32_t alignType, const std::string& siteName) = 0;
    virtual void MoveToRefPoint(int32_t objectType, bool useEyePoint, const std::string& siteName) = 0;
    virtual void StartTeach(int32_t objectType, bool autoTeach) = 0;
    virtual void StartTeachWaferCenter(int32_t teachType) = 0;
    virtual void StartTeachWaferIndexes(int32_t teachType) = 0;
    virtual void StartOriginalZeroPositionTeach() = 0;
    virtual void StartPUOffsetPointTeach() = 0;
    // The Z-height teaching of a site of the edited application (site list 0 pick-up, 1 bond,
    // 2 sinter sites; site -1 for none) and the reset height teaching of an object kind.
    virtual void TeachZHeight(int32_t /*siteList*/, int32_t /*siteIndex*/) {}
    virtual void TeachResetHeight(int32_t /*objectType*/) {}
    // The jog panel's axes mode (0 head, 1 wafer, 2 conveyor) and the align type the teach
    // module keeps for the next AlignCompleted.
    virtual int32_t AxesMode() const { return 0; }
    virtual void SetAlignType(int32_t /*alignType*/) {}
    // The main window's vision controls brought up to date; drawing in the live video allowed.
    virtual void RefreshVisionControls() {}
    virtual void LiveVideoWinEnabled(bool /*enabled*/) {}

protected:
    ~ProgrammingHost() = default;
};

// The program's programming screen, or null while there is none.
IProgrammingScreen* programmingScreen();
void setProgrammingScreen(IProgrammingScreen* screen);

}  // namespace telvaro
