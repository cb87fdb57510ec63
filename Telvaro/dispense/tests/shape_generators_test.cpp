// The shape generators run on dispense shapes of the real server: every point goes into a
// stored element (display units converted to the server's), and the shape is read back.

#include "dispense/shape_generators.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "test_kit.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QLocale>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using dispense::ShapePoint;
using Points = std::vector<ShapePoint>;

// The drawing area's part the generators use, over a server shape: each point becomes an
// appended, saved element, as AddShapeElement makes it.
class ServerShapeSink : public dispense::ShapeGeneratorSink {
public:
    // The shape is shared by reference count, so points() reads back from the same server object
    // the generators filled. With lines false the sink stands for a shape that takes dots only.
    ServerShapeSink(comrt::ComPtr<IDispenseShape> shape, bool lines) : m_shape(std::move(shape)), m_lines(lines) {}

    bool linesAllowed() const override { return m_lines; }
    // Any failed server call throws, because the interface returns nothing: an exception is the
    // one way a generator can learn that the point was not stored. The values arrive in display
    // units and are converted just before each put.
    void addShapeElement(double x, double y, double velocity, bool isLine) override
    {
        // The counter goes up before anything reaches the server, so a failing call leaves no
        // half-filled element behind. With failAtPoint = 3, points 1 and 2 are stored and the
        // third call throws. The count is 1 at the first call, so a failAtPoint of 0 matches none.
        if (failAtPoint == ++m_added) throw std::runtime_error("the element could not be stored");
        comrt::ComPtr<IDispenseElement> e;
        telvaroCheck(m_shape->AddNewElement(e.put()));
        comrt::ComPtr<IPoint> p;
        telvaroCheck(e->get_Point(p.put()));
        telvaroCheck(p->put_X(toSystem(PAR_LEN_UNIT, x)));
        telvaroCheck(p->put_Y(toSystem(PAR_LEN_UNIT, y)));
        telvaroCheck(e->put_Velocity(toSystem(PAR_VEL_UNIT, velocity)));
        telvaroCheck(e->put_IsLine(isLine ? VARIANT_TRUE : VARIANT_FALSE));
        // Save comes last, after position, velocity and line flag are set, so that the element is
        // saved with its final values.
        telvaroCheck(e->Save());
    }
    // Nothing is redrawn here; the count lets a test tell one rebuild per pattern from none or too
    // many.
    void refreshAll() override { ++rebuilds; }

    // The shape's elements in display units.
    Points points() const
    {
        Points out;
        comrt::ComPtr<ISetEnumeration> elements;
        EXPECT_EQ(m_shape->GetDispenseElements(elements.put()), S_OK);
        // A failed EXPECT does not leave the function, so a null enumeration must be caught here
        // before it is used. The caller then gets an empty list.
        if (!elements) return out;
        int32_t count = 0;
        EXPECT_EQ(elements->get_Count(&count), S_OK);
        // Items are asked for by a zero-based index in a 32-bit integer variant, and the list
        // keeps that order. The expected patterns rely on it, since they compare point by point.
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(elements->Item(*comrt::Variant::i4(i), item.put()), S_OK);
            comrt::ComPtr<IDispenseElement> e;
            // The variant's type is tested before its pointer is read, as pdispVal means something
            // only for VT_DISPATCH. An item that is no dispense element ends the reading, and the
            // points gathered so far are returned, so the size comparison shows the shortfall.
            if (item.vt() != VT_DISPATCH || !item->pdispVal ||
                FAILED(item->pdispVal->QueryInterface(IDispenseElement::iid, e.putVoid())))
                return out;
            comrt::ComPtr<IPoint> p;
            EXPECT_EQ(e->get_Point(p.put()), S_OK);
            double x = 0, y = 0, v = 0;
            VARIANT_BOOL line = VARIANT_FALSE;
            p->get_X(&x);
            p->get_Y(&y);
            e->get_Velocity(&v);
            e->get_IsLine(&line);
            // Converting back to display units lets a test compare with the very numbers it gave
            // the generator. The flag is compared with VARIANT_FALSE because a true VARIANT_BOOL
            // is -1, not 1.
            out.push_back({toDisplay(PAR_LEN_UNIT, x), toDisplay(PAR_LEN_UNIT, y), toDisplay(PAR_VEL_UNIT, v),
                           line != VARIANT_FALSE});
        }
        return out;
    }

    int rebuilds = 0;
    int failAtPoint = 0;  // 1-based; 0 never

private:
    // Throws instead of using EXPECT, since it also runs inside a generator's call to the sink,
    // where the failure has to stop the pattern. Success codes other than S_OK pass.
    static void telvaroCheck(HRESULT hr)
    {
        if (FAILED(hr)) throw std::runtime_error("server call failed");
    }
    static double toSystem(Units u, double v)
    {
        double out = 0;
        telvaroCheck(telvaro::unitConverter().GUI2System(u, v, &out));
        return out;
    }
    static double toDisplay(Units u, double v)
    {
        double out = 0;
        telvaroCheck(telvaro::unitConverter().System2GUI(u, v, &out));
        return out;
    }

    comrt::ComPtr<IDispenseShape> m_shape;
    bool m_lines;
    // Counts the calls to addShapeElement, the failing one included, over the sink's whole life.
    // Two generators run on one sink therefore share the count.
    int m_added = 0;
};

::testing::AssertionResult samePoints(const Points& actual, const Points& expected)
{
    // The sizes are compared first because the loop below indexes both lists with the same i.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " points, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        const ShapePoint& a = actual[i];
        const ShapePoint& e = expected[i];
        // Coordinates and velocities have been through two unit conversions and the generator's
        // own arithmetic, so they are compared within 1e-9. The line flag has to match exactly.
        if (std::fabs(a.x - e.x) > 1e-9 || std::fabs(a.y - e.y) > 1e-9 || std::fabs(a.velocity - e.velocity) > 1e-9 ||
            a.isLine != e.isLine)
            return ::testing::AssertionFailure() << "point " << i + 1 << " is (" << a.x << ", " << a.y << ") v "
                                                 << a.velocity << (a.isLine ? " joined" : " end") << ", expected ("
                                                 << e.x << ", " << e.y << ") v " << e.velocity
                                                 << (e.isLine ? " joined" : " end");
    }
    return ::testing::AssertionSuccess();
}

// A polyline at velocity v: every point joined but the last (velocity 0).
Points polyline(std::initializer_list<std::pair<double, double>> xy, double v)
{
    Points out;
    for (const auto& [x, y] : xy) out.push_back({x, y, v, true});
    // The list must not be empty, as back() needs an element. For example, {{-3, -3}, {3, -3}} at
    // velocity 7 gives (-3, -3) with 7, joined, and (3, -3) with 0, not joined.
    out.back().velocity = 0;
    out.back().isLine = false;
    return out;
}

// Separate dots: velocity 0 and no joining line on any of them, which is also what the dot kinds
// are expected to store.
Points dots(std::initializer_list<std::pair<double, double>> xy)
{
    Points out;
    for (const auto& [x, y] : xy) out.push_back({x, y, 0, false});
    return out;
}

// Puts one stroke after another. Each stroke keeps its own unjoined last point, so the X of two
// polylines is four points with a break after the second, not one line through all four.
Points operator+(Points a, const Points& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test a log pane of its own and known values for the process-wide settings the
// generators depend on: the fish bone's orientation and the default locale. The base class is set
// up first and torn down last, so the server is there throughout.
class DispenseSetAcceptanceGenerators : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        // The call returns the pane that was in use, which TearDown puts back. This must happen
        // before the fixture is destroyed, because m_log is a member and the global pointer would
        // otherwise outlive it.
        m_savedLog = telvaro::setLogPane(&m_log);
        // Tests change this global, and the table of patterns ends with a vertical fish bone, so
        // each test starts again from horizontal.
        g_FishboneHorizontal = true;
        QLocale::setDefault(QLocale::c());  // the circle's log lines read alike everywhere
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        telvaro::setLogPane(m_savedLog);
        TelvaroServerTest::TearDown();
    }

    static comrt::ComPtr<IDispenseShape> newShape()
    {
        comrt::ComPtr<IDispenseShape> shape;
        EXPECT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()), S_OK);
        return shape;
    }

    // Runs a kind on a new server shape; the shape's points after it.
    Points run(int32_t kind, std::vector<double>& values, bool lines = true, int* rebuilds = nullptr)
    {
        // A fresh shape for each run means that the returned points come from this one pattern.
        // The vector is passed on by reference without a copy, so the caller sees what the
        // generator writes into it.
        ServerShapeSink sink(newShape(), lines);
        dispense::generateShape(sink, kind, values);
        if (rebuilds) *rebuilds = sink.rebuilds;
        return sink.points();
    }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_log.rowCount(); ++i) {
            // Each line is expected at level 1, so reading the log also checks its level. The
            // result covers all lines since the test began; a test with several runs has to
            // subtract the earlier ones.
            EXPECT_EQ(m_log.level(i), 1);
            out.push_back(m_log.text(i));
        }
        return out;
    }

    // The pane is built with a source that yields a null log object, so the lines are read from
    // the pane itself, through rowCount, level and text.
    telvaro::LogPane m_log{[] { return comrt::ComPtr<ILog>(); }};
    telvaro::LogPane* m_savedLog = nullptr;
};

// Catches a generator that places, orders, joins or times its points otherwise than its
// pattern, or rebuilds a wrong number of times.
TEST_F(DispenseSetAcceptanceGenerators, EveryKindMakesItsPatternOnTheServersShape)
{
    // The two velocities differ so that a pattern which swaps them fails. In the expected fish
    // bone each joined point carries the velocity of the segment leaving it: (1, 0) has d when a
    // diagonal follows and v when the trunk follows.
    const double v = 7;  // velocity
    const double d = 3;  // diagonal velocity
    struct Row {
        const char* name;
        int32_t kind;
        std::vector<double> values;
        bool fishboneHorizontal;
        Points expected;
        int rebuilds;
    };
    // Shapes are centred on (0, 0) with Y growing downwards, so the upper-left corner of a 6 x 4
    // shape is (-3, -2). Matrix values are width, height, rows, columns: {6, 4, 3, 4} gives steps
    // of 6 / 3 = 2 across and 4 / 2 = 2 down. Counts of 1.5 and 2.5 both round to 2 and leave the
    // four corners. The spiral of 3 turns grows by 6 / (2 * 3) = 1 per turn on each side. The
    // flag's horizontal piece starts 0.4 from the centre and is 1 long, ending at 1.4.
    const std::vector<Row> rows = {
        {"user defined: the centre", dispense::kShapeUserDefined, {}, true, dots({{0, 0}}), 1},
        {"matrix 1 x 1: the upper-left corner", dispense::kShapeMatrix, {4, 2, 1, 1}, true, dots({{-2, -1}}), 1},
        {"matrix 3 x 4: row by row from the top", dispense::kShapeMatrix, {6, 4, 3, 4}, true,
         dots({{-3, -2}, {-1, -2}, {1, -2}, {3, -2}, {-3, 0}, {-1, 0}, {1, 0}, {3, 0}, {-3, 2}, {-1, 2}, {1, 2}, {3, 2}}), 1},
        {"matrix counts rounded halves to even", dispense::kShapeMatrix, {6, 4, 1.5, 2.5}, true,
         dots({{-3, -2}, {3, -2}, {-3, 2}, {3, 2}}), 1},
        {"dot perimeter 3 x 4: the inner dots of the middle row left out", dispense::kShapeDotPerimeter, {6, 4, 3, 4}, true,
         dots({{-3, -2}, {-1, -2}, {1, -2}, {3, -2}, {-3, 0}, {3, 0}, {-3, 2}, {-1, 2}, {1, 2}, {3, 2}}), 1},
        {"dot perimeter 2 rows: every dot on the border", dispense::kShapeDotPerimeter, {2, 2, 2, 3}, true,
         dots({{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}}), 1},
        {"perimeter: round from the upper-left corner, the gap short of the start", dispense::kShapePerimeter,
         {6, 4, 0.5, v}, true, polyline({{-3, -2}, {3, -2}, {3, 2}, {-3, 2}, {-3, -1.5}}, v), 1},
        {"spiral 6 x 6, 3 turns", dispense::kShapeSpiral, {6, 6, 3, v}, true,
         polyline({{0, 0}, {-1, 0}, {-1, 1}, {1, 1}, {1, -1}, {-2, -1}, {-2, 2}, {2, 2}, {2, -2}, {-3, -2}, {-3, 3},
                   {3, 3}, {3, -3}, {-3, -3}}, v), 1},
        {"snake 0 turns: one line along the top", dispense::kShapeSnake, {6, 6, 0, v}, true,
         polyline({{-3, -3}, {3, -3}}, v), 1},
        {"snake 3 turns", dispense::kShapeSnake, {6, 6, 3, v}, true,
         polyline({{-3, -3}, {3, -3}, {3, -1}, {-3, -1}, {-3, 1}, {3, 1}, {3, 3}, {-3, 3}}, v), 1},
        {"X: two separate diagonals", dispense::kShapeX, {6, 4, v}, true,
         polyline({{-3, 2}, {3, -2}}, v) + polyline({{-3, -2}, {3, 2}}, v), 1},
        {"solid X: one line through the centre", dispense::kShapeSolidX, {6, 4, v}, true,
         polyline({{0, 0}, {-3, -2}, {3, 2}, {0, 0}, {3, -2}, {-3, 2}, {0, 0}}, v), 1},
        {"flag: two diagonals and four pieces", dispense::kShapeFlag, {6, 4, 1, 0.5, 0.4, 0.3, v, d}, true,
         polyline({{-3, 2}, {3, -2}}, d) + polyline({{-3, -2}, {3, 2}}, d) + polyline({{0.4, 0}, {1.4, 0}}, v) +
             polyline({{-0.4, 0}, {-1.4, 0}}, v) + polyline({{0, -0.3}, {0, -0.8}}, v) + polyline({{0, 0.3}, {0, 0.8}}, v),
         1},
        {"fish bone horizontal", dispense::kShapeFishbone, {6, 4, 2, v, d}, true,
         Points{{0, 0, v, true}, {1, 0, d, true}, {3, -2, d, true}, {1, 0, d, true}, {3, 2, d, true}, {1, 0, v, true},
                {-1, 0, d, true}, {-3, 2, d, true}, {-1, 0, d, true}, {-3, -2, d, true}, {-1, 0, v, true}, {0, 0, 0, false}},
         1},
        {"fish bone vertical", dispense::kShapeFishbone, {6, 4, 2, v, d}, false,
         Points{{0, 0, v, true}, {0, -1, d, true}, {-3, -2, d, true}, {0, -1, d, true}, {3, -2, d, true}, {0, -1, v, true},
                {0, 1, d, true}, {3, 2, d, true}, {0, 1, d, true}, {-3, 2, d, true}, {0, 1, v, true}, {0, 0, 0, false}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The orientation is not part of the vector; the generator takes it from this global, so
        // it must be set before the run.
        g_FishboneHorizontal = row.fishboneHorizontal;
        std::vector<double> values = row.values;
        // Starts at -1, a count no run can produce, so a value that was never written cannot pass
        // for 0 or 1.
        int rebuilds = -1;
        EXPECT_TRUE(samePoints(run(row.kind, values, true, &rebuilds), row.expected));
        EXPECT_EQ(rebuilds, row.rebuilds);
        EXPECT_EQ(values, row.values) << "only the Kiss writes into the vector";
    }
}

// Catches a spiral whose point count does not follow its turns (4N + 2), or one made for
// fewer than one turn; whole counts are rounded halves to even.
TEST_F(DispenseSetAcceptanceGenerators, SpiralMakesFourPointsPerTurnAndTwoMore)
{
    // With halves rounded to even, 2.5 turns become 2 and give 4 * 2 + 2 = 10 points, while 3.5
    // become 4 and give 18. A value of 0.4 rounds to 0, which is less than one turn and gives
    // nothing, not the 2 points the formula would yield.
    const std::vector<std::pair<double, size_t>> turns = {{1, 6}, {2, 10}, {5, 22}, {2.5, 10}, {3.5, 18}, {0, 0},
                                                          {-2, 0}, {0.4, 0}};
    for (const auto& [n, count] : turns) {
        SCOPED_TRACE("turns " + std::to_string(n));
        std::vector<double> values = {6, 6, n, 10};
        int rebuilds = -1;
        EXPECT_EQ(run(dispense::kShapeSpiral, values, true, &rebuilds).size(), count);
        // A spiral that makes no points must not rebuild either.
        EXPECT_EQ(rebuilds, count ? 1 : 0);
    }
}

// Catches refused parameters that still make points or rebuild: negative matrix steps,
// negative snake turns, zero Kiss sizes, negative circle segments, vectors too short, and
// counts beyond any sensible pattern.
TEST_F(DispenseSetAcceptanceGenerators, RefusedParametersMakeNothing)
{
    struct Row {
        const char* name;
        int32_t kind;
        std::vector<double> values;
    };
    // Each vector has one fault, so a row fails for the reason in its name. The last rows are
    // about size: 3e10 columns do not fit a 32-bit integer, a million turns would be 4,000,002
    // points, and 100,000 Kiss patterns of 14 points would be 1,400,000.
    const std::vector<Row> rows = {
        {"matrix with a negative width", dispense::kShapeMatrix, {-6, 4, 3, 4}},
        {"matrix with no columns", dispense::kShapeMatrix, {6, 4, 3, 0}},
        {"dot perimeter with a negative height", dispense::kShapeDotPerimeter, {6, -4, 3, 4}},
        {"snake with negative turns", dispense::kShapeSnake, {6, 6, -1, 10}},
        {"kiss with a zero side", dispense::kShapeKiss, {6, 4, 3, 2, 0, 1.6, 0.3, 1, 10, 10}},
        {"kiss without patterns", dispense::kShapeKiss, {6, 4, 3, 2, 2.4, 1.6, 0.3, 0, 10, 10}},
        {"circle with negative segments", dispense::kShapeCircle, {0, 0, 4, -3, 0.1, 10}},
        {"perimeter with a short vector", dispense::kShapePerimeter, {6, 4, 0.5}},
        {"matrix beyond the 32-bit range", dispense::kShapeMatrix, {6, 4, 3e10, 4}},
        {"spiral of a million turns", dispense::kShapeSpiral, {6, 6, 1e6, 10}},
        {"kiss of a hundred thousand patterns", dispense::kShapeKiss, {6, 4, 3, 2, 2.4, 1.6, 0.3, 1e5, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> values = row.values;
        int rebuilds = -1;
        EXPECT_TRUE(run(row.kind, values, true, &rebuilds).empty());
        EXPECT_EQ(rebuilds, 0);
        // A refusal must come before the vector is touched. This matters for the Kiss, which
        // halves its sizes in place while it draws.
        EXPECT_EQ(values, row.values);
    }
}

// Catches a border of dots refused for the dots of the whole grid inside it, and a pattern
// past the point limit that is planned in part.
TEST(DispenseShapePlans, ThePointLimitCountsTheDotsAPatternMakes)
{
    // These rows look at the plan alone, with no server shape behind it, so large patterns can be
    // counted without storing a single element.
    struct Row {
        const char* name;
        int32_t kind;
        std::vector<double> values;
        size_t points;
        int32_t rebuilds;
    };
    // A border of 1000 x 1000 has two full rows and two dots in each of the 998 others: 2000 +
    // 1996 = 3996. At 30000 x 30000 the same sum is 119,996, which is refused, while 100,000 dots
    // in one row are accepted. The matrix without rows is not refused: it makes 0 dots but still
    // asks for one rebuild, unlike the rows past the limit with 0 and 0.
    const std::vector<Row> rows = {
        {"dot perimeter of 1000 x 1000: its border only", dispense::kShapeDotPerimeter, {10, 10, 1000, 1000}, 3996, 1},
        {"dot perimeter of 1 x 100000: one row", dispense::kShapeDotPerimeter, {10, 10, 1, 100000}, 100000, 1},
        {"dot perimeter of 30000 x 30000: past the limit", dispense::kShapeDotPerimeter, {10, 10, 30000, 30000}, 0, 0},
        {"matrix of 1000 x 1000: past the limit", dispense::kShapeMatrix, {10, 10, 1000, 1000}, 0, 0},
        {"matrix of no rows on a flat die: no dot, however many columns", dispense::kShapeMatrix, {10, 0, 0, 2e9}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> values = row.values;
        const dispense::ShapePlan plan = dispense::planShape(row.kind, values, false, true);
        EXPECT_EQ(plan.points().size(), row.points);
        EXPECT_EQ(plan.rebuilds(), row.rebuilds);
    }

    // The inner rows of the border keep their two ends, at the grid's outer columns.
    std::vector<double> values = {10, 10, 1000, 1000};
    const Points points = dispense::planShape(dispense::kShapeDotPerimeter, values, false, true).points();
    // The fixed indexes below need the full list, so a wrong size ends the test here.
    ASSERT_EQ(points.size(), 3996u);
    // 1000 rows over a height of 10 have 999 gaps between them. The first row fills indexes 0 to
    // 999, so 1000 and 1001 are the left and right ends of the second row, one step below the top
    // at -5.
    const double step = 10.0 / 999;
    EXPECT_NEAR(points[999].x, 5, 1e-9);
    EXPECT_NEAR(points[1000].x, -5, 1e-9);
    EXPECT_NEAR(points[1000].y, -5 + step, 1e-9);
    EXPECT_NEAR(points[1001].x, 5, 1e-9);
    EXPECT_NEAR(points[1001].y, -5 + step, 1e-9);
    EXPECT_NEAR(points.back().y, 5, 1e-9);
}

// Catches line patterns made on a shape that takes dots only.
TEST_F(DispenseSetAcceptanceGenerators, LineKindsAddNothingWithoutLines)
{
    // One vector per line kind, in the order of the kind numbers from perimeter to circle, because
    // the loop finds it by its distance from the perimeter. A kind added in that range needs its
    // vector at the same place.
    const std::vector<std::vector<double>> vectors = {
        {6, 4, 0.3, 10}, {6, 4, 3, 10}, {6, 4, 3, 10}, {6, 4, 10}, {6, 4, 10},
        {6, 4, 3, 2, 2.4, 1.6, 0.3, 2, 10, 10}, {6, 4, 1, 1, 0.5, 0.5, 10, 10}, {6, 4, 3, 10, 10},
        {0, 0, 4, 12, 0.1, 10}};
    for (int32_t kind = dispense::kShapePerimeter; kind <= dispense::kShapeCircle; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        std::vector<double> values = vectors[size_t(kind - dispense::kShapePerimeter)];
        // The run with lines gets its own copy because the Kiss leaves its pattern count at 0.
        // Given that vector, the run without lines would come out empty for the wrong reason.
        std::vector<double> lines = values;
        ASSERT_FALSE(run(kind, lines, true).empty()) << "precondition: the vector makes a pattern with lines";
        int rebuilds = -1;
        EXPECT_TRUE(run(kind, values, false, &rebuilds).empty());
        EXPECT_EQ(rebuilds, 0);
    }
    // The 12 segments of the circle log two lengths and 13 points, which makes 15. The circle run
    // without lines must add nothing to that.
    EXPECT_EQ(logLines().size(), 15u) << "only the circle with lines logs";
    std::vector<double> dotsOnly = {6, 4, 2, 2};
    EXPECT_EQ(run(dispense::kShapeMatrix, dotsOnly, false).size(), 4u) << "dot kinds are made without lines";
}

// Catches a Kiss that does not nest its patterns at half the size, does not leave the
// caller's vector halved with a count of 0, or rebuilds other than once per pattern.
TEST_F(DispenseSetAcceptanceGenerators, KissNestsEachPatternAtHalfTheSize)
{
    const double v = 7, d = 3;
    std::vector<double> values = {8, 6, 4, 2.4, 3.2, 2, 0.4, 2, v, d};
    // Builds one expected pattern from half sizes, going round from the right end of the gap in
    // the top edge to its left end. Straight pieces leave their point at v and slanted ones at d.
    // The last point has velocity 0 and is not joined, so the gap stays open.
    auto outline = [&](double a, double b, double c, double dd, double e, double f, double g) {
        Points out{{g, -dd, v, true},  {e, -dd, d, true},  {a, -b, d, true},   {c, -f, v, true},  {c, f, d, true},
                   {a, b, d, true},    {e, dd, v, true},   {-e, dd, d, true},  {-a, b, d, true},  {-c, f, v, true},
                   {-c, -f, d, true},  {-a, -b, d, true},  {-e, -dd, v, true}, {-g, -dd, 0, false}};
        return out;
    };
    int rebuilds = 0;
    const Points points = run(dispense::kShapeKiss, values, true, &rebuilds);
    EXPECT_EQ(points.size(), 28u);
    // The sizes are halved before each pattern and used as distances from the centre. The width of
    // 8 gives points at 4 and then at 2, and the gap of 0.4 gives 0.2 and then 0.1. Two patterns
    // of 14 points make the 28.
    EXPECT_TRUE(samePoints(points, outline(4, 3, 2, 1.2, 1.6, 1, 0.2) + outline(2, 1.5, 1, 0.6, 0.8, 0.5, 0.1)));
    EXPECT_EQ(rebuilds, 2);
    // The vector is left with the sizes of the last pattern, a quarter of the given ones after two
    // halvings, and with the count run down from 2 to 0. The two velocities are not changed.
    EXPECT_EQ(values, (std::vector<double>{2, 1.5, 1, 0.6, 0.8, 0.5, 0.1, 0, v, d}));
}

// Catches a circle with the wrong number of points, step, direction, closing point or log.
TEST_F(DispenseSetAcceptanceGenerators, CircleRunsItsChordsAndLogsThem)
{
    const double v = 5;
    // The arguments of atan2 are swapped on purpose: the angle is 0 along positive Y, where the
    // circle starts, and grows towards positive X. A point 2 to the right of the centre gives
    // atan2(2, 0), or 90 degrees. Negative results are moved into the range up to 360.
    auto angleOf = [](const ShapePoint& p, double cx, double cy) {
        double a = std::atan2(p.x - cx, p.y - cy) * 180 / std::numbers::pi;
        return a < 0 ? a + 360 : a;
    };

    // 12 segments round a centre at (1, -1), diameter 4, gap 0.5.
    std::vector<double> values = {1, -1, 4, 12, 0.5, v};
    int rebuilds = 0;
    Points points = run(dispense::kShapeCircle, values, true, &rebuilds);
    ASSERT_EQ(points.size(), 13u);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_NEAR(points[0].x, 1, 1e-9);
    EXPECT_NEAR(points[0].y, 1, 1e-9) << "the start lies straight below the centre";
    // The start is checked above and the end point below. The end is cut short by the gap and lies
    // on a chord, so its distance from the centre is not the radius.
    for (size_t k = 1; k < 12; ++k) {
        EXPECT_NEAR(angleOf(points[k], 1, -1), 30.0 * double(k), 1e-6) << "point " << k + 1;
        EXPECT_NEAR(std::hypot(points[k].x - 1, points[k].y + 1), 2, 1e-9);
    }
    EXPECT_GT(points[1].x, 1) << "the circle runs towards positive X first";
    for (size_t k = 0; k < 12; ++k) EXPECT_TRUE(points[k].isLine && points[k].velocity == v) << "point " << k + 1;
    EXPECT_FALSE(points[12].isLine);
    // Unlike the polylines, whose last point has velocity 0, the circle's end point keeps the
    // velocity.
    EXPECT_EQ(points[12].velocity, v);
    // The segment length is the circumference taken with 3.14, not with the full value of pi:
    // 12.56 / 12 = 1.04667. The logged text below is compared to 15 digits, so a more exact pi
    // would fail.
    const double segment = 2 * 2 * 3.14 / 12;
    const double l = segment - 0.5;
    const ShapePoint& last = points[11];
    // The end point divides the last chord by the gap. With l = 0.54667 the start point weighs
    // 0.522 and the last point 0.478. That last point, at 330 degrees, is 1 left of the centre, so
    // the end lands at x = 1 - 0.478 = 0.522.
    EXPECT_NEAR(points[12].x, 1 + (l * 0 + 0.5 * (last.x - 1)) / segment, 1e-9);
    EXPECT_NEAR(points[12].y, -1 + (l * 2 + 0.5 * (last.y + 1)) / segment, 1e-9) << "the gap is left before the start";
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 15u) << "two lengths and one line per point";
    EXPECT_EQ(log[0], QString::number(segment, 'g', 15).toStdString());
    EXPECT_EQ(log[1], QString::number(segment - 0.5, 'g', 15).toStdString());
    EXPECT_EQ(log[2], "20") << "R cos 0 followed by R sin 0";

    // 7 segments: a step of 51 degrees (360 / 7 rounded); the last chord spans the rest.
    values = {0, 0, 4, 7, 0, v};
    points = run(dispense::kShapeCircle, values);
    ASSERT_EQ(points.size(), 8u);
    // Six whole steps reach 306 degrees, which leaves 54 for the closing chord.
    for (size_t k = 1; k < 7; ++k) EXPECT_NEAR(angleOf(points[k], 0, 0), 51.0 * double(k), 1e-6);
    EXPECT_NEAR(points[7].x, points[0].x, 1e-9) << "a gap of 0 closes the circle";
    EXPECT_NEAR(points[7].y, points[0].y, 1e-9);

    // 0 segments: only the two log lines; nothing drawn, no rebuild.
    const size_t logged = logLines().size();
    values = {0, 0, 4, 0, 0.1, v};
    rebuilds = -1;
    EXPECT_TRUE(run(dispense::kShapeCircle, values, true, &rebuilds).empty());
    EXPECT_EQ(rebuilds, 0);
    ASSERT_EQ(logLines().size(), logged + 2);
    // With no segments the length is logged as 0, and the second line is that length less the gap:
    // 0 - 0.1.
    EXPECT_EQ(logLines()[logged], "0");
    EXPECT_EQ(logLines()[logged + 1], "-0.1");

    // A diameter of 0 with a gap: N points at the centre, then it stops before the end point.
    values = {0, 0, 0, 4, 0.1, v};
    rebuilds = -1;
    points = run(dispense::kShapeCircle, values, true, &rebuilds);
    // Here the points stay in the shape although no rebuild follows, so a rebuild count of 0 does
    // not mean that nothing was stored.
    EXPECT_EQ(points.size(), 4u);
    EXPECT_EQ(rebuilds, 0);
}

// Catches a generator that clears the shape, or a failing element store that goes on
// adding or rebuilds.
TEST_F(DispenseSetAcceptanceGenerators, GeneratorsAppendAndStopAtTheFirstFailure)
{
    // Both generators draw on this one sink, so the second finds the first one's points already
    // there and must leave them in front of its own.
    ServerShapeSink sink(newShape(), true);
    std::vector<double> matrix = {2, 2, 2, 2};
    dispense::DrawMatrix(sink, matrix);
    std::vector<double> x = {6, 4, 7};
    dispense::DrawX(sink, x);
    EXPECT_TRUE(samePoints(sink.points(), dots({{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) +
                                              polyline({{-3, 2}, {3, -2}}, 7) + polyline({{-3, -2}, {3, 2}}, 7)));
    EXPECT_EQ(sink.rebuilds, 2);

    ServerShapeSink failing(newShape(), true);
    // The snake of 3 turns would have 8 points. The sink throws at the third, and DrawSnake is
    // called without a try block, so the generator has to deal with the exception itself; one that
    // escaped would fail the test.
    failing.failAtPoint = 3;
    std::vector<double> snake = {6, 6, 3, 10};
    dispense::DrawSnake(failing, snake);
    EXPECT_EQ(failing.points().size(), 2u) << "the points before the failure stay";
    EXPECT_EQ(failing.rebuilds, 0);
}

}  // namespace
