#pragma once
// One absolute move of a simulated axis, integrated step by step in simulated time:
// acceleration, cruise at the set velocity, braking into the target, or an early stop.
//
// A state machine of 5 states (idle, accelerating, cruising, braking, stopping) and
// 8 events. The axis sets it up, calls step(START) once and then step(TIME_STEP) after
// each time step until step returns 0. Position and velocity belong to the axis; every
// action changes them under the axis's lock, so other threads read them under it.

#include "engine/devices/core/lock_ref.h"
#include "engine/devices/core/state_machine.h"

#include <cstdint>

namespace engine {

class SimMotionProfile : public StateMachine {
public:
    // Step kinds.
    static constexpr int32_t START = 0;
    static constexpr int32_t STOP = 1;
    static constexpr int32_t ABORT = 2;
    static constexpr int32_t TIME_STEP = 3;

    // States.
    static constexpr int32_t ST_IDLE = 0;
    static constexpr int32_t ST_ACCELERATING = 1;
    static constexpr int32_t ST_CRUISING = 2;
    static constexpr int32_t ST_BRAKING = 3;
    static constexpr int32_t ST_STOPPING = 4;

    // Events.
    static constexpr int32_t EV_START = 0;
    static constexpr int32_t EV_TARGET_REACHED = 1;
    static constexpr int32_t EV_ABOVE_CRUISE = 2;
    static constexpr int32_t EV_STANDSTILL = 3;
    static constexpr int32_t EV_STOP = 4;
    static constexpr int32_t EV_BRAKING_POINT = 5;
    static constexpr int32_t EV_MOVING = 6;
    static constexpr int32_t EV_ABORT = 7;

    // velocity and position are the axis's own, changed under axisLock; timeStep in
    // seconds (the simulated axis uses 0.05).
    SimMotionProfile(LockRef axisLock, double* velocity, double* position, double timeStep);

    // Direction from the target and the current position; both decelerations are kept
    // negated; back to idle.
    void setup(double cruiseVelocity, double acceleration, double deceleration,
               double stopDeceleration, double target);

    // Classifies the step kind, remembers the event and fires it; 0 ends the move.
    int step(int32_t kind);
    // The state machine's entry takes a step kind here, not an event.
    int onButton(int32_t value) override { return step(value); }

    // START, STOP, ABORT give their events; any other kind the event of the motion.
    int32_t classify(int32_t kind) const;

    int32_t lastEvent() const { return m_lastEvent; }
    int32_t direction() const { return m_direction; }
    double brakingMargin() const { return m_margin; }

private:
    int start();
    int accelerate();
    int beginCruise();
    int cruise();
    int brake();
    int creep();
    int stop();
    int finish();
    int halt();
    int abort();

    LockRef m_axisLock;
    double* m_velocity;
    double* m_position;
    double m_dt;
    int32_t m_direction = 1;
    double m_cruise = 0.0;
    double m_acc = 0.0;
    double m_dec = 0.0;      // negative
    double m_stopDec = 0.0;  // negative
    double m_target = 0.0;
    int32_t m_lastEvent = 0;
    double m_margin = 0.0;
};

}  // namespace engine
