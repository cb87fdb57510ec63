// One eye-point alignment on the simulated machine: a cross on the machine table, taught at
// the picture's centre, moved and turned a little, aligned with one eye point under the
// down-looking camera (the head moves, the camera restores the taught lights, focus and
// settings, grabs and finds). "aligned" says the alignment really succeeded; most of its
// time is the simulated camera rendering (see vision_algo_bench's BM_FreshGrab).

#include "bench_machine.h"

#include "com/devoziv_lib.h"
#include "engine/db/vision.h"
#include "engine/vision/align_algo.h"
#include "engine/vision/vision_algo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

namespace sim = imaging::sim;
constexpr int32_t kWidth = 800, kHeight = 600;
constexpr double kX = 30.0, kY = 38.1;  // the object point: where the camera looks at first

// The cross taught with one eye point of the entry "1st Cam Align", then moved.
struct Machine : visionbench::BenchMachine {
    Machine() : BenchMachine("align_algo_bench", kX, kY)
    {
        mark = scene->add({{sim::FrameKind::Machine, kX, kY, 0.0}, sim::Fiducial{sim::FiducialShape::Cross, 2.0, 0.12}});
        startCamera(kWidth, kHeight);
        window->setSearchWindow(150, 100, 649, 499);
        window->setTeachWindow(300, 200, 499, 399);

        entry = new VisionDataEntry(PtString("1st Cam Align"));
        entry->Remember();
        entry->addConfiguration(2, PtString("1p"));
        entry->assign(engine::mainDatabase());
        ep = entry->getEyePoint(0);
        ep->setAlgorithm(1);
        dlc->StartContinuous();
        taught = VisionAlgo::teachModel(ep, dlc);
        ep->m_verticalIllumination = 60.0;
        ep->m_focus = engine::vision::layout::kDlcLowFocus;
        ep->m_gain = dlc->getControlParameter(engine::camera::kGain);
        ep->m_shutter = dlc->getControlParameter(engine::camera::kShutter);
        ep->setTaught(taught);

        // The object moved by (0.05, -0.03) mm and turned half a degree.
        scene->remove(mark);
        mark = scene->add({{sim::FrameKind::Machine, kX + 0.05, kY - 0.03, 0.5},
                           sim::Fiducial{sim::FiducialShape::Cross, 2.0, 0.12}});
    }
    ~Machine()
    {
        ep->Forget();
        entry->Forget();
    }
    VisionDataEntry* entry = nullptr;
    EP* ep = nullptr;
    uint32_t mark = 0;
    bool taught = false;
};

std::unique_ptr<Machine> g_machine;
Machine& machine()
{
    if (!g_machine) g_machine = std::make_unique<Machine>();
    return *g_machine;
}

void BM_AlignOnePoint(benchmark::State& state)
{
    Machine& m = machine();
    int64_t aligned = 0;
    double x = kX, y = kY, theta = 0.0;
    for (auto _ : state) {
        x = kX;
        y = kY;
        theta = 0.0;
        AlignAlgo algo;
        aligned += algo.align(x, y, theta, m.entry, MVT_UNDEFINED);
    }
    state.counters["alignments/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["aligned"] = benchmark::Counter(static_cast<double>(aligned) / static_cast<double>(state.iterations()));
    state.counters["dx"] = x - kX;
    state.counters["dy"] = y - kY;
    state.counters["theta"] = theta;
}
BENCHMARK(BM_AlignOnePoint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_machine.reset();
    return 0;
}
