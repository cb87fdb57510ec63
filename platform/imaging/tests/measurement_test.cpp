// Stripe and edge measurement, and the focus search over a blur sweep.

#include "imaging_fixture.h"

#include "imaging/camera_description.h"
#include "imaging/frame_source.h"

#include <atomic>
#include <mutex>

namespace imaging::testing {
namespace {

class ImagingAcceptanceMeasurement : public ImagingTest {
 protected:
  struct Stripe {
    bool valid = false;
    double width = 0.0;
    cv::Point2d first, second;
  };
  Stripe measure(MId image, cv::Rect2d box, MInt orientation, MInt type = M_STRIPE) {
    MId marker = 0;
    MmeasAllocMarker(M_DEFAULT_HOST, type, M_DEFAULT, &marker);
    MmeasSetMarker(marker, M_BOX_ORIGIN, box.x, box.y);
    MmeasSetMarker(marker, M_BOX_SIZE, box.width, box.height);
    MmeasSetMarker(marker, M_ORIENTATION, static_cast<double>(orientation), M_NULL);
    MmeasFindMarker(M_DEFAULT, image, marker, M_DEFAULT);
    Stripe s;
    double valid = 0.0;
    MmeasGetResult(marker, M_VALID_FLAG, &valid, nullptr);
    s.valid = valid == 1.0;
    MmeasGetResult(marker, M_STRIPE_WIDTH, &s.width, nullptr);
    MmeasGetResult(marker, M_POSITION + M_EDGE_FIRST, &s.first.x, &s.first.y);
    MmeasGetResult(marker, M_POSITION + M_EDGE_SECOND, &s.second.x, &s.second.y);
    if (type == M_EDGE) MmeasGetResult(marker, M_POSITION, &s.first.x, &s.first.y);
    MmeasFree(marker);
    return s;
  }
};

TEST_F(ImagingAcceptanceMeasurement, AStripeFiftyPixelsWideMeasuresFifty) {
  // Catches edges placed on whole pixels, widths off by one, and the two orientations
  // swapped.
  struct Row {
    const char* name;
    bool vertical;       // a vertical bar, measured across with M_VERTICAL
    double from;         // the bar's first edge (x or y)
    uint8_t bar, paper;
    bool smoothed;
  };
  const Row rows[] = {
      {"dark vertical bar", true, 100.0, 30, 220, false},
      {"bright vertical bar at a fraction", true, 73.3, 230, 20, false},
      {"dark horizontal bar at a fraction", false, 61.75, 10, 200, false},
      {"smoothed bright horizontal bar", false, 90.4, 240, 60, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double to = row.from + 50.0;
    const cv::Mat p = picture({240, 200}, row.paper, [&](cv::Mat& c) {
      if (row.vertical) {
        polygon(c, {{row.from, -1}, {to, -1}, {to, 201}, {row.from, 201}}, row.bar);
      } else {
        polygon(c, {{-1, row.from}, {241, row.from}, {241, to}, {-1, to}}, row.bar);
      }
    });
    const MId image = put(p);
    if (row.smoothed) MimConvolve(image, image, M_SMOOTH);
    // A band across the bar, as the calibration places its markers.
    const Stripe s = row.vertical ? measure(image, {20, 80, 200, 24}, M_VERTICAL)
                                  : measure(image, {100, 20, 24, 170}, M_HORIZONTAL);
    ASSERT_TRUE(s.valid);
    EXPECT_NEAR(s.width, 50.0, 0.5);
    // Edges in picture coordinates (pixel centres at whole numbers).
    const double along1 = row.vertical ? s.first.x : s.first.y;
    const double along2 = row.vertical ? s.second.x : s.second.y;
    EXPECT_NEAR(along1, row.from, 0.15);
    EXPECT_NEAR(along2, to, 0.15);
    const double across = row.vertical ? s.first.y : s.first.x;
    EXPECT_DOUBLE_EQ(across, row.vertical ? 80 + 11.5 : 100 + 11.5);  // the box centre
  }
}

TEST_F(ImagingAcceptanceMeasurement, AnEdgeMarkerFindsTheStrongestEdgeAndABoxOffThePictureFindsNothing) {
  // Catches a marker that reports stale results after a failed find.
  const cv::Mat p = picture({120, 100}, 40, [](cv::Mat& c) { polygon(c, {{60.2, -1}, {121, -1}, {121, 101}, {60.2, 101}}, 200); });
  const MId image = put(p);
  const Stripe edge = measure(image, {10, 10, 100, 20}, M_VERTICAL, M_EDGE);
  ASSERT_TRUE(edge.valid);
  EXPECT_NEAR(edge.first.x, 60.2, 0.15);
  const Stripe none = measure(image, {500, 500, 20, 20}, M_VERTICAL);
  EXPECT_FALSE(none.valid);
  EXPECT_EQ(none.width, 0.0);
  const Stripe flat = measure(image, {5, 10, 40, 20}, M_VERTICAL);
  EXPECT_FALSE(flat.valid);
}

// A textured scene whose blur grows with the distance of the lens from its best place.
class BlurSweep : public FrameSource {
 public:
  explicit BlurSweep(double best) : m_best(best) {
    m_texture = cv::Mat(120, 160, CV_8U);
    cv::RNG(8).fill(m_texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m_texture, m_texture, {0, 0}, 1.0);
  }
  bool render(const FrameRequest& request, cv::Mat& out) override {
    const double sigma = 0.3 + 1.5 * std::fabs(lens.load() - m_best);
    cv::GaussianBlur(m_texture, out, {0, 0}, sigma);
    out = out(cv::Rect(0, 0, request.width, request.height)).clone();
    return true;
  }
  std::atomic<double> lens{0.0};  // millimetres

 private:
  double m_best;
  cv::Mat m_texture;
};

// The lens-move hook, as the autofocus gives it: positions are steps of a pass.
struct FocusRun {
  BlurSweep* scene = nullptr;
  double step = 1.0;
  std::vector<std::pair<MInt, MInt>> calls;  // hook type, position
};

MInt moveLens(MInt type, MInt position, void* user) {
  auto* run = static_cast<FocusRun*>(user);
  run->calls.push_back({type, position});
  if (type == M_FOCUS_MOVE || type == M_FOCUS_BEST) run->scene->lens = position * run->step;
  return 0;
}

TEST_F(ImagingAcceptanceMeasurement, TwoPassFocusSearchOverABlurSweepEndsAtTheSharpestPosition) {
  // Catches a search that ends where it started, leaves the lens at the last position it
  // tried, or moves outside the range it was given.
  CameraDescription camera;
  camera.defaultFormat = {"M_DEFAULT", 160, 120};
  setCameraDescription(6, camera);
  auto scene = std::make_shared<BlurSweep>(8.3);
  setFrameSource(6, scene);
  MId system = 0;
  MId digitizer = 0;
  MsysAlloc(M_SYSTEM_DEFAULT, 0, 0, &system);
  MdigAlloc(system, 6, M_FORMAT_DEFAULT, M_DEFAULT, &digitizer);
  MId work = 0;
  MbufAlloc2d(system, 160, 120, 8 + M_UNSIGNED, M_IMAGE + M_GRAB + M_PROC, &work);

  // The autofocus's two passes over a 20 mm axis standing at 7.3 mm.
  scene->lens = 7.3;
  FocusRun coarse{scene.get(), 2.0, {}};
  MInt found = -1;
  ASSERT_EQ(MdigFocus(digitizer, work, M_DEFAULT, moveLens, &coarse, 0, static_cast<MInt>(7.3 / 2.0),
                      static_cast<MInt>(20.0 / 2.0), M_DEFAULT, M_FOCUS_GLOBAL, &found), 1);
  EXPECT_EQ(found, 4);  // 8 mm
  FocusRun fine{scene.get(), 0.1, {}};
  const MInt start = static_cast<MInt>(scene->lens.load() / 0.1 + 1e-9);
  ASSERT_EQ(MdigFocus(digitizer, work, M_DEFAULT, moveLens, &fine, 0, start, static_cast<MInt>(20.0 / 0.1), M_DEFAULT,
                      M_FOCUS_LOCAL, &found), 1);
  EXPECT_EQ(found, 83);
  EXPECT_NEAR(scene->lens.load(), 8.3, 1e-9);

  for (const FocusRun* run : {&coarse, &fine}) {
    ASSERT_FALSE(run->calls.empty());
    EXPECT_EQ(run->calls.back().first, M_FOCUS_BEST);
    for (const auto& [type, position] : run->calls) {
      EXPECT_TRUE(type == M_FOCUS_MOVE || type == M_FOCUS_BEST);
      EXPECT_GE(position, 0);
      EXPECT_LE(position * run->step, 20.0 + 1e-9);
    }
  }
  // The coarse pass searches 0..10 (every position), the fine one only near its start.
  EXPECT_EQ(coarse.calls.size(), 11u + 1u);
  EXPECT_LT(fine.calls.size(), 30u);
  setFrameSource(6, nullptr);
}

}  // namespace
}  // namespace imaging::testing
