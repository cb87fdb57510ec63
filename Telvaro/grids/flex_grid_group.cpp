/*
 * Lays a tree of named groups over the grid's rows, with a group's depth in the tree as its
 * column. AddParameter chooses a row, and AddRow then passes the request up to the topmost group,
 * which alone inserts the grid row. On the way back down each nested group writes its name into
 * its own column. Every group on that path counts the row, so a count includes the rows of nested
 * groups. Groups must be owned by a shared_ptr, since AddGroup hands shared_from_this to the
 * child.
 */
#include "flex_grid_group.h"

#include "flex_grid_model.h"
#include "flex_grid_parameter.h"
#include "flex_grid_commander.h"

namespace grids {

void CFlexGridGroup::FixedCollsEnable(bool enable)
{
    if (!m_grid) return;
    m_grid->setMergeCol(m_column, enable);
    // A group in column 1 fixes 2 columns. The cap is needed because setFixedCols throws above the
    // column count. Children run afterwards, so a deeper level can raise the number again.
    m_grid->setFixedCols(enable ? std::min(m_column + 1, m_grid->Cols()) : 0);
    for (auto& child : m_children) child->FixedCollsEnable(enable);
    m_fixedColsEnable = enable;
}

void CFlexGridGroup::Init(FlexGridModel& grid, const QString& name, int32_t column, int32_t firstRow,
                          const std::shared_ptr<CFlexGridGroup>& parent)
{
    m_grid = &grid;
    m_name = name;
    m_column = column;
    m_firstRow = firstRow;
    // Held weakly, since the parent already owns the child and two owning links would keep both
    // alive for good.
    m_parent = parent;
    // The name is repeated on the group's rows; merging the column shows equal neighbours as one
    // cell.
    grid.setMergeCol(column, true);
    grid.setFixedCols(std::min(column + 1, grid.Cols()));
}

void CFlexGridGroup::AddRow(int32_t placeState, int32_t row)
{
    // Counted first, so that m_firstRow + m_rowCount - 1 below is the new row: a group starting at
    // row 4 with 2 rows counts 3 and writes to row 6.
    ++m_rowCount;
    if (auto parent = m_parent.lock()) {
        // The parent goes first because the grid row must exist before a name can be written into
        // it.
        parent->AddRow(placeState, row);
        if (row < m_grid->Rows()) m_grid->setRow(row);
        m_grid->setTextMatrix(m_firstRow + m_rowCount - 1, m_column, m_name.toStdString());
        return;
    }
    // AddItem fills cells from column 0, which is the column of a group without a parent.
    const std::string name = m_name.toStdString();
    switch (placeState) {
    case kSiteAppend: m_grid->AddItem(name); break;
    case kSiteInsertAt: m_grid->AddItem(name, row); break;
    case kSiteInsertAfter:
        // With the title row alone there is no data row to insert after, so the row is appended.
        if (m_grid->Rows() <= 1) m_grid->AddItem(name);
        else m_grid->AddItem(name, row);
        break;
    default: break;
    }
}

std::shared_ptr<CFlexGridGroup> CFlexGridGroup::AddGroup(const QString& name)
{
    auto child = std::make_shared<CFlexGridGroup>();
    m_children.push_back(child);
    // The child starts just below the rows counted so far: first row 1 with 3 rows gives 4.
    child->Init(*m_grid, name, m_column + 1, m_firstRow + m_rowCount, shared_from_this());
    if (m_fixedColsEnable) child->FixedCollsEnable(*m_fixedColsEnable);
    return child;
}

std::shared_ptr<CFlexGridGroup> CFlexGridGroup::GetGroupByIndex(int32_t i) const
{
    if (i < 1 || i > GroupsCount()) return nullptr;
    return m_children[size_t(i - 1)];
}

std::shared_ptr<CFlexGridGroup> CFlexGridGroup::GetGroupByName(const QString& name) const
{
    for (const auto& child : m_children)
        if (child->name() == name) return child;
    return nullptr;
}

std::shared_ptr<CFlexGridParameter> CFlexGridGroup::AddParameter(int32_t placeState)
{
    // Without data rows the selection says nothing useful, so both insert modes then take row 1,
    // the first below the titles.
    const bool hasData = m_grid->Rows() > 1;
    const int32_t selected = m_grid->RowSel();
    int32_t row = m_firstRow + m_rowCount;
    if (placeState == kSiteInsertAt) {
        row = hasData ? selected : 1;
        m_firstRow = row;
    } else if (placeState == kSiteInsertAfter) {
        row = hasData ? selected + 1 : 1;
        m_firstRow = row;
    }
    auto parameter = std::make_shared<CFlexGridParameter>();
    parameter->Init(*m_grid, row, m_column, *this, placeState);
    m_parameters.push_back(parameter);
    return parameter;
}

std::shared_ptr<CFlexGridParameter> CFlexGridGroup::GetParameter(int32_t i) const
{
    if (i < 1 || i > ParametersCount()) return nullptr;
    return m_parameters[size_t(i - 1)];
}

void CFlexGridGroup::ClearData()
{
    for (auto& parameter : m_parameters) parameter->ClearData();
    for (auto& child : m_children) child->ClearData();
}

void CFlexGridGroup::Destroy()
{
    // Only the objects are released; the grid rows stay, and CFlexGridCommander::ClearAll removes
    // them itself.
    for (auto& child : m_children) child->Destroy();
    m_children.clear();
    m_parameters.clear();
}

}  // namespace grids
