/*
 * Turns mouse, key, button and tool bar input into calls on m_view, which holds the map's state
 * and its rendered images, and shows the result in Qt widgets. Most input goes through handle(),
 * which runs the call under guardSlot and then lets sync() copy the view's state back to the
 * controls; the tool bar and CreateLayout use trapErrors and call sync() themselves. The two
 * painted widgets draw what the view has ready and reach it through their reference to the ctlMap.
 * A carrier is bound with SetDieCarrier before CreateLayout hands over the widget sizes and
 * repaints. The bin list is a tree laid over the map window, whose rows match the view's BinRows
 * by index.
 */
#include "production/ctl_map.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace telvaro {

namespace {

// Middle and side buttons are passed on as Other instead of being dropped here, so the view
// decides what they do.
MapButton mapButton(Qt::MouseButton button)
{
    if (button == Qt::LeftButton) return MapButton::Left;
    if (button == Qt::RightButton) return MapButton::Right;
    return MapButton::Other;
}

// The picture of an arrow button: an arrow pointing at angle degrees (0 right, 90 up).
QIcon arrowIcon(double angle)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin goes to the centre of the 16 by 16 picture, so the arrow turns about its middle
    // and the path can be written once, pointing right.
    painter.translate(8, 8);
    // QPainter turns clockwise for positive angles because y grows downwards, hence the minus
    // sign. For angle 90 the tip (7, 0) lands on (0, -7), the top of the picture.
    painter.rotate(-angle);
    QPainterPath path;
    path.moveTo(7, 0);
    path.lineTo(1, -5);
    path.lineTo(1, -2);
    path.lineTo(-6, -2);
    path.lineTo(-6, 2);
    path.lineTo(1, 2);
    path.lineTo(1, 5);
    path.closeSubpath();
    painter.fillPath(path, QColor(0, 0, 128));
    return QIcon(pixmap);
}

}  // namespace

// Runs one operation on the view and then refreshes the controls. Callers that need a result
// capture a local variable by reference and give it the failure value first, since the body itself
// returns nothing to them.
template <class Body>
void ctlMap::handle(const char* procedure, Body&& body)
{
    guardSlot(this, procedure, std::forward<Body>(body));
    sync();
}

// The map window (picTarget): shows the window image and takes the mouse and the keys.
class MapTargetWidget : public QWidget {
public:
    explicit MapTargetWidget(ctlMap& map) : QWidget(&map), m_map(map)
    {
        setObjectName("picTarget");
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // autoFillBackground is off, so this fill is what covers any part of the widget that the
        // image does not reach. The image is drawn unscaled at the top left; painting does not
        // render the map, it copies what the view drew earlier.
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(0, 0, m_map.m_view.target());
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The view must know the new size before it draws, as its target image has to match this
        // widget. With no source image there is nothing to draw yet, and only the size is kept.
        m_map.m_view.setTargetSize(size());
        if (!m_map.m_view.source().isNull()) m_map.m_view.DrawMap();
        m_map.sync();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        const QPointF p = event->position();
        m_map.handle("picTarget_MouseDown", [&] { m_map.m_view.MouseDown(mapButton(event->button()), p.x(), p.y()); });
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without mouse tracking, moves arrive only while a button is held. Those that belong to
        // no drag are dropped before handle(), which saves a full sync() and repaint for each of
        // them.
        if (!m_map.m_view.Dragging) return;
        const QPointF p = event->position();
        m_map.handle("picTarget_MouseMove", [&] { m_map.m_view.MouseMove(p.x(), p.y()); });
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPointF p = event->position();
        m_map.handle("picTarget_MouseUp", [&] { m_map.m_view.MouseUp(mapButton(event->button()), p.x(), p.y()); });
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Other keys go to the base class, which ignores the event so that Qt offers it to the
        // parent ctlMap. The five keys taken here stay accepted and are not handled a second time
        // by ctlMap::keyPressEvent.
        if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down &&
            key != Qt::Key_Space) {
            QWidget::keyPressEvent(event);
            return;
        }
        m_map.handle("picTarget_KeyDown", [&] { m_map.m_view.KeyDown(key); });
    }

private:
    ctlMap& m_map;
};

// The overview (picPreview): the wafer's outline over the whole image and the window's
// rectangle; a click moves the window there.
class MapPreviewWidget : public QWidget {
public:
    explicit MapPreviewWidget(ctlMap& map) : QWidget(&map), m_map(map) { setObjectName("picPreview"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(QPen(QColor(255, 0, 0), 1));
        // The half pixel inset puts the one pixel pen in the middle of the border pixels. At 97
        // pixels the outline runs from 0.5 to 96.5 and is not cut off at the right and bottom
        // edges.
        painter.drawEllipse(QRectF(0.5, 0.5, width() - 1, height() - 1));  // shpWafer
        painter.setPen(QPen(kMapGreen, 1));
        painter.drawRect(m_map.m_view.overviewRect());  // shp
    }
    void resizeEvent(QResizeEvent*) override { m_map.m_view.setOverviewSize(size()); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPointF p = event->position();
        m_map.handle("picPreview_MouseUp", [&] { m_map.m_view.OverviewClick(p.x(), p.y()); });
    }

private:
    ctlMap& m_map;
};

ctlMap::ctlMap(QWidget* parent) : QWidget(parent)
{
    setObjectName("ctlMap");
    // Must come first: EnableMapControls and sync() dereference the control pointers that are
    // filled in here.
    buildControls();
    resize(485, 344);
    EnableMapControls(true);
    sync();
}

// Nothing is deleted by hand, because each control has this widget or one of its descendants as
// its Qt parent. The children go in the QWidget destructor, after m_view is gone, so their
// destructors must not use the map reference.
ctlMap::~ctlMap() = default;

// Defined here and not in the header, because the conversion to QWidget needs the full
// MapTargetWidget class, which the header only declares.
QWidget* ctlMap::mapWindow() const { return m_target; }

void ctlMap::buildControls()
{
    m_target = new MapTargetWidget(*this);
    // The label is a child of the map window, so it lies over the image and arrange() places it in
    // the window's own coordinates.
    m_summary = new QLabel(m_target);
    m_summary->setObjectName("lblSummary");
    m_summary->setAttribute(Qt::WA_TranslucentBackground);

    m_preview = new MapPreviewWidget(*this);
    m_preview->resize(97, 97);
    m_preview->hide();

    m_buttons = new QWidget(this);
    m_buttons->setObjectName("picButtons");
    auto* buttonsLayout = new QVBoxLayout(m_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(2);

    m_toolbar = new QToolBar(m_buttons);
    m_toolbar->setObjectName("tlbWafer");
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_close = m_toolbar->addAction(QStringLiteral("Close"));
    m_close->setObjectName("parameters");
    m_close->setToolTip(QStringLiteral("Return Wafer Parameters Screen"));
    m_zoom = new QToolButton(m_toolbar);
    m_zoom->setObjectName("zoom");
    m_zoom->setText(QStringLiteral("Zoom"));
    m_zoom->setPopupMode(QToolButton::InstantPopup);
    auto* zoomMenu = new QMenu(m_zoom);
    m_zoomOut = zoomMenu->addAction(QStringLiteral("Zoom Out"));
    m_zoomOut->setObjectName("zoomout");
    m_zoomIn = zoomMenu->addAction(QStringLiteral("Zoom In"));
    m_zoomIn->setObjectName("zoomin");
    m_zoom->setMenu(zoomMenu);
    m_toolbar->addWidget(m_zoom);
    m_move = m_toolbar->addAction(QStringLiteral("Move"));
    m_move->setObjectName("hmove");
    m_move->setCheckable(true);
    m_move->setToolTip(QStringLiteral("Move the wafer"));
    m_loc = m_toolbar->addAction(QStringLiteral("View Loc"));
    m_loc->setObjectName("Loc");
    m_loc->setCheckable(true);
    m_loc->setToolTip(QStringLiteral("View selected location"));
    m_save = m_toolbar->addAction(QStringLiteral("Save   "));
    m_save->setObjectName("Save");
    m_save->setVisible(false);
    buttonsLayout->addWidget(m_toolbar);

    // triggered reports the operator's click but not setChecked(). SetDieCarrier and
    // UnloadWaferMap can therefore release the Move button without running toolbarClick.
    connect(m_close, &QAction::triggered, this, [this] { toolbarClick("parameters", false); });
    connect(m_move, &QAction::triggered, this, [this](bool down) { toolbarClick("hmove", down); });
    connect(m_loc, &QAction::triggered, this, [this](bool down) { toolbarClick("Loc", down); });
    connect(m_save, &QAction::triggered, this, [this] { toolbarClick("Save", false); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { zoomStep(true); });
    connect(m_zoomIn, &QAction::triggered, this, [this] { zoomStep(false); });

    m_frame = new QFrame(m_buttons);
    m_frame->setObjectName("frControl");
    // Packed tight: the manual load screen gives the map little more than the frame's width.
    auto* grid = new QGridLayout(m_frame);
    grid->setContentsMargins(2, 4, 2, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(3);
    // Each row gives the grid cell, the picture's angle and the move code, and the three must
    // agree: cmdLeftUpper sits in cell 0, 0, points at 135 degrees and sends kMoveLeftUpper. The
    // middle cell 1, 1 stays empty.
    const struct {
        const char* name;
        int row, col;
        double angle;
        int32_t code;
    } arrows[] = {
        {"cmdLeftUpper", 0, 0, 135, kMoveLeftUpper}, {"cmdUp", 0, 1, 90, kMoveUp},
        {"cmdRightUpper", 0, 2, 45, kMoveRightUpper}, {"cmdLeft", 1, 0, 180, kMoveLeft},
        {"cmdRight", 1, 2, 0, kMoveRight},          {"cmdLeftDown", 2, 0, 225, kMoveLeftDown},
        {"cmdDown", 2, 1, 270, kMoveDown},          {"cmdRightDown", 2, 2, 315, kMoveRightDown},
    };
    for (const auto& a : arrows) {
        auto* button = new QPushButton(m_frame);
        button->setObjectName(a.name);
        button->setIcon(arrowIcon(a.angle));
        button->setFixedSize(22, 22);
        grid->addWidget(button, a.row, a.col);
        // Copied out of the table and captured by value, since the click handler outlives both the
        // loop and the local array.
        const int32_t code = a.code;
        connect(button, &QPushButton::clicked, this, [this, code] { handle("MoveTo", [&] { m_view.MoveTo(code); }); });
    }
    auto* rowLabel = new QLabel(QStringLiteral("Row:"), m_frame);
    rowLabel->setObjectName("Label1");
    auto* colLabel = new QLabel(QStringLiteral("Col:"), m_frame);
    colLabel->setObjectName("Label2");
    m_row = new QLineEdit(QStringLiteral("0"), m_frame);
    m_row->setObjectName("txtRow");
    // Room for a four-digit row or column.
    const int entryWidth = m_frame->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8;
    m_row->setFixedWidth(entryWidth);
    m_col = new QLineEdit(QStringLiteral("0"), m_frame);
    m_col->setObjectName("txtCol");
    m_col->setFixedWidth(entryWidth);
    // Each edit goes straight to the view, so GoTo() needs no arguments and reads the entry from
    // there. When sync() sets the text, this slot stores the same value again and the exchange
    // ends.
    connect(m_row, &QLineEdit::textChanged, this, [this](const QString& text) { m_view.RowText = text; });
    connect(m_col, &QLineEdit::textChanged, this, [this](const QString& text) { m_view.ColText = text; });
    grid->addWidget(rowLabel, 0, 4);
    grid->addWidget(m_row, 0, 5);
    grid->addWidget(colLabel, 1, 4);
    grid->addWidget(m_col, 1, 5);
    grid->setColumnMinimumWidth(3, 4);

    // Places a button in the same grid as the arrows: columns 0 to 2 hold the arrows, 3 is a gap,
    // 4 and 5 the row and column entry, 6 and 7 the commands. A span of 2 from column 4 puts "Go
    // To" under both label and field.
    const auto command = [&](const char* name, const QString& caption, int row, int col, int span = 1) {
        auto* button = new QPushButton(caption, m_frame);
        button->setObjectName(name);
        grid->addWidget(button, row, col, 1, span);
        return button;
    };
    QPushButton* goTo = command("cmdGoTo", QStringLiteral("Go To"), 2, 4, 2);
    QPushButton* next = command("cmdNext", QStringLiteral("Next On Perimeter"), 0, 6);
    QPushButton* prev = command("cmdPrev", QStringLiteral("Prev On Perimeter"), 1, 6);
    m_cmdSelected = command("cmdSelected", QStringLiteral("Move To Selected"), 2, 6);
    m_cmdSave = command("cmdSave", QStringLiteral("Save Manual Changes"), 3, 6, 2);
    m_cmdBinList = command("cmdBinList", QStringLiteral("Bin List"), 0, 7);
    m_cmdBinList->setCheckable(true);
    m_cmdBinList->hide();
    m_cmdStartFrom = command("cmdStartFrom", QStringLiteral("Start From"), 1, 7);
    QPushButton* firstDie = command("cmdFirstDie", QStringLiteral("Go To First Die"), 2, 7);
    // The empty column 8 takes up spare width, which keeps the arrows and commands packed to the
    // left when the control is wide.
    grid->setColumnStretch(8, 1);
    m_cmdSave->setEnabled(false);
    buttonsLayout->addWidget(m_frame);

    connect(goTo, &QPushButton::clicked, this, [this] { cmdGoTo_Click(); });
    connect(next, &QPushButton::clicked, this, [this] { handle("MoveTo", [&] { m_view.MoveTo(kMoveNextOnPerimeter); }); });
    connect(prev, &QPushButton::clicked, this, [this] { handle("MoveTo", [&] { m_view.MoveTo(kMovePrevOnPerimeter); }); });
    connect(m_cmdSelected, &QPushButton::clicked, this,
            [this] { handle("MoveTo", [&] { m_view.MoveTo(kMoveToSelected); }); });
    connect(firstDie, &QPushButton::clicked, this, [this] { handle("MoveTo", [&] { m_view.MoveTo(kMoveFirstDie); }); });
    connect(m_cmdSave, &QPushButton::clicked, this,
            [this] { handle("cmdSave_Click", [&] { m_view.SaveManualChanges(); }); });
    connect(m_cmdStartFrom, &QPushButton::clicked, this,
            [this] { handle("cmdStartFrom_Click", [&] { m_view.StartFrom(); }); });
    connect(m_cmdBinList, &QPushButton::toggled, this, [this](bool shown) { cmdBinList_ValueChanged(shown); });

    m_bins = new QTreeWidget(this);
    m_bins->setObjectName("lstBinList");
    m_bins->setHeaderLabels({QStringLiteral("Bin Code"), QStringLiteral("Qualiy"), QStringLiteral("Color"),
                             QStringLiteral("#")});
    m_bins->setRootIsDecorated(false);
    m_bins->hide();
    // itemChanged also fires for changes made by code and for every column, so the handler has to
    // filter for the operator's ticks.
    connect(m_bins, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { lstBinList_ItemCheck(item, column); });
}

void ctlMap::resizeEvent(QResizeEvent*)
{
    arrange();
}

// The layout: the buttons docked at the bottom, the map window above them, the summary at
// the window's bottom centre, the overview in its bottom-right corner.
void ctlMap::arrange()
{
    const int buttonsHeight = m_buttons->sizeHint().height();
    m_buttons->setGeometry(0, height() - buttonsHeight, width(), buttonsHeight);
    // If the control is lower than the button bar, the map window gets height 0 instead of a
    // negative one: at height 100 with a bar of 120 the bar starts at -20 and the map has no room.
    m_target->setGeometry(0, 0, width(), std::max(0, height() - buttonsHeight));
    bool summary = false;
    // The summary stays hidden without a bonder, when the call returns anything but S_OK, or when
    // the option is off. A true VARIANT_BOOL is -1, hence the comparison with VARIANT_FALSE. The
    // option is read only during a layout, so a change shows at the next resize.
    if (g_Bonder) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        summary = g_Bonder->get_SpecialWaferMapEnable(&enabled) == S_OK && enabled != VARIANT_FALSE;
    }
    m_summary->setVisible(summary);
    if (summary) {
        m_view.RefreshSummary();
        m_summary->setText(m_view.Summary);
        // The label must take its new size before it is moved, since the position is worked out
        // from that size. In a window 485 wide, a label of 185 starts at 150.
        m_summary->adjustSize();
        m_summary->move((m_target->width() - m_summary->width()) / 2, m_target->height() - m_summary->height());
    }
    m_preview->move(m_target->width() - m_preview->width(), m_target->height() - m_preview->height());
    // The overview and the map window are siblings that overlap in this corner, so the overview
    // has to be on top to be seen.
    m_preview->raise();
    if (m_bins->isVisible()) m_bins->setGeometry(m_target->geometry());
}

void ctlMap::sync()
{
    const WaferMapData& data = m_view.data();
    // The text is set only when it differs. Setting it each time would throw the cursor to the end
    // of the field, and sync() runs after almost every action.
    if (m_row->text() != m_view.RowText) m_row->setText(m_view.RowText);
    if (m_col->text() != m_view.ColText) m_col->setText(m_view.ColText);
    m_cmdSave->setEnabled(data.SaveEnabled);
    m_zoom->setText(QStringLiteral("Zoom ") + m_view.Zoom2Text());
    // At the end of the zoom range the menu entry is disabled, so zoomStep() does not test the
    // limits itself.
    m_zoomOut->setEnabled(m_view.CanZoomOut());
    m_zoomIn->setEnabled(m_view.CanZoomIn());
    m_target->setCursor(m_view.MoveMode ? Qt::SizeAllCursor : Qt::ArrowCursor);
    m_summary->setText(m_view.Summary);
    m_summary->adjustSize();
    // update() only queues a paint, so several syncs in a row cost one repaint. The image must
    // already be up to date in the view by then.
    m_target->update();
    m_preview->update();
}

// The loop finds buttons by their parent, so a push button added to m_frame later is switched here
// as well unless it is listed as an exception. The save button is an exception because sync() sets
// it from SaveEnabled. The entry fields are no push buttons and need their own lines.
void ctlMap::EnableMapControls(bool enabled)
{
    m_view.MapControlsEnabled = enabled;
    m_move->setEnabled(enabled);
    for (QPushButton* button : m_frame->findChildren<QPushButton*>()) {
        if (button == m_cmdSelected || button == m_cmdBinList || button == m_cmdSave) continue;
        button->setEnabled(enabled);
    }
    m_row->setEnabled(enabled);
    m_col->setEnabled(enabled);
}

// ---- Public members

void ctlMap::SetBinList(const SharedBinList& lst)
{
    // BinListCol() dereferences this pointer without a test, so a null list is ignored and the
    // previous one stays in place.
    if (lst) m_view.BinListCol = lst;
}

bool ctlMap::SetDieCarrier(const std::string& sAppName, IDieCarrier* pDieCarrier, int32_t puIdx, int32_t trayIdx)
{
    bool bound = false;
    guardSlot(this, "SetDieCarrier", [&] {
        // Hidden before the bind, so that a refused carrier does not leave the Save button of the
        // previous one on the bar. bound starts as false, and a bind that does not return counts
        // as refused.
        m_save->setVisible(false);
        bound = m_view.SetDieCarrier(sAppName, pDieCarrier, puIdx, trayIdx);
        if (!bound) return;
        m_save->setVisible(m_view.data().ShowSave);
        // Binding may change the view's flag, so it is applied to the buttons again here. The call
        // writes the same value back to the view.
        EnableMapControls(m_view.MapControlsEnabled);
        m_move->setChecked(false);
    });
    sync();
    return bound;
}

void ctlMap::CreateLayout(bool)
{
    trapErrors("CreateLayout", [&] {
        // A host may lay out the map before it shows the control, and Qt holds back the resize
        // events of a hidden widget until then. The sizes are therefore passed on here, before
        // Repaint() uses them.
        m_view.setTargetSize(m_target->size());
        m_view.setOverviewSize(m_preview->size());
        m_view.Repaint();
    });
    sync();
}

void ctlMap::EditLayout(bool UseRadius)
{
    CreateLayout(UseRadius);
}

void ctlMap::SetStartFrom(bool Visible)
{
    m_cmdStartFrom->setVisible(Visible);
    m_view.SetStartFrom(Visible);
}

void ctlMap::RefreshSummary()
{
    m_view.RefreshSummary();
    sync();
}

void ctlMap::BinListButtonEnable(bool bVisible)
{
    m_cmdBinList->setVisible(bVisible);
}

void ctlMap::UnloadWaferMap()
{
    m_view.UnloadWaferMap();
    m_move->setChecked(false);
    sync();
}

bool ctlMap::AdvanceDieIdx(int32_t nIdx, int32_t nNextIdx)
{
    bool applied = false;
    // applied is set only when the view's call returns, so an error in it is reported as false,
    // like an index outside the map.
    handle("AdvanceDieIdx", [&] { applied = m_view.AdvanceDieIdx(nIdx, nNextIdx); });
    return applied;
}

void ctlMap::ImportMapFile()
{
    // Errors of the import's dialog are dropped; the importer shows its own.
    QString file;
    guardSlot(this, "ImportMapFile", [&] {
        file = dialogs().openFileName(QStringLiteral("Open"), {},
                                      QStringLiteral("Text Files (*.txt);;All Files (*.*);;Batch Files (*.bat);;"
                                                     "XML Files (*.xml)"),
                                      this);
    });
    if (file.isEmpty()) return;  // cancelled
    // The read runs under its own handle() once the dialog's guard has ended, so its errors are
    // treated separately from the dialog's.
    ReadAsciiFileZarn(file.toStdString());
}

bool ctlMap::ReadAsciiFile(const std::filesystem::path& path)
{
    bool read = false;
    handle("ReadAsciiFile", [&] { read = m_view.ReadAsciiFile(path); });
    return read;
}

bool ctlMap::ReadAsciiFileZarn(const std::filesystem::path& path)
{
    bool read = false;
    handle("ReadAsciiFileZarn", [&] { read = m_view.ReadAsciiFileZarn(path); });
    return read;
}

// ---- Tool bar and keys

void ctlMap::toolbarClick(const QString& key, bool down)
{
    trapErrors("tlbWafer_ButtonClick", [&] {
        if (key == "parameters") {
            // The selection is dropped before the signal. A directly connected host runs inside
            // the emit, hides the control and unloads the map there, and MapIsVisible() turns
            // false through the next line only after the host has returned.
            m_view.data().SelectedElement.reset();
            emit ShowParameters();
            m_view.MapVisible = false;
        } else if (key == "hmove") {
            m_view.MoveMode = down;
        } else if (key == "Loc") {
            // "View Loc" touches only the overview widget. The view's state is not involved, so
            // the overview stays as the operator left it when another carrier is bound.
            m_preview->setVisible(down);
            if (down) m_preview->raise();
        } else if (key == "Save") {
            m_view.SaveMap();
        }
    });
    sync();
}

void ctlMap::zoomStep(bool out)
{
    trapErrors("tlbWafer_ButtonMenuClick", [&] {
        if (out)
            m_view.ZoomOut();
        else
            m_view.ZoomIn();
    });
    sync();
}

void ctlMap::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Arrow keys come here when the map window does not have the focus and the focused child left
    // them unused. Space is not taken here and works only in the map window.
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        handle("UserControl_KeyDown", [&] { m_view.KeyDown(key); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void ctlMap::cmdGoTo_Click()
{
    // Starting with Moved leaves the focus alone if GoTo() fails with an error. The focus is set
    // after handle(), when sync() has finished with the texts, so the operator can correct the
    // rejected field at once.
    WaferMapView::GoToResult result = WaferMapView::GoToResult::Moved;
    handle("cmdGoTo_Click", [&] { result = m_view.GoTo(); });
    if (result == WaferMapView::GoToResult::BadRow) m_row->setFocus();
    if (result == WaferMapView::GoToResult::BadCol) m_col->setFocus();
}

// ---- Bin list

void ctlMap::cmdBinList_ValueChanged(bool shown)
{
    if (!shown) {
        m_bins->hide();
        m_bins->clear();
        // The view drops its bin rows before it returns to the first die. The sync() inside the
        // following handle() is what repaints the map on this path.
        m_view.ClearBinList();
        handle("cmdBinList_ValueChanged", [&] { m_view.ResetToFirstDie(); });
        return;
    }
    // arrange() skips a hidden list, so its place may be out of date and is set before it is
    // shown. It covers only the map window, which leaves the "Bin List" button free to close it.
    m_bins->setGeometry(m_target->geometry());
    m_bins->show();
    m_bins->raise();
    // Builds BinRows, which fillBinRows() reads next, so the two calls cannot be swapped.
    handle("FillBinList", [&] { m_view.FillBinList(); });
    fillBinRows();
}

// The rows from the logic's bin rows; the colour column as a green or red bar.
void ctlMap::fillBinRows()
{
    // Each item belongs to the tree from its construction, so every setter below fires
    // itemChanged. Without the flag, filling the list would count as the operator ticking bins and
    // call TickBin() for them. Rows are added in BinRows order, which lets a row number serve as
    // the index into it.
    m_fillingBins = true;
    m_bins->clear();
    for (const BinRow& row : m_view.BinRows) {
        auto* item = new QTreeWidgetItem(m_bins);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setText(0, QString::fromStdString(row.BinCode));
        item->setText(1, row.IsPass ? QStringLiteral("Pass") : QStringLiteral("Fail"));
        item->setBackground(2, row.IsPass ? QColor(0, 255, 0) : QColor(255, 0, 0));
        item->setText(3, QString::number(row.Count));
        item->setCheckState(0, row.IsPass ? Qt::Checked : Qt::Unchecked);
    }
    m_fillingBins = false;
}

void ctlMap::lstBinList_ItemCheck(QTreeWidgetItem* item, int column)
{
    // The check box is in column 0, so changes in the other columns are no ticks. The flag keeps
    // out the changes made by fillBinRows() and by the end of this method.
    if (m_fillingBins || column != 0 || !item) return;
    const int row = m_bins->indexOfTopLevelItem(item);
    if (row < 0) return;
    handle("lstBinList_ItemCheck", [&] { m_view.TickBin(size_t(row)); });
    // Checked again after TickBin(), which may have changed the rows, before the index is used.
    if (size_t(row) >= m_view.BinRows.size()) return;
    const BinRow& bin = m_view.BinRows[size_t(row)];
    m_fillingBins = true;
    // The row is rewritten from the view and not from the box the operator clicked, so a tick the
    // view did not take over goes back to its former state.
    item->setText(1, bin.IsPass ? QStringLiteral("Pass") : QStringLiteral("Fail"));
    item->setBackground(2, bin.IsPass ? QColor(0, 255, 0) : QColor(255, 0, 0));
    item->setCheckState(0, bin.IsPass ? Qt::Checked : Qt::Unchecked);
    m_fillingBins = false;
}

bool ForwardAdvanceDieIdx(ctlMap& map, std::string_view argument)
{
    const auto number = [](std::string_view text, int32_t& value) {
        // The whole text must be one decimal number that fits int32_t: from_chars accepts a minus
        // sign but no blank or plus sign, and reports overflow as an error. "12,13" gives 12 and
        // 13, while "12, 13" is refused for the blank and "12,13,14" for the ",14" left over.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() && end == text.data() + text.size() && !text.empty();
    };
    const size_t comma = argument.find(',');
    int32_t nIdx = 0, nNextIdx = 0;
    // The missing comma is tested first because npos + 1 wraps to 0, and the second part would
    // then be the whole argument.
    if (comma == std::string_view::npos || !number(argument.substr(0, comma), nIdx) ||
        !number(argument.substr(comma + 1), nNextIdx)) {
        map.view().data().LastError = mapErrorText(13, "Type mismatch: die advance \"" + std::string(argument) + "\"",
                                                   "AdvanceDieIdx");
        dialogs().message(QString::fromStdString(map.view().data().LastError), MsgButtons::OkOnly);
        return false;
    }
    // Only the form of the argument has been checked so far; whether the indexes lie inside the
    // map is decided by the view.
    return map.AdvanceDieIdx(nIdx, nNextIdx);
}

}  // namespace telvaro
