/*
 * Checks how the simulated controllers behind the acsc_ calls report failures, log calls, tie
 * handles to cards and deliver callbacks. One table pairs call names with working calls. A first
 * test proves that its rows succeed on a prepared controller, so a second can arm one failure per
 * row and blame the injection alone for what fails. The remaining tests arm failures or switch on
 * the log through the hooks, act through the public calls, and read the result back through those
 * calls, the hooks or the simulated controller. Failures and the log are shared by the process, so
 * tests arm or clear them just before the calls they judge.
 */
#include "motion_fixture.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace motion::testing {
namespace {

using MotionLibraryFailures = MotionTest;

// Ties a call to the name the hooks know it by. The name has to match the logged one exactly,
// because failCall selects its victim by that text.
struct CallRow {
    const char* name;
    // Takes the handle at call time, so the table can be built without an open connection. Nonzero
    // means success, as in the library.
    std::function<int32_t(ACSC_HANDLE)> call;
};

// Every call of the library with arguments that succeed on a prepared controller.
std::vector<CallRow> everyCall()
{
    // Static because the lambdas use these variables after everyCall has returned. The -1 ends the
    // axis list, so start and end need two values, one for axis 0 and one for axis 1.
    static int32_t axes[] = {0, 1, -1};
    static double start[] = {0.0, 0.0};
    static double end[] = {10.0, 10.0};
    // Shared by the real-valued rows: reads store here, and the acsc_WriteReal row sends whatever
    // the last read left. intValue plays the same part for the integer rows.
    static double realValue = 1.0;
    static int32_t intValue = 1;
    static char text[64];
    // Row order matters, as the rows run on one handle. Segment, ExtLine and EndSequenceM build
    // one joint motion, and the buffer is loaded and compiled before it runs. Disable takes axis 3
    // so that axes 0 and 1 stay enabled for the other rows, and CloseComm comes last because it
    // ends the handle. Text lengths are counted by hand (5 for "STOP\n", 16 for the MFLAGS
    // command) and must follow a change of the text.
    return {
        {"acsc_ToPoint", [](ACSC_HANDLE h) { return acsc_ToPoint(h, 0, 0, 10.0, ACSC_SYNCHRONOUS); }},
        {"acsc_Jog", [](ACSC_HANDLE h) { return acsc_Jog(h, ACSC_AMF_VELOCITY, 0, 10.0, ACSC_SYNCHRONOUS); }},
        {"acsc_Halt", [](ACSC_HANDLE h) { return acsc_Halt(h, 0, ACSC_SYNCHRONOUS); }},
        {"acsc_Kill", [](ACSC_HANDLE h) { return acsc_Kill(h, 0, ACSC_SYNCHRONOUS); }},
        {"acsc_Break", [](ACSC_HANDLE h) { return acsc_Break(h, 0, ACSC_SYNCHRONOUS); }},
        {"acsc_Segment", [](ACSC_HANDLE h) { return acsc_Segment(h, ACSC_AMF_VELOCITY, axes, start, ACSC_SYNCHRONOUS); }},
        {"acsc_ExtLine", [](ACSC_HANDLE h) { return acsc_ExtLine(h, axes, end, 100.0, ACSC_SYNCHRONOUS); }},
        {"acsc_EndSequenceM", [](ACSC_HANDLE h) { return acsc_EndSequenceM(h, axes, ACSC_SYNCHRONOUS); }},
        {"acsc_SetVelocity", [](ACSC_HANDLE h) { return acsc_SetVelocity(h, 0, 5.0, ACSC_SYNCHRONOUS); }},
        {"acsc_SetAcceleration", [](ACSC_HANDLE h) { return acsc_SetAcceleration(h, 0, 5.0, ACSC_SYNCHRONOUS); }},
        {"acsc_SetDeceleration", [](ACSC_HANDLE h) { return acsc_SetDeceleration(h, 0, 5.0, ACSC_SYNCHRONOUS); }},
        {"acsc_SetKillDeceleration", [](ACSC_HANDLE h) { return acsc_SetKillDeceleration(h, 0, 5.0, ACSC_SYNCHRONOUS); }},
        {"acsc_Enable", [](ACSC_HANDLE h) { return acsc_Enable(h, 0, ACSC_SYNCHRONOUS); }},
        {"acsc_Disable", [](ACSC_HANDLE h) { return acsc_Disable(h, 3, ACSC_SYNCHRONOUS); }},
        {"acsc_WaitMotorEnabled", [](ACSC_HANDLE h) { return acsc_WaitMotorEnabled(h, 0, 1, 5000); }},
        {"acsc_EnableFault", [](ACSC_HANDLE h) { return acsc_EnableFault(h, 0, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS); }},
        {"acsc_DisableFault", [](ACSC_HANDLE h) { return acsc_DisableFault(h, 0, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS); }},
        {"acsc_WaitMotionEnd", [](ACSC_HANDLE h) { return acsc_WaitMotionEnd(h, 0, 100000); }},
        {"acsc_WaitLogicalMotionEnd", [](ACSC_HANDLE h) { return acsc_WaitLogicalMotionEnd(h, 0, 100000); }},
        {"acsc_GetMotionError", [](ACSC_HANDLE h) { return acsc_GetMotionError(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetMotorState", [](ACSC_HANDLE h) { return acsc_GetMotorState(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetFault", [](ACSC_HANDLE h) { return acsc_GetFault(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetRPosition", [](ACSC_HANDLE h) { return acsc_GetRPosition(h, 0, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetFPosition", [](ACSC_HANDLE h) { return acsc_GetFPosition(h, 0, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_SetRPosition", [](ACSC_HANDLE h) { return acsc_SetRPosition(h, 0, 1.0, ACSC_SYNCHRONOUS); }},
        {"acsc_SetFPosition", [](ACSC_HANDLE h) { return acsc_SetFPosition(h, 0, 1.0, ACSC_SYNCHRONOUS); }},
        {"acsc_GetFVelocity", [](ACSC_HANDLE h) { return acsc_GetFVelocity(h, 0, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_ResetIndexState", [](ACSC_HANDLE h) { return acsc_ResetIndexState(h, 0, ACSC_IST_IND, ACSC_SYNCHRONOUS); }},
        {"acsc_GetIndexState", [](ACSC_HANDLE h) { return acsc_GetIndexState(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_ReadReal", [](ACSC_HANDLE h) { return acsc_ReadReal(h, ACSC_NONE, "APOS", 0, 0, ACSC_NONE, ACSC_NONE, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_WriteReal", [](ACSC_HANDLE h) { return acsc_WriteReal(h, ACSC_NONE, "R", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_ReadInteger", [](ACSC_HANDLE h) { return acsc_ReadInteger(h, ACSC_NONE, "PERR", 0, 0, ACSC_NONE, ACSC_NONE, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_WriteInteger", [](ACSC_HANDLE h) { return acsc_WriteInteger(h, ACSC_NONE, "AO", 1, 1, ACSC_NONE, ACSC_NONE, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetInput", [](ACSC_HANDLE h) { return acsc_GetInput(h, 0, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetInputPort", [](ACSC_HANDLE h) { return acsc_GetInputPort(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetAnalogInputNT", [](ACSC_HANDLE h) { return acsc_GetAnalogInputNT(h, 0, &realValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetSafetyInput", [](ACSC_HANDLE h) { return acsc_GetSafetyInput(h, ACSC_NONE, 1, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_GetOutput", [](ACSC_HANDLE h) { return acsc_GetOutput(h, 0, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_SetOutput", [](ACSC_HANDLE h) { return acsc_SetOutput(h, 0, 0, 1, ACSC_IGNORE); }},
        {"acsc_GetAnalogOutput", [](ACSC_HANDLE h) { return acsc_GetAnalogOutput(h, 0, &intValue, ACSC_SYNCHRONOUS); }},
        {"acsc_SetAnalogOutput", [](ACSC_HANDLE h) { return acsc_SetAnalogOutput(h, 0, 1, ACSC_IGNORE); }},
        {"acsc_LoadBuffer", [](ACSC_HANDLE h) { return acsc_LoadBuffer(h, 1, "STOP\n", 5, ACSC_SYNCHRONOUS); }},
        {"acsc_CompileBuffer", [](ACSC_HANDLE h) { return acsc_CompileBuffer(h, 1, ACSC_SYNCHRONOUS); }},
        {"acsc_RunBuffer", [](ACSC_HANDLE h) { return acsc_RunBuffer(h, 1, nullptr, ACSC_SYNCHRONOUS); }},
        {"acsc_WaitProgramEnd", [](ACSC_HANDLE h) { return acsc_WaitProgramEnd(h, 1, 100000); }},
        {"acsc_StopBuffer", [](ACSC_HANDLE h) { return acsc_StopBuffer(h, 1, ACSC_SYNCHRONOUS); }},
        {"acsc_Command", [](ACSC_HANDLE h) { return acsc_Command(h, "MFLAGS(2).5 = 1\r", 16, ACSC_SYNCHRONOUS); }},
        {"acsc_SetCallback", [](ACSC_HANDLE h) { return acsc_SetCallback(h, nullptr, ACSC_INTR_PROGRAM); }},
        {"acsc_SetCallbackPriority", [](ACSC_HANDLE h) { return acsc_SetCallbackPriority(h, 15); }},
        {"acsc_GetErrorString", [](ACSC_HANDLE h) { return acsc_GetErrorString(h, 5010, text, 64, nullptr); }},
        {"acsc_CloseComm", [](ACSC_HANDLE h) { return acsc_CloseComm(h); }},
    };
}

// Runs the table once from top to bottom without resetting anything between rows, so a new row
// must also succeed in the state its predecessors leave behind.
TEST_F(MotionLibraryFailures, EveryCallSucceedsOnAPreparedController)
{
    // Catches a row of the failure table below that would fail for a reason of its own.
    motion::hooks::ScopedCallLog recordedCalls;
    // The segment rows move axes 0 and 1 together, so both have to be ready, not just the axis of
    // the single-axis rows.
    ready(0);
    ready(1);
    // The acsc_WriteReal row writes R, which exists on the controller only once it is declared.
    sim().declareGlobal("R", true);
    for (const CallRow& r : everyCall()) {
        EXPECT_TRUE(r.call(m_handle)) << r.name << " error " << acsc_GetLastError();
        // Guards the table's spelling: under a wrong name the next test would arm a failure that
        // the row's call never meets.
        ASSERT_EQ(hooks::callLog().back().name, r.name);
        EXPECT_TRUE(hooks::callLog().back().ok) << r.name;
    }
}

// Arms, calls and checks one row at a time. With its real effect held back, each call leaves the
// handle usable for the next row, even the closing one.
TEST_F(MotionLibraryFailures, EachInjectedFailureReachesTheCaller)
{
    // Catches a call that ignores an injected failure, reports it as success or loses
    // the library's error code and text.
    motion::hooks::ScopedCallLog recordedCalls;
    ready(0);
    ready(1);
    sim().declareGlobal("R", true);
    for (const CallRow& r : everyCall()) {
        // One time only, so the row's own call uses the failure up. Were it lasting, the
        // acsc_GetErrorString row would also break the text lookup further down.
        hooks::failCall(r.name, ACSC_ERR_COMMUNICATION, 1);
        EXPECT_EQ(r.call(m_handle), 0) << r.name;
        EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_COMMUNICATION) << r.name;
        // The log has to be read before the text lookup below, which is itself logged and would
        // become the last entry.
        EXPECT_FALSE(hooks::callLog().back().ok) << r.name;
        EXPECT_EQ(hooks::callLog().back().name, r.name);
        char text[64] = {};
        int32_t received = 0;
        ASSERT_TRUE(acsc_GetErrorString(m_handle, ACSC_ERR_COMMUNICATION, text, sizeof text, &received));
        EXPECT_STREQ(text, "Communication failure");
        // The received count leaves out the terminating zero: "Communication failure" gives 21.
        EXPECT_EQ(received, static_cast<int32_t>(std::string(text).size()));
    }
    // The handle was never closed: the injected close did not reach the controller.
    EXPECT_EQ(hooks::cardOf(m_handle), 0);
}

// Arms three calls with the default count of -1, then looks for traces of them through calls and
// accessors that are not armed.
TEST_F(MotionLibraryFailures, AnInjectedFailureLeavesTheControllerUntouched)
{
    // Catches an injected failure that still moves, writes or switches.
    ready(2);
    hooks::failCall("acsc_ToPoint");
    hooks::failCall("acsc_SetOutput");
    hooks::failCall("acsc_WriteInteger");
    EXPECT_FALSE(acsc_ToPoint(m_handle, 0, 2, 500.0, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_ToPoint(m_handle, 0, 2, 500.0, ACSC_SYNCHRONOUS));  // until cleared
    // ACSC_IGNORE does not hide an injected failure: the call still returns 0.
    EXPECT_FALSE(acsc_SetOutput(m_handle, 1, 1, 1, ACSC_IGNORE));
    // Nonzero, so that a write that slipped through would show up as 5 in the read of AO below,
    // where 0 is expected.
    int32_t v = 5;
    EXPECT_FALSE(acsc_WriteInteger(m_handle, ACSC_NONE, "AO", 0, 0, ACSC_NONE, ACSC_NONE, &v, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(sim().isMoving(2));
    EXPECT_DOUBLE_EQ(fpos(2), 0.0);
    // Bit 1 of port 1 was requested, so a leaked write would make the port read 2.
    EXPECT_EQ(sim().outputPort(1), 0u);
    // Starts at a value the test does not expect, so the 0 checked below must have come from the
    // read.
    int32_t ao = -1;
    ASSERT_TRUE(acsc_ReadInteger(m_handle, ACSC_NONE, "AO", 0, 0, ACSC_NONE, ACSC_NONE, &ao, ACSC_SYNCHRONOUS));
    EXPECT_EQ(ao, 0);
    hooks::clearFailures();
    // The same move now succeeds, which shows that the refusals above came from the injection and
    // not from the state of the axis.
    EXPECT_TRUE(acsc_ToPoint(m_handle, 0, 2, 500.0, ACSC_SYNCHRONOUS));
}

// Each row arms one rule, then makes five acsc_GetFPosition calls and compares the outcomes
// position by position. No axis is made ready, as reading a position needs no enabled motor.
TEST_F(MotionLibraryFailures, TheNthCallFailsOnceAndOnlyIt)
{
    // Catches a count that starts at the wrong call, fails twice, or counts other names.
    struct Row { const char* name; const char* rule; int32_t n; std::vector<bool> expected; };
    // With "*" and n = 2, the first call passes, the second fails and the rest pass again. The
    // OtherName rule waits for a call that is never made, so all five succeed.
    const Row rows[] = {
        {"ThirdOfName", "acsc_GetFPosition", 3, {true, true, false, true, true}},
        {"NextOfName", "acsc_GetFPosition", 1, {false, true, true, true, true}},
        {"SecondOfAny", "*", 2, {true, false, true, true, true}},
        {"OtherName", "acsc_GetRPosition", 1, {true, true, true, true, true}},
    };
    for (const Row& r : rows) {
        // Drops whatever the row before left armed, such as a rule that never fired, so that
        // counting starts afresh.
        hooks::clearFailures();
        // Nothing may be called between arming and the loop, or the "*" row would count it.
        // ACSC_ERR_TIMEOUT differs from the default error, so the check below proves that the
        // given code is passed on.
        hooks::failNthCall(r.rule, r.n, ACSC_ERR_TIMEOUT);
        for (size_t i = 0; i < r.expected.size(); ++i) {
            double v = 0.0;
            const bool ok = acsc_GetFPosition(m_handle, 0, &v, ACSC_SYNCHRONOUS) != 0;
            EXPECT_EQ(ok, r.expected[i]) << r.name << " call " << i + 1;
            if (!ok) {
                EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_TIMEOUT) << r.name;
            }
        }
    }
}

// Makes one call that succeeds and one the controller itself refuses, showing that a failure is
// logged whether or not it was injected.
TEST_F(MotionLibraryFailures, TheCallLogNamesCardArgumentsAndOutcome)
{
    // Catches a log that misses calls or records them without what was passed.
    motion::hooks::ScopedCallLog recordedCalls;
    // Also restarts the call counts, which run even while recording is off; the count of 1 at the
    // end depends on it.
    hooks::clearCallLog();
    const std::string cmd = "MFLAGS(5).5 = 1\r";
    ASSERT_TRUE(acsc_Command(m_handle, cmd.c_str(), static_cast<int32_t>(cmd.size()), ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_ToPoint(m_handle, 2, 4, -12.5, ACSC_SYNCHRONOUS));  // axis 4 disabled
    const auto log = hooks::callLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "acsc_Command");
    EXPECT_EQ(log[0].card, 0);
    // Text arguments are logged in quotes with their carriage return kept as it is.
    EXPECT_EQ(log[0].args, "\"" + cmd + "\"");
    EXPECT_TRUE(log[0].ok);
    EXPECT_EQ(log[1].name, "acsc_ToPoint");
    // Flags 2, axis 4 and target -12.5; the trailing wait argument is not part of the logged text.
    EXPECT_EQ(log[1].args, "2,4,-12.5");
    EXPECT_FALSE(log[1].ok);
    EXPECT_EQ(hooks::callCount("acsc_ToPoint"), 1);
}

// Issues the same command before, during and after a recording scope: the log ends with one entry
// while the count reaches three.
TEST_F(MotionLibraryFailures, TheCallLogRecordsOnlyWhileATestAsksForIt)
{
    // Catches a log that records every call of a process that never reads it (a long run
    // grew by its 100,000 calls), or one that stops counting calls while it is off.
    hooks::clearCallLog();
    const std::string cmd = "MFLAGS(5).5 = 1\r";
    auto command = [&] { return acsc_Command(m_handle, cmd.c_str(), static_cast<int32_t>(cmd.size()), ACSC_SYNCHRONOUS); };
    ASSERT_TRUE(command());
    EXPECT_TRUE(hooks::callLog().empty());
    {
        // Recording stops when this object is destroyed at the closing brace, so the inner block
        // decides which call is logged.
        hooks::ScopedCallLog recording;
        ASSERT_TRUE(command());
        EXPECT_EQ(hooks::callLog().size(), 1u);
    }
    ASSERT_TRUE(command());
    EXPECT_EQ(hooks::callLog().size(), 1u) << "what was recorded stays; nothing more is added";
    EXPECT_EQ(hooks::callCount("acsc_Command"), 3);
}

using MotionLibraryConnections = MotionTest;

// Sets an input on card 2 alone and reads the same port and bit through both handles: 1 through
// pci, 0 through the fixture's handle on card 0.
TEST_F(MotionLibraryConnections, HandlesStandForTheirCard)
{
    // Catches cards that share one simulated controller, or a closed handle that still works.
    ACSC_HANDLE pci = acsc_OpenCommPCI(2);
    ASSERT_NE(pci, ACSC_INVALID);
    EXPECT_EQ(hooks::cardOf(pci), 2);
    EXPECT_EQ(hooks::cardOf(m_handle), 0);
    hooks::controller(2).setInput(1, 1, true);
    int32_t v = -1;
    ASSERT_TRUE(acsc_GetInput(pci, 1, 1, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(acsc_GetInput(m_handle, 1, 1, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(v, 0);

    ASSERT_TRUE(acsc_CloseComm(pci));
    // A closed handle, a second close and ACSC_INVALID itself are all refused; the two reads must
    // name the handle as the reason.
    EXPECT_FALSE(acsc_GetInput(pci, 1, 1, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_INVALID_HANDLE);
    EXPECT_FALSE(acsc_CloseComm(pci));
    EXPECT_FALSE(acsc_GetInput(ACSC_INVALID, 1, 1, &v, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_INVALID_HANDLE);
}

// Covers two injected failures and two unusable arguments, one of each for both open calls.
TEST_F(MotionLibraryConnections, AFailedOpenGivesTheInvalidHandle)
{
    // Catches an open failure that hands out a usable-looking handle.
    struct Row { const char* name; std::function<ACSC_HANDLE()> open; };
    // The injected rows arm their failure inside the lambda, just before the open, and for one
    // call. The later rows use the same call names and so fail on their arguments alone.
    const Row rows[] = {
        {"InjectedEthernet", [] { hooks::failCall("acsc_OpenCommEthernet", ACSC_ERR_COMMUNICATION, 1);
                                  return acsc_OpenCommEthernet("10.0.0.100", ACSC_SOCKET_STREAM_PORT); }},
        {"InjectedPci", [] { hooks::failCall("acsc_OpenCommPCI", ACSC_ERR_COMMUNICATION, 1);
                             return acsc_OpenCommPCI(1); }},
        {"NoAddress", [] { return acsc_OpenCommEthernet("", ACSC_SOCKET_STREAM_PORT); }},
        {"NegativeSlot", [] { return acsc_OpenCommPCI(-3); }},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.open(), ACSC_INVALID) << r.name;
        // Asks only for some error, since the rows fail for different reasons.
        EXPECT_NE(acsc_GetLastError(), 0) << r.name;
    }
}

// Global because a callback receives nothing but the mask, and atomic so that it may arrive on
// another thread while the test polls.
std::atomic<uint64_t> g_motionMask{0};
std::atomic<uint64_t> g_inputMask{0};

int32_t onMotionEnd(uint64_t mask)
{
    // Bits are collected rather than replaced, so a report for a wrong axis stays visible and
    // breaks the exact comparison later.
    g_motionMask |= mask;
    return 0;
}

int32_t onInput(uint64_t mask)
{
    g_inputMask |= mask;
    return 0;
}

// Registers both callbacks before causing either event, then waits for both masks and compares
// them whole, so an extra bit fails as surely as a missing one.
TEST_F(MotionLibraryConnections, CallbacksReportMotionEndsAndInputChanges)
{
    // Catches callbacks that never come, or name the wrong axis or port.
    g_motionMask = 0;
    g_inputMask = 0;
    ASSERT_TRUE(acsc_SetCallback(m_handle, onMotionEnd, ACSC_INTR_MOTION_END));
    ASSERT_TRUE(acsc_SetCallback(m_handle, onInput, ACSC_INTR_INPUT));
    // An unknown interrupt number is refused, and the refusal must leave the onInput registration
    // above working, as the input check below needs it.
    EXPECT_FALSE(acsc_SetCallback(m_handle, onInput, 99));
    ready(6);
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 6, 100.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 6, 100000));
    sim().setInput(5, 0, true);
    // The end of acsc_WaitMotionEnd does not promise that the callback has run, so poll up to 2000
    // times, pausing at least 1 ms each, and stop once both masks are set.
    for (int i = 0; i < 2000 && (g_motionMask == 0 || g_inputMask == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_motionMask.load(), uint64_t{1} << 6);
    // The mask names the port, not the bit within it: input bit 0 of port 5 gives 1 << 5 = 32.
    EXPECT_EQ(g_inputMask.load(), uint64_t{1} << 5);
}

}  // namespace
}  // namespace motion::testing
