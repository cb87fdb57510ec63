#pragma once
// IEnumVARIANT enumerators for collections (_NewEnum).
//
// A snapshot enumerator hands out copies of the items it was given. A live one reads
// the collection at each Next: its position is an index, the count and the items are
// asked for when they are fetched, so items added or removed meanwhile are seen.

#include "comrt/com_ptr.h"
#include "comrt/types.h"
#include "comrt/variant.h"

#include <functional>
#include <memory>
#include <vector>

namespace comrt {

ComPtr<IEnumVARIANT> makeSnapshotEnum(std::vector<Variant> items);

struct LiveCollection {
    std::function<uint32_t()> count;
    // Writes a new value (owned by the caller) into out; a failure ends the enumeration.
    std::function<HRESULT(uint32_t index, VARIANT* out)> item;
};
ComPtr<IEnumVARIANT> makeLiveEnum(std::shared_ptr<const LiveCollection> collection);

}  // namespace comrt
