// The software's own time per bonding cycle: production runs of application "A" (die "WH"
// from a workholder onto the positions of one single cell, "PU and Bond only") on the
// simulated machine in instant mode, where simulated moves, settling and fixed delays
// take no time. Each run gets its tray and substrate through the controller's load
// commands (not timed) and aligns the substrate at the cells' nominal places. The output
// gives the time, the store commits (and those that wrote both database files) and the
// log lines per cycle.

#include "engine/db/app_controller.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/log_sink.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/vision/sim_cameras.h"
#include "engine/production/tests/run_recipe.h"
#include "odb/storage.h"
#include "win/instant.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int32_t kSites = 10;
constexpr size_t kKeptLines = 30;  // the log's last lines, shown when a run fails

// The fixture's bonder lookup, reached from here.
struct Roots : modeltest::BonderSessionTest {
    using BonderSessionTest::ensureBonder;
    void TestBody() override {}
};

struct Machine {
    Machine()
    {
        win::setInstantMode(true);
        root = std::filesystem::temp_directory_path() / ("production-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        session = std::make_unique<EquipmentSession>();
        bonder = Roots::ensureBonder(*session->root(), engine::mainDatabase());
        bonder->prepare();
        // The simulated world the cameras and the tool's vacuum see is built once per
        // process, as the machine is: not in the first timed cycle.
        (void)engine::vision::simulatedScene();
        engine::equipmentRoot()->putVisionEnabled(0);
        bonder->setResetHeight(5.0);
        controller = dynamic_cast<AppController*>(session->root()->m_appController);
        controller->setBonder(bonder);
        (void)engine::test::workholderApplication(*bonder, *controller, kSites, "PU and Bond only");
        engine::setLogSink([this](const std::string& text, int32_t) {
            ++logLines;
            std::lock_guard guard(linesLock);
            lastLines.push_back(text);
            if (lastLines.size() > kKeptLines) lastLines.pop_front();
        });
    }
    ~Machine()
    {
        engine::setLogSink({});
        controller->setCurrentApplication("");
        controller->setBonder(nullptr);
        win::setInstantMode(false);
        session.reset();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    Bonder* bonder = nullptr;
    AppController* controller = nullptr;
    std::atomic<int64_t> logLines{0};
    std::mutex linesLock;
    std::deque<std::string> lastLines;

    void printLastLines()
    {
        std::lock_guard guard(linesLock);
        for (const std::string& line : lastLines) std::fprintf(stderr, "log: %s\n", line.c_str());
    }
};

// The processor time of every thread of the process so far, in seconds.
double processSeconds()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The context switches of every thread of the process so far: each one a thread that went
// to sleep (a wait, a hand-off) or was put aside.
double processSwitches()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

void BM_BondingCycle(benchmark::State& state)
{
    Machine m;
    int64_t cycles = 0;
    const int64_t commits0 = odb::testhooks::committedStores();
    const int64_t indexCommits0 = odb::testhooks::committedIndexStores();
    const int64_t lines0 = m.logLines.load();
    const double cpu0 = processSeconds();
    const double switches0 = processSwitches();
    for (auto _ : state) {
        state.PauseTiming();
        const bool loaded = engine::test::loadThrough(*m.controller, &AppController::loadTray) &&
                            engine::test::loadThrough(*m.controller, &AppController::loadSubstrate);
        state.ResumeTiming();
        if (!loaded) {
            m.printLastLines();
            state.SkipWithError("the material was not loaded");
            break;
        }
        if (!m.controller->buildCycleSequenceWhenIdle() || !m.controller->executeProd()) {
            m.printLastLines();
            state.SkipWithError("the run was refused");
            break;
        }
        (void)m.controller->wt(-1);
        if (!m.controller->bondingCycles().empty()) {
            m.printLastLines();
            state.SkipWithError("the run did not bond every position");
            break;
        }
        cycles += kSites;
    }
    if (cycles == 0) return;
    using benchmark::Counter;
    state.counters["seconds_per_cycle"] = Counter(static_cast<double>(cycles), Counter::kIsRate | Counter::kInvert,
                                             Counter::kIs1000);
    state.counters["commits_per_cycle"] =
        static_cast<double>(odb::testhooks::committedStores() - commits0) / static_cast<double>(cycles);
    // Commits that wrote objects.idx too: two files, each synced.
    state.counters["index_commits_per_cycle"] =
        static_cast<double>(odb::testhooks::committedIndexStores() - indexCommits0) / static_cast<double>(cycles);
    state.counters["cpu_seconds_per_cycle"] = (processSeconds() - cpu0) / static_cast<double>(cycles);
    state.counters["switches_per_cycle"] = (processSwitches() - switches0) / static_cast<double>(cycles);
    state.counters["log_lines_per_cycle"] = static_cast<double>(m.logLines.load() - lines0) / static_cast<double>(cycles);
}
BENCHMARK(BM_BondingCycle)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
