/*
 * Runs writers and readers against one open base at the same time. Each writer grows and stores a
 * holder of its own, while the readers keep loading, querying and releasing one shared holder that
 * was stored beforehand. Threads count problems in an atomic, and the main thread checks the total
 * after the joins, then reopens the base and compares what each writer left on disk.
 */
#include "fixture.h"

#include <thread>

using namespace odbtest;

namespace {

class ConcurrentUse : public DbFixture {};

// Fault caught: races between stores, loads, releases and queries of different threads
// (run under the thread sanitizer), or an object freed while another thread reads it.
TEST_F(ConcurrentUse, StoresLoadsReleasesAndQueriesFromManyThreads)
{
    constexpr int kWriters = 3;
    constexpr int kReaders = 3;
    constexpr int kRounds = 12;
    // A shared, stored catalogue that readers query and load; each writer owns a holder.
    auto* shared = new Holder;
    shared->Remember();
    ASSERT_EQ(shared->Assign(m_base), 0);
    // i % 4 spreads 20 items over four kinds, 5 of each, which is the count the readers expect
    // from any kind they ask for.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(shared->m_set.Append(new Leaf(("item" + std::to_string(i)).c_str(), i % 4)), 0);
    ASSERT_EQ(shared->Store(3), 0);
    const int64_t sharedId = shared->GetID();
    while (shared->Forget() > 0) {
    }

    // Sized up front, so each writer fills its own slot without a lock.
    std::vector<int64_t> owned(kWriters);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            InitPOETThread();
            auto* h = new Holder;
            h->Remember();
            if (h->Assign(m_base) != 0)
                ++failures;
            owned[w] = h->GetID();
            for (int r = 0; r < kRounds; ++r) {
                auto* l = new Leaf("w", r);
                h->m_set.Append(l);
                h->m_name = PtString(int32_t{r});
                // Odd rounds use mode 1, even ones mode 3; both must write the leaf added in that
                // round.
                if (h->Store(r % 2 ? 1 : 3) != 0)
                    ++failures;
            }
            while (h->Forget() > 0) {
            }
            DeinitPOETThread();
        });
    }
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            InitPOETThread();
            for (int r = 0; r < kRounds; ++r) {
                PtObject* obj = nullptr;
                if (m_base->Load(sharedId, obj) != 0) {
                    ++failures;
                    // There is no holder to use after a failed Load, so the rest of the round,
                    // with its Forget, is skipped.
                    continue;
                }
                auto* h = static_cast<Holder*>(obj);
                PtQueryOf<Leaf> q(m_base);
                q.Put(&Leaf::m_kind, (r + t) % 4);
                LeafSet result(m_base);
                if (h->m_set.Query(q, result) != 0 || result.GetNum() != 5)
                    ++failures;
                Leaf* l = nullptr;
                if (result.Get(l, 0) == 0) {
                    if (l->m_kind != (r + t) % 4)
                        ++failures;
                    l->Forget();  // may be the last hold: the object leaves memory
                }
                h->Forget();
            }
            DeinitPOETThread();
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(m_base->residentCount(), 0u);

    reopen();
    for (int w = 0; w < kWriters; ++w) {
        PtObject* obj = nullptr;
        ASSERT_EQ(m_base->Load(owned[w], obj), 0);
        auto* h = static_cast<Holder*>(obj);
        // One leaf per round gives 12, and the last round, 11, is the name.
        EXPECT_EQ(h->m_set.GetNum(), static_cast<uint32_t>(kRounds));
        EXPECT_EQ(h->m_name.str(), std::to_string(kRounds - 1));
        h->Forget();
    }
}

}  // namespace
