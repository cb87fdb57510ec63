// Cost of a normalized-correlation find with a +-10 degree angle search on a camera-sized
// picture (1280 x 1024), beside OpenCV's bare matchTemplate (one angle, no pyramid) on the
// same picture.

#include "imaging/imaging.h"
#include "imaging/test_hooks.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
const cv::Rect kWindow(300, 250, 128, 128);  // the model, centred on the fiducial

// A die-like scene: smooth texture, pads and a cross-shaped fiducial with a corner mark.
// Drawn with OpenCV's antialiased polygons, which place edges to about a quarter of a
// pixel only: the counters show what was found, the tests check how exactly.
cv::Mat scene(cv::Point2d fiducial, double angle) {
  cv::Mat noise(kHeight / 8, kWidth / 8, CV_8U);
  cv::RNG(1).fill(noise, cv::RNG::UNIFORM, 60, 120);
  cv::Mat picture;
  cv::resize(noise, picture, {kWidth, kHeight}, 0, 0, cv::INTER_CUBIC);
  for (int i = 0; i < 40; ++i) {
    const cv::Point c(100 + (i % 8) * 140, 600 + (i / 8) * 80);
    cv::rectangle(picture, c, c + cv::Point(60, 30), cv::Scalar(190), cv::FILLED);
  }
  const double a = angle * CV_PI / 180.0;
  auto at = [&](double x, double y) {
    return cv::Point(static_cast<int>(std::lround((fiducial.x + std::cos(a) * x + std::sin(a) * y) * 16)),
                     static_cast<int>(std::lround((fiducial.y - std::sin(a) * x + std::cos(a) * y) * 16)));
  };
  auto shape = [&](std::vector<cv::Point2d> corners) {
    std::vector<cv::Point> p;
    for (const auto& c : corners) p.push_back(at(c.x, c.y));
    cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{p}, cv::Scalar(230), cv::LINE_AA, 4);
  };
  shape({{-45, -6}, {45, -6}, {45, 6}, {-45, 6}});
  shape({{-6, -35}, {6, -35}, {6, 50}, {-6, 50}});
  shape({{18, -30}, {34, -30}, {34, -14}, {18, -14}});
  return picture;
}

struct Setup {
  Setup() {
    imaging::hooks::resetLibrary();
    MappAlloc(M_SERVER_DEFAULT, M_DEFAULT, &app);
    MappControl(M_ERROR, M_PRINT_DISABLE);
    reference = scene({363.5, 313.5}, 0.0);
    target = scene({803.25, 457.75}, 6.5);
    const MId taught = put(reference);
    MpatAllocModel(M_DEFAULT_HOST, taught, kWindow.x, kWindow.y, kWindow.width, kWindow.height,
                   M_NORMALIZED + M_CIRCULAR_OVERSCAN, &model);
    MpatSetSpeed(model, M_HIGH);
    MpatSetAccuracy(model, M_HIGH);
    MpatSetAngle(model, M_SEARCH_ANGLE_MODE, M_ENABLE);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_NEG, 10.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, 10.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_ACCURACY, 1.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_TOLERANCE, 0.1);
    MpatSetAngle(model, M_SEARCH_ANGLE_INTERPOLATION_MODE, M_BILINEAR);
    MpatPreprocModel(taught, model, M_DEFAULT);
    image = put(target);
    MpatAllocResult(M_DEFAULT_HOST, 1, &result);
    // Model files live under the data root: a fresh one for the run.
    std::string root = (std::filesystem::temp_directory_path() / "find_bench_XXXXXX").string();
    if (mkdtemp(root.data())) {
      this->root = root;
      setenv("QUIVRA_ROOT", root.c_str(), 1);
    }
    file = "find_bench_model.mmo";
    MpatSave(file.c_str(), model);
  }
  ~Setup() {
    imaging::hooks::resetLibrary();
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  static MId put(const cv::Mat& p) {
    MId id = 0;
    MbufAlloc2d(M_DEFAULT_HOST, p.cols, p.rows, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &id);
    MbufPut(id, p.data);
    return id;
  }
  MId app = 0, model = 0, image = 0, result = 0;
  cv::Mat reference, target;
  std::string root;
  std::string file;
};

void report(benchmark::State& state, MId result) {
  double x = 0, y = 0, angle = 0, score = 0;
  MpatGetResult(result, M_POSITION_X, &x);
  MpatGetResult(result, M_POSITION_Y, &y);
  MpatGetResult(result, M_ANGLE, &angle);
  MpatGetResult(result, M_SCORE, &score);
  state.counters["found_x"] = x;
  state.counters["found_y"] = y;
  state.counters["angle"] = angle;
  state.counters["score"] = score;
}

// The find with its model's search data made (the model in use across finds).
void BM_FindAngleSearch10(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    MpatFindModel(s.image, s.model, s.result);
  }
  report(state, s.result);
}
BENCHMARK(BM_FindAngleSearch10)->Unit(benchmark::kMillisecond);

// The eye-point find as the vision code makes it: restore the model file, find, free.
void BM_RestoreAndFindAngleSearch10(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    MId model = 0;
    MpatRestore(M_DEFAULT_HOST, s.file.c_str(), &model);
    MpatFindModel(s.image, model, s.result);
    MpatFree(model);
  }
  report(state, s.result);
}
BENCHMARK(BM_RestoreAndFindAngleSearch10)->Unit(benchmark::kMillisecond);

// The yardstick: one normalized correlation of the model window over the whole picture.
void BM_BareMatchTemplate(benchmark::State& state) {
  Setup s;
  const cv::Mat window = s.reference(kWindow).clone();
  cv::Mat scores;
  cv::Point best;
  double top = 0.0;
  for (auto _ : state) {
    cv::matchTemplate(s.target, window, scores, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(scores, nullptr, &top, nullptr, &best);
    benchmark::DoNotOptimize(best);
  }
  state.counters["score"] = 100.0 * top * top;
}
BENCHMARK(BM_BareMatchTemplate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
