/*
 * Sets up a parameter table in a grid and keeps its top-level row groups. Init has to come first,
 * because AddGroup and WriteTitles use the grid pointer it stores. AddGroup tells a new group
 * where its rows start, and from then on the group writes to the grid directly. ClearAll drops the
 * groups and the data rows and writes the titles again, so the table can be refilled without
 * another Init.
 */
#include "flex_grid_commander.h"

#include "ctl_flex_grid.h"
#include "flex_grid_group.h"
#include "flex_grid_model.h"
#include "shell/slot_guard.h"

namespace grids {

namespace {

// Suspends the grid's drawing for a change and repaints once afterwards.
struct RedrawSuspended {
    // Drawing comes back in the destructor, so a change that throws still leaves the grid drawing.
    explicit RedrawSuspended(FlexGridModel& g) : grid(g) { grid.setRedraw(false); }
    ~RedrawSuspended() { grid.setRedraw(true); }
    FlexGridModel& grid;
};


}  // namespace

void CFlexGridCommander::Init(ctlFlexGrid& grid, const QStringList& titles, const std::vector<uint8_t>& widths,
                              int32_t frozenCols, int32_t /*frozenRows*/)
{
    grid.InitRowDataTypeCol();
    m_control = &grid;
    m_grid = &grid.FlexGrid();
    m_grid->setRows(1);
    m_titles = titles;
    m_widths = widths;
    m_frozenCols = frozenCols;
    // Sets the column count, so it must run before setFixedCols, which throws when asked to fix
    // more columns than exist.
    WriteTitles();
    m_grid->setFixedCols(frozenCols);
    m_grid->setMergeCells(flexMergeRestrictAll);
    m_grid->setMergeRow(0, true);
    m_grid->setAllowUserResizing(1);  // columns
}

void CFlexGridCommander::WriteTitles()
{
    RedrawSuspended redraw(*m_grid);
    const auto count = int32_t(m_titles.size());
    // setCols throws when fewer columns remain than are fixed, so the fixed count goes down first:
    // 3 fixed columns and 2 titles give 2.
    if (m_grid->FixedCols() > count) m_grid->setFixedCols(count);
    m_grid->setCols(count);
    for (int32_t k = 0; k < count; ++k) {
        m_grid->setTextMatrix(0, k, m_titles[k].toStdString());
        // A width of 27 characters becomes 27 * 114 = 3078 twips; a title without a width leaves
        // its column as wide as it was.
        if (size_t(k) < m_widths.size()) m_grid->setColWidth(k, m_widths[size_t(k)] * kTwipsPerWidthChar);
    }
}

void CFlexGridCommander::FixedCollsEnable(bool enable)
{
    if (!m_grid) return;
    m_grid->setFixedCols(enable ? m_frozenCols : 0);
    for (auto& group : m_groups) group->FixedCollsEnable(enable);
    // Kept so that AddGroup can give the same setting to groups added later.
    m_fixedColsEnable = enable;
}

std::shared_ptr<CFlexGridGroup> CFlexGridCommander::AddGroup(const QString& name)
{
    RedrawSuspended redraw(*m_grid);
    auto group = std::make_shared<CFlexGridGroup>();
    m_groups.push_back(group);
    // Only the title row is there at first, so Rows() is 1 and the first group starts at row 1.
    // The grid gets no row until a parameter is added.
    group->Init(*m_grid, name, 0, m_grid->Rows(), nullptr);
    if (m_fixedColsEnable) group->FixedCollsEnable(*m_fixedColsEnable);
    return group;
}

std::shared_ptr<CFlexGridGroup> CFlexGridCommander::GetGroupByIndex(int32_t i) const
{
    if (i < 1 || i > GroupsCount()) return nullptr;
    return m_groups[size_t(i - 1)];
}

std::shared_ptr<CFlexGridGroup> CFlexGridCommander::GetGroupByName(const QString& name) const
{
    for (const auto& group : m_groups)
        if (group->name() == name) return group;
    return nullptr;
}

void CFlexGridCommander::ClearAll()
{
    if (!m_grid) return;
    // Clear also wipes the title cells, which is why WriteTitles ends the sequence. Each step has
    // its own guard, so one that fails does not stop those after it.
    telvaro::ignoringFailure([&] { m_grid->Clear(); });
    telvaro::ignoringFailure([&] {
        for (auto& group : m_groups) group->Destroy();
    });
    m_groups.clear();
    telvaro::ignoringFailure([&] { m_grid->setRows(1); });
    telvaro::ignoringFailure([&] { WriteTitles(); });
}

void CFlexGridCommander::ClearData()
{
    for (auto& group : m_groups) group->ClearData();
}

void CFlexGridCommander::Refresh()
{
    if (m_grid) m_grid->Refresh();
}

}  // namespace grids
