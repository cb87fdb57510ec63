// A long production run: 10,000 bonding cycles of application "A" (die "WH" from a
// workholder onto the ten positions of one single cell, "PU and Bond only") on the
// simulated machine in instant mode, one substrate after another, each loaded through the
// controller's load commands. The cost of a cycle and the process's memory must not grow
// with the run. The output gives, over windows of 1,000 cycles, the time of the first and
// the last window (the runs alone, loads not counted) and their ratio, the growth of the
// heap and of resident memory per window after the first (also as the last line on
// standard error), and the growth of the database files per window. Each window is also
// printed on its own line (standard error).

#include "engine/production/bench/cycle_machine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int32_t kSites = 10;
constexpr int64_t kCycles = 10000;  // LONG_RUN_CYCLES shortens a profiling run (whole windows)
constexpr int64_t kWindow = 1000;
using Clock = std::chrono::steady_clock;

// The bytes of the database files below root (images, index, journals).
double databaseBytes(const std::filesystem::path& root)
{
    std::error_code ec;
    double bytes = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && name.rfind("objects.", 0) == 0) bytes += static_cast<double>(it->file_size(ec));
    }
    return bytes;
}

struct Window {
    double seconds = 0;  // the runs of the window
    double cpuSeconds = 0;
    double residentBytes = 0;  // at the window's end
    double databaseBytes = 0;  // at the window's end
    double heapBytes = 0;      // allocated and not freed, at the window's end
};

double heapBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_LongRun(benchmark::State& state)
{
    int64_t total = kCycles;
    if (const char* text = std::getenv("LONG_RUN_CYCLES")) {
        const long long asked = std::atoll(text);
        if (asked >= 2 * kWindow) total = asked / kWindow * kWindow;
    }
    benchrun::CycleMachine m("long-run-bench", kSites);
    std::vector<Window> windows;
    for (auto _ : state) {
        Window current;
        int64_t cycles = 0;
        while (cycles < total) {
            if (!m.load()) {
                m.printLastLines();
                state.SkipWithError("the material was not loaded");
                return;
            }
            const auto start = Clock::now();
            const double cpu0 = benchrun::processSeconds();
            if (const char* failure = m.run()) {
                m.printLastLines();
                state.SkipWithError(failure);
                return;
            }
            current.seconds += std::chrono::duration<double>(Clock::now() - start).count();
            current.cpuSeconds += benchrun::processSeconds() - cpu0;
            cycles += kSites;
            if (cycles % kWindow == 0) {
                current.residentBytes = benchrun::residentBytes();
                current.databaseBytes = databaseBytes(m.root);
                current.heapBytes = heapBytes();
                std::fprintf(stderr, "cycles %6lld: %.3f s (cpu %.3f s), resident %.2f MB, heap %.2f MB, database %.2f MB\n",
                             static_cast<long long>(cycles), current.seconds, current.cpuSeconds,
                             current.residentBytes / 1e6, current.heapBytes / 1e6, current.databaseBytes / 1e6);
                windows.push_back(current);
                current = Window{};
            }
        }
    }
    if (windows.size() < 2) return;
    const Window& first = windows.front();
    const Window& last = windows.back();
    const auto later = static_cast<double>(windows.size() - 1);
    double worstGrowth = 0;
    for (size_t i = 1; i < windows.size(); ++i)
        worstGrowth = std::max(worstGrowth, windows[i].residentBytes - windows[i - 1].residentBytes);
    state.counters["first_1000_s"] = first.seconds;
    state.counters["last_1000_s"] = last.seconds;
    state.counters["last_over_first"] = last.seconds / first.seconds;
    state.counters["first_1000_cpu_s"] = first.cpuSeconds;
    state.counters["last_1000_cpu_s"] = last.cpuSeconds;
    // Growth per 1,000 cycles after the first 1,000, on average and in the worst window.
    state.counters["resident_mb_per_1000"] = (last.residentBytes - first.residentBytes) / 1e6 / later;
    state.counters["worst_resident_mb_per_1000"] = worstGrowth / 1e6;
    state.counters["heap_mb_per_1000"] = (last.heapBytes - first.heapBytes) / 1e6 / later;
    state.counters["database_mb_per_1000"] = (last.databaseBytes - first.databaseBytes) / 1e6 / later;
    state.counters["resident_mb"] = last.residentBytes / 1e6;
    std::fprintf(stderr, "growth per 1000 cycles after the first 1000: heap %.4f MB, resident %.4f MB\n",
                 state.counters["heap_mb_per_1000"].value, state.counters["resident_mb_per_1000"].value);
}
BENCHMARK(BM_LongRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
