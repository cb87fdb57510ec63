/*
 * Handles edits in a sites grid for cells, trays and applications: it opens an editor that fits
 * the cell, checks what was typed and writes it to the matching site. OnDataChangeRequest keeps
 * the old cell text in m_savedText, and OnDataChanged, run after the edit, puts it back when a
 * value is refused. Grid row r stands for list item r - 1 only while no new rows are waiting;
 * until then, completed rows go to the page's commit hook instead. The mode decides columns,
 * choices and checks, and SetSitesList must supply the list before a site can be written.
 */
#include "pages/sites_fg_listener.h"

#include "config/device_listener_steps.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/param_grid_fill.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "programming/programming_faces.h"
#include "programming/teach_site_form.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"
#include "shell/user_manager.h"

#include "comrt/variant.h"
#include "win/notify.h"

namespace telvaro {

namespace {

// These grids have a Device Type column after the site name, which shifts the other columns by one
// (see siteGridColumn).
bool isAppMode(SiteListMode mode)
{
    return mode == SiteListMode::AppBondSites || mode == SiteListMode::AppPickUpSites ||
           mode == SiteListMode::AppSinterSites;
}

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

// A missing list counts as empty, so loops over it do not run and m_sites is not dereferenced.
int32_t countOf(ISiteParams* sites)
{
    int32_t n = 0;
    if (sites) check(sites->Count(&n), "ISiteParams::Count");
    return n;
}

// Stricter than the page's siteAt: it takes VT_UNKNOWN items as well, and an item that is no site
// raises error 91 instead of giving null.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams& sites, int32_t index)
{
    comrt::Variant item;
    check(sites.Item(index, item.put()), "ISiteParams::Item");
    IUnknown* unknown = item.vt() == VT_DISPATCH  ? static_cast<IUnknown*>(item->pdispVal)
                        : item.vt() == VT_UNKNOWN ? item->punkVal
                                                  : nullptr;
    auto site = comrt::queryInterface<ISiteParameter>(unknown);
    if (!site) throw RuntimeError(91, "Object variable not set", "ISiteParams::Item");
    return site;
}

std::string textOf(ISiteParameter& site, HRESULT (ISiteParameter::*get)(BSTR*), const char* call)
{
    comrt::Bstr text;
    check((site.*get)(text.put()), call);
    return text.utf8();
}

template <class Object>
bool flagOf(Object& object, HRESULT (Object::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object.*get)(&value), call);
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not against 1.
    return value != VARIANT_FALSE;
}

IBonder& bonder()
{
    if (!g_Bonder) throw RuntimeError(91, "Object variable not set", "g_Bonder");
    return *g_Bonder;
}

QString diceOnDevice(DIE_CARRIERS_TYPE type)
{
    comrt::Bstr names;
    check(bonder().GetDiceOnDevice(type, names.put()), "IBonder::GetDiceOnDevice");
    return qtext(names.utf8());
}

void refuse(const char* text)
{
    MsgBox(text, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// The name column keeps its place and later ones move right for the Device Type: in an application
// grid column 1 becomes 2, in the other grids it stays 1.
int32_t siteGridColumn(SiteListMode mode, int32_t c)
{
    return isAppMode(mode) && c > 0 ? c + 1 : c;
}

// The title row is not counted: 6 rows with 3 sites leave 2 pending. A grid that was cleared while
// the list still has sites would give a negative number, which becomes 0; without a list every
// data row is pending.
int32_t PendingSiteRows(const grids::FlexGridModel& grid, ISiteParams* sites)
{
    const int32_t pending = grid.Rows() - 1 - countOf(sites);
    return pending > 0 ? pending : 0;
}

// Blanks around the name and letter case do not count, so " a1" and "A1" are the same site.
bool sameSiteName(const std::string& a, const std::string& b)
{
    return qtext(a).trimmed().compare(qtext(b).trimmed(), Qt::CaseInsensitive) == 0;
}

// ---- Binding

void CSitesFGListener::SetSitesList(ISC* owner, ISiteParams* sites)
{
    // The overloads differ only in the owner's type, which m_owner keeps so that teachAllowed can
    // ask the right kind of object.
    setSites(comrt::ComPtr<ISC>(owner), sites);
}
void CSitesFGListener::SetSitesList(IMC* owner, ISiteParams* sites)
{
    setSites(comrt::ComPtr<IMC>(owner), sites);
}
void CSitesFGListener::SetSitesList(ITray* owner, ISiteParams* sites)
{
    setSites(comrt::ComPtr<ITray>(owner), sites);
}
void CSitesFGListener::SetSitesList(IApplication* owner, ISiteParams* sites)
{
    setSites(comrt::ComPtr<IApplication>(owner), sites);
}

void CSitesFGListener::setSites(Owner owner, ISiteParams* sites)
{
    m_owner = std::move(owner);
    m_sites = comrt::ComPtr<ISiteParams>(sites);
}

int32_t CSitesFGListener::PendingRows(const grids::FlexGridModel& grid) const
{
    return PendingSiteRows(grid, m_sites.get());
}

// Works on fixed columns, not on MapColumn: 0 and 1 must be filled in each data row, and 2 as well
// unless column 1 reads kDevTypeNone. A grid with only its title row is ready.
bool CSitesFGListener::ReadyToSave(const grids::FlexGridModel& grid) const
{
    for (int32_t row = 1; row < grid.Rows(); ++row) {
        if (grid.TextMatrix(row, 0).empty() || grid.TextMatrix(row, 1).empty()) return false;
        if (grid.TextMatrix(row, 1) != kDevTypeNone && grid.TextMatrix(row, 2).empty())
            return false;
    }
    return true;
}

// The fixed kinds come first, then one entry for each reel feeder by name, then kDevTypeNone.
// After a trapped error the list holds what was gathered so far, without kDevTypeNone.
QStringList CSitesFGListener::GetDeviceTypes() const
{
    QStringList types{kDevTypeManualTray, kDevTypeWafer, kDevTypeWorkholder};
    trapErrors("CSitesFGListener.GetDeviceTypes", [&] {
        comrt::ComPtr<ISetEnumeration> feeders;
        check(bonder().getRFDevices(feeders.put()), "IBonder::getRFDevices");
        int32_t count = 0;
        if (feeders) check(feeders->get_Count(&count), "ISetEnumeration::Count");
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            check(feeders->Item(*comrt::Variant::i4(i), item.put()), "ISetEnumeration::Item");
            IUnknown* unknown = item.vt() == VT_DISPATCH  ? static_cast<IUnknown*>(item->pdispVal)
                                : item.vt() == VT_UNKNOWN ? item->punkVal
                                                          : nullptr;
            auto feeder = comrt::queryInterface<IReelFeederDevice>(unknown);
            if (!feeder) throw RuntimeError(91, "Object variable not set", "ISetEnumeration::Item");
            comrt::Bstr name;
            check(feeder->get_Name(name.put()), "IReelFeederDevice::Name");
            types << qtext(name.utf8());
        }
        types << kDevTypeNone;
    });
    return types;
}

// ---- Editors

void CSitesFGListener::OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                                           grids::FlexGridListEditor& listEditor)
{
    if (grid.Rows() < 2) return;
    // The text before the edit; OnDataChanged and the checks put it back when they refuse the new
    // one.
    ignoringFailure([&] { m_savedText = grid.TextMatrix(grid.Row(), grid.Col()); });
    const int32_t category = g_UserManager.UserCategory();
    const bool operatorPlus = category == kUserOperatorPlus;
    const int32_t col = grid.Col();

    // Each step on its own: a failed step is passed over and the editor may stay hidden.
    auto showList = [&] {
        ignoringFailure([&] {
            if (!operatorPlus) listEditor.setEnabled(true);
            listEditor.openOverCell(qtext(grid.Text()));
        });
    };

    if (col == MapColumn(kSiteColEnabled)) {
        ignoringFailure([&] { grids::FillComboFromArray(&listEditor, {kSiteEnabled, kSiteDisabled}); });
        showList();
        // An operator-plus user may still switch a bond site on and off.
        if (operatorPlus && m_mode == SiteListMode::AppBondSites) listEditor.setEnabled(true);
        return;
    }
    if (col == MapColumn(kSiteColPreBond)) {
        if (operatorPlus) return;
        ignoringFailure([&] { grids::FillComboFromArray(&listEditor, {kSiteYes, kSiteNo}); });
        showList();
        return;
    }
    if (col == MapColumn(kSiteColObject)) {
        // No editor opens, so an operator-plus user cannot change the object in these two modes.
        if (operatorPlus && (m_mode == SiteListMode::MultiCellSites || m_mode == SiteListMode::AppBondSites)) return;
        ignoringFailure([&] { fillDeviceCombo(grid, listEditor); });
        showList();
        return;
    }
    if (col == kSiteColDeviceType && m_mode == SiteListMode::AppPickUpSites) {
        ignoringFailure([&] { grids::FillComboFromArray(&listEditor, GetDeviceTypes()); });
        showList();
        return;
    }
    if (col == kSiteColDeviceType && m_mode == SiteListMode::AppBondSites) {
        listEditor.setEnabled(!operatorPlus);
        if (operatorPlus) return;
        ignoringFailure(
            [&] { grids::FillComboFromArray(&listEditor, {kBondDevTypeWorkHolder, kBondDevTypeMTS}); });
        showList();
        return;
    }
    if (!operatorPlus) textEditor.setEnabled(true);
    ignoringFailure([&] { textEditor.openOverCell(qtext(grid.Text())); });
    // An operator-plus user sees the value but cannot type.
    if (operatorPlus) textEditor.setEnabled(false);
}

void CSitesFGListener::fillDeviceCombo(grids::FlexGridModel& grid, grids::FlexGridListEditor& listEditor) const
{
    // The pages' own name lists, which show their errors themselves.
    switch (m_mode) {
    case SiteListMode::SingleCellSites:
    case SiteListMode::AppSinterSites:
        grids::FillComboFromArray(&listEditor, mdlFGDie::GetDieNames());
        break;
    case SiteListMode::MultiCellSites:
        grids::FillComboFromArray(&listEditor, mdlFGCell::GetSCNames());
        break;
    case SiteListMode::TraySites:
        grids::FillComboFromList(&listEditor, diceOnDevice(DIE_CARRIER_WAFFLE));
        break;
    case SiteListMode::AppBondSites:
        grids::FillComboFromArray(&listEditor, mdlFGMCell::GetMCNames());
        break;
    case SiteListMode::AppPickUpSites: {
        // The choice follows the row's own device type. A text that is none of the four fixed
        // kinds is taken for a reel feeder, since GetDeviceTypes offers feeders under their own
        // names.
        const std::string& type = grid.TextMatrix(grid.Row(), kSiteColDeviceType);
        if (type == kDevTypeWafer)
            grids::FillComboFromList(&listEditor, diceOnDevice(DIE_CARRIER_WAFER));
        else if (type == kDevTypeWorkholder)
            grids::FillComboFromList(&listEditor, diceOnDevice(DIE_CARRIER_WORKHOLDER));
        else if (type == kDevTypeManualTray)
            grids::FillComboFromArray(&listEditor, mdlFGTray::GetTrayNames());
        else if (type == kDevTypeNone)
            grids::FillComboFromList(&listEditor, diceOnDevice(DIE_CARRIER_NONE));
        else
            grids::FillComboFromList(&listEditor, diceOnDevice(DIE_CARRIER_REEL_FEEDER));
        break;
    }
    case SiteListMode::None:
        break;
    }
    listEditor.setCurrentIndex(0);
}

// ---- Edits

void CSitesFGListener::OnDataChanged(grids::FlexGridModel& grid)
{
    // The title row is no site: a change there is undone at once.
    if (grid.Row() < 1) {
        ignoringFailure([&] { grid.setText(m_savedText); });
        return;
    }
    try {
        // A refused name ends the edit here, with the cell already restored. The two checks after
        // it change only the grid and let the edit go on.
        if (grid.Col() == 0 && refusedSiteName(grid)) return;
        checkDeviceTypeChange(grid);
        checkDeviceName(grid);

        // Rows the page has not yet turned into sites: nothing is written to a site while
        // they are there (rows and list items do not line up); a completed row goes to the
        // page's commit.
        if (PendingRows(grid) > 0) {
            const int32_t row = grid.Row();
            // A row is complete with its name and object filled, and in the bond and pick-up grids
            // also its device type; an incomplete one just waits for the next edit.
            bool complete = !grid.TextMatrix(row, 0).empty() && !grid.TextMatrix(row, MapColumn(kSiteColObject)).empty();
            if (m_mode == SiteListMode::AppBondSites || m_mode == SiteListMode::AppPickUpSites)
                complete = complete && !grid.TextMatrix(row, kSiteColDeviceType).empty();
            if (complete) OnSitesChanged();
            return;
        }
    } catch (const RuntimeError& e) {
        // An error in the checks or the commit is shown and ends the edit, so writeSite runs only
        // after checks that went through.
        ShowError(e);
        return;
    } catch (const std::exception& e) {
        ShowError(5, e.what(), "CSitesFGListener.OnDataChanged");
        return;
    }

    try {
        writeSite(grid);
    } catch (...) {
        // A text that is no number or a refusal of the server: the cell shows the site again.
        ignoringFailure([&] { grid.setText(m_savedText); });
    }
}

bool CSitesFGListener::refusedSiteName(grids::FlexGridModel& grid)
{
    const std::string& name = grid.TextMatrix(grid.Row(), 0);
    // With a site "A1" on the list, typing "a1 " into another row is refused. Without a list the
    // count is 0 and the name passes.
    const int32_t count = countOf(m_sites.get());
    for (int32_t i = 0; i < count; ++i) {
        auto site = siteAt(*m_sites, i);
        // The row's own site takes part: a change of letter case only is refused too.
        if (!sameSiteName(textOf(*site, &ISiteParameter::get_alias, "ISiteParameter::alias"), name)) continue;
        refuse(kAnotherSiteName);
        // The cell gets its name back and the site keeps its alias.
        grid.setTextMatrix(grid.Row(), 0, m_savedText);
        grid.setCol(0);
        return true;
    }
    return false;
}

void CSitesFGListener::checkDeviceTypeChange(grids::FlexGridModel& grid)
{
    if (grid.Col() != kSiteColDeviceType) return;
    if (m_mode != SiteListMode::AppPickUpSites && m_mode != SiteListMode::AppSinterSites) return;
    const std::string& now = grid.TextMatrix(grid.Row(), kSiteColDeviceType);
    const std::string& before = m_savedText;
    // Only a change from or to a wafer or manual tray empties the name: wafer to workholder clears
    // column 2, workholder to kDevTypeNone keeps it.
    const bool namesChange = now == kDevTypeWafer || before == kDevTypeWafer || now == kDevTypeManualTray ||
                             before == kDevTypeManualTray;
    // The device name belongs to the old kind of device; the site keeps it until a new one
    // is chosen.
    if (now != before && namesChange) grid.setTextMatrix(grid.Row(), 2, "");
}

// A conflict puts the old name back but does not end the edit: OnDataChanged goes on, and without
// pending rows writeSite writes the restored name to the site.
void CSitesFGListener::checkDeviceName(grids::FlexGridModel& grid)
{
    if (grid.Col() != 2 || !isAppMode(m_mode)) return;
    const int32_t row = grid.Row();
    const std::string& name = grid.TextMatrix(row, 2);
    const std::string& alias = grid.TextMatrix(row, 0);
    const int32_t count = countOf(m_sites.get());

    // All wafer sites pick from one and the same wafer.
    if (grid.TextMatrix(row, kSiteColDeviceType) == kDevTypeWafer && count > 1) {
        // With two wafer sites on W1, typing W2 for the first meets the second, which still has
        // W1, so the cell returns to W1.
        for (int32_t i = 0; i < count; ++i) {
            auto site = siteAt(*m_sites, i);
            if (textOf(*site, &ISiteParameter::get_devType, "ISiteParameter::devType") != kDevTypeWafer) continue;
            if (textOf(*site, &ISiteParameter::get_Name, "ISiteParameter::Name") == name) continue;
            // The alias tells the row's own site from the others; its old name on the list must
            // not count as a conflict.
            if (sameSiteName(textOf(*site, &ISiteParameter::get_alias, "ISiteParameter::alias"), alias)) continue;
            refuse(kAnotherWaferName);
            grid.setTextMatrix(row, 2, m_savedText);
            grid.setCol(2);
            break;
        }
    }
    // A die serves one sinter-film site at most.
    if (grid.Col() == 2 && m_mode == SiteListMode::AppSinterSites && count >= 1) {
        // Read after the wafer check, which may have put the old name back.
        const std::string& die = grid.TextMatrix(row, 2);
        for (int32_t i = 0; i < count; ++i) {
            auto site = siteAt(*m_sites, i);
            if (textOf(*site, &ISiteParameter::get_Name, "ISiteParameter::Name") != die) continue;
            if (sameSiteName(textOf(*site, &ISiteParameter::get_alias, "ISiteParameter::alias"), alias)) continue;
            refuse(kAnotherDieName);
            grid.setTextMatrix(row, 2, m_savedText);
            grid.setCol(2);
            break;
        }
    }
}

void CSitesFGListener::writeSite(grids::FlexGridModel& grid)
{
    if (!m_sites) throw RuntimeError(91, "Object variable not set", "CSitesFGListener.OnDataChanged");
    // Row 1 is list item 0. This holds because OnDataChanged comes here only when no rows are
    // pending; otherwise the value could reach the wrong site.
    auto site = siteAt(*m_sites, grid.Row() - 1);
    const int32_t col = grid.Col();
    const std::string& text = grid.Text();

    // The columns strictly between object and enabled are taken for coordinates; whatever is not
    // T, X or Y ends up in Z, so a column added there needs its own case.
    if (col > MapColumn(kSiteColObject) && col < MapColumn(kSiteColEnabled)) {
        const double value = devicelisteners::realOf(text);
        if (col == MapColumn(kSiteColT)) {
            check(site->put_T(value), "ISiteParameter::T");  // degrees, never converted
            return;
        }
        double system = 0;
        check(unitConverter().GUI2System(PAR_LEN_UNIT, value, &system), "IUnitConverter::GUI2System");
        if (col == MapColumn(kSiteColX)) check(site->put_X(system), "ISiteParameter::X");
        else if (col == MapColumn(kSiteColY)) check(site->put_Y(system), "ISiteParameter::Y");
        else check(site->put_Z(system), "ISiteParameter::Z");
        return;
    }
    if (col == MapColumn(kSiteColObject)) {
        // The page re-binds the tray site to its new object before the name is written.
        if (m_mode == SiteListMode::TraySites && m_hooks.editTraySite) m_hooks.editTraySite(site.get(), qtext(text));
        check(site->put_Name(comrt::Bstr(text).get()), "ISiteParameter::Name");
        return;
    }
    if (col == 0) {
        check(site->put_alias(comrt::Bstr(text).get()), "ISiteParameter::alias");
        return;
    }
    if (col == MapColumn(kSiteColEnabled)) {
        check(site->put_Enabled(text == kSiteEnabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter::Enabled");
        return;
    }
    if (col == MapColumn(kSiteColPreBond)) {
        check(site->put_PreBondAlignEnabled(text == kSiteYes ? VARIANT_TRUE : VARIANT_FALSE),
              "ISiteParameter::PreBondAlignEnabled");
        return;
    }
    if (col == kSiteColDeviceType &&
        (m_mode == SiteListMode::AppBondSites || m_mode == SiteListMode::AppPickUpSites)) {
        check(site->put_devType(comrt::Bstr(text).get()), "ISiteParameter::devType");
        return;
    }
    // The sinter-film grid's Device Type is not the site's.
}

void CSitesFGListener::OnSitesChanged()
{
    // Add is switched on before the commit runs, so buttons set by the commit have the last word.
    // Its answer is not used: a refused row stays new and is tried again when an edit next leaves
    // a complete row.
    if (ctlTeachSiteNew* panel = sitePanel()) panel->SetButtonEnabled(kSiteButtonAdd, true);
    if (m_hooks.commitNewSites) m_hooks.commitNewSites();
}

// ---- Site panel

ctlTeachSiteNew* CSitesFGListener::sitePanel() const
{
    IProgrammingScreen* screen = programmingScreen();
    return screen ? screen->GetTeachSiteCntrl(int32_t(m_mode)) : nullptr;
}

bool CSitesFGListener::teachAllowed() const
{
    // Serves the three owner kinds through one generic body: a cell needs both its reference point
    // and its alignment taught, a tray only the reference point.
    auto taught = [](auto& owner, bool withAlign) {
        if (!owner) throw RuntimeError(91, "Object variable not set", "CSitesFGListener.OnRawSelectionChanged");
        using Object = std::remove_reference_t<decltype(*owner)>;
        const bool refTaught = flagOf<Object>(*owner, &Object::get_RefPointTaught, "RefPointTaught");
        if (!withAlign) return refTaught;
        const bool alignTaught = flagOf<Object>(*owner, &Object::get_AlignTaught, "AlignTaught");
        return refTaught && alignTaught;
    };
    switch (m_mode) {
    case SiteListMode::SingleCellSites:
        // get_if gives null when the owner is of another kind than the mode expects; the switch is
        // then left for the error at the end.
        if (auto* sc = std::get_if<comrt::ComPtr<ISC>>(&m_owner)) return taught(*sc, true);
        break;
    case SiteListMode::MultiCellSites:
        if (auto* mc = std::get_if<comrt::ComPtr<IMC>>(&m_owner)) return taught(*mc, true);
        break;
    case SiteListMode::TraySites:
        if (auto* tray = std::get_if<comrt::ComPtr<ITray>>(&m_owner)) return taught(*tray, false);
        break;
    default:
        return true;
    }
    throw RuntimeError(91, "Object variable not set", "CSitesFGListener.OnRawSelectionChanged");
}

void CSitesFGListener::OnRawSelectionChanged(grids::FlexGridModel& grid)
{
    trapErrors("CSitesFGListener.OnRawSelectionChanged", [&] {
        // The tests run in order and the first that applies decides the buttons: user, new row,
        // empty list, disabled site, and last what has been taught.
        if (grid.Row() < 1) return;
        ctlTeachSiteNew* panel = sitePanel();
        if (!panel) return;
        if (g_UserManager.UserCategory() == kUserOperatorPlus) {
            panel->SetAllButtonsStatusToTS(false);
            return;
        }
        const int32_t count = countOf(m_sites.get());
        // The last row is new when the grid has more data rows than the list: 3 sites, 5 rows and
        // row 4 selected give 4 > 3. It has no site yet, so the method returns before siteAt would
        // ask for a missing item.
        if (grid.Row() == grid.Rows() - 1 && grid.Rows() - 1 > count) {
            panel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, false);
            panel->SetButtonEnabled(kSiteButtonVerifyGoTo, false);
            return;
        }
        if (count == 0) {
            panel->DisableButtons();
            return;
        }
        panel->SetButtonEnabled(kSiteButtonRemove, true);
        auto site = siteAt(*m_sites, grid.Row() - 1);
        if (!flagOf<ISiteParameter>(*site, &ISiteParameter::get_Enabled, "ISiteParameter::Enabled")) {
            panel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, false);
            return;
        }
        panel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, teachAllowed());
    });
}

}  // namespace telvaro
