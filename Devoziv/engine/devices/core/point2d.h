#pragma once
// A point or vector in the machine's XY plane, with the arithmetic alignment needs.
// A plain value: no identity, no lock. Beside it, the point transforms the teaching,
// go-to, alignment and production code share. Angles are degrees; a positive angle turns
// counter-clockwise in the machine's X-Y plane.
//
//     double x = 1, y = 0;
//     engine::rotatePoint(x, y, 90);                        // (0, 1)
//     engine::rotateThenTranslate(dx, dy, dt, x, y, t);     // object frame -> machine
//     engine::translateThenRotate(dx, dy, dt, x, y, t);     // and back

#include <string>

namespace engine {

struct Point2D {
    double x = 0.0;
    double y = 0.0;

    Point2D() = default;
    Point2D(double px, double py) : x(px), y(py) {}

    Point2D& copy(const Point2D& other);
    double length() const;
    Point2D& add(const Point2D& other);
    Point2D& subtract(const Point2D& other);
    // Rotates about the origin, counter-clockwise for a positive angle in degrees.
    Point2D& rotate(double angleDeg);
    Point2D& scale(double factor);

    static Point2D sum(const Point2D& a, const Point2D& b);
    static Point2D difference(const Point2D& a, const Point2D& b);

    // "x=<x> ; y=<y>", each coordinate rounded to 4 decimals.
    std::string toText() const;

    bool operator==(const Point2D&) const = default;
};

// Turns (x, y) about the origin by angle degrees.
void rotatePoint(double& x, double& y, double angle);
// rotatePoint by dTheta, then adds (dx, dy); theta += dTheta.
void rotateThenTranslate(double dx, double dy, double dTheta, double& x, double& y, double& theta);
// The inverse of rotateThenTranslate for the same offset.
void translateThenRotate(double dx, double dy, double dTheta, double& x, double& y, double& theta);

}  // namespace engine
