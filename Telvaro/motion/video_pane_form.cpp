/*
 * Shows the pane's latest picture stretched over a widget and sends mouse events back in the
 * surface's own pixels. A timer polls the pane, and a new picture schedules a repaint. The image
 * given to setPicture is painted only until the first polled picture arrives. Positions are
 * converted through the fixed surface size, so the widget may have any size on screen.
 */
#include "motion/video_pane_form.h"

#include "imaging/video_surface.h"

#include <QMouseEvent>
#include <QPainter>

namespace telvaro {

namespace {

constexpr int kPollInterval = 40;  // ms: about the cameras' frame rate

}  // namespace

VideoPaneForm::VideoPaneForm(QWidget* parent) : QWidget(parent), m_pane(kSurfaceWidth, kSurfaceHeight)
{
    setObjectName("pctVideo");
    // Qt then skips erasing the background, so paintEvent has to cover the whole rectangle; its
    // black fill does this even without a picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_poll.start();
}

VideoPaneForm::~VideoPaneForm()
{
    m_poll.stop();
}

void VideoPaneForm::poll()
{
    if (m_pane.takePicture(m_picture)) update();
}

void VideoPaneForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage& shown = m_picture.isNull() ? m_simPicture : m_picture;
    if (shown.isNull()) return;
    painter.drawImage(rect(), shown);
    ++m_paints;
}

void VideoPaneForm::setPicture(const QImage& picture)
{
    m_simPicture = picture;
    update();
}

QPointF VideoPaneForm::toWidget(const QPointF& mm) const
{
    // For example, 25.4 mm is 96 surface pixels, which lands at 192 in a widget 1280 pixels wide.
    return {mm.x() / kMmPerPixel * width() / kSurfaceWidth, mm.y() / kMmPerPixel * height() / kSurfaceHeight};
}

QPointF VideoPaneForm::toMm(const QPointF& pixels) const
{
    // The inverse of toWidget; a widget without width or height gives 0 instead of a division by
    // zero.
    return {width() > 0 ? pixels.x() * kSurfaceWidth / width() * kMmPerPixel : 0.0,
            height() > 0 ? pixels.y() * kSurfaceHeight / height() * kMmPerPixel : 0.0};
}

void VideoPaneForm::forward(QMouseEvent* event, uint32_t message)
{
    // Client pixels of the surface, whatever the pane's size on screen.
    const int x = width() > 0 ? int(event->position().x() * kSurfaceWidth / width()) : 0;
    const int y = height() > 0 ? int(event->position().y() * kSurfaceHeight / height()) : 0;
    uint32_t keys = 0;
    // Qt's buttons() gives the state after the event, so on a release the released button's flag
    // is already missing.
    if (event->buttons() & Qt::LeftButton) keys |= imaging::kKeyLeftButton;
    if (event->buttons() & Qt::RightButton) keys |= imaging::kKeyRightButton;
    m_pane.mouse(message, keys, x, y);
}

void VideoPaneForm::mousePressEvent(QMouseEvent* event)
{
    forward(event, event->button() == Qt::RightButton ? imaging::kRightButtonDown : imaging::kLeftButtonDown);
}

void VideoPaneForm::mouseReleaseEvent(QMouseEvent* event)
{
    forward(event, event->button() == Qt::RightButton ? imaging::kRightButtonUp : imaging::kLeftButtonUp);
}

void VideoPaneForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    forward(event, imaging::kLeftButtonDoubleClick);
}

void VideoPaneForm::mouseMoveEvent(QMouseEvent* event)
{
    forward(event, imaging::kMouseMove);
}

}  // namespace telvaro
