// Blob analysis, reconstruction and the image processing in front of it, on synthetic
// pictures.

#include "imaging_fixture.h"

#include <numeric>

namespace imaging::testing {
namespace {

// Draws shapes whose measurements follow from simple geometry, runs blob analysis, blob
// reconstruction and image operations on them, and compares the outcome with hand-worked figures
// or with OpenCV's own output. The measuring tests use one feature list and one result buffer from
// SetUp: an image goes through MblobCalculate into m_result, and selecting, counting, reading and
// drawing then work from that result without the image. Settings such as the foreground value are
// put on the result before the calculation that has to obey them. The processing tests further
// down need neither object and run their operations in place, mostly through a child buffer.
class ImagingAcceptanceBlobs : public ImagingTest {
 protected:
  void SetUp() override {
    ImagingTest::SetUp();
    // The list has to hold a feature before MblobCalculate runs with it; results() reads back only
    // what was selected here. The single centre of gravity entry covers both the X and the Y
    // reading.
    MblobAllocFeatureList(M_DEFAULT_HOST, &m_features);
    MblobSelectFeature(m_features, M_AREA);
    MblobSelectFeature(m_features, M_PERIMETER);
    MblobSelectFeature(m_features, M_CENTER_OF_GRAVITY);
    MblobSelectFeature(m_features, M_AXIS_PRINCIPAL_ANGLE);
    MblobAllocResult(M_DEFAULT_HOST, &m_result);
  }

  // A binary picture (255 inside the shapes, 0 outside), through the library's own
  // binarization at a fixed threshold.
  MId binary(const std::function<void(cv::Mat&)>& draw) {
    const MId image = put(picture({200, 160}, 0, [&](cv::Mat& c) { draw(c); }));
    // Source and target are the same buffer, so the drawn picture is replaced: a pixel of 127
    // becomes 0, one of 128 becomes 255.
    MimBinarize(image, image, M_GREATER_OR_EQUAL, 128, M_DEFAULT);
    return image;
  }

  // One value for each blob still included, in the result's own order. The vector is sized from
  // the count first because MblobGetResult writes through a bare pointer; with no blobs the read
  // is skipped and an empty vector comes back, so callers check the count before taking element 0.
  std::vector<double> results(MInt feature) {
    MInt n = 0;
    MblobGetNumber(m_result, &n);
    std::vector<double> v(static_cast<size_t>(n));
    if (n) MblobGetResult(m_result, feature, v.data());
    return v;
  }

  MId m_features = 0;
  MId m_result = 0;
};

TEST_F(ImagingAcceptanceBlobs, KnownShapesGiveTheirAreaCentreAngleAndPerimeter) {
  // Catches wrong moments (centre, angle direction or range) and boundary lengths that
  // are not traced through the border pixels.
  struct Row {
    const char* name;
    std::vector<cv::Point2d> shape;
    double area, areaTolerance;  // relative
    cv::Point2d centre;
    double angle, angleTolerance;  // degrees; tolerance < 0: not checked (no main axis)
    double perimeter, perimeterTolerance;  // relative
  };
  // Corners lie half a side from the centre and are then turned by a degrees about it. A centre on
  // a half pixel puts the edges between pixels: width 40 around 69.5 runs from 49.5 to 89.5 and so
  // covers the pixel centres 50 to 89.
  const auto rect = [](cv::Point2d c, double w, double h, double a) {
    std::vector<cv::Point2d> r{{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}, {c.x - w / 2, c.y + h / 2}};
    for (auto& p : r) p = turned(p, c, a);
    return r;
  };
  // Ramanujan's approximation for the boundary of an ellipse with half axes 40 and 12: pi * (156 -
  // sqrt(132 * 76)), about 175.4. Both ellipse rows share it, since turning does not change the
  // length.
  const double ramanujan = CV_PI * (3 * (40 + 12) - std::sqrt((3 * 40 + 12) * (40 + 3 * 12)));
  // Rows on the pixel grid demand exact areas and perimeters; turned and round shapes get a
  // relative margin, because their borders cut through pixels. The ellipse turned by -45 degrees
  // expects 135, the same axis brought into the range from 0 up to 180.
  const Row rows[] = {
      // Pixels 50..89 x 40..59: 800 pixels, border through pixel centres 2 * (39 + 19).
      {"rectangle on the pixel grid", rect({69.5, 49.5}, 40, 20, 0), 800, 0.0, {69.5, 49.5}, 0.0, 0.01, 116, 0.0},
      {"upright rectangle", rect({100.5, 80.5}, 16, 60, 0), 960, 0.0, {100.5, 80.5}, 90.0, 0.01, 2 * (15 + 59), 0.0},
      {"rectangle turned 30 degrees", rect({100.3, 80.7}, 60, 16, 30), 960, 0.02, {100.3, 80.7}, 30.0, 0.5, 2 * (60 + 16), 0.08},
      {"disc", ellipse({90.4, 70.2}, 25, 25), CV_PI * 625, 0.01, {90.4, 70.2}, 0.0, -1.0, 2 * CV_PI * 25, 0.05},
      {"ellipse turned -45 degrees", ellipse({100.0, 80.0}, 40, 12, -45), CV_PI * 480, 0.015, {100.0, 80.0}, 135.0, 0.5, ramanujan, 0.08},
      {"ellipse turned 100 degrees", ellipse({110.6, 75.1}, 40, 12, 100), CV_PI * 480, 0.015, {110.6, 75.1}, 100.0, 0.5, ramanujan, 0.08},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MId image = binary([&](cv::Mat& c) { polygon(c, row.shape, 255); });
    ASSERT_EQ(MblobCalculate(image, M_NULL, m_features, m_result), 1);
    // Exactly one blob must be found, or element 0 in the checks below would be missing or belong
    // to a stray fragment.
    ASSERT_EQ(MblobGetNumber(m_result, nullptr), 1);
    // The added 1e-9 leaves room for floating-point rounding in the rows whose relative tolerance
    // is 0.
    EXPECT_NEAR(results(M_AREA)[0], row.area, row.area * row.areaTolerance + 1e-9);
    EXPECT_NEAR(results(M_CENTER_OF_GRAVITY_X)[0], row.centre.x, 0.05);
    EXPECT_NEAR(results(M_CENTER_OF_GRAVITY_Y)[0], row.centre.y, 0.05);
    if (row.angleTolerance >= 0) {
      EXPECT_NEAR(results(M_AXIS_PRINCIPAL_ANGLE)[0], row.angle, row.angleTolerance);
    }
    // The range is checked for the disc too: its axis direction is arbitrary, but it still has to
    // be a value from 0 up to, not including, 180.
    const double angle = results(M_AXIS_PRINCIPAL_ANGLE)[0];
    EXPECT_GE(angle, 0.0);
    EXPECT_LT(angle, 180.0);
    EXPECT_NEAR(results(M_PERIMETER)[0], row.perimeter, row.perimeter * row.perimeterTolerance + 1e-9);
    MbufFree(image);
  }
}

TEST_F(ImagingAcceptanceBlobs, ExcludingAreasUpToALimitKeepsABlobOfOneMore) {
  // Catches "less than" taken for "less than or equal", and a foreground value ignored.
  for (const bool zeroForeground : {false, true}) {
    SCOPED_TRACE(zeroForeground ? "blobs are the zero pixels" : "blobs are the non-zero pixels");
    const uint8_t ink = zeroForeground ? 0 : 255;
    // The picture is the exact negative in the second pass, so both passes must give the same
    // counts and areas.
    cv::Mat p(100, 120, CV_8U, cv::Scalar(255 - ink));
    p(cv::Rect(10, 10, 10, 10)).setTo(ink);  // 100 pixels
    p(cv::Rect(40, 10, 10, 10)).setTo(ink);  // 100 + 1 = 101 pixels
    // Row 20, column 45 touches the lower edge of the square in rows 10 to 19, so the pixel joins
    // that blob instead of forming a fourth one.
    p.at<uint8_t>(20, 45) = ink;
    p(cv::Rect(70, 50, 30, 30)).setTo(ink);  // 900 pixels
    const MId image = put(p);
    // Set in both passes, because m_result outlives the loop body and would otherwise keep the
    // foreground of the pass before.
    MblobControl(m_result, M_FOREGROUND_VALUE, zeroForeground ? M_ZERO : M_NONZERO);
    ASSERT_EQ(MblobCalculate(image, M_NULL, m_features, m_result), 1);
    EXPECT_EQ(MblobGetNumber(m_result, nullptr), 3);
    // The limit equals the smallest area: 100 <= 100 drops that square, while 101 stays. A strict
    // comparison would leave three blobs.
    ASSERT_EQ(MblobSelect(m_result, M_EXCLUDE, M_AREA, M_LESS_OR_EQUAL, 100.0, M_NULL), 1);
    MInt n = 0;
    MblobGetNumber(m_result, &n);
    // Stops the test before the read below, which fills an array with room for just two values.
    // The count covers the blobs still included, not the three that were found.
    ASSERT_EQ(n, 2);
    int32_t areas[2] = {0, 0};
    // Adding M_TYPE_LONG makes the library write 32-bit integers, which must match the array's
    // element type; without it the values are read as doubles, as in results().
    EXPECT_EQ(MblobGetResult(m_result, M_AREA + M_TYPE_LONG, areas), 2);
    EXPECT_EQ(areas[0], 101);  // listed in the order of their top-left-most pixel
    EXPECT_EQ(areas[1], 900);
  }
}

TEST_F(ImagingAcceptanceBlobs, TheWholeImageAsOneBlobJoinsEveryPart) {
  // Catches the whole-image identification being ignored (the bump group's centre).
  cv::Mat p(100, 120, CV_8U, cv::Scalar(0));
  p(cv::Rect(10, 10, 10, 10)).setTo(255);
  p(cv::Rect(80, 60, 20, 10)).setTo(255);
  const MId image = put(p);
  // Has to come before MblobCalculate, which groups the pixels. The two rectangles do not touch
  // and would otherwise be two blobs.
  MblobControl(m_result, M_BLOB_IDENTIFICATION, M_WHOLE_IMAGE);
  MblobCalculate(image, M_NULL, m_features, m_result);
  ASSERT_EQ(MblobGetNumber(m_result, nullptr), 1);
  EXPECT_EQ(results(M_AREA)[0], 300.0);
  // The centre is weighted by pixels: columns 10 to 19 average 14.5 and columns 80 to 99 average
  // 89.5, giving (1450 + 17900) / 300 = 64.5. The plain mean of the two centres would be 52.
  EXPECT_NEAR(results(M_CENTER_OF_GRAVITY_X)[0], (100 * 14.5 + 200 * 89.5) / 300, 1e-9);
  EXPECT_NEAR(results(M_CENTER_OF_GRAVITY_Y)[0], (100 * 14.5 + 200 * 64.5) / 300, 1e-9);
}

TEST_F(ImagingAcceptanceBlobs, FillingHolesAndErasingBorderBlobs) {
  // Catches holes that stay open, background reaching the border that gets filled, and
  // border blobs left behind (or inner blobs erased), for both foreground values.
  for (const bool zeroForeground : {false, true}) {
    SCOPED_TRACE(zeroForeground ? "blobs are the zero pixels" : "blobs are the non-zero pixels");
    const uint8_t ink = zeroForeground ? 0 : 255;
    const uint8_t paper = 255 - ink;
    cv::Mat p(80, 100, CV_8U, cv::Scalar(paper));
    p(cv::Rect(20, 20, 21, 21)).setTo(ink);  // a ring of 3 pixels around a hole
    p(cv::Rect(23, 23, 15, 15)).setTo(paper);
    p(cv::Rect(0, 50, 8, 8)).setTo(ink);     // touches the left border
    p(cv::Rect(90, 70, 10, 10)).setTo(ink);  // touches the corner
    p(cv::Rect(60, 10, 6, 6)).setTo(ink);    // inside
    // Three bars enclose rows 32 to 43 from column 72 to the last column, 99. That paper reaches
    // the border, so it is no hole and must stay unfilled; the bars touch the border themselves,
    // so the erasing step must remove them.
    const cv::Rect cup[] = {{70, 30, 30, 2}, {70, 44, 30, 2}, {70, 30, 2, 16}};  // open to the right border
    for (const cv::Rect& r : cup) p(r).setTo(ink);
    const MInt foreground = zeroForeground ? M_ZERO : M_NONZERO;
    const MId source = put(p);
    MId target = 0;
    MbufAlloc2d(M_DEFAULT_HOST, 100, 80, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &target);

    ASSERT_EQ(MblobReconstruct(source, target, M_NULL, M_FILL_HOLES, foreground), 1);
    cv::Mat expected = p.clone();
    expected(cv::Rect(23, 23, 15, 15)).setTo(ink);
    EXPECT_EQ(cv::countNonZero(get(target) != expected), 0);

    // The target still holds the filled picture from the call before, so this also checks that
    // each pixel is written afresh from the source: the ring survives, with its hole open again.
    ASSERT_EQ(MblobReconstruct(source, target, M_NULL, M_ERASE_BORDER_BLOBS, foreground), 1);
    expected = p.clone();
    expected(cv::Rect(0, 50, 8, 8)).setTo(paper);
    expected(cv::Rect(90, 70, 10, 10)).setTo(paper);
    for (const cv::Rect& r : cup) expected(r).setTo(paper);
    EXPECT_EQ(cv::countNonZero(get(target) != expected), 0);
  }
}

TEST_F(ImagingAcceptanceBlobs, DrawnBlobsAreTheIncludedOnes) {
  // Catches drawing that paints excluded blobs or misses pixels of included ones.
  cv::Mat p(60, 80, CV_8U, cv::Scalar(0));
  p(cv::Rect(5, 5, 5, 5)).setTo(255);     // 25 pixels: excluded below
  p(cv::Rect(30, 20, 20, 20)).setTo(255);  // 400 pixels
  const MId image = put(p);
  MblobCalculate(image, M_NULL, m_features, m_result);
  MblobSelect(m_result, M_EXCLUDE, M_AREA, M_LESS_OR_EQUAL, 50.0, M_NULL);
  MId canvas = 0;
  MbufAlloc2d(M_DEFAULT_HOST, 80, 60, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &canvas);
  // A grey of 10 rather than 0 shows up any drawing that writes background pixels as well as blob
  // pixels.
  MbufClear(canvas, 10);
  // MblobDraw paints in the colour of the graphics context it is given, here the default one, so
  // the colour must be set first.
  MgraColor(M_DEFAULT, 160);
  ASSERT_EQ(MblobDraw(M_DEFAULT, m_result, canvas, M_DRAW_BLOBS, M_INCLUDED_BLOBS, M_DEFAULT), 1);
  cv::Mat expected(60, 80, CV_8U, cv::Scalar(10));
  expected(cv::Rect(30, 20, 20, 20)).setTo(160);
  EXPECT_EQ(cv::countNonZero(get(canvas) != expected), 0);
}

class ImagingProcessing : public ImagingTest {};

TEST_F(ImagingProcessing, OperationsOnAChildChangeItsParentInsideTheRegionOnly) {
  // Catches a child that copies its parent's pixels instead of sharing them, and
  // operations that read or write beyond the child's rectangle.
  cv::Mat base(80, 100, CV_8U, cv::Scalar(0));
  // A fixed seed gives the same rectangles on each run, so a failure can be repeated.
  cv::RNG rng(5);
  for (int i = 0; i < 40; ++i) {
    const cv::Point c(rng.uniform(0, 100), rng.uniform(0, 80));
    cv::rectangle(base, c, c + cv::Point(rng.uniform(1, 12), rng.uniform(1, 12)), cv::Scalar(255), cv::FILLED);
  }
  cv::Mat grey;
  // Blurring turns the two levels into many, which the smoothing and automatic threshold rows need
  // in order to be a real check.
  cv::GaussianBlur(base, grey, {5, 5}, 2.0);
  // Columns 20 to 69 and rows 15 to 54 leave parent pixels on all four sides, so a stray read or
  // write can be noticed.
  const cv::Rect region(20, 15, 50, 40);
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  struct Row {
    const char* name;
    // Gets the child as both source and target, so the operation must also cope with working in
    // place.
    std::function<MInt(MId)> call;
    std::function<cv::Mat(const cv::Mat&)> expected;  // on the region alone
    bool binaryInput;
  };
  const Row rows[] = {
      {"dilate twice", [](MId c) { return MimDilate(c, c, 2, M_BINARY); },
       [&](const cv::Mat& in) { cv::Mat o; cv::dilate(in, o, element, {-1, -1}, 2); return o; }, true},
      {"open once", [](MId c) { return MimOpen(c, c, 1, M_BINARY); },
       [&](const cv::Mat& in) { cv::Mat o; cv::morphologyEx(in, o, cv::MORPH_OPEN, element); return o; }, true},
      {"close three times", [](MId c) { return MimClose(c, c, 3, M_BINARY); },
       [&](const cv::Mat& in) { cv::Mat o; cv::morphologyEx(in, o, cv::MORPH_CLOSE, element, {-1, -1}, 3); return o; }, true},
      {"smooth", [](MId c) { return MimConvolve(c, c, M_SMOOTH); },
       [&](const cv::Mat& in) {
         // The same three weights run along rows and columns, so a pixel keeps a quarter of its
         // own value: a lone 160 on black becomes 40.
         const cv::Mat k = (cv::Mat_<float>(3, 1) << 0.25f, 0.5f, 0.25f);
         cv::Mat o;
         cv::sepFilter2D(in, o, -1, k, k, {-1, -1}, 0, cv::BORDER_REPLICATE);
         return o;
       }, false},
      {"binarize at the automatic threshold", [](MId c) { return MimBinarize(c, c, M_GREATER_OR_EQUAL, M_DEFAULT, M_DEFAULT); },
       [&](const cv::Mat& in) { cv::Mat o; cv::threshold(in, o, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); return o; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const cv::Mat input = row.binaryInput ? base : grey;
    const MId parent = put(input);
    MId child = 0;
    ASSERT_NE(MbufChild2d(parent, region.x, region.y, region.width, region.height, &child), 0);
    ASSERT_EQ(row.call(child), 1);
    // Read from the parent although the operation ran on the child; the change is visible here
    // only if both share their pixels.
    const cv::Mat after = get(parent);
    cv::Mat outside = after != input;
    outside(region).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0) << "pixels outside the child changed";
    // The clone matters: OpenCV filters look past the edge of a sub-matrix into the picture around
    // it. A separate copy makes them treat the region's edge as the image border, which is what
    // the child must do.
    const cv::Mat expected = row.expected(input(region).clone());
    EXPECT_EQ(cv::countNonZero(after(region) != expected), 0);
    // Guards against a row that would pass because neither side altered anything.
    EXPECT_GT(cv::countNonZero(after(region) != input(region)), 0) << "the operation changed nothing";
    MbufFree(parent);
    EXPECT_EQ(MbufInquire(child, M_SIZE_X, nullptr), 0) << "a child goes with its parent";
  }
}

TEST_F(ImagingProcessing, AutomaticThresholdSplitsTwoLevelsAndKeepsTheUpperClassAtOrAbove) {
  // Catches ">" taken for ">=" and a threshold outside the gap between the classes.
  cv::Mat p(20, 20, CV_8U, cv::Scalar(40));
  // Left half 40 and 41, right half 180 and 181. With "at or above", any threshold from 42 to 180
  // separates the halves; a result of 200 needs both upper levels kept.
  p(cv::Rect(0, 0, 10, 20)).setTo(41);
  p(cv::Rect(10, 0, 10, 10)).setTo(180);
  p(cv::Rect(10, 10, 10, 10)).setTo(181);
  const MId image = put(p);
  MimBinarize(image, image, M_GREATER_OR_EQUAL, M_DEFAULT, M_DEFAULT);
  const cv::Mat out = get(image);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(0, 0, 10, 20))), 0);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(10, 0, 10, 20))), 200);
  // A fixed threshold: pixels equal to it are kept.
  const MId again = put(p);
  // The limit equals one of the levels: 100 pixels of 180 and 100 of 181 remain, where a strict
  // comparison would leave 100.
  MimBinarize(again, again, M_GREATER_OR_EQUAL, 180, M_DEFAULT);
  EXPECT_EQ(cv::countNonZero(get(again)), 200);
}

}  // namespace
}  // namespace imaging::testing
