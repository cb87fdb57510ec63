// The software's own time per bonding cycle: production runs of application "A" (die "WH"
// from a workholder onto the positions of one single cell, "PU and Bond only") on the
// simulated machine in instant mode, where simulated moves, settling and fixed delays
// take no time. Each run gets its tray and substrate through the controller's load
// commands (not timed) and aligns the substrate at the cells' nominal places. The output
// gives the time, the store commits (and those that wrote both database files) and the
// log lines per cycle, and the floor under the store commits: after each run, as many
// bare synced SQLite commits as the run made, timed on the same disk (the data root is
// below TMPDIR). "commit_ratio" is the runs' time over the time of those commits;
// "commit_ratio_shaped" counts each commit of both files as a bare commit of two files.

#include "engine/production/bench/commit_floor.h"
#include "engine/production/bench/cycle_machine.h"
#include "odb/storage.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int32_t kSites = 10;
using Clock = std::chrono::steady_clock;

void BM_BondingCycle(benchmark::State& state)
{
    benchrun::CycleMachine m("production-bench", kSites);
    benchfloor::CommitFloor floor(m.root / "floor");
    int64_t cycles = 0, commits = 0, indexCommits = 0, loadCommits = 0;
    int64_t writeNs = 0, storeNs = 0;
    double runSeconds = 0, floorSeconds = 0, shapedSeconds = 0, cpuSeconds = 0, switches = 0;
    const int64_t lines0 = m.logLines.load();
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t beforeLoad = odb::testhooks::committedStores();
        const bool loaded = m.load();
        const int64_t c0 = odb::testhooks::committedStores();
        const int64_t i0 = odb::testhooks::committedIndexStores();
        loadCommits += c0 - beforeLoad;
        state.ResumeTiming();
        if (!loaded) {
            m.printLastLines();
            state.SkipWithError("the material was not loaded");
            break;
        }
        const auto start = Clock::now();
        const double cpu0 = benchrun::processSeconds();
        const double switches0 = benchrun::processSwitches();
        const int64_t write0 = odb::testhooks::writeNanos(), store0 = odb::testhooks::storeNanos();
        if (const char* failure = m.run()) {
            m.printLastLines();
            state.SkipWithError(failure);
            break;
        }
        runSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpuSeconds += benchrun::processSeconds() - cpu0;
        switches += benchrun::processSwitches() - switches0;
        writeNs += odb::testhooks::writeNanos() - write0;
        storeNs += odb::testhooks::storeNanos() - store0;
        state.PauseTiming();
        const int64_t made = odb::testhooks::committedStores() - c0;
        const int64_t madeIndex = odb::testhooks::committedIndexStores() - i0;
        floorSeconds += floor.seconds(made);
        shapedSeconds += floor.seconds(made - madeIndex) + floor.seconds(madeIndex, true);
        commits += made;
        indexCommits += madeIndex;
        state.ResumeTiming();
        cycles += kSites;
    }
    if (cycles == 0) return;
    if (!floor.ok()) state.SkipWithError("the bare commits failed");
    using benchmark::Counter;
    const auto perCycle = static_cast<double>(cycles);
    state.counters["seconds_per_cycle"] = Counter(perCycle, Counter::kIsRate | Counter::kInvert, Counter::kIs1000);
    state.counters["commits_per_cycle"] = static_cast<double>(commits) / perCycle;
    // Commits that wrote objects.idx too: two files, each synced.
    state.counters["index_commits_per_cycle"] = static_cast<double>(indexCommits) / perCycle;
    // The commits of the loads between runs (not timed).
    state.counters["load_commits_per_cycle"] = static_cast<double>(loadCommits) / perCycle;
    state.counters["commit_floor_ms_per_cycle"] = floorSeconds * 1e3 / perCycle;
    state.counters["commit_ratio"] = floorSeconds > 0 ? runSeconds / floorSeconds : 0.0;
    state.counters["commit_ratio_shaped"] = shapedSeconds > 0 ? runSeconds / shapedSeconds : 0.0;
    // Processor time and switches of every thread of the process during the runs.
    state.counters["cpu_seconds_per_cycle"] = cpuSeconds / perCycle;
    state.counters["switches_per_cycle"] = switches / perCycle;
    // Time in store transactions, and in whole stores (the walk and encoding too).
    state.counters["write_ms_per_cycle"] = static_cast<double>(writeNs) * 1e-6 / perCycle;
    state.counters["store_ms_per_cycle"] = static_cast<double>(storeNs) * 1e-6 / perCycle;
    state.counters["log_lines_per_cycle"] = static_cast<double>(m.logLines.load() - lines0) / perCycle;
}
BENCHMARK(BM_BondingCycle)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
