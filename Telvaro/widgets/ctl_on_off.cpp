/*
 * Drives a two-state effector from an on-screen switch and keeps the switch in step with it. An
 * operator's click runs onClick, which tests for a busy effector, does the steps of the modes
 * chosen beforehand, writes, and reads the value back into the button. The program's own changes
 * go through the button's setValue, which does not emit operatorClicked, so they cause no write.
 * Init or InitFluxer chooses the target; SetIMSDisable and CheckUltrasonic add steps around and
 * after the write. Clicks and timer ticks both run inside guardSlot.
 */
#include "widgets/ctl_on_off.h"

#include "widgets/cw_button.h"
#include "widgets/device_support.h"
#include "widgets/digital_controls.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace telvaro {

namespace {

constexpr int32_t kImsWait = 1000;  // ms after each write of the IMS-disable output
const char* const kDispenserNumberSwitch = "btnDispNum";

// Raises an error for a missing list, a failed lookup, and a lookup that succeeds but returns no
// parameter, so a caller gets text only from a parameter that exists.
QString parameterText(IParams* params, const char* name)
{
    required(comrt::ComPtr<IParams>(params), "GeneralParList");
    comrt::ComPtr<IParameter> parameter;
    const comrt::Bstr key(name);
    check(params->Find(key.get(), parameter.put()), "IParams::Find");
    if (!parameter) throw RuntimeError(kObjectNotSet, QStringLiteral("Parameter not found"), QString::fromLatin1(name));
    comrt::Bstr value;
    check(parameter->get_Val(value.put()), "IParameter::Val");
    return QString::fromUtf8(value.utf8().c_str());
}

// Text that readNumber cannot read raises error 13 with the parameter's name; no default number is
// put in its place, so none reaches an axis.
double parameterNumber(IParams* params, const char* name)
{
    const std::optional<double> v = readNumber(parameterText(params, name));
    if (!v) throw RuntimeError(13, QStringLiteral("Type mismatch"), QString::fromLatin1(name));
    return *v;
}

void colour(QLabel* label, const QColor& c)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

}  // namespace

ctlOnOff::ctlOnOff(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_button = new CwButton(this);
    m_button->setObjectName(QStringLiteral("btn"));
    m_button->setFixedSize(twipsToPixelsX(495), twipsToPixelsY(735));
    m_button->setOnColour(QColor(0, 200, 0));
    m_button->setOffColour(QColor(70, 90, 70));
    m_on = new QLabel(QStringLiteral("On"), this);
    m_on->setObjectName(QStringLiteral("lblOn"));
    m_off = new QLabel(QStringLiteral("Off"), this);
    m_off->setObjectName(QStringLiteral("lblOff"));
    m_name = new QLabel(QStringLiteral("Effector"), this);
    m_name->setObjectName(QStringLiteral("lblName"));
    // The tick disables the button while the effector is busy. Ticks are a second apart, so
    // onClick tests isBusy again for a click that falls between two of them.
    m_timer = new ShownTimer(this, 1000, [this] { busyTick(); });
    connect(m_button, &CwButton::operatorClicked, this, [this](bool) { guardSlot(this, "btn_Click", [&] { onClick(); }); });
    ArrangeControls();
}

ctlOnOff::~ctlOnOff() = default;

void ctlOnOff::Init(const comrt::ComPtr<IEff>& pEff, bool IsPositive, const QString& UpCaption,
                    const QString& DownCaption, const QString& bName)
{
    m_Effector = pEff;
    // The lambda reads m_positive when an event arrives, not when it is bound, so the sense set
    // further down still counts. The result equals on == m_positive: with m_positive false, an
    // effector that goes on moves the switch to off, and one that goes off moves it to on.
    m_events.bind(m_Effector.get(), [this](bool on, bool) { m_button->setValue(on ? m_positive : !m_positive); });
    m_bName = bName;
    m_off->setText(DownCaption);
    m_on->setText(UpCaption);
    m_positive = IsPositive;
    ArrangeControls();
    if (m_Effector) {
        RefreshButton();
        UpdateLabels();
    }
}

// Leaves no effector, so onClick ends after FluxerMove, and busyTick and RefreshButton do nothing.
// The event binding is dropped first, while the effector is still held.
void ctlOnOff::InitFluxer()
{
    m_events.reset();
    m_Effector = nullptr;
    m_fluxer = true;
    m_off->setText(QStringLiteral("Off"));
    m_on->setText(QStringLiteral("On"));
    UpdateLabels();
}

// Needs g_Equipment. m_ims is set last, so an error in the first call leaves the mode off. A null
// output is not refused here; onClick raises it at the click.
void ctlOnOff::SetIMSDisable()
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    required(config, "IEquipment::LLDConfig");
    m_imsDisable = nullptr;
    check(config->getEffector(LLD_O_EFF_THETA_IMS_DISABLE, m_imsDisable.put()), "ILLDConfigurator::getEffector");
    m_ims = true;
}

void ctlOnOff::CheckUltrasonic()
{
    m_ultrasonic = true;
}

bool ctlOnOff::GetBtnOn() const
{
    return m_button->Value();
}

QString ctlOnOff::Caption() const
{
    return m_name->text();
}

void ctlOnOff::Caption(const QString& caption)
{
    m_name->setText(caption);
    ArrangeControls();
}

void ctlOnOff::Enabled(bool value)
{
    EnableAllControls(this, value);
    setControlEnabled(this, value);
}

QList<QWidget*> ctlOnOff::Controls() const
{
    return namedControls(this);
}

// Depends on m_positive as well as the effector, which is why Init calls it only after both are
// set.
void ctlOnOff::RefreshButton()
{
    if (!m_Effector) return;
    double v = 0.0;
    check(m_Effector->get_Val(&v), "IEff::Val");
    m_button->setValue(DigitalValue(v, m_positive));
}

void ctlOnOff::UpdateLabels()
{
    const bool on = m_button->Value();
    colour(m_on, on ? QColor(0, 0, 255) : QColor(0, 0, 0));
    colour(m_off, on ? QColor(0, 0, 0) : QColor(0, 0, 255));
}

// The button has already toggled when this runs, so Value() is the position asked for. The steps
// depend on their order: an error in one of them skips those after it.
void ctlOnOff::onClick()
{
    const bool on = m_button->Value();
    if (m_fluxer) {
        required(g_Bonder, "g_Bonder");
        check(g_Bonder->FluxerMove(on ? MD_FORWARD : MD_BACKWARD), "IBonder::FluxerMove");
        UpdateLabels();
    }
    if (!m_Effector || flag(m_Effector.get(), &IEff::isBusy, "IEff::isBusy")) return;
    // On selects dispenser 2 and off dispenser 1. The number is saved before the effector is
    // written, so an error here leaves the effector as it was.
    if (m_bName == QLatin1String(kDispenserNumberSwitch)) {
        required(g_BHead, "g_BHead");
        comrt::ComPtr<IDispenser> dispenser;
        check(g_BHead->get_Dispenser(dispenser.put()), "IBHead::Dispenser");
        required(dispenser, "IBHead::Dispenser");
        check(dispenser->put_DispenserNumber(on ? 2 : 1), "IDispenser::DispenserNumber");
        check(dispenser->Save(), "IDispenser::Save");
    }
    // With m_ims set a click makes three writes in this order: 0.0 to the disable output, the new
    // value to the effector, 1.0 to the disable output. The Wt after each write of the output
    // keeps the next step from following at once.
    if (m_ims) {
        required(m_imsDisable, "LLD_O_EFF_THETA_IMS_DISABLE");
        check(m_imsDisable->put_Val(0.0), "IEff::Val");
        check(m_imsDisable->Wt(kImsWait), "IEff::Wt");
    }
    try {
        check(m_Effector->put_Val(BoolToValue(on, m_positive)), "IEff::Val");
    } catch (...) {
        // A refused write must not leave the theta interlock off: it is put back, the
        // switch shows the effector's state and the error goes on to the box.
        if (m_ims) {
            (void)m_imsDisable->put_Val(1.0);
            (void)m_imsDisable->Wt(kImsWait);
        }
        // An error from this read-back is swallowed, because if it left the block it would replace
        // the write error that the throw below passes on.
        try {
            RefreshButton();
        } catch (...) {
        }
        throw;
    }
    if (m_ims) {
        check(m_imsDisable->put_Val(1.0), "IEff::Val");
        check(m_imsDisable->Wt(kImsWait), "IEff::Wt");
    }
    if (m_ultrasonic) ultrasonic();
    // Shows what the effector reports, not what was asked for. The labels come second because they
    // take their colours from the button.
    RefreshButton();
    UpdateLabels();
}

// Fits the theta axis and its SF to the effector's state, by the text of the Ultrasonic parameter.
// A text other than the three compared below changes nothing.
void ctlOnOff::ultrasonic()
{
    required(g_Equipment, "g_Equipment");
    comrt::ComPtr<IBonder> bonder;
    check(g_Equipment->get_Bonder(bonder.put()), "IEquipment::Bonder");
    required(bonder, "IEquipment::Bonder");
    comrt::ComPtr<IParams> params;
    check(bonder->get_GeneralParList(params.put()), "IBonder::GeneralParList");
    const QString mode = parameterText(params.get(), "Ultrasonic");
    double v = 0.0;
    check(m_Effector->get_Val(&v), "IEff::Val");
    // Takes the raw value, not the switch's sense: with m_positive false and the effector at 1.0
    // the button shows off, yet on is true here.
    const bool on = v != 0.0;
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment::LLDConfig");
    required(config, "IEquipment::LLDConfig");
    comrt::ComPtr<IBHead> head;
    check(bonder->get_Head(head.put()), "IBonder::Head");
    required(head, "IBonder::Head");
    // Where a branch sets an SF it does so before current(), so an error in reading the parameter
    // or writing the axis leaves the axis selection unchanged.
    auto setSF = [&](enLLDObj id, const char* parameter) {
        comrt::ComPtr<IAxis> axis;
        check(config->getAxis(id, axis.put()), "ILLDConfigurator::getAxis");
        required(axis, "ILLDConfigurator::getAxis");
        check(axis->put_SF(parameterNumber(params.get(), parameter)), "IAxis::SF");
    };
    auto current = [&](bool ultrasonicAxis) {
        check(head->SetCurrentTAxis(ultrasonicAxis ? VARIANT_TRUE : VARIANT_FALSE), "IBHead::SetCurrentTAxis");
    };
    if (mode == QLatin1String("Open Loop Theta")) {
        if (on) setSF(LLD_O_AXIS_HEAD_T, "US Theta SF");
        current(false);
    } else if (mode == QLatin1String("Closed Loop Theta")) {
        if (on) {
            setSF(LLD_O_AXIS_ULTRASONIC_T, "US Theta SF");
            current(true);
        } else {
            setSF(LLD_O_AXIS_HEAD_T, "Regular Theta SF");
            current(false);
        }
    } else if (mode == QLatin1String("None")) {
        setSF(LLD_O_AXIS_HEAD_T, "Regular Theta SF");
        current(false);
    }
}

void ctlOnOff::busyTick()
{
    if (!m_Effector) return;
    guardSlot(this, "tmrOnOff_Timer",
              [&] { m_button->setEnabled(!flag(m_Effector.get(), &IEff::isBusy, "IEff::isBusy")); });
}

void ctlOnOff::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    m_timer->painted();
}

void ctlOnOff::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // ArrangeControls resizes the widget itself; without the flag the resize event from that call
    // would start another arrangement inside the first.
    if (!m_arranging) {
        UpdateLabels();
        ArrangeControls();
    }
}

// Stacks the on label, the button and the off label, with the name to the right at the button's
// mid-height. With a button 33 wide, a label of 15 starts at (33 - 15) / 2 = 9 and one of 70
// starts at 0. A name 40 wide then gives a total width of max(40 + 33 + 4, 15, 70) = 77.
void ctlOnOff::ArrangeControls()
{
    m_arranging = true;
    const int bw = m_button->width(), bh = m_button->height();
    for (QLabel* l : {m_on, m_off, m_name})
        l->adjustSize();
    m_on->move(m_on->width() <= bw ? (bw - m_on->width()) / 2 : 0, 0);
    m_button->move(0, m_on->height());
    m_off->move(m_off->width() <= bw ? (bw - m_off->width()) / 2 : 0, m_on->height() + bh);
    m_name->move(bw + 4, (bh - m_name->height()) / 2 + m_on->height());
    // A state caption wider than the button and its name ("Not Available") still fits.
    const int width = std::max({m_name->width() + bw + 4, m_on->width(), m_off->width()});
    const QSize size(width, m_off->height() + bh + m_on->height());
    setMinimumSize(size);
    resize(size);
    m_arranging = false;
}

}  // namespace telvaro
