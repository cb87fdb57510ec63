// The pick-up tool's commands, worker, device binding, tool data and set-up element.

#include "engine/devices/core/xml_fields.h"
#include "engine/db/pup_tool.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/tool_station.h"
#include "engine/bondhead/bhead_runtime.h"
#include "engine/bondhead/head_steps.h"
#include "engine/db/bonder.h"
#include "engine/vision/sim_tool_load.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "win/notify.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

using engine::EngineError;
using engine::ErrorOut;

namespace {

using engine::xmlfields::parseNumber;

constexpr const char* kPupToolBusy = "PUpTool is busy";
using engine::headstep::kEmptyTool;
constexpr const char* kPupToolSimulatorName = "Vacuum on/off missing die simulator";
constexpr int32_t kPupToolOutputWaitMs = 10000;
constexpr int32_t kReadingSettleMs = 300;
constexpr double kNoSlotAverageX = 60.0;
constexpr double kNoSlotAverageY = 0.5;

// The set-up element's attributes, in written order.
constexpr const char* kMissDieSenDelta = "MissDieSenDelta";
constexpr const char* kToolName = "ToolName";
constexpr const char* kRunawayRadius = "RunawayRadius";
constexpr const char* kRunawayTheta = "RunawayTheta";

using engine::xmlfields::numberText;

using engine::xmlfields::refused;

// The holder a tool of that name sits in: every name but the empty one has one.
bool namesATool(const PtString& name) { return !name.empty() && name != kEmptyTool; }

}  // namespace

// The simulated die detector's raw readings: a die held by the vacuum, and the vacuum
// switched on by a direct write (a calibration, the service screens) over a nozzle the
// scene was not asked about. The tool's own commands read the scene (simulateDieVacuum).
constexpr double kHeldDieVacuum = 100.0;
constexpr double kOpenNozzleVacuum = 0.5;

// Output roles, in the order of Devices::outputs.
enum PUpToolOutput : int { OUT_DIE_VACUUM, OUT_AIR_PUFF, OUT_HOLDER_VACUUM, OUT_US_VACUUM, OUT_US_POWER, OUT_COUNT };

// The simulated tool holder, kept while the holder vacuum and the holder sensor are both
// simulated. A holder seats on the head when the holder vacuum is released (holderOn)
// while the station stands lifted under the head, and leaves it when the vacuum blows
// (holderOff); released anywhere else, the head keeps what it had. The sensor reads on
// while no holder is seated. Until the first holder command the mounted tool's name says
// whether a holder is there, as it does when the machine starts.
struct SimHolder {
    simSen* sensor = nullptr;  // the holder sensor (Devices holds it)
    bool seated = false;
    bool commanded = false;
};

struct PUpTool::Devices {
    eff* outputs[OUT_COUNT] = {};  // each held
    sensor* dieDetector = nullptr;
    sensor* holderSensor = nullptr;
    sensor* contact = nullptr;
    ToolStation* station = nullptr;  // held
    std::unique_ptr<simReaction> simulator;
    std::optional<SimHolder> holder;
    simSen* vacuumDetector = nullptr;  // dieDetector, while the vacuum and it are simulated
    simEff* followedVacuum = nullptr;  // the die vacuum, while the detector answers its writes

    ~Devices()
    {
        simulator.reset();  // its rules watch the outputs
        if (followedVacuum) followedVacuum->removeFollower(this);
        for (eff*& o : outputs)
            if (auto* p = std::exchange(o, nullptr)) p->Forget();
        for (sensor** s : {&dieDetector, &holderSensor, &contact})
            if (auto* p = std::exchange(*s, nullptr)) p->Forget();
        if (station) station->Forget();
    }
};

struct PUpTool::Wrapper {
    comrt::WrapperHolder<IPUpTool> holder{CLSID_PUpTool};
};

// ---------------------------------------------------------------------------------------
// Life

PUpTool::PUpTool() : m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
    startWorker();
}

PUpTool::PUpTool(DbCtor t)
    : sysObj(t), m_devices(std::make_unique<Devices>()), m_wrapper(std::make_unique<Wrapper>())
{
}

PUpTool::~PUpTool()
{
    m_wrapper.reset();  // the pump has ended before the queue goes
    stopWorker();       // joined before the devices go
    m_devices.reset();
    m_events.signalStop();
}

void PUpTool::Activate()
{
    sysObj::Activate();
    engine::CritSecLock guard(lock());
    m_cache = Cache{};
}

void PUpTool::startWorkerThreadAfterLoad()
{
    startWorker();
}

IPUpTool* PUpTool::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// ---------------------------------------------------------------------------------------
// Commands

int PUpTool::vacOn(ErrorOut error) { return postCommand(VAC_ON, "PUpTool::vacOn", kPupToolBusy, error); }
int PUpTool::vacOff(ErrorOut error) { return postCommand(VAC_OFF, "PUpTool::vacOff", kPupToolBusy, error); }
int PUpTool::airPuff(int32_t timeMs, ErrorOut error)
{
    return postCommand(AIR_PUFF, "PUpTool::airPuff", kPupToolBusy, error, [&] { m_airPuffTime = timeMs; });
}
int PUpTool::holderOn(ErrorOut error) { return postCommand(HOLDER_ON, "PUpTool::holderOn", kPupToolBusy, error); }
int PUpTool::holderOff(ErrorOut error) { return postCommand(HOLDER_OFF, "PUpTool::holderOff", kPupToolBusy, error); }
int PUpTool::USPowerOn(ErrorOut error) { return postCommand(US_POWER_ON, "PUpTool::USPowerOn", kPupToolBusy, error); }
int PUpTool::USPowerOff(ErrorOut error) { return postCommand(US_POWER_OFF, "PUpTool::USPowerOff", kPupToolBusy, error); }
int PUpTool::USVacuumOn(ErrorOut error) { return postCommand(US_VACUUM_ON, "PUpTool::USVacuumOn", kPupToolBusy, error); }
int PUpTool::USVacuumOff(ErrorOut error)
{
    return postCommand(US_VACUUM_OFF, "PUpTool::USVacuumOff", kPupToolBusy, error);
}

// ---------------------------------------------------------------------------------------
// Worker

sysObj::CommandOutcome PUpTool::runCommand(int32_t code)
{
    switch (code) {
    case VAC_ON: return ran("VAC_ON", privateVacOn());
    case VAC_OFF: return ran("VAC_OFF", privateVacOff());
    case AIR_PUFF: return ran("AIR_PUFF", privateAirPuff());
    case HOLDER_ON: return ran("HOLDER_ON", switchHolder(0.0));
    case HOLDER_OFF: return ran("HOLDER_OFF", switchHolder(1.0));
    case US_POWER_ON: return ran("US_POWER_ON", switchOutput(OUT_US_POWER, 1.0, kPupToolOutputWaitMs));
    case US_POWER_OFF: return ran("US_POWER_OFF", switchOutput(OUT_US_POWER, 0.0, kPupToolOutputWaitMs));
    case US_VACUUM_ON: return ran("US_VACUUM_ON", switchOutput(OUT_US_VACUUM, 1.0, kPupToolOutputWaitMs));
    case US_VACUUM_OFF: return ran("US_VACUUM_OFF", switchOutput(OUT_US_VACUUM, 0.0, kPupToolOutputWaitMs));
    }
    return unknownCommand();
}

int PUpTool::switchOutput(int which, double value, int32_t waitMs)
{
    eff* output = nullptr;
    {
        engine::CritSecLock guard(lock());
        output = m_devices->outputs[which];
    }
    if (!output) return 0;
    // An output still settling from its last write (its initialisation, say) refuses a
    // new value: let that write end first. Its outcome is not this command's.
    std::unique_ptr<EngineError> earlier;
    (void)output->wt(waitMs, &earlier);
    return output->valSet(value) && output->wt(waitMs) ? 1 : 0;
}

int PUpTool::switchHolder(double vacuum)
{
    if (!switchOutput(OUT_HOLDER_VACUUM, vacuum, kPupToolOutputWaitMs)) return 0;
    if (vacuum != 0.0) {
        setSimulatedHolder(false, true);
        return 1;
    }
    ToolStation* station = heldStation();
    const bool underTheHead = station && station->isLifted();
    if (station) station->Forget();
    setSimulatedHolder(underTheHead ? std::optional<bool>(true) : std::nullopt, true);
    return 1;
}

void PUpTool::setSimulatedHolder(std::optional<bool> seated, bool byCommand)
{
    engine::CritSecLock guard(lock());
    std::optional<SimHolder>& holder = m_devices->holder;
    if (!holder || (!byCommand && holder->commanded)) return;
    holder->commanded = holder->commanded || byCommand;
    if (seated) holder->seated = *seated;
    // Under the lock, so that two updates reach the sensor in their order.
    holder->sensor->simValSet(holder->seated ? 0.0 : 1.0);
}

int PUpTool::privateVacOn()
{
    if (!switchOutput(OUT_AIR_PUFF, 0.0, kPupToolOutputWaitMs) || !switchOutput(OUT_DIE_VACUUM, 1.0, kPupToolOutputWaitMs))
        return 0;
    simulateDieVacuum(true);
    return 1;
}

int PUpTool::privateVacOff()
{
    if (!switchOutput(OUT_AIR_PUFF, 0.0, kPupToolOutputWaitMs) || !switchOutput(OUT_DIE_VACUUM, 0.0, kPupToolOutputWaitMs))
        return 0;
    simulateDieVacuum(false);
    return 1;
}

// The simulated tool: the scene decides whether the vacuum holds a die (a die lies under
// the lowered tool, or one rides on it already); the detector reads it.
void PUpTool::simulateDieVacuum(bool on)
{
    simSen* detector = nullptr;
    {
        engine::CritSecLock guard(lock());
        detector = m_devices->vacuumDetector;
        if (detector) detector->Remember();
    }
    if (!detector) return;
    auto* bonder = engine::equipmentRoot() ? dynamic_cast<Bonder*>(engine::equipmentRoot()->m_bonder) : nullptr;
    const bool held = engine::vision::simToolVacuum(on, engine::bonderResetHeight(bonder));
    (void)detector->simValSet(held ? kHeldDieVacuum : 0.0);
    detector->Forget();
}

int PUpTool::privateAirPuff()
{
    if (!switchOutput(OUT_DIE_VACUUM, 0.0, -1) || !switchOutput(OUT_AIR_PUFF, 1.0, -1))
        return 0;
    // A simulated detector driven by the puff's rule is set by the rule's own thread: the
    // firing is waited for, so the command ends with the detector reading the puff.
    simReaction* simulator = nullptr;
    {
        engine::CritSecLock guard(lock());
        simulator = m_devices->simulator.get();
    }
    if (simulator) simulator->waitForFirings();
    simulateDieVacuum(false);
    objSleep(std::max<int32_t>(0, lockedGet(m_airPuffTime)));
    return switchOutput(OUT_AIR_PUFF, 0.0, -1);
}

// ---------------------------------------------------------------------------------------
// Binding

void PUpTool::setToolStation(ToolStation* station)
{
    if (station) station->Remember();
    ToolStation* previous = nullptr;
    {
        engine::CritSecLock guard(lock());
        previous = std::exchange(m_devices->station, station);
    }
    if (previous) previous->Forget();
    bindDevices();
}

void PUpTool::bindDevices()
{
    auto fresh = std::make_unique<Devices>();
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        constexpr int32_t outputIds[OUT_COUNT] = {LLD_O_EFF_PUTOOL_DIE_VACUUM, LLD_O_EFF_PUTOOL_AIR_PUFF,
                                                  LLD_O_EFF_PUTOOL_HOLDER_VACUUM, LLD_O_EFF_US_VACUUM,
                                                  LLD_O_EFF_US_POWER};
        for (int i = 0; i < OUT_COUNT; ++i)
            fresh->outputs[i] = factory->getEffector(outputIds[i]);
        fresh->dieDetector = factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        fresh->holderSensor = factory->getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
        fresh->contact = factory->getSensor(LLD_O_SEN_PUTOOL_CONTACT);

        auto simulated = [factory](int32_t id) { return factory->getObjectType(id) == kLLDSimulated; };
        const bool vacuum = simulated(LLD_O_EFF_PUTOOL_DIE_VACUUM) && simulated(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        const bool puff = simulated(LLD_O_EFF_PUTOOL_AIR_PUFF) && simulated(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        const bool holder = simulated(LLD_O_EFF_PUTOOL_HOLDER_VACUUM) && simulated(LLD_O_SEN_PUTOOL_TOOL_HOLDER);
        if (vacuum || puff) {
            auto sim = std::make_unique<simReaction>();
            sim->setName(kPupToolSimulatorName);
            auto* detector = dynamic_cast<simSen*>(fresh->dieDetector);
            eff* dieVacuum = fresh->outputs[OUT_DIE_VACUUM];
            eff* airPuff = fresh->outputs[OUT_AIR_PUFF];
            // The vacuum reads what the tool holds (simulateDieVacuum), not a rule. The
            // detector then has that one writer: a rule for the air puff would set it
            // from a thread of its own, which may come after the next pick's vacuum.
            if (vacuum && dieVacuum && detector) {
                fresh->vacuumDetector = detector;
                // A write of the vacuum by anyone (a calibration, the service screens)
                // reaches the detector at once: switched on, it reads at least the open
                // nozzle's vacuum; switched off, the open nozzle's reading falls back to
                // none. What the tool holds is for simulateDieVacuum.
                if (auto* followed = dynamic_cast<simEff*>(dieVacuum)) {
                    followed->setFollower(fresh.get(), [detector](double v) {
                        const double now = detector->rawValGet();
                        if (v > 0.0 && now < kOpenNozzleVacuum)
                            (void)detector->simValSet(kOpenNozzleVacuum);
                        else if (v <= 0.0 && now == kOpenNozzleVacuum)
                            (void)detector->simValSet(0.0);
                    });
                    fresh->followedVacuum = followed;
                }
                engine::vision::simToolBound();
            } else if (puff && airPuff && detector) {
                sim->addRule(airPuff, detector, 1, 0, 0, 0.0, 0, 1.0);
            }
            fresh->simulator = std::move(sim);
        }
        // The holder is simulated by its seated state, not by the sensor following the
        // holder vacuum: the vacuum is released (0) on an empty head too.
        if (auto* holderSensor = dynamic_cast<simSen*>(fresh->holderSensor);
            holder && fresh->outputs[OUT_HOLDER_VACUUM] && holderSensor) {
            fresh->holder = SimHolder{holderSensor, namesATool(getToolName()), false};
            holderSensor->simValSet(fresh->holder->seated ? 0.0 : 1.0);
        }
        for (eff* o : {fresh->outputs[OUT_DIE_VACUUM], fresh->outputs[OUT_AIR_PUFF]})
            if (o) o->init();
        for (sensor* s : {fresh->dieDetector, fresh->holderSensor})
            if (s) s->init();
        if (eff* o = fresh->outputs[OUT_HOLDER_VACUUM]) o->init();
        if (fresh->contact) fresh->contact->init();
        for (eff* o : {fresh->outputs[OUT_US_VACUUM], fresh->outputs[OUT_US_POWER]})
            if (o) o->init();
    }
    {
        engine::CritSecLock guard(lock());
        fresh->station = std::exchange(m_devices->station, nullptr);  // the station stays
        std::swap(m_devices, fresh);
    }
    fresh.reset();  // the old devices go outside the lock
    refreshToolData();
}

bool PUpTool::hasSimulator()
{
    engine::CritSecLock guard(lock());
    return m_devices->simulator != nullptr;
}

sensor* PUpTool::getContactSensor()
{
    engine::CritSecLock guard(lock());
    if (m_devices->contact) m_devices->contact->Remember();
    return m_devices->contact;
}

// ---------------------------------------------------------------------------------------
// Tool data

ToolStation* PUpTool::heldStation()
{
    engine::CritSecLock guard(lock());
    if (m_devices->station) m_devices->station->Remember();
    return m_devices->station;
}

ToolSlot* PUpTool::getToolSlot()
{
    ToolStation* station = heldStation();
    if (!station) return nullptr;
    ToolSlot* slot = station->getSlot(getToolName());
    station->Forget();
    return slot;
}

void PUpTool::refreshToolData()
{
    ToolSlot* slot = getToolSlot();
    if (!slot) return;
    {
        engine::CritSecLock guard(lock());
        m_cache.headXOffset = slot->m_headXOffset;
        m_cache.headYOffset = slot->m_headYOffset;
        m_cache.runoutTheta = slot->m_runoutTheta;
        m_cache.runoutRadius = slot->m_runoutRadius;
        m_cache.missDieSensDelta = slot->m_missDieSensDelta;
    }
    slot->Forget();
}

void PUpTool::putToolName(const PtString& name)
{
    lockedSet(m_toolName, name);
    setSimulatedHolder(namesATool(getToolName()), false);
    refreshToolData();
    MarkModified();
    if (GetBase()) Store(0);
    m_events.push(engine::PUPTOOL_TOOL_NAME_CHANGED);
}

PtString PUpTool::getToolName()
{
    PtString name = lockedGet(m_toolName);
    return name.empty() ? PtString(kEmptyTool) : name;
}

double PUpTool::slotField(double ToolSlot::*field)
{
    ToolSlot* slot = getToolSlot();
    if (!slot) return 0.0;
    const double v = slot->*field;
    slot->Forget();
    return v;
}

void PUpTool::setSlotField(double ToolSlot::*field, double Cache::*cached, double v)
{
    lockedSet(m_cache.*cached, v);
    if (ToolSlot* slot = getToolSlot()) {
        slot->*field = v;
        slot->MarkModified();
        if (slot->GetBase()) slot->Store(0);
        slot->Forget();
    }
}

double PUpTool::getToolHomePosition() { return slotField(&ToolSlot::m_homePosition); }
double PUpTool::getToolReplacePosition() { return slotField(&ToolSlot::m_replacePosition); }
double PUpTool::getToolAngle() { return slotField(&ToolSlot::m_angle); }
double PUpTool::getToolOffsetX() { return slotField(&ToolSlot::m_headXOffset); }
double PUpTool::getToolOffsetY() { return slotField(&ToolSlot::m_headYOffset); }
double PUpTool::getRunawayTheta() { return slotField(&ToolSlot::m_runoutTheta); }
double PUpTool::getRunawayRadius() { return slotField(&ToolSlot::m_runoutRadius); }
double PUpTool::getMissDieSensDelta() { return slotField(&ToolSlot::m_missDieSensDelta); }

void PUpTool::setToolOffsetX(double v) { setSlotField(&ToolSlot::m_headXOffset, &Cache::headXOffset, v); }
void PUpTool::setToolOffsetY(double v) { setSlotField(&ToolSlot::m_headYOffset, &Cache::headYOffset, v); }
void PUpTool::setRunawayTheta(double v) { setSlotField(&ToolSlot::m_runoutTheta, &Cache::runoutTheta, v); }
void PUpTool::setRunawayRadius(double v) { setSlotField(&ToolSlot::m_runoutRadius, &Cache::runoutRadius, v); }
void PUpTool::setMissDieSensDelta(double v)
{
    setSlotField(&ToolSlot::m_missDieSensDelta, &Cache::missDieSensDelta, v);
    MarkModified();
    if (GetBase()) Store(0);
}

double PUpTool::getXCorrection(double t)
{
    refreshToolData();
    const Cache c = lockedGet(m_cache);
    Equipment* root = engine::equipmentRoot();
    if (root && root->isDispenserMachine())
        return c.headXOffset;
    const double a = (t - c.runoutTheta) * std::numbers::pi / 180.0;
    return c.headXOffset + std::cos(a) * c.runoutRadius;
}

double PUpTool::getYCorrection(double t)
{
    refreshToolData();
    const Cache c = lockedGet(m_cache);
    Equipment* root = engine::equipmentRoot();
    if (root && root->isDispenserMachine())
        return c.headYOffset;
    const double a = (t - c.runoutTheta) * std::numbers::pi / 180.0;
    return c.headYOffset - std::sin(a) * c.runoutRadius;
}

double PUpTool::averageOver(double ToolSlot::*field, double none)
{
    ToolStation* station = heldStation();
    if (!station) return 0.0;
    // Slots are visited by their stored index, not by their place in the station.
    const int count = station->getSlotCount();
    double mean = 0.0;
    int k = 0;
    for (int32_t i = 0; i < count; ++i) {
        ToolSlot* slot = station->getSlotByIndex(i);
        if (!slot) continue;
        const double v = slot->*field;
        slot->Forget();
        if (v != 0.0) {
            ++k;
            mean = (v + (k - 1) * mean) / k;
        }
    }
    station->Forget();
    return mean == 0.0 ? none : mean;
}

double PUpTool::averageOverTools() { return averageOver(&ToolSlot::m_offsetX, kNoSlotAverageX); }
double PUpTool::averageOverTools2() { return averageOver(&ToolSlot::m_offsetY, kNoSlotAverageY); }

// ---------------------------------------------------------------------------------------
// Sensors

int PUpTool::checkMissingDie(int log)
{
    sensor* detector = nullptr;
    {
        engine::CritSecLock guard(lock());
        detector = m_devices->dieDetector;
        if (detector) detector->Remember();
    }
    if (!detector) return 0;
    const double value = detector->valGet();
    if (log)
        OutputDebugStringA((" curVal = " + std::to_string(value)).c_str());
    const double threshold = detector->threshold();
    detector->Forget();
    return value > threshold ? 1 : 0;
}

void PUpTool::readMissDieSensor()
{
    eff* vacuum = nullptr;
    sensor* detector = nullptr;
    {
        engine::CritSecLock guard(lock());
        vacuum = m_devices->outputs[OUT_DIE_VACUUM];
        detector = m_devices->dieDetector;
        if (!vacuum || !detector) return;
        vacuum->Remember();
        detector->Remember();
    }
    const bool wasOff = vacuum->valGet() == 0.0;
    if (wasOff) privateVacOn();
    objSleep(kReadingSettleMs);
    const double value = detector->valGet();
    const double delta = getMissDieSensDelta();
    const double threshold = value + 0.5 * delta;
    detector->setThreshold(threshold);
    // A store writes the detector only when its record changes: a reading that leaves the
    // threshold as stored commits nothing.
    if (detector->GetBase()) detector->Store(0);
    OutputDebugStringA(("getMissDieSensDelta = " + std::to_string(delta) + "; curVal = " + std::to_string(value) +
                        "; thrsh = " + std::to_string(threshold))
                           .c_str());
    if (wasOff) privateVacOff();
    // Stored once more after the vacuum is back as it was found: writes what a refused
    // first store left unsaved.
    if (detector->GetBase()) detector->Store(0);
    vacuum->Forget();
    detector->Forget();
}

int PUpTool::isToolHolderPresent()
{
    sensor* holder = nullptr;
    {
        engine::CritSecLock guard(lock());
        holder = m_devices->holderSensor;
        if (holder) holder->Remember();
    }
    if (!holder) return 0;
    const int present = holder->isOn() ? 0 : 1;
    holder->Forget();
    return present;
}

int PUpTool::isToolHolderPresentAfter(int32_t timeMs)
{
    sensor* holder = nullptr;
    bool simulated = false;
    {
        engine::CritSecLock guard(lock());
        holder = m_devices->holderSensor;
        if (holder) holder->Remember();
        simulated = m_devices->holder.has_value();
    }
    if (!holder) return 0;
    // A simulated sensor's wtOn reports it on at once. The simulated holder changes only
    // with the holder commands, so its present reading holds for the whole wait.
    const int present = (simulated ? holder->isOn() : holder->wtOn(timeMs)) ? 0 : 1;
    holder->Forget();
    return present;
}

// ---------------------------------------------------------------------------------------
// Set-up file

int PUpTool::exportToXML(pugi::xml_node& element)
{
    element.append_attribute(kMissDieSenDelta).set_value(numberText(getMissDieSensDelta()).c_str());
    element.append_attribute(kToolName).set_value(getToolName().StrGet());
    element.append_attribute(kRunawayRadius).set_value(numberText(getRunawayRadius()).c_str());
    element.append_attribute(kRunawayTheta).set_value(numberText(getRunawayTheta()).c_str());
    return 1;
}

bool PUpTool::checkXML(const pugi::xml_node& element, std::string* why)
{
    const char* names[] = {kMissDieSenDelta, kToolName, kRunawayRadius, kRunawayTheta};
    pugi::xml_attribute a = element.first_attribute();
    for (int i = 0; i < 4; ++i, a = a.next_attribute()) {
        if (!a || std::strcmp(a.name(), names[i]) != 0)
            return refused(why, std::string("PUpTool: expected ") + names[i] + " at position " + std::to_string(i + 1));
        if (i != 1 && !parseNumber(a.value()))
            return refused(why, std::string("PUpTool: ") + names[i] + " is not a number");
    }
    return true;
}

int PUpTool::importFromXML(const pugi::xml_node& element, std::string* error)
{
    if (!checkXML(element, error))
        return 0;
    pugi::xml_attribute a = element.first_attribute();
    const double delta = *parseNumber(a.value());
    a = a.next_attribute();
    const PtString name(a.value());
    a = a.next_attribute();
    const double radius = *parseNumber(a.value());
    a = a.next_attribute();
    const double theta = *parseNumber(a.value());
    // The delta goes to the slot of the tool mounted before the name changes.
    setMissDieSensDelta(delta);
    putToolName(name);
    setRunawayRadius(radius);
    setRunawayTheta(theta);
    return 1;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(PUpTool, sysObj, 159, 5)
    .String(&PUpTool::m_toolName);
