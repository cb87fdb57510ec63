// IEnumVARIANT over a snapshot or a live collection.

#include "comrt/enum_variant.h"

#include "comrt/object.h"

namespace comrt {

namespace {

// Shared by both Next methods. The count is zeroed before the checks, so a caller that passes
// fetched reads 0 even after a refusal. items may be null only for a count of 0, and fetched only
// for a count of 0 or 1, where the result code alone tells whether an item came.
HRESULT checkNext(uint32_t count, VARIANT* items, uint32_t* fetched)
{
    if (fetched) *fetched = 0;
    if (!items && count > 0) return E_POINTER;
    if (count > 1 && !fetched) return E_POINTER;
    return S_OK;
}

class SnapshotEnum final : public Object<IEnumVARIANT> {
public:
    SnapshotEnum(std::shared_ptr<const std::vector<Variant>> items, size_t pos) : m_items(std::move(items)), m_pos(pos) {}

    // With 5 items and the position at 3, Next(4) copies two, moves to 5 and returns S_FALSE.
    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override
    {
        if (HRESULT hr = checkNext(count, items, fetched); FAILED(hr)) return hr;
        uint32_t n = 0;
        while (n < count && m_pos < m_items->size()) {
            // VariantCopy clears its destination first, so a slot the caller left uninitialized
            // must be made empty before it.
            VariantInit(&items[n]);
            HRESULT hr = VariantCopy(&items[n], (*m_items)[m_pos].get());
            if (FAILED(hr)) {
                for (uint32_t k = 0; k < n; ++k) VariantClear(&items[k]);
                if (fetched) *fetched = 0;
                return hr;
            }
            ++m_pos;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        // This cannot wrap: the vector is const, and Next and Skip both stop at its end.
        size_t left = m_items->size() - m_pos;
        m_pos += std::min<size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    // The copy shares the vector and starts at this position; after that the two move
    // independently.
    HRESULT Clone(IEnumVARIANT** copy) override
    {
        return createInstance<SnapshotEnum>(IEnumVARIANT::iid, reinterpret_cast<void**>(copy), m_items, m_pos);
    }

private:
    std::shared_ptr<const std::vector<Variant>> m_items;
    size_t m_pos;
};

class LiveEnum final : public Object<IEnumVARIANT> {
public:
    LiveEnum(std::shared_ptr<const LiveCollection> c, uint32_t pos) : m_c(std::move(c)), m_pos(pos) {}

    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override
    {
        if (HRESULT hr = checkNext(count, items, fetched); FAILED(hr)) return hr;
        uint32_t n = 0;
        while (n < count && m_pos < m_c->count()) {
            VariantInit(&items[n]);
            // A failing item ends this call but keeps the ones before it: the result is S_FALSE
            // with n items, not the error. The position stays on the failing index, so a later
            // Next asks for it again.
            if (FAILED(m_c->item(m_pos, &items[n]))) {
                VariantClear(&items[n]);
                break;
            }
            ++m_pos;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override
    {
        uint32_t total = m_c->count();
        // The collection may have shrunk below the position: at 5 with a total of 3, left is 0,
        // where 3 - 5 would wrap to a huge unsigned number.
        uint32_t left = m_pos < total ? total - m_pos : 0;
        m_pos += std::min(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** copy) override
    {
        return createInstance<LiveEnum>(IEnumVARIANT::iid, reinterpret_cast<void**>(copy), m_c, m_pos);
    }

private:
    std::shared_ptr<const LiveCollection> m_c;
    uint32_t m_pos;
};

}  // namespace

ComPtr<IEnumVARIANT> makeSnapshotEnum(std::vector<Variant> items)
{
    auto shared = std::make_shared<const std::vector<Variant>>(std::move(items));
    return make<SnapshotEnum>(std::move(shared), size_t(0));
}

ComPtr<IEnumVARIANT> makeLiveEnum(std::shared_ptr<const LiveCollection> collection)
{
    return make<LiveEnum>(std::move(collection), uint32_t(0));
}

}  // namespace comrt
