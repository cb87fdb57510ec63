// The programming screen after a select dialog acted (an object chosen, added, saved or
// reverted), the die page's Save/Undo pairs with their time checks, and the refresh of the
// die page that keeps the die's machine-dependent parameters in line with the machine.

#include "programming/programming_form.h"

#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "pages/current_dispense_set.h"

#include "dispense/dispense_set_form.h"
#include "dispense/dispensing_form.h"
#include "dispense/shape_props_form.h"

#include "config/device_listener_steps.h"
#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/param_grid_fill.h"
#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/save_undo.h"
#include "shell/slot_guard.h"
#include "shell/user_manager.h"

#include "win/notify.h"

#include "comrt/variant.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QResizeEvent>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace telvaro {

namespace {

// Message-box style 292: Yes and No, the warning icon, No the default; answer 6: Yes.
constexpr int32_t kYesNoWarningNoDefault = 4 | 48 | 256;
constexpr int32_t kAnswerYes = 6;

constexpr const char* kUndoingChanges = " Undoing changes.. ";
constexpr const char* kParametersSaved = " Your new parameters are saved ";

QString selectTextOf(const comrt::Bstr& text)
{
    return QString::fromStdString(text.utf8());
}

// Reads one on/off option of the machine through the getter passed in, so one helper serves each
// flag. It throws when there is no equipment object, and the name in call goes to check along with
// the result. The flag is compared with VARIANT_FALSE because a COM true is -1, not 1.
bool equipmentOption(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    VARIANT_BOOL value = VARIANT_FALSE;
    check((g_Equipment.get()->*get)(&value), call);
    return value != VARIANT_FALSE;
}

// Fetches one of the die's parameter lists through its getter. A null list is turned into an error
// here, so callers can use the result without testing it. The die itself has to be non-null, as it
// is dereferenced at once.
comrt::ComPtr<IParams> dieList(IDie* die, HRESULT (IDie::*get)(IParams**), const char* call)
{
    comrt::ComPtr<IParams> list;
    check((die->*get)(list.put()), call);
    if (!list) throw objectNotSet(call);
    return list;
}

// A parameter that must be in the list: a missing one is the runtime's error 91.
comrt::ComPtr<IParameter> required(IParams* list, const char* name)
{
    comrt::ComPtr<IParameter> p = grids::findParameter(list, name);
    if (!p) throw objectNotSet("IParams.Find");
    return p;
}

// Goes through required, so a parameter absent from the list raises error 91 instead of reading as
// an empty text.
std::string valueOf(IParams* list, const char* name)
{
    return grids::parameterValue(required(list, name).get());
}

// Writes a value (when given) and the lock of a parameter; true when either changed.
bool force(IParams* list, const char* name, std::optional<const char*> value, bool locked)
{
    // Passing nullopt leaves the value as the user set it and settles just the lock. Value and
    // lock are written where they differ, so a row that already reads "Disable" and is locked
    // returns false, and RefreshDiePage then has no reason to store the list on its account.
    const comrt::ComPtr<IParameter> p = required(list, name);
    bool changed = false;
    if (value && grids::parameterValue(p.get()) != *value) {
        grids::setParameterValue(p.get(), *value);
        changed = true;
    }
    if (grids::parameterDisabled(p.get()) != locked) {
        check(p->put_Disable(locked ? VARIANT_TRUE : VARIANT_FALSE), "IParameter.Disable");
        changed = true;
    }
    return changed;
}

// t + d within "total" in the list.
bool withinTime(IParams* list, const char* total, const char* time, const char* delay)
{
    // The total comes first in this helper's arguments but last in timesFit's, so the order is
    // turned round here. A parameter missing from the list raises an error rather than counting as
    // zero.
    return timesFit(valueOf(list, time), valueOf(list, delay), valueOf(list, total));
}

// One list's top-level values and locks as they stand (nested lists are left out).
struct ListState {
    // Holds a reference to the live list, not a copy of it; the rows below are the copy.
    comrt::ComPtr<IParams> list;
    // One entry for each position in the list, left empty where the item is a nested list or no
    // parameter. The empty entries matter: they keep a row's index equal to its item's index,
    // which putBack relies on.
    std::vector<std::optional<std::pair<std::string, bool>>> rows;
};

// An item may arrive as either kind of COM pointer in the variant; another content gives a null
// pointer to query. Callers test the result, since an item need not offer IParameter.
comrt::ComPtr<IParameter> itemOf(IParams* list, int32_t i)
{
    comrt::Variant item;
    check(list->Item(i, item.put()), "IParams.Item");
    IUnknown* unknown = item.vt() == VT_DISPATCH ? static_cast<IUnknown*>(item->pdispVal)
                        : item.vt() == VT_UNKNOWN ? item->punkVal
                                                  : nullptr;
    return comrt::queryInterface<IParameter>(unknown);
}

// Copies the list's values and locks in item order. A list of a value, a nested list and another
// value gives three rows with the middle one empty, and putBack then writes items 0 and 2.
ListState stateOf(const comrt::ComPtr<IParams>& list)
{
    ListState state{list, {}};
    int32_t n = 0;
    check(list->Count(&n), "IParams.Count");
    for (int32_t i = 0; i < n; ++i) {
        const comrt::ComPtr<IParameter> p = itemOf(list.get(), i);
        // The starting type is just a filler for the case without a parameter, where the test
        // below goes by the null pointer first.
        ParameterType type = PT_STRING;
        if (p) check(p->get_Type(&type), "IParameter.Type");
        if (!p || type == PT_PARLIST)
            state.rows.emplace_back();
        else
            state.rows.emplace_back(std::pair{grids::parameterValue(p.get()), grids::parameterDisabled(p.get())});
    }
    return state;
}

// Writes the values and locks back into the re-read list: its unsaved edits again.
void putBack(const ListState& state)
{
    // Rows are matched to items by position, so the list must still hold the same parameters in
    // the same order as when stateOf read it. Values that the re-read left equal are not written
    // again.
    for (size_t i = 0; i < state.rows.size(); ++i) {
        if (!state.rows[i]) continue;
        const comrt::ComPtr<IParameter> p = itemOf(state.list.get(), int32_t(i));
        if (!p) continue;
        const auto& [value, locked] = *state.rows[i];
        if (grids::parameterValue(p.get()) != value) grids::setParameterValue(p.get(), value);
        if (grids::parameterDisabled(p.get()) != locked)
            check(p->put_Disable(locked ? VARIANT_TRUE : VARIANT_FALSE), "IParameter.Disable");
    }
}

// Stores the lists of a die and nothing else. The server writes a die's lists together,
// so every other list of the die (and the current dispense set's) with unsaved edits is
// re-read first and its edits are put back afterwards: they stay unsaved, and their tab's
// Undo still brings the stored values back.
void storeOnly(IDie* die, const std::vector<comrt::ComPtr<IParams>>& lists)
{
    // With nothing to store, the other lists are not even looked at, let alone re-read.
    // RefreshDiePage relies on this and calls here without testing whether a list was changed.
    if (lists.empty()) return;
    std::vector<comrt::ComPtr<IParams>> others;
    // The lists to be guarded are named one by one. A further list added to the die has to be
    // named here as well, or its unsaved edits would not be set aside before the store.
    for (auto get : {&IDie::get_GeneralParList, &IDie::get_CycleParList, &IDie::get_PUParList, &IDie::get_BondParList,
                     &IDie::get_StampingParList, &IDie::get_FluxingParList, &IDie::get_FlipperParList,
                     &IDie::get_SinterParList, &IDie::get_PrecisingParList})
        others.push_back(dieList(die, get, "IDie list"));
    // The dispense set's parameters do not come from one of the die's getters above, so they are
    // added separately. Here a missing set or list is accepted and simply leaves nothing to guard.
    if (const comrt::ComPtr<IDispenseSet> set = CurrentDispenseSet()) {
        comrt::ComPtr<IParams> setList;
        check(set->get_DispenseParameters(setList.put()), "IDispenseSet.DispenseParameters");
        if (setList) others.push_back(setList);
    }
    std::vector<ListState> aside;
    for (const comrt::ComPtr<IParams>& other : others) {
        // Lists about to be stored must keep their edits, so they are skipped. The match is by
        // interface pointer, which means the die's getter has to hand out the same pointer here as
        // it gave the caller.
        if (std::find(lists.begin(), lists.end(), other) != lists.end()) continue;
        VARIANT_BOOL changed = VARIANT_FALSE;
        check(other->IsChanged(&changed), "IParams.IsChanged");
        if (changed == VARIANT_FALSE) continue;
        // The copy has to be taken before the Refresh on the next step, which replaces the edits
        // with the stored values. After it there would be nothing left to put back.
        aside.push_back(stateOf(other));
        check(other->Refresh(), "IParams.Refresh");
    }
    const auto restore = [&] {
        for (const ListState& state : aside)
            putBack(state);
    };
    try {
        for (const comrt::ComPtr<IParams>& list : lists)
            check(list->Save(), "IParams.Save");
    } catch (...) {
        // The user's edits go back before the error travels on, so a store that fails does not
        // cost the other tabs their changes.
        restore();
        throw;
    }
    restore();
}

// Gives the first site, or null when the list is null, is empty or holds something other than a
// site object. The callers treat these cases alike, as "no site".
comrt::ComPtr<ISiteParameter> firstSite(ISiteParams* sites)
{
    comrt::ComPtr<ISiteParameter> site;
    if (!sites) return site;
    int32_t n = 0;
    check(sites->Count(&n), "ISiteParams.Count");
    if (n < 1) return site;
    comrt::Variant item;
    check(sites->Item(0, item.put()), "ISiteParams.Item");
    // The result of QueryInterface may be dropped because a refusal leaves site null, which is
    // already the answer for no site.
    if (item.vt() == VT_DISPATCH && item->pdispVal)
        (void)item->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
    return site;
}

// An empty text means either no first site or a first site without a name. Where that difference
// counts, as with the sinter sites and the single cell's sites in selectedApplication, the caller
// asks firstSite as well.
QString firstSiteName(ISiteParams* sites)
{
    const comrt::ComPtr<ISiteParameter> site = firstSite(sites);
    if (!site) return {};
    comrt::Bstr name;
    check(site->get_Name(name.put()), "ISiteParameter.Name");
    return selectTextOf(name);
}

// One lookup for trays, dice, carriers and cells: the interface type follows from the getter
// passed in. A null object is handed back rather than raised, because callers differ in what a
// missing name means to them.
template <class I>
comrt::ComPtr<I> byName(HRESULT (IBonder::*get)(BSTR, I**), const QString& name, const char* call)
{
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    comrt::ComPtr<I> object;
    check((g_Bonder.get()->*get)(comrt::Bstr(name.toStdString()).get(), object.put()), call);
    return object;
}

// Unlike dieList, a null list is passed on without an error. firstSite and FillSCSitesCombo both
// test for it and treat it as having no sites.
template <class I>
comrt::ComPtr<ISiteParams> sitesOf(I* object, HRESULT (I::*get)(ISiteParams**), const char* call)
{
    comrt::ComPtr<ISiteParams> sites;
    check((object->*get)(sites.put()), call);
    return sites;
}

template <class I>
bool taughtFlag(I* object, HRESULT (I::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object->*get)(&value), call);
    return value != VARIANT_FALSE;
}

// The die page's Save/Undo pairs that store one list of the die, by pair.
struct PairList {
    int32_t index;
    HRESULT (IDie::*get)(IParams**);
    const char* call;
};
// Pairs 0 and 4 have no row because they do not store a list of the die: SaveUndo_Save handles the
// dispense set and the die carrier before it looks here. The index is the pair's number, not its
// tab's; pair 5 stores the stamping list and sits on tab 3, as kSaveUndoDieTab gives it.
constexpr PairList kPairLists[] = {
    {1, &IDie::get_CycleParList, "IDie.CycleParList"},       {2, &IDie::get_PUParList, "IDie.PUParList"},
    {3, &IDie::get_BondParList, "IDie.BondParList"},         {5, &IDie::get_StampingParList, "IDie.StampingParList"},
    {6, &IDie::get_FluxingParList, "IDie.FluxingParList"},   {7, &IDie::get_FlipperParList, "IDie.FlipperParList"},
    {8, &IDie::get_SinterParList, "IDie.SinterParList"},     {9, &IDie::get_PrecisingParList, "IDie.PrecisingParList"},
};

// Returns a pointer into the constant table, so there is nothing to free, or null for a pair
// without a row.
const PairList* pairList(int32_t index)
{
    for (const PairList& p : kPairLists)
        if (p.index == index) return &p;
    return nullptr;
}

// The cycle rows a dispensing machine locks on "Disable".
constexpr const char* kPickAndBondRows[] = {"Pick & Place", "Pre-Pickup Align", "Flipper", "Fluxer",
                                            "ULC",          "ULC Accurate Theta", "High Accuracy Flip Chip"};
// Kept apart from the rows above because a dispensing machine forces it to "Discard Die" and not
// to "Disable".
constexpr const char* kFailureRow = "In Case of Failure";

}  // namespace

// The dialogs and the Save/Undo controls must exist before this runs, as their pointers are used
// without a test. It should run once, since a second call would connect each handler again.
void ctlProgramming::connectSelectHandlers()
{
    for (int i = 0; i < kSelCreateCount; ++i) {
        // The lambdas take i by value, so each connection remembers its own page after the loop
        // has moved on.
        SelectDlg& dlg = m_selCreate[size_t(i)]->dlg();
        connect(&dlg, &SelectDlg::ObjectSelected, this,
                [this, i] { guardSlot(this, "SelCreateObj_ObjectSelected", [&] { SelCreateObj_ObjectSelected(i); }); });
        connect(&dlg, &SelectDlg::ObjectAdded, this,
                [this, i] { guardSlot(this, "SelCreateObj_ObjectAdded", [&] { SelCreateObj_ObjectAdded(i); }); });
        connect(&dlg, &SelectDlg::ObjectSave, this,
                [this, i] { guardSlot(this, "SelCreateObj_ObjectSave", [&] { SelCreateObj_ObjectSave(i); }); });
        connect(&dlg, &SelectDlg::ObjectUndo, this,
                [this, i] { guardSlot(this, "SelCreateObj_ObjectUndo", [&] { SelCreateObj_ObjectUndo(i); }); });
    }
    for (int i = 0; i < kSaveUndoCount; ++i) {
        // The answer travels back through the signal's reference parameter. The slot therefore has
        // to run while the signal is being emitted, as a direct connection does; a queued one
        // could not tell the control to keep its buttons enabled.
        connect(m_saveUndo[size_t(i)], &SaveUndoControl::Save, this, [this, i](bool& cancel) {
            guardSlot(this, "SaveUndo_Save", [&] { SaveUndo_Save(i, cancel); });
        });
        connect(m_saveUndo[size_t(i)], &SaveUndoControl::Undo, this,
                [this, i] { guardSlot(this, "SaveUndo_Undo", [&] { SaveUndo_Undo(i); }); });
    }
}

// --- the select dialogs ---

void ctlProgramming::SelCreateObj_ObjectSelected(int32_t index)
{
    // The index is the page number. Greying the buttons comes last because the page's own handler
    // enables tabs and controls first. An error in that handler skips showUnchanged, as both stand
    // inside the same trapErrors.
    trapErrors("ctlProgramming.SelCreateObj_ObjectSelected", [&] {
        switch (index) {
        case 0: selectedDie(); break;
        case 1: selectedSingleCell(); break;
        case 2: selectedMultiCell(); break;
        case 3: selectedTray(); break;
        case 4: selectedApplication(); break;
        default: break;
        }
        showUnchanged(index);
    });
}

void ctlProgramming::showUnchanged(int32_t page)
{
    // An object just loaded has nothing to save or undo: the page's pairs go grey (they
    // start enabled, and enabling a tab enables them with it).
    if (page < 0 || page >= kProgrammingPageCount) return;
    if (SelectDlgForm* dialog = m_selCreate[size_t(page)]) dialog->SaveUndoEnable(false);
    // The site panels on each page, with -1 filling the unused places. The application page has
    // three, panels 2, 3 and 5, and the die page none; the tray's is panel 4, so page and panel
    // numbers do not run in step.
    static constexpr int kPanelsOfPage[kProgrammingPageCount][3] = {{-1, -1, -1}, {0, -1, -1}, {1, -1, -1},
                                                                    {4, -1, -1}, {2, 3, 5}};
    for (int panel : kPanelsOfPage[page])
        if (panel >= 0 && m_teachSite[size_t(panel)]) m_teachSite[size_t(panel)]->SetUndoSaveEnabled(false);
    if (page == 0)
        for (SaveUndoControl* pair : m_saveUndo)
            if (pair) pair->SetButtonsEnable(false);
}

// The page is refreshed first, so that the vision panel and the test actions are set up for a die
// page already in line with the machine. RefreshFileButton throws without an edited die, hence the
// test before it.
void ctlProgramming::selectedDie()
{
    RefreshDiePage();
    initVisionPanel(0);
    ResetTestActions();
    if (editedDie()) RefreshFileButton();
}

void ctlProgramming::selectedSingleCell()
{
    const comrt::ComPtr<ISC> sc = editedSC();
    if (!sc) return;
    setControlEnabled(m_cmdTeachResetHight[1], true);
    // The align panels (1 and 4) show the cell's taught state; its vision panel starts
    // again, not aligned (its binding to the cell's vision lands with the panel).
    const bool aligned = taughtFlag(sc.get(), &ISC::get_AlignTaught, "ISC.AlignTaught");
    const bool refPoint = taughtFlag(sc.get(), &ISC::get_RefPointTaught, "ISC.RefPointTaught");
    for (int index : {1, 4}) {
        m_align[size_t(index)]->Reset();
        m_align[size_t(index)]->SetAlignTaught(aligned);
        m_align[size_t(index)]->SetRefPointTaught(refPoint);
    }
    SetVisionAligned(1, false);
    m_inner[1]->setTabEnabled(1, true);
    m_inner[1]->setTabEnabled(2, true);
    RefreshTeachSiteButtons(0);
    initVisionPanel(1);
    // Add is switched on after RefreshTeachSiteButtons, so that this step has the last word on the
    // button.
    m_teachSite[0]->SetButtonEnabled(kSiteButtonAdd, true);
    setControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdOffsetRP")), true);
    FillSCSitesCombo();
    m_scGrid[1]->FlexGrid().setRow(0);
    runHook(screenPageHooks().FillSCSitesGrid);
}

// A quiet form of the test that selectedMultiCell makes: no cell, or an error while reading it,
// counts as not taught. The reference point is not read unless the alignment is taught, since the
// first false ends the expression.
bool ctlProgramming::multiCellTaughtForMatrix() const
{
    try {
        const comrt::ComPtr<IMC> mc = editedMC();
        return mc && taughtFlag(mc.get(), &IMC::get_AlignTaught, "IMC.AlignTaught") &&
               taughtFlag(mc.get(), &IMC::get_RefPointTaught, "IMC.RefPointTaught");
    } catch (const std::exception&) {
        return false;
    }
}

void ctlProgramming::selectedMultiCell()
{
    const comrt::ComPtr<IMC> mc = editedMC();
    if (!mc) return;
    setControlEnabled(m_cmdTeachResetHight[2], true);
    const bool aligned = taughtFlag(mc.get(), &IMC::get_AlignTaught, "IMC.AlignTaught");
    const bool refPoint = taughtFlag(mc.get(), &IMC::get_RefPointTaught, "IMC.RefPointTaught");
    // Both steps are needed for the matrix: a cell that is aligned but has no taught reference
    // point leaves the button disabled.
    setControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdAddMatrix")), aligned && refPoint);
    // The multi cell's two align panels; the single cell uses 1 and 4 in the same way.
    for (int index : {2, 5}) {
        m_align[size_t(index)]->Reset();
        m_align[size_t(index)]->SetAlignTaught(aligned);
        m_align[size_t(index)]->SetRefPointTaught(refPoint);
    }
    SetVisionAligned(2, false);
    m_inner[2]->setTabEnabled(1, true);
    m_inner[2]->setTabEnabled(2, true);
    RefreshTeachSiteButtons(1);
    initVisionPanel(2);
    m_teachSite[1]->SetButtonEnabled(kSiteButtonAdd, true);
    m_mcGrid[1]->FlexGrid().setRow(0);
    runHook(screenPageHooks().FillMCSitesGrid);
}

void ctlProgramming::selectedTray()
{
    const comrt::ComPtr<ITray> tray = editedTray();
    if (!tray) return;
    setControlEnabled(m_cmdTeachResetHight[0], true);
    m_align[3]->Reset();
    // The reset comes first, so that it cannot wipe out the tray's preparation or the taught state
    // set after it. A tray has just the reference point's state to show here; its alignment flag
    // is not set.
    m_align[3]->PrepareForTray();
    m_align[3]->SetRefPointTaught(taughtFlag(tray.get(), &ITray::get_RefPointTaught, "ITray.RefPointTaught"));
    // The tray page has two inner tabs, so there is no vision tab to enable as on the cell pages.
    m_inner[3]->setTabEnabled(1, true);
    RefreshTeachSiteButtons(4);
    m_teachSite[4]->SetButtonEnabled(kSiteButtonAdd, true);
    m_trayGrid[1]->FlexGrid().setRow(0);
    runHook(screenPageHooks().FillTraySitesGrid);
}

void ctlProgramming::selectedApplication()
{
    // The sintering option is read once and used three times: for the sinter tab, for the choice
    // of die and for the sinter grid. These must agree, or a grid could be filled behind a
    // disabled tab.
    const bool sinter = equipmentOption(&IEquipment::get_SilverSinteringEnabled, "IEquipment.SilverSinteringEnabled");
    if (!equipmentOption(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine"))
        m_inner[4]->setTabEnabled(1, true);
    // The pick-up tab above keeps the disabled state programmingInitPlan gave it on a dispensing
    // machine, whereas the bond tab opens on every machine.
    m_inner[4]->setTabEnabled(2, true);
    m_inner[4]->setTabEnabled(3, sinter);
    FillDice();
    // The integrity check of the application runs here once its panel is there.
    const comrt::ComPtr<IApplication> app = editedApp();
    // The tabs and the dice are set up by now even without an application; what follows needs its
    // site lists.
    if (!app) return;

    // The cascade: the first pick-up site's tray, the first sinter site's die, and the
    // multi cell, single cell and die of the first bond site, each selected on its page.
    if (const QString tray = firstSiteName(sitesOf(app.get(), &IApplication::get_PUSites, "IApplication.PUSites").get());
        !tray.isEmpty() && byName(&IBonder::getTrayByName, tray, "IBonder.getTrayByName"))
        m_selCreate[3]->AddSelectOption(tray);
    if (sinter) {
        const comrt::ComPtr<ISiteParams> sites = sitesOf(app.get(), &IApplication::get_SinterSites, "IApplication.SinterSites");
        // The site is tested apart from its die's name. An application without sinter sites goes
        // on to the bond chain, while a site naming a die that the bonder does not know ends the
        // handler at the return below.
        if (firstSite(sites.get())) {
            const QString die = firstSiteName(sites.get());
            if (!byName(&IBonder::getDieByName, die, "IBonder.getDieByName")) return;
            m_selCreate[0]->AddSelectOption(die);
        }
    }
    // A missing multi cell or single cell, or an empty site list of the application or of
    // the multi cell, skips the rest of the chain; a single cell without sites or a die
    // name no die has ends the handler.
    const auto bondChain = [&]() -> bool {
        // The result says whether the handler goes on: true fills the grids below, even after a
        // shortened chain, and false leaves them alone. For a first bond site naming multi cell
        // M1, whose first site names single cell S1, whose first site names die D1, the dialogs
        // get M1, S1 and D1 in that order.
        const QString mcName =
            firstSiteName(sitesOf(app.get(), &IApplication::get_BondSites, "IApplication.BondSites").get());
        if (mcName.isEmpty()) return true;
        const comrt::ComPtr<IMC> mc = byName(&IBonder::getMultiCellByName, mcName, "IBonder.getMultiCellByName");
        if (!mc) return true;
        m_selCreate[2]->AddSelectOption(mcName);
        const QString scName = firstSiteName(sitesOf(mc.get(), &IMC::get_SitesList, "IMC.SitesList").get());
        if (scName.isEmpty()) return true;
        const comrt::ComPtr<ISC> sc = byName(&IBonder::getSingleCellByName, scName, "IBonder.getSingleCellByName");
        if (!sc) return true;
        m_selCreate[1]->AddSelectOption(scName);
        const comrt::ComPtr<ISiteParams> scSites = sitesOf(sc.get(), &ISC::get_SitesList, "ISC.SitesList");
        // The single cell has been selected by this point; it is just the rest of the handler that
        // is given up.
        if (!firstSite(scSites.get())) return false;
        const QString die = firstSiteName(scSites.get());
        if (!byName(&IBonder::getDieByName, die, "IBonder.getDieByName")) return false;
        // On a sintering machine this may be the second die chosen. It comes after the first
        // sinter site's die, so the die of the bond chain is the one selected last.
        m_selCreate[0]->AddSelectOption(die);
        return true;
    };
    if (!bondChain()) return;

    m_appGrid[2]->FlexGrid().setRow(0);
    runHook(screenPageHooks().FillAppBondSitesGrid);
    m_appGrid[1]->FlexGrid().setRow(0);
    runHook(screenPageHooks().FillAppPUSitesGrid);
    if (sinter) {
        m_appGrid[3]->FlexGrid().setRow(0);
        runHook(screenPageHooks().FillAppSinterSitesGrid);
    }
    // The buttons are refreshed once the grids have been filled, and Add is switched on in a loop
    // of its own after that, so no panel's refresh follows the enabling of an Add button.
    for (int panel : {2, 3, 5})
        RefreshTeachSiteButtons(panel);
    for (int panel : {3, 2, 5})
        m_teachSite[size_t(panel)]->SetButtonEnabled(kSiteButtonAdd, true);
}

void ctlProgramming::SelCreateObj_ObjectAdded(int32_t index)
{
    trapErrors("ctlProgramming.SelCreateObj_ObjectAdded", [&] {
        // A new die is appended to the carrier names without rebuilding them; SetWafflesItems
        // replaces the whole list at the next refresh of the die page. A new single cell rebuilds
        // its sites' combo instead, and the other pages have nothing to add.
        if (index == 0) {
            if (const comrt::ComPtr<IDie> die = editedDie()) {
                comrt::Bstr name;
                check(die->get_Name(name.put()), "IDie.Name");
                m_cmbWafles->addItem(selectTextOf(name));
            }
        } else if (index == 1) {
            FillSCSitesCombo();
        }
    });
}

void ctlProgramming::SelCreateObj_ObjectSave(int32_t index)
{
    trapErrors("ctlProgramming.SelCreateObj_ObjectSave", [&] {
        // Saving an application also stores its dice for manual alignment. Saving a die refreshes
        // its page, because the saved parameters must again be held to what the machine can do.
        if (index == 4) SaveManualAlignDice();
        if (index == 0) RefreshDiePage();
    });
    // Qt stacks override cursors, so a single restore would uncover the one beneath. The loop
    // empties the stack, and it stands outside trapErrors so that a trapped error does not leave a
    // wait cursor behind.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void ctlProgramming::SelCreateObj_ObjectUndo(int32_t index)
{
    trapErrors("ctlProgramming.SelCreateObj_ObjectUndo", [&] {
        // The application's dice are shown outside the dialog, so they have to be filled again;
        // the other pages do nothing at this point.
        if (index == 4) FillDice();
    });
}

// --- the site panels' Save and Undo ---

void ctlProgramming::TeachSite_OkButtonPressed(int32_t index, bool& bCancel)
{
    // Starts as not saved, so an error before or during SaveParams ends with bCancel true. The
    // panel number picks the dialog that stores it: panels 0, 1 and 4 go to pages 1, 2 and 3, and
    // panels 2, 3 and 5 share the application's page 4.
    bool saved = false;
    trapErrors("ctlProgramming.TeachSite_OkButtonPressed", [&] {
        const bool operatorPlus = g_UserManager.UserCategory() == USER_OPERATOR_PLUS;
        switch (index) {
        case 0:
            saved = m_selCreate[1]->SaveParams();
            RefreshTeachSiteButtons(0);
            FillSCSitesCombo();
            break;
        case 1:
            saved = m_selCreate[2]->SaveParams();
            RefreshTeachSiteButtons(1);
            // The operator-plus limits are applied after the refresh, so that they have the last
            // word on the buttons. Panel 3 below does the same, and these are the two panels whose
            // Add button TeachSite_CancelButtonPressed withholds from that user.
            if (operatorPlus) UpdateButtonsStatusOPLUS();
            break;
        case 3:
            saved = m_selCreate[4]->SaveParams();
            RefreshTeachSiteButtons(3);
            if (operatorPlus) UpdateButtonsStatusOPLUS();
            break;
        case 2:
            saved = m_selCreate[4]->SaveParams();
            RefreshTeachSiteButtons(2);
            break;
        case 5: {
            // Overlapping films are not stored; nor are films the check could not examine
            // (its error has been shown).
            const SinterOverlap overlap = screenPageHooks().CheckSinterSitesOverlap
                                              ? screenPageHooks().CheckSinterSitesOverlap()
                                              : SinterOverlap::None;
            if (overlap == SinterOverlap::Found) (void)MsgBox(" OVERLAP! ", MB_OK);
            // Leaves with saved still false, so the panel is told to cancel. Without a hook for
            // the check the overlap counts as None and the save goes ahead.
            if (overlap != SinterOverlap::None) break;
            saved = m_selCreate[4]->SaveParams();
            RefreshTeachSiteButtons(5);
            break;
        }
        case 4:
            saved = m_selCreate[3]->SaveParams();
            break;
        default:
            break;
        }
    });
    // An error raised after SaveParams succeeded, for instance while refreshing buttons, still
    // reports a save, because saved was set before it.
    bCancel = !saved;
}

void ctlProgramming::connectTeachButtons()
{
    // Ties a button found by name to its action, and passes over a name that is not on the form.
    // The host is tested at each click and not here, so it may be set after the buttons are
    // connected. The body is copied into the lambda because it is needed long after this function
    // has returned.
    const auto onClick = [this](const char* name, const char* call, std::function<void(QPushButton*)> body) {
        auto* b = findChild<QPushButton*>(QString::fromUtf8(name));
        if (!b) return;
        connect(b, &QPushButton::clicked, this, [this, b, call, body] {
            guardSlot(this, call, [&] {
                if (m_host) body(b);
            });
        });
    };
    constexpr int32_t kCarrierAlign = 6;  // the carrier's alignment has no panel of its own
    constexpr int32_t kCarrierTeach = 3;
    onClick("cmdAlignWaffle", "ctlProgramming.cmdAlignWaffle_Click", [this](QPushButton* b) {
        // The caption decides what a click does, and ChangeCarrier writes it: "Align Wafer" opens
        // the menu and other captions start at once. A change of wording there must be made here
        // too.
        if (b->text() == QLatin1String("Align Wafer")) {
            if (QMenu* menu = popupMenu("mnuAlignWafer")) menu->popup(QCursor::pos());
            return;
        }
        m_host->StartAlign(DIE_CARRIER_TYPE, kCarrierAlign, {});
    });
    onClick("cmdTeachCenter", "ctlProgramming.cmdTeachCenter_Click",
            [this](QPushButton*) { m_host->StartTeachWaferCenter(kCarrierTeach); });
    onClick("cmdTeachXY", "ctlProgramming.cmdTeachIndexes_Click",
            [this](QPushButton*) { m_host->StartTeachWaferIndexes(kCarrierTeach); });
    onClick("cmdTeachMap", "ctlProgramming.cmdTeachWaffle_Click", [this](QPushButton* b) {
        // Works on the caption in the same way. A wafer has "Teach Map" and gets a menu to choose
        // automatic or manual; a reel feeder has "Teach RF", starts teaching directly and then has
        // its button disabled.
        if (b->text() == QLatin1String("Teach Map")) {
            if (QMenu* menu = popupMenu("mnuTeachMap")) menu->popup(QCursor::pos());
            return;
        }
        m_host->StartTeach(DIE_CARRIER_TYPE, true);
        b->setEnabled(false);
    });
    onClick("cmdOffsetRP", "ctlProgramming.cmdOffsetRP_Click",
            [this](QPushButton*) { m_host->StartOriginalZeroPositionTeach(); });
    onClick("cmdPUPointOffset", "ctlProgramming.btnPUPointOffset_Click",
            [this](QPushButton*) { m_host->StartPUOffsetPointTeach(); });
    // The menus of the wafer's buttons.
    const auto onItem = [this](const char* name, const char* call, std::function<void()> body) {
        // Menu items are found by object name in the form's menus, so those must be filled before
        // this function runs. As with the buttons, the host is tested when the item is chosen.
        for (QMenu* menu : m_menus)
            for (QAction* item : menu->actions())
                if (item->objectName() == QLatin1String(name))
                    connect(item, &QAction::triggered, this, [this, call, body] {
                        guardSlot(this, call, [&] {
                            if (m_host) body();
                        });
                    });
    };
    onItem("mnuManual", "ctlProgramming.mnuManual_Click",
           [this] { m_host->StartAlign(DIE_CARRIER_TYPE, kCarrierAlign, {}); });
    onItem("mnuTeachMapAuto", "ctlProgramming.mnuTeachMapAuto_Click",
           [this] { m_host->StartTeach(DIE_CARRIER_TYPE, true); });
    onItem("mnuTeachMapManual", "ctlProgramming.mnuTeachMapManual_Click",
           [this] { m_host->StartTeach(DIE_CARRIER_TYPE, false); });
}

void ctlProgramming::TeachSite_TeachSiteRequest(int32_t index)
{
    // Each panel's site grid and object kind.
    grids::ctlFlexGrid* grid = nullptr;
    int32_t kind = 0;
    // Panels 2 and 3 are the pick-up and bond sites, in that order, while teachSiteIndexOfKind
    // lists bond before pick-up. Grid, kind and panel must be changed together, or a taught
    // position would go to the wrong kind of site.
    switch (index) {
    case 0: grid = m_scGrid[1], kind = SCELL_TYPE; break;
    case 1: grid = m_mcGrid[1], kind = MCELL_TYPE; break;
    case 2: grid = m_appGrid[1], kind = APP_PUS_TYPE; break;
    case 3: grid = m_appGrid[2], kind = APP_BS_TYPE; break;
    case 4: grid = m_trayGrid[1], kind = TRAY_TYPE; break;
    case 5: grid = m_appGrid[3], kind = APP_SINTER_TYPE; break;
    default: return;
    }
    if (!grid) return;
    grid->SetFocusToGrid();
    int16_t row = grid->SelectedRow();
    if (m_host) m_host->StartSiteTeach(row, kind);
    // The application's three panels also announce the request by signal, after the host has been
    // started. The signal goes out even when no host is set.
    if (index == 2 || index == 3 || index == 5) emit TeachSiteRequest(row, kind);
}

void ctlProgramming::TeachSite_CancelButtonPressed(int32_t index)
{
    trapErrors("ctlProgramming.TeachSite_CancelButtonPressed", [&] {
        // The panel's sites are refilled first and Add is enabled afterwards, since a row still
        // being added would otherwise be there beside a working Add button.
        if (const auto& undo = screenPageHooks().UndoPanelSites) undo(index);
        // The refill drops any new row, so Add works again (but where an operator-plus
        // user is denied the site buttons).
        const bool denied = g_UserManager.UserCategory() == USER_OPERATOR_PLUS && (index == 1 || index == 3);
        if (index >= 0 && index < kTeachSiteCount && !denied)
            m_teachSite[size_t(index)]->SetButtonEnabled(kSiteButtonAdd, true);
    });
}

// --- the die page's Save/Undo pairs ---

void ctlProgramming::SaveUndo_Save(int32_t index, bool& cancel)
{
    // A failed save keeps Save and Undo enabled (cancel), for another try or an undo.
    cancel = true;
    // Each plain return in this lambda counts as done, not as failed: with no die, or after the
    // user chose to undo, the caller still clears cancel. A failure has to be thrown to keep the
    // buttons enabled.
    const auto save = [&] {
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) return;
        if (index == 0) {
            if (const comrt::ComPtr<IDispenseSet> set = CurrentDispenseSet()) check(set->Save(), "IDispenseSet.Save");
            return;
        }
        // A die's carrier is found under the die's own name. Not finding it is an error, so the
        // buttons stay enabled. The page is refreshed after the save, because the carrier's data
        // shows in several places on it.
        if (index == 4) {
            comrt::Bstr name;
            check(die->get_Name(name.put()), "IDie.Name");
            const comrt::ComPtr<IDieCarrier> carrier =
                byName(&IBonder::getDieCarrierByName, selectTextOf(name), "IBonder.getDieCarrierByName");
            if (!carrier) throw objectNotSet("IBonder.getDieCarrierByName");
            check(carrier->Save(), "IDieCarrier.Save");
            RefreshDiePage();
            return;
        }
        const PairList* pair = pairList(index);
        if (!pair) return;
        const comrt::ComPtr<IParams> list = dieList(die.get(), pair->get, pair->call);
        // The checks run before the list is saved, and each applies when its feature is switched
        // on. With Bond Time 100, Ultrasonic Time 80 and Ultrasonic Delay 30 the sum is 110 and
        // the question appears; with a delay of 20 the sum equals 100 and it does not.
        if (index == 3) {
            if (valueOf(list.get(), "Activate Ultrasonic") == "Yes" && !IsBondTimeValid(true) &&
                timeQuestion("Bond Time should be more than the US Time with US Delay, would you like to undo the "
                             "changes (recommended)?",
                             3, " For your attention: Bond Time should be more than the US Time with US Delay  ",
                             kParametersSaved))
                return;
            // A separate question from the one above: a user who declined to undo there can still
            // be asked here, and undoing at this point also skips the save.
            if (valueOf(list.get(), "Activate Solenoid") == "Yes" && !IsBondTimeValid(false) &&
                timeQuestion("Bond Time should be more than the Solenoid Time with Solenoid Delay, would you like to "
                             "undo the changes (recommended)?",
                             3, " Warning: Bond Time should be more than the Solenoid Time with Solenoid Delay ",
                             kParametersSaved))
                return;
        } else if (index == 8) {
            if (valueOf(list.get(), "Bond Solenoid") == "Yes" && !IsTouchDownTimeValid() &&
                timeQuestion("Touch Down Time should be more than Solenoid Time with Solenoid Delay, would you like "
                             "to undo the changes (recommended)?",
                             8, " For your attention: Touch Down Time should be larger than Solenoid Time with Solenoid Delay",
                             kParametersSaved))
                return;
        }
        // Reached when the times fit, when the feature is off, or when the user chose to keep
        // times that do not fit.
        check(list->Save(), "IParams.Save");
    };
    trapErrors("ctlProgramming.SaveUndo_Save", [&] {
        save();
        // An exception from save jumps past this line, so cancel keeps the true it was given at
        // the start.
        cancel = false;
    });
}

// Returns true when the user chose to undo, and the caller must then not save. undoCode is the
// Save/Undo pair's index, 3 for the bond list and 8 for the sinter list, and goes to SaveUndo_Undo
// unchanged. Declining returns false and leaves the edits in place, with a note and a warning in
// the log.
bool ctlProgramming::timeQuestion(const char* question, int32_t undoCode, const char* warning, const char* savedNote)
{
    if (ShowMessage(QString::fromUtf8(question), kYesNoWarningNoDefault, QString(), this) == kAnswerYes) {
        SaveUndo_Undo(undoCode);
        AddLogMessage(kUndoingChanges, 0);
        return true;
    }
    AddLogMessage(savedNote, 0);
    AddLogMessage(warning, 1);
    return false;
}

void ctlProgramming::SaveUndo_Undo(int32_t index)
{
    trapErrors("ctlProgramming.SaveUndo_Undo", [&] {
        // Without a hook the undo does nothing. The index is the pair's number, the same code that
        // RefreshDiePage passes to this hook to show the cycle list again.
        if (const auto& undo = screenPageHooks().UndoDiePage) undo(index);
    });
}

// Compares the bond time with either the ultrasonic or the solenoid pair, reading the edited
// values from the die's list. Having no die counts as not valid; SaveUndo_Save has already made
// sure of one before it asks.
bool ctlProgramming::IsBondTimeValid(bool ultrasonic)
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) return false;
    const comrt::ComPtr<IParams> bond = dieList(die.get(), &IDie::get_BondParList, "IDie.BondParList");
    return ultrasonic ? withinTime(bond.get(), "Bond Time", "Ultrasonic Time", "Ultrasonic Delay")
                      : withinTime(bond.get(), "Bond Time", "Solenoid Time", "Solenoid Delay");
}

bool ctlProgramming::IsTouchDownTimeValid()
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) return false;
    const comrt::ComPtr<IParams> sinter = dieList(die.get(), &IDie::get_SinterParList, "IDie.SinterParList");
    // The sinter list spells these names with a small "time" and "delay", unlike the bond list.
    // They are looked up by text, so each list's own spelling has to be kept.
    return withinTime(sinter.get(), "Touch Down Time", "Solenoid time", "Solenoid delay");
}

// --- the die page ---

void ctlProgramming::RefreshDiePage()
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) return;
    QTabWidget* tabs = m_inner[0];
    // Opens all tabs but General, which needs no opening, and lets the steps below close what the
    // machine lacks. On a dispensing machine that leaves General, Dispensing, Stamping and Cycle
    // Control, until the carrier tab is decided again further down.
    for (int tab : {1, 2, 3, 7, 4, 5, 6, 8, 9, 10, 11})
        tabs->setTabEnabled(tab, true);
    const bool dispensing = equipmentOption(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine");
    if (dispensing) {
        for (int tab : {4, 5, 6, 8, 9})
            tabs->setTabEnabled(tab, false);
        tabs->setTabText(kDieTabCarrier, QString::fromUtf8(kNoCarrierCaption));
        for (int tab : {kDieTabCarrier, kDieTabSinter, kDieTabPrecise})
            tabs->setTabEnabled(tab, false);
    }
    for (int i = 0; i < 2; ++i) {
        dispensingEditor(i)->hide();
        shapeProps(i)->hide();
    }
    // The vision panels (0 and 3) take the die here once they are there.
    RefreshCarrierVision();
    m_ctlSet->Init(die);
    for (QPushButton* b : m_cmdTestAction)
        setControlEnabled(b, true);
    runHook(screenPageHooks().FillDispenseSetGrid);
    RefreshSetButtons();
    RefreshStampButtons();
    // Puts the die's carrier type on the carrier tab, replacing the caption set above. The test
    // near the end of this method reads that caption, so this call has to come before it.
    ChangeCarrier(die.get());
    SetWafflesItems(screenPageHooks().GetCarrierNames ? screenPageHooks().GetCarrierNames(die.get()) : QStringList());

    grids::FillComboFromArray(m_cmbDie, GetStampSourceDice());
    m_cmbDie->addItem(QString());
    // No entry is selected after the refill, so the copy button is disabled with it; there is no
    // source to copy from yet.
    m_cmbDie->setCurrentIndex(-1);
    setControlEnabled(m_cmdCopySet, false);

    // Only the lists in which a value or a lock changed are stored: storing the whole die
    // would also store the other tabs' unsaved edits and leave their Undo nothing to undo.
    const comrt::ComPtr<IParams> cycle = dieList(die.get(), &IDie::get_CycleParList, "IDie.CycleParList");
    const comrt::ComPtr<IParams> general = dieList(die.get(), &IDie::get_GeneralParList, "IDie.GeneralParList");
    bool cycleChanged = false, generalChanged = false;
    const bool sinter = equipmentOption(&IEquipment::get_SilverSinteringEnabled, "IEquipment.SilverSinteringEnabled");
    // With the option present the row is unlocked and keeps its value; without it the value is
    // forced to "Disable" and locked. The |= matters: it evaluates the right side even when a
    // change was already found, whereas a short-circuiting || would skip the remaining rows.
    cycleChanged |= sinter ? force(cycle.get(), "Silver Sintering", std::nullopt, false)
                           : force(cycle.get(), "Silver Sintering", "Disable", true);
    const bool preciser = equipmentOption(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled");
    cycleChanged |= preciser ? force(cycle.get(), "Precising", std::nullopt, false)
                             : force(cycle.get(), "Precising", "Disable", true);
    if (dispensing) {
        // Both lists change here: the die comes from nowhere, and the cycle steps for picking and
        // bonding are switched off and locked. This is the one place that sets generalChanged, so
        // the carrier step at the end belongs to dispensing machines.
        generalChanged |= force(general.get(), "Get Die From", "None", true);
        for (const char* row : kPickAndBondRows)
            cycleChanged |= force(cycle.get(), row, "Disable", true);
        cycleChanged |= force(cycle.get(), kFailureRow, "Discard Die", true);
    } else {
        m_dieGrid[0]->Enabled(true);
        for (const char* row : kPickAndBondRows)
            cycleChanged |= force(cycle.get(), row, std::nullopt, false);
        cycleChanged |= force(cycle.get(), kFailureRow, std::nullopt, false);
        // Has to follow the loop above, which unlocks these same rows; run before it, the locks
        // set here would be lifted again.
        if (!equipmentOption(&IEquipment::get_ULCexists, "IEquipment.ULCexists")) {
            cycleChanged |= force(cycle.get(), "High Accuracy Flip Chip", "Disable", true);
            cycleChanged |= force(cycle.get(), "ULC", "Disable", true);
        }
    }
    // Settles the carrier tab by its present caption, overriding both earlier settings. A type of
    // "None" closes the tab and another one, such as "Wafer", opens it, on a dispensing machine
    // too.
    tabs->setTabEnabled(kDieTabCarrier, tabs->tabText(kDieTabCarrier) != QLatin1String(kNoCarrierCaption));
    std::vector<comrt::ComPtr<IParams>> forced;
    if (cycleChanged) forced.push_back(cycle);
    if (generalChanged) forced.push_back(general);
    storeOnly(die.get(), forced);
    // A stored list is shown again as stored, its rows locked anew by its listener.
    if (cycleChanged) {
        // Code 1 is the cycle list's pair. The undo comes after storeOnly, so it brings back the
        // forced values; before the store it would drop them.
        if (const auto& undo = screenPageHooks().UndoDiePage) undo(1);
    }
    if (generalChanged) {
        // The die's carrier follows its "Get Die From" kind, as a store of the die makes sure.
        comrt::Bstr name;
        check(die->get_Name(name.put()), "IDie.Name");
        if (!g_Bonder) throw objectNotSet("g_Bonder");
        check(g_Bonder->addNewDieCarrier(name.get()), "IBonder.addNewDieCarrier");
        runHook(screenPageHooks().RefreshDieGeneral);
    }
}

// Collects the other dice whose stamping shape can be copied. The edited die is left out by
// comparing names, as a die is no source for itself, and dice without a shape are passed over.
QStringList ctlProgramming::GetStampSourceDice()
{
    QStringList names;
    trapErrors("ctlProgramming.GetStampSourceDice", [&] {
        if (!g_Bonder) throw objectNotSet("g_Bonder");
        QString edited;
        if (const comrt::ComPtr<IDie> die = editedDie()) {
            comrt::Bstr name;
            check(die->get_Name(name.put()), "IDie.Name");
            edited = selectTextOf(name);
        }
        int32_t n = 0;
        check(g_Bonder->get_DieNumber(&n), "IBonder.DieNumber");
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<IDie> die;
            check(g_Bonder->getDieByIndex(i, die.put()), "IBonder.getDieByIndex");
            if (!die) continue;
            comrt::Bstr name;
            check(die->get_Name(name.put()), "IDie.Name");
            if (selectTextOf(name) == edited) continue;
            comrt::ComPtr<IDispenseShape> shape;
            check(die->get_StampingShape(shape.put()), "IDie.StampingShape");
            if (shape) names << selectTextOf(name);
        }
    });
    // Stands outside trapErrors, so the result has at least one entry even after a trapped error.
    // Names gathered before such an error are kept.
    if (names.isEmpty()) names << QString();
    return names;
}

void ctlProgramming::ResetTestActions()
{
    // Both menus in their designed states and captions; the measured flags but the sinter
    // height's cleared.
    m_testActions.reset();
    applyTestActions();
}

void ctlProgramming::FillSCSitesCombo()
{
    auto* combo = findChild<QComboBox*>(QStringLiteral("cmbSCSites"));
    combo->clear();
    // The cell itself takes entry 0, so the site at index i stands at entry i + 1: the first site
    // is entry 1. Code that turns the combo's choice into a site has to allow for that shift.
    combo->addItem(QStringLiteral("Single Cell"));
    if (const comrt::ComPtr<ISC> sc = editedSC()) {
        const comrt::ComPtr<ISiteParams> sites = sitesOf(sc.get(), &ISC::get_SitesList, "ISC.SitesList");
        int32_t n = 0;
        if (sites) check(sites->Count(&n), "ISiteParams.Count");
        for (int32_t i = 0; i < n; ++i) {
            comrt::Variant item;
            check(sites->Item(i, item.put()), "ISiteParams.Item");
            comrt::ComPtr<ISiteParameter> site;
            if (item.vt() == VT_DISPATCH && item->pdispVal)
                (void)item->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
            // Stricter than firstSite: an item that is no site raises an error, because leaving it
            // out would shift the later entries against their sites.
            if (!site) throw objectNotSet("ISiteParams.Item");
            comrt::Bstr alias;
            check(site->get_alias(alias.put()), "ISiteParameter.alias");
            combo->addItem(selectTextOf(alias));
        }
    }
    combo->setCurrentIndex(0);
    // Choosing the entry from code binds the panels beside it as the operator's choice does.
    cmbSCSites_Click();
}

// --- the die page's controls beyond its grids ---

void ctlProgramming::RefreshCarrierVision() { initVisionPanel(3); }

// The button follows the value as edited in the cycle list, saved or not, and needs the exact text
// "Write to File". No die is an error here, which is why selectedDie tests for one first.
void ctlProgramming::RefreshFileButton()
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) throw objectNotSet("mdlFGDie.GetEditedDie");
    const comrt::ComPtr<IParams> cycle = dieList(die.get(), &IDie::get_CycleParList, "IDie.CycleParList");
    setControlEnabled(findChild<QPushButton*>(QStringLiteral("cmdWritePostBond")),
                      valueOf(cycle.get(), "Post-Bond Inspection Write To") == "Write to File");
}

void ctlProgramming::ChangeCarrier(IDie* die)
{
    trapErrors("ctlProgramming.ChangeCarrier", [&] {
        if (!die) throw objectNotSet("ctlProgramming.ChangeCarrier");
        comrt::Bstr type;
        check(die->get_CarrierType(type.put()), "IDie.CarrierType");
        const QString t = selectTextOf(type);
        // The tab shows the full type, while the buttons below use the short form. RefreshDiePage
        // compares this caption with "None" to decide whether the tab is enabled.
        m_inner[0]->setTabText(kDieTabCarrier, t);
        const QString w = t == QLatin1String("Reel Feeder") ? QStringLiteral("RF")
                          : t == QLatin1String("Workholder") ? QStringLiteral("WH")
                                                             : t;
        auto* teach = findChild<QPushButton*>(QStringLiteral("cmdTeachMap"));
        auto* indexes = findChild<QPushButton*>(QStringLiteral("cmdTeachXY"));
        auto* align = findChild<QPushButton*>(QStringLiteral("cmdAlignWaffle"));
        auto* copy = findChild<QPushButton*>(QStringLiteral("cmdCopyFrom"));
        const bool wafer = w == QLatin1String("Wafer");
        // A reel feeder gives "Teach RF" and "Copy RF" and hides the align and index buttons. A
        // wafer gives "Teach Map", "Copy Wafer" and "Align Wafer"; the first and last are the
        // texts that the click handlers in connectTeachButtons compare.
        teach->setText(wafer ? QStringLiteral("Teach Map") : QStringLiteral("Teach ") + w);
        indexes->setVisible(wafer);
        align->setVisible(wafer);
        // The tag keeps the carrier's short form, which a wafer's caption "Teach Map" does not
        // contain.
        setControlTag(teach, w);
        copy->setText(QStringLiteral("Copy ") + w);
        setControlEnabled(copy, false);
        align->setText(QStringLiteral("Align ") + w);
    });
}

void ctlProgramming::UpdateControls(int32_t carrierType)
{
    trapErrors("ctlProgramming.UpdateControls", [&] {
        // A name that is not on the form raises an error here, so a renamed control is reported
        // instead of being used as a null pointer.
        const auto control = [this](const char* name) {
            QWidget* w = findChild<QWidget*>(QString::fromUtf8(name));
            if (!w) throw objectNotSet(name);
            return w;
        };
        const char* slotControls[] = {"lblMoveTo", "cmdFirstSlot", "cmdPrevSlot", "cmdNextSlot"};
        const char* waferControls[] = {"cmdEditWaferLayout", "cmdCarrierVision", "cmdTeachCenter"};
        switch (carrierType) {
        case DIE_CARRIER_WAFFLE:
        case DIE_CARRIER_GEL_PACK:
        case DIE_CARRIER_REEL_FEEDER:
        case DIE_CARRIER_UNKNOWN_TYPE:
            control("Map")->hide();
            m_frameDie[kCarrierVisionFrame]->hide();
            for (const char* name : slotControls)
                control(name)->hide();
            for (const char* name : waferControls)
                control(name)->hide();
            break;
        case DIE_CARRIER_WAFER:
            control("Map")->hide();
            m_frameDie[kCarrierVisionFrame]->hide();
            // While the wafer map is shown the slot controls are left as they are, neither shown
            // nor hidden.
            if (!m_waferMapShown)
                for (const char* name : slotControls)
                    control(name)->show();
            for (const char* name : waferControls)
                control(name)->show();
            break;
        default:
            // An unlisted carrier type changes no control, so there is nothing to lay out again
            // and the resize below is skipped.
            return;
        }
        // The tab's rows of buttons close up around the controls now hidden.
        QFrame* carrierTab = m_frameDie[kDieTabCarrier];
        // Old and new size are equal: the event does not resize the frame but makes it run its
        // resize handling. sendEvent delivers it before returning, so it can live on the stack.
        QResizeEvent resized(carrierTab->size(), carrierTab->size());
        QCoreApplication::sendEvent(carrierTab, &resized);
    });
}

void ctlProgramming::SetWafflesItems(const QStringList& names)
{
    grids::FillComboFromArray(m_cmbWafles, names);
    // A blank entry at the end lets the user pick no name, and index -1 leaves the combo without a
    // choice until one is made.
    m_cmbWafles->addItem(QString());
    m_cmbWafles->setCurrentIndex(-1);
}

}  // namespace telvaro
