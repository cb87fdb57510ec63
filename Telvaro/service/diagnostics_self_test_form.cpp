/*
 * Puts the self-test on screen: it creates the tabs, grids, cell editors and buttons on the frame
 * it is given and passes the operator's actions to m_test, which holds the state.
 * BuildSelfTestGrids has to run before a test can start, as it supplies the configurator and fills
 * the grids. Grid events come in through signals and the event filter; the model answers with a
 * GridAction, which decides whether an editor opens. Handlers then call showButtons to copy
 * captions and the enabled state back from the model. Long waits run inside a click handler and
 * keep the screen alive through yieldOnce.
 */
#include "service/diagnostics_self_test_form.h"

#include "grids/flex_grid_view.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QThread>

#include <algorithm>

namespace telvaro {

namespace {

constexpr unsigned long kSelfTestYieldMs = 10;  // a pass of a wait gives the server's threads this long

// The check cells' symbols drawn as check boxes: checked for character 254, empty for 168;
// any other text of the column (its header) as text.
class CheckCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Text that is neither of the two symbols goes to the base class, which covers the header
    // cell. For a symbol the base class is not called, so the cell's background has to be filled
    // here, or the yellow of a highlighted row would be missing in this column.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool checked = text == QString::fromUtf8(kCheckedCell);
        if (!checked && text != QString::fromUtf8(kUncheckedCell)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionButton box;
        // The box shrinks with its cell: a 13 pixel indicator in a row 12 pixels high is drawn
        // with a side of 10.
        const int side = std::min({style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                                   option.rect.height() - 2, option.rect.width() - 2});
        box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
        box.state = (checked ? QStyle::State_On : QStyle::State_Off) | QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    }
};

QPushButton* makeSelfTestButton(QFrame* frame, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), frame);
    b->setObjectName(QString::fromUtf8(name));
    // The start and camera buttons also show "Stop Test".
    const int text = std::max(b->fontMetrics().horizontalAdvance(b->text()),
                              b->fontMetrics().horizontalAdvance(QString::fromUtf8(kStopTestCaption)));
    // The width suits the longer of the two captions, so a change of caption neither cuts the text
    // nor shifts the row that layout builds from these widths. At 15 twips per pixel the minimum
    // of 1215 is 81 pixels, enough for a text of up to 65.
    const double needed = pixelsToTwipsX(text + 16);
    b->resize(twipsToPixelsX(std::max(1215.0, needed)), twipsToPixelsY(375));
    return b;
}

}  // namespace

DiagnosticsSelfTestForm::DiagnosticsSelfTestForm(QFrame* frame, bool& changeGuard)
    : QObject(frame), m_frame(frame), m_changeGuard(changeGuard)
{
    setObjectName(QStringLiteral("SelfTest"));
    m_tabBody = new QFrame(frame);
    m_tabBody->setFrameShape(QFrame::StyledPanel);
    m_tabST = new QTabBar(frame);
    m_tabST->setObjectName(QStringLiteral("tabST"));
    m_tabST->setExpanding(false);
    m_tabST->setDrawBase(false);
    m_tabST->addTab(QStringLiteral("Axes"));
    m_tabST->addTab(QStringLiteral("Effectors"));
    for (int i = 0; i < 2; ++i) {
        auto* view = new grids::FlexGridView(m_test.grid(i), frame);
        view->setObjectName(QStringLiteral("fgAxST%1").arg(i));
        view->setItemDelegateForColumn(kTestCol, new CheckCellDelegate(view));
        m_test.grid(i).setVisible(i == 0);  // the view follows its grid's Visible
        // Both objects need the filter: Qt delivers the mouse events of an item view to its
        // viewport, but key presses to the view itself.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        m_views[size_t(i)] = view;
        auto* editor = new QLineEdit(frame);
        editor->setObjectName(QStringLiteral("txtEdit%1").arg(i));
        editor->setFrame(false);
        editor->hide();
        editor->installEventFilter(this);
        m_editors[size_t(i)] = editor;
        connect(view, &grids::FlexGridView::gridClicked, this,
                [this, i] { guardSlot(this, "fgAxST_MouseDown", [&] { fgAxST_MouseDown(i); }); });
        connect(view, &grids::FlexGridView::gridScrolled, this,
                [this, i] { guardSlot(this, "fgAxST_Scroll", [&] { fgAxST_Scroll(i); }); });
    }
    m_cmdStartTest = makeSelfTestButton(frame, "cmdStartTest", kStartTestCaption);
    m_cmdSelect = makeSelfTestButton(frame, "cmdSelect", "Select All");
    m_cmdClear = makeSelfTestButton(frame, "cmdClear", "Clear All");
    m_cmdCamTest = makeSelfTestButton(frame, "cmdCamTest", kCamTestCaption);
    // No row is checked yet, so there is nothing to start.
    setControlEnabled(m_cmdStartTest, false);
    connect(m_tabST, &QTabBar::currentChanged, this,
            [this](int index) { guardSlot(this, "tabST_Click", [&] { tabST_Click(index); }); });
    // Connected without guardSlot, because cmdStartTest_Click boxes its own errors.
    connect(m_cmdStartTest, &QPushButton::clicked, this, [this] { cmdStartTest_Click(); });
    connect(m_cmdCamTest, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCamTest_Click", [&] { cmdCamTest_Click(); }); });
    connect(m_cmdSelect, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdSelect_Click", [&] {
            m_test.setAllChecks(visibleGrid(), true);
            showButtons();
        });
    });
    connect(m_cmdClear, &QPushButton::clicked, this, [this] {
        guardSlot(this, "cmdClear_Click", [&] {
            m_test.setAllChecks(visibleGrid(), false);
            showButtons();
        });
    });
}

// The override cursor belongs to the whole application and would outlive the form if it were
// destroyed while a stop is still waiting.
DiagnosticsSelfTestForm::~DiagnosticsSelfTestForm()
{
    if (m_waitCursor) QApplication::restoreOverrideCursor();
}

// An index other than the effectors tab, -1 for no tab included, counts as the axes grid, so the
// result can be used as an array index.
int DiagnosticsSelfTestForm::visibleGrid() const
{
    return m_tabST->currentIndex() == kSelfTestEffectors ? kSelfTestEffectors : kSelfTestAxes;
}

// The model sends no signals, so a handler that may have changed it has to call this afterwards,
// on its error path too.
void DiagnosticsSelfTestForm::showButtons()
{
    m_cmdStartTest->setText(QString::fromStdString(m_test.startCaption()));
    setControlEnabled(m_cmdStartTest, m_test.startEnabled());
    m_cmdCamTest->setText(QString::fromStdString(m_test.camCaption()));
}

// ---- Building

void DiagnosticsSelfTestForm::BuildSelfTestGrids(const comrt::ComPtr<ILLDConfigurator>& config)
{
    if (m_test.built()) return;
    m_config = config;
    // The layout comes before fill, because the column widths are computed from the width the
    // views have by then.
    layout();
    for (QLineEdit* editor : m_editors)
        editor->hide();
    // A new build starts on the axes tab. During a test the operator's tab stays, just as fill
    // then leaves the rows alone.
    if (!m_test.running()) m_tabST->setCurrentIndex(kSelfTestAxes);
    m_test.fill(m_config.get(), widthOf(m_views[0]), widthOf(m_views[1]));
    showButtons();
}

// The tab's controls in twips from the frame's size: the inner tabs over the frame less a
// margin and the buttons' row, the grids inside the tabs, the buttons in a row below.
void DiagnosticsSelfTestForm::layout()
{
    const double frameWidth = widthOf(m_frame), frameHeight = heightOf(m_frame);
    const double buttonHeight = heightOf(m_cmdStartTest);
    // The 360 is three margins of 120: above the tabs, between tabs and buttons, and below the
    // buttons. With a frame height of 6000 and buttons of 375 the tabs get 5265, the buttons start
    // at 5505 and end at 5880.
    const double left = 120, top = 120, width = frameWidth - 240, height = frameHeight - 360 - buttonHeight;
    const double bar = pixelsToTwipsY(m_tabST->sizeHint().height());
    place(m_tabST, left, top, width, bar);
    // The body starts one pixel above the lower edge of the tab bar and is one pixel taller to
    // match, so the two overlap by a line.
    place(m_tabBody, left, top + bar - pixelsToTwipsY(1), width, height - bar + pixelsToTwipsY(1));
    // Both views take the same place; tabST_Click sees to it that one of them is visible.
    for (grids::FlexGridView* view : m_views)
        place(view, left + 120, top + 400, width - 240, height - 400 - 120);
    double x = 120;
    for (QPushButton* b : {m_cmdStartTest, m_cmdSelect, m_cmdClear, m_cmdCamTest}) {
        moveTo(b, x, top + height + 120);
        // With four buttons of the minimum width 1215, x runs through 120, 1455, 2790 and 4125.
        x += widthOf(b) + 120;
    }
}

void DiagnosticsSelfTestForm::tabST_Click(int index)
{
    for (int i = 0; i < 2; ++i)
        m_test.grid(i).setVisible(i == index);
    // The start button depends on the checks of the grid now in front, so it is worked out anew
    // with each change of tab.
    m_test.tabChanged(index == kSelfTestEffectors ? kSelfTestEffectors : kSelfTestAxes);
    showButtons();
}

// ---- The grids

template <class Body>
void DiagnosticsSelfTestForm::boxErrors(const char* procedure, Body&& body)
{
    // The two texts are filled in by one arg call, so a percent sign followed by a digit inside
    // the description is not taken for a placeholder.
    const auto box = [procedure](int32_t number, const QString& description) {
        dialogs().message(QStringLiteral("Error %1 (%2) in procedure %3 of User Control ctlDiagnostics")
                              .arg(number)
                              .arg(description, QString::fromUtf8(procedure)),
                          MsgButtons::OkOnly);
    };
    // Errors end here in a message box, which matters for the calls from eventFilter: an exception
    // must not escape into Qt's event delivery. A RuntimeError shows its own number, other
    // standard exceptions show 5.
    try {
        body();
    } catch (const RuntimeError& e) {
        box(e.number, e.description);
    } catch (const std::exception& e) {
        box(5, QString::fromUtf8(e.what()));
    }
}

// Returning true swallows the event, so the view does not act on a double click or typed character
// that the model has already handled. Events that match no case go on to the base class.
bool DiagnosticsSelfTestForm::eventFilter(QObject* watched, QEvent* event)
{
    for (int i = 0; i < 2; ++i) {
        grids::FlexGridView* view = m_views[size_t(i)];
        QLineEdit* editor = m_editors[size_t(i)];
        if (watched == view->viewport() && event->type() == QEvent::MouseButtonDblClick) {
            boxErrors("fgAxST_DblClick", [&] { fgAxST_DblClick(i); });
            return true;
        }
        if (watched == view && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Characters only, as typed: navigation and Tab keep their own handling.
            if (key->text().isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            // The first character of the text is the key code the model expects; Return arrives as
            // a carriage return, which is 13.
            boxErrors("fgAxST_KeyPress", [&] { fgAxST_KeyPress(i, key->text().at(0).unicode(), event); });
            return true;
        }
        if (watched == editor && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
            // Moving the focus normally sends FocusOut to the editor, and the branch below then
            // commits at once. The explicit call covers the case where no such event comes;
            // otherwise it finds the editor hidden and does nothing.
            view->setFocus(Qt::OtherFocusReason);
            guardSlot(this, "txtEdit_LostFocus", [&] { commitEditor(i); });
            return true;
        }
        if (watched == editor && event->type() == QEvent::FocusOut) {
            // Switching to another window or opening a popup, such as the editor's context menu,
            // is not the end of the edit, so the editor stays open for these two reasons.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                guardSlot(this, "txtEdit_LostFocus", [&] { commitEditor(i); });
            return false;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DiagnosticsSelfTestForm::fgAxST_DblClick(int index)
{
    const auto action = m_test.dblClick(index);
    if (action == DiagnosticsSelfTest::GridAction::OpenEditor) openEditor(index);
    showButtons();
}

void DiagnosticsSelfTestForm::fgAxST_KeyPress(int index, int key, QEvent* keyEvent)
{
    const auto action = m_test.keyPress(index, key);
    if (action == DiagnosticsSelfTest::GridAction::OpenEditor ||
        action == DiagnosticsSelfTest::GridAction::OpenEditorAndType)
        openEditor(index);
    if (action == DiagnosticsSelfTest::GridAction::OpenEditorAndType) {
        const auto* typed = static_cast<QKeyEvent*>(keyEvent);
        // The key went to the grid, so it is sent once more to the editor. openEditor has selected
        // the old text, which the character replaces: typing 5 on a cell with 1000 leaves 5.
        // Return does not get here, as the model answers it with OpenEditor.
        QKeyEvent copy(QEvent::KeyPress, typed->key(), typed->modifiers(), typed->text());
        QCoreApplication::sendEvent(m_editors[size_t(index)], &copy);
    }
    showButtons();
}

void DiagnosticsSelfTestForm::fgAxST_MouseDown(int index)
{
    boxErrors("fgAxST_MouseDown", [&] {
        m_test.mouseDown(index);
        showButtons();
    });
}

// The editor is a child of the frame, not of the grid, and does not move along with the cells.
// Scrolling therefore commits and closes it before it can stand over another cell.
void DiagnosticsSelfTestForm::fgAxST_Scroll(int index)
{
    if (!m_editors[size_t(index)]->isVisible()) return;
    m_changeGuard = true;
    m_views[size_t(index)]->setFocus(Qt::OtherFocusReason);
    commitEditor(index);
    m_changeGuard = false;
}

// The editor over the current cell, one pixel inside its lines, holding the cell's text
// (all of it selected: what is typed replaces it).
void DiagnosticsSelfTestForm::openEditor(int index)
{
    grids::FlexGridView* view = m_views[size_t(index)];
    QLineEdit* editor = m_editors[size_t(index)];
    const grids::FlexGridModel& g = m_test.grid(index);
    // Keeps the row and column for commitEditor, which writes there even if the current cell has
    // changed by then.
    m_test.beginEdit(index);
    PlaceOverCell(view, editor);
    // The limit of 0 keeps a column or row narrower than two pixels from giving a negative size.
    editor->resize(std::max(0, view->columnWidth(g.Col()) - 2), std::max(0, view->rowHeight(g.Row()) - 2));
    editor->setText(QString::fromStdString(g.Text()));
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
}

void DiagnosticsSelfTestForm::commitEditor(int index)
{
    QLineEdit* editor = m_editors[size_t(index)];
    // A hidden editor has nothing to commit. This lets several events report the end of one edit
    // while the text is written once.
    if (!editor->isVisible()) return;
    m_test.commitEdit(index, editor->text().toStdString());
    editor->setCursorPosition(0);
    editor->hide();
}

// ---- The test

void DiagnosticsSelfTestForm::yieldOnce()
{
    // The buttons are refreshed first because the model's wait has not returned to its handler:
    // this is how the camera button comes to show its stop caption during the loop. DoEvents then
    // delivers the clicks that can end the wait, and the pause keeps the loop from taking a whole
    // processor.
    showButtons();
    DoEvents();
    QThread::msleep(kSelfTestYieldMs);
}

void DiagnosticsSelfTestForm::cmdStartTest_Click()
{
    // Does nothing when the cursor is already restored, so it can be called on the normal path, on
    // the error path and from a nested click without popping a cursor twice.
    const auto restoreCursor = [this] {
        if (!m_waitCursor) return;
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    };
    boxErrors("cmdStartTest_Click", [&] {
        try {
            // The question is asked before a start, not before a stop; an answer other than OK
            // leaves the devices untouched.
            if (!m_test.running()) {
                if (dialogs().message(QString::fromUtf8(kSelfTestSafetyQuestion), MsgButtons::OkCancel, {},
                                      MsgIcon::Information, m_frame) != MsgAnswer::Ok)
                    return;
                m_test.start(m_config.get());
            } else {
                // Another click during the wait comes in through yieldOnce and runs this branch
                // again. The flag keeps that click from pushing a second cursor, since one restore
                // would then not be enough.
                if (!m_waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
                m_waitCursor = true;
                m_test.stop([this] { yieldOnce(); });
                restoreCursor();
            }
        } catch (...) {
            // Cursor and buttons are put right before the rethrow, because boxErrors shows its
            // message next and the operator would otherwise see it under the wait cursor.
            restoreCursor();
            showButtons();
            throw;
        }
    });
    showButtons();
}

// The click that begins the camera test stays in this call until the test ends. The click that
// ends it runs as a nested call from yieldOnce and returns at once.
void DiagnosticsSelfTestForm::cmdCamTest_Click()
{
    try {
        m_test.camTestClick(m_cameras, [this] { yieldOnce(); });
    } catch (...) {
        showButtons();
        throw;
    }
    showButtons();
}

}  // namespace telvaro
