#pragma once
// A reference to any lock with lock() and unlock(), itself usable with
// std::lock_guard. Lets a helper hold its owner's lock without knowing its type.

#include <type_traits>

namespace engine {

class LockRef {
public:
    template <class Lockable>
        requires(!std::is_same_v<std::remove_cv_t<Lockable>, LockRef>)
    LockRef(Lockable& lockable)
        : m_lock(&lockable),
          m_lockFn([](void* l) { static_cast<Lockable*>(l)->lock(); }),
          m_unlockFn([](void* l) { static_cast<Lockable*>(l)->unlock(); })
    {
    }

    void lock() const { m_lockFn(m_lock); }
    void unlock() const { m_unlockFn(m_lock); }

private:
    void* m_lock;
    void (*m_lockFn)(void*);
    void (*m_unlockFn)(void*);
};

}  // namespace engine
