/*
 * Keeps the cycle grid in step with two server lists: the full sequence, whose cycle i is shown in
 * row i + 1, and the bonding set, matched to it through IsSameCycle. Init fetches the full list
 * and BuildList fills the rows; the operator's marks then change Enable in the full list, and
 * SetStartCycle carries them over to the bonding set. StartNewSycle reads the progress of a run
 * back from that set. These steps share the trail count, the number of rows at the end left out of
 * the run, which the server stores as the last bonding cycle index.
 */
#include "programming/cycles_list.h"

#include "programming/aid_server.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QGuiApplication>

#include <exception>

namespace telvaro {

namespace cycles_list_impl {

constexpr int32_t kCols = 6;
constexpr double kWidths[kCols] = {180, 420, 1000, 1000, 1000, 1000};
constexpr const char* kTitles[kCols] = {"", "Cycle", "MC", "SC", "Bond", "Operation"};
constexpr uint32_t kOkOnly = 0, kCritical = 16, kExclamation = 48;

const QString kCompletedTip = QStringLiteral("completed site");
const QString kUncompletedTip = QStringLiteral("uncompleted site");
const QString kUnusedTip = QStringLiteral("unused site");

// "Error <n> (<description>) in procedure <procedure> of User Control ctlCyclesList"
void procedureError(const char* procedure, int32_t number, const QString& description)
{
    // Both texts go in with one arg call, so a place marker inside the description is not replaced
    // by the procedure name.
    MsgBox(QStringLiteral("Error %1 (%2) in procedure %3 of User Control ctlCyclesList")
               .arg(number)
               .arg(description, QString::fromUtf8(procedure))
               .toStdString(),
           kOkOnly);
}

// Runs body; a failure ends it with the procedure's error box.
template <class Body>
void boxed(const char* procedure, Body&& body)
{
    // A RuntimeError keeps its own number in the box, while other standard exceptions are shown as
    // error 5. The caller carries on after the box and is not told of the failure.
    try {
        body();
    } catch (const RuntimeError& e) {
        procedureError(procedure, e.number, e.description);
    } catch (const std::exception& e) {
        procedureError(procedure, 5, QString::fromUtf8(e.what()));
    }
}

int32_t number(ICycle* cycle, HRESULT (ICycle::*get)(int32_t*), const char* call)
{
    int32_t v = 0;
    check((cycle->*get)(&v), call);
    return v;
}

comrt::ComPtr<ICycle> cycleOf(const VARIANT& v)
{
    // A value that is not an object, or holds a null one, gives a null cycle, so callers test the
    // result before using it.
    if (v.vt != VT_DISPATCH || !v.pdispVal) return {};
    return comrt::queryInterface<ICycle>(v.pdispVal);
}

comrt::ComPtr<ICycle> bondingAt(ISetEnumeration* set, int32_t index)
{
    comrt::Variant v;
    check(set->Item(*comrt::Variant::i4(index), v.put()), "ISetEnumeration.Item");
    return cycleOf(*v.operator->());
}

int32_t countOf(ISetEnumeration* set)
{
    // A missing set and a negative count both become 0, so loops over the result simply do not
    // run.
    int32_t n = 0;
    if (set) check(set->get_Count(&n), "ISetEnumeration.Count");
    return n < 0 ? 0 : n;
}

bool enabled(ICycle* cycle)
{
    VARIANT_BOOL on = VARIANT_FALSE;
    check(cycle->get_Enable(&on), "ICycle.Enable");
    // COM's true is -1, not 1, so the flag is compared with false.
    return on != VARIANT_FALSE;
}

QString siteText(const aids::SiteFields& f)
{
    // CycleSearch::valueOf splits the cell at this same separator to get alias and name, so the
    // two must change together.
    return f.alias + QStringLiteral(" : ") + f.name;
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

}  // namespace cycles_list_impl

using namespace cycles_list_impl;

bool IsSameCycle(ICycle* a, ICycle* b)
{
    // A null cycle equals nothing, not even another null. Loops that compare a missing cycle
    // therefore find no match.
    if (!a || !b) return false;
    BondingCycleOperation oa{}, ob{};
    check(a->getCycleOperation(&oa), "ICycle.getCycleOperation");
    check(b->getCycleOperation(&ob), "ICycle.getCycleOperation");
    return number(a, &ICycle::getMCIdx, "ICycle.getMCIdx") == number(b, &ICycle::getMCIdx, "ICycle.getMCIdx") &&
           number(a, &ICycle::getSCIdx, "ICycle.getSCIdx") == number(b, &ICycle::getSCIdx, "ICycle.getSCIdx") &&
           number(a, &ICycle::getDieIdx, "ICycle.getDieIdx") == number(b, &ICycle::getDieIdx, "ICycle.getDieIdx") &&
           oa == ob;
}

CyclesList::CyclesList(grids::FlexGridModel& grid) : m_grid(grid)
{
    m_grid.setFixedRows(1);
    m_grid.setFixedCols(0);
    m_grid.setCols(kCols);
    m_grid.setRows(1);
    for (int32_t c = 0; c < kCols; ++c) {
        m_grid.setTextMatrix(0, c, kTitles[c]);
        m_grid.setColWidth(c, kWidths[c]);
    }
    // Registered last, so nothing the setup above does to the grid is reported to this object.
    m_grid.addObserver(this);
}

CyclesList::~CyclesList()
{
    // The grid was handed a plain pointer to this object, so it has to drop it here; the grid must
    // outlive the list.
    m_grid.removeObserver(this);
}

// ---- server reads ---------------------------------------------------------------------------

comrt::ComPtr<IApplication> CyclesList::application() const
{
    comrt::ComPtr<IApplication> app;
    if (m_AppController) check(m_AppController->get_Application(app.put()), "IAppController.Application");
    // A missing controller and a missing application end in the same error, so callers can use the
    // result without a null test.
    if (!app)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QStringLiteral("ctlCyclesList"));
    return app;
}

comrt::ComPtr<ISetEnumeration> CyclesList::bondingCycles() const
{
    comrt::ComPtr<ISetEnumeration> set;
    check(application()->get_BondingCycles(set.put()), "IApplication.get_BondingCycles");
    return set;
}

int32_t CyclesList::fullCount() const
{
    int32_t n = 0;
    if (m_CyclesList) check(m_CyclesList->Count(&n), "ICCyclesList.Count");
    return n < 0 ? 0 : n;
}

comrt::ComPtr<ICycle> CyclesList::fullCycle(int32_t index) const
{
    // The index counts from 0 while grid rows count from 1 below the title, so callers pass row -
    // 1.
    if (!m_CyclesList) return {};
    comrt::Variant v;
    check(m_CyclesList->Item(*comrt::Variant::i4(index), v.put()), "ICCyclesList.Item");
    return cycleOf(*v.operator->());
}

void CyclesList::putLastBondingCycleIdx(int32_t value)
{
    check(application()->put_LastBondingCycleIdx(value), "IApplication.LastBondingCycleIdx");
}

// ---- building ---------------------------------------------------------------------------------

void CyclesList::setCurrent(int32_t row, int32_t col)
{
    // A count and not a flag, because BuildList already holds it raised when it reaches this
    // method through SelectRow; a flag would be cleared too early. The catch lowers it again when
    // the move fails, otherwise selChange would stay deaf to the operator.
    ++m_selfMoves;
    try {
        m_grid.setRowCol(row, col);
    } catch (...) {
        --m_selfMoves;
        throw;
    }
    --m_selfMoves;
}

void CyclesList::Init(IAppController* controller, bool bNew)
{
    m_AppController = controller;
    // Dropped first, so that a null controller does not leave the list of the previous one in use.
    m_CyclesList = {};
    if (controller) check(controller->getCyclesFullList(m_CyclesList.put()), "IAppController.getCyclesFullList");
    const comrt::ComPtr<IApplication> app = application();
    // A repeated Init takes over only the trail count and the fresh list; the rows and marks stay,
    // and bNew is ignored. Reinit makes the next Init go through the full path below.
    if (m_bInitialized) {
        check(app->get_LastBondingCycleIdx(&m_nTrailCount), "IApplication.LastBondingCycleIdx");
        return;
    }
    m_bNewMaterial = bNew;
    m_nPrevStartRow = -1;
    VARIANT_BOOL useNew = VARIANT_FALSE;
    check(app->get_UseNewBondMaterial(&useNew), "IApplication.UseNewBondMaterial");
    int32_t last = 0;
    check(app->get_LastBondingCycleIdx(&last), "IApplication.LastBondingCycleIdx");
    // New material, or a negative stored index, starts without a trail, and the server is set to
    // match. Otherwise the stored value is kept: with ten cycles and a trail of 3 the run ends at
    // row 7.
    if (useNew != VARIANT_FALSE || last < 0) {
        m_nTrailCount = 0;
        putLastBondingCycleIdx(0);
    } else {
        m_nTrailCount = last;
    }
    m_bInitialized = true;
    BuildList();
}

void CyclesList::BuildList()
{
    GridRedrawLock lock(m_grid);
    if (!m_AppController) return;
    const comrt::ComPtr<ISetEnumeration> bonding = bondingCycles();
    if (!m_CyclesList) {
        MsgBox("Cycle list is not initialized", kOkOnly);
        return;
    }
    // Emptying and refilling the grid may move its current cell. While the count is up selChange
    // ignores that, and Release lowers it on every way out, including the return for a cut list.
    ++m_selfMoves;
    struct Release {
        int& n;
        ~Release() { --n; }
    } release{m_selfMoves};
    m_grid.setRows(1);
    m_grid.setCols(kCols);
    for (int32_t c = 0; c < kCols; ++c) {
        m_grid.setTextMatrix(0, c, kTitles[c]);
        m_grid.setColWidth(c, kWidths[c]);
    }
    m_arrowRow = -1;
    // The first cycle of the bonding set marks where bonding stands. Its row becomes startRow in
    // the loop below, which stays 1 when the set is empty or nothing matches.
    const comrt::ComPtr<ICycle> firstBonding = countOf(bonding.get()) > 0 ? bondingAt(bonding.get(), 0) : nullptr;
    int32_t startRow = 1;
    const int32_t n = fullCount();
    const comrt::ComPtr<IApplication> app = application();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t row = i + 1;
        const comrt::ComPtr<ICycle> cycle = fullCycle(i);
        // The leading tab leaves column 0 empty and puts the row number into column 1.
        m_grid.AddItem("\t" + std::to_string(row));
        if (firstBonding && cycle && IsSameCycle(cycle.get(), firstBonding.get())) startRow = row;
        // The three sites of the cycle; a list that is missing or too short (or a cell the
        // bonder does not have) cuts the list before this cycle.
        const auto cut = [&] {
            m_grid.RemoveItem(row);
            return false;
        };
        // Follows the cycle down three levels, each found through the one before: the MC index
        // picks a bond site, whose name leads to the multi-cell; the SC index picks a site there,
        // whose name leads to the single cell; the die index picks a site in that.
        const auto resolve = [&]() -> bool {
            if (!cycle) return cut();
            comrt::ComPtr<ISiteParams> bondSites;
            check(app->get_BondSites(bondSites.put()), "IApplication.BondSites");
            const int32_t mcIdx = number(cycle.get(), &ICycle::getMCIdx, "ICycle.getMCIdx");
            const comrt::ComPtr<ISiteParameter> s1 = aids::siteAt(bondSites.get(), mcIdx);
            if (!s1) return cut();
            const aids::SiteFields f1 = aids::fieldsOf(s1.get());
            m_grid.setTextMatrix(row, 2, utf8(siteText(f1)));
            const comrt::ComPtr<IMC> mc = aids::multiCell(f1.name);
            if (!mc) return cut();
            const comrt::ComPtr<ISiteParameter> s2 =
                aids::siteAt(aids::sitesOf(mc.get()).get(), number(cycle.get(), &ICycle::getSCIdx, "ICycle.getSCIdx"));
            if (!s2) return cut();
            const aids::SiteFields f2 = aids::fieldsOf(s2.get());
            m_grid.setTextMatrix(row, 3, utf8(siteText(f2)));
            const comrt::ComPtr<ISC> sc = aids::singleCell(f2.name);
            if (!sc) return cut();
            const comrt::ComPtr<ISiteParameter> s3 = aids::siteAt(
                aids::sitesOf(sc.get()).get(), number(cycle.get(), &ICycle::getDieIdx, "ICycle.getDieIdx"));
            if (!s3) return cut();
            m_grid.setTextMatrix(row, 4, utf8(siteText(aids::fieldsOf(s3.get()))));
            VARIANT_BOOL detect = VARIANT_FALSE;
            check(cycle->IsDetectSurface(&detect), "ICycle.IsDetectSurface");
            BondingCycleOperation op{};
            check(cycle->getCycleOperation(&op), "ICycle.getCycleOperation");
            // The surface detection prefix stands before the operation, as in "S.D. Dispensing";
            // an operation other than the two below adds no text.
            std::string operation = detect != VARIANT_FALSE ? "S.D. " : "";
            if (op == BCO_DISPENSE) operation += "Dispensing";
            else if (op == BCO_PU_BOND) operation += "Pick&Bond";
            m_grid.setTextMatrix(row, 5, operation);
            return true;
        };
        if (!resolve()) return;
    }
    if (dataRows() <= 0) return;
    // Rows before the start row count as done: with startRow 4, rows 1 to 3 turn yellow.
    if (!m_bNewMaterial)
        for (int32_t row = 1; row < startRow; ++row) {
            paintRow(row, kCycleCompleted);
            m_grid.setRowData(row, int32_t(kCycleCompleted));
        }
    // SetSiteStartFrom takes the grid's current row as the start of the run, so the row has to be
    // selected before it is called.
    SelectRow(m_bNewMaterial ? 1 : startRow);
    SetSiteStartFrom();
    // Has to follow SetSiteStartFrom, which paints the run range red and would paint over white
    // rows set earlier.
    if (!m_bNewMaterial) {
        const int32_t nb = countOf(bonding.get());
        for (int32_t b = 0; b < nb; ++b) {
            const comrt::ComPtr<ICycle> cycle = bondingAt(bonding.get(), b);
            if (!cycle || enabled(cycle.get())) continue;
            for (int32_t i = 0; i < n; ++i)
                if (IsSameCycle(fullCycle(i).get(), cycle.get())) {
                    paintRow(i + 1, kCycleUnused);
                    m_grid.setRowData(i + 1, int32_t(kCycleUnused));
                }
        }
    }
}

void CyclesList::SetSiteStartFrom()
{
    GridRedrawLock lock(m_grid);
    boxed("SetSiteStartFrom", [&] {
        const int32_t cur = m_grid.Row();
        // A start row inside the trail would leave an empty run, so the trail is given up. With
        // ten cycles and a trail of 3 this happens for rows 8 to 10, and the run then reaches row
        // 10.
        if (cur >= m_grid.Rows() - m_nTrailCount) {
            m_nTrailCount = 0;
            putLastBondingCycleIdx(0);
        }
        // Takes back the range of the previous start before the new one is marked; -1 means there
        // was none. With a previous start of 2, a new one of 5 and a last run row of 10, rows 2 to
        // 9 turn white and then 5 to 10 red, so 2 to 4 stay unused. Completed rows are left alone.
        if (m_nPrevStartRow >= 0)
            for (int32_t row = std::max(1, m_nPrevStartRow); row < lastRunRow(); ++row) {
                const grids::Colour back = m_grid.cellBackColor(row, 1);
                if (back == kCycleCompleted || back == kCycleUnused) continue;
                paintRow(row, kCycleUnused);
                m_grid.setRowData(row, int32_t(kCycleUnused));
                if (const comrt::ComPtr<ICycle> c = fullCycle(row - 1)) check(c->put_Enable(VARIANT_FALSE), "ICycle.Enable");
            }
        for (int32_t row = cur; row <= lastRunRow(); ++row) {
            if (m_grid.cellBackColor(row, 1) == kCycleUncompleted) continue;
            paintRow(row, kCycleUncompleted);
            m_grid.setRowData(row, int32_t(kCycleUncompleted));
            if (const comrt::ComPtr<ICycle> c = fullCycle(row - 1)) check(c->put_Enable(VARIANT_TRUE), "ICycle.Enable");
        }
        m_nPrevStartRow = cur;
        SelectRow(cur);
    });
}

void CyclesList::SelectRow(int32_t row)
{
    boxed("SelectRow", [&] {
        if (dataRows() <= 0) return;
        // An empty grid is passed over silently, but a row outside the data rows ends in the error
        // box and leaves the arrow where it was.
        if (row < 1 || row > dataRows()) throw RuntimeError(30009, QStringLiteral("Invalid Row value"), QStringLiteral("MSFlexGrid"));
        m_arrowRow = row;
        // Moved through setCurrent, so the grid's report of the move does not call SelectRow
        // again. Column 0 becomes the current one, which press has to allow for.
        setCurrent(row, 0);
        // A row out of sight scrolls up to the top.
        if (row < m_grid.TopRow()) m_grid.setTopRow(row);
        if (arrowMoved) arrowMoved();
    });
}

void CyclesList::selChange()
{
    // Only the operator's moves of the current cell move the arrow; the control's own
    // moves are not reported back into SelectRow.
    if (m_selfMoves > 0 || dataRows() <= 0) return;
    const int32_t row = m_grid.Row();
    // A move within the arrow's row or onto the title row leaves the arrow alone.
    if (row >= 1 && row != m_arrowRow) SelectRow(row);
}

void CyclesList::SetNewBondMaterial(bool bNew)
{
    m_bNewMaterial = bNew;
    // Before there is a controller and at least one row, only the flag is kept.
    if (!m_AppController || dataRows() <= 0) return;
    // New material needs a newly built sequence, and the full list must be fetched again after
    // that, since the rows are filled from it. When building fails, the old list and grid stay.
    if (bNew) {
        VARIANT_BOOL built = VARIANT_FALSE;
        check(m_AppController->BuildCycleSequence(&built), "IAppController.BuildCycleSequence");
        if (built == VARIANT_FALSE) {
            MsgBox("Failed to build a list of cycles", kCritical | kOkOnly);
            return;
        }
        m_CyclesList = {};
        check(m_AppController->getCyclesFullList(m_CyclesList.put()), "IAppController.getCyclesFullList");
        m_nTrailCount = 0;
        putLastBondingCycleIdx(0);
    }
    BuildList();
}

// ---- events -----------------------------------------------------------------------------------

void CyclesList::ApplicationStarted()
{
    if (setControlsEnabled) setControlsEnabled(false);
}

void CyclesList::ApplicationStopped()
{
    // Done before the guarded part, so a failing server call there cannot leave the controls
    // disabled.
    if (setControlsEnabled) setControlsEnabled(true);
    boxed("m_AppController_ApplicationStopped", [&] {
        // When the bonding set holds just as many cycles as the trail, nothing of the run range is
        // left and the list starts over with new material. With a trail of 3 that is a count of 3,
        // without a trail a count of 0.
        if (countOf(bondingCycles().get()) != m_nTrailCount) return;
        check(application()->put_UseNewBondMaterial(VARIANT_TRUE), "IApplication.UseNewBondMaterial");
        SetNewBondMaterial(true);
    });
}

// ---- row marks ----------------------------------------------------------------------------------

void CyclesList::paintRow(int32_t row, grids::Colour colour)
{
    // Column 0 keeps its colour. Only the colour changes here, so callers set RowData too:
    // SetSiteStartFrom decides by the colour, the operator's actions by RowData.
    for (int32_t c = 1; c < kCols; ++c)
        m_grid.setCellBackColor(row, c, colour);
}

void CyclesList::tip(const QString& text)
{
    m_toolTip = text;
    if (setToolTip) setToolTip(text);
}

void CyclesList::SetRowState(int32_t row, bool state)
{
    const grids::Colour colour = state ? kCycleUncompleted : kCycleUnused;
    paintRow(row, colour);
    // Colour, RowData and the cycle's Enable change together here; SetStartCycle later reads
    // Enable to fill the bonding set.
    m_grid.setRowData(row, int32_t(colour));
    if (const comrt::ComPtr<ICycle> c = fullCycle(row - 1))
        check(c->put_Enable(state ? VARIANT_TRUE : VARIANT_FALSE), "ICycle.Enable");
}

void CyclesList::MarkRowUncompleted(int32_t row)
{
    SetRowState(row, true);
    tip(kUncompletedTip);
}

void CyclesList::MarkRowUnused(int32_t row)
{
    SetRowState(row, false);
    tip(kUnusedTip);
}

void CyclesList::ClearMarks()
{
    GridRedrawLock lock(m_grid);
    for (int32_t row = 1; row <= dataRows(); ++row) {
        const auto data = grids::Colour(m_grid.RowData(row));
        // Completed rows keep their state, and rows already unused are skipped, which spares a
        // server call for each.
        if (data != kCycleCompleted && data != kCycleUnused) MarkRowUnused(row);
    }
}

bool CyclesList::HasMarkedRowAbove(int32_t row) const
{
    for (int32_t r = row - 1; r >= 1; --r)
        if (grids::Colour(m_grid.RowData(r)) == kCycleUncompleted) return true;
    return false;
}

void CyclesList::press(int32_t mouseRow, bool shift, bool ctrl)
{
    if (mouseRow == 0) {
        tip({});
        return;
    }
    if (dataRows() <= 0) return;
    const int32_t r = m_grid.Row();
    // The column pressed, read from the mouse: the arrow's move to the pressed row has
    // already made column 0 current.
    if (m_grid.MouseCol() == 0) {
        SelectRow(r);
        return;
    }
    // A completed row cannot be marked again by a press; only the tip answers.
    if (mouseRow > 0 && grids::Colour(m_grid.RowData(mouseRow)) == kCycleCompleted) {
        tip(kCompletedTip);
        return;
    }
    GridRedrawLock lock(m_grid);
    // A press on a red row takes its mark away, whatever keys are held, and leaves the other
    // marks.
    if (grids::Colour(m_grid.RowData(r)) == kCycleUncompleted) {
        MarkRowUnused(r);
        return;
    }
    // Shift extends the marks upwards to the nearest marked row. With row 3 red, 4 to 6 unused and
    // a press on 7, rows 7 to 4 turn red and row 3 ends the loop. Without a mark above there is
    // nothing to reach, so the press is handled as a plain one.
    if (shift && !ctrl && HasMarkedRowAbove(r)) {
        MarkRowUncompleted(r);
        for (int32_t up = r - 1; up >= 1; --up) {
            // Read before the row is marked, because marking overwrites the state that decides
            // whether to go on.
            const bool gap = grids::Colour(m_grid.RowData(up)) == kCycleUnused;
            MarkRowUncompleted(up);
            if (!gap) break;
        }
        return;
    }
    // Ctrl alone adds the row to the present marks; otherwise the old marks go first. The pressed
    // row is marked last, so the tip shows its state.
    if (!(ctrl && !shift)) ClearMarks();
    MarkRowUncompleted(r);
}

void CyclesList::SelectAll()
{
    GridRedrawLock lock(m_grid);
    for (int32_t row = 1; row <= dataRows(); ++row)
        if (grids::Colour(m_grid.RowData(row)) != kCycleCompleted) MarkRowUncompleted(row);
}

void CyclesList::mouseOver(int32_t row)
{
    if (row == 0) {
        tip({});
        return;
    }
    // Off the rows the last tip is left as it is.
    if (dataRows() <= 0 || row < 0 || row > dataRows()) return;
    const auto data = grids::Colour(m_grid.RowData(row));
    tip(data == kCycleCompleted ? kCompletedTip : data == kCycleUncompleted ? kUncompletedTip : kUnusedTip);
}

// ---- the run ----------------------------------------------------------------------------------

void CyclesList::SetStartCycle()
{
    boxed("SetStartCycle", [&] {
        int32_t b = -1;
        const int32_t rows = m_grid.Rows();
        // The first red row gives the start cycle, and each later one sets the trail anew, so the
        // last one counts. With ten cycles and rows 3 to 6 red, b becomes 2 and the trail 4.
        for (int32_t row = 1; row < rows; ++row) {
            if (grids::Colour(m_grid.RowData(row)) != kCycleUncompleted) continue;
            if (b < 0)
                b = row - 1;
            else
                m_nTrailCount = (rows - 1) - row;
        }
        const comrt::ComPtr<IApplication> app = application();
        check(app->put_LastBondingCycleIdx(m_nTrailCount), "IApplication.LastBondingCycleIdx");
        if (b < 0) return;
        const comrt::ComPtr<ISetEnumeration> bonding = bondingCycles();
        const int32_t nb = countOf(bonding.get());
        const int32_t n = fullCount();
        // The marks were written to the cycles of the full list, so each Enable is copied to the
        // first equal cycle of the bonding set. Cycles without a counterpart there are passed
        // over.
        for (int32_t i = 0; i < n; ++i) {
            const comrt::ComPtr<ICycle> full = fullCycle(i);
            for (int32_t k = 0; k < nb && full; ++k) {
                const comrt::ComPtr<ICycle> cycle = bondingAt(bonding.get(), k);
                if (!IsSameCycle(full.get(), cycle.get())) continue;
                check(cycle->put_Enable(enabled(full.get()) ? VARIANT_TRUE : VARIANT_FALSE), "ICycle.Enable");
                break;
            }
        }
        // With new material the index in the full list is used directly as the first bonding
        // index.
        if (GetBondMaterialUsedFlag && GetBondMaterialUsedFlag()) {
            check(app->put_FirstBondingCycleIdx(b), "IApplication.FirstBondingCycleIdx");
            StartNewSycle();
            return;
        }
        // Otherwise the start cycle must be looked up, as its place in the bonding set can differ.
        // If the set holds only cycles 4 to 10 of ten, a start at row 6 has b = 5 but k = 2.
        const comrt::ComPtr<ICycle> start = fullCycle(b);
        for (int32_t k = 0; k < nb; ++k)
            if (IsSameCycle(bondingAt(bonding.get(), k).get(), start.get())) {
                check(app->put_FirstBondingCycleIdx(k), "IApplication.FirstBondingCycleIdx");
                StartNewSycle();
                return;
            }
        MsgBox("Start From can not be set for used sites. Select 'New' bond Material or unused site.",
               kExclamation | kOkOnly);
        check(app->put_FirstBondingCycleIdx(b), "IApplication.FirstBondingCycleIdx");
    });
}

void CyclesList::StartNewSycle()
{
    boxed("StartNewSycle", [&] {
        // Row 1 is where the arrow stays when no current cycle is found below.
        SelectRow(1);
        if (fullCount() == 0) return;
        const comrt::ComPtr<ISetEnumeration> bonding = bondingCycles();
        const int32_t nb = countOf(bonding.get());
        int32_t c = 0;
        // The first enabled cycle is the current one; if none is enabled, c stays 0.
        for (int32_t k = 0; k < nb; ++k)
            if (const comrt::ComPtr<ICycle> cycle = bondingAt(bonding.get(), k); cycle && enabled(cycle.get())) {
                c = k;
                break;
            }
        if (nb == 0) return;
        GridRedrawLock lock(m_grid);
        // Takes the bonding set as the tail of the list, so the rows before its cycle c are done.
        // With ten rows, seven bonding cycles and c = 0, rows 1 to 3 turn yellow; a result of 0 or
        // less paints nothing.
        const int32_t last = (m_grid.Rows() - 1) - (nb - c);
        for (int32_t row = 1; row <= last; ++row) {
            m_grid.setRowData(row, int32_t(kCycleCompleted));
            paintRow(row, kCycleCompleted);
        }
        const comrt::ComPtr<ICycle> current = bondingAt(bonding.get(), c);
        const int32_t n = fullCount();
        for (int32_t g = 0; g < n; ++g)
            if (IsSameCycle(fullCycle(g).get(), current.get())) {
                SelectRow(g + 1);
                return;
            }
    });
}

void CyclesList::GoToCycleSite()
{
    // Qt stacks override cursors, so each way out restores exactly once. The catch blocks do it
    // before the error box, which would otherwise open under the wait cursor.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const comrt::ComPtr<ICycle> cycle = fullCycle(m_grid.Row() - 1);
        if (!cycle) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                       QStringLiteral("ctlCyclesList"));
        comrt::ComPtr<ISiteParams> bondSites;
        check(application()->get_BondSites(bondSites.put()), "IApplication.BondSites");
        const comrt::ComPtr<ISiteParameter> s1 =
            aids::siteAt(bondSites.get(), number(cycle.get(), &ICycle::getMCIdx, "ICycle.getMCIdx"));
        const aids::SiteFields f1 = aids::fieldsOf(s1.get());
        const comrt::ComPtr<ISiteParameter> s2 = aids::siteAt(
            aids::sitesOf(aids::multiCell(f1.name).get()).get(), number(cycle.get(), &ICycle::getSCIdx, "ICycle.getSCIdx"));
        const aids::SiteFields f2 = aids::fieldsOf(s2.get());
        const comrt::ComPtr<ISiteParameter> s3 = aids::siteAt(
            aids::sitesOf(aids::singleCell(f2.name).get()).get(), number(cycle.get(), &ICycle::getDieIdx, "ICycle.getDieIdx"));
        const aids::SiteFields f3 = aids::fieldsOf(s3.get());
        // The target is the sum of the three site positions: x values of 100, 20 and 3 move the
        // head to 123. The focus comes from the bond site alone.
        aids::moveHeadAndFocus(f1.x + f2.x + f3.x, f1.y + f2.y + f3.y, aids::focusOf(s1.get()), MVT_BOND_SITE,
                               JMH_Y_HEAD_CENTER);
        QGuiApplication::restoreOverrideCursor();
    } catch (const RuntimeError& e) {
        QGuiApplication::restoreOverrideCursor();
        procedureError("cmdGoTo_Click", e.number, e.description);
    } catch (const std::exception& e) {
        QGuiApplication::restoreOverrideCursor();
        procedureError("cmdGoTo_Click", 5, QString::fromUtf8(e.what()));
    }
}

void CyclesList::Next()
{
    // On the last row nothing happens, not even a move of the head.
    if (dataRows() <= 0 || m_grid.Row() >= dataRows()) return;
    // Selected first, because GoToCycleSite takes its cycle from the grid's current row.
    SelectRow(m_grid.Row() + 1);
    GoToCycleSite();
}

void CyclesList::Previous()
{
    // Stops at row 1, so the title row is never selected.
    if (dataRows() <= 0 || m_grid.Row() <= 1) return;
    SelectRow(m_grid.Row() - 1);
    GoToCycleSite();
}

}  // namespace telvaro
