/*
 * Keeps a set of parameters that can be looked up by name, copied by cloning and stored together
 * with the list. Each successful Get takes a hold, which either goes to the caller or is given
 * back before the method moves on. Parameters handed out by Item or getPar get a further hold in
 * m_kept, so edits to them stay in memory until they are removed or the list goes.
 */
#include "engine/db/par_list.h"
#include "engine/db/restore_database.h"

#include <algorithm>

PT_REGISTER_CLASS(ParList, PtObject, 108, 0)
    .Set(&ParList::m_params);

ParList::ParList(const ParList& other) : PtObject(other)
{
    ParList& source = const_cast<ParList&>(other);  // fetching elements takes holds
    for (uint32_t i = 0; i < source.Count(); ++i) {
        Parameter* p = nullptr;
        if (source.m_params.Get(p, i) != 0)
            continue;
        addClone(*p, copyDestination(source.GetBase()));
        source.m_params.Unget(p);
    }
}

ParList::~ParList()
{
    for (Parameter* p : m_kept)
        p->Forget();
}

ParList& ParList::operator=(const ParList& other) { return assign(other); }

void ParList::keep(Parameter* p)
{
    std::lock_guard guard(m_keptLock);
    for (Parameter* kept : m_kept)
        if (kept == p)
            return;
    p->Remember();
    m_kept.push_back(p);
}

void ParList::release(Parameter* p)
{
    {
        std::lock_guard guard(m_keptLock);
        auto it = std::find(m_kept.begin(), m_kept.end(), p);
        if (it == m_kept.end())
            return;
        m_kept.erase(it);
    }
    // Given back after the lock is released, so nothing that Forget sets off runs under
    // m_keptLock.
    p->Forget();
}

ParList& ParList::assign(const ParList& other)
{
    if (&other == this)
        return *this;  // deleting first would lose the parameters being copied
    deleteAll();
    ParList& source = const_cast<ParList&>(other);
    for (uint32_t i = 0; i < source.Count(); ++i) {
        Parameter* p = nullptr;
        if (source.m_params.Get(p, i) != 0)
            continue;
        // The list's own database comes first; copyDestination decides only while the list is in
        // none.
        addClone(*p, GetBase() ? GetBase() : copyDestination(source.GetBase()));
        source.m_params.Unget(p);
    }
    return *this;
}

void ParList::addClone(const Parameter& source, PtBase* base)
{
    Parameter* clone = source.clone();
    // Without a database the clone stays unassigned until Store finds that the list has one.
    if (base)
        clone->Assign(base);
    m_params.Append(clone);
}

int ParList::Store(int mode, odb::PtLockArg lock, odb::PtWatchArg watch)
{
    int rc = 0;
    for (uint32_t i = 0; i < m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (m_params.Get(p, i) != 0)
            continue;
        if (!p->GetBase() && GetBase())
            p->Assign(GetBase());
        // Depth 3 writes every parameter in the list's own transaction, so a failure leaves
        // all of them unsaved together; a shallower store would skip stored elements.
        if (mode < 3) {
            // The first failure is remembered, but the remaining parameters are still stored.
            if (int r = p->Store(mode, lock, watch); r != 0 && rc == 0)
                rc = r;
        }
        m_params.Unget(p);
    }
    int own = PtObject::Store(mode, lock, watch);
    // The list's own error wins: own 3 with rc 5 returns 3, own 0 with rc 5 returns 5.
    return own != 0 ? own : rc;
}

Parameter* ParList::Item(uint32_t index)
{
    Parameter* p = nullptr;
    if (m_params.Get(p, index) != 0)
        return nullptr;
    keep(p);
    return p;  // the Get's hold is the caller's
}

double ParList::doubleValue(const PtString& name, double fallback)
{
    Parameter* p = getPar(name);
    if (!p)
        return fallback;
    double value = fallback;
    // Set again because a failed read may already have written to value.
    if (!p->getDoubleVal(value))
        value = fallback;
    p->Forget();
    return value;
}

int32_t ParList::intValue(const PtString& name, int32_t fallback)
{
    Parameter* p = getPar(name);
    if (!p)
        return fallback;
    int32_t value = fallback;
    if (!p->getLongVal(value) && !p->getIntVal(value))
        value = fallback;
    p->Forget();
    return value;
}

int ParList::exists(const PtString& name)
{
    ParameterQuery query(GetBase());
    query.Put(&Parameter::m_name, name);
    ParameterSet result(GetBase());
    return m_params.Query(query, result) == 0 && result.GetNum() > 0 ? 1 : 0;
}

Parameter* ParList::getPar(const PtString& name)
{
    ParameterQuery query(GetBase());
    query.Put(&Parameter::m_name, name);
    ParameterSet result(GetBase());
    Parameter* p = nullptr;
    // With duplicate names the first element of the result is taken; no match gives null.
    if (m_params.Query(query, result) != 0 || result.Get(p, 0) != 0)
        return nullptr;
    keep(p);
    return p;  // the Get's hold is the caller's
}

int ParList::add(Parameter* parameter, int assign)
{
    if (!parameter)
        return 0;
    // A parameter that already has a database keeps it, even when assign is set.
    if (assign && GetBase() && !parameter->GetBase())
        parameter->Assign(GetBase());
    m_params.Append(parameter);
    return 1;
}

// The parameter's stored object goes with the list's next store.
void ParList::dropCurrent(Parameter* p)
{
    // Drop acts on the set's current position, so the caller must have just fetched p. Two holds
    // then go: the one in m_kept, if there is one, and the one from that Get.
    m_params.Drop();
    release(p);
    p->Forget();
}

void ParList::deleteAll()
{
    // Index 0 is fetched each time because the elements behind a dropped one move down.
    while (m_params.GetNum() > 0) {
        Parameter* p = nullptr;
        if (m_params.Get(p, 0) != 0) {
            // An element that cannot be read is still taken out of the list.
            if (m_params.Seek(0) != 0 || m_params.Drop() != 0)
                break;
            continue;
        }
        dropCurrent(p);
    }
}

void ParList::removePar(const PtString& name)
{
    for (uint32_t i = 0; i < m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (m_params.Get(p, i) != 0)
            continue;
        if (p->getName() == name) {
            dropCurrent(p);  // the Get left the set's current position at i
            return;
        }
        m_params.Unget(p);
    }
}

bool ParList::IsChanged()
{
    for (uint32_t i = 0; i < m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (m_params.Get(p, i) != 0)
            continue;
        bool changed = p->isChanged();
        // The flag is read before this, as p may leave memory once its hold is given back.
        m_params.Unget(p);
        if (changed)
            return true;
    }
    return false;
}
