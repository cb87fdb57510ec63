// The bonder's lookups by name over its collections of dice, trays and die carriers, and
// the way to the running session's bonder.

#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/event_handle.h"

namespace {

// The first element of the set whose site name is name, or null. The query's hold goes to
// kept: a set read from the database does not hold its elements, so without it the
// element could leave memory under the caller.
template <class T, class Set>
T* firstByName(Set& set, const PtString& name, engine::KeptElements& kept)
{
    PtQueryOf<T> query(set.GetBase());
    if (query.Put(&Site::m_name, name) != 0)
        return nullptr;
    Set found(set.GetBase());
    T* hit = nullptr;
    if (set.Query(query, found) != 0 || found.GetNum() == 0 || found.Get(hit, 0) != 0)
        return nullptr;
    kept.keep(hit);
    return hit;
}

// The carrier type that the die's "Get Die From" selects; unknown when its value is none
// of the choices.
DIE_CARRIERS_TYPE carrierTypeOf(Die& die)
{
    Parameter* p = die.m_generalParams.getPar(PtString("Get Die From"));
    if (!p)
        return DIE_CARRIER_UNKNOWN_TYPE;
    const int index = p->getChoiceIndex();
    p->Forget();
    return index >= 0 && index <= DIE_CARRIER_NONE ? static_cast<DIE_CARRIERS_TYPE>(index) : DIE_CARRIER_UNKNOWN_TYPE;
}

}  // namespace

Die* Bonder::getDieByName(const PtString& name)
{
    engine::CritSecLock guard(lock());
    return m_dieList ? firstByName<Die>(m_dieList->m_items, name, m_found) : nullptr;
}

Tray* Bonder::getTrayByName(const PtString& name)
{
    engine::CritSecLock guard(lock());
    return m_trayList ? firstByName<Tray>(m_trayList->m_items, name, m_found) : nullptr;
}

DieCarrier* Bonder::getDieCarrierByName(const PtString& name)
{
    engine::CritSecLock guard(lock());
    Die* die = getDieByName(name);
    if (!die || !m_dieCarrierList)
        return nullptr;
    DieCarrier* carrier = firstByName<DieCarrier>(m_dieCarrierList->m_items, name, m_found);
    return carrier && carrier->getType() == carrierTypeOf(*die) ? carrier : nullptr;
}

Bonder* engine::runningBonder()
{
    Equipment* root = engine::equipmentRoot();
    return root ? dynamic_cast<Bonder*>(root->m_bonder) : nullptr;
}
