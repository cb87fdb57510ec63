#pragma once
// _NewEnum of the collections bound to an engine list (Params, SiteParams, VisDataEntries,
// VFuncConfigurations): a live walk in which each step asks the collection for its count
// and the next item, so changes of the list between steps are seen. The enumerator keeps
// the collection alive.

#include "comrt/com_ptr.h"
#include "comrt/enum_variant.h"

#include <cstdint>
#include <memory>

namespace devoziv {

// Collection has Count(int32_t*) and Item(int32_t, VARIANT*).
template <class Collection>
HRESULT newLiveEnum(Collection* self, IUnknown** ppUnk)
{
    if (!ppUnk) return E_POINTER;
    *ppUnk = nullptr;
    comrt::ComPtr<Collection> keep(self);
    auto collection = std::make_shared<comrt::LiveCollection>();
    collection->count = [keep]() -> uint32_t {
        int32_t n = 0;
        keep->Count(&n);
        return n < 0 ? 0u : static_cast<uint32_t>(n);
    };
    collection->item = [keep](uint32_t index, VARIANT* out) -> HRESULT {
        return keep->Item(static_cast<int32_t>(index), out);
    };
    comrt::ComPtr<IEnumVARIANT> e = comrt::makeLiveEnum(std::move(collection));
    if (!e) return E_OUTOFMEMORY;
    return e->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(ppUnk));
}

}  // namespace devoziv
