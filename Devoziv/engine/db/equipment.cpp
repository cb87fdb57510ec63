/*
 * Implements the persistent root object: its schema registration, its 0/1 options kept as named
 * parameters, its flags, and the teardown of its members. Option setters change memory only, while
 * flag puts and option rebuilds go on to Store. Once destroy has set m_destroyed, Store refuses
 * and changeParlist does nothing, so the cleared references cannot reach the database.
 */
#include "engine/db/equipment.h"

#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/handling_devices.h"
#include "engine/db/equipment_session.h"
#include "win/notify.h"

#include <mutex>
#include <utility>

// The chain follows the stored order of the fields in the header. m_liveVideoWin and m_destroyed
// are not registered, so they are never persisted.
PT_REGISTER_CLASS(Equipment, PtObject, 184, 15)
    .Extent()
    .QueryOffset(4)
    .Ref(&Equipment::m_lldObjFactory, Equipment::kLLDObjFactoryClassNo)
    .Ref(&Equipment::m_bonder, Equipment::kBonderClassNo)
    .Ref(&Equipment::m_appController, Equipment::kAppControllerClassNo)
    .Ref(&Equipment::m_dlc, Equipment::kDLCClassNo)
    .Ref(&Equipment::m_ulc, Equipment::kULCClassNo)
    .Ref(&Equipment::m_mts, Equipment::kMTSClassNo)
    .Ref(&Equipment::m_wch, Equipment::kWCHClassNo)
    .Ref(&Equipment::m_log, Equipment::kLogClassNo)
    .Flag(&Equipment::m_visionEnabled)
    .Flag(&Equipment::m_needStopAfterAlign)
    .Flag(&Equipment::m_flag10)
    .Embedded(&Equipment::m_options)
    .Flag(&Equipment::m_multisysEnabled)
    .Flag(&Equipment::m_scEnabled)
    .Flag(&Equipment::m_silverSinteringEnabled)
    .Flag(&Equipment::m_preciserEnabled);

// Passing null takes no new hold and only gives back the one on the current window.
Equipment::~Equipment() { holdLiveVideoWin(nullptr); }

void Equipment::Activate()
{
    PtObject::Activate();
    holdLiveVideoWin(nullptr);
}

int Equipment::Store(int mode, odb::PtLockArg lock, odb::PtWatchArg watch)
{
    if (m_destroyed) {
        OutputDebugStringA("Equipment::Store refused: the members were released by destroy");
        return odb::PT_ERR_NOT_OPEN;
    }
    return PtObject::Store(mode, lock, watch);
}

Bonder* Equipment::getBonder() const
{
    // The class number is checked before the static_cast, because m_bonder is typed only as the
    // common base.
    if (!m_bonder || !odb::Registry::instance().isA(m_bonder->GetClassIdentifier().GetClassNumber(), kBonderClassNo))
        return nullptr;
    return static_cast<Bonder*>(m_bonder);
}

void Equipment::holdLiveVideoWin(LiveVideoWin* window)
{
    // The new hold is taken before the old one is dropped. If the same window is passed again with
    // a single hold, its count goes 1, 2, 1 instead of reaching 0 in between.
    if (window)
        window->Remember();
    LiveVideoWin* old = m_liveVideoWin;
    m_liveVideoWin = window;
    if (old)
        old->Forget();
}

namespace {

struct OptionDefault {
    const char* name;
    int32_t value;
};

constexpr OptionDefault kOptionDefaults[] = {
    {Equipment::kDispenserMachine, 0},
    {Equipment::kULCExists, 1},
    {Equipment::kTRSExists, 1},
    {Equipment::kPelsiraMachine, 1},
};

}  // namespace

int Equipment::buildParameters()
{
    int added = 0;
    for (const OptionDefault& option : kOptionDefaults) {
        // Skipping existing names makes repeated calls harmless: with three of the four options
        // present, one is added, the root is stored once and 1 is returned; the next call returns
        // 0 and stores nothing.
        if (m_options.exists(option.name))
            continue;
        auto* p = new Parameter(option.name, PT_LONG, PAR_NO_UNIT);
        p->setLongVal(option.value);
        m_options.add(p, 1);
        ++added;
    }
    if (added)
        Store(3);
    return added;
}

void Equipment::changeParlist()
{
    if (m_destroyed)
        return;  // the reset would delete stored options that the root can no longer replace
    // The conveyor and cassette handler renew their parameters, the cameras store theirs.
    for (sysObj* member : {m_mts, m_wch, m_ulc, m_dlc})
        if (member)
            member->optionsChanged();
    m_options.deleteAll();
    buildParameters();
    Store(3);
}

int Equipment::optionValue(const char* name)
{
    // Any nonzero value reads as 1, so a stored 5 gives 1.
    return m_options.intValue(name) != 0 ? 1 : 0;
}

void Equipment::setOption(const char* name, int value)
{
    // An unknown name is ignored without an error. The Forget below balances the hold that comes
    // with the pointer from getPar.
    Parameter* p = m_options.getPar(name);
    if (!p)
        return;
    p->setLongVal(value);
    p->Forget();
}

int Equipment::isDispenserMachine() { return optionValue(kDispenserMachine); }
int Equipment::isULCExists() { return optionValue(kULCExists); }
int Equipment::isTRSExists() { return optionValue(kTRSExists); }
int Equipment::isPelsiraMachine() { return optionValue(kPelsiraMachine); }
void Equipment::setDispenserMachine(int value) { setOption(kDispenserMachine, value); }
void Equipment::setULCExists(int value) { setOption(kULCExists, value); }
void Equipment::setTRSExists(int value) { setOption(kTRSExists, value); }
void Equipment::setPelsiraMachine(int value) { setOption(kPelsiraMachine, value); }

int Equipment::putFlag(int32_t& flag, int value)
{
    // The value is kept as given, not reduced to 0 or 1. After destroy the flag still changes in
    // memory, but the caller gets Store's error status.
    flag = value;
    MarkModified();
    return Store(3);
}

namespace {

// Clears the reference first, then drops every hold on the object, so it is deleted.
template <class T>
void releaseFromMemory(T*& member)
{
    PtObject* object = std::exchange(member, nullptr);
    if (!object)
        return;
    // This drops holds owned by others too: with three holds, Forget returns 2, 1, then 0 and the
    // loop ends. Whoever else kept a pointer must clear it beforehand, as
    // EquipmentSession::destroy does with m_log.
    while (object->Forget() > 0) {
    }
}

}  // namespace

int Equipment::destroy()
{
    // Set before any reference is cleared, so a Store arriving during the teardown is already
    // refused.
    m_destroyed = true;
    sysObj* bonder = nullptr;
    {
        // Device threads still running read the bonder under this lock: once the pointer
        // is cleared none of them uses the bonder any more.
        std::unique_lock guard(engine::rootmembers::bonderLock());
        bonder = std::exchange(m_bonder, nullptr);
    }
    // Runs after the lock is released, so threads waiting for it are not held up by the bonder's
    // teardown. A second destroy finds only null members and returns 1 again.
    releaseFromMemory(bonder);
    releaseFromMemory(m_appController);
    releaseFromMemory(m_dlc);
    releaseFromMemory(m_ulc);
    releaseFromMemory(m_mts);
    releaseFromMemory(m_wch);
    holdLiveVideoWin(nullptr);
    releaseFromMemory(m_lldObjFactory);
    releaseFromMemory(m_log);
    return 1;
}
