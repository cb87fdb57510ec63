/*
 * Checks the two parsers for controller program text, parseDeclarations and parseStatement,
 * against tables of input and expected result. Both work on text alone, so no simulated machine is
 * needed. Each returns an optional, and the tests check that it holds a value before reading its
 * fields.
 */
#include "motion/program_text.h"

#include <gtest/gtest.h>

namespace motion {
namespace {

TEST(ProgramText, DeclarationsAreReadWithScopeTypeAndSize)
{
    // Catches declarations missed for their indentation, comma lists or array sizes.
    const char* text =
        "INT TIME1\n"
        " \t\t\t\t   INT SEN_PORT, SEN_BIT\n"
        "GLOBAL INT AXIS\n"
        "GLOBAL REAL ERR_MAP_3(3)\n"
        " GLOBAL REAL ZERO_POS\n"
        "REAL GRID(2)(4)\n"
        "!INT COMMENTED\n"
        "JOG/V (AXIS),SEARCH_VEL\n";
    // Eight lines give seven entries: the comma list yields two, while the commented line and the
    // JOG statement are passed over without failing the parse.
    auto d = parseDeclarations(text);
    ASSERT_TRUE(d.has_value());
    // A size of 0 means that dimension is absent: ERR_MAP_3(3) gives 3 and 0, its size coming from
    // the parentheses and not from the digit in the name.
    struct Row { const char* name; bool global; bool real; int32_t size1; int32_t size2; };
    const Row rows[] = {
        {"TIME1", false, false, 0, 0}, {"SEN_PORT", false, false, 0, 0}, {"SEN_BIT", false, false, 0, 0},
        {"AXIS", true, false, 0, 0},   {"ERR_MAP_3", true, true, 3, 0},  {"ZERO_POS", true, true, 0, 0},
        {"GRID", false, true, 2, 4},
    };
    // Fatal on purpose, since the loop below indexes both lists by the same counter.
    ASSERT_EQ(d->size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ((*d)[i].name, rows[i].name);
        EXPECT_EQ((*d)[i].global, rows[i].global) << rows[i].name;
        EXPECT_EQ((*d)[i].real, rows[i].real) << rows[i].name;
        EXPECT_EQ((*d)[i].size1, rows[i].size1) << rows[i].name;
        EXPECT_EQ((*d)[i].size2, rows[i].size2) << rows[i].name;
    }
}

TEST(ProgramText, MalformedDeclarationsAreRejected)
{
    // Catches a broken declaration compiled as if it declared something.
    const char* rows[] = {"GLOBAL AXIS\n", "INT 9X\n", "REAL A(0)\n", "INT A(\n", "INT A,\n", "INT STOP\n", "INT A B\n"};
    // The rows break different rules: no type, a name starting with a digit, a zero size, an
    // unclosed parenthesis, a trailing comma, a statement word as a name, and two names without a
    // comma.
    for (const char* text : rows)
        EXPECT_FALSE(parseDeclarations(text).has_value()) << text;
}

TEST(ProgramText, SimpleStatementsAreRecognisedAndOthersAreNot)
{
    // Catches a statement the controller would run wrongly, or an unknown one taken as simple.
    struct Row { const char* line; bool simple; Statement::Kind kind; int32_t axis; };
    // An axis of -1 means the statement names none. In rows marked not simple, the kind and axis
    // are fillers that are not compared. An axis given through a variable is refused where a
    // literal one is accepted, and PE may only be set to 0.
    const Row rows[] = {
        {"STOP", true, Statement::Kind::Stop, -1},
        {"DISABLE (4)", true, Statement::Kind::Disable, 4},
        {"ENABLE 2", true, Statement::Kind::Enable, 2},
        {"SET FPOS4=RPOS4", true, Statement::Kind::SetPosition, 4},
        {"SET RPOS(3) = 12.5", true, Statement::Kind::SetPosition, 3},
        {"SET PE2=0", true, Statement::Kind::ClearPositionError, 2},
        {"MFLAGS(5).5 = 1\r", true, Statement::Kind::MotorFlag, 5},
        {"AXIS_NUM = 6", true, Statement::Kind::Assign, -1},
        {"ERR(2)=-0.5", true, Statement::Kind::Assign, -1},
        {"MFLAGS(AXIS_NUM).17 = 0", false, Statement::Kind::Stop, -1},
        {"CONNECT RPOS(AXIS_NUM) = APOS(AXIS_NUM)", false, Statement::Kind::Stop, -1},
        {"TIME1=TIME+ANTIBOUNCE", false, Statement::Kind::Stop, -1},
        {"PTP/V (AXIS),MAX_DIST-100,SEARCH_VEL", false, Statement::Kind::Stop, -1},
        {"TEST:", false, Statement::Kind::Stop, -1},
        {"SET PE2=1", false, Statement::Kind::Stop, -1},
        {"STOP NOW", false, Statement::Kind::Stop, -1},
    };
    for (const Row& r : rows) {
        auto st = parseStatement(r.line);
        ASSERT_EQ(st.has_value(), r.simple) << r.line;
        if (st) {
            EXPECT_EQ(st->kind, r.kind) << r.line;
            EXPECT_EQ(st->axis, r.axis) << r.line;
        }
    }
    // The parser sees only text, so RPOS4 comes back as a name and an index to be looked up later,
    // not as a number.
    auto set = parseStatement("SET FPOS4=RPOS4");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->value.kind, Operand::Kind::AxisPosition);
    EXPECT_EQ(set->value.name, "RPOS");
    EXPECT_EQ(set->value.index, 4);
    // The 2 is an element of ERR, so it lands in index while axis stays -1, as in the table above.
    auto assign = parseStatement("ERR(2)=-0.5");
    ASSERT_TRUE(assign);
    EXPECT_EQ(assign->index, 2);
    EXPECT_DOUBLE_EQ(assign->value.number, -0.5);
}

}  // namespace
}  // namespace motion
