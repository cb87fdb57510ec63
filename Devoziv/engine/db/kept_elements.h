#pragma once
// The elements an owner read from the database and keeps in memory while it is there.
//
// A set read from the database does not hold its elements: an element fetched, changed
// and given back would leave memory with its change. An owner whose elements are edited
// one by one (an entry's eye points, an eye point's parameters, a list's sites) keeps
// them here after it is read, so their changes stay until the owner is stored or goes.
// Elements appended later are held by their set entries anyway.

#include "odb/odb.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace engine {

class KeptElements {
public:
    KeptElements() = default;
    // A copy of an owner is a new object: it keeps nothing of the source's.
    KeptElements(const KeptElements&) {}
    KeptElements& operator=(const KeptElements&) { return *this; }
    ~KeptElements() { clear(); }

    // Keeps every element of the set that can be read.
    void keepAll(PtObjectSet& set)
    {
        for (uint32_t i = 0; i < set.GetNum(); ++i) {
            PtObject* element = nullptr;
            if (set.Get(element, i) == 0)
                keep(element);
        }
    }
    // Takes over one hold of element (the caller's).
    void keep(PtObject* element)
    {
        if (std::find(m_kept.begin(), m_kept.end(), element) != m_kept.end())
            element->Forget();  // kept already: one hold is enough
        else
            m_kept.push_back(element);
    }
    // Gives back the hold on element, when kept.
    void drop(PtObject* element)
    {
        auto it = std::find(m_kept.begin(), m_kept.end(), element);
        if (it == m_kept.end())
            return;
        m_kept.erase(it);
        element->Forget();
    }
    void clear()
    {
        for (PtObject* element : std::exchange(m_kept, {}))
            element->Forget();
    }

private:
    std::vector<PtObject*> m_kept;
};

}  // namespace engine
