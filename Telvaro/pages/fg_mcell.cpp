/*
 * Runs the multi cell page of the programming screen around one module object that holds the
 * edited multi cell, its listeners and the grid commanders. InitMCPage connects them to the
 * screen, LoadMC fetches a multi cell and binds its lists, and ShowMC draws them. New sites take
 * two steps: AddMCSiteRow puts a pending row into the sites grid, and CommitNewMCSites turns the
 * pending rows into server sites, oldest first. Until then a new site exists in the grid alone, so
 * a refill from the server's list drops it.
 */
#include "pages/fg_mcell.h"

#include "config/fg_listener.h"
#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_parameter.h"
#include "grids/param_grid_fill.h"
#include "pages/page_kit.h"
#include "pages/page_module.h"
#include "pages/sc_dlg_listener.h"
#include "pages/sites_fg_listener.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QLabel>
#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace telvaro {

namespace {

using namespace pagekit;

const QStringList kParamTitles = {QStringLiteral("Parameter Group"), QStringLiteral("Parameter Name"),
                                  QStringLiteral("Value"), QStringLiteral("Units")};
// One width for each title in kParamTitles. The 0 hides the group column, as on the die page.
const std::vector<uint8_t> kParamWidths = {0, 30, 12, 8};
// The order must match the kCol constants below, because commitOldestRow reads the cells by those
// numbers.
const QStringList kSiteTitles = {QStringLiteral("Site Name"), QStringLiteral("Single Cell Name"), QStringLiteral("X"),
                                 QStringLiteral("Y"),         QStringLiteral("Z"),                QStringLiteral("T"),
                                 QStringLiteral("Is Enabled")};
// Seven widths for the seven site titles; a new column has to be added to both lists.
const std::vector<uint8_t> kSiteWidths = {10, 15, 10, 10, 10, 10, 10};

// ctlMCellFG indexes, the page's select dialog and caption, the site panel's list kind.
constexpr int32_t kParamGrid = 0;
constexpr int32_t kSitesGrid = 1;
constexpr int32_t kVisionGrid = 2;
// Picks both the select dialog and the caption label of this page.
constexpr int32_t kMCellPanel = 2;
constexpr int32_t kMCellSites = int32_t(SiteListMode::MultiCellSites);

// Sites grid columns (the row layout of AddSiteRow).
constexpr int32_t kColAlias = 0, kColCell = 1, kColX = 2, kColY = 3, kColZ = 4, kColT = 5, kColEnabled = 6;

// Message-box style 65: OK and Cancel with the information icon.
constexpr int32_t kOkCancelInformation = 65;
constexpr int32_t kMaxNewRows = std::numeric_limits<int16_t>::max();
constexpr int32_t kAnswerOk = 1;

// All state of the page. The grids are given the plain addresses of the two listener members, so
// the object must neither move nor go away while the grids are in use.
struct MCellModule {
    MCellModule()
    {
        panelListener = std::make_shared<CSelCreatDlgListener>();
        SitesPageHooks hooks;
        // Lets the sites listener have the pending rows committed without knowing this module.
        hooks.commitNewSites = [] { return mdlFGMCell::CommitNewMCSites(); };
        sitesListener.SetPageHooks(std::move(hooks));
    }
    // Empty until LoadMC succeeds; creating a multi cell does not set it.
    comrt::ComPtr<IMC> edited;
    std::shared_ptr<CSelCreatDlgListener> panelListener;
    CSitesFGListener sitesListener;
    CFGListener paramListener;
    grids::CFlexGridCommander paramCommander;
    grids::CFlexGridCommander sitesCommander;
    grids::CFlexGridCommander visionCommander;
    // Optional source for the place of a new row. While it is unset, lastPlace is used.
    std::function<int32_t()> insertPlace;
    int32_t lastPlace = kSiteAppend;
};

// The object is not deleted, so no destructor releases the server's objects at program exit.
// dropServerObjects is there to let them go earlier.
MCellModule& module()
{
    static MCellModule* m = new MCellModule;  // lives for the program's run
    return *m;
}

grids::ctlFlexGrid& grid(int32_t index)
{
    grids::ctlFlexGrid* g = screen().GetMCellFlexGrid(index);
    if (!g) throw objectNotSet("ctlMCellFG");
    return *g;
}

SelectDlg& panel()
{
    SelectDlgForm* form = screen().GetSelCreateDialog(kMCellPanel);
    if (!form) throw objectNotSet("SelCreateObj");
    return form->dlg();
}

// For steps that cannot go on without a multi cell. Where having none is a normal case, as in
// fillSitesGrid or SaveMC, module().edited is tested directly.
IMC& edited()
{
    if (!module().edited) throw objectNotSet("EditedMC");
    return *module().edited;
}

// Asks the multi cell for its list on each call and throws when there is none, so callers use the
// result untested. The reference returned is the caller's own.
comrt::ComPtr<ISiteParams> sitesOf(IMC& mc)
{
    comrt::ComPtr<ISiteParams> sites;
    check(mc.get_SitesList(sites.put()), "IMC.SitesList");
    if (!sites) throw objectNotSet("IMC.SitesList");
    return sites;
}

comrt::ComPtr<IParams> generalList(IMC& mc)
{
    comrt::ComPtr<IParams> list;
    check(mc.get_GeneralParList(list.put()), "IMC.GeneralParList");
    if (!list) throw objectNotSet("IMC.GeneralParList");
    return list;
}

// A Boolean property of a server object.
template <class T>
bool flag(T& object, HRESULT (T::*get)(VARIANT_BOOL*), const char* call)
{
    // Any value but VARIANT_FALSE counts as true, since VARIANT_TRUE is -1 and not 1.
    VARIANT_BOOL value = VARIANT_FALSE;
    check((object.*get)(&value), call);
    return value != VARIANT_FALSE;
}

// The first site of the list whose alias is exactly alias, or empty.
comrt::ComPtr<ISiteParameter> siteByAlias(ISiteParams& sites, const QString& alias)
{
    // Goes through the list by index and passes over empty entries. The comparison is
    // case-sensitive, so "a1" does not find "A1".
    const int32_t count = siteCount(sites);
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<ISiteParameter> site = siteAt(sites, i);
        if (site && aliasOf(*site) == alias) return site;
    }
    return {};
}

// A number cell of a new site row; a text that is no number ends the commit.
double cellNumber(const QString& cell)
{
    bool ok = false;
    // The form with a decimal point is tried first and the user's locale second. "1.500" is
    // therefore 1.5 even where the point groups thousands, and "1,5" is still read under a locale
    // with a decimal comma.
    double value = cell.trimmed().toDouble(&ok);
    if (!ok) value = QLocale().toDouble(cell.trimmed(), &ok);
    // "nan" and "inf" are accepted by the conversion, so they are turned away here before they can
    // become a coordinate. An empty cell fails the conversion itself.
    if (!ok || !std::isfinite(value))
        throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("mdlFGMCell.CommitNewMCSites"));
    return value;
}

// Rebuilds the grid from the server's list alone, which drops pending rows, and then puts the
// selection back near where it was. Without an edited multi cell the grid stays cleared.
void fillSitesGrid()
{
    MCellModule& m = module();
    grids::ctlFlexGrid& control = grid(kSitesGrid);
    grids::FlexGridModel& fg = control.FlexGrid();
    // Has to be read before ClearAll, which takes away the rows it refers to.
    int32_t row = fg.Row();
    m.sitesCommander.ClearAll();
    if (!m.edited) return;
    const comrt::ComPtr<ISiteParams> sites = sitesOf(*m.edited);
    const int32_t count = siteCount(*sites);
    for (int32_t i = 0; i < count; ++i) {
        const comrt::ComPtr<ISiteParameter> site = siteAt(*sites, i);
        grids::AddSiteRow(m.sitesCommander, site.get(), false);
    }
    // With fewer than two rows there is only the title row and nothing to select.
    if (fg.Rows() < 2) return;
    // Keeps the selection on a site row. If row 5 was selected and three sites remain, Rows() is 4
    // and row 3 is taken; a selection on title row 0 moves to row 1.
    if (row > fg.Rows() - 1) row = fg.Rows() - 1;
    if (row < 1) row = 1;
    fg.setCol(0);
    fg.setRow(row);
    control.SelectFirst(row);
}

// A new empty site row at the place given (not a site panel's request). The pending rows
// are counted in 16 bits: one more past 32767 is an overflow.
void addSiteRow(int32_t place)
{
    if (mdlFGMCell::NewMCSiteRows() >= kMaxNewRows)
        throw RuntimeError(6, QStringLiteral("Overflow"), QStringLiteral("mdlFGMCell.AddMCSiteRow"));
    // Each pending row gets a group of its own. pendingGridRows relies on this: it takes the
    // newest groups as the pending rows and reads only the first parameter of each.
    auto row = module().sitesCommander.AddGroup(QString())->AddParameter(place);
    // X, Y, Z and T start as text that cellNumber accepts, so untouched coordinates commit as 0.
    // Alias and single cell stay blank, and a blank single cell makes the commit refuse the row.
    for (int32_t c = kColX; c <= kColT; ++c) row->SetValue(c, QStringLiteral("0.0"));
    row->SetValue(kColEnabled, QString::fromUtf8(kSiteEnabled));
}

// Asked again at commit time, so with a source set the answer can differ from the place the row
// was added at.
int32_t insertPlace()
{
    MCellModule& m = module();
    return m.insertPlace ? m.insertPlace() : m.lastPlace;
}

// The grid rows of the pending rows, oldest first: the last `pending` groups of the
// commander in creation order. A row keeps the number it was added at, so each later row
// inserted at or above it moves it down by one.
std::vector<int32_t> pendingGridRows(int32_t pending)
{
    grids::CFlexGridCommander& commander = module().sitesCommander;
    std::vector<int32_t> rows;
    // Group numbers start at 1. With 5 groups and 2 pending rows, groups 4 and 5 are visited.
    for (int32_t g = commander.GroupsCount() - pending + 1; g <= commander.GroupsCount(); ++g) {
        const auto group = commander.GetGroupByIndex(g);
        const auto parameter = group ? group->GetParameter(1) : nullptr;
        if (!parameter) throw objectNotSet("CFlexGridGroup.GetParameter");
        const int32_t row = parameter->GetParameterRow();
        // If the first row was added at 3 and the second at 2, the first has moved down to 4, and
        // the result is 4, 2. Without this step the cells of the wrong grid row would be read.
        for (int32_t& earlier : rows)
            if (row <= earlier) ++earlier;
        rows.push_back(row);
    }
    return rows;
}

// Turns the oldest pending row into a site; empty (and refused set) when it names no single
// cell.
comrt::ComPtr<ISiteParameter> commitOldestRow(grids::FlexGridModel& fg, ISiteParams& sites, int32_t pending,
                                              bool& refused)
{
    // Only the first entry is committed; the others are needed to work out its place in the site
    // list. A refusal or an unreadable number happens before the server's list is changed.
    const std::vector<int32_t> rows = pendingGridRows(pending);
    const int32_t gridRow = rows.front();
    const auto cellText = [&](int32_t col) { return QString::fromStdString(fg.TextMatrix(gridRow, col)); };
    const QString cell = cellText(kColCell);
    if (cell.isEmpty()) {
        dialogs().message(QString::fromUtf8(kSCellNotDefinedText), MsgButtons::OkOnly,
                          QString::fromUtf8(kSCellNotDefinedTitle), MsgIcon::Critical);
        refused = true;
        return {};
    }
    // The row's place in the site list: the rows above it less the pending rows among them.
    int32_t position = gridRow - 1;
    // With this row at grid row 4 and another pending row at 2, the position is 3 less 1, thus 2:
    // rows 1 and 3 hold sites 0 and 1. The loop starts at 1 to leave out the row itself.
    for (size_t k = 1; k < rows.size(); ++k)
        if (rows[k] < gridRow) --position;

    // All four numbers are read before a site is added, so a mistyped one does not leave a
    // half-filled site behind.
    const double x = cellNumber(cellText(kColX));
    const double y = cellNumber(cellText(kColY));
    const double z = cellNumber(cellText(kColZ));
    const double t = cellNumber(cellText(kColT));

    // The count before the change decides the call and serves as the check after it. addSite takes
    // the first site of an empty list, and also a row inserted after the last one: with 3 sites
    // and position 3. Other rows go in by position.
    const int32_t count = siteCount(sites);
    if (count == 0 || (insertPlace() == kSiteInsertAfter && count == position))
        check(edited().addSite(bstr(cell).get()), "IMC.addSite");
    else
        check(sites.InsertPar(bstr(cell).get(), position), "ISiteParams.InsertPar");
    // If the list had not grown by exactly one, the entry at position could be an older site, and
    // the lines below would overwrite its values.
    if (siteCount(sites) != count + 1)
        throw RuntimeError(5, QStringLiteral("The site could not be added"),
                           QStringLiteral("mdlFGMCell.CommitNewMCSites"));

    const comrt::ComPtr<ISiteParameter> site = siteAt(sites, position);
    if (!site) throw objectNotSet("ISiteParams.Item");
    IUnitConverter& units = unitConverter();
    const auto length = [&](double value) {
        double system = value;
        // The grid shows lengths in the user's units while the server keeps its own, so X, Y and Z
        // are converted. T is stored as typed.
        check(units.GUI2System(PAR_LEN_UNIT, value, &system), "IUnitConverter.GUI2System");
        return system;
    };
    check(site->put_alias(bstr(cellText(kColAlias)).get()), "ISiteParameter.alias");
    check(site->put_X(length(x)), "ISiteParameter.X");
    check(site->put_Y(length(y)), "ISiteParameter.Y");
    check(site->put_Z(length(z)), "ISiteParameter.Z");
    check(site->put_T(t), "ISiteParameter.T");
    // Any text other than the exact enabled word stores the site as disabled.
    const bool enabled = cellText(kColEnabled) == QString::fromUtf8(kSiteEnabled);
    check(site->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
    return site;
}

// Hands the page's commands on to mdlFGMCell and keeps no state itself.
class MCellPage final : public PageModule {
public:
    void InitPage() override { mdlFGMCell::InitMCPage(); }
    void CreateObject(const QString& name) override { mdlFGMCell::CreateMC(name); }
    void CreateObjectFrom(const QString& source, const QString& name) override
    {
        mdlFGMCell::CreateMCFrom(source, name);
    }
    void LoadObject(const QString& name) override { mdlFGMCell::LoadMC(name); }
    void ReloadObject(const QString& name) override { mdlFGMCell::ReloadMC(name); }
    void RemoveObject(const QString& name, bool& cancel) override { mdlFGMCell::RemoveMC(name, cancel); }
    // Passes on SaveMC's answer, so the caller learns when a save was refused or failed.
    bool SaveObject(const QString& name) override { return mdlFGMCell::SaveMC(name); }
};

}  // namespace

namespace mdlFGMCell {

// An empty function takes the source away again, and lastPlace is used once more.
void setInsertPlaceSource(std::function<int32_t()> source)
{
    module().insertPlace = std::move(source);
}

// Ties commanders and listeners to the screen's three grids and connects the select dialog. It has
// to run before LoadMC, whose drawing goes through these commanders.
void InitMCPage()
{
    trapErrors("InitMCPage", [] {
        MCellModule& m = module();
        grids::ctlFlexGrid& sites = grid(kSitesGrid);
        // A set-up starts every grid empty: groups of an earlier set-up are dropped.
        m.sitesCommander.Init(sites, kSiteTitles, kSiteWidths, 0, 1);
        m.sitesCommander.ClearAll();
        sites.SelectionEnabled(true);
        // The grid keeps a plain pointer to a member of the module, which stays valid because the
        // module lives as long as the program.
        sites.InitListener(&m.sitesListener);
        sites.FlexGrid().setMergeCells(0);
        sites.FlexGrid().setFixedCols(0);
        m.sitesCommander.FixedCollsEnable(false);
        // Tells the listener, which has more than one site list mode, that its rows are multi cell
        // sites.
        m.sitesListener.SetSiteType(SiteListMode::MultiCellSites);

        grids::ctlFlexGrid& params = grid(kParamGrid);
        params.InitListener(&m.paramListener);
        m.paramCommander.Init(params, kParamTitles, kParamWidths, 1, 1);
        m.paramCommander.ClearAll();

        // The vision panel binds its own listener to this grid once it is there.
        m.visionCommander.Init(grid(kVisionGrid), kParamTitles, kParamWidths, 1, 1);
        m.visionCommander.ClearAll();

        int32_t kind = int32_t(SelCreateObjectType::MultiCell);
        m.panelListener->SetObjectType(kind);
        panel().InitListener(m.panelListener);
        FillMCSelectOptions();
    });
}

// Returns a counted reference, empty when no multi cell is edited.
comrt::ComPtr<IMC> GetEditedMC()
{
    return module().edited;
}

QStringList GetMCNames()
{
    QStringList names;
    trapErrors("GetMCNames", [&] {
        int32_t count = 0;
        check(bonder().get_MCNumber(&count), "IBonder.MCNumber");
        // Names are gathered here first and handed over only when all were read. After a failure
        // the caller gets an empty list, not part of one.
        QStringList found;
        for (int32_t i = 0; i < count; ++i) {
            comrt::ComPtr<IMC> mc;
            check(bonder().getMultiCellByIndex(i, mc.put()), "IBonder.getMultiCellByIndex");
            if (!mc) throw objectNotSet("IBonder.getMultiCellByIndex");
            comrt::Bstr name;
            check(mc->get_Name(name.put()), "IMC.Name");
            found << text(name);
        }
        names = found;
    });
    return names;
}

// Does not trap a missing dialog; in InitMCPage the surrounding trapErrors catches it.
void FillMCSelectOptions()
{
    panel().SetSelectOptions(GetMCNames());
}

// Doubles each "&" in the caller's own string, so callers pass a copy: ShowMC's "A&B" becomes
// "A&&B" in caption while its name stays as it was. Failures reach the caller.
void ShowMCCaption(QString& name)
{
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QLabel* caption = screen().GetObjNameCntr(kMCellPanel);
    if (!caption) throw objectNotSet("CurrentObjName");
    caption->setText(name);
    // Sized to its text and centred again, as the screen places it.
    caption->adjustSize();
    // The label must have its new size by now, because its width goes into the sum: in a frame 200
    // wide, a label 80 wide moves to x 60. Its height in the frame stays.
    if (QWidget* frame = caption->parentWidget())
        caption->move((frame->width() - caption->width()) / 2, caption->y());
}

// Adds the multi cell at the server, clears the sites grid and offers the name in the dialog. The
// edited multi cell is not changed; LoadMC does that when the name is loaded.
void CreateMC(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("CreateMC", [&] {
        check(bonder().addNewMultiCell(bstr(name).get()), "IBonder.addNewMultiCell");
        module().sitesCommander.ClearData();
        panel().AddSelectOption(name);
    });
}

// Like CreateMC, but the server copies an existing multi cell. Nothing happens unless both names
// are filled.
void CreateMCFrom(const QString& source, const QString& name)
{
    if (source.isEmpty() || name.isEmpty()) return;
    trapErrors("CreateMCFrom", [&] {
        check(bonder().crateMultiCellFrom(bstr(source).get(), bstr(name).get()), "IBonder.crateMultiCellFrom");
        module().sitesCommander.ClearData();
        panel().AddSelectOption(name);
    });
}

void RemoveMC(const QString& name, bool& cancel)
{
    if (name.isEmpty()) return;
    trapErrors("RemoveMC", [&] {
        MCellModule& m = module();
        m.paramCommander.ClearData();
        m.sitesCommander.ClearAll();
        QString empty;
        ShowMCCaption(empty);
        comrt::Bstr applications;
        VARIANT_BOOL found = VARIANT_FALSE;
        check(bonder().applicationsContainingMC(bstr(name).get(), applications.put(), &found),
              "IBonder.applicationsContainingMC");
        if (found != VARIANT_FALSE) {
            const QString question = QStringLiteral("The multi cell ") + name +
                                     QStringLiteral(" is used by applications: ") + text(applications) +
                                     QStringLiteral(". Press 'OK' to remove the multi cell along with ") +
                                     QStringLiteral("all its references, press 'Cancel' to abort deletion.");
            auto* owner = dynamic_cast<QWidget*>(programmingScreen());
            // Only OK goes on; any other answer counts as Cancel.
            if (ShowMessage(question, kOkCancelInformation, QString(), owner) != kAnswerOk) {
                cancel = true;
                return;
            }
        }
        // The page gives up its own reference before the server is told to remove the multi cell.
        m.edited = {};
        check(bonder().removeMC(bstr(name).get()), "IBonder.removeMC");
    });
}

// Saves the edited multi cell whatever name is passed. The result is true only after the server's
// Save has succeeded; no multi cell, sites that are not ready or a failed call all give false.
bool SaveMC(const QString&)
{
    MCellModule& m = module();
    if (!m.edited) return false;
    bool saved = false;
    trapErrors("SaveMC", [&] {
        // Checks the rows as they stand in the grid before the server is asked to save. If they
        // are not ready, the user gets a message and nothing is stored.
        if (!m.sitesListener.ReadyToSave(grid(kSitesGrid).FlexGrid())) {
            dialogs().message(QString::fromUtf8(kSiteNamesEmptyText));
            return;
        }
        check(m.edited->Save(), "IMC.Save");
        saved = true;
    });
    return saved;
}

// Refreshes the server's object first, then loads it again by name, which also binds fresh lists
// to the listeners.
void ReloadMC(const QString& name)
{
    MCellModule& m = module();
    if (!m.edited) return;
    QString reloaded = name;
    bool refreshed = false;
    trapErrors("ReloadMC", [&] {
        check(m.edited->Refresh(), "IMC.Refresh");
        // Without a name the multi cell reloads under its own, since LoadMC would return at once
        // for an empty one.
        if (reloaded.isEmpty()) {
            comrt::Bstr own;
            check(m.edited->get_Name(own.put()), "IMC.Name");
            reloaded = text(own);
        }
        refreshed = true;
    });
    // Stands outside the trapped block so that a failed refresh, already shown to the user, is not
    // followed by a load. LoadMC traps its own failures.
    if (refreshed) LoadMC(reloaded);
}

void LoadMC(const QString& name)
{
    if (name.isEmpty()) return;
    bool loaded = false;
    trapErrors("LoadMC", [&] {
        MCellModule& m = module();
        // Dropped before the lookup, so a failure leaves no edited multi cell instead of the
        // earlier one.
        m.edited = {};
        check(bonder().getMultiCellByName(bstr(name).get(), m.edited.put()), "IBonder.getMultiCellByName");
        if (!m.edited) throw objectNotSet("IMC.GeneralParList");
        // Both listeners get the new lists before ShowMC draws the rows, so they do not stay on
        // the earlier multi cell once the new one is visible.
        m.paramListener.SetParamList(generalList(*m.edited).get());
        m.sitesListener.SetSitesList(m.edited.get(), sitesOf(*m.edited).get());
        loaded = true;
    });
    if (loaded) ShowMC(name);
}

// Draws caption, parameters and sites of the edited multi cell; name only feeds the caption.
// Without an edited multi cell, edited() throws and the error is shown.
void ShowMC(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors("ShowMC", [&] {
        MCellModule& m = module();
        QString caption = name;
        ShowMCCaption(caption);
        grids::FillParamGrid(generalList(edited()).get(), m.paramCommander, QString(), false, -1);
        FillMCSitesGrid();
    });
}

void FillMCSitesGrid()
{
    trapErrors("FillMCSitesGrid", [] { fillSitesGrid(); });
}

void RefreshMCSites()
{
    FillMCSitesGrid();
}

void AddMCSiteRow(int32_t place)
{
    // Kept even if adding the row fails. commitOldestRow later reads it through insertPlace to
    // choose between addSite and InsertPar.
    module().lastPlace = place;
    trapErrors("AddMCSiteRow", [&] { addSiteRow(place); });
}

// Returns false when a pending row names no single cell. Rows committed before it are sites by
// then, while that row and the later ones stay pending in the grid.
bool CommitNewMCSites()
{
    bool result = true;
    trapErrors("CommitNewMCSites", [&] {
        MCellModule& m = module();
        grids::FlexGridModel& fg = grid(kSitesGrid).FlexGrid();
        // Nothing pending is a normal case and leaves early, even when no multi cell is edited.
        // Only when rows are waiting does edited() insist on one.
        if (PendingSiteRows(fg, m.edited ? sitesOf(*m.edited).get() : nullptr) == 0) return;
        const comrt::ComPtr<ISiteParams> sites = sitesOf(edited());
        comrt::ComPtr<ISiteParameter> last;
        // Each pass commits one row and changes the server's list, so the number of pending rows
        // is worked out again from grid and list.
        for (int32_t pending = PendingSiteRows(fg, sites.get()); pending > 0;
             pending = PendingSiteRows(fg, sites.get())) {
            bool refused = false;
            comrt::ComPtr<ISiteParameter> site = commitOldestRow(fg, *sites, pending, refused);
            if (refused) {
                result = false;
                return;
            }
            last = site;
        }
        if (!last) return;
        // The last committed site decides whether the panel's teach button is enabled: the site
        // must be enabled, and both alignment and reference point taught.
        ctlTeachSiteNew* sitePanel = screen().GetTeachSiteCntrl(kMCellSites);
        if (!sitePanel) return;
        bool allowed = flag(*last, &ISiteParameter::get_Enabled, "ISiteParameter.Enabled");
        if (allowed) {
            allowed = flag(*m.edited, &IMC::get_AlignTaught, "IMC.AlignTaught");
            // allowed stands on the right of && so that the reference point is read even when the
            // alignment is not taught, and a failing call still shows.
            allowed = flag(*m.edited, &IMC::get_RefPointTaught, "IMC.RefPointTaught") && allowed;
        }
        sitePanel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, allowed);
    });
    return result;
}

// Aliases that match no site are passed over. The grid is refilled once at the end, which drops
// pending rows; failures before that reach the caller.
void SetMCSitesCellName(const QString& aliases, const QString& cellName)
{
    const comrt::ComPtr<ISiteParams> sites = sitesOf(edited());
    for (const QString& alias : aliasParts(aliases))
        if (const comrt::ComPtr<ISiteParameter> site = siteByAlias(*sites, alias))
            check(site->put_Name(bstr(cellName).get()), "ISiteParameter.Name");
    FillMCSitesGrid();
}

// Finds the sites as SetMCSitesCellName does and refills the grid once after the last change.
void SetMCSitesEnabled(const QString& aliases, bool enabled)
{
    const comrt::ComPtr<ISiteParams> sites = sitesOf(edited());
    for (const QString& alias : aliasParts(aliases))
        if (const comrt::ComPtr<ISiteParameter> site = siteByAlias(*sites, alias))
            check(site->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
    FillMCSitesGrid();
}

// Turns each site's own state around, so on, off, on becomes off, on, off. Empty list entries are
// skipped.
void InvertMCSites()
{
    const comrt::ComPtr<ISiteParams> sites = sitesOf(edited());
    const int32_t count = siteCount(*sites);
    for (int32_t i = 0; i < count; ++i) {
        const comrt::ComPtr<ISiteParameter> site = siteAt(*sites, i);
        if (!site) continue;
        const bool enabled = flag(*site, &ISiteParameter::get_Enabled, "ISiteParameter.Enabled");
        check(site->put_Enabled(enabled ? VARIANT_FALSE : VARIANT_TRUE), "ISiteParameter.Enabled");
    }
    FillMCSitesGrid();
}

// An alias may belong to several sites. They are counted first and removed in as many rounds, with
// the grid rebuilt after each so that it keeps step with the list.
void RemoveSelectedMCSites(const QString& aliases)
{
    trapErrors("RemoveSelectedMCSites", [&] {
        const comrt::ComPtr<ISiteParams> sites = sitesOf(edited());
        grids::ctlFlexGrid& control = grid(kSitesGrid);
        for (const QString& alias : aliasParts(aliases)) {
            int32_t matches = 0;
            const int32_t count = siteCount(*sites);
            for (int32_t i = 0; i < count; ++i)
                if (const auto site = siteAt(*sites, i); site && aliasOf(*site) == alias) ++matches;
            for (; matches > 0; --matches) {
                control.ChangeData();
                // The refill drops the pending rows; one empty row takes their place.
                const bool pending = PendingSiteRows(control.FlexGrid(), sites.get()) > 0;
                // Saved with the next save, as every other edit; Undo brings the site back.
                check(sites->RemoveByAlias(bstr(alias).get()), "ISiteParams.RemoveByAlias");
                fillSitesGrid();
                // Calls addSiteRow directly, so lastPlace keeps the value from the user's last
                // request.
                if (pending) addSiteRow(kSiteInsertAfter);
            }
        }
        if (ctlTeachSiteNew* sitePanel = screen().GetTeachSiteCntrl(kMCellSites)) {
            const int32_t rows = control.FlexGrid().Rows();
            // Add is enabled only when each grid row has its site, for example 4 rows with the
            // title and 3 sites, or when only the title row is left. A pending row keeps it
            // disabled.
            sitePanel->SetButtonEnabled(kSiteButtonAdd, rows - 1 == siteCount(*sites) || rows == 1);
        }
    });
}

// Re-reads the sites from the server before drawing them. Pending rows vanish too, as they were
// never in that list.
void UndoMCSites()
{
    trapErrors("UndoMCSites", [] {
        check(sitesOf(edited())->Refresh(), "ISiteParams.Refresh");
        fillSitesGrid();
    });
}

// A missing screen or grid counts as no pending rows and does not throw, unlike access through
// grid().
int32_t NewMCSiteRows()
{
    IProgrammingScreen* s = programmingScreen();
    grids::ctlFlexGrid* g = s ? s->GetMCellFlexGrid(kSitesGrid) : nullptr;
    if (!g) return 0;
    MCellModule& m = module();
    return PendingSiteRows(g->FlexGrid(), m.edited ? sitesOf(*m.edited).get() : nullptr);
}

// Lets go of the multi cell and hands null lists to both listeners. Grids and commanders are left
// as they are, and the page can load again afterwards.
void dropServerObjects()
{
    MCellModule& m = module();
    m.edited = {};
    m.paramListener.SetParamList(nullptr);
    // The cast gives the null the type IMC*, so the call is clearly the one for a multi cell.
    m.sitesListener.SetSitesList(static_cast<IMC*>(nullptr), nullptr);
}

}  // namespace mdlFGMCell

void installMCellPage()
{
    pagePlaces().install(SelCreateObjectType::MultiCell, std::make_shared<MCellPage>());
}

}  // namespace telvaro
