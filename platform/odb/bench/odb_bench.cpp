// Store and load rates of small objects, against raw SQLite inserts and reads of the same
// record bytes with the same journal and sync settings, in the same run.

#include "odb/odb.h"
#include "odb/schema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 10000;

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

struct Root {
    Root()
    {
        char tmpl[] = "/tmp/odbbench-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("QUIVRA_ROOT", path.c_str(), 1);
        InitPOET(0, nullptr, 1);
    }
    ~Root() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

Root& root()
{
    static Root r;
    return r;
}

// A fresh database holding one list of n new samples, not yet stored.
SampleList* freshList(PtBase*& base, int n)
{
    static int counter = 0;
    std::string name = "Bench" + std::to_string(counter++);
    PtRoot::CreateBase("LOCAL", name);
    PtRoot::GetBase("LOCAL", name, base);
    auto* list = new SampleList;
    list->Remember();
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
    while (obj->Forget() > 0) {
    }
}

void BM_StoreObjects(benchmark::State& state)
{
    root();
    for (auto _ : state) {
        state.PauseTiming();
        PtBase* base = nullptr;
        SampleList* list = freshList(base, kObjects);
        state.ResumeTiming();
        if (list->Store(3) != 0)
            state.SkipWithError("store failed");
        state.PauseTiming();
        release(list);
        PtRoot::UngetBase(base);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StoreObjects)->Unit(benchmark::kMillisecond);

void BM_LoadObjects(benchmark::State& state)
{
    root();
    PtBase* base = nullptr;
    SampleList* list = freshList(base, kObjects);
    list->Store(3);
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
        release(l);
    }
    PtRoot::UngetBase(base);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LoadObjects)->Unit(benchmark::kMillisecond);

// The same record bytes as the store above, written with plain SQLite.
std::vector<std::string> sampleImages()
{
    PtBase* base = nullptr;
    SampleList* list = freshList(base, kObjects);
    list->Store(3);
    std::vector<std::string> images;
    sqlite3* db = nullptr;
    sqlite3_open_v2((base->GetPhysicalName().str() + "/objects.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT image FROM objects WHERE class=950 ORDER BY oid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        images.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                            static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    release(list);
    PtRoot::UngetBase(base);
    return images;
}

sqlite3* rawDatabase(const std::filesystem::path& file)
{
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                 "CREATE TABLE objects(oid INTEGER PRIMARY KEY, class INTEGER, version INTEGER, image BLOB);",
                 nullptr, nullptr, nullptr);
    return db;
}

void insertAll(sqlite3* db, const std::vector<std::string>& images)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?1, 950, 0, ?2)", -1, &st, nullptr);
    int64_t oid = 1;
    for (const std::string& image : images) {
        sqlite3_bind_int64(st, 1, oid++);
        sqlite3_bind_blob(st, 2, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_RawSqliteInsert(benchmark::State& state)
{
    root();
    const std::vector<std::string> images = sampleImages();
    const std::filesystem::path file = root().path / "raw.db";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = rawDatabase(file);
        state.ResumeTiming();
        insertAll(db, images);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

void BM_RawSqliteSelect(benchmark::State& state)
{
    root();
    const std::vector<std::string> images = sampleImages();
    const std::filesystem::path file = root().path / "raw.db";
    sqlite3* db = rawDatabase(file);
    insertAll(db, images);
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
