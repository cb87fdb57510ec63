// The wafer table's commands, worker, device binding and set-up element.

#include "engine/db/wafer_device.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/unknown_command.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/xml_fields.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/realtime/rt_proc.h"
#include "engine/devices/wafer/wafer_monitor.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

// Time-out in milliseconds handed to each wait below. Commands that wait several times in a row
// can take a multiple of it: three axes waited for one after another may add up to 300 s.
constexpr int32_t kMoveWaitMs = 100000;
constexpr const char* kBusy = "WaferDevice is busy";
constexpr const char* kEjectorBusy = "wafer device is busy";

// Factory identifiers of the bound devices, in binding order (WaferDevice::Device).
constexpr std::array<int32_t, WaferDevice::DEV_COUNT> kDeviceIds = {
    LLD_O_AXIS_WAFER_X,           LLD_O_AXIS_WAFER_Y,           LLD_O_AXIS_WAFER_T,
    LLD_O_SEN_WAFER_T_LIMIT,      LLD_O_SEN_WAFER_XY_LIMIT,     LLD_O_SEN_WAFER_X_RIGHT_LIMIT,
    LLD_O_SEN_WAFER_Y_REAR_LIMIT, LLD_O_SEN_WAFER_Y_FRONT_LIMIT, LLD_O_EFF_WAFER_EJECTOR,
    LLD_O_SEN_WAFER_VACUUM,       LLD_O_EFF_WAFER_EJECTOR_VACUUM, LLD_O_EFF_WAFER_STRETCHER,
};

// Picks the factory call by slot, which is what makes the static_casts in Snapshot and elsewhere
// valid. The axes must stay in front of the other slots because of the <= DEV_T test, and a new
// effector slot has to be named here or it is fetched as a sensor.
sysObj* fetch(LLDObjFactory& factory, int32_t index)
{
    const int32_t id = kDeviceIds[index];
    if (index <= WaferDevice::DEV_T)
        return factory.getAxis(id);
    if (index == WaferDevice::DEV_EJECTOR || index == WaferDevice::DEV_EJECTOR_VACUUM ||
        index == WaferDevice::DEV_STRETCHER)
        return factory.getEffector(id);
    return factory.getSensor(id);
}

using engine::xmlfields::numberText;

// The whole text (blanks around it allowed) as a finite double.
std::optional<double> parseNumber(const char* text)
{
    // The blanks are cut off by hand because std::from_chars does not skip them. The text must not
    // be null, since strlen reads it at once.
    const char* begin = text;
    const char* end = text + std::strlen(text);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(*begin)) ++begin;
    while (end > begin && blank(end[-1])) --end;
    double v = 0;
    auto r = std::from_chars(begin, end, v);
    // Each test stops a different input: an empty or blank text, a value out of range such as
    // 1e999, trailing characters, and the words inf or nan, which from_chars accepts. So " 12.5 "
    // gives 12.5, while "12.5mm" stops at the m, leaves r.ptr short of end and gives nullopt.
    if (begin == end || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

// The type is complete only in this file, so WaferDevice's constructors and destructor, which need
// to destroy the unique_ptr to it, have to be defined below this point.
struct WaferDevice::Wrapper {
    comrt::WrapperHolder<IWaferDevice> holder{CLSID_WaferDevice};
};

// The devices one command uses, each with a hold of its own for the command's length.
struct WaferDevice::Snapshot {
    std::array<sysObj*, DEV_COUNT> d{};
    LLDObjFactory* factory = nullptr;

    Snapshot() = default;
    // The source is emptied because both arrays would otherwise name the same holds, and the two
    // destructors would call Forget twice for one Remember.
    Snapshot(Snapshot&& o) noexcept : d(o.d), factory(o.factory) { o.d.fill(nullptr); }
    Snapshot& operator=(Snapshot&&) = delete;
    ~Snapshot()
    {
        for (sysObj* p : d)
            if (p) p->Forget();
    }
    // These three casts are unchecked: the slot passed must be of the matching kind. An unbound
    // slot comes back as null, which the callers test before use.
    linAx* axis(Device w) const { return static_cast<linAx*>(d[w]); }
    sensor* sen(Device w) const { return static_cast<sensor*>(d[w]); }
    eff* effector(Device w) const { return static_cast<eff*>(d[w]); }
};

// ---------------------------------------------------------------------------------------
// Life

WaferDevice::WaferDevice() : m_wrapper(std::make_unique<Wrapper>())
{
    setName("WaferDevice");
    startWorker();
}

// Unlike the default constructor this one starts no worker, so a loaded object runs no commands
// until startWorkerThreadAfterLoad is called.
WaferDevice::WaferDevice(DbCtor t) : sysObj(t), m_wrapper(std::make_unique<Wrapper>()) {}

WaferDevice::~WaferDevice()
{
    // A move the worker waits for ends now rather than at its 100 s time-out.
    killX();
    killY();
    killT();
    m_wrapper.reset();  // the pump has ended before the queue goes
    stopWorker();       // joined: nothing below runs under the worker
    std::unique_ptr<WaferMonitor> monitor;
    sysObj* watched = nullptr;
    {
        engine::CritSecLock guard(lock());
        monitor = std::move(m_monitor);
        watched = std::exchange(m_monitorSensor, nullptr);
    }
    monitor.reset();  // its thread is joined before the sensor's hold goes
    if (watched) watched->Forget();
    m_events.signalStop();
    releaseDevices();
}

void WaferDevice::Activate()
{
    sysObj::Activate();
}

void WaferDevice::startWorkerThreadAfterLoad()
{
    startWorker();
}

// Builds a second table with a worker of its own that shares the source's device objects. The
// monitor is not carried over, so hasNoMonitor answers 1 on the copy until its own INIT creates
// one. The caller receives the raw pointer from new.
WaferDevice* WaferDevice::copyOf(WaferDevice& source)
{
    auto* copy = new WaferDevice;
    engine::CritSecLock guard(source.lock());
    copy->setName("WaferDevice");
    copy->m_centerX = source.m_centerX;
    copy->m_centerY = source.m_centerY;
    copy->m_targetX = source.m_targetX;
    copy->m_targetY = source.m_targetY;
    copy->m_targetT = source.m_targetT;
    copy->m_velX = source.m_velX;
    copy->m_velY = source.m_velY;
    copy->m_velT = source.m_velT;
    copy->m_accX = source.m_accX;
    copy->m_accY = source.m_accY;
    copy->m_accT = source.m_accT;
    copy->m_factory = source.m_factory;
    for (int32_t i = 0; i < DEV_COUNT; ++i) {
        copy->m_devices[i] = source.m_devices[i];
        // The copy's later releaseDevices or rebinding drops one hold per slot, so each shared
        // device needs one more here.
        if (copy->m_devices[i]) copy->m_devices[i]->Remember();
    }
    return copy;
}

// ---------------------------------------------------------------------------------------
// Binding

int WaferDevice::attach()
{
    bindDevices();
    return 1;
}

// Replaces all device slots in one exchange and may be called again to rebind. A null argument
// selects the root factory; with no factory at all it returns 0 and leaves the present binding as
// it was. A device the factory does not supply stays null in its slot, and the result is still 1.
int WaferDevice::bindDevices(LLDObjFactory* factory)
{
    if (!factory) factory = rootLLDObjFactory();
    if (!factory) return 0;
    std::array<sysObj*, DEV_COUNT> fresh{};
    for (int32_t i = 0; i < DEV_COUNT; ++i)
        fresh[i] = fetch(*factory, i);
    std::array<sysObj*, DEV_COUNT> old{};
    {
        engine::CritSecLock guard(lock());
        // The fresh pointers go in without a Remember: the slot takes over the hold that a later
        // Forget here or in releaseDevices gives back. The old ones are forgotten after the lock
        // is released.
        old = std::exchange(m_devices, fresh);
        m_factory = factory;
    }
    // A command running now holds its own devices (snapshot), so none goes under it.
    for (sysObj* p : old)
        if (p) p->Forget();
    // The effectors are initialised after the exchange and outside the table's lock. The axes are
    // left alone here; the INIT command deals with them.
    for (Device d : {DEV_EJECTOR, DEV_EJECTOR_VACUUM, DEV_STRETCHER})
        if (fresh[d]) static_cast<eff*>(fresh[d])->init();
    return 1;
}

void WaferDevice::releaseDevices()
{
    std::array<sysObj*, DEV_COUNT> old{};
    {
        engine::CritSecLock guard(lock());
        // Emptying the slots under the lock first means a snapshot taken afterwards sees nulls
        // instead of devices about to be forgotten.
        old = std::exchange(m_devices, {});
    }
    for (sysObj* p : old)
        if (p) p->Forget();
}

// The pointer comes without a hold of its own, so it is good only while the slot keeps the device;
// a rebinding drops that hold. A value outside the range gives null.
sysObj* WaferDevice::device(Device which)
{
    engine::CritSecLock guard(lock());
    return which >= 0 && which < DEV_COUNT ? m_devices[which] : nullptr;
}

// Copying and Remember happen under one lock, so bindDevices cannot swap a device out and forget
// it between the two. The factory pointer is copied without a hold.
WaferDevice::Snapshot WaferDevice::snapshot()
{
    Snapshot s;
    engine::CritSecLock guard(lock());
    s.d = m_devices;
    s.factory = m_factory;
    for (sysObj* p : s.d)
        if (p) p->Remember();
    return s;
}

// ---------------------------------------------------------------------------------------
// Commands

double WaferDevice::travelOf(Device which)
{
    // Takes no lock itself, unlike maxVelOf; its callers are the lambdas handed to postCommand. An
    // unbound axis counts as travel 0, which leaves the coordinate unshifted.
    auto* a = static_cast<linAx*>(m_devices[which]);
    return a ? a->travelGet() : 0.0;
}

// Callers give X and Y relative to the middle of the travel, while the axes count from one end.
// With a travel of 200, x = -30 is stored as 70. Theta is stored unshifted. The lambda captures
// the arguments by reference, so it must not be kept beyond this call.
int WaferDevice::postMove(int32_t code, const char* operation, ErrorOut error, double x, double y, double t,
                          bool storeX, bool storeY, bool storeT)
{
    return postCommand(code, operation, kBusy, error, [&] {
        if (storeX) m_targetX = x + travelOf(DEV_X) / 2.0;
        if (storeY) m_targetY = y + travelOf(DEV_Y) / 2.0;
        if (storeT) m_targetT = t;
    });
}

// Target, speed and acceleration are stored together in the callback, and privateMove reads all
// three back under the lock when the worker gets to MOVEX.
int WaferDevice::absVelMoveX(double x, double velocity, double acceleration, ErrorOut error)
{
    return postCommand(MOVEX, "WaferDevice::absVelMoveX", kBusy, error, [&] {
        m_targetX = x + travelOf(DEV_X) / 2.0;
        m_velX = velocity;
        m_accX = acceleration;
    });
}

int WaferDevice::absVelMoveY(double y, double velocity, double acceleration, ErrorOut error)
{
    return postCommand(MOVEY, "WaferDevice::absVelMoveY", kBusy, error, [&] {
        m_targetY = y + travelOf(DEV_Y) / 2.0;
        m_velY = velocity;
        m_accY = acceleration;
    });
}

int WaferDevice::absVelMoveT(double theta, double velocity, double acceleration, ErrorOut error)
{
    return postCommand(MOVET, "WaferDevice::absVelMoveT", kBusy, error, [&] {
        m_targetT = theta;
        m_velT = velocity;
        m_accT = acceleration;
    });
}

// Runs in the caller's thread before the command is posted, so a single-axis move uses the maximum
// speed that held at the time of the call. An unbound axis gives 0.0, and the move then fails in
// the worker.
double WaferDevice::maxVelOf(Device which)
{
    engine::CritSecLock guard(lock());
    auto* a = static_cast<linAx*>(m_devices[which]);
    return a ? a->maxVelGet() : 0.0;
}

int WaferDevice::absMoveX(double x, ErrorOut error)
{
    return absVelMoveX(x, maxVelOf(DEV_X), -1.0, error);
}

int WaferDevice::absMoveY(double y, ErrorOut error)
{
    return absVelMoveY(y, maxVelOf(DEV_Y), -1.0, error);
}

int WaferDevice::absMoveT(double theta, ErrorOut error)
{
    return absVelMoveT(theta, maxVelOf(DEV_T), -1.0, error);
}

// The combined moves store targets but no speeds: the worker uses absMove for them, so velocities
// left by an earlier absVelMove call have no effect here.
int WaferDevice::absMoveXY(double x, double y, ErrorOut error)
{
    return postMove(MOVEXY, "WaferDevice::absMoveXY", error, x, y, 0.0, true, true, false);
}

int WaferDevice::absMoveXYT(double x, double y, double theta, ErrorOut error)
{
    return postMove(MOVEXYT, "WaferDevice::absMoveXYT", error, x, y, theta, true, true, true);
}

// The argument is ignored; this overload queues the same INIT with an empty ErrorOut.
int WaferDevice::init(int32_t)
{
    return init(ErrorOut{});
}

int WaferDevice::init(ErrorOut error)
{
    return postCommand(INIT, "WaferDevice::init", kBusy, error);
}

int WaferDevice::ejectorOn(ErrorOut error)
{
    return postCommand(EJECTOR_ON, "WaferDevice::ejectorOn", kEjectorBusy, error);
}

int WaferDevice::ejectorOff(ErrorOut error)
{
    return postCommand(EJECTOR_OFF, "WaferDevice::ejectorOff", kEjectorBusy, error);
}

int WaferDevice::ejectorVacuumOn(ErrorOut error)
{
    return postCommand(EJECTOR_VACUUM_ON, "WaferDevice::ejectorVacuumOn", kEjectorBusy, error);
}

int WaferDevice::ejectorVacuumOff(ErrorOut error)
{
    return postCommand(EJECTOR_VACUUM_OFF, "WaferDevice::ejectorVacuumOff", kEjectorBusy, error);
}

// ---------------------------------------------------------------------------------------
// Queries

double WaferDevice::relativePosition(Device which)
{
    engine::CritSecLock guard(lock());
    auto* a = static_cast<linAx*>(m_devices[which]);
    if (!a) return 0.0;
    // The inverse of the shift made when a target is stored: with a travel of 200, an axis
    // standing at 70 reads as -30. An unbound axis reads 0.0, the same as one standing in the
    // middle.
    return a->curPosGet() - a->travelGet() / 2.0;
}

double WaferDevice::getCurPosX()
{
    return relativePosition(DEV_X);
}

double WaferDevice::getCurPosY()
{
    return relativePosition(DEV_Y);
}

// Theta is read as the axis reports it, matching the unshifted target stored by absVelMoveT.
double WaferDevice::getCurPosT()
{
    engine::CritSecLock guard(lock());
    auto* a = static_cast<linAx*>(m_devices[DEV_T]);
    return a ? a->curPosGet() : 0.0;
}

// Both values change under one lock, so getCenter cannot return a new x with an old y.
void WaferDevice::setCenter(double x, double y)
{
    engine::CritSecLock guard(lock());
    m_centerX = x;
    m_centerY = y;
}

void WaferDevice::getCenter(double& x, double& y)
{
    engine::CritSecLock guard(lock());
    x = m_centerX;
    y = m_centerY;
}

// Acts at once in the calling thread instead of going through the command queue, so it can end a
// move the worker is still waiting for. For that to work, the worker must not hold the table's
// lock while it waits. Returns 0 when the axis is not bound.
int WaferDevice::kill(Device which, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    auto* a = static_cast<linAx*>(m_devices[which]);
    return a ? a->motKill(error) : 0;
}

int WaferDevice::killX(ErrorOut error)
{
    return kill(DEV_X, error);
}

int WaferDevice::killY(ErrorOut error)
{
    return kill(DEV_Y, error);
}

int WaferDevice::killT(ErrorOut error)
{
    return kill(DEV_T, error);
}

void WaferDevice::postDeviceOn()
{
    push(engine::WAFER_DEVICE_ON);
}

void WaferDevice::postDeviceOff()
{
    push(engine::WAFER_DEVICE_OFF);
}

int WaferDevice::hasNoMonitor()
{
    engine::CritSecLock guard(lock());
    return m_monitor ? 0 : 1;
}

IWaferDevice* WaferDevice::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// ---------------------------------------------------------------------------------------
// Worker

sysObj::CommandOutcome WaferDevice::runCommand(int32_t code)
{
    using namespace engine;
    // Each case runs its private step to the end on the worker, so a command occupies it until the
    // devices have finished, failed or timed out.
    switch (code) {
    case MOVEX: return ran("MOVEX", privateMove(DEV_X, WAFER_X_MOVING, WAFER_X_STOPPED));
    case MOVEY: return ran("MOVEY", privateMove(DEV_Y, WAFER_Y_MOVING, WAFER_Y_STOPPED));
    case MOVET: return ran("MOVET", privateMove(DEV_T, WAFER_T_MOVING, WAFER_T_STOPPED));
    case MOVEXY: return ran("MOVEXY", privateMoveXY());
    case MOVEXYT: return ran("MOVEXYT", privateMoveXYT());
    case INIT: return ran("INIT", privateInit());
    case EJECTOR_ON: return ran("EJECTOR_ON", privateSwitch(DEV_EJECTOR, 1.0));
    case EJECTOR_OFF: return ran("EJECTOR_OFF", privateSwitch(DEV_EJECTOR, 0.0));
    case EJECTOR_VACUUM_ON: return ran("EJECTOR_VACUUM_ON", privateSwitch(DEV_EJECTOR_VACUUM, 1.0));
    case EJECTOR_VACUUM_OFF: return ran("EJECTOR_VACUUM_OFF", privateSwitch(DEV_EJECTOR_VACUUM, 0.0));
    }
    // No public operation posts another code; one that gets here is reported, not ignored.
    if (code != QUIT)
        errSet(unknownCommandError(this, code));
    // QUIT has no case and arrives here too, but without an error being set.
    return unknownCommand();
}

// The predicate becomes true once the command code is QUIT, so that a shutdown need not sit out
// the whole time-out.
int WaferDevice::waitFor(sysObj& device, int32_t timeOut)
{
    return engine::waitForDevice(device, timeOut, [this] { return commandCode() == QUIT; });
}

// Shared by the three single-axis commands. The snapshot keeps the axis alive during the move, and
// the values are copied out under a short lock so that kill and the position queries can get in
// while the axis runs. Returns 0 without any event if the axis is unbound.
int WaferDevice::privateMove(Device which, int32_t moving, int32_t stopped)
{
    Snapshot s = snapshot();
    linAx* a = s.axis(which);
    if (!a) return 0;
    double target = 0.0, velocity = 0.0, acceleration = 0.0;
    {
        engine::CritSecLock guard(lock());
        target = which == DEV_X ? m_targetX : which == DEV_Y ? m_targetY : m_targetT;
        velocity = which == DEV_X ? m_velX : which == DEV_Y ? m_velY : m_velT;
        acceleration = which == DEV_X ? m_accX : which == DEV_Y ? m_accY : m_accT;
    }
    push(moving);
    if (!a->absVelMove(target, velocity, acceleration)) return 0;
    if (!waitFor(*a, kMoveWaitMs)) return 0;
    // Reached only when the move was accepted and the wait succeeded; a refused or timed-out move
    // returns before this and sends no stopped event.
    push(stopped);
    return 1;
}

// Both axes are needed: if one is unbound, nothing moves and no event is sent. The targets are
// read as a pair under one lock.
int WaferDevice::privateMoveXY()
{
    Snapshot s = snapshot();
    linAx* x = s.axis(DEV_X);
    linAx* y = s.axis(DEV_Y);
    if (!x || !y) return 0;
    double tx = 0.0, ty = 0.0;
    {
        engine::CritSecLock guard(lock());
        tx = m_targetX;
        ty = m_targetY;
    }
    push(engine::WAFER_X_MOVING);
    push(engine::WAFER_Y_MOVING);
    if (!x->absMove(tx) || !y->absMove(ty)) return 0;
    // Both moves have been started before the first wait, so the axes travel together. The waits
    // follow one another, and both stopped events are sent after the slower axis is done.
    if (!waitFor(*x, kMoveWaitMs) || !waitFor(*y, kMoveWaitMs)) return 0;
    push(engine::WAFER_X_STOPPED);
    push(engine::WAFER_Y_STOPPED);
    return 1;
}

// The same scheme as privateMoveXY with theta added: three starts, then three waits, then the
// stopped events. All three axes must be bound.
int WaferDevice::privateMoveXYT()
{
    Snapshot s = snapshot();
    linAx* x = s.axis(DEV_X);
    linAx* y = s.axis(DEV_Y);
    linAx* t = s.axis(DEV_T);
    if (!x || !y || !t) return 0;
    double tx = 0.0, ty = 0.0, tt = 0.0;
    {
        engine::CritSecLock guard(lock());
        tx = m_targetX;
        ty = m_targetY;
        tt = m_targetT;
    }
    push(engine::WAFER_X_MOVING);
    push(engine::WAFER_Y_MOVING);
    push(engine::WAFER_T_MOVING);
    if (!x->absMove(tx) || !y->absMove(ty) || !t->absMove(tt)) return 0;
    if (!waitFor(*x, kMoveWaitMs) || !waitFor(*y, kMoveWaitMs) || !waitFor(*t, kMoveWaitMs)) return 0;
    push(engine::WAFER_X_STOPPED);
    push(engine::WAFER_Y_STOPPED);
    push(engine::WAFER_T_STOPPED);
    return 1;
}

// Serves both the ejector and its vacuum, with 1.0 for on and 0.0 for off. The result is that of
// the wait, so 1 requires the effector to have finished, not just to have accepted the value.
int WaferDevice::privateSwitch(Device which, double value)
{
    Snapshot s = snapshot();
    eff* e = s.effector(which);
    if (!e) return 0;
    if (!e->valSet(value)) return 0;
    return waitFor(*e, kMoveWaitMs);
}

// Brings the table to its starting state in a fixed order, and the first step that fails ends it
// with 0. The limit check needs an existing monitor: on a first INIT a limit sensor that is on
// does not stop the run, on a later one with a monitor present it does. A run that fails while
// centring leaves no monitor behind, so the next one passes that check again.
int WaferDevice::privateInit()
{
    Snapshot s = snapshot();
    eff* stretcher = s.effector(DEV_STRETCHER);
    linAx* x = s.axis(DEV_X);
    linAx* y = s.axis(DEV_Y);
    linAx* t = s.axis(DEV_T);
    sensor* limit = s.sen(DEV_XY_LIMIT);
    // Checked before anything moves, so a missing device cannot leave the sequence half done.
    if (!stretcher || !x || !y || !t || !limit) return 0;

    // 1. The stretcher down, settled. The wait is for the effector's own end (bounded),
    // not for its settling time: a worker held up under load would fail a good move.
    if (!stretcher->valSet(0.0) || !waitFor(*stretcher, kMoveWaitMs)) return 0;
    // 2. Theta.
    if (!t->init(ErrorOut{}) || !waitFor(*t, kMoveWaitMs)) return 0;
    // 3. The limit sensor on while a monitor watches it: the table is on a limit.
    if (limit->isOn() && !hasNoMonitor()) return 0;
    // 4. The old monitor goes (its thread joined, outside the table's lock).
    {
        std::unique_ptr<WaferMonitor> old;
        sysObj* watched = nullptr;
        {
            engine::CritSecLock guard(lock());
            old = std::move(m_monitor);
            watched = std::exchange(m_monitorSensor, nullptr);
        }
        // The monitor was built on the bare sensor pointer, so it has to be gone before the hold
        // on the sensor is given back.
        old.reset();
        if (watched) watched->Forget();
    }
    // 5. X and Y find their centres.
    if (!x->findCenter() || !waitFor(*x, kMoveWaitMs)) return 0;
    // Y starts only after X has finished, unlike in the XY move, where both run at once.
    if (!y->findCenter() || !waitFor(*y, kMoveWaitMs)) return 0;
    // 6. A hardware limit sensor gets a monitor; it holds the sensor for the monitor's life.
    if (s.factory && s.factory->getObjectType(LLD_O_SEN_WAFER_XY_LIMIT) != kLLDSimulated) {
        const int32_t axisX = engine::intParameterValue(x->generalParList(), "Axis Number");
        const int32_t axisY = engine::intParameterValue(y->generalParList(), "Axis Number");
        // The snapshot's hold ends with this command, but the monitor goes on using the sensor.
        // This extra hold is recorded in m_monitorSensor and given back by the next INIT or the
        // destructor.
        limit->Remember();
        auto monitor = std::make_unique<WaferMonitor>(limit, axisX, axisY);
        // Taken after the monitor is built, so the lock covers just the two assignments. They
        // belong together: whoever removes m_monitor also takes m_monitorSensor and forgets it.
        engine::CritSecLock guard(lock());
        m_monitor = std::move(monitor);
        m_monitorSensor = limit;
    }
    // 7. The stretcher down again.
    if (!stretcher->valSet(0.0)) return 0;
    return waitFor(*stretcher, kMoveWaitMs);
}

// ---------------------------------------------------------------------------------------
// Set-up file

int WaferDevice::exportToXML(pugi::xml_node& element)
{
    double x = 0.0, y = 0.0;
    // Copies both values under the lock first, so the XML is built without holding it. XCenter has
    // to be written before YCenter, because checkXML reads by position.
    getCenter(x, y);
    element.append_child("XCenter").text().set(numberText(x).c_str());
    element.append_child("YCenter").text().set(numberText(y).c_str());
    return 1;
}

namespace {

// The element's first two child elements, in the order written.
std::pair<pugi::xml_node, pugi::xml_node> centreNodes(const pugi::xml_node& element)
{
    // Text and comment nodes also count as children in pugixml, so anything that is not an element
    // is skipped. With fewer than two elements the missing handles come back empty, which checkXML
    // tests.
    pugi::xml_node first = element.first_child();
    while (first && first.type() != pugi::node_element) first = first.next_sibling();
    pugi::xml_node second = first ? first.next_sibling() : pugi::xml_node();
    while (second && second.type() != pugi::node_element) second = second.next_sibling();
    return {first, second};
}

}  // namespace

// Tests the element without changing the table, so it can be used ahead of an import. The reason
// goes to why, which may be null. Elements after the second are not looked at.
bool WaferDevice::checkXML(const pugi::xml_node& element, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!element) return fail("no WaferDevice element");
    const auto [first, second] = centreNodes(element);
    if (!first || !second) return fail("the WaferDevice element lacks its two centre values");
    // Read by position; a position holding another name than the one written is a
    // reordered or foreign element.
    if (std::strcmp(first.name(), "XCenter") != 0 || std::strcmp(second.name(), "YCenter") != 0)
        return fail(std::string("the WaferDevice element holds ") + first.name() + ", " + second.name() +
                    " where XCenter, YCenter belong");
    if (!parseNumber(first.text().get()))
        return fail(std::string("the centre value ") + first.name() + " is not a number");
    if (!parseNumber(second.text().get()))
        return fail(std::string("the centre value ") + second.name() + " is not a number");
    return true;
}

// The centre is set only when both values have passed; on failure the old pair stays and error
// receives the reason.
int WaferDevice::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error)) return 0;
    const auto [first, second] = centreNodes(element);
    // Dereferencing the optionals without a test relies on checkXML having just parsed the same
    // two texts.
    setCenter(*parseNumber(first.text().get()), *parseNumber(second.text().get()));
    return 1;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(WaferDevice, sysObj, 202, 1)
    .Double(&WaferDevice::m_centerX)
    .Double(&WaferDevice::m_centerY);
