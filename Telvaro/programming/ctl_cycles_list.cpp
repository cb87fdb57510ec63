/*
 * Builds the bond site list out of a grid model, the list logic that works on it, and a view with
 * six buttons. Clicks on buttons and rows are passed to the list logic, which answers through
 * hooks set in the constructor: enabling controls, setting the tooltip, repainting the arrow and
 * asking the host about new material. Init first connects a sink to the controller, then
 * initialises the list, and the controller's start and stop events reach the list through that
 * sink. The destructor undoes this in a fixed order, because the view works on members of the
 * control.
 */
#include "programming/ctl_cycles_list.h"

#include "programming/frm_search.h"

#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_view.h"
#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/slot_guard.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/connection_point.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <memory>

namespace telvaro {

namespace cycles_form_impl {

// Widths are in twips. The position in kButtons is also the index used in m_buttons and when the
// click handlers are connected, so reordering the table means changing those as well.
struct ButtonSpec {
    const char* name;
    const char* caption;
    double width;
};
constexpr ButtonSpec kButtons[6] = {{"cmdStart", "Select All", 855}, {"cmdLast", "Clear", 540},
                                    {"cmdGoTo", "GoTo", 610},        {"cmdSearch", "Search", 730},
                                    {"cmdNext", "Next", 610},        {"cmdPrev", "Previous", 850}};
constexpr double kButtonHeight = 375;

// The arrow picture of the current row, drawn in column 0.
class ArrowDelegate final : public QStyledItemDelegate {
public:
    ArrowDelegate(const CyclesList& list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The normal cell is painted first, so that its background doesn't cover the arrow.
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != 0 || index.row() != m_list.arrowRow()) return;
        const QRectF r = QRectF(option.rect).adjusted(2, 3, -2, -3);
        QPainterPath arrow;
        arrow.moveTo(r.left(), r.top());
        arrow.lineTo(r.right(), r.center().y());
        arrow.lineTo(r.left(), r.bottom());
        arrow.closeSubpath();
        // The view uses the same painter for other cells, so the render hint must not leak out of
        // this one.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, QColor(0, 0, 128));
        painter->restore();
    }

private:
    const CyclesList& m_list;
};

// The control's sink of the controller's events; it drops them once the control is gone.
class ControllerSink final : public _IAppControllerEventsSink {
public:
    explicit ControllerSink(ctlCyclesList* control) : m_control(control) {}
    HRESULT ApplicationStarted() override
    {
        // The sink is reference counted and the controller may hold it longer than the control
        // lives. The QPointer then reads null, the event is dropped and the answer is still S_OK.
        if (ctlCyclesList* c = m_control.data())
            guardSlot(c, "m_AppController_ApplicationStarted", [&] { c->m_AppController_ApplicationStarted(); });
        return S_OK;
    }
    HRESULT ApplicationStopped() override
    {
        if (ctlCyclesList* c = m_control.data())
            guardSlot(c, "m_AppController_ApplicationStopped", [&] { c->m_AppController_ApplicationStopped(); });
        return S_OK;
    }

private:
    QPointer<ctlCyclesList> m_control;
};

}  // namespace cycles_form_impl

using namespace cycles_form_impl;

// m_list is built on m_grid, so m_grid must stay declared before it in the class.
ctlCyclesList::ctlCyclesList(QWidget* parent) : QWidget(parent), m_list(m_grid)
{
    markUserControl(this);
    setAutoFillBackground(true);
    QFont plain = font();
    plain.setBold(false);
    // Not a no-op: setting the size, even to the same value, marks it as explicit in QFont, so the
    // view and buttons keep it instead of inheriting the frame's 9.75 points.
    plain.setPointSizeF(plain.pointSizeF());
    m_frame = new QGroupBox(QStringLiteral("Bond Sites"), this);
    m_frame->setObjectName(QStringLiteral("frCyclesList"));
    QFont caption(QStringLiteral("Arial"));
    caption.setPointSizeF(9.75);
    m_frame->setFont(caption);
    m_view = new grids::FlexGridView(m_grid, m_frame);
    m_view->setObjectName(QStringLiteral("fgCycles"));
    m_view->setFont(plain);
    m_view->setItemDelegateForColumn(0, new ArrowDelegate(m_list, m_view));
    m_view->setMouseTracking(true);
    // Without tracking, Qt sends mouse moves only while a button is held, and eventFilter would
    // miss plain hovering.
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kButtons[i].caption), m_frame);
        b->setObjectName(QString::fromUtf8(kButtons[i].name));
        b->setFont(plain);
        b->resize(std::max(twipsToPixelsX(kButtons[i].width), b->fontMetrics().horizontalAdvance(b->text()) + 12),
                  twipsToPixelsY(kButtonHeight));
        m_buttons[i] = b;
    }
    const auto on = [this](int i, const char* handler, auto body) {
        connect(m_buttons[size_t(i)], &QPushButton::clicked, this, [this, handler, body] { guardSlot(this, handler, body); });
    };
    on(0, "cmdStart_Click", [this] { m_list.SelectAll(); });
    on(1, "cmdLast_Click", [this] { m_list.ClearMarks(); });
    on(2, "cmdGoTo_Click", [this] { m_list.GoToCycleSite(); });
    on(3, "cmdSearch_Click", [this] { cmdSearch_Click(); });
    on(4, "cmdNext_Click", [this] { m_list.Next(); });
    on(5, "cmdPrev_Click", [this] { m_list.Previous(); });
    connect(m_view, &grids::FlexGridView::gridClicked, this, [this](Qt::KeyboardModifiers modifiers) {
        guardSlot(this, "fgCycles_MouseDown", [&] {
            m_list.press(m_grid.MouseRow(), modifiers.testFlag(Qt::ShiftModifier),
                         modifiers.testFlag(Qt::ControlModifier));
        });
    });

    m_list.setControlsEnabled = [this](bool enabled) { setAllEnabled(enabled); };
    m_list.setToolTip = [this](const QString& text) { m_view->setToolTip(text); };
    m_list.arrowMoved = [this] { m_view->viewport()->update(); };
    // The public hook is looked up on each call, so the host may set it after construction; while
    // it is empty the ancestors are asked.
    m_list.GetBondMaterialUsedFlag = [this] {
        return GetBondMaterialUsedFlag ? GetBondMaterialUsedFlag() : hostBondMaterialUsedFlag();
    };
    // The buttons keep their captions whole: the control is at least as wide as their row.
    int row = twipsToPixelsX(120);
    for (QPushButton* b : m_buttons)
        row += b->width() + twipsToPixelsX(120);
    // At the table's widths the buttons take 4195 twips and eight gaps of 120 add 960, giving
    // 5155, just under the default 5190. A font that widens the buttons raises the minimum and,
    // past 5190, the initial size too.
    setMinimumWidth(row + twipsToPixelsX(120));
    resize(std::max(twipsToPixelsX(5190), minimumWidth()), twipsToPixelsY(3600));
    ArrangeControls();
}

// The view, its adapter and its row delegate watch the grid model and the list, members:
// they go before those do.
ctlCyclesList::~ctlCyclesList()
{
    // Disconnecting comes first, so that no controller event reaches a half-dismantled control.
    unsubscribe();
    m_view->viewport()->removeEventFilter(this);
    delete m_view;
    m_view = nullptr;
}

void ctlCyclesList::subscribe(IAppController* controller)
{
    // Repeating Init with the same controller keeps the existing connection, so events don't
    // arrive twice. A different controller replaces the old one, and null just disconnects.
    if (controller == m_subscribed.get()) return;
    unsubscribe();
    if (!controller) return;
    comrt::ComPtr<ControllerSink> sink = comrt::make<ControllerSink>(this);
    if (SUCCEEDED(comrt::advise(controller, _IAppControllerEvents::iid, sink->identity(), &m_cookie))) {
        // Stored only when advise succeeds; after a failure m_subscribed stays empty, so the next
        // Init tries again.
        m_subscribed = controller;
        m_sink = comrt::ComPtr<IUnknown>(sink->identity());
    }
}

void ctlCyclesList::unsubscribe()
{
    // The cookie is valid only for the controller that issued it, so unadvise must run before the
    // two are cleared.
    if (m_subscribed && m_cookie) comrt::unadvise(m_subscribed.get(), _IAppControllerEvents::iid, m_cookie);
    m_subscribed = {};
    m_sink = {};
    m_cookie = 0;
}

void ctlCyclesList::Init(IAppController* controller, bool bNew)
{
    subscribe(controller);
    m_list.Init(controller, bNew);
}

bool ctlCyclesList::hostBondMaterialUsedFlag() const
{
    // invokeMethod returns false for an object without such a method, so the walk goes on upwards.
    // The nearest ancestor that has it decides, even when its answer is false; if none has it, the
    // result is false.
    for (QObject* host = parent(); host; host = host->parent()) {
        bool used = false;
        if (QMetaObject::invokeMethod(host, "GetBondMaterialUsedFlag", Qt::DirectConnection, Q_RETURN_ARG(bool, used)))
            return used;
    }
    return false;
}

void ctlCyclesList::setAllEnabled(bool enabled)
{
    setControlEnabled(m_view, enabled);
    m_grid.setEnabled(enabled);
    for (QPushButton* b : m_buttons)
        setControlEnabled(b, enabled);
}

void ctlCyclesList::cmdSearch_Click()
{
    auto form = std::make_unique<frmSearch>(this);
    // m_search is a QPointer: it turns null by itself when the form is destroyed at the end of
    // this function.
    m_search = form.get();
    form->Init(&m_grid);
    connect(form.get(), &frmSearch::SelectItem, this,
            [this](int32_t& row) { guardSlot(this, "fSearch_SelectItem", [&] { m_list.SelectRow(row); }); });
    dialogs().execDialog(*form);
}

void ctlCyclesList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

bool ctlCyclesList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::MouseMove) {
        const QModelIndex index = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) guardSlot(this, "fgCycles_MouseMove", [&] { m_list.mouseOver(index.row()); });
    }
    // The move is only observed here; passing it on lets the view handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void ctlCyclesList::ArrangeControls()
{
    ignoringFailure([&] {
        m_frame->setGeometry(0, 0, width(), height());
        const double fw = widthOf(m_frame), fh = heightOf(m_frame);
        const double bh = heightOf(m_buttons[2]);
        place(m_view, 120, 240, fw - 240, fh - 480 - bh);
        double left = 120;
        // For a height of 3600 and buttons of 375 the view gets 2745, the buttons start at 3105
        // and end at 3480, leaving 120 below. Button 2 stands for all in this, since they share
        // one height.
        const double top = 240 + (fh - 480 - bh) + 120;
        for (QPushButton* b : m_buttons) {
            moveTo(b, left, top);
            left += widthOf(b) + 120;
        }
    });
}

}  // namespace telvaro
