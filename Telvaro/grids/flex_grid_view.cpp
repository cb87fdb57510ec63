#include "flex_grid_view.h"

#include "flex_grid_item_model.h"
#include "shell/forms.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <string>
#include <vector>

#include <algorithm>

namespace grids {

FlexGridView::FlexGridView(FlexGridModel& grid, QWidget* parent)
    : QTableView(parent), m_grid(grid), m_model(new FlexGridItemModel(grid, this))
{
    setModel(m_model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(telvaro::twipsToPixelsY(240));
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    m_grid.addObserver(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FlexGridView::onScrollValue);
    applyLayout();
}

FlexGridView::~FlexGridView()
{
    if (gridAlive()) m_grid.removeObserver(this);
}

void FlexGridView::applyLayout()
{
    clearSpans();
    for (int c = 0; c < m_grid.Cols(); ++c)
        setColumnHidden(c, m_grid.ColWidth(c) <= 0);
    fitColumns();
    if (m_grid.MergeCells() != flexMergeNever) {
        for (int r = 0; r < m_grid.Rows(); ++r)
            for (int c = 0; c < m_grid.Cols(); ++c) {
                const int down = m_grid.mergeSpanDown(r, c);
                if (down > 1) {
                    setSpan(r, c, down, 1);
                    continue;
                }
                // Spans must not overlap: a row merges across only where no column merges down.
                const int right = m_grid.mergeSpanRight(r, c);
                bool free = right > 1;
                for (int k = c; free && k < c + right; ++k) free = m_grid.mergeSpanDown(r, k) == 1;
                if (free)
                    setSpan(r, c, 1, right);
            }
    }
    setEnabled(m_grid.Enabled());
    setVisible(m_grid.Visible());
    syncCurrent();
    showTopRow();
}

void FlexGridView::structureChanged()
{
    applyLayout();
}

void FlexGridView::selChange()
{
    syncCurrent();
}

void FlexGridView::scrolled()
{
    showTopRow();
}

void FlexGridView::repaint()
{
    viewport()->update();
}

void FlexGridView::cellsChanged(int32_t, int32_t, int32_t, int32_t)
{
    scheduleFit();
}

// Cell texts change one by one while a grid is filled: the columns are fitted once after.
void FlexGridView::scheduleFit()
{
    if (m_fitPending) return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        fitColumns();
    });
}

void FlexGridView::fitColumns()
{
    const int cols = m_grid.Cols();
    const QFontMetrics metrics(font());
    // The cell's margins and the grid line, as the delegate draws them.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    std::vector<int> model(static_cast<size_t>(cols), 0), text(static_cast<size_t>(cols), 0);
    const bool merging = m_grid.MergeCells() != flexMergeNever;
    for (int c = 0; c < cols; ++c) {
        if (m_grid.ColWidth(c) <= 0) continue;
        model[size_t(c)] = telvaro::twipsToPixelsX(m_grid.ColWidth(c));
        for (int r = 0; r < m_grid.Rows(); ++r) {
            // A text merged across columns has the width of all of them.
            if (merging && m_grid.mergeSpanRight(r, c) != 1) continue;
            const std::string& cell = m_grid.TextMatrix(r, c);
            if (cell.empty()) continue;
            text[size_t(c)] = std::max(text[size_t(c)],
                                       metrics.horizontalAdvance(QString::fromStdString(cell)) + padding);
        }
    }
    std::vector<int> width(static_cast<size_t>(cols), 0);
    int total = 0;
    for (int c = 0; c < cols; ++c) {
        width[size_t(c)] = model[size_t(c)] > 0 ? std::max(model[size_t(c)], text[size_t(c)]) : 0;
        total += width[size_t(c)];
    }
    // Too wide for the view: columns give up what they have beyond their texts, right to left.
    const int room = viewport()->width();
    for (int c = cols - 1; c >= 0 && total > room; --c) {
        const size_t k = size_t(c);
        const int floor = std::max(text[k], std::min(model[k], 4 * padding));
        const int give = std::min(total - room, width[k] - floor);
        if (give <= 0 || model[k] <= 0) continue;
        width[k] -= give;
        total -= give;
    }
    for (int c = 0; c < cols; ++c)
        if (width[size_t(c)] > 0 && columnWidth(c) != width[size_t(c)]) setColumnWidth(c, width[size_t(c)]);
}

void FlexGridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

// Shown for the first time, a view scrolls to its current cell; the grid opens at its own
// first row instead.
bool FlexGridView::event(QEvent* event)
{
    if (event->type() != QEvent::Show) return QTableView::event(event);
    m_syncing = true;
    const bool result = QTableView::event(event);
    m_syncing = false;
    showTopRow();
    return result;
}

void FlexGridView::syncCurrent()
{
    if (m_grid.Rows() == 0) return;
    m_syncing = true;
    // A current cell set by code does not scroll the grid: the model's top row and the view's
    // left edge stay (the keys scroll to the cell they move to).
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    setCurrentIndex(m_model->index(m_grid.Row(), m_grid.Col()));
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
    m_syncing = false;
}

void FlexGridView::showTopRow()
{
    if (m_grid.TopRow() >= m_grid.Rows()) return;
    m_syncing = true;
    // The scroll bar counts rows from 0; the fixed rows scroll with the rest here.
    verticalScrollBar()->setValue(std::max(0, m_grid.TopRow() - m_grid.FixedRows()));
    m_syncing = false;
}

void FlexGridView::onScrollValue(int value)
{
    if (m_syncing) return;
    const int top = std::min(m_grid.Rows() - 1, value + m_grid.FixedRows());
    if (top >= 0 && top < m_grid.Rows()) m_grid.setTopRow(top);
    emit gridScrolled();
}

void FlexGridView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        m_grid.setMouseCell(-1, -1);
        QTableView::mousePressEvent(event);
        return;
    }
    const int r = index.row();
    const int c = index.column();
    m_grid.setMouseCell(r, c);
    if (event->button() == Qt::LeftButton && m_grid.Enabled()) {
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        // A data row becomes current. A click on its fixed columns selects the whole row:
        // the first scrollable column current, the selection reaching the last column. A
        // click on a fixed row moves nothing.
        if (r >= m_grid.FixedRows()) {
            if (c >= m_grid.FixedCols()) {
                m_grid.setRowCol(r, c);
            } else {
                m_grid.setRowCol(r, std::min(m_grid.FixedCols(), m_grid.Cols() - 1));
                m_grid.setColSel(m_grid.Cols() - 1);
            }
        }
        emit gridClicked(event->modifiers());
    }
    event->accept();
}

void FlexGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void FlexGridView::keyPressEvent(QKeyEvent* event)
{
    const int rows = m_grid.Rows();
    const int firstRow = std::min(m_grid.FixedRows(), rows - 1);
    const int firstCol = std::min(m_grid.FixedCols(), m_grid.Cols() - 1);
    int r = m_grid.Row();
    int c = m_grid.Col();
    switch (event->key()) {
    case Qt::Key_Up: r = std::max(firstRow, r - 1); break;
    case Qt::Key_Down: r = std::min(rows - 1, r + 1); break;
    case Qt::Key_Left: c = std::max(firstCol, c - 1); break;
    case Qt::Key_Right: c = std::min(m_grid.Cols() - 1, c + 1); break;
    case Qt::Key_Home: c = firstCol; break;
    case Qt::Key_End: c = m_grid.Cols() - 1; break;
    default: break;
    }
    if (r >= 0 && c >= 0 && (r != m_grid.Row() || c != m_grid.Col())) {
        m_grid.setRowCol(r, c);
        scrollTo(currentIndex());
    }
    emit gridKeyDown(event->key());
    event->accept();
}

void FlexGridView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    emit gridGotFocus();
}

void FlexGridView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    emit gridLostFocus();
}

}  // namespace grids
