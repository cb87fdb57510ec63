// Store and load rates of small objects, against raw SQLite writing the same rows (records,
// extent and query members) into the same two files with the same schema, journal and sync
// settings in one transaction, and reading the same records, in the same run.

#include "odb/odb.h"
#include "odb/schema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Samples in one list, and the item count behind the reported rates of the bulk benchmarks.
constexpr int kObjects = 10000;

// The stored element. Its string and its integer are of indexed kinds and its doubles are not, so
// one sample brings two query-member rows of its own besides its record and its extent row.
class Sample : public PtObject {
    PT_CLASS(Sample, 950)
public:
    Sample() = default;
    explicit Sample(DbCtor t) : PtObject(t) {}
    PtString m_name;
    int32_t m_kind = 0;
    double m_x = 0, m_y = 0;
};

using SampleSet = PtTypedSet<Sample, 951>;

// The object that the bulk benchmarks store and load. A store with mode 3 reaches the samples
// through its set.
class SampleList : public PtObject {
    PT_CLASS(SampleList, 952)
public:
    SampleList() = default;
    explicit SampleList(DbCtor t) : PtObject(t) {}
    SampleSet m_samples;
};

PT_REGISTER_CLASS(Sample, PtObject, 950, 0)
    .String(&Sample::m_name)
    .Int(&Sample::m_kind)
    .Double(&Sample::m_x)
    .Double(&Sample::m_y);
PT_REGISTER_CLASS(SampleList, PtObject, 952, 0).Set(&SampleList::m_samples);

// Gives the benchmarks a data folder of their own and initialises the engine, which GetBase
// requires. The folder goes with everything in it when the process ends.
struct Root {
    Root()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/odbbench-XXXXXX";
        path = mkdtemp(tmpl);
        // Set before a database is named, so that the databases land in the temporary folder.
        setenv("QUIVRA_ROOT", path.c_str(), 1);
        InitPOET(0, nullptr, 1);
    }
    ~Root() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

Root& root()
{
    // Made by the first benchmark that asks; later calls get the same folder.
    static Root r;
    return r;
}

// A fresh database holding one list of n new samples, not yet stored.
SampleList* freshList(PtBase*& base, int n)
{
    static int counter = 0;
    // The running number gives each call a database of its own: Bench0, Bench1 and so on. No run
    // meets records of an earlier one.
    std::string name = "Bench" + std::to_string(counter++);
    PtRoot::CreateBase("LOCAL", name);
    PtRoot::GetBase("LOCAL", name, base);
    auto* list = new SampleList;
    list->Remember();
    // Assigned before the samples are added. The samples themselves get their identities during
    // the store, so that work is part of the measured time.
    list->Assign(base);
    for (int i = 0; i < n; ++i) {
        auto* s = new Sample;
        s->m_name = "sample " + std::to_string(i);
        s->m_kind = i % 7;
        s->m_x = i * 0.5;
        s->m_y = -i * 0.25;
        list->m_samples.Append(s);
    }
    return list;
}

void release(PtObject* obj)
{
    // Forget returns the holds left and 0 once the object is deleted. The loop drops holds whoever
    // took them, so it is only for an object that nobody else uses any more.
    while (obj->Forget() > 0) {
    }
}

// Times the store alone: building the samples and letting them go happen with the clock stopped.
// As each iteration has a fresh database, no object is skipped as unchanged.
void BM_StoreObjects(benchmark::State& state)
{
    root();
    for (auto _ : state) {
        state.PauseTiming();
        PtBase* base = nullptr;
        SampleList* list = freshList(base, kObjects);
        state.ResumeTiming();
        // Mode 3 follows the set, so one call writes the list and its samples in one transaction.
        if (list->Store(3) != 0)
            state.SkipWithError("store failed");
        state.PauseTiming();
        // The list goes first: Forget still works with the tables of the database it belongs to.
        release(list);
        PtRoot::UngetBase(base);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StoreObjects)->Unit(benchmark::kMillisecond);

// One stored object changed and stored again, one commit per iteration: a member outside
// the index (argument 0: a commit of objects.dat alone) or an indexed member (argument 1:
// objects.dat and objects.idx together).
void BM_StoreOneChange(benchmark::State& state)
{
    root();
    const bool indexed = state.range(0) != 0;
    PtBase* base = nullptr;
    SampleList* list = freshList(base, 1);
    list->Store(3);
    Sample* s = nullptr;
    // Get hands out a hold of its own, which the Forget after the loop gives back.
    list->m_samples.Get(s, 0);
    int32_t n = 0;
    for (auto _ : state) {
        // A new value in each iteration. A store compares the image with the record by its hash
        // and writes nothing when they agree, so a repeated value would measure the comparison
        // instead of a commit.
        ++n;
        if (indexed)
            s->m_kind = n;
        else
            s->m_x = n;
        // Mode 0 writes the sample alone, without following anything.
        if (s->Store(0) != 0) {
            state.SkipWithError("store failed");
            break;
        }
    }
    s->Forget();
    release(list);
    PtRoot::UngetBase(base);
}
BENCHMARK(BM_StoreOneChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Times reading the list and each of its samples from the files, one load per sample.
void BM_LoadObjects(benchmark::State& state)
{
    root();
    PtBase* base = nullptr;
    SampleList* list = freshList(base, kObjects);
    list->Store(3);
    // Taken while the list still exists; release deletes it.
    int64_t id = list->GetID();
    release(list);
    for (auto _ : state) {
        PtObject* obj = nullptr;
        base->Load(id, obj);
        auto* l = static_cast<SampleList*>(obj);
        double sum = 0;
        for (uint32_t i = 0; i < l->m_samples.GetNum(); ++i) {
            Sample* s = nullptr;
            if (l->m_samples.Get(s, i) == 0) {
                sum += s->m_x;
                s->Forget();  // leaves memory again: every pass reads from the file
            }
        }
        benchmark::DoNotOptimize(sum);
        // The list must leave memory as well, or the next Load would return the resident object
        // without reading its record.
        release(l);
    }
    PtRoot::UngetBase(base);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LoadObjects)->Unit(benchmark::kMillisecond);

// What the store above wrote, row by row, read back from its two files: the records of
// objects.dat and the extent and query-member rows of objects.idx, with the schema of each.
struct StoredRows {
    struct Record {
        int64_t oid, cls, version;
        std::string image;
    };
    // The text flag tells which of number and string carries the value; the other one has no
    // meaning.
    struct Member {
        int64_t oid, cls, qno;
        bool text;
        int64_t number;
        std::string string;
    };
    std::vector<std::string> datSchema, idxSchema;
    std::vector<Record> records;
    std::vector<std::pair<int64_t, int64_t>> extent;
    std::vector<Member> members;
};

std::vector<std::string> schemaOf(sqlite3* db, const char* schema)
{
    std::vector<std::string> out;
    // Ordered by rowid, the order of creation, so a table comes before the indexes made on it.
    // SQLite keeps no statement for the indexes it makes by itself, and those are left out by the
    // null test.
    std::string sql = std::string("SELECT sql FROM ") + schema +
                      ".sqlite_master WHERE sql IS NOT NULL ORDER BY rowid";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

StoredRows storedRows()
{
    PtBase* base = nullptr;
    SampleList* list = freshList(base, kObjects);
    list->Store(3);
    // Asked for while the database is open, since UngetBase sets base to null. The files are
    // opened by a second connection only after the database was closed.
    const std::filesystem::path folder = base->GetPhysicalName().str();
    release(list);
    PtRoot::UngetBase(base);

    StoredRows rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder / "objects.dat").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Attached to the same connection, so both files can be read, and later written, through one
    // handle.
    sqlite3_exec(db, ("ATTACH DATABASE '" + (folder / "objects.idx").string() + "' AS idx").c_str(), nullptr,
                 nullptr, nullptr);
    rows.datSchema = schemaOf(db, "main");
    rows.idxSchema = schemaOf(db, "idx");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT oid, class, version, image FROM objects ORDER BY oid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.records.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                                std::string(static_cast<const char*>(sqlite3_column_blob(st, 3)),
                                            static_cast<size_t>(sqlite3_column_bytes(st, 3)))});
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT oid, class FROM idx.extent ORDER BY oid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.extent.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT oid, class, qno, value FROM idx.qmember ORDER BY oid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The type is asked before the value is read as a number: SQLite leaves the type undefined
        // after a conversion, and braces evaluate from left to right.
        StoredRows::Member m{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                             sqlite3_column_type(st, 3) == SQLITE_TEXT, sqlite3_column_int64(st, 3), {}};
        if (m.text)
            m.string = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        rows.members.push_back(std::move(m));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// A fresh pair of files with the database's own schema, journal and sync settings.
sqlite3* rawDatabase(const std::filesystem::path& folder, const StoredRows& rows)
{
    // Whatever an earlier iteration wrote goes, so the schema statements meet empty files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "objects.dat").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    for (const std::string& sql : rows.datSchema)
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // insertAll only updates these two rows; without them its updates would find nothing to
    // change.
    sqlite3_exec(db, "INSERT INTO meta VALUES('generation', 0); INSERT INTO meta VALUES('next_oid', 1);", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, ("ATTACH DATABASE '" + (folder / "objects.idx").string() + "' AS idx").c_str(), nullptr,
                 nullptr, nullptr);
    // Journal and sync settings belong to one file each, so the attached file needs its own.
    sqlite3_exec(db, "PRAGMA idx.journal_mode=DELETE; PRAGMA idx.synchronous=FULL;", nullptr, nullptr, nullptr);
    for (std::string sql : rows.idxSchema) {
        // The statements name their table without the schema: put them into the index file.
        for (const char* word : {"TABLE ", "INDEX "}) {
            if (auto at = sql.find(word); at != std::string::npos) {
                // Turns "CREATE TABLE extent" into "CREATE TABLE idx.extent". For an index only
                // its own name gets the prefix, as SQLite looks for the table in the schema of the
                // index. The break keeps the statement from being changed twice.
                sql.insert(at + std::strlen(word), "idx.");
                break;
            }
        }
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    return db;
}

// The same rows into the same two files in one transaction, as one store of the list does.
void insertAll(sqlite3* db, const StoredRows& rows)
{
    // One transaction spans both files. The three statements are prepared once and reset after
    // each row.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* ext = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO objects(oid, class, version, image) VALUES(?1,?2,?3,?4)", -1,
                       &put, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO idx.extent(oid, class) VALUES(?1,?2)", -1, &ext, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO idx.qmember(oid, class, qno, value) VALUES(?1,?2,?3,?4)", -1,
                       &member, nullptr);
    for (const auto& r : rows.records) {
        sqlite3_bind_int64(put, 1, r.oid);
        sqlite3_bind_int64(put, 2, r.cls);
        sqlite3_bind_int64(put, 3, r.version);
        // SQLITE_STATIC makes SQLite use the bytes in place; rows is not changed until the
        // statement has run.
        sqlite3_bind_blob(put, 4, r.image.data(), static_cast<int>(r.image.size()), SQLITE_STATIC);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    for (const auto& [oid, cls] : rows.extent) {
        sqlite3_bind_int64(ext, 1, oid);
        sqlite3_bind_int64(ext, 2, cls);
        sqlite3_step(ext);
        sqlite3_reset(ext);
    }
    for (const auto& m : rows.members) {
        sqlite3_bind_int64(member, 1, m.oid);
        sqlite3_bind_int64(member, 2, m.cls);
        sqlite3_bind_int64(member, 3, m.qno);
        if (m.text)
            sqlite3_bind_text(member, 4, m.string.data(), static_cast<int>(m.string.size()), SQLITE_STATIC);
        else
            sqlite3_bind_int64(member, 4, m.number);
        sqlite3_step(member);
        sqlite3_reset(member);
    }
    sqlite3_finalize(put);
    sqlite3_finalize(ext);
    sqlite3_finalize(member);
    // The bookkeeping that goes with the rows: next_oid rises from 1 to 20000, generation from 0
    // to 1, and the new generation is copied into the index file before the commit.
    sqlite3_exec(db,
                 "UPDATE meta SET value=max(value, 20000) WHERE key='next_oid';"
                 "UPDATE meta SET value=value+1 WHERE key='generation';"
                 "INSERT OR REPLACE INTO idx.meta(key, value) SELECT key, value FROM main.meta WHERE key='generation';"
                 "COMMIT",
                 nullptr, nullptr, nullptr);
}

// The counterpart of BM_StoreObjects: the rows are read once from a real store, then written to an
// empty pair of files in each iteration. Creating the files and counting the rows are not timed.
void BM_RawSqliteInsert(benchmark::State& state)
{
    root();
    const StoredRows rows = storedRows();
    const std::filesystem::path folder = root().path / "raw";
    int64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = rawDatabase(folder, rows);
        state.ResumeTiming();
        insertAll(db, rows);
        state.PauseTiming();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM objects) + (SELECT count(*) FROM idx.extent)"
                           " + (SELECT count(*) FROM idx.qmember)",
                           -1, &st, nullptr);
        written = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    // Rows the database's store wrote and rows written here: the same when the ratio is fair.
    state.counters["rows"] = static_cast<double>(rows.records.size() + rows.extent.size() + rows.members.size());
    state.counters["written"] = static_cast<double>(written);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

// The counterpart of BM_LoadObjects: one lookup by key for each object through a prepared
// statement. Just the size of the image is taken and nothing is decoded.
void BM_RawSqliteSelect(benchmark::State& state)
{
    root();
    const StoredRows rows = storedRows();
    sqlite3* db = rawDatabase(root().path / "raw", rows);
    insertAll(db, rows);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM objects WHERE oid=?1", -1, &st, nullptr);
    for (auto _ : state) {
        size_t bytes = 0;
        for (int64_t oid = 1; oid <= kObjects; ++oid) {
            sqlite3_bind_int64(st, 1, oid);
            if (sqlite3_step(st) == SQLITE_ROW)
                bytes += static_cast<size_t>(sqlite3_column_bytes(st, 0));
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_RawSqliteSelect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
