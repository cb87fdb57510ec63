/*
 * Ties the lifetime of a BSTR or VARIANT to a C++ object: destructors release, copies duplicate,
 * and moves leave the source empty. Values enter by copying, through the factory functions, or
 * through put(), which releases the old value and hands out the address for an out-parameter. They
 * leave through detach(), after which the caller must free them. indexFromVariant stands apart and
 * only reads a raw VARIANT.
 */
#pragma once
// Owning wrappers of BSTR and VARIANT.

#include "comrt/types.h"

#include <string>
#include <string_view>
#include <utility>

namespace comrt {

// An owned BSTR. Null is the empty text.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : m_s(bstrFromUtf8(utf8)) {}
    explicit Bstr(const char16_t* text) : m_s(SysAllocString(text)) {}
    Bstr(const Bstr& other) : m_s(other.m_s ? SysAllocStringLen(other.m_s, SysStringLen(other.m_s)) : nullptr) {}
    Bstr(Bstr&& other) noexcept : m_s(std::exchange(other.m_s, nullptr)) {}
    ~Bstr() { SysFreeString(m_s); }
    // Taking other by value serves copy and move alike: after the swap the old text is freed when
    // other is destroyed, and self-assignment is harmless.
    Bstr& operator=(Bstr other) noexcept
    {
        std::swap(m_s, other.m_s);
        return *this;
    }
    // Takes ownership without copying, so the caller must neither free s afterwards nor adopt it
    // twice.
    static Bstr adopt(BSTR s)
    {
        Bstr b;
        b.m_s = s;
        return b;
    }

    BSTR get() const { return m_s; }
    [[nodiscard]] BSTR detach() { return std::exchange(m_s, nullptr); }
    BSTR* put()
    {
        SysFreeString(std::exchange(m_s, nullptr));
        return &m_s;
    }
    uint32_t length() const { return SysStringLen(m_s); }
    std::string utf8() const { return utf8FromBstr(m_s); }
    std::u16string_view view() const { return comrt::view(m_s); }

private:
    BSTR m_s = nullptr;
};

// An owned VARIANT.
class Variant {
public:
    Variant() { VariantInit(&m_v); }
    Variant(const VARIANT& v) : Variant() { VariantCopy(&m_v, &v); }
    Variant(const Variant& other) : Variant() { VariantCopy(&m_v, &other.m_v); }
    // The bits are taken over and the source is reset; without the reset both destructors would
    // release the same value.
    Variant(Variant&& other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant& operator=(Variant other) noexcept
    {
        std::swap(m_v, other.m_v);
        return *this;
    }

    static Variant i4(int32_t v) { return make(VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
    static Variant i2(int16_t v) { return make(VT_I2, [&](VARIANT& x) { x.iVal = v; }); }
    static Variant r8(double v) { return make(VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
    static Variant boolean(bool v)
    {
        return make(VT_BOOL, [&](VARIANT& x) { x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    static Variant text(std::string_view utf8)
    {
        return make(VT_BSTR, [&](VARIANT& x) { x.bstrVal = bstrFromUtf8(utf8); });
    }
    // Adds a reference of its own.
    static Variant dispatch(IDispatch* p);
    static Variant unknown(IUnknown* p)
    {
        // Balances the Release that VariantClear does on destruction; the caller keeps its own
        // reference.
        if (p) p->AddRef();
        return make(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = p; });
    }
    // Takes over the array.
    static Variant array(SAFEARRAY* a)
    {
        // A null array gives the bare VT_ARRAY tag, which VariantClear accepts.
        return make(static_cast<VARTYPE>(VT_ARRAY | (a ? a->vt : static_cast<VARTYPE>(VT_EMPTY))), [&](VARIANT& x) { x.parray = a; });
    }
    // An argument left out of an optional parameter.
    static Variant missing()
    {
        return make(VT_ERROR, [&](VARIANT& x) { x.scode = DISP_E_PARAMNOTFOUND; });
    }

    VARIANT* get() { return &m_v; }
    const VARIANT* get() const { return &m_v; }
    VARIANT& operator*() { return m_v; }
    const VARIANT& operator*() const { return m_v; }
    VARIANT* operator->() { return &m_v; }
    const VARIANT* operator->() const { return &m_v; }
    VARTYPE vt() const { return m_v.vt; }
    // Clears the value and gives its address for an out-parameter.
    VARIANT* put()
    {
        VariantClear(&m_v);
        return &m_v;
    }
    [[nodiscard]] VARIANT detach()
    {
        VARIANT v = m_v;
        VariantInit(&m_v);
        return v;
    }

private:
    template <class F>
    static Variant make(VARTYPE vt, F set)
    {
        // set must store a payload that matches vt and that r may own, since the destructor later
        // releases by the tag alone.
        Variant r;
        r.m_v.vt = vt;
        set(r.m_v);
        return r;
    }
    VARIANT m_v;
};

// A collection index: a 16- or 32-bit integer (also by reference); E_INVALIDARG for
// any other type.
inline HRESULT indexFromVariant(const VARIANT& v, int32_t* index)
{
    if (!index) return E_POINTER;
    switch (v.vt) {
    case VT_I2: *index = v.iVal; return S_OK;
    case VT_I4: *index = v.lVal; return S_OK;
    case VT_I2 | VT_BYREF:
        if (!v.piVal) return E_INVALIDARG;
        *index = *v.piVal;
        return S_OK;
    case VT_I4 | VT_BYREF:
        if (!v.plVal) return E_INVALIDARG;
        *index = *v.plVal;
        return S_OK;
    // A referenced VARIANT is followed by recursion; a null pointer on the way gives E_INVALIDARG
    // and leaves *index unwritten.
    case VT_VARIANT | VT_BYREF: return v.pvarVal ? indexFromVariant(*v.pvarVal, index) : E_INVALIDARG;
    default: return E_INVALIDARG;
    }
}

inline Variant Variant::dispatch(IDispatch* p)
{
    // p may be null, which gives a VT_DISPATCH value that holds no object.
    if (p) static_cast<IUnknown*>(p)->AddRef();
    return make(VT_DISPATCH, [&](VARIANT& x) { x.pdispVal = p; });
}

}  // namespace comrt
