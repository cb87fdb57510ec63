#pragma once
// The error object of the calling thread: a server sets it before it returns a failure,
// the caller fetches it to tell the user why.
//
//   server:  return comrt::failWith(E_FAIL, "IParams.Save", "the database was replaced ...");
//   client:  if (FAILED(hr)) { ComPtr<IErrorInfo> info; if (GetErrorInfo(0, info.put()) == S_OK) ... }
//
// One error object per thread; GetErrorInfo hands it over and clears it, SetErrorInfo with
// null clears it.

#include "comrt/types.h"

#include <string_view>

struct IErrorInfo : IUnknown {
    static constexpr IID iid = comrt::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;
};

// Replaces the thread's error object (null clears it). S_OK.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands the thread's error object to the caller (with a reference) and clears it: S_OK,
// or S_FALSE and null when there is none; E_POINTER for a null out.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

namespace comrt {

// Sets the thread's error object to one with the given source and description (UTF-8)
// and returns hr, so a server can end a failing call in one line.
HRESULT failWith(HRESULT hr, std::string_view source, std::string_view description) noexcept;

}  // namespace comrt
