// The wafer map: generating the round map of a wafer at 1 mm pitch, and a whole walk of its
// pick-up order through getPickupIndex (n = 0, 1, ... until none is left) in each of the
// four orders, against one pass over the same elements in memory, at two wafer sizes. A
// walk that stays linear in the die count keeps walk / pass the same at both sizes.

#include "engine/db/wafer.h"
#include "engine/root/schema.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

const char* const kOrders[4] = {"Horizontal Lines", "Horizontal Snake", "Vertical Lines", "Vertical Snake"};

// A database in a temporary data root for the whole run.
struct Database {
    Database()
    {
        char pattern[] = "/tmp/wafer-bench-XXXXXX";
        root = mkdtemp(pattern);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        linkEngineSchema();
        InitPOET(0, nullptr, 1);
        PtRoot::CreateBase("LOCAL", "QuivraDB");
        PtRoot::GetBase("LOCAL", "QuivraDB", base);
    }
    ~Database()
    {
        wafers.clear();
        if (base)
            PtRoot::UngetBase(base);
        DeinitPOET();
        std::filesystem::remove_all(root);
    }

    // A round wafer of that diameter in mm at 1 mm pitch, its map generated once.
    Wafer& wafer(int diameter)
    {
        auto& w = wafers[diameter];
        if (!w) {
            auto* made = new Wafer(PtString("W" + std::to_string(diameter)));
            made->Remember();
            made->Assign(base);
            setup(*made, diameter);
            made->generateMap();
            w.reset(made);
        }
        return *w;
    }

    static void setup(Wafer& w, int diameter)
    {
        w.setDiameter(diameter);
        w.setRows(diameter);
        w.setColumns(diameter);
        w.m_centerX = 0;
        w.m_centerY = 0;
        w.m_bindX = -diameter / 2.0 + 0.5;
        w.m_bindY = diameter / 2.0 - 0.5;
    }

    static void setOrder(Wafer& w, int order)
    {
        if (Parameter* p = w.getGeneralParList().getPar(wafer_par::kPickupOrder)) {
            p->setValString(kOrders[order]);
            p->Forget();
        }
    }

    struct Forget {
        void operator()(Wafer* w) const { w->Forget(); }
    };
    std::filesystem::path root;
    PtBase* base = nullptr;
    std::map<int, std::unique_ptr<Wafer, Forget>> wafers;
};

Database& database()
{
    static Database db;
    return db;
}

void BM_GenerateMap(benchmark::State& state)
{
    const int diameter = static_cast<int>(state.range(0));
    Wafer& w = database().wafer(diameter);
    for (auto _ : state)
        w.generateMap();
    state.counters["dice"] = w.getDieCount();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.getMap().GetNum()));
}

// The whole walk, the walk itself made afresh each time (as after a change of the map).
void BM_WalkPickupOrder(benchmark::State& state)
{
    const int diameter = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    Wafer& w = database().wafer(diameter);
    Database::setOrder(w, order);
    int64_t dice = 0;
    for (auto _ : state) {
        wafer_map::elementsChanged();
        dice = 0;
        while (w.getPickupIndex(static_cast<int32_t>(dice)) >= 0)
            ++dice;
        benchmark::DoNotOptimize(dice);
    }
    state.SetLabel(kOrders[order]);
    state.counters["dice"] = static_cast<double>(dice);
    state.SetItemsProcessed(state.iterations() * dice);
}

// One pass over the same elements in memory: every element fetched and its code read.
void BM_OnePassOverTheMap(benchmark::State& state)
{
    const int diameter = static_cast<int>(state.range(0));
    Wafer& w = database().wafer(diameter);
    WaferElementSet& map = w.getMap();
    int64_t good = 0;
    for (auto _ : state) {
        good = 0;
        for (uint32_t i = 0; i < map.GetNum(); ++i) {
            WaferElement* e = nullptr;
            if (map.Get(e, i) != 0 || !e)
                break;
            good += e->getCode() == BIN_CODE_GOOD_DIE ? 1 : 0;
            map.Unget(e);
        }
        benchmark::DoNotOptimize(good);
    }
    state.counters["dice"] = static_cast<double>(good);
    state.SetItemsProcessed(state.iterations() * good);
}

BENCHMARK(BM_GenerateMap)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPickupOrder)
    ->ArgsProduct({{100, 200}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassOverTheMap)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
