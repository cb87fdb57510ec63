/*
 * Builds a switch button with one label under it and one beside it, and passes the operator's
 * flips on as a signal. The colours are worked out afresh from the button's value after a flip and
 * on outside resizes. Caption changes end in ArrangeControls, which fits the widget to its
 * contents and so resizes the widget from within; m_arranging keeps that from running in a circle.
 */
#include "widgets/ctl_axis_sw.h"

#include "widgets/cw_button.h"
#include "widgets/device_support.h"

#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QLabel>

namespace telvaro {

namespace {

// The switch, twips.
constexpr double kSwitchWidth = 495, kSwitchHeight = 855;

void textColour(QLabel& label, const QColor& colour)
{
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, colour);
    label.setPalette(p);
}

}  // namespace

ctlAxisSW::ctlAxisSW(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_btn = new CwButton(this);
    m_btn->setObjectName(QStringLiteral("btn"));
    m_btn->resize(twipsToPixelsX(kSwitchWidth), twipsToPixelsY(kSwitchHeight));
    m_lblOff = new QLabel(QStringLiteral("Off"), this);
    m_lblOff->setObjectName(QStringLiteral("lblOff"));
    m_lblName = new QLabel(QStringLiteral("Effector"), this);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    connect(m_btn, &CwButton::operatorClicked, this, [this](bool value) {
        guardSlot(this, "btn_ValueChanged", [&] {
            // Slots connected directly run inside this emit, so recolour() then reads the value
            // the button has once the host is done with it.
            emit SwitchChanged(value);
            recolour();
        });
    });
    recolour();
    ArrangeControls();
}

void ctlAxisSW::Init(const QString& UpCaption, const QString& DownCaption)
{
    m_btn->setCaption(UpCaption);
    m_lblOff->setText(DownCaption);
    ArrangeControls();
}

QString ctlAxisSW::Caption() const
{
    return m_lblName->text();
}

void ctlAxisSW::Caption(const QString& caption)
{
    m_lblName->setText(caption);
    ArrangeControls();
}

void ctlAxisSW::Enabled(bool value)
{
    EnableAllControls(this, value);
}

QList<QWidget*> ctlAxisSW::Controls() const
{
    return namedControls(this);
}

void ctlAxisSW::recolour()
{
    const bool on = m_btn->Value();
    // Both colours are set alike, so the tint depends on Value() here and not on which of the two
    // the button paints with.
    m_btn->setOnColour(on ? Qt::blue : Qt::black);
    m_btn->setOffColour(on ? Qt::blue : Qt::black);
    textColour(*m_lblOff, on ? Qt::black : Qt::blue);
}

void ctlAxisSW::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // On a visible widget the resize() in ArrangeControls comes back here at once; without this
    // test the two would call each other.
    if (m_arranging) return;
    recolour();
    ArrangeControls();
}

void ctlAxisSW::ArrangeControls()
{
    m_arranging = true;
    m_lblOff->adjustSize();
    m_lblName->adjustSize();
    const int switchWidth = twipsToPixelsX(kSwitchWidth);
    const int switchHeight = twipsToPixelsY(kSwitchHeight);
    m_btn->move(0, 0);
    // Centred under the switch: a switch 33 pixels wide and a label of 21 give x = 6.
    m_lblOff->move((switchWidth - m_lblOff->width()) / 2, switchHeight);
    m_lblName->move(m_btn->width(), (switchHeight - m_lblName->height()) / 2);
    resize(m_lblName->width() + switchWidth, m_lblOff->height() + switchHeight);
    m_arranging = false;
}

}  // namespace telvaro
