#include "engine/devices/axes/sim_axis.h"

#include "engine/devices/axes/wafer_diameter.h"
#include "engine/devices/core/sim_motion_profile.h"
#include "engine/devices/core/trace.h"
#include "win/instant.h"
#include "win/timescale.h"

#include <cmath>
#include <string>

using engine::EngineError;
using engine::ErrorOut;

PT_REGISTER_CLASS(simAx, linAx, 117, 10);

namespace {

// The object lock seen as a lockable for the motion profile.
class ObjectLock {
public:
    explicit ObjectLock(CRITICAL_SECTION& section) : m_section(&section) {}
    void lock() { EnterCriticalSection(m_section); }
    void unlock() { LeaveCriticalSection(m_section); }

private:
    CRITICAL_SECTION* m_section;
};

}  // namespace

simAx::simAx() = default;

simAx::simAx(DbCtor t) : linAx(t) {}

simAx::simAx(const simAx& other) : linAx()
{
    copyPersistentFrom(other);
}

simAx::~simAx()
{
    m_quitFlag = 1;
    wakeUp();
    stopWorker();
}

void simAx::Activate()
{
    linAx::Activate();
}

bool simAx::isConveyor() const
{
    return getName() == PtString("Motor Conveyor");
}

void simAx::ensureWorker()
{
    engine::CritSecLock guard(lock());
    if (!hasWorker())
        startWorker();
}

// Puts the simulation back to its start state (velocity and position both `value`) and
// makes sure the worker runs, before an initialisation.
void simAx::resetSimulation(double value)
{
    const double start = startPoint();
    {
        engine::CritSecLock guard(lock());
        m_timeStep = 0.05;
        m_simVel = value;
        m_simPos = value;
        m_startPoint = start;
    }
    ensureWorker();
    m_quitFlag = 0;
}

int simAx::init(ErrorOut error)
{
    resetSimulation(90.0);
    const int initialised = axis::init(error);
    reportWaferDiameterAfterInit(initialised);
    return initialised;
}

int simAx::MTSInit(ErrorOut error)
{
    resetSimulation(0.0);
    return axis::MTSInit(error);
}

int simAx::findCenter(ErrorOut error)
{
    resetSimulation(0.0);
    const int initialised = axis::init(error);
    reportWaferDiameterAfterInit(initialised);
    return initialised;
}

int simAx::motKill(ErrorOut)
{
    if (!isInit() || !isBusy())
        return 1;
    engine::CritSecLock guard(lock());
    m_stopRequest = 1;
    wakeUp();
    return 1;
}

double simAx::startPoint()
{
    // Looked up before the object lock is taken (the lookup reads the database).
    const double crd = pntCrdIdIndGet(0);
    // An axis without point 0 (a bare copy) starts at 0, inside any travel.
    return std::isfinite(crd) ? crd : 0.0;
}

void simAx::restartAt()
{
    {
        engine::CritSecLock guard(lock());
        m_simPos = m_startPoint;
        m_simVel = 0.0;  // an initialised axis is at rest; its first move starts from 0
    }
    sysObj::init();
    readyEvent()->set();
}

void simAx::reportWaferDiameterAfterInit(int initialised)
{
    if (initialised && getName() == PtString("Wafer Y Axis"))
        engine::reportWaferDiameter(187.0);
}

int simAx::privateInit(ErrorOut)
{
    restartAt();
    return 1;
}

int simAx::privateMTSInit(ErrorOut)
{
    restartAt();
    return 1;
}

int simAx::privateFindCenter(ErrorOut)
{
    restartAt();
    return 1;
}

int simAx::privateVelSet(double value, ErrorOut)
{
    engine::CritSecLock guard(lock());
    m_vel = value;
    return 1;
}

int simAx::privateDecelSet(double value, ErrorOut)
{
    engine::CritSecLock guard(lock());
    m_decel = value;
    return 1;
}

double simAx::privateCurVelGet()
{
    engine::CritSecLock guard(lock());
    return m_simVel;
}

double simAx::privateCurPosGet()
{
    engine::CritSecLock guard(lock());
    return m_simPos;
}

int simAx::privateAbsMove(double target, ErrorOut)
{
    {
        engine::CritSecLock guard(lock());
        m_target = target;
    }
    // In instant mode a move takes no time and waits for nothing: it runs on the caller's
    // thread, with the same events, and the axis is idle again when the call returns. A
    // hand-off to the worker would only cost a wake-up and a wait.
    if (win::instantMode()) {
        (void)simMove(target);  // a move cut short is not an error of the axis
        readyEvent()->set();
        return 1;
    }
    wakeWorker(engine::AX_ABS_MOVE);
    return 1;
}

int simAx::privateInfMove(int32_t direction, ErrorOut)
{
    {
        engine::CritSecLock guard(lock());
        m_testStop = 0;
        m_infDirection = direction;
    }
    wakeWorker(engine::AX_INF_MOVE);
    return 1;
}

int simAx::startRepitativeMove(double minimum, double maximum, double velocity, ErrorOut error)
{
    if (!inRange(minimum))
        return refuse(std::make_unique<EngineError>(
                          this, 1001, "simAx:: startRepitativeMove",
                          "Invalid Min. pos. = " + engine::formatNumber(minimum, 4), 0),
                      error);
    if (!inRange(maximum))
        return refuse(std::make_unique<EngineError>(
                          this, 1001, "simAx:: startRepitativeMove",
                          "Invalid Max. pos. = " + engine::formatNumber(maximum, 4), 0),
                      error);
    engine::CritSecLock guard(lock());
    m_repMin = minimum;
    m_repMax = maximum;
    m_repVel = velocity;
    return startTestMove(engine::AX_START_REPITATIVE_MOVE);
}

// Hands a test move to the worker; the caller holds the object lock.
int simAx::startTestMove(int32_t code)
{
    m_testStop = 0;
    errClear();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    m_stopRequest = 0;
    (void)currAccSet(m_acc);
    wakeWorker(code);
    ready.dismiss();
    return 1;
}

int simAx::stopRepetitiveMove(ErrorOut)
{
    engine::CritSecLock guard(lock());
    m_testStop = 1;
    return 1;
}

int simAx::startInfiniteMove(double velocity, ErrorOut)
{
    engine::CritSecLock guard(lock());
    m_infVel = velocity;
    return startTestMove(engine::AX_START_INFINITE_MOVE);
}

int simAx::stopInfiniteMove(ErrorOut)
{
    {
        engine::CritSecLock guard(lock());
        m_testStop = 1;
    }
    wakeUp();  // the endless loop notices at once
    return 1;
}

bool simAx::testStopped()
{
    engine::CritSecLock guard(lock());
    return m_testStop != 0;
}

sysObj::CommandOutcome simAx::runCommand(int32_t code)
{
    switch (code) {
    case engine::AX_ABS_MOVE: {
        double target;
        {
            engine::CritSecLock guard(lock());
            target = m_target;
        }
        (void)simMove(target);  // a move cut short is not an error of the axis
        return ran("ABS_MOVE", 1);
    }
    case engine::AX_INF_MOVE: {
        engine::CritSecLock guard(lock());
        m_target = m_infDirection == -1 ? 0.0 : m_travel;
        return ran("INF_MOVE", 1);
    }
    case engine::AX_DESTRUCT:
        return ran("DESTRUCT", 1);
    case engine::AX_START_REPITATIVE_MOVE:
        repetitiveLoop();
        return ran("START_REPITATIVE_MOVE", 1);
    case engine::AX_START_INFINITE_MOVE:
        infiniteLoop();
        return ran("START_INFINITE_MOVE", 1);
    }
    engine::traceLog(std::string(getName().str()) + " UNKNOWN COMMAND: " + std::to_string(code), 0);
    return unknownCommand();
}

int simAx::simMove(double target)
{
    if (isConveyor())
        return 1;

    double start = 0.0;
    double end = target;
    const bool rotary = isRotary() != 0;
    if (rotary) {
        // The target is the distance to go; the move runs from here to there.
        start = curPosGet();
        end = start + target;
    }

    double cruise, acc, dec, killDec, timeStep;
    {
        engine::CritSecLock guard(lock());
        cruise = m_vel;
        acc = m_currAcc;
        dec = m_decel;
        killDec = m_killDec;
        timeStep = m_timeStep;
    }
    ObjectLock objectLock(lock());
    engine::SimMotionProfile profile(objectLock, &m_simVel, &m_simPos, timeStep);
    pushEvent(engine::AXIS_MOVING);
    profile.setup(cruise, acc, dec, killDec, end);

    int result = profile.step(engine::SimMotionProfile::START);
    const int32_t pauseMs = static_cast<int32_t>(timeStep * 1000.0);
    // The profile follows the system's clock: after each pause it takes every step that
    // has fallen due. A pause runs at least a real millisecond, which a small time scale
    // makes many steps long; stepping once per pause would slow the motion down and wake
    // the thread for every step.
    const int64_t startNs = win::scaledClockNs();
    const double stepNs = timeStep * 1e9;
    int64_t steps = 0;
    // In instant mode the move takes no time: every step at once.
    while (result != 0 && win::instantMode()) {
        result = profile.step(engine::SimMotionProfile::TIME_STEP);
        ++steps;
    }
    while (result != 0) {
        (void)objSleep(pauseMs);
        if (m_stopRequest.load() || m_quitFlag.load())
            break;
        const auto due = stepNs > 0.0 ? static_cast<int64_t>((win::scaledClockNs() - startNs) / stepNs) : steps + 1;
        do {
            result = profile.step(engine::SimMotionProfile::TIME_STEP);
            ++steps;
        } while (result != 0 && steps < due);
    }

    double reached;
    {
        engine::CritSecLock guard(lock());
        if (rotary && start != 0.0 && result == 0)
            m_simPos = end;
        reached = m_simPos;
    }
    pushEvent(engine::AXIS_STOPPED);
    return std::fabs(end - reached) < 0.0001 ? 1 : 0;
}

void simAx::repetitiveLoop()
{
    if (isConveyor())
        return;
    double minimum, maximum, velocity;
    {
        engine::CritSecLock guard(lock());
        minimum = m_repMin;
        maximum = m_repMax;
        velocity = m_repVel;
    }
    (void)privateVelSet(velocity);
    while (!testStopped()) {
        if (cmdGet() == engine::AX_DESTRUCT || m_quitFlag.load())
            break;
        if (!simMove(maximum))
            break;
        if (testStopped())
            break;
        if (!simMove(minimum))
            break;
    }
}

void simAx::infiniteLoop()
{
    if (isConveyor())
        return;
    double velocity;
    {
        engine::CritSecLock guard(lock());
        velocity = m_infVel;
    }
    (void)privateVelSet(velocity);
    int32_t pauseMs;
    {
        engine::CritSecLock guard(lock());
        pauseMs = static_cast<int32_t>(m_timeStep * 1000.0);
    }
    while (!testStopped() && cmdGet() != engine::AX_DESTRUCT && !m_quitFlag.load())
        (void)objSleep(pauseMs);
}

int simAx::applyCorrection(engine::ErrMapPairs pairs)
{
    replaceErrMap(pairs);
    return 1;
}

int simAx::clearCorrectionMap()
{
    replaceErrMap({});
    return 1;
}
