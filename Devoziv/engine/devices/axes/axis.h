#pragma once
// The motion axis: `axis` holds the motion parameters and the public commands with their
// checks, `linAx` adds the travel, the named points and the error map. Everything that
// touches the device is a virtual operation that the simulated twin (simAx) and the
// controller twin fill in; each twin runs its own worker for the moves.
//
// Units: millimetres (degrees on a rotary axis), per second, per second squared.
// Refusable operations take an optional error out-parameter and return 1 (done or
// accepted) or 0 (refused or failed); a refusal is logged when it is built and changes
// nothing.
//
// Events: every move pushes AXIS_MOVING when it starts and AXIS_STOPPED when it ends onto
// events(), the channel the COM wrapper's pump reads.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/axes/axis_points.h"
#include "engine/devices/core/controller_queue.h"

#include <cstdint>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

struct IAxis;

namespace engine {

// Axis worker command codes, shared by both twins.
enum AxisCommand : int32_t {
    AX_INIT = 1,
    AX_ABS_MOVE = 3,
    AX_INF_MOVE = 4,
    AX_DESTRUCT = 6,
    AX_FIND_CENTER = 7,
    AX_START_REPITATIVE_MOVE = 8,
    AX_START_INFINITE_MOVE = 9,
    AX_MTS_INIT = 10,
};

// Axis event identifiers.
enum AxisEvent : int32_t { AXIS_MOVING = 0, AXIS_STOPPED = 1 };

// Error-map points handed to applyCorrection: (axis coordinate, laser coordinate).
using ErrMapPairs = std::vector<std::pair<double, double>>;

// The angle in [0, 360); a negative whole multiple of 360 gives 360. Also written back.
double normalizeAngle360(double& angle);

}  // namespace engine

class axis : public sysObj {
    PT_CLASS(axis, 115)
public:
    axis();
    explicit axis(DbCtor t);
    ~axis() override;

    // --- Parameters -----------------------------------------------------------------
    virtual double slowAccGet() { return m_slowAcc; }
    virtual double fastAccGet() { return m_fastAcc; }
    virtual double accGet() { return m_acc; }
    virtual double velGet() { return m_vel; }
    virtual double maxVelGet() { return m_maxVel; }
    virtual double slowVelGet() { return m_slowVel; }
    virtual double fastVelGet() { return m_fastVel; }
    virtual double decelGet() { return m_decel; }
    virtual double killDecGet() { return m_killDec; }
    // Refused (1001) for 0 or a value that is not a finite number: every length, velocity
    // and acceleration is divided by it on its way to the controller.
    virtual int SFSet(double value, engine::ErrorOut error = nullptr);
    virtual int maxVelSet(double value);
    virtual int slowVelSet(double value);
    // Refused (1001) above accGet.
    virtual int slowAccSet(double value, engine::ErrorOut error = nullptr);
    virtual int fastAccSet(double value, engine::ErrorOut error = nullptr);
    virtual int fastVelSet(double value);
    // No check; hands the value to the device.
    virtual int killDecSet(double value, engine::ErrorOut error = nullptr);

    // Refused (1001) for 0 or less; stores acc and the current acceleration.
    int accSet(double value, engine::ErrorOut error = nullptr);
    int currAccSet(double value, engine::ErrorOut error = nullptr);
    // Refused (1001) for 0 or less.
    int decelSet(double value, engine::ErrorOut error = nullptr);
    // Refused (1001) unless 0 < value <= maxVel; stored only when the device takes it.
    int velSet(double value, engine::ErrorOut error = nullptr);
    int velInRange(double value) const { return value > 0.0 && value <= m_maxVel ? 1 : 0; }
    double currAccGet() const { return m_currAcc; }
    double SFGet() const { return m_SF; }
    double backLashDistanceGet() const { return m_BackLashDistance; }
    void backLashDistanceSet(double value) { lockedSet(m_BackLashDistance, value); }
    // Marks the axis initialised or not as it stands; the device is not touched.
    void initFlagSet(int32_t on) { setInitialised(on); }
    int isRotary() const { return m_rotary; }
    void setRotary(int32_t rotary) { m_rotary = rotary ? 1 : 0; }
    int32_t traceNumberGet() const { return m_traceNumber; }
    // The moves since the last init, stored with the axis: a store on another thread reads
    // it while the axis's worker counts, so both sides access it as one atomic word.
    int32_t moveCountGet() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_moveCount)).load(std::memory_order_relaxed); }
    int32_t reinitPeriodGet() const { return m_reinitPeriod; }
    // Re-initialise before every period-th absolute move; 0 or less: never.
    void reinitPeriodSet(int32_t period) { lockedSet(m_reinitPeriod, period); }
    // The device's velocity, never negative; under the lock.
    double curVelGet();
    ParList& generalParList() { return GeneralParList; }

    // --- Stops (the device's) -------------------------------------------------------
    virtual int motKill(engine::ErrorOut error = nullptr) = 0;
    virtual int killMotion(engine::ErrorOut error = nullptr) { return motKill(error); }
    virtual int motStop(engine::ErrorOut error = nullptr) = 0;
    virtual int stopMotion(engine::ErrorOut error = nullptr) { return motStop(error); }
    virtual int motBreak(engine::ErrorOut error = nullptr) = 0;
    virtual int breakMotion(engine::ErrorOut error = nullptr) { return motBreak(error); }

    // --- Initialisations --------------------------------------------------------------
    // Kills a running move, waits for it (100 ms), unblocks, marks the axis initialised
    // and starts the device's initialisation; the move counter restarts.
    int init(int32_t arg = 0) override;
    virtual int init(engine::ErrorOut error);
    virtual int MTSInit(engine::ErrorOut error = nullptr);
    virtual int moveToLimit(engine::ErrorOut error = nullptr) = 0;
    virtual int findCenter(engine::ErrorOut error = nullptr);
    virtual double zeroPositionGet() = 0;

    // --- Test moves (the device's) ----------------------------------------------------
    virtual int startRepitativeMove(double minimum, double maximum, double velocity,
                                    engine::ErrorOut error = nullptr) = 0;
    virtual int stopRepetitiveMove(engine::ErrorOut error = nullptr) = 0;
    virtual int startInfiniteMove(double velocity, engine::ErrorOut error = nullptr) = 0;
    virtual int stopInfiniteMove(engine::ErrorOut error = nullptr) = 0;
    virtual int checkParams() { return 1; }

    // --- Endless moves ----------------------------------------------------------------
    // direction 1 or -1; refused (1001) otherwise, then blocked (1009), not initialised
    // (1012), busy (1002).
    int infVelMove(int32_t direction, double velocity, engine::ErrorOut error = nullptr);
    int infMove(int32_t direction, engine::ErrorOut error = nullptr);
    int infSlowMove(int32_t direction, engine::ErrorOut error = nullptr);
    int infFastMove(int32_t direction, engine::ErrorOut error = nullptr);

    // Refused (1002) while busy; switches the drive on or off.
    int enable(int32_t on, engine::ErrorOut error = nullptr);

    // --- Estimates ----------------------------------------------------------------------
    // Seconds for the distance at the velocity with acc (triangular when it never cruises).
    double moveTime(double distance, double velocity);
    // Milliseconds to come to rest over the distance at the current velocity; 0 at rest.
    int32_t moveTimeMs(double distance);

    // The IAxis wrapper with one added reference, created on first request; null when
    // the class cannot be created.
    IAxis* getProxy();

    // The channel of AXIS_MOVING / AXIS_STOPPED.
    engine::ControllerQueue& events() { return *m_events; }

    // --- The device's half ----------------------------------------------------------------
    virtual int privateInfMove(int32_t direction, engine::ErrorOut error = nullptr) = 0;
    virtual int privateInit(engine::ErrorOut error = nullptr) = 0;
    virtual int privateMTSInit(engine::ErrorOut error = nullptr) = 0;
    virtual int privateFindCenter(engine::ErrorOut error = nullptr) = 0;
    virtual int privateEnable(int32_t on, engine::ErrorOut error = nullptr) = 0;
    virtual int privateVelSet(double value, engine::ErrorOut error = nullptr) = 0;
    virtual int privateAccSet(double value, engine::ErrorOut error = nullptr) = 0;
    virtual int privateDecelSet(double value, engine::ErrorOut error = nullptr) = 0;
    virtual int privateKillDecelSet(double value, engine::ErrorOut error = nullptr) = 0;
    virtual double privateCurVelGet() = 0;

    // Persistent members, in stored order.
    double m_SF = 1.0;
    double m_maxVel = 100.0;
    double m_slowVel = 10.0;
    double m_fastVel = 90.0;
    double m_acc = 20.0;
    double m_slowAcc = 10.0;
    double m_fastAcc = 15.0;
    double m_decel = 20.0;
    double m_killDec = 20.0;
    double m_BackLashDistance = 0.0;
    ParList GeneralParList;
    int32_t m_rotary = 0;
    int32_t m_traceNumber = -1;
    double m_repMin = 0.0;
    double m_repMax = 0.0;
    double m_repVel = 0.0;
    int32_t m_testStop = 0;
    double m_infVel = 0.0;
    int32_t m_moveCount = 0;
    int32_t m_reinitPeriod = -1;

protected:
    void setMoveCount(int32_t count) { std::atomic_ref<int32_t>(m_moveCount).store(count, std::memory_order_relaxed); }
    // Common part of init, MTSInit and findCenter: wait after the kill, then the
    // device's start.
    template <class Start>
    int initCommon(const char* operation, int32_t waitMs, engine::ErrorOut error, Start&& start);
    void pushEvent(int32_t id) { m_events->push(id); }

    // Command code of the worker (under the lock).
    int32_t cmdGet() { return commandCode(); }

    double m_currAcc = 0.0;  // transient
    std::atomic<double> m_vel{0.0};  // transient; read without the lock by velGet
    std::atomic<int32_t> m_stopRequest{0};
    std::atomic<int32_t> m_quitFlag{0};

private:
    struct Wrapper;
    std::unique_ptr<engine::ControllerQueue> m_events;
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
};

class linAx : public axis {
    PT_CLASS(linAx, 116)
public:
    linAx();
    explicit linAx(DbCtor t);
    ~linAx() override;

    void Activate() override;

    // --- Travel and named points ----------------------------------------------------------
    // 360 for an unbounded (infinite) travel.
    virtual double travelGet();
    // Refused silently (nothing changes) on an unbounded axis.
    virtual int travelSet(double value);
    // Coordinate of the point with that identifier; +infinity and 1001 when none.
    virtual double pntCrdIdIndGet(int32_t id, engine::ErrorOut error = nullptr);
    // Identifier / coordinate of the point at the index; -1 / +infinity outside.
    virtual int32_t pntIDGet(int32_t index);
    virtual double pntCrdGet(int32_t index);
    virtual int pntSet(int32_t id, double coordinate, engine::ErrorOut error = nullptr);
    virtual int pntCrdSet(int32_t index, double coordinate, engine::ErrorOut error = nullptr);
    virtual int posSetCheck(double) { return 1; }
    int moveToPoint(int32_t id, engine::ErrorOut error = nullptr);
    // Appends a new point (the device builder's call).
    int addPoint(int32_t id, double coordinate);
    uint32_t pointCount() const { return m_points.m_points.GetNum(); }
    int inRange(double value);

    // --- Error map --------------------------------------------------------------------------
    // Replaces the map by the pairs in order (the twin decides what else it does).
    virtual int applyCorrection(engine::ErrMapPairs pairs);
    virtual int clearCorrection() { return 1; }
    virtual int clearCorrectionMap() { return 1; }
    virtual int setMFlagsBit(int32_t) { return 1; }
    // The map's pairs in order.
    engine::ErrMapPairs errMapGet();
    int isErrMapExists();
    // The path is a machine path, mapped under the data root; one with a NUL or leading
    // outside the root is refused (1001 naming it) and nothing is read or written.
    // Writes the map as XML; 0 and a logged 2 naming the path when it cannot be written
    // whole (an old file stays as it was).
    int exportErrMapToXML(const std::string& path, engine::ErrorOut error = nullptr);
    // Reads the map from XML and hands it to applyCorrection; 0, a logged 2 naming the
    // path and the map unchanged when the file cannot be read, has no single "ErrMap"
    // root, holds an entry that is not two numbers, or holds a map the correction cannot
    // use (one entry, the same axis coordinate twice at the start, a coordinate more than
    // one travel outside the travel).
    int importErrMapFromXML(const std::string& path, engine::ErrorOut error = nullptr);

    // --- Motion ---------------------------------------------------------------------------
    // Refused in this order: target outside [0, travel] (1001), blocked (1009), not
    // initialised (1012), busy (1002). acceleration <= 0 uses acc.
    int absVelMove(double target, double velocity, double acceleration,
                   engine::ErrorOut error = nullptr);
    // With the periodic re-initialisation, then at maxVel and acc.
    int absMove(double target, engine::ErrorOut error = nullptr);
    // -1 when not initialised; normalised on a rotary axis.
    double curPosGet();
    // Read under the object lock: the worker and the commands write them under it.
    double tarPosGet() { return lockedGet(m_target); }
    int32_t directionGet() { return lockedGet(m_direction); }
    double moveTimeTo(double position, double velocity);

    virtual int privateAbsMove(double target, engine::ErrorOut error = nullptr) = 0;
    virtual double privateCurPosGet() = 0;

    // Persistent members, in stored order.
    axisPointSet m_points;
    double m_travel = 500.0;
    ErrMapEntrySet m_errMap;

protected:
    // Copies every persistent member of the other axis (name, parameters with new
    // parameter objects, points, travel, error map): the restoring copy.
    void copyPersistentFrom(const linAx& source);
    // Replaces the error map by new entries for the pairs, deletes the old ones from the
    // database and stores the axis when it is in one.
    void replaceErrMap(const engine::ErrMapPairs& pairs);
    std::vector<ErrMapEntry*> heldErrMapEntries();

    double m_target = 0.0;     // transient
    int32_t m_direction = 0;   // transient
};

namespace engine {

// The axis's present position; 0 without an axis.
inline double positionOf(linAx* axis) { return axis ? axis->curPosGet() : 0.0; }

}  // namespace engine
