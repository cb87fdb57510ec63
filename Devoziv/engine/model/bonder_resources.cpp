// The bonder's die carriers, tips, pastes, tools, reel-feeder devices and users.

#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer.h"
#include "engine/model/bonder_sets.h"

#include "com/devoziv_lib.h"

#include <array>
#include <memory>
#include <mutex>
#include <type_traits>

using namespace engine::bonderset;

namespace {

// The position is the category's number: getUserCategory reads by index and getUserCategoryIndex
// searches back to it, so a changed order would rename the categories already stored with users.
// The last entry is a single space, which makes 6 a valid index too.
constexpr std::array<const char*, 7> kCategoryNames = {
    "Operator", "Application Engineer", "Maintenance Engineer", "Service engineer", "Manufacture", "Operator Plus", " ",
};
// removeUser refuses this name, so this user stays in the set.
constexpr const char* kBuiltInUser = "Quivra";

// The carrier type that the die's "Get Die From" choice selects.
int32_t carrierTypeOf(Die& die)
{
    // getPar hands the parameter out held, so it is given back with Forget once its choice has
    // been read.
    Parameter* p = die.m_generalParams.getPar("Get Die From");
    if (!p)
        return DIE_CARRIER_UNKNOWN_TYPE;
    const int index = p->getChoiceIndex();
    p->Forget();
    // An index outside 0 to DIE_CARRIER_NONE, such as -1, becomes the unknown type, for which
    // newCarrier makes nothing.
    return index >= 0 && index <= DIE_CARRIER_NONE ? index : DIE_CARRIER_UNKNOWN_TYPE;
}

// Makes an empty carrier of the class that belongs to the type. It is not yet bound to the
// database; bindAndAppend does that. Types without a class here give null, and the caller has to
// check for it.
DieCarrier* newCarrier(int32_t type, const PtString& name)
{
    switch (type) {
    case DIE_CARRIER_WAFFLE: return new WaffleCarrier(name);
    case DIE_CARRIER_WAFER: return new Wafer(name);
    case DIE_CARRIER_GEL_PACK: return new GelPackCarrier(name);
    case DIE_CARRIER_REEL_FEEDER: return new ReelFeederCarrier(name);
    case DIE_CARRIER_WORKHOLDER: return new WorkholderCarrier(name);
    default: return nullptr;
    }
}

// Copies through the constructor from (new name, source). The if constexpr lets a class without
// that constructor still compile, and its copy is then null. The cast also gives null when the
// object is not of the class its type value claims.
template <class T>
DieCarrier* copyAs(DieCarrier& source, const PtString& name)
{
    auto* typed = dynamic_cast<T*>(&source);
    if (!typed)
        return nullptr;
    if constexpr (std::is_constructible_v<T, const PtString&, const T&>)
        return new T(name, *typed);
    else
        return nullptr;
}

// A copy of the carrier of the same class under the new name; null when its class has no
// such copy.
DieCarrier* copyCarrier(DieCarrier& source, const PtString& name)
{
    switch (source.getType()) {
    case DIE_CARRIER_WAFFLE: return copyAs<WaffleCarrier>(source, name);
    case DIE_CARRIER_WAFER: return copyAs<Wafer>(source, name);
    case DIE_CARRIER_GEL_PACK: return copyAs<GelPackCarrier>(source, name);
    case DIE_CARRIER_REEL_FEEDER: return copyAs<ReelFeederCarrier>(source, name);
    case DIE_CARRIER_WORKHOLDER: return copyAs<WorkholderCarrier>(source, name);
    default: return nullptr;
    }
}

// Binds the new object and appends it to the set; false (object given back) on refusal.
template <class T, class Set>
bool bindAndAppend(Set& set, T* object)
{
    PtBase* db = engine::mainDatabase();
    if (!object)
        return false;
    // Until Assign succeeds the object is a plain heap object and is deleted directly; afterwards
    // it is released through its hold count.
    if (!db || object->Assign(db) != 0) {
        delete object;
        return false;
    }
    // This hold spans the append: when the set refuses the object, the Forget below lets go of it.
    // No hold is left for the caller, so one that hands the pointer on, such as createTip, takes
    // its own.
    object->Remember();
    const int appended = set.Append(object);
    object->Forget();
    return appended == 0;
}

// Deletes every dispense set of the die whose tip (paste) bears the name, and stores
// the die when one went.
template <class Member>
void deleteDispenseSetsNaming(Die& die, Member* DispenseSet::*member, const PtString& name)
{
    bool changed = false;
    // The index moves on only past a set that stays. After a drop the next set slides into the
    // same position: with A, B, C and both B and C matching, B is dropped at 1, C then stands at 1
    // and is dropped as well.
    for (uint32_t i = 0; i < die.m_dispenseSets.GetNum();) {
        DispenseSet* set = nullptr;
        if (die.m_dispenseSets.Get(set, i) != 0 || !set) {
            ++i;
            continue;
        }
        // The member pointer chooses between tip and paste, so deleteTip and deletePaste share
        // this loop. A dispense set without one is kept.
        Member* used = set->*member;
        if (!used || !(used->m_name == name)) {
            die.m_dispenseSets.Unget(set);
            ++i;
            continue;
        }
        die.m_dispenseSets.Seek(i);
        die.m_dispenseSets.Drop();  // its stored object goes with the die's store below
        // The set no longer contains this element, so the hold from Get is released on the object
        // itself and not through Unget.
        set->Forget();
        changed = true;
    }
    // One store covers all the drops of this die; a die that lost nothing is not written.
    if (changed && die.GetBase())
        die.Store(3);
}

// Clears the named parameter of every application whose value is the name.
void clearApplicationsNaming(ApplicationList* list, const char* parameter, const PtString& name)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->m_items.GetNum(); ++i) {
        Application* app = nullptr;
        if (list->m_items.Get(app, i) != 0 || !app)
            continue;
        // The application itself stays; just the parameter's value is emptied, and the parameter
        // is stored by itself if it is bound to a database.
        if (Parameter* p = app->m_params.getPar(parameter)) {
            if (p->getValString() == name) {
                p->setValString(PtString());
                if (p->GetBase())
                    p->Store(3);
            }
            p->Forget();
        }
        list->m_items.Unget(app);
    }
}

}  // namespace

DieCarrier* engine::bonderset::copyDieCarrier(DieCarrier& source, const PtString& name)
{
    return copyCarrier(source, name);
}

// ---- Die carriers

int32_t Bonder::getDieCarrierNumber()
{
    return m_dieCarrierList ? static_cast<int32_t>(m_dieCarrierList->m_items.GetNum()) : 0;
}

// Reads each carrier to learn its type and releases it at once. A carrier that cannot be read is
// not counted, so the counts by type can add up to less than getDieCarrierNumber.
int32_t Bonder::getDieCarrierNumberOfType(int32_t type)
{
    int32_t count = 0;
    if (!m_dieCarrierList)
        return 0;
    DieCarrierSet& set = m_dieCarrierList->m_items;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        DieCarrier* c = nullptr;
        if (set.Get(c, i) != 0 || !c)
            continue;
        count += c->getType() == type ? 1 : 0;
        set.Unget(c);
    }
    return count;
}

DieCarrier* Bonder::getDieCarrierByIndex(int32_t index)
{
    if (!m_dieCarrierList || index < 0 || static_cast<uint32_t>(index) >= m_dieCarrierList->m_items.GetNum())
        return nullptr;
    DieCarrier* c = nullptr;
    return m_dieCarrierList->m_items.Get(c, static_cast<uint32_t>(index)) == 0 ? c : nullptr;
}

// Counts through the carriers of the type in set order and returns the chosen one held. For wafer,
// waffle, wafer with the wafer type and index 1, the first wafer lowers index to 0, the waffle is
// skipped and the third carrier is returned.
DieCarrier* Bonder::getDieCarrierByIndexOfType(int32_t type, int32_t index)
{
    if (!m_dieCarrierList || index < 0)
        return nullptr;
    DieCarrierSet& set = m_dieCarrierList->m_items;
    DieCarrier* latest = nullptr;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        DieCarrier* c = nullptr;
        if (set.Get(c, i) != 0 || !c)
            continue;
        if (c->getType() != type) {
            set.Unget(c);
            continue;
        }
        // One match at a time is held: the previous one is released before the next takes its
        // place. When index goes past the last match, that last match is what remains and is
        // returned.
        if (latest)
            latest->Forget();
        latest = c;
        if (index-- == 0)
            break;
    }
    return latest;
}

// Searches by name alone, whatever type the die of that name selects, unlike getDieCarrierByName.
// Replacing a carrier depends on this, since it must find the one of the former type. The result
// is held and the caller releases it.
DieCarrier* Bonder::findDieCarrierByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return m_dieCarrierList ? firstNamed(m_dieCarrierList->m_items, name) : nullptr;
}

// Returns false and leaves type untouched when there is no such die. True means that the die was
// found; type may still be the unknown type.
bool Bonder::getDieCarrierTypeOfDie(const PtString& name, int32_t& type)
{
    Die* die = nullptr;
    {
        std::lock_guard guard(m_setsLock);
        die = m_dieList ? firstNamed(m_dieList->m_items, name) : nullptr;
    }
    if (!die)
        return false;
    // The lock covers the search alone; from here the hold on the die keeps it in memory.
    type = carrierTypeOf(*die);
    die->Forget();
    return true;
}

// A die and its carrier share one name, so the name finds both. A carrier of the type the die
// selects is left as it is and counts as success; one of another type is replaced. If the die was
// switched from waffle to wafer, the waffle carrier goes and a Wafer is added.
bool Bonder::addNewDieCarrier(const PtString& name)
{
    int32_t type = DIE_CARRIER_UNKNOWN_TYPE;
    if (!getDieCarrierTypeOfDie(name, type))
        return false;
    if (DieCarrier* existing = findDieCarrierByName(name)) {
        const bool same = existing->getType() == type;
        existing->Forget();
        if (same)
            return true;
        removeDieCarrier(name);
    }
    DieCarrier* carrier = newCarrier(type, name);
    // Deleting null does nothing, so one line serves both a type without a class and a missing
    // list.
    if (!carrier || !m_dieCarrierList)
        return delete carrier, false;
    if (!bindAndAppend(m_dieCarrierList->m_items, carrier))
        return false;
    m_dieCarrierList->Store(3);
    return true;
}

// The store runs as a step of the removal, so its refusal comes back as a negative result. A name
// that no carrier bears still counts as success, as does a missing list.
bool Bonder::removeDieCarrier(const PtString& name)
{
    if (!m_dieCarrierList)
        return true;
    DieCarrierList* list = m_dieCarrierList;
    return removeFirstNamed(list->m_items, name, 1, [list] { return list->Store(3); }) >= 0;
}

// Gives the destination die a copy of the source's carrier. Both dice must select the same type,
// and a destination that already has a carrier of that type keeps it unchanged, with true
// returned.
bool Bonder::createDieCarrierFrom(const PtString& source, const PtString& destination)
{
    DieCarrier* from = getDieCarrierByName(source);
    if (!from)
        return false;
    from->Remember();  // kept while the destination's carrier is replaced
    // Serves as a scope guard: its deleter calls Forget, so the hold taken above is given back on
    // each return path below.
    std::unique_ptr<DieCarrier, void (*)(DieCarrier*)> held(from, [](DieCarrier* c) { c->Forget(); });
    int32_t type = DIE_CARRIER_UNKNOWN_TYPE;
    if (!getDieCarrierTypeOfDie(destination, type) || from->getType() != type)
        return false;
    if (DieCarrier* existing = findDieCarrierByName(destination)) {
        const bool same = existing->getType() == type;
        existing->Forget();
        if (same)
            return true;
        removeDieCarrier(destination);
    }
    DieCarrier* copy = copyCarrier(*from, destination);
    if (!copy || !m_dieCarrierList || !bindAndAppend(m_dieCarrierList->m_items, copy))
        return false;
    m_dieCarrierList->Store(3);
    return true;
}

// ---- Tips and pastes

Tip* Bonder::createTip(const PtString& name)
{
    // The lock spans the name check, the append and the store, so two callers cannot both find the
    // name free and add it.
    std::lock_guard guard(m_setsLock);
    if (Tip* existing = firstNamed(m_tips, name)) {
        existing->Forget();
        return nullptr;
    }
    auto* tip = new Tip(name);
    if (!bindAndAppend(m_tips, tip))
        return nullptr;
    // This hold is for the caller, who must release it; bindAndAppend has already given up its
    // own.
    tip->Remember();
    // A bonder not bound to a database keeps the new tip in memory without a store.
    if (GetBase())
        Store(1);
    return tip;
}

Tip* Bonder::getTipByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return firstNamed(m_tips, name);
}

// Removes the tip after everything that refers to it by name: first the dispense sets of each die,
// then the "Tip" parameter of the applications. In the reverse order they would for a time name a
// tip that is gone.
bool Bonder::deleteTip(Tip* tip)
{
    if (!tip)
        return false;
    // Taken before anything is removed, because all later steps work by name and do not touch the
    // tip pointer again.
    const PtString name = tip->getName();
    if (m_dieList)
        for (uint32_t i = 0; i < m_dieList->m_items.GetNum(); ++i) {
            Die* die = nullptr;
            if (m_dieList->m_items.Get(die, i) != 0 || !die)
                continue;
            deleteDispenseSetsNaming(*die, &DispenseSet::m_tip, name);
            m_dieList->m_items.Unget(die);
        }
    clearApplicationsNaming(m_applicationList, "Tip", name);
    // Without a database there is nothing to store, and the callback returns 0, which is Store's
    // success value. The result must be exactly 1 here, so a tip missing from the set gives false,
    // whereas removeDieCarrier accepts that case.
    return removeFirstNamed(m_tips, name, 1, [this] { return GetBase() ? Store(1) : 0; },
                            [this](PtObject* e) { releaseResident(e); }) == 1;
}

// Follows createTip: null means that the name is taken or the database refused, and a returned
// paste is held for the caller.
Paste* Bonder::createPaste(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    if (Paste* existing = firstNamed(m_pastes, name)) {
        existing->Forget();
        return nullptr;
    }
    auto* paste = new Paste(name);
    if (!bindAndAppend(m_pastes, paste))
        return nullptr;
    paste->Remember();
    if (GetBase())
        Store(1);
    return paste;
}

Paste* Bonder::getPasteByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return firstNamed(m_pastes, name);
}

// Takes the same steps in the same order as deleteTip, with the paste member and the "Paste"
// parameter.
bool Bonder::deletePaste(Paste* paste)
{
    if (!paste)
        return false;
    const PtString name = paste->getName();
    if (m_dieList)
        for (uint32_t i = 0; i < m_dieList->m_items.GetNum(); ++i) {
            Die* die = nullptr;
            if (m_dieList->m_items.Get(die, i) != 0 || !die)
                continue;
            deleteDispenseSetsNaming(*die, &DispenseSet::m_paste, name);
            m_dieList->m_items.Unget(die);
        }
    clearApplicationsNaming(m_applicationList, "Paste", name);
    return removeFirstNamed(m_pastes, name, 1, [this] { return GetBase() ? Store(1) : 0; },
                            [this](PtObject* e) { releaseResident(e); }) == 1;
}

// ---- Tools

ToolSet* Bonder::getTools(int32_t type, bool& owned)
{
    // The bonder's own set is handed out here, so owned is false and the caller must not delete
    // it. In the other case the caller gets a new set and has to delete it.
    if (type == TOOL_TYPE_ALL) {
        owned = false;
        return &m_tools;
    }
    // Read once before the loop, and just for TOOL_TYPE_ANY; a request for a specific type
    // compares types directly, whatever the parameter says.
    const bool ultrasonic = type == TOOL_TYPE_ANY && getUltrasonicEnabled();
    auto selected = std::make_unique<ToolSet>(GetBase());
    std::lock_guard guard(m_setsLock);
    for (uint32_t i = 0; i < m_tools.GetNum(); ++i) {
        Tool* tool = nullptr;
        if (m_tools.Get(tool, i) != 0 || !tool)
            continue;
        const int32_t t = tool->getType();
        // TOOL_TYPE_ANY means the tools that can be used, not the whole table: the empty tool is
        // left out. With the table of rebuildTools that is 24 pickup tools and 4 stampers, 28 in
        // all, or 29 when ultrasonic is enabled.
        const bool match = type == TOOL_TYPE_ANY
                               ? t == TOOL_TYPE_STAMPER || t == TOOL_TYPE_PICKUP || (ultrasonic && t == TOOL_TYPE_ULTRASONIC)
                               : t == type;
        if (match)
            selected->Append(tool);
        m_tools.Unget(tool);
    }
    owned = true;
    return selected.release();
}

// Name and type must both match, so the same name may occur under two types. It takes no lock
// itself; ensureTool and rebuildTools call it with m_setsLock already held.
bool Bonder::findTool(const PtString& name, int32_t type)
{
    for (uint32_t i = 0; i < m_tools.GetNum(); ++i) {
        Tool* tool = nullptr;
        if (m_tools.Get(tool, i) != 0 || !tool)
            continue;
        const bool match = tool->m_name == name && tool->m_type == type;
        m_tools.Unget(tool);
        if (match)
            return true;
    }
    return false;
}

// Stores the bonder for each tool it adds, whereas rebuildTools adds its whole table before one
// store.
void Bonder::ensureTool(const PtString& name, int32_t type)
{
    std::lock_guard guard(m_setsLock);
    if (findTool(name, type))
        return;
    if (bindAndAppend(m_tools, new Tool(name, type)) && GetBase())
        Store(1);
}

// Every start-up empties the tool set and builds it again from the table; the bonder is
// stored once for the whole table, and the old tools are deleted in that transaction.
void Bonder::rebuildTools()
{
    std::lock_guard guard(m_setsLock);
    std::vector<Tool*> removed;
    // Works on position 0 throughout, since each drop brings the next tool to the front.
    while (m_tools.GetNum() > 0) {
        Tool* tool = nullptr;
        if (m_tools.Get(tool, 0) != 0 || !tool)
            tool = nullptr;  // one that cannot be read goes by its identity
        // If a drop fails, the loop ends and the remaining tools stay in the set. The findTool
        // check in add then keeps the table from adding them a second time.
        if (m_tools.Seek(0) != 0 || m_tools.Drop() != 0) {
            if (tool)
                tool->Forget();
            break;
        }
        if (tool)
            removed.push_back(tool);
    }
    // The holds from Get were kept until the set was emptied; each is given back here after the
    // bonder has released the tool.
    for (Tool* tool : removed) {
        releaseResident(tool);
        tool->Forget();
    }
    auto add = [this](const std::string& name, int32_t type) {
        if (!findTool(PtString(name), type))
            bindAndAppend(m_tools, new Tool(PtString(name), type));
    };
    add("Empty Tool", TOOL_TYPE_EMPTY);
    // Names run from "Tool 1" to "Tool 24". With the empty tool, four stampers and the ultrasonic
    // tool the table has 30 entries.
    for (int i = 1; i <= 24; ++i)
        add("Tool " + std::to_string(i), TOOL_TYPE_PICKUP);
    for (int i = 1; i <= 4; ++i)
        add("Stamper " + std::to_string(i), TOOL_TYPE_STAMPER);
    add("Ultrasonic", TOOL_TYPE_ULTRASONIC);
    if (GetBase())
        Store(1);
}

// ---- Reel-feeder devices

namespace {

// A feeder is identified by name and number together. The match is returned still held, so each
// caller either releases it or passes the hold on; the others are released as the search goes by.
ReelFeederDevice* findFeeder(ReelFeederDeviceSet& set, const PtString& name, int32_t number)
{
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        ReelFeederDevice* device = nullptr;
        if (set.Get(device, i) != 0 || !device)
            continue;
        if (device->m_feederName == name && device->m_deviceNumber == number)
            return device;
        set.Unget(device);
    }
    return nullptr;
}

ReelFeederDevice* newFeeder(const PtString& name, int32_t number)
{
    return engine::newReelFeederDevice(name, number);
}

}  // namespace

// An existing feeder is initialised again (its outputs rebound); a new one is made bound.
bool Bonder::addReelFeederDevice(const PtString& name, int32_t number)
{
    // True means that a new device was appended and the bonder needs a store. False covers both an
    // existing device and a refusal, neither of which leaves anything to store.
    std::lock_guard guard(m_setsLock);
    if (ReelFeederDevice* existing = findFeeder(m_reelFeeders, name, number)) {
        existing->init();
        existing->Forget();
        return false;
    }
    ReelFeederDevice* device = newFeeder(name, number);
    if (!bindAndAppend(m_reelFeeders, device))
        return false;
    device->init();  // bound and appended first; the start stores the bonder once for all
    return true;
}

void Bonder::ensureReelFeederDevice(const PtString& name, int32_t number)
{
    if (addReelFeederDevice(name, number) && GetBase())
        Store(1);
}

// Stores at once and returns the new device held for the caller. A device that already exists
// gives null and is not initialised again, unlike in addReelFeederDevice.
ReelFeederDevice* Bonder::createReelFeederDevice(const PtString& name, int32_t number)
{
    std::lock_guard guard(m_setsLock);
    if (ReelFeederDevice* existing = findFeeder(m_reelFeeders, name, number)) {
        existing->Forget();
        return nullptr;
    }
    ReelFeederDevice* device = newFeeder(name, number);
    if (!bindAndAppend(m_reelFeeders, device))
        return nullptr;
    device->Remember();
    if (GetBase())
        Store(1);
    return device;
}

// Compares the name alone. If two devices share a name under different numbers, the first in set
// order is returned, held for the caller.
ReelFeederDevice* Bonder::getReelFeederDevice(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    for (uint32_t i = 0; i < m_reelFeeders.GetNum(); ++i) {
        ReelFeederDevice* device = nullptr;
        if (m_reelFeeders.Get(device, i) != 0 || !device)
            continue;
        if (device->m_feederName == name)
            return device;
        m_reelFeeders.Unget(device);
    }
    return nullptr;
}

// ---- Users

bool Bonder::addUser(const PtString& name, const PtString& password, int32_t category)
{
    // Both ends of the category range are allowed.
    if (name.empty() || password.empty() || category < USER_MIN || category > USER_MAX)
        return false;
    // The callback may capture by reference because appendUser calls it before returning, and it
    // does so once the name has proved free.
    return appendUser(name, [&] { return new User(name, password, category); });
}

bool Bonder::addBuiltInUser(const PtString& name, int32_t category)
{
    return appendUser(name, [&] { return User::newBuiltIn(name, category); });
}

// The common path for both kinds of user: the name check, the append and the store happen under
// one lock, and make is not called when the name is taken. A null from make is refused by
// bindAndAppend.
bool Bonder::appendUser(const PtString& name, const std::function<User*()>& make)
{
    std::lock_guard guard(m_setsLock);
    if (User* existing = firstNamed(m_users, name)) {
        existing->Forget();
        return false;
    }
    if (!bindAndAppend(m_users, make()))
        return false;
    if (GetBase())
        Store(1);
    return true;
}

// The user's record goes with the bonder's store that writes the user set without it.
bool Bonder::removeUser(const PtString& name)
{
    if (name.empty() || name == kBuiltInUser)
        return false;
    // A name that no user bears also returns true; false here means that the removal or its store
    // failed.
    return removeFirstNamed(m_users, name, 1, [this] { return GetBase() ? Store(1) : 0; },
                            [this](PtObject* e) { releaseResident(e); }) >= 0;
}

PtString Bonder::getUserCategory(int32_t value)
{
    // Valid values are 0 to 6; for instance 2 gives "Maintenance Engineer", while -1 and 7 give a
    // default PtString.
    if (value < 0 || value >= static_cast<int32_t>(kCategoryNames.size()))
        return PtString();
    return PtString(kCategoryNames[static_cast<size_t>(value)]);
}

// The reverse of getUserCategory: "Operator Plus" gives 5, and a name not in the table gives -1.
int32_t Bonder::getUserCategoryIndex(const PtString& name)
{
    for (size_t i = 0; i < kCategoryNames.size(); ++i)
        if (name == kCategoryNames[i])
            return static_cast<int32_t>(i);
    return -1;
}
