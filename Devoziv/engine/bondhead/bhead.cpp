// The bond head's life, binding to the machine, general parameters, current T axis and
// COM wrapper.

#include "engine/bondhead/bhead_runtime.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/process_marks.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <utility>

namespace {

constexpr const char* kHeadName = "Bonder Head";
// Slot indices run from 0 to 24, so the ultrasonic slot is the last one.
constexpr int32_t kToolSlotCount = 25;
constexpr int32_t kProbeSlotIndex = 14;
constexpr int32_t kUltrasonicSlotIndex = 24;

// Devices marked simulated on a dispensing machine, in this order.
constexpr int32_t kDispenserMachineSimulated[] = {
    LLD_O_AXIS_HEAD_Y, LLD_O_AXIS_PU_Y, LLD_O_AXIS_HEAD_T, LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y,
    LLD_O_AXIS_WAFER_T, LLD_O_SEN_WAFER_T_LIMIT, LLD_O_SEN_WAFER_X_RIGHT_LIMIT, LLD_O_SEN_WAFER_XY_LIMIT,
    LLD_O_SEN_WAFER_Y_FRONT_LIMIT, LLD_O_SEN_WAFER_Y_REAR_LIMIT, LLD_O_EFF_WAFER_STRETCHER,
    LLD_O_EFF_WAFER_EJECTOR, LLD_O_EFF_WAFER_EJECTOR_VACUUM, LLD_O_SEN_WAFER_VACUUM,
    LLD_O_SEN_MOTOR_Y_FRONT_LIMIT, LLD_O_SEN_MOTOR_Y_REAR_LIMIT, LLD_O_SEN_MOTOR_YPU_REAR_LIMIT,
    LLD_O_SEN_MOTOR_YPU_FRONT_LIMIT, LLD_O_SEN_MOTOR_T_LIMIT, LLD_O_SEN_MOTOR_TUS_LIMIT,
    LLD_O_SEN_TOOL_UPPER_LIMIT, LLD_O_SEN_TOOL_DOWN_LIMIT, LLD_O_SEN_PUTOOL_DIE_DETECTOR,
    LLD_O_SEN_PUTOOL_TOOL_HOLDER, LLD_O_SEN_PUS_VACUUM, LLD_O_EFF_PUTOOL_DIE_VACUUM, LLD_O_EFF_PUTOOL_AIR_PUFF,
    LLD_O_EFF_PUTOOL_HOLDER_VACUUM, LLD_O_EFF_PUS_VACUUM, LLD_O_EFF_TOOL_UPPER_LIMIT,
};
constexpr int32_t kNoTRSSimulated[] = {LLD_O_SEN_TOOL_UPPER_LIMIT, LLD_O_SEN_TOOL_DOWN_LIMIT,
                                       LLD_O_EFF_TOOL_UPPER_LIMIT};
constexpr int32_t kPelsiraSimulated[] = {LLD_O_AXIS_PU_Y, LLD_O_AXIS_WH_Y};

// Factory identifiers of the axis roles (BHead::Runtime::Axis) and outputs.
constexpr int32_t kAxisIds[BHead::Runtime::AX_COUNT] = {
    LLD_O_AXIS_HEAD_X, LLD_O_AXIS_HEAD_Y, LLD_O_AXIS_HEAD_Z, LLD_O_AXIS_HEAD_T,
    LLD_O_AXIS_ULTRASONIC_T, LLD_O_AXIS_HEAD_FOCUS, LLD_O_AXIS_WH_Y, LLD_O_AXIS_PU_Y,
};
constexpr int32_t kOutputIds[BHead::Runtime::OUT_COUNT] = {
    LLD_O_EFF_STAMP_STATION_MOTOR, LLD_O_EFF_STIRRER_MOTOR, LLD_O_EFF_FLUXER_MOTOR,
    LLD_O_EFF_COVER_PROTECTION_OVERWRITE,
};

struct GeneralParameter {
    const char* name;
    int32_t value;
};
// Starting values for parameters the head lacks. The getters further down repeat the same numbers
// as fallbacks, so a change here has to be made there too.
constexpr GeneralParameter kGeneralParameters[] = {
    {engine::kPUTriesNumber, 3},       {engine::kPrePickupAlignmentOnDie, 20}, {engine::kULCAlignmentOnDie, 3},
    {engine::kWaferAlignmentOnDie, 5}, {engine::kPostBondAlignment, 5},
};

constexpr const char* kResetHeight = "Reset Height";

}  // namespace

struct BHead::Wrapper {
    comrt::WrapperHolder<IBHead> holder{CLSID_BHead};
};

// Stations and processes use the axes and outputs, so they go before the references to those
// devices are given back. pulseHolds is not touched here: as a member it is destroyed after this
// body, later than the pulse objects that work on its effectors.
BHead::Runtime::~Runtime()
{
    for (auto& s : stations)
        s.reset();
    joint = {};
    pickSolenoid.reset();
    bondSolenoid.reset();
    bondGripper.reset();
    ultrasonic.reset();
    manualUltrasonic.reset();
    detect = {};
    for (linAx*& a : axes)
        if (auto* p = std::exchange(a, nullptr)) p->Forget();
    for (eff*& o : outputs)
        if (auto* p = std::exchange(o, nullptr)) p->Forget();
    // The copy constructor took this reference separately from the axes array, so it needs its own
    // Forget.
    if (auto* p = std::exchange(copiedT, nullptr)) p->Forget();
}

// The general parameters win over the station parameters. Without a bonder, or with the parameter
// in neither list, the height is 0.0.
double engine::bonderResetHeight(Bonder* bonder)
{
    if (!bonder)
        return 0.0;
    if (bonder->m_generalParams.exists(kResetHeight))
        return bonder->m_generalParams.doubleValue(kResetHeight, 0.0);
    return bonder->m_stationParams.doubleValue(kResetHeight, 0.0);
}

// ---------------------------------------------------------------------------------------
// Life

BHead::BHead() : m_rt(std::make_unique<Runtime>()), m_wrapper(std::make_unique<Wrapper>())
{
    setName(kHeadName);
    startWorker();
}

// Shares the source's sub-objects, copies its general parameters and takes its current
// T axis; devices, stations and processes come with initialize.
BHead::BHead(BHead& source) : BHead()
{
    m_dispenser = source.m_dispenser;
    m_pickUpTool = source.m_pickUpTool;
    m_force = source.m_force;
    m_toolStation = source.m_toolStation;
    m_params.assign(source.m_params);
    // The source may have no T axis. Otherwise the copy takes a reference of its own, so the axis
    // stays valid if the source goes first; initialize later replaces it with the head T axis from
    // the factory.
    if (linAx* t = source.getTAxis()) {
        t->Remember();
        m_rt->copiedT = t;
        m_rt->currentT = t;
    }
}

// Starts no worker, unlike the default constructor: a head loaded from the database gets it from
// startWorkerThreadAfterLoad, or from initialize if there is still none.
BHead::BHead(DbCtor t)
    : sysObj(t), m_params(t), m_rt(std::make_unique<Runtime>()), m_wrapper(std::make_unique<Wrapper>())
{
}

BHead::~BHead()
{
    m_wrapper.reset();  // the pump has ended before the queue goes
    stopWorker();       // joined: a wait without limit in a command is aborted
    m_rt.reset();
    // With m_rt already empty this sets the published X, Y and Z axes to null, so none of them
    // points to a released device.
    publishAxes();
    m_events.signalStop();
}

void BHead::Activate()
{
    sysObj::Activate();
    // An empty runtime replaces the old one, so after activation the head has no axes, stations or
    // processes until initialize runs.
    m_rt = std::make_unique<Runtime>();
    publishAxes();
    m_dForce = -1.0;
    m_bDemoMode = 0;
}

void BHead::startWorkerThreadAfterLoad()
{
    startWorker();
}

IBHead* BHead::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// ---------------------------------------------------------------------------------------
// Binding

void BHead::initialize()
{
    // Everything new is collected in a local runtime and moved into m_rt near the end; until then
    // the head's getters still answer from the old one. Without a factory the sub-objects and
    // parameters are set up all the same, but the axes, outputs and processes stay null.
    LLDObjFactory* factory = rootLLDObjFactory();
    Equipment* root = engine::equipmentRoot();
    // A head that has no database yet uses the main one, for its new sub-objects here and for
    // itself just before the store.
    PtBase* base = GetBase() ? GetBase() : engine::mainDatabase();
    auto assigned = [base](auto* object) {
        if (base) object->Assign(base);
        return object;
    };

    // Processes; the old ones go before the devices they drive.
    auto rt = std::make_unique<Runtime>();
    if (factory) {
        rt->joint = engine::createJointMotion(*factory, root && root->isPelsiraMachine());
        // pulseHolds keeps the effector for as long as the runtime lives. A null effector leaves
        // its process null, and users of that process have to allow for it.
        auto pulse = [&](int32_t id) { return rt->pulseHolds.take(factory->getEffector(id)); };
        if (eff* e = pulse(LLD_O_EFF_PU_SOLENOID)) rt->pickSolenoid = std::make_unique<BondSolenoid>(e);
        if (eff* e = pulse(LLD_O_EFF_BOND_SOLENOID)) rt->bondSolenoid = std::make_unique<BondSolenoid>(e);
        if (eff* e = pulse(LLD_O_EFF_BOND_GRIPPER)) rt->bondGripper = std::make_unique<BondSolenoid>(e);
        if (eff* e = pulse(LLD_O_EFF_US_POWER)) rt->ultrasonic = std::make_unique<UltrasonicProcess>(e);
        if (eff* e = pulse(LLD_O_EFF_US_POWER_MANUAL)) rt->manualUltrasonic = std::make_unique<UltrasonicProcess>(e);
        // A pulse set to check the die asks the pick-up tool before it fires.
        engine::DieCheck onTool = [this] { return isDiePicked() == 1; };
        for (engine::EffectorPulse* p : std::initializer_list<engine::EffectorPulse*>{
                 rt->pickSolenoid.get(), rt->bondSolenoid.get(), rt->bondGripper.get(), rt->ultrasonic.get(),
                 rt->manualUltrasonic.get()})
            if (p) p->setDieCheck(onTool);
    }

    // Sub-objects, created when missing.
    if (!m_dispenser)
        m_dispenser = assigned(new Dispenser);
    m_dispenser->initialize();
    if (!m_toolStation)
        m_toolStation = assigned(new ToolStation);
    {
        // Looks for the probe slot, index 14, and notes which indices are taken. If the probe slot
        // exists the set is left as it is, even with other indices missing. If not, the free
        // indices are filled in rising order up to 25 slots: a set holding 0, 1 and 2 gains 3 to
        // 24.
        ToolSlotSet& slots = m_toolStation->m_slots;
        bool probeFound = false;
        std::array<bool, kToolSlotCount> present{};
        for (uint32_t i = 0; i < slots.GetNum(); ++i) {
            ToolSlot* slot = nullptr;
            if (slots.Get(slot, i) != 0 || !slot) continue;
            probeFound |= slot->m_index == kProbeSlotIndex;
            // The stored index comes from data and is checked before it is used on the array. A
            // slot outside 0 to 24 marks nothing as present but still counts towards the 25.
            if (slot->m_index >= 0 && slot->m_index < kToolSlotCount) present[slot->m_index] = true;
            // Get hands out a counted reference, so each slot read is given back before the next.
            slot->Forget();
        }
        if (!probeFound) {
            for (int32_t i = 0; i < kToolSlotCount && slots.GetNum() < kToolSlotCount; ++i) {
                if (present[i]) continue;
                auto* slot = assigned(new ToolSlot(i));
                if (i == kUltrasonicSlotIndex) slot->m_name = "Ultrasonic";
                slots.Append(slot);
            }
        }
    }
    m_toolStation->initialize();
    if (!m_force)
        m_force = assigned(new Force);
    m_force->init();
    if (!m_pickUpTool)
        m_pickUpTool = assigned(new PUpTool);
    m_pickUpTool->setToolStation(m_toolStation);

    // Machine options.
    if (root) {
        // The simulated types are set before the axes and outputs are fetched from the factory
        // below. The three options are independent, and their device lists may overlap: the
        // pick-up Y axis is on two of them.
        if (root->isDispenserMachine() && factory)
            for (int32_t id : kDispenserMachineSimulated) factory->setObjectType(id, kLLDSimulated);
        if (!root->isTRSExists()) {
            if (factory)
                for (int32_t id : kNoTRSSimulated) factory->setObjectType(id, kLLDSimulated);
            // Done without a factory too, since it concerns the pick-up tool and no device.
            m_pickUpTool->putToolName("Tool 1");
        }
        if (root->isPelsiraMachine() && factory)
            for (int32_t id : kPelsiraSimulated) factory->setObjectType(id, kLLDSimulated);
    }

    // Devices.
    if (factory) {
        // The references obtained here belong to the runtime and are given back in its destructor.
        for (int i = 0; i < Runtime::AX_COUNT; ++i)
            rt->axes[i] = factory->getAxis(kAxisIds[i]);
        for (int i = 0; i < Runtime::OUT_COUNT; ++i) {
            rt->outputs[i] = factory->getEffector(kOutputIds[i]);
            if (rt->outputs[i]) rt->outputs[i]->init();
        }
        rt->detect = engine::createSurfaceDetectProcess(*factory);
    }
    // Each initialize makes the head T axis current again, whatever was selected before.
    rt->currentT = rt->axes[Runtime::AX_T];

    // Stations: each named, with its axes and their point numbers.
    struct StationAxis {
        Runtime::Axis axis;
        int32_t point;
    };
    // Needs rt->axes filled. An axis the factory did not supply is left out, so a station can have
    // fewer axes than its list names. Pickup uses point 2 and bond point 3 on X, Y and both T
    // axes, while the detect and dispense stations share point 1 on X and Y.
    auto makeStation = [&](Runtime::Station which, const char* name, std::initializer_list<StationAxis> list) {
        auto s = std::make_unique<station>();
        s->setName(name);
        for (const StationAxis& a : list)
            if (linAx* ax = rt->axes[a.axis]) s->axes().add(ax, a.point);
        rt->stations[which] = std::move(s);
    };
    using R = Runtime;
    makeStation(R::ST_DETECT, "BHead detect surface station", {{R::AX_X, 1}, {R::AX_Y, 1}});
    makeStation(R::ST_PICKUP, "BHead pickup station", {{R::AX_X, 2}, {R::AX_Y, 2}, {R::AX_T, 2}, {R::AX_UST, 2}});
    makeStation(R::ST_BOND, "BHead bond station", {{R::AX_X, 3}, {R::AX_Y, 3}, {R::AX_T, 3}, {R::AX_UST, 3}});
    makeStation(R::ST_DISPENSE, "BHead dispense station", {{R::AX_X, 1}, {R::AX_Y, 1}});
    makeStation(R::ST_DISPENSE_LINE, "BHead dispense line station", {{R::AX_X, 1}, {R::AX_WHY, 1}});

    m_rt = std::move(rt);  // the old runtime (processes first, then devices) goes here
    // Has to follow the move, because m_headAxes holds plain copies of the pointers and would
    // otherwise still show the axes of the runtime just destroyed.
    publishAxes();
    addMissingParameters();
    // The head joins the database before Store, and only if it was in none.
    if (base && !GetBase())
        Assign(base);
    Store(3);
    // A head made while the program runs has had no activation: its worker starts here.
    if (!hasWorker())
        startWorker();
}

void BHead::addMissingParameters()
{
    for (const GeneralParameter& g : kGeneralParameters) {
        // A parameter that exists keeps its value, so repeated calls do not undo an operator's
        // settings.
        if (m_params.exists(g.name)) continue;
        auto* p = new Parameter(g.name, PT_LONG, PAR_NO_UNIT);
        p->setLongVal(g.value);
        m_params.add(p, 1);
    }
}

void BHead::resetParameters()
{
    if (m_dispenser) m_dispenser->resetCalibration();
    // Emptying the list first is what brings the defaults back, since addMissingParameters leaves
    // existing entries alone. Parameters that are not in the table are deleted for good.
    m_params.deleteAll();
    addMissingParameters();
    Store(3);
}

int32_t BHead::generalValue(const char* name, int32_t fallback)
{
    Parameter* p = m_params.getPar(name);
    if (!p) return fallback;
    int32_t v = fallback;
    // A failed read may have changed v, so the fallback is set again. This covers a parameter that
    // exists but gives no long value.
    if (!p->getLongVal(v)) v = fallback;
    // getPar returned a counted reference; it is released once the value has been copied out.
    p->Forget();
    return v;
}

int32_t BHead::getPUTriesNumber() { return generalValue(engine::kPUTriesNumber, 3); }
// Despite its name this returns the parameter's number, 20 by default, and not just 0 or 1; the
// same holds for the three below.
int32_t BHead::isPrePickupAlignmentOnDie() { return generalValue(engine::kPrePickupAlignmentOnDie, 20); }
int32_t BHead::isULCAlignmentOnDie() { return generalValue(engine::kULCAlignmentOnDie, 3); }
int32_t BHead::isWaferAlignmentOnDie() { return generalValue(engine::kWaferAlignmentOnDie, 5); }
int32_t BHead::isPostBondAlignment() { return generalValue(engine::kPostBondAlignment, 5); }

void BHead::setDisableHeadTimeout(int32_t value)
{
    m_disableHeadTimeout = value;
    MarkModified();
    Store(3);
}

// ---------------------------------------------------------------------------------------
// Axes

void BHead::publishAxes()
{
    // Handles an empty m_rt because the destructor calls it after the runtime has gone. Call it
    // after each change of m_rt.
    m_headAxes = {m_rt ? m_rt->axis(Runtime::AX_X) : nullptr, m_rt ? m_rt->axis(Runtime::AX_Y) : nullptr,
                  m_rt ? m_rt->axis(Runtime::AX_Z) : nullptr};
}
linAx* BHead::getHeadTAxis() const { return m_rt->axis(Runtime::AX_T); }
linAx* BHead::getUSTAxis() const { return m_rt->axis(Runtime::AX_UST); }
linAx* BHead::getFocusAxis() const { return m_rt->axis(Runtime::AX_FOCUS); }
linAx* BHead::getWHYAxis() const { return m_rt->axis(Runtime::AX_WHY); }
linAx* BHead::getPUYAxis() const { return m_rt->axis(Runtime::AX_PUY); }
// The pointer is borrowed: a caller that keeps it has to take its own reference, as the copy
// constructor does.
linAx* BHead::getTAxis() const { return m_rt->currentT.load(); }
rtProc* BHead::surfaceDetectProcess() const { return m_rt->detect.get(); }

void BHead::setCurrentTAxis(int32_t ultrasonic)
{
    // The last selection is kept in the process marks, not in the head. exchange stores the new
    // value and returns the old one in one step, so repeating a selection neither switches the
    // axis nor raises the event.
    if (engine::processMarks().lastTSelection.exchange(ultrasonic) == ultrasonic)
        return;
    m_rt->currentT = ultrasonic ? getUSTAxis() : getHeadTAxis();
    // Pushed after the switch, so a receiver that asks for the T axis gets the new one.
    m_events.push(engine::HEAD_CURRENT_T_AXIS_CHANGED);
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(BHead, sysObj, 160, 8)
    .QueryOffset(5)
    .Ref(&BHead::m_dispenser)
    .Ref(&BHead::m_pickUpTool)
    .Ref(&BHead::m_force)
    .Ref(&BHead::m_toolStation)
    .String(&BHead::m_version)
    .Embedded(&BHead::m_params)
    .Flag(&BHead::m_disableHeadTimeout);
