#pragma once
// A wrapper's answer to a store of the engine: S_OK when it was written; otherwise E_FAIL,
// and the calling thread's error object (GetErrorInfo) says why, so that a client never
// takes a refused store for a saved one and can tell its user what to do.

#include "comrt/error_info.h"
#include "odb/odb.h"

#include <string>

namespace devoziv {

inline HRESULT storeResult(const char* source, const PtObject& object, int rc) noexcept
{
    if (rc == odb::PT_OK)
        return S_OK;
    try {
        std::string why;
        if (rc == odb::PT_ERR_FILES_REPLACED && object.GetBase())
            why = object.GetBase()->writeRefusal();
        if (why.empty())
            why = "the database refused the store (code " + std::to_string(rc) + ")";
        return comrt::failWith(E_FAIL, source, "Not saved: " + why);
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace devoziv
