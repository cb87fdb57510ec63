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

#include "programming/programming_faces.h"
#include "programming/programming_screen.h"
#include "programming/select_dlg.h"
#include "shell/work_area.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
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

namespace telvaro {

class SaveUndoControl;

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

    // SelectDlgHost: empties and disables a page whose object was deselected or removed.
    void DeinitializeControls(int32_t page) override;

    // Returns a widened screen to its normal width.
    void MinimizeTab();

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
    void arrangeOnResize(QWidget* frame, std::function<void()> arrange);
    void ArrangeControls();
    void resizeClicked();
    void pageIndexChanged(int page);

    ProgrammingHost* m_host = nullptr;
    bool m_initialized = false;
    bool m_waferMapShown = false;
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
    std::array<QWidget*, kAlignCount> m_align{};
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
    std::vector<QMenu*> m_menus;
};

}  // namespace telvaro
