#pragma once
// The twelve generators of ready-made dispense shapes. Each reads the parameter vector of the
// shape parameters panel (lengths in display length units, velocities in display velocity
// units, counts rounded to whole numbers with halves to even) and plans the points of its
// pattern around the die centre, X to the right and Y downwards. A plan is a list of steps:
// points to add in order, rebuilds of the drawing, operator log lines. The drawing area runs a
// plan through its AddShapeElement, one element per point:
//
//   class ctlDispensingDraw : public QObject, public dispense::ShapeGeneratorSink { ... };
//   void ctlDispensingDraw::DrawKiss(std::vector<double>& val) { dispense::DrawKiss(*this, val); }
//
// A refused parameter (a negative matrix step, fewer than one spiral turn, ...) or a vector
// shorter than the generator reads plans nothing: no point and no rebuild. Line kinds (3 to 11)
// plan nothing while lines are not allowed. A generator never clears the shape: its points
// follow the elements already there.

#include <cstdint>
#include <string>
#include <vector>

// The fish bone's orientation, program-wide: true for horizontal. The shape parameters panel
// sets it; DrawFishbone reads it.
extern bool g_FishboneHorizontal;

namespace dispense {

// Shape kinds: the index in the panel's kind list and in the editor's dispatch.
enum ShapeKind : int32_t {
    kShapeUserDefined = 0,
    kShapeMatrix = 1,
    kShapeDotPerimeter = 2,
    kShapePerimeter = 3,
    kShapeSpiral = 4,
    kShapeSnake = 5,
    kShapeX = 6,
    kShapeSolidX = 7,
    kShapeKiss = 8,
    kShapeFlag = 9,
    kShapeFishbone = 10,
    kShapeCircle = 11,
};
inline constexpr int32_t kShapeKindCount = 12;

// Kinds 3 to 11 make lines; they are offered and generated only where lines are allowed.
bool isLineKind(int32_t kind);

// A plan larger than this many points is refused as a whole (an out-of-range count typed in
// the panel would otherwise tie up the program for hours).
inline constexpr int32_t kMaxShapePoints = 100000;

// One point of a pattern: position in display length units from the die centre, velocity in
// display velocity units, and whether it is joined by a line to the next point.
struct ShapePoint {
    double x = 0;
    double y = 0;
    double velocity = 0;
    bool isLine = false;
    bool operator==(const ShapePoint&) const = default;
};

struct ShapeStep {
    enum class Op : uint8_t {
        AddPoint,         // AddShapeElement(point)
        Rebuild,          // RefreshAll(False)
        Log,              // AddLogMessage(text, 1)
        ClearCurrentDot,  // the drawing area's current dot is emptied
    };
    Op op = Op::AddPoint;
    ShapePoint point;
    std::string text;
};

struct ShapePlan {
    std::vector<ShapeStep> steps;

    // The points in order, the log lines in order, the number of rebuilds.
    std::vector<ShapePoint> points() const;
    std::vector<std::string> logLines() const;
    int32_t rebuilds() const;
};

// What a generator needs of the drawing area.
class ShapeGeneratorSink {
public:
    virtual ~ShapeGeneratorSink() = default;
    virtual bool linesAllowed() const = 0;
    // Appends one stored element with its dot and raises OnDotCreate. x and y are display
    // length units from the die centre; the drawing area turns them into a picture point
    // (centre plus LengthToTwips, single precision) as its AddShapeElement takes it. Throws on
    // failure.
    virtual void addShapeElement(double x, double y, double velocity, bool isLine) = 0;
    // RefreshAll(False).
    virtual void refreshAll() = 0;
    // Empties the current dot (the dot patterns do so before their rebuild).
    virtual void clearCurrentDot() {}
    // A line of the operator log at level 1; by default the program's AddLogMessage.
    virtual void addLogMessage(const std::string& text);
};

// The plan of a kind from the vector. The vector is read from index 0; DrawKiss's plan also
// writes into it (the sizes halved once per pattern, the count down to 0), the others only
// read it. A kind outside 0 to 11 plans nothing. fishboneHorizontal: the fish bone's
// orientation.
ShapePlan planShape(int32_t kind, std::vector<double>& values, bool linesAllowed, bool fishboneHorizontal);

// Runs the plan's steps on the sink in order. A failing step ends the run at once and
// silently: points added so far stay, nothing more is done. False when it ended so.
bool runShapePlan(const ShapePlan& plan, ShapeGeneratorSink& area);

// planShape with the sink's linesAllowed and g_FishboneHorizontal, then runShapePlan.
void generateShape(ShapeGeneratorSink& area, int32_t kind, std::vector<double>& values);

// The twelve generators, as the drawing area offers them (generateShape of their kind).
void DrawUserDefined(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawMatrix(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawDotPerimeter(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawPerimeter(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawSpiral(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawSnake(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawX(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawSolidX(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawKiss(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawFlag(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawFishbone(ShapeGeneratorSink& area, std::vector<double>& values);
void DrawCircle(ShapeGeneratorSink& area, std::vector<double>& values);

}  // namespace dispense
