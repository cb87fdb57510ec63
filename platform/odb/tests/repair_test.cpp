// The database's answers to trouble with its files: a lock or a permission problem is no
// damage, a damaged index is found at open, a repair keeps every damaged file and leaves no
// journal behind, a copy of a database being written is of one moment, a record whose image
// is of another class is refused, and only folders below C:\Quivra are databases.

#include "fixture.h"

#include "win/timescale.h"

#include <sqlite3.h>

#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace odbtest;
namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const fs::path& file, std::streamoff at, const std::string& bytes)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void rawSql(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class FoundationRepairAcceptanceOdb : public DbFixture {
protected:
    // Stores the leaves n0 .. n<count-1> in TestDB and closes it.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* l = new Leaf(("n" + std::to_string(i)).c_str(), i);
            l->Remember();
            ASSERT_EQ(l->Assign(m_base), 0);
            ASSERT_EQ(l->Store(0), 0);
            l->Forget();
        }
        PtRoot::UngetBase(m_base);
        m_names.clear();
        for (int i = 0; i < count; ++i)
            m_names.push_back("n" + std::to_string(i));
    }
    // The names of the leaves in the class extent, each loaded.
    static std::vector<std::string> leafNames(PtBase* base)
    {
        std::vector<std::string> names;
        odb::PtAllSetOf<Leaf> extent(base);
        for (uint32_t i = 0; i < extent.GetNum(); ++i) {
            Leaf* l = nullptr;
            if (extent.Get(l, i) != 0) {
                names.push_back("<unreadable>");
                continue;
            }
            names.push_back(l->m_name.str());
            l->Forget();
        }
        return names;
    }
    // How many leaves an indexed query on the name finds.
    static uint32_t leavesNamed(PtBase* base, const char* name)
    {
        PtQueryOf<Leaf> q(base);
        q.Put(&Leaf::m_name, PtString(name));
        odb::PtAllSetOf<Leaf> extent(base);
        LeafSet result(base);
        EXPECT_EQ(extent.Query(q, result), 0);
        return result.GetNum();
    }
    static int openStatus(const char* name = "TestDB")
    {
        PtBase* base = nullptr;
        int rc = PtRoot::GetBase("LOCAL", name, base);
        EXPECT_EQ(rc == 0, base != nullptr);
        PtRoot::UngetBase(base);
        return rc;
    }
    // Opens TestDB and checks that every leaf stored by fill is back and found by name.
    void expectWhole()
    {
        PtBase* base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "TestDB", base), 0);
        EXPECT_EQ(leafNames(base), m_names);
        EXPECT_EQ(leavesNamed(base, "n7"), 1u);
        PtRoot::UngetBase(base);
    }
    // The session's answer to "needs recovery".
    static int reIndex()
    {
        PtBase conn;
        conn.Connect("LOCAL");
        int rc = conn.ForceNoRecovery("TestDB");
        return rc == 0 ? conn.ReIndex("TestDB", 1, nullptr) : rc;
    }
    static int repair()
    {
        PtBase conn;
        conn.Connect("LOCAL");
        return conn.Repair("TestDB", 1, nullptr);
    }
    // Leaves the journal of a store that died before its commit beside file: a child
    // process runs change and then writes enough to push changed pages into the file itself.
    void leaveHotJournal(const fs::path& file, const std::string& change)
    {
        const std::string before = readBytes(file);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sqlite3* db = nullptr;
            if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
                _exit(2);
            std::string sql = "PRAGMA cache_size=10; BEGIN;" + change +
                              ";CREATE TABLE filler(x);"
                              "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<2000)"
                              " INSERT INTO filler SELECT randomblob(1000) FROM c;";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                _exit(3);
            _exit(0);  // no commit, no rollback
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_GT(fs::file_size(file.string() + "-journal"), 0u) << "no journal left";
        ASSERT_TRUE(readBytes(file) != before) << "the dead transaction changed nothing in the file";
    }
    // Runs calls as a user who may not write files of the root's user (a child process that
    // drops its rights when it has them) and gives back what they answered.
    static std::vector<int> runUnprivileged(const std::function<std::vector<int>()>& calls)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            std::vector<int> answers = calls();
            for (int a : answers) {
                if (write(fds[1], &a, sizeof a) != static_cast<ssize_t>(sizeof a))
                    _exit(3);
            }
            _exit(0);
        }
        close(fds[1]);
        std::vector<int> answers;
        int a = 0;
        while (read(fds[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a))
            answers.push_back(a);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return answers;
    }

    std::vector<std::string> m_names;
};

// Fault caught: a database that is only locked by another client, or only may not be
// written, reported as damaged, and the repair that follows swapping in an empty database.
TEST_F(FoundationRepairAcceptanceOdb, LockOrPermissionIsNoDamageAndNoCallChangesTheFiles)
{
    fill(30);
    const win::ScopedTimeScale fast(0.01);  // the checks wait 50 ms for another client's lock
    const fs::path dir = folder();
    sqlite3* other = nullptr;
    auto holdLock = [&](const char* file) {
        return [&, file] {
            ASSERT_EQ(sqlite3_open((dir / file).c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        };
    };
    auto releaseLock = [&] {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    };
    auto readOnly = [&] {
        leaveHotJournal(dir / "objects.dat", "UPDATE objects SET image=x'00'");
        fs::permissions(m_root, fs::perms(0755));
        fs::permissions(m_root / "Quivra", fs::perms(0755));
        fs::permissions(dir, fs::perms(0777));  // the folder is writable, the files are not
        fs::permissions(dir / "objects.dat", fs::perms(0444));
        fs::permissions(dir / "objects.idx", fs::perms(0444));
    };
    auto writable = [&] {
        fs::permissions(dir, fs::perms(0755));
        fs::permissions(dir / "objects.dat", fs::perms(0644));
        fs::permissions(dir / "objects.idx", fs::perms(0644));
    };
    struct Row {
        const char* name;
        std::function<void()> arrange, undo;
        bool unprivileged;
        int status;
    };
    const Row rows[] = {
        {"another connection holds objects.dat", holdLock("objects.dat"), releaseLock, false, odb::PT_ERR_IN_USE},
        {"another connection holds objects.idx", holdLock("objects.idx"), releaseLock, false, odb::PT_ERR_IN_USE},
        {"read-only file with a journal left over", readOnly, writable, true, odb::PT_ERR_NO_ACCESS},
    };
    const char* const calls[] = {"GetBase", "ForceNoRecovery", "ReIndex", "Repair"};
    auto runCalls = [] {
        PtBase conn;
        conn.Connect("LOCAL");
        return std::vector<int>{openStatus(), conn.ForceNoRecovery("TestDB"), conn.ReIndex("TestDB"),
                                conn.Repair("TestDB")};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        const std::string dat = readBytes(dir / "objects.dat");
        const std::string idx = readBytes(dir / "objects.idx");
        const std::vector<int> answers = row.unprivileged ? runUnprivileged(runCalls) : runCalls();
        ASSERT_EQ(answers.size(), std::size(calls));
        for (size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(answers[i], row.status) << calls[i];
        EXPECT_TRUE(readBytes(dir / "objects.dat") == dat) << "objects.dat changed";
        EXPECT_TRUE(readBytes(dir / "objects.idx") == idx) << "objects.idx changed";
        EXPECT_FALSE(fs::exists(dir / "objects.dat.damaged"));
        row.undo();
        expectWhole();
    }
}

// Fault caught: a repair that replaces a file it could read nothing from by an empty
// database, so that the data survives only in the damaged copy.
TEST_F(FoundationRepairAcceptanceOdb, RepairThatReadsNothingLeavesTheFileInPlace)
{
    fill(300);
    const fs::path dir = folder();
    const fs::path saved = m_root / "saved";
    fs::copy(dir, saved, fs::copy_options::recursive);
    struct Row {
        const char* name;
        std::function<void()> damage;
        int repairStatus;
    };
    const Row rows[] = {
        {"not a database file", [&] { std::ofstream(dir / "objects.dat", std::ios::trunc) << "garbage, not a database"; },
         odb::PT_ERR_DAMAGED_NOT_DB},
        {"records table lost", [&] { rawSql(dir / "objects.dat", "DROP TABLE objects"); }, odb::PT_ERR_DAMAGED_SCHEMA},
        {"empty file: nothing to lose", [&] { std::ofstream(dir / "objects.dat", std::ios::trunc); }, 0},
        {"a middle page overwritten: the rest comes back",
         [&] {
             const auto pages = static_cast<std::streamoff>(fs::file_size(dir / "objects.dat") / 4096);
             overwrite(dir / "objects.dat", pages / 2 * 4096, std::string(4096, '\x5a'));
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        fs::copy(saved, dir, fs::copy_options::recursive);
        row.damage();
        const std::string damaged = readBytes(dir / "objects.dat");
        ASSERT_LT(openStatus(), 0) << "the damage did not show";
        m_log.clear();
        EXPECT_EQ(repair(), row.repairStatus);
        if (row.repairStatus != 0) {
            EXPECT_TRUE(readBytes(dir / "objects.dat") == damaged) << "the file was replaced";
            EXPECT_FALSE(fs::exists(dir / "objects.dat.damaged"));
            EXPECT_NE(std::find_if(m_log.begin(), m_log.end(),
                                   [](const std::string& l) { return l.find("not repaired") != std::string::npos; }),
                      m_log.end());
            EXPECT_EQ(openStatus(), row.repairStatus);
        } else {
            PtBase* base = nullptr;
            ASSERT_EQ(PtRoot::GetBase("LOCAL", "TestDB", base), 0);
            const std::vector<std::string> names = leafNames(base);
            PtRoot::UngetBase(base);
            EXPECT_LT(names.size(), m_names.size());
            for (const std::string& n : names)  // what came back is whole
                EXPECT_NE(std::find(m_names.begin(), m_names.end(), n), m_names.end()) << n;
            if (!damaged.empty()) {
                EXPECT_GT(names.size(), m_names.size() / 2) << "the readable records were not all salvaged";
            }
        }
    }
}

// Fault caught: an index whose file is damaged opens as sound, so that class extents read
// empty and queries on indexed members answer wrong without a word.
TEST_F(FoundationRepairAcceptanceOdb, DamagedIndexIsFoundAtOpenAndRebuilt)
{
    fill(300);
    const fs::path dir = folder();
    const fs::path idx = dir / "objects.idx";
    const fs::path saved = m_root / "saved.idx";
    fs::copy_file(idx, saved);
    const auto size = static_cast<std::streamoff>(fs::file_size(idx));
    ASSERT_GE(size, 4 * 4096) << "too small an index to damage a middle page";
    struct Row {
        const char* name;
        std::function<void()> damage;
    };
    const Row rows[] = {
        {"page overwritten", [&] { overwrite(idx, 2 * 4096, std::string(600, '\x5a')); }},
        {"last page zeroed", [&] { overwrite(idx, size - 4096, std::string(4096, '\0')); }},
        {"file cut short", [&] { fs::resize_file(idx, static_cast<uintmax_t>(size / 2)); }},
        {"extent rows lost, file sound", [&] { rawSql(idx, "DELETE FROM extent WHERE oid % 3 = 0"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::copy_file(saved, idx, fs::copy_options::overwrite_existing);
        row.damage();
        EXPECT_EQ(openStatus(), odb::PT_ERR_NEEDS_RECOVERY);
        ASSERT_EQ(reIndex(), 0);
        expectWhole();
    }
}

// Fault caught: a repair that leaves a journal of the old files behind, which the next open
// plays back onto the rebuilt files.
TEST_F(FoundationRepairAcceptanceOdb, RepairLeavesNoJournalOfTheOldFiles)
{
    fill(30);
    const fs::path dir = folder();
    const fs::path saved = m_root / "saved";
    fs::copy(dir, saved, fs::copy_options::recursive);
    struct Row {
        const char* name;
        const char* file;
        const char* change;
    };
    const Row rows[] = {
        {"index journal of a store that died", "objects.idx", "DELETE FROM extent; UPDATE meta SET value=value+7"},
        {"records journal of a store that died", "objects.dat", "UPDATE objects SET image=x'00'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        fs::copy(saved, dir, fs::copy_options::recursive);
        leaveHotJournal(dir / row.file, row.change);
        ASSERT_EQ(repair(), 0);
        EXPECT_EQ(openStatus(), 0) << "the repaired database does not open";
        expectWhole();
        EXPECT_FALSE(fs::exists(dir / "objects.idx-journal"));
        EXPECT_FALSE(fs::exists(dir / "objects.dat-journal"));
    }
}

// Fault caught: a second repair that writes its damaged file over the one the first kept.
TEST_F(FoundationRepairAcceptanceOdb, EveryRepairKeepsItsOwnDamagedFile)
{
    fill(20);
    const fs::path dir = folder();
    std::vector<std::string> damagedFiles;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        rawSql(dir / "objects.dat", "DROP TABLE meta; CREATE TABLE round" + std::to_string(round) + "(x)");
        ASSERT_EQ(openStatus(), odb::PT_ERR_DAMAGED_SCHEMA);
        damagedFiles.push_back(readBytes(dir / "objects.dat"));
        ASSERT_EQ(repair(), 0);
        expectWhole();
    }
    EXPECT_TRUE(readBytes(dir / "objects.dat.damaged") == damagedFiles[0]);
    EXPECT_TRUE(readBytes(dir / "objects.dat.damaged.1") == damagedFiles[1]);
    EXPECT_TRUE(readBytes(dir / "objects.dat.damaged.2") == damagedFiles[2]);
}

// Fault caught: a copy of a database being written whose two files come from different
// moments, so the copy needs recovery although Copy answered 0.
TEST_F(FoundationRepairAcceptanceOdb, CopiesTakenWhileStoringOpenCleanAndWhole)
{
    constexpr int kCopies = 20;
    std::atomic<int> started{0}, stored{0};
    std::atomic<bool> stop{false};
    std::atomic<int> storeFailures{0};
    std::thread writer([&] {
        InitPOETThread();
        while (!stop) {
            auto* l = new Leaf("w", stored.load());
            l->Remember();
            ++started;
            if (l->Assign(m_base) != 0 || l->Store(0) != 0)
                ++storeFailures;
            else
                ++stored;
            l->Forget();
        }
        DeinitPOETThread();
    });
    struct Taken {
        int before, after;  // stores finished before the copy began, begun before it ended
    };
    std::vector<Taken> taken;
    PtBase conn;
    ASSERT_EQ(conn.Connect("LOCAL"), 0);
    for (int i = 0; i < kCopies; ++i) {
        // Each copy starts after at least one more store, so copies and stores interleave.
        const int last = stored;
        while (stored == last && storeFailures == 0)
            std::this_thread::yield();
        Taken t{stored, 0};
        EXPECT_EQ(conn.Copy("TestDB", ("Copy" + std::to_string(i)).c_str()), 0);
        t.after = started;
        taken.push_back(t);
    }
    stop = true;
    writer.join();
    ASSERT_EQ(storeFailures, 0);
    for (int i = 0; i < kCopies; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i));
        const std::string name = "Copy" + std::to_string(i);
        PtBase* base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", name.c_str(), base), 0) << "the copy needs recovery";
        const std::vector<std::string> names = leafNames(base);
        EXPECT_EQ(std::count(names.begin(), names.end(), "<unreadable>"), 0);
        EXPECT_GE(static_cast<int>(names.size()), taken[i].before);
        EXPECT_LE(static_cast<int>(names.size()), taken[i].after);
        EXPECT_EQ(leavesNamed(base, "w"), names.size()) << "the index and the records differ";
        PtRoot::UngetBase(base);
    }
}

// Fault caught: a record whose class column names another registered class than its image
// loads as the column's class with defaults.
TEST_F(FoundationRepairAcceptanceOdb, RecordWhoseImageIsOfAnotherClassIsRefused)
{
    auto store = [&](PtObject* obj) {
        obj->Remember();
        EXPECT_EQ(obj->Assign(m_base), 0);
        EXPECT_EQ(obj->Store(0), 0);
        return obj->GetID();
    };
    auto forgetAll = [](PtObject* obj) {
        while (obj->Forget() > 0) {
        }
    };
    auto* mixedLeaf = new Leaf("mixed", 3);
    const int64_t mixed = store(mixedLeaf);
    auto* other = new Other;
    other->m_x = 5;
    const int64_t otherId = store(other);
    auto* kept = new Leaf("kept", 4);
    const int64_t keptId = store(kept);
    forgetAll(mixedLeaf);
    forgetAll(other);
    const std::string swapImage = "UPDATE objects SET image=(SELECT image FROM objects WHERE oid=" +
                                  std::to_string(otherId) + ") WHERE oid=";
    rawSql(folder() / "objects.dat", swapImage + std::to_string(mixed));
    ASSERT_EQ(m_base->residentCount(), 1u);  // only kept

    struct Row {
        const char* name;
        std::function<int()> read;
    };
    const Row rows[] = {
        {"load", [&] { PtObject* o = nullptr; int rc = m_base->Load(mixed, o); if (o) forgetAll(o); return rc; }},
        {"class extent",
         [&] {
             odb::PtAllSetOf<Leaf> extent(m_base);
             Leaf* l = nullptr;
             int rc = extent.Get(l, 0);
             if (l) forgetAll(l);
             return rc;
         }},
        {"refresh of a resident object",
         [&] {
             rawSql(folder() / "objects.dat", swapImage + std::to_string(keptId));
             kept->m_name = "changed in memory";
             return kept->Refresh();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_log.clear();
        EXPECT_EQ(row.read(), odb::PT_ERR_DAMAGED_CORRUPT);
        EXPECT_NE(std::find_if(m_log.begin(), m_log.end(),
                               [](const std::string& l) { return l.find("refused") != std::string::npos; }),
                  m_log.end());
    }
    EXPECT_EQ(kept->m_name.str(), "changed in memory") << "a refused record was applied";
    forgetAll(kept);
}

// Fault caught: names that are not a database folder below C:\Quivra ("C:\", "C:\Quivra",
// "..") taken as database folders.
TEST_F(FoundationRepairAcceptanceOdb, OnlyFoldersBelowTheQuivraFolderAreDatabases)
{
    const fs::path quivra = m_root / "Quivra";
    const std::string root = m_root.string();
    const std::string refused[] = {
        "C:\\", "C:\\Quivra", "C:\\Quivra\\", "c:/Quivra", "C:", "C:Quivra\\TestDB", "C:\\Quivra\\..",
        "C:\\Quivra\\TestDB\\..\\..\\x", "C:\\Quivra\\.\\TestDB", "C:\\Other\\TestDB", "D:\\Quivra\\TestDB",
        "C:\\Quivra\\a\x01" "b", "Quivra\\TestDB", "..", root, root + "/Quivra", root + "/Quivra/../Quivra/TestDB",
        root + "/Other", "/etc", "\\\\server\\Quivra\\TestDB",
    };
    PtBase conn;
    ASSERT_EQ(conn.Connect("LOCAL"), 0);
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        m_log.clear();
        PtString physical("unchanged");
        EXPECT_EQ(PtRoot::MapName("LOCAL", name.c_str(), physical), odb::PT_ERR_BAD_NAME);
        EXPECT_TRUE(physical.empty());
        EXPECT_EQ(openStatus(name.c_str()), odb::PT_ERR_BAD_NAME);
        EXPECT_EQ(PtRoot::CreateBase("LOCAL", name.c_str()), odb::PT_ERR_BAD_NAME);
        EXPECT_EQ(conn.Copy("TestDB", name.c_str()), odb::PT_ERR_BAD_NAME);
        EXPECT_NE(std::find_if(m_log.begin(), m_log.end(),
                               [](const std::string& l) { return l.find("refused") != std::string::npos; }),
                  m_log.end());
    }
    EXPECT_FALSE(fs::exists(quivra / "objects.dat"));
    EXPECT_FALSE(fs::exists(m_root / "objects.dat"));

    const std::pair<std::string, fs::path> accepted[] = {
        {"TestDB", quivra / "TestDB"},
        {"C:\\Quivra\\TestDB", quivra / "TestDB"},
        {"c:\\Quivra\\TestDB\\", quivra / "TestDB"},
        {root + "/Quivra/TestDB", quivra / "TestDB"},
        {"C:\\Quivra\\Backups\\Monday", quivra / "Backups" / "Monday"},
    };
    for (const auto& [name, folderOf] : accepted) {
        SCOPED_TRACE(name);
        PtString physical;
        EXPECT_EQ(PtRoot::MapName("LOCAL", name.c_str(), physical), 0);
        EXPECT_EQ(fs::path(physical.str()), folderOf);
    }
    EXPECT_EQ(openStatus("C:\\Quivra\\TestDB"), 0);
}

class FirstHalfRepairAcceptanceOdb : public FoundationRepairAcceptanceOdb {};

// Fault caught: a re-index that replaces an objects.idx this user may only read, answering
// 0 and leaving a writable index in its place, where the repair refuses the same file.
// Only the index is read-only here; every call that would replace it answers
// PT_ERR_NO_ACCESS and the file stays as it was, read-only.
TEST_F(FirstHalfRepairAcceptanceOdb, AReadOnlyIndexIsRefusedByReIndexAsByRepair)
{
    fill(30);
    const fs::path dir = folder();
    fs::permissions(m_root, fs::perms(0755));
    fs::permissions(m_root / "Quivra", fs::perms(0755));
    fs::permissions(dir, fs::perms(0777));  // the folder and objects.dat are writable
    fs::permissions(dir / "objects.dat", fs::perms(0666));
    fs::permissions(dir / "objects.idx", fs::perms(0444));
    const std::string idx = readBytes(dir / "objects.idx");
    const char* const calls[] = {"ReIndex", "Repair", "ForceNoRecovery"};
    const std::vector<int> answers = runUnprivileged([] {
        PtBase conn;
        conn.Connect("LOCAL");
        return std::vector<int>{conn.ReIndex("TestDB"), conn.Repair("TestDB"), conn.ForceNoRecovery("TestDB")};
    });
    ASSERT_EQ(answers.size(), std::size(calls));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], odb::PT_ERR_NO_ACCESS) << calls[i];
    struct stat info {};
    ASSERT_EQ(::stat((dir / "objects.idx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u) << "the index was replaced";
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_TRUE(readBytes(dir / "objects.idx") == idx) << "objects.idx changed";
    EXPECT_FALSE(fs::exists(dir / "objects.dat.damaged"));
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "objects.dat", fs::perms(0644));
    fs::permissions(dir / "objects.idx", fs::perms(0644));
    expectWhole();
}

}  // namespace
