/*
 * Creates the missing pairs of hardware and simulated devices and hands out the twin each pair
 * chooses. A request goes from the typed getters through getDevice to findPair, which tries a map
 * in memory before the database, and then through the pair's on-demand reference to the twin.
 * Lifetimes rest on counted holds: whoever receives a pair or device must Forget it, while the
 * factory keeps one hold of its own on each. The containers of these holds are shared under
 * m_heldMutex. While a restore database is open, lookups go to that database instead of the map.
 */
#include "engine/devices/factory/lld_factory.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "dio/legacy_daq.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/restore_database.h"
#include "engine/db/store_refusal.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/axes/sim_axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/device_table.h"
#include "engine/devices/io/hw_effector.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"

#include <algorithm>
#include <utility>

namespace devtable = engine::devtable;

PT_REGISTER_CLASS(LLDObjEntry, PtObject, 186, 0)
    .Int(&LLDObjEntry::m_type)
    .OnDemand(&LLDObjEntry::m_hardware)
    .OnDemand(&LLDObjEntry::m_simulated)
    .Int(&LLDObjEntry::m_id);

PT_REGISTER_CLASS(LLDObjFactory, PtObject, 185, 1)
    .Extent()
    .QueryOffset(3)
    .Set(&LLDObjFactory::m_pairs)
    .Flag(&LLDObjFactory::m_modified);

namespace {

// Decides in one place where new pairs are assigned and where findPair queries, so both follow an
// open restore database together.
PtBase* bindingDatabase()
{
    PtBase* restore = restoreDatabase();
    return restore ? restore : engine::mainDatabase();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// LLDObjEntry

LLDObjEntry::LLDObjEntry() = default;

LLDObjEntry::LLDObjEntry(DbCtor t) : PtObject(t) {}

LLDObjEntry::LLDObjEntry(sysObj* hardware, sysObj* simulated, int32_t id)
    : LLDObjEntry(hardware, simulated, id, bindingDatabase())
{
}

// The references, the entry and both twins all belong to db. m_type is not a parameter: it keeps
// its initial kLLDSimulated. A null twin is skipped by the assignments and leaves its reference
// null, which getPairObject and setObjectType test for.
LLDObjEntry::LLDObjEntry(sysObj* hardware, sysObj* simulated, int32_t id, PtBase* db) : m_id(id)
{
    m_hardware = sysObjOnDemand(db);
    m_simulated = sysObjOnDemand(db);
    Assign(db);
    if (simulated)
        simulated->Assign(db);
    if (hardware)
        hardware->Assign(db);
    m_hardware.SetReference(hardware);
    m_simulated.SetReference(simulated);
}

sysObj* LLDObjEntry::getActiveObject()
{
    // Needed because getPairObject takes every value but 1 as hardware: a stored type of 2 would
    // otherwise hand out the hardware twin.
    if (m_type != kLLDHardware && m_type != kLLDSimulated)
        return nullptr;
    return getPairObject(m_type);
}

int LLDObjEntry::PostStore(int result)
{
    // Only a successful store (0) lets the twins go; after a failed one both references stay as
    // they were.
    if (result == 0) {
        m_hardware.Release();
        m_simulated.Release();
    }
    return result;
}

sysObj* LLDObjEntry::getPairObject(int32_t which)
{
    sysObjOnDemand& ref = which == kLLDSimulated ? m_simulated : m_hardware;
    if (ref.IsNull())
        return nullptr;
    sysObj* obj = nullptr;
    // A twin that cannot be read looks the same to the caller as one that does not exist.
    if (ref.Get(obj) != 0)
        return nullptr;
    return obj;
}

// ---------------------------------------------------------------------------------------
// LLDObjFactory

struct LLDObjFactory::Wrapper {
    // Defined here so that the header needs only a declaration of ILLDConfigurator. The factory's
    // destructor has to stay in this file too, since unique_ptr needs the complete type to delete
    // it.
    comrt::WrapperHolder<ILLDConfigurator> holder{CLSID_LLDConfigurator};
};

LLDObjFactory::LLDObjFactory() : m_wrapper(std::make_unique<Wrapper>())
{
    createDevices();
}

// Creates no pairs, because the stored ones are not read yet; Activate adds what is missing
// afterwards.
LLDObjFactory::LLDObjFactory(DbCtor t) : PtObject(t), m_wrapper(std::make_unique<Wrapper>()) {}

namespace {

// A copy of a device by its own class's copy constructor, or null.
sysObj* copyDevice(sysObj* source)
{
    // An object of a class derived from one of these six would match its base and be copied as the
    // base alone, so a new subclass needs its own test ahead of it.
    if (auto* d = dynamic_cast<hwAx*>(source))
        return new hwAx(*d);
    if (auto* d = dynamic_cast<simAx*>(source))
        return new simAx(*d);
    if (auto* d = dynamic_cast<hwSen*>(source))
        return new hwSen(*d);
    if (auto* d = dynamic_cast<simSen*>(source))
        return new simSen(*d);
    if (auto* d = dynamic_cast<hwEff*>(source))
        return new hwEff(*d);
    if (auto* d = dynamic_cast<simEff*>(source))
        return new simEff(*d);
    return nullptr;
}

}  // namespace

LLDObjFactory::LLDObjFactory(LLDObjFactory& source) : PtObject(), m_wrapper(std::make_unique<Wrapper>())
{
    // Passed on explicitly, because the constructor without a database argument would assign the
    // copies to the open restore database.
    PtBase* main = engine::mainDatabase();
    for (const auto& ids : {getAllAxesID(), getAllSensorsID(), getAllEffectorsID()}) {
        for (int32_t id : ids) {
            LLDObjEntry* pair = source.findPair(id);
            if (!pair)
                continue;
            sysObj* hardware = pair->getPairObject(kLLDHardware);
            sysObj* simulated = pair->getPairObject(kLLDSimulated);
            sysObj* hardwareCopy = hardware ? copyDevice(hardware) : nullptr;
            sysObj* simulatedCopy = simulated ? copyDevice(simulated) : nullptr;
            // Gives back the holds getPairObject took; the copies do not need their originals any
            // more.
            for (sysObj* twin : {hardware, simulated})
                if (twin)
                    twin->Forget();
            pair->Forget();
            m_pairs.Append(new LLDObjEntry(hardwareCopy, simulatedCopy, id, main));
        }
    }
    // The source's pairs leave memory with the backup database.
    std::lock_guard lock(source.m_heldMutex);
    source.m_found.clear();
    // The exchange leaves m_held empty, so the source's destructor does not Forget the same pairs
    // again. The lock is taken only after the loop above because findPair locks the same
    // non-recursive mutex.
    for (LLDObjEntry* pair : std::exchange(source.m_held, {}))
        pair->Forget();
    m_modified = 0;
}

LLDObjFactory::~LLDObjFactory()
{
    m_wrapper->holder.release();
    // One Forget for the one Remember made when the device entered the set. m_found needs no such
    // loop: its pairs are those of m_held and it has no hold of its own.
    for (sysObj* device : m_heldDevices)
        device->Forget();
    for (LLDObjEntry* pair : m_held)
        pair->Forget();
}

LLDObjFactory* rootLLDObjFactory()
{
    Equipment* root = engine::equipmentRoot();
    return root ? dynamic_cast<LLDObjFactory*>(root->getLLDObjFactory()) : nullptr;
}

engine::Held<linAx> rootAxis(int32_t id)
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return engine::Held<linAx>(factory ? factory->getAxis(id) : nullptr);
}

// If a stored factory lacks only 137, that one sensor pair is created and the other 132 pairs are
// found and left alone.
void LLDObjFactory::Activate()
{
    PtObject::Activate();
    createDevices();
}

ILLDConfigurator* LLDObjFactory::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

// Does not look for duplicates: each caller has asked findPair for the identifier first.
void LLDObjFactory::appendPair(LLDObjEntry* entry)
{
    entry->Assign(engine::mainDatabase());
    m_pairs.Append(entry);
    m_modified = 1;
    MarkModified();
}

void LLDObjFactory::createDevices()
{
    if (restoreInProgress())
        return;
    // Reset here so that modified() tells whether this run added a pair; a run skipped for a
    // restore leaves the flag alone.
    m_modified = 0;

    for (int32_t id : devtable::axisCreationOrder()) {
        if (LLDObjEntry* found = findPair(id)) {
            // Returns only the caller's hold; the factory's own keeps the pair resident.
            found->Forget();
            continue;
        }
        const devtable::AxisDefaults& d = *devtable::axisDefaults(id);
        linAx* hardware = nullptr;
        simAx* simulated = nullptr;
        if (d.hardwareFirst) {
            hardware = makeHardwareAxis();
            simulated = new simAx;
        } else {
            simulated = new simAx;
            hardware = makeHardwareAxis();
        }
        // Both twins get the same points, name and rotary settings. The null test is for hardware,
        // as makeHardwareAxis may return none.
        for (linAx* ax : {static_cast<linAx*>(simulated), hardware}) {
            if (!ax)
                continue;
            for (int32_t point : d.points)
                ax->addPoint(point, 0.0);
            ax->setName(devtable::displayName(id));
            if (d.rotary) {
                ax->travelSet(360.0);
                ax->setRotary(1);
            }
            if (d.traceNumber != -1)
                ax->m_traceNumber = d.traceNumber;
        }
        // Applies to the simulated twin alone. It comes after the rotary step, so a row with both
        // flags would replace the travel of 360; no row sets both.
        if (d.simParams) {
            simulated->maxVelSet(d.maxVel);
            simulated->slowVelSet(d.slowVel);
            simulated->fastVelSet(d.fastVel);
            simulated->accSet(d.acc);
            simulated->slowAccSet(d.slowAcc);
            simulated->decelSet(d.decel);
            simulated->killDecSet(d.killDec);
            simulated->SFSet(d.SF);
            simulated->travelSet(d.travel);
        }
        appendPair(new LLDObjEntry(hardware, simulated, id));
    }

    // The legacy board's digital ports: 0 to 5 and 10 out, 6 to 9 and 11 in.
    for (int16_t port : {0, 1, 2, 3, 4, 5, 10})
        DAQ_PortConfig(1, port, 0, 1);
    // The last argument is 1 for the output ports above and 0 for these inputs. The ports are
    // configured on each run, even when no pair was missing.
    for (int16_t port : {6, 7, 8, 9, 11})
        DAQ_PortConfig(1, port, 0, 0);

    for (int32_t id : devtable::sensorCreationOrder())
        createSensorPair(id, devtable::displayName(id), devtable::ioType(id));
    for (int32_t id : devtable::effectorCreationOrder())
        createEffectorPair(id, devtable::displayName(id), devtable::ioType(id));
}

void LLDObjFactory::createSensorPair(int32_t id, const char* name, int32_t ioType)
{
    if (LLDObjEntry* found = findPair(id)) {
        found->Forget();
        return;
    }
    auto* simulated = new simSen;
    auto* hardware = new hwSen;
    simulated->setName(name);
    hardware->setName(name);
    simulated->setType(static_cast<IOType>(ioType));
    hardware->setType(static_cast<IOType>(ioType));
    appendPair(new LLDObjEntry(hardware, simulated, id));
}

void LLDObjFactory::createEffectorPair(int32_t id, const char* name, int32_t ioType)
{
    if (LLDObjEntry* found = findPair(id)) {
        found->Forget();
        return;
    }
    auto* simulated = new simEff;
    simulated->setName(name);
    auto* hardware = new hwEff;
    hardware->setName(name);
    hardware->setType(static_cast<IOType>(ioType));
    // Only the hardware twin is zeroed; the simulated one keeps its constructor's values.
    hardware->valSet(0.0);
    hardware->rawValSet(0.0);
    simulated->setType(static_cast<IOType>(ioType));
    appendPair(new LLDObjEntry(hardware, simulated, id));
}

LLDObjEntry* LLDObjFactory::findPair(int32_t id)
{
    // Pairs are only ever added, and one found stays held: outside a restore (whose
    // database answers the query then) the query runs once per identifier, not in every
    // machine step that looks a device up.
    const bool remembered = restoreDatabase() == nullptr;
    if (remembered) {
        std::lock_guard lock(m_heldMutex);
        if (auto it = m_found.find(id); it != m_found.end()) {
            it->second->Remember();  // the caller's hold
            return it->second;
        }
    }
    // The mutex is free while the query runs, so two threads may look up the same pair at once;
    // the insertions below then take effect only for the first.
    PtBase* db = bindingDatabase();
    LLDObjEntry* found = nullptr;
    try {
        PtObjectSet result(db);
        LLDObjEntryQuery query(db);
        query.Put(&LLDObjEntry::m_id, id);
        m_pairs.Query(query, result);
        if (result.GetNum() > 0) {
            PtObject* obj = nullptr;
            if (result.Get(obj, 0) == 0 && obj) {
                found = static_cast<LLDObjEntry*>(obj);
                std::lock_guard lock(m_heldMutex);
                // The hold that came with the result goes to the caller. The factory adds its own
                // only on first insertion, to match the single Forget in its destructor.
                if (m_held.insert(found).second)
                    found->Remember();
                // A pair of the restore database is left out, or later lookups would still return
                // it after the restore. A miss is not recorded either, so a pair appended
                // afterwards is found by the next query.
                if (remembered)
                    m_found.emplace(id, found);
            }
        }
    } catch (...) {
        // A failed query counts as a missing pair.
    }
    return found;
}

sysObj* LLDObjFactory::getDevice(int32_t id)
{
    LLDObjEntry* pair = findPair(id);
    if (!pair)
        return nullptr;
    sysObj* device = pair->getActiveObject();
    pair->Forget();
    if (device) {
        // Kept resident until the factory goes: the device's wrapper, its event queue and
        // its run-time state outlive the caller's hold.
        std::lock_guard lock(m_heldMutex);
        // After setObjectType changes the choice, the next request adds the other twin as well;
        // the earlier one stays held.
        if (m_heldDevices.insert(device).second)
            device->Remember();
    }
    return device;
}

linAx* LLDObjFactory::getAxis(int32_t id)
{
    if (devtable::kindOf(id) != devtable::Kind::Axis)
        return nullptr;
    // The kind test is what makes this cast valid, since pairs with axis identifiers are built
    // from linAx twins.
    return static_cast<linAx*>(getDevice(id));
}

sensor* LLDObjFactory::getSensor(int32_t id)
{
    if (devtable::kindOf(id) != devtable::Kind::Sensor)
        return nullptr;
    return static_cast<sensor*>(getDevice(id));
}

eff* LLDObjFactory::getEffector(int32_t id)
{
    try {
        if (devtable::kindOf(id) != devtable::Kind::Effector)
            return nullptr;
        return static_cast<eff*>(getDevice(id));
    } catch (...) {
        engine::traceLog("getEffector Exception", 0);
        return nullptr;
    }
}

int32_t LLDObjFactory::getObjectType(int32_t id)
{
    LLDObjEntry* pair = findPair(id);
    // This 0 equals kLLDHardware, so a caller who must tell a missing pair from a hardware choice
    // has to use findPair.
    if (!pair)
        return 0;
    int32_t type = pair->m_type;
    pair->Forget();
    return type;
}

int LLDObjFactory::setObjectType(int32_t id, int32_t type, std::string* error)
{
    auto refuse = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return 0;
    };
    if (type != kLLDHardware && type != kLLDSimulated)
        return refuse("object type " + std::to_string(type) + " is neither hardware (0) nor simulated (1)");
    LLDObjEntry* pair = findPair(id);
    if (!pair)
        return refuse("no device with identifier " + std::to_string(id));
    // Looks at the reference only, so the twin is not loaded for the check.
    if (type == kLLDHardware && pair->m_hardware.IsNull()) {
        pair->Forget();
        return refuse("device " + std::to_string(id) + " has no hardware twin in this build");
    }
    // Devices already handed out do not change; the next getDevice returns the newly chosen twin.
    pair->m_type = type;
    pair->MarkModified();
    pair->Forget();
    return 1;
}

std::string LLDObjFactory::getObjectName(int32_t id)
{
    sysObj* device = getDevice(id);
    if (!device)
        return "None";
    std::string name = device->getName().str();
    device->Forget();
    return name;
}

int LLDObjFactory::save(int32_t id, std::string* refusal)
{
    LLDObjEntry* pair = findPair(id);
    if (!pair)
        return 0;
    const int rc = pair->Store(0);
    // The text is built from the pair, so this has to come before the pair is forgotten.
    if (rc != 0 && refusal)
        *refusal = engine::storeRefusal(*pair, rc);
    pair->Forget();
    // The database reports success as 0, the factory as 1.
    return rc == 0 ? 1 : 0;
}

std::vector<int32_t> LLDObjFactory::getAllSensorsID()
{
    auto ids = devtable::sensorIds();
    return {ids.begin(), ids.end()};
}

std::vector<int32_t> LLDObjFactory::getAllEffectorsID()
{
    auto ids = devtable::effectorIds();
    return {ids.begin(), ids.end()};
}

std::vector<int32_t> LLDObjFactory::getAllAxesID()
{
    // The listing order, not the creation order: it starts with 0, while creation starts with 6.
    auto ids = devtable::axisIds();
    return {ids.begin(), ids.end()};
}
