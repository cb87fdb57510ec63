#pragma once
// The COM-like runtime's basic types: result codes with the Windows numeric values,
// GUIDs, the interfaces every object and client shares (IUnknown, IDispatch, the
// enumerators, connection points, class factories), BSTR, VARIANT_BOOL, VARIANT,
// one-dimensional SAFEARRAY and the dispatch call structures.
//
// The names a system written against COM uses (HRESULT, S_OK, IUnknown, BSTR,
// VARIANT, SysAllocString, CoCreateInstance ...) are global, as on the platform
// the system was written for; helpers of our own live in namespace comrt.
//
// Conventions:
// - Every interface is an abstract struct deriving from IUnknown (single
//   inheritance) with `static constexpr IID iid`. Interfaces have no virtual
//   destructor: an object is freed by its own Release.
// - Integers at interfaces are fixed width (int32_t, uint32_t, never long).
// - A BSTR is UTF-16 (char16_t), length-prefixed and NUL-terminated; a null BSTR is
//   the empty text. Engine texts are UTF-8: comrt::bstrFromUtf8 / comrt::utf8FromBstr.
// - VARIANT_BOOL is -1 for true and 0 for false.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Result codes

using HRESULT = int32_t;
using SCODE = int32_t;

constexpr HRESULT hresultOf(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002u);
inline constexpr HRESULT E_POINTER = hresultOf(0x80004003u);
inline constexpr HRESULT E_ABORT = hresultOf(0x80004004u);
inline constexpr HRESULT E_FAIL = hresultOf(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hresultOf(0x80070005u);
inline constexpr HRESULT E_HANDLE = hresultOf(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultOf(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultOf(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = hresultOf(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hresultOf(0x80040151u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultOf(0x80040154u);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresultOf(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = hresultOf(0x80040201u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresultOf(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = hresultOf(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresultOf(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = hresultOf(0x800401F9u);
inline constexpr HRESULT RPC_E_CALL_CANCELED = hresultOf(0x80010002u);
inline constexpr HRESULT RPC_E_SERVERFAULT = hresultOf(0x80010105u);
inline constexpr HRESULT RPC_E_DISCONNECTED = hresultOf(0x80010108u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresultOf(0x80010106u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hresultOf(0x8001010Eu);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresultOf(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresultOf(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresultOf(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresultOf(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresultOf(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresultOf(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresultOf(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = hresultOf(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = hresultOf(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = hresultOf(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hresultOf(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresultOf(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresultOf(0x8002000Fu);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresultOf(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hresultOf(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresultOf(0x80040202u);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = hresultOf(0x80040203u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// ---------------------------------------------------------------------------
// GUIDs

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace comrt {

namespace detail {
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional, hex digits of either case.
constexpr std::optional<GUID> parseGuid(std::string_view text)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    uint8_t bytes[16] = {};
    int n = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = detail::hexDigit(text[i]);
        int lo = detail::hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    GUID g;
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
              uint32_t(bytes[3]);
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

// A GUID constant from its text; a malformed text does not compile.
consteval GUID guid(const char* text)
{
    auto g = parseGuid(std::string_view(text));
    if (!g) throw "malformed GUID text";
    return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry keeps it.
std::string toString(const GUID& g);

struct GuidHash {
    size_t operator()(const GUID& g) const noexcept;
};

template <class T>
constexpr const IID& iidOf()
{
    return T::iid;
}

}  // namespace comrt

// ---------------------------------------------------------------------------
// Texts and basic automation types

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARIANT_BOOL = int16_t;
using VARTYPE = uint16_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using LCID = uint32_t;
using DATE = double;
using BOOL = int32_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// BSTR allocation. The length prefix counts bytes; SysStringLen counts characters.
// Allocation failure gives null; a null BSTR is accepted everywhere as "".
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);

namespace comrt {
// UTF-8 <-> UTF-16 at the boundary. Invalid UTF-8 sequences become U+FFFD; unpaired
// surrogates in a BSTR become U+FFFD in the UTF-8 text.
BSTR bstrFromUtf8(std::string_view text);
std::string utf8FromBstr(BSTR text);  // null gives ""
std::u16string_view view(BSTR text);  // null gives an empty view
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);
}  // namespace comrt

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// A tagged value. Only the members of the types above are used; CY, DECIMAL and
// records are not supported by this runtime.
struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // by reference (vt | VT_BYREF): the value lives at the address
        int64_t* pllVal;
        int32_t* plVal;
        int16_t* piVal;
        uint8_t* pbVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// VariantClear frees what the value owns (BSTR, interface reference, array) and
// leaves VT_EMPTY. VariantCopy makes an independent copy (new BSTR, AddRef'd
// interface, copied array). VariantChangeType converts between the numeric types,
// VT_BOOL (-1/0; any non-zero number is true), VT_BSTR (C-locale numbers, "True"/"False")
// and VT_EMPTY; overflow gives DISP_E_OVERFLOW, other failures DISP_E_TYPEMISMATCH.
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);  // dereferences VT_BYREF
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

// ---------------------------------------------------------------------------
// One-dimensional safe arrays

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;        // always 1 here
    uint16_t fFeatures;
    uint32_t cbElements;   // bytes per element
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
    VARTYPE vt;            // element type (VT_I4, VT_R8, VT_BSTR, VT_VARIANT, VT_DISPATCH ...)
};

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8,
// VT_UI8, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR, VT_VARIANT, VT_UNKNOWN,
// VT_DISPATCH. BSTR, VARIANT and interface elements are owned by the array:
// SafeArrayPutElement copies, SafeArrayGetElement returns a copy the caller frees.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);  // dims == 1
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
uint32_t SafeArrayGetDim(SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);  // dim is 1
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* index, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const void* value);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);

// ---------------------------------------------------------------------------
// Dispatch call structures

// Arguments in reverse order: rgvarg[cArgs - 1] is the first argument. A property put
// passes its value as rgvarg[0] with the named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};

struct EXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    uint32_t dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

// Type information is not served by this runtime; ITypeInfo stays an opaque type.
struct ITypeInfo;

// ---------------------------------------------------------------------------
// Interfaces

struct IUnknown {
    static constexpr IID iid = comrt::guid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = comrt::guid("{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, const OLECHAR** names, uint32_t count, LCID lcid,
                                  DISPID* dispids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};

struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = comrt::guid("{00020404-0000-0000-C000-000000000046}");
    // Copies up to count items into items (each caller-owned); S_FALSE when fewer came.
    virtual HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

protected:
    ~IEnumVARIANT() = default;
};

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    uint32_t dwCookie;
};

struct IEnumConnections : IUnknown {
    static constexpr IID iid = comrt::guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(uint32_t count, CONNECTDATA* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = comrt::guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = comrt::guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(uint32_t count, IConnectionPoint** items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = comrt::guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = comrt::guid("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr const IID& IID_IUnknown = IUnknown::iid;
inline constexpr const IID& IID_IDispatch = IDispatch::iid;
inline constexpr const IID& IID_IEnumVARIANT = IEnumVARIANT::iid;
inline constexpr const IID& IID_IConnectionPoint = IConnectionPoint::iid;
inline constexpr const IID& IID_IConnectionPointContainer = IConnectionPointContainer::iid;
inline constexpr const IID& IID_IEnumConnections = IEnumConnections::iid;
inline constexpr const IID& IID_IEnumConnectionPoints = IEnumConnectionPoints::iid;
inline constexpr const IID& IID_IClassFactory = IClassFactory::iid;

// ---------------------------------------------------------------------------
// Class creation and apartments (in-process only)

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_ALL = 0x17;

inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

// CoInitialize(Ex) gives the calling thread an apartment: a single-threaded apartment
// (a posted-call queue that the thread drains, see comrt/apartment.h) or membership
// of the process's multithreaded apartment. S_OK the first time, S_FALSE when the
// thread already has one of that kind, RPC_E_CHANGED_MODE for the other kind.
// Each successful call is paired with CoUninitialize.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, uint32_t coinit);
void CoUninitialize();

// Creates an object of a registered class: classes registered in this process with
// CoRegisterClassObject first, then the registry file's InprocServer32 library,
// loaded with dlopen, asked through its DllGetClassObject. Only in-process servers.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t clsctx, REFIID riid, void** object);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t clsctx, void* reserved, REFIID riid, void** object);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId);  // caller frees with CoTaskMemFree
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, uint32_t clsctx, uint32_t flags,
                              uint32_t* cookie);
HRESULT CoRevokeClassObject(uint32_t cookie);
void CoFreeUnusedLibraries();
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

// The entry points an in-process server library exports (extern "C").
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
