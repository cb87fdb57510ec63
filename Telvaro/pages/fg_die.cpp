/*
 * Runs the die page of the programming screen: it fetches the edited die's parameter lists from
 * the server's bonder, draws them through one commander per grid and binds them to that grid's
 * listener. One state object holds the die, the commanders and the listeners; the current dispense
 * set is kept outside it and is cleared in the same procedures that replace or drop the die.
 * InitDiePage must run before a die is loaded, because it lays out the commanders and attaches the
 * listeners. Helpers throw when a server call fails or an object is missing, and trapErrors in the
 * page commands ends the command there.
 */
#include "pages/fg_die.h"

#include "shell/die_shape_change.h"

#include "pages/die_bond_fg_listener.h"
#include "pages/die_cycle_fg_listener.h"
#include "pages/die_general_fg_listener.h"
#include "pages/fg_carrier.h"
#include "pages/page_module.h"
#include "pages/sc_dlg_listener.h"

#include "programming/page_hooks.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"

#include "config/fg_listener.h"
#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/param_grid_fill.h"
#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QLabel>
#include <QWidget>

#include <array>
#include <memory>

namespace telvaro {

namespace {

// Message-box style 65: OK and Cancel with the information icon; answer 2: Cancel.
constexpr int32_t kOkCancelInformation = 65;
constexpr int32_t kAnswerCancel = 2;

QString textOf(const comrt::Bstr& text)
{
    return QString::fromStdString(text.utf8());
}

// toStdString gives UTF-8. In calls such as bstrOf(name).get() the Bstr is a temporary that lives
// until the whole expression ends, thus through the server call, but the raw pointer must not be
// kept longer.
comrt::Bstr bstrOf(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

// The page's state, kept for the whole program: the edited die, and per grid its commander
// and listener, made on first use.
struct DiePageState {
    // Empty until a die is loaded or created, and again after a removal or a failed lookup.
    // Procedures that refresh or save copy it first, so the die stays alive while they work.
    comrt::ComPtr<IDie> editedDie;
    // Indexed by grid number, 0 to 12. Slot 1 stays empty because mdlFGCarrier drives the carrier
    // grid.
    std::array<std::unique_ptr<grids::CFlexGridCommander>, 13> commanders;
    std::unique_ptr<CDieGeneralFGListener> general;
    std::unique_ptr<CDieCycleFGListener> cycle;
    std::unique_ptr<CDieBondFGListener> bond;
    // The plain lists' listeners (grids 2, 3, 5, 8, 9, 11, 12).
    std::array<std::unique_ptr<CFGListener>, 13> plain;
    // Shared with the select dialog, made at the first InitDiePage and handed over again at a
    // later one. ReleaseDiePage leaves it in place.
    std::shared_ptr<CSelCreatDlgListener> selectListener;
};

// The static is built at the first call and destroyed at program exit. ReleaseDiePage empties the
// server pointers before that, so they need not be released during static destruction.
DiePageState& state()
{
    static DiePageState s;
    return s;
}

// Throws instead of returning null, so callers can chain calls on the result. Code that may run
// when there is no screen, such as ReleaseDiePage and the carrier hooks, asks programmingScreen()
// and tests it.
IProgrammingScreen& screen()
{
    IProgrammingScreen* s = programmingScreen();
    if (!s) throw objectNotSet("frmMainFrame.Programming");
    return *s;
}

grids::ctlFlexGrid& dieGrid(int k)
{
    grids::ctlFlexGrid* grid = screen().GetDieFlexGrid(k);
    if (!grid) throw objectNotSet("ctlProgramming.GetDieFlexGrid");
    return *grid;
}

// k must be 0 to 12, as the array access does not check it. A commander made here is bare until
// initCommander has tied it to its grid, which also holds for one made anew after ReleaseDiePage.
grids::CFlexGridCommander& commander(int k)
{
    auto& c = state().commanders[size_t(k)];
    if (!c) c = std::make_unique<grids::CFlexGridCommander>();
    return *c;
}

CDieGeneralFGListener& generalListener()
{
    auto& l = state().general;
    if (!l) {
        l = std::make_unique<CDieGeneralFGListener>();
        // The hook reads the state when it is called, so the listener sees the die edited at that
        // moment and needs no new hook after each load.
        l->setEditedDieHook([] { return state().editedDie; });
    }
    return *l;
}

// The hook is set only when the listener is made. After ReleaseDiePage the next call makes a new
// listener and sets the hook again.
CDieCycleFGListener& cycleListener()
{
    auto& l = state().cycle;
    if (!l) {
        l = std::make_unique<CDieCycleFGListener>();
        // A refused preciser undoes the cycle tab's unsaved edits.
        l->setUndoPageHook([] { mdlFGDie::UndoDiePage(kUndoCycle); });
    }
    return *l;
}

CDieBondFGListener& bondListener()
{
    auto& l = state().bond;
    if (!l) l = std::make_unique<CDieBondFGListener>();
    return *l;
}

// Slots 0, 6 and 7 are not used through listenerOf and bindList, since those grids have listeners
// of their own types.
CFGListener& plainListener(int k)
{
    auto& l = state().plain[size_t(k)];
    if (!l) l = std::make_unique<CFGListener>();
    return *l;
}

// The cases must stay the same as in bindList. The grid reports to the listener chosen here and
// the list goes to the one chosen there, so a difference would leave a grid with a listener that
// has no list.
grids::IFlexGridListener& listenerOf(int k)
{
    switch (k) {
    case kDieGeneralGrid: return generalListener();
    case kDieCycleGrid: return cycleListener();
    case kDieBondGrid: return bondListener();
    default: return plainListener(k);
    }
}

// Binds a grid's listener to a list.
void bindList(int k, IParams* list)
{
    switch (k) {
    case kDieGeneralGrid: generalListener().SetParamList(list); break;
    case kDieCycleGrid: cycleListener().SetParamList(list); break;
    case kDieBondGrid: bondListener().SetParamList(list); break;
    default: plainListener(k).SetParamList(list); break;
    }
}

// Fills a grid from a list: a new table of every category, the server's units.
void fillGrid(int k, IParams* list)
{
    // Only draws the rows and leaves the listener alone; a caller that takes up another list pairs
    // this with bindList.
    grids::FillParamGrid(list, commander(k), QString(), false, -1);
}

// The four widths belong to the four titles in order: 0 hides "Parameter Group", the name gets 25
// characters, value and units 10 each. A new title needs a width here too.
void initCommander(int k)
{
    QStringList titles;
    for (const char* title : kDieGridTitles)
        titles << QString::fromUtf8(title);
    commander(k).Init(dieGrid(k), titles, {0, 25, 10, 10}, 1, 1);
}

// For grids whose listener lives in this module. The vision grids go through initCommander alone.
void initGrid(int k)
{
    dieGrid(k).InitListener(&listenerOf(k));
    initCommander(k);
}

using ListGetter = HRESULT (IDie::*)(IParams**);

// Takes the property as a member pointer, so one routine serves every list of the die. Both a
// failed call and a successful one that hands back no list end in an exception, with call as the
// text that names the property; callers may therefore use the result untested.
comrt::ComPtr<IParams> listOf(IDie* die, ListGetter getter, const char* call)
{
    comrt::ComPtr<IParams> list;
    check((die->*getter)(list.put()), call);
    if (!list) throw objectNotSet(call);
    return list;
}

// The lists of the die's tabs by undo code (codes 1 to 9 but 4).
struct TabList {
    int32_t code;
    int grid;
    ListGetter getter;
    const char* call;
};
// Undo codes and grid numbers differ, so this table is the one place that joins them: code 5 leads
// to grid 3 and StampingParList. Rows are found by code, so their order does not matter. Codes 0
// and 4 have no row because UndoDiePage handles the dispense set and the carrier itself.
constexpr TabList kTabLists[] = {
    {kUndoCycle, kDieCycleGrid, &IDie::get_CycleParList, "IDie.CycleParList"},
    {kUndoPU, kDiePUGrid, &IDie::get_PUParList, "IDie.PUParList"},
    {kUndoBond, kDieBondGrid, &IDie::get_BondParList, "IDie.BondParList"},
    {kUndoStamping, kDieStampingGrid, &IDie::get_StampingParList, "IDie.StampingParList"},
    {kUndoFluxing, kDieFluxingGrid, &IDie::get_FluxingParList, "IDie.FluxingParList"},
    {kUndoFlipper, kDieFlipperGrid, &IDie::get_FlipperParList, "IDie.FlipperParList"},
    {kUndoSinter, kDieSinterGrid, &IDie::get_SinterParList, "IDie.SinterParList"},
    {kUndoPrecising, kDiePrecisingGrid, &IDie::get_PrecisingParList, "IDie.PrecisingParList"},
};

// Null for a code without a row. The loops in ShowDieParamLists and LoadDie use the result
// untested, which holds only while each code they list has a row in kTabLists.
const TabList* tabListOf(int32_t code)
{
    for (const TabList& t : kTabLists)
        if (t.code == code) return &t;
    return nullptr;
}

// Read from the server's object, not from the caption, where "&" is doubled. The result serves as
// the key of the die's carrier.
QString dieName(IDie* die)
{
    comrt::Bstr name;
    check(die->get_Name(name.put()), "IDie.Name");
    return textOf(name);
}

IBonder& bonder()
{
    if (!g_Bonder) throw objectNotSet("g_Bonder");
    return *g_Bonder;
}

SelectDlgForm& selectDialog()
{
    SelectDlgForm* dlg = screen().GetSelCreateDialog(0);
    if (!dlg) throw objectNotSet("ctlProgramming.GetSelCreateDialog");
    return *dlg;
}

// The three usage queries share one signature, so the caller passes the one to ask. VARIANT_TRUE
// is -1, hence the comparison with VARIANT_FALSE instead of a test against 1.
DieUsers usersOf(HRESULT (IBonder::*query)(BSTR, BSTR*, VARIANT_BOOL*), const QString& name, const char* call)
{
    comrt::Bstr names;
    VARIANT_BOOL found = VARIANT_FALSE;
    check((bonder().*query)(bstrOf(name).get(), names.put(), &found), call);
    return {found != VARIANT_FALSE, textOf(names)};
}

// Lists every grid but 1, whose rows belong to the carrier; RemoveDie has mdlFGCarrier remove that
// one.
void clearDieGrids()
{
    for (int k : {0, 7, 2, 5, 6, 4, 3, 8, 11, 9, 10, 12})
        commander(k).ClearData();
}

// The carrier tab and the waffle combo after the die's carrier may have changed.
void showCarrierControls(IDie* die)
{
    screen().ChangeCarrier(die);
    screen().SetWafflesItems(mdlFGCarrier::GetCarrierNames(die));
}

}  // namespace

// With single cells "A, B", no trays and application "P", the question for D1 begins "The die D1
// is used by single cells: A, B and applications: P." RemoveDie takes an empty result as leave to
// go on without asking.
QString dieRemovalQuestion(const QString& name, const DieUsers& singleCells, const DieUsers& trays,
                           const DieUsers& applications)
{
    QStringList parts;
    if (singleCells.found) parts << QStringLiteral("single cells: ") + singleCells.names;
    if (trays.found) parts << QStringLiteral("trays: ") + trays.names;
    if (applications.found) parts << QStringLiteral("applications: ") + applications.names;
    if (parts.isEmpty()) return {};
    return QStringLiteral("The die ") + name + QStringLiteral(" is used by ") + parts.join(QStringLiteral(" and ")) +
           QStringLiteral(". Press 'OK' to remove the die along with all ") +
           QStringLiteral("its references, press 'Cancel' to abort deletion.");
}

namespace mdlFGDie {

// Lays out and connects the grids before a die can be shown. Running it again reuses the
// commanders and listeners already made and ends without an edited die.
void InitDiePage()
{
    trapErrors("mdlFGDie.InitDiePage", [] {
        DiePageState& s = state();
        if (!s.selectListener) {
            s.selectListener = std::make_shared<CSelCreatDlgListener>();
            int32_t kind = int32_t(SelCreateObjectType::Die);
            s.selectListener->SetObjectType(kind);
        }
        selectDialog().InitListener(s.selectListener);
        initGrid(kDieGeneralGrid);
        // Traps its own failures, so the remaining grids are still laid out when the names cannot
        // be read.
        FillDieSelectOptions();
        for (int k : {kDiePUGrid, kDieBondGrid, kDieDispenseGrid, kDieStampingGrid, kDieFluxingGrid, kDieFlipperGrid,
                      kDieSinterGrid, kDiePrecisingGrid})
            initGrid(k);
        // The vision grids get their listeners from the vision panel; until it is there they
        // are laid out and stay empty.
        for (int k : {kDieVisionGrid, kDieCarrierVisionGrid})
            initCommander(k);
        initGrid(kDieCycleGrid);
        s.editedDie.reset();
        CurrentDispenseSet().reset();
    });
}

void FillDieSelectOptions()
{
    trapErrors("mdlFGDie.FillDieSelectOptions", [] { selectDialog().SetSelectOptions(GetDieNames()); });
}

// Names are added straight to the result, so after a failure the caller still gets those read so
// far: if die 3 cannot be fetched, the names of dice 0 to 2 are returned.
QStringList GetDieNames()
{
    QStringList names;
    trapErrors("mdlFGDie.GetDieNames", [&] {
        int32_t n = 0;
        check(bonder().get_DieNumber(&n), "IBonder.DieNumber");
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<IDie> die;
            check(bonder().getDieByIndex(i, die.put()), "IBonder.getDieByIndex");
            // A call may succeed and still hand back no object; that is treated as a failure,
            // since dieName would use the null pointer.
            if (!die) throw objectNotSet("IBonder.getDieByIndex");
            names << dieName(die.get());
        }
    });
    return names;
}

void FillDispenseSetGrid()
{
    trapErrors("mdlFGDie.FillDispenseSetGrid", [] {
        // The copy holds its own reference, so the set stays alive while its list is bound and
        // drawn, even if the current set is replaced meanwhile.
        const comrt::ComPtr<IDispenseSet> set = CurrentDispenseSet();
        if (!set) {
            dieGrid(kDieDispenseGrid).FlexGrid().setRows(1);
            return;
        }
        comrt::ComPtr<IParams> list;
        check(set->get_DispenseParameters(list.put()), "IDispenseSet.DispenseParameters");
        bindList(kDieDispenseGrid, list.get());
        fillGrid(kDieDispenseGrid, list.get());
    });
}

// Draws only. LoadDie binds the same lists to the listeners in a second pass, so a call from
// elsewhere leaves the listeners on the lists they had.
void ShowDieParamLists()
{
    trapErrors("mdlFGDie.ShowDieParamLists", [] {
        IDie* die = state().editedDie.get();
        // Treated as an error here, while RefreshDieGeneral and UndoDiePage simply return when no
        // die is edited.
        if (!die) throw objectNotSet("mdlFGDie.EditedDie");
        fillGrid(kDieGeneralGrid, listOf(die, &IDie::get_GeneralParList, "IDie.GeneralParList").get());
        for (int32_t code : {kUndoCycle, kUndoPU, kUndoBond, kUndoStamping, kUndoFluxing, kUndoFlipper, kUndoSinter,
                             kUndoPrecising}) {
            const TabList* t = tabListOf(code);
            fillGrid(t->grid, listOf(die, t->getter, t->call).get());
        }
    });
}

void RefreshDieGeneral()
{
    trapErrors("mdlFGDie.RefreshDieGeneral", [] {
        IDie* die = state().editedDie.get();
        if (!die) return;
        const comrt::ComPtr<IParams> list = listOf(die, &IDie::get_GeneralParList, "IDie.GeneralParList");
        // Must come before the fill, or the grid would be drawn from the values held before the
        // re-read.
        check(list->Refresh(), "IParams.Refresh");
        fillGrid(kDieGeneralGrid, list.get());
        bindList(kDieGeneralGrid, list.get());
    });
}

// Dispense set and carrier are dealt with first because they are reached through other objects
// than the die's own list properties; the remaining codes go through kTabLists. In each case the
// server object is refreshed first and shown afterwards.
void UndoDiePage(int32_t page)
{
    trapErrors("mdlFGDie.UndoDiePage", [page] {
        const comrt::ComPtr<IDie> die = state().editedDie;
        if (!die) return;
        if (page == kUndoDispenseSet) {
            const comrt::ComPtr<IDispenseSet> set = CurrentDispenseSet();
            if (!set) return;
            check(set->Refresh(), "IDispenseSet.Refresh");
            comrt::ComPtr<IParams> list;
            check(set->get_DispenseParameters(list.put()), "IDispenseSet.DispenseParameters");
            bindList(kDieDispenseGrid, list.get());
            fillGrid(kDieDispenseGrid, list.get());
            return;
        }
        if (page == kUndoCarrier) {
            // The carrier is found under the die's own name, so the name has to be asked of the
            // die first.
            const QString name = dieName(die.get());
            comrt::ComPtr<IDieCarrier> carrier;
            check(bonder().getDieCarrierByName(bstrOf(name).get(), carrier.put()), "IBonder.getDieCarrierByName");
            if (!carrier) throw objectNotSet("IBonder.getDieCarrierByName");
            check(carrier->Refresh(), "IDieCarrier.Refresh");
            mdlFGCarrier::ShowCarrier(name);
            return;
        }
        const TabList* t = tabListOf(page);
        // Page 3 finds grid 6 and BondParList, while page 10 finds no row and ends here without a
        // message.
        if (!t) return;
        const comrt::ComPtr<IParams> list = listOf(die.get(), t->getter, t->call);
        check(list->Refresh(), "IParams.Refresh");
        fillGrid(t->grid, list.get());
        bindList(t->grid, list.get());
    });
}

// Replaces the edited die and its dispense set, draws the lists, binds them, and then brings
// carrier, taught marks and file button into line. An empty name leaves the present die as it is.
void LoadDie(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("mdlFGDie.LoadDie", [&] {
        DiePageState& s = state();
        ShowDieCaption(name);
        // The set belongs to the die edited before: neither stays when the lookup fails.
        s.editedDie.reset();
        CurrentDispenseSet().reset();
        check(bonder().getDieByName(bstrOf(name).get(), s.editedDie.put()), "IBonder.getDieByName");
        if (!s.editedDie) throw objectNotSet("IBonder.getDieByName");
        IDie* die = s.editedDie.get();

        comrt::ComPtr<ISetEnumeration> sets;
        check(die->getAllDispenseSets(sets.put()), "IDie.getAllDispenseSets");
        int32_t count = 0;
        // A die without an enumeration counts as having no dispense sets; the current set then
        // stays empty.
        if (sets) check(sets->get_Count(&count), "ISetEnumeration.Count");
        if (count > 0) {
            comrt::Variant item;
            check(sets->Item(*comrt::Variant::i4(0), item.put()), "ISetEnumeration.Item");
            // The item may arrive as either kind of COM pointer. IDispatch derives from IUnknown,
            // so both can be asked for IDispenseSet in the same way; another variant type gives
            // null.
            IUnknown* unknown = item.vt() == VT_DISPATCH ? static_cast<IUnknown*>(item->pdispVal)
                                : item.vt() == VT_UNKNOWN ? item->punkVal
                                                          : nullptr;
            const comrt::ComPtr<IDispenseSet> first = comrt::queryInterface<IDispenseSet>(unknown);
            if (!first) throw objectNotSet("ISetEnumeration.Item");
            // The enumeration's item only supplies the name. The current set is the object the die
            // itself returns for that name.
            comrt::Bstr setName;
            check(first->get_Name(setName.put()), "IDispenseSet.Name");
            check(die->getDispenseSetByName(setName.get(), CurrentDispenseSet().put()), "IDie.getDispenseSetByName");
        }

        // Traps its own failures, so the binding below is still tried when a list could not be
        // drawn.
        ShowDieParamLists();
        bindList(kDieGeneralGrid, listOf(die, &IDie::get_GeneralParList, "IDie.GeneralParList").get());
        for (int32_t code : {kUndoCycle, kUndoPU, kUndoBond, kUndoStamping, kUndoFluxing, kUndoFlipper, kUndoSinter,
                             kUndoPrecising}) {
            const TabList* t = tabListOf(code);
            bindList(t->grid, listOf(die, t->getter, t->call).get());
        }
        // Goes by name, because the die's carrier bears the same name as the die.
        mdlFGCarrier::ShowCarrier(name);

        VARIANT_BOOL aligned = VARIANT_FALSE, refPoint = VARIANT_FALSE;
        check(die->get_AlignTaught(&aligned), "IDie.AlignTaught");
        screen().SetDieAlignTaught(aligned != VARIANT_FALSE);
        check(die->get_RefPointTaught(&refPoint), "IDie.RefPointTaught");
        screen().SetRefPointTaught(refPoint != VARIANT_FALSE);
        screen().RefreshFileButton();
    });
}

// Asks the server who uses the die, lets the user decide, then removes the carrier, drops the
// page's pointers, removes the die and clears the page.
void RemoveDie(const QString& name, bool& cancel)
{
    if (name.isEmpty()) return;
    trapErrors("mdlFGDie.RemoveDie", [&] {
        // All three queries run before anything is changed, so Cancel leaves die, carrier and
        // grids as they were.
        const DieUsers cells = usersOf(&IBonder::singleCellsContainingDie, name, "IBonder.singleCellsContainingDie");
        const DieUsers trays = usersOf(&IBonder::traysContainingDieCarrier, name, "IBonder.traysContainingDieCarrier");
        const DieUsers apps =
            usersOf(&IBonder::applicationsContainingDieOnSinter, name, "IBonder.applicationsContainingDieOnSinter");
        const QString question = dieRemovalQuestion(name, cells, trays, apps);
        if (!question.isEmpty()) {
            // Casts across from the screen interface to the widget behind it. Without a screen, or
            // with one that is no widget, the result is null.
            QWidget* owner = dynamic_cast<QWidget*>(programmingScreen());
            if (ShowMessage(question, kOkCancelInformation, QString(), owner) == kAnswerCancel) {
                cancel = true;
                return;
            }
        }
        mdlFGCarrier::RemoveCarrier(name);
        // The page lets go of the die and its dispense set before the server is told to remove the
        // die.
        state().editedDie.reset();
        CurrentDispenseSet().reset();
        check(bonder().removeDie(bstrOf(name).get()), "IBonder.removeDie");
        // Reached only when the server has accepted the removal; after a refusal the rows and the
        // caption stay.
        clearDieGrids();
        ShowDieCaption(QString());
    });
}

// The server's add call hands back no object, so the new die is fetched by name to become the
// edited one. Its lists are not drawn here; that is LoadDie's work.
void CreateDie(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("mdlFGDie.CreateDie", [&] {
        DiePageState& s = state();
        const comrt::Bstr text = bstrOf(name);
        check(bonder().addNewDie(text.get()), "IBonder.addNewDie");
        // Emptied before the lookup, so a failure leaves no edited die instead of the earlier one
        // under the new name.
        s.editedDie.reset();
        check(bonder().getDieByName(text.get(), s.editedDie.put()), "IBonder.getDieByName");
        CurrentDispenseSet().reset();
        mdlFGCarrier::CreateCarrier(name);
        // The dialog offers the name only after the server has taken the die and returned it.
        selectDialog().AddSelectOption(name);
    });
}

// Follows the steps of CreateDie, but die and carrier both start as copies of those named source.
// Both names must be filled, otherwise nothing is done.
void CreateDieFrom(const QString& source, const QString& name)
{
    if (source.isEmpty() || name.isEmpty()) return;
    trapErrors("mdlFGDie.CreateDieFrom", [&] {
        DiePageState& s = state();
        const comrt::Bstr text = bstrOf(name);
        check(bonder().createDieFrom(bstrOf(source).get(), text.get()), "IBonder.createDieFrom");
        s.editedDie.reset();
        check(bonder().getDieByName(text.get(), s.editedDie.put()), "IBonder.getDieByName");
        CurrentDispenseSet().reset();
        mdlFGCarrier::CreateCarrierFrom(source, name);
        selectDialog().AddSelectOption(name);
    });
}

// Works in a fixed order: the general list is stored, a carrier is requested under the die's name,
// shown and saved, and then the controls that depend on the carrier are brought up to date.
void SaveDie()
{
    trapErrors("mdlFGDie.SaveDie", [] {
        const comrt::ComPtr<IDie> die = state().editedDie;
        if (!die) return;
        check(listOf(die.get(), &IDie::get_GeneralParList, "IDie.GeneralParList")->Save(), "IParams.Save");
        const QString name = dieName(die.get());
        check(bonder().addNewDieCarrier(bstrOf(name).get()), "IBonder.addNewDieCarrier");
        mdlFGCarrier::ShowCarrier(name);
        mdlFGCarrier::SaveCarrier(name);
        showCarrierControls(die.get());
        screen().RefreshCarrierVision();
    });
}

void ReloadDie(const QString&)
{
    trapErrors("mdlFGDie.ReloadDie", [] {
        const comrt::ComPtr<IDie> die = state().editedDie;
        if (!die) throw objectNotSet("mdlFGDie.EditedDie");
        RefreshDieGeneral();
        // UndoDiePage re-reads a list from the server and so gives up its unsaved edits. Without a
        // change of units the tabs keep their rows; the flag is only read here, not cleared.
        if (g_UnitsChanged) {
            for (int32_t code : {kUndoPU, kUndoBond, kUndoStamping, kUndoFluxing, kUndoFlipper, kUndoSinter,
                                 kUndoPrecising})
                UndoDiePage(code);
        }
        screen().ChangeCarrier(die.get());
        mdlFGCarrier::ShowCarrier(dieName(die.get()));
        screen().SetWafflesItems(mdlFGCarrier::GetCarrierNames(die.get()));
        screen().RefreshFileButton();
    });
}

// Changes a copy, so the caller's name stays usable as a key: "R&D" is set as "R&&D" while the die
// is still looked up as "R&D". Failures are not trapped here.
void ShowDieCaption(const QString& name)
{
    QString caption = name;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QLabel* label = screen().GetObjNameCntr(0);
    if (!label) throw objectNotSet("ctlProgramming.GetObjNameCntr");
    label->setText(caption);
}

// Returns a counted reference of its own, empty when no die is edited. A caller can hold it past
// the next load, but it then no longer stands for the edited die.
comrt::ComPtr<IDie> GetEditedDie()
{
    return state().editedDie;
}

// Leaves the edited die and the page untouched, so it suits a mere lookup.
comrt::ComPtr<IDie> FindDie(const QString& name)
{
    comrt::ComPtr<IDie> die;
    check(bonder().getDieByName(bstrOf(name).get(), die.put()), "IBonder.getDieByName");
    return die;
}

// Takes the page apart so that nothing keeps pointing at what is destroyed. InitDiePage has to run
// again before the page can be used.
void ReleaseDiePage()
{
    DiePageState& s = state();
    if (IProgrammingScreen* screen = programmingScreen()) {
        // The grids hold plain pointers to the listeners, so they are detached before the
        // listeners are destroyed below. The carrier grid is passed over because its listener is
        // not from this module.
        for (int k = 0; k < 13; ++k)
            if (grids::ctlFlexGrid* grid = screen->GetDieFlexGrid(k); grid && k != kDieCarrierGrid)
                grid->InitListener(nullptr);
    }
    s.editedDie.reset();
    CurrentDispenseSet().reset();
    s.general.reset();
    s.cycle.reset();
    s.bond.reset();
    for (auto& l : s.plain)
        l.reset();
    for (auto& c : s.commanders)
        c.reset();
}

}  // namespace mdlFGDie

namespace {

// Holds no state of its own; it passes each command of the page interface to mdlFGDie, where the
// state lives.
class DiePage final : public PageModule {
public:
    void InitPage() override { mdlFGDie::InitDiePage(); }
    void CreateObject(const QString& name) override { mdlFGDie::CreateDie(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override
    {
        mdlFGDie::CreateDieFrom(source, name);
    }
    void LoadObject(const QString& name) override { mdlFGDie::LoadDie(name); }
    void ReloadObject(const QString& name) override { mdlFGDie::ReloadDie(name); }
    void RemoveObject(const QString& name, bool& cancel) override { mdlFGDie::RemoveDie(name, cancel); }
    bool SaveObject(const QString&) override
    {
        mdlFGDie::SaveDie();
        return true;
    }
    // One raised flag is enough. ResetShapeRescale is the counterpart to call once the rescaling
    // is dealt with.
    bool ShapesAwaitRescale() const override { return DispenseShapesResize || StampingShapeResize; }
    void ResetShapeRescale() override { resetDieShapChange(); }
};

}  // namespace

// Connects three sides: the select dialog's commands through the page place, the screen through
// ScreenPageHooks, and the carrier module through CarrierPageHooks. This lets them reach the die
// page without calling it by name.
void installDiePage()
{
    pagePlaces().install(SelCreateObjectType::Die, std::make_shared<DiePage>());
    ScreenPageHooks& hooks = screenPageHooks();
    hooks.GetEditedDie = [] { return mdlFGDie::GetEditedDie(); };
    hooks.FillDispenseSetGrid = [] { mdlFGDie::FillDispenseSetGrid(); };
    hooks.UndoDiePage = [](int32_t page) { mdlFGDie::UndoDiePage(page); };
    hooks.RefreshDieGeneral = [] { mdlFGDie::RefreshDieGeneral(); };
    hooks.GetCarrierNames = [](IDie* die) { return mdlFGCarrier::GetCarrierNames(die); };
    hooks.GetCurrentCarrier = [] { return mdlFGCarrier::GetCurrentCarrier(); };
    hooks.CopyWaffle = [](const QString& source, const QString& target) { mdlFGCarrier::CopyWaffle(source, target); };
    hooks.ReleasePages = [] { mdlFGDie::ReleaseDiePage(); };
    CarrierPageHooks carrier;
    carrier.editedDie = [] { return mdlFGDie::GetEditedDie(); };
    carrier.setAlignTaught = [](bool taught) {
        // Tests for the screen instead of using screen(), so a hook called while there is none
        // does nothing and does not throw.
        if (IProgrammingScreen* screen = programmingScreen()) screen->SetAlignTaught(taught);
    };
    carrier.updateControls = [](DIE_CARRIERS_TYPE kind) {
        if (IProgrammingScreen* screen = programmingScreen()) screen->UpdateControls(int32_t(kind));
    };
    // carrier is moved from here, so every hook has to be set before this call.
    mdlFGCarrier::setPageHooks(std::move(carrier));
}

}  // namespace telvaro
