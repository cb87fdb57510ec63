// ctlProgramming while it is used: page and tab changes with the leave check and its page
// question, the re-reading of the current page, the emptying of a page, the rights of an
// operator-plus user, the wizard lock of the screen's own buttons, the width button and the
// application page's integrity panel.

#include "programming/programming_form.h"
#include "programming/vision_panel.h"

#include "programming/ctl_integrity.h"
#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "pages/current_dispense_set.h"
#include "pages/page_module.h"

#include "dispense/dispensing_form.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"
#include "shell/user_manager.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace telvaro {

namespace {

// Starts with a space because leaveCheck puts the page's entry of kSelectObjectTypes in front of
// it. The two answers named here match the code there: No leads to UndoParams, and whatever else
// the dialog returns leads to SaveParams.
constexpr const char* kPageQuestionTail = " size parameters were changed. Press Yes to save changes, No to undo changes.";
// Tab positions in tabDieParams, the same numbers dieListOfTab switches on. leaveCheck compares
// the tab now showing with them, so reordering the die tabs means changing both places.
constexpr int kDieTabDispensing = 2, kDieTabStamping = 3;
constexpr int kAppTabBondSites = 2;

// The page place of each programming page.
constexpr SelCreateObjectType kPageKinds[kProgrammingPageCount] = {
    SelCreateObjectType::Die, SelCreateObjectType::SingleCell, SelCreateObjectType::MultiCell,
    SelCreateObjectType::Tray, SelCreateObjectType::Application};

QString textOf(const comrt::Bstr& text)
{
    return QString::fromStdString(text.utf8());
}

// Works for each COM interface that has get_Name. The call text goes to check together with the
// result code, so a failure can be reported under the name of the interface and its property.
template <class Object>
QString nameOf(Object* object, const char* call)
{
    comrt::Bstr name;
    check(object->get_Name(name.put()), call);
    return textOf(name);
}

// The getter comes in as a member pointer, so one helper serves parameter lists and site lists
// alike. A null object gives an empty list without a call; whoever takes the result must test it
// before use, as leaveCheck does with "list &&" and "!sites".
template <class Object, class List>
comrt::ComPtr<List> listOf(Object* object, HRESULT (Object::*get)(List**), const char* call)
{
    comrt::ComPtr<List> list;
    if (object) check((object->*get)(list.put()), call);
    return list;
}

// The answer is compared with VARIANT_FALSE and not with VARIANT_TRUE, which is -1, so another
// nonzero value still counts as changed. The overload below does the same for site lists.
bool changed(IParams* list)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check(list->IsChanged(&value), "IParams.IsChanged");
    return value != VARIANT_FALSE;
}

bool changed(ISiteParams* list)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check(list->IsChanged(&value), "ISiteParams.IsChanged");
    return value != VARIANT_FALSE;
}

// The carrier of the die (it carries the die's name); empty when there is none.
comrt::ComPtr<IDieCarrier> carrierOf(IDie* die)
{
    comrt::ComPtr<IDieCarrier> carrier;
    if (!g_Bonder) return carrier;
    const comrt::Bstr name(nameOf(die, "IDie.Name").toStdString());
    // Tested with FAILED and not with check, because a die without a carrier is an ordinary case
    // here. The pointer is emptied on failure, and listOf then turns the empty carrier into an
    // empty list.
    if (FAILED(g_Bonder->getDieCarrierByName(name.get(), carrier.put()))) carrier = {};
    return carrier;
}

// The die's parameter list shown on a die tab; empty for the tabs without one.
comrt::ComPtr<IParams> dieListOfTab(IDie* die, int tab)
{
    // Tab 4 and numbers outside 0 to 11 fall to the default and give an empty list. Tab 1 reads
    // the list of the carrier and tab 2 that of the current dispense set, so those two can be
    // empty even while a die is being edited.
    switch (tab) {
    case 0:
        return listOf(die, &IDie::get_GeneralParList, "IDie.GeneralParList");
    case 1: {
        const comrt::ComPtr<IDieCarrier> carrier = carrierOf(die);
        return listOf(carrier.get(), &IDieCarrier::get_GeneralParList, "IDieCarrier.GeneralParList");
    }
    case 2:
        return listOf(CurrentDispenseSet().get(), &IDispenseSet::get_DispenseParameters,
                      "IDispenseSet.DispenseParameters");
    case 3:
        return listOf(die, &IDie::get_StampingParList, "IDie.StampingParList");
    case 5:
        return listOf(die, &IDie::get_PUParList, "IDie.PUParList");
    case 6:
        return listOf(die, &IDie::get_BondParList, "IDie.BondParList");
    case 7:
        return listOf(die, &IDie::get_CycleParList, "IDie.CycleParList");
    case 8:
        return listOf(die, &IDie::get_FluxingParList, "IDie.FluxingParList");
    case 9:
        return listOf(die, &IDie::get_FlipperParList, "IDie.FlipperParList");
    case 10:
        return listOf(die, &IDie::get_SinterParList, "IDie.SinterParList");
    case 11:
        return listOf(die, &IDie::get_PrecisingParList, "IDie.PrecisingParList");
    default:
        return {};
    }
}

// The leave check's lists of one page: its parameter lists and its site lists with the
// site panel that edits each.
struct PageLists {
    std::vector<comrt::ComPtr<IParams>> params;
    // The panel is kept beside its list because the Undo and Save buttons that have to go dark
    // after the answer belong to that panel, while saving and undoing go through the page's
    // dialog.
    std::vector<std::pair<comrt::ComPtr<ISiteParams>, ctlTeachSiteNew*>> sites;
};

}  // namespace

void ctlProgramming::connectPageHandlers()
{
    for (int page = 0; page < kProgrammingPageCount; ++page) {
        // The page number is captured by value, since the loop variable is gone by the time a tab
        // changes. The same number picks the handler name passed to guardSlot, so the name table
        // must keep the order of the pages.
        connect(m_inner[size_t(page)], &QTabWidget::currentChanged, this, [this, page](int tab) {
            static constexpr const char* kHandlers[kProgrammingPageCount] = {
                "tabDieParams_Click", "tabSCell_Click", "tabMCell_Click", "tabTray_Click", "tabApplication_Click"};
            guardSlot(this, kHandlers[page], [&] { innerTabChanged(page, tab); });
        });
    }
    if (auto* check = findChild<QPushButton*>(QStringLiteral("cmdIntegrity")))
        connect(check, &QPushButton::clicked, this,
                [this] { guardSlot(this, "cmdIntegrity_Click", [&] { integrityClicked(); }); });
    if (auto* parameters = findChild<QPushButton*>(QStringLiteral("cmdParameters")))
        connect(parameters, &QPushButton::clicked, this,
                [this] { guardSlot(this, "cmdParameters_Click", [&] { parametersClicked(); }); });
}

// The order matters: the page being left is checked first, so its edits are saved or undone before
// RefreshTable reloads objects. The rights come last and so have the final word on controls the
// refresh has touched. A page number outside the valid range, as before a first page is shown, is
// turned away inside leaveCheck.
void ctlProgramming::pageIndexChanged(int page)
{
    const int previous = m_shownPage;
    // Updated before the leave check, which can open a question. A page change arriving while the
    // question is open then compares with the new page and does not check the old one again.
    m_shownPage = page;
    if (previous != page) {
        const int32_t tab = previous == 0 ? m_nDieTab : previous == 4 ? m_nAppTab : -1;
        leaveCheck(previous, tab, true);
    }
    g_CurrentProgrammingPage = page;
    RefreshTable();
    UpdateButtonsStatusOPLUS();
}

// The tab control has already switched when this runs, so the tab that was left is known only from
// m_shownTab. Going from die tab 3 to tab 5 stores 5 and then checks tab 3, the stamping list.
void ctlProgramming::innerTabChanged(int page, int tab)
{
    const int previous = m_shownTab[size_t(page)];
    m_shownTab[size_t(page)] = tab;
    if (previous == tab) return;
    switch (page) {
    case 0:
        m_nDieTab = int16_t(tab);
        // The carrier vision overlay goes with every die tab change.
        m_frameDie[kCarrierVisionFrame]->hide();
        leaveCheck(0, previous, false);
        if (previous == kDieTabCarrier) {
            if (QWidget* map = findChild<QWidget*>(QStringLiteral("Map"))) map->hide();
            m_waferMapShown = false;
        }
        break;
    case 4:
        m_nAppTab = int16_t(tab);
        leaveCheck(4, previous, false);
        if (previous == kAppTabPickupSites) {
            QWidget* map = findChild<QWidget*>(QStringLiteral("CarrierMap"));
            if (map && !map->isHidden()) HideWaferMap();  // its own Visible, the frame aside
        }
        // For an operator-plus user the bond site buttons are not refreshed here, so entering the
        // tab leaves them as UpdateButtonsStatusOPLUS set them.
        if (g_UserManager.UserCategory() != USER_OPERATOR_PLUS && tab == kAppTabBondSites) RefreshTeachSiteButtons(3);
        break;
    default:
        // The single cell, multi cell and tray pages have one parameter list and one site list
        // whatever tab is open, so no tab number is needed and -1 stands for none.
        leaveCheck(page, -1, false);
        break;
    }
}

// Runs the check as for a tab change, not as for leaving the page. On the die page, changed
// parameters therefore raise the question only when shapes wait for a rescale; otherwise they stay
// pending until a later check.
void ctlProgramming::SetModifiedFlag(int32_t page, int16_t& tab)
{
    leaveCheck(page, tab, false);
}

// Works in three steps: collect the lists that belong to the page, ask once for all changed
// parameter lists together, then ask for each site list that is still changed. Saving and undoing
// go through the page's own SelectDlgForm. The tab matters only for the die and application pages,
// and only when leavingPage is false.
void ctlProgramming::leaveCheck(int32_t page, int32_t tab, bool leavingPage)
{
    trapErrors("ctlProgramming.SetModifiedFlag", [&] {
        if (page < 0 || page >= kProgrammingPageCount) return;
        SelectDlgForm* dialog = m_selCreate[size_t(page)];
        PageLists lists;
        // A tab change checks the tab that was left; leaving the page checks all its lists,
        // so no edit of another tab is dropped without the question.
        const auto tabsToCheck = [&](int count) {
            // With leavingPage false and tab 5 the result is {5}; with leavingPage true and a
            // count of 4 it is {0, 1, 2, 3}.
            std::vector<int> tabs;
            if (!leavingPage) {
                tabs.push_back(tab);
            } else {
                for (int t = 0; t < count; ++t)
                    tabs.push_back(t);
            }
            return tabs;
        };
        switch (page) {
        case 0:
            if (const comrt::ComPtr<IDie> die = editedDie())
                for (int t : tabsToCheck(kDieTabCount))
                    if (comrt::ComPtr<IParams> list = dieListOfTab(die.get(), t)) lists.params.push_back(list);
            break;
        case 1:
            if (const comrt::ComPtr<ISC> sc = editedSC()) {
                lists.params.push_back(listOf(sc.get(), &ISC::get_GeneralParList, "ISC.GeneralParList"));
                lists.sites.emplace_back(listOf(sc.get(), &ISC::get_SitesList, "ISC.SitesList"), m_teachSite[0]);
            }
            break;
        case 2:
            if (const comrt::ComPtr<IMC> mc = editedMC()) {
                lists.params.push_back(listOf(mc.get(), &IMC::get_GeneralParList, "IMC.GeneralParList"));
                lists.sites.emplace_back(listOf(mc.get(), &IMC::get_SitesList, "IMC.SitesList"), m_teachSite[1]);
            }
            break;
        case 3:
            if (const comrt::ComPtr<ITray> tray = editedTray()) {
                lists.params.push_back(listOf(tray.get(), &ITray::get_GeneralParList, "ITray.GeneralParList"));
                // The numbers of the site panels do not follow the pages: 0 is the single cell's,
                // 1 the multi cell's, 2, 3 and 5 the application's and 4 the tray's. A wrong
                // pairing would disable the buttons of another page's panel.
                lists.sites.emplace_back(listOf(tray.get(), &ITray::get_SitesList, "ITray.SitesList"), m_teachSite[4]);
            }
            break;
        case 4:
            if (const comrt::ComPtr<IApplication> app = editedApp()) {
                for (int t : tabsToCheck(kAppTabCount)) {
                    // Each application tab holds exactly one list: tab 0 parameters, tabs 1 to 3
                    // sites. Only the site lists carry a panel.
                    switch (t) {
                    case 0:
                        lists.params.push_back(
                            listOf(app.get(), &IApplication::get_GeneralParList, "IApplication.GeneralParList"));
                        break;
                    case 1:
                        lists.sites.emplace_back(listOf(app.get(), &IApplication::get_PUSites, "IApplication.PUSites"),
                                                 m_teachSite[2]);
                        break;
                    case 2:
                        lists.sites.emplace_back(
                            listOf(app.get(), &IApplication::get_BondSites, "IApplication.BondSites"), m_teachSite[3]);
                        break;
                    case 3:
                        // Only a machine with silver sintering shows (and edits) the sinter sites.
                        if (m_inner[4]->isTabVisible(kAppTabSinterSites))
                            lists.sites.emplace_back(
                                listOf(app.get(), &IApplication::get_SinterSites, "IApplication.SinterSites"),
                                m_teachSite[5]);
                        break;
                    default:
                        break;
                    }
                }
            }
            break;
        default:
            return;
        }

        const QString question = QString::fromUtf8(kSelectObjectTypes[size_t(page)]) + QString::fromUtf8(kPageQuestionTail);
        const auto ask = [&] {
            return dialogs().message(question, MsgButtons::YesNo, {}, MsgIcon::Exclamation, this);
        };
        PageModule* die = pagePlaces().module(SelCreateObjectType::Die);
        // Asks the die module anew at each call, because the answer is needed twice: before the
        // question, to decide whether to ask, and after SaveParams, to decide whether the shapes
        // must be opened.
        const auto shapesWait = [die] { return die && die->ShapesAwaitRescale(); };

        const bool paramsChanged =
            std::any_of(lists.params.begin(), lists.params.end(), [](const auto& list) { return list && changed(list.get()); });
        if (paramsChanged) {
            // Within the die page a tab change asks only about a size change seen from the
            // shapes' tabs; leaving a page asks about any unsaved parameter.
            const int dieTab = m_inner[0]->currentIndex();
            // During a tab change the current index is already the tab being entered. With shapes
            // waiting, going from tab 0 to tab 2 asks, while going from tab 2 to tab 0 does not.
            // When nothing is asked the lists stay changed, and leaving the page finds them again.
            const bool sizeQuestion = (dieTab == kDieTabStamping || dieTab == kDieTabDispensing) && shapesWait();
            if (leavingPage || sizeQuestion) {
                if (ask() == MsgAnswer::No) {
                    // After No the old sizes return, so the shapes have nothing to follow and the
                    // pending rescale is dropped together with the edits.
                    if (die) die->ResetShapeRescale();
                    dialog->UndoParams();
                } else {
                    dialog->SaveParams();
                    if (shapesWait()) {
                        // Rescaled to the saved size and opened in their editors.
                        ShapeControl_OnEditShape(0);
                        ShapeControl_OnEditShape(1);
                        die->ResetShapeRescale();
                    }
                }
            }
        }
        for (const auto& [sites, panel] : lists.sites) {
            // IsChanged is read here and not while collecting, so a list already settled by an
            // earlier answer raises no second question. Unlike parameters, changed sites are asked
            // about on tab changes too.
            if (!sites || !changed(sites.get())) continue;
            if (ask() == MsgAnswer::No)
                dialog->UndoParams();
            else
                dialog->SaveParams();
            if (panel) panel->SetUndoSaveEnabled(false);
        }
    });
}

void ctlProgramming::RefreshTable()
{
    // No repaint of the screen before the page is refilled, released on every exit.
    setUpdatesEnabled(false);
    // The destructor turns repainting back on however the function is left, by a return or by an
    // exception. Without it one failed reload could leave the screen frozen.
    struct Release {
        QWidget* widget;
        ~Release() { widget->setUpdatesEnabled(true); }
    } release{this};
    trapErrors("ctlProgramming.RefreshTable", [&] {
        const int page = m_tabProgramming->currentIndex();
        // Null when no page is current, since currentIndex is then -1, or when the page has no
        // module. The reload helper below accepts null and does nothing.
        PageModule* module = page >= 0 && page < kProgrammingPageCount ? pagePlaces().module(kPageKinds[page]) : nullptr;
        const auto reload = [module](const QString& name) {
            if (module) module->ReloadObject(name);
        };
        switch (page) {
        case 0:
            if (const comrt::ComPtr<IDie> die = editedDie()) {
                // The open shape editor shows its shape again after the refresh (the second
                // one wins when both are open).
                int openEditor = -1;
                // Noted before the reload and the page refresh, so that what those do to the
                // editors cannot change which one is reopened. -1 means neither was open.
                for (int i = 0; i < 2; ++i)
                    if (!dispensingEditor(i)->isHidden()) openEditor = i;
                reload(nameOf(die.get(), "IDie.Name"));
                RefreshFileButton();
                RefreshDiePage();
                if (openEditor >= 0) reopenShapeEditor(openEditor);
            }
            break;
        case 1:
            if (const comrt::ComPtr<ISC> sc = editedSC()) {
                reload(nameOf(sc.get(), "ISC.Name"));
                SelCreateObj_ObjectSelected(1);
            }
            break;
        case 2:
            if (const comrt::ComPtr<IMC> mc = editedMC()) {
                reload(nameOf(mc.get(), "IMC.Name"));
                SelCreateObj_ObjectSelected(2);
            }
            break;
        case 3:
            if (editedTray()) {
                reload(QString());
                SelCreateObj_ObjectSelected(3);
            }
            break;
        case 4:
            // Only a switch of the length units makes the application page read again.
            if (!g_UnitsChanged) break;
            // Cleared before the application is looked up, so one switch of units causes at most
            // one reading, and a failure while reading is not repeated at each later refresh.
            g_UnitsChanged = false;
            if (const comrt::ComPtr<IApplication> app = editedApp()) {
                reload(nameOf(app.get(), "IApplication.Name"));
                SelCreateObj_ObjectSelected(4);
            }
            break;
        default:
            break;
        }
    });
}

void ctlProgramming::ClearParamGrid(grids::ctlFlexGrid* grid)
{
    if (!grid) return;
    ignoringFailure([&] {
        grids::CFlexGridCommander commander;
        commander.Init(*grid,
                       {QStringLiteral("Parameter Group"), QStringLiteral("Parameter Name"), QStringLiteral("Value"),
                        QStringLiteral("Units")},
                       {0, 30, 12, 8}, 1, 1);
        commander.ClearAll();
    });
}

void ctlProgramming::DeinitializeControls(int32_t page)
{
    // Tab 0 is left out of each list, so a page without an object still has a tab to stand on. Qt
    // moves away from a current tab that gets disabled and emits currentChanged, so unless signals
    // are blocked this can run innerTabChanged and its leave check.
    const auto disableTabs = [this](int p, std::initializer_list<int> tabs) {
        for (int tab : tabs)
            m_inner[size_t(p)]->setTabEnabled(tab, false);
    };
    const auto button = [this](const char* name) { return findChild<QPushButton*>(QString::fromUtf8(name)); };
    switch (page) {
    case 0:
        disableTabs(0, {1, 2, 3, 7, 4, 5, 6, 8, 9, 10, 11});
        ClearParamGrid(m_dieGrid[0]);
        for (QPushButton* b : m_cmdTestAction)
            setControlEnabled(b, false);
        break;
    case 1:
        disableTabs(1, {1, 2});
        ClearParamGrid(m_scGrid[0]);
        // Buttons that the wizard lock also holds go through SetButtonEnabledKeepState. A plain
        // disable during a lock would be undone by the release, which restores the recorded state.
        SetButtonEnabledKeepState(m_cmdTeachResetHight[1], false);
        m_align[1]->Enabled(false);
        m_align[4]->Enabled(false);
        SetButtonEnabledKeepState(button("cmdOffsetRP"), false);
        break;
    case 2:
        disableTabs(2, {1, 2});
        ClearParamGrid(m_mcGrid[0]);
        SetButtonEnabledKeepState(m_cmdTeachResetHight[2], false);
        m_align[2]->Enabled(false);
        m_align[5]->Enabled(false);
        break;
    case 3:
        disableTabs(3, {1});
        ClearParamGrid(m_trayGrid[0]);
        SetButtonEnabledKeepState(m_cmdTeachResetHight[0], false);
        m_align[3]->Enabled(false);
        break;
    case 4: {
        disableTabs(4, {1, 2, 3});
        ClearParamGrid(m_appGrid[0]);
        QWidget* dieList = button("cmdManualAlignDieList");
        QWidget* frDie = findChild<QWidget*>(QStringLiteral("frDie"));
        QWidget* table = m_appGrid[0];
        if (frDie) frDie->hide();
        findChild<QWidget*>(QStringLiteral("Integrity"))->hide();
        dieList->show();
        for (const char* name : {"cmdManualAlignDieList", "cmdIntegrity", "cmdParameters"})
            setControlEnabled(button(name), false);
        // The parameter table down to the die list button, which sits under it at its left edge.
        const int height = m_frameApp[0]->height() - m_selCreate[4]->height() - twipsToPixelsY(360) - dieList->height();
        // The table gets what the select panel, the button and the gap leave over. With a frame of
        // 600 pixels, a select panel of 60, a button of 24 and 360 twips making 24 pixels at 96
        // dpi, it is 492 high. A frame too small gives 0. The resize must come before the move
        // below, which reads the new height.
        table->resize(table->width(), std::max(0, height));
        dieList->move(table->x(), table->y() + table->height() + twipsToPixelsY(120));
        break;
    }
    default:
        break;
    }
}

void ctlProgramming::UpdateButtonsStatusOPLUS()
{
    const bool allowed = g_UserManager.UserCategory() != USER_OPERATOR_PLUS;
    // Beyond the category, a control works only on an object being edited: the multi
    // cell's for its page's controls, the application's for the application page's.
    const bool mc = allowed && editedMC();
    const bool app = allowed && editedApp();
    // Kind 2 is the multi cell's panel and 4 the application's. When the user is allowed but the
    // object is missing, neither branch runs and the panel keeps the state it had.
    for (int kind : {2, 4}) {
        ctlTeachSiteNew* panel = GetTeachSiteCntrl(kind);
        if (!panel) continue;
        if (!allowed)
            panel->SetAllButtonsStatusToTS(false);
        else if (kind == 2 ? mc : app)
            panel->SetAllButtonsStatusToTS(true);
    }
    // These follow the user's category alone and not the edited object, since a page without an
    // object needs them to get one.
    m_selCreate[2]->UpdateButtonsStatus(allowed);
    m_selCreate[4]->UpdateButtonsStatus(allowed);
    m_inner[2]->setTabEnabled(2, mc);
    const auto set = [this](const char* name, bool enabled) {
        setControlEnabled(findChild<QWidget*>(QString::fromUtf8(name)), enabled);
    };
    set("cmdSCNameChange", mc);
    set("cmbSCNameChange", mc);
    setControlEnabled(m_cmdFile[3], allowed);
    setControlEnabled(m_cmdFile[0], allowed);
    set("cmdManualAlignDieList", app);
    // "Integrity Check" stays disabled while the integrity panel is shown.
    set("cmdIntegrity", app && findChild<QWidget*>(QStringLiteral("Integrity"))->isHidden());
    SetButtonEnabledKeepState(m_cmdMeasure[1], app);
    m_align[2]->Enabled(mc);
}

void ctlProgramming::UpdateUITabsStatusForCategories(bool& enabled)
{
    m_tabProgramming->setTabEnabled(0, enabled);
    m_tabProgramming->setTabEnabled(1, enabled);
    m_tabProgramming->setTabEnabled(kTrayPage, enabled && m_trayPageAllowed);
    // The application's and the multi cell's tabs open only with their object.
    const bool app = enabled && editedApp();
    m_inner[4]->setTabEnabled(kAppTabPickupSites, app);
    // The sinter tab also has to be visible, which leaveCheck uses as the sign that the machine
    // has silver sintering. Enabling it needs all three: the caller's flag, an edited application
    // and a visible tab.
    m_inner[4]->setTabEnabled(kAppTabSinterSites, app && m_inner[4]->isTabVisible(kAppTabSinterSites));
    m_inner[2]->setTabEnabled(2, enabled && editedMC());
}

void ctlProgramming::lockWizardButton(QWidget* control)
{
    if (!control) return;
    // The state is recorded before the button is disabled; the other way round each release would
    // restore "disabled".
    m_wizardSnapshot.emplace_back(control, controlEnabled(control));
    setControlEnabled(control, false);
}

// While a wizard holds the lock, a recorded button stays disabled and only its recorded state
// changes. A button recorded as enabled and set to false here is therefore still disabled after
// the release. Controls that are not in the snapshot are set at once.
void ctlProgramming::SetButtonEnabledKeepState(QWidget* control, bool enabled)
{
    if (!control) return;
    if (m_wizardLocks > 0) {
        for (auto& [widget, state] : m_wizardSnapshot)
            if (widget == control) {
                state = enabled;
                return;
            }
    }
    setControlEnabled(control, enabled);
}

void ctlProgramming::SetWizardsButtonsEnabled(bool enabled)
{
    // The align and site panels keep their own locks (counted).
    for (ctlAlign* panel : m_align)
        panel->SetWizardsButtonsEnabled(enabled);
    for (ctlTeachSiteNew* panel : m_teachSite)
        panel->SetWizardsButtonsEnabled(enabled);
    for (int32_t i = 0; i < kVisionCount; ++i)
        if (ctlVision* panel = visionPanel(i)) panel->SetWizardsButtonsEnabled(enabled);
    if (!enabled) {
        // Only the first lock takes the snapshot. A nested lock finds the count at 1 or more and
        // returns; otherwise it would record the buttons as disabled and lose their real states.
        // Two locks thus need two releases.
        if (m_wizardLocks++ > 0) return;
        m_wizardSnapshot.clear();
        const auto button = [this](const char* name) { return findChild<QWidget*>(QString::fromUtf8(name)); };
        for (const char* name : {"cmdAlignWaffle", "cmdTeachMap", "cmdTeachXY", "cmdTeachCenter"})
            lockWizardButton(button(name));
        for (QPushButton* b : m_cmdTeachResetHight)
            lockWizardButton(b);
        lockWizardButton(m_cmdMeasure[0]);
        lockWizardButton(m_cmdMeasure[1]);
        lockWizardButton(button("cmdAddMatrix"));
        lockWizardButton(button("cmdOffsetRP"));
        return;
    }
    // A release without a lock changes nothing; the last release restores the first lock's states.
    if (m_wizardLocks == 0 || --m_wizardLocks > 0) return;
    // The widget is tested because a control may have been destroyed while the lock was held.
    for (const auto& [widget, state] : m_wizardSnapshot)
        if (widget) setControlEnabled(widget.data(), state);
    m_wizardSnapshot.clear();
}

void ctlProgramming::resizeClicked()
{
    // Set before resize, so a layout run caused by the new size can already tell that the button
    // changed the width.
    m_bResizeByButton = true;
    double width = 0;
    if (controlTag(m_cmdResize) == QLatin1String("min")) {
        setControlTag(m_cmdResize, QStringLiteral("max"));
        m_cmdResize->setText(QStringLiteral("<<"));
        // The normal width is kept in pixels as well as twips, so going back restores the exact
        // pixel width without rounding. At 15 twips per pixel a width of 500 becomes 7500 twips,
        // the wide screen 15000 or 1000 pixels, and the signal carries 15120.
        m_normalPixelWidth = this->width();
        m_dNormalWidth = pixelsToTwipsX(m_normalPixelWidth);
        width = 2 * m_dNormalWidth;
        resize(twipsToPixelsX(width), height());
    } else {
        setControlTag(m_cmdResize, QStringLiteral("min"));
        m_cmdResize->setText(QStringLiteral(">>"));
        width = m_dNormalWidth;
        resize(m_normalPixelWidth, height());
    }
    double eventWidth = width + 120;
    emit ResizeProgramming(eventWidth);
}

void ctlProgramming::MinimizeTab()
{
    // Does nothing unless the screen is wide, which also ensures that the normal width was stored
    // by resizeClicked before it is used here.
    if (controlTag(m_cmdResize) != QLatin1String("max")) return;
    setControlTag(m_cmdResize, QStringLiteral("min"));
    m_cmdResize->setText(QStringLiteral(">>"));
    resize(m_normalPixelWidth, height());
    double width = m_dNormalWidth + 120;
    emit ResizeProgramming(width);
}

void ctlProgramming::integrityClicked()
{
    // The check needs an application's name; without an edited application it does nothing.
    const comrt::ComPtr<IApplication> app = editedApp();
    if (!app) return;
    comrt::Bstr name;
    check(app->get_Name(name.put()), "IApplication.Name");
    auto* integrity = findChild<ctlIntegrity*>(QStringLiteral("Integrity"));
    // The panel gets the application's name before it is shown. The two buttons then swap, so the
    // enabled one leads to the other view, and UpdateButtonsStatusOPLUS reads the panel's hidden
    // state to keep that arrangement.
    integrity->Init(textOf(name));
    integrity->show();
    setControlEnabled(findChild<QWidget*>(QStringLiteral("cmdIntegrity")), false);
    setControlEnabled(findChild<QWidget*>(QStringLiteral("cmdParameters")), true);
}

void ctlProgramming::parametersClicked()
{
    findChild<QWidget*>(QStringLiteral("Integrity"))->hide();
    setControlEnabled(findChild<QWidget*>(QStringLiteral("cmdIntegrity")), true);
    setControlEnabled(findChild<QWidget*>(QStringLiteral("cmdParameters")), false);
}

}  // namespace telvaro
