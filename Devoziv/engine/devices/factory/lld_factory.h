#pragma once
// The low-level device factory: for every device identifier a pair of a hardware and a
// simulated twin and the choice between them (simulated for a new pair). Every axis,
// sensor and effector of the machine is reached through it.

#include "engine/db/held_ref.h"
#include "engine/db/sys_obj.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class axis;
class linAx;
class sensor;
class eff;
struct ILLDConfigurator;

namespace pugi { class xml_node; }

// Values of enLLDObjType.
constexpr int32_t kLLDHardware = 0;
constexpr int32_t kLLDSimulated = 1;

class LLDObjEntry : public PtObject {
    PT_CLASS(LLDObjEntry, 186)
public:
    LLDObjEntry();
    // A new pair choosing the simulated twin; the entry and both twins are assigned to
    // the restore database while one is open, else to the main database. hardware may be
    // null while the hardware class of that kind is not available.
    LLDObjEntry(sysObj* hardware, sysObj* simulated, int32_t id);
    // The same, assigned to the given database.
    LLDObjEntry(sysObj* hardware, sysObj* simulated, int32_t id, PtBase* db);
    explicit LLDObjEntry(DbCtor t);
    // Only the references go: devices other objects hold stay in memory until released.
    ~LLDObjEntry() override = default;

    // The twin the pair chooses, held for the caller, or null (a type other than 0 or 1,
    // or no such twin).
    sysObj* getActiveObject();
    // 1 the simulated twin, anything else the hardware twin; held for the caller.
    sysObj* getPairObject(int32_t which);

    // Once stored, the pair lets go of its twins: a new pair's twin that nothing else holds
    // (the one it does not choose, a device nobody asked for yet) leaves memory with its
    // threads and is read again on demand, as on every later start.
    int PostStore(int result) override;

    int32_t m_type = kLLDSimulated;
    sysObjOnDemand m_hardware;
    sysObjOnDemand m_simulated;
    int32_t m_id = 0;
};

using LLDObjEntrySet = PtTypedSet<LLDObjEntry, 187>;
using LLDObjEntryQuery = PtQueryOf<LLDObjEntry>;

class LLDObjFactory : public PtObject {
    PT_CLASS(LLDObjFactory, 185)
public:
    // A new factory: creates every pair (unless a restore database is open).
    LLDObjFactory();
    explicit LLDObjFactory(DbCtor t);
    // The copy an equipment restore makes of the backup's factory while the restore
    // database is open: for every axis, sensor and effector of the table, in table order,
    // a new simulated-choosing pair of copies of the source pair's twins, assigned to the
    // main database. Creates no devices: an identifier the source lacks is left to the
    // next start, which adds it with its defaults. Store the copy deep to write the pairs.
    explicit LLDObjFactory(LLDObjFactory& source);
    ~LLDObjFactory() override;

    // Completes a factory read from the database with the pairs it lacks.
    void Activate() override;

    // Creates each missing pair with its defaults and configures the legacy board's
    // ports. Never changes an existing pair. Sets m_modified when it added one.
    void createDevices();
    void createSensorPair(int32_t id, const char* name, int32_t ioType);
    void createEffectorPair(int32_t id, const char* name, int32_t ioType);

    // The pair of the identifier, held for the caller (Forget), or null.
    LLDObjEntry* findPair(int32_t id);
    // The active twin, held for the caller, or null.
    sysObj* getDevice(int32_t id);
    // Null unless the identifier is in the table of that kind.
    linAx* getAxis(int32_t id);
    sensor* getSensor(int32_t id);
    eff* getEffector(int32_t id);

    // The pair's choice, 0 when there is no pair.
    int32_t getObjectType(int32_t id);
    // 1 when stored in memory (not in the database: see save). Refused (0, nothing
    // changes) for a type other than 0 or 1, an identifier without a pair, and a hardware
    // choice for a pair that has no hardware twin.
    int setObjectType(int32_t id, int32_t type, std::string* error = nullptr);
    // The active twin's name, "None" when there is none.
    std::string getObjectName(int32_t id);
    // Stores the pair's choice: 1 when stored, 0 for an identifier without a pair or a
    // store the database refused; then, when given, refusal says why (left empty for a
    // missing pair, where nothing was to be stored).
    int save(int32_t id, std::string* refusal = nullptr);

    static std::vector<int32_t> getAllSensorsID();
    static std::vector<int32_t> getAllEffectorsID();
    static std::vector<int32_t> getAllAxesID();

    // The "LLDObjFactory" element of the machine set-up file.
    int exportToXML(pugi::xml_node& element);
    // Reads and checks the whole element first; applies and stores only when every device
    // element is sound. 0 with the reason in error (nothing changed) otherwise.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);
    // The checks of importFromXML alone: true when it would take the element.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);

    // The wrapper, with a reference for the caller.
    ILLDConfigurator* getProxy();

    bool modified() const { return m_modified != 0; }

    LLDObjEntrySet m_pairs;
    int32_t m_modified = 0;

private:
    // importFromXML's checks, then (when apply is set and all are sound) its changes.
    int readXML(const pugi::xml_node& element, std::string* error, bool apply);
    void appendPair(LLDObjEntry* entry);
    struct Wrapper;
    std::unique_ptr<Wrapper> m_wrapper;  // transient: the configurator wrapper
    // Transient: every pair found is held until the factory goes, so that a choice set in
    // memory stays with the one resident pair until save stores it.
    std::mutex m_heldMutex;
    std::set<LLDObjEntry*> m_held;
    std::map<int32_t, LLDObjEntry*> m_found;  // the held pairs by identifier: found once, not queried again
    std::set<sysObj*> m_heldDevices;  // every device handed out, likewise
};

// The running session's factory (the equipment root's), or null without a session.
LLDObjFactory* rootLLDObjFactory();
// The running session's axis of that identifier, held for the caller; null without a
// session or such an axis.
engine::Held<linAx> rootAxis(int32_t id);

// Builds the hardware axis of a new axis pair. A null result leaves the pair without a
// hardware twin (and refuses switching it to hardware).
linAx* makeHardwareAxis();
