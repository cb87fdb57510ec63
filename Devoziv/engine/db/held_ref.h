#pragma once
// One hold of an owner on the object a reference member names, kept in step with the
// member: the owner calls hold(member) whenever the member may have changed (after a set,
// a load or a refresh) and the held object is given back when the owner goes. A copy holds
// nothing: the copied owner takes its own hold. T may be incomplete where the owner is
// declared; hold needs it complete.
//
// engine::Held<T> is a single hold taken elsewhere (a lookup that remembered the object for
// the caller) and given back when the pointer goes.

#include <memory>

namespace engine {

// Releases one hold of a persistent object.
struct ForgetHold {
    template <class T>
    void operator()(T* p) const
    {
        if (p) p->Forget();
    }
};
template <class T>
using Held = std::unique_ptr<T, ForgetHold>;

}  // namespace engine

template <class T>
class HeldRef {
public:
    HeldRef() = default;
    HeldRef(const HeldRef&) {}
    HeldRef& operator=(const HeldRef&) { return *this; }
    ~HeldRef() { giveBack(); }

    // Holds current (when not held yet) and gives back what was held before.
    void hold(T* current)
    {
        if (current == m_held)
            return;
        if (current)
            current->Remember();
        giveBack();
        m_held = current;
        m_forget = [](T* p) { p->Forget(); };
    }
    T* get() const { return m_held; }
    // Holds current in place of what was held, which it hands back still held: the caller
    // gives it back (Forget) where that is safe, outside its own lock. Null when unchanged.
    T* exchange(T* current)
    {
        if (current == m_held)
            return nullptr;
        if (current)
            current->Remember();
        T* old = m_held;
        m_held = current;
        m_forget = [](T* p) { p->Forget(); };
        return old;
    }

private:
    void giveBack()
    {
        T* old = m_held;
        m_held = nullptr;
        if (old)
            m_forget(old);
    }

    T* m_held = nullptr;
    void (*m_forget)(T*) = nullptr;
};
