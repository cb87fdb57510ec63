#pragma once
// Binding of wrappers to engine objects.
//
// Engine side: an engine object that has a coclass keeps a WrapperHolder. Its
// getProxy creates the wrapper once (from the server's own class table, see
// OwnClassTable in comrt/module.h), binds it with _setPointer and hands out added
// references; when the engine object goes, the
// holder detaches the wrapper (engine pointer cleared, event pump ended and joined)
// before releasing it, so a wrapper that outlives its engine object never reaches it.
//
// Wrapper side: the wrapper keeps an EngineBinding<Engine> for the engine pointer and
// implements the server-private IEngineBound (EngineBoundImpl does it), through which
// the engine detaches it and through which the server resolves an interface argument
// to its engine object. The server never takes an engine address from a client:
//   Die* die = nullptr;
//   HRESULT hr = comrt::resolveEngineObject(pDieArgument, &die);
//   // null argument: E_POINTER; foreign object or another kind: E_INVALIDARG;
//   // detached wrapper: E_UNEXPECTED

#include "comrt/com_ptr.h"
#include "comrt/event_pump.h"
#include "comrt/module.h"
#include "comrt/types.h"

#include <mutex>
#include <type_traits>

namespace comrt {

// Identifies an engine class without RTTI: the address of a per-type tag.
using EngineKind = const void*;
template <class T>
struct EngineKindTag {
    static inline const char tag = 0;
};
template <class T>
EngineKind engineKindOf()
{
    return &EngineKindTag<std::remove_cv_t<T>>::tag;
}

// Implemented by every wrapper bound to an engine object; never handed out through
// the type library.
struct IEngineBound : IUnknown {
    static constexpr IID iid = guid("{5C0E0B7A-3F4D-4E51-9A8B-2D7C61E4F902}");
    // The engine object, seen as the given kind. E_INVALIDARG when the wrapper's engine
    // object is not of that kind, E_UNEXPECTED when unbound or detached.
    virtual HRESULT engineObject(EngineKind kind, void** object) = 0;
    // Called by the engine object as it goes: clears the engine pointer and ends the
    // event pump (pending call cancelled, thread joined). Idempotent.
    virtual void detachEngine() = 0;

protected:
    ~IEngineBound() = default;
};

template <class Engine>
HRESULT resolveEngineObject(IUnknown* argument, Engine** engine)
{
    if (!engine) return E_POINTER;
    *engine = nullptr;
    if (!argument) return E_POINTER;
    ComPtr<IEngineBound> bound = queryInterface<IEngineBound>(argument);
    if (!bound) return E_INVALIDARG;
    void* p = nullptr;
    HRESULT hr = bound->engineObject(engineKindOf<Engine>(), &p);
    if (FAILED(hr)) return hr;
    *engine = static_cast<Engine*>(p);
    return S_OK;
}

// The wrapper's engine pointer.
template <class Engine>
class EngineBinding {
public:
    // An event source refuses a second bind: its pump serves the first engine
    // object's queue. Call before binding.
    void refuseRebind()
    {
        std::lock_guard lock(m_mutex);
        m_refuseRebind = true;
    }

    // Binds to engine; a plain wrapper may be bound again to another engine object.
    // Refused with E_UNEXPECTED, nothing changed: a second bind after refuseRebind,
    // and every bind after detach. A null engine gives E_POINTER.
    HRESULT bind(Engine* engine)
    {
        if (!engine) return E_POINTER;
        std::lock_guard lock(m_mutex);
        if (m_detached) return E_UNEXPECTED;
        if (m_engine && m_refuseRebind) return E_UNEXPECTED;
        m_engine = engine;
        return S_OK;
    }
    // Null before binding and after detach.
    Engine* get() const
    {
        std::lock_guard lock(m_mutex);
        return m_engine;
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_engine = nullptr;
        m_detached = true;
    }
    bool detached() const
    {
        std::lock_guard lock(m_mutex);
        return m_detached;
    }

private:
    mutable std::mutex m_mutex;
    Engine* m_engine = nullptr;
    bool m_detached = false;
    bool m_refuseRebind = false;
};

// IEngineBound over an EngineBinding and, for an event source, its pump.
// Engine is the bound class; Kinds are further classes (bases of Engine) that the
// engine object may be resolved as.
template <class Engine, class... Kinds>
class EngineBoundImpl : public IEngineBound {
public:
    HRESULT engineObject(EngineKind kind, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        Engine* engine = m_binding.get();
        if (!engine) return E_UNEXPECTED;
        void* p = nullptr;
        if (kind == engineKindOf<Engine>()) p = engine;
        auto tryKind = [&]<class K>() {
            if (!p && kind == engineKindOf<K>()) p = static_cast<K*>(engine);
        };
        (tryKind.template operator()<Kinds>(), ...);
        (void)tryKind;
        if (!p) return E_INVALIDARG;
        *object = p;
        return S_OK;
    }
    void detachEngine() override
    {
        m_binding.detach();
        onDetach();
    }

protected:
    EngineBoundImpl() = default;
    ~EngineBoundImpl() = default;
    // The event source ends its pump here.
    virtual void onDetach() {}

    EngineBinding<Engine> m_binding;
};

// Engine side: the engine object's one wrapper. Call release() first in the engine
// object's destructor (or declare the holder after the event queue), so that the pump
// has ended before the queue goes.
template <class Iface>
class WrapperHolder {
public:
    explicit WrapperHolder(const CLSID& clsid) : m_clsid(clsid) {}
    ~WrapperHolder() { release(); }
    WrapperHolder(const WrapperHolder&) = delete;
    WrapperHolder& operator=(const WrapperHolder&) = delete;

    // An added reference to the wrapper (the caller releases it), created and bound to
    // engine on first use; bind(wrapper, engine) makes the _setPointer call. Null when
    // the class cannot be created or the binding fails; the next call tries again.
    template <class Engine, class Bind>
    Iface* getProxy(Engine* engine, Bind&& bind)
    {
        std::lock_guard lock(m_mutex);
        if (!m_wrapper) {
            ComPtr<Iface> created;
            HRESULT hr = createServerObject(m_clsid, Iface::iid, created.putVoid());
            if (FAILED(hr) || !created) return nullptr;
            if (FAILED(bind(created.get(), engine))) {
                if (auto b = created.template as<IEngineBound>()) b->detachEngine();
                return nullptr;
            }
            m_wrapper = std::move(created);
        }
        m_wrapper->AddRef();
        return m_wrapper.get();
    }

    // getProxy with the wrapper's _setPointer taking the engine address as its argument
    // type (a pointer-sized integer or a pointer).
    template <class Engine>
    Iface* getProxy(Engine* engine)
    {
        return getProxy(engine, [](Iface* w, Engine* e) { return setPointer(w, e); });
    }

    // Detaches and releases the wrapper (the engine object is going). Clients that
    // still hold the wrapper get E_UNEXPECTED or its unbound values from then on.
    void release()
    {
        ComPtr<Iface> wrapper;
        {
            std::lock_guard lock(m_mutex);
            wrapper = std::move(m_wrapper);
        }
        if (!wrapper) return;
        if (auto b = wrapper.template as<IEngineBound>()) b->detachEngine();
    }

    bool created() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_wrapper);
    }

private:
    template <class W, class A>
    static A setPointerArg(HRESULT (W::*)(A));
    template <class Engine>
    static HRESULT setPointer(Iface* w, Engine* e)
    {
        using Arg = decltype(setPointerArg(&Iface::_setPointer));
        return w->_setPointer(reinterpret_cast<Arg>(e));
    }

    CLSID m_clsid;
    mutable std::mutex m_mutex;
    ComPtr<Iface> m_wrapper;
};

}  // namespace comrt
