#pragma once
// Object images: the class chain from the root-most class down, each level with its class
// number, version and member count, each member tagged with its kind. A reader takes the
// members it knows in order and leaves the others at their defaults.

#include "odb/schema.h"
#include "odb/storage.h"

#include <memory>
#include <string>
#include <vector>

namespace odb {

enum Tag : uint8_t {
    TagI32 = 1, TagF64, TagStr, TagU8, TagRef, TagSet, TagEmb, TagOnDemand, TagBlob, TagF64s, TagI32s
};

struct Image;

struct Value {
    uint8_t tag = 0;
    int64_t i = 0;  // I32, U8, Ref, OnDemand
    double d = 0;
    std::string s;             // Str, Blob
    std::vector<int64_t> oids;  // Set
    std::vector<double> ds;
    std::vector<int32_t> is;
    std::shared_ptr<Image> emb;
};

struct Level {
    uint16_t cls = 0;
    uint16_t version = 0;
    std::vector<Value> values;
};

struct Image {
    std::vector<Level> levels;
    uint16_t mostDerived() const { return levels.empty() ? 0 : levels.back().cls; }
    const Level* level(uint16_t cls) const;
};

// Inline: every member of every image written or compared asks it.
inline Tag tagOf(Kind kind)
{
    switch (kind) {
    case Kind::Double: return TagF64;
    case Kind::String: return TagStr;
    case Kind::Byte: return TagU8;
    case Kind::Int:
    case Kind::Flag:
    case Kind::Enum: return TagI32;
    case Kind::Ref: return TagRef;
    case Kind::Set: return TagSet;
    case Kind::Embedded: return TagEmb;
    case Kind::OnDemand: return TagOnDemand;
    case Kind::Bytes: return TagBlob;
    case Kind::Doubles: return TagF64s;
    case Kind::Ints: return TagI32s;
    }
    return TagI32;
}

// Parses an image; false when it is malformed.
bool parseImage(const std::string& bytes, Image& out);
// The kinds of query member kept in the index: the keys of the engine's lookups (names,
// identifiers, types). Doubles, references, containers and flags are read from the image:
// a flag is state (enabled, aligned, bonded) that a production run turns over every cycle,
// and indexing it would make each of those stores a commit of both files.
bool isIndexed(Kind kind);
// The index rows (indexed query members by class and query number) of an image.
std::vector<IndexRow> indexRows(const Image& image);

}  // namespace odb
