/*
 * Opens a controller connection before the test body and wraps the acsc calls that tests repeat,
 * so a test readies an axis, commands it through m_handle and reads the outcome back. sim()
 * reaches the simulated controller directly, for what a client cannot set, such as switch
 * positions or inputs.
 */
#pragma once
// A fresh simulated machine per test: card 0 open over Ethernet, time scaled so that a
// second of machine time passes in a few real milliseconds.

#include "motion/acsc.h"
#include "motion/test_hooks.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

namespace motion::testing {

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = acsc_OpenCommEthernet("10.0.0.100", ACSC_SOCKET_STREAM_PORT);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // invalid handle.
        ASSERT_NE(m_handle, ACSC_INVALID);
    }

    SimController& sim() { return hooks::controller(0); }

    // Enables an axis with round motion values: 10000 counts/s, 100000 counts/s².
    void ready(int32_t axis)
    {
        // With these values an axis reaches full speed in 0.1 s over 500 counts (10000² / 200000);
        // a kill stops it within 50.
        ASSERT_TRUE(acsc_Enable(m_handle, axis, ACSC_SYNCHRONOUS));
        ASSERT_TRUE(acsc_SetVelocity(m_handle, axis, 10000.0, ACSC_SYNCHRONOUS));
        ASSERT_TRUE(acsc_SetAcceleration(m_handle, axis, 100000.0, ACSC_SYNCHRONOUS));
        ASSERT_TRUE(acsc_SetDeceleration(m_handle, axis, 100000.0, ACSC_SYNCHRONOUS));
        ASSERT_TRUE(acsc_SetKillDeceleration(m_handle, axis, 1000000.0, ACSC_SYNCHRONOUS));
    }

    double fpos(int32_t axis)
    {
        double v = -1.0;
        EXPECT_TRUE(acsc_GetFPosition(m_handle, axis, &v, ACSC_SYNCHRONOUS));
        return v;
    }

    double rpos(int32_t axis)
    {
        double v = -1.0;
        EXPECT_TRUE(acsc_GetRPosition(m_handle, axis, &v, ACSC_SYNCHRONOUS));
        return v;
    }

    int32_t motionError(int32_t axis)
    {
        // Starts at -1 because 0 means no error.
        int32_t v = -1;
        EXPECT_TRUE(acsc_GetMotionError(m_handle, axis, &v, ACSC_SYNCHRONOUS));
        return v;
    }

    int32_t faultWord(int32_t axis)
    {
        int32_t v = -1;
        EXPECT_TRUE(acsc_GetFault(m_handle, axis, &v, ACSC_SYNCHRONOUS));
        return v;
    }

    int32_t motorState(int32_t axis)
    {
        int32_t v = -1;
        EXPECT_TRUE(acsc_GetMotorState(m_handle, axis, &v, ACSC_SYNCHRONOUS));
        return v;
    }

    // Declared first, so it is built before the time scale and destroyed after it.
    hooks::ScopedMachine m_machine;
    win::ScopedTimeScale m_scale{0.002};
    ACSC_HANDLE m_handle = ACSC_INVALID;
};

}  // namespace motion::testing
