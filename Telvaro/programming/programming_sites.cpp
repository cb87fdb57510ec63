// ctlProgramming's six site panels: the buttons kept in step with their grids, Add with its
// place, removal, enabling and inverting by the page modules, Verify and GoTo on the
// application controller, the site grids' column types and multiple selection, and the
// single-cell name change of multi-cell sites, the change notifications of every grid of
// the screen, the single cell's site chooser and the matrix of sites.

#include "programming/programming_form.h"

#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/site_matrix_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "programming/vision_panel.h"

#include "grids/ctl_flex_grid.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/save_undo.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QPushButton>

namespace telvaro {

namespace {

// Put to the user before the selected sites go; an answer other than Yes leaves the grid and the
// site list as they were.
constexpr const char* kRemoveSelectedQuestion = "The selected sites will be removed!";
constexpr const char* kRemoveAllQuestion = "All sites will be removed!";
// Shown after the matrix panel has been hidden and AddMatrixCancel emitted, so a retry means
// opening the matrix again from its menu.
constexpr const char* kMatrixControllerBusy =
    "The machine is busy with another command. The matrix was not sent; please try again when it is idle.";
// An index of a site panel, not of a grid: this panel's refresh also switches the cmdDieCarriers
// button.
constexpr int32_t kDieCarriersPanel = 2;

// ParameterType codes of the site grids' columns.
constexpr int32_t kDouble = 2, kText = 3, kList = 4;

// A null object skips the server call, so callers can pass the result of an edited-object getter
// without testing it first. The call text labels the call for check.
template <class Object>
QString nameOf(const comrt::ComPtr<Object>& object, const char* call)
{
    comrt::Bstr name;
    if (object) check(object->get_Name(name.put()), call);
    return QString::fromStdString(name.utf8());
}

// Frozen drawing of a widget while the site lists change, released on every exit.
struct FrozenDrawing {
    // The destructor turns drawing on without regard to the earlier state, so two guards on the
    // same widget don't nest: the inner one would end the freeze early. The widget has to outlive
    // the guard.
    explicit FrozenDrawing(QWidget* w) : widget(w) { widget->setUpdatesEnabled(false); }
    ~FrozenDrawing() { widget->setUpdatesEnabled(true); }
    QWidget* widget;
};

}  // namespace

// Translates a panel index of 0 to 5 into its grid. The application owns panels 2, 3 and 5, with
// the tray in between at 4, so m_appGrid[3] belongs to panel 5. The null for other indexes doubles
// as the range check of the request handlers, which return on it before they index m_teachSite.
grids::ctlFlexGrid* ctlProgramming::siteGridOfPanel(int32_t index) const
{
    switch (index) {
    case 0: return m_scGrid[1];
    case 1: return m_mcGrid[1];
    case 2: return m_appGrid[1];
    case 3: return m_appGrid[2];
    case 4: return m_trayGrid[1];
    case 5: return m_appGrid[3];
    default: return nullptr;
    }
}

// The order of the table has to match the cases of siteGridOfPanel, and OnVerifySite maps the kind
// back to a grid: panel 3 gives APP_BS_TYPE, which leads back to m_appGrid[2]. An index out of
// range gives 0.
int32_t ctlProgramming::siteKindOfPanel(int32_t index)
{
    static constexpr int32_t kKinds[kTeachSiteCount] = {SCELL_TYPE,  MCELL_TYPE, APP_PUS_TYPE,
                                                        APP_BS_TYPE, TRAY_TYPE,  APP_SINTER_TYPE};
    return index >= 0 && index < kTeachSiteCount ? kKinds[index] : 0;
}

// Reads the list from the object being edited at the time of the call. The result is null when no
// such object is edited or the index is unknown, so callers have to test it. Panels 2, 3 and 5
// share one application but get three different lists.
comrt::ComPtr<ISiteParams> ctlProgramming::siteListOfPanel(int32_t index) const
{
    comrt::ComPtr<ISiteParams> sites;
    switch (index) {
    case 0:
        if (const auto sc = editedSC()) check(sc->get_SitesList(sites.put()), "ISC.SitesList");
        break;
    case 1:
        if (const auto mc = editedMC()) check(mc->get_SitesList(sites.put()), "IMC.SitesList");
        break;
    case 4:
        if (const auto tray = editedTray()) check(tray->get_SitesList(sites.put()), "ITray.SitesList");
        break;
    case 2:
        if (const auto app = editedApp()) check(app->get_PUSites(sites.put()), "IApplication.PUSites");
        break;
    case 3:
        if (const auto app = editedApp()) check(app->get_BondSites(sites.put()), "IApplication.BondSites");
        break;
    case 5:
        if (const auto app = editedApp()) check(app->get_SinterSites(sites.put()), "IApplication.SinterSites");
        break;
    default:
        break;
    }
    return sites;
}

// Panels 2, 3 and 5 return the same application name, so the name alone doesn't identify a site
// list; Verify and GoTo therefore send siteKindOfPanel along with it.
QString ctlProgramming::objectNameOfPanel(int32_t index) const
{
    switch (index) {
    case 0: return nameOf(editedSC(), "ISC.Name");
    case 1: return nameOf(editedMC(), "IMC.Name");
    case 4: return nameOf(editedTray(), "ITray.Name");
    case 2:
    case 3:
    case 5: return nameOf(editedApp(), "IApplication.Name");
    default: return {};
    }
}

// The codes go by position, so a column added to or moved in a site grid needs the matching change
// here. The tray has six entries, the multi cell seven and the other grids eight.
void ctlProgramming::SetSiteColumnTypes()
{
    const auto types = [](std::initializer_list<int32_t> codes) {
        return std::make_shared<grids::DataTypes>(codes);
    };
    m_appGrid[1]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    // The bond sites carry a multi cell column before X, as the pick-up sites their device.
    m_appGrid[2]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    m_appGrid[3]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    // Also eight entries, like the application's grids, but the second list column stands at the
    // end instead of before the numbers, so the two sets of codes can't be exchanged.
    m_scGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kDouble, kList, kList}));
    m_mcGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    m_trayGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kList}));
    for (int panel = 0; panel < kTeachSiteCount; ++panel)
        siteGridOfPanel(panel)->MultiSelectEnabled(true);
}

void ctlProgramming::SetVisionAligned(int32_t vision, bool aligned)
{
    if (ctlVision* panel = visionPanel(vision)) panel->setObjectAligned(aligned);
}

// A missing panel counts as not aligned, which keeps RefreshTeachSiteButtons from enabling the
// teach buttons of panels 0 and 1 without their vision panel.
bool ctlProgramming::VisionAligned(int32_t vision) const
{
    const ctlVision* panel = visionPanel(vision);
    return panel && panel->ObjectAligned();
}

// Sets the panel's buttons from the grid's present rows, so it has to run after the rows have
// changed. An empty grid switches teaching and Remove off. A selected, named row of an aligned
// object switches both on. For another selected row just Remove is enabled and the teach buttons
// keep the state they had.
void ctlProgramming::RefreshTeachSiteButtons(int32_t index)
{
    if (index < 0 || index >= kTeachSiteCount) return;
    ctlTeachSiteNew* panel = m_teachSite[size_t(index)];
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    QWidget* carriers = findChild<QWidget*>(QStringLiteral("cmdDieCarriers"));
    // The grid counts its heading as a row: Rows() is 1 with no site and 2 with one.
    if (grid->FlexGrid().Rows() < 2) {
        if (index == kDieCarriersPanel) SetButtonEnabledKeepState(carriers, false);
        panel->DisableButtons();
        panel->SetButtonEnabled(kSiteButtonRemove, false);
        return;
    }
    // SelectedRow counts sites from 0 without the heading, hence the row + 1 for TextMatrix below:
    // the first site is row 0 here and row 1 there. A negative value means no selection, and the
    // buttons stay as they are.
    const int16_t row = grid->SelectedRow();
    if (row < 0) return;
    // The single and multi cell teach once their vision panel counts them aligned, the
    // tray once its align panel has the reference point.
    bool aligned = true;
    // The application's panels 2, 3 and 5 match none of these tests and keep the initial true, so
    // for them a named row is enough.
    if (index == 0) aligned = VisionAligned(1);
    if (index == 1) aligned = VisionAligned(2);
    if (index == 4) aligned = m_align[3]->IsRefpointCompleted();
    if (!grid->FlexGrid().TextMatrix(row + 1, 0).empty() && aligned) {
        panel->EnableButtons();
        if (index == kDieCarriersPanel) SetButtonEnabledKeepState(carriers, true);
    }
    // Outside the condition above on purpose of the flow: a selected site can be removed even
    // while it has no name or its object isn't aligned.
    panel->SetButtonEnabled(kSiteButtonRemove, true);
}

// Holds the place of the latest Add request. It is stored before the AddPanelSiteRow hook is
// called, so code run by that hook already reads the new value.
int32_t ctlProgramming::GetInsertPlace() const
{
    return m_nInsertPlace;
}

// Has to run before the page adds its row, because it reads the current row of the old grid. When
// inserting before row 3 it preselects row 4, which is where the current site lands once the new
// one has taken its place. For other places just the focus is set.
void ctlProgramming::PreselectInsertRow(grids::ctlFlexGrid* grid)
{
    grid->SetFocusToGrid();
    if (m_nInsertPlace == kSiteInsertBefore) grid->SetPreselectedRow(grid->FlexGrid().Row() + 1);
}

// Short lists are left unscrolled. The limit includes the heading row and depends on the resize
// button's tag: with "min" a grid of 12 rows stays put and one of 13 is scrolled to put the
// current row on top; otherwise scrolling starts at 14.
void ctlProgramming::ScrollToCurrentSiteRow(grids::ctlFlexGrid* grid)
{
    grid->SetFocusToGrid();
    const int32_t limit = controlTag(m_cmdResize) == QLatin1String("min") ? 12 : 13;
    if (grid->FlexGrid().Rows() > limit) grid->TopRow(grid->FlexGrid().Row());
}

// Preparation comes before the hook, while the old rows are still there; scrolling and buttons
// come after it, because they read the new ones. On the first site, for example, Rows() goes from
// 1 to 2 and the refresh no longer takes its empty-grid branch.
void ctlProgramming::TeachSite_AddNewSiteRequest(int32_t index, int32_t nInsertPlace)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    // PreselectInsertRow reads this member rather than an argument, so the assignment has to come
    // first.
    m_nInsertPlace = nInsertPlace;
    PreselectInsertRow(grid);
    if (const auto& add = screenPageHooks().AddPanelSiteRow) add(index, nInsertPlace);
    ScrollToCurrentSiteRow(grid);
    RefreshTeachSiteButtons(index);
}

// Chooses the dialog's owner by walking up the parents without stopping at the first match, so the
// outermost frmWorkArea wins; without one this widget is the owner. The removal handlers go on
// when this returns true, which takes an explicit Yes.
bool ctlProgramming::askRemoval(const char* question)
{
    QWidget* owner = this;
    for (QWidget* w = this; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("frmWorkArea")) owner = w;
    return dialogs().message(QString::fromUtf8(question), MsgButtons::YesNo, QString(), MsgIcon::Question, owner) ==
           MsgAnswer::Yes;
}

// The question comes before the selection is read, so with nothing selected a Yes ends here
// without a change. The page module does the removal through its hook; this method then brings the
// scroll position, the buttons and the single cell's chooser into line.
void ctlProgramming::TeachSite_RemoveSiteRequest(int32_t index)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_RemoveSiteRequest", [&] {
        if (!askRemoval(kRemoveSelectedQuestion)) return;
        const QString aliases = grid->GetSelectedSites();
        if (aliases.isEmpty()) return;
        // Starts after the question, so the screen still repaints while the dialog is open.
        FrozenDrawing frozen(this);
        if (const auto& remove = screenPageHooks().RemoveSelectedPanelSites) remove(index, aliases);
        ScrollToCurrentSiteRow(grid);
        RefreshTeachSiteButtons(index);
        // Panel 0 shows the single cell's sites, which the site chooser offers as well; without
        // the refill it could still offer a removed site.
        if (index == 0) FillSCSitesCombo();
    });
}

// Unlike the removal of selected sites, this works on the server's list itself and then has the
// page reload the object.
void ctlProgramming::TeachSite_RemoveAllSites(int32_t index)
{
    if (!siteGridOfPanel(index)) return;
    trapErrors("ctlProgramming.TeachSite_RemoveAllSites", [&] {
        if (!askRemoval(kRemoveAllQuestion)) return;
        FrozenDrawing frozen(this);
        // Read before the list is cleared and the page refilled; the reload below uses it to say
        // which object to show again.
        const QString name = objectNameOfPanel(index);
        // Without a list nothing is cleared or stored, but the reload and the button refresh still
        // run.
        if (const comrt::ComPtr<ISiteParams> sites = siteListOfPanel(index)) {
            check(sites->Clear(), "ISiteParams.Clear");
            // The server deletes the sites but keeps the stored list naming them, which the
            // reload would read back: the emptied list is stored first (no site is left
            // whose unsaved edits this could store).
            check(sites->Save(), "ISiteParams.Save");
        }
        if (const auto& reload = screenPageHooks().ReloadPanelObject) reload(index, name);
        // The buttons follow the emptied grid, so they are set after the page is refilled.
        RefreshTeachSiteButtons(index);
        if (index == 0) FillSCSitesCombo();
    });
}

// Works on the selected sites, in spite of its name. With an empty selection it returns before the
// hook, so Save and Undo aren't enabled for a change that didn't happen.
void ctlProgramming::TeachSite_SetAllSitesEnable(int32_t index, bool bEnable)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_SetAllSitesEnable", [&] {
        const QString aliases = grid->GetSelectedSites();
        if (aliases.isEmpty()) return;
        grid->SetFocusToGrid();
        if (const auto& set = screenPageHooks().SetPanelSitesEnabled) set(index, aliases, bEnable);
        // The index is known to be 0 to 5 here, because siteGridOfPanel returned a grid for it.
        m_teachSite[size_t(index)]->SetUndoSaveEnabled(true);
    });
}

// Passes no aliases, so which sites are inverted is up to the page module. Save and Undo are
// enabled without asking whether something changed.
void ctlProgramming::TeachSite_InvertSites(int32_t index)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_InvertSites", [&] {
        grid->SetFocusToGrid();
        if (const auto& invert = screenPageHooks().InvertPanelSites) invert(index);
        m_teachSite[size_t(index)]->SetUndoSaveEnabled(true);
    });
}

// Starts the check on the controller and returns; the sites are then reported by name through
// OnVerifySite.
void ctlProgramming::TeachSite_VerifySitesRequest(int32_t index)
{
    if (!siteGridOfPanel(index)) return;
    trapErrors("ctlProgramming.TeachSite_VerifySitesRequest", [&] {
        const comrt::Bstr name(objectNameOfPanel(index).toStdString());
        const int32_t kind = siteKindOfPanel(index);
        // OnVerifySite receives a site name but no kind and finds the grid by this member. It is
        // set before the controller is called, so a notification that arrives during the call
        // already meets the right grid.
        m_nLastSiteObjType = kind;
        if (!g_AppController)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("g_AppController"));
        check(g_AppController->verifySites(name.get(), ObjectType(kind), -1), "IAppController.verifySites");
    });
}

// The controller gets the site's position, counted from 0 without the heading, so the first site
// is sent as 0. With no selection the method ends before it touches m_nLastSiteObjType, and a
// running verification keeps its grid.
void ctlProgramming::TeachSite_MoveTo(int32_t index)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_MoveTo", [&] {
        const int16_t row = grid->SelectedRow();
        if (row < 0) return;
        const comrt::Bstr name(objectNameOfPanel(index).toStdString());
        const int32_t kind = siteKindOfPanel(index);
        m_nLastSiteObjType = kind;
        if (!g_AppController)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("g_AppController"));
        check(g_AppController->gotoSite(name.get(), ObjectType(kind), row), "IAppController.gotoSite");
    });
}

// The reverse of siteKindOfPanel: it turns the kind of the last Verify or GoTo back into a grid. A
// kind outside the six cases is ignored. A site kind added to the panels needs a case here too.
void ctlProgramming::OnVerifySite(const QString& SiteName)
{
    grids::ctlFlexGrid* grid = nullptr;
    switch (m_nLastSiteObjType) {
    case SCELL_TYPE: grid = m_scGrid[1]; break;
    case MCELL_TYPE: grid = m_mcGrid[1]; break;
    case TRAY_TYPE: grid = m_trayGrid[1]; break;
    case APP_BS_TYPE: grid = m_appGrid[2]; break;
    case APP_PUS_TYPE: grid = m_appGrid[1]; break;
    case APP_SINTER_TYPE: grid = m_appGrid[3]; break;
    default: return;
    }
    // Column 0 holds the site's name, the same cell RefreshTeachSiteButtons tests for being empty.
    grid->FindRowByText(0, SiteName);
}

// The list is rebuilt at each opening, so it follows single cells created or deleted since.
// Rebuilding wipes the edit field, so the text is saved first and put back at the end.
void ctlProgramming::cmbSCNameChange_DropDown()
{
    QStringList names;
    if (const auto& get = screenPageHooks().GetSCNames) names = get();
    const QString text = m_cmbSCNameChange->currentText();
    m_cmbSCNameChange->clear();
    m_cmbSCNameChange->addItems(names);
    // Filling an empty combo box makes Qt select its first entry, and setting the index to -1
    // clears the edit text. That is why the saved text is restored after this line and not before
    // it.
    m_cmbSCNameChange->setCurrentIndex(-1);
    m_cmbSCNameChange->setEditText(text);
}

// Gives one single cell name to the selected multi cell sites. Row 0 is the heading, so a current
// row of 0 or less means there is no site to change. The tests run before the hook, so a refused
// name leaves both the sites and the Save button alone.
void ctlProgramming::cmdChangeSiteName_Click()
{
    grids::ctlFlexGrid* grid = m_mcGrid[1];
    if (grid->FlexGrid().Row() <= 0) return;
    const QString cellName = m_cmbSCNameChange->currentText();
    if (cellName.isEmpty()) return;
    const QString aliases = grid->GetSelectedSites();
    if (aliases.isEmpty()) return;
    // Only an existing single cell is given to the sites: a typed name that none bears
    // would leave sites pointing at nothing.
    QStringList names;
    // Asked again instead of trusting the combo's entries, which may be older than the last
    // change. Without the hook the list stays empty and no name is accepted.
    if (const auto& get = screenPageHooks().GetSCNames) names = get();
    if (!names.contains(cellName)) {
        dialogs().message(QStringLiteral("There is no single cell \"%1\".").arg(cellName), MsgButtons::OkOnly,
                          QString(), MsgIcon::Exclamation, this);
        return;
    }
    grid->SetFocusToGrid();
    if (const auto& set = screenPageHooks().SetMCSitesCellName) set(aliases, cellName);
    m_teachSite[1]->SetUndoSaveEnabled(true);
}

// --- change notifications of the screen's grids ---

void ctlProgramming::connectDataChanged()
{
    // Common connector of the helpers below. The body is captured by value, because these lambdas
    // are local and gone when a signal arrives later; the call text labels the slot for guardSlot.
    const auto on = [this](grids::ctlFlexGrid* grid, const char* call, std::function<void()> body) {
        connect(grid, &grids::ctlFlexGrid::DataChanged, this, [this, call, body] { guardSlot(this, call, body); });
    };
    // Dialog numbers differ from site panel numbers: the tray is dialog 3 but site panel 4, the
    // application dialog 4 but site panels 2, 3 and 5.
    const auto selectDialog = [this, on](grids::ctlFlexGrid* grid, int dialog) {
        on(grid, "ctlFlexGrid_DataChanged", [this, dialog] { m_selCreate[size_t(dialog)]->SaveUndoEnable(true); });
    };
    const auto sitePanel = [this, on](grids::ctlFlexGrid* grid, int panel) {
        on(grid, "ctlFlexGrid_DataChanged", [this, panel] { m_teachSite[size_t(panel)]->SetUndoSaveEnabled(true); });
    };
    const auto saveUndo = [this, on](grids::ctlFlexGrid* grid, int pair) {
        on(grid, "DieParamsTable_DataChanged", [this, pair] { m_saveUndo[size_t(pair)]->SetButtonsEnable(true); });
    };
    // The application's site lists enable their pair only when the list really changed.
    const auto appSites = [this, on](grids::ctlFlexGrid* grid, int panel) {
        on(grid, "AppParamsTable_DataChanged", [this, panel] {
            trapErrors("ctlProgramming.AppParamsTable_DataChanged", [&] {
                // Asked for when the notification arrives, so it belongs to the application edited
                // then, not to the one edited when the signal was connected. Without an
                // application there is nothing to enable.
                const comrt::ComPtr<ISiteParams> sites = siteListOfPanel(panel);
                if (!sites) return;
                // Compared with VARIANT_FALSE and not with true, because a COM true is -1 and not
                // 1.
                VARIANT_BOOL changed = VARIANT_FALSE;
                check(sites->IsChanged(&changed), "ISiteParams.IsChanged");
                if (changed != VARIANT_FALSE) m_teachSite[size_t(panel)]->SetUndoSaveEnabled(true);
            });
        });
    };
    // The panel numbers below have to agree with siteGridOfPanel, for instance m_appGrid[3] with 5
    // and m_trayGrid[1] with 4; otherwise an edit enables another panel's Save.
    selectDialog(m_appGrid[0], 4);
    appSites(m_appGrid[1], 2);
    appSites(m_appGrid[2], 3);
    appSites(m_appGrid[3], 5);
    selectDialog(m_scGrid[0], 1);
    sitePanel(m_scGrid[1], 0);
    selectDialog(m_mcGrid[0], 2);
    sitePanel(m_mcGrid[1], 1);
    selectDialog(m_trayGrid[0], 3);
    sitePanel(m_trayGrid[1], 4);
    selectDialog(m_dieGrid[0], 0);
    // The die page's lists and their pairs.
    constexpr std::pair<int, int> kDiePairs[] = {{1, 4}, {2, 0}, {3, 5}, {5, 2}, {6, 3},
                                                 {8, 6}, {9, 7}, {11, 8}, {12, 9}};
    // The first number is the grid, the second its Save and Undo pair: {5, 2} ties m_dieGrid[5] to
    // m_saveUndo[2]. Grids 4, 7 and 10 aren't in the table because they are connected below, 7
    // with pair 1 and the file button, 4 and 10 with vision panels.
    for (const auto& [grid, pair] : kDiePairs)
        saveUndo(m_dieGrid[size_t(grid)], pair);
    // The file button follows the edited die's cycle list (the list's grid may be driven
    // without a die on the page: then there is nothing to follow).
    on(m_dieGrid[7], "DieParamsTable_DataChanged", [this] {
        m_saveUndo[1]->SetButtonsEnable(true);
        if (editedDie()) RefreshFileButton();
    });
    // The vision grids enable the Save and Undo of their vision panels: the die's, the single
    // cell's, the multi cell's and the carrier's.
    const auto visionGrid = [this, on](grids::ctlFlexGrid* grid, int panel) {
        // The vision panel is looked up at each notification, so one that doesn't exist is passed
        // over.
        on(grid, "ctlFlexGrid_DataChanged", [this, panel] {
            if (ctlVision* vision = visionPanel(panel)) vision->SetButtonsEnable(true);
        });
    };
    visionGrid(m_dieGrid[4], 0);
    visionGrid(m_scGrid[2], 1);
    visionGrid(m_mcGrid[2], 2);
    visionGrid(m_dieGrid[10], 3);
}

// --- the single cell's site chooser ---

std::pair<int32_t, std::string> ctlProgramming::singleCellOrSite() const
{
    // A missing chooser, an empty text and the entry "Single Cell" stand for the cell itself and
    // return an empty alias. Other text is taken as a site's alias: "A1" gives SITE_TYPE with
    // "A1".
    const auto* combo = findChild<QComboBox*>(QStringLiteral("cmbSCSites"));
    const QString text = combo ? combo->currentText() : QString();
    if (text.isEmpty() || text == QLatin1String("Single Cell")) return {SCELL_TYPE, {}};
    return {SITE_TYPE, text.toStdString()};
}

// Points the align panel and the vision panel at the chosen object, either the single cell or one
// of its sites. Both branches load the same things, the two taught flags, the vision data and the
// ISite interface, so the code after them needs no second path.
void ctlProgramming::cmbSCSites_Click()
{
    trapErrors("ctlProgramming.cmbSCSites_Click", [&] {
        const comrt::ComPtr<ISC> sc = editedSC();
        if (!sc) return;
        ctlAlign* align = m_align[4];
        // Takes the getter as a member pointer, so one helper reads the flags of both
        // ISiteParameter and ISC.
        const auto taught = [](auto* object, auto get, const char* call) {
            VARIANT_BOOL value = VARIANT_FALSE;
            check((object->*get)(&value), call);
            return value != VARIANT_FALSE;
        };
        const auto [type, alias] = singleCellOrSite();
        ctlVision* vision = visionPanel(1);
        comrt::ComPtr<IVision> eyePoints;
        comrt::ComPtr<ISite> object;
        if (type == SITE_TYPE) {
            comrt::ComPtr<ISiteParams> sites;
            check(sc->get_SitesList(sites.put()), "ISC.SitesList");
            comrt::ComPtr<ISiteParameter> site;
            if (sites) check(sites->GetSiteParByAlias(comrt::Bstr(alias).get(), site.put()), "ISiteParams.GetSiteParByAlias");
            // An alias the list doesn't know ends here, before the first Reset, so both panels
            // keep the object they had.
            if (!site) return;
            // Reset comes before the two flags, so that the values set afterwards are the ones
            // that stand.
            align->Reset();
            align->SetAlignTaught(taught(site.get(), &ISiteParameter::get_AlignTaught, "ISiteParameter.AlignTaught"));
            align->SetRefPointTaught(
                taught(site.get(), &ISiteParameter::get_RefPointTaught, "ISiteParameter.RefPointTaught"));
            check(site->get_Vision(eyePoints.put()), "ISiteParameter.Vision");
            // The vision panel is initialised with an ISite, which both a site and the single cell
            // supply through QueryInterface.
            check(site->QueryInterface(ISite::iid, object.putVoid()), "ISite");
        } else {
            align->Reset();
            align->SetAlignTaught(taught(sc.get(), &ISC::get_AlignTaught, "ISC.AlignTaught"));
            align->SetRefPointTaught(taught(sc.get(), &ISC::get_RefPointTaught, "ISC.RefPointTaught"));
            check(sc->get_Vision(eyePoints.put()), "ISC.Vision");
            check(sc->QueryInterface(ISite::iid, object.putVoid()), "ISite");
        }
        // The vision panel starts again on the chosen object: not aligned until its align
        // panel reports the reference point.
        if (vision) {
            vision->Reset();
            vision->Init(eyePoints.get(), object.get(), type == SITE_TYPE ? SITE_TYPE : SCELL_TYPE, CAMERA_DLC, false,
                         type == SITE_TYPE ? QString::fromStdString(alias) : QString());
        }
        SetButtonEnabledKeepState(findChild<QWidget*>(QStringLiteral("cmdOffsetRP")), true);
    });
}

// --- the matrix of sites ---

void ctlProgramming::connectMatrix()
{
    // Lets the matrix panel ask whether the server already has matrix sites for a prefix at this
    // size. The multi cell is fetched at each question, so the answer follows the edited one;
    // without one the answer is false.
    m_matrix->setPrefixCheck([](const QString& prefix, int32_t rows, int32_t cols) {
        const comrt::ComPtr<IMC> mc = editedMC();
        if (!mc) return false;
        VARIANT_BOOL used = VARIANT_FALSE;
        check(mc->hasMatrixSites(comrt::Bstr(prefix.toStdString()).get(), rows, cols, &used), "IMC.hasMatrixSites");
        return used != VARIANT_FALSE;
    });
    connect(m_matrix, &ctlMatrix::MatrixAccepted, this,
            [this] { guardSlot(this, "Matrix_MatrixAccepted", [&] { Matrix_MatrixAccepted(); }); });
    connect(m_matrix, &ctlMatrix::MatrixCancelled, this,
            [this] { guardSlot(this, "Matrix_MatrixCancelled", [&] { Matrix_MatrixCancelled(); }); });
    if (auto* addMatrix = findChild<QPushButton*>(QStringLiteral("cmdAddMatrix")))
        connect(addMatrix, &QPushButton::clicked, this, [this] {
            guardSlot(this, "cmdMatrix_Click", [&] {
                // popup returns at once, unlike exec, so the choice arrives through the items'
                // triggered signals connected below.
                if (QMenu* menu = popupMenu("mnuMatrix")) menu->popup(QCursor::pos());
            });
        });
    // Menu entries are matched by object name. An entry that isn't in this table stays
    // unconnected, so a new kind of matrix needs its line here.
    constexpr std::pair<const char*, int32_t> kItems[] = {
        {"mnuMatrixRect", kMatrixRectangleAuto},
        {"mnuMatrixRectManual", kMatrixRectangleManual},
        {"mnuMatrixCircle", kMatrixCircle}};
    if (QMenu* menu = popupMenu("mnuMatrix"))
        for (QAction* item : menu->actions())
            for (const auto& [name, kind] : kItems)
                if (item->objectName() == QLatin1String(name))
                    connect(item, &QAction::triggered, this,
                            [this, kind] { guardSlot(this, "mnuMatrix_Click", [&] { OpenMatrix(kind); }); });
}

void ctlProgramming::OpenMatrix(int32_t kind)
{
    QStringList names;
    if (const auto& get = screenPageHooks().GetSCNames) names = get();
    // Lays the matrix panel over the multi cell's site grid. A widget's geometry is relative to
    // its parent, so this covers the grid just as long as both have the same parent.
    m_matrix->setGeometry(m_mcGrid[1]->geometry());
    m_matrix->show();
    m_matrix->raise();
    m_matrix->Init(kind, names);
    // Opens the request that AddMatrixCancel ends when the user cancels or the controller is busy.
    emit AddMatrixRequest();
}

// Hands the panel's values to the controller without waiting for the sites; the page is reloaded
// later by AddMatrixFinished.
void ctlProgramming::Matrix_MatrixAccepted()
{
    trapErrors("ctlProgramming.Matrix_MatrixAccepted", [&] {
        const comrt::ComPtr<IMC> mc = editedMC();
        if (!mc) return;
        if (!g_AppController)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("g_AppController"));
        // A busy controller refuses the command without a word and no end event would come:
        // the panel closes, the lock goes and the user hears why.
        VARIANT_BOOL busy = VARIANT_FALSE;
        check(g_AppController->get_isBusy(&busy), "IAppController.isBusy");
        if (busy != VARIANT_FALSE) {
            m_matrix->hide();
            emit AddMatrixCancel();
            dialogs().message(QString::fromUtf8(kMatrixControllerBusy), MsgButtons::OkOnly, QString(),
                              MsgIcon::Exclamation, this);
            return;
        }
        const MatrixValues& v = m_matrix->values();
        const comrt::Bstr mcName(nameOf(mc, "IMC.Name").toStdString());
        const comrt::Bstr scName(v.SCName.toStdString());
        const comrt::Bstr prefix(v.SiteNamePrefix.toStdString());
        // The automatic rectangle sends rows and columns, the manual one the two index values as
        // well. Kinds other than these two are sent as a circle.
        switch (v.MatrixType) {
        case kMatrixRectangleAuto:
            check(g_AppController->addSCMatrixToMC(MATRIX_RECTANGLE_AUTO, mcName.get(), scName.get(), prefix.get(),
                                                   v.DeltaZ, v.Rows, v.Cols),
                  "IAppController.addSCMatrixToMC");
            break;
        case kMatrixRectangleManual:
            check(g_AppController->addSCMatrixToMCManual(MATRIX_RECTANGLE_MANUAL, mcName.get(), scName.get(),
                                                         prefix.get(), v.DeltaZ, v.Rows, v.Cols, v.XIndex, v.YIndex),
                  "IAppController.addSCMatrixToMCManual");
            break;
        default:
            // Sends no rows or columns, and YIndex goes before XIndex, the reverse of the manual
            // rectangle above; keep that order when changing the calls.
            check(g_AppController->addSCCircleMatrixToMC(MATRIX_CIRCLE, mcName.get(), scName.get(), prefix.get(),
                                                         v.DeltaZ, v.YIndex, v.XIndex),
                  "IAppController.addSCCircleMatrixToMC");
            break;
        }
        // Reached after the controller call has succeeded; after a failure the panel stays open
        // with its values.
        m_matrix->hide();
    });
}

// Nothing has been sent to the controller at this point, so hiding the panel and ending the
// request is enough.
void ctlProgramming::Matrix_MatrixCancelled()
{
    m_matrix->hide();
    emit AddMatrixCancel();
}

void ctlProgramming::AddMatrixFinished()
{
    trapErrors("ctlProgramming.AddMatrixFinished", [&] {
        const comrt::ComPtr<IMC> mc = editedMC();
        if (!mc) return;
        if (const auto& reload = screenPageHooks().ReloadPanelObject) reload(1, nameOf(mc, "IMC.Name"));
        // The 2 is the multi cell's selection dialog, while the 1 in the reload above is its site
        // panel; the two numberings aren't the same.
        SelCreateObj_ObjectSelected(2);
    });
}

void ctlProgramming::SetAddMatrixEnabled(bool bEnabled)
{
    SetButtonEnabledKeepState(findChild<QWidget*>(QStringLiteral("cmdAddMatrix")), bEnabled);
}

}  // namespace telvaro
