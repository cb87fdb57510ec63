// Render time of the simulated camera scene on a full 1280 x 1024 sensor: the cameras grab
// continuously, so a frame has to cost a few milliseconds at most.

#include "imaging/sim_scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace imaging::sim;

// A wafer of 5 mm dice with marks and a few ink dots, a substrate with fiducials and
// bumped dice, and a bumped die on the tool.
std::shared_ptr<Scene> benchScene() {
  auto scene = std::make_shared<Scene>(3);
  scene->add({{FrameKind::WaferTable, 0.0, 0.0, 0.0}, Plate{PlateShape::Disc, 100.0, 100.0, materials::kWaferTape}});
  for (int j = -10; j <= 10; ++j)
    for (int i = -10; i <= 10; ++i) {
      if (std::hypot(5.0 * i, 5.0 * j) > 45.0)
        continue;
      scene->add({{FrameKind::WaferTable, 5.0 * i, 5.0 * j, 0.0}, DieRect{4.8, 4.8}});
      if ((i + 2 * j) % 7 == 0)
        scene->add({{FrameKind::WaferTable, 5.0 * i, 5.0 * j, 0.0}, InkDot{0.8}});
    }
  scene->add({{FrameKind::WorkHolder, 200.0, 40.0, 0.0}, Plate{PlateShape::Rectangle, 60.0, 40.0}});
  for (int i = 0; i < 4; ++i) {
    scene->add({{FrameKind::WorkHolder, 185.0 + 10.0 * i, 40.0, 0.0}, DieRect{4.0, 4.0}});
    scene->add({{FrameKind::WorkHolder, 185.0 + 10.0 * i, 40.0, 0.0}, BumpArray{10, 10, 0.35, 0.35, 0.15}});
  }
  scene->add({{FrameKind::Head, 0.0, 0.0, 0.0}, DieRect{3.0, 3.0}});
  scene->add({{FrameKind::Head, 0.0, 0.0, 0.0}, BumpArray{20, 20, 0.12, 0.12, 0.06}});
  return scene;
}

imaging::FrameRequest fullSensor() {
  imaging::FrameRequest r;
  r.sensorWidth = r.width = 1280;
  r.sensorHeight = r.height = 1024;
  return r;
}

void renderLoop(benchmark::State& loop, CameraKind camera, MachineState state) {
  auto scene = benchScene();
  const imaging::FrameRequest request = fullSensor();
  cv::Mat out;
  for (auto _ : loop) {
    state.waferX += 1e-6;  // a new pose every frame
    if (!scene->renderAt(camera, request, state, out))
      loop.SkipWithError("render refused");
    benchmark::DoNotOptimize(out.data);
  }
  loop.SetItemsProcessed(loop.iterations());
}

MachineState waferUnderCamera(int32_t magnification, double focusError) {
  MachineState s;
  s.headX = 2.5;
  s.headY = 2.5;
  s.magnification = magnification;
  s.focus = (magnification ? 100.0 : 100.0) + focusError;
  s.downLight = {0.6, 0.4};
  return s;
}

void BM_DownLookingHighMagnificationInFocus(benchmark::State& loop) {
  renderLoop(loop, CameraKind::DownLooking, waferUnderCamera(1, 0.0));
}
BENCHMARK(BM_DownLookingHighMagnificationInFocus)->Unit(benchmark::kMillisecond);

void BM_DownLookingLowMagnificationInFocus(benchmark::State& loop) {
  renderLoop(loop, CameraKind::DownLooking, waferUnderCamera(0, 0.0));
}
BENCHMARK(BM_DownLookingLowMagnificationInFocus)->Unit(benchmark::kMillisecond);

void BM_DownLookingSlightlyOutOfFocus(benchmark::State& loop) {
  renderLoop(loop, CameraKind::DownLooking, waferUnderCamera(1, 0.3));  // sigma 1.8 pixels
}
BENCHMARK(BM_DownLookingSlightlyOutOfFocus)->Unit(benchmark::kMillisecond);

void BM_DownLookingFarOutOfFocus(benchmark::State& loop) {
  renderLoop(loop, CameraKind::DownLooking, waferUnderCamera(0, 10.0));  // sigma 15 pixels
}
BENCHMARK(BM_DownLookingFarOutOfFocus)->Unit(benchmark::kMillisecond);

void BM_UpLookingBumpedDie(benchmark::State& loop) {
  MachineState s;
  s.headZ = 50.0;
  s.upLight = {0.3, 0.7};
  renderLoop(loop, CameraKind::UpLooking, s);
}
BENCHMARK(BM_UpLookingBumpedDie)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
