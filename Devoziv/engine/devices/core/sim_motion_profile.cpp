/*
 * Moves a simulated axis by one time step per call. Each step turns the requested kind, or the
 * current position and speed, into an event, and the table built in the constructor picks the
 * action that updates both values. setup must come first, then a START step, which computes the
 * braking margin that later time steps compare against. Speed carries no sign; m_direction gives
 * the travel its sign. An action that lands on the target still returns 1, and the next time step
 * sees the arrival and ends the move with 0.
 */
#include "engine/devices/core/sim_motion_profile.h"

#include <cmath>
#include <mutex>

namespace engine {

SimMotionProfile::SimMotionProfile(LockRef axisLock, double* velocity, double* position,
                                   double timeStep)
    : StateMachine(5, 8),
      m_axisLock(axisLock),
      m_velocity(velocity),
      m_position(position),
      m_dt(timeStep)
{
    using P = SimMotionProfile;
    struct Row { int32_t state; int32_t event; int32_t next; int (P::*action)(); };
    // Cells not listed have no action and lead to idle.
    const Row table[] = {
        {ST_IDLE, EV_START, ST_ACCELERATING, &P::start},

        {ST_ACCELERATING, EV_START, ST_ACCELERATING, &P::accelerate},
        {ST_ACCELERATING, EV_TARGET_REACHED, ST_IDLE, &P::finish},
        {ST_ACCELERATING, EV_ABOVE_CRUISE, ST_CRUISING, &P::beginCruise},
        {ST_ACCELERATING, EV_STANDSTILL, ST_ACCELERATING, &P::accelerate},
        {ST_ACCELERATING, EV_STOP, ST_STOPPING, &P::stop},
        {ST_ACCELERATING, EV_BRAKING_POINT, ST_BRAKING, &P::brake},
        {ST_ACCELERATING, EV_MOVING, ST_ACCELERATING, &P::accelerate},
        {ST_ACCELERATING, EV_ABORT, ST_IDLE, &P::abort},

        {ST_CRUISING, EV_TARGET_REACHED, ST_IDLE, &P::finish},
        {ST_CRUISING, EV_ABOVE_CRUISE, ST_CRUISING, &P::cruise},
        {ST_CRUISING, EV_STOP, ST_STOPPING, &P::stop},
        {ST_CRUISING, EV_BRAKING_POINT, ST_BRAKING, &P::brake},
        {ST_CRUISING, EV_MOVING, ST_CRUISING, &P::cruise},
        {ST_CRUISING, EV_ABORT, ST_IDLE, &P::abort},

        {ST_BRAKING, EV_TARGET_REACHED, ST_IDLE, &P::finish},
        {ST_BRAKING, EV_STANDSTILL, ST_BRAKING, &P::creep},
        {ST_BRAKING, EV_STOP, ST_STOPPING, &P::stop},
        {ST_BRAKING, EV_BRAKING_POINT, ST_BRAKING, &P::brake},
        {ST_BRAKING, EV_MOVING, ST_BRAKING, &P::brake},
        {ST_BRAKING, EV_ABORT, ST_IDLE, &P::abort},

        {ST_STOPPING, EV_TARGET_REACHED, ST_IDLE, &P::finish},
        {ST_STOPPING, EV_STANDSTILL, ST_IDLE, &P::halt},
        {ST_STOPPING, EV_STOP, ST_STOPPING, &P::stop},
        {ST_STOPPING, EV_BRAKING_POINT, ST_STOPPING, &P::stop},
        {ST_STOPPING, EV_MOVING, ST_STOPPING, &P::stop},
        {ST_STOPPING, EV_ABORT, ST_IDLE, &P::abort},
    };
    // The results can be dropped because each row lies inside the 5 x 8 table.
    for (const Row& r : table)
        (void)setCell(r.state, r.event, this, r.next, r.action, nullptr);
}

void SimMotionProfile::setup(double cruiseVelocity, double acceleration, double deceleration,
                             double stopDeceleration, double target)
{
    {
        std::lock_guard guard(m_axisLock);
        // A target equal to the position counts as forward: the START step moves ahead, is clamped
        // back to the target, and the next time step finishes.
        m_direction = target >= *m_position ? 1 : -1;
    }
    m_cruise = cruiseVelocity;
    m_acc = acceleration;
    m_dec = -deceleration;
    m_stopDec = -stopDeceleration;
    m_target = target;
    m_lastEvent = EV_START;
    (void)setState(ST_IDLE);
}

int SimMotionProfile::step(int32_t kind)
{
    m_lastEvent = classify(kind);
    return fire(m_lastEvent);
}

int32_t SimMotionProfile::classify(int32_t kind) const
{
    switch (kind) {
    case START: return EV_START;
    case STOP: return EV_STOP;
    case ABORT: return EV_ABORT;
    default: break;
    }
    double p;
    double v;
    {
        // Copies both values as one consistent pair and lets go of the lock before the action
        // takes it again.
        std::lock_guard guard(m_axisLock);
        p = *m_position;
        v = *m_velocity;
    }
    const double t = m_target;
    // The order of the tests matters: arrival, then braking, then speed. With target 10, position
    // 9, speed 20 and a 0.05 s step, n is 10, so the braking point is reported even if the speed
    // is above cruise.
    if (m_direction == 1) {
        if (p >= t)
            return EV_TARGET_REACHED;
        const double n = p + v * m_dt;
        if (n >= t || t - n <= m_margin)
            return EV_BRAKING_POINT;
    } else {
        if (p <= t)
            return EV_TARGET_REACHED;
        const double n = p - v * m_dt;
        if (n <= t || n - t <= m_margin)
            return EV_BRAKING_POINT;
    }
    // Strictly above, so an axis running at exactly the set speed reports EV_MOVING.
    if (v > m_cruise)
        return EV_ABOVE_CRUISE;
    if (v <= 0.0)
        return EV_STANDSTILL;
    return EV_MOVING;
}

int SimMotionProfile::start()
{
    // The distance one step of braking falls short of the same step at constant speed:
    // deceleration 200 and a 0.05 s step give 0.25.
    m_margin = 0.5 * std::abs(m_dec) * m_dt * m_dt;
    return accelerate();
}

int SimMotionProfile::accelerate()
{
    std::lock_guard guard(m_axisLock);
    double& p = *m_position;
    double& v = *m_velocity;
    // Position uses the speed from before this step, so it must be updated first. From rest with
    // acceleration 100 and a 0.05 s step, the axis moves 0.125 and then has speed 5.
    p += (0.5 * m_acc * m_dt + v) * m_dt * m_direction;
    v += m_acc * m_dt;
    if ((m_direction == 1 && p > m_target) || (m_direction == -1 && p < m_target))
        p = m_target;
    return 1;
}

// Cuts the excess speed of the last acceleration step back to the set value. The inner block
// releases the lock before cruise() takes it.
int SimMotionProfile::beginCruise()
{
    {
        std::lock_guard guard(m_axisLock);
        *m_velocity = m_cruise;
    }
    return cruise();
}

int SimMotionProfile::cruise()
{
    std::lock_guard guard(m_axisLock);
    *m_position += m_direction * *m_velocity * m_dt;
    return 1;
}

int SimMotionProfile::brake()
{
    std::lock_guard guard(m_axisLock);
    double& p = *m_position;
    double& v = *m_velocity;
    // Travel of this step while slowing. At speed 20, deceleration 200 and a 0.05 s step it is 1 -
    // 0.25 = 0.75, and the speed drops to 10. At zero or less the axis is put straight on the
    // target.
    const double r = v * m_dt - m_margin;
    if (r <= 0.0) {
        p = m_target;
        v = 0.0;
        return 1;
    }
    p += m_direction * r;
    // A step from the braking point never carries the axis past its target.
    if ((m_direction == 1 && p > m_target) || (m_direction == -1 && p < m_target))
        p = m_target;
    v += m_dec * m_dt;
    if (v < 0.0)
        v = 0.1;  // creep on until the target is reached
    return 1;
}

// Gives a resting axis in the braking state a small speed; the position does not change in this
// step.
int SimMotionProfile::creep()
{
    std::lock_guard guard(m_axisLock);
    *m_velocity = 0.1;
    return 1;
}

int SimMotionProfile::stop()
{
    std::lock_guard guard(m_axisLock);
    double& p = *m_position;
    double& v = *m_velocity;
    // The full-step formula would make the speed negative here. With stop deceleration 100 and a
    // 0.05 s step, each step removes 5, so at speed 3 the axis moves 9 / 200 = 0.045 and rests.
    if (v + m_stopDec * m_dt < 0.0) {
        // Comes to rest within this step, after v^2 / 2|s|; never backs up.
        p += v * v / (2.0 * -m_stopDec) * m_direction;
        v = 0.0;
        return 1;
    }
    p += (0.5 * m_stopDec * m_dt + v) * m_dt * m_direction;
    v += m_stopDec * m_dt;
    return 1;
}

int SimMotionProfile::finish()
{
    std::lock_guard guard(m_axisLock);
    *m_velocity = 0.0;
    *m_position = m_target;
    return 0;
}

// Ends an early stop where the axis came to rest, whereas finish() places it exactly on the
// target.
int SimMotionProfile::halt()
{
    std::lock_guard guard(m_axisLock);
    *m_velocity = 0.0;
    return 0;
}

// Only ends the run: velocity and position keep the values of the last step.
int SimMotionProfile::abort()
{
    return 0;
}

}  // namespace engine
