#pragma once
// A wrapper's answer to a store of the engine: S_OK when it was written; otherwise E_FAIL,
// and the calling thread's error object (GetErrorInfo) says why, so that a client never
// takes a refused store for a saved one and can tell its user what to do.

#include "com/wrappers/wrapper_guard.h"
#include "comrt/error_info.h"
#include "engine/db/store_refusal.h"
#include "odb/odb.h"

#include <string>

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
