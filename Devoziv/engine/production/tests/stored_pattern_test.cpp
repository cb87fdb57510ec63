// Dispense patterns read back from storage: a pattern edited in a new process is stored as
// the editor's operations say, and a run of line patterns stopped at any step is taken up
// by a new process dispensing every line segment once.

#include "engine/db/dispense.h"
#include "engine/production/tests/stop_test_fixture.h"
#include "engine/testing/child_process.h"
#include "engine/testing/dispense_pattern.h"
#include "engine/testing/engine_db_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace productiontest {
namespace {

using enginetest::PatternElement;

constexpr const char* kPatternIdsVariable = "QUIVRA_PATTERN_CHILD_IDS";

enum class PatternOp { Delete, Position, Connect, Combine, Scale };

// One edit of a stored pattern: the pattern as stored, the operation on the elements at
// indexes a and b of that pattern (Position: a to index b; Scale: to the size (2, 3)), and
// the pattern the operation leaves.
struct PatternRow {
    const char* name;
    std::vector<PatternElement> stored;
    PatternOp op;
    int a, b;
    std::vector<PatternElement> expected;
};

const std::vector<PatternRow>& patternRows()
{
    constexpr bool L = true, D = false;
    static const std::vector<PatternRow> rows = {
        {"deleting the middle of a three-point line leaves two dots",
         {{0, 0, L}, {1, 0, L}, {2, 0, D}}, PatternOp::Delete, 1, 0, {{0, 0, D}, {2, 0, D}}},
        {"moving the end of a line to the end cuts the line into it",
         {{0, 0, L}, {1, 0, D}, {2, 0, D}, {3, 0, D}}, PatternOp::Position, 1, 3,
         {{0, 0, D}, {2, 0, D}, {3, 0, D}, {1, 0, D}}},
        {"connecting the start of B to the end of A joins A to B",
         {{2, 0, L}, {3, 0, D}, {0, 0, L}, {1, 0, D}}, PatternOp::Connect, 0, 3,
         {{0, 0, L}, {1, 0, L}, {2, 0, L}, {3, 0, D}}},
        {"combining a dot with the start of a line cuts the line into that start",
         {{0, 0, D}, {5, 0, L}, {1, 0, L}, {2, 0, D}}, PatternOp::Combine, 0, 2,
         {{0, 0, L}, {2, 0, D}, {5, 0, D}}},
        {"scaling to the size (2, 3) moves every point",
         {{0.5, 0.5, D}, {1, 0, L}, {1, 1, D}}, PatternOp::Scale, 0, 0,
         {{1, 1.5, D}, {2, 0, L}, {2, 3, D}}},
    };
    return rows;
}

std::string describe(const std::vector<PatternElement>& pattern)
{
    std::ostringstream text;
    for (const PatternElement& e : pattern) text << "(" << e.x << ", " << e.y << (e.line ? ") line, " : ") dot, ");
    return text.str();
}

std::vector<PatternElement> readPattern(DispenseShape& shape)
{
    std::vector<PatternElement> pattern;
    for (uint32_t i = 0; i < shape.GetDispenseElements().GetNum(); ++i) {
        const HeldDispenseElement e(shape.GetDispenseElements(), static_cast<int32_t>(i));
        if (!e) {
            ADD_FAILURE() << "element " << i << " cannot be read";
            continue;
        }
        pattern.push_back({e->getPoint()->getX(), e->getPoint()->getY(), e->getIsLine()});
    }
    return pattern;
}

using ServerFinalRepairAcceptanceStoredPattern = engine::test::EngineDbTest;

// Catches: an operation on a pattern read back from storage that changes an element the
// pattern has already let go of (the change is lost with it, or written into freed
// memory): the pattern stored after the edit is not what the operation says.
TEST_F(ServerFinalRepairAcceptanceStoredPattern, EditsInANewProcessAreStoredAsTheOperationsSay)
{
    std::string ids;
    for (const PatternRow& row : patternRows()) {
        DispenseShape* shape = make(new DispenseShape);
        ASSERT_EQ(shape->getSize()->Assign(m_base), 0);
        for (const PatternElement& p : row.stored) {
            DispenseElement* e = shape->AddNewElement();
            ASSERT_NE(e, nullptr);
            e->getPoint()->putX(p.x);
            e->getPoint()->putY(p.y);
            e->putIsLine(p.line);
            e->putVelocity(5.0);
            e->Forget();
        }
        ASSERT_EQ(shape->Store(3), 0);
        ids += (ids.empty() ? "" : ",") + std::to_string(shape->GetID());
        release(shape);
    }
    PtRoot::UngetBase(m_base);  // the child cannot open a database this process holds
    m_base = nullptr;
    const engine::test::ChildExit child = engine::test::runThisProgram(
        "ServerFinalRepairAcceptanceStoredPatternChild.*", {std::string(kPatternIdsVariable) + "=" + ids});
    ASSERT_TRUE(child.succeeded()) << child.describe();
    reopen();

    std::istringstream stored(ids);
    std::string id;
    for (const PatternRow& row : patternRows()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(std::getline(stored, id, ','));
        auto* shape = load<DispenseShape>(std::stoll(id));
        ASSERT_NE(shape, nullptr);
        const std::vector<PatternElement> pattern = readPattern(*shape);
        EXPECT_EQ(describe(pattern), describe(row.expected));
        if (row.op == PatternOp::Scale) {
            EXPECT_DOUBLE_EQ(shape->getSize()->getX(), 2.0);
            EXPECT_DOUBLE_EQ(shape->getSize()->getY(), 3.0);
        }
        release(shape);
    }
}

// The child's half: each pattern its parent named, read from storage, edited by its row's
// operation and stored.
TEST(ServerFinalRepairAcceptanceStoredPatternChild, EditsTheStoredPatterns)
{
    const char* ids = std::getenv(kPatternIdsVariable);
    if (!ids) GTEST_SKIP() << "runs only as the child of the stored pattern test";
    linkEngineSchema();
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    std::istringstream stored(ids);
    std::string id;
    for (const PatternRow& row : patternRows()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(std::getline(stored, id, ','));
        PtObject* obj = nullptr;
        ASSERT_EQ(base->Load(std::stoll(id), obj), 0) << id;
        auto* shape = dynamic_cast<DispenseShape*>(obj);
        ASSERT_NE(shape, nullptr);
        {
            // The editor holds the elements it works on, as its dots do.
            const HeldDispenseElement a(shape->GetDispenseElements(), row.a);
            const HeldDispenseElement b(shape->GetDispenseElements(), row.b);
            ASSERT_TRUE(a && b);
            switch (row.op) {
            case PatternOp::Delete: EXPECT_TRUE(shape->DeleteElement(a.get())); break;
            case PatternOp::Position: EXPECT_TRUE(shape->PositionElement(a.get(), row.b)); break;
            case PatternOp::Connect: EXPECT_TRUE(shape->ConnectElements(a.get(), b.get())); break;
            case PatternOp::Combine: EXPECT_TRUE(shape->CombineElements(a.get(), b.get())); break;
            case PatternOp::Scale: shape->ScaleSize(Point(2.0, 3.0)); break;
            }
            EXPECT_EQ(shape->Store(3), 0);
        }
        while (obj->Forget() > 0) {
        }
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
}

// ---------------------------------------------------------------------------------------
// A run of line patterns

using ServerFinalRepairAcceptanceLinePattern = StopTest;

// Each position dispenses a line of three points, a dot and a line of two points; the
// stops land before the first segment, inside the first line, at the dot, inside the
// second position's pattern and after the last segment.
const std::vector<StopRow> kLineStops = {
    {"line pattern", "START DISPENSE SEGMENT", 1},
    {"line pattern", ", Z: ", 2},
    {"line pattern", ", Z: ", 3},
    {"line pattern", ", Z: ", 6},
    {"line pattern", "END DISPENSE SEGMENT", 2},
};

// Catches: the dispense step reading a pattern element it has already given back (a
// pattern read back by the process that takes the run up), and a stop inside a line that
// loses or repeats a segment.
TEST_F(ServerFinalRepairAcceptanceLinePattern, StopAtEveryStepThenContinue)
{
    stopAtEveryStep("line pattern", "continue", kLineStops);
}

TEST_F(ServerFinalRepairAcceptanceLinePattern, StopAtEveryStepThenResume)
{
    stopAtEveryStep("line pattern", "resume", kLineStops);
}

}  // namespace
}  // namespace productiontest
