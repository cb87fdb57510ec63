#pragma once
// Reference-counted objects.
//
//   class CCounter final : public comrt::Object<comrt::DualImpl<ICounter>, IConnectionPointContainer> {
//       ... implement the interfaces' members ...
//   };
//   comrt::ComPtr<CCounter> c = comrt::make<CCounter>(args...);
//
// Object<Interfaces...> implements QueryInterface, AddRef and Release once for all
// listed interfaces: an interface matches its own iid, IDispatch matches the first
// listed interface deriving from IDispatch, IUnknown the first listed interface
// (the object's identity). Further identities can be answered by overriding
// queryExtra. Counts are atomic; the object deletes itself when its count reaches
// zero. Every living object counts in its module's object count (DllCanUnloadNow).

#include "comrt/com_ptr.h"
#include "comrt/types.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace comrt {

// The live object and lock count of the module (executable or server library) the
// code is compiled into. Hidden visibility keeps one count per module even when
// several modules link this header.
__attribute__((visibility("hidden"))) inline std::atomic<int32_t>& moduleLockCount()
{
    static std::atomic<int32_t> count{0};
    return count;
}
__attribute__((visibility("hidden"))) inline void moduleLock()
{
    moduleLockCount().fetch_add(1, std::memory_order_relaxed);
}
__attribute__((visibility("hidden"))) inline void moduleUnlock()
{
    moduleLockCount().fetch_sub(1, std::memory_order_acq_rel);
}

template <class First, class... Rest>
class Object : public First, public Rest... {
public:
    Object() { moduleLock(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        void* found = nullptr;
        if (riid == IUnknown::iid) {
            found = identity();
        } else {
            found = findListed<First, Rest...>(riid);
            if (!found && riid == IDispatch::iid) found = firstDispatch<First, Rest...>();
            if (!found) found = queryExtra(riid);
        }
        if (!found) return E_NOINTERFACE;
        AddRef();
        *object = found;
        return S_OK;
    }
    uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    IUnknown* identity() { return static_cast<First*>(this); }
    uint32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    virtual ~Object() { moduleUnlock(); }
    // Further interfaces of the object (not AddRef'd here), null when none.
    virtual void* queryExtra(REFIID) { return nullptr; }

private:
    template <class I, class... More>
    void* findListed(REFIID riid)
    {
        if (riid == I::iid) return static_cast<I*>(this);
        if constexpr (sizeof...(More) > 0) return findListed<More...>(riid);
        return nullptr;
    }
    template <class I, class... More>
    void* firstDispatch()
    {
        if constexpr (std::is_base_of_v<IDispatch, I>)
            return static_cast<IDispatch*>(static_cast<I*>(this));
        else if constexpr (sizeof...(More) > 0)
            return firstDispatch<More...>();
        else
            return nullptr;
    }

    std::atomic<uint32_t> m_refs{0};
};

// A new object with one reference, owned by the returned pointer.
template <class T, class... Args>
ComPtr<T> make(Args&&... args)
{
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// A new object asked for riid; the object goes again when it lacks riid.
template <class T, class... Args>
HRESULT createInstance(REFIID riid, void** object, Args&&... args)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<T> p;
    try {
        p = make<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    return p->QueryInterface(riid, object);
}

}  // namespace comrt
