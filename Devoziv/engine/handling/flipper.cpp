// The flipper: device binding with its I/O simulator, the ON, OFF and ROTATE commands,
// the pulse train and the "Flipper" set-up element.

#include "engine/devices/core/value_bounds.h"
#include "engine/devices/core/xml_fields.h"
#include "engine/db/station_devices.h"

#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/handling/delays.h"
#include "engine/handling/handling_common.h"

#include "com/devoziv_lib.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

using engine::xmlfields::parseInt;
using engine::xmlfields::attrAt;

constexpr const char* kFlipperBusy = "Flipper is busy";
constexpr const char* kSimulatorName = "Flipper input vac simulator";
constexpr int32_t kFlipperActionWaitMs = 1000;
constexpr int32_t kLimitWaitMs = 2000;
constexpr int32_t kSpeedFailed = 1025;

// The set-up element's attributes, in written order, and the range of each.
constexpr const char* kParamNames[] = {"PulseNumber", "PulsePeriod", "AirPuffTime"};
constexpr const engine::bounds::Range<int32_t>* kParamRanges[] = {
    &engine::bounds::kPulseCount, &engine::bounds::kPulsePeriod, &engine::bounds::kMilliseconds};

using engine::handling::forget;
using engine::xmlfields::refused;

// A device taken from the factory for one call, given back when the call ends.
template <class Device>
class HeldDevice {
public:
    explicit HeldDevice(Device* device) : m_device(device) {}
    ~HeldDevice() { forget(m_device); }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;
    Device* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    Device* m_device;
};

}  // namespace

void Flipper::SimulatorDeleter::operator()(simReaction* simulator) const { delete simulator; }

Flipper::~Flipper()
{
    stopWorker();  // joined before anything of the flipper goes
    std::unique_ptr<simReaction, SimulatorDeleter> simulator;
    {
        std::lock_guard train(m_trainLock);  // a train on a caller's thread ends first
        engine::CritSecLock guard(lock());
        simulator = std::move(m_pSimulator);
    }
    simulator.reset();  // its rules watch the effectors
    // After the locks: letting a device go reaches the database.
    releaseDevices();
}

void Flipper::releaseDevices()
{
    forget(m_pEffAirPuff);
    forget(m_pEffInputVac);
    forget(m_pEffOutputVac);
    forget(m_pEffCylinderLift);
    forget(m_pEffDirection);
    forget(m_pEffSpeed);
    forget(m_pSenInputVac);
    forget(m_pSenOutputVac);
    forget(m_pSenCylinderLimit);
}

int Flipper::init(int32_t arg)
{
    sysObj::init(arg);
    bindDevices();
    if (!hasWorker())
        startWorker();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Binding

void Flipper::bindDevices()
{
    // The devices are looked up and let go outside the flipper's locks: both reach the
    // database, which takes an object's lock inside its own when it reads the object. The
    // train's lock is taken only around the exchange, so a running train keeps its outputs.
    LLDObjFactory* factory = rootLLDObjFactory();
    constexpr int32_t effectorIds[] = {LLD_O_EFF_FLIPPER_AIR_PUFF,      LLD_O_EFF_FLIPPER_INPUT_VAC,
                                       LLD_O_EFF_FLIPPER_OUTPUT_VAC,    LLD_O_EFF_FLIPPER_CYLINDER_LIFT,
                                       LLD_O_EFF_FLIPPER_DIRECT_ROTATION, LLD_O_EFF_FLIPPER_SPEED_ROTATION};
    constexpr int32_t sensorIds[] = {LLD_O_SEN_FLIPPER_IN_VACUUM, LLD_O_SEN_FLIPPER_OUT_VACUUM,
                                     LLD_O_SEN_FLIPPER_CYLINDER_LIMIT};
    eff* fresh[6] = {};
    sensor* freshSensors[3] = {};
    bool input = false, output = false, cylinder = false;
    if (factory) {
        for (size_t i = 0; i < 6; ++i) fresh[i] = factory->getEffector(effectorIds[i]);
        for (size_t i = 0; i < 3; ++i) freshSensors[i] = factory->getSensor(sensorIds[i]);
        auto simulated = [factory](int32_t id) { return factory->getObjectType(id) == kLLDSimulated; };
        input = simulated(LLD_O_SEN_FLIPPER_IN_VACUUM) && simulated(LLD_O_EFF_FLIPPER_INPUT_VAC);
        output = simulated(LLD_O_SEN_FLIPPER_OUT_VACUUM) && simulated(LLD_O_EFF_FLIPPER_OUTPUT_VAC);
        cylinder = simulated(LLD_O_SEN_FLIPPER_CYLINDER_LIMIT) && simulated(LLD_O_EFF_FLIPPER_CYLINDER_LIFT);
    }
    auto [airPuff, inputVac, outputVac, lift, direction, speed] = fresh;
    auto [inputSen, outputSen, limitSen] = freshSensors;

    eff** const effectors[] = {&m_pEffAirPuff,      &m_pEffInputVac, &m_pEffOutputVac,
                               &m_pEffCylinderLift, &m_pEffDirection, &m_pEffSpeed};
    sensor** const sensors[] = {&m_pSenInputVac, &m_pSenOutputVac, &m_pSenCylinderLimit};
    eff* oldEffectors[6] = {};
    sensor* oldSensors[3] = {};
    {
        std::lock_guard train(m_trainLock);
        // The previous simulator goes first (its rules watch the outputs), outside the
        // object lock.
        std::unique_ptr<simReaction, SimulatorDeleter> oldSimulator;
        {
            engine::CritSecLock guard(lock());
            oldSimulator = std::move(m_pSimulator);
            for (size_t i = 0; i < 6; ++i) oldEffectors[i] = std::exchange(*effectors[i], nullptr);
            for (size_t i = 0; i < 3; ++i) oldSensors[i] = std::exchange(*sensors[i], nullptr);
        }
        oldSimulator.reset();

        // The rotation outputs carry a pulse train with edges a few hundred microseconds
        // apart: an output kept busy for a settling time after each write would refuse the
        // train's second edge, so these two settle at once (their stored setting is kept).
        for (eff* e : {direction, speed})
            if (e) e->setPulseOutput(true);
        for (eff* e : {airPuff, direction, speed})
            if (e) e->init();
        // A write made before the settling time changed may still hold them busy.
        for (eff* e : {direction, speed})
            if (e) (void)e->wtSettled();

        // A sensor follows its effector in simulation: two rules (on, off) for each pair
        // simulated on both sides. The simulator is made for any such pair, not only the
        // input pair, so a simulated output or cylinder pair follows too.
        std::unique_ptr<simReaction, SimulatorDeleter> simulator;
        if (input || output || cylinder) {
            simulator.reset(new simReaction);
            simulator->setName(kSimulatorName);
            auto follow = [&simulator](eff* trigger, sensor* target) {
                auto* simulatedTarget = dynamic_cast<simSen*>(target);
                if (!trigger || !simulatedTarget) return;
                simulator->addRule(trigger, simulatedTarget, 1, 1, 0, 1.0, 0, 1.0);
                simulator->addRule(trigger, simulatedTarget, 0, 1, 0, 1.0, 0, 1.0);
            };
            if (input) follow(inputVac, inputSen);
            if (output) follow(outputVac, outputSen);
            if (cylinder) follow(lift, limitSen);
        }
        engine::CritSecLock guard(lock());
        for (size_t i = 0; i < 6; ++i) *effectors[i] = fresh[i];
        for (size_t i = 0; i < 3; ++i) *sensors[i] = freshSensors[i];
        m_pSimulator = std::move(simulator);
    }
    for (eff*& e : oldEffectors) forget(e);
    for (sensor*& e : oldSensors) forget(e);
    if (inputSen) inputSen->init();
    if (inputVac) inputVac->init();
    if (outputSen) outputSen->init();
    if (outputVac) outputVac->init();
    if (limitSen) limitSen->init();
    if (lift) lift->init();
}

bool Flipper::hasSimulator()
{
    engine::CritSecLock guard(lock());
    return m_pSimulator != nullptr;
}

size_t Flipper::simulatorRuleCount()
{
    engine::CritSecLock guard(lock());
    return m_pSimulator ? m_pSimulator->ruleCount() : 0;
}

// ---------------------------------------------------------------------------------------
// Commands and worker

int Flipper::flipperOn(ErrorOut error) { return postCommand(ON, "Flipper::flipperOn", kFlipperBusy, error); }
int Flipper::flipperOff(ErrorOut error) { return postCommand(OFF, "Flipper::flipperOff", kFlipperBusy, error); }
int Flipper::flipperRotation(int32_t pauseMs, ErrorOut error)
{
    return postCommand(ROTATE, "Flipper::flipperRotation", kFlipperBusy, error, [&] { m_nRotationPause = pauseMs; });
}

sysObj::CommandOutcome Flipper::runCommand(int32_t code)
{
    switch (code) {
    case ON: return ran("ON", privateOn());
    case OFF: return ran("OFF", privateOff());
    case ROTATE: return ran("ROTATE", privateRotate());
    }
    return unknownCommand();
}

int Flipper::setAndWait(eff*(Flipper::*member), double value, ErrorOut error)
{
    eff* output = nullptr;
    {
        engine::CritSecLock guard(lock());
        output = this->*member;
    }
    if (!output) return 0;
    // An output still settling from its last write (its initialisation, the previous
    // step) refuses a new value: let that write end first. Its outcome is not this one's.
    std::unique_ptr<EngineError> earlier;
    (void)output->wt(kFlipperActionWaitMs, &earlier);
    if (!output->valSet(value, error)) return 0;
    return output->wt(kFlipperActionWaitMs, error) ? 1 : 0;
}

int Flipper::privateOutputVacOff(ErrorOut error) { return setAndWait(&Flipper::m_pEffOutputVac, 0.0, error); }

// The limit sensor's wait after the lift moved is only given its time; its result is not
// the action's.
int Flipper::cylinderLiftOn()
{
    if (!setAndWait(&Flipper::m_pEffCylinderLift, 1.0)) return 0;
    sensor* limit = nullptr;
    {
        engine::CritSecLock guard(lock());
        limit = m_pSenCylinderLimit;
    }
    if (limit) (void)limit->wtOff(kLimitWaitMs);
    return 1;
}

int Flipper::cylinderLiftOff()
{
    if (!setAndWait(&Flipper::m_pEffCylinderLift, 0.0)) return 0;
    sensor* limit = nullptr;
    {
        engine::CritSecLock guard(lock());
        limit = m_pSenCylinderLimit;
    }
    if (limit) (void)limit->wtOn(kLimitWaitMs);
    return 1;
}

// Only a lift on hardware is trusted to report its limit.
int Flipper::isCylinderLimitOn()
{
    sensor* limit = nullptr;
    {
        engine::CritSecLock guard(lock());
        limit = m_pSenCylinderLimit;
    }
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!limit || !factory || !limit->isOn()) return 0;
    return factory->getObjectType(LLD_O_EFF_FLIPPER_CYLINDER_LIFT) != kLLDSimulated ? 1 : 0;
}

int Flipper::isOutputVacuumSensorOff()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory) return 0;
    HeldDevice<sensor> outputVacuum(factory->getSensor(LLD_O_SEN_FLIPPER_OUT_VACUUM));
    return outputVacuum && !outputVacuum->isOn() ? 1 : 0;
}

int Flipper::privateOn()
{
    inputVacuumOn();
    if (isCylinderLimitOn()) cylinderLiftOn();
    return 1;
}

int Flipper::privateOff()
{
    if (!isCylinderLimitOn()) cylinderLiftOff();
    return 1;
}

int Flipper::privateRotate()
{
    cylinderLiftOff();
    objSleep(1000);
    performFlipperRotation(0);
    objSleep(100);
    outputVacuumOn();
    objSleep(100);
    inputVacuumOff();
    objSleep(std::max<int32_t>(0, lockedGet(m_nRotationPause)));
    objSleep(100);
    performFlipperRotation(1);
    inputVacuumOn();
    cylinderLiftOn();
    return isCylinderLimitOn() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Pulse train

int Flipper::singleRotation(int direction, int32_t pulsePeriod, int32_t pulseNumber, int32_t compensationPulses,
                            ErrorOut error)
{
    if (direction != 0 && direction != 1) return 0;
    {
        engine::CritSecLock guard(lock());
        if (isBusy())
            return refuse(std::make_unique<EngineError>(this, 1002, "Flipper::performFlipperRotation", kFlipperBusy, 0),
                          error);
        readyEvent()->reset();  // busy: commands are refused and waiters wait for the train
        m_pulsePeriod = pulsePeriod;
        m_pulseNumber = pulseNumber;
        m_nCompensationPulses = compensationPulses;
    }
    engine::ReadyEventGuard ready(this);
    return performFlipperRotation(direction);
}

int Flipper::performFlipperRotation(int direction)
{
    if (direction != 0 && direction != 1) return 0;
    // The end sensor is taken (and given back) outside the train's lock: both reach the
    // database.
    LLDObjFactory* factory = rootLLDObjFactory();
    HeldDevice<sensor> endSensor(
        factory ? factory->getSensor(direction == 0 ? LLD_O_SEN_FLIPPER_OPEN : LLD_O_SEN_FLIPPER_CLOSE) : nullptr);
    std::lock_guard train(m_trainLock);
    m_lastDirection = direction;

    eff* directionOutput = nullptr;
    eff* speed = nullptr;
    int32_t pulses = 0;
    int64_t period = 0;
    {
        engine::CritSecLock guard(lock());
        directionOutput = m_pEffDirection;
        speed = m_pEffSpeed;
        pulses = m_pulseNumber;
        if (direction == 1) pulses += m_nCompensationPulses;
        period = m_pulsePeriod;
    }
    if (directionOutput) directionOutput->valSet(direction == 0 ? 1.0 : 0.0);

    auto failed = [this] {
        EngineError(this, kSpeedFailed, "Flipper::performFlipperRotation", "Failed to set Flipper Rotation Speed ", 0);
        return 0;
    };
    if (!speed || !speed->valSet(0.0)) return failed();

    // The last fifth of the pulses slows down: every R / 10 of them (each one when that
    // is 0) the wait grows by 1.9 periods.
    const int32_t slowPulses = static_cast<int32_t>(pulses * 0.2);
    const int32_t last = pulses - slowPulses;
    const int64_t step = 19 * period / 10;
    int64_t slow = period;
    int32_t k = 0;
    double level = 0.0;
    for (int32_t i = 0; i < pulses; ++i) {
        const bool ramp = i > last;
        if (ramp) {
            if (k == slowPulses / 10) {
                slow += step;
                k = 0;
            }
            ++k;
        }
        for (int edge = 0; edge < 2; ++edge) {
            if (!speed->valSet(level)) return failed();
            level = level == 0.0 ? 1.0 : 0.0;
            engine::waitMicroseconds(static_cast<float>(ramp ? slow : period));
            if (endSensor && endSensor->isOn()) break;  // the arm is there: end the pulse
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Set-up element

int Flipper::exportParams(pugi::xml_node& element)
{
    int32_t values[3] = {};
    {
        engine::CritSecLock guard(lock());
        values[0] = m_pulseNumber;
        values[1] = m_pulsePeriod;
        values[2] = m_airPuffTime;
    }
    for (size_t i = 0; i < 3; ++i)
        element.append_attribute(kParamNames[i]).set_value(std::to_string(values[i]).c_str());
    return 1;
}

bool Flipper::checkParams(const pugi::xml_node& element, std::string* why)
{
    if (!element) return refused(why, "missing Flipper");
    for (size_t i = 0; i < 3; ++i) {
        pugi::xml_attribute a = attrAt(element, i);
        if (!a || std::strcmp(a.name(), kParamNames[i]) != 0)
            return refused(why, std::string("Flipper: expected attribute ") + kParamNames[i] + " at position " +
                                    std::to_string(i + 1));
        const auto value = parseInt(a.value());
        if (!value)
            return refused(why, std::string("Flipper: ") + kParamNames[i] + " is not an integer");
        std::string outside;
        if (!engine::bounds::within(*kParamRanges[i], *value, kParamNames[i], &outside))
            return refused(why, "Flipper: " + outside);
    }
    return true;
}

int Flipper::importParams(const pugi::xml_node& element, std::string* error)
{
    if (!checkParams(element, error)) return 0;
    engine::CritSecLock guard(lock());
    m_pulseNumber = *parseInt(attrAt(element, 0).value());
    m_pulsePeriod = *parseInt(attrAt(element, 1).value());
    m_airPuffTime = *parseInt(attrAt(element, 2).value());
    return 1;
}

void Flipper::Activate()
{
    sysObj::Activate();  // no simulator until init binds the devices
}

Flipper::Flipper(Flipper& source) : sysObj()
{
    setName(source.getName());
    engine::CritSecLock guard(source.lock());
    m_pulseNumber = source.m_pulseNumber;
    m_pulsePeriod = source.m_pulsePeriod;
    m_airPuffTime = source.m_airPuffTime;
    m_pEffAirPuff = engine::sharedDevice(source.m_pEffAirPuff);
    m_pEffInputVac = engine::sharedDevice(source.m_pEffInputVac);
    m_pEffOutputVac = engine::sharedDevice(source.m_pEffOutputVac);
    m_pEffCylinderLift = engine::sharedDevice(source.m_pEffCylinderLift);
    m_pEffDirection = engine::sharedDevice(source.m_pEffDirection);
    m_pEffSpeed = engine::sharedDevice(source.m_pEffSpeed);
    m_pSenInputVac = engine::sharedDevice(source.m_pSenInputVac);
    m_pSenOutputVac = engine::sharedDevice(source.m_pSenOutputVac);
    m_pSenCylinderLimit = engine::sharedDevice(source.m_pSenCylinderLimit);
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Flipper, sysObj, 203, 2)
    .Int(&Flipper::m_pulseNumber)
    .Int(&Flipper::m_pulsePeriod)
    .Int(&Flipper::m_nCompensationPulses)
    .Int(&Flipper::m_airPuffTime)
    .Int(&Flipper::m_nRotationPause);
