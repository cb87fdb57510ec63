#pragma once
// A wrapper's answer to a store of the engine: S_OK when it was written; otherwise E_FAIL,
// and the calling thread's error object (GetErrorInfo) says why, so that a client never
// takes a refused store for a saved one and can tell its user what to do.

#include "com/wrappers/wrapper_guard.h"
#include "comrt/error_info.h"
#include "engine/db/store_refusal.h"
#include "engine/devices/core/engine_error.h"
#include "odb/odb.h"

#include <memory>
#include <string>
#include <type_traits>

namespace devoziv {

// E_FAIL with "Not saved: " and the reason as the thread's error object.
inline HRESULT storeRefused(const char* source, const std::string& why) noexcept
{
    try {
        return comrt::failWith(E_FAIL, source, "Not saved: " + why);
    } catch (...) {
        return E_FAIL;
    }
}

inline HRESULT storeResult(const char* source, const PtObject& object, int rc) noexcept
{
    if (rc == odb::PT_OK)
        return S_OK;
    try {
        return storeRefused(source, engine::storeRefusal(object, rc));
    } catch (...) {
        return E_FAIL;
    }
}

// The answer of a Save or a setter that stores: as storeResult, except that an object of
// no database (a transient one a client made) has nothing to store and answers S_OK.
inline HRESULT saveResult(const char* source, const PtObject& object, int rc) noexcept
{
    if (rc == odb::PT_ERR_NOT_ASSIGNED)
        return S_OK;
    return storeResult(source, object, rc);
}

// The answer of a setter whose engine call stores the object itself without handing the
// result on: a store the database refused leaves the object modified. S_OK for an object
// of no database (nothing to store) and for one the store left unmodified.
inline HRESULT storedResult(const char* source, const PtObject& object) noexcept
{
    PtBase* base = object.GetBase();
    if (!base || !object.IsModified())
        return S_OK;
    try {
        const std::string replaced = base->writeRefusal();
        return storeRefused(source, replaced.empty() ? std::string("the database refused the store") : replaced);
    } catch (...) {
        return E_FAIL;
    }
}

// A change the engine refused (busy, out of range, read-only): E_FAIL with "Not changed: "
// and the reason (the refusal's description, or what the refusal record reports) as the
// thread's error object. The engine object is as it was.
inline HRESULT changeRefused(const char* source, const engine::EngineError* error) noexcept
{
    try {
        std::string why;
        if (error) why = !error->description().empty() ? error->description() : error->reportText();
        if (why.empty()) why = "the value was refused";
        return comrt::failWith(E_FAIL, source, "Not changed: " + why);
    } catch (...) {
        return E_FAIL;
    }
}

// A setter's engine call: fn(engine) or fn(engine, error out). One that answers nothing
// cannot be refused (S_OK); one that answers 0 (or false) was refused, and the refusal
// record it handed out, when it takes the error out, says why (see changeRefused).
template <class Engine, class Fn>
HRESULT applyChange(const char* source, Engine& engine, Fn&& fn)
{
    if constexpr (std::is_invocable_v<Fn&, Engine&, engine::ErrorOut>) {
        std::unique_ptr<engine::EngineError> error;
        if (fn(engine, &error)) return S_OK;
        return changeRefused(source, error.get());
    } else if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Engine&>>) {
        fn(engine);
        return S_OK;
    } else {
        return fn(engine) ? S_OK : changeRefused(source, nullptr);
    }
}

// A setter that the engine may refuse, under the boundary guard: applyChange on the engine
// object; E_UNEXPECTED without one.
template <class Engine, class Fn>
HRESULT guardedChange(const char* object, const char* call, Engine* engine, Fn&& fn) noexcept
{
    if (!engine) return E_UNEXPECTED;
    return guardCall(object, call, [&] { return applyChange((std::string(object) + "." + call).c_str(), *engine, fn); });
}

// A wrapper's Save: fn(*engine) stores and returns the store's result code, under the
// boundary guard; E_UNEXPECTED without an engine object.
template <class Engine, class Fn>
HRESULT guardedStore(const char* object, const char* call, Engine* engine, Fn&& fn) noexcept
{
    if (!engine) return E_UNEXPECTED;
    return guardCall(object, call, [&] {
        const int rc = fn(*engine);
        return saveResult((std::string(object) + "." + call).c_str(), *engine, rc);
    });
}

}  // namespace devoziv
