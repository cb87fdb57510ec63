// The paste dispenser's commands, worker, device binding, paste time and set-up element.

#include "engine/devices/core/xml_fields.h"
#include "engine/bondhead/device_common.h"
#include "engine/db/dispenser.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/par_list_xml.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "win/clock.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

using engine::xmlfields::parseNumber;

// Runs the paste dispenser: public commands are posted as codes, and runCommand() carries each one
// out by switching outputs and waiting for them, and for the release sensor where the catch is
// moved. The held devices live in one Devices block that is replaced as a whole under the lock, so
// initialize() binds them before it starts the worker, and the destructor stops the worker before
// dropping them. Switching on takes a tick stamp, and switching off adds the time since that stamp
// to the stored paste use. A list of calibration parameters is kept complete from a table of
// defaults, and is exported and imported with the six offsets.
constexpr int32_t kDeviceWaitMs = 10000;
constexpr const char* kDispenserBusy = "dispenser is busy";
constexpr const char* kDispenserSimulatorName = "Dispenser low level simulator";
constexpr const char* kDispenserCalibrationList = "CalibrationParList";
// The order is the file format: the value array in exportToXML() and the assignments in
// importFromXML() follow it index by index, so a change here must be made in all three places.
constexpr const char* kOffsetAttributes[] = {"ZOffset", "XOffset", "YOffset", "ZOffset2", "XOffset2", "YOffset2"};
constexpr const char* kSearchHeight = "Search Height";

using engine::headdevice::CalibrationParameter;
// A row is used when the list has no parameter of that name, so editing a value here does not
// alter lists that already hold the parameter.
constexpr CalibrationParameter kDispenserCalibrationParameters[] = {
    {"Dispense Time", PT_LONG, PAR_TIME_UNIT, 100},   {"Dispense Pressure", PT_LONG, PAR_NO_UNIT, 2},
    {"Dispense Height", PT_DOUBLE, PAR_LEN_UNIT, 3.0}, {"Detect Force", PT_DOUBLE, PAR_FORCE_UNIT, 4.0},
    {"Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, 5.0}, {"Release Height", PT_DOUBLE, PAR_LEN_UNIT, 6.0},
    {"Release Time", PT_LONG, PAR_TIME_UNIT, 7},       {"Dwell Time", PT_LONG, PAR_TIME_UNIT, 8},
    {"Reverse Time", PT_LONG, PAR_TIME_UNIT, 9},       {kSearchHeight, PT_DOUBLE, PAR_LEN_UNIT, 10.0},
};

// A write (once the output has settled from its previous one) and the wait on the same
// output; 0 on either failing.
int setAndWait(eff* output, double value)
{
    if (!output)
        return 0;
    (void)output->wt(kDeviceWaitMs);
    // The result of the first wait is dropped on purpose; the write itself and the second wait
    // decide. A null output gives 0, which is how a command fails when its device is not bound.
    return output->valSet(value) && output->wt(kDeviceWaitMs) ? 1 : 0;
}
// set() and waitFor() are kept apart so that two outputs can both be written before either is
// waited for, which setAndWait() cannot do.
int set(eff* output, double value) { return output && output->valSet(value) ? 1 : 0; }
int waitFor(eff* output) { return output && output->wt(kDeviceWaitMs) ? 1 : 0; }

using engine::xmlfields::numberText;

using engine::xmlfields::refused;

}  // namespace

// Owns one hold on each bound device and gives it back on destruction. An empty block is valid and
// stands for an unbound dispenser, so m_devices is replaced by an empty one rather than by null.
struct Dispenser::Devices {
    eff* backward = nullptr;  // each held
    eff* forward = nullptr;
    eff* selector = nullptr;
    eff* catchEff = nullptr;
    sensor* release = nullptr;
    std::unique_ptr<simReaction> simulator;

    ~Devices()
    {
        // The simulator goes first because its rules refer to the catch output and the release
        // sensor, whose holds are released just below.
        simulator.reset();
        for (sysObj* d : {static_cast<sysObj*>(release), static_cast<sysObj*>(catchEff),
                          static_cast<sysObj*>(selector), static_cast<sysObj*>(forward),
                          static_cast<sysObj*>(backward)})
            if (d) d->Forget();
    }
};

struct Dispenser::Wrapper {
    comrt::WrapperHolder<IDispenser> holder{CLSID_Dispenser};
};

// ---------------------------------------------------------------------------------------
// Life

Dispenser::Dispenser() : m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
    buildParList();
}

// Unlike the default constructor, this one leaves the parameter list alone; Activate() fills in
// what is missing.
Dispenser::Dispenser(DbCtor t)
    : sysObj(t), m_calibrationParams(t), m_devices(std::make_unique<Devices>()),
      m_wrapper(std::make_unique<Wrapper>())
{
}

// The order matters: the worker's steps use device pointers on which they take no hold of their
// own, so the worker stops before the devices go. The old block is moved out under the lock and
// destroyed after the lock is released.
Dispenser::~Dispenser()
{
    m_wrapper.reset();
    stopWorker();
    std::unique_ptr<Devices> old;
    {
        engine::CritSecLock guard(lock());
        old = std::exchange(m_devices, std::make_unique<Devices>());
    }
}

// Leaves the object with a complete parameter list, a new wrapper and no devices. Commands that
// need an output fail until initialize() has bound them.
void Dispenser::Activate()
{
    sysObj::Activate();
    buildParList();
    m_wrapper = std::make_unique<Wrapper>();
    std::unique_ptr<Devices> old;
    {
        engine::CritSecLock guard(lock());
        old = std::exchange(m_devices, std::make_unique<Devices>());
    }
}

void Dispenser::initialize()
{
    sysObj::init();
    // What the activation added or mended is written now, so a reread keeps it.
    if (buildParList(true) && GetBase())
        Store(3);
    bindDevices();
    // Devices are bound by now, so the first command finds them. The test keeps a repeated
    // initialize() from starting a second worker.
    if (!hasWorker())
        startWorker();
}

IDispenser* Dispenser::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// Adds each default whose name is missing, then mends the unit of the search height, and tells
// whether either changed anything. Parameters that exist keep their values: a list holding just a
// Dwell Time of 20 gains the other nine and keeps the 20. The caller stores the dispenser itself;
// storeMended concerns the mended parameter alone.
bool Dispenser::buildParList(bool storeMended)
{
    bool changed = false;
    for (const CalibrationParameter& c : kDispenserCalibrationParameters) {
        if (m_calibrationParams.exists(c.name)) continue;
        auto* p = new Parameter(c.name, c.type, c.units);
        // The table keeps each default as a double, so the type picks the setter: Dispense Time
        // goes in as the long 100, Dispense Height as the double 3.0.
        if (c.type == PT_DOUBLE)
            p->setDoubleVal(c.value);
        else
            p->setLongVal(static_cast<int32_t>(c.value));
        m_calibrationParams.add(p, 1);
        changed = true;
    }
    // Older lists kept the search height under another unit category.
    for (uint32_t i = 0; i < m_calibrationParams.Count(); ++i) {
        Parameter* p = m_calibrationParams.Item(i);
        if (!p) continue;
        if (p->getName() == PtString(kSearchHeight) && p->getUnits() != PAR_LEN_UNIT) {
            // The unit category changes but the number is not converted, so a stored 10.0 stays
            // 10.0.
            p->m_units = PAR_LEN_UNIT;
            p->MarkModified();
            // A parameter the list does not keep resident is reread on the next look-up:
            // outside a load the mended unit is written at once.
            if (storeMended && p->GetBase()) p->Store(3);
            changed = true;
        }
        // Item() hands out a hold, which is given back whether or not the unit was mended.
        p->Forget();
    }
    return changed;
}

void Dispenser::resetCalibration()
{
    // With the list emptied, buildParList() finds every name missing and adds the whole table
    // again. Values set by the user are lost.
    m_calibrationParams.deleteAll();
    buildParList(true);
    if (GetBase())
        Store(3);
}

void Dispenser::bindDevices()
{
    // The new set is built aside, so callers of the getters see either the whole old set or the
    // whole new one. Without a factory the new set stays empty and replaces the old one all the
    // same.
    auto fresh = std::make_unique<Devices>();
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        fresh->backward = factory->getEffector(LLD_O_EFF_DISPENSER_ROTATION_BACKWARD);
        fresh->forward = factory->getEffector(LLD_O_EFF_DISPENSER_ROTATION_FORWARD);
        fresh->selector = factory->getEffector(LLD_O_EFF_DISPENSER_SELECTOR);
        for (eff* e : {fresh->backward, fresh->forward, fresh->selector})
            if (e) e->init();
        fresh->release = factory->getSensor(LLD_O_SEN_DISPENSER_RELEASE);
        fresh->catchEff = factory->getEffector(LLD_O_EFF_DISPENSER_CATCH);
        // The reaction is built when both the sensor and the catch output are simulated; with one
        // real device the sensor is left to the hardware.
        if (factory->getObjectType(LLD_O_SEN_DISPENSER_RELEASE) == kLLDSimulated &&
            factory->getObjectType(LLD_O_EFF_DISPENSER_CATCH) == kLLDSimulated && fresh->catchEff) {
            if (auto* target = dynamic_cast<simSen*>(fresh->release)) {
                fresh->simulator = std::make_unique<simReaction>();
                fresh->simulator->setName(kDispenserSimulatorName);
                // The release sensor reads the inverse of the catch output, at once.
                fresh->simulator->addRule(fresh->catchEff, target, 1, 0, 0, 1.0, 0, 1.0);
                fresh->simulator->addRule(fresh->catchEff, target, 0, 0, 0, 1.0, 0, 1.0);
            }
        }
        if (fresh->release) fresh->release->init();
        if (fresh->catchEff) fresh->catchEff->init();
    }
    {
        engine::CritSecLock guard(lock());
        std::swap(m_devices, fresh);
    }
    // The old devices go here, outside the lock.
}

// In this getter and the four after it the lock covers the read of the pointer, not its later use.
// No hold is added, so the caller must not call Forget() on the result.
eff* Dispenser::getForwardEff() { engine::CritSecLock g(lock()); return m_devices->forward; }
eff* Dispenser::getBackwardEff() { engine::CritSecLock g(lock()); return m_devices->backward; }
eff* Dispenser::getSelectorEff() { engine::CritSecLock g(lock()); return m_devices->selector; }
eff* Dispenser::getCatchEff() { engine::CritSecLock g(lock()); return m_devices->catchEff; }
sensor* Dispenser::getReleaseSensor() { engine::CritSecLock g(lock()); return m_devices->release; }
bool Dispenser::hasSimulator() { engine::CritSecLock g(lock()); return m_devices->simulator != nullptr; }

bool Dispenser::isDispenserOff()
{
    sensor* release = getReleaseSensor();
    // Without a release sensor the answer is false, so false means either that the sensor is on or
    // that its state is unknown.
    return release && !release->isOn();
}

// ---------------------------------------------------------------------------------------
// Paste time

uint32_t Dispenser::elapsedSince(uint32_t stamp, uint32_t now)
{
    return now >= stamp ? now - stamp : now - stamp - 1u;
}

int32_t Dispenser::getTotalPasteTime() { return lockedGet(m_pasteLife); }

void Dispenser::setTotalPasteTime(int32_t seconds)
{
    lockedSet(m_pasteLife, seconds);
    MarkModified();
    if (GetBase()) Store(3);
}

int32_t Dispenser::getRemainedTime()
{
    // Both fields are read under one lock so that they match. The life is in seconds and the use
    // in milliseconds: a life of 3600 with 90500 used gives 3600 - 90 = 3510. Use beyond the life
    // gives a negative result, which is not clamped.
    engine::CritSecLock guard(lock());
    return m_pasteLife - m_pasteTimeUsed / 1000;
}

int32_t Dispenser::getUsedTime()
{
    engine::CritSecLock guard(lock());
    return m_pasteTimeUsed / 1000;
}

void Dispenser::loadNewPaste()
{
    // Only the use is cleared; the life stays, so getRemainedTime() is back at the full life.
    lockedSet(m_pasteTimeUsed, 0);
    MarkModified();
    if (GetBase()) Store(3);
}

void Dispenser::takeOnStamp()
{
    lockedSet(m_onStamp, static_cast<uint32_t>(GetTickCount()));
}

// ---------------------------------------------------------------------------------------
// Commands

int Dispenser::dispOn(ErrorOut error) { return postCommand(ON, "Dispenser::dispOn", kDispenserBusy, error); }

int Dispenser::dispOff(int32_t reverseTime, ErrorOut error)
{
    // The reverse time reaches privateOff() through m_reverseTime. Zero or a negative value asks
    // for no reverse pulse.
    return postCommand(OFF, "Dispenser::dispOff", kDispenserBusy, error, [&] { m_reverseTime = reverseTime; });
}

int Dispenser::releaseDispenser(ErrorOut error)
{
    return postCommand(RELEASE, "Dispenser::releaseDispenser", kDispenserBusy, error);
}

int Dispenser::catchDispenser(ErrorOut error)
{
    return postCommand(CATCH, "Dispenser::catchDispenser", kDispenserBusy, error);
}

int Dispenser::dispSelect1(ErrorOut error)
{
    return postCommand(DISP1, "Dispenser::dispSelect1", "dispenser 1 is busy", error);
}

int Dispenser::dispSelect2(ErrorOut error)
{
    // This command has no operation text of its own.
    return postCommand(DISP2, "", "dispenser 2 is busy", error);
}

// ---------------------------------------------------------------------------------------
// Worker

sysObj::CommandOutcome Dispenser::runCommand(int32_t code)
{
    switch (code) {
    case ON: return ran("ON", privateOn());
    case OFF: return ran("OFF", privateOff());
    case RELEASE: return ran("RELEASE", privateRelease());
    case CATCH: return ran("CATCH", privateCatch());
    case DISP1: return ran("DISP1", privateSelect(0.0));
    case DISP2: return ran("DISP2", privateSelect(1.0));
    }
    return unknownCommand();
}

// The stamp is taken after the output has been written and has settled, so a failed ON leaves the
// previous stamp in place.
int Dispenser::privateOn()
{
    if (!setAndWait(getForwardEff(), 1.0))
        return 0;
    takeOnStamp();
    return 1;
}

int Dispenser::privateOff()
{
    int32_t reverseTime = 0;
    {
        // The pump time counts before anything is switched, so it counts even when a
        // later step fails.
        engine::CritSecLock guard(lock());
        const uint32_t used = elapsedSince(m_onStamp, static_cast<uint32_t>(GetTickCount()));
        // The sum is formed in unsigned arithmetic because signed overflow is undefined in C++.
        // With 90000 already used and 1500 since the stamp, the new total is 91500 milliseconds.
        m_pasteTimeUsed = static_cast<int32_t>(static_cast<uint32_t>(m_pasteTimeUsed) + used);
        reverseTime = m_reverseTime;
        MarkModified();
    }
    // The new total is stored after the lock is released and before any output is touched. An
    // object without a base is not stored.
    if (GetBase()) Store(3);

    eff* forward = getForwardEff();
    eff* backward = getBackwardEff();
    // Backward is raised and settles while forward has not yet been cleared; the next line then
    // writes both to 0, and a single round of waiting follows.
    if (!setAndWait(backward, 1.0)) return 0;
    if (!set(forward, 0.0) || !set(backward, 0.0)) return 0;
    if (!waitFor(forward) || !waitFor(backward)) return 0;
    // Without a reverse time the command ends here, with both outputs written to 0 and settled.
    if (reverseTime <= 0)
        return 1;

    // The reverse pulse: a backward phase of the reverse time, then a forward touch.
    if (!set(backward, 1.0)) return 0;
    if (!objSleep(reverseTime)) return 0;
    if (!waitFor(backward)) return 0;
    if (!setAndWait(forward, 1.0)) return 0;
    if (!set(forward, 0.0) || !set(backward, 0.0)) return 0;
    return waitFor(forward) && waitFor(backward) ? 1 : 0;
}

// The catch output is waited for as well: an output still settling refuses the next
// write, so a CATCH right after a RELEASE would otherwise fail.
int Dispenser::privateRelease()
{
    // Raising the catch output must turn the release sensor off. The command succeeds once the
    // sensor confirms it within the wait; a missing sensor counts as a failure.
    sensor* release = getReleaseSensor();
    if (!setAndWait(getCatchEff(), 1.0))
        return 0;
    awaitSimulatedRelease();
    return release && release->wtOff(kDeviceWaitMs) ? 1 : 0;
}

// The mirror of privateRelease(): the catch output goes to 0 and the release sensor must come on.
int Dispenser::privateCatch()
{
    sensor* release = getReleaseSensor();
    if (!setAndWait(getCatchEff(), 0.0))
        return 0;
    awaitSimulatedRelease();
    return release && release->wtOn(kDeviceWaitMs) ? 1 : 0;
}

// A simulated release sensor is set by its reaction's own thread, and waiting for it
// returns at once: the firing is waited for, so the sensor reads the new state after.
void Dispenser::awaitSimulatedRelease()
{
    simReaction* simulator = nullptr;
    {
        // The lock is held just long enough to fetch the pointer. Waiting under it would block the
        // device getters until the reaction had fired.
        engine::CritSecLock guard(lock());
        simulator = m_devices->simulator.get();
    }
    // With real devices there is no simulator, and the wait on the sensor itself does the work.
    if (simulator)
        simulator->waitForFirings();
}

// The selector output takes 0.0 for the first dispenser and 1.0 for the second, as runCommand()
// passes them.
int Dispenser::privateSelect(double selector)
{
    if (!setAndWait(getSelectorEff(), selector))
        return 0;
    takeOnStamp();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Set-up file

int Dispenser::exportToXML(pugi::xml_node& element)
{
    const double values[] = {m_zOffset, m_xOffset, m_yOffset, m_zOffset2, m_xOffset2, m_yOffset2};
    for (int i = 0; i < 6; ++i)
        element.append_attribute(kOffsetAttributes[i]).set_value(numberText(values[i]).c_str());
    exportParListToXML(m_calibrationParams, element, kDispenserCalibrationList);
    return 1;
}

// Changes nothing and reports the first refusal in why. The six offsets must be the first six
// attributes in table order, while the calibration list is found by name and must exist even if it
// has no Param.
bool Dispenser::checkXML(const pugi::xml_node& element, std::string* why)
{
    if (!element) return refused(why, "Dispenser: missing element");
    pugi::xml_attribute a = element.first_attribute();
    for (const char* expected : kOffsetAttributes) {
        if (!a || std::strcmp(a.name(), expected) != 0)
            return refused(why, std::string("Dispenser: expected ") + expected + " at its position");
        if (!parseNumber(a.value()))
            return refused(why, std::string("Dispenser: ") + expected + " is not a number");
        a = a.next_attribute();
    }
    pugi::xml_node list = element.child(kDispenserCalibrationList);
    if (!list) return refused(why, std::string("Dispenser: missing ").append(kDispenserCalibrationList));
    for (pugi::xml_node p = list.child(parxml::kParam); p; p = p.next_sibling(parxml::kParam)) {
        pugi::xml_attribute name = p.first_attribute();
        pugi::xml_attribute value = name.next_attribute();
        if (!name || !value || std::strcmp(name.name(), parxml::kParName) != 0 ||
            std::strcmp(value.name(), parxml::kParValue) != 0)
            return refused(why, "Dispenser: a Param without ParName and ParValue in that order");
        // Names that the list does not hold are accepted and their values are not examined. The
        // hold from getPar() is released before the result is used, so a refusal does not keep it.
        if (Parameter* par = m_calibrationParams.getPar(name.value())) {
            std::string reason;
            const bool ok = par->acceptsValString(value.value(), &reason);
            par->Forget();
            if (!ok) return refused(why, std::string("Dispenser: ") + name.value() + ": " + reason);
        }
    }
    return true;
}

int Dispenser::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error))
        return 0;
    double v[6];
    pugi::xml_attribute a = element.first_attribute();
    for (double& x : v) {
        // checkXML() has parsed these same six attributes, so each result holds a number and can
        // be dereferenced.
        x = *parseNumber(a.value());
        a = a.next_attribute();
    }
    m_zOffset = v[0];
    m_xOffset = v[1];
    m_yOffset = v[2];
    m_zOffset2 = v[3];
    m_xOffset2 = v[4];
    m_yOffset2 = v[5];
    // The object is marked as modified, but Store() is not called here, unlike in
    // setTotalPasteTime() and loadNewPaste().
    MarkModified();
    importParListFromXML(m_calibrationParams, element, kDispenserCalibrationList);
    return 1;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Dispenser, sysObj, 198, 2)
    .Double(&Dispenser::m_zOffset)
    .Double(&Dispenser::m_yOffset)
    .Double(&Dispenser::m_xOffset)
    .Double(&Dispenser::m_zOffset2)
    .Double(&Dispenser::m_yOffset2)
    .Double(&Dispenser::m_xOffset2)
    .Flag(&Dispenser::m_selected)
    .Int(&Dispenser::m_pasteLife)
    .Int(&Dispenser::m_pasteTimeUsed)
    .Int(&Dispenser::m_couplingDelay)
    .Embedded(&Dispenser::m_calibrationParams);
