#pragma once
// The boundary guard of the recipe-object wrappers: an exception from the engine ends at
// the interface as a result code, with one debugger line naming the object and the call.

#include "comrt/error_info.h"
#include "comrt/types.h"
#include "win/notify.h"

#include <cmath>
#include <initializer_list>
#include <new>
#include <string>

namespace devoziv {

template <class Fn>
HRESULT guardCall(const char* object, const char* call, Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        OutputDebugStringA((std::string(">>> ") + object + "::" + call + " failed: out of memory").c_str());
        return E_OUTOFMEMORY;
    } catch (...) {
        try {
            OutputDebugStringA((std::string(">>> ") + object + "::" + call + " failed").c_str());
        } catch (...) {
        }
        return E_FAIL;
    }
}

// *out := fn(*engine) under the guard; E_POINTER for a null out, E_UNEXPECTED without an
// engine object (never bound, or detached because it went).
template <class Engine, class T, class Fn>
HRESULT guardedGet(const char* object, const char* call, Engine* engine, T* out, Fn&& fn) noexcept
{
    if (!out) return E_POINTER;
    if (!engine) return E_UNEXPECTED;
    return guardCall(object, call, [&] {
        *out = fn(*engine);
        return S_OK;
    });
}

// fn(*engine) under the guard; E_UNEXPECTED without an engine object.
template <class Engine, class Fn>
HRESULT guardedRun(const char* object, const char* call, Engine* engine, Fn&& fn) noexcept
{
    if (!engine) return E_UNEXPECTED;
    return guardCall(object, call, [&] {
        fn(*engine);
        return S_OK;
    });
}

// A number setter's refusal of a value that is no finite number, as IParameter.DoubleVal
// refuses it: E_FAIL with "Not changed: ..." as the thread's error object; S_OK when every
// value is finite.
inline HRESULT refuseNonFinite(const char* source, std::initializer_list<double> values) noexcept
{
    for (double v : values)
        if (!std::isfinite(v)) return comrt::failWith(E_FAIL, source, "Not changed: the value is not a finite number");
    return S_OK;
}

}  // namespace devoziv
