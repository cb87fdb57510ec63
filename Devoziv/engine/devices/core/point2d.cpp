/*
 * Does the plane arithmetic for points and for changes between coordinate frames. Member
 * operations that change a point return that same object, so calls can be chained, while the
 * static ones build a new point. The free functions change the caller's coordinates in place, and
 * both frame changes turn through rotatePoint.
 */
#include "engine/devices/core/point2d.h"

#include "engine/devices/core/engine_error.h"

#include <cmath>

namespace engine {

Point2D& Point2D::copy(const Point2D& other)
{
    x = other.x;
    y = other.y;
    return *this;
}

double Point2D::length() const
{
    return std::sqrt(x * x + y * y);
}

Point2D& Point2D::add(const Point2D& other)
{
    x += other.x;
    y += other.y;
    return *this;
}

Point2D& Point2D::subtract(const Point2D& other)
{
    x -= other.x;
    y -= other.y;
    return *this;
}

Point2D& Point2D::rotate(double angleDeg)
{
    const double rad = angleDeg * std::acos(-1.0) / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    // Both results need the old pair; without these copies the already rotated x would feed into
    // y.
    const double x0 = x;
    const double y0 = y;
    x = x0 * c - y0 * s;
    y = x0 * s + y0 * c;
    return *this;
}

Point2D& Point2D::scale(double factor)
{
    x *= factor;
    y *= factor;
    return *this;
}

Point2D Point2D::sum(const Point2D& a, const Point2D& b)
{
    return Point2D(a.x + b.x, a.y + b.y);
}

Point2D Point2D::difference(const Point2D& a, const Point2D& b)
{
    return Point2D(a.x - b.x, a.y - b.y);
}

std::string Point2D::toText() const
{
    return "x=" + formatNumber(x, 4) + " ; y=" + formatNumber(y, 4);
}

void rotatePoint(double& x, double& y, double angle)
{
    const double r = angle * std::acos(-1.0) / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    const double nx = x * c - y * s;
    const double ny = x * s + y * c;
    x = nx;
    y = ny;
}

void rotateThenTranslate(double dx, double dy, double dTheta, double& x, double& y, double& theta)
{
    rotatePoint(x, y, dTheta);
    x += dx;
    y += dy;
    theta += dTheta;
}

// Takes the offset off before turning back. With offset (10, 0) and 90 degrees, (1, 0) was mapped
// to (10, 1); here that becomes (0, 1), and the 270 degree turn restores (1, 0).
void translateThenRotate(double dx, double dy, double dTheta, double& x, double& y, double& theta)
{
    x -= dx;
    y -= dy;
    theta -= dTheta;
    rotatePoint(x, y, 360.0 - dTheta);
}

}  // namespace engine
