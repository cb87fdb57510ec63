#pragma once
// The files of one database folder: objects.dat (object images) and objects.idx (class
// extents and query members), written in one transaction per store; objects.idx only when
// the store changes what it holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace odb {

using IndexValue = std::variant<int64_t, double, std::string>;

struct IndexRow {
    uint16_t cls;
    uint16_t qno;
    IndexValue value;
};

struct Record {
    int64_t oid = 0;
    uint16_t cls = 0;
    uint16_t version = 0;
    std::string image;
};

struct WriteRecord {
    Record record;
    std::vector<IndexRow> rows;
    bool fresh = false;  // never written before: no old record or index rows to replace
};

// Makes the index rows of a stored image (for re-index and repair).
using RowMaker = std::function<std::vector<IndexRow>(const Record&)>;

class Storage {
public:
    // Opens the database in folder. Never creates one.
    static int open(const std::filesystem::path& folder, std::unique_ptr<Storage>& out);
    static int create(const std::filesystem::path& folder);
    static int copy(const std::filesystem::path& source, const std::filesystem::path& target);
    static int forceNoRecovery(const std::filesystem::path& folder);
    static int rebuildIndex(const std::filesystem::path& folder, const RowMaker& rows);
    static int repair(const std::filesystem::path& folder, const RowMaker& rows);
    static bool exists(const std::filesystem::path& folder);

    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    int read(int64_t oid, Record& out);
    bool has(int64_t oid);
    // One transaction: the records written (images and index rows) and the records removed.
    // objects.idx takes part only when its content changes: a new record, a removal, or
    // index rows that differ from the stored ones.
    int write(const std::vector<WriteRecord>& records, const std::vector<int64_t>& deletes);
    // Stored identities of the given classes, in identity (creation) order.
    std::vector<int64_t> extent(const std::vector<uint16_t>& classes);
    // The class and indexed query members of a stored object; false when it is not indexed.
    bool rows(int64_t oid, uint16_t& cls, std::vector<IndexRow>& out);
    int64_t allocateOid();
    const std::filesystem::path& folder() const { return m_folder; }

private:
    Storage() = default;
    // A prepared statement kept for the connection's life, reset before it is handed out;
    // sql is a string literal.
    sqlite3_stmt* cached(const char* sql);
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_cache;
    // Extents read since the last write, by the classes asked for. Only write() changes
    // them: while the database is open this connection is the folder's only writer.
    std::map<std::vector<uint16_t>, std::vector<int64_t>> m_extents;
    // The query-member rows objects.idx holds for a record, in key order, for records this
    // connection compared or wrote lately (a bounded number: the whole cache is dropped
    // when it grows past it); the same writer rule keeps them exact. Lets a store leave
    // objects.idx alone when a record's rows did not change.
    std::unordered_map<int64_t, std::vector<IndexRow>> m_storedRows;
    // The stored rows of oid (read from objects.idx on first use); null when the record is
    // not indexed or cannot be read.
    const std::vector<IndexRow>* storedRows(int64_t oid);
    std::filesystem::path m_folder;
    sqlite3* m_db = nullptr;
    int m_lockFd = -1;
    int64_t m_nextOid = 1;
};

namespace testhooks {
// The next n store transactions fail after writing their records, before commit.
void failStores(int n);
// Identities written by the last successful store transaction of the process, in order.
std::vector<int64_t> lastWritten();
void resetLastWritten();
// Databases closed while objects of theirs were in memory, not freed yet.
size_t closedBasesInMemory();
// Store transactions committed since the process started (benchmarks report them).
int64_t committedStores();
// Of those, the transactions that wrote objects.idx too (a commit of both files).
int64_t committedIndexStores();
// Nanoseconds spent in store transactions (Storage::write) and in whole stores (the walk,
// the encoding and the write), summed over all threads since the process started.
int64_t writeNanos();
int64_t storeNanos();
// Adds the time of its scope to writeNanos or storeNanos.
class ScopeTimer {
public:
    enum Sum { Write, Store };
    explicit ScopeTimer(Sum sum) : m_sum(sum), m_start(std::chrono::steady_clock::now()) {}
    ~ScopeTimer();
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    const Sum m_sum;
    const std::chrono::steady_clock::time_point m_start;
};
}  // namespace testhooks

}  // namespace odb
