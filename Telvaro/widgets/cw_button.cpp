/*
 * Paints a two-state button and turns clicks and the space key into toggles. The state object
 * decides whether a change is taken. An operator's toggle emits valueChanged and then
 * operatorClicked; a program's setValue emits valueChanged alone, so listeners can tell the two
 * apart.
 */
#include "widgets/cw_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace telvaro {

CwButton::CwButton(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CwButton::setValue(bool value)
{
    if (!m_state.setValue(value)) return;
    update();
    emit valueChanged(value);
}

void CwButton::setOnColour(const QColor& colour)
{
    m_on = colour;
    update();
}

void CwButton::setOffColour(const QColor& colour)
{
    m_off = colour;
    update();
}

void CwButton::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void CwButton::operatorToggle()
{
    if (!m_state.click()) return;
    update();
    emit valueChanged(m_state.value());
    // The value is read again, so a slot of valueChanged that set the button back is reflected
    // here.
    emit operatorClicked(m_state.value());
}

void CwButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void CwButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    // Press and release must both be of the left button and the release inside, so dragging off
    // cancels the click.
    if (m_pressed && event->button() == Qt::LeftButton && inside) operatorToggle();
    m_pressed = false;
}

void CwButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        operatorToggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CwButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_state.value() ? m_on : m_off;
    if (!isEnabled()) fill = QColor::fromHsv(fill.hsvHue(), fill.hsvSaturation() / 3, fill.value());
    // The pen is 2 wide and reaches 1 beyond the rectangle, so the 1.5 inset keeps the outline
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(m_state.value() ? palette().color(QPalette::Dark) : palette().color(QPalette::Light), 2));
    p.setBrush(fill);
    p.drawRoundedRect(r, 3, 3);
    if (!m_caption.isEmpty()) {
        p.setPen(fill.lightness() > 128 ? Qt::black : Qt::white);
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, m_caption);
    }
}

}  // namespace telvaro
