#include "odb/storage.h"

#include "odb/odb.h"
#include "win/timescale.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace odb {

namespace {

constexpr const char* kDat = "objects.dat";
constexpr const char* kIdx = "objects.idx";
constexpr const char* kDamaged = "objects.dat.damaged";
constexpr int64_t kFormat = 1;
// How long a connection waits for another client's lock before it gives up.
constexpr int kBusyMs = 5000;
// The records whose index rows a connection keeps in memory at most (beyond one store's):
// the rows of records written again and again stay at hand, and a long life of new
// records does not grow the process.
constexpr size_t kKeptRowRecords = 4096;

// The wait of the checks before a database is opened or maintained: the same time-out,
// through the process time scale, so that tests of a locked database run quickly.
int checkWaitMs() { return static_cast<int>(win::scaledMs(kBusyMs)); }

// SQLite's rollback journal of a database file.
fs::path journalOf(const fs::path& file) { return fs::path(file.string() + "-journal"); }

std::atomic<int> g_failStores{0};
std::atomic<int64_t> g_committedStores{0};
std::atomic<int64_t> g_committedIndexStores{0};
std::atomic<int64_t> g_writeNanos{0};
std::atomic<int64_t> g_storeNanos{0};
std::mutex g_lastMutex;
std::vector<int64_t>& g_lastWritten = *new std::vector<int64_t>;  // never destroyed: stores run at exit

// A prepared statement that finalizes itself.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    // Borrows a statement kept elsewhere: reset, not finalized, when done.
    explicit Stmt(sqlite3_stmt* borrowed) : m_stmt(borrowed), m_owned(false) {}
    ~Stmt()
    {
        if (m_owned)
            sqlite3_finalize(m_stmt);
        else if (m_stmt)
            sqlite3_reset(m_stmt);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void bind(int i, int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    void bindText(int i, const std::string& v)
    {
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const std::string& v)
    {
        sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void bindValue(int i, const IndexValue& v)
    {
        if (auto p = std::get_if<int64_t>(&v))
            bind(i, *p);
        else if (auto d = std::get_if<double>(&v))
            bind(i, *d);
        else
            bindText(i, std::get<std::string>(v));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = true;
};

// Runs sql; on failure logs it and returns SQLite's result.
int run(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        logError(std::string("database: ") + (err ? err : "error") + " in: " + sql);
        sqlite3_free(err);
    }
    return rc;
}

bool exec(sqlite3* db, const char* sql) { return run(db, sql) == SQLITE_OK; }

int64_t scalar(sqlite3* db, const char* sql, int64_t fallback)
{
    Stmt s(db, sql);
    if (s.step() == SQLITE_ROW && sqlite3_column_type(s.get(), 0) != SQLITE_NULL)
        return sqlite3_column_int64(s.get(), 0);
    return fallback;
}

bool isPermissionErrno(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// PT_ERR_IN_USE or PT_ERR_NO_ACCESS when a failed SQLite call met another client's lock or
// a permission problem; PT_OK when it failed for another reason. db may be null.
int accessProblem(sqlite3* db, int sqliteRc)
{
    switch (sqliteRc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return PT_ERR_IN_USE;
    case SQLITE_READONLY:  // a read-only file that must roll back a journal, among others
    case SQLITE_PERM:
    case SQLITE_AUTH: return PT_ERR_NO_ACCESS;
    case SQLITE_CANTOPEN:
        return !db || isPermissionErrno(sqlite3_system_errno(db)) ? PT_ERR_NO_ACCESS : PT_OK;
    case SQLITE_IOERR: return db && isPermissionErrno(sqlite3_system_errno(db)) ? PT_ERR_NO_ACCESS : PT_OK;
    default: return PT_OK;
    }
}

// The status of a failed SQLite call on objects.dat: a lock or a permission problem is
// never reported as damage.
int datStatus(sqlite3* db, int sqliteRc, int otherwise)
{
    if (int access = accessProblem(db, sqliteRc))
        return access;
    switch (sqliteRc & 0xff) {
    case SQLITE_NOTADB: return PT_ERR_DAMAGED_NOT_DB;
    case SQLITE_CORRUPT: return PT_ERR_DAMAGED_CORRUPT;
    default: return otherwise;
    }
}

// The status of a failed SQLite call on objects.idx: the index is rebuilt unless its file
// is locked or may not be used.
int idxStatus(sqlite3* db, int sqliteRc)
{
    int access = accessProblem(db, sqliteRc);
    return access ? access : PT_ERR_NEEDS_RECOVERY;
}

// Whether the file read through fd starts with SQLite's header.
int checkHeader(int fd)
{
    char header[16] = {};
    ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n < 0)
        return isPermissionErrno(errno) ? PT_ERR_NO_ACCESS : PT_ERR_IO;
    return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0 ? PT_OK
                                                                                 : PT_ERR_DAMAGED_NOT_DB;
}

const char* kDatSchema =
    "CREATE TABLE objects(oid INTEGER PRIMARY KEY, class INTEGER NOT NULL,"
    " version INTEGER NOT NULL, image BLOB NOT NULL);"
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);";

const char* kIdxSchema =
    "CREATE TABLE IF NOT EXISTS idx.meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS idx.extent(oid INTEGER PRIMARY KEY, class INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx.extent_class ON extent(class, oid);"
    "CREATE TABLE IF NOT EXISTS idx.qmember(oid INTEGER NOT NULL, class INTEGER NOT NULL,"
    " qno INTEGER NOT NULL, value, PRIMARY KEY(oid, class, qno)) WITHOUT ROWID;";

int openConnection(const fs::path& dat, sqlite3*& db, bool create, int busyMs = kBusyMs)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(dat.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        return rc;
    }
    sqlite3_busy_timeout(db, busyMs);
    sqlite3_extended_result_codes(db, 1);
    exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    return SQLITE_OK;
}

// The process's exclusive hold on a database folder; another process's open fails.
int lockFolder(const fs::path& folder, int& fd)
{
    fd = ::open((folder / kDat).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PT_ERR_NOT_FOUND;
        return isPermissionErrno(errno) ? PT_ERR_NO_ACCESS : PT_ERR_IO;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
        return PT_ERR_IN_USE;
    }
    return PT_OK;
}

// The hold of lockFolder for the length of a maintenance call. Closed after every SQLite
// connection of the call, since closing a descriptor drops the process's locks on the file.
class FolderLock {
public:
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// Checks objects.dat (read through fd, the folder's lock): header, integrity, tables. Its
// first read rolls an interrupted transaction back. Leaves db open on success.
int checkDat(const fs::path& folder, int fd, sqlite3*& db)
{
    fs::path dat = folder / kDat;
    if (int rc = checkHeader(fd); rc != PT_OK)
        return rc;
    int rc = openConnection(dat, db, false, checkWaitMs());
    if (rc != SQLITE_OK)
        return datStatus(nullptr, rc, PT_ERR_DAMAGED_CORRUPT);
    {
        Stmt s(db, "PRAGMA quick_check(1)");
        int step = s.step();
        if (step != SQLITE_ROW)
            return datStatus(db, sqlite3_extended_errcode(db), PT_ERR_DAMAGED_CORRUPT);
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (!text || std::strcmp(text, "ok") != 0)
            return PT_ERR_DAMAGED_CORRUPT;
    }
    if (scalar(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('objects','meta')", 0) != 2)
        return PT_ERR_DAMAGED_SCHEMA;
    return PT_OK;
}

int64_t metaValue(sqlite3* db, const char* schema, const char* key, int64_t fallback);

// In a read transaction over both files: SQLite's own check of objects.idx, the generation
// it was written for, and its extent against the records.
int checkIndexLocked(sqlite3* db, const fs::path& folder)
{
    {
        Stmt s(db, "PRAGMA idx.quick_check(1)");
        if (s.step() != SQLITE_ROW)
            return idxStatus(db, sqlite3_extended_errcode(db));
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (!text || std::strcmp(text, "ok") != 0) {
            logError("database: the index of " + folder.string() + " fails its check (" +
                     (text ? text : "no answer") + "); it needs recovery");
            return PT_ERR_NEEDS_RECOVERY;
        }
    }
    if (metaValue(db, "idx", "generation", -2) != metaValue(db, "main", "generation", -1))
        return PT_ERR_NEEDS_RECOVERY;
    Stmt counts(db, "SELECT (SELECT count(*) FROM main.objects), (SELECT count(*) FROM idx.extent)");
    if (counts.step() != SQLITE_ROW)
        return idxStatus(db, sqlite3_extended_errcode(db));
    int64_t records = sqlite3_column_int64(counts.get(), 0);
    int64_t indexed = sqlite3_column_int64(counts.get(), 1);
    if (records != indexed) {
        logError("database: the index of " + folder.string() + " lists " + std::to_string(indexed) +
                 " objects, the database holds " + std::to_string(records) + "; it needs recovery");
        return PT_ERR_NEEDS_RECOVERY;
    }
    return PT_OK;
}

// Attaches objects.idx to the connection of objects.dat as "idx" and checks that it can
// serve: PT_ERR_NEEDS_RECOVERY when it is missing, damaged or out of step.
int attachIndex(sqlite3* db, const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_regular_file(folder / kIdx, ec))
        return PT_ERR_NEEDS_RECOVERY;
    {
        Stmt s(db, "ATTACH DATABASE ?1 AS idx");
        s.bindText(1, (folder / kIdx).string());
        if (s.step() != SQLITE_DONE)
            return idxStatus(db, sqlite3_extended_errcode(db));
    }
    // The schema statements may write (tables into an empty file): before the read transaction.
    int rc = run(db, "PRAGMA idx.journal_mode=DELETE; PRAGMA idx.synchronous=FULL;");
    if (rc == SQLITE_OK)
        rc = run(db, kIdxSchema);
    if (rc == SQLITE_OK)
        rc = run(db, "BEGIN");
    if (rc != SQLITE_OK)
        return idxStatus(db, rc);
    int status = checkIndexLocked(db, folder);
    run(db, "COMMIT");
    return status;
}

// PT_OK unless another client holds objects.idx or it may not be used: the index is about
// to be replaced, which must not happen under a client that has it open, nor over a file
// that may only be read here (it would be replaced by a writable one).
int indexFree(sqlite3* db, const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_regular_file(folder / kIdx, ec))
        return PT_OK;
    int status = PT_OK;
    Stmt a(db, "ATTACH DATABASE ?1 AS idx");
    a.bindText(1, (folder / kIdx).string());
    if (a.step() != SQLITE_DONE)
        return accessProblem(db, sqlite3_extended_errcode(db));
    if (sqlite3_db_readonly(db, "idx") == 1) {
        status = PT_ERR_NO_ACCESS;
    } else {
        Stmt s(db, "SELECT count(*) FROM idx.sqlite_master");
        if (s.step() != SQLITE_ROW)
            status = accessProblem(db, sqlite3_extended_errcode(db));
    }
    sqlite3_exec(db, "DETACH DATABASE idx", nullptr, nullptr, nullptr);
    return status;
}

// Removes a database file's journal, then the file: never a journal without its file, which
// SQLite would play back onto the next file of that name.
void removeWithJournal(const fs::path& file)
{
    std::error_code ec;
    fs::remove(journalOf(file), ec);
    fs::remove(file, ec);
}

int64_t metaValue(sqlite3* db, const char* schema, const char* key, int64_t fallback)
{
    std::string sql = std::string("SELECT value FROM ") + schema + ".meta WHERE key=?1";
    Stmt s(db, sql.c_str());
    if (!s)
        return fallback;
    s.bindText(1, key);
    if (s.step() == SQLITE_ROW)
        return sqlite3_column_int64(s.get(), 0);
    return fallback;
}

bool fsyncPath(const fs::path& p, bool dir)
{
    int fd = ::open(p.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the database schema of the connection src into the new file to with SQLite's
// backup API.
bool backupInto(sqlite3* src, const char* schema, const fs::path& to)
{
    sqlite3* dst = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        exec(dst, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
        if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, schema)) {
            int rc = sqlite3_backup_step(b, -1);
            ok = rc == SQLITE_DONE;
            ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
        }
        if (!ok)
            logError(std::string("database: cannot copy into ") + to.string() + ": " + sqlite3_errmsg(dst));
    }
    sqlite3_close_v2(dst);
    return ok && fsyncPath(to, false);
}

// Copies objects.dat and objects.idx of the folder source into the folder to, both from one
// moment, also while the source is being written: inside one read transaction over both
// files, so that no store commits between the two copies.
int copyFiles(const fs::path& source, const fs::path& to)
{
    sqlite3* src = nullptr;
    // Read-write, so an interrupted transaction of the source is rolled back, not copied.
    int rc = openConnection(source / kDat, src, false);
    if (rc != SQLITE_OK)
        return datStatus(nullptr, rc, PT_ERR_IO);
    std::error_code ec;
    const bool withIndex = fs::is_regular_file(source / kIdx, ec);
    int status = PT_OK;
    if (withIndex) {
        Stmt a(src, "ATTACH DATABASE ?1 AS idx");
        a.bindText(1, (source / kIdx).string());
        if (a.step() != SQLITE_DONE)
            status = datStatus(src, sqlite3_extended_errcode(src), PT_ERR_IO);
    }
    // The first read of each file takes its read lock, held until the commit below.
    if (status == PT_OK && (rc = run(src, "BEGIN; SELECT count(*) FROM main.sqlite_master;")) != SQLITE_OK)
        status = datStatus(src, rc, PT_ERR_IO);
    if (status == PT_OK && withIndex && (rc = run(src, "SELECT count(*) FROM idx.sqlite_master;")) != SQLITE_OK)
        status = datStatus(src, rc, PT_ERR_IO);
    if (status == PT_OK && !backupInto(src, "main", to / kDat))
        status = PT_ERR_IO;
    if (status == PT_OK && withIndex && !backupInto(src, "idx", to / kIdx))
        status = PT_ERR_IO;
    sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(src);
    return status;
}

fs::path tempSibling(const fs::path& target, const char* what)
{
    static std::atomic<int> counter{0};
    return target.parent_path() / ("." + target.filename().string() + "." + what + "-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

// Puts folder from in place of folder to: an atomic exchange when to exists.
bool replaceFolder(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    if (!fs::exists(to, ec)) {
        fs::rename(from, to, ec);
        return !ec && fsyncPath(to.parent_path(), true);
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    fsyncPath(to.parent_path(), true);
    fs::remove_all(from, ec);  // now the old folder
    return true;
}

}  // namespace

namespace testhooks {
void failStores(int n) { g_failStores = n; }
int64_t committedStores() { return g_committedStores.load(); }
int64_t committedIndexStores() { return g_committedIndexStores.load(); }
int64_t writeNanos() { return g_writeNanos.load(); }
int64_t storeNanos() { return g_storeNanos.load(); }
ScopeTimer::~ScopeTimer()
{
    (m_sum == Write ? g_writeNanos : g_storeNanos) +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
}
void resetLastWritten()
{
    std::lock_guard lock(g_lastMutex);
    g_lastWritten.clear();
}
std::vector<int64_t> lastWritten()
{
    std::lock_guard lock(g_lastMutex);
    return g_lastWritten;
}
}  // namespace testhooks

bool Storage::exists(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_regular_file(folder / kDat, ec);
}

int Storage::create(const fs::path& folder)
{
    std::error_code ec;
    if (exists(folder))
        return PT_ERR_EXISTS;
    fs::create_directories(folder, ec);
    if (ec)
        return PT_ERR_IO;
    // Built under a temporary name, so a failed create leaves no half database.
    fs::path tmp = folder / ".objects.dat.new";
    removeWithJournal(tmp);
    sqlite3* db = nullptr;
    if (openConnection(tmp, db, true) != SQLITE_OK)
        return PT_ERR_IO;
    std::string sql = std::string("BEGIN;") + kDatSchema +
                      "INSERT INTO meta VALUES('format', " + std::to_string(kFormat) + ");"
                      "INSERT INTO meta VALUES('generation', 0);"
                      "INSERT INTO meta VALUES('next_oid', 1);COMMIT;";
    bool ok = exec(db, sql.c_str());
    sqlite3_close_v2(db);
    removeWithJournal(folder / kIdx);
    if (ok) {
        fsyncPath(tmp, false);
        fs::remove(journalOf(folder / kDat), ec);  // of no file: never played onto the new one
        fs::rename(tmp, folder / kDat, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(tmp, ec);
        return PT_ERR_IO;
    }
    fsyncPath(folder, true);
    // A fresh, empty index in step with the new file.
    return rebuildIndex(folder, [](const Record&) { return std::vector<IndexRow>{}; });
}

int Storage::open(const fs::path& folder, std::unique_ptr<Storage>& out)
{
    out.reset();
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    std::unique_ptr<Storage> s(new Storage);
    s->m_folder = folder;
    if (int rc = lockFolder(folder, s->m_lockFd); rc != PT_OK)
        return rc;
    if (int rc = checkDat(folder, s->m_lockFd, s->m_db); rc != PT_OK)
        return rc;
    if (int rc = attachIndex(s->m_db, folder); rc != PT_OK)
        return rc;
    sqlite3_busy_timeout(s->m_db, kBusyMs);
    int64_t maxOid = scalar(s->m_db, "SELECT max(oid) FROM objects", 0);
    s->m_nextOid = std::max(maxOid + 1, metaValue(s->m_db, "main", "next_oid", 1));
    out = std::move(s);
    return PT_OK;
}

sqlite3_stmt* Storage::cached(const char* sql)
{
    for (auto& [text, stmt] : m_cache) {
        if (text == sql || std::strcmp(text, sql) == 0) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    m_cache.emplace_back(sql, stmt);
    return stmt;
}

Storage::~Storage()
{
    for (auto& [text, stmt] : m_cache)
        sqlite3_finalize(stmt);
    if (m_db)
        sqlite3_close_v2(m_db);
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // after SQLite has let go of the file
}

int64_t Storage::allocateOid() { return m_nextOid++; }

int Storage::read(int64_t oid, Record& out)
{
    static const char* const kSql = "SELECT class, version, image FROM objects WHERE oid=?1";
    sqlite3_stmt* s = cached(kSql);
    if (!s)
        return PT_ERR_IO;
    sqlite3_bind_int64(s, 1, oid);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(s);
        return PT_ERR_NOT_FOUND;
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        return PT_ERR_IO;
    }
    out.oid = oid;
    out.cls = static_cast<uint16_t>(sqlite3_column_int(s, 0));
    out.version = static_cast<uint16_t>(sqlite3_column_int(s, 1));
    const void* blob = sqlite3_column_blob(s, 2);
    out.image.assign(static_cast<const char*>(blob), static_cast<size_t>(sqlite3_column_bytes(s, 2)));
    sqlite3_reset(s);  // ends the read, so the connection holds no lock between calls
    return PT_OK;
}

bool Storage::has(int64_t oid)
{
    Stmt s(m_db, "SELECT 1 FROM objects WHERE oid=?1");
    s.bind(1, oid);
    return s.step() == SQLITE_ROW;
}

namespace {

bool keyLess(const IndexRow& a, const IndexRow& b)
{
    return a.cls != b.cls ? a.cls < b.cls : a.qno < b.qno;
}

// The rows as the index keeps them: one per key (a later row replaces an earlier one, as
// the insert does), in key order.
std::vector<IndexRow> keyed(const std::vector<IndexRow>& rows)
{
    std::vector<IndexRow> out(rows);
    std::stable_sort(out.begin(), out.end(), keyLess);
    std::vector<IndexRow> unique;
    unique.reserve(out.size());
    for (IndexRow& r : out) {
        if (!unique.empty() && !keyLess(unique.back(), r))
            unique.back() = std::move(r);
        else
            unique.push_back(std::move(r));
    }
    return unique;
}

bool sameRows(const std::vector<IndexRow>& a, const std::vector<IndexRow>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IndexRow& x, const IndexRow& y) {
        return x.cls == y.cls && x.qno == y.qno && x.value == y.value;
    });
}

}  // namespace

const std::vector<IndexRow>* Storage::storedRows(int64_t oid)
{
    if (auto it = m_storedRows.find(oid); it != m_storedRows.end())
        return &it->second;
    std::vector<IndexRow> rows;
    {
        Stmt e(cached("SELECT 1 FROM idx.extent WHERE oid=?1"));
        if (!e)
            return nullptr;
        e.bind(1, oid);
        if (e.step() != SQLITE_ROW)
            return nullptr;
    }
    Stmt s(cached("SELECT class, qno, value FROM idx.qmember WHERE oid=?1 ORDER BY class, qno"));
    if (!s)
        return nullptr;
    s.bind(1, oid);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        IndexRow r{static_cast<uint16_t>(sqlite3_column_int(s.get(), 0)),
                   static_cast<uint16_t>(sqlite3_column_int(s.get(), 1)), int64_t{0}};
        switch (sqlite3_column_type(s.get(), 2)) {
        case SQLITE_INTEGER: r.value = static_cast<int64_t>(sqlite3_column_int64(s.get(), 2)); break;
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
            r.value = std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(s.get(), 2)));
            break;
        }
        // No row the encoder makes reads back as anything else: the record's rows are
        // taken as changed, and written again.
        default: return nullptr;
        }
        rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        return nullptr;
    return &m_storedRows.emplace(oid, std::move(rows)).first->second;
}

int Storage::write(const std::vector<WriteRecord>& records, const std::vector<int64_t>& deletes)
{
    const testhooks::ScopeTimer timed(testhooks::ScopeTimer::Write);
    // What each record does to objects.idx: its index rows in the stored form, and whether
    // they differ from the stored ones. The comparison reads objects.idx outside the
    // transaction, which is safe: this connection is the folder's only writer.
    if (m_storedRows.size() > kKeptRowRecords)
        m_storedRows.clear();  // read again from objects.idx when next needed
    std::vector<std::vector<IndexRow>> rowsOf(records.size());
    std::vector<char> rowsChange(records.size(), 0);
    bool extentChanges = !deletes.empty();
    {
        std::unordered_map<int64_t, const std::vector<IndexRow>*> earlier;  // a record met twice
        for (size_t i = 0; i < records.size(); ++i) {
            const WriteRecord& w = records[i];
            rowsOf[i] = keyed(w.rows);
            extentChanges = extentChanges || w.fresh;
            const std::vector<IndexRow>* stored = nullptr;
            if (auto it = earlier.find(w.record.oid); it != earlier.end())
                stored = it->second;
            else if (!w.fresh)
                stored = storedRows(w.record.oid);
            rowsChange[i] = w.fresh || !stored || !sameRows(*stored, rowsOf[i]);
            earlier[w.record.oid] = &rowsOf[i];
        }
    }
    const bool indexChanges =
        extentChanges || std::find(rowsChange.begin(), rowsChange.end(), 1) != rowsChange.end();
    if (extentChanges)
        m_extents.clear();
    // A store that leaves objects.idx alone must not open a write transaction on it: SQLite
    // would make it a commit of two files (a super-journal and its syncs) even with nothing
    // to write there. The deferred transaction writes objects.dat alone.
    if (!exec(m_db, indexChanges ? "BEGIN IMMEDIATE" : "BEGIN"))
        return PT_ERR_IO;
    bool ok = true;
    {
        Stmt put(cached("INSERT OR REPLACE INTO objects(oid, class, version, image) VALUES(?1,?2,?3,?4)"));
        Stmt ext(cached("INSERT OR REPLACE INTO idx.extent(oid, class) VALUES(?1,?2)"));
        Stmt clearRows(cached("DELETE FROM idx.qmember WHERE oid=?1"));
        Stmt row(cached("INSERT OR REPLACE INTO idx.qmember(oid, class, qno, value) VALUES(?1,?2,?3,?4)"));
        Stmt delObj(cached("DELETE FROM objects WHERE oid=?1"));
        Stmt delExt(cached("DELETE FROM idx.extent WHERE oid=?1"));
        ok = put && ext && clearRows && row && delObj && delExt;
        for (size_t i = 0; i < records.size() && ok; ++i) {
            const WriteRecord& w = records[i];
            const Record& r = w.record;
            put.bind(1, r.oid);
            put.bind(2, static_cast<int64_t>(r.cls));
            put.bind(3, static_cast<int64_t>(r.version));
            put.bindBlob(4, r.image);
            ok = put.step() == SQLITE_DONE;
            put.reset();
            if (w.fresh) {  // the class of an identity never changes
                ext.bind(1, r.oid);
                ext.bind(2, static_cast<int64_t>(r.cls));
                ok = ok && ext.step() == SQLITE_DONE;
                ext.reset();
            }
            if (!rowsChange[i])
                continue;
            if (!w.fresh) {
                clearRows.bind(1, r.oid);
                ok = ok && clearRows.step() == SQLITE_DONE;
                clearRows.reset();
            }
            for (const IndexRow& ir : rowsOf[i]) {
                row.bind(1, r.oid);
                row.bind(2, static_cast<int64_t>(ir.cls));
                row.bind(3, static_cast<int64_t>(ir.qno));
                row.bindValue(4, ir.value);
                ok = ok && row.step() == SQLITE_DONE;
                row.reset();
            }
        }
        for (int64_t oid : deletes) {
            if (!ok)
                break;
            for (Stmt* st : {&delObj, &delExt, &clearRows}) {
                st->bind(1, oid);
                ok = ok && st->step() == SQLITE_DONE;
                st->reset();
            }
        }
        // Kept prepared like the statements above: every store runs them.
        if (ok) {
            Stmt next(cached("UPDATE meta SET value=max(value, ?1) WHERE key='next_oid'"));
            next.bind(1, m_nextOid);
            ok = next.step() == SQLITE_DONE;
        }
        // The generation names the content of objects.idx: it moves, in both files and in
        // this transaction, exactly when objects.idx is written. A store that leaves it
        // alone keeps the index right for the new records (their rows and the extent are
        // what is stored), so equal generations still mean "the index serves this data
        // file", which is what the open-time check relies on; an objects.idx of any other
        // content carries another generation.
        for (const char* sql : {"UPDATE meta SET value=value+1 WHERE key='generation'",
                                "INSERT OR REPLACE INTO idx.meta(key, value)"
                                " SELECT key, value FROM main.meta WHERE key='generation'"}) {
            if (!ok || !indexChanges)
                break;
            Stmt generation(cached(sql));
            ok = generation.step() == SQLITE_DONE;
            if (!ok)
                logError(std::string("database: ") + sqlite3_errmsg(m_db) + " in: " + sql);
        }
    }
    if (ok && g_failStores > 0) {
        --g_failStores;
        ok = false;
    }
    if (!ok || !exec(m_db, "COMMIT")) {
        exec(m_db, "ROLLBACK");
        // What the files hold now is read again when next needed.
        m_storedRows.clear();
        m_extents.clear();
        return PT_ERR_IO;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (rowsChange[i])
            m_storedRows[records[i].record.oid] = std::move(rowsOf[i]);
    }
    for (int64_t oid : deletes)
        m_storedRows.erase(oid);
    ++g_committedStores;
    if (indexChanges)
        ++g_committedIndexStores;
    std::lock_guard lock(g_lastMutex);
    g_lastWritten.clear();
    for (const WriteRecord& w : records)
        g_lastWritten.push_back(w.record.oid);
    return PT_OK;
}

std::vector<int64_t> Storage::extent(const std::vector<uint16_t>& classes)
{
    if (auto it = m_extents.find(classes); it != m_extents.end())
        return it->second;
    std::vector<int64_t> out;
    std::string sql = "SELECT oid FROM idx.extent WHERE class IN (";
    for (size_t i = 0; i < classes.size(); ++i)
        sql += (i ? "," : "") + std::to_string(classes[i]);
    sql += ") ORDER BY oid";
    Stmt s(m_db, sql.c_str());
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc == SQLITE_DONE)  // a read cut short is not kept
        m_extents.emplace(classes, out);
    return out;
}

bool Storage::rows(int64_t oid, uint16_t& cls, std::vector<IndexRow>& out)
{
    out.clear();
    {
        Stmt e(m_db, "SELECT class FROM idx.extent WHERE oid=?1");
        e.bind(1, oid);
        if (e.step() != SQLITE_ROW)
            return false;
        cls = static_cast<uint16_t>(sqlite3_column_int(e.get(), 0));
    }
    Stmt s(m_db, "SELECT class, qno, value FROM idx.qmember WHERE oid=?1");
    s.bind(1, oid);
    while (s.step() == SQLITE_ROW) {
        IndexRow r{static_cast<uint16_t>(sqlite3_column_int(s.get(), 0)),
                   static_cast<uint16_t>(sqlite3_column_int(s.get(), 1)), int64_t{0}};
        switch (sqlite3_column_type(s.get(), 2)) {
        case SQLITE_INTEGER: r.value = static_cast<int64_t>(sqlite3_column_int64(s.get(), 2)); break;
        case SQLITE_FLOAT: r.value = sqlite3_column_double(s.get(), 2); break;
        default: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
            r.value = std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(s.get(), 2)));
        }
        }
        out.push_back(std::move(r));
    }
    return true;
}

int Storage::forceNoRecovery(const fs::path& folder)
{
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    FolderLock lock;
    if (int rc = lockFolder(folder, lock.fd); rc != PT_OK)
        return rc;
    // Opening and reading objects.dat rolls back an interrupted transaction; the index,
    // which cannot be trusted, goes and is rebuilt by the re-index.
    sqlite3* db = nullptr;
    int rc = checkDat(folder, lock.fd, db);
    if (rc == PT_OK)
        rc = indexFree(db, folder);
    sqlite3_close_v2(db);
    if (rc == PT_OK)
        removeWithJournal(folder / kIdx);
    return rc;
}

int Storage::rebuildIndex(const fs::path& folder, const RowMaker& rowsOf)
{
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    FolderLock lock;
    if (int rc = lockFolder(folder, lock.fd); rc != PT_OK)
        return rc;
    sqlite3* db = nullptr;
    int rc = checkDat(folder, lock.fd, db);
    if (rc == PT_OK) {
        rc = indexFree(db, folder);
        if (rc != PT_OK)
            logError("database not re-indexed: the index of " + folder.string() +
                     (rc == PT_ERR_IN_USE ? " is in use" : " may not be written"));
    }
    std::error_code ec;
    fs::path tmpIdx = folder / ".objects.idx.new";
    removeWithJournal(tmpIdx);
    if (rc == PT_OK) {
        // The new index is built beside the old one and renamed over it. The connection may
        // not create files, so the empty file is made first.
        if (FILE* f = std::fopen(tmpIdx.c_str(), "wb"))
            std::fclose(f);
        bool ok;
        {
            Stmt a(db, "ATTACH DATABASE ?1 AS idx");
            a.bindText(1, tmpIdx.string());
            ok = a.step() == SQLITE_DONE;
        }
        if (!ok)
            logError(std::string("database: cannot build the index: ") + sqlite3_errmsg(db));
        ok = ok && exec(db, "PRAGMA idx.journal_mode=DELETE;") &&
                  exec(db, kIdxSchema) && exec(db, "BEGIN");
        if (ok) {
            Stmt all(db, "SELECT oid, class, version, image FROM objects ORDER BY oid");
            Stmt ext(db, "INSERT INTO idx.extent(oid, class) VALUES(?1,?2)");
            Stmt row(db, "INSERT OR REPLACE INTO idx.qmember(oid, class, qno, value) VALUES(?1,?2,?3,?4)");
            int step = SQLITE_DONE;
            while (ok && (step = all.step()) == SQLITE_ROW) {
                Record r;
                r.oid = sqlite3_column_int64(all.get(), 0);
                r.cls = static_cast<uint16_t>(sqlite3_column_int(all.get(), 1));
                r.version = static_cast<uint16_t>(sqlite3_column_int(all.get(), 2));
                r.image.assign(static_cast<const char*>(sqlite3_column_blob(all.get(), 3)),
                               static_cast<size_t>(sqlite3_column_bytes(all.get(), 3)));
                ext.bind(1, r.oid);
                ext.bind(2, static_cast<int64_t>(r.cls));
                ok = ext.step() == SQLITE_DONE;
                ext.reset();
                for (const IndexRow& ir : rowsOf(r)) {
                    row.bind(1, r.oid);
                    row.bind(2, static_cast<int64_t>(ir.cls));
                    row.bind(3, static_cast<int64_t>(ir.qno));
                    row.bindValue(4, ir.value);
                    ok = ok && row.step() == SQLITE_DONE;
                    row.reset();
                }
            }
            ok = ok && step == SQLITE_DONE;  // an index of part of the records serves no one
        }
        ok = ok && exec(db, "INSERT OR REPLACE INTO idx.meta(key, value)"
                            " SELECT key, value FROM main.meta WHERE key='generation';"
                            "COMMIT;");
        if (!ok)
            exec(db, "ROLLBACK");
        sqlite3_close_v2(db);
        db = nullptr;
        if (ok) {
            fsyncPath(tmpIdx, false);
            // The old index's journal belongs to the old file: SQLite would play it back
            // onto the new one.
            fs::remove(journalOf(folder / kIdx), ec);
            ok = !fs::exists(journalOf(folder / kIdx), ec);
            if (ok) {
                fs::rename(tmpIdx, folder / kIdx, ec);
                ok = !ec && fsyncPath(folder, true);
            }
        }
        if (!ok) {
            fs::remove(tmpIdx, ec);
            rc = PT_ERR_IO;
        }
    }
    sqlite3_close_v2(db);
    return rc;
}

namespace {

// What the salvage of a damaged objects.dat read and wrote.
struct Salvage {
    bool ok = true;         // every record read was written to the new file
    size_t recovered = 0;
    int unreadable = 0;     // reads that failed; the walk stepped over them
    bool complete = false;  // the walk reached the end of the records without a failure
    int64_t generation = 0;
    int64_t nextOid = 1;
};

// Copies every record of the file dat that can still be read into the connection out,
// walking the identities in order and stepping over what fails to read. The file is read
// as it lies on disk: a journal left beside it is neither played back nor changed.
Salvage salvageRecords(const fs::path& dat, sqlite3* out)
{
    Salvage r;
    sqlite3* in = nullptr;
    std::string uri = "file:" + dat.string() + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &in, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(in);
        return r;
    }
    r.generation = scalar(in, "SELECT value FROM meta WHERE key='generation'", 0);
    r.nextOid = scalar(in, "SELECT value FROM meta WHERE key='next_oid'", 1);
    Stmt put(out, "INSERT OR REPLACE INTO objects(oid, class, version, image) VALUES(?1,?2,?3,?4)");
    r.ok = static_cast<bool>(put);
    int64_t after = 0;
    while (r.ok && r.unreadable < 1000) {
        Stmt s(in, "SELECT oid, class, version, image FROM objects WHERE oid>?1 ORDER BY oid LIMIT 64");
        if (!s) {
            ++r.unreadable;  // no table of records to read
            break;
        }
        s.bind(1, after);
        int rc;
        bool any = false;
        while (r.ok && (rc = s.step()) == SQLITE_ROW) {
            any = true;
            after = sqlite3_column_int64(s.get(), 0);
            put.bind(1, after);
            put.bind(2, static_cast<int64_t>(sqlite3_column_int64(s.get(), 1)));
            put.bind(3, static_cast<int64_t>(sqlite3_column_int64(s.get(), 2)));
            std::string image(static_cast<const char*>(sqlite3_column_blob(s.get(), 3)),
                              static_cast<size_t>(sqlite3_column_bytes(s.get(), 3)));
            put.bindBlob(4, image);
            r.ok = put.step() == SQLITE_DONE;
            put.reset();
            if (r.ok)
                ++r.recovered;
        }
        if (!r.ok)
            break;
        if (rc == SQLITE_DONE && !any) {
            r.complete = r.unreadable == 0;
            break;
        }
        if (rc != SQLITE_DONE) {
            ++r.unreadable;
            ++after;  // step over the unreadable identity
        }
    }
    r.nextOid = std::max(r.nextOid, after + 1);
    sqlite3_close_v2(in);
    return r;
}

// Gives the file dat the first free name of objects.dat.damaged, objects.dat.damaged.1, ...
// (its journal, when one is left, goes along as that name's journal) without replacing
// anything; dat itself keeps the file until the repaired one is renamed over it. Returns
// the name, or empty on failure.
fs::path keepDamaged(const fs::path& dat)
{
    const fs::path folder = dat.parent_path();
    const fs::path journal = journalOf(dat);
    std::error_code ec;
    for (int n = 0; n < 10000; ++n) {
        fs::path name = folder / (n ? std::string(kDamaged) + "." + std::to_string(n) : std::string(kDamaged));
        if (fs::exists(fs::symlink_status(name, ec)) || fs::exists(fs::symlink_status(journalOf(name), ec)))
            continue;
        if (::link(dat.c_str(), name.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (fs::exists(journal, ec) &&
            ::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, journalOf(name).c_str(), RENAME_NOREPLACE) != 0) {
            ::unlink(name.c_str());
            return {};
        }
        return name;
    }
    return {};
}

}  // namespace

int Storage::repair(const fs::path& folder, const RowMaker& rowsOf)
{
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    FolderLock lock;
    if (int rc = lockFolder(folder, lock.fd); rc != PT_OK)
        return rc;
    const fs::path dat = folder / kDat;
    // A lock or a permission problem is no damage: nothing is changed for it. The check's
    // first read also rolls an interrupted transaction back where the file allows it.
    sqlite3* probe = nullptr;
    int damage = checkDat(folder, lock.fd, probe);
    if (damage == PT_ERR_IN_USE || damage == PT_ERR_NO_ACCESS || damage == PT_ERR_IO) {
        sqlite3_close_v2(probe);
        return damage;
    }
    int access = probe && sqlite3_db_readonly(probe, "main") == 1 ? PT_ERR_NO_ACCESS : PT_OK;
    if (!access && probe)
        access = indexFree(probe, folder);
    sqlite3_close_v2(probe);
    if (access) {
        logError("database not repaired: the files of " + folder.string() +
                 (access == PT_ERR_IN_USE ? " are in use" : " may not be written"));
        return access;
    }

    std::error_code ec;
    fs::path fresh = folder / ".objects.dat.repair";
    removeWithJournal(fresh);
    sqlite3* out = nullptr;
    const int opened = openConnection(fresh, out, true);
    if (opened != SQLITE_OK) {
        removeWithJournal(fresh);
        int status = datStatus(nullptr, opened, PT_ERR_IO);
        return status == PT_ERR_NO_ACCESS ? status : PT_ERR_IO;
    }
    bool ok = exec(out, (std::string("BEGIN;") + kDatSchema).c_str());
    Salvage salvage;
    if (ok) {
        salvage = salvageRecords(dat, out);
        std::string meta = "INSERT INTO meta VALUES('format'," + std::to_string(kFormat) +
                           ");INSERT INTO meta VALUES('generation'," +
                           std::to_string(salvage.generation + 1) + ");INSERT INTO meta VALUES('next_oid'," +
                           std::to_string(salvage.nextOid) + ");COMMIT;";
        ok = salvage.ok && exec(out, meta.c_str());
    }
    sqlite3_close_v2(out);
    // A file that held something and gave nothing is not replaced by an empty database.
    const bool heldSomething = fs::file_size(dat, ec) > 0 && !ec;
    if (ok && salvage.recovered == 0 && heldSomething && !salvage.complete) {
        removeWithJournal(fresh);
        logError("database not repaired: nothing could be read from " + dat.string() +
                 "; the file stays in place");
        return damage != PT_OK ? damage : PT_ERR_DAMAGED_CORRUPT;
    }
    fs::path kept;
    if (ok) {
        ok = fsyncPath(fresh, false);
        kept = ok ? keepDamaged(dat) : fs::path();
        ok = !kept.empty();
    }
    if (ok) {
        // The index and its journal describe the old file.
        removeWithJournal(folder / kIdx);
        fs::rename(fresh, dat, ec);
        ok = !ec && fsyncPath(folder, true);
        if (!ok)
            ::unlink(kept.c_str());
    }
    if (!ok) {
        removeWithJournal(fresh);
        return PT_ERR_IO;
    }
    std::string lost = salvage.unreadable ? ", unreadable places skipped: " + std::to_string(salvage.unreadable)
                                          : std::string();
    logError("database repaired: " + std::to_string(salvage.recovered) + " objects recovered in " +
             folder.string() + lost + "; the damaged file is kept as " + kept.filename().string());
    return rebuildIndex(folder, rowsOf);
}

int Storage::copy(const fs::path& source, const fs::path& target)
{
    if (!exists(source))
        return PT_ERR_NOT_FOUND;
    std::error_code ec;
    FolderLock lock;
    if (exists(target)) {
        if (int rc = lockFolder(target, lock.fd); rc != PT_OK)
            return rc;  // open here or in another process
    }
    fs::create_directories(target.parent_path(), ec);
    fs::path tmp = tempSibling(target, "copy");
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp, ec);
    if (ec)
        return PT_ERR_IO;
    int rc = copyFiles(source, tmp);
    bool ok = rc == PT_OK;
    // The target folder's other entries (vision models and the like) stay where they are.
    if (ok && fs::is_directory(target, ec)) {
        for (const auto& entry : fs::directory_iterator(target, ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("objects.", 0) == 0)
                continue;
            fs::copy(entry.path(), tmp / name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) {
                ok = false;
                break;
            }
        }
    }
    ok = ok && fsyncPath(tmp, true) && replaceFolder(tmp, target);
    if (!ok) {
        fs::remove_all(tmp, ec);
        return rc != PT_OK ? rc : PT_ERR_IO;
    }
    return PT_OK;
}

}  // namespace odb
