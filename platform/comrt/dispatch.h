#pragma once
// IDispatch served from static tables.
//
// Table format (one per interface; a generator emits it mechanically):
//
//   static const comrt::DispParam kItemParams[] = {
//       {"Index", VT_VARIANT, comrt::ParamIn},
//       {"pItem", VT_DISPATCH, comrt::ParamOut | comrt::ParamRetval, &IDispatch::iid},
//   };
//   static const comrt::DispParam kScaleParams[] = {
//       {"value", VT_R8, comrt::ParamIn},
//       {"factor", VT_R8, comrt::ParamIn | comrt::ParamOptional, nullptr, comrt::defaultR8(1.0)},
//       {"result", VT_R8, comrt::ParamOut | comrt::ParamRetval},
//   };
//   static HRESULT thunkItem(void* self, comrt::DispatchCall& call)
//   {
//       return static_cast<ISetEnumeration*>(self)->Item(call.argVariant(0),
//                                                        call.retIface<IDispatch>());
//   }
//   static const comrt::DispMember kMembers[] = {
//       {"Item", 0, comrt::MemberKind::Method, 2, kItemParams, thunkItem},
//       {"_setPointer", 7, comrt::MemberKind::Method, 1, kSetPointerParams, thunkSetPointer,
//        comrt::MemberHidden},
//       ...
//   };
//   const comrt::DispInterface ISetEnumeration_dispatch{"ISetEnumeration", &ISetEnumeration::iid,
//                                                       kMembers, std::size(kMembers)};
//   template <> const comrt::DispInterface& comrt::dispatchTableOf<ISetEnumeration>()
//   { return ISetEnumeration_dispatch; }
//
// - One DispMember per interface member in vtable order. A property's get and put
//   (or putref) are separate members sharing one DISPID.
// - Parameters in declaration order, the [out, retval] parameter last (at most one).
//   A property put's value is its last parameter.
// - Types are VARTYPEs: VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8, VT_BOOL, VT_BSTR,
//   VT_VARIANT, VT_DISPATCH, VT_UNKNOWN, VT_I8, VT_ARRAY | <element type> (a SAFEARRAY*).
//   An enumeration is VT_I4. An interface parameter (VT_DISPATCH or VT_UNKNOWN) names
//   its interface's IID; the argument is QueryInterface'd to it before the call.
// - ParamOptional: the caller may leave the argument out (fewer arguments, or
//   VT_ERROR with DISP_E_PARAMNOTFOUND); it then takes the parameter's default, or,
//   without a default, VT_ERROR/DISP_E_PARAMNOTFOUND for a VARIANT parameter and the
//   type's zero value otherwise.
// - The thunk calls the member on the object. `self` is the interface pointer of the
//   table's interface (static_cast back to it). Inputs come converted to the declared
//   types; outputs and the return value are written through pointers into the call.
//   The thunk's HRESULT is Invoke's result.
//
// Invoke semantics: DISPATCH_METHOD and DISPATCH_PROPERTYGET may be combined (a method
// is preferred, then a get); DISPATCH_PROPERTYPUT finds the put, DISPATCH_PROPERTYPUTREF
// the putref; the only named argument accepted is DISPID_PROPERTYPUT. By-reference
// arguments are read through; [out] parameters are written back into the caller's
// VT_BYREF variable (its old value is freed). A failed conversion gives
// DISP_E_TYPEMISMATCH (argErr: the index in rgvarg), too few or too many arguments
// DISP_E_BADPARAMCOUNT, an unknown DISPID or kind DISP_E_MEMBERNOTFOUND. An exception
// leaving a thunk gives DISP_E_EXCEPTION. GetIDsOfNames is case-insensitive; further
// names are the member's parameter names and get their positions.

#include "comrt/types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace comrt {

enum class MemberKind : uint8_t { Method, PropGet, PropPut, PropPutRef };

enum ParamFlags : uint8_t {
    ParamIn = 0x01,
    ParamOut = 0x02,
    ParamRetval = 0x04,
    ParamOptional = 0x08,
    ParamHasDefault = 0x10,
};

enum MemberFlags : uint8_t {
    MemberHidden = 0x01,
    MemberRestricted = 0x02,
};

// A default value of an optional parameter, kept constant-initialisable.
struct DispDefault {
    VARTYPE vt = VT_EMPTY;  // VT_EMPTY: no default
    int64_t i = 0;          // VT_I2, VT_I4, VT_UI1, VT_I8, VT_BOOL (-1/0), VT_ERROR
    double d = 0.0;         // VT_R4, VT_R8
    const char* s = nullptr;  // VT_BSTR, UTF-8
};
constexpr DispDefault defaultI4(int32_t v) { return {VT_I4, v, 0.0, nullptr}; }
constexpr DispDefault defaultI2(int16_t v) { return {VT_I2, v, 0.0, nullptr}; }
constexpr DispDefault defaultR8(double v) { return {VT_R8, 0, v, nullptr}; }
constexpr DispDefault defaultBool(bool v) { return {VT_BOOL, v ? -1 : 0, 0.0, nullptr}; }
constexpr DispDefault defaultBstr(const char* v) { return {VT_BSTR, 0, 0.0, v}; }

struct DispParam {
    const char* name;
    VARTYPE type;
    uint8_t flags = ParamIn;
    const IID* iid = nullptr;  // interface parameters
    DispDefault defaultValue = {};  // with ParamOptional; vt != VT_EMPTY means a default
};

class DispatchCall;
using DispatchThunk = HRESULT (*)(void* self, DispatchCall& call);

struct DispMember {
    const char* name;
    DISPID dispid;
    MemberKind kind;
    uint16_t paramCount;
    const DispParam* params;
    DispatchThunk thunk;
    uint8_t flags = 0;  // MemberFlags
};

struct DispInterface {
    const char* name;
    const IID* iid;
    const DispMember* members;
    size_t memberCount;
};

// The table of an interface. Declared here, specialised by the generated code for
// each interface (declaration in the contract header, definition beside the tables).
template <class Iface>
const DispInterface& dispatchTableOf();

// The arguments of one Invoke, converted to the member's declared types, with room
// for the outputs. Indexes are parameter positions in declaration order.
class DispatchCall {
public:
    DispatchCall(const DispMember& member, VARIANT* args, VARIANT* result)
        : m_member(member), m_args(args), m_result(result)
    {
    }

    const DispMember& member() const { return m_member; }

    // Inputs (borrowed: valid for the call).
    int32_t argI4(size_t i) const { return m_args[i].lVal; }
    int16_t argI2(size_t i) const { return m_args[i].iVal; }
    uint8_t argUI1(size_t i) const { return m_args[i].bVal; }
    int64_t argI8(size_t i) const { return m_args[i].llVal; }
    float argR4(size_t i) const { return m_args[i].fltVal; }
    double argR8(size_t i) const { return m_args[i].dblVal; }
    VARIANT_BOOL argBool(size_t i) const { return m_args[i].boolVal; }
    BSTR argBstr(size_t i) const { return m_args[i].bstrVal; }
    SAFEARRAY* argArray(size_t i) const { return m_args[i].parray; }
    const VARIANT& argVariant(size_t i) const { return m_args[i]; }
    VARIANT* argVariantPtr(size_t i) { return &m_args[i]; }
    // The argument QueryInterface'd to the parameter's interface (null stays null).
    template <class T>
    T* argIface(size_t i) const
    {
        return static_cast<T*>(static_cast<void*>(m_args[i].byref));
    }

    // [out] parameters that are not the return value.
    int32_t* outI4(size_t i) { return &m_args[i].lVal; }
    int16_t* outI2(size_t i) { return &m_args[i].iVal; }
    uint8_t* outUI1(size_t i) { return &m_args[i].bVal; }
    int64_t* outI8(size_t i) { return &m_args[i].llVal; }
    float* outR4(size_t i) { return &m_args[i].fltVal; }
    double* outR8(size_t i) { return &m_args[i].dblVal; }
    VARIANT_BOOL* outBool(size_t i) { return &m_args[i].boolVal; }
    BSTR* outBstr(size_t i) { return &m_args[i].bstrVal; }
    SAFEARRAY** outArray(size_t i) { return &m_args[i].parray; }
    VARIANT* outVariant(size_t i) { return &m_args[i]; }
    template <class T>
    T** outIface(size_t i)
    {
        return reinterpret_cast<T**>(&m_args[i].byref);
    }

    // The [out, retval] parameter. Each sets the result's type and gives its storage.
    int32_t* retI4() { return &setResult(VT_I4)->lVal; }
    int16_t* retI2() { return &setResult(VT_I2)->iVal; }
    uint8_t* retUI1() { return &setResult(VT_UI1)->bVal; }
    int64_t* retI8() { return &setResult(VT_I8)->llVal; }
    float* retR4() { return &setResult(VT_R4)->fltVal; }
    double* retR8() { return &setResult(VT_R8)->dblVal; }
    VARIANT_BOOL* retBool() { return &setResult(VT_BOOL)->boolVal; }
    BSTR* retBstr() { return &setResult(VT_BSTR)->bstrVal; }
    SAFEARRAY** retArray(VARTYPE elementType)
    {
        return &setResult(static_cast<VARTYPE>(VT_ARRAY | elementType))->parray;
    }
    VARIANT* retVariant() { return setResult(VT_EMPTY); }
    // T derives from IDispatch: the result is VT_DISPATCH, otherwise VT_UNKNOWN.
    template <class T>
    T** retIface()
    {
        VARIANT* r = setResult(std::is_base_of_v<IDispatch, T> ? VT_DISPATCH : VT_UNKNOWN);
        return reinterpret_cast<T**>(&r->byref);
    }

private:
    VARIANT* setResult(VARTYPE vt)
    {
        VariantClear(m_result);
        m_result->vt = vt;
        m_result->llVal = 0;
        return m_result;
    }

    const DispMember& m_member;
    VARIANT* m_args;
    VARIANT* m_result;
};

// The IDispatch members over a table, for objects implementing them by hand.
// self is the interface pointer that the table's thunks expect.
HRESULT dispatchGetIDsOfNames(const DispInterface& table, const OLECHAR** names, uint32_t count,
                              DISPID* dispids);
HRESULT dispatchInvoke(const DispInterface& table, void* self, DISPID member, uint16_t flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr);
// The first member with this name (case-insensitive), or null.
const DispMember* findMember(const DispInterface& table, std::string_view name);

// Implements IDispatch for a dual interface (or a dispatch interface) from its table:
//   class CAxis : public comrt::Object<comrt::DualImpl<IAxis>, ...>
template <class Iface>
class DualImpl : public Iface {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override
    {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR** names, uint32_t count, LCID, DISPID* dispids) override
    {
        return dispatchGetIDsOfNames(dispatchTableOf<Iface>(), names, count, dispids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override
    {
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return dispatchInvoke(dispatchTableOf<Iface>(), static_cast<Iface*>(this), member, flags,
                              params, result, excepInfo, argErr);
    }

protected:
    ~DualImpl() = default;
};

// Calls a member through IDispatch::Invoke with arguments in declaration order
// (reversed into DISPPARAMS here). For a property put, flags DISPATCH_PROPERTYPUT
// and the value as the last argument. The arguments stay owned by the caller.
HRESULT invokeByDispid(IDispatch* target, DISPID member, uint16_t flags, const VARIANT* args,
                       size_t argCount, VARIANT* result);

}  // namespace comrt
