// The simulated camera scene on its own: how features follow the axes into the picture,
// focus blur, light, noise, cropping, refusals and concurrent rendering.

#include "imaging/sim_scene.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using imaging::FrameRequest;
using namespace imaging::sim;

// True optics of the test cameras: unequal in X and Y, so that a swapped pixel size shows.
constexpr double kLowX = 0.0173, kLowY = 0.0191;
// In X the high magnification has the larger pixel and in Y the smaller, the reverse of the low
// magnification. A swap of the two axes therefore gives an error of opposite sense at each
// magnification.
constexpr double kHighX = 0.00412, kHighY = 0.00397;
constexpr double kUpX = 0.0046, kUpY = 0.0042;
// Machine position of the up-looking camera. Tests that view the tool drive the head here, less
// the tool point's own offset, to bring the point over the camera.
constexpr double kUpMountX = 60.0, kUpMountY = 30.0;

// Builds a window centred on a 1280 x 1024 sensor: 640 x 480 gets the offsets (320, 272).
// Exposure, gain and frame index keep their defaults. The size is not checked, so the refusal test
// can start from this request and spoil one value.
FrameRequest sensorWindow(int32_t width = 640, int32_t height = 480) {
  FrameRequest r;
  r.sensorWidth = 1280;
  r.sensorHeight = 1024;
  r.width = width;
  r.height = height;
  r.offsetX = (1280 - width) / 2;
  r.offsetY = (1024 - height) / 2;
  return r;
}

// A scene with the test optics; noise off unless asked for.
std::shared_ptr<Scene> testScene(double noise = 0.0) {
  // The fixed seed makes noisy pictures repeatable from run to run.
  auto scene = std::make_shared<Scene>(7);
  CameraSettings down;
  // The index into the optics is the magnification. The third value is the focus position at which
  // a surface at height 0 is sharp; litState and the focus tests rely on 100 here and 101 for the
  // high magnification.
  down.optics[0] = {kLowX, kLowY, 100.0, 1.5};
  down.optics[1] = {kHighX, kHighY, 101.0, 6.0};
  down.noiseSigma = noise;
  EXPECT_TRUE(scene->setCamera(CameraKind::DownLooking, down));
  CameraSettings up;
  // Both magnifications get the same optics, so the up-looking picture keeps its scale whichever
  // one the state selects. Its sharp position of 50 is compared with head Z, not with the focus
  // axis.
  up.optics[0] = up.optics[1] = {kUpX, kUpY, 50.0, 5.0};
  up.mountX = kUpMountX;
  up.mountY = kUpMountY;
  up.noiseSigma = noise;
  EXPECT_TRUE(scene->setCamera(CameraKind::UpLooking, up));
  return scene;
}

// A starting state in which both cameras are lit at half level and in focus: focus 100 and head Z
// 50 match the optics set by testScene. If those optics change, these two values must change with
// them. The remaining axes keep their defaults.
MachineState litState() {
  MachineState s;
  s.downLight = {0.5, 0.5};
  s.upLight = {0.5, 0.5};
  s.focus = 100.0;
  s.headZ = 50.0;
  return s;
}

// Places an unturned metal disc in the given frame. A disc has no preferred direction, so its
// centroid marks its position even after its frame has turned.
Feature disc(FrameKind frame, double x, double y, double diameter = 0.4) {
  return {{frame, x, y, 0.0}, Fiducial{FiducialShape::Disc, diameter, 0.1, materials::kMetal}};
}

// Intensity-weighted centroid of what lies above `floor`.
cv::Point2d centroid(const cv::Mat& image, double floor) {
  // Each pixel weighs as much as it exceeds the floor, which gives a position finer than one
  // pixel. With floor 10 and the greys 30 and 50 at x = 4 and 5, the weights are 20 and 40 and the
  // result is (80 + 200) / 60 = 4.67.
  double sum = 0.0, sumX = 0.0, sumY = 0.0;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) {
      const double w = row[x] - floor;
      if (w > 0.0) {
        sum += w;
        sumX += w * x;
        sumY += w * y;
      }
    }
  }
  // This check records the failure but does not return. With no weight the division below yields
  // NaN, which then fails the near comparisons of the caller too.
  EXPECT_GT(sum, 0.0) << "nothing above the floor";
  return {sumX / sum, sumY / sum};
}

// Variance of the Laplacian: edges and fine detail give strong responses of both signs, a flat
// picture gives 0. The value has meaning only in comparison with another picture of the same
// content.
double sharpness(const cv::Mat& image) {
  cv::Mat lap;
  // The signed floating-point output keeps the negative responses, which an 8-bit result would cut
  // to 0.
  cv::Laplacian(image, lap, CV_64F);
  cv::Scalar mean, dev;
  cv::meanStdDev(lap, mean, dev);
  return dev[0] * dev[0];
}

// Renders with an explicit state, so the scene needs no provider. A refusal is recorded as a test
// failure, and the caller still gets the image as it stands.
cv::Mat render(const Scene& scene, CameraKind camera, const MachineState& state,
               const FrameRequest& request = sensorWindow()) {
  cv::Mat out;
  EXPECT_TRUE(scene.renderAt(camera, request, state, out));
  return out;
}

// Each row puts one disc into a scene, renders it before and after an axis move and compares the
// shift of the centroid with the expected one. The position before the move is also compared with
// toSensor, so a picture that shifts correctly but sits in the wrong place fails as well.
TEST(ImagingAcceptanceSceneMotion, MovingAnAxisMovesAFeatureByDistanceOverTruePixelSize) {
  // Catches a frame that follows the wrong axis, a sign or pixel size swapped between X and
  // Y, the calibrated instead of the true pixel size, and a picture that is not where the
  // stated conventions (toSensor) put it.
  struct Row {
    const char* name;
    CameraKind camera;
    FrameKind frame;
    cv::Point2d local;
    // Sets the axes so that the feature is near the middle of the picture. It must leave room for
    // the move, because a disc cut by the picture's edge would pull the centroid inwards.
    std::function<void(MachineState&)> bringIntoView;
    std::function<void(MachineState&)> move;
    cv::Point2d expected;  // pixels
    double cameraTurn = 0.0;  // degrees, the down-looking camera against the machine
  };
  // A move of a few pixels that is not a whole number: d / kLowX is 4.23 and d / kLowY is 3.83.
  // Using the wrong pixel size would be off by 0.40 pixels, twenty times the tolerance.
  const double d = 0.0731;
  // The start positions show the direction of the local Y axes. The work holder's site at local Y
  // 20 is under head Y 30 when the axis is at 50, so local Y counts against machine Y; the pick-up
  // and wafer rows do the same. The machine and head rows add local Y with its own sign.
  const Row rows[] = {
      {"HeadXMovesFixedPartsAgainstX", CameraKind::DownLooking, FrameKind::Machine, {12.0, 7.0},
       [](MachineState& s) { s.headX = 12.0, s.headY = 7.0; }, [&](MachineState& s) { s.headX += d; },
       {-d / kLowX, 0.0}},
      {"HeadYMovesFixedPartsAgainstY", CameraKind::DownLooking, FrameKind::Machine, {12.0, 7.0},
       [](MachineState& s) { s.headX = 12.0, s.headY = 7.0; }, [&](MachineState& s) { s.headY += d; },
       {0.0, -d / kLowY}},
      {"HighMagnificationUsesItsOwnPixelSize", CameraKind::DownLooking, FrameKind::Machine, {12.0, 7.0},
       [](MachineState& s) { s.headX = 12.0, s.headY = 7.0, s.magnification = 1, s.focus = 101.0; },
       [&](MachineState& s) { s.headX += d / 4; }, {-d / 4 / kHighX, 0.0}},
      {"WorkHolderYCarriesItsSites", CameraKind::DownLooking, FrameKind::WorkHolder, {30.0, 20.0},
       [](MachineState& s) { s.workHolderY = 50.0, s.headX = 30.0, s.headY = 30.0; },
       [&](MachineState& s) { s.workHolderY += d; }, {0.0, d / kLowY}},
      {"PickUpYCarriesItsSites", CameraKind::DownLooking, FrameKind::PickUp, {-4.0, 10.0},
       [](MachineState& s) { s.pickUpY = 15.0, s.headX = -4.0, s.headY = 5.0; },
       [&](MachineState& s) { s.pickUpY += d; }, {0.0, d / kLowY}},
      {"WaferXMovesTheWaferAgainstX", CameraKind::DownLooking, FrameKind::WaferTable, {20.0, -3.0},
       [](MachineState& s) { s.headX = 20.0, s.headY = 3.0; }, [&](MachineState& s) { s.waferX += d; },
       {-d / kLowX, 0.0}},
      {"WaferYMovesTheWaferAlongY", CameraKind::DownLooking, FrameKind::WaferTable, {20.0, -3.0},
       [](MachineState& s) { s.headX = 20.0, s.headY = 3.0; }, [&](MachineState& s) { s.waferY += d; },
       {0.0, d / kLowY}},
      // Wafer centre (19.4, -3): the table turns clockwise, so the feature 0.6 mm beside
      // it turns to 0.6 mm below it.
      {"WaferThetaTurnsAboutTheTrueCentre", CameraKind::DownLooking, FrameKind::WaferTable, {20.0, -3.0},
       [](MachineState& s) { s.headX = 20.0, s.headY = 3.0; }, [](MachineState& s) { s.waferT += 90.0; },
       {-0.6 / kLowX, 0.6 / kLowY}},
      {"HeadXCarriesTheToolOverTheUpCamera", CameraKind::UpLooking, FrameKind::Head, {0.2, -0.1},
       [](MachineState& s) { s.headX = kUpMountX - 0.2, s.headY = kUpMountY + 0.1; },
       [&](MachineState& s) { s.headX += d / 4; }, {d / 4 / kUpX, 0.0}},
      {"HeadYCarriesTheToolOverTheUpCamera", CameraKind::UpLooking, FrameKind::Head, {0.2, -0.1},
       [](MachineState& s) { s.headX = kUpMountX - 0.2, s.headY = kUpMountY + 0.1; },
       [&](MachineState& s) { s.headY += d / 4; }, {0.0, d / 4 / kUpY}},
      {"TurnedCameraSeesXAlongItsY", CameraKind::DownLooking, FrameKind::Machine, {12.0, 7.0},
       [](MachineState& s) { s.headX = 12.0, s.headY = 7.0; }, [&](MachineState& s) { s.headX += d; },
       {0.0, d / kLowY}, 90.0},
      // Tool point (0.5, 0) turns clockwise to (0, -0.5).
      {"HeadThetaTurnsTheTool", CameraKind::UpLooking, FrameKind::Head, {0.5, 0.0},
       [](MachineState& s) { s.headX = kUpMountX - 0.25, s.headY = kUpMountY - 0.25; },
       [](MachineState& s) { s.headT += 90.0; }, {-0.5 / kUpX, -0.5 / kUpY}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new scene for each row keeps the discs and camera turns of earlier rows out of the
    // centroid.
    auto scene = testScene();
    ASSERT_TRUE(scene->setWaferTable({19.4, -3.0}));
    CameraSettings down = scene->camera(CameraKind::DownLooking);
    down.rotationDeg = r.cameraTurn;
    ASSERT_TRUE(scene->setCamera(CameraKind::DownLooking, down));
    // The smaller disc suits the finer pixels of the up-looking camera: 0.1 / 0.0046 is about 22
    // pixels, and 0.4 / 0.0173 is about 23 for the other one.
    ASSERT_GT(scene->add(disc(r.frame, r.local.x, r.local.y, r.camera == CameraKind::UpLooking ? 0.1 : 0.4)), 0u);
    MachineState before = litState();
    r.bringIntoView(before);
    MachineState after = before;
    r.move(after);

    const FrameRequest request = sensorWindow();
    const cv::Mat first = render(*scene, r.camera, before, request);
    const cv::Mat second = render(*scene, r.camera, after, request);
    // The background is read from a corner that the disc must not reach. One grey level more keeps
    // the even background at zero weight, which works because the noise is off. The same floor
    // serves both pictures, so their centroids are comparable.
    const double floor = cv::mean(first(cv::Rect(0, 0, 8, 8)))[0] + 1.0;
    const cv::Point2d p0 = centroid(first, floor);
    const cv::Point2d p1 = centroid(second, floor);
    EXPECT_NEAR(p1.x - p0.x, r.expected.x, 0.02);
    EXPECT_NEAR(p1.y - p0.y, r.expected.y, 0.02);

    // The result of toSensor counts from the corner of the full sensor, the centroid from the
    // corner of the window. Subtracting the offsets (320, 272) brings both to the same origin.
    const cv::Point2d stated = scene->toSensor(r.camera, before, r.frame, r.local, 1280, 1024) -
                               cv::Point2d(request.offsetX, request.offsetY);
    EXPECT_NEAR(p0.x, stated.x, 0.02);
    EXPECT_NEAR(p0.y, stated.y, 0.02);
  }
}

TEST(ImagingAcceptanceSceneMotion, WindowIsTheMatchingPartOfTheSensor) {
  // Catches a crop that is not centred where the request's offsets say, or a picture that
  // shifts with the window instead of staying on the sensor.
  auto scene = testScene();
  ASSERT_GT(scene->add({{FrameKind::Machine, 0.0, 0.0, 0.0}, DieRect{3.0, 2.0}}), 0u);
  ASSERT_GT(scene->add({{FrameKind::Machine, 1.0, 1.0, 30.0}, Fiducial{}}), 0u);
  MachineState s = litState();
  // Moves the picture by 0.3 / 0.0173 = 17.3 pixels, so the die is neither centred nor on whole
  // pixels.
  s.headX = 0.3;
  const cv::Mat full = render(*scene, CameraKind::DownLooking, s, sensorWindow(1280, 1024));
  FrameRequest window = sensorWindow(500, 300);
  // The centred offsets would be (390, 362). These differ in both axes and still fit, as 130 + 500
  // and 470 + 300 stay within 1280 x 1024, and the window's right and top borders cut through the
  // die.
  window.offsetX = 130;
  window.offsetY = 470;
  const cv::Mat part = render(*scene, CameraKind::DownLooking, s, window);
  ASSERT_EQ(part.size(), cv::Size(500, 300));
  // The drawing rounds an edge where it enters the picture: leave out the outermost pixels.
  const cv::Rect inner(1, 1, 498, 298);
  cv::Mat diff;
  // The absolute difference avoids the loss of negative values that a plain 8-bit subtraction
  // would have, so deviations both ways count.
  cv::absdiff(part(inner), full(cv::Rect(130, 470, 500, 300))(inner), diff);
  double worst = 0.0;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 2.0);
  // Two empty pictures would also agree, so the full one must hold more than one grey level.
  EXPECT_GT(cv::countNonZero(full != full.at<uint8_t>(0, 0)), 0) << "the die is in the picture";
}

TEST(ImagingAcceptanceSceneFocus, FocusErrorBlursInProportionAndTheFrameHeightMovesTheSharpFocus) {
  // Catches a blur that ignores the focus error, grows the wrong way, ignores the height of
  // the surface under the camera, or uses the other camera's focus axis.
  auto scene = testScene(1.5);
  ASSERT_TRUE(scene->setFrameHeight(FrameKind::WorkHolder, 2.0));
  // The plate is larger than the picture, which covers about 11.1 x 9.2 at the low magnification.
  // Its edges stay out of view and the bumps supply the detail that sharpness measures.
  ASSERT_GT(scene->add({{FrameKind::WorkHolder, 0.0, 10.0, 0.0}, Plate{PlateShape::Rectangle, 20.0, 20.0}}), 0u);
  ASSERT_GT(scene->add({{FrameKind::WorkHolder, 0.0, 10.0, 0.0}, BumpArray{36, 26, 0.3, 0.3, 0.12}}), 0u);
  MachineState s = litState();
  // With the holder at 40, the local Y 10 of both features lies at machine Y 40 - 10 = 30, where
  // the head is sent next.
  s.workHolderY = 40.0;
  s.headY = 30.0;
  s.headZ = 0.0;  // the up-looking camera's focus does not matter here

  // Changes the focus alone, so differences in sharpness come from the focus error.
  auto at = [&](double focus) {
    MachineState f = s;
    f.focus = focus;
    return sharpness(render(*scene, CameraKind::DownLooking, f));
  };
  const double sharp = at(102.0);  // optics 100 + height 2
  double previous = sharp;
  // The errors must stay in rising order, because each result is compared with the one before it.
  // The pair on either side of the sharp position, such as 104 and 100 for the error 2, must agree
  // within a tenth.
  for (double error : {0.5, 2.0, 6.0, 20.0}) {
    SCOPED_TRACE(error);
    const double above = at(102.0 + error), below = at(102.0 - error);
    EXPECT_LT(above, previous);
    EXPECT_NEAR(above / below, 1.0, 0.1) << "the blur depends on the size of the error";
    previous = above;
  }
  EXPECT_GT(sharp, 4.0 * at(100.0)) << "the surface 2 mm up is out of focus at the table's focus";
}

TEST(ImagingAcceptanceSceneFocus, UpLookingCameraFocusesWithHeadZ) {
  // Catches the up-looking camera following the focus axis instead of head Z.
  auto scene = testScene();
  ASSERT_GT(scene->add({{FrameKind::Head, 0.0, 0.0, 0.0}, BumpArray{5, 5, 0.1, 0.1, 0.04}}), 0u);
  MachineState s = litState();
  s.headX = kUpMountX;
  s.headY = kUpMountY;
  MachineState focusMoved = s;
  focusMoved.focus += 30.0;
  MachineState zMoved = s;
  // Head Z goes from 50 to 53, 3 away from the sharp position in the up-looking optics, while the
  // focus axis stays put.
  zMoved.headZ += 3.0;
  const double sharp = sharpness(render(*scene, CameraKind::UpLooking, s));
  EXPECT_NEAR(sharpness(render(*scene, CameraKind::UpLooking, focusMoved)), sharp, 1e-9);
  EXPECT_LT(sharpness(render(*scene, CameraKind::UpLooking, zMoved)), sharp / 4.0);
}

TEST(ImagingAcceptanceSceneLight, BrightnessFollowsIlluminationExposureAndGain) {
  // Catches illumination 0 that still shows the scene, lights swapped, a light level that
  // is not clamped, exposure or gain without effect, and one camera's lights on the other.
  auto scene = testScene(1.5);
  // The plate is larger than the picture, so the mean of the whole image is the plate's grey
  // level. The two material values are the response to vertical and to oblique light: at level 0.5
  // they give 0.5 x 0.6 = 0.3 and 0.5 x 0.2 = 0.1 of full scale.
  ASSERT_GT(scene->add({{FrameKind::Machine, 0.0, 0.0, 0.0},
                        Plate{PlateShape::Rectangle, 30.0, 30.0, Material{0.6, 0.2}}}),
            0u);
  struct Row {
    const char* name;
    Lighting down, up;
    double exposure, gain;
    double mean;  // expected grey level of the plate
  };
  // Exposure 0 gives the same signal as 1000 would, since 2000 is expected to double it. Gain
  // 127.5 scales by 1.5, from 0.3 to 0.45. A level of 2.0 counts as 1.0 and gives 0.6. In the last
  // row (0.6 + 0.2) x 5 = 4 is cut at white. The first row has the up-looking lights full on,
  // which must not brighten this camera.
  const Row rows[] = {
      {"IlluminationZeroIsDark", {0.0, 0.0}, {1.0, 1.0}, 0.0, 0.0, 0.0},
      {"VerticalOnly", {0.5, 0.0}, {0.0, 0.0}, 0.0, 0.0, 255.0 * 0.3},
      {"ObliqueOnly", {0.0, 0.5}, {0.0, 0.0}, 0.0, 0.0, 255.0 * 0.1},
      {"LevelsAboveFullAreFull", {2.0, 0.0}, {0.0, 0.0}, 0.0, 0.0, 255.0 * 0.6},
      {"DoubleExposureDoublesTheSignal", {0.5, 0.0}, {0.0, 0.0}, 2000.0, 0.0, 255.0 * 0.6},
      {"GainScalesTheSignal", {0.5, 0.0}, {0.0, 0.0}, 0.0, 127.5, 255.0 * 0.45},
      {"SaturatesAtWhite", {1.0, 1.0}, {0.0, 0.0}, 5000.0, 0.0, 255.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MachineState s = litState();
    s.downLight = r.down;
    s.upLight = r.up;
    FrameRequest request = sensorWindow();
    request.exposure = r.exposure;
    request.gain = r.gain;
    const cv::Mat image = render(*scene, CameraKind::DownLooking, s, request);
    const double mean = cv::mean(image)[0];
    // The expected value is a literal from the table, so the exact comparison is sound. In 8 bits,
    // noise around black can only show as brighter pixels, which lifts the mean a little above 0;
    // hence upper limits instead of a near comparison.
    if (r.mean == 0.0) {
      EXPECT_LT(mean, 2.0);
      double brightest = 0.0;
      cv::minMaxLoc(image, nullptr, &brightest);
      EXPECT_LT(brightest, 16.0) << "only noise";
    } else {
      EXPECT_NEAR(mean, r.mean, 1.5);
    }
  }
}

TEST(ImagingAcceptanceSceneNoise, TwoRendersOfAnUnchangedSceneWithOneSeedAreEqual) {
  // Catches noise that changes from frame to frame of a still scene, noise that ignores the
  // seed or the scene's state, and a frame without noise.
  auto scene = testScene(2.0);
  ASSERT_GT(scene->add({{FrameKind::WaferTable, 0.0, 0.0, 10.0}, DieRect{4.0, 4.0}}), 0u);
  MachineState s = litState();
  FrameRequest request = sensorWindow();
  const cv::Mat first = render(*scene, CameraKind::DownLooking, s, request);
  // Another frame index must not alter the noise: it depends on the scene and its state, not on
  // the count of frames.
  request.frameIndex = 17;
  const cv::Mat again = render(*scene, CameraKind::DownLooking, s, request);
  EXPECT_EQ(cv::countNonZero(first != again), 0);

  MachineState moved = s;
  moved.waferX = 0.5;
  const cv::Mat elsewhere = render(*scene, CameraKind::DownLooking, moved, request);
  // Rendering the first state again after another one shows that a render leaves nothing behind
  // that influences the next.
  EXPECT_EQ(cv::countNonZero(render(*scene, CameraKind::DownLooking, s, request) != first), 0)
      << "back at the same place, the same frame";
  EXPECT_GT(cv::countNonZero(elsewhere != first), 0);

  scene->setSeed(8);
  const cv::Mat otherSeed = render(*scene, CameraKind::DownLooking, s, request);
  // Demanding that more than half the pixels differ rules out a seed that touches only a small
  // part of the picture.
  EXPECT_GT(cv::countNonZero(otherSeed != first), first.total() / 2) << "another seed, other noise";
  scene->setSeed(7);

  // Noise of about the set strength on a flat part (the die's body, away from its mark).
  cv::Scalar mean, dev;
  cv::meanStdDev(first(cv::Rect(300, 220, 60, 60)), mean, dev);
  EXPECT_NEAR(dev[0], 2.0, 0.4);
}

TEST(ImagingAcceptanceSceneRefusals, UnsoundInputIsRefusedAndChangesNothing) {
  // Catches outside values that reach the drawing (huge or negative sizes, NaN positions)
  // or a refused render that still writes a frame.
  auto scene = testScene();
  struct FeatureRow {
    const char* name;
    Feature feature;
  } features[] = {
      {"NegativeSize", {{}, Fiducial{FiducialShape::Cross, -1.0, 0.1}}},
      {"NotANumberPosition", {{FrameKind::Machine, std::nan(""), 0.0, 0.0}, InkDot{}}},
      {"InfiniteAngle", {{FrameKind::Machine, 0.0, 0.0, INFINITY}, InkDot{}}},
      {"HugeDie", {{}, DieRect{5000.0, 1.0}}},
      {"TooManyBumps", {{}, BumpArray{100000, 2, 0.001, 0.1, 0.0005}}},
      {"TerminalsLongerThanTheBody", {{}, SmdBody{1.0, 0.5, 0.6}}},
      {"UnknownFrame", {{static_cast<FrameKind>(9), 0.0, 0.0, 0.0}, InkDot{}}},
      {"NegativeReflectance", {{}, InkDot{0.5, Material{-1.0, 0.0}}}},
  };
  // An identifier of 0 stands for a refusal; accepted features get a greater one.
  for (const FeatureRow& r : features) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(scene->add(r.feature), 0u);
  }
  EXPECT_TRUE(scene->features().empty());

  // Only the optics of the second magnification are spoiled, yet the settings must be refused as a
  // whole and the earlier pixel size must remain.
  CameraSettings bad = scene->camera(CameraKind::DownLooking);
  bad.optics[1].pixelSizeX = 0.0;
  EXPECT_FALSE(scene->setCamera(CameraKind::DownLooking, bad));
  EXPECT_EQ(scene->camera(CameraKind::DownLooking).optics[1].pixelSizeX, kHighX);

  // Each request breaks one rule. In the second row the window would end at 1000 + 640 = 1640,
  // past the sensor width of 1280. The last row leaves sensor size and offsets at their defaults.
  struct RequestRow {
    const char* name;
    FrameRequest request;
  } requests[] = {
      {"EmptyWindow", [] { auto r = sensorWindow(); r.width = 0; return r; }()},
      {"WindowBeyondTheSensor", [] { auto r = sensorWindow(); r.offsetX = 1000; return r; }()},
      {"NegativeOffset", [] { auto r = sensorWindow(); r.offsetY = -1; return r; }()},
      {"Gigantic", [] { FrameRequest r; r.width = 100000; r.height = 100000; return r; }()},
  };
  for (const RequestRow& r : requests) {
    SCOPED_TRACE(r.name);
    // A small image with a known grey shows both kinds of change: a refused render may neither
    // reallocate the output nor write into it.
    cv::Mat out(3, 3, CV_8UC1, cv::Scalar(42));
    EXPECT_FALSE(scene->renderAt(CameraKind::DownLooking, r.request, litState(), out));
    EXPECT_EQ(out.size(), cv::Size(3, 3));
    EXPECT_EQ(out.at<uint8_t>(1, 1), 42);
  }
  MachineState broken = litState();
  // The scene holds no features here, so the state must be checked as a whole, not only the axes
  // that a drawn feature uses.
  broken.waferT = std::nan("");
  cv::Mat out;
  EXPECT_FALSE(scene->renderAt(CameraKind::DownLooking, sensorWindow(), broken, out));
  EXPECT_FALSE(scene->render(CameraKind::DownLooking, sensorWindow(), out)) << "no provider";
  EXPECT_TRUE(out.empty());
}

// Hands out one constant state until it is switched off. While off, sample returns false and
// leaves the caller's state untouched.
class FixedState : public ScenePoseProvider {
 public:
  explicit FixedState(MachineState state) : m_state(state) {}
  bool sample(MachineState& state) override {
    if (!m_available)
      return false;
    state = m_state;
    return true;
  }
  // Atomic, because a test may switch it while another thread is sampling. The state itself needs
  // no lock, as it is written only in the constructor.
  std::atomic<bool> m_available{true};

 private:
  MachineState m_state;
};

TEST(ImagingAcceptanceSceneSource, DigitizerGetsTheSceneThroughItsRegisteredSource) {
  // Catches a source that renders another camera, ignores the provider, or throws when the
  // provider has no state.
  auto scene = testScene();
  ASSERT_GT(scene->add(disc(FrameKind::Head, 0.0, 0.0, 0.2)), 0u);
  MachineState s = litState();
  s.headX = kUpMountX;
  s.headY = kUpMountY;
  auto provider = std::make_shared<FixedState>(s);
  scene->setProvider(provider);
  // The registered source outlives this scope unless it is taken out, so the test clears slot 1 at
  // its end.
  imaging::setFrameSource(1, std::make_shared<SceneFrameSource>(scene, CameraKind::UpLooking));

  const FrameRequest request = sensorWindow();
  cv::Mat out;
  ASSERT_TRUE(imaging::frameSource(1)->render(request, out));
  // The source has to ask the provider for the state, while the direct render gets the same state
  // as an argument. Equal pictures show that both the state and the camera were passed on.
  EXPECT_EQ(cv::countNonZero(out != render(*scene, CameraKind::UpLooking, s, request)), 0);
  // The row comes first in this access, so this is y = 239, x = 319, next to the middle of the 640
  // x 480 window.
  EXPECT_GT(out.at<uint8_t>(239, 319), 100) << "the tool's disc is in the middle";

  provider->m_available = false;
  cv::Mat none;
  EXPECT_FALSE(imaging::frameSource(1)->render(request, none));
  EXPECT_TRUE(none.empty());
  imaging::setFrameSource(1, nullptr);
}

TEST(ImagingAcceptanceSceneThreads, RendersRunWhileTheSceneChanges) {
  // Catches a render that reads content while a setter replaces it (run under TSan).
  auto scene = testScene(1.0);
  MachineState s = litState();
  scene->setProvider(std::make_shared<FixedState>(s));
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::vector<std::thread> grabbers;
  // Two of the three threads use the same camera, so renders of one camera overlap each other as
  // well as the changes.
  for (CameraKind camera : {CameraKind::DownLooking, CameraKind::UpLooking, CameraKind::DownLooking}) {
    // The camera is captured by value because the loop variable is gone once the iteration ends.
    // The other captures are references, valid until the threads are joined.
    grabbers.emplace_back([&, camera] {
      // Each thread has its own source and output image, so the scene and the two atomics are what
      // the threads share.
      SceneFrameSource source(scene, camera);
      cv::Mat out;
      while (!stop) {
        if (source.render(sensorWindow(320, 240), out))
          ++frames;
      }
    });
  }
  // Mixes the kinds of change: features are added in turn to the head and the machine frame, every
  // third is removed at once, and height and seed change each time. Of the 200 features 133 stay,
  // so the renders also meet growing content.
  for (int i = 0; i < 200; ++i) {
    const uint32_t id = scene->add(disc(i % 2 ? FrameKind::Head : FrameKind::Machine, 0.01 * i, 0.0));
    ASSERT_GT(id, 0u);
    if (i % 3 == 0) {
      EXPECT_TRUE(scene->remove(id));
    }
    scene->setFrameHeight(FrameKind::Machine, 0.01 * i);
    scene->setSeed(static_cast<uint64_t>(i));
  }
  // The changes may be done before enough frames are. The wait lasts until 30 frames exist, and
  // the deadline turns a stalled render into a failed check below.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (frames < 30 && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
  // Must come before the joins, since the threads loop until they see it.
  stop = true;
  for (auto& t : grabbers)
    t.join();
  EXPECT_GE(frames, 30);
  EXPECT_FALSE(scene->remove(100000));
}

TEST(ImagingAcceptanceSceneTransfer, AFeatureMovedToAnotherFrameKeepsItsMachinePoseAcrossAnglesAndOffsets) {
  // Catches a transfer that loses the machine position or turn (a mirror taken for a turn,
  // the wafer table's centre forgotten), an identifier changed, or a refusal that changes
  // something.
  Scene scene;
  // A centre away from the origin makes a turn about the wrong point show up as a shifted
  // position.
  scene.setWaferTable({12.0, -7.0});
  const FrameKind frames[] = {FrameKind::Machine, FrameKind::WorkHolder, FrameKind::PickUp, FrameKind::WaferTable,
                              FrameKind::Head};
  for (double turn : {0.0, 33.0, -120.0}) {
    for (double offset : {0.0, 17.5}) {
      MachineState state;
      state.headX = 40.0 + offset;
      state.headY = 8.0 - offset;
      state.headT = turn;
      state.workHolderY = 25.0 + offset;
      state.pickUpY = 60.0 - offset;
      state.waferX = -3.0 + offset;
      state.waferY = 5.0;
      // The wafer table gets a different angle from the head, 11 against 33 degrees for example,
      // so that mixing up the two turns shows.
      state.waferT = turn / 3.0;
      for (FrameKind from : frames) {
        // The target includes the source frame itself, where the move must leave the pose as it
        // was.
        for (FrameKind to : frames) {
          SCOPED_TRACE(::testing::Message() << "turn " << turn << " offset " << offset << " from "
                                            << static_cast<int>(from) << " to " << static_cast<int>(to));
          // Leaves one feature per case, so that the first entry read back below is the one just
          // moved.
          scene.clear();
          const uint32_t id = scene.add({{from, 3.0 + offset, -4.0, 20.0 + turn}, DieRect{3.0, 2.0}});
          ASSERT_NE(id, 0u);
          const cv::Point2d centre = scene.toMachine(state, from, {3.0 + offset, -4.0});
          // A second point, one unit from the centre along the feature's own x direction. Centre
          // and tip together fix both position and turn on the machine without comparing angles.
          const cv::Point2d tip = scene.toMachine(state, from,
                                                  {3.0 + offset + std::cos((20.0 + turn) * CV_PI / 180.0),
                                                   -4.0 + std::sin((20.0 + turn) * CV_PI / 180.0)});
          ASSERT_TRUE(scene.moveToFrame({id}, to, state));
          const auto features = scene.features();
          ASSERT_EQ(features.size(), 1u);
          EXPECT_EQ(features[0].first, id);
          const Placement at = features[0].second.at;
          EXPECT_EQ(at.frame, to);
          const cv::Point2d movedCentre = scene.toMachine(state, to, {at.x, at.y});
          // The angle is turned back into a direction before the comparison, so a result that
          // differs by a full turn, such as 53 and 413 degrees, still counts as equal.
          const double a = at.angleDeg * CV_PI / 180.0;
          const cv::Point2d movedTip = scene.toMachine(state, to, {at.x + std::cos(a), at.y + std::sin(a)});
          EXPECT_NEAR(movedCentre.x, centre.x, 1e-9);
          EXPECT_NEAR(movedCentre.y, centre.y, 1e-9);
          // The turn: the feature's x direction points the same way on the machine.
          EXPECT_NEAR(movedTip.x - movedCentre.x, tip.x - centre.x, 1e-9);
          EXPECT_NEAR(movedTip.y - movedCentre.y, tip.y - centre.y, 1e-9);
          // Also checks that toLocal undoes toMachine in the target frame, for the same state.
          const cv::Point2d back = scene.toLocal(state, to, movedCentre);
          EXPECT_NEAR(back.x, at.x, 1e-9);
          EXPECT_NEAR(back.y, at.y, 1e-9);
        }
      }
    }
  }
  scene.clear();
  const uint32_t kept = scene.add({{FrameKind::PickUp, 1.0, 2.0, 0.0}, DieRect{}});
  MachineState state;
  // The first identifier exists and the second does not. The list must be refused as a whole,
  // which the last check confirms by finding the feature still in the pick-up frame.
  EXPECT_FALSE(scene.moveToFrame({kept, kept + 100}, FrameKind::Head, state)) << "one of them is missing";
  state.headX = NAN;
  EXPECT_FALSE(scene.moveToFrame({kept}, FrameKind::Head, state)) << "a state that is not finite";
  EXPECT_EQ(scene.features()[0].second.at.frame, FrameKind::PickUp);
}

}  // namespace
