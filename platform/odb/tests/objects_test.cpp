#include "fixture.h"
#include "odb/storage.h"

#include "odb/storage.h"

#include <sqlite3.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace odbtest;

namespace {

class PersistentObjects : public DbFixture {
protected:
    template <class T>
    T* make(T* obj)
    {
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        return obj;
    }
    static void release(PtObject* obj)
    {
        while (obj && obj->Forget() > 0) {
        }
    }
    template <class T>
    T* load(int64_t oid)
    {
        PtObject* obj = nullptr;
        EXPECT_EQ(m_base->Load(oid, obj), 0);
        return static_cast<T*>(obj);
    }
    // Changes records behind the database's back, then brings the index in step with them.
    void sql(const std::string& statement)
    {
        PtRoot::UngetBase(m_base);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder() / "objects.dat").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << statement;
        sqlite3_close(db);
        PtBase conn;
        conn.Connect("LOCAL");
        ASSERT_EQ(conn.ReIndex("TestDB"), 0);
        m_base = open();
    }
};

// Fault caught: a dangling or mistyped reference that crashes the reader.
TEST_F(PersistentObjects, BrokenReferencesLoadAsNoneWithALoggedError)
{
    struct Row {
        const char* name;
        std::function<void(int64_t target, int64_t other)> damage;
        const char* logged;
    };
    const Row rows[] = {
        {"target deleted", [&](int64_t t, int64_t) { sql("DELETE FROM objects WHERE oid=" + std::to_string(t)); },
         "loads as none"},
        {"target of another class",
         [&](int64_t t, int64_t o) {
             sql("UPDATE objects SET class=907, image=(SELECT image FROM objects WHERE oid=" + std::to_string(o) +
                 ") WHERE oid=" + std::to_string(t));
         },
         "loads as none"},
        {"target of an unknown class",
         [&](int64_t t, int64_t) { sql("UPDATE objects SET class=999 WHERE oid=" + std::to_string(t)); },
         "loads as none"},
        {"target record malformed",
         [&](int64_t t, int64_t) { sql("UPDATE objects SET image=x'500103' WHERE oid=" + std::to_string(t)); },
         "loads as none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* h = make(new Holder);
        auto* target = make(new Leaf("target", 1));
        auto* other = make(new Other);
        h->m_ref = target;
        ASSERT_EQ(h->m_onDemand.SetReference(target), 0);
        ASSERT_EQ(h->Store(3), 0);
        ASSERT_EQ(other->Store(0), 0);
        int64_t hid = h->GetID(), tid = target->GetID(), oid = other->GetID();
        target->Forget();
        other->Forget();
        release(h);
        ASSERT_EQ(m_base->residentCount(), 0u);
        row.damage(tid, oid);
        m_log.clear();
        h = load<Holder>(hid);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->m_ref, nullptr);
        bool logged = false;
        for (const auto& line : m_log)
            logged = logged || line.find(row.logged) != std::string::npos;
        EXPECT_TRUE(logged);
        Leaf* viaOnDemand = reinterpret_cast<Leaf*>(0x1);
        EXPECT_NE(h->m_onDemand.Get(viaOnDemand), 0);
        EXPECT_EQ(viaOnDemand, nullptr);
        release(h);
    }
}

// Fault caught: Activate before the graph is read, twice per load, or for a new object;
// a reference cycle that never finishes loading.
TEST_F(PersistentObjects, ActivateRunsOncePerLoadAfterTheWholeGraph)
{
    // The cycle is written by a child process, whose memory keeps it.
    Holder::activations = 0;
    PtRoot::UngetBase(m_base);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PtBase* base = nullptr;
        PtRoot::GetBase("LOCAL", "TestDB", base);
        auto* a = new Holder;
        auto* b = new Holder;
        a->m_name = "a";
        b->m_name = "b";
        a->m_peer = b;
        b->m_peer = a;
        a->Remember();
        int64_t id = a->Assign(base) == 0 && a->Store(3) == 0 && Holder::activations == 0 ? a->GetID() : 0;
        (void)!write(fds[1], &id, sizeof id);
        _exit(0);
    }
    int64_t aid = 0;
    ASSERT_EQ(read(fds[0], &aid, sizeof aid), static_cast<ssize_t>(sizeof aid));
    waitpid(child, nullptr, 0);
    ASSERT_NE(aid, 0) << "storing the cycle failed, or a new object was activated";
    Holder::seenAtActivate.clear();
    m_base = open();
    Holder* a = nullptr;
    a = load<Holder>(aid);
    ASSERT_NE(a->m_peer, nullptr);
    EXPECT_EQ(a->m_peer->m_peer, a);
    EXPECT_EQ(Holder::activations, 2);
    EXPECT_EQ(Holder::seenAtActivate, (std::vector<std::string>{"a", "b"}));
    Holder* again = load<Holder>(aid);
    EXPECT_EQ(again, a);
    EXPECT_EQ(Holder::activations, 2) << "a second load of a resident object";
    again->Forget();
    // Refresh reads the stored state over the object without activating it again.
    a->m_name = "changed";
    ASSERT_EQ(a->Refresh(), 0);
    EXPECT_EQ(a->m_name.str(), "a");
    EXPECT_EQ(Holder::activations, 2);
    // Leaving memory: the cycle is cut in memory, then the last holds go.
    a->m_peer->m_peer = nullptr;
    ASSERT_EQ(a->m_peer->Store(0), 0);
    a->Forget();
    EXPECT_EQ(m_base->residentCount(), 0u);
}

// Fault caught: sets that lose order or elements, extents that miss derived objects or
// count unsaved ones, on-demand references that load eagerly.
TEST_F(PersistentObjects, SetsExtentsAndOnDemandReferences)
{
    auto* h = make(new Holder);
    std::vector<Leaf*> leaves;
    for (const char* n : {"a", "b", "c"}) {
        auto* l = make(n[0] == 'b' ? new BigLeaf : new Leaf);
        l->m_name = n;
        leaves.push_back(l);
        ASSERT_EQ(h->m_set.Append(l), 0);
    }
    auto* x = make(new Leaf("x", 0));
    ASSERT_EQ(h->m_set.Seek(1), 0);
    ASSERT_EQ(h->m_set.Insert(x), 0);
    auto* other = make(new Other);
    EXPECT_EQ(h->m_set.Append(other), odb::PT_ERR_WRONG_CLASS);
    EXPECT_EQ(other->Forget(), 0);
    EXPECT_EQ(h->m_set.Seek(9), odb::PT_ERR_END_OF_SET);
    static_cast<BigLeaf*>(leaves[1])->m_samples = {1.0, 2.5};
    static_cast<BigLeaf*>(leaves[1])->m_blob = {0, 255, 7};
    ASSERT_EQ(h->m_onDemand.SetReference(leaves[2]), 0);
    odb::PtAllSetOf<Leaf> extent(m_base);
    EXPECT_EQ(extent.GetNum(), 0u) << "unsaved objects are not in the extent";
    ASSERT_EQ(h->Store(3), 0);
    int64_t hid = h->GetID();
    for (Leaf* l : leaves)
        l->Forget();
    x->Forget();
    release(h);
    reopen();

    h = load<Holder>(hid);
    EXPECT_FALSE(h->m_onDemand.IsInMemory());
    std::vector<std::string> order;
    for (uint32_t i = 0; i < h->m_set.GetNum(); ++i) {
        Leaf* l = nullptr;
        ASSERT_EQ(h->m_set.Get(l, i), 0);
        order.push_back(l->m_name.str());
        l->Forget();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "x", "b", "c"}));
    Leaf* l = nullptr;
    EXPECT_EQ(h->m_set.Get(l, 4), odb::PT_ERR_END_OF_SET);
    EXPECT_EQ(l, nullptr);

    // The extent of Leaf holds the derived BigLeaf too, in creation order.
    odb::PtAllSetOf<Leaf> all(m_base);
    ASSERT_EQ(all.GetNum(), 4u);
    std::vector<std::string> byCreation;
    for (uint32_t i = 0; all.Get(l, i) == 0; ++i) {
        byCreation.push_back(l->m_name.str());
        if (auto* big = dynamic_cast<BigLeaf*>(l)) {
            EXPECT_EQ(big->m_samples, (std::vector<double>{1.0, 2.5}));
            EXPECT_EQ(big->m_blob, (std::vector<uint8_t>{0, 255, 7}));
        }
        all.Unget(l);
    }
    EXPECT_EQ(byCreation, (std::vector<std::string>{"a", "b", "c", "x"}));
    odb::PtAllSetOf<Holder> holders(m_base);
    EXPECT_EQ(holders.GetNum(), 1u);

    Leaf* target = nullptr;
    ASSERT_EQ(h->m_onDemand.Get(target), 0);
    EXPECT_EQ(target->m_name.str(), "c");
    EXPECT_TRUE(h->m_onDemand.IsInMemory());
    target->Forget();
    release(h);
}

// Fault caught: an on-demand reference that keeps a stored target in memory for good (its
// threads and all), or lets go of one whose changes are not stored.
TEST_F(PersistentObjects, OnDemandReleaseLetsAStoredTargetGoAndReadsItAgain)
{
    auto* h = make(new Holder);
    auto* leaf = new Leaf("twin", 3);
    ASSERT_EQ(leaf->Assign(m_base), 0);
    ASSERT_EQ(h->m_onDemand.SetReference(leaf), 0);
    EXPECT_EQ(h->m_onDemand.Release(), odb::PT_ERR_NOT_ASSIGNED) << "never stored";
    EXPECT_TRUE(h->m_onDemand.IsInMemory());
    ASSERT_EQ(h->Store(3), 0);
    leaf->m_kind = 4;
    leaf->MarkModified();
    EXPECT_EQ(h->m_onDemand.Release(), odb::PT_ERR_NOT_ASSIGNED) << "changed since its store";
    ASSERT_EQ(leaf->Store(0), 0);

    const int destroyed = Leaf::destroyed.load();
    EXPECT_EQ(h->m_onDemand.Release(), 0);
    EXPECT_EQ(Leaf::destroyed.load(), destroyed + 1) << "the last hold went with the reference's";
    EXPECT_FALSE(h->m_onDemand.IsInMemory());
    EXPECT_EQ(h->m_onDemand.Release(), 0) << "nothing held: nothing to do";

    Leaf* again = nullptr;
    ASSERT_EQ(h->m_onDemand.Get(again), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_name.str(), "twin");
    EXPECT_EQ(again->m_kind, 4);
    again->Forget();
    release(h);
}

// Fault caught: an element read from a loaded set, changed and given back, that leaves
// memory with its change before the holder's store writes it.
TEST_F(PersistentObjects, AChangedElementGivenBackToItsSetIsWrittenByTheHoldersStore)
{
    auto* h = make(new Holder);
    ASSERT_EQ(h->m_set.Append(new Leaf("port", 0)), 0);
    ASSERT_EQ(h->Store(3), 0);
    const int64_t oid = h->GetID();
    release(h);

    h = load<Holder>(oid);
    ASSERT_NE(h, nullptr);
    Leaf* leaf = nullptr;
    ASSERT_EQ(h->m_set.Get(leaf, 0), 0);
    ASSERT_NE(leaf, nullptr);
    leaf->m_kind = 5;
    leaf->MarkModified();
    ASSERT_EQ(h->m_set.Unget(leaf), 0);
    ASSERT_EQ(h->Store(3), 0);
    release(h);

    h = load<Holder>(oid);
    ASSERT_NE(h, nullptr);
    leaf = nullptr;
    ASSERT_EQ(h->m_set.Get(leaf, 0), 0);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->m_kind, 5);
    h->m_set.Unget(leaf);
    release(h);
}

// Fault caught: a deletion that leaves owned records behind, removes shared ones with the
// object only, or skips the hook that cleans up files.
TEST_F(PersistentObjects, DeleteModesRemoveTheirRecords)
{
    struct Row {
        const char* name;
        int mode;
        const char* elementName;
        int status;
        uint32_t leavesLeft;
        bool holderLeft;
    };
    const Row rows[] = {
        {"mode 1: the object only", 1, "e", 0, 3, false},
        {"mode 3: with its elements, list and reference", 3, "e", 0, 0, false},
        {"a hook refuses", 3, "keep", -1, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* h = make(new Holder);
        auto* ref = make(new Leaf("ref", 0));
        h->m_ref = ref;
        for (auto [set, name] : {std::pair{&h->m_set, row.elementName}, {&h->m_list.m_leaves, "listed"}}) {
            Leaf* l = make(new Leaf(name, 0));
            ASSERT_EQ(set->Append(l), 0);
            l->Forget();  // the entry holds it
        }
        ASSERT_EQ(h->Store(3), 0);
        int64_t hid = h->GetID();
        release(h);
        ref->Forget();
        ASSERT_EQ(m_base->residentCount(), 0u);
        h = load<Holder>(hid);
        Leaf::preDeletes = 0;
        EXPECT_EQ(h->Delete(row.mode), row.status);
        EXPECT_EQ(Leaf::preDeletes > 0, row.mode == 3);
        EXPECT_EQ(h->Store(3) == 0, row.holderLeft) << "a deleted object written back";
        h->Forget();
        odb::PtAllSetOf<Leaf> leaves(m_base);
        odb::PtAllSetOf<Holder> holders(m_base);
        EXPECT_EQ(leaves.GetNum(), row.leavesLeft);
        EXPECT_EQ(holders.GetNum(), row.holderLeft ? 1u : 0u);
        PtObject* gone = nullptr;
        EXPECT_EQ(m_base->Load(hid, gone) == 0, row.holderLeft);
        if (gone)
            release(gone);
        // Clear what is left for the next row.
        for (uint32_t n = leaves.GetNum(); n > 0; --n) {
            Leaf* l = nullptr;
            ASSERT_EQ(leaves.Get(l, 0), 0);
            l->m_name = "x";
            ASSERT_EQ(l->Delete(1), 0);
            l->Forget();
        }
        if (holders.GetNum()) {
            Holder* left = nullptr;
            ASSERT_EQ(holders.Get(left, 0), 0);
            ASSERT_EQ(left->Delete(1), 0);
            release(left);
        }
    }
}

// Fault caught: a batch deletion that leaves some of its objects behind when a hook refuses
// or the transaction fails, or marks objects deleted whose records are still there.
TEST_F(PersistentObjects, BatchDeleteIsAllOrNone)
{
    struct Row {
        const char* name;
        const char* thirdName;
        int failStores;
        bool gone;
    };
    const Row rows[] = {
        {"all deleted in one transaction", "c", 0, true},
        {"a hook refuses: none deleted", "keep", 0, false},
        {"the transaction fails: none deleted", "c", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<PtObject*> leaves;
        for (const char* name : {"a", "b", row.thirdName}) {
            Leaf* l = make(new Leaf(name, 0));
            ASSERT_EQ(l->Store(1), 0);
            leaves.push_back(l);
        }
        odb::testhooks::failStores(row.failStores);
        EXPECT_EQ(m_base->DeleteObjects(leaves, 1) == 0, row.gone);
        odb::testhooks::failStores(0);
        odb::PtAllSetOf<Leaf> all(m_base);
        EXPECT_EQ(all.GetNum(), row.gone ? 0u : 3u);
        for (PtObject* l : leaves) {
            EXPECT_EQ(l->IsDeleted() == 1, row.gone);
            if (!row.gone) {
                static_cast<Leaf*>(l)->m_name = "x";
                EXPECT_EQ(l->Delete(1), 0);
            }
            l->Forget();
        }
    }
}

// Fault caught: an owner stored apart from the elements it dropped (a crash between the
// two leaves a set naming records that are gone, or records nothing names), or a failed
// transaction that marks the dropped elements deleted all the same.
TEST_F(PersistentObjects, StoreDeletingWritesTheOwnerAndRemovesDroppedElementsTogether)
{
    struct Row {
        const char* name;
        const char* droppedName;
        int failStores;
        bool committed;
    };
    const Row rows[] = {
        {"one transaction: owner written, element gone", "b", 0, true},
        {"the transaction fails: both as before", "b", 1, false},
        {"a hook refuses: both as before", "keep", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* h = make(new Holder);
        h->m_name = "before";
        std::vector<Leaf*> leaves;
        for (const char* name : {"a", row.droppedName, "c"}) {
            Leaf* l = make(new Leaf(name, 0));
            ASSERT_EQ(h->m_set.Append(l), 0);
            leaves.push_back(l);
        }
        ASSERT_EQ(h->Store(3), 0);
        const int64_t hid = h->GetID();
        const int64_t droppedId = leaves[1]->GetID();
        const int64_t committedBefore = odb::testhooks::committedStores();

        Leaf* dropped = nullptr;
        ASSERT_EQ(h->m_set.Get(dropped, 1), 0);
        ASSERT_EQ(h->m_set.Delete(), 0);
        h->m_name = "after";
        odb::testhooks::failStores(row.failStores);
        EXPECT_EQ(m_base->StoreDeleting(h, 3, {dropped}) == 0, row.committed);
        odb::testhooks::failStores(0);
        EXPECT_EQ(odb::testhooks::committedStores() - committedBefore, row.committed ? 1 : 0);
        EXPECT_EQ(dropped->IsDeleted() == 1, row.committed);
        dropped->Forget();
        for (Leaf* l : leaves)
            l->Forget();
        release(h);
        reopen();

        // On disk: the owner and its set as the one transaction left them.
        h = load<Holder>(hid);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->m_name.str(), row.committed ? "after" : "before");
        EXPECT_EQ(h->m_set.GetNum(), row.committed ? 2u : 3u);
        PtObject* gone = nullptr;
        EXPECT_EQ(m_base->Load(droppedId, gone) == 0, !row.committed);
        if (gone)
            gone->Forget();
        release(h);
    }
}

// Fault caught: a deletion that leaves behind what an object owns through a reference
// (records that nothing names, kept for ever), or takes what the object only uses.
TEST_F(PersistentObjects, ADeletionTakesWhatAnOwnedReferenceHoldsAndLeavesTheRest)
{
    for (bool inStore : {false, true}) {
        SCOPED_TRACE(inStore ? "removed with a store" : "deleted");
        auto* owner = make(new Owner);
        auto* part = make(new Holder);
        Leaf* element = make(new Leaf("element", 0));
        ASSERT_EQ(part->m_set.Append(element), 0);
        element->Forget();  // the entry holds it
        Leaf* used = make(new Leaf("used", 0));
        owner->m_part = part;
        owner->m_used = used;
        ASSERT_EQ(owner->Store(3), 0);
        Leaf* root = make(new Leaf("root", 0));
        ASSERT_EQ(root->Store(3), 0);
        const int64_t commits = odb::testhooks::committedStores();
        if (inStore) {
            root->m_kind = 5;
            ASSERT_EQ(m_base->StoreDeleting(root, 3, {owner}), 0);
        } else {
            ASSERT_EQ(owner->Delete(1), 0);
        }
        EXPECT_EQ(odb::testhooks::committedStores() - commits, 1) << "one transaction";
        EXPECT_EQ(part->IsDeleted(), 1);
        EXPECT_TRUE(m_base->StoredIds(Owner::ptClassNo).empty());
        EXPECT_TRUE(m_base->StoredIds(Holder::ptClassNo).empty());
        EXPECT_EQ(m_base->StoredIds(Leaf::ptClassNo), (std::vector<int64_t>{used->GetID(), root->GetID()}));
        for (Leaf* l : {used, root}) {
            l->m_name = "x";
            ASSERT_EQ(l->Delete(1), 0);
        }
        release(owner);
        release(part);
        release(used);
        release(root);
    }
}

// Fault caught: an element dropped from a set whose record goes before the holder's (a
// holder never stored again names a record that is gone, and its set cannot be read back),
// or one that outlives the holder's store, or a refresh that does not give it back.
TEST_F(PersistentObjects, DroppedElementsGoWithTheHoldersNextStore)
{
    enum class Then { Nothing, Refresh, Store, FailedStoreThenStore, PutBackThenStore };
    struct Row {
        const char* name;
        bool embedded;  // the set of an embedded list, or the holder's own
        Then then;
        bool gone;      // after a reopen: the element's record and its entry
    };
    const Row rows[] = {
        {"not stored: the record stays and the set names it", false, Then::Nothing, false},
        {"embedded list, not stored", true, Then::Nothing, false},
        {"refreshed: back in the set", false, Then::Refresh, false},
        {"embedded list refreshed", true, Then::Refresh, false},
        {"holder stored: gone with it", false, Then::Store, true},
        {"embedded list's holder stored", true, Then::Store, true},
        {"a failed store keeps it for the next", false, Then::FailedStoreThenStore, true},
        {"put back before the store: it stays", false, Then::PutBackThenStore, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* h = make(new Holder);
        LeafSet& set = row.embedded ? h->m_list.m_leaves : h->m_set;
        for (const char* name : {"a", "b", "c"}) {
            Leaf* l = make(new Leaf(name, 0));
            ASSERT_EQ(set.Append(l), 0);
            l->Forget();
        }
        ASSERT_EQ(h->Store(3), 0);
        const int64_t hid = h->GetID();
        release(h);
        reopen();

        h = load<Holder>(hid);
        ASSERT_NE(h, nullptr);
        LeafSet& read = row.embedded ? h->m_list.m_leaves : h->m_set;
        Leaf* b = nullptr;
        ASSERT_EQ(read.Get(b, 1), 0);
        const int64_t bid = b->GetID();
        ASSERT_EQ(read.Drop(), 0);
        EXPECT_EQ(read.GetNum(), 2u);
        EXPECT_EQ(read.DroppedIds(), std::vector<int64_t>{bid});
        switch (row.then) {
        case Then::Nothing: break;
        case Then::Refresh:
            ASSERT_EQ(h->Refresh(), 0);
            EXPECT_EQ(read.GetNum(), 3u);
            EXPECT_TRUE(read.DroppedIds().empty());
            break;
        case Then::Store: ASSERT_EQ(h->Store(0), 0); break;
        case Then::FailedStoreThenStore:
            odb::testhooks::failStores(1);
            EXPECT_NE(h->Store(0), 0);
            odb::testhooks::failStores(0);
            EXPECT_FALSE(b->IsDeleted());
            EXPECT_EQ(read.DroppedIds(), std::vector<int64_t>{bid});
            ASSERT_EQ(h->Store(0), 0);
            break;
        case Then::PutBackThenStore:
            ASSERT_EQ(read.Append(b), 0);
            ASSERT_EQ(h->Store(3), 0);
            break;
        }
        EXPECT_EQ(b->IsDeleted() == 1, row.gone);
        b->Forget();
        release(h);
        reopen();

        h = load<Holder>(hid);
        ASSERT_NE(h, nullptr);
        LeafSet& after = row.embedded ? h->m_list.m_leaves : h->m_set;
        EXPECT_EQ(after.GetNum(), row.gone ? 2u : 3u);
        for (uint32_t i = 0; i < after.GetNum(); ++i) {
            Leaf* l = nullptr;
            EXPECT_EQ(after.Get(l, i), 0) << "element " << i << " cannot be read";
            if (l)
                after.Unget(l);
        }
        PtObject* record = nullptr;
        EXPECT_EQ(m_base->Load(bid, record) == 0, !row.gone);
        if (record)
            record->Forget();
        release(h);
    }
}

// Fault caught: a class extent read before a store, a delete or a failed store that is
// answered again afterwards as it was (kept from the earlier read).
TEST_F(PersistentObjects, ExtentsFollowEveryStoreAndDelete)
{
    std::vector<PtObject*> objects;  // held by the test
    auto names = [&](uint16_t classNo) {
        std::vector<std::string> out;
        std::vector<int64_t> ids;
        odb::PtAllSet extent(m_base, classNo);
        PtObject* obj = nullptr;
        for (uint32_t i = 0; extent.Get(obj, i) == 0; ++i) {
            if (auto* leaf = dynamic_cast<Leaf*>(obj))
                out.push_back(leaf->m_name.str());
            else if (auto* holder = dynamic_cast<Holder*>(obj))
                out.push_back(holder->m_name.str());
            ids.push_back(obj->GetID());
            extent.Unget(obj);
        }
        EXPECT_EQ(odb::PtAllSet(m_base, classNo).GetNum(), out.size());
        // The identities alone, nothing loaded, by the extent and by the database.
        EXPECT_EQ(odb::PtAllSet(m_base, classNo).GetIds(), ids);
        EXPECT_EQ(m_base->StoredIds(classNo), ids);
        return out;
    };
    auto leaf = [&](const char* name, bool big) {
        Leaf* l = make(big ? new BigLeaf : new Leaf);
        l->m_name = name;
        objects.push_back(l);
        return l;
    };
    auto* holder = make(new Holder);
    holder->m_name = "holder";
    objects.push_back(holder);
    using Names = std::vector<std::string>;
    struct Step {
        const char* name;
        std::function<void()> change;
        Names leaves, bigLeaves, holders;
    };
    const Step steps[] = {
        {"nothing stored", [] {}, {}, {}, {}},
        {"a leaf stored", [&] { ASSERT_EQ(leaf("a", false)->Store(0), 0); }, {"a"}, {}, {}},
        {"a derived leaf stored", [&] { ASSERT_EQ(leaf("b", true)->Store(0), 0); }, {"a", "b"}, {"b"}, {}},
        {"a store that fails",
         [&] {
             odb::testhooks::failStores(1);
             EXPECT_NE(leaf("lost", false)->Store(0), 0);
             odb::testhooks::failStores(0);
         },
         {"a", "b"}, {"b"}, {}},
        {"the holder stored with a new element",
         [&] {
             ASSERT_EQ(holder->m_set.Append(leaf("c", false)), 0);
             ASSERT_EQ(holder->Store(3), 0);
         },
         {"a", "b", "c"}, {"b"}, {"holder"}},
        {"a leaf deleted", [&] { ASSERT_EQ(objects[1]->Delete(1), 0); }, {"b", "c"}, {"b"}, {"holder"}},
        {"an element dropped in the owner's store",
         [&] {
             ASSERT_EQ(holder->m_set.Seek(0), 0);
             ASSERT_EQ(holder->m_set.Delete(), 0);
             ASSERT_EQ(m_base->StoreDeleting(holder, 3, {objects.back()}), 0);
         },
         {"b"}, {"b"}, {"holder"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(names(Leaf::ptClassNo), step.leaves);
        EXPECT_EQ(names(BigLeaf::ptClassNo), step.bigLeaves);
        EXPECT_EQ(names(Holder::ptClassNo), step.holders);
    }
    for (PtObject* obj : objects)
        release(obj);
}

// Faults caught: a set's identities that load its elements or lose an unsaved one, and an
// identity handed out again after a reopen.
TEST_F(PersistentObjects, SetIdentitiesLoadNothingAndIdentitiesAreNeverHandedOutTwice)
{
    auto* holder = make(new Holder);
    auto* stored = make(new Leaf);
    ASSERT_EQ(holder->m_set.Append(stored), 0);
    ASSERT_EQ(holder->Store(3), 0);
    const int64_t holderId = holder->GetID();
    const int64_t storedId = stored->GetID();
    auto* unsaved = new Leaf;  // in no database yet
    ASSERT_EQ(holder->m_set.Append(unsaved), 0);
    EXPECT_EQ(holder->m_set.GetIds(), (std::vector<int64_t>{storedId, 0}));
    auto* assigned = make(new Leaf);  // an identity given out, never stored
    const int64_t lastGiven = assigned->GetID();
    stored->m_name = "changed";
    ASSERT_EQ(stored->Store(0), 0);
    release(assigned);
    stored->Forget();  // the set holds it
    release(holder);

    reopen();
    holder = load<Holder>(holderId);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->m_set.GetIds(), std::vector<int64_t>{storedId});
    EXPECT_EQ(m_base->findResident(storedId), nullptr) << "the element was loaded";
    auto* next = make(new Leaf);
    EXPECT_GT(next->GetID(), lastGiven);
    release(next);
    release(holder);
}

// Fault caught: class tests that accept unrelated classes or refuse the root.
TEST_F(PersistentObjects, AddressPointFollowsTheClassChain)
{
    BigLeaf big;
    struct Row {
        const char* name;
        PtClassIdentifier id;
        bool self;
    };
    const Row rows[] = {
        {"own class", PtClassIdentifier(0, 906), true},
        {"own class, other version", PtClassIdentifier(5, 906), true},
        {"base class", PtClassIdentifier(1, 901), true},
        {"persistent root", PtClassIdentifier(0, 0), true},
        {"unrelated", PtClassIdentifier(0, 907), false},
        {"other dictionary", PtClassIdentifier(0, 906, "Elsewhere"), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(big.GetAddressPoint(row.id), row.self ? &big : nullptr) << row.name;
    EXPECT_EQ(big.GetClassIdentifier(), PtClassIdentifier(0, 906));
    EXPECT_TRUE(big.GetClassIdentifier().EqualWithoutVersion(PtClassIdentifier(3, 906)));
    EXPECT_FALSE(big.GetClassIdentifier() == PtClassIdentifier(3, 906));
}

// Fault caught: a database closed while one of its objects is still held is never freed
// (memory lost at every such close), or is freed under the object that still uses it.
TEST_F(PersistentObjects, ADatabaseClosedUnderAHeldObjectIsFreedAtShutdownOnceTheObjectWent)
{
    Leaf* leaf = make(new Leaf("held", 3));
    ASSERT_EQ(leaf->Store(), 0);
    const int64_t oid = leaf->GetID();
    const size_t before = odb::testhooks::closedBasesInMemory();
    reopen();  // the first database closes under the held leaf
    ASSERT_EQ(odb::testhooks::closedBasesInMemory(), before + 1);

    // A shutdown while the leaf is held keeps its database for it.
    DeinitPOET();
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    EXPECT_EQ(odb::testhooks::closedBasesInMemory(), before + 1);
    EXPECT_EQ(leaf->m_name, "held");
    const int destroyed = Leaf::destroyed;
    release(leaf);  // leaves the closed database's table
    EXPECT_EQ(Leaf::destroyed, destroyed + 1);

    DeinitPOET();
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    EXPECT_EQ(odb::testhooks::closedBasesInMemory(), before);
    Leaf* again = load<Leaf>(oid);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_name, "held");
    release(again);
}

}  // namespace
