// The bonder's recipe collections: dice, single cells, multi cells, trays and
// applications. Counting, fetching by index, adding, copying and removing (the sites that
// name a removed element go first).

#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/model/bonder_sets.h"

#include <mutex>
#include <type_traits>

using namespace engine::bonderset;

namespace {

template <class ListObject>
int32_t countOf(ListObject* list)
{
    return list ? static_cast<int32_t>(list->m_items.GetNum()) : 0;
}

template <class T, class ListObject>
T* atIndex(ListObject* list, int32_t index)
{
    if (!list || index < 0 || static_cast<uint32_t>(index) >= list->m_items.GetNum())
        return nullptr;
    T* out = nullptr;
    if (list->m_items.Get(out, static_cast<uint32_t>(index)) != 0)
        return nullptr;
    return out;
}

// Binds the new element, appends it and stores the collection object; 1, or 0 (the
// element given back) when the database refused.
template <class T, class ListObject>
int appendNew(ListObject* list, T* element)
{
    PtBase* db = engine::mainDatabase();
    if (!list || !db || element->Assign(db) != 0) {
        delete element;
        return 0;
    }
    element->Remember();
    const int appended = list->m_items.Append(element);
    element->Forget();
    if (appended != 0)
        return 0;
    return list->Store(3) == 0 ? 1 : 0;  // a refused store is no addition that lasts
}

// A new element of that name, built with its parameters by the class's named constructor.
template <class T>
T* named(const PtString& name)
{
    return new T(name);
}

// A copy under the new name, through the element class's copy constructor from
// (new name, source); 0 for a class that has none.
template <class T, class ListObject>
int appendCopy(ListObject* list, T* source, const PtString& name)
{
    if (!source)
        return 0;
    int result = 0;
    if constexpr (std::is_constructible_v<T, const PtString&, const T&>)
        result = appendNew(list, new T(name, *source));
    source->Forget();
    return result;
}

// Purges the sites of that name from one site list of every element of the collection.
template <class T, class ListObject>
void purgeSites(ListObject* list, SiteParams T::*sites, const PtString& name)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->m_items.GetNum(); ++i) {
        T* element = nullptr;
        if (list->m_items.Get(element, i) != 0 || !element)
            continue;
        (element->*sites).purgeByName(name);
        list->m_items.Unget(element);
    }
}

template <class ListObject>
void storeList(ListObject* list)
{
    if (list)
        list->Store(3);
}

// Takes the element of that name out of the collection; the collection's store deletes it
// in the same transaction. 1 when removed or when none had the name; 0 when the store was
// refused (the collection is as it was) or an element could not be read.
template <class ListObject>
int removeFromList(ListObject* list, const PtString& name, int depth)
{
    if (!list)
        return 1;
    return removeFirstNamed(list->m_items, name, depth, [list] { return list->Store(3); }) < 0 ? 0 : 1;
}

}  // namespace

int32_t Bonder::getDieNumber() { return countOf(m_dieList); }
int32_t Bonder::getSCNumber() { return countOf(m_scList); }
int32_t Bonder::getMCNumber() { return countOf(m_mcList); }
int32_t Bonder::getTrayNumber() { return countOf(m_trayList); }
int32_t Bonder::getApplicationsNumber() { return countOf(m_applicationList); }

Die* Bonder::getDieByIndex(int32_t index) { return atIndex<Die>(m_dieList, index); }
SC* Bonder::getSingleCellByIndex(int32_t index) { return atIndex<SC>(m_scList, index); }
MC* Bonder::getMultiCellByIndex(int32_t index) { return atIndex<MC>(m_mcList, index); }
Tray* Bonder::getTrayByIndex(int32_t index) { return atIndex<Tray>(m_trayList, index); }
Application* Bonder::getApplicationByIndex(int32_t index) { return atIndex<Application>(m_applicationList, index); }

SC* Bonder::getSingleCellByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return m_scList ? firstNamed(m_scList->m_items, name) : nullptr;
}

MC* Bonder::getMultiCellByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return m_mcList ? firstNamed(m_mcList->m_items, name) : nullptr;
}

Application* Bonder::getApplicationByName(const PtString& name)
{
    std::lock_guard guard(m_setsLock);
    return m_applicationList ? firstNamed(m_applicationList->m_items, name) : nullptr;
}

int Bonder::addNewDie(const PtString& name) { return appendNew(m_dieList, named<Die>(name)); }
int Bonder::addNewSingleCell(const PtString& name) { return appendNew(m_scList, named<SC>(name)); }
int Bonder::addNewMultiCell(const PtString& name) { return appendNew(m_mcList, named<MC>(name)); }
int Bonder::addNewTray(const PtString& name) { return appendNew(m_trayList, named<Tray>(name)); }
int Bonder::addNewApplication(const PtString& name) { return appendNew(m_applicationList, named<Application>(name)); }

int Bonder::createDieFrom(const PtString& source, const PtString& name)
{
    Die* found = nullptr;
    {
        std::lock_guard guard(m_setsLock);
        found = m_dieList ? firstNamed(m_dieList->m_items, source) : nullptr;
    }
    return appendCopy(m_dieList, found, name);
}

int Bonder::createSingleCellFrom(const PtString& source, const PtString& name)
{
    return appendCopy(m_scList, getSingleCellByName(source), name);
}

int Bonder::createMultiCellFrom(const PtString& source, const PtString& name)
{
    return appendCopy(m_mcList, getMultiCellByName(source), name);
}

int Bonder::createTrayFrom(const PtString& source, const PtString& name)
{
    Tray* found = nullptr;
    {
        std::lock_guard guard(m_setsLock);
        found = m_trayList ? firstNamed(m_trayList->m_items, source) : nullptr;
    }
    return appendCopy(m_trayList, found, name);
}

int Bonder::createApplicationFrom(const PtString& source, const PtString& name)
{
    return appendCopy(m_applicationList, getApplicationByName(source), name);
}

int Bonder::removeDie(const PtString& name)
{
    purgeSites<SC>(m_scList, &SC::m_sites, name);
    purgeSites<Tray>(m_trayList, &Tray::m_sites, name);
    purgeSites<Application>(m_applicationList, &Application::m_sinterSites, name);
    if (!removeFromList(m_dieList, name, 1))
        return 0;
    storeList(m_trayList);
    storeList(m_scList);
    return 1;
}

int Bonder::removeSC(const PtString& name)
{
    purgeSites<MC>(m_mcList, &MC::m_sites, name);
    if (!removeFromList(m_scList, name, 3))
        return 0;
    storeList(m_mcList);
    return 1;
}

int Bonder::removeMC(const PtString& name)
{
    purgeSites<Application>(m_applicationList, &Application::m_bondSites, name);
    if (!removeFromList(m_mcList, name, 1))
        return 0;
    storeList(m_applicationList);
    return 1;
}

int Bonder::removeTray(const PtString& name)
{
    purgeSites<Application>(m_applicationList, &Application::m_puSites, name);
    if (!removeFromList(m_trayList, name, 1))
        return 0;
    storeList(m_applicationList);
    return 1;
}

int Bonder::removeApplication(const PtString& name)
{
    return removeFromList(m_applicationList, name, 1);
}
