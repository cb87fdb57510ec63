/*
 * Checks the object database end to end with a holder that refers to leaves by list, set, plain
 * reference and on-demand reference. The tests build such a graph in memory, store it, often
 * reopen the base, and compare what comes back by id, hold count, activation count or query
 * result. Hold counts link the steps: an object stays in memory while something holds it, so a
 * test gives back what it took before it expects an empty base. Separate tests kill a storing
 * child process, load from eight threads and insert raw records through SQLite.
 */
#include "fixture.h"

#include "odb/image.h"
#include "odb/storage.h"

#include <sqlite3.h>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace odbtest;

namespace {

class ObjectDatabaseAcceptance : public DbFixture {
protected:
    // A new leaf, assigned and held once by the caller.
    Leaf* newLeaf(const char* name, int32_t kind = 0)
    {
        auto* l = new Leaf(name, kind);
        l->Remember();
        EXPECT_EQ(l->Assign(m_base), 0);
        return l;
    }
    Holder* newHolder(const char* name)
    {
        auto* h = new Holder;
        h->m_name = name;
        h->Remember();
        EXPECT_EQ(h->Assign(m_base), 0);
        return h;
    }
    // Releases every hold of obj.
    static void release(PtObject* obj)
    {
        // Forget returns the holds left, and at 0 the object is already deleted, so the loop must
        // end on that value without touching obj again. A null obj skips the loop. The caller's
        // pointer dangles afterwards.
        while (obj && obj->Forget() > 0) {
        }
    }
};

// Fault caught: a store mode that writes too little (lost elements) or too much.
TEST_F(ObjectDatabaseAcceptance, EachStoreModeWritesItsRecords)
{
    struct Row {
        const char* name;
        int mode;
        bool storedFirst;   // everything stored once with mode 3 before the change
        bool changeAll;     // change every object, else only the set element
        std::set<std::string> written;
    };
    // Modes 1 and 2 add the list and set elements to the holder, mode 3 also what the two
    // references point to. An element stored before and changed since is left out by mode 1 and
    // written by mode 3, while a new one is written by both.
    const Row rows[] = {
        {"mode 0, new objects", 0, false, true, {"holder"}},
        {"mode 1, new objects", 1, false, true, {"holder", "listed", "member"}},
        {"mode 2 acts as 1", 2, false, true, {"holder", "listed", "member"}},
        {"mode 3, new objects", 3, false, true, {"holder", "listed", "member", "ref", "ondemand"}},
        {"mode 1, stored and changed", 1, true, true, {"holder"}},
        {"mode 3, stored and changed", 3, true, true, {"holder", "listed", "member", "ref", "ondemand"}},
        {"mode 3, only an element changed", 3, true, false, {"member"}},
        {"mode 0, only an element changed", 0, true, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Holder* h = newHolder("holder");
        Leaf* listed = newLeaf("listed");
        Leaf* member = newLeaf("member");
        Leaf* ref = newLeaf("ref");
        Leaf* ondemand = newLeaf("ondemand");
        ASSERT_EQ(h->m_list.m_leaves.Append(listed), 0);
        ASSERT_EQ(h->m_set.Append(member), 0);
        h->m_ref = ref;
        ASSERT_EQ(h->m_onDemand.SetReference(ondemand), 0);
        std::map<int64_t, std::string> names{{h->GetID(), "holder"}, {listed->GetID(), "listed"},
                                             {member->GetID(), "member"}, {ref->GetID(), "ref"},
                                             {ondemand->GetID(), "ondemand"}};
        if (row.storedFirst) {
            ASSERT_EQ(h->Store(3), 0);
            // No MarkModified call follows these edits: the store has to notice changed members by
            // itself, and in the row that changes only the element it must leave the unchanged
            // holder out.
            if (row.changeAll) {
                h->m_name = "holder2";
                h->m_list.m_count = 3;
                for (Leaf* l : {listed, ref, ondemand})
                    l->m_value = 9;
            }
            member->m_value = 9;
        }
        // Clears the ids left by the setup store, which could otherwise count against the row that
        // expects nothing to be written.
        odb::testhooks::resetLastWritten();
        ASSERT_EQ(h->Store(row.mode), 0);
        std::set<std::string> written;
        for (int64_t oid : odb::testhooks::lastWritten())
            written.insert(names.count(oid) ? names[oid] : "other");
        EXPECT_EQ(written, row.written);
        // One Forget per leaf gives back just the test's own hold. Calling release here would also
        // use up the hold of a container that still refers to the leaf.
        for (PtObject* o : std::initializer_list<PtObject*>{listed, member, ref, ondemand})
            o->Forget();
        release(h);
    }
}

// Fault caught: a record half written when the process dies in a store.
TEST_F(ObjectDatabaseAcceptance, KilledStoreLeavesLastCommittedStateOfEveryObject)
{
    constexpr int kLeaves = 400;
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "CrashDB"), 0);
    {
        PtBase* base = open("CrashDB");
        auto* h = new Holder;
        h->Remember();
        ASSERT_EQ(h->Assign(base), 0);
        for (int i = 0; i < kLeaves; ++i) {
            auto* l = new Leaf("leaf", i);
            l->m_value = 0;
            ASSERT_EQ(h->m_set.Append(l), 0);
        }
        ASSERT_EQ(h->Store(3), 0);
        release(h);
        PtRoot::UngetBase(base);
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int lastSeen = 0;
    int killedInTransaction = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Child: rewrites every leaf with the round number, one store per round.
            close(fds[0]);
            // Each failing step has its own exit code, 2 to 6, which the parent prints. _exit
            // keeps the child from running exit handlers inherited from the test process.
            PtBase* base = nullptr;
            if (PtRoot::GetBase("LOCAL", "CrashDB", base) != 0)
                _exit(2);
            odb::PtAllSetOf<Holder> extent(base);
            Holder* h = nullptr;
            if (extent.Get(h, 0) != 0)
                _exit(3);
            std::vector<Leaf*> leaves;
            for (uint32_t i = 0; i < h->m_set.GetNum(); ++i) {
                Leaf* l = nullptr;
                if (h->m_set.Get(l, i) != 0)
                    _exit(4);
                leaves.push_back(l);
            }
            // Counts on from the stored value, so rounds keep rising across attempts: if 7 was the
            // last committed round, this child begins with 8.
            int round = static_cast<int>(leaves.front()->m_value);
            for (;;) {
                ++round;
                for (Leaf* l : leaves)
                    l->m_value = round;
                // The holder carries the round number as text, so its own record changes in the
                // same store and can be checked against the leaves.
                h->m_name = PtString(int32_t{round});
                if (h->Store(3) != 0)
                    _exit(5);
                // Reported only after Store returned 0, so a number in the pipe stands for a
                // committed round. A write this small to a pipe is not split, so the parent does
                // not read part of a number.
                if (write(fds[1], &round, sizeof round) != sizeof round)
                    _exit(6);
            }
        }
        // The parent must drop its copy of the write end. With it open, the draining read below
        // would wait forever after the child's death instead of seeing end of file.
        close(fds[1]);
        // Let a few rounds commit, then kill the child somewhere inside a store.
        int round = 0;
        int reported = lastSeen;
        int wantRounds = 1 + attempt % 3;
        for (int i = 0; i < wantRounds; ++i) {
            ASSERT_EQ(read(fds[0], &round, sizeof round), static_cast<ssize_t>(sizeof round));
            reported = round;
        }
        usleep(static_cast<useconds_t>(delayUs(rng)));
        kill(child, SIGKILL);
        // Drain what the child reported before it died.
        while (read(fds[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round))
            reported = round;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
        // Looked at before the base is opened again, as SQLite rolls back a leftover journal and
        // clears it away on the next access.
        if (std::filesystem::exists(folder("CrashDB") / "objects.dat-journal"))
            ++killedInTransaction;  // the kill hit a store between its first write and commit

        PtBase* base = open("CrashDB");
        ASSERT_NE(base, nullptr);
        odb::PtAllSetOf<Holder> extent(base);
        Holder* h = nullptr;
        ASSERT_EQ(extent.Get(h, 0), 0);
        ASSERT_EQ(h->m_set.GetNum(), static_cast<uint32_t>(kLeaves));
        // Collects the distinct values over all leaves. If a store of round 8 were cut off with
        // half the records written, the set would be {7, 8} and have size 2.
        std::set<double> values;
        for (uint32_t i = 0; i < h->m_set.GetNum(); ++i) {
            Leaf* l = nullptr;
            ASSERT_EQ(h->m_set.Get(l, i), 0);
            values.insert(l->m_value);
            l->Forget();
        }
        ASSERT_EQ(values.size(), 1u) << "a mix of rounds after the kill";
        int value = static_cast<int>(*values.begin());
        EXPECT_EQ(h->m_name.str(), std::to_string(value));
        // The round in flight may have committed just before the kill.
        EXPECT_TRUE(value == reported || value == reported + 1) << value << " vs " << reported;
        lastSeen = value;
        release(h);
        PtRoot::UngetBase(base);
    }
    // These two keep the test from passing for nothing: rounds must have been committed, and at
    // least one kill must have left a journal behind.
    EXPECT_GT(lastSeen, 0);
    EXPECT_GT(killedInTransaction, 0) << "no kill landed inside a store transaction";
}

// Fault caught: two instances of one object, or Activate run more than once per load.
TEST_F(ObjectDatabaseAcceptance, EightThreadsShareOneInstancePerObject)
{
    constexpr int kHolders = 40;
    constexpr int kLeavesEach = 5;
    for (int i = 0; i < kHolders; ++i) {
        Holder* h = newHolder(("h" + std::to_string(i)).c_str());
        for (int j = 0; j < kLeavesEach; ++j) {
            Leaf* l = newLeaf("x", j);
            ASSERT_EQ(h->m_set.Append(l), 0);
            l->Forget();  // the set entry holds it
        }
        ASSERT_EQ(h->Store(3), 0);
        release(h);
    }
    ASSERT_EQ(m_base->residentCount(), 0u);
    reopen();
    Holder::activations = 0;
    Leaf::activations = 0;

    // One map from id to instance per thread. Each thread touches only its own slot and the vector
    // does not grow, so no lock is needed.
    std::vector<std::map<int64_t, PtObject*>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            InitPOETThread();
            odb::PtAllSetOf<Holder> extent(m_base);
            for (uint32_t i = 0;; ++i) {
                Holder* h = nullptr;
                if (extent.Get(h, i) != 0)
                    break;
                // The hold from Get is kept. If a thread gave it back early, the object could
                // leave memory and be loaded again at another address with a second activation.
                seen[t][h->GetID()] = h;
                for (uint32_t j = 0; j < h->m_set.GetNum(); ++j) {
                    Leaf* l = nullptr;
                    if (h->m_set.Get(l, j) == 0)
                        seen[t][l->GetID()] = l;  // kept held until the end
                }
            }
            DeinitPOETThread();
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(Holder::activations.load(), kHolders);
    EXPECT_EQ(Leaf::activations.load(), kHolders * kLeavesEach);
    // 40 holders with 5 leaves each make 40 * 6 = 240 objects. Comparing whole maps then checks
    // ids and addresses together, so a second instance of one object shows up as a difference.
    ASSERT_EQ(seen[0].size(), static_cast<size_t>(kHolders * (kLeavesEach + 1)));
    for (int t = 1; t < 8; ++t)
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    for (auto& m : seen)
        for (auto& [oid, obj] : m)
            obj->Forget();
    EXPECT_EQ(m_base->residentCount(), 0u);
}

// Fault caught: an object freed while still held, or kept after its last hold.
TEST_F(ObjectDatabaseAcceptance, HoldPatternsKeepObjectsExactlyWhileHeld)
{
    // Releasing until no hold is left deletes the object.
    Leaf* a = newLeaf("a");
    a->Remember();
    ASSERT_EQ(a->HoldCount(), 2);
    int destroyed = Leaf::destroyed;
    EXPECT_EQ(a->Forget(), 1);
    EXPECT_EQ(Leaf::destroyed, destroyed);
    EXPECT_EQ(a->Forget(), 0);
    EXPECT_EQ(Leaf::destroyed, destroyed + 1);

    // The remover's pattern, for an element appended in memory and for one read back.
    for (bool readBack : {false, true}) {
        SCOPED_TRACE(readBack ? "element read back" : "element appended");
        Holder* h = newHolder("owner");
        Leaf* e = newLeaf("element");
        ASSERT_EQ(h->m_set.Append(e), 0);
        e->Forget();  // only the set entry holds it now
        ASSERT_EQ(h->Store(1), 0);
        if (readBack) {
            int64_t id = h->GetID();
            release(h);
            reopen();
            PtObject* obj = nullptr;
            ASSERT_EQ(m_base->Load(id, obj), 0);
            h = static_cast<Holder*>(obj);
        }
        destroyed = Leaf::destroyed;
        Leaf* got = nullptr;
        ASSERT_EQ(h->m_set.Get(got, 0), 0);
        // The test takes a hold of its own before giving back the one from Get through Unget. That
        // hold alone must keep the leaf alive once the set entry is deleted.
        got->Remember();
        ASSERT_EQ(h->m_set.Unget(got), 0);
        ASSERT_EQ(h->m_set.Delete(1), 0);
        EXPECT_EQ(h->m_set.GetNum(), 0u);
        EXPECT_EQ(Leaf::destroyed, destroyed) << "freed while held";
        EXPECT_EQ(got->m_name.str(), "element");
        ASSERT_EQ(got->Delete(1), 0);
        EXPECT_EQ(got->Forget(), 0);
        EXPECT_EQ(Leaf::destroyed, destroyed + 1);
        ASSERT_EQ(h->Store(1), 0);
        release(h);
    }
}

// Fault caught: a query that misses unsaved changes or wakes objects it only reads, or
// whose answer depends on whether the elements are in memory (compared in place) or read
// from their records.
TEST_F(ObjectDatabaseAcceptance, QueriesSeeUnsavedElementsAndActivateNothing)
{
    Holder* h = newHolder("owner");
    for (int i = 0; i < 6; ++i) {
        // i % 3 gives the kinds 0, 1, 2, 0, 1, 2, so stored1 and stored4 have kind 1; the value
        // stays at its default of 1.5.
        Leaf* l = newLeaf(("stored" + std::to_string(i)).c_str(), i % 3);
        ASSERT_EQ(h->m_set.Append(l), 0);
        l->Forget();
    }
    ASSERT_EQ(h->Store(3), 0);
    int64_t id = h->GetID();
    release(h);
    ASSERT_EQ(m_base->residentCount(), 0u);
    reopen();
    PtObject* obj = nullptr;
    ASSERT_EQ(m_base->Load(id, obj), 0);
    h = static_cast<Holder*>(obj);

    Leaf* fresh = newLeaf("fresh", 1);  // in the set, never stored
    ASSERT_EQ(h->m_set.Append(fresh), 0);
    fresh->Forget();

    struct Row {
        const char* name;
        std::function<void(PtQueryOf<Leaf>&)> build;
        std::vector<std::string> want;
    };
    // Expected names are in set order, with fresh last because it was appended last. Two
    // conditions must both hold unless SetBoolOp(PtOR) stands between them. As text, fresh sorts
    // before stored3, so the row for names from stored3 on leaves it out.
    const std::vector<Row> rows = {
        {"kind 1", [](auto& q) { q.Put(&Leaf::m_kind, 1); }, {"stored1", "stored4", "fresh"}},
        {"name of the unsaved element", [](auto& q) { q.Put(&Leaf::m_name, PtString("fresh")); }, {"fresh"}},
        {"kind 0 or 2", [](auto& q) { q.Put(&Leaf::m_kind, 0); q.SetBoolOp(odb::PtOR); q.Put(&Leaf::m_kind, 2); },
         {"stored0", "stored2", "stored3", "stored5"}},
        {"kind 1, read from the records", [](auto& q) { q.Put(&Leaf::m_kind, 1); q.Put(&Leaf::m_value, 1.5); },
         {"stored1", "stored4", "fresh"}},
        {"kind 1 and a name", [](auto& q) { q.Put(&Leaf::m_kind, 1); q.Put(&Leaf::m_name, PtString("stored4")); },
         {"stored4"}},
        {"kind above 0 and a value below 2", [](auto& q) { q.Put(&Leaf::m_kind, 0, odb::PtGT); q.Put(&Leaf::m_value, 2.0, odb::PtLT); },
         {"stored1", "stored2", "stored4", "stored5", "fresh"}},
        {"names from stored3 on", [](auto& q) { q.Put(&Leaf::m_name, PtString("stored3"), odb::PtGE); },
         {"stored3", "stored4", "stored5"}},
        {"every name but one", [](auto& q) { q.Put(&Leaf::m_name, PtString("stored0"), odb::PtNE); },
         {"stored1", "stored2", "stored3", "stored4", "stored5", "fresh"}},
        {"no match", [](auto& q) { q.Put(&Leaf::m_name, PtString("none")); }, {}},
    };
    // Runs a query on the holder's set and reads out the names. Each element is released right
    // after its name is copied, so in the first pass the count of objects in memory returns to 2
    // for the next row.
    auto query = [&](const std::function<void(PtQueryOf<Leaf>&)>& build) {
        PtQueryOf<Leaf> q(m_base);
        build(q);
        LeafSet result(m_base);
        EXPECT_EQ(h->m_set.Query(q, result), 0);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < result.GetNum(); ++i) {
            Leaf* l = nullptr;
            EXPECT_EQ(result.Get(l, i), 0);
            if (!l)
                break;
            got.push_back(l->m_name.str());
            l->Forget();
        }
        return got;
    };
    // First with the stored elements on disk only, then with every element in memory.
    ASSERT_EQ(m_base->residentCount(), 2u) << "the holder and the unsaved element";
    std::vector<Leaf*> held;
    for (const char* elements : {"on disk", "in memory"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", elements " + elements);
            int activationsBefore = Leaf::activations;
            EXPECT_EQ(query(row.build), row.want);
            if (held.empty())  // reading the result loads what matched
                EXPECT_EQ(m_base->residentCount(), 2u) << "a query loaded an element";
            else
                EXPECT_EQ(Leaf::activations, activationsBefore);
        }
        // Ends the second pass before the loading loop, which would otherwise append every leaf to
        // held again with a second hold.
        if (!held.empty())
            break;
        for (uint32_t i = 0; i < h->m_set.GetNum(); ++i) {
            Leaf* l = nullptr;
            ASSERT_EQ(h->m_set.Get(l, i), 0);
            held.push_back(l);
        }
    }
    // An unsaved rename of a resident, stored element counts, with the others on disk and
    // with every element in memory.
    Leaf* first = held.front();
    // Neither stored nor marked modified, so the record still says stored0. The instance in memory
    // decides, and a query for the old name must find nothing.
    first->m_name = "renamed";
    const std::vector<std::string> renamed{"renamed"};
    EXPECT_EQ(query([](auto& q) { q.Put(&Leaf::m_name, PtString("renamed")); }), renamed);
    EXPECT_EQ(query([](auto& q) { q.Put(&Leaf::m_name, PtString("stored0")); }), std::vector<std::string>{});
    // first keeps its hold, because the rename exists only in that instance; the other stored
    // leaves may leave memory, and the query has to combine both sources.
    for (Leaf* l : held)
        if (l != first)
            l->Forget();
    EXPECT_EQ(query([](auto& q) { q.Put(&Leaf::m_name, PtString("renamed")); }), renamed);
    first->Forget();
    release(h);
}

// Fault caught: an older record that fails to read, or reads members into wrong places.
TEST_F(ObjectDatabaseAcceptance, OlderRecordReadsWithDefaults)
{
    // Images of Leaf as earlier versions wrote them: name only; then a member whose kind
    // changed; then a newer record with a member this version does not know.
    auto image = [](uint16_t version, std::vector<std::pair<uint8_t, std::string>> members) {
        // A record is a three-byte prefix, then three 16-bit numbers in the machine's byte order,
        // the last being the member count, then a tag byte and payload per member. With a
        // four-byte length before its text, the image for the name old takes 3 + 6 + 1 + 7 = 17
        // bytes.
        std::string s("P\x01\x01", 3);
        auto u16 = [&](uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
        u16(901);
        u16(version);
        u16(static_cast<uint16_t>(members.size()));
        for (auto& [tag, payload] : members) {
            s += static_cast<char>(tag);
            s += payload;
        }
        return s;
    };
    auto str = [](const std::string& t) {
        uint32_t n = static_cast<uint32_t>(t.size());
        return std::string(reinterpret_cast<const char*>(&n), 4) + t;
    };
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
    struct Row {
        const char* name;
        std::string image;
        std::string wantName;
        int32_t wantKind;
        double wantValue;
    };
    // Kind 7 and value 1.5 are what a leaf gets when the record gives none. In the second row a
    // double stands where kind is an integer, so kind falls back to 7, and the 3.0 must not end up
    // in the value. In the third the extra member is passed over.
    const Row rows[] = {
        {"name only", image(0, {{odb::TagStr, str("old")}}), "old", 7, 1.5},
        {"kind changed", image(0, {{odb::TagStr, str("k")}, {odb::TagF64, f64(3.0)}}), "k", 7, 1.5},
        {"newer, one more member",
         image(2, {{odb::TagStr, str("new")}, {odb::TagI32, i32(4)}, {odb::TagF64, f64(2.0)}, {odb::TagI32, i32(99)}}),
         "new", 4, 2.0},
    };
    PtRoot::UngetBase(m_base);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "objects.dat").c_str(), &db), SQLITE_OK);
    int64_t oid = 1000;
    for (const Row& row : rows) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?1, 901, 0, ?2)", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, oid++);
        sqlite3_bind_blob(st, 2, row.image.data(), static_cast<int>(row.image.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    PtBase conn;
    conn.Connect("LOCAL");
    // The rows inserted through SQLite are not in the index, so it is rebuilt from the records,
    // after the SQLite handle is closed and before the base is opened.
    ASSERT_EQ(conn.ReIndex("TestDB"), 0);
    m_base = open();

    // Queries read the missing members as the same defaults, from the index and from the
    // records, before any of them is loaded.
    struct QueryRow {
        const char* name;
        std::function<void(PtQueryOf<Leaf>&)> build;
        std::set<std::string> want;
    };
    // The index answers for m_kind but not for m_value, so the two default rows check that both
    // ways of reading fill in the same defaults for old and k.
    const std::vector<QueryRow> queries = {
        {"default kind, from the index", [](auto& q) { q.Put(&Leaf::m_kind, 7); }, {"old", "k"}},
        {"default value, from the records", [](auto& q) { q.Put(&Leaf::m_value, 1.5); }, {"old", "k"}},
        {"stored kind", [](auto& q) { q.Put(&Leaf::m_kind, 4); }, {"new"}},
    };
    for (const QueryRow& row : queries) {
        SCOPED_TRACE(row.name);
        odb::PtAllSetOf<Leaf> extent(m_base);
        PtQueryOf<Leaf> q(m_base);
        row.build(q);
        LeafSet result(m_base);
        ASSERT_EQ(extent.Query(q, result), 0);
        // Checked before the first Get, which loads objects. The Forget in the loop below brings
        // the count back to 0 for the next row.
        ASSERT_EQ(m_base->residentCount(), 0u);
        std::set<std::string> got;
        for (uint32_t i = 0; i < result.GetNum(); ++i) {
            Leaf* l = nullptr;
            ASSERT_EQ(result.Get(l, i), 0);
            got.insert(l->m_name.str());
            l->Forget();
        }
        EXPECT_EQ(got, row.want);
    }
    oid = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PtObject* obj = nullptr;
        ASSERT_EQ(m_base->Load(oid++, obj, Leaf::ptClassNo), 0);
        auto* l = static_cast<Leaf*>(obj);
        EXPECT_EQ(l->m_name.str(), row.wantName);
        EXPECT_EQ(l->m_kind, row.wantKind);
        EXPECT_EQ(l->m_value, row.wantValue);
        l->Forget();
    }
}

}  // namespace
