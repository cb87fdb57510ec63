/*
 * Runs the contact search of the Z axis as a program in buffer 0 of the motion controller.
 * Parameters come in as user units and are kept as controller counts; start arms the phase events
 * and posts the run. The worker then loads and compiles the program, writes its variables, runs
 * it, waits for the interrupt and the end, and publishes the position read back. Parameters and
 * results are guarded by the object lock, the run's controller calls by the process-wide
 * controller lock, which is given up during the waits. The interrupt event is one for the process,
 * not one per object.
 */
#include "engine/devices/realtime/hw_surface_detect.h"

#include "engine/devices/axes/axis.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/realtime/contact_search_program.h"

#include <cmath>
#include <memory>
#include <string>

using engine::EngineError;

namespace engine {

EventHandle& programInterrupt()
{
    // Never destroyed: the program's threads wait on it while a process that kept the
    // session ends.
    static EventHandle* event = new EventHandle(TRUE, TRUE);
    return *event;
}

namespace {


// The mask is compared, not tested bit by bit: 1 sets the event, while 3 would be ignored.
int32_t interruptCallback(uint64_t mask)
{
    if (mask == 1)
        programInterrupt().set();
    return 0;
}

// Truncates towards zero: 2.7 at a scale of 0.5 is 5.4 and gives 5, -2.7 gives -5. A zero scale
// makes the quotient infinite or NaN, which becomes 0 instead of an undefined conversion.
int32_t toCounts(double value, double sf)
{
    const double c = std::trunc(value / sf);
    return std::isfinite(c) ? static_cast<int32_t>(c) : 0;
}

constexpr int32_t kBuffer = 0;
constexpr const char* kOperation = "hwRTMoveZdiscontact::sendCmd2Controller";

}  // namespace
}  // namespace engine

// The base class has already started the worker, but it uses these members only after start has
// posted a run. A binding parameter that is missing or out of range reads as 0, just like a real
// 0.
hwRTMoveZdiscontact::hwRTMoveZdiscontact(linAx* zAxis, sensor* contact) : m_z(zAxis)
{
    setName("Surface Detect RT Process");
    engine::registerContactSearchModel();
    m_board = engine::intParameterValue(zAxis->generalParList(), "Board Number");
    m_axis = engine::intParameterValue(zAxis->generalParList(), "Axis Number");
    m_senPort = engine::intParameterValue(contact->generalParList(), "Port Number");
    m_senBit = engine::intParameterValue(contact->generalParList(), "Bit Number");
    // Taken here, on the creating thread: the registry of connections has no lock.
    m_handle = engine::getACSHandle(m_board);
}

hwRTMoveZdiscontact::~hwRTMoveZdiscontact()
{
    // A run waiting for the program ends when the buffer stops; then the worker goes.
    if (isBusy()) {
        kill();
        engine::programInterrupt().set();  // a run still waiting for the jog goes on to its end
    }
    // Must happen here and not just in the base destructor: the run uses members of this class,
    // which are gone by then.
    stopWorker();
}

// ACSC_IGNORE returns without waiting for the controller's answer, so 1 means that the stop was
// sent, not that the program has ended.
int hwRTMoveZdiscontact::kill(engine::ErrorOut error)
{
    engine::CritSecLock guard(engine::motionControllerLock());
    if (!acsc_StopBuffer(m_handle, engine::kBuffer, ACSC_IGNORE))
        return refuse(std::make_unique<EngineError>(this, 2, "hwRTMoveZdiscontact::kill", 0), error);
    return 1;
}

// Each phase is waited for together with the ready event, so a run that fails before reaching the
// phase gives 2 at once instead of using up the time-out.
int hwRTMoveZdiscontact::waitFor(int32_t type, int32_t timeOut, engine::ErrorOut error)
{
    switch (type) {
    case engine::RT_STARTED:
        return engine::waitPhaseOrReady(m_startedEvent, *this, timeOut);
    case engine::RT_SEARCHING:
        return engine::waitPhaseOrReady(engine::programInterrupt(), *this, timeOut);
    case engine::RT_ENDED:
        return wt(timeOut, error);
    default:
        return 0;
    }
}

// Gives back the truncated counts, not the number that was set: 2.7 at a scale of 0.5 is stored as
// 5 and read as 2.5. An unknown type leaves value untouched.
int hwRTMoveZdiscontact::parGet(int32_t type, double& value)
{
    engine::CritSecLock guard(lock());
    const double sf = m_z->SFGet();
    switch (type) {
    case engine::RT_SEARCH_VEL: value = m_searchVel * sf; return 1;
    case engine::RT_SEARCH_HEIGHT: value = m_searchHeight * sf; return 1;
    case engine::RT_OVERTRAVEL: value = m_overtravel * sf; return 1;
    case engine::RT_ANTIBOUNCE: value = m_antibounce; return 1;
    case engine::RT_MAX_DIST: value = m_maxDist * sf; return 1;
    default: return 0;
    }
}

int hwRTMoveZdiscontact::parSet(int32_t type, double value)
{
    engine::CritSecLock guard(lock());
    const double sf = m_z->SFGet();
    switch (type) {
    case engine::RT_SEARCH_VEL: m_searchVel = engine::toCounts(value, sf); return 1;
    case engine::RT_SEARCH_HEIGHT: m_searchHeight = engine::toCounts(value, sf); return 1;
    case engine::RT_OVERTRAVEL: m_overtravel = engine::toCounts(value, sf); return 1;
    case engine::RT_ANTIBOUNCE: m_antibounce = engine::toCounts(value, 1.0); return 1;
    // Limited from above only, to the travel of Z. A negative distance is kept as it is, and the
    // run then refuses it.
    case engine::RT_MAX_DIST: {
        const double travel = m_z->travelGet();
        m_maxDist = engine::toCounts(value > travel ? travel : value, sf);
        return 1;
    }
    default: return 0;
    }
}

// Holds -1.0 when the position could not be read back. A run that fails before the read-back
// leaves the previous run's value here, and the same goes for searchError.
double hwRTMoveZdiscontact::detectedPos()
{
    engine::CritSecLock guard(lock());
    return m_detected;
}

int32_t hwRTMoveZdiscontact::searchError()
{
    engine::CritSecLock guard(lock());
    return m_searchError;
}

// Called by execute under the object lock. Both events are reset before the worker wakes; later,
// the reset could wipe out a phase the new run has already reported.
int hwRTMoveZdiscontact::start(engine::ErrorOut)
{
    m_startedEvent.reset();
    engine::programInterrupt().reset();
    postRun();
    return 1;
}

// Body of the run, on the worker. The controller lock is entered by hand because it has to be
// released before the waits, so each early return up to there must leave it itself.
int hwRTMoveZdiscontact::sendCmd2Controller()
{
    using namespace engine;
    readyEvent()->reset();
    const ACSC_HANDLE h = m_handle;
    kill();
    // Z is first brought to at least 0.5, for example from 0.2, and the move is waited for so that
    // it does not overlap the program's own motion.
    if (m_z->curPosGet() < 0.5) {
        m_z->absMove(0.5);
        m_z->wt(-1);
    }
    int32_t searchVel, searchHeight, overtravel, maxDist, antibounce;
    {
        // One consistent copy of the parameters; the object lock is free again before the
        // controller lock is taken.
        CritSecLock guard(lock());
        searchVel = m_searchVel;
        searchHeight = m_searchHeight;
        overtravel = m_overtravel;
        maxDist = m_maxDist;
        antibounce = m_antibounce;
    }
    const double sf = m_z->SFGet();
    auto fail = [&](const char* description) {
        // Logged when built; the run's own 14003 record follows.
        EngineError(ErrorSource(), 1025, kOperation, description, 0);
        return 0;
    };

    CRITICAL_SECTION& mc = motionControllerLock();
    EnterCriticalSection(&mc);
    acsc_SetCallbackPriority(h, 15);
    const std::string_view program = contactSearchProgram();
    if (!acsc_LoadBuffer(h, kBuffer, program.data(), static_cast<int32_t>(program.size()), ACSC_SYNCHRONOUS)) {
        LeaveCriticalSection(&mc);
        return fail("Failed to Load Buffer");
    }
    if (!acsc_CompileBuffer(h, kBuffer, ACSC_SYNCHRONOUS)) {
        LeaveCriticalSection(&mc);
        return fail("Failed to Compile Buffer");
    }
    // A successful compile call only says that the request was carried out; errors in the program
    // itself show in PERR, element 0 for buffer 0. In that case no 1025 record is made, only the
    // worker's 14003.
    int32_t perr = 0;
    if (!acsc_ReadInteger(h, ACSC_NONE, "PERR", 0, 0, ACSC_NONE, ACSC_NONE, &perr, ACSC_SYNCHRONOUS)) {
        LeaveCriticalSection(&mc);
        return fail("Failed to Read Perr");
    }
    if (perr != 0) {
        LeaveCriticalSection(&mc);
        return 0;
    }
    // Installed before the program runs, so that its interrupt cannot come too early to be seen.
    acsc_SetCallback(h, &interruptCallback, ACSC_INTR_PROGRAM);

    struct Var {
        const char* name;
        int32_t buffer;
        int32_t value;
        const char* failure;
    };
    // AXIS is written with ACSC_NONE because it is not local to a buffer; the others belong to
    // buffer 0.
    const Var vars[] = {
        {"AXIS", ACSC_NONE, m_axis, "Failed to Write Axis Number"},
        {"SEN_PORT", kBuffer, m_senPort, "Failed to Write Sensor Port"},
        {"SEN_BIT", kBuffer, m_senBit, "Failed to Write Sensor Bit"},
        {"START_VEL", kBuffer, toCounts(m_z->fastVelGet(), sf), "Failed to Write Start Velocity"},
        {"SEARCH_VEL", kBuffer, searchVel, "Failed to Write Search Velocity"},
        {"MAX_DIST", kBuffer, maxDist, "Failed to Write Max Distance"},
        {"ANTIBOUNCE", kBuffer, antibounce, "Failed to Write Search Debounce"},
        {"OVERTRAVEL", kBuffer, overtravel, "Failed to Write Search Overtravel"},
        {"SEARCH_HEIGHT", kBuffer, searchHeight, "Failed to Write Search Height"},
    };
    for (const Var& v : vars) {
        // Negative counts end the run without a 1025 record. Variables earlier in the table have
        // been written by then, but the program has not started.
        if (v.value < 0) {
            LeaveCriticalSection(&mc);
            return 0;
        }
        int32_t value = v.value;
        if (!acsc_WriteInteger(h, v.buffer, v.name, ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &value,
                               ACSC_SYNCHRONOUS)) {
            LeaveCriticalSection(&mc);
            return fail(v.failure);
        }
    }
    // Set before the run call, so whoever waits for this phase is let go even if the call fails;
    // the failure shows at the end of the run.
    m_startedEvent.set();
    if (!acsc_RunBuffer(h, kBuffer, nullptr, ACSC_SYNCHRONOUS)) {
        LeaveCriticalSection(&mc);
        return fail("Failed to Run Buffer");
    }
    if (acsc_GetLastError() == ACSC_MOTION_END_DISABLED) {
        m_z->unblock();
        m_z->events().push(AXIS_STOPPED);
        LeaveCriticalSection(&mc);
        return 0;
    }
    LeaveCriticalSection(&mc);
    // From here each path passes the unblock below, which must stay paired with this call.
    m_z->Blocking();
    m_z->events().push(AXIS_MOVING);

    // The result is not used: after an interrupt, a time-out or the destructor's set, the loop
    // below decides how the run ended.
    programInterrupt().wait(100000);

    bool ended = false;
    // A pass waits up to 50 ms for the program and then up to 50 ms for the motion, so 1000 passes
    // give about 100 s.
    for (int pass = 0; pass < 1000 && !ended; ++pass) {
        {
            CritSecLock guard(mc);
            int32_t motionError = 0;
            // Leaving by this break keeps ended false, so the run fails although the position is
            // still read back.
            if (!acsc_GetMotionError(h, m_axis, &motionError, ACSC_SYNCHRONOUS) ||
                motionError == ACSC_MOTION_END_DISABLED || motionError > 5008 ||
                acsc_GetLastError() == ACSC_MOTION_END_DISABLED)
                break;
        }
        // The lock is never held across a wait for an end: the axes and the input
        // drivers keep using the controller while the program runs.
        if (acsc_WaitProgramEnd(h, kBuffer, 50) || acsc_WaitMotionEnd(h, m_axis, 50))
            ended = true;
    }
    m_z->unblock();

    CritSecLock guard(mc);
    double detected = 0.0;
    // Counts back to user units: 5 at a scale of 0.5 gives 2.5.
    const double position =
        acsc_ReadReal(h, kBuffer, "DETECTED_POSITION", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &detected,
                      ACSC_SYNCHRONOUS)
            ? detected * sf
            : -1.0;
    m_z->events().push(AXIS_STOPPED);
    int32_t bufErr = 0;
    acsc_ReadInteger(h, kBuffer, "BUF_ERR", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &bufErr,
                     ACSC_SYNCHRONOUS);
    {
        // The object lock is taken inside the controller lock. Code that nests the two must keep
        // this order, or two threads can deadlock.
        CritSecLock own(lock());
        m_detected = position;
        m_searchError = bufErr;
    }
    // Tested after the results are stored, so a search without contact still leaves its code and
    // position. The code outweighs a normal end of the program.
    if (bufErr > 0)
        return fail("Discontact not found");
    return ended ? 1 : 0;
}
