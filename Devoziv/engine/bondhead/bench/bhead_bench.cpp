// What the bond head adds to a move: moveToPoint to the current position, posted and
// waited for, against a bare post-and-wait on the machine-object base's worker. Motion
// takes no time here (the target is where the axes are, and the process time scale shrinks
// the simulated axes' steps), so the difference is the head's own cost per command.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/axis.h"
#include "win/timescale.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A machine object whose only command does nothing.
class Bare : public sysObj {
public:
    Bare() { startWorker(); }
    ~Bare() override { stopWorker(); }
    int post() { return postCommand(1, "Bare::post", "busy"); }

private:
    int32_t quitCode() const override { return 0; }
    CommandOutcome runCommand(int32_t code) override { return code == 1 ? ran("RUN", 1) : unknownCommand(); }
};

struct Machine {
    Machine()
    {
        win::setTimeScale(1e-4);  // motion and settling take (almost) no time
        root = std::filesystem::temp_directory_path() / ("bhead-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        setenv("QUIVRA_ROOT", root.c_str(), 1);
        setenv("COMRT_REGISTRY", (root / "registry.txt").c_str(), 1);
        session = std::make_unique<EquipmentSession>();
        head = new BHead;
        head->Remember();
        head->Assign(engine::mainDatabase());
        head->initialize();
        head->initAxes();
        head->wt(-1);
    }
    ~Machine()
    {
        win::setTimeScale(1.0);  // the stop protocol's waits at their own length
        head->Forget();
        session.reset();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    std::unique_ptr<EquipmentSession> session;
    BHead* head = nullptr;
};

void BareCommand(benchmark::State& state)
{
    Bare bare;
    for (auto _ : state) {
        bare.post();
        bare.wt(-1);
    }
}
BENCHMARK(BareCommand);

void MoveToCurrentPoint(benchmark::State& state)
{
    static Machine machine;
    BHead& h = *machine.head;
    const double x = h.getXAxis()->curPosGet();
    const double y = h.getYAxis()->curPosGet();
    const double t = h.getTAxis()->curPosGet();
    const double z = h.getZAxis()->curPosGet();
    for (auto _ : state) {
        h.moveToPoint(x, y, t, z, 0, 0, 1);
        h.wt(-1);
    }
    if (!h.isOk()) state.SkipWithError("the move failed");
}
BENCHMARK(MoveToCurrentPoint);

}  // namespace

BENCHMARK_MAIN();
