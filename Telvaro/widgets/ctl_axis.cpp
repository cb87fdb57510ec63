/*
 * Shows one axis as a slide with a text box and lets the operator move it by dragging or by typing
 * a position. Init stores the axis and loads its travel and position; AxisInfoUpdate then keeps
 * the display current. Values pass through three scales: the axis's system units, display units,
 * and the slide's own value, which may run the opposite way on a vertical slide. Both slides exist
 * from the start, but the orientation selects the one that is shown and listened to. The mouse
 * handlers, the updates and typed moves share the state in m_drag.
 */
#include "widgets/ctl_axis.h"

#include "widgets/cw_slide.h"
#include "widgets/device_support.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/numeric_input.h"
#include "shell/slot_guard.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

#include <stdexcept>

namespace telvaro {

namespace {
const QColor kScrollBarColour(200, 200, 200);  // the system colour of scroll bars

// Changes the text colour in a copy of the box's palette, so its other colours are kept.
void setTextColour(QLineEdit* edit, const QColor& colour)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}
}  // namespace

ctlAxis::ctlAxis(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_frame = new QGroupBox(QStringLiteral("Axis"), this);
    m_frame->setObjectName(QStringLiteral("fraAxis"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    m_frame->setFont(bold);
    m_text = new QLineEdit(QStringLiteral("0.0"), m_frame);
    m_text->setObjectName(QStringLiteral("txtAxis"));
    QFont textFont(QStringLiteral("Arial"));
    textFont.setPointSizeF(8.25);
    m_text->setFont(textFont);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->installEventFilter(this);
    // The index equals the orientation, 0 horizontal and 1 vertical, so m_slider[m_orientation] is
    // the active slide.
    for (int i = 0; i < 2; ++i) {
        auto* slider = new CwSlide(i == 0 ? Qt::Horizontal : Qt::Vertical, m_frame);
        slider->setObjectName(QStringLiteral("scrollAxis%1").arg(i));
        slider->setPointerColour(1, QColor(255, 0, 0));
        slider->setPointerColour(2, QColor(192, 192, 192));
        m_slider[size_t(i)] = slider;
        // Wraps a handler so that it runs just for the active slide. The test is made when the
        // signal arrives, so a change of orientation needs no reconnecting.
        auto only = [this, slider](auto&& f) {
            return [this, slider, f](auto... args) {
                if (slider == m_slider[size_t(m_orientation)]) f(args...);
            };
        };
        connect(slider, &CwSlide::pointerValueChanged, this, only([this](int, double v) { onValueChanged(v); }));
        connect(slider, &CwSlide::operatorValueChanged, this, only([this](int, double) { onOperatorChanged(); }));
        connect(slider, &CwSlide::mouseDown, this, only([this](int, int, double, double) { onMouseDown(); }));
        connect(slider, &CwSlide::mouseMove, this, only([this](int b, int, double, double) { onMouseMove(b); }));
        connect(slider, &CwSlide::mouseUp, this, only([this](int, int, double, double) { onMouseUp(); }));
    }
    m_slider[0]->hide();
    layout();
}

QString ctlAxis::caption() const
{
    return m_frame->title();
}

// Rejects other values before storing, because the orientation is used as an index into m_slider.
// Init and Reinit load just the active slide, so a change after them needs another Reinit to give
// the new slide its range and position.
void ctlAxis::setOrientation(int32_t orientation)
{
    if (orientation != 0 && orientation != 1) throw std::invalid_argument("Orientation is 0 or 1");
    m_orientation = orientation;
    layout();
}

void ctlAxis::setBorderStyle(int32_t style)
{
    m_borderStyle = style;
    m_frame->setFlat(style != 1);
    // The style sheet selects the frame by the object name set in the constructor; renaming the
    // frame would bring the border back.
    m_frame->setStyleSheet(style == 1 ? QString() : QStringLiteral("QGroupBox#fraAxis { border: none; }"));
    layout();
}

// Falls back to defaults instead of failing: a missing border style gives 1, and an orientation
// that is missing, not a number or outside 0 and 1 gives 1. An orientation of 2 in the bag thus
// becomes vertical and does not reach the exception in setOrientation.
void ctlAxis::ReadProperties(const QVariantMap& bag)
{
    setBorderStyle(bag.value(QStringLiteral("BorderStyle"), 1).toInt());
    bool ok = false;
    const int orientation = bag.value(QStringLiteral("Orientation")).toInt(&ok);
    setOrientation(ok && (orientation == 0 || orientation == 1) ? orientation : 1);
}

QVariantMap ctlAxis::WriteProperties() const
{
    return {{QStringLiteral("BorderStyle"), m_borderStyle}, {QStringLiteral("Orientation"), m_orientation}};
}

bool ctlAxis::ready()
{
    return axisReady(m_axis.get(), this, "AxisReady");
}

double ctlAxis::toDisplay(double system) const
{
    return ConvertUnits(system, 1);
}

double ctlAxis::toSystem(double display) const
{
    return ConvertUnits(display, 0);
}

// Converts a position in display units to a slide value. A horizontal slide uses it unchanged. On
// a vertical slide with the range 0 to 100, position 30 becomes 30 when g_ZWidgetOnElevator is set
// and 70 otherwise. The result depends on the slide's range, which must be set first.
double ctlAxis::sliderFromPosition(double p) const
{
    const CwSlide& s = activeSlider();
    if (m_orientation == 0) return p;
    return g_ZWidgetOnElevator ? s.axisMinimum() + p : s.axisMaximum() - p;
}

// The exact inverse of sliderFromPosition: in the reversed case, 70 on a range of 0 to 100 gives
// 30 again. The two must be changed together, or a drag would command a different position from
// the one shown.
double ctlAxis::positionFromSlider(double v) const
{
    const CwSlide& s = activeSlider();
    if (m_orientation == 0) return v;
    return g_ZWidgetOnElevator ? v - s.axisMinimum() : s.axisMaximum() - v;
}

void ctlAxis::Init(const comrt::ComPtr<IAxis>& pAxis, const QString& Caption, bool IsSmall)
{
    guardSlot(this, "Init", [&] {
        m_axis = pAxis;
        m_frame->setTitle(Caption);
        QFont f = m_frame->font();
        f.setPointSize(IsSmall ? 8 : 10);
        m_frame->setFont(f);
        // Until this is set, onValueChanged ignores changes of the slide.
        m_drag.tracking = true;
        // With an axis that is not ready, the caption and font are already applied, but the range
        // and position are not loaded.
        if (!ready()) return;
        CwSlide& s = activeSlider();
        double travel = 0.0;
        check(m_axis->get_travel(&travel), "IAxis::travel");
        s.setAxisMinimum(0.0);
        // The range comes before the value, because sliderFromPosition reads the axis ends.
        s.setAxisMaximum(toDisplay(travel));
        double pos = 0.0;
        check(m_axis->get_curPos(&pos), "IAxis::curPos");
        const double p = toDisplay(pos);
        s.setValue(sliderFromPosition(p));
        m_text->setText(positionText(p));
        s.setPointerValue(1, s.Value());
        s.setPointerValue(2, s.Value());
        // The target is where the slide stands, so a release without a drag moves nothing.
        m_drag.target = s.Value();
        m_drag.lastText = m_text->text();
        layout();
    });
}

// Reads travel and position again from the axis that Init stored, and does nothing before that. It
// has no guardSlot around it, so exceptions reach the caller, unlike in Init.
void ctlAxis::Reinit()
{
    if (!m_axis) return;
    m_frame->setUpdatesEnabled(false);
    CwSlide& s = activeSlider();
    // The slide is disabled while its range and value change, and enabled again just when it was
    // enabled before, so a slide locked elsewhere stays locked.
    const bool wasEnabled = controlEnabled(&s);
    s.setEnabled(false);
    double travel = 0.0;
    check(m_axis->get_travel(&travel), "IAxis::travel");
    s.setAxisRange(0.0, toDisplay(travel));
    double pos = 0.0;
    check(m_axis->get_curPos(&pos), "IAxis::curPos");
    const double p = toDisplay(pos);
    s.setValue(sliderFromPosition(p));
    m_text->setText(positionText(p));
    s.setPointerValue(1, s.Value());
    s.setPointerValue(2, s.Value());
    m_drag.target = s.Value();
    m_drag.lastText = m_text->text();
    if (wasEnabled) s.setEnabled(true);
    m_frame->setUpdatesEnabled(true);
}

void ctlAxis::AxisInfoUpdate(const CAxisInfo& axisInfo)
{
    guardSlot(this, "AxisInfoUpdate", [&] {
        CwSlide& s = activeSlider();
        // Skipped while a move is in progress, so that reports from under way do not overwrite the
        // value set for the move. The text and both pointers are still updated below.
        if (!m_drag.moveInProgress) s.setValue(sliderFromPosition(toDisplay(axisInfo.Coord())));
        // Cleared after the test above: the report that announces the stop still skips the
        // assignment, and the next one writes the value again.
        if (!axisInfo.IsInMotion) m_drag.moveInProgress = false;
        const double p = toDisplay(axisInfo.Coord());
        m_text->setText(positionText(p));
        s.setPointerValue(2, sliderFromPosition(p));
        s.setPointerValue(1, sliderFromPosition(p));
    });
}

void ctlAxis::onValueChanged(double value)
{
    if (!m_drag.tracking || !ready()) return;
    // The target is kept as a slide value, while the text shows the position. On a reversed range
    // of 0 to 100, a value of 70 stores 70 and shows 30.
    m_drag.target = value;
    m_text->setText(positionText(positionFromSlider(value)));
}

void ctlAxis::onOperatorChanged()
{
    // Cleared on mouse down, so after a press it tells a real change by the operator from a plain
    // click.
    m_drag.pointerMoved = true;
}

void ctlAxis::onMouseDown()
{
    m_drag.pointerMoved = false;
    setTextColour(m_text, Qt::blue);
}

void ctlAxis::onMouseMove(int button)
{
    // Other buttons, or a move with no button held, leave the colours alone. With button 1 the
    // second pointer takes over the red that the first has at rest.
    if (button != 1) return;
    CwSlide& s = activeSlider();
    s.setPointerColour(1, kScrollBarColour);
    s.setPointerColour(2, QColor(255, 0, 0));
}

void ctlAxis::onMouseUp()
{
    guardSlot(this, "scrollAxis_MouseUp", [&] {
        // Runs before the tests below, so that the drag is ended and the text turns black again
        // even when no move is due or the axis is not ready.
        const bool due = m_drag.release(activeSlider());
        setTextColour(m_text, Qt::black);
        if (!due || !ready()) return;
        // Two conversions in a fixed order: slide value to display position, then display to
        // system units. Swapping them would apply the range of the slide to system units.
        moveUnlessBusy(*m_axis, toSystem(positionFromSlider(m_drag.target)));
    });
}

// Expects a ready axis, which eventFilter has checked. The typed number is in display units.
// absMove can succeed as a call and still refuse the move, so the accepted flag is passed back
// separately from the error check.
void ctlAxis::onEnter()
{
    m_drag.moveToTyped(*m_text, [&](double x) {
        VARIANT_BOOL accepted = VARIANT_FALSE;
        check(m_axis->absMove(toSystem(x), &accepted), "IAxis::absMove");
        return isTrue(accepted);
    });
}

bool ctlAxis::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_text || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // Returning true consumes the key, so the text cannot be edited from the keyboard while the
    // axis is not ready.
    if (!ready()) return true;  // swallowed
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt reports the main key as Return and the keypad key as Enter; both start the move. Other
    // keys return false and reach the line edit as normal typing.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        onEnter();
        return true;
    }
    return false;
}

bool ctlAxis::Enabled() const
{
    return activeSlider().isEnabled();
}

// Switches the active slide and the text box together; the hidden slide is not touched.
void ctlAxis::Enabled(bool value)
{
    setControlEnabled(&activeSlider(), value);
    setControlEnabled(m_text, value);
}

void ctlAxis::changeEvent(QEvent* event)
{
    // EnableAllControls and FreezeControl switch the widget itself: its Enabled follows.
    if (event->type() == QEvent::EnabledChange) Enabled(controlEnabled(this));
    QWidget::changeEvent(event);
}

QList<QWidget*> ctlAxis::Controls() const
{
    return namedControls(this);
}

void ctlAxis::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layout();
}

// Places the children by hand, with the slide above the text box. It runs after a change of size,
// orientation, border or caption, since the title's height and the padding enter into the sums.
void ctlAxis::layout()
{
    const int w = width(), h = height();
    const int textHeight = twipsToPixelsY(270);
    m_frame->setGeometry(0, 0, w, h);
    CwSlide* active = m_slider[size_t(m_orientation)];
    CwSlide* other = m_slider[size_t(1 - m_orientation)];
    other->hide();
    active->show();
    const int title = m_frame->title().isEmpty() ? 2 : m_frame->fontMetrics().height();
    if (m_orientation == 0) {
        // The lower limits keep the sizes positive in a very small widget: with a height of 40, a
        // title of 15 and a text of 18, the 1 pixel left over becomes 20, and the text box then
        // lies partly outside the frame.
        active->setGeometry(2, title, std::max(10, w - 4), std::max(20, h - title - textHeight - 6));
        m_text->setGeometry(twipsToPixelsX(150), active->geometry().bottom() + 2, std::max(20, w - twipsToPixelsX(300)),
                            textHeight);
        return;
    }
    // A visible border needs more room at the sides. The padding counts twice in the widths below,
    // once for the left and once for the right.
    const int pad = m_borderStyle == 1 ? twipsToPixelsX(120) : 3;
    active->setGeometry(pad, title + 2, std::max(10, w - 2 * pad), std::max(20, h - title - textHeight - 10));
    m_text->setGeometry(pad, active->geometry().bottom() + 3, std::max(20, w - 2 * pad), textHeight);
}

}  // namespace telvaro
