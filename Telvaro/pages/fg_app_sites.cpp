// The Application page's three site grids: lay-out, fill, pending rows and their commit,
// removal, inversion, enabling by alias, undo and the pick-up rebuild of a dispensing
// machine.

#include "pages/fg_app.h"
#include "pages/fg_app_module.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "grids/param_grid_fill.h"
#include "programming/teach_site.h"
#include "programming/teach_site_form.h"
#include "shell/dialog_service.h"

#include "comrt/variant.h"

#include <QLocale>

#include <cmath>
#include <vector>

namespace telvaro {

namespace appdetail {

namespace {

// The titles of all three grids follow the kCol… constants below, so a column can't move in one
// place alone. "Site Name" heads the alias (column 0); the name handed to the server when a row is
// committed stands in column 2, whose title differs by kind.
const QStringList kBondTitles = {"Site Name", "Device Type", "Multi Cell Name", "X", "Y", "Z Height", "T", "Is Enabled"};
const QStringList kPUTitles = {"Site Name", "Device Type", "Device Name", "X", "Y", "Z Height", "T", "Is Enabled"};
const QStringList kSinterTitles = {"Site Name", "Device Type", "Die Name", "X", "Y", "Z Height", "T", "Is Enabled"};

// Site grid columns (the row layout of AddSiteRowWithDevType).
constexpr int32_t kColAlias = 0, kColType = 1, kColName = 2, kColX = 3, kColY = 4, kColZ = 5, kColT = 6,
                  kColEnabled = 7;

}  // namespace

// The order of the entries must be that of SiteKind, because kind(k) uses the enum value as the
// index here. It is not the grid number: Bond is entry 0 but grid 2, PickUp entry 1 and grid 1,
// Sinter entry 2 and grid 3. The member pointers let one set of functions below serve the three
// kinds.
AppModule::AppModule()
    : kinds{{
          // The bond grid's "Device Type" column is 11 characters wide, not 10: its title is
          // cut short at 10 in the program's font.
          {{"Bond", 2, SiteListMode::AppBondSites, kBondTitles, {10, 11, 15, 10, 10, 10, 10, 10}, 0,
            kBondSiteNotDefinedText, kBondSiteNotDefinedTitle, true, &IApplication::get_BondSites,
            &IApplication::addBondSite, &IApplication::InsertBondSite}},
          {{"PU", 1, SiteListMode::AppPickUpSites, kPUTitles, {10, 15, 15, 10, 10, 10, 0, 10}, 1,
            kPUSiteNotDefinedText, kPUSiteNotDefinedTitle, true, &IApplication::get_PUSites, &IApplication::addPUSite,
            &IApplication::InsertPUSite}},
          {{"Sinter", 3, SiteListMode::AppSinterSites, kSinterTitles, {10, 0, 15, 10, 10, 10, 0, 10}, 1,
            kSinterSiteNotDefinedText, kSinterSiteNotDefinedTitle, false, &IApplication::get_SinterSites,
            &IApplication::addSinterSite, &IApplication::InsertSinterSite}},
      }}
{
    // Same order as kinds, since the loop pairs them by index. The lambdas only run later, from
    // the listeners: calling module() during this constructor would re-enter the initialisation of
    // its static object.
    const std::function<bool()> commits[] = {[] { return mdlFGApp::CommitNewBondSites(); },
                                             [] { return mdlFGApp::CommitNewPUSites(); },
                                             [] { return mdlFGApp::CommitNewSinterSites(); }};
    for (size_t k = 0; k < kinds.size(); ++k) {
        SitesPageHooks hooks;
        hooks.commitNewSites = commits[k];
        kinds[k].listener.SetPageHooks(std::move(hooks));
    }
}

AppModule& module()
{
    // The object is never deleted, so no destructor runs at program end that would release its
    // server references then; dropServerObjects is the place where they are let go.
    static AppModule* m = new AppModule;  // lives for the program's run
    return *m;
}

// For callers that can't go on without the grid: a missing one is raised as an error. pendingRows
// asks the screen itself because it has to answer 0 in that case.
grids::ctlFlexGrid& grid(int32_t index)
{
    grids::ctlFlexGrid* g = screen().GetAppFlexGrid(index);
    if (!g) throw objectNotSet("AppParamsTable");
    return *g;
}

// get chooses the property and call is the name an error carries. The value is compared with
// VARIANT_FALSE, not VARIANT_TRUE (-1), so a server that answers 1 counts as true too.
bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    if (!g_Equipment) throw objectNotSet("g_Equipment");
    VARIANT_BOOL value = VARIANT_FALSE;
    check((g_Equipment.get()->*get)(&value), call);
    return value != VARIANT_FALSE;
}

// Gives a list the caller can use without a null test. The commit and the pick-up rebuild add
// through IApplication and then read the new site from a list fetched here earlier, so they depend
// on that list following the application's changes.
comrt::ComPtr<ISiteParams> sitesOf(SiteKind k, IApplication& app)
{
    comrt::ComPtr<ISiteParams> sites;
    check((app.*kind(k).info.list)(sites.put()), "IApplication.Sites");
    if (!sites) throw objectNotSet("IApplication.Sites");
    return sites;
}

}  // namespace appdetail

namespace {

using namespace appdetail;

// For edits that make no sense without an application: raises the error, where editedSites gives
// an empty pointer instead. Call it inside trapErrors.
IApplication& edited()
{
    if (!module().edited) throw objectNotSet("EditedApp");
    return *module().edited;
}

bool enabledOf(ISiteParameter& site)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    check(site.get_Enabled(&value), "ISiteParameter.Enabled");
    return value != VARIANT_FALSE;
}

void setEnabled(ISiteParameter& site, bool enabled)
{
    check(site.put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
}

// Builds the public procedure's name for error reports: "Add", PickUp and "SiteRow" give
// "AddPUSiteRow". The names in SiteKindInfo therefore have to match those in fg_app.h.
std::string procedure(const char* family, SiteKind k, const char* tail = "")
{
    return std::string(family) + kind(k).info.name + tail;
}

// The result may be null, so each caller tests it before touching the buttons.
ctlTeachSiteNew* sitePanel(SiteKind k)
{
    return screen().GetTeachSiteCntrl(int32_t(kind(k).info.mode));
}

// The sinter-film grid is there only on a machine with silver sintering.
bool present(SiteKind k)
{
    return k != Sinter || silverSintering();
}

// The site list of the edited application, or empty without one.
comrt::ComPtr<ISiteParams> editedSites(SiteKind k)
{
    AppModule& m = module();
    return m.edited ? sitesOf(k, *m.edited) : comrt::ComPtr<ISiteParams>();
}

int32_t pendingRows(SiteKind k)
{
    // Without a screen or grid there are no pending rows, so the count can be asked before the
    // programming screen is set up. Errors from reading the site list are not trapped here and
    // reach the caller.
    IProgrammingScreen* s = programmingScreen();
    grids::ctlFlexGrid* g = s ? s->GetAppFlexGrid(kind(k).info.grid) : nullptr;
    if (!g) return 0;
    return PendingSiteRows(g->FlexGrid(), editedSites(k).get());
}

// A number cell of a new site row; a text that is no number ends the commit.
double cellNumber(const QString& cell, const std::string& source)
{
    // The form with a decimal point is tried first, whatever the locale; only when that fails does
    // the user's locale decide. With a German locale "1.5" and "1,5" both give 1.5, but "1.234" is
    // read as 1.234 and not as 1234. An empty cell fails both ways, and the isfinite test refuses
    // "inf" and "nan", which Qt would accept.
    bool ok = false;
    double value = cell.trimmed().toDouble(&ok);
    if (!ok) value = QLocale().toDouble(cell.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        throw RuntimeError(13, QStringLiteral("Type mismatch"), QString::fromStdString(source));
    return value;
}

void initSitesGrid(SiteKind k)
{
    SiteGridState& state = kind(k);
    grids::ctlFlexGrid& control = grid(state.info.grid);
    state.commander.Init(control, state.info.titles, state.info.widths, state.info.frozenCols, 1);
    // A set-up starts every grid empty: groups of an earlier set-up are dropped.
    state.commander.ClearAll();
    // The grid is given the address of a listener that lives in the module, so the module's state
    // must stay at a fixed place for as long as the grid is used.
    control.InitListener(&state.listener);
    control.FlexGrid().setMergeCells(0);
    control.SelectionEnabled(true);
    control.FlexGrid().setFixedCols(0);
    state.commander.FixedCollsEnable(false);
    // One listener class serves all three grids; the mode tells it which site list it works for.
    state.listener.SetSiteType(state.info.mode);
}

// Rebuilds the grid from the server's list. Rows not yet committed are lost with ClearAll, so a
// caller that wants to keep a blank row must look for pending rows first and add one again
// afterwards, as removeSelectedSites does.
void fillSitesGrid(SiteKind k)
{
    AppModule& m = module();
    SiteGridState& state = kind(k);
    grids::ctlFlexGrid& control = grid(state.info.grid);
    grids::FlexGridModel& fg = control.FlexGrid();
    // Read before the grid is emptied, so that the user's current row can be restored at the end.
    int32_t row = fg.Row();
    state.commander.ClearAll();
    // On a dispensing machine the pick-up sites are derived from the bond sites, so the server's
    // list is rebuilt before it is read below, at every fill. The grid and its panel are disabled
    // because a manual change would be overwritten by the next fill.
    if (k == PickUp &&
        equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine")) {
        mdlFGApp::BuildPUSitesFromBondSites();
        control.Enabled(false);
        if (ctlTeachSiteNew* p = sitePanel(k)) {
            p->DisableButtons();
            p->setEnabled(false);
        }
    }
    // Without an edited application the grid stays empty; that is a normal state and no error.
    if (!m.edited) return;
    const comrt::ComPtr<ISiteParams> sites = sitesOf(k, *m.edited);
    const int32_t count = siteCount(*sites);
    for (int32_t i = 0; i < count; ++i) {
        const comrt::ComPtr<ISiteParameter> site = siteAt(*sites, i);
        grids::AddSiteRowWithDevType(state.commander, site.get());
    }
    // Rows() counts the title row, so fewer than 2 means there is no site to select. Otherwise the
    // old row is brought into range: with three sites Rows() is 4, so an old row 6 becomes 3 and
    // an old row 0 becomes 1.
    if (fg.Rows() < 2) return;
    if (row > fg.Rows() - 1) row = fg.Rows() - 1;
    if (row < 1) row = 1;
    fg.setCol(0);
    fg.setRow(row);
    control.SelectFirst(row);
}

void fillTrapped(SiteKind k)
{
    // The test for the sinter grid stands inside the trap because it asks the server for a machine
    // option and can itself fail.
    trapErrors(procedure("FillApp", k, "SitesGrid"), [&] {
        if (present(k)) fillSitesGrid(k);
    });
}

// A new empty site row at the place given.
void addSiteRow(SiteKind k, int32_t place)
{
    // Each row gets a group of its own with a single parameter; pendingGridRows relies on this
    // when it takes the newest groups for the pending rows. The server is not touched. Numbers
    // start as "0.0" so that they parse at the commit, while the name stays empty, which makes the
    // commit refuse the row until a device is chosen.
    auto row = kind(k).commander.AddGroup(QString())->AddParameter(place);
    for (int32_t c = kColX; c <= kColT; ++c) row->SetValue(c, QStringLiteral("0.0"));
    row->SetValue(kColEnabled, QString::fromUtf8(kSiteEnabled));
}

int32_t insertPlace()
{
    AppModule& m = module();
    return m.insertPlace ? m.insertPlace() : m.lastPlace;
}

// The grid rows of the pending rows, oldest first: the last `pending` groups of the
// commander in creation order. A row keeps the number it was added at, so each later row
// inserted at or above it moves it down by one.
std::vector<int32_t> pendingGridRows(SiteKind k, int32_t pending)
{
    grids::CFlexGridCommander& commander = kind(k).commander;
    std::vector<int32_t> rows;
    // Group indexes start at 1: with five groups and two pending rows the walk takes groups 4 and
    // 5.
    for (int32_t g = commander.GroupsCount() - pending + 1; g <= commander.GroupsCount(); ++g) {
        const auto group = commander.GetGroupByIndex(g);
        const auto parameter = group ? group->GetParameter(1) : nullptr;
        if (!parameter) throw objectNotSet("CFlexGridGroup.GetParameter");
        const int32_t row = parameter->GetParameterRow();
        // Example: the first pending row was added at row 3 and the second at row 2, so the first
        // now stands at row 4 and the result is {4, 2}. The comparison includes equality because a
        // row inserted at the same number also pushes the earlier one down.
        for (int32_t& earlier : rows)
            if (row <= earlier) ++earlier;
        rows.push_back(row);
    }
    return rows;
}

// Turns the oldest pending row into a site; empty (and refused set) when it has no name.
comrt::ComPtr<ISiteParameter> commitOldestRow(SiteKind k, grids::FlexGridModel& fg, ISiteParams& sites,
                                              int32_t pending, bool& refused)
{
    const SiteKindInfo& info = kind(k).info;
    const std::string source = procedure("mdlFGApp.CommitNew", k, "Sites");
    const std::vector<int32_t> rows = pendingGridRows(k, pending);
    const int32_t gridRow = rows.front();
    const auto cellText = [&](int32_t col) { return QString::fromStdString(fg.TextMatrix(gridRow, col)); };
    const QString name = cellText(kColName);
    // Tested before anything is sent to the server, so a refused row leaves the site list as it
    // was and can be completed and committed later.
    if (name.isEmpty()) {
        dialogs().message(QString::fromUtf8(info.notDefinedText), MsgButtons::OkOnly,
                          QString::fromUtf8(info.notDefinedTitle), MsgIcon::Critical);
        refused = true;
        return {};
    }
    // The row's place in the site list: the rows above it less the pending rows among them.
    int32_t position = gridRow - 1;
    // Starts at 1 because rows[0] is this row itself. Example: pending rows {4, 2} and saved sites
    // in rows 1 and 3. Row 4 starts with position 3, loses one for the pending row 2 and ends at
    // 2, the zero-based place behind the two saved sites.
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i] < gridRow) --position;

    // All cells are parsed before the site is created, so a text that is no number stops the
    // commit with the server's list unchanged. T is only parsed for kinds that write it.
    const double x = cellNumber(cellText(kColX), source);
    const double y = cellNumber(cellText(kColY), source);
    const double z = cellNumber(cellText(kColZ), source);
    const double t = info.writesT ? cellNumber(cellText(kColT), source) : 0.0;

    IApplication& app = edited();
    const int32_t count = siteCount(sites);
    // Appending is used for an empty list or a row placed after the last site; other rows are
    // inserted at their position. With two saved sites, a row added after the second has position
    // 2, equal to count, and is appended; one added after the first has position 1 and is inserted
    // there.
    if (count == 0 || (insertPlace() == kSiteInsertAfter && count == position))
        check((app.*info.add)(bstr(name).get()), "IApplication.addSite");
    else
        check((app.*info.insert)(bstr(name).get(), position), "IApplication.InsertSite");
    // A call may report success without adding a site. Without this test the lines below would
    // then write the row's values into whichever saved site stands at that position.
    if (siteCount(sites) != count + 1)
        throw RuntimeError(5, QStringLiteral("The site could not be added"), QString::fromStdString(source));

    const comrt::ComPtr<ISiteParameter> site = siteAt(sites, position);
    if (!site) throw objectNotSet("ISiteParams.Item");
    IUnitConverter& units = unitConverter();
    // The grid shows lengths in the user's unit and the server keeps its own, so X, Y and Z are
    // converted. T is not a length and is written as typed.
    const auto length = [&](double value) {
        double system = value;
        check(units.GUI2System(PAR_LEN_UNIT, value, &system), "IUnitConverter.GUI2System");
        return system;
    };
    check(site->put_alias(bstr(cellText(kColAlias)).get()), "ISiteParameter.alias");
    check(site->put_devType(bstr(cellText(kColType)).get()), "ISiteParameter.devType");
    check(site->put_X(length(x)), "ISiteParameter.X");
    check(site->put_Y(length(y)), "ISiteParameter.Y");
    check(site->put_Z(length(z)), "ISiteParameter.Z");
    if (info.writesT) check(site->put_T(t), "ISiteParameter.T");
    setEnabled(*site, cellText(kColEnabled) == QString::fromUtf8(kSiteEnabled));
    return site;
}

bool commitNewSites(SiteKind k)
{
    // Turns False only for a row without a name, the case in which the user still has something to
    // fill in.
    bool result = true;
    trapErrors(procedure("CommitNew", k, "Sites"), [&] {
        grids::FlexGridModel& fg = grid(kind(k).info.grid).FlexGrid();
        // Leaves early through editedSites, which accepts a missing application, so a commit with
        // nothing pending raises no error. Only with rows to commit does the next line insist on
        // an edited application.
        if (PendingSiteRows(fg, editedSites(k).get()) == 0) return;
        const comrt::ComPtr<ISiteParams> sites = sitesOf(k, edited());
        comrt::ComPtr<ISiteParameter> last;
        // No counter is kept: each committed row makes the site list one longer while the grid
        // stays the same, so the count falls by itself. Five data rows over three sites give 2,
        // then 1, then 0. Rows committed before a refusal remain sites on the server.
        for (int32_t pending = PendingSiteRows(fg, sites.get()); pending > 0;
             pending = PendingSiteRows(fg, sites.get())) {
            bool refused = false;
            comrt::ComPtr<ISiteParameter> site = commitOldestRow(k, fg, *sites, pending, refused);
            if (refused) {
                result = false;
                return;
            }
            last = site;
        }
        if (!last) return;
        // The panel's buttons follow the last site committed: a further row may be added, and
        // teach, verify and go-to are offered only if that site is enabled.
        if (ctlTeachSiteNew* p = sitePanel(k)) {
            p->SetButtonEnabled(kSiteButtonAdd, true);
            p->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, enabledOf(*last));
        }
    });
    return result;
}

void addSiteRowTrapped(SiteKind k, int32_t place)
{
    // Kept before the row is added because commitOldestRow needs the placement later, when no
    // source for it is installed.
    module().lastPlace = place;
    trapErrors(procedure("Add", k, "SiteRow"), [&] { addSiteRow(k, place); });
}

void removeSelectedSites(SiteKind k, const QString& aliases)
{
    trapErrors(procedure("RemoveSelected", k, "Sites"), [&] {
        if (!present(k)) return;
        grids::ctlFlexGrid& control = grid(kind(k).info.grid);
        control.ChangeData();
        const comrt::ComPtr<ISiteParams> sites = sitesOf(k, edited());
        for (const QString& alias : aliasParts(aliases)) {
            // Aliases need not be unique, so the sites bearing this one are counted first and
            // RemoveByAlias is called once for each. Two sites with alias "3" give two calls; an
            // alias that is not in the list gives none.
            int32_t matches = 0;
            const int32_t count = siteCount(*sites);
            for (int32_t i = 0; i < count; ++i)
                if (const auto site = siteAt(*sites, i); site && aliasOf(*site) == alias) ++matches;
            for (; matches > 0; --matches) {
                // The refill drops the pending rows; one empty row takes their place.
                const bool pending = PendingSiteRows(control.FlexGrid(), sites.get()) > 0;
                // Saved with the next save, as every other edit; Undo brings the site back.
                check(sites->RemoveByAlias(bstr(alias).get()), "ISiteParams.RemoveByAlias");
                fillSitesGrid(k);
                if (pending) addSiteRow(k, kSiteInsertAfter);
            }
        }
        if (ctlTeachSiteNew* p = sitePanel(k)) {
            const int32_t rows = control.FlexGrid().Rows();
            // Add is offered only when no row is pending. With three sites, four grid rows (the
            // title row included) enable it and five disable it; a grid with nothing but its title
            // row enables it too.
            p->SetButtonEnabled(kSiteButtonAdd, rows - 1 == siteCount(*sites) || rows == 1);
        }
    });
}

void invertSites(SiteKind k)
{
    trapErrors(procedure("Invert", k, "Sites"), [&] {
        if (!present(k)) return;
        const comrt::ComPtr<ISiteParams> sites = sitesOf(k, edited());
        const int32_t count = siteCount(*sites);
        for (int32_t i = 0; i < count; ++i)
            if (const comrt::ComPtr<ISiteParameter> site = siteAt(*sites, i)) setEnabled(*site, !enabledOf(*site));
        // The refill shows the flags as the server now holds them, and also discards rows that
        // were not yet committed.
        fillSitesGrid(k);
    });
}

void setSitesEnabled(SiteKind k, const QString& aliases, bool enabled)
{
    trapErrors(procedure("Set", k, "SitesEnabled"), [&] {
        if (!present(k)) return;
        const comrt::ComPtr<ISiteParams> sites = sitesOf(k, edited());
        for (const QString& alias : aliasParts(aliases)) {
            const int32_t count = siteCount(*sites);
            for (int32_t i = 0; i < count; ++i) {
                const comrt::ComPtr<ISiteParameter> site = siteAt(*sites, i);
                if (!site || aliasOf(*site) != alias) continue;
                setEnabled(*site, enabled);
                // Only the first site with this alias is changed, unlike removal, which takes all
                // of them. An alias that is not found is passed over without a message.
                break;
            }
        }
        fillSitesGrid(k);
    });
}

void undoSites(SiteKind k)
{
    trapErrors(procedure("Undo", k, "Sites"), [&] {
        if (!present(k)) return;
        // The list has to be re-read before the refill, which would otherwise show the edited
        // values again. Pending rows go as well, since the refill clears the grid.
        check(sitesOf(k, edited())->Refresh(), "ISiteParams.Refresh");
        fillSitesGrid(k);
    });
}

comrt::ComPtr<ISiteParams> cellSitesOf(IMC& owner)
{
    comrt::ComPtr<ISiteParams> sites;
    check(owner.get_SitesList(sites.put()), "IMC.SitesList");
    if (!sites) throw objectNotSet("IMC.SitesList");
    return sites;
}

// A site's name is the name of the device placed there. BuildPUSitesFromBondSites uses this to
// descend from a bond site to its multi cell, then to the single cell and the die.
QString siteName(ISiteParameter& site)
{
    comrt::Bstr name;
    check(site.get_Name(name.put()), "ISiteParameter.Name");
    return text(name);
}

}  // namespace

namespace mdlFGApp {

void InitBondSitesGrid()
{
    trapErrors("InitBondSitesGrid", [] { initSitesGrid(Bond); });
}
void InitPUSitesGrid()
{
    trapErrors("InitPUSitesGrid", [] { initSitesGrid(PickUp); });
}
void InitSinterSitesGrid()
{
    trapErrors("InitSinterSitesGrid", [] {
        // The option is read inside the trap, as the query may fail. Without silver sintering the
        // grid is not touched, since it does not exist on such a machine.
        if (silverSintering()) initSitesGrid(Sinter);
    });
}

void FillAppBondSitesGrid()
{
    fillTrapped(Bond);
}
void FillAppPUSitesGrid()
{
    fillTrapped(PickUp);
}
void FillAppSinterSitesGrid()
{
    fillTrapped(Sinter);
}
void RefreshAppBondSites()
{
    // The refresh is the full fill under another name, so it drops pending rows and reports errors
    // as "FillAppBondSitesGrid".
    fillTrapped(Bond);
}
void RefreshAppPUSites()
{
    fillTrapped(PickUp);
}
void RefreshAppSinterSites()
{
    fillTrapped(Sinter);
}

void AddBondSiteRow(int32_t place)
{
    addSiteRowTrapped(Bond, place);
}
void AddPUSiteRow(int32_t place)
{
    addSiteRowTrapped(PickUp, place);
}
void AddSinterSiteRow(int32_t place)
{
    addSiteRowTrapped(Sinter, place);
}

bool CommitNewBondSites()
{
    return commitNewSites(Bond);
}
bool CommitNewPUSites()
{
    return commitNewSites(PickUp);
}
bool CommitNewSinterSites()
{
    return commitNewSites(Sinter);
}

void RemoveSelectedBondSites(const QString& aliases)
{
    removeSelectedSites(Bond, aliases);
}
void RemoveSelectedPUSites(const QString& aliases)
{
    removeSelectedSites(PickUp, aliases);
}
void RemoveSelectedSinterSites(const QString& aliases)
{
    removeSelectedSites(Sinter, aliases);
}

void InvertBondSites()
{
    invertSites(Bond);
}
void InvertPUSites()
{
    invertSites(PickUp);
}
void InvertSinterSites()
{
    invertSites(Sinter);
}

void SetBondSitesEnabled(const QString& aliases, bool enabled)
{
    setSitesEnabled(Bond, aliases, enabled);
}
void SetPUSitesEnabled(const QString& aliases, bool enabled)
{
    setSitesEnabled(PickUp, aliases, enabled);
}
void SetSinterSitesEnabled(const QString& aliases, bool enabled)
{
    setSitesEnabled(Sinter, aliases, enabled);
}

void UndoBondSites()
{
    undoSites(Bond);
}
void UndoPUSites()
{
    undoSites(PickUp);
}
void UndoSinterSites()
{
    undoSites(Sinter);
}

void BuildPUSitesFromBondSites()
{
    const comrt::ComPtr<IApplication> app = GetEditedApp();
    if (!app) return;
    const comrt::ComPtr<ISiteParams> pu = sitesOf(PickUp, *app);
    // The list is rebuilt from nothing, so positions and enabled flags set on earlier pick-up
    // sites are gone afterwards. Clearing also lets the numbering below start at 1.
    check(pu->Clear(), "ISiteParams.Clear");
    const comrt::ComPtr<ISiteParams> bond = sitesOf(Bond, *app);
    // Number of the next pick-up site: its alias is a and its index in the list is a - 1. This
    // holds because the list was just emptied, addPUSite appends, and a grows only after a site
    // has been completed.
    int32_t a = 1;
    const int32_t bondCount = siteCount(*bond);
    for (int32_t b = 0; b < bondCount; ++b) {
        const comrt::ComPtr<ISiteParameter> bondSite = siteAt(*bond, b);
        if (!bondSite) throw objectNotSet("ISiteParams.Item");
        comrt::ComPtr<IMC> mc;
        check(bonder().getMultiCellByName(bstr(siteName(*bondSite)).get(), mc.put()), "IBonder.getMultiCellByName");
        // A bond site without its multi cell ends the rebuild; the sites made so far stay.
        if (!mc) return;
        const comrt::ComPtr<ISiteParams> cells = cellSitesOf(*mc);
        const int32_t cellCount = siteCount(*cells);
        for (int32_t c = 0; c < cellCount; ++c) {
            const comrt::ComPtr<ISiteParameter> cellSite = siteAt(*cells, c);
            if (!cellSite) throw objectNotSet("ISiteParams.Item");
            comrt::ComPtr<ISC> sc;
            check(bonder().getSingleCellByName(bstr(siteName(*cellSite)).get(), sc.put()),
                  "IBonder.getSingleCellByName");
            // Unlike a missing multi cell, which ends the rebuild quietly, a missing single cell
            // or die is raised as an error and reaches the caller, as nothing is trapped in this
            // function.
            if (!sc) throw objectNotSet("IBonder.getSingleCellByName");
            comrt::ComPtr<ISiteParams> dice;
            check(sc->get_SitesList(dice.put()), "ISC.SitesList");
            if (!dice) throw objectNotSet("ISC.SitesList");
            const int32_t dieCount = siteCount(*dice);
            for (int32_t d = 0; d < dieCount; ++d) {
                const comrt::ComPtr<ISiteParameter> dieSite = siteAt(*dice, d);
                if (!dieSite) throw objectNotSet("ISiteParams.Item");
                comrt::ComPtr<IDie> die;
                check(bonder().getDieByName(bstr(siteName(*dieSite)).get(), die.put()), "IBonder.getDieByName");
                if (!die) throw objectNotSet("IBonder.getDieByName");
                comrt::Bstr dieName;
                check(die->get_Name(dieName.put()), "IDie.Name");
                // The pick-up list itself serves as the record of dies already met. For the dies
                // A, B, A the first two become sites "1" and "2", and the third is skipped without
                // using up a number.
                bool known = false;
                const int32_t puCount = siteCount(*pu);
                for (int32_t i = 0; i < puCount && !known; ++i)
                    if (const auto s = siteAt(*pu, i)) known = siteName(*s) == text(dieName);
                if (known) continue;
                check(app->addPUSite(dieName.get()), "IApplication.addPUSite");
                const comrt::ComPtr<ISiteParameter> s = siteAt(*pu, a - 1);
                if (!s) throw objectNotSet("ISiteParams.Item");
                comrt::Bstr carrierType;
                check(die->get_CarrierType(carrierType.put()), "IDie.CarrierType");
                check(s->put_alias(bstr(QString::number(a)).get()), "ISiteParameter.alias");
                check(s->put_devType(carrierType.get()), "ISiteParameter.devType");
                // The bond side says which die is needed but not where it is picked up, so the
                // position starts at zero and the site stays disabled.
                check(s->put_X(0), "ISiteParameter.X");
                check(s->put_Y(0), "ISiteParameter.Y");
                check(s->put_Z(0), "ISiteParameter.Z");
                check(s->put_T(0), "ISiteParameter.T");
                setEnabled(*s, false);
                ++a;
            }
        }
    }
}

int32_t NewBondSiteRows()
{
    return pendingRows(Bond);
}
int32_t NewPUSiteRows()
{
    return pendingRows(PickUp);
}
int32_t NewSinterSiteRows()
{
    return pendingRows(Sinter);
}

}  // namespace mdlFGApp

}  // namespace telvaro
