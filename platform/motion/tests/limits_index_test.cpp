#include "motion_fixture.h"

namespace motion::testing {
namespace {

using SimControllerLimits = MotionTest;
using SimControllerIndex = MotionTest;

TEST_F(SimControllerLimits, MoveIntoEnabledLimitStopsThereWithFault)
{
    // Catches a move that runs through a watched switch, stops elsewhere, or ends
    // without the fault bit and the limit's end code.
    struct Row {
        const char* name;
        bool jog;
        double value;  // jog velocity or target
        double stopAt;
        int32_t faultBit;
        int32_t endCode;
    };
    const Row rows[] = {
        {"JogRight", true, 8000.0, 2000.0, ACSC_FAULT_RIGHT_LIMIT, ACSC_MOTION_END_RIGHT_LIMIT},
        {"JogLeft", true, -8000.0, -1500.0, ACSC_FAULT_LEFT_LIMIT, ACSC_MOTION_END_LEFT_LIMIT},
        {"PointBeyondRight", false, 50000.0, 2000.0, ACSC_FAULT_RIGHT_LIMIT, ACSC_MOTION_END_RIGHT_LIMIT},
        {"PointBeyondLeft", false, -50000.0, -1500.0, ACSC_FAULT_LEFT_LIMIT, ACSC_MOTION_END_LEFT_LIMIT},
    };
    ready(0);
    sim().setLimits(0, -1500.0, 2000.0);
    for (const Row& r : rows) {
        ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 0, 0.0, ACSC_SYNCHRONOUS)) << r.name;
        ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 0, 100000)) << r.name;
        ASSERT_EQ(faultWord(0), 0) << r.name;  // starts clear of both switches
        const int32_t started = r.jog ? acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 0, r.value, ACSC_SYNCHRONOUS)
                                      : acsc_ToPoint(m_handle, 0, 0, r.value, ACSC_SYNCHRONOUS);
        ASSERT_TRUE(started) << r.name;
        ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 0, 100000)) << r.name;
        EXPECT_NEAR(fpos(0), r.stopAt, 1e-6) << r.name;
        EXPECT_EQ(faultWord(0), r.faultBit) << r.name;
        EXPECT_EQ(motionError(0), r.endCode) << r.name;
        EXPECT_EQ(motorState(0), ACSC_MST_INPOS) << r.name;
    }
}

TEST_F(SimControllerLimits, AtTheSwitchOnlyMovesAwayFromItAreAccepted)
{
    // Catches a second push into an active switch, or a switch that holds the axis for good.
    ready(1);
    sim().setLimits(1, -1000.0, 1000.0);
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 1, 5000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 1, 100000));
    ASSERT_EQ(faultWord(1), ACSC_FAULT_RIGHT_LIMIT);

    ASSERT_TRUE(acsc_ToPoint(m_handle, ACSC_AMF_RELATIVE, 1, 10.0, ACSC_SYNCHRONOUS));
    EXPECT_TRUE(acsc_WaitMotionEnd(m_handle, 1, 0));  // ended at once
    EXPECT_EQ(motionError(1), ACSC_MOTION_END_RIGHT_LIMIT);
    EXPECT_NEAR(fpos(1), 1000.0, 1e-6);

    ASSERT_TRUE(acsc_ToPoint(m_handle, ACSC_AMF_RELATIVE, 1, -300.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 1, 100000));
    EXPECT_EQ(motionError(1), 0);
    EXPECT_NEAR(fpos(1), 700.0, 1e-6);
    EXPECT_EQ(faultWord(1), 0);
}

TEST_F(SimControllerLimits, ADisabledLimitFaultIsNeitherWatchedNorReported)
{
    // Catches a switch that still stops the axis, or a fault bit shown while unwatched.
    ready(2);
    sim().setLimits(2, -1000.0, 1000.0);
    ASSERT_TRUE(acsc_DisableFault(m_handle, 2, ACSC_FAULT_RIGHT_LIMIT, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 2, 1500.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
    EXPECT_NEAR(fpos(2), 1500.0, 1e-6);
    EXPECT_EQ(faultWord(2), 0);
    EXPECT_EQ(motionError(2), 0);

    // Watching again shows the switch the axis now stands on.
    ASSERT_TRUE(acsc_EnableFault(m_handle, 2, ACSC_FAULT_RIGHT_LIMIT, ACSC_SYNCHRONOUS));
    EXPECT_EQ(faultWord(2), ACSC_FAULT_RIGHT_LIMIT);
    // The left fault was never touched.
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 2, -5000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 2, 100000));
    EXPECT_EQ(motionError(2), ACSC_MOTION_END_LEFT_LIMIT);
    EXPECT_NEAR(fpos(2), -1000.0, 1e-6);
}

TEST_F(SimControllerIndex, PassingTheIndexLatchesItsFeedbackPositionOnce)
{
    // Catches a latch that moves with the axis, ignores the reset, or misses a pass.
    ready(3);
    sim().setIndexPosition(3, 500.0);
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 3, 100.0, ACSC_SYNCHRONOUS));  // FPOS = motor + 100
    ASSERT_TRUE(acsc_ResetIndexState(m_handle, 3, ACSC_IST_IND, ACSC_SYNCHRONOUS));
    int32_t state = -1;
    ASSERT_TRUE(acsc_GetIndexState(m_handle, 3, &state, ACSC_SYNCHRONOUS));
    ASSERT_EQ(state & ACSC_IST_IND, 0);

    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 3, 300.0, ACSC_SYNCHRONOUS));  // short of the index
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 3, 100000));
    ASSERT_TRUE(acsc_GetIndexState(m_handle, 3, &state, ACSC_SYNCHRONOUS));
    EXPECT_EQ(state & ACSC_IST_IND, 0);

    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 3, 2000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 3, 100000));
    ASSERT_TRUE(acsc_GetIndexState(m_handle, 3, &state, ACSC_SYNCHRONOUS));
    EXPECT_EQ(state & ACSC_IST_IND, ACSC_IST_IND);
    double ind = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "IND", 3, 3, ACSC_NONE, ACSC_NONE, &ind, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(ind, 600.0);

    // Redefining FPOS afterwards keeps the latched value; passing again without a reset
    // does not overwrite it.
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 3, 0.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ToPoint(m_handle, ACSC_AMF_RELATIVE, 3, -3000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 3, 100000));
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "IND", 3, 3, ACSC_NONE, ACSC_NONE, &ind, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(ind, 600.0);

    // After a reset the next pass latches in the new frame (FPOS = motor - 2000).
    ASSERT_TRUE(acsc_ResetIndexState(m_handle, 3, ACSC_IST_IND, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ToPoint(m_handle, ACSC_AMF_RELATIVE, 3, 3000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 3, 100000));
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "IND", 3, 3, ACSC_NONE, ACSC_NONE, &ind, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(ind, -1500.0);
}

TEST_F(SimControllerIndex, HomingSequenceFindsSwitchThenIndex)
{
    // Catches a homing-style sequence (jog to the switch, back off past the index,
    // read IND, redefine) that the controller cannot complete.
    ready(4);
    sim().setLimits(4, -20000.0, 1.0e9);
    sim().setIndexPosition(4, -18000.0);
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 4, 0.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_EnableFault(m_handle, 4, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_Jog(m_handle, ACSC_AMF_VELOCITY, 4, -50000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitLogicalMotionEnd(m_handle, 4, 100000));
    EXPECT_EQ(motionError(4), ACSC_MOTION_END_LEFT_LIMIT);
    ASSERT_TRUE(acsc_ResetIndexState(m_handle, 4, ACSC_IST_IND, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ToPoint(m_handle, ACSC_AMF_RELATIVE, 4, 12000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 4, 100000));
    int32_t state = 0;
    ASSERT_TRUE(acsc_GetIndexState(m_handle, 4, &state, ACSC_SYNCHRONOUS));
    ASSERT_EQ(state & ACSC_IST_IND, ACSC_IST_IND);
    double ind = 0.0;
    ASSERT_TRUE(acsc_ReadReal(m_handle, ACSC_NONE, "IND", 4, 4, ACSC_NONE, ACSC_NONE, &ind, ACSC_SYNCHRONOUS));
    EXPECT_DOUBLE_EQ(ind, -18000.0);
    const double redefined = fpos(4) + 2000.0 - ind;  // the index becomes 2000
    ASSERT_TRUE(acsc_SetFPosition(m_handle, 4, redefined, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_SetRPosition(m_handle, 4, redefined, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_ToPoint(m_handle, 0, 4, 2000.0, ACSC_SYNCHRONOUS));
    ASSERT_TRUE(acsc_WaitMotionEnd(m_handle, 4, 100000));
    EXPECT_NEAR(sim().motorPosition(4), -18000.0, 1e-6);
}

}  // namespace
}  // namespace motion::testing
