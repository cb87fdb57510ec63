/*
 * Shows one lamp as a coloured button and writes the operator's changes to it. The button's
 * valueChanged comes for the program's settings as well as for clicks, so m_armed decides which of
 * them onValueChanged writes. Init binds the lamp's events and takes the first reading, and each
 * write attempt ends in another reading.
 */
#include "widgets/ctl_ryg_effector.h"

#include "widgets/cw_button.h"
#include "widgets/device_support.h"
#include "widgets/digital_controls.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

namespace telvaro {

namespace {
constexpr int32_t kRygBusyWait = 5000;  // ms

struct LampColours {
    QColor on, off;
};
// Indexed by effType: 0 red, 1 yellow, 2 green, bright for on and half as bright for off. With
// another type Init leaves the button's colours alone.
const LampColours kLamps[] = {
    {QColor(255, 0, 0), QColor(128, 0, 0)},
    {QColor(255, 255, 0), QColor(128, 128, 0)},
    {QColor(0, 255, 0), QColor(0, 128, 0)},
};
}  // namespace

ctlRYGEffector::ctlRYGEffector(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_button = new CwButton(this);
    m_button->setObjectName(QStringLiteral("cmdEffector"));
    m_button->setFixedSize(twipsToPixelsX(615), twipsToPixelsY(615));
    connect(m_button, &CwButton::valueChanged, this,
            [this](bool v) { guardSlot(this, "cmdEffector_ValueChanged", [&] { onValueChanged(v); }); });
    ArrangeControls();
}

ctlRYGEffector::~ctlRYGEffector() = default;

void ctlRYGEffector::Init(const comrt::ComPtr<IEff>& pEff, int32_t effType, bool bOnlySensor)
{
    guardSlot(this, "Init", [&] {
        m_onlySensor = bOnlySensor;
        m_button->setMode(bOnlySensor ? CwButtonState::Indicator : CwButtonState::Operable);
        m_Effector = pEff;
        m_events.bind(m_Effector.get(), [this](bool on, bool) {
            AddLogMessage(on ? "RYG_EffectorOn" : "RYG_EffectorOff", 0);
            // The event of a change the button made itself shows nothing new: the lamp
            // stays armed for the operator's next click.
            if (m_button->Value() == on) return;
            // Must come before setValue, which emits valueChanged before it returns.
            // onValueChanged then finds the flag down, raises it again and writes nothing.
            m_armed = false;
            m_button->setValue(on);
        });
        m_type = effType;
        if (effType >= 0 && effType <= 2) {
            m_button->setOnColour(kLamps[effType].on);
            m_button->setOffColour(kLamps[effType].off);
        }
        RefreshValue();
    });
}

void ctlRYGEffector::RefreshValue()
{
    AddLogMessage("RYG_RefreshValue", 0);
    if (!m_Effector) return;
    m_armed = false;
    double v = 0.0;
    check(m_Effector->get_Val(&v), "IEff::Val");
    m_button->setValue(DigitalValue(v, true));
    // Needed when the reading equals the button's value: setValue then emits nothing, so
    // onValueChanged has not raised the flag.
    m_armed = true;
}

void ctlRYGEffector::onValueChanged(bool value)
{
    AddLogMessage("RYG_ValueChanged", 0);
    if (m_onlySensor) return;
    if (!m_armed) {
        m_armed = true;
        return;
    }
    if (!m_Effector) return;
    check(m_Effector->Wt(kRygBusyWait), "IEff::Wt");
    // A lamp still busy after the wait is not written. RefreshValue then puts the button back to
    // the lamp's real state, so a refused click does not stay on screen.
    if (!flag(m_Effector.get(), &IEff::isBusy, "IEff::isBusy"))
        check(m_Effector->put_Val(BoolToValue(value, true)), "IEff::Val");
    RefreshValue();
}

void ctlRYGEffector::Enabled(bool value)
{
    EnableAllControls(this, value);
}

QList<QWidget*> ctlRYGEffector::Controls() const
{
    return namedControls(this);
}

void ctlRYGEffector::ArrangeControls()
{
    m_button->move(0, 0);
    setFixedSize(m_button->size());
}

}  // namespace telvaro
