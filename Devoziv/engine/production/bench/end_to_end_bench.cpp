// Production end to end on the simulated machine in instant mode (simulated moves,
// settling and fixed delays take no time): each iteration is one substrate of application
// "A" (die "WH" from a workholder onto the positions of one single cell in a multi cell,
// "PU and Bond only") as the operator program runs it: the substrate loaded, the run
// started, and the controller's own material check, substrate alignment and bonding cycles
// until it asks for the next substrate, which ends the run with a stop. Nothing stands in
// for an operation. A second benchmark runs substrates of four bond sites (the multi cell at
// each), where what a substrate stores once per bond site shows per cycle. The output gives the time per cycle and per substrate; the time spent
// in the alignments (camera grabs and vision finds, between their start and end trace
// lines) is counted apart, and "rest_ms_per_cycle" is the cycle's time without it;
// "process_cpu_ms_per_cycle" is the processor time of all threads.
// The cells have no eye points: the substrate alignment stores the nominal places and no
// vision find runs, so the alignment time is the alignment's bookkeeping alone.
// After each substrate, as many bare synced SQLite commits as it made are timed on the same
// disk (the data root is below TMPDIR): "commit_ratio" is the substrates' time over theirs.

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_sink.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/production/bench/commit_floor.h"
#include "engine/vision/sim_cameras.h"
#include "odb/storage.h"
#include "win/instant.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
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
constexpr int32_t kLoadSubstrates = 11;  // the controller's event: the manual substrate change
constexpr size_t kKeptLines = 40;  // the log's last lines, shown when a run fails
using Clock = std::chrono::steady_clock;

// The fixture's bonder lookup, reached from here.
struct Roots : modeltest::BonderSessionTest {
    using BonderSessionTest::ensureBonder;
    void TestBody() override {}
};

bool setText(ParList& list, const char* name, const std::string& text)
{
    Parameter* p = list.getPar(name);
    if (!p) return false;
    const bool set = p->setValString(text) == 1;
    p->Forget();
    return set;
}

// The time between each alignment's start and end trace lines, on the controller's thread.
class AlignmentClock {
public:
    void line(const std::string& text)
    {
        if (text.find("STARTING ALIGNMENT SEGMENT") != std::string::npos ||
            text.find("STARTING PRE-BOND ALIGNMENT") != std::string::npos) {
            m_started = Clock::now();
            m_open = true;
        }
        if (m_open && (text.find("END OF ALIGNMENT SEGMENT") != std::string::npos ||
                       text.find("END PRE-BOND ALIGNMENT") != std::string::npos)) {
            m_open = false;
            m_nanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_started).count();
            ++m_count;
        }
    }
    int64_t nanos() const { return m_nanos; }
    int64_t count() const { return m_count; }

private:
    Clock::time_point m_started;
    bool m_open = false;
    std::atomic<int64_t> m_nanos{0}, m_count{0};
};

// The processor time of every thread of the process so far, in milliseconds (the waiting
// loop of this thread included).
double processMilliseconds()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Machine {
    explicit Machine(int32_t bondSites = 1) : bondSites(bondSites)
    {
        win::setInstantMode(true);
        root = std::filesystem::temp_directory_path() / ("end-to-end-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        session = std::make_unique<EquipmentSession>();
        bonder = Roots::ensureBonder(*session->root(), engine::mainDatabase());
        bonder->prepare();
        // The simulated world the cameras and the tool's vacuum see is built once per
        // process, as the machine is: not in the first timed cycle.
        (void)engine::vision::simulatedScene();
        bonder->setResetHeight(5.0);
        controller = dynamic_cast<AppController*>(session->root()->m_appController);
        controller->setBonder(bonder);
        if (TraceLog* align = controller->getTraceLog(engine::SEG_ALIGN)) align->m_level = 0;
        engine::setLogSink([this](const std::string& text, int32_t) {
            alignments.line(text);
            std::lock_guard guard(linesLock);
            lastLines.push_back(text);
            if (lastLines.size() > kKeptLines) lastLines.pop_front();
        });
        ready = makeRecipe();
    }
    ~Machine()
    {
        engine::setLogSink({});
        controller->setCurrentApplication("");
        controller->setBonder(nullptr);
        win::setInstantMode(false);
        session->destroy();
        session.reset();
        std::filesystem::remove_all(root);
    }

    // Die "WH" from a workholder, a single cell of kSites positions in multi cell "MC1",
    // application "A" bonding it at each of its bond sites, the head carrying the die's
    // tool. No eye points: the substrate alignment stores the nominal places.
    bool makeRecipe()
    {
        if (bonder->addNewDie("WH") != 1) return false;
        Die* die = bonder->getDieByName("WH");
        if (!die || !setText(die->getGeneralParList(), "Get Die From", "Workholder")) return false;
        if (!bonder->addNewDieCarrier("WH")) return false;
        auto* holder = dynamic_cast<WorkholderCarrier*>(bonder->getDieCarrierByName("WH"));
        if (!holder) return false;
        holder->putDieName(PtString("WH"));
        holder->getSite()->putX(100.0);
        holder->getSite()->putY(-20.0);
        holder->getSite()->putZ(0.0);

        BHead& head = *bonder->getHead();
        PUpTool& tool = *head.getPUpTool();
        tool.putToolName(die->getPickupToolName());
        head.initialize();
        if (head.wt(-1) != 1 || head.initAxes() != 1 || head.wt(-1) != 1) return false;
        (void)head.getYAxis()->travelSet(100.0);
        (void)head.getPUYAxis()->travelSet(200.0);

        if (bonder->addNewSingleCell("SC1") != 1) return false;
        SC* sc = bonder->getSingleCellByName("SC1");
        if (!sc || !setText(sc->getGeneralParList(), "Eyepoints", "Disable")) return false;
        for (int32_t i = 0; i < kSites; ++i) {
            auto* site = new SiteParameter(PtString("WH"));
            site->putX(40.0 + 6.0 * i);
            site->putY(-10.0);
            site->putZ(1.0);
            site->putEnabled(1);
            sc->m_sites.append(site);
        }
        sc->Store(3);
        sc->Forget();
        if (bonder->addNewMultiCell("MC1") != 1) return false;
        MC* mc = bonder->getMultiCellByName("MC1");
        if (!mc || !setText(mc->getGeneralParList(), "Eyepoints", "Disable")) return false;
        auto* scSite = new SiteParameter(PtString("SC1"));
        scSite->putEnabled(1);
        mc->m_sites.append(scSite);
        mc->Store(3);
        mc->Forget();

        if (bonder->addNewApplication("A") != 1) return false;
        Application* app = bonder->getApplicationByName("A");
        if (!app || !setText(app->getGeneralParList(), "Dispense Cycle", "PU and Bond only")) return false;
        if (app->addPUSite(PtString("WH")) != 1) return false;
        for (int32_t i = 0; i < bondSites; ++i)
            if (app->addBondSite(PtString("MC1")) != 1) return false;
        if (auto* pu = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0))) {
            pu->putDevType(PtString("Workholder"));
            pu->putEnabled(1);
            pu->putZ(20.0);
            pu->Forget();
        }
        for (int32_t i = 0; i < bondSites; ++i) {
            if (SiteParameter* bond = app->getBondSites().Item(i)) {
                bond->putEnabled(1);
                bond->putAlias(PtString("B" + std::to_string(i + 1)));  // the alignment tells sites apart by alias
                bond->putZ(10.0);
                bond->Forget();
            }
        }
        app->Store(3);
        app->Forget();
        return controller->setCurrentApplication("A") == 1;
    }

    // One substrate as the operator program runs it; the cycles it started, -1 when the
    // run did not end as it should.
    int32_t substrate()
    {
        drain();
        if (controller->loadSubstrate() != 1 || controller->wt(-1) != 1) return -1;
        // The operator marks the workholder's carrier loaded, then loads the tray.
        if (Application* app = controller->getCurrentApplication()) app->loadCarriers();
        if (controller->loadTray() != 1 || controller->wt(-1) != 1) return -1;
        drain();
        if (controller->executeProd() != 1) return -1;
        int32_t cycles = 0;
        bool stopped = false, asked = false;
        const auto limit = Clock::now() + std::chrono::minutes(2);
        while (!stopped && Clock::now() < limit) {
            int32_t id = 0;
            if (!nextEvent(id)) continue;
            if (id == engine::ACE_NEW_CYCLE_STARTS) ++cycles;
            if (id == kLoadSubstrates && !asked) {
                asked = true;
                controller->stopApplication();  // the operator's answer to the substrate change
            }
            stopped = id == engine::ACE_APPLICATION_STOPPED;
        }
        (void)controller->wt(-1);
        return stopped && asked ? cycles : -1;
    }
    // Sleeps until the controller queues an event (at most 100 ms) and takes it. The
    // wait takes the semaphore's count; it is given back so the take counts it again.
    // This thread is the queue's only reader.
    bool nextEvent(int32_t& id)
    {
        engine::ControllerQueue& events = controller->events();
        if (WaitForSingleObject(events.semaphore(), 100) != WAIT_OBJECT_0) return false;
        (void)ReleaseSemaphore(events.semaphore(), 1, nullptr);
        return events.tryTake(id);
    }
    void drain()
    {
        int32_t id = 0;
        while (controller->events().tryTake(id)) {
        }
    }
    void printLastLines()
    {
        std::lock_guard guard(linesLock);
        for (const std::string& line : lastLines) std::fprintf(stderr, "log: %s\n", line.c_str());
    }

    const int32_t bondSites;
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    Bonder* bonder = nullptr;
    AppController* controller = nullptr;
    bool ready = false;
    AlignmentClock alignments;
    std::mutex linesLock;
    std::deque<std::string> lastLines;
};

// Substrates of that many bond sites (the same multi cell at each).
void runSubstrates(benchmark::State& state, int32_t bondSites)
{
    Machine m(bondSites);
    if (!m.ready) {
        m.printLastLines();
        state.SkipWithError("the recipe could not be made");
        return;
    }
    benchfloor::CommitFloor floor(m.root / "floor");
    int64_t cycles = 0, substrates = 0, commits = 0, writeNs = 0, storeNs = 0;
    double total = 0, floorMs = 0;
    const int64_t align0 = m.alignments.nanos(), aligns0 = m.alignments.count();
    const double cpu0 = processMilliseconds();
    for (auto _ : state) {
        const int64_t commits0 = odb::testhooks::committedStores();
        const int64_t write0 = odb::testhooks::writeNanos(), store0 = odb::testhooks::storeNanos();
        const auto start = Clock::now();
        const int32_t n = m.substrate();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        writeNs += odb::testhooks::writeNanos() - write0;
        storeNs += odb::testhooks::storeNanos() - store0;
        if (n != kSites * bondSites) {
            m.printLastLines();
            state.SkipWithError(n < 0 ? "the run did not end with the substrate change" : "the run missed cycles");
            break;
        }
        state.PauseTiming();
        const int64_t made = odb::testhooks::committedStores() - commits0;
        floorMs += floor.seconds(made) * 1e3;
        commits += made;
        state.ResumeTiming();
        cycles += n;
        ++substrates;
    }
    if (cycles == 0) return;
    if (!floor.ok()) state.SkipWithError("the bare commits failed");
    const double align = static_cast<double>(m.alignments.nanos() - align0) / 1e6;
    const auto perCycle = static_cast<double>(cycles);
    state.counters["ms_per_cycle"] = total / perCycle;
    state.counters["ms_per_substrate"] = total / static_cast<double>(substrates);
    state.counters["alignment_ms_per_cycle"] = align / perCycle;
    state.counters["alignments_per_cycle"] = static_cast<double>(m.alignments.count() - aligns0) / perCycle;
    state.counters["rest_ms_per_cycle"] = (total - align) / perCycle;
    // All threads, the bare commits' own processor time included.
    state.counters["process_cpu_ms_per_cycle"] = (processMilliseconds() - cpu0) / perCycle;
    state.counters["commits_per_cycle"] = static_cast<double>(commits) / perCycle;
    state.counters["commit_floor_ms_per_cycle"] = floorMs / perCycle;
    state.counters["commit_ratio"] = floorMs > 0 ? total / floorMs : 0.0;
    // Time in store transactions, and in whole stores (the walk and encoding too).
    state.counters["write_ms_per_cycle"] = static_cast<double>(writeNs) * 1e-6 / perCycle;
    state.counters["store_ms_per_cycle"] = static_cast<double>(storeNs) * 1e-6 / perCycle;
}
void BM_EndToEndSubstrate(benchmark::State& state) { runSubstrates(state, 1); }
BENCHMARK(BM_EndToEndSubstrate)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Four bond sites: what a substrate stores once per bond site (its alignment and its
// marks) shows in the commits per cycle.
void BM_EndToEndSubstrateFourBondSites(benchmark::State& state) { runSubstrates(state, 4); }
BENCHMARK(BM_EndToEndSubstrateFourBondSites)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
