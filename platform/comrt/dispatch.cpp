// IDispatch over static member tables.

#include "comrt/dispatch.h"

#include <cstring>
#include <vector>

namespace comrt {

namespace {

// Runs IDispatch calls against static member tables. dispatchGetIDsOfNames turns names into
// DISPIDs and parameter positions; dispatchInvoke picks a member, maps the reversed argument array
// onto the declared parameters, converts each into local storage, calls the thunk and, on success
// only, moves outputs and result to the caller. The locals are owned by a guard that clears them
// on every way out, so a value handed over must be reset in its local first. invokeByDispid is the
// calling side and builds the reversed array.
char16_t lower(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c - 'A' + 'a') : c;
}

// Compares unit by unit, folding only A to Z. The cast to unsigned char keeps bytes above 0x7F
// from turning negative where char is signed.
bool sameName(std::u16string_view a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::u16string_view nameView(const OLECHAR* s)
{
    if (!s) return {};
    size_t n = 0;
    while (s[n]) ++n;
    return {s, n};
}

bool isRetval(const DispParam& p)
{
    return (p.flags & ParamRetval) != 0;
}

// A return value is excluded even when it also carries ParamOut: it has no slot among the caller's
// arguments and travels through the call's result instead.
bool isOut(const DispParam& p)
{
    return (p.flags & ParamOut) != 0 && !isRetval(p);
}

bool isInterface(VARTYPE vt)
{
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// Interface arguments are held as VT_UNKNOWN whatever their declared type, so VariantClear
// releases them through IUnknown.
VARTYPE storageType(const DispParam& p)
{
    return isInterface(p.type) ? static_cast<VARTYPE>(VT_UNKNOWN) : p.type;
}

bool isMissing(const VARIANT& v)
{
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// Fills an absent optional argument.
HRESULT fillDefault(const DispParam& p, VARIANT& out)
{
    VariantInit(&out);
    const DispDefault& d = p.defaultValue;
    if (d.vt == VT_EMPTY) {
        if (p.type == VT_VARIANT) {
            out.vt = VT_ERROR;
            out.scode = DISP_E_PARAMNOTFOUND;
            return S_OK;
        }
        // Zeroing all 8 bytes gives a zero number, a null string or a null interface, whichever
        // the type reads from the union.
        out.vt = storageType(p);
        out.llVal = 0;
        return S_OK;
    }
    VARIANT src;
    VariantInit(&src);
    src.vt = d.vt;
    switch (d.vt) {
    case VT_I2: src.iVal = static_cast<int16_t>(d.i); break;
    case VT_I4:
    case VT_ERROR: src.lVal = static_cast<int32_t>(d.i); break;
    case VT_UI1: src.bVal = static_cast<uint8_t>(d.i); break;
    case VT_I8: src.llVal = d.i; break;
    case VT_BOOL: src.boolVal = d.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: src.fltVal = static_cast<float>(d.d); break;
    case VT_R8: src.dblVal = d.d; break;
    case VT_BSTR: src.bstrVal = bstrFromUtf8(d.s ? d.s : ""); break;
    default: return DISP_E_BADVARTYPE;
    }
    // The default may be declared in another type than the parameter: a VT_I4 default of 1 for a
    // VT_R8 parameter arrives as 1.0. The source is cleared afterwards because it may own a
    // string.
    HRESULT hr = p.type == VT_VARIANT ? VariantCopy(&out, &src) : VariantChangeType(&out, &src, 0, p.type);
    VariantClear(&src);
    return hr;
}

// Converts an [in] argument to the declared type. Interface arguments are
// QueryInterface'd to the parameter's interface and kept as VT_UNKNOWN.
HRESULT convertIn(const DispParam& p, const VARIANT& given, VARIANT& out)
{
    VariantInit(&out);
    if (p.type == VT_VARIANT) return VariantCopyInd(&out, &given);
    if (isInterface(p.type)) {
        VARIANT direct;
        VariantInit(&direct);
        HRESULT hr = VariantCopyInd(&direct, &given);
        if (FAILED(hr)) return hr;
        // Empty, null and a null interface pointer all reach the thunk as a null pointer, not as a
        // type mismatch.
        if (direct.vt == VT_EMPTY || direct.vt == VT_NULL ||
            (isInterface(direct.vt) && !direct.punkVal)) {
            VariantClear(&direct);
            out.vt = VT_UNKNOWN;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (!isInterface(direct.vt)) {
            VariantClear(&direct);
            return DISP_E_TYPEMISMATCH;
        }
        // A table entry without an IID falls back to the plain interface of its type.
        const IID& want = p.iid ? *p.iid : (p.type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
        void* q = nullptr;
        hr = direct.punkVal->QueryInterface(want, &q);
        // The reference gained by QueryInterface is now held in q, so the copy's own reference can
        // go, whether or not the query succeeded.
        VariantClear(&direct);
        if (FAILED(hr) || !q) return DISP_E_TYPEMISMATCH;
        out.vt = VT_UNKNOWN;
        out.byref = q;  // an interface pointer is also its IUnknown
        return S_OK;
    }
    if (p.type & VT_ARRAY) {
        VARIANT direct;
        VariantInit(&direct);
        HRESULT hr = VariantCopyInd(&direct, &given);
        if (FAILED(hr)) return hr;
        if (!(direct.vt & VT_ARRAY)) {
            VariantClear(&direct);
            return DISP_E_TYPEMISMATCH;
        }
        // The array copy moves to out, so direct must not be cleared on this path.
        out = direct;
        return S_OK;
    }
    return VariantChangeType(&out, &given, 0, p.type);
}

// Local storage for an [out] argument; an [in, out] one starts with the caller's value.
HRESULT prepareOut(const DispParam& p, const VARIANT& given, VARIANT& out)
{
    VariantInit(&out);
    if (!(given.vt & VT_BYREF) || !given.byref) return DISP_E_TYPEMISMATCH;
    VARTYPE base = static_cast<VARTYPE>(given.vt & ~VT_BYREF);
    // The caller's variable must be a VARIANT or have the declared type, because writeBack copies
    // bits without converting. For a VT_I4 parameter, VT_BYREF | VT_I4 and VT_BYREF | VT_VARIANT
    // fit, while VT_BYREF | VT_R8 is refused.
    bool fits = base == VT_VARIANT || (isInterface(p.type) ? isInterface(base) : base == p.type);
    if (!fits) return DISP_E_TYPEMISMATCH;
    if (p.type == VT_VARIANT) {
        return VariantCopyInd(&out, &given);
    }
    out.vt = storageType(p);
    out.llVal = 0;
    // Only an [in, out] parameter reads the caller's value. If that value is empty or cannot be
    // converted, the local keeps the zero set above and the call goes on.
    if (p.flags & ParamIn) {
        VARIANT current;
        VariantInit(&current);
        HRESULT hr = VariantCopyInd(&current, &given);
        if (SUCCEEDED(hr) && current.vt != VT_EMPTY) {
            VARIANT conv;
            VariantInit(&conv);
            if (isInterface(p.type)) {
                out.punkVal = isInterface(current.vt) ? current.punkVal : nullptr;
                // The local needs its own reference, since clearing current below drops the one
                // that VariantCopyInd added.
                if (out.punkVal) out.punkVal->AddRef();
            } else if (SUCCEEDED(VariantChangeType(&conv, &current, 0, p.type))) {
                out = conv;
            }
        }
        VariantClear(&current);
    }
    return S_OK;
}

// Writes an [out] value back into the caller's by-reference variable (freeing its old value).
void writeBack(const DispParam& p, VARIANT& local, VARIANT& target)
{
    VARTYPE base = static_cast<VARTYPE>(target.vt & ~VT_BYREF);
    if (base == VT_VARIANT) {
        VARIANT* dest = target.pvarVal;
        VariantClear(dest);
        if (isInterface(p.type)) {
            // The local holds VT_UNKNOWN for any interface; the caller's VARIANT gets the declared
            // type back, such as VT_DISPATCH.
            dest->vt = p.type;
            dest->punkVal = local.punkVal;
        } else {
            *dest = local;
        }
        // The caller owns the value now. Emptying the local stops the argument guard from freeing
        // it a second time.
        VariantInit(&local);
        return;
    }
    if (base == VT_BSTR) {
        SysFreeString(*target.pbstrVal);
        *target.pbstrVal = local.bstrVal;
    } else if (isInterface(base)) {
        if (*target.ppunkVal) (*target.ppunkVal)->Release();
        *target.ppunkVal = local.punkVal;
    } else if (base & VT_ARRAY) {
        if (*target.pparray) SafeArrayDestroy(*target.pparray);
        *target.pparray = local.parray;
    } else {
        // Plain values are copied by width through an integer member of the same size, so the bits
        // of a VT_R8 or VT_DATE pass unchanged as 8 bytes. The default branch writes 4 bytes, as
        // for VT_I4 and VT_R4.
        switch (base) {
        case VT_I1:
        case VT_UI1: *target.pbVal = local.bVal; break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: *target.piVal = local.iVal; break;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE: *target.pllVal = local.llVal; break;
        default: *target.plVal = local.lVal; break;
        }
    }
    VariantInit(&local);  // ownership moved to the caller
}

// Collects the first member of each kind under the DISPID, then chooses by flags. DISPATCH_METHOD
// | DISPATCH_PROPERTYGET yields the method if there is one, else the get. A put flag never falls
// back to another kind, and putref is tested before put.
const DispMember* pickMember(const DispInterface& table, DISPID id, uint16_t flags, bool& dispidKnown)
{
    const DispMember* method = nullptr;
    const DispMember* get = nullptr;
    const DispMember* put = nullptr;
    const DispMember* putref = nullptr;
    dispidKnown = false;
    for (size_t i = 0; i < table.memberCount; ++i) {
        const DispMember& m = table.members[i];
        if (m.dispid != id) continue;
        dispidKnown = true;
        switch (m.kind) {
        case MemberKind::Method:
            if (!method) method = &m;
            break;
        case MemberKind::PropGet:
            if (!get) get = &m;
            break;
        case MemberKind::PropPut:
            if (!put) put = &m;
            break;
        case MemberKind::PropPutRef:
            if (!putref) putref = &m;
            break;
        }
    }
    if (flags & DISPATCH_PROPERTYPUTREF) return putref;
    if (flags & DISPATCH_PROPERTYPUT) return put;
    if ((flags & DISPATCH_METHOD) && method) return method;
    if (flags & DISPATCH_PROPERTYGET) return get;
    return nullptr;
}

// Owns the converted arguments for one Invoke. The elements must be initialised before anything
// can return, because the destructor clears each of them.
struct ArgsGuard {
    std::vector<VARIANT> args;
    ~ArgsGuard()
    {
        for (VARIANT& v : args) VariantClear(&v);
    }
};

}  // namespace

// Scans the table in order, so where a get and a put share a name, the one listed first is
// returned.
const DispMember* findMember(const DispInterface& table, std::string_view name)
{
    for (size_t i = 0; i < table.memberCount; ++i) {
        const char* n = table.members[i].name;
        if (std::strlen(n) != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = lower(static_cast<unsigned char>(n[k])) == lower(static_cast<unsigned char>(name[k]));
        if (same) return &table.members[i];
    }
    return nullptr;
}

HRESULT dispatchGetIDsOfNames(const DispInterface& table, const OLECHAR** names, uint32_t count,
                              DISPID* dispids)
{
    if (!dispids || (count > 0 && !names)) return E_POINTER;
    if (count == 0) return S_OK;
    // Every slot starts as unknown, so after a failure the caller can see which names were not
    // found.
    for (uint32_t i = 0; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
    std::u16string_view name = nameView(names[0]);
    const DispMember* found = nullptr;
    for (size_t i = 0; i < table.memberCount && !found; ++i)
        if (sameName(name, table.members[i].name)) found = &table.members[i];
    if (!found) return DISP_E_UNKNOWNNAME;
    // The first name selects the member; the names after it are looked up among parameters and
    // yield positions, not DISPIDs.
    dispids[0] = found->dispid;
    HRESULT hr = S_OK;
    for (uint32_t n = 1; n < count; ++n) {
        std::u16string_view pname = nameView(names[n]);
        // Parameter names of any member sharing the DISPID (a get and its put).
        bool known = false;
        for (size_t i = 0; i < table.memberCount && !known; ++i) {
            const DispMember& m = table.members[i];
            if (m.dispid != found->dispid) continue;
            for (uint16_t k = 0; k < m.paramCount; ++k) {
                if (sameName(pname, m.params[k].name)) {
                    dispids[n] = k;
                    known = true;
                    break;
                }
            }
        }
        // The loop goes on after an unknown name, so the remaining names still get their positions
        // although the call as a whole reports failure.
        if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT dispatchInvoke(const DispInterface& table, void* self, DISPID id, uint16_t flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr)
{
    if (!params) return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_INVALIDARG;
    bool dispidKnown = false;
    const DispMember* m = pickMember(table, id, flags, dispidKnown);
    if (!m) return DISP_E_MEMBERNOTFOUND;

    // Where each declared parameter's argument sits in rgvarg (-1: not given).
    const bool isPut = m->kind == MemberKind::PropPut || m->kind == MemberKind::PropPutRef;
    uint32_t positional = params->cArgs;
    // A put may come with or without the DISPID_PROPERTYPUT name; in both cases rgvarg[0] is taken
    // as the value. Other members accept no named argument.
    if (params->cNamedArgs > 0) {
        if (!isPut || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_NONAMEDARGS;
    }
    if (isPut) {
        if (params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
        positional = params->cArgs - 1;  // rgvarg[0] is the value
    }
    uint16_t declared = 0;
    for (uint16_t k = 0; k < m->paramCount; ++k)
        if (!isRetval(m->params[k])) ++declared;
    // The number of parameters that positional arguments may fill. With nothing declared, a put
    // would wrap to 65535 here, which the next check turns away before the number is used.
    uint16_t beforeValue = isPut ? static_cast<uint16_t>(declared - 1) : declared;
    if (isPut && declared == 0) return DISP_E_BADPARAMCOUNT;
    if (positional > beforeValue) return DISP_E_BADPARAMCOUNT;

    ArgsGuard guard;
    guard.args.resize(m->paramCount);
    // Done before the first conversion, so that an early return clears only valid variants.
    for (VARIANT& v : guard.args) VariantInit(&v);
    std::vector<int> source(m->paramCount, -1);
    {
        // Arguments arrive last first. With three arguments, parameter 0 reads rgvarg[2] and
        // parameter 2 reads rgvarg[0]. For an indexed put with two arguments, the index reads
        // rgvarg[1] and the value rgvarg[0].
        uint16_t pos = 0;
        for (uint16_t k = 0; k < m->paramCount; ++k) {
            if (isRetval(m->params[k])) continue;
            if (isPut && pos == beforeValue) {
                source[k] = 0;
            } else if (pos < positional) {
                source[k] = static_cast<int>(params->cArgs - 1 - pos);
            }
            ++pos;
        }
    }

    for (uint16_t k = 0; k < m->paramCount; ++k) {
        const DispParam& p = m->params[k];
        VARIANT& local = guard.args[k];
        if (isRetval(p)) continue;
        int src = source[k];
        // An argument is missing if the caller passed too few, or passed the DISP_E_PARAMNOTFOUND
        // marker in its place.
        bool missing = src < 0 || isMissing(params->rgvarg[src]);
        HRESULT hr = S_OK;
        if (missing) {
            if (!(p.flags & ParamOptional)) {
                // A marker sits at a known index that argErr can report; an argument that was
                // never passed has none, so the argument count is blamed instead.
                if (src >= 0) {
                    if (argErr) *argErr = static_cast<uint32_t>(src);
                    return DISP_E_PARAMNOTOPTIONAL;
                }
                return DISP_E_BADPARAMCOUNT;
            }
            // An omitted output still gets typed storage, so the thunk has somewhere to write. The
            // value is not copied back, and the guard clears it.
            if (isOut(p)) {
                local.vt = storageType(p);
                local.llVal = 0;
            } else {
                hr = fillDefault(p, local);
            }
        } else if (isOut(p)) {
            hr = prepareOut(p, params->rgvarg[src], local);
        } else {
            hr = convertIn(p, params->rgvarg[src], local);
        }
        if (FAILED(hr)) {
            if (argErr && src >= 0) *argErr = static_cast<uint32_t>(src);
            return hr;
        }
    }

    VARIANT localResult;
    VariantInit(&localResult);
    DispatchCall call(*m, guard.args.data(), &localResult);
    HRESULT hr;
    // Exceptions must not cross the COM call. Nothing is written back in this case: the guard
    // clears the arguments, and the description names the member for the caller, who then owns
    // that string.
    try {
        hr = m->thunk ? m->thunk(self, call) : E_NOTIMPL;
    } catch (...) {
        VariantClear(&localResult);
        if (excepInfo) {
            std::memset(excepInfo, 0, sizeof(EXCEPINFO));
            excepInfo->scode = E_UNEXPECTED;
            excepInfo->bstrDescription = bstrFromUtf8(std::string("exception in ") + m->name);
        }
        return DISP_E_EXCEPTION;
    }
    // Interface results were written as raw pointers; give them their variant type.
    if (SUCCEEDED(hr)) {
        // Outputs are handed over only when the thunk succeeded, so after a failure the caller's
        // variables keep their old values.
        for (uint16_t k = 0; k < m->paramCount; ++k) {
            const DispParam& p = m->params[k];
            int src = source[k];
            if (isOut(p) && src >= 0 && !isMissing(params->rgvarg[src]))
                writeBack(p, guard.args[k], params->rgvarg[src]);
        }
        if (result) {
            // The caller's result variant must be initialised, since its old value is freed here.
            // Ownership of the new one passes with the plain copy, so localResult is not cleared.
            VariantClear(result);
            *result = localResult;
        } else {
            VariantClear(&localResult);
        }
    } else {
        VariantClear(&localResult);
    }
    return hr;
}

HRESULT invokeByDispid(IDispatch* target, DISPID member, uint16_t flags, const VARIANT* args,
                       size_t argCount, VARIANT* result)
{
    if (!target) return E_POINTER;
    std::vector<VARIANT> reversed(argCount);
    // Arguments 10, 20 become 20, 10. For a put this brings the value, given last, to index 0,
    // where the receiving side looks for it.
    for (size_t i = 0; i < argCount; ++i) reversed[argCount - 1 - i] = args[i];  // shallow: caller owns
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{reversed.data(), nullptr, static_cast<uint32_t>(argCount), 0};
    // Both kinds of put must name their value with DISPID_PROPERTYPUT; named lives on this stack
    // frame until Invoke returns.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        dp.rgdispidNamedArgs = &named;
        dp.cNamedArgs = 1;
    }
    return target->Invoke(member, GUID_NULL, 0, flags, &dp, result, nullptr, nullptr);
}

}  // namespace comrt
