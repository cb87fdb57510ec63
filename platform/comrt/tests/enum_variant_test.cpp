// IEnumVARIANT: snapshot and live enumerators.

#include "comrt/enum_variant.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Checks enumerators over a fixed list and over a changing collection. Both tests read through
// drain, which fetches batches from the current position until Next stops answering S_OK, so a
// caller wanting all items must Reset first.
std::vector<int32_t> drain(IEnumVARIANT* e, uint32_t batch)
{
    std::vector<int32_t> r;
    std::vector<VARIANT> items(batch);
    for (;;) {
        uint32_t n = 0;
        HRESULT hr = e->Next(batch, items.data(), &n);
        for (uint32_t i = 0; i < n; ++i) {
            r.push_back(items[i].lVal);
            VariantClear(&items[i]);
        }
        // Tested only after the items are taken, because a short last batch brings items along
        // with S_FALSE.
        if (hr != S_OK) break;
    }
    return r;
}

TEST(ComrtEnumVariant, SnapshotKeepsItsItemsAndClonesKeepTheirPosition)
{
    // Catches enumerators that lose items at batch borders or share a position with their clone.
    std::vector<comrt::Variant> items;
    for (int i = 1; i <= 5; ++i) items.push_back(comrt::Variant::i4(i));
    auto e = comrt::makeSnapshotEnum(std::move(items));
    // With five items, batches of 1 and 5 end on a full fetch and need one more, empty one; 2 and
    // 7 end on a short one.
    for (uint32_t batch : {1u, 2u, 5u, 7u}) {
        ASSERT_EQ(e->Reset(), S_OK);
        EXPECT_EQ(drain(e.get(), batch), (std::vector<int32_t>{1, 2, 3, 4, 5})) << batch;
    }
    ASSERT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    comrt::ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(drain(clone.get(), 2), (std::vector<int32_t>{3, 4, 5}));
    // The original still starts at 3, although its clone has already run to the end.
    EXPECT_EQ(drain(e.get(), 1), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(e->Skip(1), S_FALSE);
}

TEST(ComrtEnumVariant, LiveEnumeratorSeesTheCollectionAsItIsWhenFetched)
{
    // Catches a live enumerator that copies the collection at creation.
    auto values = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{10, 20});
    auto live = std::make_shared<comrt::LiveCollection>();
    live->count = [values] { return static_cast<uint32_t>(values->size()); };
    live->item = [values](uint32_t i, VARIANT* out) {
        out->vt = VT_I4;
        out->lVal = (*values)[i];
        return S_OK;
    };
    auto e = comrt::makeLiveEnum(live);
    VARIANT v;
    uint32_t n = 0;
    ASSERT_EQ(e->Next(1, &v, &n), S_OK);
    EXPECT_EQ(v.lVal, 10);
    // One item is already fetched, so the next index is 1: both the changed 20 and the appended 30
    // must show.
    values->push_back(30);
    (*values)[1] = 21;
    EXPECT_EQ(drain(e.get(), 4), (std::vector<int32_t>{21, 30}));
}

}  // namespace
