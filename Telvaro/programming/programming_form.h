#pragma once
// ctlProgramming: the programming screen, the recipe editor the main window holds hidden as
// "Programming" and shows as view 3. Five pages (die, single cell, multi cell, tray,
// application), each a frame with its inner tab control and the label of the edited
// object's name; every frame, grid, panel and button under its name and index
// ("DieParamsTable3", "TeachSite4", "cmdFile0"); the six pop-up menus. The page modules
// fill the pages through the getters; the main window calls Init once and SetActiveTab on
// every programming menu item. The rules without widgets are in programming_screen.h.
//
//   auto* screen = new ctlProgramming(workArea);
//   screen->setHost(&mainWindow);
//   if (!screen->Initialized()) screen->Init();
//   screen->SetActiveTab(3);

#include "config/vision_fg_listener.h"
#include "grids/flex_grid_commander.h"
#include "programming/die_coordinate_file.h"
#include "programming/programming_faces.h"
#include "programming/programming_screen.h"
#include "programming/select_dlg.h"
#include "programming/test_actions.h"
#include "shell/work_area.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace dispense {
class ctlShapeProps;
}

namespace telvaro {

class SaveUndoControl;
class ctlAlign;
class ctlCopySet;
class ctlMatrix;
class ctlDispenseSet;
class ctlDispensing;
class ctlShapeControl;
class ctlVision;
class ProgrammingLayout;
struct CopySetRequest;

class ctlProgramming final : public QWidget, public IProgrammingScreen, public ScreenMembers, public SelectDlgHost {
    Q_OBJECT
public:
    explicit ctlProgramming(QWidget* parent = nullptr);
    ~ctlProgramming() override;

    void setHost(ProgrammingHost* host) { m_host = host; }

    // IProgrammingScreen
    bool Initialized() const override { return m_initialized; }
    // The one-time set-up: select dialogs' types, tabs by the machine's options, the
    // layout, the page set-ups. Traps nothing; Initialized is set first, so a failed Init
    // is not run again.
    void Init() override;
    void SetActiveTab(int32_t page) override;
    SelectDlgForm* GetSelCreateDialog(int32_t index) const override;
    grids::ctlFlexGrid* GetDieFlexGrid(int32_t index) const override;
    grids::ctlFlexGrid* GetAppFlexGrid(int32_t index) const override;
    grids::ctlFlexGrid* GetSCellFlexGrid(int32_t index) const override;
    grids::ctlFlexGrid* GetMCellFlexGrid(int32_t index) const override;
    grids::ctlFlexGrid* GetTrayFlexGrid(int32_t index) const override;
    QLabel* GetObjNameCntr(int32_t index) const override;
    QWidget* GetAlignControl(int32_t index) const override;
    QWidget* GetVisionControl(int32_t index) const override;
    ctlTeachSiteNew* GetTeachSiteCntrl(int32_t kind) const override;
    void SetWizardsButtonsEnabled(bool enabled) override;
    // The die page's controls beyond its grids.
    void SetDieAlignTaught(bool aligned) override;
    void SetRefPointTaught(bool taught) override;
    // "Write Post-Bond Inspection to ..." enabled exactly when the edited die's cycle
    // parameter "Post-Bond Inspection Write To" reads "Write to File".
    void RefreshFileButton() override;
    // The carrier tab's caption and its teach, copy and align buttons by the die's carrier type.
    void ChangeCarrier(IDie* die) override;
    // The waffle copy combo: the names, one empty entry, nothing chosen.
    void SetWafflesItems(const QStringList& names) override;
    void RefreshCarrierVision() override;
    // Wafer map, slot and wafer buttons shown for a wafer, hidden for the other carriers
    // but the workholder and none (left as they are).
    void UpdateControls(int32_t carrierType) override;

    // The carrier tab (programming_carrier.cpp). SetAlignTaught: a carrier other than a
    // wafer counts as aligned; "Teach Map" and "Teach X,Y indexes" follow. CheckAxesMode:
    // the tab's buttons by carrier kind, the jog panel's axes and the wafer cassette handler.
    void SetAlignTaught(bool taught) override { SetAlignTaughtRef(taught); }
    // The caller's flag becomes True for a carrier other than a wafer.
    void SetAlignTaughtRef(bool& isTaught);
    void TeachWaffleButton();
    void WaferAlignCompleted();
    void CheckAxesMode();
    void SetMoveSlotsButtonsEnable(bool enabled);
    void cmdCopyWaffle_Click();
    void cmdEditLayout_Click();
    void Map_ShowParameters();
    // The wafer cassette around the elevator's present position: whether a step up (next)
    // or down (previous) stays inside the cassette, as the elevator's own moves judge it;
    // kept in nextSlotAvailable / prevSlotAvailable (False without a wafer or an elevator).
    void checkNextCassetteEdge();
    void checkPrevCassetteEdge();
    bool nextSlotAvailable() const { return m_bNextSlotAvailable; }
    bool prevSlotAvailable() const { return m_bPrevSlotAvailable; }
    // The application page's carrier map closed: hidden and unloaded, the page's name label
    // given its kept caption, the wafer's buttons back (also its map's "Close").
    void HideWaferMap();
    // "Teach Map" > "File": the file choice, then ReadDieCoordinateFile.
    void TeachMapFromFile();
    // The current carrier's wafer map rebuilt from a die-coordinate file; nothing changes
    // on the server unless the whole file is sound. Errors go to the error box.
    void ReadDieCoordinateFile(const QString& path);
    // The server calls of the map's fill (tests refuse one to see the recovery).
    void setWaferMapCalls(WaferMapCalls calls) { m_waferMapCalls = std::move(calls); }
    bool inWaferMap() const { return m_waferMapShown; }

    // The vision panels VisionObj(0) to (3) (programming_vision.cpp) and their grids'
    // listeners; null outside 0 to 3.
    ctlVision* visionPanel(int32_t index) const;
    CVisionFGListener* visionListener(int32_t index) const;
    // Binds panel index to its page's edited object (0 die, 1 single cell, 2 multi cell,
    // 3 the wafer carrier); nothing without one.
    void initVisionPanel(int32_t index);

    // What the screen does after a select dialog acted (index = dialog: 0 die, 1 single
    // cell, 2 multi cell, 3 tray, 4 application). Errors go to the error box.
    void SelCreateObj_ObjectSelected(int32_t index);
    void SelCreateObj_ObjectAdded(int32_t index);
    void SelCreateObj_ObjectSave(int32_t index);
    void SelCreateObj_ObjectUndo(int32_t index);
    // The die page's Save/Undo pairs 0 to 9 (the die page's undo codes): Save stores the
    // pair's list, the bond and sinter lists after their time checks; cancel is never set.
    void SaveUndo_Save(int32_t index, bool& cancel);
    void SaveUndo_Undo(int32_t index);
    // Shows the edited die again and brings its machine-dependent parameters in line with
    // the machine's options, storing only the lists in which it changed a value or a lock.
    void RefreshDiePage();
    // Whether "Bond Time" covers the ultrasonic (or solenoid) time and delay of the edited
    // die's bond list; false without an edited die. Texts that are no number raise RuntimeError.
    bool IsBondTimeValid(bool ultrasonic);
    // Whether "Touch Down Time" covers the sinter list's solenoid time and delay.
    bool IsTouchDownTimeValid();
    // The Test Actions menu back to its first state, the measured flags cleared.
    void ResetTestActions();
    // The test actions (programming_test_actions.cpp): the buttons' menus by the edited
    // die's cycle parameters (no die: a log line, no menu), the server's end of a die action
    // and of a cancelled height measurement, "Measure Z Height" on the application's site
    // tabs and "Teach Reset Hight". Errors go to the error box.
    void cmdTestAction_Click(int32_t index);
    void OnDiePickupReturnFinished() override;
    void OnMeasureHightCancel() override;
    void cmdMeasure_Click(int32_t index);
    void cmdTeachResetHight_Click(int32_t index);
    const TestActions& testActions() const { return m_testActions; }
    // The application page's manual-alignment die list refilled from the server (errors go
    // to the error box); opened or closed with the page's grid and buttons moved.
    void FillDice();
    void ShowDieList(bool show);
    // "Die Carriers" / "Close": the carriers of the pick-up site chosen in the grid.
    void cmdCarriers_Click();
    void InitCarriers();
    // cmbSCSites: "Single Cell", then the aliases of the edited single cell's sites.
    void FillSCSitesCombo();
    // The dice other than the edited one that have a stamping shape; one empty name when none.
    QStringList GetStampSourceDice();

    // The die page's dispense sets and shapes (programming_shapes.cpp). Index 0 serves the
    // shape of the current dispense set ("Dispensing"), index 1 the die's stamping shape
    // ("Stamping"). Errors of the handlers go to the error box.
    // The shape buttons by their owner: New, Edit and Delete as the set or die has a shape.
    void RefreshSetButtons();
    void RefreshStampButtons();
    // The die-size change's rescale state cleared (the question flag is left).
    void resetDieShapChange();
    ctlDispenseSet* getDispenseSetCtl() const { return m_ctlSet; }
    ctlCopySet* copySetPanel() const { return m_copySet; }
    ctlShapeControl* shapeControl(int index) const { return m_shapeControl[size_t(index)]; }
    ctlDispensing* dispensingEditor(int index) const { return m_dispensing[size_t(index)]; }
    dispense::ctlShapeProps* shapeProps(int index) const { return m_shapeProps[size_t(index)]; }
    // The chooser's events.
    void ctlSet_OnChangeSet(const QString& name);
    void openCopySet(int32_t mode);
    // The copy panel's events.
    void CopySet_OnClose(bool cancel);
    void CopySet_CopyShape(const QString& sourceDie, const QString& sourceSet);
    // The shape buttons, the shape parameters panel and the shape editor, by index.
    void ShapeControl_OnNewShape(int32_t index);
    void ShapeControl_OnEditShape(int32_t index);
    void ShapeControl_OnDeleteShape(int32_t index);
    void ctlShapeProps_OnOK(int32_t index);
    void ctlShapeProps_OnCancel(int32_t index);
    void ctlDispensing_OnSave(int32_t index);
    void ctlDispensing_OnCancel(int32_t index);
    void ctlDispensing_OnProps(int32_t index);
    // "Copy Shape From": the die chosen in cmbDie gives the edited die a copy of its stamping shape.
    void cmbDie_Click();
    void cmdCopySet_Click();

    // The site panels' Save and Undo (panel index 0 to 5): Save stores the object whose
    // sites the panel shows through its page's select dialog (the sinter-film panel first
    // checks the films for overlaps); cancel is set when nothing was stored. Undo has the
    // page re-read the site list. Errors go to the error box.
    void TeachSite_OkButtonPressed(int32_t index, bool& bCancel);
    void TeachSite_CancelButtonPressed(int32_t index);
    // A site panel's "Teach": the host starts the teaching of the grid's selected row; the
    // application's panels then raise TeachSiteRequest for the jog panel.
    void TeachSite_TeachSiteRequest(int32_t index);
    // The other site panel requests (programming_sites.cpp). Add remembers the place for
    // GetInsertPlace and has the page insert a row; removal asks first and works on the
    // grid's selected sites (Remove All on every site of the edited object); Enable and
    // Disable change the selected sites, Invert every site, both unsaved until Save;
    // Verify and GoTo run on the application controller. Errors go to the error box.
    void TeachSite_AddNewSiteRequest(int32_t index, int32_t nInsertPlace);
    void TeachSite_RemoveSiteRequest(int32_t index);
    void TeachSite_RemoveAllSites(int32_t index);
    void TeachSite_SetAllSitesEnable(int32_t index, bool bEnable);
    void TeachSite_InvertSites(int32_t index);
    void TeachSite_VerifySitesRequest(int32_t index);
    void TeachSite_MoveTo(int32_t index);
    // The place of the last Add of any panel (SitePlaceState, 0 before the first).
    int32_t GetInsertPlace() const;
    // Selects the verified site in the grid of the last Verify or GoTo.
    void OnVerifySite(const QString& SiteName) override;
    // The panel's buttons by its grid: no rows disables Teach, Verify, GoTo and Remove; a
    // selected named row of an aligned object enables Teach, Verify and GoTo; any selected
    // row enables Remove. No selected row changes nothing.
    void RefreshTeachSiteButtons(int32_t index);
    // "SC Name Change" beside the multi cell's sites, and its combo's drop-down.
    void cmdChangeSiteName_Click();
    void cmbSCNameChange_DropDown();
    // A choice in the single cell's site chooser: the single cell's or the site's taught
    // flags on its align panel (4), and "Offset RP" enabled.
    void cmbSCSites_Click();
    // Whether the object of a vision panel (0 die, 1 single cell, 2 multi cell, 3 carrier)
    // counts as aligned with its reference point; the site panels 0 and 1 teach only then.
    void SetVisionAligned(int32_t vision, bool aligned);
    [[nodiscard]] bool VisionAligned(int32_t vision) const;

    // The alignment panels' events (programming_align.cpp): the teaching starters of the
    // host for the panel's object, the vision panel marked aligned and the site panels
    // refreshed. Errors go to the error box.
    void AlignObj_ObjectAlignedAndReadyToUse(int32_t index);
    void AlignObj_AlignRequest(int32_t index);
    void AlignObj_DefReferensePoint(int32_t index);
    void AlignObj_DefReferensePoint2Pt(int32_t index);
    void AlignObj_GotoReferencePoint(int32_t index, bool bEP);
    // The die's align state cleared altogether.
    void RenewDieAlign();
    ctlAlign* alignPanel(int32_t index) const;

    // The matrix of sites (programming_sites.cpp): the menu's kinds open the panel and
    // lock the wizard-starting controls; an accepted matrix is sent to the application
    // controller when it is idle (otherwise the user is told and the lock released);
    // Cancel releases the lock. Errors go to the error box.
    void OpenMatrix(int32_t kind);
    void Matrix_MatrixAccepted();
    void Matrix_MatrixCancelled();
    // The server's matrix wizard finished: the multi cell re-read and its page selected again.
    void AddMatrixFinished() override;
    void SetAddMatrixEnabled(bool bEnabled) override;
    ctlMatrix* matrixPanel() const { return m_matrix; }
    // Whether the screen's wizard lock is held (counted locks).
    [[nodiscard]] int wizardLocks() const { return m_wizardLocks; }
    // The site grid of a panel 0 to 5 (null for others).
    grids::ctlFlexGrid* siteGridOfPanel(int32_t index) const;

    // SelectDlgHost: empties and disables a page whose object was deselected or removed.
    void DeinitializeControls(int32_t page) override;

    // Returns a widened screen to its normal width.
    void MinimizeTab();

    // A File button (index 0 application, 1 die, 2 single cell, 3 multi cell, 4 tray,
    // 5 carrier): remembers its page and pops up the File menu (programming_file.cpp).
    void cmdFile_Click(int32_t index);
    int32_t filePage() const { return m_nFilePage; }

    // ScreenMembers: "Init", "SetActiveTab" (page), "MinimizeTab",
    // "SetWizardsButtonsEnabled" (True/False), the page set-ups ("mdlFGDie.InitDiePage",
    // ...); the flag "Initialized".
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

    // Controls by kind and index, for the host and tests.
    QTabWidget* pageTabs() const { return m_tabProgramming; }
    // The inner tab control of a page (tabDieParams, tabSCell, tabMCell, tabTray, tabApplication).
    QTabWidget* innerTabs(int page) const { return m_inner[size_t(page)]; }
    ctlTeachSiteNew* teachSite(int index) const;
    QMenu* popupMenu(const char* name) const;

    // Page and tab changes, the page question, re-reading and the user category's rights
    // (programming_pages.cpp).
    // Re-reads the current page's edited object and refills the page; the application page
    // only after a units switch. Errors go to the error box.
    void RefreshTable();
    // The leave check of a page's tab: asks the page question when the edited object's list
    // of that tab holds unsaved changes (a die parameter list only for a size change seen
    // from "Dispensing" or "Stamping"). Errors go to the error box.
    void SetModifiedFlag(int32_t page, int16_t& tab);
    // The restrictions of an operator-plus user, by the current user category.
    void UpdateButtonsStatusOPLUS();
    void UpdateUITabsStatusForCategories(bool& enabled);
    void SetStatusMCParamsTabButtons() {}
    // Sets a screen button through the wizard lock: while locked, the state the release
    // will restore changes, not the button.
    void SetButtonEnabledKeepState(QWidget* control, bool enabled);
    int16_t dieTab() const { return m_nDieTab; }
    int16_t appTab() const { return m_nAppTab; }

signals:
    void AddMatrixRequest();
    void AddMatrixCancel();
    void ResizeProgramming(double& width);
    void TeachSiteRequest(int16_t& SiteID, int32_t& ObjType);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPages();
    void buildDiePage();
    void buildSCellPage();
    void buildMCellPage();
    void buildTrayPage();
    void buildAppPage();
    void buildMenus();
    QPushButton* addButton(QWidget* parent, const QString& name, const char* caption);
    QWidget* addPlace(QWidget* parent, const QString& name, double width, double height);
    ctlTeachSiteNew* addTeachSite(QWidget* parent, int index);
    ctlAlign* addAlign(QWidget* parent, int index);
    void arrangeOnResize(QWidget* frame, std::function<void()> arrange, bool onContent = false);
    void ArrangeControls();
    // Lays a tab bar that scrolls from its first tab where its current tab fits there.
    static void keepTabsFromTheStart(QTabWidget* tabs);
    void resizeClicked();
    void pageIndexChanged(int page);
    void connectSelectHandlers();
    // The buttons that only start a teaching through the host.
    void connectTeachButtons();
    // The File buttons, the File menu's items and the post-bond file button.
    void connectFileCommands();
    void connectTestActions();
    void applyTestActions();
    void testItemClicked(TestItem item);
    void UpdateReturnRejectItems();
    void selectedDie();
    void selectedSingleCell();
    void selectedMultiCell();
    void selectedTray();
    void selectedApplication();
    // Greys the Save and Undo pairs of a page whose object was just loaded.
    void showUnchanged(int32_t page);
    // The edited multi cell is aligned with its reference point taught: "Add Matrix" may run.
    bool multiCellTaughtForMatrix() const;
    // The carrier list open under the pick-up grid, the grid shortened for it.
    void placeCarrierList();
    void saveDieList(int32_t index);
    bool timeQuestion(const char* question, int32_t undoCode, const char* warning, const char* savedNote);
    // The manual-alignment die list and the carrier list (programming_die_list.cpp).
    QWidget* appControl(const char* name) const;
    QTreeWidget* lvDieList() const;
    void connectDieList();
    void cmdManual_Click();
    void checkAllDice(bool checked);
    void SaveManualAlignDice();
    // The site panels' helpers (programming_sites.cpp).
    static int32_t siteKindOfPanel(int32_t index);
    comrt::ComPtr<ISiteParams> siteListOfPanel(int32_t index) const;
    QString objectNameOfPanel(int32_t index) const;
    void SetSiteColumnTypes();
    // The DataChanged of every grid of the screen to the Save/Undo it enables.
    void connectDataChanged();
    void connectAlignPanels();
    void connectMatrix();
    // The object type and site prefix of the single cell's vision tab: the cell, or the
    // site chosen in cmbSCSites.
    std::pair<int32_t, std::string> singleCellOrSite() const;
    void PreselectInsertRow(grids::ctlFlexGrid* grid);
    void ScrollToCurrentSiteRow(grids::ctlFlexGrid* grid);
    bool askRemoval(const char* question);

    // The dispense controls of the "Dispensing" and "Stamping" tabs and their events.
    void buildShapeControls(QWidget* dispensingFrame, QWidget* stampingFrame);
    // Rescales the die's shapes after a size change, asking once.
    void UpdateShapesToDieSize();
    // The shape editor of an index opens on its owner's stored shape (none: nothing happens).
    void reopenShapeEditor(int32_t index);

    // Page and tab handlers (programming_pages.cpp).
    void connectPageHandlers();
    void innerTabChanged(int page, int tab);
    void leaveCheck(int32_t page, int32_t tab, bool leavingPage);
    void ClearParamGrid(grids::ctlFlexGrid* grid);
    void integrityClicked();
    void parametersClicked();
    void lockWizardButton(QWidget* control);

    // The carrier tab's and vision panels' wiring.
    QWidget* carrierControl(const char* name) const;
    void connectCarrierTab();
    void connectVisionPanels();
    ctlVision* makeVisionPanel(QWidget* parent, int index);

    ProgrammingHost* m_host = nullptr;
    bool m_initialized = false;
    bool m_waferMapShown = false;
    bool m_bNextSlotAvailable = false;
    bool m_bPrevSlotAvailable = false;
    QString m_sAppCaption;  // the application page's name caption HideWaferMap restores
    double m_dNormalWidth = 0;
    QTabWidget* m_tabProgramming = nullptr;
    std::array<QTabWidget*, kProgrammingPageCount> m_inner{};
    std::array<QFrame*, kProgrammingPageCount> m_frameProg{};
    std::array<QLabel*, kProgrammingPageCount> m_objName{};
    std::array<QFrame*, kDieFrameCount> m_frameDie{};
    std::array<QFrame*, kSCellTabCount> m_frameSCell{};
    std::array<QFrame*, kMCellTabCount> m_frameMCell{};
    std::array<QFrame*, kTrayTabCount> m_frameTray{};
    std::array<QFrame*, kAppTabCount> m_frameApp{};
    std::array<SelectDlgForm*, kSelCreateCount> m_selCreate{};
    std::array<ctlAlign*, kAlignCount> m_align{};
    ctlMatrix* m_matrix = nullptr;
    std::array<QWidget*, kVisionCount> m_vision{};
    std::array<ctlTeachSiteNew*, kTeachSiteCount> m_teachSite{};
    std::array<SaveUndoControl*, kSaveUndoCount> m_saveUndo{};
    std::array<grids::ctlFlexGrid*, kDieGridCount> m_dieGrid{};
    std::array<grids::ctlFlexGrid*, kSCellGridCount> m_scGrid{};
    std::array<grids::ctlFlexGrid*, kMCellGridCount> m_mcGrid{};
    std::array<grids::ctlFlexGrid*, kTrayGridCount> m_trayGrid{};
    std::array<grids::ctlFlexGrid*, kAppGridCount> m_appGrid{};
    std::array<QPushButton*, kFileButtonCount> m_cmdFile{};
    std::array<QPushButton*, kResetHeightCount> m_cmdTeachResetHight{};
    std::array<QPushButton*, kMeasureCount> m_cmdMeasure{};
    std::array<QPushButton*, kTestActionCount> m_cmdTestAction{};
    QPushButton* m_cmdResize = nullptr;
    QComboBox* m_cmbWafles = nullptr;
    ctlDispenseSet* m_ctlSet = nullptr;
    ctlCopySet* m_copySet = nullptr;
    std::array<ctlShapeControl*, 2> m_shapeControl{};
    std::array<ctlDispensing*, 2> m_dispensing{};
    std::array<dispense::ctlShapeProps*, 2> m_shapeProps{};
    QComboBox* m_cmbDie = nullptr;
    QPushButton* m_cmdCopySet = nullptr;
    TestActions m_testActions;
    // The layout's places in twips, kept from one pass to the next.
    std::unique_ptr<ProgrammingLayout> m_layout;
    std::vector<QMenu*> m_menus;
    // The page and inner tabs on show, for the leave check of the next change.
    int m_shownPage = 0;
    std::array<int, kProgrammingPageCount> m_shownTab{};
    int16_t m_nDieTab = 0;
    int16_t m_nAppTab = 0;
    bool m_bResizeByButton = false;
    int32_t m_nFilePage = 0;
    int m_normalPixelWidth = 0;  // the normal width as it was, restored exactly
    bool m_trayPageAllowed = true;
    int32_t m_nInsertPlace = 0;
    int32_t m_nLastSiteObjType = 0;
    QComboBox* m_cmbSCNameChange = nullptr;  // the machine's options leave the tray page
    // The wizard lock of the screen's own buttons: nested locks counted, the enabled states
    // of the first lock restored by the last release.
    int m_wizardLocks = 0;
    std::vector<std::pair<QPointer<QWidget>, bool>> m_wizardSnapshot;
    bool m_bCarrierTeachEnabled = false;
    WaferMapCalls m_waferMapCalls;
    // A vision panel's grid commander and listener.
    struct VisionBinding {
        grids::CFlexGridCommander commander;
        CVisionFGListener listener;
        bool bound = false;
    };
    std::array<std::unique_ptr<VisionBinding>, kVisionCount> m_visionBind;
};

}  // namespace telvaro
