/*
 * Holds two widgets for one kind of force object: a slide that commands a force and a read-only
 * gauge that shows the measured one. In the first, the slide's value is kept in m_lastValue, and
 * letting go or setting Value runs ApplyValue, which builds the force, waits until the object is
 * idle and then applies it. In the second, a timer reads the feedback and moves the gauge. Both
 * take their scale from the same range helpers, and each needs Init to supply its force object.
 */
#include "widgets/ctl_force.h"

#include "widgets/cw_slide.h"
#include "widgets/device_support.h"
#include "widgets/range_slide.h"

#include "mainframe/server_calls.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QCoreApplication>
#include <QLabel>

namespace telvaro {

namespace {

constexpr int kFeedbackMs = 500;

struct Range {
    double minimum;
    double maximum;
};

// The calibrated range of the upward force; a minimum above the maximum gives fallback.
Range forceRange(IForce& force, Range fallback)
{
    Range r{0, 0};
    check(force.get_minForce(VARIANT_TRUE, &r.minimum), "IForce.minForce");
    check(force.get_maxForce(VARIANT_TRUE, &r.maximum), "IForce.maxForce");
    // Equal ends are kept: 3 and 3 stay a range of no width, while 5 and 2 give the fallback.
    return r.minimum > r.maximum ? fallback : r;
}

void setMinimum(CwSlide& slide, QLabel& label, double value)
{
    slide.setAxisMinimum(value);
    label.setText(shortNumber(value));
    // Sized at once, before the callers run ArrangeControls, so the layout works with the label's
    // new width.
    label.adjustSize();
}

void setMaximum(CwSlide& slide, QLabel& label, double value)
{
    slide.setAxisMaximum(value);
    label.setText(shortNumber(value));
    label.adjustSize();
}

void showRange(CwSlide& slide, QLabel& minLabel, QLabel& maxLabel, Range r)
{
    slide.setAxisRange(r.minimum, r.maximum);
    minLabel.setText(shortNumber(r.minimum));
    maxLabel.setText(shortNumber(r.maximum));
    minLabel.adjustSize();
    maxLabel.adjustSize();
}

}  // namespace

// ---- ctlForceEffector

ctlForceEffector::ctlForceEffector(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_slide = new CwSlide(Qt::Horizontal, this);
    m_slide->setObjectName(QStringLiteral("sldEffector"));
    m_slide->setToolTip(QStringLiteral("Force Effector"));
    m_slide->setSinglePointer(true);
    m_min = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMin"));
    m_max = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMax"));
    connect(m_slide, &CwSlide::pointerValueChanged, this, [this](int pointer, double value) {
        if (pointer != 1) return;
        // ApplyValue sends this stored value, not the slide's own, so it has to follow each change
        // of pointer 1.
        m_lastValue = value;
        m_slide->setMark(shortNumber(value), value);
    });
    connect(m_slide, &CwSlide::mouseUp, this,
            [this](int, int, double, double) { guardSlot(this, "sldEffector_MouseUp", [&] { ApplyValue(); }); });
    ArrangeControls();
}

void ctlForceEffector::Init(const comrt::ComPtr<IForce>& pForce)
{
    m_force = pForce;
    Refresh();
}

void ctlForceEffector::Refresh()
{
    trapErrors("ctlForceEffector.Refresh", [&] {
        required(m_force, "IForce");
        // Only the range is read, not a present force. A reversed range shows as 0 to 1 here,
        // whereas the sensor falls back to 0 to 0.
        showRange(*m_slide, *m_min, *m_max, forceRange(*m_force, {0.0, 1.0}));
        ArrangeControls();
    });
}

double ctlForceEffector::Value() const
{
    return m_slide->Value();
}

void ctlForceEffector::Value(double value)
{
    m_slide->setValue(value);
    // Set directly as well, so that ApplyValue has the right value even if the slide stood there
    // already and reported no change.
    m_lastValue = value;
    ApplyValue();
}

void ctlForceEffector::ApplyValue()
{
    trapErrors("ctlForceEffector.ApplyValue", [&] {
        required(m_force, "IForce");
        // A copy, because the event loop below can deliver slide changes that alter m_lastValue;
        // the force applied must be the one that was built.
        const double force = m_lastValue;
        check(m_force->buildForce(force), "IForce.buildForce");
        // The force object builds on its own thread; the GUI goes on meanwhile.
        for (;;) {
            VARIANT_BOOL busy = VARIANT_FALSE;
            check(m_force->get_busy(&busy), "IForce.busy");
            if (busy == VARIANT_FALSE) break;
            // Handles events for up to 20 ms between two busy queries. Other handlers, this
            // widget's own included, can run inside this call, so code after the loop must not
            // assume that members are unchanged.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        check(m_force->applyForce(force), "IForce.applyForce");
    });
}

void ctlForceEffector::min(double value)
{
    // Affects the slide and its label only; the force object keeps its limits, and the next
    // Refresh shows those again.
    setMinimum(*m_slide, *m_min, value);
    ArrangeControls();
}

void ctlForceEffector::max(double value)
{
    setMaximum(*m_slide, *m_max, value);
    ArrangeControls();
}

bool ctlForceEffector::Enabled() const
{
    return controlEnabled(m_slide);
}

void ctlForceEffector::Enabled(bool value)
{
    // The two range labels keep their state, as only the slide takes input.
    setControlEnabled(m_slide, value);
}

QList<QWidget*> ctlForceEffector::Controls() const
{
    return namedControls(this);
}

void ctlForceEffector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlForceEffector::ArrangeControls()
{
    arrangeRangeSlide(*this, *m_slide, *m_min, *m_max);
}

// ---- ctlForceSensor

ctlForceSensor::ctlForceSensor(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_gauge = new CwSlide(Qt::Horizontal, this);
    m_gauge->setObjectName(QStringLiteral("sldSensor"));
    m_gauge->setToolTip(QStringLiteral("Force Feedback sensor"));
    m_gauge->setReadOnly(true);
    m_gauge->setSinglePointer(true);
    m_min = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMin"));
    m_max = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMax"));
    // The timer is told by paintEvent that the gauge is being painted, so the two belong together.
    m_timer = new ShownTimer(this, kFeedbackMs, [this] { guardSlot(this, "tmrSensor_Timer", [&] { RefreshValue(); }); });
    ArrangeControls();
}

void ctlForceSensor::Init(const comrt::ComPtr<IForce>& pForce)
{
    m_force = pForce;
    // m_force is stored before the trapped part, so the timer goes on with the new object even if
    // a reading here fails.
    trapErrors("ctlForceSensor.Init", [&] {
        required(m_force, "IForce");
        double value = 0;
        check(m_force->get_forceFeedback(&value), "IForce.forceFeedback");
        m_gauge->setValue(value);
        m_gauge->setMark(shortNumber(value), value);
        showRange(*m_gauge, *m_min, *m_max, forceRange(*m_force, {0.0, 0.0}));
        ArrangeControls();
    });
}

void ctlForceSensor::RefreshValue()
{
    // The timer can tick before Init or after a null one; returning quietly avoids an error at
    // each tick, while Init itself does require the object.
    if (!m_force) return;
    trapErrors("ctlForceSensor.RefreshValue", [&] {
        double value = 0;
        check(m_force->get_forceFeedback(&value), "IForce.forceFeedback");
        m_gauge->setValue(value);
        // The mark carries the reading as a number and moves with the pointer, so both are set
        // from the same value.
        m_gauge->setMark(shortNumber(value), value);
    });
}

void ctlForceSensor::min(double value)
{
    setMinimum(*m_gauge, *m_min, value);
    ArrangeControls();
}

void ctlForceSensor::max(double value)
{
    setMaximum(*m_gauge, *m_max, value);
    ArrangeControls();
}

bool ctlForceSensor::Enabled() const
{
    return controlEnabled(m_gauge);
}

void ctlForceSensor::Enabled(bool value)
{
    setControlEnabled(m_gauge, value);
}

QList<QWidget*> ctlForceSensor::Controls() const
{
    return namedControls(this);
}

void ctlForceSensor::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Without this call the timer would not learn that the gauge is on screen.
    m_timer->painted();
}

void ctlForceSensor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlForceSensor::ArrangeControls()
{
    arrangeRangeSlide(*this, *m_gauge, *m_min, *m_max);
}

}  // namespace telvaro
