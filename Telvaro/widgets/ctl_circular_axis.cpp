/*
 * Shows a rotary axis on a knob with two pointers and turns a finished gesture into one absolute
 * move. Readings arrive through AxisInfoUpdate and set both pointers and the text. A drag or an
 * arrow press changes pointer 2, the knob's change signal stores that angle in m_drag.target, and
 * release() sends it to the axis or, in wafer mode, to the wafer device. A typed angle goes out
 * from onEnter without passing through the target. Init has to supply the axis first, since
 * ready() gates the moves, the typing and the tracking of the target.
 */
#include "widgets/ctl_circular_axis.h"

#include "widgets/cw_knob.h"
#include "widgets/device_support.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/slot_guard.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace telvaro {

namespace {
void setTextColour(QLineEdit* edit, const QColor& colour)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}

double waferTheta()
{
    required(g_WaferDevice, "g_WaferDevice");
    double value = 0.0;
    check(g_WaferDevice->get_curPosT(&value), "IWaferDevice::curPosT");
    return value;
}
}  // namespace

ctlCircularAxis::ctlCircularAxis(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_frame = new QGroupBox(QStringLiteral("Axis"), this);
    m_frame->setObjectName(QStringLiteral("fraAxis"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    m_frame->setFont(bold);
    m_knob = new CwKnob(m_frame);
    m_knob->setObjectName(QStringLiteral("knbAxis"));
    m_knob->setAxisRange(0.0, 360.0);
    m_knob->setPointerColour(1, QColor(255, 0, 0));
    m_knob->setPointerColour(2, QColor(192, 192, 192));
    // The text box and the arrows are created after the knob, their sibling, so they stack on top
    // of it; created earlier they would lie under it.
    m_text = new QLineEdit(QStringLiteral("0.0000"), m_frame);
    m_text->setObjectName(QStringLiteral("txtAxis"));
    m_text->setAlignment(Qt::AlignCenter);
    QFont textFont(QStringLiteral("Arial"));
    textFont.setPointSizeF(8.25);
    m_text->setFont(textFont);
    m_text->installEventFilter(this);
    m_up = new QLabel(QStringLiteral("\u25B2"), m_frame);
    m_up->setObjectName(QStringLiteral("picUp"));
    m_down = new QLabel(QStringLiteral("\u25BC"), m_frame);
    m_down->setObjectName(QStringLiteral("picDown"));
    // A QLabel has no click signal, so eventFilter turns presses and releases on the arrows into
    // steps and moves.
    for (QLabel* arrow : {m_up, m_down}) {
        arrow->setAlignment(Qt::AlignCenter);
        arrow->setFixedSize(twipsToPixelsX(260), twipsToPixelsY(185));
        arrow->installEventFilter(this);
    }
    connect(m_knob, &CwKnob::pointerValueChanged, this, [this](int, double v) { onValueChanged(v); });
    connect(m_knob, &CwKnob::operatorValueChanged, this, [this](int, double) { onOperatorChanged(); });
    connect(m_knob, &CwKnob::mouseDown, this, [this](int, int, double, double) { setTextColour(m_text, Qt::blue); });
    connect(m_knob, &CwKnob::mouseMove, this, [this](int button, int, double, double) {
        // The swap to black and red marks a drag, so moves with another button or with none leave
        // the colours alone.
        if (button != 1) return;
        m_knob->setPointerColour(1, Qt::black);
        m_knob->setPointerColour(2, QColor(255, 0, 0));
    });
    connect(m_knob, &CwKnob::mouseUp, this, [this](int, int, double, double) {
        guardSlot(this, "knbAxis_MouseUp", [&] { release(); });
        setTextColour(m_text, Qt::black);
    });
    layout();
}

void ctlCircularAxis::Caption(const QString& caption)
{
    m_frame->setTitle(caption);
    layout();
}

QString ctlCircularAxis::caption() const
{
    return m_frame->title();
}

bool ctlCircularAxis::ready()
{
    return axisReady(m_axis.get(), this, "AxisReady");
}

double ctlCircularAxis::position(const CAxisInfo* slot) const
{
    // Wafer mode comes first and ignores the slot, so each call there asks the wafer device.
    // Otherwise a pushed slot spares a device call, and only a null slot, as Init passes, reads
    // the axis itself.
    if (m_wafer) return waferTheta();
    if (slot) return slot->Coord();
    double value = 0.0;
    required(m_axis, "IAxis");
    check(m_axis->get_curPos(&value), "IAxis::curPos");
    return value;
}

void ctlCircularAxis::Init(const comrt::ComPtr<IAxis>& pAxis, const QString& Caption, bool IsSmall, bool isWafer)
{
    guardSlot(this, "Init", [&] {
        m_axis = pAxis;
        m_frame->setTitle(Caption);
        m_wafer = isWafer;
        // Without a ready axis both pointers go to zero and the setup stops here. The axis, the
        // title and the wafer mode are already replaced by then, while the scale, the text and the
        // font keep their former state.
        if (!ready()) {
            m_knob->setPointerValue(2, 0.0);
            m_knob->setPointerValue(1, 0.0);
            return;
        }
        double travel = 0.0;
        check(m_axis->get_travel(&travel), "IAxis::travel");
        m_knob->setAxisMinimum(0.0);
        // The scale ends at the axis's own travel, replacing the 360 from the constructor;
        // arrowPressed wraps at the same travel.
        m_knob->setAxisMaximum(travel);
        m_knob->setValue(position(nullptr));
        m_text->setText(positionText(m_knob->Value()));
        m_drag.lastText = m_text->text();
        QFont f = m_frame->font();
        f.setPointSize(IsSmall ? 8 : 10);
        m_frame->setFont(f);
        // From here on onValueChanged takes pointer changes as targets. While this is off, setting
        // the scale and the first value leaves target and text alone.
        m_drag.tracking = true;
        // Starts the target where pointer 2 stands, so it holds a real position before the first
        // change is reported.
        m_drag.target = m_knob->pointerValue(2);
        layout();
    });
}

void ctlCircularAxis::AxisInfoUpdate(const CAxisInfo& axisInfo)
{
    guardSlot(this, "AxisInfoUpdate", [&] {
        if (!m_drag.moveInProgress) m_knob->setValue(position(&axisInfo));
        // Cleared after the test above, so the reading that reports the axis at rest still skips
        // setValue and the next one resumes it. The text and both pointers are set in either case.
        if (!axisInfo.IsInMotion) m_drag.moveInProgress = false;
        const double a = position(&axisInfo);
        m_text->setText(positionText(a));
        m_knob->setPointerValue(2, a);
        m_knob->setPointerValue(1, a);
    });
}

void ctlCircularAxis::onValueChanged(double value)
{
    if (!ready() || !m_drag.tracking) return;
    m_drag.target = value;
    m_text->setText(positionText(value));
}

void ctlCircularAxis::onOperatorChanged()
{
    // Marks the change as the operator's, which pointerValueChanged alone does not tell;
    // arrowPressed sets the same flag by hand.
    m_drag.pointerMoved = true;
}

void ctlCircularAxis::arrowPressed(bool up)
{
    if (!Enabled()) return;
    required(m_axis, "IAxis");
    double travel = 0.0;
    check(m_axis->get_travel(&travel), "IAxis::travel");
    // With a travel of 360 a step is 0.1. Up from 359.95 would give 360.05, past the end, so it
    // wraps to 0; down from 0.05 is less than a step and wraps to 360. Down from exactly one step
    // gives 0 without wrapping.
    const double step = travel / 3600.0;
    // The arrows turn the operator's pointer, as a drag of the knob would.
    const double value = m_knob->pointerValue(2);
    double next = 0.0;
    if (up)
        next = value + step > travel ? 0.0 : value + step;
    else
        next = value < step ? travel : value - step;
    // Only the pointer is set: the knob's change signal carries the angle through onValueChanged
    // into m_drag.target, where release() finds it.
    m_knob->setPointerValue(2, next);
    m_drag.pointerMoved = true;
}

void ctlCircularAxis::release()
{
    // m_drag.release comes first so that it sees each release of the mouse; ready() is asked only
    // if it answers true.
    if (!m_drag.release(*m_knob) || !ready()) return;
    if (m_wafer) {
        required(g_WaferDevice, "g_WaferDevice");
        // A request made while the wafer table is moving is dropped, not queued.
        if (flag(g_WaferDevice.get(), &IWaferDevice::get_isMoving, "IWaferDevice::isMoving")) return;
        VARIANT_BOOL accepted = VARIANT_FALSE;
        check(g_WaferDevice->absMoveT(m_drag.target, &accepted), "IWaferDevice::absMoveT");
        return;
    }
    moveUnlessBusy(*m_axis, m_drag.target);
}

void ctlCircularAxis::onEnter()
{
    // m_axis is used without a test of its own because eventFilter lets Enter through only after
    // ready(). The lambda hands the device's acceptance back to moveToTyped.
    m_drag.moveToTyped(*m_text, [&](double x) {
        VARIANT_BOOL accepted = VARIANT_FALSE;
        if (m_wafer) {
            required(g_WaferDevice, "g_WaferDevice");
            check(g_WaferDevice->absMoveT(x, &accepted), "IWaferDevice::absMoveT");
        } else {
            check(m_axis->absMove(x, &accepted), "IAxis::absMove");
        }
        return isTrue(accepted);
    });
}

bool ctlCircularAxis::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        // Swallows the key while the axis is not ready, so nothing can be typed for a move that
        // could not be made.
        if (!ready()) return true;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            onEnter();
            return true;
        }
        return false;
    }
    if ((watched == m_up || watched == m_down) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        const bool up = watched == m_up;
        // The press steps the pointer and the release sends the move, so the new angle shows
        // before the axis starts. arrowPressed tests Enabled itself; release() does not, so the
        // test stands here.
        if (event->type() == QEvent::MouseButtonPress)
            guardSlot(this, up ? "picUp_MouseDown" : "picDown_MouseDown", [&] { arrowPressed(up); });
        else if (Enabled())
            guardSlot(this, up ? "picUp_MouseUp" : "picDown_MouseUp", [&] { release(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ctlCircularAxis::Enabled() const
{
    // The knob answers for the whole widget, as the setter below gives all four controls the same
    // state.
    return m_knob->isEnabled();
}

void ctlCircularAxis::Enabled(bool value)
{
    setControlEnabled(m_knob, value);
    setControlEnabled(m_text, value);
    setControlEnabled(m_up, value);
    setControlEnabled(m_down, value);
}

void ctlCircularAxis::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) Enabled(controlEnabled(this));
    QWidget::changeEvent(event);
}

QList<QWidget*> ctlCircularAxis::Controls() const
{
    return namedControls(this);
}

void ctlCircularAxis::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layout();
}

void ctlCircularAxis::layout()
{
    m_frame->setGeometry(0, 0, width(), height());
    const int title = m_frame->fontMetrics().height();
    const int pad = twipsToPixelsX(120) / 2;
    m_knob->setGeometry(pad, title, std::max(20, width() - 2 * pad), std::max(20, height() - title - pad));
    // Half the knob's width, at most 900 twips but at least 30 pixels. The knob and the text share
    // the frame as parent, so the knob's geometry can be used directly: a text of 50 on a knob of
    // 100 starts 25 from its left edge.
    const int textWidth = std::min(twipsToPixelsX(900), std::max(30, m_knob->width() / 2));
    const int textHeight = m_text->sizeHint().height();
    const QRect k = m_knob->geometry();
    m_text->setGeometry(k.left() + (k.width() - textWidth) / 2, k.top() + (k.height() - textHeight) / 2, textWidth,
                        textHeight);
    const QRect t = m_text->geometry();
    m_up->move(t.left() + (t.width() - m_up->width()) / 2, t.top() - m_up->height() - 1);
    // bottom() is the last row inside the text box, so + 2 leaves one blank row, as above: with
    // top 40 and height 20 it is 59, and the arrow starts at 61.
    m_down->move(t.left() + (t.width() - m_up->width()) / 2, t.bottom() + 2);
}

}  // namespace telvaro
