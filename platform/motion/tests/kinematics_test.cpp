#include "motion_fixture.h"

#include <cmath>
#include <string>

namespace motion::testing {
namespace {

using SimControllerMotion = MotionTest;

TEST_F(SimControllerMotion, MovesEndExactlyAtTheirTargetInPosition)
{
    // Catches a profile that overshoots, stops short or never reports the end.
    struct Row { const char* name; double start; int32_t flags; double point; double expected; };
    const Row rows[] = {
        {"AbsoluteTriangle", 0.0, 0, 1000.0, 1000.0},
        {"AbsoluteWithCruise", 0.0, 0, 25000.0, 25000.0},
        {"AbsoluteBackwards", 5000.0, 0, -1234.5, -1234.5},
        {"RelativeForward", 300.0, ACSC_AMF_RELATIVE, 700.0, 1000.0},
        {"RelativeBackward", 300.0, ACSC_AMF_RELATIVE, -1300.0, -1000.0},
        {"TinyStep", 10.0, ACSC_AMF_RELATIVE, 0.5, 10.5},
        {"ZeroLength", 42.0, ACSC_AMF_RELATIVE, 0.0, 42.0},
    };
    ready(0);
    for (const Row& r : rows) {
        ASSERT_TRUE(acsc_SetRPosition(m_handle, 0, r.start, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(acsc_SetFPosition(m_handle, 0, r.start, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(acsc_ToPoint(m_handle, r.flags, 0, r.point, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 0, 100000)) << r.name;
        EXPECT_NEAR(fpos(0), r.expected, 1e-6) << r.name;
        EXPECT_NEAR(rpos(0), r.expected, 1e-6) << r.name;
        EXPECT_EQ(motionError(0), 0) << r.name;
        EXPECT_EQ(motorState(0), ACSC_MST_INPOS) << r.name;
    }
}

TEST_F(SimControllerMotion, ANewTargetDuringAMoveReversesWithoutJumping)
{
    // Catches a replaced motion that restarts from rest or teleports.
    ready(1);
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 1, 100000.0, ACSC_SYNCHRONOUS));
    while (fpos(1) < 2000.0) {
    }
    {
        win::ScopedTimeScale nearlyStill(1.0e9);  // machine time all but stops meanwhile
        const double before = fpos(1);
        double vBefore = 0.0, vAfter = 0.0;
        ASSERT_TRUE(acsc_GetFVelocity(m_handle, 1, &vBefore, ACSC_SYNCHRONOUS));
        ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 1, -500.0, ACSC_SYNCHRONOUS));
        EXPECT_NEAR(fpos(1), before, 1.0);
        ASSERT_TRUE(acsc_GetFVelocity(m_handle, 1, &vAfter, ACSC_SYNCHRONOUS));
        EXPECT_GT(vBefore, 0.0);
        EXPECT_NEAR(vAfter, vBefore, 1.0);  // brakes from its speed, not from rest
    }
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 1, 100000));
    EXPECT_NEAR(fpos(1), -500.0, 1e-6);
}

TEST_F(SimControllerMotion, TheMotionKeepsTheVelocityItWasGiven)
{
    // Catches settings applied to a running motion, or a jog ignoring its flags.
    ready(2);
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 2, -3000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_SetVelocity(m_handle, 2, 9000.0, ACSC_SYNCHRONOUS));
    double v = 0.0;
    for (int i = 0; i < 100000 && std::fabs(v + 3000.0) > 1e-6; ++i)
        ASSERT_TRUE(acsc_GetFVelocity(m_handle, 2, &v, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(v, -3000.0);
    EXPECT_EQ(motorState(2), ACSC_MST_MOVE);
    ASSERT_TRUE(acsc_Kill(m_handle, 2, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
    EXPECT_EQ(motionError(2), ACSC_MOTION_END_KILL);

    // Without the velocity flag the jog takes the axis's own velocity, signed.
    ASSERT_TRUE(acsc_Jog(m_handle, 0, 2, 1.0, ACSC_SYNCHRONOUS));
    for (int i = 0; i < 100000 && std::fabs(v - 9000.0) > 1e-6; ++i)
        ASSERT_TRUE(acsc_GetFVelocity(m_handle, 2, &v, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(v, 9000.0);
    ASSERT_TRUE(acsc_Halt(m_handle, 2, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
    EXPECT_EQ(motionError(2), ACSC_MOTION_END_HALT);
}

TEST_F(SimControllerMotion, AProgramMoveAtItsOwnVelocityLeavesTheSettingAlone)
{
    // Catches a program's PTP/V that changes the axis's velocity for later moves.
    ready(2);
    ASSERT_EQ(sim().toPoint(ACSC_AMF_VELOCITY, 2, 1.0e8, 2500.0), 0);
    double v = 0.0;
    for (int i = 0; i < 100000 && std::fabs(v - 2500.0) > 1e-6; ++i)
        ASSERT_TRUE(acsc_GetFVelocity(m_handle, 2, &v, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(v, 2500.0);
    double setting = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "VEL", 2, 2, ACSC_NONE, ACSC_NONE, &setting, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(setting, 10000.0);
    ASSERT_TRUE(acsc_Kill(m_handle, 2, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
}

TEST_F(SimControllerMotion, StopsEndTheMotionWithTheirOwnCode)
{
    // Catches a stop that leaves the axis moving or reports the wrong end code.
    struct Row { const char* name; int32_t (*stop)(ACSC_HANDLE, int32_t, ACSC_WAITBLOCK*); int32_t code; };
    const Row rows[] = {
        {"Halt", acsc_Halt, ACSC_MOTION_END_HALT},
        {"Kill", acsc_Kill, ACSC_MOTION_END_KILL},
        {"Break", acsc_Break, ACSC_MOTION_END_BREAK},
    };
    ready(3);
    for (const Row& r : rows) {
        ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 3, 5000.0, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(r.stop(m_handle, 3, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 3, 100000)) << r.name;
        EXPECT_EQ(motionError(3), r.code) << r.name;
        EXPECT_EQ(motorState(3), ACSC_MST_INPOS) << r.name;
    }
    // A stop of a resting axis is accepted and changes nothing.
    ASSERT_TRUE(acsc_Halt(m_handle, 3, ACSC_SYNCHRONOUS));
    EXPECT_EQ(motionError(3), ACSC_MOTION_END_BREAK);
}

TEST_F(SimControllerMotion, WaitForMotionEndTimesOutWhileTheAxisStillMoves)
{
    // Catches a wait that returns success before the end, or never returns.
    ready(4);
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 4, 1000.0, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_WaitMotionEnd(m_handle, 4, 500));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_TIMEOUT);
    EXPECT_FALSE(acsc_WaitLogicalMotionEnd(m_handle, 4, 0));
    EXPECT_TRUE(sim().isMoving(4));
    ASSERT_TRUE(acsc_Halt(m_handle, 4, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_WaitLogicalMotionEnd(m_handle, 4, 100000));
    EXPECT_TRUE(acsc_WaitMotionEnd(m_handle, 4, 0));  // ended: a poll succeeds
}

TEST_F(SimControllerMotion, ADisabledMotorDoesNotMove)
{
    // Catches motion on a disabled drive, or a disable that leaves the motion running.
    EXPECT_FALSE(acsc_ToPoint(m_handle, 0, 5, 100.0, ACSC_SYNCHRONOUS));
    EXPECT_EQ(acsc_GetLastError(), ACSC_MOTION_END_DISABLED);
    EXPECT_EQ(motorState(5), 0);
    EXPECT_DOUBLE_EQ(fpos(5), 0.0);

    ready(5);
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 5, 1000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_Disable(m_handle, 5, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_WaitMotionEnd(m_handle, 5, 0));
    EXPECT_EQ(motionError(5), ACSC_MOTION_END_DISABLED);
    EXPECT_TRUE(acsc_WaitMotorEnabled(m_handle, 5, 0, 5000));
}

TEST_F(SimControllerMotion, ARefusedDriveNeverReportsEnabled)
{
    // Catches a wait for the enabled state that succeeds without the drive.
    sim().refuseEnable(6, true);
    ASSERT_TRUE(acsc_Enable(m_handle, 6, ACSC_SYNCHRONOUS));
    EXPECT_FALSE(acsc_WaitMotorEnabled(m_handle, 6, 1, 5000));
    EXPECT_EQ(acsc_GetLastError(), ACSC_ERR_TIMEOUT);
    sim().refuseEnable(6, false);
    ASSERT_TRUE(acsc_Enable(m_handle, 6, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_WaitMotorEnabled(m_handle, 6, 1, 5000));
}

TEST_F(SimControllerMotion, RedefinedPositionsShiftViewsButNotTheMachine)
{
    // Catches SET commands that move the motor or drag the switches with them.
    ready(7);
    sim().setLimits(7, -1000.0, 1000.0);
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 7, 5000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_SetRPosition(m_handle, 7, 7000.0, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(fpos(7), 5000.0);
    EXPECT_DOUBLE_EQ(rpos(7), 7000.0);
    EXPECT_DOUBLE_EQ(sim().motorPosition(7), 0.0);
    double apos = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "APOS", 7, 7, ACSC_NONE, ACSC_NONE, &apos, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(apos, 7000.0);

    // Targets are reference positions; the right switch stays 1000 counts from the motor's zero.
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 7, 7500.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 7, 100000));
    EXPECT_DOUBLE_EQ(fpos(7), 5500.0);
    EXPECT_EQ(motionError(7), 0);
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 7, 9000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 7, 100000));
    EXPECT_EQ(motionError(7), ACSC_MOTION_END_RIGHT_LIMIT);
    EXPECT_NEAR(fpos(7), 6000.0, 1e-6);
}

TEST_F(SimControllerMotion, FrozenFeedbackStandsStillWhileTheReferenceMoves)
{
    // Catches a freeze that stops the motion itself or leaks the moving value.
    ready(8);
    sim().freezeFeedback(8, true);
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 8, 3000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 8, 100000));
    EXPECT_DOUBLE_EQ(fpos(8), 0.0);
    EXPECT_DOUBLE_EQ(rpos(8), 3000.0);
    double v = 1.0;
    ASSERT_TRUE(acsc_GetFVelocity(m_handle, 8, &v, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(v, 0.0);
    sim().freezeFeedback(8, false);
    EXPECT_DOUBLE_EQ(fpos(8), 0.0);  // resumes from where it stood
}

TEST_F(SimControllerMotion, ASegmentedMotionMovesBothAxesAlongTheLine)
{
    // Catches axes of a joint move that arrive apart or leave the straight line.
    ready(0);
    ready(1);
    int32_t axes[] = {0, 1, -1};
    double start[] = {0.0, 0.0};
    double end[] = {3000.0, 4000.0};
    ASSERT_TRUE(acsc_Segment(m_handle, ACSC_AMF_VELOCITY, axes, start, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ExtLine(m_handle, axes, end, 5000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_EndSequenceM(m_handle, axes, ACSC_SYNCHRONOUS));
    bool onLine = true;
    while (sim().isMoving(0)) {
        // Time passes between reads: y must lie on the line between the two x readings.
        const double x0 = sim().motorPosition(0);
        const double y = sim().motorPosition(1);
        const double x1 = sim().motorPosition(0);
        onLine = onLine && y >= 4.0 / 3.0 * x0 - 1e-6 && y <= 4.0 / 3.0 * x1 + 1e-6;
    }
    EXPECT_TRUE(onLine);
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 1, 100000));
    EXPECT_NEAR(fpos(0), 3000.0, 1e-6);
    EXPECT_NEAR(fpos(1), 4000.0, 1e-6);
    EXPECT_EQ(motionError(0), 0);
    EXPECT_EQ(motionError(1), 0);
}

}  // namespace
}  // namespace motion::testing
