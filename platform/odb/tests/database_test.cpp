#include "fixture.h"

#include "odb/storage.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace odbtest;
namespace fs = std::filesystem;

namespace {

class DatabaseFiles : public DbFixture {
protected:
    // Stores n leaves named n0.. in TestDB and closes it.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* l = new Leaf(("n" + std::to_string(i)).c_str(), i);
            l->Remember();
            ASSERT_EQ(l->Assign(m_base), 0);
            ASSERT_EQ(l->Store(0), 0);
            l->Forget();
        }
        PtRoot::UngetBase(m_base);
    }
    std::vector<std::string> leafNames(PtBase* base)
    {
        std::vector<std::string> names;
        odb::PtAllSetOf<Leaf> extent(base);
        Leaf* l = nullptr;
        for (uint32_t i = 0; extent.Get(l, i) == 0; ++i) {
            names.push_back(l->m_name.str());
            l->Forget();
        }
        return names;
    }
    // Every row of objects.idx (query members, then the extent) as text, in key order.
    std::vector<std::string> indexDump()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((folder() / "objects.idx").c_str(), &db), SQLITE_OK);
        std::vector<std::string> rows;
        for (const char* sql : {"SELECT oid, class, qno, quote(value) FROM qmember ORDER BY 1, 2, 3",
                                "SELECT oid, class, -1, '' FROM extent ORDER BY 1"}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < 4; ++c)
                    row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
                rows.push_back(row);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }
    // The generation stored in one of the database's files; -1 when it cannot be read.
    int64_t generationOf(const char* file)
    {
        sqlite3* db = nullptr;
        int64_t value = -1;
        if (sqlite3_open_v2((folder() / file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key='generation'", -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW)
                value = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return value;
    }
    // The leaf of that name in the base, held; null when there is none.
    Leaf* leafNamed(PtBase* base, const std::string& name)
    {
        odb::PtAllSetOf<Leaf> extent(base);
        Leaf* l = nullptr;
        for (uint32_t i = 0; extent.Get(l, i) == 0; ++i) {
            if (l->m_name.str() == name)
                return l;
            l->Forget();
        }
        return nullptr;
    }
    // The names of the stored leaves whose kind is `kind` (a query the index answers),
    // asked of a base with no object in memory.
    std::set<std::string> namesOfKind(PtBase* base, int32_t kind)
    {
        EXPECT_EQ(base->residentCount(), 0u);
        odb::PtAllSetOf<Leaf> extent(base);
        PtQueryOf<Leaf> q(base);
        q.Put(&Leaf::m_kind, kind);
        LeafSet result(base);
        EXPECT_EQ(extent.Query(q, result), 0);
        std::set<std::string> names;
        for (uint32_t i = 0; i < result.GetNum(); ++i) {
            Leaf* l = nullptr;
            if (result.Get(l, i) == 0) {
                names.insert(l->m_name.str());
                l->Forget();
            }
        }
        return names;
    }
    // What the session does with an open status: repair or re-index, then open again.
    int openWithRepair(PtBase*& base)
    {
        int rc = PtRoot::GetBase("LOCAL", "TestDB", base);
        if (rc == odb::PT_ERR_NEEDS_RECOVERY) {
            PtBase conn;
            conn.Connect("LOCAL");
            if (conn.ForceNoRecovery("TestDB") == 0 && conn.ReIndex("TestDB", 1, nullptr) == 0)
                rc = PtRoot::GetBase("LOCAL", "TestDB", base);
        } else if (rc == odb::PT_ERR_DAMAGED_NOT_DB || rc == odb::PT_ERR_DAMAGED_CORRUPT ||
                   rc == odb::PT_ERR_DAMAGED_SCHEMA) {
            PtBase conn;
            conn.Connect("LOCAL");
            if (conn.Repair("TestDB", 1, nullptr) == 0)
                rc = PtRoot::GetBase("LOCAL", "TestDB", base);
        }
        return rc;
    }
};

// Fault caught: a wrong open status, a database created by accident, or a repair that
// loses what could be read.
TEST_F(DatabaseFiles, OpenStatusesComeFromRealConditionsAndRecover)
{
    fill(30);
    const fs::path dir = folder();
    const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 30; ++i)
            v.push_back("n" + std::to_string(i));
        return v;
    }();
    struct Row {
        const char* name;
        std::function<void()> damage;
        int status;
        bool everyObjectBack;
        int afterRepair = 0;  // a file that gives nothing is not repaired into an empty one
    };
    const fs::path saved = m_root / "saved";
    fs::copy(dir, saved, fs::copy_options::recursive);
    const Row rows[] = {
        {"index missing", [&] { fs::remove(dir / "objects.idx"); }, odb::PT_ERR_NEEDS_RECOVERY, true},
        {"index of an older state",
         [&] {
             fs::copy_file(dir / "objects.idx", m_root / "old.idx");
             PtBase* b = open();
             auto* l = new Leaf("late", 1);
             l->Remember();
             l->Assign(b);
             l->Store(0);
             l->Delete(1);
             l->Forget();
             PtRoot::UngetBase(b);
             fs::copy_file(m_root / "old.idx", dir / "objects.idx", fs::copy_options::overwrite_existing);
         },
         odb::PT_ERR_NEEDS_RECOVERY, true},
        {"not a database", [&] { std::ofstream(dir / "objects.dat", std::ios::trunc) << "garbage, not a database file"; },
         odb::PT_ERR_DAMAGED_NOT_DB, false, odb::PT_ERR_DAMAGED_NOT_DB},
        {"empty file", [&] { std::ofstream(dir / "objects.dat", std::ios::trunc); }, odb::PT_ERR_DAMAGED_NOT_DB, false},
        {"tables missing",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open((dir / "objects.dat").c_str(), &db);
             sqlite3_exec(db, "DROP TABLE meta", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         odb::PT_ERR_DAMAGED_SCHEMA, true},
        {"page overwritten",
         [&] {
             std::fstream f(dir / "objects.dat", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             std::string junk(600, '\x5a');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         odb::PT_ERR_DAMAGED_CORRUPT, false, odb::PT_ERR_DAMAGED_CORRUPT},  // the one page of records
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        fs::copy(saved, dir, fs::copy_options::recursive);
        row.damage();
        PtBase* base = nullptr;
        EXPECT_EQ(PtRoot::GetBase("LOCAL", "TestDB", base), row.status);
        EXPECT_EQ(base, nullptr);
        ASSERT_EQ(openWithRepair(base), row.afterRepair);
        if (row.afterRepair != 0)
            continue;
        std::vector<std::string> names = leafNames(base);
        if (row.everyObjectBack) {
            EXPECT_EQ(names, all);
        } else {
            for (const std::string& n : names)  // whatever came back is intact
                EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << n;
        }
        PtRoot::UngetBase(base);
    }
    fs::remove_all(dir);
    fs::copy(saved, dir, fs::copy_options::recursive);
    m_base = open();
}

// Fault caught: a store that indexes other values than a re-index takes from the records,
// so queries answer differently before and after a repair.
TEST_F(DatabaseFiles, StoreAndReIndexWriteTheSameIndex)
{
    auto* h = new Holder;
    h->Remember();
    ASSERT_EQ(h->Assign(m_base), 0);
    h->m_name = "holder";
    h->m_list.m_count = 4;
    for (int i = 0; i < 5; ++i) {
        Leaf* l = i % 2 ? new BigLeaf : new Leaf;
        l->m_name = "leaf " + std::to_string(i);
        l->m_kind = i - 2;
        ASSERT_EQ(h->m_set.Append(l), 0);
    }
    auto* other = new Other;
    other->m_x = -9;
    h->m_ref = nullptr;
    ASSERT_EQ(h->Store(3), 0);
    other->Remember();
    ASSERT_EQ(other->Assign(m_base), 0);
    ASSERT_EQ(other->Store(0), 0);
    other->Forget();
    while (h->Forget() > 0) {
    }
    PtRoot::UngetBase(m_base);
    const std::vector<std::string> stored = indexDump();
    ASSERT_GT(stored.size(), 10u);
    PtBase conn;
    conn.Connect("LOCAL");
    ASSERT_EQ(conn.ReIndex("TestDB"), 0);
    EXPECT_EQ(indexDump(), stored);
    m_base = open();
}

// Fault caught: a store that rewrites objects.idx when no query member changed (a commit of
// two files where one would do), or one that leaves the index behind a changed member, a
// new object or a deletion, so that queries or the open-time check go wrong.
TEST_F(DatabaseFiles, TheIndexIsWrittenOnlyWhenWhatItHoldsChanges)
{
    auto store = [&](Leaf* l) {
        l->Remember();
        ASSERT_EQ(l->Assign(m_base), 0);
        ASSERT_EQ(l->Store(0), 0);
        l->Forget();
    };
    store(new Leaf("a", 1));
    store(new Leaf("b", 2));
    auto* big = new BigLeaf;
    big->m_name = "big";
    big->m_kind = 2;
    store(big);
    PtRoot::UngetBase(m_base);
    m_base = nullptr;
    auto bytes = [&] {
        std::ifstream f(folder() / "objects.idx", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };

    // Each step changes the named leaf (or the base) and stores it.
    struct Step {
        const char* name;
        std::function<void(PtBase*)> change;
        bool indexWritten;
        int32_t kind;                  // a query of this kind after the step ...
        std::set<std::string> ofKind;  // ... finds these
    };
    auto edit = [&](const char* leaf, std::function<void(Leaf&)> f) {
        return [this, leaf, f](PtBase* base) {
            Leaf* l = leafNamed(base, leaf);
            ASSERT_NE(l, nullptr) << leaf;
            f(*l);
            l->MarkModified();
            ASSERT_EQ(l->Store(0), 0);
            l->Forget();
        };
    };
    const Step steps[] = {
        {"a member outside the index", edit("a", [](Leaf& l) { l.m_value = 9.25; }), false, 1, {"a"}},
        {"a derived class's own member", edit("big", [](Leaf& l) { static_cast<BigLeaf&>(l).m_samples = {1, 2}; }),
         false, 2, {"b", "big"}},
        {"an indexed number", edit("a", [](Leaf& l) { l.m_kind = 2; }), true, 2, {"a", "b", "big"}},
        {"an indexed text", edit("b", [](Leaf& l) { l.m_name = "b2"; }), true, 2, {"a", "b2", "big"}},
        {"an indexed number set to its value", edit("big", [](Leaf& l) { l.m_kind = 2; l.m_value = 0; }),
         false, 2, {"a", "b2", "big"}},
        {"a flag", edit("big", [](Leaf& l) { static_cast<BigLeaf&>(l).m_on = 1; }), false, 2, {"a", "b2", "big"}},
        {"a new object", [&](PtBase* base) {
             auto* l = new Leaf("c", 2);
             l->Remember();
             ASSERT_EQ(l->Assign(base), 0);
             ASSERT_EQ(l->Store(0), 0);
             l->Forget();
         }, true, 2, {"a", "b2", "big", "c"}},
        {"a deletion", [&](PtBase* base) {
             Leaf* l = leafNamed(base, "a");
             ASSERT_NE(l, nullptr);
             ASSERT_EQ(l->Delete(1), 0);
             l->Forget();
         }, true, 2, {"b2", "big", "c"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string before = bytes();
        const int64_t generation = generationOf("objects.idx");
        ASSERT_EQ(generationOf("objects.dat"), generation);
        ASSERT_FALSE(before.empty());
        {
            PtBase* base = open();
            ASSERT_NE(base, nullptr);
            const int64_t commits = odb::testhooks::committedStores();
            step.change(base);
            EXPECT_EQ(odb::testhooks::committedStores(), commits + 1) << "the step stores once";
            PtRoot::UngetBase(base);
        }
        EXPECT_EQ(bytes() != before, step.indexWritten);
        EXPECT_EQ(generationOf("objects.idx"), generation + (step.indexWritten ? 1 : 0));
        EXPECT_EQ(generationOf("objects.dat"), generationOf("objects.idx"));
        // The open-time check takes the index, and the index answers as the records do.
        PtBase* base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "TestDB", base), 0);
        EXPECT_EQ(namesOfKind(base, step.kind), step.ofKind);
        PtRoot::UngetBase(base);
        // It holds what a re-index takes from the records.
        const std::vector<std::string> stored = indexDump();
        PtBase conn;
        conn.Connect("LOCAL");
        ASSERT_EQ(conn.ReIndex("TestDB"), 0);
        EXPECT_EQ(indexDump(), stored);
    }
    m_base = open();
    // A query on a flag reads the stored records: the flag set above is found.
    odb::PtAllSetOf<BigLeaf> bigLeaves(m_base);
    PtQueryOf<BigLeaf> onQuery(m_base);
    ASSERT_EQ(onQuery.Put(&BigLeaf::m_on, 1), 0);
    LeafSet on(m_base);
    ASSERT_EQ(bigLeaves.Query(onQuery, on), 0);
    ASSERT_EQ(on.GetNum(), 1u);
    Leaf* found = nullptr;
    ASSERT_EQ(on.Get(found, 0), 0);
    EXPECT_EQ(found->m_name.str(), "big");
    found->Forget();
}

// Fault caught: opening a folder without a database makes one, or a refused name escapes.
TEST_F(DatabaseFiles, OpenNeverCreatesAndNamesStayInsideTheDataRoot)
{
    PtBase* base = nullptr;
    EXPECT_EQ(PtRoot::GetBase("LOCAL", "Nothing", base), odb::PT_ERR_NOT_FOUND);
    EXPECT_FALSE(fs::exists(folder("Nothing")));
    fs::create_directories(folder("Empty"));
    EXPECT_EQ(PtRoot::GetBase("LOCAL", "Empty", base), odb::PT_ERR_NOT_FOUND);
    EXPECT_TRUE(fs::is_empty(folder("Empty")));
    EXPECT_EQ(PtRoot::CreateBase("LOCAL", "TestDB"), odb::PT_ERR_EXISTS);

    for (const char* bad : {"..", "a/b", "..\\x", "/etc", "C:\\Quivra\\..\\..\\x", ""}) {
        PtString physical("unchanged");
        EXPECT_EQ(PtRoot::MapName("LOCAL", bad, physical), odb::PT_ERR_BAD_NAME) << bad;
        EXPECT_TRUE(physical.empty()) << bad;
        EXPECT_EQ(PtRoot::GetBase("LOCAL", bad, base), odb::PT_ERR_BAD_NAME) << bad;
    }
    PtString physical;
    ASSERT_EQ(PtRoot::MapName("LOCAL", "QuivraDBBACKUP", physical), 0);
    EXPECT_EQ(fs::path(physical.str()), folder("QuivraDBBACKUP"));
    // The physical name opens the same database as the name.
    ASSERT_EQ(PtRoot::MapName("LOCAL", "TestDB", physical), 0);
    ASSERT_EQ(PtRoot::GetBase("LOCAL", physical, base), 0);
    EXPECT_EQ(base, m_base);
    EXPECT_EQ(base->GetPhysicalName().str(), folder().string());
    PtRoot::UngetBase(base);
    EXPECT_TRUE(m_base->isOpen());
    EXPECT_EQ(PtRoot::GetBase("REMOTE", "TestDB", base), odb::PT_ERR_NOT_FOUND);
}

// Fault caught: two processes writing one database.
TEST_F(DatabaseFiles, ADatabaseOpenInAnotherProcessIsReportedInUse)
{
    PtRoot::UngetBase(m_base);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PtBase* base = nullptr;
        char c = PtRoot::GetBase("LOCAL", "TestDB", base) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    PtBase* base = nullptr;
    EXPECT_EQ(PtRoot::GetBase("LOCAL", "TestDB", base), odb::PT_ERR_IN_USE);
    PtBase conn;
    conn.Connect("LOCAL");
    EXPECT_EQ(conn.ReIndex("TestDB"), odb::PT_ERR_IN_USE) << "maintenance of a database in use";
    EXPECT_EQ(conn.Copy("Other", "TestDB"), odb::PT_ERR_NOT_FOUND);
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    m_base = open();
    EXPECT_NE(m_base, nullptr);
}

// Fault caught: a copy that leaves the target half old, half new, or drops its other files.
TEST_F(DatabaseFiles, CopyReplacesTheTargetWhole)
{
    fill(5);
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "Target"), 0);
    {
        PtBase* t = open("Target");
        auto* l = new Leaf("old target", 0);
        l->Remember();
        l->Assign(t);
        l->Store(0);
        l->Forget();
        PtRoot::UngetBase(t);
    }
    std::ofstream(folder("Target") / "model0.mmo") << "model";
    PtString src, dst;
    PtRoot::MapName("LOCAL", "TestDB", src);
    PtRoot::MapName("LOCAL", "Target", dst);

    PtBase* t = open("Target");
    PtBase conn;
    ASSERT_EQ(conn.Connect("LOCAL"), 0);
    EXPECT_EQ(conn.Copy(src, dst), odb::PT_ERR_IN_USE) << "copy over an open database";
    PtRoot::UngetBase(t);
    EXPECT_EQ(leafNames(t = open("Target")), std::vector<std::string>{"old target"});
    PtRoot::UngetBase(t);

    ASSERT_EQ(conn.Copy(src, dst), 0);
    t = open("Target");
    EXPECT_EQ(leafNames(t), (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"}));
    PtRoot::UngetBase(t);
    EXPECT_TRUE(fs::exists(folder("Target") / "model0.mmo"));
    for (const auto& e : fs::directory_iterator(m_root / "Quivra")) {
        EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << "left over " << e.path();
    }

    // A copy to a new folder makes it.
    ASSERT_EQ(conn.Copy("TestDB", "Fresh"), 0);
    t = open("Fresh");
    EXPECT_EQ(leafNames(t).size(), 5u);
    PtRoot::UngetBase(t);
    m_base = open();
}

// Fault caught: a store that changes files during an external backup, or a failed store
// that loses the object's changes.
TEST_F(DatabaseFiles, FailedStoresKeepTheChangedStateForARetry)
{
    auto* l = new Leaf("a", 1);
    l->Remember();
    ASSERT_EQ(l->Assign(m_base), 0);

    struct Row {
        const char* name;
        std::function<void()> arrange, undo;
        int status;
    };
    const Row rows[] = {
        {"storage failure", [] { odb::testhooks::failStores(1); }, [] { odb::testhooks::failStores(0); },
         odb::PT_ERR_IO},
        {"external backup", [&] { ASSERT_EQ(m_base->BeginExternalBackup(), 0); },
         [&] { ASSERT_EQ(m_base->EndExternalBackup(), 0); }, odb::PT_ERR_BACKUP_ACTIVE},
    };
    for (bool firstStore : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (firstStore ? ", first store" : ", later store"));
            if (!firstStore && !l->IsStored()) {
                ASSERT_EQ(l->Store(0), 0);
            }
            l->m_value = 42;
            l->MarkModified();
            row.arrange();
            EXPECT_EQ(l->Store(0), row.status);
            row.undo();
            EXPECT_EQ(l->IsModified(), 1);
            EXPECT_EQ(l->IsStored(), firstStore ? 0 : 1);
            if (firstStore)
                continue;
            odb::testhooks::resetLastWritten();
            ASSERT_EQ(l->Store(0), 0);
            EXPECT_EQ(odb::testhooks::lastWritten(), std::vector<int64_t>{l->GetID()});
            EXPECT_EQ(l->IsModified(), 0);
            l->m_value = 0;
            ASSERT_EQ(l->Refresh(), 0);
            EXPECT_EQ(l->m_value, 42);
        }
    }
    l->Forget();
}

// Fault caught: another thread's store during an external backup failed (its change lost
// to a caller that does not retry); it now waits until the backup ends, then is written.
TEST_F(DatabaseFiles, AnotherThreadsStoreWaitsForTheBackupToEnd)
{
    auto* l = new Leaf("b", 1);
    l->Remember();
    ASSERT_EQ(l->Assign(m_base), 0);
    ASSERT_EQ(l->Store(0), 0);
    l->m_value = 7;
    l->MarkModified();

    ASSERT_EQ(m_base->BeginExternalBackup(), 0);
    std::atomic<bool> stored{false};
    std::atomic<int> status{1};
    std::thread writer([&] {
        odb::InitPOETThread();
        status = l->Store(0);
        stored = true;
        odb::DeinitPOETThread();
    });
    // The writer has had every chance to run; while the backup lasts its store cannot end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stored.load());
    EXPECT_EQ(l->IsModified(), 1);
    ASSERT_EQ(m_base->EndExternalBackup(), 0);
    writer.join();
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(l->IsModified(), 0);
    l->m_value = 0;
    ASSERT_EQ(l->Refresh(), 0);
    EXPECT_EQ(l->m_value, 7);
    l->Forget();
}

}  // namespace
