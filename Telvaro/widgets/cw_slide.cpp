/*
 * Paints the scale along a straight track and maps places on it to fractions. track() is computed
 * afresh from the widget's size on each call, and placeOf, fractionAt and paintEvent take their
 * geometry from it, so drawing and mouse agree after a resize or a change of orientation. The base
 * class handles the mouse and calls fractionAt.
 */
#include "widgets/cw_slide.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace telvaro {

namespace {
constexpr double kMargin = 8.0;  // room for a pointer at each end of the track
}

CwSlide::CwSlide(Qt::Orientation orientation, QWidget* parent) : CwScaleControl(parent), m_orientation(orientation)
{
}

void CwSlide::setOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    // sizeHint depends on the orientation, so the layout has to be told.
    updateGeometry();
    update();
}

QSize CwSlide::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(120, 34) : QSize(44, 120);
}

QRectF CwSlide::track() const
{
    // A width of 120 leaves a track 104 long, from 8 to 112. The minimum length of 1 keeps
    // fractionAt from dividing by zero in a tiny widget.
    const QRectF r = QRectF(rect());
    if (m_orientation == Qt::Horizontal)
        return QRectF(r.left() + kMargin, r.center().y() - 2, std::max(1.0, r.width() - 2 * kMargin), 4);
    return QRectF(r.center().x() - 2, r.top() + kMargin, 4, std::max(1.0, r.height() - 2 * kMargin));
}

QPointF CwSlide::placeOf(double value) const
{
    const QRectF t = track();
    const double f = m_scale.fraction(value);
    if (m_orientation == Qt::Horizontal) return QPointF(t.left() + f * t.width(), t.center().y());
    // The minimum sits at the bottom although y grows downwards: in a height of 120, fraction 0.25
    // gives 112 - 26 = 86.
    return QPointF(t.center().x(), t.bottom() - f * t.height());
}

double CwSlide::fractionAt(const QPointF& place) const
{
    const QRectF t = track();
    // Not clamped: a place beyond the track gives less than 0 or more than 1, and valueAt clamps
    // it.
    if (m_orientation == Qt::Horizontal) return (place.x() - t.left()) / t.width();
    return (t.bottom() - place.y()) / t.height();
}

void CwSlide::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.setBrush(isEnabled() ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
    p.drawRect(t);
    if (m_scale.markShown) {
        const QPointF m = placeOf(m_scale.markPosition);
        p.setPen(palette().color(QPalette::WindowText));
        if (m_orientation == Qt::Horizontal) {
            p.drawLine(QPointF(m.x(), t.bottom() + 2), QPointF(m.x(), t.bottom() + 6));
            p.drawText(QRectF(m.x() - 40, t.bottom() + 6, 80, 14), Qt::AlignHCenter | Qt::AlignTop, m_scale.markText);
        } else {
            p.drawLine(QPointF(t.right() + 2, m.y()), QPointF(t.right() + 6, m.y()));
            p.drawText(QRectF(t.right() + 7, m.y() - 7, width() - t.right() - 7, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       m_scale.markText);
        }
    }
    // A switch's named positions under the track.
    if (m_scale.discrete() && m_orientation == Qt::Horizontal) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QStringList& names = m_scale.positionNames();
        for (int i = 0; i < names.size(); ++i) {
            const QPointF at = placeOf(m_scale.positionValue(i + 1));
            const double w = fontMetrics().horizontalAdvance(names[i]) + 4;
            // Shifts a name at the edge back inside: in a width of 120, a name 30 wide at x 112
            // would start at 97 and is moved to 90. The inner max keeps clamp's upper bound from
            // falling below 0 when a name is wider than the widget.
            const double left = std::clamp(at.x() - w / 2, 0.0, std::max(0.0, width() - w));
            p.drawText(QRectF(left, t.bottom() + 3, w, 14), Qt::AlignHCenter | Qt::AlignTop, names[i]);
        }
    }
    // Pointer 1 below, pointer 2 on top: triangles pointing at the track.
    for (int key : {1, 2}) {
        if (key == 2 && singlePointer()) continue;
        const QPointF at = placeOf(m_scale.pointer(key).value);
        QPainterPath arrow;
        if (m_orientation == Qt::Horizontal) {
            // The tip stays 1 pixel off the track; the half width of 6 fits into kMargin at either
            // end.
            arrow.moveTo(at.x(), t.top() - 1);
            arrow.lineTo(at.x() - 6, t.top() - 11);
            arrow.lineTo(at.x() + 6, t.top() - 11);
        } else {
            arrow.moveTo(t.left() - 1, at.y());
            arrow.lineTo(t.left() - 11, at.y() - 6);
            arrow.lineTo(t.left() - 11, at.y() + 6);
        }
        arrow.closeSubpath();
        QColor fill = m_scale.pointer(key).colour;
        if (!isEnabled()) fill = fill.lighter(150);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill);
        p.drawPath(arrow);
    }
}

}  // namespace telvaro
