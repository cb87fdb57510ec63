/*
 * Lays out the widgets of a shape editor around an editor object that holds the state and makes
 * the decisions. Clicks, keys and focus changes go to it through connections and eventFilter; its
 * signals come back to syncView, showEditor and the grid's focus, while save, cancel and
 * properties are passed on to the host. The text of an open cell edit exists both in the line edit
 * and in the editor, so it is copied across before the editor handles a key or the loss of focus.
 */
#include "dispensing_form.h"

#include "dispensing_draw_widget.h"
#include "grids/flex_grid_view.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cmath>

namespace telvaro {

namespace {

// Designed sizes (twips).
constexpr double kDrawAreaHeight = 4500;
constexpr double kButtonWidth = 2400;
constexpr double kButtonHeight = 375;
constexpr double kDesignWidth = 9600;
constexpr double kDesignHeight = 8400;

}  // namespace

ctlDispensing::ctlDispensing(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ctlDispensing"));
    markUserControl(this);
    m_draw = new DispensingDrawWidget(m_editor.DrawArea(), this);
    m_draw->setObjectName(QStringLiteral("DrawArea"));
    // The width is 9600 - 2400 - 240 = 6960 twips, which ArrangeControls arrives at again for the
    // designed size.
    place(m_draw, 0, 0, kDesignWidth - kButtonWidth - 240, kDrawAreaHeight);
    // One index ties together the caption, the object name, the DispensingButton value and the
    // slot in m_buttons, so the tables and the enum must keep the same order.
    for (int i = 0; i < kDispensingButtonCount; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(kDispensingButtonCaptions[size_t(i)]), this);
        b->setObjectName(QString::fromLatin1(kDispensingButtonNames[size_t(i)]));
        // Only the size counts here; ArrangeControls sets the position.
        place(b, 0, 0, kButtonWidth, kButtonHeight);
        const auto which = DispensingButton(i);
        connect(b, &QPushButton::clicked, this, [this, which, b] {
            guardSlot(this, kDispensingButtonNames[size_t(which)], [&] {
                if (b->isEnabled()) m_editor.click(which);
            });
        });
        m_buttons[size_t(i)] = b;
    }
    m_grid = new grids::FlexGridView(m_editor.fgDots(), this);
    m_grid->setObjectName(QStringLiteral("fgDots"));
    m_grid->installEventFilter(this);
    // Qt delivers mouse events to the viewport and key events to the view itself, so the filter
    // has to sit on both.
    m_grid->viewport()->installEventFilter(this);
    m_txtEdit = new QLineEdit(this);
    m_txtEdit->setObjectName(QStringLiteral("txtEdit"));
    m_txtEdit->setFrame(false);
    m_txtEdit->hide();
    m_txtEdit->installEventFilter(this);

    connect(m_grid, &grids::FlexGridView::gridClicked, this, [this] {
        guardSlot(this, "fgDots_MouseDown", [&] {
            // The signal brings no cell with it; row and column are read from the grid model.
            m_editor.fgDots_MouseDown(m_editor.fgDots().MouseRow(), m_editor.fgDots().MouseCol());
        });
    });
    connect(m_grid, &grids::FlexGridView::gridScrolled, this,
            [this] { guardSlot(this, "fgDots_Scroll", [&] { m_editor.fgDots_Scroll(); }); });
    // Connected only now that the buttons, grid and line edit exist, since these handlers use them
    // without a null test.
    connect(&m_editor, &DispensingEditor::viewChanged, this, [this] { syncView(); });
    connect(&m_editor, &DispensingEditor::editorOpened, this, [this] { showEditor(); });
    connect(&m_editor, &DispensingEditor::focusGrid, this, [this] { m_grid->setFocus(Qt::OtherFocusReason); });
    connect(&m_editor, &DispensingEditor::OnSave, this, &ctlDispensing::OnSave);
    connect(&m_editor, &DispensingEditor::OnCancel, this, &ctlDispensing::OnCancel);
    connect(&m_editor, &DispensingEditor::OnProps, this, &ctlDispensing::OnProps);
    place(this, leftOf(this), topOf(this), kDesignWidth, kDesignHeight);
    // A widget that is not shown yet gets its resize event later, so the first layout is done by
    // hand.
    ArrangeControls();
    syncView();
}

ctlDispensing::~ctlDispensing()
{
    // The editor's signals must not reach the widgets while they go.
    disconnect(&m_editor, nullptr, this, nullptr);
    // The views observe the editor's grid and drawing models: they go before the editor,
    // and no event reaches the filter while the children go.
    m_txtEdit->removeEventFilter(this);
    m_grid->viewport()->removeEventFilter(this);
    m_grid->removeEventFilter(this);
    // C++ destroys the members before ~QWidget deletes the children. Left to the parent, both
    // views would still exist after m_editor had gone.
    delete m_grid;
    m_grid = nullptr;
    delete m_draw;
    m_draw = nullptr;
}

void ctlDispensing::Init(comrt::ComPtr<IDispenseShape>& shape)
{
    // The width is read afresh before the shape is handed over, because resizing rearranges the
    // controls without telling the editor the new grid width.
    m_editor.setGridWidth(widthOf(m_grid));
    m_editor.Init(shape);
}

void ctlDispensing::InitShape(comrt::ComPtr<IDispenseShape>& shape, std::vector<double>& val, int32_t shape_type)
{
    m_editor.setGridWidth(widthOf(m_grid));
    m_editor.InitShape(shape, val, shape_type);
}

void ctlDispensing::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

// Direct children only, so inner widgets such as the grid's viewport are left out.
QList<QWidget*> ctlDispensing::Controls() const
{
    return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void ctlDispensing::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

// Works from the right edge and from the drawing area's height, which it leaves unchanged. At the
// designed size x is 9600 - 120 - 2400 = 7080, and the drawing area ends 120 twips before it, at
// 6960.
void ctlDispensing::ArrangeControls()
{
    const double x = std::round(widthOf(this) - 120 - widthOf(button(DispensingButton::AddDot)));
    ignoringFailure([&] { place(m_draw, 0, 0, x - 120, heightOf(m_draw)); });
    double top = 0;
    for (DispensingButton b : {DispensingButton::AddDot, DispensingButton::Delete, DispensingButton::Clear,
                               DispensingButton::Apply, DispensingButton::Props}) {
        ignoringFailure([&] { moveTo(button(b), x, top); });
        // A hidden button keeps its place in the column. With buttons 375 high the tops are 0,
        // 435, 870, 1305 and 1740.
        top += heightOf(button(b)) + 60;
    }
    const double gridTop = heightOf(m_draw) + 120;
    ignoringFailure([&] { place(m_grid, 0, gridTop, widthOf(this), heightOf(this) - heightOf(m_draw) - 120); });
    // Cancel and Save are stacked upwards from the bottom of the drawing area. With a height of
    // 4500, gridTop is 4620, Cancel starts at 4125 and ends at 4500, and Save starts at 3690.
    const double undoTop = gridTop - 120 - heightOf(button(DispensingButton::Cancel));
    ignoringFailure([&] { moveTo(button(DispensingButton::Cancel), x, undoTop); });
    ignoringFailure(
        [&] { moveTo(button(DispensingButton::Save), x, undoTop - 60 - heightOf(button(DispensingButton::Save))); });
}

void ctlDispensing::syncView()
{
    for (int i = 0; i < kDispensingButtonCount; ++i) {
        const auto b = DispensingButton(i);
        setControlEnabled(m_buttons[size_t(i)], m_editor.buttonEnabled(b));
        m_buttons[size_t(i)]->setVisible(m_editor.buttonVisible(b));
    }
    // Only closes the line edit; opening it is left to showEditor. The editor already reports it
    // as not visible, so a FocusOut caused by hiding does not run the lost-focus handler.
    if (!m_editor.editorVisible() && m_txtEdit->isVisible()) m_txtEdit->hide();
}

void ctlDispensing::showEditor()
{
    // Scrolling comes first, because the cell's rectangle used below depends on the scroll
    // position.
    m_grid->scrollTo(m_grid->currentIndex());
    PlaceOverCell(m_grid, m_txtEdit);
    const QRect cell = m_grid->visualRect(m_grid->currentIndex());
    // Two pixels smaller than the cell each way, and never negative: a row 20 pixels high gives
    // 18, a column of width 0 gives 0.
    m_txtEdit->resize(std::max(0, m_grid->columnWidth(m_editor.editCol()) - 2), std::max(0, cell.height() - 2));
    m_txtEdit->setText(m_editor.editorText());
    m_txtEdit->setCursorPosition(int(m_editor.editorText().size()));
    m_txtEdit->show();
    m_txtEdit->raise();
    // Focus comes last, once the box is visible; losing it again is what ends the edit in
    // eventFilter.
    m_txtEdit->setFocus(Qt::OtherFocusReason);
}

// Returning true swallows the event, returning false lets the watched widget handle it as usual.
bool ctlDispensing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            QChar ch;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                ch = QChar(13);
            else if (key->key() == Qt::Key_Backspace)
                ch = QChar(8);
            else if (!key->text().isEmpty())
                ch = key->text().at(0);
            else
                return false;  // keys without a character (arrows, Delete) pass
            // Stays false unless the handler returns an answer, so a key whose handler does not
            // finish is swallowed.
            bool pass = false;
            guardSlot(this, "txtEdit_KeyPress", [&] {
                // The filter runs before the line edit sees the key, so this is the text without
                // the new character.
                m_editor.setEditorText(m_txtEdit->text());
                pass = m_editor.txtEdit_KeyPress(ch);
            });
            return !pass;
        }
        // Handling the loss of focus can itself move the focus or hide the box; m_endingEdit keeps
        // a nested FocusOut from ending the same edit twice.
        if (event->type() == QEvent::FocusOut && m_editor.editorVisible() && !m_endingEdit) {
            m_endingEdit = true;
            guardSlot(this, "txtEdit_LostFocus", [&] {
                m_editor.setEditorText(m_txtEdit->text());
                m_editor.txtEdit_LostFocus();
            });
            m_txtEdit->setCursorPosition(0);
            m_txtEdit->hide();
            m_endingEdit = false;
        }
        return false;
    }
    // The grid reports left presses itself (gridClicked); a press of another button selects
    // the row's dot all the same.
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton && index.isValid() && m_editor.fgDots().Enabled())
            guardSlot(this, "fgDots_MouseDown", [&] { m_editor.fgDots_MouseDown(index.row(), index.column()); });
        // The view still gets the press for its own handling.
        return false;
    }
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guardSlot(this, "fgDots_DblClick", [&] { m_editor.fgDots_DblClick(); });
        // Swallowed, so the view's own double-click handling does not run as well.
        return true;
    }
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QChar ch;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ch = QChar(13);
        else if (!key->text().isEmpty() && key->text().at(0).isPrint())
            ch = key->text().at(0);
        // Arrows, Tab and other keys without a printable character leave ch null and go on to the
        // grid for navigation. Characters that are handled stop here, which also keeps the view's
        // keyboard search from using them.
        if (!ch.isNull()) {
            guardSlot(this, "fgDots_KeyPress", [&] { m_editor.fgDots_KeyPress(ch); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvaro
