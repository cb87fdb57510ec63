#pragma once
// The contract of the test server: a small dual interface with properties, optional
// parameters and a collection member, an event source and its event interface.

#include "comrt/dispatch.h"
#include "comrt/types.h"

#include <cstdint>

namespace testsrv {

inline constexpr CLSID CLSID_Counter = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5A01}");
inline constexpr CLSID CLSID_TestSource = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5A02}");
inline constexpr CLSID CLSID_Hidden = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5A03}");
inline constexpr GUID LIBID_TestServer = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5AFF}");

struct ICounter : IDispatch {
    static constexpr IID iid = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B01}");
    // Adds value * step (step optional, default 1) to Value; the new Value.
    virtual HRESULT Add(int32_t value, int32_t step, int32_t* result) = 0;
    virtual HRESULT get_Value(int32_t* value) = 0;
    virtual HRESULT put_Value(int32_t value) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    // Item(index): index must be a 16- or 32-bit integer; Value + index.
    virtual HRESULT Item(VARIANT index, int32_t* result) = 0;
    // value * factor, factor optional (default 2.5); greeting optional text
    virtual HRESULT Scale(double value, double factor, BSTR suffix, BSTR* result) = 0;
    // quotient through an out parameter, remainder as the result
    virtual HRESULT Divide(int32_t a, int32_t b, int32_t* quotient, int32_t* remainder) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL on) = 0;
    // Same object passed back: the engine objects behind both wrappers are compared.
    virtual HRESULT IsSame(ICounter* other, VARIANT_BOOL* same) = 0;
    // This object, through an [out] parameter and as a property.
    virtual HRESULT Peer(ICounter** peer) = 0;
    virtual HRESULT get_Self(ICounter** self) = 0;
    // An object property: set by reference only.
    virtual HRESULT get_Buddy(ICounter** buddy) = 0;
    virtual HRESULT putref_Buddy(ICounter* buddy) = 0;

protected:
    ~ICounter() = default;
};

struct ITestSource : IDispatch {
    static constexpr IID iid = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B02}");
    virtual HRESULT _setPointer(intptr_t engine) = 0;
    virtual HRESULT _fireEvent(int32_t id) = 0;
    virtual HRESULT get_Bound(VARIANT_BOOL* bound) = 0;

protected:
    ~ITestSource() = default;
};

// Engine identifiers of the test source: 0 Ping, 1 Changed(value read when fired),
// 1000 and above Tick(identifier); any other identifier raises nothing.
struct _ITestEvents : IUnknown {
    static constexpr IID iid = comrt::guid("{3B0A8E51-7C2D-4F8E-9B6A-1D2C3E4F5B03}");
    virtual HRESULT Ping() = 0;
    virtual HRESULT Changed(int32_t value) = 0;
    virtual HRESULT Tick(int32_t id) = 0;

protected:
    ~_ITestEvents() = default;
};

inline constexpr int32_t kPing = 0;
inline constexpr int32_t kChanged = 1;
inline constexpr int32_t kTickBase = 1000;

}  // namespace testsrv

template <>
const comrt::DispInterface& comrt::dispatchTableOf<testsrv::ICounter>();
template <>
const comrt::DispInterface& comrt::dispatchTableOf<testsrv::ITestSource>();
