// Pattern matching on synthetic pictures: position, angle, score, occurrences, masks and
// model files.

#include "imaging_fixture.h"

#include <cmath>

namespace imaging::testing {
namespace {

const cv::Size kPicture(360, 280);
const cv::Point2d kTaught(110.0, 120.0);  // fiducial centre in the taught picture
const cv::Rect kWindow(65, 75, 91, 91);   // centred on kTaught

// An asymmetric fiducial: a cross with unequal arms, a square and a triangle, turned
// by angle about its centre.
void fiducial(cv::Mat& canvas, cv::Point2d centre, double angle, uint8_t value = 210) {
  auto shape = [&](std::vector<cv::Point2d> corners) {
    for (auto& c : corners) c = turned(c + centre, centre, angle);
    polygon(canvas, corners, value);
  };
  shape({{-30, -4}, {30, -4}, {30, 4}, {-30, 4}});
  shape({{-4, -22}, {4, -22}, {4, 36}, {-4, 36}});
  shape({{12, -20}, {22, -20}, {22, -10}, {12, -10}});
  shape({{-28, 14}, {-12, 14}, {-20, 28}});
}

cv::Mat withNoise(cv::Mat picture, double sigma, uint64_t seed) {
  cv::Mat noise(picture.size(), CV_16S);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
  cv::Mat wide;
  picture.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(picture, CV_8U);
  return picture;
}

struct Placement {
  cv::Point2d centre;
  double angle;
  uint8_t value = 210;
};

cv::Mat scene(const std::vector<Placement>& placements, uint64_t seed = 7) {
  return withNoise(picture(kPicture, 60,
                           [&](cv::Mat& canvas) {
                             for (const auto& p : placements) fiducial(canvas, p.centre, p.angle, p.value);
                           }),
                   2.0, seed);
}

class ImagingAcceptancePattern : public ImagingTest {
 protected:
  // A model taught from the window of a picture, with the settings the eye-point finder
  // uses: normalized correlation with circular overscan, high speed and accuracy, angle
  // search +-range at accuracy 1 degree, tolerance 0.1, bilinear.
  MId teach(const cv::Mat& picture, double range = 10.0, cv::Rect window = kWindow) {
    const MId image = put(picture);
    MId model = 0;
    MpatAllocModel(M_DEFAULT_HOST, image, window.x, window.y, window.width, window.height,
                   M_NORMALIZED + M_CIRCULAR_OVERSCAN, &model);
    EXPECT_NE(model, 0);
    configure(model, range);
    MbufFree(image);
    return model;
  }

  static void configure(MId model, double range) {
    MpatSetSpeed(model, M_HIGH);
    MpatSetAccuracy(model, M_HIGH);
    MpatSetAngle(model, M_SEARCH_ANGLE_MODE, M_ENABLE);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_NEG, range);
    MpatSetAngle(model, M_SEARCH_ANGLE_DELTA_POS, range);
    MpatSetAngle(model, M_SEARCH_ANGLE_ACCURACY, 1.0);
    MpatSetAngle(model, M_SEARCH_ANGLE_TOLERANCE, 0.1);
    MpatSetAngle(model, M_SEARCH_ANGLE_INTERPOLATION_MODE, M_BILINEAR);
  }

  struct Found {
    MInt count = 0;
    std::vector<double> x, y, angle, score;
  };

  Found find(MId model, const cv::Mat& picture, MInt entries = M_DEFAULT) {
    const MId image = put(picture);
    MId result = 0;
    MpatAllocResult(M_DEFAULT_HOST, entries, &result);
    EXPECT_EQ(MpatFindModel(image, model, result), 1);
    Found f;
    MpatGetNumber(result, &f.count);
    const size_t kept = static_cast<size_t>(std::min<MInt>(f.count, entries == M_DEFAULT ? 16 : entries));
    for (auto [type, list] : {std::pair{M_POSITION_X, &f.x}, std::pair{M_POSITION_Y, &f.y},
                              std::pair{M_ANGLE, &f.angle}, std::pair{M_SCORE, &f.score}}) {
      list->assign(kept, -1.0);
      if (kept) MpatGetResult(result, type, list->data());
    }
    MpatFree(result);
    MbufFree(image);
    return f;
  }
};

// Angle difference in (-180, 180].
double angleDiff(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

TEST_F(ImagingAcceptancePattern, TurnedAndShiftedFiducialIsFoundWithinAFifthOfAPixelAndThreeTenthsOfADegree) {
  // Catches a matcher that snaps to whole pixels or coarse angle steps, mixes up the
  // turning direction, or reports a point other than the window centre (for windows of
  // odd and of even size, whose centres fall on a pixel or between pixels).
  struct Window {
    const char* name;
    cv::Rect window;
    cv::Point2d centre;
  };
  const Window windows[] = {{"odd window", kWindow, kTaught}, {"even window", {66, 80, 88, 80}, {109.5, 119.5}}};
  struct Row {
    const char* name;
    cv::Point2d shift;
    double angle;
  };
  const Row rows[] = {
      {"unmoved", {0.0, 0.0}, 0.0},
      {"shifted by fractions", {12.3, -7.6}, 0.0},
      {"turned counter-clockwise", {0.4, 0.3}, 4.2},
      {"turned clockwise and shifted", {-20.7, 15.1}, -8.7},
      {"near the range end", {55.5, 40.25}, 9.6},
      {"small turn", {101.8, 22.45}, -0.65},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    const MId model = teach(scene({{w.centre, 0.0}}), 10.0, w.window);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const cv::Point2d centre = w.centre + row.shift;
      const Found f = find(model, scene({{centre, row.angle}}, 11));
      ASSERT_EQ(f.count, 1);
      EXPECT_NEAR(f.x[0], centre.x, 0.2);
      EXPECT_NEAR(f.y[0], centre.y, 0.2);
      EXPECT_NEAR(angleDiff(f.angle[0], row.angle), 0.0, 0.3);
      EXPECT_GE(f.angle[0], 0.0);
      EXPECT_LT(f.angle[0], 360.0);
      EXPECT_GT(f.score[0], 90.0);
    }
  }
}

TEST_F(ImagingAcceptancePattern, OccurrencesAreTheSeparatedPeaksThatReachTheAcceptance) {
  // Catches a count that stops at the result's size (a teach would then accept a model
  // that is not unique) or that counts weak look-alikes below the acceptance.
  const MId model = teach(scene({{kTaught, 0.0}}));
  const cv::Point2d a(100.0, 110.0);
  const cv::Point2d b(260.0, 170.0);
  struct Row {
    const char* name;
    uint8_t secondValue;  // brightness of the second copy; 60 is no copy
    double acceptance;
    MInt expected;
  };
  const Row rows[] = {
      {"one copy", 60, 70.0, 1},
      {"two copies", 210, 70.0, 2},
      {"a faint second copy stays below the acceptance", 64, 70.0, 1},
      {"a faint second copy counts at a low acceptance", 64, 5.0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MpatSetAcceptance(model, row.acceptance);
    cv::Mat picture = scene({{a, 3.0}, {b, -6.0, row.secondValue}}, 23);
    // A result for one occurrence still reports the count, as the teaching needs.
    const Found single = find(model, picture, 1);
    EXPECT_EQ(single.count, row.expected);
    EXPECT_EQ(single.x.size(), 1u);
    const Found all = find(model, picture);
    ASSERT_EQ(all.count, row.expected);
    EXPECT_NEAR(all.x[0], a.x, 0.3);  // the best first
    if (row.expected == 2 && row.secondValue == 210) {
      EXPECT_NEAR(all.x[1], b.x, 0.3);
      EXPECT_NEAR(all.y[1], b.y, 0.3);
      EXPECT_NEAR(angleDiff(all.angle[1], -6.0), 0.0, 0.3);
    }
  }
}

TEST_F(ImagingAcceptancePattern, ScoreIsOneHundredTimesTheSquaredCorrelation) {
  // Pins the score: the square of the zero-mean normalized correlation in percent, blind
  // to brightness and contrast, zero for an inverted picture.
  const cv::Mat taught = scene({{kTaught, 0.0}});
  const MId model = teach(taught);
  MpatSetAngle(model, M_SEARCH_ANGLE_MODE, M_DISABLE);
  MpatSetAcceptance(model, 1.0);
  const cv::Mat window = taught(kWindow);
  struct Row {
    const char* name;
    std::function<cv::Mat(const cv::Mat&)> change;
    bool found;
  };
  const Row rows[] = {
      {"same picture", [](const cv::Mat& p) { return p.clone(); }, true},
      {"brighter, less contrast", [](const cv::Mat& p) { cv::Mat o; p.convertTo(o, -1, 0.5, 70.0); return o; }, true},
      {"another shape over part of it",
       [](const cv::Mat& p) {
         cv::Mat o = p.clone();
         cv::circle(o, {130, 140}, 12, cv::Scalar(140), cv::FILLED);
         return o;
       },
       true},
      {"inverted", [](const cv::Mat& p) { cv::Mat o = 255 - p; return o; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const cv::Mat picture = row.change(taught);
    // The correlation at the taught place, worked out independently.
    cv::Mat r;
    cv::matchTemplate(picture(kWindow), window, r, cv::TM_CCOEFF_NORMED);
    const double correlation = r.at<float>(0, 0);
    const Found f = find(model, picture);
    if (!row.found) {
      // Negative correlation scores 0: nothing at the taught place (elsewhere the
      // inverted cross may still look like parts of itself).
      EXPECT_LT(correlation, 0.0);
      for (size_t i = 0; i < f.x.size(); ++i) EXPECT_GT(std::hypot(f.x[i] - kTaught.x, f.y[i] - kTaught.y), 10.0);
      continue;
    }
    ASSERT_GE(f.count, 1);
    EXPECT_NEAR(f.x[0], kTaught.x, 0.2);
    EXPECT_NEAR(f.score[0], 100.0 * correlation * correlation, 0.05);
  }
}

TEST_F(ImagingAcceptancePattern, PixelsUnderTheDontCareMaskDoNotChangeTheScore) {
  // Catches a mask that is ignored, or honoured by the coarse search only.
  const cv::Mat taught = scene({{kTaught, 0.0}});
  const MId model = teach(taught, 5.0);
  // "Don't care" over the triangle's corner of the window (mask pixels of value 255).
  cv::Mat mask = cv::Mat::zeros(kWindow.size(), CV_8U);
  const cv::Rect masked(10, 50, 34, 34);
  mask(masked).setTo(255);
  const MId maskImage = put(mask);
  ASSERT_EQ(MpatSetDontCare(model, maskImage, 0, 0, 255), 1);
  MInt ignored = 0;
  MpatInquire(model, M_DONT_CARE_COUNT, &ignored);
  EXPECT_EQ(ignored, masked.area());

  const cv::Point2d shift(37.0, 21.0);
  const cv::Mat target = scene({{kTaught + shift, 0.0}}, 5);
  cv::Mat changed = target.clone();
  // The masked square as it lies in the target, less a margin for the search's turns.
  const cv::Rect inTarget(kWindow.x + masked.x + static_cast<int>(shift.x) + 3,
                          kWindow.y + masked.y + static_cast<int>(shift.y) + 3, masked.width - 6, masked.height - 6);
  cv::RNG(3).fill(changed(inTarget), cv::RNG::UNIFORM, 0, 256);
  ASSERT_GT(cv::norm(changed, target, cv::NORM_L1), 3e4);

  const Found before = find(model, target);
  const Found after = find(model, changed);
  ASSERT_EQ(before.count, 1);
  ASSERT_EQ(after.count, 1);
  EXPECT_NEAR(before.x[0], kTaught.x + shift.x, 0.2);
  EXPECT_DOUBLE_EQ(after.score[0], before.score[0]);
  EXPECT_DOUBLE_EQ(after.x[0], before.x[0]);
  EXPECT_DOUBLE_EQ(after.angle[0], before.angle[0]);
  // Without the mask the same change lowers the score: the pixels do take part then.
  const MId plain = teach(taught, 5.0);
  MpatSetAcceptance(plain, 30.0);
  const Found plainBefore = find(plain, target);
  const Found plainAfter = find(plain, changed);
  ASSERT_EQ(plainBefore.count, 1);
  ASSERT_EQ(plainAfter.count, 1);
  EXPECT_LT(plainAfter.score[0], plainBefore.score[0] - 1.0);
}

TEST_F(ImagingAcceptancePattern, SavedAndRestoredModelFindsExactlyTheSame) {
  // Catches a model file that loses settings, the mask or pixels, or changes their values.
  const cv::Mat taught = scene({{kTaught, 0.0}});
  const MId model = teach(taught, 7.0);
  cv::Mat mask = cv::Mat::zeros(kWindow.size(), CV_8U);
  mask(cv::Rect(60, 5, 20, 20)).setTo(255);
  const MId maskImage = put(mask);
  MpatSetDontCare(model, maskImage, 0, 0, 255);
  MpatSetAcceptance(model, 55.5);
  MpatSetAngle(model, M_SEARCH_ANGLE, 2.0);
  ASSERT_EQ(MpatSave(file("eye0.mmo").c_str(), model), 1);
  MId restored = 0;
  ASSERT_NE(MpatRestore(M_DEFAULT_HOST, file("eye0.mmo").c_str(), &restored), 0);

  for (MInt type : {M_MODEL_SIZE_X, M_MODEL_SIZE_Y, M_MODEL_TYPE, M_SPEED, M_ACCURACY, M_SEARCH_ANGLE_MODE,
                    M_SEARCH_ANGLE_INTERPOLATION_MODE, M_DONT_CARE_COUNT}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(MpatInquire(restored, type, nullptr), MpatInquire(model, type, nullptr));
  }
  for (MInt type : {M_ACCEPTANCE, M_SEARCH_ANGLE, M_SEARCH_ANGLE_DELTA_NEG, M_SEARCH_ANGLE_DELTA_POS,
                    M_SEARCH_ANGLE_ACCURACY, M_SEARCH_ANGLE_TOLERANCE}) {
    SCOPED_TRACE(type);
    double a = -1.0;
    double b = -2.0;
    MpatInquire(model, type, &a);
    MpatInquire(restored, type, &b);
    EXPECT_EQ(a, b);
  }
  const cv::Mat target = scene({{{180.3, 140.7}, 6.1}, {{60.0, 60.0}, -3.0, 120}}, 9);
  const Found original = find(model, target);
  const Found again = find(restored, target);
  ASSERT_GE(original.count, 1);
  EXPECT_EQ(again.count, original.count);
  EXPECT_EQ(again.x, original.x);
  EXPECT_EQ(again.y, original.y);
  EXPECT_EQ(again.angle, original.angle);
  EXPECT_EQ(again.score, original.score);
}

TEST_F(ImagingAcceptancePattern, ModelPictureShowsTheWindowAndItsDontCarePixels) {
  // Catches a drawn model that is offset, or whose mask pixels are not marked.
  const cv::Mat taught = scene({{kTaught, 0.0}});
  const MId model = teach(taught);
  cv::Mat mask = cv::Mat::zeros(kWindow.size(), CV_8U);
  mask(cv::Rect(0, 0, 10, 5)).setTo(255);
  MpatSetDontCare(model, put(mask), 0, 0, 255);
  MId picture = 0;
  MbufAlloc2d(M_DEFAULT_HOST, kWindow.width, kWindow.height, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &picture);
  MbufClear(picture, 0);
  ASSERT_EQ(MpatDraw(M_DEFAULT, model, picture, M_DEFAULT, M_DEFAULT, M_DEFAULT), 1);
  MgraColor(M_DEFAULT, 255);
  ASSERT_EQ(MpatDraw(M_DEFAULT, model, picture, M_DRAW_DONT_CARE, M_DEFAULT, M_DEFAULT), 1);
  cv::Mat expected = taught(kWindow).clone();
  expected(cv::Rect(0, 0, 10, 5)).setTo(255);
  EXPECT_EQ(cv::norm(get(picture), expected, cv::NORM_INF), 0.0);
  ASSERT_EQ(MbufExport(file("Model.bmp").c_str(), M_BMP, picture), 1);
  EXPECT_TRUE(std::filesystem::exists(m_root / "Model.bmp"));
}

TEST_F(ImagingAcceptancePattern, AMarkSearchedOverAWideAngleRangeComesBackAtItsOwnAngle) {
  // Catches a coarse angle scan whose angles miss the nominal one, so that a look-alike turn
  // at the range's end wins the coarse scan and the refinement cannot walk back from it.
  // The mark of the simulated scene: a 2 mm cross of 0.12 mm lines with a disc in one
  // quadrant, seen at 0.02 mm a pixel; a found place within 0.005 mm is a quarter pixel.
  const double kPlace = 0.25;
  const cv::Size size(500, 400);
  const cv::Point2d taught(249.5, 199.5);
  const cv::Rect window(150, 100, 200, 200);
  auto mark = [&](cv::Point2d centre, double angle, double blur, uint64_t seed) {
    cv::Mat p = picture(size, 60, [&](cv::Mat& canvas) {
      auto shape = [&](std::vector<cv::Point2d> corners) {
        for (auto& c : corners) c = turned(c + centre, centre, angle);
        polygon(canvas, corners, 200);
      };
      shape({{-50, -3}, {50, -3}, {50, 3}, {-50, 3}});
      shape({{-3, -50}, {3, -50}, {3, 50}, {-3, 50}});
      polygon(canvas, ellipse(turned(centre + cv::Point2d(35, 35), centre, angle), 20, 20), 200);
    });
    if (blur > 0.0) cv::GaussianBlur(p, p, cv::Size(), blur, blur, cv::BORDER_REPLICATE);
    return withNoise(p, 2.0, seed);
  };
  struct Row {
    const char* name;
    double blur;       // pixels
    double angle;      // of the mark in the searched picture
    cv::Point2d shift;
    bool same;         // the searched picture is the taught one
  };
  const Row rows[] = {
      {"the taught picture, out of focus", 30.0, 0.0, {0.0, 0.0}, true},
      {"the taught picture, in focus", 0.8, 0.0, {0.0, 0.0}, true},
      {"unturned, shifted", 0.8, 0.0, {3.3, -1.7}, false},
      {"turned a little", 0.8, 1.7, {-2.6, 0.4}, false},
      {"turned the other way", 0.8, -4.2, {0.7, 2.2}, false},
      {"turned far", 0.8, 12.5, {1.2, -0.9}, false},
  };
  for (const double range : {5.0, 10.0, 15.0, 30.0}) {
    for (const Row& row : rows) {
      if (std::fabs(row.angle) > range - 1.0) continue;
      SCOPED_TRACE(std::string(row.name) + ", range " + std::to_string(range));
      const cv::Mat taughtPicture = mark(taught, 0.0, row.blur, 7);
      const MId model = teach(taughtPicture, range, window);
      const cv::Point2d centre = taught + row.shift;
      const cv::Mat searched = row.same ? taughtPicture : mark(centre, row.angle, row.blur, 13);
      const Found f = find(model, searched);
      ASSERT_GE(f.count, 1);
      EXPECT_NEAR(angleDiff(f.angle[0], row.angle), 0.0, 0.05);
      EXPECT_NEAR(f.x[0], centre.x, kPlace);
      EXPECT_NEAR(f.y[0], centre.y, kPlace);
      MpatFree(model);
    }
  }
}

}  // namespace
}  // namespace imaging::testing
