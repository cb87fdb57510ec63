#!/usr/bin/env python3
"""Generates the C++ contract of the type library from its source.

    gen_typelib.py <source.tl> <output folder>

Writes into <output folder>:
    com/devoziv_lib.h           interfaces, enumerations, constants, identifiers
    com/devoziv_lib_sinks.h     sink bases of the event interfaces and dispinterfaces
    com/devoziv_lib_classes.h   the class table and the factory slot of every coclass
    com/devoziv_lib_info.h      the library's own tables (enumerators, constants, coclasses)
    devoziv_lib_dispatch.cpp    dispatch tables and thunks of the dual interfaces
    devoziv_lib_sinks.cpp       dispatch tables of the dispinterface sinks
    devoziv_lib_classes.cpp     the class table
    devoziv_lib_info.cpp        the library's own tables
    devoziv_lib_listing.txt     every member: interface, slot, DISPID, kind, name, parameters
A file whose content did not change is left alone, so its dependants are not rebuilt.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import typelib  # noqa: E402

BANNER = "// Generated from the type library source by gen_typelib.py. Do not edit.\n"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


class Types:
    def __init__(self, lib):
        self.lib = lib
        self.enums = {e.name for e in lib.enums}
        self.ifaces = {i.name: i for i in lib.interfaces}

    def is_iface(self, name):
        return name in self.ifaces or name in ("IUnknown", "IDispatch")

    def is_dispatch(self, name):
        if name == "IDispatch":
            return True
        i = self.ifaces.get(name)
        return bool(i) and i.kind in ("dual", "dispinterface")

    def cpp(self, p):
        if p.type_name in self.enums or self.is_iface(p.type_name):
            base = p.type_name
        else:
            base = typelib.BASE_TYPES[p.type_name][0]
        return base + "*" * p.stars

    def is_binding_pointer(self, p):
        # _setPointer / _getPointer style: an engine address carried as long* or long**.
        return p.type_name == "long" and (
            (p.direction == "in" and p.stars == 1) or (p.direction == "out" and p.stars == 2))

    def vartype(self, p):
        if self.is_binding_pointer(p):
            return "VT_I8"
        if self.is_iface(p.type_name):
            return "VT_DISPATCH" if self.is_dispatch(p.type_name) else "VT_UNKNOWN"
        if p.type_name in self.enums:
            return "VT_I4"
        if p.type_name == "int":
            return "VT_I4"
        return typelib.BASE_TYPES[p.type_name][1]

    def accessor(self, p):
        """The DispatchCall suffix of a scalar type: I4, R8, Bool ..."""
        vt = self.vartype(p)
        return {"VT_I4": "I4", "VT_I2": "I2", "VT_UI1": "UI1", "VT_R8": "R8", "VT_R4": "R4",
                "VT_BOOL": "Bool", "VT_BSTR": "Bstr", "VT_VARIANT": "Variant", "VT_I8": "I8"}[vt]


def dispid_text(d):
    return "0x%08X" % d if d >= 0x60000000 else str(d)


def cpp_dispid(d):
    return "static_cast<DISPID>(0x%08Xu)" % d if d >= 0x60000000 else str(d)


def default_cpp(types, p):
    d = p.default
    if p.type_name == "VARIANT_BOOL":
        return {"true": "VARIANT_TRUE", "false": "VARIANT_FALSE"}[d]
    if p.type_name == "BSTR":
        if d != '""':
            raise typelib.SourceError("only an empty text can be a default")
        return "nullptr"
    if p.type_name in types.enums:
        return "static_cast<%s>(%s)" % (p.type_name, d)
    return d


def default_disp(types, p):
    d = p.default
    vt = types.vartype(p)
    if vt == "VT_BOOL":
        return "comrt::defaultBool(%s)" % d
    if vt == "VT_BSTR":
        return "comrt::defaultBstr(%s)" % d
    if vt == "VT_R8":
        return "comrt::defaultR8(%s)" % d
    if vt == "VT_I4":
        return "comrt::defaultI4(%s)" % d
    if vt == "VT_I2":
        return "comrt::defaultI2(%s)" % d
    raise typelib.SourceError("no default of type %s" % vt)


def guid_literal(u):
    return 'comrt::guid("{%s}")' % u


# ---------------------------------------------------------------------------- header

def member_decl(types, m, pure=True):
    ps = []
    opt_from = len(m.params)
    # default arguments only where every later parameter is optional too
    for k in range(len(m.params) - 1, -1, -1):
        if m.params[k].optional:
            opt_from = k
        else:
            break
    for k, p in enumerate(m.params):
        s = "%s %s" % (types.cpp(p), p.name)
        if k >= opt_from:
            s += " = " + default_cpp(types, p)
        ps.append(s)
    return "HRESULT %s(%s)" % (m.cpp_name, ", ".join(ps))


def overloads(types, m):
    """Inline forms that leave out optional parameters followed by required ones."""
    out = []
    opts = [k for k, p in enumerate(m.params) if p.optional]
    trailing = all(p.optional for p in m.params[opts[0]:]) if opts else True
    if not opts or trailing:
        return out
    keep = [p for p in m.params if not p.optional]
    args = []
    for p in m.params:
        args.append(default_cpp(types, p) if p.optional else p.name)
    out.append("    // %s without its optional arguments\n    HRESULT %s(%s) { return %s(%s); }" % (
        m.name, m.cpp_name, ", ".join("%s %s" % (types.cpp(p), p.name) for p in keep),
        m.cpp_name, ", ".join(args)))
    return out


def gen_header(lib, types):
    o = [BANNER, "#pragma once\n",
         "// The contract between the machine server and its clients: the type library %s %s." % (
             lib.name, lib.version),
         "// Interfaces are abstract structs with their identifiers; integers are fixed width.\n",
         '#include "comrt/dispatch.h"', '#include "comrt/types.h"\n', "#include <cstdint>\n",
         "inline constexpr GUID LIBID_%s = %s;" % (lib.name, guid_literal(lib.uuid)),
         'inline constexpr const char* DEVOZIV_LIB_VERSION = "%s";' % lib.version,
         'inline constexpr const char* DEVOZIV_LIB_HELP = "%s";\n' % lib.help,
         "// ---- Enumerations\n"]
    for e in lib.enums:
        o.append("enum %s : int32_t {" % e.name)
        for n, v in e.values:
            o.append("    %s = %d," % (n, v))
        o.append("};\n")
    o.append("// ---- Constants\n")
    for mod, consts in lib.modules:
        for c in consts:
            lit = c.value + ("f" if c.type_name == "float" else "")
            o.append("inline constexpr %s %s = %s;  // module %s" % (
                typelib.BASE_TYPES[c.type_name][0], c.name, lit, mod))
    o.append("\n// ---- Interfaces\n")
    for i in lib.interfaces:
        o.append("struct %s;" % i.name)
    o.append("")
    for i in lib.interfaces:
        base = "IUnknown" if i.kind == "events" else "IDispatch"
        what = {"dual": "dual interface", "events": "event interface (vtable)",
                "dispinterface": "event dispinterface (reached through IDispatch::Invoke)"}[i.kind]
        o.append("// %s: %s" % (i.name, what))
        o.append("struct %s : %s {" % (i.name, base))
        o.append("    static constexpr IID iid = %s;" % guid_literal(i.uuid))
        if i.kind == "dispinterface":
            for m in i.members:
                o.append("    static constexpr DISPID dispid%s = %s;" % (m.name, cpp_dispid(m.dispid)))
        else:
            for m in i.members:
                o.append("    virtual %s = 0;" % member_decl(types, m))
            for m in i.members:
                o.extend(overloads(types, m))
        o.append("\nprotected:\n    ~%s() = default;\n};\n" % i.name)
    for i in lib.interfaces:
        prefix = "DIID_" if i.kind == "dispinterface" else "IID_"
        o.append("inline constexpr const IID& %s%s = %s::iid;" % (prefix, i.name, i.name))
    o.append("\n// ---- Class identifiers\n")
    for c in lib.coclasses:
        o.append("inline constexpr CLSID CLSID_%s = %s;" % (c.name, guid_literal(c.uuid)))
    o.append("\n// ---- Dispatch tables of the dual interfaces (defined with the server's tables)\n")
    for i in lib.interfaces:
        if i.kind == "dual":
            o.append("template <>\nconst comrt::DispInterface& comrt::dispatchTableOf<%s>();" % i.name)
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------- dispatch tables

def disp_params(types, table_name, m):
    rows = []
    for p in m.params:
        flags = []
        if p.direction in ("in", "inout"):
            flags.append("comrt::ParamIn")
        if p.direction in ("out", "inout"):
            flags.append("comrt::ParamOut")
        if p.retval:
            flags.append("comrt::ParamRetval")
        if p.optional:
            flags.append("comrt::ParamOptional")
            flags.append("comrt::ParamHasDefault")
        vt = types.vartype(p)
        iid = "&%s::iid" % p.type_name if types.is_iface(p.type_name) else "nullptr"
        dflt = default_disp(types, p) if p.optional else "{}"
        rows.append('    {"%s", %s, static_cast<uint8_t>(%s), %s, %s},' % (
            p.name, vt, " | ".join(flags), iid, dflt))
    if not rows:
        return None
    return "const comrt::DispParam %s[] = {\n%s\n};" % (table_name, "\n".join(rows))


def thunk_body(types, target, m):
    """Statements of a thunk calling member m on `obj` (a target*)."""
    if any(types.is_binding_pointer(p) for p in m.params):
        # Binding members carry engine addresses: only the server calls them, through the vtable.
        return None
    pre, args, post = [], [], []
    for k, p in enumerate(m.params):
        is_enum = p.type_name in types.enums
        if p.direction == "in":
            if types.is_iface(p.type_name):
                if p.stars == 1:
                    args.append("call.argIface<%s>(%d)" % (p.type_name, k))
                else:
                    pre.append("%s* a%d = call.argIface<%s>(%d);" % (p.type_name, k, p.type_name, k))
                    args.append("&a%d" % k)
            elif p.type_name == "VARIANT":
                args.append("call.argVariant(%d)" % k)
            elif is_enum:
                args.append("static_cast<%s>(call.argI4(%d))" % (p.type_name, k))
            else:
                args.append("call.arg%s(%d)" % (types.accessor(p), k))
            continue
        # out or in,out
        if types.is_iface(p.type_name):
            if p.retval:
                args.append("call.retIface<%s>()" % p.type_name)
            else:
                args.append("call.outIface<%s>(%d)" % (p.type_name, k))
        elif p.type_name == "VARIANT":
            args.append("call.retVariant()" if p.retval else "call.outVariant(%d)" % k)
        elif is_enum:
            store = "call.retI4()" if p.retval else "call.outI4(%d)" % k
            pre.append("int32_t* s%d = %s;" % (k, store))
            pre.append("%s v%d = static_cast<%s>(*s%d);" % (p.type_name, k, p.type_name, k))
            args.append("&v%d" % k)
            post.append("*s%d = v%d;" % (k, k))
        else:
            acc = types.accessor(p)
            args.append("call.ret%s()" % acc if p.retval else "call.out%s(%d)" % (acc, k))
    call = "static_cast<%s*>(self)->%s(%s)" % (target, m.cpp_name, ", ".join(args))
    if not post:
        return pre + ["return %s;" % call]
    return pre + ["HRESULT hr = %s;" % call] + post + ["return hr;"]


def gen_table(types, iface, target, prefix):
    """Tables and thunks of one interface; `target` is the C++ class the thunks call."""
    o = []
    rows = []
    kinds = {"method": "Method", "get": "PropGet", "put": "PropPut", "putref": "PropPutRef"}
    for n, m in enumerate(iface.members):
        pname = "%sP%d" % (prefix, n)
        ptab = disp_params(types, pname, m)
        if ptab:
            o.append(ptab)
        tname = "%sT%d" % (prefix, n)
        body = thunk_body(types, target, m)
        if body is None:
            o.append("HRESULT %s(void*, comrt::DispatchCall&) { return DISP_E_MEMBERNOTFOUND; }" % tname)
        else:
            callName = " call" if m.params else ""
            o.append("HRESULT %s(void* self, comrt::DispatchCall&%s)\n{\n    %s\n}" % (
                tname, callName, "\n    ".join(body)))
        flags = "comrt::MemberHidden" if m.hidden else "0"
        rows.append('    {"%s", %s, comrt::MemberKind::%s, %d, %s, %s, %s},' % (
            m.name, cpp_dispid(m.dispid), kinds[m.kind], len(m.params),
            pname if ptab else "nullptr", tname, flags))
    o.append("const comrt::DispMember %sMembers[] = {\n%s\n};" % (prefix, "\n".join(rows)))
    o.append('const comrt::DispInterface %sTable{"%s", &%s::iid, %sMembers, std::size(%sMembers)};' % (
        prefix, iface.name, iface.name, prefix, prefix))
    return o


def gen_dispatch(lib, types, kind):
    """Tables of the dual interfaces (kind "dual") or of the dispinterface sinks."""
    header = "com/devoziv_lib.h" if kind == "dual" else "com/devoziv_lib_sinks.h"
    o = [BANNER, '#include "%s"\n' % header, "#include <iterator>\n", "namespace {\n"]
    tails = []
    for n, i in enumerate(lib.interfaces):
        if i.kind != kind:
            continue
        prefix = i.name.lstrip("_") + "_"
        target = i.name if i.kind == "dual" else i.name + "Sink"
        o.append("// ---- %s" % i.name)
        o.extend(gen_table(types, i, target, prefix))
        o.append("")
        tails.append((target, prefix))
    o.append("}  // namespace\n")
    for target, prefix in tails:
        o.append("template <>\nconst comrt::DispInterface& comrt::dispatchTableOf<%s>()\n{\n    return %sTable;\n}\n" % (
            target, prefix))
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------- sinks

def gen_sinks(lib, types):
    o = [BANNER, "#pragma once\n",
         "// Sink bases for the event interfaces: derive, override the events you handle, and",
         "// connect an instance to the source's connection point. Every event that is not",
         "// overridden is accepted and ignored (S_OK). Reference counting and QueryInterface",
         "// come from comrt::Object; the sinks of the two dispinterfaces also serve",
         "// IDispatch::Invoke by the events' DISPIDs.\n",
         '#include "com/devoziv_lib.h"', '#include "comrt/dispatch.h"', '#include "comrt/object.h"\n']
    for i in lib.interfaces:
        if i.kind == "dispinterface":
            o.append("class %sSink;" % i.name)
            o.append("template <>\nconst comrt::DispInterface& comrt::dispatchTableOf<%sSink>();\n" % i.name)
    for i in lib.interfaces:
        if i.kind == "dual":
            continue
        name = i.name + "Sink"
        o.append("class %s : public comrt::Object<%s> {\npublic:" % (name, i.name))
        for m in i.members:
            decl = member_decl(types, m)
            names = [p.name for p in m.params]
            body = "".join("(void)%s; " % n for n in names)
            if i.kind == "events":
                o.append("    %s override { %sreturn S_OK; }" % (decl, body))
            else:
                o.append("    virtual %s { %sreturn S_OK; }" % (decl, body))
        if i.kind == "dispinterface":
            o.append("""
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
        return comrt::dispatchGetIDsOfNames(comrt::dispatchTableOf<%(n)s>(), names, count, dispids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override
    {
        return comrt::dispatchInvoke(comrt::dispatchTableOf<%(n)s>(), this, member, flags, params,
                                     result, excepInfo, argErr);
    }""" % {"n": name})
        o.append("};\n")
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------- class table

def gen_classes_h(lib):
    o = [BANNER, "#pragma once\n",
         "// The server's class table: every coclass that is registered and created by class",
         "// identifier (the cycle list is made by the server itself and is not in it).",
         "//",
         "// A coclass is creatable once its wrapper's source file fills the coclass's factory slot:",
         "//",
         "//     DEVOZIV_COCLASS(Equipment, CEquipment)",
         "//",
         "// (at file scope) defines devoziv::classes::create_Equipment as comrt::createObject<CEquipment>. Until",
         "// then the slot stays empty and DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE.\n",
         '#include "com/devoziv_lib.h"', '#include "comrt/module.h"\n',
         "namespace devoziv::classes {\n",
         "// The factory slots. A slot without a definition in the server resolves to null.",
         "#define DEVOZIV_FACTORY_SLOT __attribute__((weak, visibility(\"hidden\")))"]
    for c in lib.coclasses:
        if c.creatable:
            o.append("DEVOZIV_FACTORY_SLOT HRESULT create_%s(REFIID riid, void** object);" % c.name)
    o.append("#undef DEVOZIV_FACTORY_SLOT\n")
    o.append("// The module: class table, library identifier, version and help text.")
    o.append("const comrt::ServerModule& serverModule();\n")
    o.append("}  // namespace devoziv::classes\n")
    o.append("#define DEVOZIV_COCLASS(coclass, Wrapper)                                              \\")
    o.append("    HRESULT devoziv::classes::create_##coclass(REFIID riid, void** object)                \\")
    o.append("    {                                                                                     \\")
    o.append("        return comrt::createObject<Wrapper>(riid, object);                                \\")
    o.append("    }")
    return "\n".join(o) + "\n"


def gen_classes_cpp(lib):
    o = [BANNER, '#include "com/devoziv_lib_classes.h"\n', "#include <iterator>\n",
         "namespace devoziv::classes {\n", "namespace {\n",
         "const comrt::ClassEntry kClasses[] = {"]
    for c in lib.coclasses:
        if not c.creatable:
            continue
        o.append('    {&CLSID_%s, "Devoziv.%s.1", "Devoziv.%s", "%s Class", comrt::ThreadingModel::%s, true,\n     &create_%s},' % (
            c.name, c.regname, c.regname, c.regname, c.threading, c.name))
    o.append("};\n")
    o.append("const comrt::ServerModule kModule{kClasses, std::size(kClasses), &LIBID_%s, \"%s\",\n                                   \"%s\"};\n" % (
        lib.name, lib.version, lib.help))
    o.append("// The server makes its own wrappers from this table, whatever the registry file says.")
    o.append("const comrt::OwnClassTable kOwnClassTable{kModule};\n")
    o.append("}  // namespace\n")
    o.append("const comrt::ServerModule& serverModule()\n{\n    return kModule;\n}\n")
    o.append("}  // namespace devoziv::classes")
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------- library tables

def gen_info_h(lib):
    return BANNER + """#pragma once

// The type library's own tables, for tools and tests: every enumerator, every constant and
// every coclass with its registration.

#include "comrt/types.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace devoziv::typelib {

struct EnumValue {
    const char* enumName;
    const char* name;
    int32_t value;
};

struct ConstantValue {
    const char* module;
    const char* name;
    const char* type;   // the library's type of the stored value
    double value;       // the value as a client reads it
};

struct InterfaceInfo {
    const char* name;
    const IID* iid;
    const char* kind;   // "dual", "events" (vtable, from IUnknown) or "dispinterface"
    const char* helpText;
    bool nonExtensible;
    size_t memberCount;
};

struct CoclassInfo {
    const char* name;
    const CLSID* clsid;
    const IID* defaultInterface;
    const IID* sourceInterface;  // null without events
    const char* registrationName;
    const char* threadingModel;
    const char* helpText;
    bool inClassTable;
};

std::span<const EnumValue> enumValues();
std::span<const ConstantValue> constants();
std::span<const InterfaceInfo> interfaces();
std::span<const CoclassInfo> coclasses();

}  // namespace devoziv::typelib
"""


def gen_info_cpp(lib):
    o = [BANNER, '#include "com/devoziv_lib_info.h"', '#include "com/devoziv_lib.h"\n',
         "namespace devoziv::typelib {\n", "namespace {\n", "const EnumValue kEnums[] = {"]
    for e in lib.enums:
        for n, v in e.values:
            o.append('    {"%s", "%s", %s},' % (e.name, n, n))
    o.append("};\n")
    o.append("const ConstantValue kConstants[] = {")
    for mod, consts in lib.modules:
        for c in consts:
            o.append('    {"%s", "%s", "%s", static_cast<double>(%s)},' % (mod, c.name, c.type_name, c.name))
    o.append("};\n")
    o.append("const InterfaceInfo kInterfaces[] = {")
    for i in lib.interfaces:
        o.append('    {"%s", &%s::iid, "%s", "%s", %s, %d},' % (
            i.name, i.name, i.kind, i.help, "true" if i.nonextensible else "false", len(i.members)))
    o.append("};\n")
    o.append("const CoclassInfo kCoclasses[] = {")
    for c in lib.coclasses:
        o.append('    {"%s", &CLSID_%s, &%s::iid, %s, "%s", "%s", "%s", %s},' % (
            c.name, c.name, c.default, "&%s::iid" % c.source if c.source else "nullptr",
            c.regname, c.threading, c.help, "true" if c.creatable else "false"))
    o.append("};\n")
    o.append("}  // namespace\n")
    o.append("std::span<const EnumValue> enumValues() { return kEnums; }")
    o.append("std::span<const ConstantValue> constants() { return kConstants; }")
    o.append("std::span<const InterfaceInfo> interfaces() { return kInterfaces; }")
    o.append("std::span<const CoclassInfo> coclasses() { return kCoclasses; }\n")
    o.append("}  // namespace devoziv::typelib")
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------------------- listing

def gen_listing(lib):
    o = ["# interface slot dispid kind member(parameters)"]
    for i in lib.interfaces:
        for m in i.members:
            o.append("%s %d %s %s %s" % (i.name, m.slot, dispid_text(m.dispid), m.kind, m.signature()))
    return "\n".join(o) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        try:
            lib = typelib.parse(f.read())
        except typelib.SourceError as e:
            sys.stderr.write("%s: %s\n" % (argv[1], e))
            return 1
    types = Types(lib)
    out = argv[2]
    write_if_changed(os.path.join(out, "com", "devoziv_lib.h"), gen_header(lib, types))
    write_if_changed(os.path.join(out, "com", "devoziv_lib_sinks.h"), gen_sinks(lib, types))
    write_if_changed(os.path.join(out, "com", "devoziv_lib_classes.h"), gen_classes_h(lib))
    write_if_changed(os.path.join(out, "com", "devoziv_lib_info.h"), gen_info_h(lib))
    write_if_changed(os.path.join(out, "devoziv_lib_dispatch.cpp"), gen_dispatch(lib, types, "dual"))
    write_if_changed(os.path.join(out, "devoziv_lib_sinks.cpp"), gen_dispatch(lib, types, "dispinterface"))
    write_if_changed(os.path.join(out, "devoziv_lib_classes.cpp"), gen_classes_cpp(lib))
    write_if_changed(os.path.join(out, "devoziv_lib_info.cpp"), gen_info_cpp(lib))
    write_if_changed(os.path.join(out, "devoziv_lib_listing.txt"), gen_listing(lib))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
