// ctlProgramming's six site panels: the buttons kept in step with their grids, Add with its
// place, removal, enabling and inverting by the page modules, Verify and GoTo on the
// application controller, the site grids' column types and multiple selection, and the
// single-cell name change of multi-cell sites.

#include "programming/programming_form.h"

#include "programming/page_hooks.h"
#include "programming/teach_site_form.h"

#include "grids/ctl_flex_grid.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QPushButton>

namespace telvaro {

namespace {

constexpr const char* kRemoveSelectedQuestion = "The selected sites will be removed!";
constexpr const char* kRemoveAllQuestion = "All sites will be removed!";
constexpr int32_t kDieCarriersPanel = 2;

// ParameterType codes of the site grids' columns.
constexpr int32_t kDouble = 2, kText = 3, kList = 4;

template <class Object>
QString nameOf(const comrt::ComPtr<Object>& object, const char* call)
{
    comrt::Bstr name;
    if (object) check(object->get_Name(name.put()), call);
    return QString::fromStdString(name.utf8());
}

// Frozen drawing of a widget while the site lists change, released on every exit.
struct FrozenDrawing {
    explicit FrozenDrawing(QWidget* w) : widget(w) { widget->setUpdatesEnabled(false); }
    ~FrozenDrawing() { widget->setUpdatesEnabled(true); }
    QWidget* widget;
};

}  // namespace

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

int32_t ctlProgramming::siteKindOfPanel(int32_t index)
{
    static constexpr int32_t kKinds[kTeachSiteCount] = {SCELL_TYPE,  MCELL_TYPE, APP_PUS_TYPE,
                                                        APP_BS_TYPE, TRAY_TYPE,  APP_SINTER_TYPE};
    return index >= 0 && index < kTeachSiteCount ? kKinds[index] : 0;
}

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

void ctlProgramming::SetSiteColumnTypes()
{
    const auto types = [](std::initializer_list<int32_t> codes) {
        return std::make_shared<grids::DataTypes>(codes);
    };
    m_appGrid[1]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    // The bond sites carry a multi cell column before X, as the pick-up sites their device.
    m_appGrid[2]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    m_appGrid[3]->SetColumnDataTypes(types({kText, kList, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    m_scGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kDouble, kList, kList}));
    m_mcGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kDouble, kList}));
    m_trayGrid[1]->SetColumnDataTypes(types({kText, kList, kDouble, kDouble, kDouble, kList}));
    for (int panel = 0; panel < kTeachSiteCount; ++panel)
        siteGridOfPanel(panel)->MultiSelectEnabled(true);
}

void ctlProgramming::SetObjectAligned(int32_t panel, bool aligned)
{
    if (panel == 0 || panel == 1) m_objectAligned[size_t(panel)] = aligned;
}

void ctlProgramming::SetRefpointCompleted(bool completed)
{
    m_trayRefpointCompleted = completed;
}

void ctlProgramming::RefreshTeachSiteButtons(int32_t index)
{
    if (index < 0 || index >= kTeachSiteCount) return;
    ctlTeachSiteNew* panel = m_teachSite[size_t(index)];
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    QWidget* carriers = findChild<QWidget*>(QStringLiteral("cmdDieCarriers"));
    if (grid->FlexGrid().Rows() < 2) {
        if (index == kDieCarriersPanel) SetButtonEnabledKeepState(carriers, false);
        panel->DisableButtons();
        panel->SetButtonEnabled(kSiteButtonRemove, false);
        return;
    }
    const int16_t row = grid->SelectedRow();
    if (row < 0) return;
    bool aligned = true;
    if (index == 0 || index == 1) aligned = m_objectAligned[size_t(index)];
    if (index == 4) aligned = m_trayRefpointCompleted;
    if (!grid->FlexGrid().TextMatrix(row + 1, 0).empty() && aligned) {
        panel->EnableButtons();
        if (index == kDieCarriersPanel) SetButtonEnabledKeepState(carriers, true);
    }
    panel->SetButtonEnabled(kSiteButtonRemove, true);
}

int32_t ctlProgramming::GetInsertPlace() const
{
    return m_nInsertPlace;
}

void ctlProgramming::PreselectInsertRow(grids::ctlFlexGrid* grid)
{
    grid->SetFocusToGrid();
    if (m_nInsertPlace == kSiteInsertBefore) grid->SetPreselectedRow(grid->FlexGrid().Row() + 1);
}

void ctlProgramming::ScrollToCurrentSiteRow(grids::ctlFlexGrid* grid)
{
    grid->SetFocusToGrid();
    const int32_t limit = controlTag(m_cmdResize) == QLatin1String("min") ? 12 : 13;
    if (grid->FlexGrid().Rows() > limit) grid->TopRow(grid->FlexGrid().Row());
}

void ctlProgramming::TeachSite_AddNewSiteRequest(int32_t index, int32_t nInsertPlace)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    m_nInsertPlace = nInsertPlace;
    PreselectInsertRow(grid);
    if (const auto& add = screenPageHooks().AddPanelSiteRow) add(index, nInsertPlace);
    ScrollToCurrentSiteRow(grid);
    RefreshTeachSiteButtons(index);
}

bool ctlProgramming::askRemoval(const char* question)
{
    QWidget* owner = this;
    for (QWidget* w = this; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("frmWorkArea")) owner = w;
    return dialogs().message(QString::fromUtf8(question), MsgButtons::YesNo, QString(), MsgIcon::Question, owner) ==
           MsgAnswer::Yes;
}

void ctlProgramming::TeachSite_RemoveSiteRequest(int32_t index)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_RemoveSiteRequest", [&] {
        if (!askRemoval(kRemoveSelectedQuestion)) return;
        const QString aliases = grid->GetSelectedSites();
        if (aliases.isEmpty()) return;
        FrozenDrawing frozen(this);
        if (const auto& remove = screenPageHooks().RemoveSelectedPanelSites) remove(index, aliases);
        ScrollToCurrentSiteRow(grid);
        RefreshTeachSiteButtons(index);
        if (index == 0) FillSCSitesCombo();
    });
}

void ctlProgramming::TeachSite_RemoveAllSites(int32_t index)
{
    if (!siteGridOfPanel(index)) return;
    trapErrors("ctlProgramming.TeachSite_RemoveAllSites", [&] {
        if (!askRemoval(kRemoveAllQuestion)) return;
        FrozenDrawing frozen(this);
        const QString name = objectNameOfPanel(index);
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

void ctlProgramming::TeachSite_SetAllSitesEnable(int32_t index, bool bEnable)
{
    grids::ctlFlexGrid* grid = siteGridOfPanel(index);
    if (!grid) return;
    trapErrors("ctlProgramming.TeachSite_SetAllSitesEnable", [&] {
        const QString aliases = grid->GetSelectedSites();
        if (aliases.isEmpty()) return;
        grid->SetFocusToGrid();
        if (const auto& set = screenPageHooks().SetPanelSitesEnabled) set(index, aliases, bEnable);
        m_teachSite[size_t(index)]->SetUndoSaveEnabled(true);
    });
}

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

void ctlProgramming::TeachSite_VerifySitesRequest(int32_t index)
{
    if (!siteGridOfPanel(index)) return;
    trapErrors("ctlProgramming.TeachSite_VerifySitesRequest", [&] {
        const comrt::Bstr name(objectNameOfPanel(index).toStdString());
        const int32_t kind = siteKindOfPanel(index);
        m_nLastSiteObjType = kind;
        if (!g_AppController)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("g_AppController"));
        check(g_AppController->verifySites(name.get(), ObjectType(kind), -1), "IAppController.verifySites");
    });
}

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
    grid->FindRowByText(0, SiteName);
}

void ctlProgramming::cmbSCNameChange_DropDown()
{
    QStringList names;
    if (const auto& get = screenPageHooks().GetSCNames) names = get();
    const QString text = m_cmbSCNameChange->currentText();
    m_cmbSCNameChange->clear();
    m_cmbSCNameChange->addItems(names);
    m_cmbSCNameChange->setCurrentIndex(-1);
    m_cmbSCNameChange->setEditText(text);
}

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

}  // namespace telvaro
