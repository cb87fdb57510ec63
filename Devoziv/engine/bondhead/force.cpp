// The bond force's commands, worker and device binding.

#include "engine/db/force.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/bondhead/device_common.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"

#include <cmath>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

// The limit applies to each single wait, 100 seconds, so a command that waits on several outputs
// in turn can take a multiple of it.
constexpr int32_t kForceOutputWaitMs = 100000;
constexpr const char* kForceBusy = "Force object is busy";
constexpr const char* kNotBuilt = "Attempt to apply force without building it first.";
// The regulator's base raw value: written first whenever the output goes down.
constexpr double kBaseRawValue = 0.0;
// The simulated head's own weight on the load cell (its raw reading with the regulator at
// its minimum, the tracking force a calibration measures).
constexpr double kSimulatedHeadWeight = 100.0;

using engine::headdevice::CalibrationParameter;
// Defaults for calibration parameters that the force does not have yet; init looks them up by
// name. Renaming an entry here would make init add a second parameter beside the stored one.
constexpr CalibrationParameter kForceCalibrationParameters[] = {
    {engine::kMinimalForce, PT_DOUBLE, PAR_FORCE_UNIT, 50.0},
    {engine::kMaximalForce, PT_DOUBLE, PAR_FORCE_UNIT, 3000.0},
    {engine::kMaximalEPROutput, PT_LONG, PAR_NO_UNIT, 10000},
    {"Small force effector offset", PT_LONG, PAR_NO_UNIT, 30},
    {"Small force effector delta", PT_LONG, PAR_NO_UNIT, 40},
    {"Large force effector offset", PT_LONG, PAR_NO_UNIT, 50},
    {"Large force effector delta", PT_LONG, PAR_NO_UNIT, 200},
};

// A write and the wait on the same output; 0 on either failing.
int writeAndWait(eff* output, double value, bool raw)
{
    if (!output) return 0;
    const int written = raw ? output->rawValSet(value) : output->valSet(value);
    // A failed write returns 0 at once, without waiting on an output that has nothing new to
    // reach.
    return written && output->wt(kForceOutputWaitMs) ? 1 : 0;
}

}  // namespace

// The complete set of devices the force works with. It is replaced as a whole under the lock, so
// the outputs, the sensors and the simulator whose rules refer to them stay together.
struct Force::Devices {
    eff* forceEff = nullptr;       // each held
    sensor* forceSensor = nullptr;
    eff* upEff = nullptr;
    eff* downEff = nullptr;
    eff* dispenserEff = nullptr;
    sensor* loadCell = nullptr;  // held; only a simulated one, as the target of a rule
    std::unique_ptr<simReaction> simulator;

    ~Devices()
    {
        // The simulator goes first because its rules refer to the devices that are let go below.
        simulator.reset();
        if (loadCell)
            loadCell->Forget();
        for (sysObj* d : {static_cast<sysObj*>(forceEff), static_cast<sysObj*>(forceSensor),
                          static_cast<sysObj*>(upEff), static_cast<sysObj*>(downEff),
                          static_cast<sysObj*>(dispenserEff)})
            if (d) d->Forget();
    }
};

struct Force::Wrapper {
    comrt::WrapperHolder<IForce> holder{CLSID_force};
};

Force::Force() : m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
    setName("Force Object");
    // A newly made object can start its worker here. One made through the DbCtor constructor gets
    // its worker from startWorkerThreadAfterLoad instead, once its stored fields have been loaded.
    startWorker();
}

Force::Force(DbCtor t)
    : sysObj(t), m_calibrationParams(t), m_devices(std::make_unique<Devices>()),
      m_wrapper(std::make_unique<Wrapper>())
{
}

Force::~Force()
{
    m_wrapper.reset();
    // The worker must stop before the devices go: its commands use the pointers from the getters,
    // which hold no reference of their own.
    stopWorker();
    releaseDevices();
}

void Force::Activate()
{
    sysObj::Activate();
}

void Force::startWorkerThreadAfterLoad()
{
    startWorker();
}

IForce* Force::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

void Force::releaseDevices()
{
    std::unique_ptr<Devices> old;
    {
        engine::CritSecLock guard(lock());
        // An empty set takes the place of the old one, so m_devices is not null and the getters
        // can go on dereferencing it. The old set is destroyed on return, after the lock has been
        // left.
        old = std::exchange(m_devices, std::make_unique<Devices>());
    }
}

int Force::init(int32_t arg)
{
    sysObj::init(arg);
    // The new set is fetched, wired and initialised before the swap, so the getters return the
    // previous devices until it is complete. If there is no factory, the force ends up with an
    // empty set.
    auto fresh = std::make_unique<Devices>();
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        fresh->forceEff = factory->getEffector(LLD_O_EFF_BOND_FORCE_VAL);
        fresh->forceSensor = factory->getSensor(LLD_O_SEN_BOND_FORCE_FEEDBACK);
        fresh->upEff = factory->getEffector(LLD_O_EFF_BOND_FORCE_UP);
        fresh->downEff = factory->getEffector(LLD_O_EFF_BOND_FORCE_DOWN);
        fresh->dispenserEff = factory->getEffector(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE);
        // A simulator is made only when regulator and feedback sensor are both simulated. With
        // either one real, hasSimulator stays false and BUILD drives the output and checks the
        // feedback.
        if (factory->getObjectType(LLD_O_EFF_BOND_FORCE_VAL) == kLLDSimulated &&
            factory->getObjectType(LLD_O_SEN_BOND_FORCE_FEEDBACK) == kLLDSimulated && fresh->forceEff) {
            if (auto* target = dynamic_cast<simSen*>(fresh->forceSensor)) {
                fresh->simulator = std::make_unique<simReaction>();
                fresh->simulator->setName("Search Force low level simulator");
                fresh->simulator->addRule(fresh->forceEff, target, 1, 1, 1, 1.0, 0, 1.0);
                // The load cell under the tool reads the head's weight plus the regulator's
                // output, or minus it while the lift valve holds the head up; its own
                // calibration turns that into grams.
                if (factory->getObjectType(LLD_O_SEN_BOND_LOAD_CELL) == kLLDSimulated) {
                    fresh->loadCell = factory->getSensor(LLD_O_SEN_BOND_LOAD_CELL);
                    if (auto* loadCell = dynamic_cast<simSen*>(fresh->loadCell))
                        fresh->simulator->addLineRule(fresh->forceEff, loadCell, 1.0, kSimulatedHeadWeight,
                                                      fresh->upEff);
                }
            }
        }
        for (sysObj* d : {static_cast<sysObj*>(fresh->forceEff), static_cast<sysObj*>(fresh->forceSensor),
                          static_cast<sysObj*>(fresh->upEff), static_cast<sysObj*>(fresh->downEff),
                          static_cast<sysObj*>(fresh->dispenserEff)})
            if (d) d->init();
    }
    {
        engine::CritSecLock guard(lock());
        std::swap(m_devices, fresh);
    }
    fresh.reset();  // the old devices go outside the lock

    bool added = false;
    for (const CalibrationParameter& c : kForceCalibrationParameters) {
        // A parameter that already exists is left alone, so repeated calls keep the calibrated
        // values and do not restore the defaults.
        if (m_calibrationParams.exists(c.name)) continue;
        auto* p = new Parameter(c.name, c.type, c.units);
        if (c.type == PT_DOUBLE)
            p->setDoubleVal(c.value);
        else
            p->setLongVal(static_cast<int32_t>(c.value));
        m_calibrationParams.add(p, 1);
        added = true;
    }
    // Storing is needed only when something was added, and is possible only for a force that
    // belongs to a database.
    if (added && GetBase())
        Store(3);
    return 1;
}

// This getter and those below return a pointer without adding a reference. It belongs to the
// current Devices set, which init and releaseDevices replace, so callers must not Forget it.
eff* Force::getForceEff() { engine::CritSecLock g(lock()); return m_devices->forceEff; }
sensor* Force::getForceSensor() { engine::CritSecLock g(lock()); return m_devices->forceSensor; }
eff* Force::getForceUpEff() { engine::CritSecLock g(lock()); return m_devices->upEff; }
eff* Force::getForceDownEff() { engine::CritSecLock g(lock()); return m_devices->downEff; }
eff* Force::getDispenserActivationEff() { engine::CritSecLock g(lock()); return m_devices->dispenserEff; }
bool Force::hasSimulator() { engine::CritSecLock g(lock()); return m_devices->simulator != nullptr; }
simReaction* Force::simulator() { engine::CritSecLock g(lock()); return m_devices->simulator.get(); }

void Force::awaitSimulatedReadings()
{
    if (simReaction* source = simulator()) {
        source->waitForFirings();
        source->followLines();  // the valves may have changed since the regulator was set
    }
}

// The tracking force also divides the calibration map into its two sides and decides which valve
// privateApply opens. A new value therefore changes which entries later conversions use.
void Force::setTrackingForce(double v)
{
    lockedSet(m_trackingForce, v);
    MarkModified();
    Store(0);
}

void Force::setOutputTolerance(double v)
{
    lockedSet(m_maxFeedbackDiff, v);
    MarkModified();
    Store(0);
}

void Force::setOutputDispenserTolerance(double v)
{
    lockedSet(m_value3, v);
    MarkModified();
    Store(0);
}

// ---------------------------------------------------------------------------------------
// Commands

int Force::build(double force, ErrorOut error)
{
    // The request is recorded through the callable given to postCommand. apply later compares its
    // own argument with m_requested, and the cleared flag marks the build as one for the bond
    // force, not the dispenser.
    return postCommand(BUILD, "Force::build", kForceBusy, error, [&] {
        m_requested = force;
        m_dispenserFlag = 0;
    });
}

int Force::buildForDispenser(double pressure, ErrorOut error)
{
    return postCommand(BUILD_DISPENSER, "Force::buildForDispenser", kForceBusy, error, [&] {
        m_requested = pressure;
        m_dispenserFlag = 1;
    });
}

int Force::apply(double force, ErrorOut error)
{
    // The lock is held from the busy check through the post, so another thread cannot change the
    // request or the flag in between. postCommand and applyTrackingForce rely on the lock being
    // re-entrant.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "Force::apply", kForceBusy, 0), error);
    // The comparison is exact, with no tolerance. After build(250) with a tracking force of 100,
    // apply accepts 250 or 100 and refuses 249.9; after a dispenser build it refuses every value.
    if (m_dispenserFlag != 0 || (force != m_requested && force != m_trackingForce))
        return refuse(std::make_unique<EngineError>(this, 1020, "Force::apply", kNotBuilt, 0), error);
    return postCommand(APPLY, "Force::apply", kForceBusy, error, [&] { m_requested = force; });
}

int Force::applyToDispenser(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "Force::applyToDispenser", kForceBusy, 0), error);
    // Only a dispenser build sets the flag to 1, so a pressure must have been requested before the
    // dispenser valve can be opened. m_requested is left as that build set it.
    if (m_dispenserFlag != 1)
        return refuse(std::make_unique<EngineError>(this, 1020, "Force::applyToDispenser", kNotBuilt, 0), error);
    return postCommand(APPLY, "Force::applyToDispenser", kForceBusy, error);
}

int Force::applyTrackingForce(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "Force::apply", kForceBusy, 0), error);
    // Clearing the flag lets the tracking force be applied even after a dispenser build, which
    // apply would otherwise refuse. The busy check comes first so that a running command keeps its
    // flag.
    m_dispenserFlag = 0;
    return apply(m_trackingForce, error);
}

// ---------------------------------------------------------------------------------------
// Worker

sysObj::CommandOutcome Force::runCommand(int32_t code)
{
    switch (code) {
    case BUILD: return ran("BUILD", setEPROutput());
    case BUILD_DISPENSER: return ran("BUILD_DISPENSER", privateBuildForDispenser());
    case APPLY: return ran("APPLY", privateApply());
    }
    return unknownCommand();
}

int Force::setEPROutput()
{
    double requested = 0.0;
    {
        engine::CritSecLock guard(lock());
        // With a simulator BUILD succeeds at once, with no write and no feedback check.
        if (m_devices->simulator)
            return 1;
        requested = m_requested;
    }
    // The lock has been released by now, because the writes can wait a long time and the getters
    // and map conversions take it themselves.
    if (!writeOutput(outputForForce(requested)))
        return 0;
    // The check uses its own tolerance; the configured OutputTolerance stays as it is.
    const double measured = getForceFeedback();
    if (std::fabs(measured - requested) > kBuildCheckTolerance) {
        EngineError(this, 1001, "Force::setEPROutput", "Failed to build force.", 0);
        return 0;
    }
    return 1;
}

int Force::closeValves()
{
    return setValves(0.0, 0.0, 0.0);
}

int Force::setValves(double up, double down, double dispenser)
{
    eff* outputs[] = {getForceUpEff(), getForceDownEff(), getDispenserActivationEff()};
    const double values[] = {up, down, dispenser};
    // All three outputs are set before any wait, so the valves switch side by side and not one
    // after another. A failure returns at once and leaves the outputs already written as they are.
    for (int i = 0; i < 3; ++i)
        if (!outputs[i] || !outputs[i]->valSet(values[i])) return 0;
    for (eff* o : outputs)
        if (!o->wt(kForceOutputWaitMs)) return 0;
    return 1;
}

int Force::writeOutput(int32_t output)
{
    eff* regulator = getForceEff();
    if (!regulator) return 0;
    const double current = regulator->rawValGet();
    // An equal raw value skips everything, including the closing of the valves, so a repeated
    // build of the same output leaves them as they stand.
    if (current == output)
        return 1;
    if (!closeValves())
        return 0;
    // A lower output is approached from the base value: going from 500 to 300 writes 0, waits,
    // then writes 300, while going from 300 to 500 writes 500 directly. The valves are closed
    // before either move.
    if (current > output && !writeAndWait(regulator, kBaseRawValue, true))
        return 0;
    return writeAndWait(regulator, output, true);
}

int Force::privateBuildForDispenser()
{
    eff* regulator = getForceEff();
    if (!regulator || !closeValves())
        return 0;
    // Here the pressure is compared and written through valGet and valSet, not as a raw value from
    // the force map. The step through the base value when going down is the same as in
    // writeOutput.
    const double pressure = requestedForce();
    if (regulator->valGet() > pressure && !writeAndWait(regulator, kBaseRawValue, true))
        return 0;
    return writeAndWait(regulator, pressure, false);
}

int Force::privateApply()
{
    double requested = 0.0, tracking = 0.0;
    int32_t dispenser = 0;
    {
        engine::CritSecLock guard(lock());
        requested = m_requested;
        tracking = m_trackingForce;
        dispenser = m_dispenserFlag;
    }
    if (dispenser)
        return setValves(0.0, 0.0, 1.0);
    // With a tracking force of 100, a request of 60 opens the up valve and 250 opens the down
    // valve. A request of exactly 100 opens neither. The dispenser valve is closed in all three
    // cases.
    return setValves(requested < tracking ? 1.0 : 0.0, requested > tracking ? 1.0 : 0.0, 0.0);
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Force, sysObj, 190, 2)
    .QueryOffset(9)
    .Set(&Force::m_map)
    .Double(&Force::m_trackingForce)
    .Double(&Force::m_maxFeedbackDiff)
    .Double(&Force::m_value3)
    .Embedded(&Force::m_calibrationParams);
