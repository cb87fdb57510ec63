/*
 * Draws a scale as a dial and turns mouse places back into scale fractions. placeOf and fractionAt
 * share the same centre and start angle and run in opposite directions. Painting goes through
 * placeOf, while the mouse handlers of the base class call fractionAt, so a change to the geometry
 * must reach both.
 */
#include "widgets/cw_knob.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telvaro {

namespace {
// Degrees, counter-clockwise from the right: the scale starts at 240 and sweeps 300
// clockwise to -60.
constexpr double kStart = 240.0;
constexpr double kSweep = 300.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
}  // namespace

CwKnob::CwKnob(QWidget* parent) : CwScaleControl(parent) {}

QPointF CwKnob::centre() const
{
    return QPointF(width() / 2.0, height() / 2.0);
}

double CwKnob::radius() const
{
    // The floor of 4 keeps the radius positive in a tiny widget.
    return std::max(4.0, std::min(width(), height()) / 2.0 - 6.0);
}

QPointF CwKnob::placeOf(double value) const
{
    // Fraction 0.5 gives 240 - 150 = 90 degrees, the top of the dial; the sine is negated below
    // because y grows downwards on screen.
    const double angle = radians(kStart - m_scale.fraction(value) * kSweep);
    return centre() + QPointF(std::cos(angle), -std::sin(angle)) * radius();
}

double CwKnob::fractionAt(const QPointF& place) const
{
    const QPointF d = place - centre();
    double angle = std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi;  // -180 .. 180
    // Angles from -180 to -120 give 420 to 360 here and are wrapped: -150 gives 390, then 30,
    // which is fraction 0.1.
    double fromStart = kStart - angle;                                   // clockwise from the start
    while (fromStart < 0) fromStart += 360.0;
    while (fromStart >= 360.0) fromStart -= 360.0;
    // The gap is split at its middle: 310 is 10 past the end and gives 1.0, 350 is 50 past it and
    // gives 0.0.
    if (fromStart > kSweep) return fromStart - kSweep < (360.0 - kSweep) / 2 ? 1.0 : 0.0;  // the gap at the bottom
    return fromStart / kSweep;
}

void CwKnob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = centre();
    const double r = radius();
    p.setPen(QPen(palette().color(QPalette::Dark), 1));
    p.setBrush(isEnabled() ? palette().color(QPalette::Button) : palette().color(QPalette::Window));
    p.drawEllipse(c, r, r);
    // Ticks every tenth of the scale.
    p.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i <= 10; ++i) {
        const double a = radians(kStart - i * kSweep / 10.0);
        const QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(c + dir * (r - 5), c + dir * r);
    }
    if (m_scale.markShown) {
        const QPointF m = placeOf(m_scale.markPosition);
        p.drawEllipse(m, 2, 2);
    }
    for (int key : {1, 2}) {
        if (key == 2 && singlePointer()) continue;
        QColor colour = m_scale.pointer(key).colour;
        if (!isEnabled()) colour = colour.lighter(150);
        p.setPen(QPen(colour, key == 2 ? 3 : 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF tip = placeOf(m_scale.pointer(key).value);
        p.drawLine(c + (tip - c) * 0.55, tip);
    }
}

}  // namespace telvaro
