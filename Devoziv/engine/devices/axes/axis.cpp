/*
 * Keeps the settings of a motion axis, starts and times its moves, and holds the numbered points
 * and the error map of a linear or rotary one. A move is checked and started under the object
 * lock: state first, then acceleration and velocity, then the hand-over to privateAbsMove or
 * privateInfMove. An axis has to be initialised before it moves, and a new move is refused while
 * one is running. A move to a point runs from moveToPoint through absMove, which may re-initialise
 * the axis first, to absVelMove. Public calls nest while holding the lock (accSet calls
 * currAccSet, absVelMove calls curPosGet), so the lock has to be re-entrant.
 */
#include "engine/devices/axes/axis.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/core/xml_fields.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

using engine::EngineError;
using engine::ErrorOut;

// The point and error-map records register here, beside the axis that makes them.
PT_REGISTER_CLASS(axPoint, PtObject, 112, 0)
    .Double(&axPoint::m_crd)
    .Enum(&axPoint::m_id);

PT_REGISTER_CLASS(axisPointSet, PtObject, 114, 0)
    .Set(&axisPointSet::m_points);

PT_REGISTER_CLASS(ErrMapEntry, PtObject, 113, 0)
    .Double(&ErrMapEntry::m_axisCoord)
    .Double(&ErrMapEntry::m_laserCoord);

// The values of the running move, such as m_vel, m_currAcc, m_direction and m_stopRequest, are not
// registered here and so are not stored through this list.
PT_REGISTER_CLASS(axis, sysObj, 115, 7)
    .Abstract()
    .QueryOffset(1)
    .Double(&axis::m_SF)
    .Double(&axis::m_maxVel)
    .Double(&axis::m_slowVel)
    .Double(&axis::m_fastVel)
    .Double(&axis::m_acc)
    .Double(&axis::m_slowAcc)
    .Double(&axis::m_fastAcc)
    .Double(&axis::m_decel)
    .Double(&axis::m_killDec)
    .Double(&axis::m_BackLashDistance)
    .Embedded(&axis::GeneralParList)
    .Flag(&axis::m_rotary)
    .Int(&axis::m_traceNumber)
    .Double(&axis::m_repMin)
    .Double(&axis::m_repMax)
    .Double(&axis::m_repVel)
    .Flag(&axis::m_testStop)
    .Double(&axis::m_infVel)
    .Int(&axis::m_moveCount)
    .Int(&axis::m_reinitPeriod);

PT_REGISTER_CLASS(linAx, axis, 116, 9)
    .Abstract()
    .Embedded(&linAx::m_points)
    .Double(&linAx::m_travel)
    .Set(&linAx::m_errMap);

namespace {

// Serves two purposes: as m_travel it marks an axis without an upper limit, and as a point
// coordinate it means that no such point was found.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The record is handed over when the caller gave a place for it and dropped otherwise. The result
// is 0 either way, so a caller can refuse with a single return statement.
int refusal(const sysObj* source, int32_t code, const std::string& operation,
            const std::string& argument, const std::string& description, ErrorOut error)
{
    auto record = std::make_unique<EngineError>(source, code, operation, argument, description, 0);
    if (error)
        *error = std::move(record);
    return 0;
}

int refusal(const sysObj* source, int32_t code, const std::string& operation,
            const std::string& description, ErrorOut error)
{
    return refusal(source, code, operation, "", description, error);
}

// The engine's text of a double: shortest round-trip form.
using engine::xmlfields::numberText;

}  // namespace

namespace engine {

// Changes the caller's angle in place and returns it too. The whole turns are cut off and the
// fraction is made positive; for a negative angle it is then counted back from a full turn. So 450
// is 1.25 turns and gives 90, and -90 is a quarter turn back and gives 360 * 0.75 = 270.
double normalizeAngle360(double& angle)
{
    double whole = 0.0;
    const double f = std::fabs(std::modf(angle * (1.0 / 360.0), &whole));
    angle = angle >= 0.0 ? 360.0 * f : 360.0 * (1.0 - f);
    return angle;
}

}  // namespace engine

// ---------------------------------------------------------------------------------------
// axis

struct axis::Wrapper {
    comrt::WrapperHolder<IAxis> holder{CLSID_axis};
};

axis::axis()
    : m_events(std::make_unique<engine::ControllerQueue>()),
      m_wrapper(std::make_unique<Wrapper>())
{
}

// The event queue and the wrapper holder are not stored members, so an axis built by the database
// has to make its own, just as a new one does.
axis::axis(DbCtor t)
    : sysObj(t),
      m_events(std::make_unique<engine::ControllerQueue>()),
      m_wrapper(std::make_unique<Wrapper>())
{
}

axis::~axis()
{
    m_wrapper.reset();  // the pump has ended before the queue goes
    m_events->signalStop();
}

// Zero, infinities and NaN are refused and the old factor stays; a negative factor is accepted.
int axis::SFSet(double value, ErrorOut error)
{
    if (value == 0.0 || !std::isfinite(value))
        return refusal(this, 1001, "axis::SFSet()", "newSF", "invalid scale factor", error);
    engine::CritSecLock guard(lock());
    m_SF = value;
    return 1;
}

int axis::maxVelSet(double value)
{
    engine::CritSecLock guard(lock());
    m_maxVel = value;
    return 1;
}

int axis::slowVelSet(double value)
{
    engine::CritSecLock guard(lock());
    m_slowVel = value;
    return 1;
}

int axis::fastVelSet(double value)
{
    engine::CritSecLock guard(lock());
    m_fastVel = value;
    return 1;
}

// The limit is the axis's own acceleration at the time of the call; a value equal to it is
// accepted.
int axis::slowAccSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (value > accGet())
        return refusal(this, 1001, "axis::slowAccSet", "newSlowAcc", "newSlowAcc > acc", error);
    m_slowAcc = value;
    return 1;
}

int axis::fastAccSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (value > accGet())
        return refusal(this, 1001, "axis::fastAccSet", "newFastAcc", "newFastAcc > acc", error);
    m_fastAcc = value;
    return 1;
}

// Changes the axis's own acceleration and, through currAccSet, the one in use. infVelMove, and
// absVelMove when given no positive acceleration, go back to the value kept here.
int axis::accSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (value <= 0.0)
        return refusal(this, 1001, "axis::accSet()", "newAcc", "newAcc negative", error);
    m_acc = value;
    return currAccSet(value, error);
}

// Changes the acceleration in use without touching m_acc, so one move can run with its own value
// and a later one can return to the axis's.
int axis::currAccSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (value <= 0.0)
        return refusal(this, 1001, "axis::currAccSet()", "newAcc", "newAcc negative", error);
    m_currAcc = value;
    return privateAccSet(value, error);
}

int axis::decelSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (value <= 0.0)
        return refusal(this, 1001, "axis::decelSet()", "newDecel", "newDecel negative", error);
    m_decel = value;
    return privateDecelSet(value, error);
}

int axis::killDecSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    m_killDec = value;
    return privateKillDecelSet(value, error);
}

int axis::velSet(double value, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (!velInRange(value))
        return refusal(this, 1001, "axis::velSet()", "newVel", "invalid vel : vel <= 0", error);
    // m_vel takes the value after privateVelSet has accepted it, so a refused velocity leaves the
    // remembered one as it was.
    if (!privateVelSet(value, error))
        return 0;
    m_vel = value;
    return 1;
}

double axis::curVelGet()
{
    engine::CritSecLock guard(lock());
    const double v = privateCurVelGet();
    // A negative reading is reported as standstill, which moveTimeMs then answers with 0.
    return v < 0.0 ? 0.0 : v;
}

// The common course of init, MTSInit and findCenter, which differ in the start step and in waitMs.
// A running move is killed and given waitMs to end, then the axis is unblocked and the start step
// runs under the lock. The start step returns 0 on failure, and that becomes the result.
template <class Start>
int axis::initCommon(const char* operation, int32_t waitMs, ErrorOut error, Start&& start)
{
    {
        engine::CritSecLock guard(lock());
        if (isBusy())
            motKill(nullptr);
    }
    // Waited for without the object lock: the move being stopped takes it on its way out.
    wt(waitMs);
    // Checked again because the wait can run out with the axis still moving, and because another
    // thread can take the lock and start a move meanwhile.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refusal(this, 1002, operation, "axis is moving", error);
    if (isBlocked())
        unblock();
    sysObj::init();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    if (!start())
        return 0;
    // Reached after a successful start. On the failure path above, the function leaves with the
    // guard still armed.
    ready.dismiss();
    return 1;
}

int axis::init(int32_t /*arg*/)
{
    return init(ErrorOut{nullptr});
}

int axis::init(ErrorOut error)
{
    const int result = initCommon("axis::init()", 100, error, [&] {
        if (!privateInit(error))
            return 0;
        // The count towards m_reinitPeriod begins again here, once privateInit has succeeded.
        // After a failure it stays, so absMove finds the initialisation still due.
        setMoveCount(0);
        return 1;
    });
    return result;
}

// Gives a running move 500 ms to stop, where init gives 100, and does not itself reset the move
// count.
int axis::MTSInit(ErrorOut error)
{
    return initCommon("axis::MTSInit()", 500, error, [&] { return privateMTSInit(error); });
}

int axis::findCenter(ErrorOut error)
{
    const int result =
        initCommon("axis::findCenter()", 500, error, [&] { return privateFindCenter(error); });
    if (result)
        engine::traceLog("Axis was init: \"" + std::string(getName().str()) + "\"", 0);
    return result;
}

// Moves in direction 1 or -1 with no target. The checks run in a fixed order: blocked (1009), not
// initialised (1012), moving (1002), and the first that fails is reported. The lock is held from
// the checks to the start, so no other thread can begin a move in between.
int axis::infVelMove(int32_t direction, double velocity, ErrorOut error)
{
    if (direction != 1 && direction != -1)
        return refusal(this, 1001, "axis::infVelMove()", "direction", error);
    engine::CritSecLock guard(lock());
    if (isBlocked())
        return refusal(this, 1009, "axis::infVelMove()", "axis is blocked", error);
    if (!isInit())
        return refusal(this, 1012, "axis::infVelMove()", "axis is not init`!", error);
    if (isBusy())
        return refusal(this, 1002, "axis::infVelMove()", "axis is moving", error);
    errClear();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    // The axis's own acceleration is set again because an earlier absVelMove may have left a
    // different one in use.
    if (!currAccSet(m_acc, error) || !velSet(velocity, error))
        return 0;
    m_stopRequest = 0;
    if (!privateInfMove(direction, error))
        return 0;
    ready.dismiss();
    return 1;
}

int axis::infMove(int32_t direction, ErrorOut error)
{
    return infVelMove(direction, maxVelGet(), error);
}

int axis::infSlowMove(int32_t direction, ErrorOut error)
{
    return infVelMove(direction, slowVelGet(), error);
}

int axis::infFastMove(int32_t direction, ErrorOut error)
{
    return infVelMove(direction, fastVelGet(), error);
}

int axis::enable(int32_t on, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refusal(this, 1002, "axis::enable()", "axis is moving", error);
    return privateEnable(on, error);
}

// Estimates seconds for a move from rest to rest with equal ramps at the axis's acceleration;
// velocity and acceleration must be above zero. A short move never reaches the velocity and takes
// 2 * sqrt(distance / a). With a = 100 and velocity 10 the limit is 10 * 10 / 100 = 1: a distance
// of 0.25 takes 0.1 s, and a distance of 5 takes 0.1 + 0.5 = 0.6 s. Both formulas give 0.2 s at
// the limit itself.
double axis::moveTime(double distance, double velocity)
{
    // Covers negative distances too, so the caller passes a magnitude, as moveTimeTo does.
    if (distance < 0.001)
        return 0.0;
    const double a = accGet();
    if (distance <= velocity * velocity / a)
        return 2.0 * std::sqrt(distance * a) / a;
    return velocity / a + distance / velocity;
}

int32_t axis::moveTimeMs(double distance)
{
    const double v = curVelGet();
    if (v <= 0.0)
        return 0;  // at rest: nothing to estimate (and no division by zero)
    // Time at the present velocity up to the point where braking with the kill deceleration has to
    // begin. With v = 10, a kill deceleration of 100 and a distance of 5.5, braking takes 100 /
    // 200 = 0.5, and the remaining 5 takes 500 ms.
    return static_cast<int32_t>((distance - v * v / (2.0 * killDecGet())) * 1000.0 / v);
}

IAxis* axis::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// ---------------------------------------------------------------------------------------
// linAx

linAx::linAx() = default;

linAx::linAx(DbCtor t) : axis(t) {}

linAx::~linAx() = default;

void linAx::Activate()
{
    axis::Activate();
}

// Callers get one full turn, 360, for an axis without a limit. Code that has to tell such an axis
// apart reads m_travel itself, as inRange does.
double linAx::travelGet()
{
    return m_travel == kInfinity ? 360.0 : m_travel;
}

// An axis without a limit stays so: the value is ignored, yet the result is still 1.
int linAx::travelSet(double value)
{
    engine::CritSecLock guard(lock());
    if (m_travel != kInfinity)
        m_travel = value;
    return 1;
}

// Both ends belong to the range: with a travel of 200, 0 and 200 pass and 200.1 does not. Without
// a limit the lower end alone is checked. NaN fails the comparisons and is out of range.
int linAx::inRange(double value)
{
    if (m_travel == kInfinity)
        return value >= 0.0 ? 1 : 0;
    return value >= 0.0 && value <= m_travel ? 1 : 0;
}

namespace {

// The first point of the set with that identifier, held for the caller, or null.
axPoint* findPoint(axPointSet& points, int32_t id)
{
    axPointQuery query;
    axPointSet found;
    // A failed query and an empty result look the same to the caller: null. If several points
    // share an identifier, the first one found is used.
    if (query.Put(&axPoint::m_id, id) != 0 || points.Query(query, found) != 0 || found.GetNum() == 0)
        return nullptr;
    axPoint* point = nullptr;
    if (found.Get(point, 0) != 0)
        return nullptr;
    return point;
}

// The point at the index, held for the caller, or null.
axPoint* pointAt(axPointSet& points, int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= points.GetNum())
        return nullptr;
    axPoint* point = nullptr;
    if (points.Get(point, static_cast<uint32_t>(index)) != 0)
        return nullptr;
    return point;
}

}  // namespace

double linAx::pntCrdIdIndGet(int32_t id, ErrorOut error)
{
    axPoint* point = findPoint(m_points.m_points, id);
    if (!point) {
        refusal(this, 1001, "linAx::pntCrdIdIndGet()", "pntId", "Can`t find such point id", error);
        return kInfinity;
    }
    // Copied out before Forget gives up the hold, since the point may leave memory after that.
    const double crd = point->m_crd;
    point->Forget();
    return crd;
}

int32_t linAx::pntIDGet(int32_t index)
{
    axPoint* point = pointAt(m_points.m_points, index);
    if (!point)
        return -1;
    const int32_t id = point->m_id;
    point->Forget();
    return id;
}

// An index outside the set gives infinity, where pntIDGet gives -1.
double linAx::pntCrdGet(int32_t index)
{
    axPoint* point = pointAt(m_points.m_points, index);
    if (!point)
        return kInfinity;
    const double crd = point->m_crd;
    point->Forget();
    return crd;
}

int linAx::pntSet(int32_t id, double coordinate, ErrorOut error)
{
    axPoint* point = findPoint(m_points.m_points, id);
    if (!point) {
        engine::segmentTrace(SEG_DISPENSE,
                             "pntSet is not successful  resultSet.GetNum()  = " + engine::formatNumber(0.0, 4), 4, 4);
        return refusal(this, 1001, "linAx::pntSet()", "pntId", "invalid point ID", error);
    }
    point->m_crd = coordinate;
    point->MarkModified();
    // A point read from storage stays with the set once changed: let go, it would leave
    // memory with its new coordinate before the axis is stored or moves to it.
    m_points.m_points.Unget(point);
    engine::segmentTrace(SEG_DISPENSE, "pntSet is successful", 4, 0);
    return 1;
}

int linAx::pntCrdSet(int32_t index, double coordinate, ErrorOut error)
{
    // Checked before the point is fetched, so an early return has no hold to give back.
    if (!inRange(coordinate))
        return refusal(this, 1001, "linAx::pntCrdSet()", "newCrd", "invalid point coordinate", error);
    axPoint* point = pointAt(m_points.m_points, index);
    if (!point)
        return 0;
    point->m_crd = coordinate;
    point->MarkModified();
    m_points.m_points.Unget(point);  // kept in memory with the change, as in pntSet
    return 1;
}

// An unknown identifier ends here with the error filled by the lookup. Otherwise the move goes
// through absMove, so it counts towards the periodic initialisation and its target is
// range-checked there.
int linAx::moveToPoint(int32_t id, ErrorOut error)
{
    const double crd = pntCrdIdIndGet(id, error);
    if (crd == kInfinity)
        return 0;
    return absMove(crd, error);
}

int linAx::addPoint(int32_t id, double coordinate)
{
    auto* point = new axPoint(coordinate, id);
    // The point joins the axis's database if the axis is in one; otherwise it stays outside any
    // database, like the axis.
    if (PtBase* base = GetBase())
        point->Assign(base);
    return m_points.m_points.Append(point) == 0 ? 1 : 0;
}

// Gives -1.0 for an axis that is not initialised. A rotary axis reports its position reduced by
// normalizeAngle360, so several turns read as one.
double linAx::curPosGet()
{
    engine::CritSecLock guard(lock());
    if (!isInit())
        return -1.0;
    double pos = privateCurPosGet();
    if (isRotary())
        engine::normalizeAngle360(pos);
    return pos;
}

double linAx::moveTimeTo(double position, double velocity)
{
    const double current = curPosGet();
    if (current == position)
        return 0.0;
    return moveTime(std::fabs(position - current), velocity);
}

// Moves to an absolute target; an acceleration of zero or below selects the axis's own. A rotary
// target is normalised before the range check, so -90 is taken as 270 instead of being refused,
// and the error text shows the normalised value.
int linAx::absVelMove(double target, double velocity, double acceleration, ErrorOut error)
{
    if (isRotary())
        engine::normalizeAngle360(target);
    const std::string invalid = "Invalid target pos. = " + numberText(target);
    if (!inRange(target))
        return refusal(this, 1001, "linAx::absVelMove()", invalid, error);

    engine::CritSecLock guard(lock());
    if (isBlocked())
        return refusal(this, 1009, "linAx::absVelMove()", "axis is blocked", error);
    // Has to come before the distance is worked out: curPosGet answers -1.0 on an axis that is not
    // initialised, and that would be taken for a position.
    if (!isInit())
        return refusal(this, 1012, "linAx::absVelMove()", "axis is not init`!", error);
    if (isBusy())
        return refusal(this, 1002, "linAx::absVelMove()", "axis is busy", error);

    // privateAbsMove gets the signed way to go for a rotary axis and the position itself for a
    // linear one. From 350 to 90 a rotary axis gets -260 and m_direction 0; a linear axis going
    // from 50 to 90 gets 90 and m_direction 1.
    double toGo;
    if (isRotary()) {
        target = target - curPosGet();
        toGo = target;
    } else {
        toGo = target - curPosGet();
    }
    m_direction = toGo > 0.0 ? 1 : 0;

    errClear();
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    // Both values are set before the start; if either is refused, nothing moves and the ready
    // guard is left armed.
    if (!currAccSet(acceleration > 0.0 ? acceleration : m_acc, error) || !velSet(velocity, error))
        return 0;
    m_stopRequest = 0;
    if (!privateAbsMove(target, error))
        return 0;
    ready.dismiss();
    return 1;
}

// Moves at maximum velocity and, every m_reinitPeriod calls, initialises the axis first. With a
// period of 3 the calls count 1, 2, 3; the third runs init, which sets the count back to 0, and
// then moves. A period of zero or below turns this off.
int linAx::absMove(double target, ErrorOut error)
{
    bool due = false;
    {
        engine::CritSecLock guard(lock());
        int32_t count = moveCountGet();
        if (m_reinitPeriod < 0)
            count = 0;
        else if (count < m_reinitPeriod)
            ++count;
        setMoveCount(count);
        // Decided under the lock but acted on after it is released, because init waits for a
        // running move that needs the same lock to finish.
        due = count == m_reinitPeriod && m_reinitPeriod > 0;  // the period may change meanwhile
    }
    if (due) {
        (void)init(ErrorOut{nullptr});
        (void)wt(-1);
    }
    // The results of init and of the wait are not looked at: absVelMove checks the state again and
    // refuses if the axis is not initialised or still busy. The -1.0 selects the axis's own
    // acceleration.
    return absVelMove(target, maxVelGet(), -1.0, error);
}

// ---------------------------------------------------------------------------------------
// Error map

engine::ErrMapPairs linAx::errMapGet()
{
    engine::ErrMapPairs pairs;
    const uint32_t n = m_errMap.GetNum();
    for (uint32_t i = 0; i < n; ++i) {
        ErrMapEntry* entry = nullptr;
        // An entry that cannot be read is left out, so the result may be shorter than the set.
        if (m_errMap.Get(entry, i) != 0 || !entry)
            continue;
        pairs.emplace_back(entry->m_axisCoord, entry->m_laserCoord);
        entry->Forget();
    }
    return pairs;
}

int linAx::isErrMapExists()
{
    engine::CritSecLock guard(lock());
    return m_errMap.GetNum() > 0 ? 1 : 0;
}

// The holds pass to the caller, who must call Forget on every entry returned, as replaceErrMap
// does.
std::vector<ErrMapEntry*> linAx::heldErrMapEntries()
{
    std::vector<ErrMapEntry*> entries;
    const uint32_t n = m_errMap.GetNum();
    for (uint32_t i = 0; i < n; ++i) {
        ErrMapEntry* entry = nullptr;
        if (m_errMap.Get(entry, i) == 0 && entry)
            entries.push_back(entry);
    }
    return entries;
}

void linAx::replaceErrMap(const engine::ErrMapPairs& pairs)
{
    // The database is read and written outside the object lock (a load holds the
    // database while it activates objects, which take their own locks); only the change
    // of the set is made under it.
    std::vector<ErrMapEntry*> old = heldErrMapEntries();
    // The new entries are built in full first, so under the lock there is just the exchange, and
    // other threads cannot see a half-filled map there.
    std::vector<ErrMapEntry*> fresh;
    for (const auto& [axisCoord, laserCoord] : pairs) {
        auto* entry = new ErrMapEntry(axisCoord, laserCoord);
        if (PtBase* base = GetBase())
            entry->Assign(base);
        fresh.push_back(entry);
    }
    {
        engine::CritSecLock guard(lock());
        m_errMap.Clear();
        for (ErrMapEntry* entry : fresh)
            m_errMap.Append(entry);
    }
    // The holds taken at the start keep the old entries usable after Clear. Those stored in a
    // database are deleted from it; one that was never stored is just let go.
    for (ErrMapEntry* entry : old) {
        if (entry->GetBase() && entry->IsStored())
            entry->Delete();
        entry->Forget();
    }
    // Stored last, when the set already has the new entries; an axis outside a database keeps the
    // map in memory.
    if (GetBase())
        Store(3);
}

int linAx::applyCorrection(engine::ErrMapPairs)
{
    return 1;  // the twins replace the map
}

// ---------------------------------------------------------------------------------------
// The restoring copy

void linAx::copyPersistentFrom(const linAx& source)
{
    // Reading the source's sets hands out holds, which is not const.
    linAx& other = const_cast<linAx&>(source);
    // The fields are written directly: accSet and decelSet would also pass the values on through
    // privateAccSet and privateDecelSet.
    setName(other.getName());
    m_SF = other.m_SF;
    m_maxVel = other.maxVelGet();
    m_slowVel = other.slowVelGet();
    m_fastVel = other.fastVelGet();
    m_acc = other.accGet();
    m_slowAcc = other.slowAccGet();
    m_fastAcc = other.fastAccGet();
    m_decel = other.decelGet();
    m_killDec = other.killDecGet();
    m_BackLashDistance = other.m_BackLashDistance;
    m_rotary = other.m_rotary;
    m_traceNumber = other.m_traceNumber;
    m_repMin = other.m_repMin;
    m_repMax = other.m_repMax;
    m_repVel = other.m_repVel;
    m_testStop = other.m_testStop;
    m_infVel = other.m_infVel;
    // The copy goes on counting where the source stood, so its next periodic initialisation falls
    // due after the same number of moves.
    setMoveCount(other.moveCountGet());
    m_reinitPeriod = other.m_reinitPeriod;
    // Taken from the field and not from travelGet, which would turn an unlimited axis into one
    // with a travel of 360.
    m_travel = other.m_travel;

    // New parameter, point and entry objects: the copy may go to another database.
    const uint32_t params = other.GeneralParList.m_params.GetNum();
    // Parameters, points and map entries are appended without clearing what is there, so the
    // target's sets have to be empty; a second call would double them.
    for (uint32_t i = 0; i < params; ++i) {
        Parameter* p = nullptr;
        if (other.GeneralParList.m_params.Get(p, i) != 0 || !p)
            continue;
        auto* copy = new Parameter(*p);
        copy->m_subList = nullptr;  // a sub-list belongs to the source's database
        GeneralParList.m_params.Append(copy);
        p->Forget();
    }
    const uint32_t points = other.m_points.m_points.GetNum();
    for (uint32_t i = 0; i < points; ++i) {
        axPoint* p = nullptr;
        if (other.m_points.m_points.Get(p, i) != 0 || !p)
            continue;
        m_points.m_points.Append(new axPoint(p->m_crd, p->m_id));
        p->Forget();
    }
    // errMapGet returns plain pairs and has already released its holds, so nothing needs a Forget
    // here.
    for (const auto& [axisCoord, laserCoord] : other.errMapGet())
        m_errMap.Append(new ErrMapEntry(axisCoord, laserCoord));
}
