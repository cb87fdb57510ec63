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

// Takes the first element of that name out of the set and deletes it from the database
// with the depth given. 1 when one was removed, 0 when none had the name, -1 when an
// element could not be fetched (the walk ends there).
template <class Set>
int removeFirstNamed(Set& set, const PtString& name, int depth,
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
        set.Seek(i);
        set.Delete();  // the set's hold goes; ours keeps the element
        if (element->GetBase())
            element->Delete(depth);
        if (removed)
            removed(element);
        element->Forget();
        return 1;
    }
    return 0;
}

}  // namespace engine::bonderset
