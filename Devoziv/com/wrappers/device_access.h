#pragma once
// The shared shape of the device wrappers (axis, sensor, effector, station): most members
// answer a fixed value while the wrapper holds no engine object (never bound, or detached
// because the device went), instead of failing; a few members have no such value and
// answer E_UNEXPECTED. A null out-parameter is E_POINTER in every case.

#include "com/devoziv_lib.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "comrt/apartment.h"
#include "comrt/binding.h"
#include "comrt/connection_point.h"
#include "comrt/event_pump.h"

#include <cstdint>

namespace devoziv {

template <class Engine>
class DeviceAccess {
public:
    explicit DeviceAccess(const comrt::EngineBinding<Engine>& binding) : m_binding(binding) {}

    // *out := fn(engine), or unbound without an engine object.
    template <class T, class Fn>
    HRESULT read(T* out, T unbound, Fn&& fn) const
    {
        if (!out) return E_POINTER;
        Engine* e = m_binding.get();
        *out = e ? static_cast<T>(fn(*e)) : unbound;
        return S_OK;
    }
    // An engine boolean as VARIANT_BOOL; false without an engine object.
    template <class Fn>
    HRESULT flag(VARIANT_BOOL* out, Fn&& fn) const
    {
        if (!out) return E_POINTER;
        Engine* e = m_binding.get();
        *out = e ? toVariantBool(static_cast<int32_t>(fn(*e))) : VARIANT_FALSE;
        return S_OK;
    }
    // An output left as the caller passed it without an engine object.
    template <class T, class Fn>
    HRESULT readOrKeep(T* out, Fn&& fn) const
    {
        if (!out) return E_POINTER;
        if (Engine* e = m_binding.get()) *out = fn(*e);
        return S_OK;
    }
    // The wrapper of the engine object that fn returns (an added reference for the
    // caller); null without an engine object. A wrapper the server cannot make fails the
    // call (E_OUTOFMEMORY, out set to null).
    template <class I, class Fn>
    HRESULT wrapper(I** out, Fn&& fn) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        Engine* e = m_binding.get();
        if (!e) return S_OK;
        *out = fn(*e);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Runs fn on the engine object; nothing without one.
    template <class Fn>
    HRESULT run(Fn&& fn) const
    {
        if (Engine* e = m_binding.get()) fn(*e);
        return S_OK;
    }
    // A change the device may refuse (busy, out of range): fn(device) or fn(device, error
    // out) answers 0 for a refusal, which is E_FAIL with the reason in the thread's error
    // object (applyChange); nothing without an engine object.
    template <class Fn>
    HRESULT change(Fn&& fn, const char* call = __builtin_FUNCTION()) const
    {
        if (Engine* e = m_binding.get()) return applyChange(call, *e, fn);
        return S_OK;
    }
    // Runs fn and stores the device; nothing without an engine object. A change the device
    // refuses (as change) stores nothing and answers with its reason; a store the database
    // refuses is E_FAIL with the reason in the thread's error object.
    template <class Fn>
    HRESULT putAndStore(Fn&& fn, const char* call = __builtin_FUNCTION()) const
    {
        if (Engine* e = m_binding.get()) {
            if (HRESULT hr = applyChange(call, *e, fn); hr != S_OK) return hr;
            return saveResult(call, *e, e->Store());
        }
        return S_OK;
    }
    // A Save: fn stores the engine object and returns the store's result code; nothing
    // without an engine object. A refused store is E_FAIL as above.
    template <class Fn>
    HRESULT store(Fn&& fn, const char* call = __builtin_FUNCTION()) const
    {
        if (Engine* e = m_binding.get()) {
            const int rc = fn(*e);
            return saveResult(call, *e, rc);
        }
        return S_OK;
    }
    // Members without a value of their own for a missing engine object.
    template <class Fn>
    HRESULT required(Fn&& fn) const
    {
        Engine* e = m_binding.get();
        if (!e) return E_UNEXPECTED;
        fn(*e);
        return S_OK;
    }

private:
    const comrt::EngineBinding<Engine>& m_binding;
};

// The pump of a device wrapper: the device's identifiers, each handed to fire on the
// client's apartment: the one of the thread that binds the wrapper (through getProxy),
// else the process's GUI apartment, else the apartment of the first client that connects
// a sink to events.
template <class Fire>
void startDevicePump(comrt::EventPump<int32_t>& pump, comrt::EventQueue& queue, comrt::ConnectionPoint& events,
                     IUnknown* owner, Fire fire)
{
    comrt::startEventPump<int32_t>(pump, queue, events, [fire](const int32_t& id) { fire(id); }, owner);
}

}  // namespace devoziv
