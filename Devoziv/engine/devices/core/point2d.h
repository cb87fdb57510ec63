#pragma once
// A point or vector in the machine's XY plane, with the arithmetic alignment needs.
// A plain value: no identity, no lock.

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

}  // namespace engine
