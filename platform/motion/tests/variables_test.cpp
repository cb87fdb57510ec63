/*
 * Checks the simulated motion controller through the acsc_ calls a client uses: declared and
 * undeclared variables, element ranges, variables of program buffers, and digital, analog and
 * safety ports. State is prepared through sim() or by loading a program text, then written or read
 * through m_handle. Refused calls are checked by their last error where it matters and by what
 * they leave untouched, in the caller's memory or in the controller. Ranges are given as from and
 * to, both inclusive, with a second pair for the columns of a two-dimensional variable and
 * ACSC_NONE where nothing is selected.
 */
#include "motion_fixture.h"

#include <string>

namespace motion::testing {
namespace {

using SimControllerVariables = MotionTest;

TEST_F(SimControllerVariables, WritingAnUndeclaredVariableFailsAndCreatesNothing)
{
    // Catches a write that silently creates a variable the controller never declared.
    int32_t value = 7;
    EXPECT_FALSE(acsc_WriteInteger(m_handle, ACSC_NONE, "SEN_PORT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &value,
                                   ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_UNDECLARED_VARIABLE);
    // A value the controller would not return by chance: it must still be there after the refused
    // read, which shows that a failing call does not write to the caller's memory.
    int32_t back = -1;
    EXPECT_FALSE(acsc_ReadInteger(m_handle, ACSC_NONE, "SEN_PORT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &back,
                                  ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_UNDECLARED_VARIABLE);
    EXPECT_EQ(back, -1);
}

TEST_F(SimControllerVariables, DeclaredVariablesKeepWhatIsWritten)
{
    // Catches lost writes, integers keeping fractions, or ranges landing on the wrong elements.
    sim().declareGlobal("ZERO_POS", true);
    // The flag tells real (true) from integer (false); the numbers after it are the dimensions. No
    // number makes a scalar, one an array, two make rows and columns.
    sim().declareGlobal("AXIS_NUM", false);
    sim().declareGlobal("ERR_MAP_3", true, 3);
    sim().declareGlobal("GRID", false, 2, 3);

    double zero = 1234.5;
    ASSERT_TRUE(acsc_WriteReal(m_handle, ACSC_NONE, "ZERO_POS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &zero,
                               ACSC_SYNCHRONOUS));
    double realBack = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "ZERO_POS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &realBack,
                              ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(realBack, 1234.5);

    // A real value written to an integer variable loses its fraction toward zero: -2.75 comes back
    // as -2. Rounding to the nearest or rounding down would both give -3, so the value tells the
    // cases apart.
    double asReal = -2.75;
    ASSERT_TRUE(acsc_WriteReal(m_handle, ACSC_NONE, "AXIS_NUM", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &asReal,
                               ACSC_SYNCHRONOUS));
    int32_t intBack = 0;
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "AXIS_NUM", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &intBack,
                                 ACSC_SYNCHRONOUS));
    EXPECT_EQ(intBack, -2);

    double map[] = {-0.01, -0.02, 0.01};
    ASSERT_TRUE(acsc_WriteReal(m_handle, ACSC_NONE, "ERR_MAP_3", 0, 2, ACSC_NONE, ACSC_NONE, map, ACSC_SYNCHRONOUS));
    // The middle element is read on its own after the whole range was written. An offset of one in
    // either call would return -0.01 or 0.01 instead of -0.02.
    double element = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "ERR_MAP_3", 1, 1, ACSC_NONE, ACSC_NONE, &element, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(element, -0.02);

    // Goes to row 1, columns 1 to 2, of the 2 by 3 variable, so column 0 of that row has to stay
    // 0.
    int32_t row[] = {4, 5};
    ASSERT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "GRID", 1, 1, 1, 2, row, ACSC_SYNCHRONOUS));
    int32_t all[6] = {};
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "GRID", 0, 1, 0, 2, all, ACSC_SYNCHRONOUS));
    // The whole variable comes back row after row: element (r, c) is at r * 3 + c, which puts 4 at
    // index 4 and 5 at index 5.
    const int32_t expected[6] = {0, 0, 0, 0, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(all[i], expected[i]) << i;
}

TEST_F(SimControllerVariables, BadSelectionsFailAndChangeNothing)
{
    // Catches out-of-range elements written past the end, or writes to controller state.
    sim().declareGlobal("ARR", false, 4);
    // Known contents, all different, so that a refused write which still changed an element shows
    // up in the comparison at the end.
    int32_t four[] = {1, 2, 3, 4};
    ASSERT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "ARR", 0, 3, ACSC_NONE, ACSC_NONE, four, ACSC_SYNCHRONOUS));
    struct Row { const char* name; int32_t buffer; const char* var; int32_t from; int32_t to; int32_t error; };
    // Valid indices of ARR are 0 to 3. The range 3 to 4 starts inside and ends one past the last
    // element, so it must be refused as a whole and not cut to its valid part.
    const Row rows[] = {
        {"PastTheEnd", ACSC_NONE, "ARR", 3, 4, ACSC_ERR_INVALID_INDEX},
        {"Reversed", ACSC_NONE, "ARR", 2, 1, ACSC_ERR_INVALID_INDEX},
        {"Negative", ACSC_NONE, "ARR", -2, 0, ACSC_ERR_INVALID_INDEX},
        {"NoSuchBuffer", 99, "ARR", 0, 0, ACSC_ERR_INVALID_BUFFER},
        {"ArrayAsScalar", ACSC_NONE, "ARR", ACSC_NONE, ACSC_NONE, ACSC_ERR_INVALID_INDEX},
        {"ControllerPosition", ACSC_NONE, "APOS", 0, 0, ACSC_ERR_READ_ONLY_VARIABLE},
        {"ProgramErrors", ACSC_NONE, "PERR", 0, 0, ACSC_ERR_READ_ONLY_VARIABLE},
    };
    for (const Row& r : rows) {
        // More values than the widest range in the table needs, and none of them equal to an
        // element of ARR: a write that got through would leave a 9 behind.
        int32_t values[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(acsc_WriteInteger(m_handle, r.buffer, r.var, r.from, r.to, ACSC_NONE, ACSC_NONE, values,
                                       ACSC_SYNCHRONOUS))
            << r.name;
        EXPECT_EQ(acsc_GetLastError(), r.error) << r.name;
    }
    // Read after the refused writes; the comparison with 1, 2, 3, 4 follows below.
    int32_t back[4] = {};
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "ARR", 0, 3, ACSC_NONE, ACSC_NONE, back, ACSC_SYNCHRONOUS));
    // Reading an array as a scalar would overrun the caller's single value.
    int32_t single[2] = {-5, -5};
    EXPECT_FALSE(acsc_ReadInteger(m_handle, ACSC_NONE, "ARR", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, single,
                                  ACSC_SYNCHRONOUS));
    EXPECT_EQ(single[0], -5);
    // The second slot lies behind the one value a scalar read may fill, so it reveals a read that
    // copied more than one element.
    EXPECT_EQ(single[1], -5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], four[i]);
    // The refused write to APOS carried a 9; the axis must still stand at 0.
    double apos = -1.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "APOS", 0, 0, ACSC_NONE, ACSC_NONE, &apos, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(apos, 0.0);
}

TEST_F(SimControllerVariables, BufferVariablesBelongToTheirBufferGlobalsToAll)
{
    // Catches buffer variables leaking into the global space, or globals hidden from buffers.
    const std::string text = "INT SEN_PORT, SEN_BIT\nREAL DETECTED_POSITION\nGLOBAL INT AXIS\nSTOP\n";
    // The INT and REAL lines declare variables of buffer 0, the GLOBAL line one for the whole
    // controller. The names are used only after the text was both loaded and compiled.
    ASSERT_TRUE(acsc_LoadBuffer(m_handle, 0, text.c_str(), static_cast<int32_t>(text.size()), ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    int32_t v = 3;
    EXPECT_TRUE(acsc_WriteInteger(m_handle, 0, "SEN_BIT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS));
    // The same name without a buffer, and below through buffer 1, must not be found: a buffer's
    // variable is visible through its own buffer number only.
    EXPECT_FALSE(acsc_WriteInteger(m_handle, ACSC_NONE, "SEN_BIT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &v,
                                   ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_WriteInteger(m_handle, 1, "SEN_BIT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS));
    v = 2;
    EXPECT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "AXIS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS));
    int32_t back = 0;
    // Buffer 5 declares nothing itself, so the name has to be found among the globals.
    EXPECT_TRUE(acsc_ReadInteger(m_handle, 5, "AXIS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &back, ACSC_SYNCHRONOUS));
    EXPECT_EQ(back, 2);

    // Loading new text clears the buffer's own variables; the global stays.
    ASSERT_TRUE(acsc_LoadBuffer(m_handle, 0, "STOP\n", 5, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_ReadInteger(m_handle, 0, "SEN_BIT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &back, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "AXIS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &back, ACSC_SYNCHRONOUS));
    EXPECT_EQ(back, 2);
}

TEST_F(SimControllerVariables, ControllerVariablesMirrorItsState)
{
    // Catches the named views (APOS, MST, FAULT, OUT, AO) disagreeing with the calls.
    ready(2);
    // The move to 150 passes the right limit of 100. The axis must stop at 100 and report the
    // right-limit fault, which the three named variables are then asked for.
    sim().setLimits(2, -100.0, 100.0);
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 2, 150.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
    int32_t fault = 0, mst = -1;
    double apos = 0.0;
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "FAULT", 2, 2, ACSC_NONE, ACSC_NONE, &fault, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "MST", 2, 2, ACSC_NONE, ACSC_NONE, &mst, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "APOS", 2, 2, ACSC_NONE, ACSC_NONE, &apos, ACSC_SYNCHRONOUS));
    EXPECT_EQ(fault, ACSC_FAULT_RIGHT_LIMIT);
    // Compared as a whole word, not bit by bit: another state bit left set after the stop fails
    // the test too.
    EXPECT_EQ(mst, ACSC_MST_INPOS);
    EXPECT_NEAR(apos, 100.0, 1e-6);

    // "AO" stands declared on every controller (32 integers) for the output drivers.
    int32_t ao = 77;
    ASSERT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "AO", 5, 5, ACSC_NONE, ACSC_NONE, &ao, ACSC_SYNCHRONOUS));
    int32_t aoBack = 0;
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "AO", 5, 5, ACSC_NONE, ACSC_NONE, &aoBack, ACSC_SYNCHRONOUS));
    EXPECT_EQ(aoBack, 77);
    // Sets outputs 0 and 2 of port 1 in one write; output 2 is then read through the bit call,
    // which must see the same state.
    int32_t out = 0b101;
    ASSERT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "OUT", 1, 1, ACSC_NONE, ACSC_NONE, &out, ACSC_SYNCHRONOUS));
    int32_t bit = -1;
    ASSERT_TRUE(acsc_GetOutput(m_handle, 1, 2, &bit, ACSC_SYNCHRONOUS));
    EXPECT_EQ(bit, 1);
}

using SimControllerIo = MotionTest;

TEST_F(SimControllerIo, InputsAndOutputsReadWhatWasDrivenOrWritten)
{
    // Catches crossed ports or bits, or outputs that do not keep their state.
    sim().setInput(3, 7, true);
    sim().setAnalogInput(2, 4.25);
    // ACSC_NONE addresses the safety word of the controller itself, a number the word of that
    // axis.
    sim().setSafetyInputs(ACSC_NONE, 0x10000000u);
    sim().setSafetyInputs(1, 0x2u);
    struct Row { const char* name; int32_t port; int32_t bit; int32_t expected; };
    // The neighbours of the driven input: the next lower bit of the same port, and the same bit of
    // another port.
    const Row inputs[] = {{"DrivenBit", 3, 7, 1}, {"NeighbourBit", 3, 6, 0}, {"OtherPort", 2, 7, 0}};
    for (const Row& r : inputs) {
        int32_t v = -1;
        ASSERT_TRUE(acsc_GetInput(m_handle, r.port, r.bit, &v, ACSC_SYNCHRONOUS)) << r.name;
        EXPECT_EQ(v, r.expected) << r.name;
    }
    // Input 31 is the sign bit of the int32_t the port is read into, hence the comparison as
    // unsigned: bits 7 and 31 give 0x80000080.
    sim().setInput(3, 31, true);
    int32_t word = 0;
    ASSERT_TRUE(acsc_GetInputPort(m_handle, 3, &word, ACSC_SYNCHRONOUS));
    EXPECT_EQ(static_cast<uint32_t>(word), (1u << 7) | (1u << 31)) << "the whole port, bit n as input n";
    double a = 0.0;
    ASSERT_TRUE(acsc_GetAnalogInputNT(m_handle, 2, &a, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(a, 4.25);

    // In these rows the bit field carries a mask, not a bit number: 0x10000000 and 2 are the
    // values set above.
    const Row safety[] = {{"ControllerMask", ACSC_NONE, 0x10000000, 1}, {"ControllerOtherMask", ACSC_NONE, 1, 0},
                          {"AxisMask", 1, 2, 1}, {"AxisOtherMask", 1, 1, 0}, {"OtherAxis", 0, 2, 0}};
    for (const Row& r : safety) {
        int32_t v = -1;
        ASSERT_TRUE(acsc_GetSafetyInput(m_handle, r.port, r.bit, &v, ACSC_SYNCHRONOUS)) << r.name;
        EXPECT_EQ(v, r.expected) << r.name;
    }

    ASSERT_TRUE(acsc_SetOutput(m_handle, 4, 3, 1, ACSC_IGNORE));
    ASSERT_TRUE(acsc_SetOutput(m_handle, 4, 5, 1, ACSC_IGNORE));
    // Clearing output 3 must leave output 5 on, so the port ends as 1 << 5, which is 32.
    ASSERT_TRUE(acsc_SetOutput(m_handle, 4, 3, 0, ACSC_IGNORE));
    EXPECT_EQ(sim().outputPort(4), 1u << 5);
    ASSERT_TRUE(acsc_SetAnalogOutput(m_handle, 6, -300, ACSC_IGNORE));
    int32_t ao = 0;
    ASSERT_TRUE(acsc_GetAnalogOutput(m_handle, 6, &ao, ACSC_SYNCHRONOUS));
    EXPECT_EQ(ao, -300);

    int32_t v = 0;
    // Bits run from 0 to 31 and ports from 0 to kPortCount - 1; these calls use the first value
    // past each end.
    EXPECT_FALSE(acsc_GetInput(m_handle, 3, 32, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_INVALID_PORT);
    EXPECT_FALSE(acsc_GetInputPort(m_handle, kPortCount, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_INVALID_PORT);
    EXPECT_FALSE(acsc_SetOutput(m_handle, kPortCount, 0, 1, ACSC_IGNORE));
}

}  // namespace
}  // namespace motion::testing
