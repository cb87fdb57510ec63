/*
 * Plays the contact search with ordinary Z moves when the Z axis or the contact sensor is
 * simulated. simRTMoveZdiscontact is the process callers hold; its start first starts the
 * simulator and then posts a run that only waits for it. The simulator's worker moves Z to the
 * start height, searches, takes the position at contact, lets Z overtravel and stops it. There are
 * thus two workers and two ready events, and the phases reported are the simulator's.
 */
#include "engine/devices/realtime/surface_detect.h"

#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_sensor.h"
#include "win/clock.h"

#include <algorithm>
#include <cmath>
#include <string>

using engine::EngineError;

SurfaceDetectSimulator::SurfaceDetectSimulator(linAx* zAxis, bool zSimulated, sensor* contact,
                                               bool sensorSimulated)
    : m_z(zAxis), m_zSimulated(zSimulated), m_contact(contact), m_sensorSimulated(sensorSimulated)
{
    setName("Surface Detect RT Simulator");
    startWorker();
}

SurfaceDetectSimulator::~SurfaceDetectSimulator()
{
    // A search waiting on the axis or the sensor must not outlive the object.
    if (isBusy() && m_z)
        m_z->motKill();
    wakeUp();
    stopWorker();
}

int SurfaceDetectSimulator::start(engine::ErrorOut)
{
    engine::CritSecLock guard(lock());
    errClear();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    // Cleared before the worker wakes, so no phase of the last run is seen and none of the new run
    // is lost.
    m_startedEvent.reset();
    m_searchingEvent.reset();
    // 1.0 stands for no contact; search sets 0.0 when the surface is touched.
    if (m_sensorSimulated)
        if (auto* s = dynamic_cast<simSen*>(m_contact))
            s->simValSet(1.0);
    wakeWorker(RUN);
    ready.dismiss();
    return 1;
}

// Stops only the axis. search still goes through its remaining steps, so the object stays busy
// until it returns.
int SurfaceDetectSimulator::kill(engine::ErrorOut)
{
    engine::CritSecLock guard(lock());
    m_z->motKill(nullptr);
    return 1;
}

int SurfaceDetectSimulator::waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error)
{
    switch (type) {
    case engine::RT_STARTED:
        return engine::waitPhaseOrReady(m_startedEvent, *this, timeOut);
    case engine::RT_SEARCHING:
        return engine::waitPhaseOrReady(m_searchingEvent, *this, timeOut);
    case engine::RT_ENDED:
        return wt(timeOut, error);
    default:
        return 0;
    }
}

int SurfaceDetectSimulator::parGet(int32_t type, double& value)
{
    engine::CritSecLock guard(lock());
    switch (type) {
    case engine::RT_SEARCH_VEL: value = m_searchVel; return 1;
    case engine::RT_SEARCH_HEIGHT: value = m_startPos; return 1;
    case engine::RT_OVERTRAVEL: value = m_overtravel; return 1;
    // Succeeds without writing value, so the caller's variable keeps what it held.
    case engine::RT_ANTIBOUNCE: return 1;  // not kept
    case engine::RT_MAX_DIST: value = m_maxDist; return 1;
    default: return 0;
    }
}

// Values stay in user units and are not limited here; search limits its targets for a simulated Z
// itself.
int SurfaceDetectSimulator::parSet(int32_t type, double value)
{
    engine::CritSecLock guard(lock());
    switch (type) {
    case engine::RT_SEARCH_VEL: m_searchVel = value; return 1;
    case engine::RT_SEARCH_HEIGHT: m_startPos = value; return 1;
    case engine::RT_OVERTRAVEL: m_overtravel = value; return 1;
    case engine::RT_ANTIBOUNCE: return 1;
    case engine::RT_MAX_DIST: m_maxDist = value; return 1;
    default: return 0;
    }
}

double SurfaceDetectSimulator::detectedPos()
{
    engine::CritSecLock guard(lock());
    return m_detected;
}

sysObj::CommandOutcome SurfaceDetectSimulator::runCommand(int32_t code)
{
    if (code == RUN)
        search();
    // Each code other than RUN is reported as QUIT.
    return ran(code == RUN ? "RUN" : "QUIT", 1);
}

void SurfaceDetectSimulator::traceZ()
{
    engine::traceLog("Current Position: " + std::to_string(m_z->curPosGet()), 0);
}

void SurfaceDetectSimulator::search()
{
    double vel, startPos, overtravel, maxDist;
    {
        engine::CritSecLock guard(lock());
        vel = m_searchVel;
        startPos = m_startPos;
        overtravel = m_overtravel;
        maxDist = m_maxDist;
    }
    // An exact comparison is right here, because the constant is stored and copied without
    // arithmetic.
    const bool maxGiven = maxDist != engine::kNoMaxDistance;

    m_z->absVelMove(startPos, m_z->fastVelGet(), -1.0);
    // Set once the move to the start height has been ordered, before Z arrives.
    m_startedEvent.set();
    traceZ();
    m_z->wt(-1);
    traceZ();

    // A search sent down the whole travel of Z (nothing known below) meets the simulated
    // machine's surface, or touches at once when it starts below it; one with an end of
    // its own touches there, one without just past its start.
    const double travel = m_zSimulated ? m_z->travelGet() : 0.0;
    const bool toSurface = m_zSimulated && maxGiven && maxDist >= travel;
    if (toSurface) {
        // If the surface were at 20 and the travel 50, a start at 5 would go to 20, and a start at
        // 30 would stay at 30.
        m_z->absVelMove(std::min(std::max(kSimulatedSurfaceZ, m_z->curPosGet()), travel), vel, -1.0);
    } else if (m_zSimulated) {
        // With a start of 10, an overtravel of 2 and a random 0.5, the target is 10 + 1.5 * 2 =
        // 13.
        double surface = maxGiven ? maxDist : startPos + (1.0 + win::randomUnit()) * overtravel;
        if (surface > travel)
            surface = travel;
        m_z->absVelMove(surface, vel, -1.0);
    } else if (maxGiven) {
        // A real Z gets no invented surface: it runs to the given end, or on without one, until
        // contact is reported and the motion is stopped below.
        m_z->absVelMove(maxDist, vel, -1.0);
    } else {
        m_z->infVelMove(1, vel);
    }
    m_searchingEvent.set();

    if (toSurface) {
        m_z->wt(-1);
    } else if (m_zSimulated) {
        const double a = m_z->accGet();
        const double t = a > 0.0 ? vel / a : 0.0;
        // With vel 10, a 100 and maxDist 20, t is 0.1 and ms is ((20 - 0.5) / 10 + 0.1) * 100 =
        // 205. Without a given maximum the large negative distance makes ms negative at these
        // values, so the sleep is 10.
        double ms = vel > 0.0 ? ((maxDist - a * t * t / 2.0) / vel + t) * 100.0 : -1.0;
        if (!std::isfinite(ms) || ms < 0.0)
            ms = 10.0;
        objSleep(static_cast<int32_t>(ms));
    }

    // A simulated sensor is switched here, after the wait above; a real one is waited for.
    if (m_sensorSimulated) {
        if (auto* s = dynamic_cast<simSen*>(m_contact))
            s->simValSet(0.0);
    } else {
        m_contact->wtOn(-1);
    }

    // Taken before the overtravel, which therefore is not part of the detected position.
    const double detected = m_z->curPosGet();
    {
        engine::CritSecLock guard(lock());
        m_detected = detected;
    }
    const int32_t overMs = m_z->moveTimeMs(overtravel);
    objSleep(overMs < 0 ? 10 : overMs);
    // Needed above all after an endless move, which would not stop by itself; the wait lets Z come
    // to rest before the run ends.
    m_z->motKill(nullptr);
    m_z->wt(-1);
    traceZ();
    engine::CritSecLock guard(lock());
    // The maximum holds for one run only and must be set again before the next.
    m_maxDist = engine::kNoMaxDistance;
}

simRTMoveZdiscontact::simRTMoveZdiscontact()
{
    setName("Surface Detect RT Process");
}

simRTMoveZdiscontact::~simRTMoveZdiscontact()
{
    // The worker may wait on the simulator: stop the simulator's search first, then the
    // worker, and only then let the simulator go.
    if (m_simulator && m_simulator->isBusy())
        m_simulator->kill();
    stopWorker();
    m_simulator.reset();
}

void simRTMoveZdiscontact::setSimulator(std::unique_ptr<SurfaceDetectSimulator> simulator)
{
    engine::CritSecLock guard(lock());
    m_simulator = std::move(simulator);
}

int simRTMoveZdiscontact::kill(engine::ErrorOut error)
{
    return m_simulator ? m_simulator->kill(error) : 0;
}

int simRTMoveZdiscontact::waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error)
{
    if (!m_simulator)
        return 0;
    const int result = m_simulator->waitFor(type, timeOut, error);
    // The end is the simulator's. This process's own pass only waits for it, so once the
    // simulator has ended the pass is over at once: wait for that too, so that a ParSet
    // right after the end is never refused as busy.
    if (type == engine::RT_ENDED && !m_simulator->isBusy()) {
        waiterRunsPendingCommand();
        readyEvent()->wait(INFINITE);
    }
    return result;
}

int simRTMoveZdiscontact::aux(int32_t a, int32_t b, int32_t c)
{
    return m_simulator ? m_simulator->aux(a, b, c) : 0;
}

int simRTMoveZdiscontact::parGet(int32_t type, double& value)
{
    return m_simulator ? m_simulator->parGet(type, value) : 0;
}

// Without a simulator this gives 0, like a type outside the table.
int simRTMoveZdiscontact::parSet(int32_t type, double value)
{
    return m_simulator ? m_simulator->parSet(type, value) : 0;
}

double simRTMoveZdiscontact::detectedPos()
{
    return m_simulator ? m_simulator->detectedPos() : 0.0;
}

int simRTMoveZdiscontact::start(engine::ErrorOut error)
{
    // The simulator starts first. Posted earlier, this process's run could find it still ready
    // from the last search and end at once.
    if (!m_simulator || !m_simulator->start(error))
        return 0;
    postRun();
    return 1;
}

// A failed wait gives 0, which runCommand records as 14003 on this process.
int simRTMoveZdiscontact::run(int32_t)
{
    return m_simulator ? m_simulator->wt(-1) : 0;
}
