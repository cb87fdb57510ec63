// The wafer cassette handler: device binding (simulated cylinder sensors following their
// gripper outputs), its parameters, the checks, the unload and the two halves of the load
// with their stop points, the restoring copy and the "WCH" set-up element.

#include "engine/db/handling_devices.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/par_spec.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/handling/handling_common.h"

#include <pugixml.hpp>

#include <array>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;
using engine::traceLog;

namespace {

constexpr const char* kWchBusy = "WCH is busy";
constexpr const char* kParListElement = "GeneralParList";
// Limit for each of the two waits in timedAction, first for an earlier write to end and then for
// the new one, so one action can wait up to 10000 + 10000 = 20000 ms on its output.
constexpr int32_t kWchActionWaitMs = 10000;
using engine::severity::kInformation;
using engine::severity::kImportant;
using engine::severity::kCommonError;
using engine::severity::kDebugLog;
// Every stop point of the load's second half logs this number.
constexpr int kSecondHalfStopPoint = 15;

// getPar finds a parameter by this text and the copy constructor matches values by it, so a
// renamed key no longer finds a value kept under the old spelling.
constexpr const char* kWCHEnabled = "WCH Enabled";
constexpr const char* kIndexDelay = "Index Delay";
constexpr const char* kGripperSmallDelay = "Gripper Small Delay";
constexpr const char* kConveyorCylinderDelay = "Conveyor Cylinder Delay";
constexpr const char* kGripperLargeDelay = "Gripper Large Delay";
constexpr const char* kBarcodeReaderEnabled = "Barcode Reader Enabled";

using engine::ParSpec;

// The handler's parameters, in list order.
constexpr ParSpec kParams[] = {
    {kWCHEnabled, PT_STRING, PAR_NO_UNIT, "No", "Yes|No"},
    {kIndexDelay, PT_LONG, PAR_TIME_UNIT, "0", ""},
    {kGripperSmallDelay, PT_LONG, PAR_TIME_UNIT, "0", ""},
    {kConveyorCylinderDelay, PT_LONG, PAR_TIME_UNIT, "0", ""},
    {kGripperLargeDelay, PT_LONG, PAR_TIME_UNIT, "0", ""},
    {kBarcodeReaderEnabled, PT_STRING, PAR_NO_UNIT, "No", "Yes|No"},
};

// The sensors, in binding order.
enum Sen : int { CASSETTE_EXISTS, EMPTY_SLOT, GRIPPER_DOWN, WAFER_LOADED, ELEVATOR_TOP, ELEVATOR_BOTTOM,
                 // The enumerators index both kSensorIds and Devices::sensors, so a new sensor
                 // goes before SENSOR_COUNT and its id to the same position in the table.
                 // CYLINDER_SMALL is 6 and takes the seventh id, LLD_O_SEN_CYLINDER_SMALL_OUT.
                 CYLINDER_SMALL, CYLINDER_LARGE, SENSOR_COUNT };
// Too few entries would still compile, with the rest set to 0, so the table has to be kept level
// with the enum by hand.
constexpr int32_t kSensorIds[SENSOR_COUNT] = {
    LLD_O_SEN_CASSETTE_EXISTS,    LLD_O_SEN_EMPTY_SLOT,           LLD_O_SEN_GRIPPER_DOWN,
    LLD_O_SEN_WAFER_LOADED,       LLD_O_SEN_ELEVATOR_TOP_LIMIT,   LLD_O_SEN_ELEVATOR_BOTTOM_LIMIT,
    LLD_O_SEN_CYLINDER_SMALL_OUT, LLD_O_SEN_CYLINDER_LARGE_OUT};

// The effectors, in binding order.
enum Eff : int { GRIPPER_LARGE, GRIPPER_SMALL, GRIPPER_UP_DOWN, GRIPPER_OPEN, CONVEYOR_GRIPPER, CONVEYOR_CYLINDER,
                 EFFECTOR_COUNT };
// Indexed by Eff under the same rule as the sensor table: CONVEYOR_GRIPPER is 4 and takes the
// fifth id, LLD_O_EFF_CONVEYOR_GRIPPER_OPEN.
constexpr int32_t kEffectorIds[EFFECTOR_COUNT] = {
    LLD_O_EFF_GRIPPER_LARGE, LLD_O_EFF_GRIPPER_SMALL,         LLD_O_EFF_GRIPPER_UP_DOWN,
    LLD_O_EFF_GRIPPER_OPEN,  LLD_O_EFF_CONVEYOR_GRIPPER_OPEN, LLD_O_EFF_CONVEYOR_CYLINDER};

// A cylinder sensor reads on while its gripper output is off: "Cylinder Large" follows
// "Gripper Large", "Cylinder Small" follows "Gripper Small", each inverted.
struct FollowPair {
    Sen sensor;
    Eff output;
};
// bindDevices walks this table to decide which pairs are simulated, to add the rules and to set
// the starting values, so a pair added here is followed without further code.
constexpr FollowPair kFollowing[] = {{CYLINDER_LARGE, GRIPPER_LARGE}, {CYLINDER_SMALL, GRIPPER_SMALL}};

// The timed actions: an output and the value it is set to.
struct Action {
    Eff output;
    double value;
    // Goes into the timeout log line, as in "privateGripperUp::timeout".
    const char* name;
};
// Opposite actions drive one output with 1.0 and 0.0, so up and down cannot be commanded side by
// side; the later write wins.
constexpr Action kGripperUp{GRIPPER_UP_DOWN, 1.0, "privateGripperUp"};
constexpr Action kGripperDown{GRIPPER_UP_DOWN, 0.0, "privateGripperDown"};
constexpr Action kGripperOpen{GRIPPER_OPEN, 1.0, "privateGripperOpen"};
constexpr Action kGripperClose{GRIPPER_OPEN, 0.0, "privateGripperClose"};
// The sensor of a simulated pair is inverted: after this action CYLINDER_LARGE reads off, and
// isLargeCylinderOn gives 1 only after kGripperLargeOff.
constexpr Action kGripperLargeOn{GRIPPER_LARGE, 1.0, "privateGripperLargeOn"};
constexpr Action kGripperLargeOff{GRIPPER_LARGE, 0.0, "privateGripperLargeOff"};
constexpr Action kGripperSmallOn{GRIPPER_SMALL, 1.0, "privateGripperSmallOn"};
constexpr Action kGripperSmallOff{GRIPPER_SMALL, 0.0, "privateGripperSmallOff"};
constexpr Action kConveyorGripperOpen{CONVEYOR_GRIPPER, 1.0, "privateConveyorGripperOpen"};
constexpr Action kConveyorGripperClose{CONVEYOR_GRIPPER, 0.0, "privateConveyorGripperClose"};
constexpr Action kConveyorCylinderOn{CONVEYOR_CYLINDER, 1.0, "privateConveyorCylinderOn"};
constexpr Action kConveyorCylinderOff{CONVEYOR_CYLINDER, 0.0, "privateConveyorCylinderOff"};

using engine::handling::forget;

}  // namespace

// The bound devices, each held by the handler.
struct WCH::Devices {
    // Entries start as null and stay so without a factory; senWait and timedAction give 0 for
    // them. Devices copies as plain pointers without adding a reference, so after a copy just one
    // of the two sets may be let go with forget.
    std::array<sensor*, SENSOR_COUNT> sensors{};
    std::array<eff*, EFFECTOR_COUNT> effectors{};
    linAx* elevator = nullptr;
};

struct WCH::Wrapper {
    comrt::WrapperHolder<IWCH> holder{CLSID_WCH};
};

void WCH::SimulatorDeleter::operator()(simReaction* simulator) const { delete simulator; }

// ---------------------------------------------------------------------------------------
// Life

WCH::WCH() : m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
    m_name = "WCH";
}

// Parameters that the stored list lacks are not added here but later, when init calls buildParams.
WCH::WCH(DbCtor t) : sysObj(t), m_params(t), m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
}

// Delegating to the default constructor gives the copy its own wrapper and an empty device set.
// Nothing bound is taken from the source, so the copy can move nothing until its own init has run.
WCH::WCH(WCH& source) : WCH()
{
    // The copy's list is built here and written with the copy; the values come by name.
    for (const ParSpec& spec : kParams) {
        // Starting from the table's value keeps the copy's list complete: if the source has no
        // "Index Delay", the copy gets "0".
        Parameter* p = engine::newParameter(spec);
        PtString value(spec.value);
        if (Parameter* from = source.m_params.getPar(spec.name)) {
            value = from->getValString();
            // The value has been copied out before this, since the parameter must not be used once
            // it is given back.
            from->Forget();
        }
        p->setValString(value);
        m_params.add(p, 0);
    }
}

// Whatever can still use the devices goes first: the wrapper, the worker, then the simulator.
// Letting the devices go earlier could leave a running sequence or a rule with a pointer that is
// already given up.
WCH::~WCH()
{
    m_wrapper.reset();  // the pump has ended before the queue goes
    wakeUp();           // a pause in progress ends early
    stopWorker();       // joined: nothing below runs under the worker
    std::unique_ptr<simReaction, SimulatorDeleter> simulator;
    {
        // The simulator is moved out under the lock but destroyed after it, so its teardown does
        // not run while the handler is locked.
        engine::CritSecLock guard(lock());
        simulator = std::move(m_pSimulator);
    }
    simulator.reset();  // its rules watch the outputs
    m_events.signalStop();
    releaseDevices();
}

void WCH::releaseDevices()
{
    Devices old;
    {
        engine::CritSecLock guard(lock());
        // The swap leaves the handler with null entries before the references are dropped, so a
        // check that starts from now on gets 0 instead of a device on its way out.
        std::swap(old, *m_devices);
    }
    for (sensor*& s : old.sensors) forget(s);
    for (eff*& e : old.effectors) forget(e);
    forget(old.elevator);
}

// May be called again: the devices are bound anew, missing parameters are added and a worker is
// started only if there is none. The devices come before the worker, so the first command it runs
// finds them bound.
int WCH::init(int32_t arg)
{
    sysObj::init(arg);
    bindDevices();
    buildParams();
    if (!hasWorker())
        startWorker();
    return 1;
}

// Prepares a whole new set aside and then publishes it. Between the two locked sections the
// handler holds no devices, so a check or action made in that time gives 0.
void WCH::bindDevices()
{
    // The devices are looked up and let go outside the handler's lock: both reach the
    // database, which takes an object's lock inside its own when it reads the object.
    LLDObjFactory* factory = rootLLDObjFactory();
    Devices fresh;
    bool following[std::size(kFollowing)] = {};
    if (factory) {
        for (int i = 0; i < SENSOR_COUNT; ++i) fresh.sensors[i] = factory->getSensor(kSensorIds[i]);
        for (int i = 0; i < EFFECTOR_COUNT; ++i) fresh.effectors[i] = factory->getEffector(kEffectorIds[i]);
        fresh.elevator = factory->getAxis(LLD_O_AXIS_ELEVATOR);
        // Each pair is decided on its own and needs both ends simulated, so the large cylinder can
        // follow its output while the small one does not.
        for (size_t i = 0; i < std::size(kFollowing); ++i)
            following[i] = factory->getObjectType(kSensorIds[kFollowing[i].sensor]) == kLLDSimulated &&
                           factory->getObjectType(kEffectorIds[kFollowing[i].output]) == kLLDSimulated;
    }

    std::unique_ptr<simReaction, SimulatorDeleter> oldSimulator;
    Devices old;
    {
        engine::CritSecLock guard(lock());
        oldSimulator = std::move(m_pSimulator);
        std::swap(old, *m_devices);
    }
    oldSimulator.reset();  // its rules watch the previous outputs

    // A simulated cylinder sensor follows its simulated gripper output, inverted, and
    // waits for its state as a hardware input does; one of a pair on hardware does not.
    std::unique_ptr<simReaction, SimulatorDeleter> simulator;
    for (size_t i = 0; i < std::size(kFollowing); ++i) {
        // The cast gives null for a missing sensor as well as for one that is not a simSen, so one
        // test covers both.
        auto* target = dynamic_cast<simSen*>(fresh.sensors[kFollowing[i].sensor]);
        eff* output = fresh.effectors[kFollowing[i].output];
        // Also called with false, so that a flag left on by an earlier binding is cleared when the
        // output no longer drives the sensor.
        if (target) target->setDrivenByReactions(following[i] && output);
        if (!following[i] || !target || !output) continue;
        // Created with the first pair that qualifies. With none it stays null, and timedAction
        // then has no firings to wait for.
        if (!simulator) {
            simulator.reset(new simReaction);
            simulator->setName("WCH cylinder simulator");
        }
        simulator->addRule(output, target, 1, 0, 0, 1.0, 0, 1.0);
        simulator->addRule(output, target, 0, 0, 0, 1.0, 0, 1.0);
    }
    for (sensor* s : fresh.sensors)
        if (s) s->init();
    for (eff* e : fresh.effectors)
        if (e) e->init();
    // The sensors start from where their outputs are.
    if (simulator) {
        // Initialising the outputs may have set off rules. Waiting for them first keeps a late
        // firing from overwriting the values set below.
        simulator->waitForFirings();
        for (size_t i = 0; i < std::size(kFollowing); ++i) {
            auto* target = dynamic_cast<simSen*>(fresh.sensors[kFollowing[i].sensor]);
            eff* output = fresh.effectors[kFollowing[i].output];
            // Example: GRIPPER_LARGE at 0.0 sets CYLINDER_LARGE to 1.0, and at 1.0 it sets 0.0.
            // With both outputs at 0 both sensors read on, which is the position
            // checkCylindersSafe accepts.
            if (following[i] && target && output) target->simValSet(output->valGet() != 0.0 ? 0.0 : 1.0);
        }
    }
    {
        // Devices and simulator are published under one lock. timedAction reads both under the
        // same lock, so it does not pair an output with the simulator of another binding.
        engine::CritSecLock guard(lock());
        *m_devices = fresh;
        m_pSimulator = std::move(simulator);
    }
    // The previous references go last, when the new ones are already held, so a device found in
    // both sets stays held throughout.
    for (sensor*& s : old.sensors) forget(s);
    for (eff*& e : old.effectors) forget(e);
    forget(old.elevator);
}

void WCH::buildParams()
{
    // A count of 0 means the list was complete, and then nothing is written; otherwise each init
    // would store the object again.
    const int added = engine::addMissingParameters(m_params, kParams, GetBase() ? 1 : 0);
    if (added && GetBase()) Store(3);
}

void WCH::resetParams()
{
    // With the list emptied each table entry counts as missing, so all six come back with the
    // table's values. "WCH Enabled" is then "No", and checkBeforeLoad and checkBeforeUnload fail
    // until it is set again.
    m_params.deleteAll();
    buildParams();
    if (GetBase()) Store(3);
}

// ---------------------------------------------------------------------------------------
// Parameters

namespace {

int32_t longValue(ParList& list, const char* name)
{
    // A missing parameter and one that cannot be read as a number both give 0, which pause takes
    // as no delay.
    int32_t v = 0;
    if (Parameter* p = list.getPar(name)) {
        if (!p->getLongVal(v)) v = 0;
        p->Forget();
    }
    return v;
}

int isYes(ParList& list, const char* name)
{
    // Only a value equal to "Yes" gives 1; a missing parameter or other text counts as no.
    int yes = 0;
    if (Parameter* p = list.getPar(name)) {
        yes = p->getValString() == PtString("Yes") ? 1 : 0;
        p->Forget();
    }
    return yes;
}

}  // namespace

int WCH::isWCHEnabled() { return isYes(m_params, kWCHEnabled); }
int WCH::isBarcodeReaderEnabled() { return isYes(m_params, kBarcodeReaderEnabled); }
// The getters look in the list at each call, but a sequence reads its delays once at its start. A
// delay changed during a run is therefore first used by the next sequence, or by the load's second
// half.
int32_t WCH::getIndexDelay() { return longValue(m_params, kIndexDelay); }
int32_t WCH::getGripperSmallDelay() { return longValue(m_params, kGripperSmallDelay); }
int32_t WCH::getConveyorCylinderDelay() { return longValue(m_params, kConveyorCylinderDelay); }
int32_t WCH::getGripperLargeDelay() { return longValue(m_params, kGripperLargeDelay); }

// ---------------------------------------------------------------------------------------
// Checks

int WCH::senWait(int device, bool on, int32_t timeOut)
{
    sensor* s = nullptr;
    {
        // The lock covers only the copying of the pointer. The wait runs outside it, so other
        // threads are not held up for the length of timeOut.
        engine::CritSecLock guard(lock());
        s = m_devices->sensors[static_cast<size_t>(device)];
    }
    // A sensor that is not bound gives 0 for on and for off alike, so 0 means "not confirmed" and
    // not "the opposite state".
    if (!s) return 0;
    return (on ? s->wtOn(timeOut) : s->wtOff(timeOut)) ? 1 : 0;
}

namespace {
int checked(int result, const char* failure, int32_t level)
{
    // The result is passed through after logging, so a check can stand directly in an && chain.
    if (!result) traceLog(failure, level);
    return result;
}
}  // namespace

int WCH::checkCassette() { return checked(senWait(CASSETTE_EXISTS, true, 200), "Error - NO Cassette!!", kCommonError); }
int WCH::checkWaferLoaded()
{
    // The sensor reads off when a wafer lies on the station, so "loaded" waits for off. It gets
    // 500 ms where the other checks give 200.
    return checked(senWait(WAFER_LOADED, false, 500), "Error : 1 Wafer NOT loaded", kCommonError);
}
int WCH::checkWaferNotLoaded()
{
    return checked(senWait(WAFER_LOADED, true, 200), "Error - Wafer loaded!!", kCommonError);
}
// EMPTY_SLOT off means that the slot holds a wafer. The failure is logged as kImportant, not as
// kCommonError like the other checks.
int WCH::checkSlotNotEmpty() { return checked(senWait(EMPTY_SLOT, false, 200), " Current slot is Empty !!", kImportant); }
int WCH::checkSlotEmpty()
{
    return checked(senWait(EMPTY_SLOT, true, 200), "Error - slot NOT Empty (senOff) !!", kCommonError);
}
int WCH::checkGripperDown()
{
    return checked(senWait(GRIPPER_DOWN, true, 200), "Error - Gripper down : sensor is OFF (Gripper is up) !!",
                   kCommonError);
}
// The same condition as checkWaferLoaded, but with the shorter limit of 200 ms and without a log
// line.
int WCH::isWaferLoaded() { return senWait(WAFER_LOADED, false, 200); }
int WCH::isSlotEmpty() { return senWait(EMPTY_SLOT, true, 200); }
int WCH::isLargeCylinderOn() { return senWait(CYLINDER_LARGE, true, 200); }
int WCH::isSmallCylinderOff() { return senWait(CYLINDER_SMALL, false, 200); }

// Passes when the large sensor reads on and the small one is not found off. Otherwise the log
// tells the cases apart: large on and small off is "Cassette side", large off and small on is
// "inside WPS", both off is "WPS side". The unload and the load's first half need it before they
// move anything.
int WCH::checkCylindersSafe()
{
    const int large = isLargeCylinderOn();
    const int small = isSmallCylinderOff();
    if (large && !small) return 1;
    if (large)
        traceLog("Error: Cylinders position unsafe: Cassette side!", kInformation);
    else if (!small)
        traceLog("Error: Cylinders position unsafe: inside WPS !", kInformation);
    else
        traceLog("Error: Cylinders position unsafe: WPS side!", kInformation);
    return 0;
}

int WCH::checkBeforeLoad()
{
    // The chain ends at the first failure, so one error is logged and the later sensors are not
    // waited for. A disabled handler fails first, without a log line.
    return isWCHEnabled() && checkCassette() && checkWaferNotLoaded() && checkSlotNotEmpty() ? 1 : 0;
}
// After an unload the slot is full and the station empty, which is just what a load starts from,
// so the checks are shared.
int WCH::checkAfterUnload() { return checkBeforeLoad(); }
int WCH::checkBeforeUnload()
{
    return isWCHEnabled() && checkCassette() && checkWaferLoaded() && checkSlotEmpty() ? 1 : 0;
}
// After a load the wafer is on the station and its slot is empty, the same state that an unload
// needs.
int WCH::checkAfterLoad() { return checkBeforeUnload(); }

double WCH::getConveyorPosition()
{
    linAx* elevator = nullptr;
    {
        engine::CritSecLock guard(lock());
        elevator = m_devices->elevator;
    }
    // 0.0 also stands for "no axis bound", so it does not prove that the elevator is at position
    // 0.
    return elevator ? elevator->curPosGet() : 0.0;
}

IAxis* WCH::elevatorAxisProxy()
{
    linAx* elevator = nullptr;
    {
        engine::CritSecLock guard(lock());
        elevator = m_devices->elevator;
    }
    return elevator ? elevator->getProxy() : nullptr;
}

IWCH* WCH::getProxy() { return m_wrapper->holder.getProxy(this); }

// ---------------------------------------------------------------------------------------
// Commands

int WCH::performUnloadWCH(ErrorOut error)
{
    // The command is only posted here and carried out later through runCommand, so the result
    // tells whether it was accepted, not whether the wafer has moved.
    return postCommand(PERFORM_UNLOAD_WCH, "WCH::performUnloadWCH", kWchBusy, error);
}

int WCH::performLoadWCH(ErrorOut error)
{
    // The diagnostics flag belongs to the load it was set for: taken with the command.
    return postCommand(PERFORM_LOAD_WCH, "WCH::performLoadWCH", kWchBusy, error, [this] {
        // The exchange also clears the request, so the next load runs as a normal one unless the
        // flag is set again.
        m_diagnosticsRun = std::exchange(m_bDiagnosticsLoad, 0);
    });
}

// Unlike the two posted commands this runs on the caller's thread and returns when the second half
// has ended. The caller must have let the load's first half finish before.
int WCH::contPerformLoad(int32_t abort, ErrorOut error)
{
    {
        engine::CritSecLock guard(lock());
        // Testing for busy and resetting the event under one lock keeps two callers from both
        // finding the handler idle.
        if (isBusy())
            return refuse(std::make_unique<EngineError>(this, 1002, "WCH::contPerformLoad", kWchBusy, 0), error);
        readyEvent()->reset();  // busy: commands are refused and waiters wait for it
    }
    // The guard covers each way out of the sequence, so a stop or a failed step does not leave the
    // handler busy.
    engine::ReadyEventGuard ready(this);
    return privateContPerformLoad(abort);
}

sysObj::CommandOutcome WCH::runCommand(int32_t code)
{
    switch (code) {
    case PERFORM_UNLOAD_WCH: return ran("PERFORM_UNLOAD_WCH", privatePerformUnloadWCH());
    case PERFORM_LOAD_WCH: return ran("PERFORM_LOAD_WCH", privatePerformLoadWCH());
    }
    return unknownCommand();
}

int WCH::timedAction(int output, double value, const char* name)
{
    eff* e = nullptr;
    simReaction* simulator = nullptr;
    {
        engine::CritSecLock guard(lock());
        e = m_devices->effectors[static_cast<size_t>(output)];
        simulator = m_pSimulator.get();
    }
    // 0 means that the output is missing or refused the value. A timeout is only logged and still
    // gives 1, so the sequence goes on, and the sensor checks between the steps are what confirms
    // a position.
    if (!e) return 0;
    // An output still settling from its last write refuses a new value: let that write
    // end first. Its outcome is not this action's.
    std::unique_ptr<EngineError> earlier;
    (void)e->wt(kWchActionWaitMs, &earlier);
    if (!e->valSet(value)) return 0;
    if (!e->wt(kWchActionWaitMs)) traceLog(std::string(name) + "::timeout", kInformation);
    // A simulated sensor driven by this output has followed it before the next check.
    if (simulator) simulator->waitForFirings();
    return 1;
}

bool WCH::stopPoint(int number)
{
    // A stop leaves the outputs as they are; nothing is moved back. The flag stays set until the
    // next unload or load clears it at its start. The second half does not clear it, so a stop
    // requested between the halves still takes effect at its first stop point.
    if (!isWCHStop()) return false;
    traceLog(std::to_string(number) + " isWCHStop", kDebugLog);
    traceLog("Stoping WCH", kCommonError);
    return true;
}

void WCH::pause(int32_t ms)
{
    // objSleep is used because the destructor's wakeUp can end it early. Zero and negative delays
    // return at once.
    if (ms > 0) objSleep(ms);
}

// A timed action as a call; 0 ends the sequence.
#define WCH_ACT(a) timedAction((a).output, (a).value, (a).name)

// The unload: the wafer taken from the station back into its slot.
int WCH::privatePerformUnloadWCH()
{
    // Cleared before the first stop point, so that a stop left over from an earlier run does not
    // end this one.
    setWCHStop(0);
    if (!checkCylindersSafe()) return 0;
    const int32_t gl = getGripperLargeDelay();
    const int32_t gs = getGripperSmallDelay();
    const int32_t cc = getConveyorCylinderDelay();

    // The unload uses the numbers 1 to 15 and the load's first half 16 to 24, so the log shows
    // where a run stopped; 15 can also come from the second half.
    if (stopPoint(1)) return 0;
    if (!WCH_ACT(kConveyorGripperOpen) || !WCH_ACT(kConveyorCylinderOn)) return 0;
    if (stopPoint(2)) return 0;
    // Only a small sensor that reads off costs this step and its delay. In a simulated pair that
    // is the state with Gripper Small at 1.
    if (isSmallCylinderOff()) {
        traceLog("small cylinder is going out", kInformation);
        if (!WCH_ACT(kGripperSmallOff)) return 0;
        pause(gs);
    }
    if (!WCH_ACT(kGripperUp) || !WCH_ACT(kGripperOpen)) return 0;
    if (stopPoint(3)) return 0;
    if (!WCH_ACT(kGripperLargeOn)) return 0;
    pause(gl);
    // The gripper was opened before the large stroke and closes here after the delay, so it grips
    // at the far end and not on the way.
    if (!WCH_ACT(kGripperClose)) return 0;
    if (stopPoint(4)) return 0;
    if (!WCH_ACT(kGripperLargeOff)) return 0;
    pause(gl);
    // The conveyor gripper closes before the gripper opens, so the wafer is held by one of the two
    // throughout. In the other order it would be loose for a moment.
    if (!WCH_ACT(kConveyorGripperClose) || !WCH_ACT(kGripperOpen)) return 0;
    if (stopPoint(5)) return 0;
    if (!WCH_ACT(kGripperSmallOn)) return 0;
    pause(gs);
    if (stopPoint(6)) return 0;
    if (!WCH_ACT(kGripperDown)) return 0;
    if (stopPoint(7)) return 0;
    // The sensor has to confirm that the gripper is down before the cylinders move on; the action
    // itself gives 1 even after a timeout.
    if (!WCH_ACT(kGripperClose) || !checkGripperDown()) return 0;
    if (stopPoint(8)) return 0;
    if (!WCH_ACT(kGripperSmallOff)) return 0;
    if (stopPoint(9)) return 0;
    if (!WCH_ACT(kConveyorCylinderOff)) return 0;
    pause(cc);
    if (stopPoint(10)) return 0;
    if (!WCH_ACT(kGripperLargeOn)) return 0;
    pause(gl);
    if (stopPoint(11)) return 0;
    if (!WCH_ACT(kGripperUp)) return 0;
    if (stopPoint(12)) return 0;
    // The conveyor gripper has held on since the handover and lets go here, before the large
    // cylinder goes back.
    if (!WCH_ACT(kConveyorGripperOpen)) return 0;
    if (stopPoint(13)) return 0;
    if (!WCH_ACT(kGripperLargeOff)) return 0;
    pause(gl);
    if (stopPoint(14)) return 0;
    // The small cylinder goes out and back with no gripper action in between. Each way has its own
    // delay, because the next move follows directly.
    if (!WCH_ACT(kGripperSmallOn)) return 0;
    pause(gs);
    if (!WCH_ACT(kGripperSmallOff)) return 0;
    pause(gs);
    if (stopPoint(15)) return 0;
    // The slot sensor must show the wafer back in place, and the cylinder check then gives the
    // unload's result.
    if (!WCH_ACT(kGripperDown) || !checkSlotNotEmpty() || !checkGripperDown()) return 0;
    return checkCylindersSafe();
}

// The load's first half: the wafer taken from its slot to where its barcode is read.
int WCH::privatePerformLoadWCH()
{
    setWCHStop(0);
    if (!checkCylindersSafe()) return 0;
    const int32_t gl = getGripperLargeDelay();
    const int32_t gs = getGripperSmallDelay();

    if (stopPoint(16)) return 0;
    if (!WCH_ACT(kConveyorGripperOpen)) return 0;
    if (stopPoint(17)) return 0;
    if (!WCH_ACT(kConveyorCylinderOff)) return 0;
    if (!isLargeCylinderOn()) {
        traceLog("large cyilinder going off", kImportant);
        if (!WCH_ACT(kGripperLargeOff)) return 0;
        pause(gl);
    }
    if (stopPoint(18)) return 0;
    if (!WCH_ACT(kGripperUp) || !WCH_ACT(kGripperOpen)) return 0;
    if (stopPoint(19)) return 0;
    if (!WCH_ACT(kGripperSmallOn)) return 0;
    pause(gs);
    if (!WCH_ACT(kGripperClose)) return 0;
    if (stopPoint(20)) return 0;
    if (!WCH_ACT(kGripperLargeOn)) return 0;
    pause(gl);
    // The same handover rule as in the unload: the conveyor gripper takes hold first, then the
    // gripper lets go.
    if (!WCH_ACT(kConveyorGripperClose) || !WCH_ACT(kGripperOpen)) return 0;
    if (stopPoint(21)) return 0;
    if (!WCH_ACT(kGripperSmallOff)) return 0;
    pause(gs);
    if (!WCH_ACT(kGripperClose)) return 0;
    if (stopPoint(22)) return 0;
    // The gripper must be confirmed down before the large cylinder returns beneath the next stop
    // point.
    if (!WCH_ACT(kGripperDown) || !checkGripperDown()) return 0;
    if (stopPoint(23)) return 0;
    if (!WCH_ACT(kGripperLargeOff)) return 0;
    if (stopPoint(24)) return 0;
    // The delay for this move is not spent here. The second half begins with it, as pause(cc),
    // when its abort is 0.
    if (!WCH_ACT(kConveyorCylinderOn)) return 0;
    // A diagnostics load does its second half itself.
    if (std::exchange(m_diagnosticsRun, 0)) {
        (void)privateContPerformLoad(0);
        // The event says that the second half has run, not how it ended; the load itself still
        // gives 1.
        queueEvent(WCH_CONT_PERFORM_LOAD);
    }
    return 1;
}

// The load's second half: abort 0 puts the wafer on the station; any other value (no
// barcode read) takes it back to its slot and gives 0.
int WCH::privateContPerformLoad(int32_t abort)
{
    const int32_t gl = getGripperLargeDelay();
    const int32_t gs = getGripperSmallDelay();
    const int32_t cc = getConveyorCylinderDelay();
    constexpr int stop = kSecondHalfStopPoint;

    if (abort == 0) {
        pause(cc);
        // The conveyor gripper, closed since the first half, holds the wafer while the gripper
        // opens and goes up to fetch it.
        if (!WCH_ACT(kGripperSmallOn) || !WCH_ACT(kGripperOpen) || !WCH_ACT(kGripperUp)) return 0;
        if (stopPoint(stop)) return 0;
        if (!WCH_ACT(kGripperSmallOff)) return 0;
        pause(gs);
        // The handover in reverse: the gripper closes on the wafer before the conveyor gripper
        // opens.
        if (!WCH_ACT(kGripperClose) || !WCH_ACT(kConveyorGripperOpen)) return 0;
        if (stopPoint(stop)) return 0;
        if (!WCH_ACT(kGripperLargeOn)) return 0;
        pause(gl);
        if (!WCH_ACT(kGripperOpen)) return 0;
        if (stopPoint(stop)) return 0;
        if (!WCH_ACT(kGripperLargeOff)) return 0;
        pause(gl);
        if (!WCH_ACT(kGripperClose)) return 0;
        if (stopPoint(stop)) return 0;
        if (!WCH_ACT(kGripperDown)) return 0;
        if (stopPoint(stop)) return 0;
        if (!WCH_ACT(kConveyorCylinderOff)) return 0;
        pause(cc);
        // Success needs the station's sensor to show the wafer, not just that the steps went
        // through.
        if (!checkWaferLoaded() || !checkGripperDown()) return 0;
        return checkCylindersSafe();
    }

    traceLog("No Wafer Barcode - Need to abort", kCommonError);
    // From here the moves match the end of the unload from its conveyor cylinder return on, with
    // one added return of the small cylinder. A change to one of the two sequences usually
    // concerns the other.
    if (!WCH_ACT(kConveyorCylinderOff)) return 0;
    pause(cc);
    if (stopPoint(stop)) return 0;
    if (!WCH_ACT(kGripperSmallOff)) return 0;
    pause(gs);
    if (stopPoint(stop)) return 0;
    if (!WCH_ACT(kGripperLargeOn)) return 0;
    pause(gl);
    if (stopPoint(stop)) return 0;
    if (!WCH_ACT(kGripperUp) || !WCH_ACT(kConveyorGripperOpen)) return 0;
    if (stopPoint(stop)) return 0;
    if (!WCH_ACT(kGripperLargeOff)) return 0;
    pause(gl);
    if (!WCH_ACT(kGripperSmallOn)) return 0;
    pause(gs);
    if (!WCH_ACT(kGripperSmallOff)) return 0;
    pause(gs);
    if (stopPoint(stop)) return 0;
    if (WCH_ACT(kGripperDown) && checkSlotNotEmpty() && checkGripperDown())
        (void)checkCylindersSafe();  // for its log line
    return 0;
}

#undef WCH_ACT

// ---------------------------------------------------------------------------------------
// Set-up element

int WCH::exportParams(pugi::xml_node& element)
{
    return exportParListToXML(m_params, element, kParListElement);
}

bool WCH::checkParams(const pugi::xml_node& element, std::string* why)
{
    return checkParListXML(m_params, element, kParListElement, why);
}

int WCH::importParams(const pugi::xml_node& element, std::string* why)
{
    // Checking before importing means that a rejected element leaves the present values alone.
    if (!checkParams(element, why)) return 0;
    std::unique_ptr<EngineError> error;
    if (!importParListFromXML(m_params, element, kParListElement, &error)) {
        if (why && error) *why = error->description();
        return 0;
    }
    if (GetBase()) Store(3);
    return 1;
}

namespace engine {

WCH* rootCassetteHandler()
{
    Equipment* root = equipmentRoot();
    // Null when there is no equipment root and also when its m_wch is not a WCH, so callers have
    // to test the result.
    return root ? dynamic_cast<WCH*>(root->m_wch) : nullptr;
}

}  // namespace engine

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(WCH, sysObj, 218, 1)
    .QueryOffset(6)
    .Embedded(&WCH::m_params);
