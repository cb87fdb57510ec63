/*
 * Moves two axes together along a straight line on the object's worker. move stores the target and
 * posts RUN; the worker calls the derived run, which fetches the target, and a result of 0 becomes
 * a 14003 record. The simulated twin splits the path velocity between the axes and waits for them,
 * while the controller twin sends one segmented motion and returns.
 */
#include "engine/devices/realtime/joint_motion.h"

#include "engine/devices/axes/axis.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/realtime/rt_proc.h"

#include <cmath>
#include <memory>
#include <string>

using engine::EngineError;

// The derived part does not exist yet when the worker starts. This works because run is called
// only for a posted RUN.
JointMotion::JointMotion()
{
    startWorker();
}

JointMotion::~JointMotion()
{
    stopWorker();
}

// The worker calls the derived run, so it has to stop while the derived members still exist; the
// base destructor would be too late.
void JointMotion::stop()
{
    stopWorker();
}

int JointMotion::move(double x, double y, double velocity, engine::ErrorOut error)
{
    // The target is written in the callback and not before the call, since a refused move must not
    // change the target of the one in progress.
    return postCommand(RUN, "JointMotion::move", "JointMotion is busy", error, [&] {
        m_x = x;
        m_y = y;
        m_vel = velocity;
    });
}

// From (0,0) to (3,4) at velocity 2 the path is 5 and the result 2500. A velocity of 0 gives
// infinity or NaN, returned as 0.
int32_t JointMotion::moveTimeMs(double x1, double y1, double x2, double y2, double velocity)
{
    const double ms = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)) * 1000.0 / velocity;
    return std::isfinite(ms) ? static_cast<int32_t>(ms) : 0;
}

void JointMotion::target(double& x, double& y, double& velocity)
{
    engine::CritSecLock guard(lock());
    x = m_x;
    y = m_y;
    velocity = m_vel;
}

// The command counts as run even when the move failed; the failure shows only in the error record.
sysObj::CommandOutcome JointMotion::runCommand(int32_t code)
{
    switch (code) {
    case RUN:
        if (run() == 0)
            errSet(std::make_unique<EngineError>(this, 14003, "Joint Motion procces failed!", 0));
        return ran("RUN", 1);
    case QUIT:
        return ran("QUIT", 1);
    default:
        errSet(std::make_unique<EngineError>(this, 1015, "wrong case = " + std::to_string(code), 0));
        return ran("WRONG", 1);
    }
}

simJointMotion::simJointMotion(linAx* first, linAx* second) : m_first(first), m_second(second) {}

simJointMotion::~simJointMotion()
{
    stop();
}

int simJointMotion::run()
{
    double x, y, v;
    target(x, y, v);
    const double dx = x - m_first->curPosGet();
    const double dy = y - m_second->curPosGet();
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0) return 1;  // already at the end: nothing to travel
    // Each axis gets its share of the path velocity; an axis that does not travel is not
    // moved (its share would be 0, which an axis refuses).
    linAx* const axes[2] = {m_first, m_second};
    const double targets[2] = {x, y};
    // With dx 3, dy 4 and v 10, d is 5 and the shares are 6 and 8. Both axes then need 0.5, which
    // keeps the path straight.
    const double shares[2] = {std::fabs(dx) * v / d, std::fabs(dy) * v / d};
    bool moving[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        // Written as a negation so that a NaN share is skipped too.
        if (!(shares[i] > 0.0)) continue;
        if (!axes[i]->absVelMove(targets[i], shares[i], -1.0)) return 0;
        moving[i] = true;
    }
    auto stopping = [this] { return quitting(); };
    for (int i = 0; i < 2; ++i)
        if (moving[i] && !engine::waitForDevice(*axes[i], 100000, stopping)) return 0;
    return 1;
}

hwJointMotion::hwJointMotion(linAx* first, linAx* second) : m_first(first), m_second(second)
{
    m_board = engine::intParameterValue(first->generalParList(), "Board Number");
    // The -1 closes the axis list for the controller library. Only the first axis's board is read,
    // so both axes must be on that board.
    m_axes = {engine::intParameterValue(first->generalParList(), "Axis Number"),
              engine::intParameterValue(second->generalParList(), "Axis Number"), -1};
    m_sf = first->SFGet();
    m_handle = engine::getACSHandle(m_board);  // on the creating thread: the registry has no lock
}

hwJointMotion::~hwJointMotion()
{
    stop();
}

int hwJointMotion::run()
{
    double x, y, v;
    target(x, y, v);
    // Each position is divided by its own axis's scale, while the path velocity below uses the
    // first axis's.
    double start[2] = {m_first->curPosGet() / m_first->SFGet(), m_second->curPosGet() / m_second->SFGet()};
    double end[2] = {x / m_sf, y / m_second->SFGet()};
    m_first->Blocking();
    m_first->events().push(engine::AXIS_MOVING);
    m_second->Blocking();
    m_second->events().push(engine::AXIS_MOVING);
    int result = 1;
    {
        engine::CritSecLock guard(engine::motionControllerLock());
        const ACSC_HANDLE h = m_handle;
        std::array<int32_t, 3> axes = m_axes;
        // The calls build on one another: open the segmented motion, add the line, close the
        // sequence. The first failure skips the rest.
        if (!acsc_Segment(h, 4, axes.data(), start, ACSC_SYNCHRONOUS) ||
            !acsc_ExtLine(h, axes.data(), end, v / m_sf, ACSC_SYNCHRONOUS) ||
            !acsc_EndSequenceM(h, axes.data(), ACSC_SYNCHRONOUS))
            result = 0;
    }
    // Reached after success and failure alike, and as soon as the commands are accepted:
    // AXIS_STOPPED here does not mean that the motion has ended.
    m_first->unblock();
    m_first->events().push(engine::AXIS_STOPPED);
    m_second->unblock();
    m_second->events().push(engine::AXIS_STOPPED);
    return result;
}
