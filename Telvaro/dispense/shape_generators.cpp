#include "dispense/shape_generators.h"

#include "shell/forms.h"
#include "shell/log_pane.h"
#include "shell/numeric_input.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

bool g_FishboneHorizontal = false;

namespace dispense {

namespace {

// Ends a plan where it stands: a vector too short, a count out of range, a division by zero.
struct PlanStop {};
// Drops a plan whole: it grew past kMaxShapePoints.
struct PlanTooLarge {};

// The generators' reading of the vector.
class Entries {
public:
    explicit Entries(const std::vector<double>& values) : m_values(values) {}
    double operator[](size_t i) const
    {
        if (i >= m_values.size()) throw PlanStop{};
        return m_values[i];
    }
    // A whole entry: rounded, halves to even; beyond the 32-bit range the run ends.
    int32_t whole(size_t i) const
    {
        try {
            return telvaro::toLong((*this)[i]);
        } catch (const telvaro::RuntimeError&) {
            throw PlanStop{};
        }
    }

private:
    const std::vector<double>& m_values;
};

double divide(double a, double b)
{
    if (b == 0) throw PlanStop{};
    return a / b;
}

class Planner {
public:
    explicit Planner(ShapePlan& plan) : m_plan(plan) {}

    void point(double x, double y, double velocity, bool isLine)
    {
        if (++m_points > kMaxShapePoints) throw PlanTooLarge{};
        m_plan.steps.push_back({ShapeStep::Op::AddPoint, {x, y, velocity, isLine}, {}});
    }
    // A polyline: every point joined at its velocity but the last, which is a plain end.
    void line(const std::vector<ShapePoint>& points)
    {
        for (size_t i = 0; i < points.size(); ++i) {
            const bool last = i + 1 == points.size();
            point(points[i].x, points[i].y, last ? 0 : points[i].velocity, !last);
        }
    }
    void rebuild() { m_plan.steps.push_back({ShapeStep::Op::Rebuild, {}, {}}); }
    void clearCurrentDot() { m_plan.steps.push_back({ShapeStep::Op::ClearCurrentDot, {}, {}}); }
    void log(const std::string& text) { m_plan.steps.push_back({ShapeStep::Op::Log, {}, text}); }

private:
    ShapePlan& m_plan;
    int32_t m_points = 0;
};

// A number in the log: up to 15 significant digits with the locale's decimal separator.
std::string generatorNumberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) text = text.toUpper();
    return text.replace(QLatin1Char('.'), telvaro::decimalSeparator()).toStdString();
}

void planUserDefined(Planner& p)
{
    p.point(0, 0, 0, false);
    p.rebuild();
}

// Kinds 1 and 2: a grid of lone dots, rows from the top, each from left to right. The border
// pattern visits only the first and last dot of an inner row, so its cost follows the dots
// it makes.
void planDots(Planner& p, const Entries& v, bool borderOnly)
{
    const double a = v[0];
    const double b = v[1];
    const int32_t rows = v.whole(2);
    const int32_t cols = v.whole(3);
    const double stepX = cols == 1 ? 0 : a / (cols - 1);
    const double stepY = rows == 1 ? 0 : b / (rows - 1);
    if (stepX < 0 || stepY < 0) return;
    const int64_t r = std::max(rows, 0);
    const int64_t c = std::max(cols, 0);
    const int64_t made = !borderOnly || r <= 2 || c <= 2 ? r * c : 2 * c + 2 * (r - 2);
    if (made > kMaxShapePoints) throw PlanTooLarge{};
    // Every row runs the same columns, each X grown step by step from the left edge (none
    // without rows: a count of columns alone makes no dot).
    std::vector<double> xs(r > 0 ? static_cast<size_t>(c) : 0);
    double x = -a / 2;
    for (double& column : xs) {
        column = x;
        x += stepX;
    }
    double y = -b / 2;
    for (int64_t row = 1; row <= r; ++row) {
        if (!borderOnly || row == 1 || row == r) {
            for (const double column : xs) p.point(column, y, 0, false);
        } else if (c > 0) {
            p.point(xs.front(), y, 0, false);
            if (c > 1) p.point(xs.back(), y, 0, false);
        }
        y += stepY;
    }
    p.clearCurrentDot();
    p.rebuild();
}

void planPerimeter(Planner& p, const Entries& v)
{
    const double w = v[0] / 2;
    const double h = v[1] / 2;
    const double g = v[2];
    const double vel = v[3];
    p.line({{-w, -h, vel}, {w, -h, vel}, {w, h, vel}, {-w, h, vel}, {-w, g - h, 0}});
    p.rebuild();
}

// A square spiral from the centre: left, down, right, up, each pair of sides a step longer.
void planSpiral(Planner& p, const Entries& v)
{
    const double a = v[0];
    const double b = v[1];
    const int32_t turns = v.whole(2);
    const double vel = v[3];
    if (turns <= 0) return;
    const int64_t count = 4 * int64_t(turns) + 2;
    if (count > kMaxShapePoints) throw PlanTooLarge{};
    const double sx = a / (2.0 * turns);
    const double sy = b / (2.0 * turns);
    double dx = sx;
    double dy = sy;
    double x = 0;
    double y = 0;
    for (int64_t i = 1; i <= count; ++i) {
        const bool last = i == count;
        p.point(x, y, last ? 0 : vel, !last);
        if (i % 2 == 1) {
            x = x >= 0 ? x - dx : x + dx;
            if (dx < a) dx += sx;
        } else {
            y = y > 0 ? y - dy : y + dy;
            if (dy < b) dy += sy;
        }
    }
    p.rebuild();
}

// Passes across from the upper-left corner, swapping sides, joined by steps down.
void planSnake(Planner& p, const Entries& v)
{
    const double a = v[0];
    const double b = v[1];
    const int32_t turns = v.whole(2);
    const double vel = v[3];
    if (turns < 0) return;
    const int64_t count = 2 * int64_t(turns) + 2;
    if (count > kMaxShapePoints) throw PlanTooLarge{};
    const double step = turns == 0 ? 0 : b / turns;
    double x = -a / 2;
    double y = -b / 2;
    for (int64_t i = 1; i <= count; ++i) {
        const bool last = i == count;
        p.point(x, y, last ? 0 : vel, !last);
        if (i % 2 == 1)
            x = x >= 0 ? x - a : x + a;
        else
            y += step;
    }
    p.rebuild();
}

void planX(Planner& p, const Entries& v)
{
    const double w = v[0] / 2;
    const double h = v[1] / 2;
    const double vel = v[2];
    p.line({{-w, h, vel}, {w, -h, 0}});
    p.line({{-w, -h, vel}, {w, h, 0}});
    p.rebuild();
}

void planSolidX(Planner& p, const Entries& v)
{
    const double w = v[0] / 2;
    const double h = v[1] / 2;
    const double vel = v[2];
    p.line({{0, 0, vel}, {-w, -h, vel}, {w, h, vel}, {0, 0, vel}, {w, -h, vel}, {-w, h, vel}, {0, 0, 0}});
    p.rebuild();
}

// One outline with spikes to the corners, then the next pattern at half the size inside it;
// the vector carries the halved sizes and the remaining count to the nested run.
void planKiss(Planner& p, std::vector<double>& values)
{
    const Entries v(values);
    const double a = v[0] / 2, b = v[1] / 2, c = v[2] / 2, d = v[3] / 2;
    const double e = v[4] / 2, f = v[5] / 2, g = v[6] / 2;
    const int32_t patterns = v.whole(7);
    const double vel = v[8];
    const double diag = v[9];
    if (a == 0 || b == 0 || c == 0 || d == 0 || e == 0 || f == 0 || g == 0 || patterns <= 0) return;
    if (int64_t(patterns) * 14 > kMaxShapePoints) throw PlanTooLarge{};
    p.line({{g, -d, vel}, {e, -d, diag}, {a, -b, diag}, {c, -f, vel}, {c, f, diag}, {a, b, diag},
            {e, d, vel}, {-e, d, diag}, {-a, b, diag}, {-c, f, vel}, {-c, -f, diag}, {-a, -b, diag},
            {-e, -d, vel}, {-g, -d, 0}});
    const double halves[] = {a, b, c, d, e, f, g};
    for (size_t i = 0; i < 7; ++i) values[i] = halves[i];
    values[7] = patterns - 1;
    planKiss(p, values);
    p.rebuild();
}

void planFlag(Planner& p, const Entries& v)
{
    const double w = v[0] / 2;
    const double h = v[1] / 2;
    const double pl = v[2];
    const double ql = v[3];
    const double dx = v[4];
    const double dy = v[5];
    const double vel = v[6];
    const double diag = v[7];
    p.line({{-w, h, diag}, {w, -h, 0}});
    p.line({{-w, -h, diag}, {w, h, 0}});
    p.line({{dx, 0, vel}, {dx + pl, 0, 0}});
    p.line({{-dx, 0, vel}, {-dx - pl, 0, 0}});
    p.line({{0, -dy, vel}, {0, -dy - ql, 0}});
    p.line({{0, dy, vel}, {0, dy + ql, 0}});
    p.rebuild();
}

// A trunk through the centre with two fins out to the corners at each end.
void planFishbone(Planner& p, const Entries& v, bool horizontal)
{
    const double w = v[0] / 2;
    const double h = v[1] / 2;
    const double t = v[2] / 2;
    const double vel = v[3];
    const double diag = v[4];
    if (horizontal)
        p.line({{0, 0, vel}, {t, 0, diag}, {w, -h, diag}, {t, 0, diag}, {w, h, diag}, {t, 0, vel},
                {-t, 0, diag}, {-w, h, diag}, {-t, 0, diag}, {-w, -h, diag}, {-t, 0, vel}, {0, 0, 0}});
    else
        p.line({{0, 0, vel}, {0, -t, diag}, {-w, -h, diag}, {0, -t, diag}, {w, -h, diag}, {0, -t, vel},
                {0, t, diag}, {w, h, diag}, {0, t, diag}, {-w, h, diag}, {0, t, vel}, {0, 0, 0}});
    p.rebuild();
}

// N chords round the circle from straight below the centre towards positive X; the last one
// stops the gap short of the start.
void planCircle(Planner& p, const Entries& v)
{
    const double cx = v[0];
    const double cy = v[1];
    const double r = v[2] / 2;
    const int32_t n = v.whole(3);
    const double gap = v[4];
    const double vel = v[5];
    const double circumference = 2 * r * 3.14;
    if (n < 0) return;
    if (int64_t(n) + 1 > kMaxShapePoints) throw PlanTooLarge{};
    const double segment = n != 0 ? circumference / n : 0;
    p.log(generatorNumberText(segment));
    p.log(generatorNumberText(segment - gap));
    const double step = telvaro::roundHalfEven(divide(360.0, n));
    auto offset = [r](double degrees) {
        const double rad = degrees * std::numbers::pi / 180.0;
        return std::pair{r * std::sin(rad), r * std::cos(rad)};
    };
    double angle = 0;
    const auto start = offset(angle);
    p.point(cx + start.first, cy + start.second, vel, true);
    p.log(generatorNumberText(start.second) + generatorNumberText(start.first));
    std::pair<double, double> previous{0, 0};
    for (int32_t k = 1; k <= n; ++k) {
        angle += step;
        if (k < n) {
            previous = offset(angle);
            p.point(cx + previous.first, cy + previous.second, vel, true);
            p.log(generatorNumberText(previous.second) + generatorNumberText(previous.first));
        } else {
            const double l = segment - gap;
            const double ex = divide(l * start.first + gap * previous.first, l + gap);
            const double ey = divide(l * start.second + gap * previous.second, l + gap);
            p.point(cx + ex, cy + ey, vel, false);
            p.log(generatorNumberText(ex) + generatorNumberText(ey));
        }
    }
    p.rebuild();
}

}  // namespace

bool isLineKind(int32_t kind)
{
    return kind >= kShapePerimeter && kind <= kShapeCircle;
}

std::vector<ShapePoint> ShapePlan::points() const
{
    std::vector<ShapePoint> out;
    for (const auto& s : steps)
        if (s.op == ShapeStep::Op::AddPoint) out.push_back(s.point);
    return out;
}

std::vector<std::string> ShapePlan::logLines() const
{
    std::vector<std::string> out;
    for (const auto& s : steps)
        if (s.op == ShapeStep::Op::Log) out.push_back(s.text);
    return out;
}

int32_t ShapePlan::rebuilds() const
{
    int32_t n = 0;
    for (const auto& s : steps) n += s.op == ShapeStep::Op::Rebuild;
    return n;
}

void ShapeGeneratorSink::addLogMessage(const std::string& text)
{
    telvaro::AddLogMessage(text, 1);
}

ShapePlan planShape(int32_t kind, std::vector<double>& values, bool linesAllowed, bool fishboneHorizontal)
{
    ShapePlan plan;
    if (kind < 0 || kind >= kShapeKindCount || (isLineKind(kind) && !linesAllowed)) return plan;
    Planner p(plan);
    const Entries v(values);
    // Kiss writes the halved sizes into the vector as it goes; a refused plan leaves it whole.
    std::vector<double> kissValues = values;
    try {
        switch (kind) {
        case kShapeUserDefined: planUserDefined(p); break;
        case kShapeMatrix: planDots(p, v, false); break;
        case kShapeDotPerimeter: planDots(p, v, true); break;
        case kShapePerimeter: planPerimeter(p, v); break;
        case kShapeSpiral: planSpiral(p, v); break;
        case kShapeSnake: planSnake(p, v); break;
        case kShapeX: planX(p, v); break;
        case kShapeSolidX: planSolidX(p, v); break;
        case kShapeKiss:
            planKiss(p, kissValues);
            values = kissValues;
            break;
        case kShapeFlag: planFlag(p, v); break;
        case kShapeFishbone: planFishbone(p, v, fishboneHorizontal); break;
        case kShapeCircle: planCircle(p, v); break;
        }
    } catch (const PlanStop&) {
        // Steps planned before the stop stand (the circle's log lines).
    } catch (const PlanTooLarge&) {
        plan.steps.clear();
    }
    return plan;
}

bool runShapePlan(const ShapePlan& plan, ShapeGeneratorSink& area)
{
    try {
        for (const auto& s : plan.steps) {
            switch (s.op) {
            case ShapeStep::Op::AddPoint: area.addShapeElement(s.point.x, s.point.y, s.point.velocity, s.point.isLine); break;
            case ShapeStep::Op::Rebuild: area.refreshAll(); break;
            case ShapeStep::Op::Log: area.addLogMessage(s.text); break;
            case ShapeStep::Op::ClearCurrentDot: area.clearCurrentDot(); break;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

void generateShape(ShapeGeneratorSink& area, int32_t kind, std::vector<double>& values)
{
    const ShapePlan plan = planShape(kind, values, area.linesAllowed(), g_FishboneHorizontal);
    (void)runShapePlan(plan, area);
}

void DrawUserDefined(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeUserDefined, values); }
void DrawMatrix(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeMatrix, values); }
void DrawDotPerimeter(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeDotPerimeter, values); }
void DrawPerimeter(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapePerimeter, values); }
void DrawSpiral(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeSpiral, values); }
void DrawSnake(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeSnake, values); }
void DrawX(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeX, values); }
void DrawSolidX(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeSolidX, values); }
void DrawKiss(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeKiss, values); }
void DrawFlag(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeFlag, values); }
void DrawFishbone(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeFishbone, values); }
void DrawCircle(ShapeGeneratorSink& area, std::vector<double>& values) { generateShape(area, kShapeCircle, values); }

}  // namespace dispense
