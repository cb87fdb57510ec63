/*
 * Runs a page of the programming screen that edits one object and its list of sites through a
 * parameter grid and a sites grid. Set-up binds the screen's controls into one Bindings block,
 * through which the later steps reach the grids and their listeners, so loading or editing before
 * set-up stops with error 91. Loading fetches the object, hands its lists to the listeners and
 * then fills both grids. New sites start as marked grid rows, which CommitNewSites turns into
 * server sites, oldest first. FillSitesGrid rebuilds the sites grid from the server list and so
 * drops rows not yet committed.
 */
#include "pages/site_page.h"

#include "config/fg_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_parameter.h"
#include "grids/param_grid_fill.h"
#include "pages/sc_dlg_listener.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace telvaro {

namespace {

// The removal question: OK and Cancel with the information icon; its answer Cancel.
constexpr uint32_t kOkCancelInformation = 65;
constexpr int32_t kAnswerCancel = 2;

const QStringList kParamTitles = {"Parameter Group", "Parameter Name", "Value", "Units"};
const std::vector<uint8_t> kParamWidths = {0, 30, 12, 8};

constexpr int32_t kMaxNewRows = std::numeric_limits<int16_t>::max();

QString fromBstr(const comrt::Bstr& text)
{
    return QString::fromStdString(text.utf8());
}

}  // namespace

// Takes "1,5" and "1.5" alike, whatever the locale, since from_chars knows only the point.
// Thousands separators fail: "1,234.5" becomes "1.234.5", parsing stops at the second point and
// the result is nullopt.
std::optional<double> siteNumber(const QString& text)
{
    std::string s = text.trimmed().toStdString();
    for (char& c : s)
        if (c == ',') c = '.';
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over; a lone "+"
    // leaves nothing to parse and fails.
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    // The whole text must be used up, so "12mm" is refused; isfinite turns away "inf" and "nan",
    // which from_chars would accept.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Gives null, not an error, for an item that is no dispatch object or lacks the ISiteParameter
// interface, so callers test the result before using it.
comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i)
{
    comrt::ComPtr<ISiteParameter> site;
    comrt::Variant item;
    check(sites->Item(i, item.get()), "ISiteParams.Item");
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
        (void)item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
    return site;
}

int32_t siteCount(ISiteParams* sites)
{
    int32_t n = 0;
    check(sites->Count(&n), "ISiteParams.Count");
    return n;
}

QString siteAlias(ISiteParameter* site)
{
    comrt::Bstr alias;
    check(site->get_alias(alias.put()), "ISiteParameter.alias");
    return fromBstr(alias);
}

// The page's bindings to the controls of one programming screen.
struct SitePage::Bindings {
    IProgrammingScreen* screen = nullptr;
    // QPointers turn null by themselves when the screen deletes its controls, so a deleted grid
    // reads as null in the accessors below.
    QPointer<grids::ctlFlexGrid> paramGrid;
    QPointer<grids::ctlFlexGrid> sitesGrid;
    QPointer<grids::ctlFlexGrid> visionGrid;
    const QObject* sitesGridObject = nullptr;  // the grid whose end ends these bindings
    grids::CFlexGridCommander paramCommander;
    grids::CFlexGridCommander sitesCommander;
    grids::CFlexGridCommander visionCommander;
    CFGListener paramListener;
    CSitesFGListener sitesListener;
    int32_t lastNewRowMark = 0;  // new rows carry increasing marks in their RowData
    // Set once the grid's own set-up has gone through; until then paramGrid() and sitesGrid()
    // return null, even with a control already bound.
    bool paramsReady = false;
    bool sitesReady = false;
};

SitePage::SitePage(Layout layout) : m_layout(std::move(layout)) {}

SitePage::~SitePage() = default;

void SitePage::notSetUp(const char* procedure) const
{
    throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                       QString::fromUtf8(procedure));
}

IProgrammingScreen& SitePage::screen(const char* procedure) const
{
    IProgrammingScreen* s = programmingScreen();
    if (!s) notSetUp(procedure);
    return *s;
}

SelectDlgForm* SitePage::selectDialog(const char* procedure) const
{
    SelectDlgForm* dlg = screen(procedure).GetSelCreateDialog(m_layout.page);
    if (!dlg) notSetUp(procedure);
    return dlg;
}

grids::ctlFlexGrid* SitePage::paramGrid() const
{
    return m_bind && m_bind->paramsReady ? m_bind->paramGrid.data() : nullptr;
}

grids::ctlFlexGrid* SitePage::sitesGrid() const
{
    return m_bind && m_bind->sitesReady ? m_bind->sitesGrid.data() : nullptr;
}

CSitesFGListener& SitePage::sitesListener()
{
    if (!m_bind) notSetUp(m_layout.names.initSites);
    return m_bind->sitesListener;
}

grids::ctlFlexGrid& SitePage::boundSitesGrid(const char* procedure) const
{
    grids::ctlFlexGrid* grid = sitesGrid();
    if (!grid) notSetUp(procedure);
    return *grid;
}

grids::CFlexGridCommander& SitePage::sitesCommander(const char* procedure) const
{
    // Called for its check alone: it throws when the bindings or the grid are missing, which makes
    // the dereference of m_bind below valid.
    boundSitesGrid(procedure);
    return m_bind->sitesCommander;
}

int32_t SitePage::PendingRows() const
{
    grids::ctlFlexGrid* grid = sitesGrid();
    return grid && hasObject() ? PendingSiteRows(grid->FlexGrid(), sitesList().get()) : 0;
}

ctlTeachSiteNew* SitePage::sitePanel() const
{
    IProgrammingScreen* s = programmingScreen();
    return s ? s->GetTeachSiteCntrl(m_layout.siteKind) : nullptr;
}

// ---- Set-up

void SitePage::InitPage()
{
    // Each step traps its own errors, so a failed one does not stop the others. Both grid steps
    // call bindScreen, which lets them also run alone or in either order.
    InitParamsGrid();
    InitSelectDialog();
    InitSitesGrid();
    FillSelectOptions();
}

void SitePage::bindScreen(const char* procedure)
{
    IProgrammingScreen& s = screen(procedure);
    grids::ctlFlexGrid* sites = screenGrid(s, 1);
    if (!sites) notSetUp(procedure);
    // The grid is compared as well as the screen, because a new screen may come to lie at the
    // address of an old one. Unchanged bindings are kept, so InitSitesGrid does not throw away
    // what InitParamsGrid has just bound.
    if (m_bind && m_bind->screen == &s && m_bind->sitesGrid == sites) return;
    // A new screen: bindings of its own; they go (with the edited object) when it goes.
    m_bind = std::make_unique<Bindings>();
    m_bind->screen = &s;
    m_bind->sitesGrid = sites;
    m_bind->sitesGridObject = sites;
    QObject::connect(sites, &QObject::destroyed, [this](QObject* gone) {
        // Qt clears QPointers before it emits destroyed(), so sitesGrid is already null here and
        // the plain address serves for the comparison. A late signal from an earlier grid finds
        // another address and leaves the current bindings alone.
        if (m_bind && m_bind->sitesGridObject == gone) {
            m_bind.reset();
            dropObject();
        }
    });
}

void SitePage::InitParamsGrid()
{
    trapErrors(m_layout.names.initParams, [&] {
        bindScreen(m_layout.names.initParams);
        IProgrammingScreen& s = screen(m_layout.names.initParams);
        grids::ctlFlexGrid* grid = screenGrid(s, 0);
        if (!grid) notSetUp(m_layout.names.initParams);
        m_bind->paramGrid = grid;
        grid->InitListener(&m_bind->paramListener);
        m_bind->paramCommander.Init(*grid, kParamTitles, kParamWidths, 1, 1);
        m_bind->paramsReady = true;
        if (m_layout.visionGrid) {
            // The vision grid keeps its titles only until the vision panel binds its listener.
            if (grids::ctlFlexGrid* vision = screenGrid(s, 2)) {
                m_bind->visionGrid = vision;
                m_bind->visionCommander.Init(*vision, kParamTitles, kParamWidths, 1, 1);
            }
        }
    });
}

// The listener belongs to the page and not to the bindings, so it outlives a change of screen and
// can be attached to the new dialog.
void SitePage::InitSelectDialog()
{
    trapErrors(m_layout.names.initSelect, [&] {
        SelectDlgForm* dlg = selectDialog(m_layout.names.initSelect);
        // Made on first use; every set-up binds the same one again.
        if (!m_selectListener) m_selectListener = std::make_shared<CSelCreatDlgListener>();
        int32_t kind = m_layout.objectType;
        m_selectListener->SetObjectType(kind);
        dlg->InitListener(m_selectListener);
    });
}

void SitePage::InitSitesGrid()
{
    trapErrors(m_layout.names.initSites, [&] {
        bindScreen(m_layout.names.initSites);
        grids::ctlFlexGrid* grid = m_bind->sitesGrid.data();
        m_bind->sitesCommander.Init(*grid, m_layout.siteTitles, m_layout.siteWidths, 0, 1);
        grid->InitListener(&m_bind->sitesListener);
        grid->FlexGrid().setMergeCells(grids::flexMergeNever);
        grid->SelectionEnabled(true);
        grid->FlexGrid().setFixedCols(0);
        m_bind->sitesCommander.FixedCollsEnable(false);
        m_bind->sitesListener.SetSiteType(m_layout.siteKind);
        SitesPageHooks hooks;
        // The hook captures the page itself; the listener that keeps it is part of m_bind, which
        // the page owns, so it does not outlive the page.
        hooks.commitNewSites = [this] { return CommitNewSites(); };
        hooks.editTraySite = editSiteHook();
        m_bind->sitesListener.SetPageHooks(std::move(hooks));
        m_bind->sitesReady = true;
        // Rows are edited under the page's bindings of the edited object.
        if (hasObject()) bindSitesList(sitesList().get());
    });
}

void SitePage::FillSelectOptions()
{
    trapErrors(m_layout.names.fillSelect,
               [&] { selectDialog(m_layout.names.fillSelect)->SetSelectOptions(objectNames()); });
}

// ---- Objects

void SitePage::CreateObject(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors(m_layout.names.create, [&] {
        serverCreate(name);
        sitesCommander(m_layout.names.create).ClearData();
        selectDialog(m_layout.names.create)->AddSelectOption(name);
    });
}

void SitePage::CreateObjectFrom(const QString& source, const QString& name)
{
    if (source.isEmpty() || name.isEmpty()) return;
    trapErrors(m_layout.names.createFrom, [&] {
        serverCreateFrom(source, name);
        sitesCommander(m_layout.names.createFrom).ClearData();
        selectDialog(m_layout.names.createFrom)->AddSelectOption(name);
    });
}

// Sets cancel only when the user answers Cancel to the question; in other cases, a trapped error
// included, it stays as the caller passed it.
void SitePage::RemoveObject(const QString& name, bool& cancel)
{
    if (name.isEmpty()) return;
    trapErrors(m_layout.names.remove, [&] {
        if (const std::optional<QString> question = removalQuestion(name)) {
            QWidget* owner = dynamic_cast<QWidget*>(programmingScreen());
            if (ShowMessage(*question, int32_t(kOkCancelInformation), QString(), owner) == kAnswerCancel) {
                cancel = true;
                return;
            }
        }
        // The page drops its edited object and the listener its list before the server removes the
        // object, so neither refers to it afterwards.
        dropObject();
        // The cast picks one of the SetSitesList overloads; a bare nullptr would be ambiguous.
        if (m_bind) m_bind->sitesListener.SetSitesList(static_cast<ISC*>(nullptr), nullptr);
        serverRemove(name);
        if (paramGrid()) m_bind->paramCommander.ClearData();
        // No site of another object stays behind: the sites grid keeps its title row only.
        sitesCommander(m_layout.names.remove).ClearAll();
        QString empty;
        ShowCaption(empty);
        FillSelectOptions();
    });
}

// True only if saveObject() went through; without an edited object, with a name missing in the
// grid or after a trapped error it is false.
bool SitePage::SaveObject()
{
    if (!hasObject()) return false;
    bool saved = false;
    trapErrors(m_layout.names.save, [&] {
        grids::ctlFlexGrid& grid = boundSitesGrid(m_layout.names.save);
        if (!m_bind->sitesListener.ReadyToSave(grid.FlexGrid())) {
            MsgBox("One or more sites names is empty and can't be saved.", 0);
            return;
        }
        saveObject();
        saved = true;
    });
    return saved;
}

void SitePage::ReloadObject(const QString& name)
{
    if (!hasObject()) return;
    trapErrors(m_layout.names.reload, [&] {
        // The name is read before refreshObject(), while the edited object is still as it was. A
        // page without emptyNameReloadsEdited passes an empty name on to LoadObject.
        const QString reloaded = name.isEmpty() && m_layout.emptyNameReloadsEdited ? objectName() : name;
        refreshObject();
        LoadObject(reloaded);
    });
}

// Fetches first and then binds the parameter list and the site list of the new object; the grids
// are filled only if all of that succeeded.
void SitePage::LoadObject(const QString& name)
{
    bool loaded = false;
    trapErrors(m_layout.names.load, [&] {
        fetchObject(name);
        if (!hasObject())
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                               QString::fromUtf8(m_layout.names.load));
        if (!paramGrid()) notSetUp(m_layout.names.load);
        m_bind->paramListener.SetParamList(generalParList().get());
        boundSitesGrid(m_layout.names.load);
        bindSitesList(sitesList().get());
        loaded = true;
    });
    if (loaded) ShowObject(name);
}

void SitePage::ShowObject(const QString& name)
{
    if (name.isEmpty()) return;
    trapErrors(m_layout.names.show, [&] {
        QString caption = name;
        ShowCaption(caption);
        if (!hasObject()) return;
        if (!paramGrid()) notSetUp(m_layout.names.show);
        grids::FillParamGrid(generalParList().get(), m_bind->paramCommander, QString(), false, -1);
        FillSitesGrid();
    });
}

// Changes the caller's text: "A&B" comes back as "A&&B", which is why ShowObject passes a copy of
// the name.
void SitePage::ShowCaption(QString& text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QLabel* label = screen(m_layout.names.show).GetObjNameCntr(m_layout.page);
    if (!label) return;
    label->setText(text);
    // Sized to its text and centred again, as the screen places it.
    label->adjustSize();
    // The width used here is the one adjustSize() has just set: in a frame 300 wide, a label of
    // 100 goes to x = 100. Without a parent it stays where it is.
    if (QWidget* frame = label->parentWidget()) label->move((frame->width() - label->width()) / 2, label->y());
}

// ---- Sites grid

void SitePage::FillSitesGrid()
{
    trapErrors(m_layout.names.fillSites, [&] {
        grids::ctlFlexGrid& control = boundSitesGrid(m_layout.names.fillSites);
        grids::FlexGridModel& grid = control.FlexGrid();
        int32_t r = grid.Row();
        m_bind->sitesCommander.ClearAll();
        if (!hasObject()) return;
        comrt::ComPtr<ISiteParams> sites = sitesList();
        const int32_t n = siteCount(sites.get());
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<ISiteParameter> site = siteAt(sites.get(), i);
            if (site) grids::AddSiteRow(m_bind->sitesCommander, site.get(), m_layout.withPreBond);
        }
        if (grid.Rows() < 2) return;
        // Keeps the selection on a data row: with row 5 current and three sites left, Rows() is 4
        // and r becomes 3; from the title row it moves to 1.
        if (r > grid.Rows() - 1) r = grid.Rows() - 1;
        if (r < 1) r = 1;
        grid.setCol(0);
        grid.setRow(r);
        control.SelectFirst(r);
    });
}

// Leaves errors to its callers, which run it inside their own traps. The name and object cells
// stay empty, which keeps the row incomplete until the user fills them.
void SitePage::addRow(int32_t placeState)
{
    grids::CFlexGridCommander& commander = sitesCommander(m_layout.names.addRow);
    if (PendingRows() >= kMaxNewRows)
        throw RuntimeError(6, QStringLiteral("Overflow"), QString::fromUtf8(m_layout.names.addRow));
    std::shared_ptr<grids::CFlexGridParameter> row = commander.AddGroup(QString())->AddParameter(placeState);
    // The mark stays with the grid row wherever later insertions move it; a refill drops it.
    commander.GetFlexGrid()->setRowData(row->GetParameterRow(), ++m_bind->lastNewRowMark);
    // Zeros are valid numbers for siteNumber, so a row whose coordinates were not touched can
    // still be committed.
    for (int32_t v = kSiteColX; v <= kSiteColT; ++v)
        row->SetValue(v, QStringLiteral("0.0"));
    row->SetValue(kSiteColEnabled, QString::fromUtf8(kSiteEnabled));
    if (m_layout.withPreBond) row->SetValue(kSiteColPreBond, QString::fromUtf8(kSiteNo));
}

void SitePage::AddSiteRow(int32_t placeState)
{
    trapErrors(m_layout.names.addRow, [&] { addRow(placeState); });
}

SitePage::NewSite SitePage::readNewSite(const grids::FlexGridModel& grid, int32_t row) const
{
    const auto value = [&](int32_t col) { return QString::fromStdString(grid.TextMatrix(row, col)); };
    NewSite site;
    site.alias = value(kSiteColName);
    site.object = value(kSiteColObject);
    // In column order X, Y, Z, T, so that c - kSiteColX is the index; the four columns have to
    // stay next to each other.
    double* coordinates[] = {&site.x, &site.y, &site.z, &site.t};
    for (int32_t c = kSiteColX; c <= kSiteColT; ++c) {
        const std::optional<double> number = siteNumber(value(c));
        if (!number) throw RuntimeError(13, QStringLiteral("Type mismatch"), QString::fromUtf8(m_layout.names.commit));
        *coordinates[c - kSiteColX] = *number;
    }
    site.enabled = value(kSiteColEnabled) == QLatin1String(kSiteEnabled);
    site.preBond = m_layout.withPreBond && value(kSiteColPreBond) == QLatin1String(kSiteYes);
    return site;
}

// Returns row numbers sorted by mark: mark 3 in row 2 and mark 1 in row 5 give 5, 2. Rows that are
// sites carry 0 and are left out.
std::vector<int32_t> SitePage::newRows() const
{
    // Oldest first: by the order of their marks.
    const grids::FlexGridModel& grid = boundSitesGrid(m_layout.names.commit).FlexGrid();
    std::vector<std::pair<int32_t, int32_t>> marked;
    for (int32_t r = 1; r < grid.Rows(); ++r)
        if (grid.RowData(r) > 0) marked.emplace_back(grid.RowData(r), r);
    std::sort(marked.begin(), marked.end());
    std::vector<int32_t> rows;
    for (const auto& [mark, row] : marked) rows.push_back(row);
    return rows;
}

// Commits the new rows one at a time and stops at the first that acceptNewSite refuses, returning
// false; rows committed before it stay sites. With nothing pending it returns true and leaves the
// buttons alone.
bool SitePage::CommitNewSites()
{
    bool result = true;
    trapErrors(m_layout.names.commit, [&] {
        grids::FlexGridModel& grid = boundSitesGrid(m_layout.names.commit).FlexGrid();
        if (PendingRows() == 0) return;
        bool newestEnabled = false;
        for (const int32_t row : newRows()) {
            // Only the two names are filled in for acceptNewSite; the coordinates are still zero,
            // so its check must not rely on them.
            NewSite site;
            site.alias = QString::fromStdString(grid.TextMatrix(row, kSiteColName));
            site.object = QString::fromStdString(grid.TextMatrix(row, kSiteColObject));
            if (!acceptNewSite(site)) {
                result = false;  // this row and the newer ones stay new
                return;
            }
            // Numbers are checked before the site exists, so a bad one adds nothing.
            site = readNewSite(grid, row);

            // The row's place in the list: the rows above it that are sites. New rows
            // inserted above it later do not count, wherever the grid put them.
            int32_t index = 0;
            // With sites in rows 1 and 3 and the new row 2, index is 1 and the site is inserted;
            // with sites in rows 1 and 2 and the new row 3, index is 2, equal to n, and it is
            // appended.
            for (int32_t r = 1; r < row; ++r) index += grid.RowData(r) > 0 ? 0 : 1;
            comrt::ComPtr<ISiteParams> sites = sitesList();
            // Counted before addSite, so that n is the place of an appended site afterwards.
            const int32_t n = siteCount(sites.get());
            const bool append = index >= n;
            addSite(site, append, index);
            // The mark goes before the values are written: should one of the writes below fail,
            // the next commit does not add the site a second time.
            grid.setRowData(row, 0);  // a site now

            comrt::ComPtr<ISiteParameter> added = siteAt(sites.get(), append ? n : index);
            if (!added) notSetUp(m_layout.names.commit);
            IUnitConverter& units = unitConverter();
            double value = 0;
            check(added->put_alias(comrt::Bstr(site.alias.toStdString()).get()), "ISiteParameter.alias");
            check(units.GUI2System(PAR_LEN_UNIT, site.x, &value), "IUnitConverter.GUI2System");
            check(added->put_X(value), "ISiteParameter.X");
            check(units.GUI2System(PAR_LEN_UNIT, site.y, &value), "IUnitConverter.GUI2System");
            check(added->put_Y(value), "ISiteParameter.Y");
            check(units.GUI2System(PAR_LEN_UNIT, site.z, &value), "IUnitConverter.GUI2System");
            check(added->put_Z(value), "ISiteParameter.Z");
            check(added->put_T(site.t), "ISiteParameter.T");
            check(added->put_Enabled(site.enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
            if (m_layout.withPreBond)
                check(added->put_PreBondAlignEnabled(site.preBond ? VARIANT_TRUE : VARIANT_FALSE),
                      "ISiteParameter.PreBondAlignEnabled");
            // The last row committed, which is the newest, decides the Teach button below.
            newestEnabled = site.enabled;
        }
        if (ctlTeachSiteNew* panel = sitePanel()) {
            panel->SetButtonEnabled(kSiteButtonAdd, true);
            if (newestEnabled) {
                panel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, teachAllowed());
                // The single-cell page sets Add once more; the tray page sets it once.
                if (m_layout.siteKind == int32_t(SiteListMode::SingleCellSites))
                    panel->SetButtonEnabled(kSiteButtonAdd, true);
            } else {
                panel->SetButtonEnabled(kSiteButtonTeachVerifyGoTo, false);
            }
        }
    });
    return result;  // True after a trapped error
}

// Flips the flag of each site on the server list and then refills the grid, which also discards
// rows not yet committed.
void SitePage::InvertSites()
{
    if (hasObject()) {
        comrt::ComPtr<ISiteParams> sites = sitesList();
        const int32_t n = siteCount(sites.get());
        for (int32_t i = 0; i < n; ++i) {
            comrt::ComPtr<ISiteParameter> site = siteAt(sites.get(), i);
            if (!site) continue;
            VARIANT_BOOL enabled = VARIANT_FALSE;
            check(site->get_Enabled(&enabled), "ISiteParameter.Enabled");
            check(site->put_Enabled(enabled ? VARIANT_FALSE : VARIANT_TRUE), "ISiteParameter.Enabled");
        }
    }
    FillSitesGrid();
}

void SitePage::SetSitesEnabled(const QString& aliases, bool enabled)
{
    if (hasObject()) {
        comrt::ComPtr<ISiteParams> sites = sitesList();
        for (const QString& part : grids::SplitText(aliases, QStringLiteral("|"))) {
            // An empty part ends the list, so "A|B|" works as "A|B".
            if (part.isEmpty()) break;
            const int32_t n = siteCount(sites.get());
            for (int32_t i = 0; i < n; ++i) {
                comrt::ComPtr<ISiteParameter> site = siteAt(sites.get(), i);
                if (!site || siteAlias(site.get()) != part) continue;
                check(site->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
                break;
            }
        }
    }
    FillSitesGrid();
}

// The count has to be taken before the refill. Whether one or three rows were waiting, a single
// fresh row with default values returns.
void SitePage::putPendingRowBack(int32_t pendingBefore)
{
    // The refill dropped the new rows; one comes back after the current row.
    if (pendingBefore > 0) addRow(kSiteInsertAfter);
}

void SitePage::removeAlias(ISiteParams* sites, const QString& alias)
{
    // The removal reaches the database with the next save, as every other edit does; a
    // re-read of the list now would undo it, and Undo does.
    check(sites->RemoveByAlias(comrt::Bstr(alias.toStdString()).get()), "ISiteParams.RemoveByAlias");
}

void SitePage::RemoveSelectedSites(const QString& aliases)
{
    trapErrors(m_layout.names.removeSelected, [&] {
        grids::ctlFlexGrid& grid = boundSitesGrid(m_layout.names.removeSelected);
        if (!hasObject()) return;
        comrt::ComPtr<ISiteParams> sites = sitesList();
        const bool everySite = removeEverySiteOfAlias();
        if (everySite) grid.ChangeData();
        for (const QString& part : grids::SplitText(aliases, QStringLiteral("|"))) {
            if (part.isEmpty()) break;
            // The count is read on each pass because the list shrinks; after a removal i stays, as
            // the next site has moved into its place.
            for (int32_t i = 0; i < siteCount(sites.get());) {
                comrt::ComPtr<ISiteParameter> site = siteAt(sites.get(), i);
                if (!site || siteAlias(site.get()) != part) {
                    ++i;
                    continue;
                }
                if (!everySite) grid.ChangeData();
                const int32_t pending = PendingRows();
                const int32_t before = siteCount(sites.get());
                removeAlias(sites.get(), part);
                FillSitesGrid();
                putPendingRowBack(pending);
                if (!everySite) break;
                // Each pass must either shorten the list or advance i, or the loop would not end:
                // from 4 sites to 3, i stays; still 4, it moves on.
                if (siteCount(sites.get()) >= before) ++i;  // nothing went: look further
            }
        }
        updateAddButton();
    });
}

void SitePage::updateAddButton()
{
    ctlTeachSiteNew* panel = sitePanel();
    grids::ctlFlexGrid* grid = sitesGrid();
    if (!panel || !grid || !hasObject()) return;
    const int32_t rows = grid->FlexGrid().Rows();
    // Add is offered only while no new row is waiting: three sites and 4 grid rows switch it on, 5
    // rows switch it off. A grid with just its title row allows it too.
    panel->SetButtonEnabled(kSiteButtonAdd, rows == siteCount(sitesList().get()) + 1 || rows == 1);
}

void SitePage::UndoSites()
{
    trapErrors(m_layout.names.undo, [&] {
        // Refresh re-reads the list, which drops edits not yet saved; the refill then removes rows
        // not yet committed. If Refresh fails, the grid is not refilled.
        if (hasObject()) check(sitesList()->Refresh(), "ISiteParams.Refresh");
        FillSitesGrid();
    });
}

}  // namespace telvaro
