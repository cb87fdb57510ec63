#pragma once
// ComPtr<T>: an owning interface pointer. Copy adds a reference, destruction
// releases it, move transfers it.

#include "comrt/types.h"

#include <utility>

namespace comrt {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes an added reference of its own.
    ComPtr(T* p) : m_p(p)
    {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get()))
    {
    }
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Takes over a reference that the caller already holds (no AddRef).
    static ComPtr adopt(T* p)
    {
        ComPtr r;
        r.m_p = p;
        return r;
    }

    // Gives up the reference without releasing it.
    [[nodiscard]] T* detach() { return std::exchange(m_p, nullptr); }

    void reset()
    {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    void swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out-parameters: releases the current pointer, returns its address.
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for another interface into target.
    template <class U>
    HRESULT as(ComPtr<U>& target) const
    {
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(U::iid, target.putVoid());
    }
    template <class U>
    ComPtr<U> as() const
    {
        ComPtr<U> r;
        (void)as(r);
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

// QueryInterface of any interface pointer: a null result on failure.
template <class U, class T>
ComPtr<U> queryInterface(T* p)
{
    ComPtr<U> r;
    if (p) (void)p->QueryInterface(U::iid, r.putVoid());
    return r;
}

// True when both pointers are the same object (QueryInterface(IUnknown) identity).
bool sameObject(IUnknown* a, IUnknown* b);

}  // namespace comrt
