// The bonder's lookups by name over its collections of dice, trays and die carriers, and
// the way to the running session's bonder.

#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/event_handle.h"

namespace {

// The first element of the set whose site name is name, held for the caller, or null. Runs
// under the database's own lock only: a load that activates the bonder takes the bonder's
// lock under the database's, so holding the bonder's lock across a query would take the
// two in the other order.
template <class T, class Set>
T* firstByName(Set& set, const PtString& name)
{
    PtQueryOf<T> query(set.GetBase());
    if (query.Put(&Site::m_name, name) != 0)
        return nullptr;
    Set found(set.GetBase());
    T* hit = nullptr;
    if (set.Query(query, found) != 0 || found.GetNum() == 0 || found.Get(hit, 0) != 0)
        return nullptr;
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

namespace {

// The lookup over the collection that member names: the collection is read and what was
// found is kept under the bonder's lock (a set read from the database does not hold its
// elements, so the bonder keeps them for its callers); the query itself runs outside it.
template <class T, class List>
T* lookUp(CRITICAL_SECTION& lock, List* const& member, engine::KeptElements& kept, const PtString& name)
{
    List* list = nullptr;
    {
        engine::CritSecLock guard(lock);
        list = member;
        if (list)
            list->Remember();  // stays while the query runs
    }
    if (!list)
        return nullptr;
    T* hit = firstByName<T>(list->m_items, name);
    list->Forget();
    if (hit) {
        engine::CritSecLock guard(lock);
        kept.keep(hit);  // takes over the query's hold
    }
    return hit;
}

}  // namespace

Die* Bonder::getDieByName(const PtString& name) { return lookUp<Die>(lock(), m_dieList, m_found, name); }

Tray* Bonder::getTrayByName(const PtString& name) { return lookUp<Tray>(lock(), m_trayList, m_found, name); }

DieCarrier* Bonder::getDieCarrierByName(const PtString& name)
{
    Die* die = getDieByName(name);
    if (!die)
        return nullptr;
    DieCarrier* carrier = lookUp<DieCarrier>(lock(), m_dieCarrierList, m_found, name);
    return carrier && carrier->getType() == carrierTypeOf(*die) ? carrier : nullptr;
}

Bonder* engine::runningBonder()
{
    Equipment* root = engine::equipmentRoot();
    return root ? dynamic_cast<Bonder*>(root->m_bonder) : nullptr;
}
