/*
 * Lets the operator set an analog effector with a slide and writes the value when the slide is let
 * go. Pointer changes go through onPointer, which keeps the value in m_lastValue and updates the
 * mark; CommitValue later writes that stored value. With ValType 1 slide and effector share one
 * scale, otherwise the slide holds a percentage that is converted at the write. Init supplies the
 * effector and must come before Refresh or a commit.
 */
#include "widgets/ctl_effector.h"

#include "widgets/cw_slide.h"
#include "widgets/device_support.h"
#include "widgets/digital_controls.h"
#include "widgets/range_slide.h"

#include "mainframe/server_calls.h"
#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/numeric_input.h"
#include "shell/slot_guard.h"

#include <QLabel>

namespace telvaro {

namespace {
constexpr int32_t kBusyWait = 5000;  // ms
}  // namespace

ctlEffector::ctlEffector(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_slider = new CwSlide(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("sldEffector"));
    m_slider->setToolTip(QStringLiteral("Force Effector"));
    m_slider->setSinglePointer(true);
    m_min = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMin"));
    m_max = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMax"));
    m_perc = rangeLabel(this, QStringLiteral("%"), QStringLiteral("lblPerc"));
    m_perc->hide();
    connect(m_slider, &CwSlide::pointerValueChanged, this, [this](int pointer, double v) {
        if (pointer != 1) return;
        guardSlot(this, "sldEffector_PointerValueChanged", [&] { onPointer(v); });
    });
    connect(m_slider, &CwSlide::mouseUp, this, [this](int, int, double, double) {
        guardSlot(this, "sldEffector_MouseUp", [&] { CommitValue(); });
    });
    ArrangeControls();
}

double ctlEffector::effectorValue(HRESULT (IEff::*get)(double*), const char* call) const
{
    // Taking the getter as a member pointer lets the readings share one null test and one error
    // check; call is the name passed on to that check.
    required(m_eff, "IEff");
    double v = 0.0;
    check((m_eff.get()->*get)(&v), call);
    return v;
}

void ctlEffector::Init(const comrt::ComPtr<IEff>& pEff, int32_t ValType, bool bPercentView)
{
    m_eff = pEff;
    m_valType = ValType;
    // Only a first choice: Refresh hides the label again unless ValType is 1.
    m_perc->setVisible(bPercentView);
    Refresh();
}

void ctlEffector::Refresh()
{
    guardSlot(this, "Refresh", [&] {
        const double val = effectorValue(&IEff::get_Val, "IEff::Val");
        const double minVal = effectorValue(&IEff::get_minVal, "IEff::minVal");
        const double maxVal = effectorValue(&IEff::get_maxVal, "IEff::maxVal");
        showReading(*m_slider, *m_min, *m_max, m_valType == 1, val, minVal, maxVal);
        if (m_valType != 1)
            m_perc->hide();
        else
            ShowPercent();
        // Comes last because the new label texts change the sizes the layout works with.
        ArrangeControls();
    });
}

void ctlEffector::ShowPercent()
{
    const double minVal = effectorValue(&IEff::get_minVal, "IEff::minVal");
    const double maxVal = effectorValue(&IEff::get_maxVal, "IEff::maxVal");
    // An empty range would divide by zero below.
    if (maxVal == minVal) {
        m_perc->setText(QStringLiteral("0 %"));
    } else {
        // With a range of 10 to 50, a value of 20 gives 25.0 and shows as "25%", while 21 shows as
        // "27.5%".
        const double p = 100.0 * (m_lastValue - minVal) / (maxVal - minVal);
        QString text = QString::number(p, 'f', 1);
        if (text.endsWith(QLatin1String(".0"))) text.chop(2);  // "0.#"
        m_perc->setText(text + QLatin1Char('%'));
    }
    m_perc->adjustSize();
    m_perc->move((m_slider->width() - m_perc->width()) / 2, m_perc->y());
}

void ctlEffector::onPointer(double value)
{
    // Stored before the effector test, so the value is kept even when no effector is set.
    m_lastValue = value;
    if (!m_eff) return;
    if (m_valType == 1) {
        m_slider->setMark(shortNumber(value), value);
        ShowPercent();
        return;
    }
    // In percent mode the mark shows where the effector stands now, read from the device at each
    // pointer change, while the pointer shows what is asked for.
    const double p = ValueToPercent(effectorValue(&IEff::get_Val, "IEff::Val"),
                                    effectorValue(&IEff::get_maxVal, "IEff::maxVal"),
                                    effectorValue(&IEff::get_minVal, "IEff::minVal"));
    m_slider->setMark(QString::number(p), p);
}

void ctlEffector::CommitValue()
{
    required(m_eff, "IEff");
    check(m_eff->Wt(kBusyWait), "IEff::Wt");
    // The end of the wait does not prove the effector idle, so it is asked again. If it is busy,
    // the slide and m_lastValue keep the requested value, and nothing is written until another
    // commit.
    if (flag(m_eff.get(), &IEff::isBusy, "IEff::isBusy")) {
        dialogs().message(QStringLiteral("Effector is busy."), MsgButtons::OkOnly);
        return;
    }
    if (m_valType == 1) {
        check(m_eff->put_Val(m_lastValue), "IEff::Val");
        ShowPercent();
        return;
    }
    // The result is an int32_t, so percent mode writes whole engineering values only. The maximum
    // is passed before the minimum.
    const int32_t v = PercentToValue(m_lastValue, effectorValue(&IEff::get_maxVal, "IEff::maxVal"),
                                     effectorValue(&IEff::get_minVal, "IEff::minVal"));
    check(m_eff->put_Val(double(v)), "IEff::Val");
}

QVariant ctlEffector::Value() const
{
    return m_slider->Value();
}

void ctlEffector::setValue(const QVariant& value)
{
    // A variant that does not convert to a number reads as 0.0, and that is then committed.
    const double v = value.toDouble();
    m_slider->setValue(v);
    m_lastValue = v;  // also when the slide stood there already and reported nothing
    guardSlot(this, "Value", [&] { CommitValue(); });
}

void ctlEffector::SetMinMax(double nMin, double nMax)
{
    // Changes the slide and its labels only; ShowPercent and CommitValue go on using the
    // effector's own range.
    m_slider->setAxisRange(nMin, nMax);
    m_min->setText(shortNumber(nMin));
    m_max->setText(shortNumber(nMax));
    ArrangeControls();
}

bool ctlEffector::Enabled() const
{
    return controlEnabled(this);
}

void ctlEffector::Enabled(bool value)
{
    setControlEnabled(this, value);
}

QList<QWidget*> ctlEffector::Controls() const
{
    return namedControls(this);
}

void ctlEffector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlEffector::ArrangeControls()
{
    m_perc->adjustSize();
    arrangeRangeSlide(*this, *m_slider, *m_min, *m_max);
    // Uses the slide's width, so it follows the slide's arrangement. The label ends at the middle:
    // a slide of 200 and a label of 30 give x = 70.
    m_perc->move(m_slider->width() / 2 - m_perc->width(), 0);
}

}  // namespace telvaro
