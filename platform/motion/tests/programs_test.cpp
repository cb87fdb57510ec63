#include "motion_fixture.h"

#include <atomic>
#include <string>
#include <thread>

namespace motion::testing {
namespace {

using SimControllerPrograms = MotionTest;

bool load(ACSC_HANDLE h, int32_t buffer, const std::string& text)
{
    return acsc_LoadBuffer(h, buffer, text.c_str(), static_cast<int32_t>(text.size()), ACSC_SYNCHRONOUS) != 0;
}

int32_t perr(ACSC_HANDLE h, int32_t buffer)
{
    int32_t v = -1;
    EXPECT_TRUE(acsc_ReadInteger(h, ACSC_NONE, "PERR", buffer, buffer, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS));
    return v;
}

TEST_F(SimControllerPrograms, SimpleStatementsRunWithoutAModel)
{
    // Catches a realignment program (disable, copy RPOS to FPOS, enable) that the
    // controller accepts but does not carry out.
    ready(4);
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 4, 123.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_SetRPosition(m_handle, 4, 456.0, ACSC_SYNCHRONOUS));
    const std::string text = "DISABLE (4)\nSET FPOS4=RPOS4\nSET PE4=0\nENABLE (4)\nSTOP\n";
    ASSERT_TRUE(load(m_handle, 1, text));
    EXPECT_EQ(sim().bufferText(1), text);
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 1, ACSC_SYNCHRONOUS));
    EXPECT_EQ(perr(m_handle, 1), 0);
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 1, nullptr, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitProgramEnd(m_handle, 1, 100000));
    EXPECT_DOUBLE_EQ(fpos(4), 456.0);
    EXPECT_DOUBLE_EQ(rpos(4), 456.0);
    EXPECT_TRUE(sim().isEnabled(4));

    // Statements after STOP do not run; assignments reach declared variables.
    const std::string second = "GLOBAL INT AXIS_NUM\nAXIS_NUM = 6\nSTOP\nAXIS_NUM = 9\n";
    ASSERT_TRUE(load(m_handle, 1, second));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 1, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 1, nullptr, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitProgramEnd(m_handle, 1, 100000));
    int32_t v = 0;
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "AXIS_NUM", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &v,
                                 ACSC_SYNCHRONOUS));
    EXPECT_EQ(v, 6);
}

TEST_F(SimControllerPrograms, TextNoModelKnowsDoesNotCompileOrRun)
{
    // Catches a program the simulation cannot carry out being reported as done.
    ASSERT_TRUE(load(m_handle, 2, "GLOBAL INT AXIS\nJOG/V (AXIS),1000\nTILL ^MST(AXIS).#MOVE\nSTOP\n"));
    EXPECT_FALSE(acsc_CompileBuffer(m_handle, 2, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_COMPILATION);
    EXPECT_EQ(perr(m_handle, 2), ACSC_ERR_COMPILATION);
    EXPECT_FALSE(acsc_RunBuffer(m_handle, 2, nullptr, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_BUFFER_NOT_COMPILED);

    // A malformed declaration fails the same way.
    ASSERT_TRUE(load(m_handle, 2, "GLOBAL INT 9X\nSTOP\n"));
    EXPECT_FALSE(acsc_CompileBuffer(m_handle, 2, ACSC_SYNCHRONOUS));
}

TEST_F(SimControllerPrograms, ACompileErrorLeftInPerrBlocksTheRun)
{
    // Catches a loader that trusts the compile call alone; the error is left in PERR.
    ASSERT_TRUE(load(m_handle, 4, "STOP\n"));
    sim().setCompileError(4, 1);
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 4, ACSC_SYNCHRONOUS));
    EXPECT_EQ(perr(m_handle, 4), 1);
    EXPECT_FALSE(acsc_RunBuffer(m_handle, 4, nullptr, ACSC_SYNCHRONOUS));
    // The next compilation is clean again.
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 4, ACSC_SYNCHRONOUS));
    EXPECT_EQ(perr(m_handle, 4), 0);
}

std::atomic<uint64_t> g_programMask{0};
std::atomic<int> g_programCalls{0};
std::atomic<std::thread::id> g_callbackThread{};

int32_t onProgramInterrupt(uint64_t mask)
{
    g_programMask = mask;
    g_callbackThread = std::this_thread::get_id();
    g_programCalls++;
    return 0;
}

// A small stand-in program: declares its variables in the text, raises the interrupt,
// waits for input 0.3, then records the feedback position of AXIS and jogs it away.
ProgramModel waitForInputModel()
{
    ProgramModel m;
    m.name = "wait for input";
    m.recognises = [](std::string_view text) { return text.find("!WAIT FOR INPUT") != std::string_view::npos; };
    m.body = [](ProgramRun& run) -> int32_t {
        run.interrupt();
        if (!run.waitUntil([&] {
                int32_t v = 0;
                return run.controller().input(0, 3, v) == 0 && v == 1;
            }))
            return 0;  // stopped from outside
        double axis = 0.0;
        if (int32_t rc = run.read("AXIS", axis))
            return rc;
        double p = 0.0;
        run.controller().fPosition(static_cast<int32_t>(axis), p);
        return run.write("SEEN_AT", p);
    };
    return m;
}

TEST_F(SimControllerPrograms, ARecognisedProgramRunsItsModelAndInterruptsTheHost)
{
    // Catches a model that is not chosen for its text, an interrupt that never arrives
    // or arrives on the caller's thread, and a program end reported too early.
    ScopedProgramModel model(waitForInputModel());
    g_programCalls = 0;
    g_programMask = 0;
    ASSERT_TRUE(acsc_SetCallbackPriority(m_handle, 15));
    ASSERT_TRUE(acsc_SetCallback(m_handle, onProgramInterrupt, ACSC_INTR_PROGRAM));
    ASSERT_TRUE(load(m_handle, 3, "!WAIT FOR INPUT\nGLOBAL INT AXIS\nREAL SEEN_AT\n"));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 3, ACSC_SYNCHRONOUS));
    int32_t axis = 2;
    ASSERT_TRUE(acsc_WriteInteger(m_handle, ACSC_NONE, "AXIS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &axis,
                                  ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 2, 77.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 3, nullptr, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), 0);

    EXPECT_FALSE(acsc_WaitProgramEnd(m_handle, 3, 1000));  // waits for the input
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_TIMEOUT);
    EXPECT_FALSE(load(m_handle, 3, "STOP\n"));  // a running buffer keeps its text
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_BUFFER_RUNNING);

    sim().setInput(0, 3, true);
    ASSERT_TRUE(acsc_WaitProgramEnd(m_handle, 3, 100000));
    double seen = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, 3, "SEEN_AT", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &seen, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(seen, 77.0);
    EXPECT_EQ(perr(m_handle, 3), 0);
    for (int i = 0; i < 2000 && g_programCalls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_programCalls.load(), 1);
    EXPECT_EQ(g_programMask.load(), uint64_t{1} << 3);
    EXPECT_NE(g_callbackThread.load(), std::this_thread::get_id());
}

TEST_F(SimControllerPrograms, StoppingABufferEndsItsProgram)
{
    // Catches a stop that leaves the program waiting, or a wait that never returns.
    ScopedProgramModel model(waitForInputModel());
    ASSERT_TRUE(load(m_handle, 0, "!WAIT FOR INPUT\nGLOBAL INT AXIS\nREAL SEEN_AT\n"));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 0, nullptr, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(sim().isBufferRunning(0));
    ASSERT_TRUE(acsc_StopBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(sim().isBufferRunning(0));
    EXPECT_TRUE(acsc_WaitProgramEnd(m_handle, 0, 0));
    // Stopping a buffer that does not run is accepted; the program can run again.
    EXPECT_TRUE(acsc_StopBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_RunBuffer(m_handle, 0, nullptr, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_StopBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
}

TEST_F(SimControllerPrograms, AModelCanReportThatItsFirstMotionDidNotStart)
{
    // Catches a start code that is lost: the call succeeds, the last error tells.
    ProgramModel m;
    m.name = "jog on start";
    m.recognises = [](std::string_view text) { return text.find("!JOG ON START") != std::string_view::npos; };
    m.onStart = [](ProgramRun& run) { return run.controller().jog(ACSC_AMF_VELOCITY, 9, 100.0); };
    m.body = [](ProgramRun&) { return 0; };
    ScopedProgramModel model(std::move(m));
    ASSERT_TRUE(load(m_handle, 0, "!JOG ON START\n"));
    ASSERT_TRUE(acsc_CompileBuffer(m_handle, 0, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_RunBuffer(m_handle, 0, nullptr, ACSC_SYNCHRONOUS));  // axis 9 is disabled
    EXPECT_EQ(acsc_GetLastError(), ACSC_MOTION_END_DISABLED);
    EXPECT_TRUE(acsc_WaitProgramEnd(m_handle, 0, 100000));
}

TEST_F(SimControllerPrograms, CommandsRunOneStatementAtOnce)
{
    // Catches motor-flag commands with their carriage return that do not take effect.
    struct Row { const char* name; const char* text; bool ok; int32_t axis; int32_t flags; };
    const Row rows[] = {
        {"FlagOnAxis5", "MFLAGS(5).5 = 1\r", true, 5, 1 << 5},
        {"FlagOnAxis2", "MFLAGS(2).5 = 1\r", true, 2, 1 << 5},
        {"FlagOffAxis5", "MFLAGS(5).5 = 0\r", true, 5, 0},
        {"Garbage", "FLY(2)\r", false, 2, 1 << 5},
        {"Empty", "\r", false, 2, 1 << 5},
    };
    for (const Row& r : rows) {
        const int32_t rc = acsc_Command(m_handle, r.text, static_cast<int32_t>(std::string(r.text).size()), ACSC_SYNCHRONOUS);
        EXPECT_EQ(rc != 0, r.ok) << r.name;
        EXPECT_EQ(sim().motorFlags(r.axis), r.flags) << r.name;
    }
}

}  // namespace
}  // namespace motion::testing
