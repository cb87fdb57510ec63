/*
 * Holds the grid's rows, widths, merge flags, current cell and selection, and tells observers what
 * changes. Bad positions and sizes throw std::out_of_range before anything is altered. A change in
 * the number of rows or columns runs between beginStructure and endStructure, and
 * keepCurrentInside pulls the stored positions into range before the end is announced. Merged
 * areas are not stored: the span methods work them out from equal neighbouring texts each time
 * they are asked.
 */
#include "flex_grid_model.h"

#include <algorithm>
#include <stdexcept>

namespace grids {

namespace {

// Gives at least one part, and keeps empty ones: "a", two tabs and "b" give "a", "" and "b".
std::vector<std::string> splitTabs(const std::string& item)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = item.find('\t', start);
        parts.push_back(item.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

}  // namespace

FlexGridModel::FlexGridModel()
{
    m_rows.resize(2);
    for (auto& row : m_rows) row.cells.resize(size_t(m_cols));
    // Widths, column merge flags and each row's cells are indexed by column without a further
    // check, so all of them must hold m_cols elements.
    m_widths.assign(size_t(m_cols), kDefaultColWidth);
    m_mergeCol.assign(size_t(m_cols), false);
}

// Observers still watching are told the model is gone, so that they never reach it.
FlexGridModel::~FlexGridModel()
{
    for (auto* o : m_observers) o->m_gridAlive = false;
}

void FlexGridModel::addObserver(FlexGridObserver* observer)
{
    // A second registration is ignored, so that no observer hears the same change twice.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void FlexGridModel::removeObserver(FlexGridObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// Observers may add or remove observers while they are told: each call walks a copy.
void FlexGridModel::beginStructure()
{
    for (auto* o : std::vector(m_observers)) o->structureAboutToChange();
}

void FlexGridModel::endStructure()
{
    for (auto* o : std::vector(m_observers)) o->structureChanged();
}

// For changes already made that leave the row and column counts alone, so both calls can go out
// together.
void FlexGridModel::notifyStructure()
{
    beginStructure();
    endStructure();
}

void FlexGridModel::notifyCells(int32_t r0, int32_t c0, int32_t r1, int32_t c1)
{
    for (auto* o : std::vector(m_observers)) o->cellsChanged(r0, c0, r1, c1);
}

void FlexGridModel::checkRow(int32_t row) const
{
    // Fixed rows count as valid here; methods that must spare them check for that themselves.
    if (row < 0 || row >= Rows()) throw std::out_of_range("Invalid Row value");
}

void FlexGridModel::checkCol(int32_t col) const
{
    if (col < 0 || col >= m_cols) throw std::out_of_range("Invalid Col value");
}

const FlexGridModel::Cell& FlexGridModel::cell(int32_t row, int32_t col) const
{
    checkRow(row);
    checkCol(col);
    return m_rows[size_t(row)].cells[size_t(col)];
}

FlexGridModel::Cell& FlexGridModel::cell(int32_t row, int32_t col)
{
    checkRow(row);
    checkCol(col);
    return m_rows[size_t(row)].cells[size_t(col)];
}

void FlexGridModel::keepCurrentInside()
{
    // The inner max keeps the upper bound at 0 for a grid without rows, where std::clamp would
    // otherwise get bounds in the wrong order. Positions corrected here send no leaveCell,
    // selChange or scrolled.
    m_row = std::clamp(m_row, 0, std::max(0, Rows() - 1));
    m_col = std::clamp(m_col, 0, std::max(0, m_cols - 1));
    m_rowSel = std::clamp(m_rowSel, 0, std::max(0, Rows() - 1));
    m_colSel = std::clamp(m_colSel, 0, std::max(0, m_cols - 1));
    // Keeps the top row below the fixed rows: 1 fixed row out of 5 allows 1 to 4. When only the
    // fixed row is left, both bounds become 0.
    m_topRow = std::clamp(m_topRow, std::min(m_fixedRows, std::max(0, Rows() - 1)), std::max(0, Rows() - 1));
}

void FlexGridModel::setRows(int32_t rows)
{
    // Fixed rows cannot be cut off: with 1 fixed row, 1 is the smallest count accepted.
    if (rows < m_fixedRows) throw std::out_of_range("Invalid Rows value");
    if (rows == Rows()) return;
    beginStructure();
    RowRec fresh;
    fresh.cells.resize(size_t(m_cols));
    // Added rows are copies of a record that already has its cells, since a default one would have
    // none to index.
    m_rows.resize(size_t(rows), fresh);
    keepCurrentInside();
    endStructure();
}

void FlexGridModel::setCols(int32_t cols)
{
    // Callers that shrink the grid must lower the fixed column count first, as
    // CFlexGridCommander::WriteTitles does.
    if (cols < 1 || cols < m_fixedCols) throw std::out_of_range("Invalid Cols value");
    if (cols == m_cols) return;
    beginStructure();
    m_cols = cols;
    for (auto& row : m_rows) row.cells.resize(size_t(cols));
    m_widths.resize(size_t(cols), kDefaultColWidth);
    m_mergeCol.resize(size_t(cols), false);
    keepCurrentInside();
    endStructure();
}

void FlexGridModel::setFixedRows(int32_t rows)
{
    if (rows < 0 || rows > Rows()) throw std::out_of_range("Invalid FixedRows value");
    m_fixedRows = rows;
    // More fixed rows can swallow the top row, so it is corrected before the views are told. Fixed
    // columns need no such step, because no stored position depends on them.
    keepCurrentInside();
    notifyStructure();
}

void FlexGridModel::setFixedCols(int32_t cols)
{
    if (cols < 0 || cols > m_cols) throw std::out_of_range("Invalid FixedCols value");
    m_fixedCols = cols;
    notifyStructure();
}

void FlexGridModel::AddItem(const std::string& item, int32_t index)
{
    // Both -1 and Rows() append; any smaller index puts the new row before the one now there.
    if (index != -1 && (index < 0 || index > Rows())) throw std::out_of_range("Subscript out of range");
    const auto at = index == -1 ? Rows() : index;
    RowRec row;
    row.cells.resize(size_t(m_cols));
    const auto parts = splitTabs(item);
    // Texts beyond the last column are dropped and cells without a text stay empty: two parts in a
    // grid of 4 columns fill columns 0 and 1.
    for (size_t c = 0; c < parts.size() && c < row.cells.size(); ++c) row.cells[c].text = parts[c];
    // The row is built before the change is announced, so a failure while building it leaves no
    // change open at the observers.
    beginStructure();
    m_rows.insert(m_rows.begin() + at, std::move(row));
    keepCurrentInside();
    endStructure();
}

void FlexGridModel::RemoveItem(int32_t index)
{
    checkRow(index);
    // Also keeps the row count from falling below the fixed count.
    if (index < m_fixedRows) throw std::out_of_range("Cannot remove a fixed row");
    beginStructure();
    m_rows.erase(m_rows.begin() + index);
    keepCurrentInside();
    endStructure();
}

void FlexGridModel::Clear()
{
    // Resets text, colours and alignment in the fixed cells too. Rows, widths, merge flags and row
    // data stay.
    for (auto& row : m_rows)
        for (auto& c : row.cells) c = Cell{};
    if (Rows() > 0) notifyCells(0, 0, Rows() - 1, m_cols - 1);
}

const std::string& FlexGridModel::TextMatrix(int32_t row, int32_t col) const
{
    return cell(row, col).text;
}

void FlexGridModel::setTextMatrix(int32_t row, int32_t col, const std::string& text)
{
    auto& c = cell(row, col);
    // Writing the same text again sends nothing, which spares the views a needless reset or
    // repaint.
    if (c.text == text) return;
    c.text = text;
    // A text decides what merges: views take it as a layout change where merging is on.
    if (m_mergeCells != flexMergeNever && (m_mergeCol[size_t(col)] || m_rows[size_t(row)].merge))
        notifyStructure();
    else
        notifyCells(row, col, row, col);
}

void FlexGridModel::setCellAlignment(int32_t alignment)
{
    // Acts on the current cell, unlike the colour setters, so the caller has to move there first.
    cell(m_row, m_col).alignment = alignment;
    notifyCells(m_row, m_col, m_row, m_col);
}

void FlexGridModel::setCellBackColor(int32_t row, int32_t col, Colour colour)
{
    cell(row, col).back = colour;
    notifyCells(row, col, row, col);
}

void FlexGridModel::setCellForeColor(int32_t row, int32_t col, Colour colour)
{
    cell(row, col).fore = colour;
    notifyCells(row, col, row, col);
}

int32_t FlexGridModel::RowData(int32_t row) const
{
    checkRow(row);
    // The number is part of the row record and moves along when rows are inserted or removed above
    // it.
    return m_rows[size_t(row)].data;
}

void FlexGridModel::setRowData(int32_t row, int32_t value)
{
    checkRow(row);
    m_rows[size_t(row)].data = value;
}

double FlexGridModel::ColWidth(int32_t col) const
{
    checkCol(col);
    return m_widths[size_t(col)];
}

void FlexGridModel::setColWidth(int32_t col, double twips)
{
    checkCol(col);
    if (twips < 0) throw std::out_of_range("Invalid ColWidth value");
    if (m_widths[size_t(col)] == twips) return;
    m_widths[size_t(col)] = twips;
    notifyStructure();
}

bool FlexGridModel::MergeCol(int32_t col) const
{
    checkCol(col);
    return m_mergeCol[size_t(col)];
}

void FlexGridModel::setMergeCol(int32_t col, bool merge)
{
    checkCol(col);
    // Every CFlexGridGroup::Init turns its column on, so a repeated value must not reset the
    // views.
    if (m_mergeCol[size_t(col)] == merge) return;
    m_mergeCol[size_t(col)] = merge;
    notifyStructure();
}

bool FlexGridModel::MergeRow(int32_t row) const
{
    checkRow(row);
    return m_rows[size_t(row)].merge;
}

void FlexGridModel::setMergeRow(int32_t row, bool merge)
{
    checkRow(row);
    // The flag lives in the row record, so it follows its row when others are inserted or removed,
    // while a column's flag stays with the column's position.
    if (m_rows[size_t(row)].merge == merge) return;
    m_rows[size_t(row)].merge = merge;
    notifyStructure();
}

bool FlexGridModel::joinsDown(int32_t row, int32_t col) const
{
    // Tells whether a cell merges with the one below. The row and column must be valid already, as
    // the vectors are indexed directly.
    if (m_mergeCells == flexMergeNever || !m_mergeCol[size_t(col)] || row + 1 >= Rows()) return false;
    // Fixed and data rows never merge with each other.
    if ((row < m_fixedRows) != (row + 1 < m_fixedRows)) return false;
    const auto& a = m_rows[size_t(row)].cells[size_t(col)].text;
    // Empty cells do not merge, or blank stretches of a column would become one large cell.
    if (a.empty() || a != m_rows[size_t(row + 1)].cells[size_t(col)].text) return false;
    const bool restricted = m_mergeCells == flexMergeRestrictColumns || m_mergeCells == flexMergeRestrictAll;
    // In the restricted modes every column to the left must join the same two rows as well. Two
    // rows reading "Speed" in column 1 stay apart when column 0 reads "General" in one and
    // "Feeder" in the other. Column 0 ends the recursion.
    return !restricted || col == 0 || joinsDown(row, col - 1);
}

bool FlexGridModel::joinsRight(int32_t row, int32_t col) const
{
    if (m_mergeCells == flexMergeNever || !m_rows[size_t(row)].merge || col + 1 >= m_cols) return false;
    const auto& a = m_rows[size_t(row)].cells[size_t(col)].text;
    if (a.empty() || a != m_rows[size_t(row)].cells[size_t(col + 1)].text) return false;
    const bool restricted = m_mergeCells == flexMergeRestrictRows || m_mergeCells == flexMergeRestrictAll;
    // The mirror of joinsDown: restricted merging needs each row above, up to row 0, to join the
    // same two columns.
    return !restricted || row == 0 || joinsRight(row - 1, col);
}

int32_t FlexGridModel::mergeSpanDown(int32_t row, int32_t col) const
{
    checkRow(row);
    checkCol(col);
    // A span of 0 marks a cell covered by the one above it. When exactly rows 1 to 3 join, they
    // return 3, 0 and 0, so a view can draw the area once from its first cell.
    if (row > 0 && joinsDown(row - 1, col)) return 0;
    int32_t span = 1;
    while (joinsDown(row + span - 1, col)) ++span;
    return span;
}

int32_t FlexGridModel::mergeSpanRight(int32_t row, int32_t col) const
{
    checkRow(row);
    checkCol(col);
    // Two equal titles side by side in a merging title row give 2 and 0.
    if (col > 0 && joinsRight(row, col - 1)) return 0;
    int32_t span = 1;
    while (joinsRight(row, col + span - 1)) ++span;
    return span;
}

void FlexGridModel::setRowCol(int32_t row, int32_t col)
{
    checkRow(row);
    checkCol(col);
    const bool moves = row != m_row || col != m_col;
    // Sent while the old position still stands, so an observer can finish its work on the cell
    // being left. Both checks come earlier, so a refused move sends nothing.
    if (moves)
        for (auto* o : std::vector(m_observers)) o->leaveCell();
    // The selection may shrink although the cell stays: at (2, 1) with rows 2 to 5 selected,
    // setting (2, 1) again sends selChange but no leaveCell.
    const bool selMoves = moves || m_rowSel != row || m_colSel != col;
    m_row = row;
    m_col = col;
    m_rowSel = row;
    m_colSel = col;
    if (selMoves)
        for (auto* o : std::vector(m_observers)) o->selChange();
}

void FlexGridModel::setRowSel(int32_t row)
{
    checkRow(row);
    if (row == m_rowSel) return;
    // Only the far end of the selection moves; the current cell stays and leaveCell is not sent.
    m_rowSel = row;
    for (auto* o : std::vector(m_observers)) o->selChange();
}

void FlexGridModel::setColSel(int32_t col)
{
    checkCol(col);
    if (col == m_colSel) return;
    m_colSel = col;
    for (auto* o : std::vector(m_observers)) o->selChange();
}

void FlexGridModel::setTopRow(int32_t row)
{
    checkRow(row);
    // A fixed row cannot be the top row: with 1 fixed row, asking for 0 gives 1. With no data rows
    // the limit falls to the last row.
    const auto top = std::max(row, std::min(m_fixedRows, Rows() - 1));
    if (top == m_topRow) return;
    m_topRow = top;
    for (auto* o : std::vector(m_observers)) o->scrolled();
}

void FlexGridModel::setRedraw(bool redraw)
{
    // Only stores the flag: cell and structure notifications still go out while drawing is off.
    m_redraw = redraw;
    if (redraw) Refresh();
}

void FlexGridModel::Refresh()
{
    for (auto* o : std::vector(m_observers)) o->repaint();
}

void FlexGridModel::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // FlexGridItemModel derives its item flags from this state, so views have to ask for them
    // again.
    notifyStructure();
}

void FlexGridModel::setVisible(bool visible)
{
    m_visible = visible;
    // Sent even when the value is unchanged, as in setEnabled.
    notifyStructure();
}

}  // namespace grids
