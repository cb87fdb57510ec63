// The eye-point model teach and find on the simulated machine, on a camera-sized picture
// (the whole 1280 x 1024 sensor): a fiducial on a substrate beside pads, found with a search
// of +-15 degrees over most of the picture. The counters show the finds and teaches per
// second; "found" that the fiducial really was found. Most of a find's time is the simulated
// camera rendering its frames (BM_FreshGrab); the search itself is BM_SearchOnly.

#include "bench_machine.h"

#include "engine/db/vision.h"
#include "engine/vision/vision_algo.h"
#include "imaging/imaging.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace sim = imaging::sim;
constexpr int32_t kWidth = 1280, kHeight = 1024;  // the simulated sensor
constexpr double kX = 30.0, kY = 38.1;            // where the camera looks

// A fiducial on a substrate beside a row of pads, taught as the eye point "1st primary".
struct Machine : visionbench::BenchMachine {
    Machine() : BenchMachine("vision_algo_bench", kX, kY)
    {
        const sim::Optics optics = scene->camera(sim::CameraKind::DownLooking).optics[0];
        const auto at = [&](double dx, double dy) {
            return sim::Placement{sim::FrameKind::Machine, kX + dx * optics.pixelSizeX, kY + dy * optics.pixelSizeY, 0.0};
        };
        scene->add({at(0, 0), sim::Plate{sim::PlateShape::Rectangle, 30.0, 25.0}});
        for (int i = 0; i < 12; ++i)  // pads around the fiducial
            scene->add({at(-500 + 90 * i, 300), sim::Plate{sim::PlateShape::Rectangle, 1.0, 0.6, sim::materials::kMetal}});
        fiducial = scene->add({at(0, 0), sim::Fiducial{sim::FiducialShape::Cross, 1.6, 0.08}});

        startCamera(kWidth, kHeight);
        window->setSearchWindow(40, 40, kWidth - 41, kHeight - 41);
        window->setTeachWindow(kWidth / 2 - 60, kHeight / 2 - 60, kWidth / 2 + 59, kHeight / 2 + 59);

        ep = new EP("1st primary");
        ep->Remember();
        ep->assignTo(engine::mainDatabase());
        ep->m_fileName = PtString("bench0.mmo");
        ep->setAlgorithm(1);
        dlc->StartContinuous();
        taught = VisionAlgo::teachModel(ep, dlc);
    }
    ~Machine() { ep->Forget(); }
    EP* ep = nullptr;
    uint32_t fiducial = 0;
    bool taught = false;
};

// Made on first use, taken down before main returns (while the engine's statics live).
std::unique_ptr<Machine> g_machine;
Machine& machine()
{
    if (!g_machine) g_machine = std::make_unique<Machine>();
    return *g_machine;
}

// The fiducial moved and turned by 6.5 degrees, found within +-15 degrees.
void BM_FindModel(benchmark::State& state)
{
    Machine& m = machine();
    const sim::Optics optics = m.scene->camera(sim::CameraKind::DownLooking).optics[0];
    m.scene->remove(m.fiducial);
    m.fiducial = m.scene->add({{sim::FrameKind::Machine, kX + 140.3 * optics.pixelSizeX,
                                  kY - 77.6 * optics.pixelSizeY, -6.5},
                                 sim::Fiducial{sim::FiducialShape::Cross, 1.6, 0.08}});
    const LiveVideoWin::Rect s = m.window->searchWindowInImage();
    VisionAlgo::FindInput in;
    in.left = s.left;
    in.top = s.top;
    in.right = s.right;
    in.bottom = s.bottom;
    in.tolerance = 15.0;
    int64_t found = 0;
    m.dlc->StartContinuous();
    for (auto _ : state) {
        VisionAlgo::FindResult result;
        found += VisionAlgo::findModel(m.ep, m.dlc, in, result) ? 1 : 0;
    }
    state.counters["finds/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
    state.counters["taught"] = m.taught ? 1 : 0;
}
BENCHMARK(BM_FindModel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TeachModel(benchmark::State& state)
{
    Machine& m = machine();
    m.scene->remove(m.fiducial);
    m.fiducial = m.scene->add({{sim::FrameKind::Machine, kX, kY, 0.0}, sim::Fiducial{sim::FiducialShape::Cross, 1.6, 0.08}});
    int64_t taught = 0;
    for (auto _ : state) {
        m.dlc->StartContinuous();
        taught += VisionAlgo::teachModel(m.ep, m.dlc) ? 1 : 0;
    }
    state.counters["teaches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["taught"] = benchmark::Counter(static_cast<double>(taught) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TeachModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's search alone, on the picture findModel analyses: what the simulated
// camera's rendering and grabbing leave out of BM_FindModel.
void BM_SearchOnly(benchmark::State& state)
{
    Machine& m = machine();
    m.scene->remove(m.fiducial);
    m.fiducial = m.scene->add({{sim::FrameKind::Machine, kX, kY, -6.5}, sim::Fiducial{sim::FiducialShape::Cross, 1.6, 0.08}});
    m.dlc->StartContinuous();
    m.dlc->grabSingle();
    const MId image = m.dlc->getMilId(BasicCamera::MIL_PROCESSED);
    const MId model = MpatRestore(M_DEFAULT_HOST, m.ep->getFileName().str().c_str(), nullptr);
    MId result = M_NULL;
    MpatAllocResult(M_DEFAULT_HOST, M_DEFAULT, &result);
    MpatSetAngle(model, M_SEARCH_ANGLE_ACCURACY, 1.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_NEG, 15.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, 15.0);
    for (auto _ : state)
        MpatFindModel(image, model, result);
    double score = 0.0, angle = 0.0;
    MpatGetResult(result, M_SCORE, &score);
    MpatGetResult(result, M_ANGLE, &angle);
    state.counters["score"] = score;
    state.counters["angle"] = angle;
    MpatFree(result);
    MpatFree(model);
}
BENCHMARK(BM_SearchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulated camera's part of a find: a fresh frame of the scene and the single grab.
void BM_FreshGrab(benchmark::State& state)
{
    Machine& m = machine();
    for (auto _ : state) {
        m.dlc->StartContinuous();
        m.dlc->grabSingle();
    }
    state.counters["grabs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreshGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_machine.reset();
    return 0;
}
