#pragma once
// The engine objects a face has handed out, each held once. A lookup gives its result
// held, and a set read from the database does not hold its elements: in a process that
// did not make the object, the lookup's hold may be its only one. Given back, it would take
// the object out of memory and leave the wrapper just handed out unbound. The face that
// hands an object out keeps that hold instead, until it is detached or goes, so the object
// (its unsaved edits and its wrapper) stays while the client works with it. An object
// deleted from its database is given back at the next hand-out or drop, so that it leaves
// memory as it would without a client.

#include "odb/odb.h"

#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace devoziv {

class KeptObjects {
public:
    KeptObjects() = default;
    KeptObjects(const KeptObjects&) = delete;
    KeptObjects& operator=(const KeptObjects&) = delete;
    ~KeptObjects() { releaseAll(); }

    // The wrapper of held (one reference for the caller), its hold kept here; null for a
    // null object. An object whose wrapper cannot be made is given back.
    template <class I = void, class T>
    auto faceOf(T* held)
    {
        using Face = std::conditional_t<std::is_void_v<I>, decltype(held->getProxy()), I*>;
        if (!held) return static_cast<Face>(nullptr);
        Face face = static_cast<Face>(held->getProxy());
        if (face)
            keep(held);
        else
            held->Forget();
        return face;
    }

    // Takes over one hold of object (the caller's).
    void keep(PtObject* object)
    {
        if (!object) return;
        std::vector<PtObject*> gone;
        bool keptAlready = false;
        {
            std::lock_guard lock(m_mutex);
            gone = takeDeleted();
            keptAlready = !m_kept.insert(object).second;
        }
        if (keptAlready) object->Forget();  // one hold is enough
        forget(gone);
    }
    // keep for each of the objects, with one look for deleted ones (a walk of a large set).
    void keepAll(const std::vector<PtObject*>& objects)
    {
        std::vector<PtObject*> gone;
        std::vector<PtObject*> twice;
        {
            std::lock_guard lock(m_mutex);
            gone = takeDeleted();
            for (PtObject* object : objects)
                if (object && !m_kept.insert(object).second) twice.push_back(object);
        }
        forget(twice);  // one hold is enough
        forget(gone);
    }
    // Gives back the holds on objects deleted from their database.
    void dropDeleted()
    {
        std::vector<PtObject*> gone;
        {
            std::lock_guard lock(m_mutex);
            gone = takeDeleted();
        }
        forget(gone);
    }
    // Gives back every hold (the face is detached or goes).
    void releaseAll()
    {
        std::unordered_set<PtObject*> kept;
        {
            std::lock_guard lock(m_mutex);
            kept.swap(m_kept);
        }
        for (PtObject* object : kept)
            object->Forget();
    }

private:
    // Under the lock; the holds are given back outside it, as an object that goes may
    // detach other faces.
    std::vector<PtObject*> takeDeleted()
    {
        std::vector<PtObject*> gone;
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            if ((*it)->IsDeleted()) {
                gone.push_back(*it);
                it = m_kept.erase(it);
            } else {
                ++it;
            }
        }
        return gone;
    }
    static void forget(const std::vector<PtObject*>& objects)
    {
        for (PtObject* object : objects)
            object->Forget();
    }

    std::mutex m_mutex;
    std::unordered_set<PtObject*> m_kept;
};

}  // namespace devoziv
