/*
 * Turns clicks, keys and focus changes on a grid into cell edits and row highlighting. A click
 * hands the cell and both editors to the listener, which may open one; a key, a focus change, a
 * scroll or a move of the current cell then takes the text through ChangeData into the model, and
 * commitCellValue shapes it and passes it to the listener before DataChanged goes out. The model
 * reports moves back to the control as its observer, so refreshHighlight sets m_painting to keep
 * those handlers quiet while it works. The single-row highlight and the multi-row marks are
 * separate: refreshHighlight does nothing while multi-select is on.
 */
#include "ctl_flex_grid.h"

#include "flex_grid_list_editor.h"
#include "flex_grid_listener.h"
#include "flex_grid_text_editor.h"
#include "flex_grid_view.h"
#include "shell/numeric_edit_filter.h"
#include "shell/numeric_input.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include <cmath>
#include <stdexcept>

namespace grids {

namespace {

constexpr int32_t kString = 3;  // PT_STRING

bool isNumericType(int32_t type)
{
    return type == 0 || type == 1 || type == 2;  // PT_INTEGER, PT_LONG, PT_DOUBLE
}


}  // namespace

// The final check runs for every type, so a text row keeps its content as far as IsValidNumber
// accepts it for that type.
std::string normaliseCommittedText(const std::string& text, int32_t type)
{
    std::string result = text;
    // One branch at most runs. "2.5E-" has five characters and is cut at index 3 to "2.5"; "12E"
    // loses one character. A lone "-" becomes empty here and is left to the validity check, since
    // the branch for empty text has been passed by.
    if (isNumericType(type)) {
        if (!result.empty() && result.back() == '-')
            result.erase(result.size() >= 2 ? result.size() - 2 : 0);  // "1E-" -> "1"; a lone "-" -> ""
        else if (!result.empty() && (result.back() == 'E' || result.back() == 'e'))
            result.pop_back();
        else if (result.empty())
            result = "0";
    }
    if (!telvaro::IsValidNumber(QString::fromStdString(result), type)) result = "0";
    return result;
}

// Works on the marks alone and paints nothing. With rows 1 and 3 marked, anchor 4 and a click on
// row 6, rows 4 to 6 are set, row 3 stays because it touches the range, row 2 is the gap and row 1
// is cleared.
void selectRowRange(std::vector<int16_t>& marks, int32_t anchor, int32_t row, int32_t firstDataRow)
{
    const int32_t n = int32_t(marks.size());
    if (row < firstDataRow || row >= n) return;
    // The test above guarantees firstDataRow <= n - 1, which std::clamp requires of its bounds. An
    // anchor left at 0 or beyond a shortened grid is pulled to the nearest data row.
    anchor = std::clamp(anchor, firstDataRow, n - 1);
    for (int32_t i = std::min(anchor, row); i <= std::max(anchor, row); ++i) marks[size_t(i)] = 1;
    // Selected rows joining the range without a gap stay; past the first gap all go.
    const auto trimAbove = [&](int32_t from) {
        int32_t i = from;
        while (i >= firstDataRow && marks[size_t(i)] == 1) --i;
        for (; i >= firstDataRow; --i) marks[size_t(i)] = 0;
    };
    const auto trimBelow = [&](int32_t from) {
        int32_t i = from;
        while (i < n && marks[size_t(i)] == 1) ++i;
        for (; i < n; ++i) marks[size_t(i)] = 0;
    };
    // The two directions differ: clicking at or below the anchor clears everything under the
    // clicked row, while clicking above it keeps marked rows that adjoin the range on either side.
    if (row >= anchor) {
        for (int32_t i = row + 1; i < n; ++i) marks[size_t(i)] = 0;
        trimAbove(anchor - 1);
    } else {
        trimBelow(anchor + 1);
        trimAbove(row - 1);
    }
}

ctlFlexGrid::ctlFlexGrid(QWidget* parent)
    : QWidget(parent),
      m_view(new FlexGridView(m_grid, this)),
      m_text(new FlexGridTextEditor(m_view, this)),
      m_list(new FlexGridListEditor(m_view, this))
{
    m_view->setObjectName("MSFlexGrid1");
    m_view->setGeometry(rect());
    // The type filter first, then the control's own keys, which run before it.
    m_keyFilter = new telvaro::NumericEditFilter(m_text, kString);
    m_text->installEventFilter(this);
    m_list->installEventFilter(this);
    m_text->setKindSource([this] { return currentValueType(); });
    // Registered after the view and the editors exist, because the notification handlers use them.
    m_grid.addObserver(this);

    connect(m_view, &FlexGridView::gridClicked, this, [this](Qt::KeyboardModifiers modifiers) {
        telvaro::guardSlot(this, "MSFlexGrid1_Click", [&] { onClick(modifiers); });
    });
    connect(m_view, &FlexGridView::gridKeyDown, this, [this](int) {
        telvaro::guardSlot(this, "MSFlexGrid1_KeyDown", [&] { refreshHighlight(); });
    });
    connect(m_view, &FlexGridView::gridGotFocus, this, [this] {
        telvaro::guardSlot(this, "MSFlexGrid1_GotFocus", [&] { onGridGotFocus(); });
    });
    connect(m_view, &FlexGridView::gridLostFocus, this, [this] {
        telvaro::guardSlot(this, "MSFlexGrid1_LostFocus", [&] { onGridLostFocus(); });
    });
    // Qt emits activated for a user's choice and not for index changes made in code, so filling or
    // resetting the list commits nothing. Picking the item already in the cell closes the list and
    // ends at the unchanged-text test of ChangeData.
    connect(m_list, &QComboBox::activated, this, [this](int) {
        telvaro::guardSlot(this, "cmbFGData_Click", [&] { ChangeData(); });
    });
}

// The view and its adapter watch the grid model, a member: they go before it does.
ctlFlexGrid::~ctlFlexGrid()
{
    // The observer and the event filters go before the widgets, so that deleting an editor or the
    // view does not run handlers of a control that is being destroyed. Left to Qt, the children
    // would be deleted by the QWidget base destructor, after the members are gone.
    if (gridAlive()) m_grid.removeObserver(this);
    m_text->removeEventFilter(this);
    m_list->removeEventFilter(this);
    delete m_text;
    delete m_list;
    delete m_view;
}

void ctlFlexGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

// Records the row without painting. The next refreshHighlight takes it for the row highlighted
// before; -1 stands for none.
void ctlFlexGrid::SetPreselectedRow(int32_t row)
{
    m_highlightedRow = int16_t(row);
}

// The list is shared with the caller, so a later AddRowDataType appends to the caller's list too.
void ctlFlexGrid::SetRowDataTypes(std::shared_ptr<DataTypes> types)
{
    m_rowTypes = std::move(types);
}

void ctlFlexGrid::SetColumnDataTypes(std::shared_ptr<DataTypes> types)
{
    m_colTypes = std::move(types);
}

void ctlFlexGrid::AddRowDataType(int32_t type)
{
    if (!m_rowTypes) m_rowTypes = std::make_shared<DataTypes>();
    m_rowTypes->push_back(type);
}

// Makes a new list instead of clearing the old one, so other holders of the old list keep its
// entries.
void ctlFlexGrid::InitRowDataTypeCol()
{
    m_rowTypes = std::make_shared<DataTypes>();
}

// The pointer is kept without ownership and must stay valid as long as the control can call it.
void ctlFlexGrid::InitListener(IFlexGridListener* listener)
{
    m_listener = listener;
    m_editingEnabled = true;
}

// A non-empty row list decides alone: a row without an entry counts as text even when column types
// are set. Grid row 3 reads entry 2, as row 0 is the title row; the test for Row() >= 1 also
// covers the huge index that row 0 produces.
int32_t ctlFlexGrid::currentValueType() const
{
    if (m_rowTypes && !m_rowTypes->empty()) {
        const auto index = size_t(m_grid.Row() - 1);
        return m_grid.Row() >= 1 && index < m_rowTypes->size() ? (*m_rowTypes)[index] : kString;
    }
    if (m_colTypes && !m_colTypes->empty()) {
        const auto index = size_t(m_grid.Col());
        return index < m_colTypes->size() ? (*m_colTypes)[index] : kString;
    }
    return kString;
}

// Sets the multi-row marks and colours whatever MultiSelectEnabled says. Row 0 and a grid with no
// data rows are ignored.
void ctlFlexGrid::SelectFirst(int32_t row)
{
    if (m_grid.Rows() <= 1 || row == 0) return;
    selectSingleRow(row);
    m_grid.setRow(row);
    m_anchorRow = int16_t(row);
}

// Compares the whole text, case included, and takes the first match from row 1 down. Without a
// match the current cell and the selection stay as they are.
void ctlFlexGrid::FindRowByText(int16_t col, const QString& text)
{
    const std::string wanted = text.toStdString();
    for (int32_t r = 1; r < m_grid.Rows(); ++r) {
        if (m_grid.TextMatrix(r, col) != wanted) continue;
        m_grid.setRowCol(r, col);
        refreshHighlight();
        SelectFirst(r);
        return;
    }
}

void ctlFlexGrid::SetFocusToGrid()
{
    refreshHighlight();
}

void ctlFlexGrid::TopRow(int32_t row)
{
    if (row != 0) m_grid.setTopRow(row);
}

QString ctlFlexGrid::GetSelectedSites() const
{
    QString sites;
    if (!m_marksDimensioned) return sites;
    // Both sizes bound the loop because the grid may have gained or lost rows since the marks were
    // sized. Marked rows with "A" and "B" in column 0 give "A|B|", with a bar after the last one
    // too.
    for (int32_t r = 1; r < int32_t(m_marks.size()) && r < m_grid.Rows(); ++r)
        if (m_marks[size_t(r)] == 1) sites += QString::fromStdString(m_grid.TextMatrix(r, 0)) + "|";
    return sites;
}

bool ctlFlexGrid::Visible() const
{
    return m_grid.Visible();
}

void ctlFlexGrid::Visible(bool visible)
{
    m_grid.setVisible(visible);
}

bool ctlFlexGrid::Enabled() const
{
    return m_grid.Enabled();
}

void ctlFlexGrid::Enabled(bool enabled)
{
    m_grid.setEnabled(enabled);
}

// The result is a 0-based data row: grid row 3 gives 2. With selection enabled, the current cell
// must also carry the yellow of the highlight, otherwise the answer is -1.
int16_t ctlFlexGrid::SelectedRow() const
{
    if (m_grid.Rows() <= 1) return -1;
    if (!m_selectionEnabled || (m_grid.CellBackColor() == kYellow && m_grid.Row() != 0))
        return int16_t(m_grid.Row() - 1);
    return -1;
}

QList<QWidget*> ctlFlexGrid::Controls() const
{
    return {m_view, m_text, m_list};
}

// Stores the widths without applying them; ResizeColumns does that, and refreshHighlight calls it
// at its end.
void ctlFlexGrid::SetColumnsWidth(const std::vector<double>& widths)
{
    m_widths = widths;
    m_widthsStored = true;
}

void ctlFlexGrid::ResizeColumns()
{
    if (!m_widthsStored) return;
    for (int32_t c = 0; c < m_grid.Cols() && size_t(c) < m_widths.size(); ++c)
        m_grid.setColWidth(c, std::round(m_widths[size_t(c)]));
}

// ---- Editors

void ctlFlexGrid::ChangeData()
{
    // Hiding the editor before the commit makes any call that arrives meanwhile, from a focus
    // change or from leaving the cell, find no open editor and return, so one edit is committed
    // once.
    QString edited;
    if (m_text->isVisible()) {
        edited = m_text->text();
        m_text->hide();
    } else if (m_list->isVisible()) {
        // A list closed without a choice commits nothing.
        const bool chosen = m_list->currentIndex() >= 0;
        edited = m_list->currentText();
        m_list->hide();
        if (!chosen) return;
    } else {
        return;
    }
    const std::string text = edited.toStdString();
    // Unchanged text ends here, without normalisation, listener call or DataChanged. A number cell
    // that was empty and is left empty therefore does not turn into "0".
    if (text == m_grid.Text()) return;
    m_grid.setText(text);
    commitCellValue();
}

// The new text already stands in the model when this runs. A failure, including one thrown by the
// listener, suppresses DataChanged but does not put the old text back; that is left to the
// listener.
void ctlFlexGrid::commitCellValue()
{
    if (!m_editingEnabled) return;
    try {
        // Row types alone lead to normalisation; with column types the listener gets the text as
        // typed. A current row outside a non-empty type list fails the whole commit.
        if (m_normaliseNumbers && m_rowTypes && !m_rowTypes->empty()) {
            const auto index = size_t(m_grid.Row() - 1);
            if (m_grid.Row() < 1 || index >= m_rowTypes->size()) throw std::out_of_range("Subscript out of range");
            const std::string normal = normaliseCommittedText(m_grid.Text(), (*m_rowTypes)[index]);
            if (normal != m_grid.Text()) m_grid.setText(normal);
        }
        if (!m_listener) throw std::logic_error("Object variable not set");
        m_listener->OnDataChanged(m_grid);
    } catch (...) {
        return;
    }
    emit DataChanged();
}

// Commits through the focus change: for the text editor both its FocusOut and the view's
// gridGotFocus lead to ChangeData, and whichever comes second finds nothing open.
void ctlFlexGrid::focusGrid()
{
    m_view->setFocus(Qt::OtherFocusReason);
    // Without an active window the focus does not move: commit as losing it would.
    if (!m_view->hasFocus()) onGridGotFocus();
}

// True means the key is used up and does not reach the editor. Escape hides the editor without
// ChangeData, so the cell keeps its value.
bool ctlFlexGrid::handleEditorKey(QWidget* editor, int key, bool keyDown)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        focusGrid();
        return true;
    case Qt::Key_Escape:
        editor->hide();
        return true;
    case Qt::Key_Up:
        if (!keyDown) return false;
        // With one fixed row, Up stops at row 1, and Down stops at the last row. At either end the
        // edit is still committed by focusGrid.
        if (m_grid.Row() > m_grid.FixedRows()) m_grid.setRow(m_grid.Row() - 1);
        focusGrid();
        return true;
    case Qt::Key_Down:
        if (!keyDown) return false;
        if (m_grid.Row() < m_grid.Rows() - 1) m_grid.setRow(m_grid.Row() + 1);
        focusGrid();
        return true;
    default:
        return false;
    }
}

// Leaving the list commits nothing: only an item the operator picks (activated) is
// written, so a list opened and left keeps the cell's value.
void ctlFlexGrid::onListLostFocus()
{
    // The list must be hidden first: while it is visible ChangeData would write its current text.
    // The signal goes out even though nothing was committed, with the row counted from 0.
    m_list->hide();
    ChangeData();
    emit ChangedComboBoxData(int16_t(m_grid.Row() - 1), m_list->currentText());
}

bool ctlFlexGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_text && watched != m_list) return false;
    bool handled = false;
    telvaro::guardSlot(this, watched == m_text ? "txtFGData_Event" : "cmbFGData_Event", [&] {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Marked as handled so that the line edit's own paste does not run after the guarded
            // one.
            if (watched == m_text && key->matches(QKeySequence::Paste)) {
                m_text->guardedPaste();
                handled = true;
                return;
            }
            // This filter runs before the key filter, so the kind set here already applies to the
            // same key press and follows the current row.
            if (watched == m_text) m_keyFilter->setKind(currentValueType());
            handled = handleEditorKey(static_cast<QWidget*>(watched), key->key(), true);
        } else if (event->type() == QEvent::FocusOut) {
            // A context menu or the list's own popup takes the focus only for a while.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) return;
            // The list's own drop-down holds the focus while it is open: the list is not left.
            if (watched == m_list && m_list->view() && m_list->view()->isVisible()) return;
            // handled stays false for a focus loss, so the editor still processes the event
            // itself.
            if (watched == m_text) ChangeData();
            else onListLostFocus();
        }
    });
    return handled;
}

// ---- Grid

void ctlFlexGrid::onClick(Qt::KeyboardModifiers modifiers)
{
    // The selection is updated before the listener is asked. In multi-select mode a click on row 0
    // marks all data rows and opens no editor.
    if (m_grid.Rows() <= 1) return;
    if (m_multiSelectEnabled) {
        if (m_grid.MouseRow() == 0) {
            selectAllRows();
            return;
        }
        if (m_grid.RowSel() == 0) return;
        updateMultiSelection(m_grid.RowSel(), m_grid.Col(), modifiers);
    }
    // A click on the title row opens no editor.
    if (m_grid.MouseRow() < m_grid.FixedRows()) return;
    if (m_grid.Row() != 0 && m_editingEnabled && m_listener)
        m_listener->OnDataChangeRequest(m_grid, *m_text, *m_list);
}

void ctlFlexGrid::onGridGotFocus()
{
    // Guarded on its own, so that a failing commit does not keep the highlight from being
    // refreshed.
    telvaro::ignoringFailure([&] { ChangeData(); });
    refreshHighlight();
}

// Makes the present column widths the remembered ones, so that later ResizeColumns calls put back
// what the user set.
void ctlFlexGrid::onGridLostFocus()
{
    std::vector<double> widths;
    for (int32_t c = 0; c < m_grid.Cols(); ++c) widths.push_back(m_grid.ColWidth(c));
    SetColumnsWidth(widths);
}

// The grid scrolled, by the user or by code.
void ctlFlexGrid::scrolled()
{
    if (m_painting) return;
    telvaro::ignoringFailure([&] {
        if (m_text->isVisible() || m_list->isVisible()) ChangeData();
    });
}

// ChangeData writes to the model's current cell, so this relies on being called while the edited
// cell is still the current one.
void ctlFlexGrid::leaveCell()
{
    if (m_painting) return;
    telvaro::ignoringFailure([&] { ChangeData(); });
}

// Each step is guarded separately: without a listener the middle one fails, yet the highlight is
// drawn and the signal emitted.
void ctlFlexGrid::selChange()
{
    if (m_painting) return;
    telvaro::ignoringFailure([&] { refreshHighlight(); });
    telvaro::ignoringFailure([&] {
        if (!m_listener) throw std::logic_error("Object variable not set");
        m_listener->OnRawSelectionChanged(m_grid);
    });
    telvaro::ignoringFailure([&] { emit RowSelectionChanged(); });
}

void ctlFlexGrid::refreshHighlight()
{
    if (m_multiSelectEnabled || m_grid.Rows() <= 1) return;
    if (m_selectionEnabled) {
        // Restores the earlier value instead of clearing the flag, so a nested use does not lift
        // the outer one, and an exception resets it as well.
        struct Painting {
            bool& flag;
            bool was;
            explicit Painting(bool& f) : flag(f), was(f) { flag = true; }
            ~Painting() { flag = was; }
        } painting(m_painting);
        const int32_t cols = m_grid.Cols();
        // The old row gets its colours back before new ones are stored. If the current row has not
        // changed, storing first would save yellow and blue as its own colours. Columns without a
        // stored colour are skipped.
        if (m_highlightedRow != -1 && m_highlightedRow < m_grid.Rows()) {
            for (int32_t c = 0; c < cols && size_t(c) < m_savedBack.size(); ++c) {
                m_grid.setCellBackColor(m_highlightedRow, c, m_savedBack[size_t(c)]);
                m_grid.setCellForeColor(m_highlightedRow, c, m_savedFore[size_t(c)]);
            }
        }
        // The title row is not highlighted; the current row moves to 1, which exists because
        // Rows() is above 1 here.
        if (m_grid.Row() != 0) {
            m_highlightedRow = int16_t(m_grid.Row());
        } else {
            m_highlightedRow = -1;
            m_grid.setRow(1);
            m_highlightedRow = 1;
        }
        m_savedBack.assign(size_t(cols), kDefaultColour);
        m_savedFore.assign(size_t(cols), kDefaultColour);
        for (int32_t c = 0; c < cols; ++c) {
            m_savedBack[size_t(c)] = m_grid.cellBackColor(m_highlightedRow, c);
            m_savedFore[size_t(c)] = m_grid.cellForeColor(m_highlightedRow, c);
            m_grid.setCellBackColor(m_highlightedRow, c, kYellow);
            m_grid.setCellForeColor(m_highlightedRow, c, kBlue);
        }
    }
    ResizeColumns();
}

// ---- Several rows

void ctlFlexGrid::markRow(int32_t row, bool selected)
{
    // Keeps colour and mark in step. An unselected row turns white, not back to an earlier colour
    // as in refreshHighlight. A row beyond the marks is painted but not recorded.
    for (int32_t c = 0; c < m_grid.Cols(); ++c) m_grid.setCellBackColor(row, c, selected ? kYellow : kWhite);
    if (size_t(row) < m_marks.size()) m_marks[size_t(row)] = selected ? 1 : 0;
}

// Rebuilds the marks to the present row count, then repaints every data row. The caller must pass
// an existing row.
void ctlFlexGrid::selectSingleRow(int32_t row)
{
    m_marks.assign(size_t(m_grid.Rows()), 0);
    m_marksDimensioned = true;
    for (int32_t r = 1; r < m_grid.Rows(); ++r)
        if (r != row) markRow(r, false);
    markRow(row, true);
    m_anchorRow = int16_t(row);
}

// The anchor is left alone, so a later Shift click still extends from the row clicked before.
void ctlFlexGrid::selectAllRows()
{
    m_marks.assign(size_t(m_grid.Rows()), 0);
    m_marksDimensioned = true;
    for (int32_t r = 1; r < m_grid.Rows(); ++r) markRow(r, true);
    m_grid.setRow(1);
}

void ctlFlexGrid::updateMultiSelection(int32_t row, int32_t col, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier) || telvaro::IsShiftDown();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier) || telvaro::IsCtrlDown();
    // Marks follow the grid's rows, also before the first single selection.
    m_marksDimensioned = true;
    m_marks.resize(size_t(m_grid.Rows()), 0);
    // Shift wins when both keys are down. The marks are computed first and then every data row is
    // repainted from them; Ctrl toggles the clicked row alone.
    if (shift) {
        selectRowRange(m_marks, m_anchorRow, row, 1);
        for (int32_t r = 1; r < m_grid.Rows(); ++r) markRow(r, m_marks[size_t(r)] == 1);
    } else if (ctrl) {
        markRow(row, m_marks[size_t(row)] == 0);
    } else {
        selectSingleRow(row);
    }
    m_grid.setRowCol(row, col);
    // Every click moves the anchor, Shift clicks included. From anchor 2, a Shift click on 5 marks
    // 2 to 5; another on 3 then runs from 5 up to 3, and row 2 stays because it adjoins.
    m_anchorRow = int16_t(row);
}

}  // namespace grids
