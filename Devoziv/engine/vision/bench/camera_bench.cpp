// The camera's per-frame work: the hook's one copy of a filled grab buffer into the display
// image, and one single grab for image analysis (stop, grab, contrast map), on a
// camera-sized frame. Frames per second are in the counters.

#include "engine/db/camera.h"
#include "engine/vision/camera_imaging.h"
#include "imaging/imaging.h"
#include "imaging/video_surface.h"
#include "win/timescale.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int32_t kWidth = 1280, kHeight = 1024;  // the simulated sensor

struct Camera {
    Camera()
    {
        win::setTimeScale(1e-3);  // the digitizer's frame period takes (almost) no time
        surface = imaging::registerVideoSurface(kWidth, kHeight);
        dlc = std::make_unique<DLC>();
        dlc->setDeviceNumber(0);
        dlc->connect(surface);
    }
    ~Camera()
    {
        dlc.reset();
        imaging::unregisterVideoSurface(surface);
    }
    int32_t surface = 0;
    std::unique_ptr<DLC> dlc;
};

Camera& camera()
{
    static Camera c;
    return c;
}

// What the hook does per frame: the filled buffer into the display image.
void BM_FrameHookCopy(benchmark::State& state)
{
    Camera& c = camera();
    MId filled = M_NULL;
    MbufAlloc2d(c.dlc->getMilId(BasicCamera::MIL_SYSTEM), kWidth, kHeight, 8 + M_UNSIGNED, M_IMAGE + M_GRAB, &filled);
    MbufClear(filled, 128);
    const MId display = engine::camera::displayImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(MbufCopy(filled, display));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    MbufFree(filled);
}
BENCHMARK(BM_FrameHookCopy)->Unit(benchmark::kMicrosecond);

void BM_GrabSingle(benchmark::State& state)
{
    Camera& c = camera();
    for (auto _ : state)
        c.dlc->grabSingle();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GrabSingle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
