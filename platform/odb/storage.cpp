#include "odb/storage.h"

#include "odb/odb.h"

#include <sqlite3.h>

#include <atomic>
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
constexpr int64_t kFormat = 1;

std::atomic<int> g_failStores{0};
std::mutex g_lastMutex;
std::vector<int64_t> g_lastWritten;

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

bool exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        logError(std::string("database: ") + (err ? err : "error") + " in: " + sql);
        sqlite3_free(err);
        return false;
    }
    return true;
}

int64_t scalar(sqlite3* db, const char* sql, int64_t fallback)
{
    Stmt s(db, sql);
    if (s.step() == SQLITE_ROW && sqlite3_column_type(s.get(), 0) != SQLITE_NULL)
        return sqlite3_column_int64(s.get(), 0);
    return fallback;
}

int mapDamage(int sqliteRc)
{
    int primary = sqliteRc & 0xff;
    if (primary == SQLITE_NOTADB)
        return PT_ERR_DAMAGED_NOT_DB;
    if (primary == SQLITE_CORRUPT)
        return PT_ERR_DAMAGED_CORRUPT;
    return PT_ERR_IO;
}

bool hasSqliteHeader(const fs::path& file)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    char header[16] = {};
    size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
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

int openConnection(const fs::path& dat, sqlite3*& db, bool create)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(dat.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        return rc;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    return SQLITE_OK;
}

bool attachIndex(sqlite3* db, const fs::path& folder)
{
    Stmt s(db, "ATTACH DATABASE ?1 AS idx");
    s.bindText(1, (folder / kIdx).string());
    if (s.step() != SQLITE_DONE)
        return false;
    return exec(db, "PRAGMA idx.journal_mode=DELETE; PRAGMA idx.synchronous=FULL;") &&
           exec(db, kIdxSchema);
}

// The process's exclusive hold on a database folder; another process's open fails.
int lockFolder(const fs::path& folder, int& fd)
{
    fd = ::open((folder / kDat).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PT_ERR_NOT_FOUND;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
        return PT_ERR_IN_USE;
    }
    return PT_OK;
}

// Checks objects.dat: header, integrity, tables. Leaves db open on success.
int checkDat(const fs::path& folder, sqlite3*& db)
{
    fs::path dat = folder / kDat;
    std::error_code ec;
    if (fs::file_size(dat, ec) == 0 || !hasSqliteHeader(dat))
        return PT_ERR_DAMAGED_NOT_DB;
    int rc = openConnection(dat, db, false);
    if (rc != SQLITE_OK)
        return mapDamage(rc);
    {
        Stmt s(db, "PRAGMA quick_check(1)");
        int step = s.step();
        if (step != SQLITE_ROW) {
            int code = mapDamage(sqlite3_extended_errcode(db));
            return code == PT_ERR_IO ? PT_ERR_DAMAGED_CORRUPT : code;
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (!text || std::strcmp(text, "ok") != 0)
            return PT_ERR_DAMAGED_CORRUPT;
    }
    if (scalar(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('objects','meta')", 0) != 2)
        return PT_ERR_DAMAGED_SCHEMA;
    return PT_OK;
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

// Copies a SQLite file consistently (while it may be open elsewhere) with the backup API.
bool backupFile(const fs::path& from, const fs::path& to)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    bool ok = false;
    // Read-write, so an interrupted transaction of the source is rolled back, not copied.
    if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK) {
        sqlite3_busy_timeout(src, 5000);
        exec(dst, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
        if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
            int rc;
            while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_OK || rc == SQLITE_BUSY ||
                   rc == SQLITE_LOCKED)
                sqlite3_sleep(5);
            ok = rc == SQLITE_DONE;
            ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
        }
    }
    sqlite3_close_v2(src);
    sqlite3_close_v2(dst);
    return ok && fsyncPath(to, false);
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
    fs::remove(tmp, ec);
    sqlite3* db = nullptr;
    if (openConnection(tmp, db, true) != SQLITE_OK)
        return PT_ERR_IO;
    std::string sql = std::string("BEGIN;") + kDatSchema +
                      "INSERT INTO meta VALUES('format', " + std::to_string(kFormat) + ");"
                      "INSERT INTO meta VALUES('generation', 0);"
                      "INSERT INTO meta VALUES('next_oid', 1);COMMIT;";
    bool ok = exec(db, sql.c_str());
    sqlite3_close_v2(db);
    fs::remove(folder / kIdx, ec);
    if (ok) {
        fsyncPath(tmp, false);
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
    if (int rc = checkDat(folder, s->m_db); rc != PT_OK)
        return rc;
    std::error_code ec;
    bool idxPresent = fs::is_regular_file(folder / kIdx, ec);
    if (!idxPresent || !attachIndex(s->m_db, folder))
        return PT_ERR_NEEDS_RECOVERY;
    int64_t gen = metaValue(s->m_db, "main", "generation", -1);
    if (metaValue(s->m_db, "idx", "generation", -2) != gen)
        return PT_ERR_NEEDS_RECOVERY;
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

int Storage::write(const std::vector<WriteRecord>& records, const std::vector<int64_t>& deletes)
{
    if (!exec(m_db, "BEGIN IMMEDIATE"))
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
        for (const WriteRecord& w : records) {
            if (!ok)
                break;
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
            if (!w.fresh) {
                clearRows.bind(1, r.oid);
                ok = ok && clearRows.step() == SQLITE_DONE;
                clearRows.reset();
            }
            for (const IndexRow& ir : w.rows) {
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
        if (ok) {
            Stmt next(m_db, "UPDATE meta SET value=max(value, ?1) WHERE key='next_oid'");
            next.bind(1, m_nextOid);
            ok = next.step() == SQLITE_DONE;
        }
        ok = ok && exec(m_db, "UPDATE meta SET value=value+1 WHERE key='generation';"
                              "INSERT OR REPLACE INTO idx.meta(key, value)"
                              " SELECT key, value FROM main.meta WHERE key='generation';");
    }
    if (ok && g_failStores > 0) {
        --g_failStores;
        ok = false;
    }
    if (!ok || !exec(m_db, "COMMIT")) {
        exec(m_db, "ROLLBACK");
        return PT_ERR_IO;
    }
    std::lock_guard lock(g_lastMutex);
    g_lastWritten.clear();
    for (const WriteRecord& w : records)
        g_lastWritten.push_back(w.record.oid);
    return PT_OK;
}

std::vector<int64_t> Storage::extent(const std::vector<uint16_t>& classes)
{
    std::vector<int64_t> out;
    std::string sql = "SELECT oid FROM idx.extent WHERE class IN (";
    for (size_t i = 0; i < classes.size(); ++i)
        sql += (i ? "," : "") + std::to_string(classes[i]);
    sql += ") ORDER BY oid";
    Stmt s(m_db, sql.c_str());
    while (s.step() == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(s.get(), 0));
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
    int fd = -1;
    if (int rc = lockFolder(folder, fd); rc != PT_OK)
        return rc;
    // Opening and reading objects.dat rolls back an interrupted transaction; the index,
    // which cannot be trusted, goes and is rebuilt by the re-index.
    sqlite3* db = nullptr;
    int rc = checkDat(folder, db);
    sqlite3_close_v2(db);
    std::error_code ec;
    if (rc == PT_OK) {
        fs::remove(folder / kIdx, ec);
        fs::remove(folder / "objects.idx-journal", ec);
    }
    ::close(fd);
    return rc;
}

int Storage::rebuildIndex(const fs::path& folder, const RowMaker& rowsOf)
{
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    int fd = -1;
    if (int rc = lockFolder(folder, fd); rc != PT_OK)
        return rc;
    sqlite3* db = nullptr;
    int rc = checkDat(folder, db);
    std::error_code ec;
    fs::path tmpIdx = folder / ".objects.idx.new";
    fs::remove(tmpIdx, ec);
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
            while (ok && all.step() == SQLITE_ROW) {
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
            fs::rename(tmpIdx, folder / kIdx, ec);
            ok = !ec && fsyncPath(folder, true);
        }
        if (!ok) {
            fs::remove(tmpIdx, ec);
            rc = PT_ERR_IO;
        }
    }
    sqlite3_close_v2(db);
    ::close(fd);
    return rc;
}

int Storage::repair(const fs::path& folder, const RowMaker& rowsOf)
{
    if (!exists(folder))
        return PT_ERR_NOT_FOUND;
    int fd = -1;
    if (int rc = lockFolder(folder, fd); rc != PT_OK)
        return rc;
    std::error_code ec;
    fs::path dat = folder / kDat;
    fs::path fresh = folder / ".objects.dat.repair";
    fs::remove(fresh, ec);
    sqlite3* out = nullptr;
    bool ok = openConnection(fresh, out, true) == SQLITE_OK &&
              exec(out, (std::string("BEGIN;") + kDatSchema).c_str());
    int64_t generation = 0;
    int64_t nextOid = 1;
    size_t salvaged = 0;
    if (ok) {
        // Salvage every record that can still be read, walking the identities in order and
        // stepping over what fails to read.
        sqlite3* in = nullptr;
        if (hasSqliteHeader(dat) &&
            sqlite3_open_v2(dat.c_str(), &in, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            generation = scalar(in, "SELECT value FROM meta WHERE key='generation'", 0);
            nextOid = scalar(in, "SELECT value FROM meta WHERE key='next_oid'", 1);
            Stmt put(out, "INSERT OR REPLACE INTO objects(oid, class, version, image) VALUES(?1,?2,?3,?4)");
            int64_t after = 0;
            int failures = 0;
            while (failures < 1000) {
                Stmt s(in, "SELECT oid, class, version, image FROM objects WHERE oid>?1 ORDER BY oid LIMIT 64");
                if (!s)
                    break;
                s.bind(1, after);
                int rc;
                bool any = false;
                while ((rc = s.step()) == SQLITE_ROW) {
                    any = true;
                    after = sqlite3_column_int64(s.get(), 0);
                    put.bind(1, after);
                    put.bind(2, static_cast<int64_t>(sqlite3_column_int64(s.get(), 1)));
                    put.bind(3, static_cast<int64_t>(sqlite3_column_int64(s.get(), 2)));
                    std::string image(static_cast<const char*>(sqlite3_column_blob(s.get(), 3)),
                                      static_cast<size_t>(sqlite3_column_bytes(s.get(), 3)));
                    put.bindBlob(4, image);
                    if (put.step() == SQLITE_DONE)
                        ++salvaged;
                    put.reset();
                }
                if (rc == SQLITE_DONE && !any)
                    break;
                if (rc != SQLITE_DONE) {
                    ++failures;
                    ++after;  // step over the unreadable identity
                }
            }
            nextOid = std::max(nextOid, after + 1);
        }
        sqlite3_close_v2(in);
        std::string meta = "INSERT INTO meta VALUES('format'," + std::to_string(kFormat) +
                           ");INSERT INTO meta VALUES('generation'," +
                           std::to_string(generation + 1) + ");INSERT INTO meta VALUES('next_oid'," +
                           std::to_string(nextOid) + ");COMMIT;";
        ok = exec(out, meta.c_str());
    }
    sqlite3_close_v2(out);
    if (ok) {
        fsyncPath(fresh, false);
        fs::remove(folder / "objects.dat-journal", ec);  // belongs to the damaged file
        fs::rename(dat, folder / "objects.dat.damaged", ec);
        ok = !ec;
        if (ok) {
            fs::rename(fresh, dat, ec);
            ok = !ec && fsyncPath(folder, true);
        }
    }
    if (!ok)
        fs::remove(fresh, ec);
    ::close(fd);
    if (!ok)
        return PT_ERR_IO;
    logError("database repaired: " + std::to_string(salvaged) + " objects recovered in " +
             folder.string());
    fs::remove(folder / kIdx, ec);
    return rebuildIndex(folder, rowsOf);
}

int Storage::copy(const fs::path& source, const fs::path& target)
{
    if (!exists(source))
        return PT_ERR_NOT_FOUND;
    std::error_code ec;
    if (exists(target)) {
        int fd = -1;
        if (int rc = lockFolder(target, fd); rc != PT_OK)
            return rc;  // open here or in another process
        ::close(fd);
    }
    fs::create_directories(target.parent_path(), ec);
    fs::path tmp = tempSibling(target, "copy");
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp, ec);
    if (ec)
        return PT_ERR_IO;
    bool ok = backupFile(source / kDat, tmp / kDat);
    if (ok && fs::is_regular_file(source / kIdx, ec))
        ok = backupFile(source / kIdx, tmp / kIdx);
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
        return PT_ERR_IO;
    }
    return PT_OK;
}

}  // namespace odb
