// One pick and one bond of a waffle die on the simulated machine, with the process time
// scale at its fastest: what the head's steps cost in software per bonding cycle (motion,
// settling, pickup and bond times shrink to almost nothing).

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_sink.h"
#include "win/timescale.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr double kSurface = 20.0;
// The fastest scale at which the steps' own waits (100 s for an axis) still outlast a loaded
// machine's scheduling delays.
constexpr double kScale = 1e-3;

struct Machine {
    Machine()
    {
        win::setTimeScale(kScale);
        root = std::filesystem::temp_directory_path() / ("head-step-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        session = std::make_unique<EquipmentSession>();
        Equipment* equipment = session->root();
        bonder = dynamic_cast<Bonder*>(equipment->m_bonder);
        if (!bonder) {
            bonder = new Bonder;
            bonder->Remember();
            bonder->Assign(engine::mainDatabase());
            equipment->m_bonder = bonder;
        }
        head = bonder->getHead();
        if (!head) return;
        head->Remember();
        bonder->setResetHeight(5.0);
        head->getYAxis()->travelSet(100.0);
        head->getWHYAxis()->travelSet(200.0);
        head->initAxes();
        head->wt(-1);
        bonder->addNewDie("Bench Die");
        die = bonder->getDieByName("Bench Die");
        if (Parameter* p = die ? die->getGeneralParList().getPar("Get Die From") : nullptr) {
            p->setValString("Waffle");
            p->Forget();
        }
        bonder->addNewDieCarrier("Bench Die");
    }
    ~Machine()
    {
        win::setTimeScale(1.0);  // the stop protocol's waits at their own length
        if (head) head->Forget();
        session.reset();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    Bonder* bonder = nullptr;
    BHead* head = nullptr;
    Die* die = nullptr;
};

// The first step failure the log shows, for the label of a failed run.
std::mutex g_lock;
std::string g_firstFailure;

void PickAndBond(benchmark::State& state)
{
    engine::setLogSink([](const std::string& text, int32_t level) {
        std::lock_guard guard(g_lock);
        if (level >= 4 && g_firstFailure.empty() && text.find("ERROR 2 ") == std::string::npos) g_firstFailure = text;
    });
    static Machine machine;
    if (!machine.head || !machine.die) {
        state.SkipWithError("no head or die on the simulated machine");
        return;
    }
    BHead& h = *machine.head;
    int failed = 0;
    auto report = [&](const char* step, int ok) {
        if (!ok && failed == 0) {
            std::lock_guard guard(g_lock);
            state.SetLabel(std::string(step) + ": " + g_firstFailure);
        }
        failed += !ok;
    };
    for (auto _ : state) {
        report("pick", h.pick(100.0, 0.0, kSurface, 0.0, machine.die, 0, BHead::FROM_CARRIER) && h.wt(-1));
        report("bond", h.bond(120.0, -10.0, kSurface, 0.0, machine.die, 0, 0.0, BHead::ON_SITE) && h.wt(-1));
    }
    state.counters["failed"] = failed;
    engine::setLogSink({});
}
BENCHMARK(PickAndBond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
