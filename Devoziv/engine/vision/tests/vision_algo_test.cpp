// Eye points taught and found on the simulated machine: the down-looking camera renders the
// simulated scene, in which each test places its fiducials, bumps, SMD bodies and ink dots
// on a bare machine table under the camera. The decisions that need exact values (a score
// equal to the minimum, a box a given number of pixels past an edge, a thousand bumps) are
// checked through the rules the algorithms call.

#include "com/devoziv_lib.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/live_video_win.h"
#include "engine/db/vision.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/vision/camera_imaging.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "engine/vision/vision_algo.h"
#include "engine/vision/vision_algo_rules.h"
#include "imaging/imaging.h"
#include "imaging/sim_scene.h"
#include "imaging/test_hooks.h"
#include "imaging/video_surface.h"
#include "win/timescale.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace engine::test {
namespace {

namespace fs = std::filesystem;
namespace sim = imaging::sim;
namespace algo = engine::vision::algo;

bool hasLine(const LogCapture& log, const std::string& text)
{
    for (const LoggedLine& l : log.lines())
        if (l.text == text) return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The decisions on their own

TEST(VisionAcceptanceRules, AMatchIsTakenOnlyWhenItIsTheOneAndReachesTheMinimum)
{
    // Catches a strict comparison with the minimum and a second occurrence taken as a find.
    struct Row {
        const char* name;
        double score;
        int64_t count;
        bool accepted;
    } rows[] = {
        {"ScoreEqualToTheMinimum", 80.0, 1, true},
        {"ScoreJustBelow", 79.99, 1, false},
        {"TwoOccurrences", 99.0, 2, false},
        {"NoOccurrence", 0.0, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(algo::modelMatchAccepted(r.score, r.count, 80.0), r.accepted) << r.name;
}

TEST(VisionAcceptanceRules, AnglesAreBroughtIntoTheirRangesByOneTurn)
{
    // Catches a search angle left outside 0..360 and a relative angle outside -180..180.
    EXPECT_DOUBLE_EQ(algo::nominalSearchAngle(350.0, 20.0), 10.0);
    EXPECT_DOUBLE_EQ(algo::nominalSearchAngle(-30.0, 0.0), 330.0);
    EXPECT_DOUBLE_EQ(algo::nominalSearchAngle(360.0, 0.0), 360.0);
    EXPECT_DOUBLE_EQ(algo::signedAngle(190.0), -170.0);
    EXPECT_DOUBLE_EQ(algo::signedAngle(-190.0), 170.0);
    EXPECT_DOUBLE_EQ(algo::signedAngle(180.0), 180.0);
}

TEST(VisionAcceptanceRules, AFoundBoxMayReachFivePixelsPastTheSearchWindow)
{
    // Catches a missing margin, a check of the wrong edge and checks stopped at the first
    // failure: a 40 x 30 box in a 200 x 100 search window.
    struct Row {
        const char* name;
        double x, y;
        std::vector<std::string> lines;
    } rows[] = {
        {"Centred", 100.0, 50.0, {}},
        {"FourPastTheLeftEdge", 16.0, 50.0, {}},
        {"SixPastTheLeftEdge", 14.0, 50.0, {"1 The Model verification error!", "Out of left border"}},
        {"SixPastTheRightEdge", 186.0, 50.0, {"2 The Model verification error!", "Out of right border"}},
        {"SixPastTheTopEdge", 100.0, 9.0, {"3 The Model verification error!", "Out of top border"}},
        {"SixPastTheBottomEdge", 100.0, 91.0, {"4 The Model verification error!", "Out of bottom border"}},
        {"PastTwoEdgesReportsBoth",
         14.0,
         91.0,
         {"1 The Model verification error!", "Out of left border", "4 The Model verification error!",
          "Out of bottom border"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        EXPECT_EQ(algo::withinBorders(r.x, r.y, 40, 30, 200, 100), r.lines.empty());
        std::vector<std::string> lines;
        for (const LoggedLine& l : log.lines())
            lines.push_back(l.text);
        EXPECT_EQ(lines, r.lines);
    }
}

TEST(VisionAcceptanceRules, ATaughtSmdLeavesSeventyAndEightyFivePercentAsLimits)
{
    // Catches the area and perimeter shares swapped or not applied.
    const algo::SmdLimits limits = algo::smdLimits(1000, 200);
    EXPECT_DOUBLE_EQ(limits.area, 700.0);
    EXPECT_DOUBLE_EQ(limits.perimeter, 170.0);
}

// The bump measurement on prepared (binary) pictures drawn here, so that blob counts and
// areas are exact.
class VisionAcceptanceBumpCount : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(MappAlloc(M_SERVER_DEFAULT, M_DEFAULT, nullptr), 0); }

    // A white picture with the given dark squares (x, y, side), plus extra single pixels.
    static MId picture(int32_t w, int32_t h, const std::vector<cv::Rect>& blobs)
    {
        cv::Mat m(h, w, CV_8UC1, cv::Scalar(255));
        for (const cv::Rect& r : blobs)
            m(r).setTo(0);
        MId id = M_NULL;
        MbufAlloc2d(M_DEFAULT_HOST, w, h, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &id);
        MbufPut(id, m.data);
        return id;
    }
    static cv::Mat pixels(MId id, int32_t w, int32_t h)
    {
        cv::Mat m(h, w, CV_8UC1);
        MbufGet(id, m.data);
        return m;
    }
    imaging::hooks::ScopedLibrary m_library;
};

TEST_F(VisionAcceptanceBumpCount, AThousandBumpsCountAndABumpMustBeLargerThanAHundredPixels)
{
    // Catches a limit of "at least" instead of "more than" for both the count and the area,
    // and a group drawn without its final grey.
    const auto grid = [](int n) {
        std::vector<cv::Rect> r;
        for (int i = 0; i < n; ++i)
            r.emplace_back(5 + (i % 40) * 20, 5 + (i / 40) * 20, 11, 11);
        return r;
    };
    struct Row {
        const char* name;
        std::vector<cv::Rect> blobs;
        bool ok;
        const char* line;
    } rows[] = {
        {"AThousandBumps", grid(1000), true, nullptr},
        {"AThousandAndOne", grid(1001), false, "Error: too many Bumps!"},
        {"OneOfAHundredPixels", {cv::Rect(100, 100, 10, 10)}, false, "BLOB not found"},
        {"OneOfAHundredAndOne", {cv::Rect(100, 100, 10, 10), cv::Rect(110, 100, 1, 1)}, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        const MId prepared = picture(820, 540, r.blobs);
        const MId drawn = picture(820, 540, {});
        algo::BumpGroup g;
        EXPECT_EQ(algo::measureBumpGroup(M_DEFAULT_HOST, prepared, drawn, false, g), r.ok);
        if (r.line) {
            EXPECT_TRUE(hasLine(log, r.line));
        }
        const cv::Mat d = pixels(drawn, 820, 540);
        if (r.ok) {
            const cv::Rect& first = r.blobs.front();
            EXPECT_EQ(d.at<uint8_t>(first.y + 1, first.x + 1), 160);
            EXPECT_GT(g.cx, 0.0);
        } else {
            EXPECT_EQ(cv::countNonZero(d != 255), 0) << "nothing drawn for a refused group";
        }
        MbufFree(prepared);
        MbufFree(drawn);
    }
}

TEST_F(VisionAcceptanceBumpCount, BrightBumpsAreTheNonZeroPixelsAndAreDrawnInBlackFirst)
{
    // Catches the foreground left at the zero pixels for "Bright on Dark" and the first
    // drawing made in the dark-on-bright grey.
    cv::Mat m(200, 200, CV_8UC1, cv::Scalar(0));
    m(cv::Rect(40, 50, 12, 12)).setTo(255);
    m(cv::Rect(120, 50, 12, 12)).setTo(255);
    MId prepared = M_NULL, drawn = M_NULL;
    MbufAlloc2d(M_DEFAULT_HOST, 200, 200, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &prepared);
    MbufAlloc2d(M_DEFAULT_HOST, 200, 200, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &drawn);
    MbufPut(prepared, m.data);
    MbufClear(drawn, 0);
    imaging::hooks::clearCallLog();
    algo::BumpGroup g;
    ASSERT_TRUE(algo::measureBumpGroup(M_DEFAULT_HOST, prepared, drawn, true, g));
    EXPECT_DOUBLE_EQ(g.cx, (45.5 + 125.5) / 2);
    EXPECT_DOUBLE_EQ(g.cy, 55.5);
    EXPECT_NEAR(g.angle, 0.0, 1e-6);
    std::vector<double> colours;
    for (const auto& c : imaging::hooks::calls("MgraColor"))
        colours.push_back(c.real(1));
    EXPECT_EQ(colours, (std::vector<double>{0.0, 160.0}));
}

// ---------------------------------------------------------------------------------------
// On the simulated machine

class VisionAcceptance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("valgo-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
        m_session = std::make_unique<EquipmentSession>();
        m_log = std::make_unique<LogCapture>();
        m_session->root()->putVisionEnabled(1);
        m_factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_TRUE(m_factory);
        m_scene = vision::simulatedScene();
        vision::layout::buildDefaultLayout(*m_scene);
        m_scene->clear();  // a bare table: each test places what it looks at
        m_camera = m_scene->camera(sim::CameraKind::DownLooking);
        m_dlc = dynamic_cast<DLC*>(m_session->root()->m_dlc);
        ASSERT_TRUE(m_dlc);
        m_dlc->setDeviceNumber(0);
        m_surface = imaging::registerVideoSurface(800, 600);
        ASSERT_EQ(m_dlc->connect(m_surface), 1);
        m_dlc->startContinuosGrab();
        ASSERT_TRUE(m_dlc->isContinuous());
        int32_t w = 0, h = 0;
        m_dlc->getImageSize(w, h);
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        m_window = LiveVideoWin::getInstance(m_surface);
        ASSERT_TRUE(m_window);

        moveTo(LLD_O_AXIS_HEAD_FOCUS, vision::layout::kDlcLowFocus);
        moveTo(LLD_O_AXIS_HEAD_X, kCentreX);
        moveTo(LLD_O_AXIS_HEAD_Y, kCentreY);
        output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valSet(60.0);
        const sim::Optics optics = m_scene->camera(sim::CameraKind::DownLooking).optics[0];
        m_pixelX = optics.pixelSizeX;
        m_pixelY = optics.pixelSizeY;

        m_ep = new EP("1st primary");
        m_ep->Remember();
        ASSERT_EQ(m_ep->assignTo(mainDatabase()), 0);
        m_ep->m_fileName = PtString("algo0.mmo");
        ASSERT_FALSE(m_ep->getFileName().str().empty());
    }
    void TearDown() override
    {
        if (m_scene) m_scene->setCamera(sim::CameraKind::DownLooking, m_camera);
        if (m_ep) m_ep->Forget();
        if (m_window) m_window->Forget();
        if (HasFailure() && m_log)
            for (const LoggedLine& l : m_log->lines())
                std::cerr << "log: " << l.text << '\n';
        m_log.reset();
        camera::flushMessageBoxes();
        if (m_session) m_session->destroy();
        m_session.reset();
        vision::unregisterSimulatedCameras();
        if (m_surface) imaging::unregisterVideoSurface(m_surface);
        if (HasFailure())
            std::cerr << "test data kept in " << m_root << '\n';
        else
            fs::remove_all(m_root);
    }

    void moveTo(int32_t id, double target)
    {
        linAx* a = m_factory->getAxis(id);
        ASSERT_TRUE(a);
        a->Forget();
        if (!a->isInit()) {
            ASSERT_EQ(a->init(nullptr), 1);
            ASSERT_EQ(a->wt(-1), 1);
        }
        ASSERT_EQ(a->absMove(target), 1);
        ASSERT_EQ(a->wt(-1), 1);
    }
    eff& output(int32_t id)
    {
        eff* e = m_factory->getEffector(id);
        EXPECT_TRUE(e);
        e->Forget();
        return *e;
    }

    // A feature on the machine table, dx, dy image pixels from the picture's centre.
    uint32_t place(double dx, double dy, const sim::Shape& shape, double angle = 0.0)
    {
        return m_scene->add({{sim::FrameKind::Machine, kCentreX + dx * m_pixelX, kCentreY + dy * m_pixelY, angle}, shape});
    }
    // A thin cross, as alignment marks are: a turn of a few degrees already spoils the match.
    static sim::Fiducial fiducial() { return sim::Fiducial{sim::FiducialShape::Cross, 1.6, 0.08, sim::materials::kMetal}; }
    // A bright plate larger than the default search window: nothing but the features differs.
    static sim::Plate glass() { return sim::Plate{sim::PlateShape::Rectangle, 16.0, 12.0, sim::materials::kGlass}; }

    // Teach and search windows (window pixels; the image scale is 1), as the operator draws them.
    void windows(LiveVideoWin::Rect search, LiveVideoWin::Rect teach)
    {
        m_window->setSearchWindow(search.left, search.top, search.right, search.bottom);
        m_window->setTeachWindow(teach.left, teach.top, teach.right, teach.bottom);
    }
    VisionAlgo::FindInput searchInput(double tolerance = 15.0)
    {
        const LiveVideoWin::Rect s = m_window->searchWindowInImage();
        VisionAlgo::FindInput in;
        in.left = s.left;
        in.top = s.top;
        in.right = s.right;
        in.bottom = s.bottom;
        in.tolerance = tolerance;
        return in;
    }
    bool logged(const std::string& text) { return hasLine(*m_log, text); }
    bool loggedStart(const std::string& text)
    {
        for (const LoggedLine& l : m_log->lines())
            if (l.text.rfind(text, 0) == 0) return true;
        return false;
    }
    // The analysed picture is the display's latest frame: a fresh one after a scene change.
    void fresh() { m_dlc->StartContinuous(); }

    static constexpr double kCentreX = 30.0, kCentreY = 38.1;
    imaging::hooks::ScopedLibrary m_library;
    win::ScopedTimeScale m_fast{0.05};
    fs::path m_root;
    std::unique_ptr<EquipmentSession> m_session;
    std::unique_ptr<LogCapture> m_log;
    std::shared_ptr<sim::Scene> m_scene;
    sim::CameraSettings m_camera;  // put back after the test
    LLDObjFactory* m_factory = nullptr;
    DLC* m_dlc = nullptr;
    int32_t m_surface = 0;
    LiveVideoWin* m_window = nullptr;
    EP* m_ep = nullptr;
    double m_pixelX = 0.0, m_pixelY = 0.0;
};

// The fiducial in the centre, a 100 x 100 teach window on it, the default search window.
class VisionAcceptanceTeachFind : public VisionAcceptance {
protected:
    void SetUp() override
    {
        VisionAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_ep->setAlgorithm(1);
        windows({80, 60, 720, 540}, {340, 240, 459, 359});
    }
    uint32_t m_fiducial = 0;
};

TEST_F(VisionAcceptanceTeachFind, ATaughtFiducialIsFoundWhereItMovedWithinHalfAPixel)
{
    // Catches a model saved without its windows, a reference point off the taught centre,
    // the angle's sign or the tOffset dropped, and a rotation beyond the tolerance found.
    m_fiducial = place(0.0, 0.0, fiducial());
    fresh();
    const size_t objects = imaging::hooks::liveObjects();
    ASSERT_TRUE(VisionAlgo::TeachEP(m_ep, m_dlc));
    EXPECT_TRUE(fs::exists(m_ep->getFileName().str()));
    EXPECT_TRUE(loggedStart("Model find results: score = "));
    EXPECT_TRUE(loggedStart("For the accepted Model match score in percent is:  "));
    EXPECT_TRUE(loggedStart("The  Model orientation angle  is:  "));
    VisionWindow teach;
    m_ep->getTeachWindow(teach);
    EXPECT_EQ((std::vector<int32_t>{teach.m_left, teach.m_top, teach.m_right, teach.m_bottom}),
              (std::vector<int32_t>{340, 240, 459, 359}));

    struct Row {
        const char* name;
        double dx, dy, angle;
        bool found;
    } rows[] = {
        {"Unmoved", 0.0, 0.0, 0.0, true},
        {"MovedTwelvePixelsAndThreeDegrees", 12.0, -7.0, 3.0, true},
        {"TurnedTwentyDegrees", 0.0, 0.0, 20.0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_scene->remove(m_fiducial);
        m_fiducial = place(r.dx, r.dy, fiducial(), r.angle);
        fresh();
        VisionAlgo::FindResult result;
        const bool found = VisionAlgo::FindEP(m_ep, m_dlc, searchInput(15.0), result, 1);
        EXPECT_EQ(found, r.found);
        EXPECT_TRUE(m_window->isReady()) << "the window takes the mouse again";
        if (!found) continue;
        EXPECT_NEAR(result.x - result.refX, r.dx, 0.5);
        EXPECT_NEAR(result.y - result.refY, r.dy, 0.5);
        // The scene turns from +X towards +Y, which the picture (y down) shows clockwise.
        EXPECT_NEAR(result.angle, -r.angle, 0.2);
    }
    EXPECT_EQ(imaging::hooks::liveObjects(), objects) << "models, results and regions live for one call";
}

TEST_F(VisionAcceptanceTeachFind, MarksPaintedIntoTheTeachWindowAreIgnoredByTheModel)
{
    // Catches the operator's mask dropped from the model, or taken from the wrong place of
    // the overlay (outside the teach window nothing is painted).
    m_fiducial = place(0.0, 0.0, fiducial());
    const auto dontCare = [&] {
        const MId model = MpatRestore(M_DEFAULT_HOST, m_ep->getFileName().str().c_str(), nullptr);
        MInt n = -1;
        MpatInquire(model, M_DONT_CARE_COUNT, &n);
        if (model) MpatFree(model);
        return n;
    };
    fresh();
    ASSERT_TRUE(VisionAlgo::teachModel(m_ep, m_dlc));
    EXPECT_EQ(dontCare(), 0);
    ASSERT_FALSE(m_window->isPainted());

    // A stroke across the top of the teach window (340..459 x 240..359).
    m_window->setDrawEnabled(true);
    m_window->handleMouse(imaging::kLeftButtonDown, imaging::kKeyLeftButton, 350, 250);
    for (int32_t x = 351; x <= 380; ++x)
        m_window->handleMouse(imaging::kMouseMove, imaging::kKeyLeftButton, x, 250);
    m_window->handleMouse(imaging::kLeftButtonUp, 0, 380, 250);
    ASSERT_TRUE(m_window->isPainted());
    fresh();
    ASSERT_TRUE(VisionAlgo::teachModel(m_ep, m_dlc));
    EXPECT_GE(dontCare(), 31 * 3);
}

TEST_F(VisionAcceptanceTeachFind, TwoIdenticalFiducialsAreNotTaught)
{
    // Catches a model saved although the trial search finds it twice.
    place(-50.0, 0.0, fiducial());
    place(150.0, 0.0, fiducial());
    fresh();
    ASSERT_FALSE(fs::exists(m_ep->getFileName().str()));
    windows({80, 60, 720, 540}, {290, 240, 409, 359});
    EXPECT_FALSE(VisionAlgo::TeachEP(m_ep, m_dlc));
    EXPECT_TRUE(logged("The Model verification error!"));
    EXPECT_FALSE(fs::exists(m_ep->getFileName().str()));
    VisionWindow teach;
    m_ep->getTeachWindow(teach);
    EXPECT_EQ(teach.m_right, 0) << "a failed teach leaves the eye point as it was";
}

TEST_F(VisionAcceptanceTeachFind, TheSearchAngleIsTheCallersOffsetAgainstTheModelWhateverTheTOffset)
{
    // Catches the search made outside 0..360, the found angle reported against the search
    // angle instead of the model, and the eye point's tOffset (the object's angle when
    // taught, which only the caller can put in the picture's sense) added by the finder.
    m_fiducial = place(0.0, 0.0, fiducial());
    fresh();
    ASSERT_TRUE(VisionAlgo::teachModel(m_ep, m_dlc));
    m_ep->m_tOffset = 350.0;
    imaging::hooks::clearCallLog();
    VisionAlgo::FindInput in = searchInput(15.0);
    in.angleOffset = -350.0;
    fresh();
    VisionAlgo::FindResult result;
    VisionAlgo::findModel(m_ep, m_dlc, in, result);
    std::vector<double> nominal;
    for (const auto& c : imaging::hooks::calls("MpatSetAngle"))
        if (c.integer(1) == M_SEARCH_ANGLE) nominal.push_back(c.real(2));
    EXPECT_EQ(nominal, std::vector<double>{10.0});

    // Shown turned by +10 degrees in the picture, the fiducial is found at 10.
    m_scene->remove(m_fiducial);
    m_fiducial = place(0.0, 0.0, fiducial(), -10.0);
    fresh();
    ASSERT_TRUE(VisionAlgo::findModel(m_ep, m_dlc, in, result));
    EXPECT_NEAR(result.angle, 10.0, 0.2);
}

TEST_F(VisionAcceptanceTeachFind, TheModelPictureGoesBesideTheModelFile)
{
    // Catches the picture written elsewhere than the model's folder, or not written.
    m_fiducial = place(0.0, 0.0, fiducial());
    fresh();
    ASSERT_TRUE(VisionAlgo::teachModel(m_ep, m_dlc));
    const fs::path model = m_ep->getFileName().str();
    const std::string picture = VisionAlgo::saveModelImage(m_ep, m_dlc);
    EXPECT_EQ(fs::path(picture), model.parent_path() / "Model.bmp");
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(VisionAcceptanceTeachFind, ACrossAtAngleZeroHasArmsOfAThirdOfTheBox)
{
    // Catches the arms swapped between width and height, or of the whole size.
    imaging::hooks::clearCallLog();
    VisionAlgo::drawCross(m_dlc, 100.0, 50.0, 60.0, 30.0, 0.0);
    std::vector<std::vector<double>> lines;
    for (const auto& c : imaging::hooks::calls("MgraLine"))
        lines.push_back({c.real(2), c.real(3), c.real(4), c.real(5)});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<double>{100, 45, 100, 55}));
    EXPECT_EQ(lines[1], (std::vector<double>{90, 50, 110, 50}));
}

TEST_F(VisionAcceptance, TheDispatchersRefuseAnEyePointWithoutAKind)
{
    // Catches a kind-0 eye point run through one of the finders.
    ASSERT_EQ(m_ep->getAlgorithm(), 0);
    imaging::hooks::clearCallLog();
    VisionAlgo::FindResult result;
    EXPECT_FALSE(VisionAlgo::TeachEP(m_ep, m_dlc));
    EXPECT_FALSE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
    EXPECT_TRUE(imaging::hooks::calls("MdigGrab").empty()) << "nothing grabbed for it";
    EXPECT_TRUE(imaging::hooks::calls("MpatRestore").empty());
}

// ---------------------------------------------------------------------------------------
// Blob inspections

TEST_F(VisionAcceptance, ABumpGroupIsFoundWhereItMoved)
{
    // Catches a group centre taken in the wrong window and a reference that is not the
    // taught centre.
    const sim::BumpArray bumps{4, 3, 0.8, 0.8, 0.4, sim::materials::kBump};
    place(0.0, 0.0, glass());
    uint32_t group = place(0.0, 0.0, bumps);
    m_ep->setAlgorithm(3);
    windows({80, 60, 720, 540}, {260, 200, 539, 399});
    fresh();
    ASSERT_TRUE(VisionAlgo::TeachEP(m_ep, m_dlc));
    EXPECT_TRUE(logged("The  Bump Group Blob Model orientation angle  is:  " +
                       algo::fixed(m_ep->m_originalBlobT, 2)));

    m_scene->remove(group);
    group = place(15.0, -10.0, bumps);
    fresh();
    const size_t objects = imaging::hooks::liveObjects();
    VisionAlgo::FindResult result;
    ASSERT_TRUE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
    EXPECT_NEAR(result.x - result.refX, 15.0, 0.5);
    EXPECT_NEAR(result.y - result.refY, -10.0, 0.5);
    EXPECT_EQ(imaging::hooks::liveObjects(), objects) << "blob objects and both images freed";
}

TEST_F(VisionAcceptance, AnSmdIsTaughtWithItsLimitsAndTwoOfThemFailTheFind)
{
    // Catches limits not taken from whole pixel counts, a body not found where it moved,
    // and a second body taken for the first.
    const sim::SmdBody smd{2.0, 1.2, 0.4};
    place(0.0, 0.0, glass());
    uint32_t body = place(0.0, 0.0, smd);
    m_ep->setAlgorithm(4);
    windows({80, 60, 720, 540}, {320, 240, 479, 359});
    fresh();
    ASSERT_TRUE(VisionAlgo::TeachEP(m_ep, m_dlc));
    const double area = m_ep->m_minSMDArea / algo::kAreaShare;
    const double perimeter = m_ep->m_minSMDPerimeter / algo::kPerimeterShare;
    EXPECT_GT(area, 1000.0);
    EXPECT_GT(perimeter, 100.0);
    EXPECT_NEAR(area, std::round(area), 1e-6);
    EXPECT_NEAR(perimeter, std::round(perimeter), 1e-6);

    m_scene->remove(body);
    body = place(20.0, 12.0, smd);
    fresh();
    VisionAlgo::FindResult result;
    ASSERT_TRUE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
    EXPECT_NEAR(result.x - result.refX, 20.0, 1.0);
    EXPECT_NEAR(result.y - result.refY, 12.0, 1.0);

    place(180.0, 0.0, smd);
    fresh();
    m_log->clear();
    EXPECT_FALSE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
    EXPECT_TRUE(logged("Error Verification!"));
}

TEST_F(VisionAcceptance, AnInkDotFoundLeavesTheResultRecordZero)
{
    // Catches a find that writes the result record (the caller's value-initialised record
    // must stay zero) and a dot reported on a die without one.
    place(0.0, 0.0, sim::DieRect{6.0, 6.0, sim::materials::kSilicon, false});
    const uint32_t dot = place(0.0, 0.0, sim::InkDot{0.8});
    m_ep->setAlgorithm(5);
    windows({280, 180, 519, 419}, {330, 230, 469, 369});  // both on the die
    fresh();
    ASSERT_TRUE(VisionAlgo::TeachEP(m_ep, m_dlc));
    EXPECT_GT(m_ep->m_minInkDotArea, 0.0);

    fresh();
    VisionAlgo::FindResult result{};
    EXPECT_TRUE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
    EXPECT_TRUE(logged("Ink Dots Found!"));
    EXPECT_EQ((std::vector<double>{result.x, result.y, result.angle, result.refX, result.refY}),
              (std::vector<double>(5, 0.0)));

    // A plain die: without the camera's noise the picture is one grey level, all of it at
    // or above the automatic threshold, so no dark blob is left.
    m_scene->remove(dot);
    sim::CameraSettings camera = m_scene->camera(sim::CameraKind::DownLooking);
    camera.noiseSigma = 0.0;
    ASSERT_TRUE(m_scene->setCamera(sim::CameraKind::DownLooking, camera));
    fresh();
    EXPECT_FALSE(VisionAlgo::FindEP(m_ep, m_dlc, searchInput(), result, 1));
}

}  // namespace
}  // namespace engine::test
