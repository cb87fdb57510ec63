// The simulated cameras on the simulated machine: a session in a temporary data root, its
// real simulated axes and outputs, and the frames the imaging library's digitizers get
// through the registered sources.

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/testing/resident_devices.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_machine_state.h"
#include "engine/vision/sim_scene_layout.h"
#include "engine/vision/sim_tool_load.h"
#include "imaging/frame_source.h"
#include "win/timescale.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace engine::test {
namespace {

namespace fs = std::filesystem;
namespace sim = imaging::sim;
namespace layout = engine::vision::layout;

constexpr int32_t kDown = 0, kUp = 1;  // the digitizers of device numbers 0 and 1

imaging::FrameRequest centredWindow(int32_t size)
{
    imaging::FrameRequest r;
    r.sensorWidth = 1280;
    r.sensorHeight = 1024;
    r.width = r.height = size;
    r.offsetX = (1280 - size) / 2;
    r.offsetY = (1024 - size) / 2;
    return r;
}

// Intensity-weighted centroid of a feature on an even surface: the weights grow linearly
// with the part of each pixel the feature covers (a cut at mid-level would not). The
// surface's level is that of the window's border; a margin keeps its noise out.
cv::Point2d centroid(const cv::Mat& image, bool dark)
{
    const int w = image.cols, h = image.rows;
    const double border =
        (cv::sum(image.row(0))[0] + cv::sum(image.row(h - 1))[0] + cv::sum(image.col(0))[0] +
         cv::sum(image.col(w - 1))[0]) /
        (2.0 * (w + h));
    const double floor = dark ? border - 6.0 : border + 6.0;
    double sum = 0.0, sumX = 0.0, sumY = 0.0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            const double weight = dark ? floor - row[x] : row[x] - floor;
            if (weight > 0.0) {
                sum += weight;
                sumX += weight * x;
                sumY += weight * y;
            }
        }
    }
    EXPECT_GT(sum, 0.0) << "no feature on the surface";
    return {sumX / sum, sumY / sum};
}

// Waits for a condition a bounded while; false when it never came.
template <class Condition>
bool eventuallySim(Condition&& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Variance of the Laplacian, the sensor's noise smoothed away first.
double simSharpness(const cv::Mat& image)
{
    cv::Mat smooth, lap;
    cv::GaussianBlur(image, smooth, cv::Size(5, 5), 1.0);
    cv::Laplacian(smooth, lap, CV_64F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    return dev[0] * dev[0];
}

class SimulatedMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 ("scene-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
        m_session = std::make_unique<EquipmentSession>();
        m_factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_TRUE(m_factory);
        vision::layout::buildDefaultLayout(*vision::simulatedScene());
        ASSERT_EQ(vision::registerSimulatedCamera(0, CAMERA_DLC), 1);
        ASSERT_EQ(vision::registerSimulatedCamera(1, CAMERA_ULC), 1);
    }
    void TearDown() override
    {
        vision::unregisterSimulatedCameras();
        m_session.reset();
        if (HasFailure())
            std::cerr << "test data kept in " << m_root << '\n';
        else
            fs::remove_all(m_root);
    }

    // The factory keeps its devices resident: no hold of the test's own.
    linAx& axis(int32_t id) { return engine::test::residentAxis(*m_factory, id); }
    void moveTo(int32_t id, double target)
    {
        linAx& a = axis(id);
        SCOPED_TRACE("axis " + std::to_string(id));
        engine::test::moveAxisTo(a, target);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_NEAR(a.curPosGet(), target, 1e-9);
    }
    void moveBy(int32_t id, double distance) { moveTo(id, axis(id).curPosGet() + distance); }
    void setOutput(int32_t id, double value)
    {
        eff* e = m_factory->getEffector(id);
        ASSERT_TRUE(e);
        e->Forget();
        ASSERT_EQ(e->valSet(value), 1);
        ASSERT_EQ(e->wt(-1), 1);
    }
    void downLights(double vertical, double oblique)
    {
        setOutput(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, vertical);
        setOutput(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION, oblique);
    }
    void upLights(double vertical, double oblique)
    {
        setOutput(LLD_O_EFF_ULC_VERTICAL_ILLUMINATION, vertical);
        setOutput(LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, oblique);
    }
    // A frame as the digitizer gets it.
    static cv::Mat grab(int32_t digitizer, const imaging::FrameRequest& request)
    {
        auto source = imaging::frameSource(digitizer);
        cv::Mat out;
        EXPECT_TRUE(source && source->render(request, out));
        return out;
    }
    // The state the scene renders now.
    static sim::MachineState liveState()
    {
        sim::MachineState s;
        auto provider = vision::simulatedScene()->provider();
        EXPECT_TRUE(provider && provider->sample(s));
        return s;
    }

    win::ScopedTimeScale m_fast{0.02};  // simulated moves and output settling
    fs::path m_root;
    std::unique_ptr<EquipmentSession> m_session;
    LLDObjFactory* m_factory = nullptr;
};

using ImagingAcceptanceSceneMachine = SimulatedMachine;

TEST_F(ImagingAcceptanceSceneMachine, MovingAnAxisMovesAFeatureByDistanceOverTruePixelSize)
{
    // Catches a frame fed from the wrong device, a station axis that moves the wrong way,
    // the wafer table taken at its raw instead of its relative position, the magnification
    // output ignored, and the calibrated pixel size used instead of the true one.
    struct Row {
        const char* name;
        int32_t digitizer;
        sim::FrameKind frame;
        cv::Point2d local;  // the feature
        std::function<void()> bringIntoView;
        int32_t axis;
        double distance;
        cv::Point2d expected;  // pixels
        bool dark;             // the feature is darker than its surroundings
        int32_t window;
    };
    const Row rows[] = {
        {"WorkHolderYCarriesTheSubstrate", kDown, sim::FrameKind::WorkHolder,
         {layout::kFiducial1X, layout::kFiducial1Y},
         [&] {
             moveTo(LLD_O_AXIS_WH_Y, 60.0);
             moveTo(LLD_O_AXIS_HEAD_X, layout::kFiducial1X);
             moveTo(LLD_O_AXIS_HEAD_Y, 60.0 - layout::kFiducial1Y);
             moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus + layout::kWorkHolderHeight);
         },
         LLD_O_AXIS_WH_Y, 0.3, {0.0, 0.3 / layout::kDlcLowPixelY}, false, 256},
        {"HeadXMovesThePictureAgainstX", kDown, sim::FrameKind::WorkHolder,
         {layout::kFiducial1X, layout::kFiducial1Y}, [] {}, LLD_O_AXIS_HEAD_X, 0.3,
         {-0.3 / layout::kDlcLowPixelX, 0.0}, false, 256},
        {"HighMagnificationShowsTheTruePixelSizeOfItsOwn", kDown, sim::FrameKind::WorkHolder,
         {layout::kFiducial1X, layout::kFiducial1Y},
         [&] {
             moveTo(LLD_O_AXIS_HEAD_X, layout::kFiducial1X);
             moveTo(LLD_O_AXIS_HEAD_Y, 60.0 - layout::kFiducial1Y);
             setOutput(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE, 1.0);
             moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcHighFocus + layout::kWorkHolderHeight);
         },
         LLD_O_AXIS_HEAD_Y, 0.05, {0.0, -0.05 / layout::kDlcHighPixelY}, false, 512},
        // An inked die: wafer coordinates (kWaferX + 35, kWaferY), the table in the middle.
        {"WaferXMovesTheWaferAgainstX", kDown, sim::FrameKind::WaferTable,
         {layout::kWaferX + 35.0, layout::kWaferY},
         [&] {
             setOutput(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE, 0.0);
             moveTo(LLD_O_AXIS_WAFER_X, axis(LLD_O_AXIS_WAFER_X).travelGet() / 2.0);
             moveTo(LLD_O_AXIS_WAFER_Y, axis(LLD_O_AXIS_WAFER_Y).travelGet() / 2.0);
             moveTo(LLD_O_AXIS_WAFER_T, 0.0);
             moveTo(LLD_O_AXIS_HEAD_X, layout::kWaferX + 35.0);
             moveTo(LLD_O_AXIS_HEAD_Y, -layout::kWaferY);
             moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus + layout::kWaferHeight);
         },
         LLD_O_AXIS_WAFER_X, 0.3, {-0.3 / layout::kDlcLowPixelX, 0.0}, true, 128},
        // The middle bump of the die on the tool, on the die's body.
        {"HeadYCarriesTheToolDieOverTheUpCamera", kUp, sim::FrameKind::Head, {0.0, 0.0},
         [&] {
             moveTo(LLD_O_AXIS_HEAD_T, 0.0);
             moveTo(LLD_O_AXIS_HEAD_X, layout::kUlcX);
             moveTo(LLD_O_AXIS_HEAD_Y, layout::kUlcY);
             moveTo(LLD_O_AXIS_HEAD_Z, layout::kUlcFocus);
         },
         LLD_O_AXIS_HEAD_Y, 0.05, {0.0, 0.05 / layout::kUlcPixelY}, false, 100},
    };
    downLights(60.0, 40.0);  // per cent: the outputs have no range of their own
    upLights(0.0, 80.0);     // the bumps shine under oblique light
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.bringIntoView();
        const imaging::FrameRequest request = centredWindow(r.window);
        const sim::MachineState before = liveState();
        const cv::Mat first = grab(r.digitizer, request);
        moveBy(r.axis, r.distance);
        const cv::Mat second = grab(r.digitizer, request);

        const cv::Point2d p0 = centroid(first, r.dark);
        const cv::Point2d p1 = centroid(second, r.dark);
        EXPECT_NEAR(p1.x - p0.x, r.expected.x, 0.05);
        EXPECT_NEAR(p1.y - p0.y, r.expected.y, 0.05);

        const auto camera = r.digitizer == kDown ? sim::CameraKind::DownLooking : sim::CameraKind::UpLooking;
        const cv::Point2d stated = vision::simulatedScene()->toSensor(camera, before, r.frame, r.local, 1280, 1024) -
                                   cv::Point2d(request.offsetX, request.offsetY);
        EXPECT_NEAR(p0.x, stated.x, 0.05);
        EXPECT_NEAR(p0.y, stated.y, 0.05);
    }
}

TEST_F(ImagingAcceptanceSceneMachine, IlluminationOffGivesADarkPicture)
{
    // Catches a picture lit by the other camera's outputs or by outputs that are off.
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX);
    moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY);
    moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    struct Row {
        const char* name;
        double down[2], up[2];
        bool downDark, upDark;
    } rows[] = {
        {"AllOff", {0, 0}, {0, 0}, true, true},
        {"OnlyTheDownLookingLights", {70, 70}, {0, 0}, false, true},
        {"OnlyTheUpLookingLights", {0, 0}, {70, 70}, true, false},
    };
    const imaging::FrameRequest request = centredWindow(512);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        downLights(r.down[0], r.down[1]);
        upLights(r.up[0], r.up[1]);
        for (auto [digitizer, dark] : {std::pair{kDown, r.downDark}, std::pair{kUp, r.upDark}}) {
            const double mean = cv::mean(grab(digitizer, request))[0];
            if (dark)
                EXPECT_LT(mean, 3.0) << "digitizer " << digitizer;
            else
                EXPECT_GT(mean, 8.0) << "digitizer " << digitizer;
        }
    }
}

TEST_F(ImagingAcceptanceSceneMachine, FocusErrorOfTheFocusAxisBlurs)
{
    // Catches a picture that stays sharp when the focus axis leaves the surface's focus.
    moveTo(LLD_O_AXIS_PU_Y, 66.0);
    moveTo(LLD_O_AXIS_HEAD_X, layout::kGelPackFirstDieX);
    moveTo(LLD_O_AXIS_HEAD_Y, 66.0 - layout::kGelPackFirstDieY);
    downLights(50.0, 50.0);
    const imaging::FrameRequest request = centredWindow(200);  // the die with its bumps
    const double sharpFocus = layout::kDlcLowFocus + layout::kPickUpHeight;
    moveTo(LLD_O_AXIS_HEAD_FOCUS, sharpFocus);
    const double sharp = simSharpness(grab(kDown, request));
    double previous = sharp;
    for (double error : {1.0, 4.0}) {
        SCOPED_TRACE(error);
        moveTo(LLD_O_AXIS_HEAD_FOCUS, sharpFocus + error);
        const double blurred = simSharpness(grab(kDown, request));
        EXPECT_LT(blurred, previous * 0.8);
        previous = blurred;
    }
}

TEST_F(ImagingAcceptanceSceneMachine, UnchangedMachineGivesEqualFrames)
{
    // Catches noise that changes between frames of a machine at rest.
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX);
    downLights(40.0, 40.0);
    imaging::FrameRequest request = centredWindow(512);
    const cv::Mat first = grab(kDown, request);
    request.frameIndex = 99;
    EXPECT_EQ(cv::countNonZero(grab(kDown, request) != first), 0);
}

TEST_F(ImagingAcceptanceSceneMachine, CalibrationGaugeShowsItsBarsAtTheTruePixelSize)
{
    // Catches a gauge that is not where the layout says, or bars whose width in pixels
    // does not follow the true pixel size (what the pixel-size calibration measures).
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX);
    moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY);
    moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    downLights(60.0, 30.0);
    const cv::Mat full = grab(kDown, centredWindow(1024));
    double darkest = 0.0, brightest = 0.0;
    cv::minMaxLoc(full, &darkest, &brightest);
    const double threshold = (darkest + brightest) / 2.0;
    // Across the vertical bar along a row well away from the horizontal bar, and across
    // the horizontal bar along a column.
    const cv::Range plate(512 - 250, 512 + 250);  // inside the gauge's glass
    const double across = cv::sum(full.row(512 - 150).colRange(plate) < threshold)[0] / 255.0;
    const double down = cv::sum(full.col(512 - 150).rowRange(plate) < threshold)[0] / 255.0;
    EXPECT_NEAR(across, 1.2 / layout::kDlcLowPixelX, 1.0);
    EXPECT_NEAR(down, 1.2 / layout::kDlcLowPixelY, 1.0);
    EXPECT_LT(full.at<uint8_t>(511, 511), threshold) << "the cross's centre is in the middle";
}

TEST_F(ImagingAcceptanceSceneMachine, GrabsRunWhileAxesMoveAndStopWithTheRegistration)
{
    // Catches a state read that races the axes' own workers, or a frame rendered from
    // devices that were let go (run under TSan).
    downLights(50.0, 50.0);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, refused{0};
    std::thread grabber([&] {
        const imaging::FrameRequest request = centredWindow(256);
        cv::Mat out;
        while (!stop) {
            auto source = imaging::frameSource(kDown);
            if (source && source->render(request, out))
                ++frames;
            else
                ++refused;
        }
    });
    for (int i = 0; i < 4; ++i)
        moveTo(LLD_O_AXIS_WH_Y, 50.0 + 10.0 * (i % 2));
    EXPECT_TRUE(eventuallySim([&] { return frames >= 10; }));
    EXPECT_EQ(vision::unregisterSimulatedCamera(0), 1);
    const int before = refused;
    EXPECT_TRUE(eventuallySim([&] { return refused >= before + 10; })) << "no frame once unregistered";
    stop = true;
    grabber.join();
    EXPECT_EQ(imaging::frameSource(kDown), nullptr);
    EXPECT_TRUE(vision::simulatedScene()->provider()) << "the up-looking camera still needs the devices";
    EXPECT_EQ(vision::unregisterSimulatedCamera(1), 1);
    EXPECT_FALSE(vision::simulatedScene()->provider());
}

TEST_F(ImagingAcceptanceSceneMachine, RegistrationFollowsTheDeviceNumber)
{
    // Catches a device number mapped to the wrong digitizer, a refused registration that
    // still changes a digitizer, and a removal that leaves its source behind.
    vision::unregisterSimulatedCameras();
    struct Row {
        const char* name;
        int32_t deviceNumber, cameraType;
        int result;
        int32_t digitizer;
    } rows[] = {
        {"DeviceZeroIsDigitizerZero", 0, CAMERA_DLC, 1, 0},
        {"AnyOtherIsDigitizerOne", 7, CAMERA_ULC, 1, 1},
        {"NegativeSelectsNone", -1, CAMERA_DLC, 0, -1},
        {"UnknownCameraType", 0, 5, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string error;
        EXPECT_EQ(vision::registerSimulatedCamera(r.deviceNumber, r.cameraType, &error), r.result);
        if (r.result) {
            auto source = std::dynamic_pointer_cast<sim::SceneFrameSource>(imaging::frameSource(r.digitizer));
            ASSERT_TRUE(source);
            EXPECT_EQ(static_cast<int32_t>(source->camera()), r.cameraType);
            EXPECT_EQ(vision::unregisterSimulatedCamera(r.deviceNumber), 1);
            EXPECT_EQ(imaging::frameSource(r.digitizer), nullptr);
            EXPECT_EQ(vision::unregisterSimulatedCamera(r.deviceNumber), 0);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(imaging::frameSource(0), nullptr);
            EXPECT_EQ(imaging::frameSource(1), nullptr);
        }
    }
}

TEST(ImagingAcceptanceSceneSession, TheToolVacuumReadsTheHeadOfTheRunningSessionAtEachSwitch)
{
    // Catches a tool vacuum without cameras that keeps its binding of the devices too long:
    // a switch that reads the head's height as it was at an earlier switch, or the head of
    // a session that has ended (whose root and devices a new session may reuse in memory).
    win::ScopedTimeScale fast(0.02);
    constexpr double kReset = 0.0;
    constexpr double kLowered = 2.0;  // more than kLoweredBy below the reset height
    struct Step {
        const char* name;
        bool newSession;
        double headZ;
        bool holds;
    };
    const Step steps[] = {
        {"first session, tool lowered", true, kLowered, true},
        {"same session, tool raised", false, kReset, false},
        {"same session, lowered again", false, kLowered, true},
        {"next session, tool raised", true, kReset, false},
    };
    const fs::path root = fs::temp_directory_path() / ("tool-load-" + std::to_string(::getpid()));
    std::unique_ptr<EquipmentSession> session;
    LLDObjFactory* factory = nullptr;
    int sessions = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.newSession) {
            session.reset();
            const fs::path folder = root / std::to_string(++sessions);
            fs::create_directories(folder);
            setenv("QUIVRA_ROOT", folder.c_str(), 1);
            setenv("COMRT_REGISTRY", (folder / "registry.txt").c_str(), 1);
            session = std::make_unique<EquipmentSession>();
            factory = dynamic_cast<LLDObjFactory*>(session->root()->getLLDObjFactory());
            ASSERT_TRUE(factory);
            ASSERT_EQ(vision::simulatedScene()->provider(), nullptr) << "no camera binds the devices";
        }
        linAx& z = residentAxis(*factory, LLD_O_AXIS_HEAD_Z);
        moveAxisTo(z, step.headZ);
        ASSERT_FALSE(HasFatalFailure());
        vision::simToolBound();
        EXPECT_EQ(vision::simToolVacuum(true, kReset), step.holds);
        EXPECT_FALSE(vision::simToolVacuum(false, kReset));
    }
    session.reset();
    if (!HasFailure())
        fs::remove_all(root);
}

TEST(ImagingAcceptanceSceneSession, WithoutASessionThereIsNoSimulatedCamera)
{
    // Catches a registration that binds devices of no session.
    std::string error;
    EXPECT_EQ(vision::registerSimulatedCamera(0, CAMERA_DLC, &error), 0);
    EXPECT_EQ(error, "no running session");
    EXPECT_EQ(imaging::frameSource(0), nullptr);
}

}  // namespace
}  // namespace engine::test
