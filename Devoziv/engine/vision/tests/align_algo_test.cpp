// The eye-point alignment on the simulated machine: eye points taught through the vision
// controller on marks of the simulated scene, the object then displaced in its own frame
// (work holder, pick-up table, wafer table, the tool over the up-looking camera) and
// aligned; the refusals of unusable entries and untaught points; the automatic alignment
// of the controller with vision off; and the geometry helpers.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/camera.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/live_video_win.h"
#include "engine/db/site.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/vision/align_algo.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/vision/tests/vision_scene.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sim = imaging::sim;
namespace layout = engine::vision::layout;
using engine::Point2D;
using engine::test::ObjectKind;
using engine::test::PlacedSite;
using engine::test::VisionBench;

// ---------------------------------------------------------------------------------------
// Geometry helpers

TEST(AlignmentAcceptanceAlgoGeometry, DirectionsAndTurnsFollowTheMachinesCounterClockwiseAngles)
{
    // Catches atan2 arguments swapped, the vertical cases left to atan2's sign of zero, and
    // a turn about the origin instead of the centre.
    struct Row {
        const char* name;
        Point2D a, b;
        double degrees;
    } rows[] = {
        {"AlongX", {1, 1}, {3, 1}, 0.0},
        {"Diagonal", {0, 0}, {1, 1}, 45.0},
        {"Backwards", {0, 0}, {-1, 0}, 180.0},
        {"StraightUp", {2, 1}, {2, 5}, 90.0},
        {"StraightDown", {2, 1}, {2, -5}, -90.0},
        {"SamePoint", {2, 1}, {2, 1}, 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(engine::angleDeg(r.a, r.b), r.degrees, 1e-12) << r.name;

    const Point2D turned = engine::transformPoint({3, 1}, 90.0, {1, 1});
    EXPECT_NEAR(turned.x, 1.0, 1e-12);
    EXPECT_NEAR(turned.y, 3.0, 1e-12);
}

TEST(AlignmentAcceptanceAlgoGeometry, ATurnedSearchWindowIsTheBoxOfItsCornersClippedToThePicture)
{
    // Catches corners turned about the wrong point, rounding towards zero, and a clip that
    // leaves the box partly outside the picture (an inclusive right edge at the width).
    const engine::SearchRect window{100, 50, 299, 149};
    EXPECT_EQ(engine::rotatedWindow(window, 180.0, 399.5, 299.5), (engine::SearchRect{500, 450, 699, 549}));
    const engine::SearchRect quarter = engine::rotatedWindow(window, 90.0, 399.5, 299.5);
    EXPECT_EQ(quarter, (engine::SearchRect{550, 0, 649, 199}));
    EXPECT_EQ(engine::clippedWindow({-20, -5, 900, 700}, 800, 600), (engine::SearchRect{0, 1, 799, 598}));
    EXPECT_EQ(engine::clippedWindow({10, 5, 90, 60}, 800, 600), (engine::SearchRect{10, 5, 90, 60}));
}

TEST(AlignmentAcceptanceAlgoGeometry, PairHelpersCompareFoundAndTaughtPlaces)
{
    // Catches the pair rotation taken found-minus-taught the wrong way, a scale of the
    // wrong ratio (or a division by a zero taught distance), the object point taken from
    // an unturned offset, and the secondary chosen against the magnification rule.
    EP a(PtString("1st primary")), b(PtString("2nd primary"));
    a.m_xOffset = -10.0;
    b.m_xOffset = 10.0;
    AlignAlgo algo;
    algo.setObjectPoint({100.0, 50.0});
    EXPECT_NEAR(algo.pairRotation(&a, &b, {90.0, 50.0}, {110.0, 50.0 + 20.0 * std::tan(0.01)}),
                0.01 * 180.0 / std::acos(-1.0), 1e-9);
    EXPECT_NEAR(algo.pairScale(&a, &b, {89.99, 50.0}, {110.01, 50.0}), 20.02 / 20.0, 1e-12) << "found farther apart";
    EXPECT_NEAR(algo.pairScale(&a, &b, {110.01, 50.0}, {89.99, 50.0}), 20.02 / 20.0, 1e-12) << "object half a turn round";
    EP same(PtString("1st secondary"));
    same.m_xOffset = -10.0;
    EXPECT_EQ(algo.pairScale(&a, &same, {90.0, 50.0}, {91.0, 50.0}), 1.0);
    const Point2D object = algo.objectPointFromEP(&a, 90.0, {100.0, 40.0});
    EXPECT_NEAR(object.x, 100.0, 1e-12);
    EXPECT_NEAR(object.y, 50.0, 1e-12);
    const Point2D expected = algo.getAbsEPCoordinate(&a, {0.5, 0.0}, 90.0);
    EXPECT_NEAR(expected.x, 99.5, 1e-12);
    EXPECT_NEAR(expected.y, 40.0, 1e-12);

    struct Row {
        const char* name;
        int32_t primaryFound, secondaryFound, primaryMagnification;
        bool secondary;
    } rows[] = {
        {"OnlySecondaryFound", 0, 1, 1, true},
        {"BothFoundPrimaryLow", 1, 1, 0, true},
        {"BothFoundPrimaryHigh", 1, 1, 1, false},
        {"OnlyPrimaryFound", 1, 0, 0, false},
        {"NoneFound", 0, 0, 0, false},
    };
    EP secondary(PtString("1st secondary"));
    for (const Row& r : rows) {
        a.m_found = r.primaryFound;
        secondary.m_found = r.secondaryFound;
        a.setMagnification(r.primaryMagnification);
        EXPECT_EQ(algo.useSecondaryEP(&a, &secondary), r.secondary) << r.name;
    }
}

// ---------------------------------------------------------------------------------------
// The simulated machine

// The primaries' offsets of one or two pairs, off both of the object point's axes.
std::vector<Point2D> primaryOffsets(const ObjectKind& k, int pairs)
{
    const double s = k.scale;
    if (pairs == 1) return {{-3.0 * s, 1.5 * s}};
    return {{-10.0 * s, 2.0 * s}, {10.0 * s, -3.0 * s}};
}

class AlignmentAcceptanceAlgo : public engine::test::EyePointSceneTest<modeltest::BonderSessionTest> {
protected:
    // The value the last engine line beginning with the text carried after it.
    double loggedValue(const std::string& text)
    {
        double value = NAN;
        for (const std::string& line : m_log.lines())
            if (line.rfind(text, 0) == 0) value = std::stod(line.substr(text.size()));
        return value;
    }
    size_t loggedCount(const std::string& text)
    {
        size_t n = 0;
        for (const std::string& line : m_log.lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // The alignment's trace lines (without their indent and code), in order.
    std::vector<std::string> alignTrace()
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.lines()) {
            const auto text = line.find("AlignAlgo: ");
            if (line.rfind("\t\t", 0) == 0 && text != std::string::npos)
                lines.push_back(line.substr(2, line.rfind('|') - 2));
        }
        return lines;
    }
    double position(int32_t axis) { return m_bench.axis(axis).curPosGet(); }

    // Short waits stay long enough for a loaded machine (an output settles within 20 ms).
    win::ScopedTimeScale m_fast{0.2};
};

const ObjectKind kBondSite{"BondSite", sim::FrameKind::WorkHolder, MVT_BOND_SITE, CAMERA_DLC, {250.0, 40.0},
                           1.0, {1.0, 1.0}};
const ObjectKind kPickSite{"PickSite", sim::FrameKind::PickUp, MVT_PICK_SITE, CAMERA_DLC, {120.0, 40.0},
                           1.0, {1.0, 1.0}};
const ObjectKind kWaferSite{"WaferSite", sim::FrameKind::WaferTable, MVT_WAFER_SITE, CAMERA_DLC,
                            {layout::kWaferX, layout::kWaferY}, 1.0, {1.0, 1.0}};
const ObjectKind kDieOnWafer{"DieOnWaferSite", sim::FrameKind::WaferTable, MVT_DIE_ON_WAFER_SITE, CAMERA_DLC,
                             {layout::kWaferX, layout::kWaferY}, 1.0, {1.0, -1.0}};
// The die on the tool: moving it by +d needs the head at -d.
const ObjectKind kToolDie{"UpLookingCamera", sim::FrameKind::Head, MVT_UNDEFINED, CAMERA_ULC, {0.0, 0.0}, 0.2,
                          {-1.0, -1.0}};

class AlignmentAcceptanceAlgoRoundTrip : public AlignmentAcceptanceAlgo,
                                         public ::testing::WithParamInterface<std::tuple<ObjectKind, int>> {};

TEST_P(AlignmentAcceptanceAlgoRoundTrip, ADisplacedObjectComesBackAsItsCorrection)
{
    // Catches a sign of the picture-to-machine conversion, of the found angle or of the
    // rotation correction wrong for one camera or move type, the wrong axis moved, and the
    // pair rotation taken the wrong way.
    const ObjectKind& k = std::get<0>(GetParam());
    const int pairs = std::get<1>(GetParam());
    const std::vector<Point2D> offsets = primaryOffsets(k, pairs);
    if (k.camera == CAMERA_ULC) {
        useUpCamera();
        if (HasFatalFailure()) return;
    }
    VisionDataEntry* e = taughtEntry(k, offsets);
    if (HasFatalFailure()) return;

    constexpr double dx = 0.05, dy = -0.03, dTheta = 0.5;
    placeObject(k, offsets, k.localSign.x * dx, k.localSign.y * dy, dTheta);
    const Point2D start = nominal(k);
    double x = start.x, y = start.y, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, k.moveType), 1);
    EXPECT_NEAR(x, start.x + dx, 0.005);
    EXPECT_NEAR(y, start.y + dy, 0.005);
    EXPECT_NEAR(theta, dTheta, 0.05);
    if (k.moveType == MVT_DIE_ON_WAFER_SITE && pairs == 1) {
        EXPECT_NEAR(loggedValue("AlignAlgo: angle = "), -theta, 1e-3) << "the working angle, before negation";
    }
}

INSTANTIATE_TEST_SUITE_P(Objects, AlignmentAcceptanceAlgoRoundTrip,
                         ::testing::Combine(::testing::Values(kBondSite, kPickSite, kWaferSite, kDieOnWafer, kToolDie),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 1 ? "OnePair" : "TwoPairs");
                         });

class AlignmentAcceptanceAlgoHalfTurn : public AlignmentAcceptanceAlgo,
                                        public ::testing::WithParamInterface<ObjectKind> {};

TEST_P(AlignmentAcceptanceAlgoHalfTurn, AnObjectLyingHalfARoundIsCorrectedInTheTurnedWindow)
{
    // Catches the expected place or the search window left unturned, and a found position
    // whose picture y is not turned over for the move types that work in machine
    // coordinates (die on a wafer, the tool over the up-looking camera).
    const ObjectKind& k = GetParam();
    if (k.camera == CAMERA_ULC) {
        useUpCamera();
        if (HasFatalFailure()) return;
    }
    const std::vector<Point2D> offsets = primaryOffsets(k, 1);
    VisionDataEntry* e = taughtEntry(k, offsets);
    ASSERT_FALSE(HasFatalFailure());
    e->setOrientations(5);
    constexpr double dx = 0.05, dy = -0.03, dTheta = 0.5;
    placeObject(k, offsets, k.localSign.x * dx, k.localSign.y * dy, 180.0 + dTheta);
    const Point2D start = nominal(k);
    double x = start.x, y = start.y, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, k.moveType), 1);
    EXPECT_NEAR(x, start.x + dx, 0.005);
    EXPECT_NEAR(y, start.y + dy, 0.005);
    EXPECT_NEAR(std::remainder(theta - 180.0 - dTheta, 360.0), 0.0, 0.05) << theta;
}

INSTANTIATE_TEST_SUITE_P(Objects, AlignmentAcceptanceAlgoHalfTurn, ::testing::Values(kBondSite, kDieOnWafer, kToolDie),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentAcceptanceAlgo, AQuarterTurnSearchesTheTurnedWindowClippedToThePicture)
{
    // Catches a turned window that leaves the picture (the find then fails) and a found
    // position measured from the unclipped window's corner (one pixel off in y). The point
    // ignores rotation: with the camera's unequal pixel sides a model turned a quarter
    // reads its angle a few tenths off, which is not what this checks.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    EP* p = point(e, 0);
    VisionWindow wide;
    wide.m_left = 40;
    wide.m_top = 20;
    wide.m_right = 759;
    wide.m_bottom = 579;
    p->setSearchWindow(wide);  // turned a quarter, it reaches above the picture
    p->setIgnoreRotation(true);
    e->setOrientations(3);
    placeObject(kBondSite, offsets, 0.05, -0.03, 90.0);
    double x = 250.0, y = 40.0, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 1);
    EXPECT_NEAR(x, 250.05, 0.005);
    EXPECT_NEAR(y, 39.97, 0.005);
    EXPECT_EQ(theta, 90.0);
}

class AlignmentAcceptanceAlgoQuarterTurn : public AlignmentAcceptanceAlgo,
                                           public ::testing::WithParamInterface<std::tuple<ObjectKind, double>> {};

TEST_P(AlignmentAcceptanceAlgoQuarterTurn, AnObjectLyingAQuarterRoundIsCorrectedInTheTurnedWindow)
{
    // Catches the search window or the taught reference turned the wrong way for the frame
    // (both lie off the picture's centre here, so a turn the wrong way looks elsewhere), the
    // find asked for the quarter turn of the wrong sense, and the rotation correction of a
    // quarter turn taken with the wrong sign. The marks are plain crosses: turned a quarter
    // on the camera's unequal pixel sides they still read their angle true.
    const auto& [k, turn] = GetParam();
    const bool up = k.camera == CAMERA_ULC;
    if (up) {
        useUpCamera();
        if (HasFatalFailure()) return;
    }
    // The mark taught 10 pixels right of and 5 below the picture's centre: a reference turned
    // the wrong way lands some 22 pixels off, while the half degree, seen at the mark rather
    // than at the eye point, moves the result by no more than 0.002 mm.
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    ASSERT_NE(window, nullptr);
    window->setTeachWindow(310, 205, 509, 404);
    window->setSearchWindow(160, 105, 659, 504);
    window->Forget();
    const double px = up ? layout::kUlcPixelX : layout::kDlcLowPixelX;
    const double py = up ? layout::kUlcPixelY : layout::kDlcLowPixelY;
    const double pictureY = k.frame == sim::FrameKind::Head ? 1.0 : -1.0;  // picture y in frame y
    m_teachShift = Point2D(10.0 * px, 5.0 * py * pictureY);
    m_plainMarks = true;
    const std::vector<Point2D> offsets = primaryOffsets(k, 1);
    VisionDataEntry* e = taughtEntry(k, offsets);
    ASSERT_FALSE(HasFatalFailure());
    e->setOrientations(15);

    constexpr double dx = 0.05, dy = -0.03, dTheta = 0.5;
    placeObject(k, offsets, k.localSign.x * dx, k.localSign.y * dy, turn + dTheta);
    const Point2D start = nominal(k);
    double x = start.x, y = start.y, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, k.moveType), 1);
    EXPECT_NEAR(x, start.x + dx, 0.005);
    EXPECT_NEAR(y, start.y + dy, 0.005);
    EXPECT_NEAR(std::remainder(theta - turn - dTheta, 360.0), 0.0, 0.05) << theta;
}

INSTANTIATE_TEST_SUITE_P(Objects, AlignmentAcceptanceAlgoQuarterTurn,
                         ::testing::Combine(::testing::Values(kBondSite, kDieOnWafer, kToolDie),
                                            ::testing::Values(90.0, 270.0)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

TEST_F(AlignmentAcceptanceAlgo, AnObjectTurnedHalfARoundIsFoundAtHalfARoundAfterZeroWithoutTryingAQuarter)
{
    // Catches an orientation bit read off by one, a quarter turn tried although its bit is
    // clear, the window or the expected place left unturned, and a mask of 0 that aligns.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    placeObject(kBondSite, offsets, 0.0, 0.0, 180.0);

    e->setOrientations(0);
    double x = 250.0, y = 40.0, theta = 0.0;
    {
        AlignAlgo algo;
        EXPECT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 0);
    }
    EXPECT_EQ(alignTrace(), (std::vector<std::string>{"AlignAlgo: DLC camera.", "AlignAlgo: no EP found. "}));
    m_log.clear();

    e->setOrientations(5);
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 1);
    EXPECT_NEAR(std::fabs(std::remainder(theta - 180.0, 360.0)), 0.0, 0.05) << theta;
    EXPECT_NEAR(x, 250.0, 0.005);
    EXPECT_NEAR(y, 40.0, 0.005);
    const std::vector<std::string> expected{"AlignAlgo: DLC camera.",      "AlignAlgo: try to find pair",
                                            "AlignAlgo: find EP Pair pulse.", "AlignAlgo: EP orientation.",
                                            "AlignAlgo: EP orientation.", "AlignAlgo: try to find pair",
                                            "AlignAlgo: find EP Pair pulse."};
    EXPECT_EQ(alignTrace(), expected);
    EXPECT_EQ(loggedCount("EP score is:"), 1u) << "one find at 0 degrees failed, the one at 180 succeeded";
}

TEST_F(AlignmentAcceptanceAlgo, UnusableEntriesAndUntaughtPointsFailAndLeaveTheCallersValues)
{
    // Catches a name or configuration taken by its text instead of its sum (or not checked),
    // a missing primary not reported, a report where none is due, and a failure that
    // writes x, y or theta.
    struct Row {
        const char* name;
        const char* entryName;
        const char* configuration;
        std::vector<int> taught;  // eye points marked taught (no find reaches them)
        int32_t code;
        const char* description;
        const char* line;  // an operator-log line the refusal writes
    } rows[] = {
        {"SecondCameraNameIsRefused", "2nd Cam Align", "1p", {0}, 1001, "Illegal visual function name", nullptr},
        {"ConfigurationSumOf163IsRefused", "1st Cam Align", "3p", {0}, 1001,
         "Illegal vision function configuration", nullptr},
        {"PrimaryUntaughtSecondaryTaught", "1st Cam Align", "1p", {1}, 1021,
         "Eyepoint find failed, Primary eyepoint is not taught!", "AlignAlgo: EP1 not taught.|1"},
        {"FirstPairUntaughtReportsNothing", "1st Cam Align", "2p", {2}, 0, nullptr, "AlignAlgo: EP1 not taught.|1"},
        {"NothingTaught", "1st Cam Align", "1p", {}, 0, nullptr, "visDataEntry hasn't taught EP|1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_log.clear();
        VisionDataEntry* e = entry(r.entryName, r.configuration);
        for (int i : r.taught) point(e, i)->setTaught(true);
        const double x0 = position(LLD_O_AXIS_HEAD_X), y0 = position(LLD_O_AXIS_HEAD_Y);
        double x = 1.5, y = -2.5, theta = 3.5, dX = 7.0, dY = 8.0;
        AlignAlgo algo;
        EXPECT_EQ(algo.alignPostBond(x, y, theta, dX, dY, e, MVT_BOND_SITE), 0);
        EXPECT_EQ((std::vector<double>{x, y, theta, dX, dY}), (std::vector<double>{1.5, -2.5, 3.5, 7.0, 8.0}));
        EXPECT_EQ(position(LLD_O_AXIS_HEAD_X), x0) << "nothing moved";
        EXPECT_EQ(position(LLD_O_AXIS_HEAD_Y), y0);
        size_t reports = 0;
        for (const std::string& line : m_log.lines())
            if (line.rfind("ERROR ", 0) == 0) {
                ++reports;
                if (r.description) {
                    EXPECT_EQ(line, std::string("ERROR ") + std::to_string(r.code) + " OPERATION: " +
                                        (r.code == 1001 ? "AlignAlgo::align" : "AlignAlgo::findEPPair") +
                                        " DESCRIPTION: " + r.description + "|4");
                }
            }
        EXPECT_EQ(reports, r.description ? 1u : 0u);
        if (r.line) {
            EXPECT_TRUE(logged(r.line)) << r.line;
        }
    }
}

TEST_F(AlignmentAcceptanceAlgo, AFailedFindLeavesTheCallersValues)
{
    // Catches x, y or theta written by a failed alignment (the object is not there).
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    for (uint32_t id : m_marks) m_scene->remove(id);
    double x = 250.0, y = 40.0, theta = 1.25;
    AlignAlgo algo;
    EXPECT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 0);
    EXPECT_EQ((std::vector<double>{x, y, theta}), (std::vector<double>{250.0, 40.0, 1.25}));
    EXPECT_EQ(alignTrace().back(), "AlignAlgo: no EP found. ");
}

TEST_F(AlignmentAcceptanceAlgo, ARefusedMoveOrLightEndsTheAlignmentWithItsOwnReport)
{
    // Catches a refused device taken as done (the find then runs at the wrong place), the
    // wrong text for the step that failed, and a failure that writes x, y or theta.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    EP* p = point(e, 0);
    struct Row {
        const char* name;
        bool axis;
        int32_t device;
        const char* operation;
        const char* description;
    } rows[] = {
        {"HeadX", true, LLD_O_AXIS_HEAD_X, "AlignAlgo::moveToPoint", "Failed to move X axis to the reqiured position"},
        {"HeadY", true, LLD_O_AXIS_HEAD_Y, "AlignAlgo::moveToPoint",
         "Failed to move Y head axis to the reqiured position"},
        {"WorkHolderY", true, LLD_O_AXIS_WH_Y, "AlignAlgo::moveToPoint",
         "Failed to move Y station axis to the required position"},
        {"Focus", true, LLD_O_AXIS_HEAD_FOCUS, "AlignAlgo::restoreEPEnvironment", "Failed to set focus"},
        {"VerticalLight", false, LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, "AlignAlgo::restoreEPEnvironment",
         "Failed to set vertical illumination"},
    };
    double level = 50.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        p->m_verticalIllumination = level += 1.0;  // a new value: the light is really written
        sysObj& device = r.axis ? static_cast<sysObj&>(m_bench.axis(r.device))
                                : static_cast<sysObj&>(m_bench.output(r.device));
        ASSERT_EQ(device.Blocking(), 1);
        m_log.clear();
        double x = 250.0, y = 40.0, theta = 0.0;
        {
            AlignAlgo algo;
            EXPECT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 0);
        }
        device.unblock();
        // The moves and writes already started end before the next row blocks a device.
        for (int32_t id : {LLD_O_AXIS_HEAD_X, LLD_O_AXIS_HEAD_Y, LLD_O_AXIS_WH_Y, LLD_O_AXIS_HEAD_FOCUS})
            m_bench.axis(id).wt(-1);
        for (int32_t id : {LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION})
            m_bench.output(id).wt(-1);
        EXPECT_EQ((std::vector<double>{x, y, theta}), (std::vector<double>{250.0, 40.0, 0.0}));
        std::vector<std::string> reports;
        for (const std::string& line : m_log.lines())
            if (line.find("OPERATION: AlignAlgo::") != std::string::npos) reports.push_back(line);
        EXPECT_EQ(reports, (std::vector<std::string>{std::string("ERROR 1021 OPERATION: ") + r.operation +
                                                     " DESCRIPTION: " + r.description + "|4"}));
    }
}

TEST_F(AlignmentAcceptanceAlgo, TwoPairsGiveTheirScaleOnlyWithTemperatureCompensation)
{
    // Catches a scale of the wrong ratio (or its inverse) and one written without the
    // bonder's compensation. The points ignore rotation: only then are their displacements
    // kept for the scale.
    const std::vector<Point2D> offsets{{-10.0, 2.0}, {10.0, -3.0}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    point(e, 0)->setIgnoreRotation(true);
    point(e, 2)->setIgnoreRotation(true);
    const double expansion = 1.002;
    // Also with the object lying half a turn round, where the expected places are the
    // offsets turned.
    for (double turn : {0.0, 180.0}) {
        placeObject(kBondSite, {Point2D(offsets[0]).scale(expansion), Point2D(offsets[1]).scale(expansion)}, 0.0,
                    0.0, turn);
        for (const char* compensation : {"Disable", "Enable"}) {
            SCOPED_TRACE(std::string(compensation) + " at " + std::to_string(turn));
            Parameter* par = m_bonder->m_generalParams.getPar(PtString("Temperature Compensation"));
            ASSERT_NE(par, nullptr);
            ASSERT_EQ(par->setValString(PtString(compensation)), 1);
            par->Forget();
            double x = 250.0, y = 40.0, theta = turn, scale = -1.0;
            AlignAlgo algo;
            ASSERT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE, &scale), 1);
            if (std::string(compensation) == "Enable") {
                EXPECT_NEAR(scale, expansion, 2e-4);
            } else {
                EXPECT_EQ(scale, -1.0);
            }
            EXPECT_NEAR(x, 250.0, 0.005);
            EXPECT_NEAR(y, 40.0, 0.005);
        }
    }
}

TEST_F(AlignmentAcceptanceAlgo, AConfigurationWhoseNameSumsLikeTwoPairsSearchesTheSecondPair)
{
    // Catches the configuration taken by its text: "1q" sums like "2p".
    const std::vector<Point2D> offsets{{-10.0, 2.0}, {10.0, -3.0}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets, "1st Cam Align", "1q");
    ASSERT_FALSE(HasFatalFailure());
    placeObject(kBondSite, offsets, 0.05, -0.03, 0.5);
    double x = 250.0, y = 40.0, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 1);
    EXPECT_EQ(loggedCount("AlignAlgo: coordRet2:"), 1u);
    EXPECT_NEAR(theta, 0.5, 0.05);
}

TEST_F(AlignmentAcceptanceAlgo, ALowMagnificationPrimaryNotFoundEndsWithoutLookingAtTheSecondary)
{
    // Catches the secondary searched (at high magnification) after a low primary failed.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    EP* secondary = point(e, 1);
    secondary->m_xOffset = 3.0;
    secondary->setMagnification(1);
    secondary->setTaught(true);
    ASSERT_EQ(point(e, 0)->getMagnification(), 0);
    for (uint32_t id : m_marks) m_scene->remove(id);
    double x = 250.0, y = 40.0, theta = 0.0;
    AlignAlgo algo;
    EXPECT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 0);
    EXPECT_EQ(m_bench.dlc()->getMagnification(), 0) << "the secondary's environment was never restored";
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 247.0, 1e-6) << "the camera stayed at the primary";
}

TEST_F(AlignmentAcceptanceAlgo, AHighPrimaryMissedIsFoundAgainAfterTheLowSecondaryCorrectedTheObject)
{
    // Catches the high-magnification primary not looked for again after the secondary, the
    // second look made at the uncorrected place, and the pair answered from the secondary.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    placeObject(kBondSite, offsets, 0.0, 0.0, 0.0);
    VisionDataEntry* e = entry("1st Cam Align", "1p");
    Site* site = keep(new PlacedSite(250.0, 40.0));
    DLC& dlc = *m_bench.dlc();
    view(kBondSite, {247.0, 41.5});
    ASSERT_EQ(dlc.setMagnification(1), 1);
    ASSERT_EQ(dlc.wt(-1), 1);
    m_bench.moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcHighFocus);
    EP* primary = point(e, 0);
    teach(primary, site, SCELL_TYPE, CAMERA_DLC, "1st Cam Align");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(dlc.setMagnification(0), 1);
    ASSERT_EQ(dlc.wt(-1), 1);
    m_bench.moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    EP* secondary = point(e, 1);
    teach(secondary, site, SCELL_TYPE, CAMERA_DLC, "1st Cam Align");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(primary->getMagnification(), 1);
    ASSERT_EQ(secondary->getMagnification(), 0);

    // Beyond the high magnification's search window, well inside the low one's.
    placeObject(kBondSite, offsets, 1.2, -0.03, 0.0);
    m_log.clear();
    double x = 250.0, y = 40.0, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, MVT_BOND_SITE), 1);
    EXPECT_NEAR(x, 251.2, 0.005);
    EXPECT_NEAR(y, 39.97, 0.005);
    EXPECT_EQ(primary->m_found, 1);
    EXPECT_EQ(secondary->m_found, 1);
    EXPECT_EQ(dlc.getMagnification(), 1) << "the last look was the primary's";
    EXPECT_EQ(loggedCount("EP score is:"), 2u) << "missed primary, secondary, primary again";
}

TEST_F(AlignmentAcceptanceAlgo, PreBondAlignOfAPickSiteMovesTheWorkHolderNotThePickUpTable)
{
    // Catches the given move type kept for "Pre bond align".
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets, "Pre bond align");
    ASSERT_FALSE(HasFatalFailure());
    m_bench.moveTo(LLD_O_AXIS_PU_Y, 35.0);
    placeObject(kBondSite, offsets, 0.05, -0.03, 0.0);
    double x = 250.0, y = 40.0, theta = 0.0;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, MVT_PICK_SITE), 1);
    EXPECT_EQ(position(LLD_O_AXIS_PU_Y), 35.0);
    EXPECT_NEAR(x, 250.05, 0.005);
    EXPECT_NEAR(y, 39.97, 0.005);
    EXPECT_TRUE(logged("AlignAlgo: DLC camera. pre bond site.|0"));
}

TEST_F(AlignmentAcceptanceAlgo, AnEyePointIgnoringRotationGivesTheDisplacementWithTheOtherSign)
{
    // Catches the two displacement outcomes given the same sign, and a point that ignores
    // rotation turning the object all the same.
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    placeObject(kBondSite, offsets, 0.05, -0.03, 0.25);  // turned as the caller expects it
    for (bool ignore : {true, false}) {
        SCOPED_TRACE(ignore ? "IgnoreRotation" : "TakesRotation");
        point(e, 0)->setIgnoreRotation(ignore);
        double x = 250.0, y = 40.0, theta = 0.25, dX = 0.0, dY = 0.0;
        AlignAlgo algo;
        ASSERT_EQ(algo.alignPostBond(x, y, theta, dX, dY, e, MVT_BOND_SITE), 1);
        EXPECT_NEAR(x, 250.05, 0.005);
        EXPECT_NEAR(y, 39.97, 0.005);
        const double sign = ignore ? -1.0 : 1.0;
        EXPECT_NEAR(dX, sign * 0.05, 0.005);
        EXPECT_NEAR(dY, sign * -0.03, 0.005);
        if (ignore) {
            EXPECT_EQ(theta, 0.25) << "the working angle stays the caller's";
        } else {
            EXPECT_NEAR(theta, 0.25, 0.05);
        }
    }
}

TEST_F(AlignmentAcceptanceAlgo, TheControllersAutomaticAlignmentMovesNothingWithVisionOff)
{
    // Catches an automatic alignment that drives the machine or writes the position while
    // vision is disabled, and one that is not wired to the alignment when it is on.
    auto* controller = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
    ASSERT_NE(controller, nullptr);
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets);
    ASSERT_FALSE(HasFatalFailure());
    placeObject(kBondSite, offsets, 0.05, -0.03, 0.0);
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, 10.0);
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, 5.0);

    engine::equipmentRoot()->putVisionEnabled(0);
    engine::heatingDelay = 100.0;
    engine::heatingFlag = 1;
    double x = 250.0, y = 40.0, theta = 0.0;
    EXPECT_EQ(controller->privateAutoAlignment(x, y, theta, e, MVT_BOND_SITE, nullptr, nullptr, 0), 0);
    EXPECT_EQ(engine::heatingFlag.load(), 1) << "no eye point was looked for";
    EXPECT_EQ((std::vector<double>{x, y, theta}), (std::vector<double>{250.0, 40.0, 0.0}));
    EXPECT_EQ((std::vector<double>{position(LLD_O_AXIS_HEAD_X), position(LLD_O_AXIS_HEAD_Y),
                                   position(LLD_O_AXIS_WH_Y)}),
              (std::vector<double>{10.0, 5.0, kWorkHolderY}));

    engine::equipmentRoot()->putVisionEnabled(1);
    EXPECT_EQ(controller->privateAutoAlignment(x, y, theta, e, MVT_BOND_SITE, nullptr, nullptr, 0), 1);
    EXPECT_EQ(engine::heatingFlag.load(), 0) << "the first eye point waited the heating delay";
    EXPECT_NEAR(x, 250.05, 0.005);
    EXPECT_NEAR(y, 39.97, 0.005);
}

// ---------------------------------------------------------------------------------------
// Round trips at any angle

// One alignment: the object taught lying turned by taughtAt (its site's angle), expected at
// the nominal angle, and lying displaced by (0.05, -0.03) and turned by turn from there (and
// half a turn more with halfTurn, searched with the orientation mask 5). The eye points lie
// off both of the object point's axes.
struct TurnRow {
    const char* name;
    ObjectKind kind;
    int pairs;
    double taughtAt, nominal, turn;
    bool halfTurn;
};
void PrintTo(const TurnRow& r, std::ostream* os) { *os << r.name; }

class FirstHalfRepairAcceptanceAlignment : public AlignmentAcceptanceAlgo,
                                           public ::testing::WithParamInterface<TurnRow> {};

TEST_P(FirstHalfRepairAcceptanceAlignment, ATurnedObjectComesBackAsItsCorrection)
{
    // Catches the rotation correction taken to first order (0.02 mm off at 5 degrees, and off
    // at any turn from a nominal angle other than 0), an eye point taught on a turned object
    // kept or looked for in another frame than its object's (not found at 20 degrees, twice
    // the taught angle off at small ones), an angle given beyond (-180, 180], and a wafer eye
    // point off the object point's y line looked for at its mirror image.
    const TurnRow& r = GetParam();
    const ObjectKind& k = r.kind;
    if (k.camera == CAMERA_ULC) {
        useUpCamera();
        if (HasFatalFailure()) return;
    }
    // Plain crosses unless half a turn is to be told: on the camera's unequal pixel sides the
    // dot appears a little off the mark's turn, and the matcher reads a turned model of a
    // thin cross a few degrees on with a bias; neither is the alignment's.
    m_plainMarks = !r.halfTurn;
    m_lineWidth = 0.25;
    const std::vector<Point2D> offsets = primaryOffsets(k, r.pairs);
    VisionDataEntry* e = taughtEntry(k, offsets, nullptr, nullptr, r.taughtAt);
    if (HasFatalFailure()) return;
    if (r.halfTurn) e->setOrientations(5);

    constexpr double dx = 0.05, dy = -0.03;
    const double lies = r.nominal + r.turn + (r.halfTurn ? 180.0 : 0.0);
    placeObject(k, offsets, k.localSign.x * dx, k.localSign.y * dy, lies);
    const Point2D start = nominal(k);
    double x = start.x, y = start.y, theta = r.nominal;
    AlignAlgo algo;
    ASSERT_EQ(algo.align(x, y, theta, e, k.moveType), 1);
    EXPECT_NEAR(x, start.x + dx, 0.005);
    EXPECT_NEAR(y, start.y + dy, 0.005);
    EXPECT_NEAR(std::remainder(theta - lies, 360.0), 0.0, 0.05) << theta;
    EXPECT_GT(theta, -180.0);
    EXPECT_LE(theta, 180.0);
}

// Every value of each dimension, in the combinations that went wrong; the full cross product
// of objects, pairs, nominal angles, turns and teaching angles (some 190 rows of five seconds
// of simulated camera each) would add nothing these do not show.
INSTANTIATE_TEST_SUITE_P(
    , FirstHalfRepairAcceptanceAlignment,
    ::testing::Values(
        TurnRow{"BondSiteOnePairTurnedFive", kBondSite, 1, 0.0, 0.0, 5.0, false},
        TurnRow{"BondSiteOnePairTurnedEight", kBondSite, 1, 0.0, 0.0, 8.0, false},
        TurnRow{"BondSiteOnePairAtTwentyTurnedHalf", kBondSite, 1, 0.0, 20.0, 0.5, false},
        TurnRow{"BondSiteTwoPairsAtTwentyTurnedThree", kBondSite, 2, 0.0, 20.0, 3.0, false},
        TurnRow{"BondSiteOnePairTaughtAtTwentyTurnedHalf", kBondSite, 1, 20.0, 20.0, 0.5, false},
        TurnRow{"BondSiteTwoPairsTaughtAtMinusNinetyTurnedFive", kBondSite, 2, -90.0, -90.0, 5.0, false},
        TurnRow{"BondSiteTwoPairsHalfARoundTurnedHalf", kBondSite, 2, 0.0, 0.0, 0.5, true},
        TurnRow{"PickSiteOnePairAtMinusNinetyTurnedThree", kPickSite, 1, 0.0, -90.0, 3.0, false},
        TurnRow{"PickSiteOnePairTaughtAtHalfTurnedFive", kPickSite, 1, 0.5, 0.5, 5.0, false},
        TurnRow{"PickSiteTwoPairsTaughtAtThreeTurnedEight", kPickSite, 2, 3.0, 3.0, 8.0, false},
        TurnRow{"PickSiteTwoPairsAtTwentyTurnedHalf", kPickSite, 2, 0.0, 20.0, 0.5, false},
        TurnRow{"UpLookingCameraOnePairTurnedEight", kToolDie, 1, 0.0, 0.0, 8.0, false},
        TurnRow{"UpLookingCameraTwoPairsAtTwentyTurnedHalf", kToolDie, 2, 0.0, 20.0, 0.5, false},
        TurnRow{"UpLookingCameraOnePairTaughtAtTwentyTurnedThree", kToolDie, 1, 20.0, 20.0, 3.0, false},
        TurnRow{"UpLookingCameraTwoPairsAtMinusNinetyTurnedFive", kToolDie, 2, 0.0, -90.0, 5.0, false},
        TurnRow{"WaferSiteOnePairTurnedFive", kWaferSite, 1, 0.0, 0.0, 5.0, false},
        TurnRow{"WaferSiteTwoPairsAtTwentyTurnedEight", kWaferSite, 2, 0.0, 20.0, 8.0, false},
        TurnRow{"WaferSiteOnePairTaughtAtThreeTurnedHalf", kWaferSite, 1, 3.0, 3.0, 0.5, false},
        TurnRow{"WaferSiteTwoPairsTaughtAtMinusNinetyTurnedThree", kWaferSite, 2, -90.0, -90.0, 3.0, false},
        TurnRow{"DieOnWaferOnePairTaughtAtTwentyTurnedThree", kDieOnWafer, 1, 20.0, 20.0, 3.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class FirstHalfRepairAcceptanceAlignmentTeaching : public AlignmentAcceptanceAlgo {};

TEST_F(FirstHalfRepairAcceptanceAlignmentTeaching, APointTaughtOnATurnedSiteKeepsItsOffsetInTheSitesFrameAndIsFound)
{
    // Catches the offset turned by the site's angle instead of back by it, and the single find
    // searching at the site's taught angle instead of at the model (never found at 20).
    const std::vector<Point2D> offsets{{-3.0, 1.5}};
    VisionDataEntry* e = taughtEntry(kBondSite, offsets, nullptr, nullptr, 20.0);
    ASSERT_FALSE(HasFatalFailure());
    EP* p = point(e, 0);
    EXPECT_NEAR(p->m_xOffset, -3.0, 0.005);
    EXPECT_NEAR(p->m_yOffset, 1.5, 0.005);
    EXPECT_EQ(p->m_tOffset, 20.0);

    placeObject(kBondSite, offsets, 0.0, 0.0, 22.0);  // two degrees on since the teaching
    ASSERT_TRUE(m_vision->FindEyepoint(p, 5.0));
    EXPECT_EQ(m_vision->wt(-1), 1);
    EXPECT_TRUE(m_vision->isOk());
}

class FirstHalfRepairAcceptanceAlignmentDie : public modeltest::BonderSessionTest {};

TEST_F(FirstHalfRepairAcceptanceAlignmentDie, WithoutACarrierOfItsNameAndKindTheMaximumAngleIsTheSetOne)
{
    // Catches -1 given as the limit of the alignment's angle search when the die has no
    // waffle pack of its own (none at all, or one of another kind under its name).
    auto* die = new Die(PtString("AngleDie"));
    ASSERT_EQ(die->Assign(m_base), 0);
    addTo(m_bonder->m_dieList, die);
    const auto set = [&](const char* name, const char* value) {
        Parameter* p = die->m_generalParams.getPar(PtString(name));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->setValString(PtString(value)), 1);
        p->Forget();
    };
    set("Get Die From", "Waffle");
    set("Maximum Angle Calculation", "12.5");
    ASSERT_EQ(m_bonder->getDieCarrierByName(PtString("AngleDie")), nullptr);
    for (const char* calculation : {"Auto", "Manual"}) {
        SCOPED_TRACE(calculation);
        set("Angle Calculation", calculation);
        EXPECT_EQ(die->getMaximumAngle(), 12.5) << "no carrier";
    }
    auto* gelPack = new GelPackCarrier(PtString("AngleDie"));
    addTo(m_bonder->m_dieCarrierList, gelPack);
    set("Angle Calculation", "Auto");
    EXPECT_EQ(die->getMaximumAngle(), 12.5) << "a carrier of another kind";
}

}  // namespace
