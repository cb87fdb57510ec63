#pragma once
// Walks over the bonder's sets by element name, shared by its collection operations.

#include "engine/db/application.h"
#include "odb/schema.h"

#include <functional>

class DieCarrier;

namespace engine::bonderset {

// A new carrier of the source's class copied under the name (not in a database yet); null
// for a type outside the five carrier kinds.
DieCarrier* copyDieCarrier(DieCarrier& source, const PtString& name);

inline const PtString& nameOf(const Application& app) { return app.m_appName; }
template <class T>
const PtString& nameOf(const T& element)
{
    return element.m_name;
}

// The first element of that name, held for the caller, or null.
template <class Set>
typename Set::Element* firstNamed(Set& set, const PtString& name)
{
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        typename Set::Element* element = nullptr;
        if (set.Get(element, i) != 0 || !element)
            continue;
        if (nameOf(*element) == name)
            return element;
        set.Unget(element);
    }
    return nullptr;
}

// Takes the first element of that name out of the set; its stored object is deleted (with
// everything it holds for depth 3) by storeHolder(), the store of the object that holds the
// set, in the same transaction that writes the set without it. A store that the database
// refuses puts the element back where it was, so nothing changed and the removal can be
// tried again. storeHolder answers the store's status (0: written). removed sees the
// element once it is out for good. 1 when one was removed, 0 when none had the name, -1
// when an element could not be fetched (the walk ends there) or the store was refused.
template <class Set, class StoreHolder>
int removeFirstNamed(Set& set, const PtString& name, int depth, StoreHolder&& storeHolder,
                     const std::function<void(PtObject*)>& removed = {})
{
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        typename Set::Element* element = nullptr;
        if (set.Get(element, i) != 0 || !element)
            return -1;
        if (!(nameOf(*element) == name)) {
            set.Unget(element);
            continue;
        }
        if (set.Seek(i) != 0 || set.Drop(depth) != 0) {
            element->Forget();
            return -1;
        }
        if (storeHolder() != 0) {
            if (i < set.GetNum() && set.Seek(i) == 0)
                set.Insert(element);
            else
                set.Append(element);
            element->Forget();
            return -1;
        }
        if (removed)
            removed(element);
        element->Forget();
        return 1;
    }
    return 0;
}

}  // namespace engine::bonderset
