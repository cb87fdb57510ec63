#include "engine/devices/core/sim_motion_profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

using P = SimMotionProfile;

// The parts of a simulated axis the profile works on.
struct Axis {
    std::mutex lock;
    double velocity = 0.0;
    double position = 0.0;
};

struct Settings {
    double cruise;
    double acc;
    double dec;
    double stopDec;
};

// Runs a whole move the way the simulated axis does; returns the number of steps. With
// passed given, it tells whether the axis stood past the target after any step.
int runMove(P& profile, double target, const Settings& s, int maxSteps = 100000, Axis* axis = nullptr,
            bool* passed = nullptr)
{
    profile.setup(s.cruise, s.acc, s.dec, s.stopDec, target);
    const double from = axis ? axis->position : 0.0;
    const auto check = [&] {
        if (axis && passed && (target >= from ? axis->position > target : axis->position < target)) *passed = true;
    };
    int steps = 1;
    int result = profile.step(P::START);
    check();
    while (result != 0 && steps < maxSteps) {
        result = profile.step(P::TIME_STEP);
        check();
        ++steps;
    }
    return steps;
}

TEST(SimMotionProfileMove, EveryMoveEndsExactlyAtTheTargetAtRest)
{
    // Catches a move that stops short, overshoots (at its end or on the way, as a braking
    // step from a cruise of whole steps did), never ends, or ends still moving.
    struct Row {
        const char* name;
        double start;
        double target;
        Settings s;
        int maxSteps;  // generous bound on the time steps the move may take
    };
    const Row rows[] = {
        {"TenMillimetres", 0, 10, {100, 1000, 1000, 2000}, 10},
        {"Backwards", 10, 0, {100, 1000, 1000, 2000}, 10},
        {"SameSpot", 5, 5, {100, 1000, 1000, 2000}, 2},
        {"LongCruise", -50, 250, {100, 1000, 1000, 2000}, 80},
        {"ShortNeverCruises", 0, 0.3, {100, 1000, 1000, 2000}, 10},
        {"SoftBrake", 0, 40, {80, 500, 100, 2000}, 100},
        {"HardBrake", 100, -20, {300, 5000, 20000, 2000}, 30},
        {"RotaryDegrees", 0, 360, {90, 180, 180, 720}, 150},
        {"BrakingStepLongerThanTheRest", 0.125, 68.58, {100, 100, 100, 2000}, 40},
    };
    for (const Row& r : rows) {
        Axis axis;
        axis.position = r.start;
        P profile(axis.lock, &axis.velocity, &axis.position, 0.05);
        bool passed = false;
        const int steps = runMove(profile, r.target, r.s, 100000, &axis, &passed);
        EXPECT_FALSE(passed) << r.name;
        EXPECT_LE(steps, r.maxSteps) << r.name;
        EXPECT_EQ(axis.position, r.target) << r.name;
        EXPECT_EQ(axis.velocity, 0.0) << r.name;
        EXPECT_EQ(profile.lastEvent(), P::EV_TARGET_REACHED) << r.name;
        EXPECT_EQ(profile.getState(), P::ST_IDLE) << r.name;
    }
}

TEST(SimMotionProfileMove, TenMillimetresAccelerateThenBrakeIntoTheTarget)
{
    // Catches a wrong integration of a step (acceleration, braking margin, braking).
    Axis axis;
    P profile(axis.lock, &axis.velocity, &axis.position, 0.05);
    profile.setup(100, 1000, 1000, 2000, 10);
    struct Step { int32_t kind; int result; int32_t event; int32_t state; double p; double v; };
    const Step expected[] = {
        {P::START, 1, P::EV_START, P::ST_ACCELERATING, 1.25, 50},
        {P::TIME_STEP, 1, P::EV_MOVING, P::ST_ACCELERATING, 5.0, 100},
        {P::TIME_STEP, 1, P::EV_BRAKING_POINT, P::ST_BRAKING, 8.75, 50},
        {P::TIME_STEP, 1, P::EV_BRAKING_POINT, P::ST_BRAKING, 10, 0},
        {P::TIME_STEP, 0, P::EV_TARGET_REACHED, P::ST_IDLE, 10, 0},
    };
    int n = 0;
    for (const Step& e : expected) {
        EXPECT_EQ(profile.step(e.kind), e.result) << "step " << n;
        EXPECT_EQ(profile.lastEvent(), e.event) << "step " << n;
        EXPECT_EQ(profile.getState(), e.state) << "step " << n;
        EXPECT_DOUBLE_EQ(axis.position, e.p) << "step " << n;
        EXPECT_DOUBLE_EQ(axis.velocity, e.v) << "step " << n;
        ++n;
    }
    EXPECT_DOUBLE_EQ(profile.brakingMargin(), 1.25);
}

TEST(SimMotionProfileInterrupt, StopRampsDownShortOfTargetAndAbortFreezesAtOnce)
{
    // Catches a stop that still runs to the target, a stop with the wrong deceleration,
    // a slow axis backing up while it stops, or an abort that changes position or
    // velocity.
    struct Row {
        const char* name;
        double acc;
        int32_t kind;
        int32_t stateWhenSent;
        int32_t lastEvent;
    };
    const Row rows[] = {
        {"StopWhileCruising", 1000, P::STOP, P::ST_CRUISING, P::EV_STANDSTILL},
        {"StopWhileAccelerating", 1000, P::STOP, P::ST_ACCELERATING, P::EV_STANDSTILL},
        {"SlowStopDoesNotBackUp", 400, P::STOP, P::ST_ACCELERATING, P::EV_STANDSTILL},
        {"AbortWhileCruising", 1000, P::ABORT, P::ST_CRUISING, P::EV_ABORT},
        {"AbortWhileAccelerating", 1000, P::ABORT, P::ST_ACCELERATING, P::EV_ABORT},
    };
    for (const Row& r : rows) {
        Axis axis;
        P profile(axis.lock, &axis.velocity, &axis.position, 0.05);
        profile.setup(100, r.acc, 1000, 2000, 100);
        ASSERT_EQ(profile.step(P::START), 1) << r.name;
        int guard = 0;
        while (profile.getState() != r.stateWhenSent && guard++ < 100)
            ASSERT_EQ(profile.step(P::TIME_STEP), 1) << r.name;
        ASSERT_EQ(profile.getState(), r.stateWhenSent) << r.name;
        ASSERT_GT(axis.velocity, 0.0) << r.name;

        const double p0 = axis.position;
        const double v0 = axis.velocity;
        int result = profile.step(r.kind);
        if (r.kind == P::ABORT) {
            EXPECT_EQ(result, 0) << r.name;
            EXPECT_EQ(axis.position, p0) << r.name;
            EXPECT_EQ(axis.velocity, v0) << r.name;
        } else {
            EXPECT_EQ(result, 1) << r.name;
            EXPECT_EQ(profile.getState(), P::ST_STOPPING) << r.name;
            const double v1 = v0 - 2000 * 0.05;
            const double travelled = v1 >= 0 ? (v0 + v1) / 2 * 0.05 : v0 * v0 / (2 * 2000);
            EXPECT_DOUBLE_EQ(axis.velocity, std::max(0.0, v1)) << r.name;
            EXPECT_DOUBLE_EQ(axis.position, p0 + travelled) << r.name;
            int steps = 0;
            while (result != 0 && steps++ < 100)
                result = profile.step(P::TIME_STEP);
            EXPECT_EQ(axis.velocity, 0.0) << r.name;
            EXPECT_LT(axis.position, 100.0) << r.name;
            EXPECT_GT(axis.position, p0) << r.name;
        }
        EXPECT_EQ(result, 0) << r.name;
        EXPECT_EQ(profile.lastEvent(), r.lastEvent) << r.name;
        EXPECT_EQ(profile.getState(), P::ST_IDLE) << r.name;
    }
}

TEST(SimMotionProfileInterrupt, StateMachineEntryTakesAStepKind)
{
    // Catches the wizard-style entry firing the raw value as an event (2 would be
    // "above cruise") instead of classifying it as a step kind (2 is abort).
    Axis axis;
    P profile(axis.lock, &axis.velocity, &axis.position, 0.05);
    profile.setup(100, 1000, 1000, 2000, 100);
    StateMachine& machine = profile;
    ASSERT_EQ(machine.onButton(P::START), 1);
    EXPECT_EQ(machine.onButton(P::ABORT), 0);
    EXPECT_EQ(profile.lastEvent(), P::EV_ABORT);
}

TEST(SimMotionProfileThreads, PositionReadUnderTheAxisLockWhileTheMoveRuns)
{
    // Catches an action changing position or velocity outside the axis lock (the
    // thread-sanitizer build reports the race).
    Axis axis;
    P profile(axis.lock, &axis.velocity, &axis.position, 0.05);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        double last = 0.0;
        while (!done.load()) {
            std::lock_guard guard(axis.lock);
            EXPECT_GE(axis.position, last);
            last = axis.position;
        }
    });
    for (int i = 1; i <= 20; ++i)
        runMove(profile, 10.0 * i, {100, 1000, 1000, 2000});
    done.store(true);
    reader.join();
    EXPECT_EQ(axis.position, 200.0);
}

}  // namespace
}  // namespace engine
