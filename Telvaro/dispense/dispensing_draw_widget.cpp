/*
 * Ties a drawing model measured in twips to a Qt widget measured in pixels. The model's changed
 * signal schedules a repaint, and paintEvent then reads the model afresh, so the widget keeps no
 * drawing state of its own. In the other direction mouse positions are scaled back to twips, and
 * size and enabled state are pushed to the model as they change. The model can also ask for the
 * size through a callback that captures this widget, so the destructor has to withdraw it.
 */
#include "dispensing_draw_widget.h"

#include "dispensing_draw.h"
#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace telvaro {

namespace {

// Red sits in the lowest byte, the reverse of QRgb: 0xFF8000 gives red 0, green 128, blue 255.
QColor qcolour(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The result keeps its fraction. At 15 twips to the pixel, 300 twips become 20 pixels.
QPointF px(double x, double y)
{
    return {x / twipsPerPixelX(), y / twipsPerPixelY()};
}

int buttonOf(Qt::MouseButton b)
{
    if (b == Qt::LeftButton) return kLeftButton;
    if (b == Qt::RightButton) return kRightButton;
    return 0;
}

int heldButtons(Qt::MouseButtons held)
{
    return (held & Qt::LeftButton ? kLeftButton : 0) | (held & Qt::RightButton ? kRightButton : 0);
}

// The values add up as bits, so Ctrl with Shift gives 3.
int shiftState(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

DispensingDrawWidget::DispensingDrawWidget(ctlDispensingDraw& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_alive(&model)
{
    m_model.setSizeSource([this] { return std::pair{pixelsToTwipsX(width()), pixelsToTwipsY(height())}; });
    setObjectName(QStringLiteral("pic"));
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends moves only while a button is held down.
    setMouseTracking(false);
    // Qt no longer clears the background, so paintEvent must cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_model, &ctlDispensingDraw::changed, this, [this] { update(); });
    m_model.setControlSize(pixelsToTwipsX(width()), pixelsToTwipsY(height()));
}

DispensingDrawWidget::~DispensingDrawWidget()
{
    // m_model is a plain reference and may already dangle here; the QPointer turns null when the
    // model is destroyed, so it decides whether the model can still be touched.
    if (m_alive) m_model.setSizeSource({});
}

void DispensingDrawWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qcolour(kPictureWhite));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const DrawSegment& s : m_model.drawing()) {
        // Width 0 makes a cosmetic pen, one pixel thick at any scale.
        p.setPen(QPen(qcolour(s.colour), 0));
        p.drawLine(px(s.x1, s.y1), px(s.x2, s.y2));
    }
    for (const DrawControlPtr& c : m_model.controls()) {
        if (!c->visible) continue;
        switch (c->kind) {
        case DrawControl::Kind::Line:
            p.setPen(QPen(palette().color(QPalette::WindowText), 0));
            p.drawLine(px(c->X1, c->Y1), px(c->X2, c->Y2));
            break;
        case DrawControl::Kind::Shape:
            p.fillRect(QRectF(px(c->left, c->top), px(c->left + c->width, c->top + c->height)), qcolour(c->colour));
            break;
        case DrawControl::Kind::Label: {
            p.setPen(palette().color(QPalette::WindowText));
            const QPointF at = px(c->left, c->top);
            // The 200 is in pixels, not converted from twips like the position.
            p.drawText(QRectF(at, QSizeF(200, fontMetrics().height())), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(c->caption));
            break;
        }
        }
    }
}

void DispensingDrawWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model.setControlSize(pixelsToTwipsX(width()), pixelsToTwipsY(height()));
}

void DispensingDrawWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the Enabled test, so a press on a disabled model does not travel on to the
    // parent widget.
    event->accept();
    if (!m_model.Enabled()) return;
    const QPointF at = event->position();
    guardSlot(this, "pic_MouseDown", [&] {
        m_model.MouseDown(buttonOf(event->button()), at.x() * twipsPerPixelX(), at.y() * twipsPerPixelY());
    });
}

void DispensingDrawWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_model.Enabled()) return;
    const QPointF at = event->position();
    guardSlot(this, "pic_MouseMove", [&] {
        // A move event names no single button, so the set of held buttons is passed instead.
        m_model.MouseMove(heldButtons(event->buttons()), at.x() * twipsPerPixelX(), at.y() * twipsPerPixelY());
    });
}

void DispensingDrawWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_model.Enabled()) return;
    const QPointF at = event->position();
    guardSlot(this, "pic_MouseUp", [&] {
        m_model.MouseUp(buttonOf(event->button()), at.x() * twipsPerPixelX(), at.y() * twipsPerPixelY());
    });
}

void DispensingDrawWidget::keyPressEvent(QKeyEvent* event)
{
    if (!m_model.Enabled()) return;
    emit m_model.KeyDown(event->key(), shiftState(event->modifiers()));
    // Follows KeyDown, and only for keys that carry text; an arrow key gives KeyDown alone.
    if (!event->text().isEmpty()) emit m_model.KeyPress(event->text().at(0).unicode());
}

void DispensingDrawWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_model.Enabled()) return;
    emit m_model.KeyUp(event->key(), shiftState(event->modifiers()));
}

void DispensingDrawWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // isEnabled() also reflects the ancestors, so disabling an enclosing widget disables the model
    // too.
    if (event->type() == QEvent::EnabledChange) m_model.Enabled(isEnabled());
}

}  // namespace telvaro
