#pragma once
// The floor under a run's stores: bare synced SQLite commits, timed in the same process and
// on the same disk as the run. A pair of files with the store's own journal and sync
// settings (rollback journal, full sync), the second attached to the first as the object
// database attaches its index; each commit replaces one small row of the first file. A
// cycle that cost no more than its commits would read 1 against these.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace benchfloor {

class CommitFloor {
public:
    // The files go into folder (made when missing); they are removed with this object.
    explicit CommitFloor(const std::filesystem::path& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        const std::filesystem::path dat = folder / "floor.dat";
        const std::filesystem::path idx = folder / "floor.idx";
        if (sqlite3_open(dat.c_str(), &m_db) != SQLITE_OK) return;
        m_ok = exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;") &&
               exec("CREATE TABLE IF NOT EXISTS objects(oid INTEGER PRIMARY KEY, image BLOB NOT NULL);") &&
               exec(("ATTACH DATABASE '" + idx.string() + "' AS idx").c_str()) &&
               exec("PRAGMA idx.journal_mode=DELETE; PRAGMA idx.synchronous=FULL;") &&
               exec("CREATE TABLE IF NOT EXISTS idx.extent(oid INTEGER PRIMARY KEY);") &&
               sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO objects(oid, image) VALUES(1, ?1)", -1, &m_put,
                                  nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO idx.extent(oid) VALUES(1)", -1, &m_ext, nullptr) ==
                   SQLITE_OK;
    }
    ~CommitFloor()
    {
        sqlite3_finalize(m_put);
        sqlite3_finalize(m_ext);
        sqlite3_close(m_db);
        std::error_code ignored;
        for (const char* name : {"floor.dat", "floor.idx"}) std::filesystem::remove(m_folder / name, ignored);
    }
    CommitFloor(const CommitFloor&) = delete;
    CommitFloor& operator=(const CommitFloor&) = delete;

    bool ok() const { return m_ok; }

    // The seconds of n commits of the first file alone; with bothFiles, of n commits that
    // write both files in one transaction (the shape of a store that changes the index).
    double seconds(int64_t n, bool bothFiles = false)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < n && m_ok; ++i) {
            m_image.assign(200, static_cast<char>('a' + (m_serial++ % 26)));
            m_ok = exec(bothFiles ? "BEGIN IMMEDIATE" : "BEGIN") && step(m_put, true) &&
                   (!bothFiles || step(m_ext, false)) && exec("COMMIT");
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool step(sqlite3_stmt* st, bool image)
    {
        if (image)
            sqlite3_bind_blob(st, 1, m_image.data(), static_cast<int>(m_image.size()), SQLITE_STATIC);
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return done;
    }

    std::filesystem::path m_folder;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_put = nullptr;
    sqlite3_stmt* m_ext = nullptr;
    std::string m_image;
    int64_t m_serial = 0;
    bool m_ok = false;
};

}  // namespace benchfloor
