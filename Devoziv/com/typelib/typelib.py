"""Reads the type library source (devoziv_lib.tl) into a checked model.

Standard library only: the build runs it with any Python 3.
"""

import re
import shlex

BASE_TYPES = {
    # source type: (C++ type, automation variant type)
    "long": ("int32_t", "VT_I4"),
    "int": ("int32_t", "VT_INT"),
    "short": ("int16_t", "VT_I2"),
    "double": ("double", "VT_R8"),
    "float": ("float", "VT_R4"),
    "unsigned char": ("uint8_t", "VT_UI1"),
    "BSTR": ("BSTR", "VT_BSTR"),
    "VARIANT_BOOL": ("VARIANT_BOOL", "VT_BOOL"),
    "VARIANT": ("VARIANT", "VT_VARIANT"),
    "IUnknown": ("IUnknown", "VT_UNKNOWN"),
    "IDispatch": ("IDispatch", "VT_DISPATCH"),
}

KINDS = ("method", "get", "put", "putref")
EVENT_DISPID_BASE = 0x60010000


class SourceError(Exception):
    pass


class Param:
    def __init__(self, type_name, stars, name, direction, retval, optional, default):
        self.type_name = type_name   # base name: long, BSTR, ObjectType, IAxis ...
        self.stars = stars           # pointer depth as written
        self.name = name
        self.direction = direction   # "in", "out" or "inout"
        self.retval = retval
        self.optional = optional
        self.default = default       # text of the default value, or None

    @property
    def type_text(self):
        return self.type_name + "*" * self.stars

    def attributes(self):
        if self.optional:
            return "in,optional(%s)" % self.default
        if self.direction == "out":
            return "out,retval" if self.retval else "out"
        if self.direction == "inout":
            return "in,out"
        return "in"


class Member:
    def __init__(self, dispid, kind, name, params, line):
        self.dispid = dispid
        self.kind = kind
        self.name = name
        self.params = params
        self.line = line
        self.slot = None             # vtable slot, counting IUnknown and IDispatch first

    @property
    def hidden(self):
        return self.name.startswith("_")

    @property
    def cpp_name(self):
        if self.kind == "method":
            return self.name
        return "%s_%s" % (self.kind, self.name)

    def signature(self):
        return "%s(%s)" % (self.name, ", ".join(
            "[%s] %s %s" % (p.attributes(), p.type_text, p.name) for p in self.params))


class Interface:
    def __init__(self, name, kind, uuid, flags, help_text, line):
        self.name = name
        self.kind = kind             # "dual", "events" (vtable, from IUnknown) or "dispinterface"
        self.uuid = uuid
        self.nonextensible = "nonextensible" in flags
        self.help = help_text or (name + " Interface")
        self.members = []
        self.line = line

    @property
    def first_slot(self):
        # IUnknown has three members; IDispatch adds four.
        return 3 if self.kind == "events" else 7


class Enum:
    def __init__(self, name, line):
        self.name = name
        self.values = []             # (name, value)
        self.line = line


class Constant:
    def __init__(self, type_name, name, value):
        self.type_name = type_name
        self.name = name
        self.value = value


class Coclass:
    def __init__(self, name, attrs, line):
        self.name = name
        self.uuid = attrs.pop("uuid")
        self.default = attrs.pop("default")
        self.also = [a for a in attrs.pop("also", "").split(",") if a]
        self.source = attrs.pop("source", None)
        self.regname = attrs.pop("regname", name)
        self.threading = attrs.pop("threading", "Apartment")
        self.help = attrs.pop("help", name + " Class")
        self.creatable = not attrs.pop("notcreatable", False)
        if attrs:
            raise SourceError("line %d: unknown coclass attributes %s" % (line, sorted(attrs)))
        self.line = line

    @property
    def interfaces(self):
        return [self.default] + self.also


class Library:
    def __init__(self):
        self.name = None
        self.version = None
        self.uuid = None
        self.lcid = None
        self.help = None
        self.enums = []
        self.modules = []            # (name, [Constant])
        self.interfaces = []
        self.coclasses = []

    def interface(self, name):
        for i in self.interfaces:
            if i.name == name:
                return i
        return None

    def enum(self, name):
        for e in self.enums:
            if e.name == name:
                return e
        return None


GUID_RE = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
MEMBER_RE = re.compile(r"^(\S+)\s+(\w+)\s+(\w+)\((.*)\)\s*$")


def _attrs(tokens, line):
    out = {}
    for t in tokens:
        if "=" in t:
            k, v = t.split("=", 1)
            out[k] = v
        else:
            out[t] = True
    for k in ("uuid",):
        if k in out and not GUID_RE.match(out[k]):
            raise SourceError("line %d: bad identifier %s" % (line, out[k]))
    return out


def _dispid(text, index, iface, line):
    if text == "auto":
        if iface.kind == "dual":
            raise SourceError("line %d: automatic identifier on a dual interface" % line)
        return EVENT_DISPID_BASE + index
    try:
        return int(text, 0)
    except ValueError:
        raise SourceError("line %d: bad DISPID %r" % (line, text))


def _param(text, line):
    toks = text.split()
    if len(toks) < 2:
        raise SourceError("line %d: parameter %r needs a type and a name" % (line, text))
    direction, retval, optional, default = "in", False, False, None
    if re.match(r"^(out|out,retval|in,out|in|opt=.*)$", toks[0]) and len(toks) >= 3:
        a = toks.pop(0)
        if a == "out":
            direction = "out"
        elif a == "out,retval":
            direction, retval = "out", True
        elif a == "in,out":
            direction = "inout"
        elif a.startswith("opt="):
            optional, default = True, a[4:]
    name = toks[-1]
    type_text = " ".join(toks[:-1])
    m = re.match(r"^([\w ]+?)\s*(\**)$", type_text)
    if not m:
        raise SourceError("line %d: bad type %r" % (line, type_text))
    return Param(m.group(1), len(m.group(2)), name, direction, retval, optional, default)


def _split_params(text):
    text = text.strip()
    if not text:
        return []
    return [p.strip() for p in text.split(", ")]


def parse(text):
    lib = Library()
    block = None
    for lineno, raw in enumerate(text.split("\n"), 1):
        line = raw.rstrip()
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        if not line[0].isspace():
            toks = shlex.split(stripped)
            head = toks[0]
            if head == "library":
                a = _attrs(toks[2:], lineno)
                lib.name, lib.version, lib.uuid = toks[1], a["version"], a["uuid"]
                lib.lcid, lib.help = int(a["lcid"], 0), a["help"]
                block = None
            elif head == "enum":
                block = Enum(toks[1], lineno)
                lib.enums.append(block)
            elif head == "module":
                block = (toks[1], [])
                lib.modules.append(block)
            elif head in ("interface", "dispinterface"):
                if head == "interface":
                    kind, rest = toks[2], toks[3:]
                    if kind not in ("dual", "events"):
                        raise SourceError("line %d: interface kind %r" % (lineno, kind))
                else:
                    kind, rest = "dispinterface", toks[2:]
                a = _attrs(rest, lineno)
                block = Interface(toks[1], kind, a.get("uuid"), a, a.get("help"), lineno)
                if not block.uuid:
                    raise SourceError("line %d: interface %s has no identifier" % (lineno, toks[1]))
                lib.interfaces.append(block)
            elif head == "coclass":
                a = _attrs(toks[2:], lineno)
                lib.coclasses.append(Coclass(toks[1], a, lineno))
                block = None
            else:
                raise SourceError("line %d: unknown block %r" % (lineno, head))
            continue
        # a member line of the current block
        if isinstance(block, Enum):
            m = re.match(r"^(\w+)\s*=\s*(-?\d+)$", stripped)
            if not m:
                raise SourceError("line %d: bad enumerator" % lineno)
            block.values.append((m.group(1), int(m.group(2))))
        elif isinstance(block, tuple):
            m = re.match(r"^const\s+(\w+)\s+(\w+)\s*=\s*(\S+)$", stripped)
            if not m:
                raise SourceError("line %d: bad constant" % lineno)
            block[1].append(Constant(m.group(1), m.group(2), m.group(3)))
        elif isinstance(block, Interface):
            m = MEMBER_RE.match(stripped)
            if not m:
                raise SourceError("line %d: bad member" % lineno)
            d, kind, name, ps = m.groups()
            if kind not in KINDS:
                raise SourceError("line %d: bad kind %r" % (lineno, kind))
            dispid = _dispid(d, len(block.members), block, lineno)
            params = [_param(p, lineno) for p in _split_params(ps)]
            block.members.append(Member(dispid, kind, name, params, lineno))
        else:
            raise SourceError("line %d: member outside a block" % lineno)
    _check(lib)
    for i in lib.interfaces:
        for n, m in enumerate(i.members):
            m.slot = i.first_slot + n
    return lib


def _check(lib):
    if not lib.name:
        raise SourceError("no library line")
    names = set()
    for kind, items in (("enum", lib.enums), ("interface", lib.interfaces), ("coclass", lib.coclasses)):
        for it in items:
            if it.name in names and kind != "coclass":
                raise SourceError("line %d: %s %s declared twice" % (it.line, kind, it.name))
            names.add(it.name)
    enumerators = set()
    for e in lib.enums:
        for n, _ in e.values:
            if n in enumerators:
                raise SourceError("line %d: enumerator %s declared twice" % (e.line, n))
            enumerators.add(n)
    known = set(BASE_TYPES) | {e.name for e in lib.enums} | {i.name for i in lib.interfaces}
    for i in lib.interfaces:
        by_id = {}
        seen = set()
        for m in i.members:
            key = (m.kind, m.name)
            if key in seen:
                raise SourceError("line %d: %s %s declared twice" % (m.line, m.kind, m.name))
            seen.add(key)
            other = by_id.setdefault(m.dispid, m.name)
            if other != m.name:
                raise SourceError("line %d: DISPID %d of %s already used by %s" % (m.line, m.dispid, m.name, other))
            if i.kind != "dual" and m.kind != "method":
                raise SourceError("line %d: event members are methods" % m.line)
            for p in m.params:
                if p.type_name not in known:
                    raise SourceError("line %d: unknown type %s" % (m.line, p.type_name))
                if p.direction != "in" and p.stars == 0:
                    raise SourceError("line %d: output %s is not a pointer" % (m.line, p.name))
            rv = [p for p in m.params if p.retval]
            if rv and m.params[-1] is not rv[0] or len(rv) > 1:
                raise SourceError("line %d: retval must be the one last parameter" % m.line)
            if m.kind == "get" and not (m.params and m.params[-1].direction == "out"):
                raise SourceError("line %d: get %s has no output" % (m.line, m.name))
            if m.kind in ("put", "putref") and not (m.params and m.params[-1].direction == "in"):
                raise SourceError("line %d: %s %s has no value" % (m.line, m.kind, m.name))
    for c in lib.coclasses:
        for n in c.interfaces + ([c.source] if c.source else []):
            if not lib.interface(n):
                raise SourceError("line %d: coclass %s names unknown %s" % (c.line, c.name, n))
        if c.threading not in ("Apartment", "Both"):
            raise SourceError("line %d: threading model %s" % (c.line, c.threading))
