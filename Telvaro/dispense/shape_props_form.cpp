/*
 * Shows the state of a ShapeProps object in Qt widgets and turns list choices, clicks and key
 * presses into calls on it. Control runs in a circle: a widget's signal calls the logic under
 * trapErrors, the logic calls changed, and sync copies its state back into the lists, the label
 * and the picture while m_syncing mutes the lists. The grid view observes the model inside m_props
 * directly, so sync leaves it alone. Cells are edited in one line editor laid over the current
 * cell: eventFilter opens it, and Enter, a scroll of the grid or a loss of focus writes its text
 * back through endEdit.
 */
#include "dispense/shape_props_form.h"

#include "dispense/shape_previews.h"
#include "grids/flex_grid_view.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace dispense {

namespace {

using telvaro::heightOf;
using telvaro::leftOf;
using telvaro::place;
using telvaro::topOf;
using telvaro::widthOf;

// Layout lengths are in twips; pixel sizes go through pixelsToTwipsY before they are added to
// these.
constexpr double kGap = 120;
constexpr double kLabelHeight = 255;
constexpr double kComboWidth = 2400;
constexpr double kPositionWidth = 1400;
constexpr double kButtonWidth = 1095;
constexpr double kButtonHeight = 375;
// Character codes as QKeyEvent::text() delivers them, not Qt::Key values: Return arrives as the
// text "\r", code 13.
constexpr int32_t kEnter = 13;
constexpr int32_t kBackspace = 8;

// Runs a step of the layout; a failing step leaves the others to run.
template <class Step>
void layoutStep(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

ctlShapeProps::ctlShapeProps(QWidget* parent) : QWidget(parent)
{
    telvaro::markUserControl(this);
    setObjectName(QStringLiteral("ctlShapeProps"));

    m_lblDieSize = new QLabel(this);
    m_lblDieSize->setObjectName(QStringLiteral("lblDieSize"));
    m_cmbShapes = new QComboBox(this);
    m_cmbShapes->setObjectName(QStringLiteral("cmbShapes"));
    m_imgShape = new QLabel(this);
    m_imgShape->setObjectName(QStringLiteral("imgShape"));
    m_imgShape->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_imgShape->setAutoFillBackground(true);
    // A child of the picture, not of the panel, so its coordinates in ArrangeControls count from
    // the picture's top left corner.
    m_cmbPosition = new QComboBox(m_imgShape);
    m_cmbPosition->setObjectName(QStringLiteral("CmbPosition"));
    m_cmbPosition->hide();
    m_fgShapeParams = new grids::FlexGridView(m_props.grid(), this);
    m_fgShapeParams->setObjectName(QStringLiteral("fgShapeParams"));
    m_txtEdt = new QLineEdit(this);
    m_txtEdt->setObjectName(QStringLiteral("txtEdt"));
    m_txtEdt->setFrame(false);
    m_txtEdt->hide();
    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    for (const std::string& key : shapePreviewKeys()) m_imgList[key] = QPixmap::fromImage(shapePreview(key));

    // The declared "Shape" menu: two entries show the rows of kinds 0 and 1, the rest do nothing.
    m_mnuShape = new QMenu(QStringLiteral("Shape"), this);
    m_mnuShape->setObjectName(QStringLiteral("mnuShape"));
    const char* const entries[] = {"User Defined", "Dots Matrix", "Dots Perimeter", "Perimeter", "Spiral",
                                   "Snake", "X", "Kiss", "British Flag"};
    for (int i = 0; i < int(std::size(entries)); ++i) {
        QAction* action = m_mnuShape->addAction(QString::fromUtf8(entries[i]));
        action->setObjectName(QStringLiteral("mnuShape%1").arg(i));
        if (i < 2)
            connect(action, &QAction::triggered, this, [this, i] {
                // The entry's index doubles as the kind; i is captured by value because the loop
                // has ended when the action fires.
                telvaro::trapErrors("mnuShape_Click", [&] { m_props.InitShape(i); });
            });
    }

    m_props.changed = [this] { sync(); };
    m_props.onOK = [this] { emit OnOK(); };
    m_props.onCancel = [this] { emit OnCancel(); };

    // Qt emits currentIndexChanged for changes made in code too. Without the m_syncing test, sync
    // would call selectKind again, which fills the rows anew with defaults; clearing the list
    // reports index -1, which is no kind.
    connect(m_cmbShapes, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_syncing || index < 0) return;
        telvaro::trapErrors("cmbShapes_Click", [&] { m_props.selectKind(index); });
    });
    connect(m_cmbPosition, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_syncing || index < 0) return;
        telvaro::trapErrors("CmbPosition_Click", [&] { m_props.selectPosition(index); });
    });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { telvaro::trapErrors("cmdOK_Click", [&] { m_props.ok(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this,
            [this] { telvaro::trapErrors("cmdCancel_Click", [&] { m_props.cancel(); }); });
    // The editor does not move with the rows. Giving the grid the focus makes the editor lose it,
    // and that commits the text and hides the editor before it can lie over another row.
    connect(m_fgShapeParams, &grids::FlexGridView::gridScrolled, this, [this] {
        if (m_txtEdt->isVisible()) m_fgShapeParams->setFocus();
    });
    // A scrolling view gets its mouse events on the viewport but its key events on itself, so both
    // need the filter.
    m_fgShapeParams->installEventFilter(this);
    m_fgShapeParams->viewport()->installEventFilter(this);
    m_txtEdt->installEventFilter(this);

    place(this, 0, 0, 8100, 6000);
    sync();
    // A widget not yet shown gets its resize event only when it is shown, so the first layout is
    // run by hand.
    ArrangeControls();
}

ctlShapeProps::~ctlShapeProps()
{
    // These callbacks capture the form; they are cleared first so that nothing the logic does
    // during teardown reaches sync or emits a signal.
    m_props.changed = nullptr;
    m_props.onOK = nullptr;
    m_props.onCancel = nullptr;
    // The grid's view observes the panel's grid model: it goes before the model does, and
    // no event reaches the filter while the children go.
    m_txtEdt->removeEventFilter(this);
    m_fgShapeParams->viewport()->removeEventFilter(this);
    m_fgShapeParams->removeEventFilter(this);
    delete m_fgShapeParams;
    m_fgShapeParams = nullptr;
}

void ctlShapeProps::InitNew()
{
    telvaro::trapErrors("InitNew", [&] { m_props.InitNew(); });
}

// The kind is only read: it is passed on by value, so the caller's variable keeps its value.
void ctlShapeProps::InitShape(int32_t& kind)
{
    telvaro::trapErrors("InitShape", [&] { m_props.InitShape(kind); });
}

void ctlShapeProps::Enabled(bool enabled)
{
    telvaro::EnableAllControls(this, enabled);
}

QList<QWidget*> ctlShapeProps::Controls() const
{
    return {m_lblDieSize, m_cmbShapes, m_imgShape, m_cmbPosition, m_fgShapeParams, m_txtEdt, m_cmdOK, m_cmdCancel};
}

void ctlShapeProps::showPicture(const std::string& key)
{
    const auto it = m_imgList.find(key);
    // A key without a stored picture empties the label, so the previous kind's picture does not
    // stay on show.
    if (it == m_imgList.end())
        m_imgShape->clear();
    else
        m_imgShape->setPixmap(it->second);
}

// Shows the logic's state; the lists' own selection handling stays quiet meanwhile.
void ctlShapeProps::sync()
{
    m_syncing = true;
    m_lblDieSize->setText(QString::fromStdString(m_props.dieSizeText()));
    QStringList kinds;
    for (const std::string& k : m_props.kinds()) kinds << QString::fromStdString(k);
    QStringList shown;
    for (int i = 0; i < m_cmbShapes->count(); ++i) shown << m_cmbShapes->itemText(i);
    // Refilled only when the texts differ, so an ordinary choice does not clear the very list
    // whose signal is still being handled.
    if (shown != kinds) {
        m_cmbShapes->clear();
        m_cmbShapes->addItems(kinds);
    }
    m_cmbShapes->setCurrentIndex(m_props.kindIndex());
    if (m_cmbPosition->count() != int(m_props.positions().size())) {
        m_cmbPosition->clear();
        for (const std::string& p : m_props.positions()) m_cmbPosition->addItem(QString::fromStdString(p));
    }
    m_cmbPosition->setCurrentIndex(m_props.positionIndex());
    m_cmbPosition->setVisible(m_props.positionVisible());
    showPicture(m_props.picture());
    m_syncing = false;
}

void ctlShapeProps::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

// The steps run in this order because later ones read back where earlier ones put their widgets:
// the orientation list follows the kind list, the grid the picture, and the buttons the grid.
void ctlShapeProps::ArrangeControls()
{
    const double w = widthOf(this);
    const double h = heightOf(this);
    const double comboHeight = telvaro::pixelsToTwipsY(m_cmbShapes->sizeHint().height());
    const double pictureHeight = telvaro::pixelsToTwipsY(kPreviewHeight);
    layoutStep([&] { place(m_lblDieSize, 0, 0, w, kLabelHeight); });
    layoutStep([&] { place(m_cmbShapes, w - kComboWidth, 0, kComboWidth, comboHeight); });
    layoutStep([&] { place(m_cmbPosition, leftOf(m_cmbShapes), 0, kPositionWidth, comboHeight); });
    layoutStep([&] { place(m_imgShape, 0, comboHeight + kGap, w, pictureHeight); });
    layoutStep([&] {
        // The 240 is two gaps of kGap, one above the picture and one below the grid. With h = 6000
        // the grid ends at 5505 and the buttons run from 5625 to 6000, flush with the bottom edge.
        const double gridHeight = h - 240 - pictureHeight - kButtonHeight - comboHeight;
        place(m_fgShapeParams, 0, topOf(m_imgShape) + heightOf(m_imgShape), w, gridHeight);
        m_props.setGridWidth(w);
        // A width of 8100 gives columns of 8100 / 3 - 85 = 2615 twips; below 255 the result would
        // be negative, so it is held at 0.
        for (int32_t c = 0; c < m_props.grid().Cols(); ++c) m_props.grid().setColWidth(c, std::max(0.0, w / 3 - 85));
    });
    layoutStep([&] {
        const double top = topOf(m_fgShapeParams) + heightOf(m_fgShapeParams) + kGap;
        place(m_cmdOK, w - kButtonWidth, top, kButtonWidth, kButtonHeight);
        place(m_cmdCancel, leftOf(m_cmdOK) - kGap - kButtonWidth, top, kButtonWidth, kButtonHeight);
    });
    // The size label spans the full width, so the kind list overlaps its right end and has to stay
    // in front.
    m_cmbShapes->raise();
}

// The editor over the current cell of the value column, holding the cell's text.
void ctlShapeProps::openEditor()
{
    grids::FlexGridModel& grid = m_props.grid();
    // startEdit refuses cells outside the value column and remembers the row, so the later commit
    // goes to that row even if the current cell has moved on.
    if (!m_props.startEdit(grid.Row(), grid.Col())) return;
    telvaro::PlaceOverCell(m_fgShapeParams, m_txtEdt);
    const QRect cell = m_fgShapeParams->visualRect(m_fgShapeParams->currentIndex());
    m_txtEdt->resize(std::max(0, cell.width() - 2), std::max(0, cell.height() - 2));
    m_txtEdt->setText(QString::fromStdString(grid.Text()));
    // With everything selected, the first key typed replaces the old text: 7 pressed on a cell
    // showing 12.5 leaves 7, and Backspace empties the editor.
    m_txtEdt->selectAll();
    m_txtEdt->show();
    m_txtEdt->raise();
    m_txtEdt->setFocus();
}

void ctlShapeProps::endEdit()
{
    // Hiding the focused editor, or an error box opened by trapErrors, sends another FocusOut and
    // so re-enters this method; m_ending stops that second pass. The visibility test makes a call
    // after the commit do nothing.
    if (m_ending || !m_txtEdt->isVisible()) return;
    m_ending = true;
    telvaro::trapErrors("txtEdt_LostFocus", [&] { m_props.endEdit(m_txtEdt->text().toStdString()); });
    m_txtEdt->setCursorPosition(0);
    m_txtEdt->hide();
    m_ending = false;
}

bool ctlShapeProps::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fgShapeParams->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const grids::FlexGridModel& grid = m_props.grid();
        // The double click must hit the value column in the row that is already current, since
        // openEditor works on the current cell and not on the one under the mouse.
        if (grid.MouseCol() == 1 && grid.MouseRow() == grid.Row()) openEditor();
        return false;
    }
    if (watched == m_fgShapeParams && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without text, such as the arrows, and keys pressed in other columns stay with the
        // grid for its own navigation.
        if (text.isEmpty() || m_props.grid().Col() != 1) return false;
        const bool enter = text.at(0).unicode() == kEnter;
        // Other control characters, such as Escape or Tab, do not open the editor either.
        if (!enter && text.at(0).unicode() != kBackspace && !text.at(0).isPrint()) return false;
        if (m_txtEdt->isVisible()) {
            // Keys that reach the grid while the editor is open belong to the editor.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text);
            // The copy passes through this same filter as an event of the editor, so a forwarded
            // Enter ends the edit.
            QCoreApplication::sendEvent(m_txtEdt, &copy);
            return true;
        }
        openEditor();
        // Enter only opens the editor; passed on, it would close it again at once. The visibility
        // test covers a cell that startEdit refused.
        if (!enter && m_txtEdt->isVisible()) {
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text);
            QCoreApplication::sendEvent(m_txtEdt, &copy);
        }
        return true;
    }
    if (watched == m_txtEdt) {
        if (event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                // Moving the focus normally commits through FocusOut already, and the call below
                // then finds the editor hidden.
                m_fgShapeParams->setFocus();
                endEdit();  // also when the grid could not take the focus
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The reason for the focus loss is not looked at, so switching to another window
            // commits as well. The event still goes on to the line editor, which needs it for its
            // own state.
            endEdit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace dispense
