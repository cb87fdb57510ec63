#include "engine/devices/core/point2d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(Point2DRotate, TurnsCounterClockwiseAboutTheOriginInDegrees)
{
    // Catches radians taken for degrees, a clockwise turn, or x' used to compute y'.
    struct Row { const char* name; Point2D in; double angle; Point2D out; };
    const double h = std::sqrt(2.0);
    const Row rows[] = {
        {"QuarterLeft", {1, 0}, 90, {0, 1}},
        {"QuarterRight", {1, 0}, -90, {0, -1}},
        {"None", {3.5, -2.25}, 0, {3.5, -2.25}},
        {"HalfTurn", {1, 1}, 180, {-1, -1}},
        {"Eighth", {2, 0}, 45, {h, h}},
        {"YAxisQuarter", {0, 2}, 90, {-2, 0}},
        {"FullTurn", {1.5, 2.5}, 360, {1.5, 2.5}},
    };
    for (const Row& r : rows) {
        Point2D p = r.in;
        Point2D& self = p.rotate(r.angle);
        EXPECT_EQ(&self, &p) << r.name;
        EXPECT_NEAR(p.x, r.out.x, 1e-12) << r.name;
        EXPECT_NEAR(p.y, r.out.y, 1e-12) << r.name;
        EXPECT_NEAR(p.length(), r.in.length(), 1e-12) << r.name;
    }
}

TEST(Point2DArithmetic, InPlaceOperationsChangeThisPointAndFactoriesLeaveOperandsAlone)
{
    // Catches sum or difference changing an operand, or an in-place operation with the
    // wrong sign.
    const Point2D a(3, 4);
    const Point2D b(-1, 2.5);
    EXPECT_EQ(Point2D::sum(a, b), Point2D(2, 6.5));
    EXPECT_EQ(Point2D::difference(a, b), Point2D(4, 1.5));
    EXPECT_EQ(a, Point2D(3, 4));
    EXPECT_EQ(b, Point2D(-1, 2.5));
    EXPECT_EQ(a.length(), 5.0);

    Point2D p;
    p.copy(a).add(b).subtract(Point2D(1, 1)).scale(2);
    EXPECT_EQ(p, Point2D(2, 11));
    EXPECT_EQ(a, Point2D(3, 4));
}

TEST(Point2DText, ShowsBothCoordinatesRoundedToFourDecimals)
{
    // Catches a missing separator or coordinates not rounded.
    struct Row { const char* name; Point2D p; const char* text; };
    const Row rows[] = {
        {"Rounded", {1.23456, -2}, "x=1.2346 ; y=-2"},
        {"Origin", {0, 0}, "x=0 ; y=0"},
        {"TinyNegativeIsZero", {-0.00001, 150.5}, "x=0 ; y=150.5"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.p.toText(), r.text) << r.name;
}

}  // namespace
}  // namespace engine
