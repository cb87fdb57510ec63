/*
 * Edits a dispense shape as a table of dots beside a drawing area, keeping both and the server's
 * elements in step. Init loads an existing shape and InitShape generates a new one; the drawing
 * area then reports its elements through signals, and onDotCreate adds a grid row for each. Edits
 * in the grid go to the element first and are then redrawn. The row number, the dot's caption and
 * the text in the first column must agree, since dots are looked up by that text. Storing and
 * reloading are left to the listeners of OnSave and OnCancel.
 */
#include "dispensing.h"

#include "dispense_server.h"
#include "set_lists.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include <cmath>
#include <string>

namespace telvaro {

namespace {

constexpr int32_t kColumns = 5;
constexpr int32_t kDotColumns = 3;
constexpr double kColumnSlack = 85;  // twips taken off each column's share

double round4(double value)
{
    // Rounding goes through the text, so the number equals what fixed4 shows: 2.34567 becomes
    // 2.3457.
    return fixed4(value).toDouble();
}

QString plainNumber(double value)
{
    // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 gives 0.3.
    return QString::number(value, 'g', 15);
}

}  // namespace

QString fixed4(double value)
{
    QString text = QString::number(value, 'f', 4);
    // A tiny negative value such as -0.00001 rounds to a zero with a sign, which is dropped.
    if (text == QLatin1String("-0.0000")) text = QStringLiteral("0.0000");
    return text;
}

bool isNumericText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

DispensingEditor::DispensingEditor(QObject* parent) : QObject(parent)
{
    connect(&m_draw, &ctlDispensingDraw::OnDotCreate, this,
            [this](IDispenseElement* el) { guardSlot(this, "DrawArea_OnDotCreate", [&] { onDotCreate(el); }); });
    connect(&m_draw, &ctlDispensingDraw::OnRefreshAll, this,
            [this](bool flag) { guardSlot(this, "DrawArea_OnRefreshAll", [&] { onRefreshAll(flag); }); });
    connect(&m_draw, &ctlDispensingDraw::OnSelectDot, this,
            [this](CDot* dot) { guardSlot(this, "DrawArea_OnSelectDot", [&] { onSelectDot(dot); }); });
    connect(&m_draw, &ctlDispensingDraw::OnDrawPoint, this,
            [this] { guardSlot(this, "DrawArea_OnDrawPoint", [&] { onDrawPoint(); }); });
    m_grid.setFixedCols(1);
    m_grid.setFixedRows(1);
    // The headings get their unit later, from PrepareDotsGrid in Init or InitShape.
    prepareGrid(QString());
    LinesAllowed(false);
}

DispensingEditor::~DispensingEditor() = default;

void DispensingEditor::LinesAllowed(bool allowed)
{
    m_linesAllowed = allowed;
    // Apply spreads a velocity, and the velocity column exists only with lines. The grid's columns
    // change at the next prepareGrid, so call this before Init or InitShape.
    m_visible[size_t(DispensingButton::Apply)] = allowed;
    m_draw.LinesAllowed(allowed);
    emit viewChanged();
}

void DispensingEditor::setDispenseShape(const comrt::ComPtr<IDispenseShape>& shape)
{
    m_shape = shape;
    m_draw.setDispenseShape(shape);
}

void DispensingEditor::enable(DispensingButton b, bool enabled)
{
    m_enabled[size_t(b)] = enabled;
    emit viewChanged();
}

void DispensingEditor::enableSaveUndo(bool enabled)
{
    // Save and Cancel are switched together. An enabled Save also stands for unsaved changes:
    // cmdProps_Click reads it to decide whether to ask.
    m_enabled[size_t(DispensingButton::Save)] = enabled;
    m_enabled[size_t(DispensingButton::Cancel)] = enabled;
    emit viewChanged();
}

void DispensingEditor::PrepareDotsGrid()
{
    prepareGrid(unitsName(PAR_LEN_UNIT));
}

void DispensingEditor::prepareGrid(const QString& unit)
{
    const int32_t cols = m_linesAllowed ? kColumns : kDotColumns;
    // Cuts the grid back to its heading; the dots' rows have to be added again afterwards.
    m_grid.setRows(1);
    m_grid.setCols(cols);
    m_grid.setTextMatrix(0, kColDot, "Dot#");
    m_grid.setTextMatrix(0, kColX, ("X (" + unit + ")").toStdString());
    m_grid.setTextMatrix(0, kColY, ("Y (" + unit + ")").toStdString());
    if (m_linesAllowed) {
        m_grid.setTextMatrix(0, kColConnect, "Connect to next");
        m_grid.setTextMatrix(0, kColVelocity, "Velocity");
    }
    // The width is divided by five even when three columns are shown, so a column keeps its width
    // in both layouts. A grid width of 5000 gives 1000 - 85 = 915; a very narrow grid gives 0, not
    // a negative width.
    for (int32_t c = 0; c < cols; ++c) m_grid.setColWidth(c, std::max(0.0, m_gridWidth / kColumns - kColumnSlack));
}

bool DispensingEditor::readDieSize()
{
    const comrt::ComPtr<IDie> die = m_editedDie ? m_editedDie() : comrt::ComPtr<IDie>();
    // Without an edited die the old size stays, and Init and InitShape stop before drawing.
    if (!die) return false;
    const auto [width, height] = dieSize(die);
    m_dieWidth = width;
    m_dieHeight = height;
    return true;
}

void DispensingEditor::Init(comrt::ComPtr<IDispenseShape>& shape)
{
    trapErrors("ctlDispensing.Init", [&] {
        m_shape = shape;
        bEdit = false;
        PrepareDotsGrid();
        if (!readDieSize()) return;
        m_draw.Init(m_shape, m_dieWidth, m_dieHeight);
        // Comes last, so that an OnDrawPoint raised while the shape is loaded cannot leave Save
        // and Cancel enabled.
        enableSaveUndo(false);
    });
    // Runs after the trap, so the caller's pointer is written back even when loading failed.
    shape = m_shape;
}

void DispensingEditor::InitShape(comrt::ComPtr<IDispenseShape>& shape, std::vector<double>& val, int32_t shape_type)
{
    trapErrors("ctlDispensing.InitShape", [&] {
        m_shape = shape;
        PrepareDotsGrid();
        if (!readDieSize()) return;
        m_nextDotNo = 1;
        m_draw.InitNew(m_shape, m_dieWidth, m_dieHeight);
        // Puts a new shape in m_shape and in the drawing area; the generated elements go there,
        // not into the shape passed in.
        StartEmptyShape();
        GenerateShape(shape_type, val);
        // Announces the generated shape at once and switches off the Save and Cancel that
        // StartEmptyShape enabled.
        cmdSave_Click();
    });
}

void DispensingEditor::StartEmptyShape()
{
    m_grid.setRows(1);
    m_draw.Clear();
    m_draw.ClearDrawArea();
    m_draw.grid();
    m_nextDotNo = 1;
    m_selRow = -1;
    // The selected element belongs to the shape being replaced; keeping it would let Delete act on
    // that element.
    m_selElement.reset();
    m_shape = newDispenseShape();
    m_draw.Init(m_shape, m_dieWidth, m_dieHeight);
    // The empty shape is not stored yet, so it counts as an unsaved change.
    enableSaveUndo(true);
}

void DispensingEditor::GenerateShape(int32_t kind, std::vector<double>& values)
{
    // An unknown kind, or a line kind while lines are not allowed, draws nothing.
    if (kind < 0 || kind >= dispense::kShapeKindCount) return;
    if (dispense::isLineKind(kind) && !m_linesAllowed) return;
    switch (kind) {
    case dispense::kShapeUserDefined: m_draw.DrawUserDefined(values); break;
    case dispense::kShapeMatrix: m_draw.DrawMatrix(values); break;
    case dispense::kShapeDotPerimeter: m_draw.DrawDotPerimeter(values); break;
    case dispense::kShapePerimeter: m_draw.DrawPerimeter(values); break;
    case dispense::kShapeSpiral: m_draw.DrawSpiral(values); break;
    case dispense::kShapeSnake: m_draw.DrawSnake(values); break;
    case dispense::kShapeX: m_draw.DrawX(values); break;
    case dispense::kShapeSolidX: m_draw.DrawSolidX(values); break;
    case dispense::kShapeKiss: m_draw.DrawKiss(values); break;
    case dispense::kShapeFlag: m_draw.DrawFlag(values); break;
    case dispense::kShapeFishbone: m_draw.DrawFishbone(values); break;
    case dispense::kShapeCircle: m_draw.DrawCircle(values); break;
    default: break;
    }
}

// --- the drawing area's events ---

void DispensingEditor::onDotCreate(IDispenseElement* raw)
{
    const comrt::ComPtr<IDispenseElement> el(raw);
    const auto [x, y] = elementPosition(el);
    // Numbering starts at 1 below the heading in row 0, so dot 3 stands in row 3. onSelectDot
    // relies on this when it turns a caption into a row.
    QStringList cells{QString::number(m_nextDotNo), fixed4(x), fixed4(y)};
    bool line = false;
    if (m_linesAllowed) {
        line = elementIsLine(el);
        cells << (line ? kCheckedGlyph : kClearGlyph) << fixed4(elementVelocity(el));
    }
    m_grid.AddItem(cells.join(QLatin1Char('\t')).toStdString());
    const int32_t row = m_grid.Rows() - 1;
    if (m_linesAllowed) m_grid.setRowData(row, line ? 1 : 0);
    m_grid.setEnabled(true);
    ++m_nextDotNo;
    const std::string name = m_grid.TextMatrix(row, kColDot);
    // The new dot is selected only if the drawing area already has its shape, named "d" plus the
    // number, such as "d3".
    for (const auto& control : m_draw.controls())
        if (control->kind == DrawControl::Kind::Shape && control->name == "d" + name) {
            onSelectDot(m_draw.CurrentDot(name).get());
            break;
        }
}

void DispensingEditor::onRefreshAll(bool bDrawAriaOnly)
{
    // With the flag set only the drawing is renewed; rows, numbering and selection stay.
    if (bDrawAriaOnly) return;
    m_grid.setRows(1);
    m_nextDotNo = 1;
    m_selRow = -1;
    m_selElement.reset();
    // Held through the loop below, since the elements stay loaded only while their enumeration is
    // held.
    const ShapeElements elements = m_draw.DispenseShape() ? dispenseElements(m_draw.DispenseShape()) : ShapeElements();
    if (!elements.empty()) {
        enable(DispensingButton::Delete, true);
        enable(DispensingButton::Apply, true);
        for (const auto& el : elements) onDotCreate(el.get());
        if (m_grid.Row() >= m_grid.FixedRows()) onSelectDot(m_draw.CurrentDot(dotNameOfRow(m_grid.Row())).get());
    } else {
        enable(DispensingButton::Delete, false);
        enable(DispensingButton::Apply, false);
    }
    emit viewChanged();
}

void DispensingEditor::paintRow(int32_t row, grids::Colour colour)
{
    if (row < m_grid.FixedRows() || row >= m_grid.Rows()) return;
    // Column 0 is the fixed column and keeps its colour.
    for (int32_t c = 1; c < m_grid.Cols(); ++c) m_grid.setCellBackColor(row, c, colour);
}

void DispensingEditor::onSelectDot(CDot* dot)
{
    if (!dot) return;
    if (m_selRow > 0) paintRow(m_selRow, grids::kWhite);
    // A missing or non-numeric caption gives row 0, the heading: the element is still selected,
    // but no row is painted.
    const int32_t row = dot->name ? QString::fromStdString(dot->name->caption).toInt() : 0;
    if (row >= m_grid.FixedRows() && row < m_grid.Rows()) {
        m_grid.setRow(row);
        paintRow(row, grids::kYellow);
        m_grid.setTopRow(row);
    }
    m_selRow = row;
    m_selElement = dot->Element;
    emit viewChanged();
}

void DispensingEditor::onDrawPoint()
{
    enableSaveUndo(true);
}

std::string DispensingEditor::dotNameOfRow(int32_t row) const
{
    return m_grid.TextMatrix(row, kColDot);
}

void DispensingEditor::setChecked(int32_t row, bool checked)
{
    m_grid.setTextMatrix(row, kColConnect, (checked ? kCheckedGlyph : kClearGlyph).toStdString());
    // The row data repeats the glyph's state as a number; both are written here so that they
    // cannot differ.
    m_grid.setRowData(row, checked ? 1 : 0);
}

// --- the grid ---

void DispensingEditor::fgDots_MouseDown(int32_t row, int32_t col)
{
    // A press on the header (or outside the rows) selects no dot.
    if (row < m_grid.FixedRows() || row >= m_grid.Rows() || col < 0 || col >= m_grid.Cols()) return;
    if (m_selRow != -1 && m_selRow < m_grid.Rows()) paintRow(m_selRow, grids::kWhite);
    m_grid.setRow(row);
    const std::string name = dotNameOfRow(row);
    CDotPtr dot = m_draw.CurrentDot(name);
    m_draw.SelectDot(name);
    paintRow(row, grids::kYellow);
    m_grid.setCol(col);
    // A press toggles the connection only in the row m_selRow holds, and not in the last row,
    // which has no next dot: with four dots, rows 1 to 3 can be toggled.
    if (col == kColConnect && m_linesAllowed && row != m_grid.Rows() - 1 && row == m_selRow) {
        const bool checked = !rowChecked(row);
        setChecked(row, checked);
        check(dot->Element->put_IsLine(checked ? VARIANT_TRUE : VARIANT_FALSE), "IDispenseElement::IsLine");
        check(dot->Element->Save(), "IDispenseElement::Save");
        enableSaveUndo(true);
        m_draw.RefreshAll(true);
        // Puts the current cell back where the user pressed, whatever the refresh did to it.
        m_grid.setRowCol(row, col);
    }
    m_selRow = m_grid.Row();
    m_selElement = dot->Element;
    emit viewChanged();
}

void DispensingEditor::openEditor()
{
    // The edited cell is remembered because the grid's current cell may have moved by the time the
    // edit ends.
    m_editRow = m_grid.Row();
    m_editCol = m_grid.Col();
    m_editorText = QString::fromStdString(m_grid.Text());
    m_editorVisible = true;
    emit editorOpened();
    emit viewChanged();
}

void DispensingEditor::fgDots_DblClick()
{
    const int32_t col = m_grid.Col();
    if (col == kColDot || col == kColConnect) return;
    if (m_grid.Row() < m_grid.FixedRows()) return;
    openEditor();
}

void DispensingEditor::fgDots_KeyPress(QChar key)
{
    if (m_editorVisible) return;
    const int32_t row = m_grid.Row();
    const int32_t col = m_grid.Col();
    if (row < m_grid.FixedRows()) return;
    // The last row's check box has no next dot to connect to: a key there opens the editor
    // as on any other cell, and ending that edit stores nothing.
    if (col == kColConnect && row != m_grid.Rows() - 1) {
        const bool checked = !rowChecked(row);
        setChecked(row, checked);
        CDotPtr dot = m_draw.CurrentDot(dotNameOfRow(row));
        check(dot->Element->put_IsLine(checked ? VARIANT_TRUE : VARIANT_FALSE), "IDispenseElement::IsLine");
        m_draw.RefreshAll(true);
        return;
    }
    if (col == kColDot) return;
    openEditor();
    // Enter just opens the editor. Another key must pass the editor's own filter, and editorOpened
    // is sent again so that the view takes over the longer text.
    if (key != QChar(13) && txtEdit_KeyPress(key)) {
        m_editorText += key;
        emit editorOpened();
    }
    m_draw.RefreshAll();
}

void DispensingEditor::fgDots_Scroll()
{
    // Moving the focus to the grid ends the edit, so the editor does not hover over a scrolled
    // cell.
    if (m_editorVisible) emit focusGrid();
}

// --- the cell editor ---

bool DispensingEditor::txtEdit_KeyPress(QChar key)
{
    if (key == QChar(13)) {
        emit focusGrid();
        // Enter ends the edit and is not a character for the text.
        return false;
    }
    if (key == QChar(8)) return true;
    // The text must be a number after each key: "1.2" takes a 5, but a second point would give
    // "1.2." and is refused.
    return isNumericText(m_editorText + key);
}

void DispensingEditor::txtEdit_LostFocus()
{
    // The end of an edit can be reported twice; the second report finds the editor closed.
    if (!m_editorVisible) return;
    const int32_t keptRow = m_grid.Row();
    const int32_t keptCol = m_grid.Col();
    // The grid may have shrunk since the editor opened; the edit is then dropped, as its dot's row
    // is gone.
    if (m_editRow >= m_grid.Rows() || m_editCol >= m_grid.Cols()) {
        m_editorVisible = false;
        emit viewChanged();
        return;
    }
    m_grid.setRowCol(m_editRow, m_editCol);
    const double value = val(m_editorText);
    if (m_editCol != kColConnect) {
        m_grid.setTextMatrix(m_editRow, m_editCol, plainNumber(value).toStdString());
        // Closed before the refresh below, so a loss of focus during it returns at the first test.
        m_editorVisible = false;
    }
    CDotPtr dot = m_draw.CurrentDot(dotNameOfRow(m_editRow));
    switch (m_editCol) {
    case kColX: setElementX(dot->Element, value); break;
    case kColY: setElementY(dot->Element, value); break;
    case kColVelocity:
        // Zero and negative velocities are not passed to the element.
        if (value > 0) setElementVelocity(dot->Element, round4(value));
        break;
    default: break;
    }
    m_draw.RefreshAll(true);
    m_editorVisible = false;
    if (keptRow < m_grid.Rows() && keptCol < m_grid.Cols()) m_grid.setRowCol(keptRow, keptCol);
    // The setters change the element without storing it, so the edit counts as unsaved.
    enableSaveUndo(true);
}

// --- the buttons ---

void DispensingEditor::click(DispensingButton b)
{
    switch (b) {
    case DispensingButton::AddDot: cmdAddDot_Click(); break;
    case DispensingButton::Delete: cmdDelete_Click(); break;
    case DispensingButton::Clear: cmdClear_Click(); break;
    case DispensingButton::Apply: cmdApply_Click(); break;
    case DispensingButton::Props: cmdProps_Click(); break;
    case DispensingButton::Save: cmdSave_Click(); break;
    case DispensingButton::Cancel: cmdCancel_Click(); break;
    }
}

void DispensingEditor::cmdAddDot_Click()
{
    const int32_t row = m_grid.Row();
    // The new element is expected after the current row: with row 2 current it appears in row 3
    // once the grid is rebuilt. The range test below covers the case where no such row exists.
    m_draw.AddElement(row);
    m_draw.RefreshAll();
    enableSaveUndo(true);
    const int32_t inserted = row + 1;
    if (inserted >= m_grid.FixedRows() && inserted < m_grid.Rows()) {
        const std::string name = dotNameOfRow(inserted);
        m_draw.SelectDot(name);
        onSelectDot(m_draw.CurrentDot(name).get());
    }
}

void DispensingEditor::cmdDelete_Click()
{
    if (!m_selElement) {
        // The program's own box, over the programming screen.
        editorMessage(QString::fromLatin1(kSelectToDelete), kStyleOkExclamation, QString::fromLatin1(kDeleteTitle));
        return;
    }
    if (dialogs().message(QString::fromLatin1(kAskDelete), MsgButtons::YesNo, {}, MsgIcon::Question) != MsgAnswer::Yes)
        return;
    m_draw.DeleteElement(m_selElement);
    // Released before the refresh, so the deleted element cannot be deleted again.
    m_selElement.reset();
    m_draw.RefreshAll();
    // A confirmed deletion is announced for saving at once, while an added dot waits for Save.
    cmdSave_Click();
}

void DispensingEditor::cmdClear_Click()
{
    StartEmptyShape();
}

void DispensingEditor::cmdApply_Click()
{
    if (!m_shape) return;
    const int32_t kept = m_grid.Row();
    if (m_grid.Rows() > 1) {
        CDotPtr first = m_draw.CurrentDot(dotNameOfRow(1));
        double velocity = 0;
        check(first->Element->get_Velocity(&velocity), "IDispenseElement::Velocity");
        // Read from the element and written to the others without display units in between, so no
        // conversion is needed. 12.34567 in the first dot becomes 12.3457 in the rest; the first
        // keeps its own value.
        velocity = round4(velocity);
        // Row 0 is the heading and row 1 the source, so copying starts at row 2.
        for (int32_t r = 2; r < m_grid.Rows(); ++r) {
            CDotPtr dot = m_draw.CurrentDot(dotNameOfRow(r));
            check(dot->Element->put_Velocity(velocity), "IDispenseElement::Velocity");
        }
    }
    m_draw.RefreshAll();
    if (kept < m_grid.Rows()) m_grid.setRowSel(kept);
    enableSaveUndo(true);
}

void DispensingEditor::cmdProps_Click()
{
    if (buttonEnabled(DispensingButton::Save)) {
        const MsgAnswer answer =
            dialogs().message(QString::fromLatin1(kAskSaveChanges), MsgButtons::YesNoCancel, {}, MsgIcon::Question);
        // Cancel keeps the changes open and skips OnProps; No gives them up through
        // cmdCancel_Click.
        if (answer == MsgAnswer::Cancel) return;
        if (answer == MsgAnswer::Yes)
            cmdSave_Click();
        else
            cmdCancel_Click();
    }
    emit OnProps();
    // Set after OnProps, so a listener that calls Init, which clears bEdit, does not undo it.
    bEdit = true;
}

void DispensingEditor::cmdSave_Click()
{
    if (!m_shape) return;
    // Switched off before the signal, so a listener already finds no open changes and may enable
    // the buttons again.
    enableSaveUndo(false);
    emit OnSave();
}

void DispensingEditor::cmdCancel_Click()
{
    if (!m_shape) return;
    comrt::ComPtr<IDispenseShape> stored;
    // An installed source of the stored shape goes before the current dispense set.
    if (m_storedShape) {
        stored = m_storedShape();
    } else if (g_CurDispenseSet) {
        check(g_CurDispenseSet->get_DispenseShape(stored.put()), "IDispenseSet::DispenseShape");
    }
    // With nothing stored to return to, the changes and the enabled buttons stay.
    if (!stored) return;
    emit OnCancel();
    // Redrawn after the listeners of OnCancel have run, so what they put back is shown; the
    // buttons go off last, as the redraw may raise OnDrawPoint.
    m_draw.RefreshAll();
    enableSaveUndo(false);
}

}  // namespace telvaro
