// VARIANT handling and one-dimensional SAFEARRAYs.

#include "comrt/types.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool isInterfaceType(VARTYPE vt)
{
    return vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

// Gives the bytes one value takes, or 0 for a type this code cannot store. SafeArrayCreateVector
// and VariantCopyInd both refuse on 0, so a new type must be added here before either accepts it.
size_t elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

}  // namespace

// Overwrites without releasing, so it is for raw storage or for a value whose contents have been
// handed on; a value that still owns something needs VariantClear.
void VariantInit(VARIANT* v)
{
    if (!v) return;
    std::memset(v, 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

// Releases what the type tag says the value owns and leaves it VT_EMPTY, so a second call finds
// nothing to free.
HRESULT VariantClear(VARIANT* v)
{
    if (!v) return E_INVALIDARG;
    // A VT_BYREF value points at storage it does not own, so it is reset without releasing the
    // target.
    if (!(v->vt & VT_BYREF)) {
        // Tested before the plain types because an array's tag also carries its element type:
        // VT_ARRAY | VT_BSTR owns one SAFEARRAY, not a BSTR.
        if (v->vt & VT_ARRAY) {
            if (v->parray) SafeArrayDestroy(v->parray);
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (isInterfaceType(v->vt)) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

// Builds the duplicate in a local first and touches dest only once that has succeeded, so a failed
// allocation leaves dest as it was. dest must already be initialised, because its old content is
// cleared.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT copy;
    std::memcpy(&copy, src, sizeof(VARIANT));
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            if (src->parray) {
                HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (src->vt == VT_BSTR) {
            if (src->bstrVal) {
                copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (isInterfaceType(src->vt)) {
            if (copy.punkVal) copy.punkVal->AddRef();
        }
    }
    // The new reference or copy exists before the old one is dropped, so an object held by both
    // sides cannot reach a count of zero in between.
    VariantClear(dest);
    std::memcpy(dest, &copy, sizeof(VARIANT));
    return S_OK;
}

// Follows a VT_BYREF source to its target, so dest ends up with an independent copy. For VT_BYREF
// | VT_I4 the base is VT_I4, four bytes are read from byref, and dest becomes a plain VT_I4.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!src->byref) return E_INVALIDARG;
    VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    if (base == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
    VARIANT value;
    VariantInit(&value);
    value.vt = base;
    if (base & VT_ARRAY) {
        value.parray = *src->pparray;
    } else {
        // VT_VARIANT, whose size would not fit into llVal, has already been handled above by
        // recursion.
        size_t size = elementSize(base);
        if (size == 0) return DISP_E_BADVARTYPE;
        std::memcpy(&value.llVal, src->byref, size);
    }
    return VariantCopy(dest, &value);  // copies the referenced value; value itself owns nothing
}

namespace {

// The value as a double (numbers, booleans, empty) or as text; false when neither.
bool numberOf(const VARIANT& v, double& out)
{
    switch (v.vt) {
    case VT_EMPTY: out = 0; return true;
    case VT_I1: out = v.cVal; return true;
    case VT_UI1: out = v.bVal; return true;
    case VT_I2: out = v.iVal; return true;
    case VT_UI2: out = v.uiVal; return true;
    case VT_I4:
    case VT_INT: out = v.lVal; return true;
    case VT_UI4:
    case VT_UINT: out = v.ulVal; return true;
    case VT_I8: out = static_cast<double>(v.llVal); return true;
    case VT_UI8: out = static_cast<double>(v.ullVal); return true;
    case VT_R4: out = v.fltVal; return true;
    case VT_R8:
    case VT_DATE: out = v.dblVal; return true;
    // True counts as -1, so converting it to VT_I2 gives -1, while VT_UI1 fails with
    // DISP_E_OVERFLOW.
    case VT_BOOL: out = v.boolVal ? -1 : 0; return true;
    default: return false;
    }
}

// The whole text must be one number once spaces and tabs around it are dropped: " 12 " gives 12,
// while "12x" and blank text give DISP_E_TYPEMISMATCH. from_chars ignores the locale, so the
// decimal separator is a point.
HRESULT parseNumber(BSTR text, double& out)
{
    std::string s = comrt::utf8FromBstr(text);
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
    s = s.substr(b, e - b + 1);
    const char* first = s.data();
    // One sign at most: from_chars takes a '-' but no '+', so a '+' is skipped here and
    // a sign after it refused ("+-5" is no number).
    if (*first == '+') {
        ++first;
        if (first == s.data() + s.size() || *first == '-' || *first == '+') return DISP_E_TYPEMISMATCH;
    }
    auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), out);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    // from_chars also accepts words such as "inf" and "nan"; the isfinite test turns them away.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(out)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

bool equalsIgnoreCase(std::u16string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != static_cast<char16_t>(y)) return false;
    }
    return true;
}

// Rounds half to even, as automation conversions to integers do.
double roundEven(double d)
{
    // nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(d);
}

// Rounds first and checks the range afterwards, so 255.4 fits a VT_UI1 as 255, but 255.5 rounds to
// 256 and overflows. out is written only on success.
template <class T>
HRESULT toInteger(double d, T& out)
{
    double r = roundEven(d);
    // Written as a negated test so that NaN, for which both comparisons are false, is reported as
    // overflow instead of reaching the cast.
    if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
          r <= static_cast<double>(std::numeric_limits<T>::max())))
        return DISP_E_OVERFLOW;
    if constexpr (sizeof(T) == 8) {
        // 2^63 and 2^64 are not representable; the comparisons above let them through.
        if (r >= 9223372036854775807.0 && std::numeric_limits<T>::is_signed) return DISP_E_OVERFLOW;
        if (r >= 18446744073709551615.0) return DISP_E_OVERFLOW;
    }
    out = static_cast<T>(r);
    return S_OK;
}

std::string numberText(const VARIANT& v)
{
    char buf[64];
    switch (v.vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, ptr);
    }
    // The 64-bit types are printed from their own fields, because a double cannot hold every
    // integer above 2^53.
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI8: return std::to_string(v.ullVal);
    default: {
        double d = 0;
        numberOf(v, d);
        return std::to_string(static_cast<int64_t>(d));
    }
    }
}

}  // namespace

// Numeric targets are reached through a double; text, interfaces and error codes have their own
// branches. The result is built in r and moved to dest at the end, so dest may be the same VARIANT
// as src, and a failed conversion leaves it unchanged. The flags argument is ignored.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt)
{
    if (!dest || !src) return E_INVALIDARG;
    if (src->vt & VT_BYREF) {
        VARIANT direct;
        VariantInit(&direct);
        HRESULT hr = VariantCopyInd(&direct, src);
        if (FAILED(hr)) return hr;
        // direct has no VT_BYREF left, so this recursion goes one level deep; direct is cleared
        // whether or not the conversion worked.
        hr = VariantChangeType(dest, &direct, 0, vt);
        VariantClear(&direct);
        return hr;
    }
    // Equal types are copied before the array check, so an array converts to its own type and to
    // nothing else.
    if (src->vt == vt) return VariantCopy(dest, src);
    if ((vt & (VT_ARRAY | VT_BYREF)) || (src->vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    HRESULT hr = S_OK;

    if (vt == VT_EMPTY) {
        // nothing to convert
    } else if (vt == VT_VARIANT) {
        return VariantCopy(dest, src);
    } else if (vt == VT_BSTR) {
        if (src->vt == VT_BOOL) {
            r.bstrVal = comrt::bstrFromUtf8(src->boolVal ? "True" : "False");
        } else if (src->vt == VT_EMPTY) {
            // A zero-length BSTR rather than null, so that null below means a failed allocation.
            r.bstrVal = SysAllocStringLen(nullptr, 0);
        } else {
            // The number is not used here: the call only tests whether the type has one, which
            // numberText relies on. VT_ERROR and interface pointers fail.
            double d;
            if (!numberOf(*src, d)) return DISP_E_TYPEMISMATCH;
            r.bstrVal = comrt::bstrFromUtf8(numberText(*src));
        }
        if (!r.bstrVal) return E_OUTOFMEMORY;
    } else if (isInterfaceType(vt)) {
        if (!isInterfaceType(src->vt)) return DISP_E_TYPEMISMATCH;
        r.punkVal = nullptr;
        // A null pointer converts to a null pointer; otherwise QueryInterface supplies the
        // reference that dest takes over.
        if (src->punkVal) {
            hr = src->punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                              reinterpret_cast<void**>(&r.punkVal));
            if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        }
    } else if (vt == VT_ERROR) {
        if (src->vt != VT_I4 && src->vt != VT_UI4) return DISP_E_TYPEMISMATCH;
        r.scode = src->lVal;
    } else {
        double d = 0;
        if (src->vt == VT_BSTR) {
            // The words are tried before the number: "TRUE" and "#true#" match here, while "2"
            // goes on to parseNumber and ends as VARIANT_TRUE because it is not zero.
            if (vt == VT_BOOL) {
                std::u16string_view t = comrt::view(src->bstrVal);
                bool isTrue = equalsIgnoreCase(t, "true") || equalsIgnoreCase(t, "#true#");
                if (isTrue || equalsIgnoreCase(t, "false") || equalsIgnoreCase(t, "#false#")) {
                    r.boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
                    VariantClear(dest);
                    *dest = r;
                    return S_OK;
                }
            }
            hr = parseNumber(src->bstrVal, d);
            if (FAILED(hr)) return hr;
        } else if (!numberOf(*src, d)) {
            return DISP_E_TYPEMISMATCH;
        }
        switch (vt) {
        case VT_BOOL: r.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I1: hr = toInteger(d, r.cVal); break;
        case VT_UI1: hr = toInteger(d, r.bVal); break;
        case VT_I2: hr = toInteger(d, r.iVal); break;
        case VT_UI2: hr = toInteger(d, r.uiVal); break;
        case VT_I4:
        case VT_INT: hr = toInteger(d, r.lVal); break;
        case VT_UI4:
        case VT_UINT: hr = toInteger(d, r.ulVal); break;
        case VT_I8:
            // Copied as an integer, since a trip through d would change large values: 2^53 + 1
            // would come back as 2^53.
            if (src->vt == VT_I8) r.llVal = src->llVal;
            else hr = toInteger(d, r.llVal);
            break;
        case VT_UI8:
            if (src->vt == VT_UI8) r.ullVal = src->ullVal;
            else hr = toInteger(d, r.ullVal);
            break;
        case VT_R4:
            if (std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
            else r.fltVal = static_cast<float>(d);
            break;
        case VT_R8:
        case VT_DATE: r.dblVal = d; break;
        default: return DISP_E_BADVARTYPE;
        }
        if (FAILED(hr)) return hr;
    }
    // Nothing after this point can fail the conversion. The bitwise assignment hands r's ownership
    // to dest, so r must not be cleared as well.
    VariantClear(dest);
    *dest = r;
    return S_OK;
}

// ---------------------------------------------------------------------------
// SAFEARRAY

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds)
{
    // Arrays have exactly one dimension here; a request for two gets null, the same answer as an
    // unsupported type or a failed allocation.
    if (dims != 1 || !bounds) return nullptr;
    return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t elements)
{
    size_t size = elementSize(vt);
    if (size == 0) return nullptr;
    // Keeps the byte count within 32 bits: for 8-byte elements the limit is 4294967295 / 8 =
    // 536870911 elements.
    if (elements > std::numeric_limits<uint32_t>::max() / size) return nullptr;
    auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!a) return nullptr;
    a->cDims = 1;
    a->cbElements = static_cast<uint32_t>(size);
    a->rgsabound[0].cElements = elements;
    a->rgsabound[0].lLbound = lowerBound;
    a->vt = vt;
    // At least one element is allocated, so an empty array still has a data block and null means
    // that memory ran out.
    a->pvData = std::calloc(elements ? elements : 1, size);  // zero: empty texts, null pointers
    if (!a->pvData) {
        std::free(a);
        return nullptr;
    }
    if (vt == VT_VARIANT) {
        auto* v = static_cast<VARIANT*>(a->pvData);
        for (uint32_t i = 0; i < elements; ++i) VariantInit(&v[i]);
    }
    return a;
}

namespace {

// Releases what the elements own but leaves text and interface slots holding their old pointers,
// so it may run only just before the data block is freed.
void clearElements(SAFEARRAY* a)
{
    uint32_t n = a->rgsabound[0].cElements;
    if (a->vt == VT_BSTR) {
        auto* p = static_cast<BSTR*>(a->pvData);
        for (uint32_t i = 0; i < n; ++i) SysFreeString(p[i]);
    } else if (isInterfaceType(a->vt)) {
        auto* p = static_cast<IUnknown**>(a->pvData);
        for (uint32_t i = 0; i < n; ++i)
            if (p[i]) p[i]->Release();
    } else if (a->vt == VT_VARIANT) {
        auto* p = static_cast<VARIANT*>(a->pvData);
        for (uint32_t i = 0; i < n; ++i) VariantClear(&p[i]);
    }
}

// Stores an owned copy of value and releases the slot's old content, so the slot must hold a valid
// element or zeroes.
HRESULT copyElementIn(VARTYPE vt, void* slot, const void* value)
{
    switch (vt) {
    case VT_BSTR: {
        BSTR src = *static_cast<const BSTR*>(value);
        BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !copy) return E_OUTOFMEMORY;
        // Freed only after the copy exists, so a failed allocation keeps the old text, and value
        // may point at this very slot.
        SysFreeString(*static_cast<BSTR*>(slot));
        *static_cast<BSTR*>(slot) = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        // The element is an interface pointer passed directly (not its address).
        auto* src = static_cast<IUnknown*>(const_cast<void*>(value));
        // AddRef comes before Release; otherwise storing the object the slot already holds could
        // destroy it.
        if (src) src->AddRef();
        auto** p = static_cast<IUnknown**>(slot);
        if (*p) (*p)->Release();
        *p = src;
        return S_OK;
    }
    case VT_VARIANT: return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(value));
    default: std::memcpy(slot, value, elementSize(vt)); return S_OK;
    }
}

// Turns an index counted from the lower bound into an address. With lower bound 1 and 4-byte
// elements, index 3 gives i = 2 and byte offset 8. When the result is null, hr holds the reason.
void* elementAt(SAFEARRAY* a, const int32_t* index, HRESULT& hr)
{
    if (!a || !index) {
        hr = E_INVALIDARG;
        return nullptr;
    }
    // A 32-bit difference could overflow: index 2147483647 with lower bound -1 gives 2147483648.
    int64_t i = int64_t(*index) - a->rgsabound[0].lLbound;
    if (i < 0 || i >= int64_t(a->rgsabound[0].cElements)) {
        hr = DISP_E_BADINDEX;
        return nullptr;
    }
    hr = S_OK;
    return static_cast<char*>(a->pvData) + i * a->cbElements;
}

}  // namespace

HRESULT SafeArrayDestroy(SAFEARRAY* a)
{
    if (!a) return S_OK;
    // While a lock is held, callers may be using pvData, so the array is left whole and the caller
    // still owns it.
    if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    clearElements(a);
    std::free(a->pvData);
    std::free(a);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy)
{
    if (!copy) return E_POINTER;
    *copy = nullptr;
    if (!source) return S_OK;
    SAFEARRAY* a = SafeArrayCreateVector(source->vt, source->rgsabound[0].lLbound,
                                         source->rgsabound[0].cElements);
    if (!a) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < source->rgsabound[0].cElements; ++i) {
        char* from = static_cast<char*>(source->pvData) + size_t(i) * source->cbElements;
        char* to = static_cast<char*>(a->pvData) + size_t(i) * a->cbElements;
        const void* value = from;
        // copyElementIn expects the interface pointer itself, not the address of its slot.
        if (isInterfaceType(source->vt)) value = *reinterpret_cast<IUnknown**>(from);
        HRESULT hr = copyElementIn(source->vt, to, value);
        if (FAILED(hr)) {
            // Slots not reached yet are still zero, so destroying the partial copy releases only
            // what was copied.
            SafeArrayDestroy(a);
            return hr;
        }
    }
    *copy = a;
    return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* a)
{
    return a ? a->cDims : 0;
}

uint32_t SafeArrayGetElemsize(SAFEARRAY* a)
{
    return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt)
{
    if (!a || !vt) return E_INVALIDARG;
    *vt = a->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, uint32_t dim, int32_t* bound)
{
    if (!a || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = a->rgsabound[0].lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 1 with three elements gives 3, and an empty array starting
// at 0 gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, uint32_t dim, int32_t* bound)
{
    if (!a || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = static_cast<int32_t>(int64_t(a->rgsabound[0].lLbound) + a->rgsabound[0].cElements - 1);
    return S_OK;
}

// value: the element's storage (int32_t*, BSTR*, VARIANT*); for VT_UNKNOWN and
// VT_DISPATCH an IUnknown** that receives an added reference.
HRESULT SafeArrayGetElement(SAFEARRAY* a, const int32_t* index, void* value)
{
    HRESULT hr;
    void* slot = elementAt(a, index, hr);
    if (!slot) return hr;
    if (!value) return E_INVALIDARG;
    switch (a->vt) {
    case VT_BSTR: {
        BSTR src = *static_cast<BSTR*>(slot);
        *static_cast<BSTR*>(value) = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !*static_cast<BSTR*>(value)) return E_OUTOFMEMORY;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* p = *static_cast<IUnknown**>(slot);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(value) = p;
        return S_OK;
    }
    case VT_VARIANT: {
        auto* out = static_cast<VARIANT*>(value);
        // value is treated as raw storage and initialised, not cleared, so the caller must release
        // any earlier content itself.
        VariantInit(out);
        return VariantCopy(out, static_cast<VARIANT*>(slot));
    }
    default: std::memcpy(value, slot, a->cbElements); return S_OK;
    }
}

// value: the element's storage (const int32_t*, const BSTR* ...); for VT_UNKNOWN and
// VT_DISPATCH the interface pointer itself, as on the platform.
HRESULT SafeArrayPutElement(SAFEARRAY* a, const int32_t* index, const void* value)
{
    HRESULT hr;
    void* slot = elementAt(a, index, hr);
    if (!slot) return hr;
    // Null is a legal interface pointer and empties the slot; for other types value is an address
    // to read from.
    if (!value && !isInterfaceType(a->vt)) return E_INVALIDARG;
    return copyElementIn(a->vt, slot, value);
}

HRESULT SafeArrayLock(SAFEARRAY* a)
{
    if (!a) return E_INVALIDARG;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a)
{
    if (!a) return E_INVALIDARG;
    // The count is unsigned in use: it may not drop below zero, so an unlock without a matching
    // lock is refused.
    if (a->cLocks == 0) return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

// Hands out the raw storage and takes a lock with it, which makes SafeArrayDestroy refuse until a
// matching SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data)
{
    if (!a || !data) return E_INVALIDARG;
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a)
{
    return SafeArrayUnlock(a);
}
