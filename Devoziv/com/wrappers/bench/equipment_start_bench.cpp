// Start of the engine session (database open, root read, options checked, members
// completed with the full device table and the prepared bonder, close): the first start
// on an empty data root, a second start, and starts on a database holding many objects.

#include "engine/db/equipment_session.h"
#include "win/notify.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// Keeps the timing texts of every start off the output.
class QuietNotifier final : public win::Notifier {
public:
    int messageBox(const std::string&, const std::string&, UINT) override { return 1; }
    void exitProcess(UINT) override {}
    void debugOutput(const std::string&) override {}
};

// A data root whose database holds the root and `count` parameters in lists of 100.
fs::path populatedRoot(int count)
{
    char pattern[] = "/tmp/equipment-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    setenv("QUIVRA_ROOT", root.c_str(), 1);
    { EquipmentSession first; }  // creates the database and the root
    InitPOET(0, nullptr, 1);
    PtBase* base = nullptr;
    PtRoot::GetBase("LOCAL", "QuivraDB", base);
    for (int made = 0; made < count;) {
        auto* list = new ParList;
        list->Assign(base);
        list->Remember();
        for (int i = 0; i < 100 && made < count; ++i, ++made) {
            auto* p = new Parameter(("P" + std::to_string(made)).c_str(), PT_DOUBLE, PAR_LEN_UNIT);
            p->setDoubleVal(made);
            list->add(p, 1);
        }
        list->Store(3);
        list->Forget();
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
    return root;
}

void BM_StartOnPopulatedDatabase(benchmark::State& state)
{
    win::ScopedNotifier quiet(std::make_shared<QuietNotifier>());
    const fs::path root = populatedRoot(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto session = std::make_unique<EquipmentSession>();
        benchmark::DoNotOptimize(session->root());
        state.PauseTiming();
        session.reset();  // the close is measured separately below
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_StartOnPopulatedDatabase)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StartAndCloseOnPopulatedDatabase(benchmark::State& state)
{
    win::ScopedNotifier quiet(std::make_shared<QuietNotifier>());
    const fs::path root = populatedRoot(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EquipmentSession session;
        benchmark::DoNotOptimize(session.root());
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_StartAndCloseOnPopulatedDatabase)->Arg(20000)->Unit(benchmark::kMillisecond);

fs::path emptyRoot()
{
    char pattern[] = "/tmp/equipment-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    setenv("QUIVRA_ROOT", root.c_str(), 1);
    return root;
}

// The first start: the database, the root, the device table and the bonder are made.
void BM_FirstStartOnEmptyRoot(benchmark::State& state)
{
    win::ScopedNotifier quiet(std::make_shared<QuietNotifier>());
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = emptyRoot();
        state.ResumeTiming();
        auto session = std::make_unique<EquipmentSession>();
        benchmark::DoNotOptimize(session->root());
        state.PauseTiming();
        session.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartOnEmptyRoot)->Unit(benchmark::kMillisecond);

// A second start: everything is read back and the bonder prepared again (its tools rebuilt).
void BM_SecondStart(benchmark::State& state)
{
    win::ScopedNotifier quiet(std::make_shared<QuietNotifier>());
    const fs::path root = emptyRoot();
    { EquipmentSession first; }
    for (auto _ : state) {
        auto session = std::make_unique<EquipmentSession>();
        benchmark::DoNotOptimize(session->root());
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_SecondStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
