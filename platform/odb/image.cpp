/*
 * Turns the bytes of a stored image into levels of tagged values and takes the index rows from
 * such a parsed image. parseImage checks the two leading bytes and passes a bounds-checked reader
 * to parseInto, which calls itself for embedded objects. A read past the end is remembered by the
 * reader, and bytes left over at the end make an image malformed, for an embedded image as well as
 * the outer one. indexRows then matches the values by position with the members registered for
 * their class.
 */
#include "odb/image.h"

#include <cstring>

namespace odb {

namespace {

// A cursor over bytes it does not copy, so the string must outlive it. A read that does not fit
// returns an empty value, moves nothing and clears m_ok for good; callers may go on and ask ok()
// later.
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_p(bytes.data()), m_end(bytes.data() + bytes.size()) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }
    template <class T>
    T get()
    {
        T v{};
        if (m_end - m_p < static_cast<ptrdiff_t>(sizeof(T))) {
            m_ok = false;
            return v;
        }
        // Copied, because a value can start at an address that is not aligned for its type.
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    std::string bytes(uint32_t n)
    {
        if (static_cast<uint64_t>(m_end - m_p) < n) {
            m_ok = false;
            return {};
        }
        std::string s(m_p, n);
        m_p += n;
        return s;
    }
    // Asked before a container is sized, so that a wrong count cannot request huge memory: a count
    // of 0xFFFFFFFF int64_t values would need 32 GiB and is refused unless the bytes are there.
    template <class T>
    bool fits(uint32_t count) const
    {
        return static_cast<uint64_t>(m_end - m_p) >= static_cast<uint64_t>(count) * sizeof(T);
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

bool parseInto(Reader& r, Image& out, int depth)
{
    // The outer image has depth 0, so 32 nested images are accepted and a deeper one ends the
    // recursion.
    if (depth > 32)
        return false;
    uint8_t levels = r.get<uint8_t>();
    for (uint8_t l = 0; l < levels && r.ok(); ++l) {
        Level level;
        level.cls = r.get<uint16_t>();
        level.version = r.get<uint16_t>();
        uint16_t count = r.get<uint16_t>();
        for (uint16_t i = 0; i < count && r.ok(); ++i) {
            Value v;
            v.tag = r.get<uint8_t>();
            switch (v.tag) {
            case TagI32: v.i = r.get<int32_t>(); break;
            case TagU8: v.i = r.get<uint8_t>(); break;
            case TagF64: v.d = r.get<double>(); break;
            case TagRef:
            case TagOnDemand: v.i = r.get<int64_t>(); break;
            case TagStr:
            case TagBlob: v.s = r.bytes(r.get<uint32_t>()); break;
            case TagSet: {
                uint32_t n = r.get<uint32_t>();
                if (!r.fits<int64_t>(n))
                    return false;
                v.oids.resize(n);
                for (auto& o : v.oids)
                    o = r.get<int64_t>();
                break;
            }
            case TagF64s: {
                uint32_t n = r.get<uint32_t>();
                if (!r.fits<double>(n))
                    return false;
                v.ds.resize(n);
                for (auto& d : v.ds)
                    d = r.get<double>();
                break;
            }
            case TagI32s: {
                uint32_t n = r.get<uint32_t>();
                if (!r.fits<int32_t>(n))
                    return false;
                v.is.resize(n);
                for (auto& x : v.is)
                    x = r.get<int32_t>();
                break;
            }
            case TagEmb: {
                // The nested image has its length in front and gets a reader of its own, which
                // keeps it from reading into the members that follow.
                std::string nested = r.bytes(r.get<uint32_t>());
                if (!r.ok())
                    return false;
                Reader inner(nested);
                v.emb = std::make_shared<Image>();
                if (!parseInto(inner, *v.emb, depth + 1) || !inner.atEnd())
                    return false;
                break;
            }
            default: return false;
            }
            level.values.push_back(std::move(v));
        }
        out.levels.push_back(std::move(level));
    }
    return r.ok();
}

}  // namespace

const Level* Image::level(uint16_t cls) const
{
    for (const Level& l : levels) {
        if (l.cls == cls)
            return &l;
    }
    return nullptr;
}

bool isIndexed(Kind kind)
{
    switch (kind) {
    case Kind::String:
    case Kind::Byte:
    case Kind::Int:
    case Kind::Enum: return true;
    default: return false;
    }
}

bool parseImage(const std::string& bytes, Image& out)
{
    Reader r(bytes);
    // The same two bytes that Engine::encode puts first.
    if (r.get<uint8_t>() != 'P' || r.get<uint8_t>() != 1)
        return false;
    return parseInto(r, out, 0) && r.atEnd();
}

// Covers the levels of the object itself; members of embedded objects give no rows.
std::vector<IndexRow> indexRows(const Image& image)
{
    std::vector<IndexRow> rows;
    Registry& reg = Registry::instance();
    for (const Level& level : image.levels) {
        const ClassInfo* ci = reg.find(level.cls);
        if (!ci)
            continue;
        // The record may hold fewer or more members than the class has now; the common part is
        // used.
        size_t n = std::min(level.values.size(), ci->members.size());
        for (size_t i = 0; i < n; ++i) {
            const MemberInfo& mi = ci->members[i];
            const Value& v = level.values[i];
            // A member whose kind changed since the record was written is passed over.
            if (v.tag != tagOf(mi.kind))
                continue;
            if (!isIndexed(mi.kind))
                continue;
            IndexRow row{level.cls, mi.queryNo, int64_t{0}};
            if (v.tag == TagStr)
                row.value.emplace<std::string>(v.s);
            else
                row.value.emplace<int64_t>(v.i);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace odb
