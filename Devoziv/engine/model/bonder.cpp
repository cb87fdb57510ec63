// The bonder's life cycle: construction, the devices, the migration of older sets, the
// residents and the wafer-diameter handler. The start-up that creates the head and the
// stations, and the parameter reset, are in engine/root/bonder_startup.cpp.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/wafer_diameter.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

#include <atomic>
#include <mutex>
#include <initializer_list>
#include <string>

namespace {

// The simulated main air sensor's raw reading with the supply valve open.
constexpr double kSimulatedMainAirRaw = 6000.0;

// The bonder whose handler records measured wafer diameters, or null.
std::atomic<Bonder*> g_diameterBonder{nullptr};

template <class Device>
void rebind(Device*& member, LLDObjFactory* factory, int32_t id)
{
    if (member)
        member->Forget();
    sysObj* device = factory ? factory->getDevice(id) : nullptr;
    member = dynamic_cast<Device*>(device);
    if (device && !member)
        device->Forget();  // a device of another kind under that identifier: not ours to keep
}

template <class Device>
void release(Device*& member)
{
    if (member)
        member->Forget();
    member = nullptr;
}

template <class ListObject, class Set>
bool migrate(ListObject* list, Set& older)
{
    if (!list || list->m_items.GetNum() != 0 || older.GetNum() == 0)
        return false;
    list->m_items = older;  // the older set's elements, in order
    older.Clear();
    list->MarkModified();
    return true;
}

}  // namespace

Bonder::Bonder() { setName("Bonder"); }

void Bonder::SimulatorDeleter::operator()(simReaction* simulator) const { delete simulator; }

Bonder::~Bonder()
{
    Bonder* self = this;
    if (g_diameterBonder.compare_exchange_strong(self, nullptr))
        engine::setWaferDiameterHandler({});
    m_simulator.reset();  // detaches from its effectors before they are given back
    m_mainAirSimulator.reset();
    releaseDevices();
    unpinParameters();
    releaseResidents();
}

void Bonder::releaseDevices()
{
    release(m_whAxis);
    release(m_puAxis);
    release(m_waferStretcherEff);
    release(m_pusVacuumEff);
    release(m_preciserVacuumEff);
    release(m_whVacuumEff);
    release(m_whAirEff);
    release(m_pusVacuumSen);
    release(m_whVacuumSen);
    release(m_mainAirEff);
    release(m_mainAirSen);
}

IBonder* Bonder::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IBonder>>(CLSID_Bonder).getProxy(this);
}

int Bonder::setChainApps(const PtString& text)
{
    m_text13 = text;
    return GetBase() ? Store(0) : odb::PT_OK;
}

void Bonder::watchWaferDiameter()
{
    // A measured wafer-table diameter becomes "Wafer Device diameter", stored at once.
    g_diameterBonder = this;
    engine::setWaferDiameterHandler([](double diameter) {
        if (Bonder* bonder = g_diameterBonder.load())
            bonder->recordWaferDiameter(diameter);
    });
}

void Bonder::recordWaferDiameter(double diameter)
{
    std::lock_guard guard(m_setsLock);
    setWaferDeviceDiameter(diameter);
    if (GetBase())
        m_generalParams.Store(3);
}

void Bonder::bindDevices(LLDObjFactory* factory)
{
    // The simulator's rules name the devices given back below: they go first.
    m_simulator.reset();
    m_mainAirSimulator.reset();
    rebind(m_whAxis, factory, LLD_O_AXIS_WH_Y);
    rebind(m_puAxis, factory, LLD_O_AXIS_PU_Y);
    rebind(m_waferStretcherEff, factory, LLD_O_EFF_WAFER_STRETCHER);
    rebind(m_pusVacuumEff, factory, LLD_O_EFF_PUS_VACUUM);
    rebind(m_preciserVacuumEff, factory, LLD_O_EFF_PRECISER_VACCUM);
    rebind(m_whVacuumEff, factory, LLD_O_EFF_WH_VACUUM);
    rebind(m_whAirEff, factory, LLD_O_EFF_WH_AIR);
    rebind(m_pusVacuumSen, factory, LLD_O_SEN_PUS_VACUUM);
    rebind(m_whVacuumSen, factory, LLD_O_SEN_WH_VACUUM);
    rebind(m_mainAirEff, factory, LLD_O_EFF_MAIN_AIR);
    rebind(m_mainAirSen, factory, LLD_O_SEN_MAIN_AIR_PRESSURE);
}

// In simulation the vacuum sensors follow their valves: a pair whose valve and sensor are
// both simulated gets two rules (on sets on, off sets off).
void Bonder::installSimulator(LLDObjFactory* factory)
{
    if (!factory)
        return;
    installMainAirSimulator(factory);
    const bool pusSen = factory->getObjectType(LLD_O_SEN_PUS_VACUUM) == LLD_OT_SIMULATED;
    const bool pusEff = factory->getObjectType(LLD_O_EFF_PUS_VACUUM) == LLD_OT_SIMULATED;
    const bool whSen = factory->getObjectType(LLD_O_SEN_WH_VACUUM) == LLD_OT_SIMULATED;
    engine::traceLog(std::string("Bonder check sensors, WHVacSenSimulated:").append(whSen ? "1" : "0"), 0);
    const bool whEff = factory->getObjectType(LLD_O_EFF_WH_VACUUM) == LLD_OT_SIMULATED;
    const bool pus = pusSen && pusEff;
    const bool wh = whSen && whEff;
    if (!pus && !wh)
        return;
    m_simulator.reset(new simReaction);
    m_simulator->setName("Bonder low level simulator");
    auto follow = [this](eff* valve, sensor* input) {
        auto* target = dynamic_cast<simSen*>(input);
        if (!valve || !target)
            return;
        m_simulator->addRule(valve, target, 1, 1, 0, 1.0, 0, 1.0);
        m_simulator->addRule(valve, target, 0, 1, 0, 1.0, 0, 1.0);
    };
    if (pus)
        follow(m_pusVacuumEff, m_pusVacuumSen);
    if (wh)
        follow(m_whVacuumEff, m_whVacuumSen);
}

// In simulation the main air sensor reads the supply's pressure while its valve is open
// and none while it is closed, so that its calibration can be taken offline.
void Bonder::installMainAirSimulator(LLDObjFactory* factory)
{
    auto* target = dynamic_cast<simSen*>(m_mainAirSen);
    if (!m_mainAirEff || !target || factory->getObjectType(LLD_O_EFF_MAIN_AIR) != LLD_OT_SIMULATED ||
        factory->getObjectType(LLD_O_SEN_MAIN_AIR_PRESSURE) != LLD_OT_SIMULATED)
        return;
    m_mainAirSimulator.reset(new simReaction);
    m_mainAirSimulator->setName("Main air low level simulator");
    if (!m_mainAirSimulator->addLineRule(m_mainAirEff, target, kSimulatedMainAirRaw, 0.0))
        m_mainAirSimulator.reset();
}

size_t Bonder::simulatorRuleCount() const { return m_simulator ? m_simulator->ruleCount() : 0; }

bool Bonder::migrateCollections()
{
    bool changed = false;
    changed |= migrate(m_dieList, m_dice);
    changed |= migrate(m_scList, m_singleCells);
    changed |= migrate(m_mcList, m_multiCells);
    changed |= migrate(m_trayList, m_trays);
    changed |= migrate(m_applicationList, m_applications);
    changed |= migrate(m_dieCarrierList, m_dieCarriers);
    return changed;
}

namespace {

template <class Set>
void holdAll(Set& set, std::vector<PtObject*>& held)
{
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        PtObject* element = nullptr;
        if (set.PtSetBase::Get(element, i) == 0 && element)
            held.push_back(element);  // the fetch's hold is kept
    }
}

}  // namespace

void Bonder::keepResident()
{
    releaseResidents();
    holdAll(m_tips, m_residents);
    holdAll(m_pastes, m_residents);
    holdAll(m_tools, m_residents);
    holdAll(m_reelFeeders, m_residents);
    holdAll(m_users, m_residents);
}

void Bonder::releaseResident(PtObject* element)
{
    for (auto it = m_residents.begin(); it != m_residents.end(); ++it)
        if (*it == element) {
            m_residents.erase(it);
            element->Forget();
            return;
        }
}

void Bonder::releaseResidents()
{
    for (PtObject* element : m_residents)
        element->Forget();
    m_residents.clear();
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Bonder, sysObj, 163, 38)
    .QueryOffset(66)
    .Ref(&Bonder::m_dieList)
    .Ref(&Bonder::m_scList)
    .Ref(&Bonder::m_mcList)
    .Ref(&Bonder::m_trayList)
    .Ref(&Bonder::m_applicationList)
    .Ref(&Bonder::m_dieCarrierList)
    .Set(&Bonder::m_dice)
    .Set(&Bonder::m_singleCells)
    .Set(&Bonder::m_multiCells)
    .Set(&Bonder::m_trays)
    .Set(&Bonder::m_applications)
    .Set(&Bonder::m_dieCarriers)
    .Set(&Bonder::m_tips)
    .String(&Bonder::m_text13)
    .Set(&Bonder::m_pastes)
    .Set(&Bonder::m_tools)
    .Set(&Bonder::m_reelFeeders)
    .Set(&Bonder::m_users)
    .Ref(&Bonder::m_waferDevice)
    .Ref(&Bonder::m_head)
    .Ref(&Bonder::m_flipper)
    .Ref(&Bonder::m_fluxer)
    .Ref(&Bonder::m_preciser)
    .Embedded(&Bonder::m_generalParams)
    .Embedded(&Bonder::m_stationParams)
    .Embedded(&Bonder::m_flipStationParams)
    .Embedded(&Bonder::m_fluxStationParams)
    .Flag(&Bonder::m_specialWaferMapEnable)
    .String(&Bonder::m_currentUserName)
    .Flag(&Bonder::m_reinitialising);
