// The cameras on the simulated machine: a session in a temporary data root, the imaging
// library's simulated digitizers rendering the scene, headless video surfaces.

#include "com/devoziv_lib.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/live_video_win.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/testing/resident_devices.h"
#include "engine/vision/camera_autofocus.h"
#include "engine/vision/camera_calibration.h"
#include "engine/vision/camera_imaging.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/camera_description.h"
#include "imaging/frame_source.h"
#include "imaging/imaging.h"
#include "imaging/test_hooks.h"
#include "imaging/video_surface.h"
#include "win/test_hooks.h"
#include "win/timescale.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

namespace fs = std::filesystem;
namespace layout = engine::vision::layout;
using imaging::hooks::calls;

template <class Condition>
bool cameraEventually(Condition&& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A picture of one grey level, whatever is asked.
class FlatSource : public imaging::FrameSource {
public:
    explicit FlatSource(int level) : m_level(level) {}
    bool render(const imaging::FrameRequest& r, cv::Mat& out) override
    {
        out = cv::Mat(r.height, r.width, CV_8UC1, cv::Scalar(m_level));
        return true;
    }

private:
    int m_level;
};

cv::Mat imageOf(MId buffer)
{
    MInt w = 0, h = 0;
    MbufInquire(buffer, M_SIZE_X, &w);
    MbufInquire(buffer, M_SIZE_Y, &h);
    cv::Mat m(static_cast<int>(h), static_cast<int>(w), CV_8UC1);
    MbufGet(buffer, m.data);
    return m;
}

double sharpness(const cv::Mat& image)
{
    cv::Mat smooth, lap;
    cv::GaussianBlur(image, smooth, cv::Size(5, 5), 1.0);
    cv::Laplacian(smooth, lap, CV_64F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    return dev[0] * dev[0];
}

class CameraAcceptance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("camera-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
        m_session = std::make_unique<EquipmentSession>();
        engine::setLogSink([this](const std::string& text, int32_t) {
            std::lock_guard guard(m_logMutex);
            m_log.push_back(text);
        });
        m_session->root()->putVisionEnabled(1);
        m_factory = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory());
        ASSERT_TRUE(m_factory);
        vision::layout::buildDefaultLayout(*vision::simulatedScene());
        m_dlc = dynamic_cast<DLC*>(m_session->root()->m_dlc);
        ASSERT_TRUE(m_dlc);
    }
    void TearDown() override
    {
        camera::flushMessageBoxes();
        m_extra.reset();
        if (m_session) m_session->destroy();  // the cameras go now, with what they allocated
        m_session.reset();
        vision::unregisterSimulatedCameras();
        for (int32_t s : m_surfaces)
            imaging::unregisterVideoSurface(s);
        engine::setLogSink({});
        if (HasFailure())
            std::cerr << "test data kept in " << m_root << '\n';
        else
            fs::remove_all(m_root);
    }

    int32_t surface(int32_t w, int32_t h)
    {
        const int32_t s = imaging::registerVideoSurface(w, h);
        m_surfaces.push_back(s);
        return s;
    }
    // The root's camera on digitizer 0, connected to a new surface.
    DLC& connected(int32_t w = 800, int32_t h = 600)
    {
        m_dlc->setDeviceNumber(0);
        EXPECT_EQ(m_dlc->connect(surface(w, h)), 1);
        return *m_dlc;
    }
    bool logged(const std::string& text)
    {
        std::lock_guard guard(m_logMutex);
        for (const std::string& l : m_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    linAx& axis(int32_t id) { return engine::test::residentAxis(*m_factory, id); }
    eff& output(int32_t id) { return engine::test::residentOutput(*m_factory, id); }
    void moveTo(int32_t id, double target)
    {
        linAx& a = axis(id);
        SCOPED_TRACE("axis " + std::to_string(id));
        engine::test::moveAxisTo(a, target);
    }
    static std::vector<int32_t> drain(engine::ControllerQueue& q)
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (q.tryTake(id))
            ids.push_back(id);
        return ids;
    }

    imaging::hooks::ScopedLibrary m_library;
    win::ScopedTimeScale m_fast{0.05};
    fs::path m_root;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<EquipmentSession> m_session;
    LLDObjFactory* m_factory = nullptr;
    DLC* m_dlc = nullptr;
    std::unique_ptr<DLC> m_extra;  // a second camera, not in the database
    std::vector<int32_t> m_surfaces;
};

// ---------------------------------------------------------------------------------------

TEST_F(CameraAcceptance, ContrastShutterGainAndZoomTakeOnlyValuesInTheirRanges)
{
    // Catches a contrast pair stored unwidened or out of range, shutter bounds taken as
    // inside, gain bounds taken as outside, and a zoom outside -16..16 stored.
    DLC& c = connected();
    ASSERT_TRUE(c.isAllocated());
    struct ContrastRow {
        const char* name;
        int32_t low, high, storedLow, storedHigh;
    } contrast[] = {
        {"CloseHighPairWidensDownwards", 100, 105, 95, 105},
        {"CloseLowPairWidensUpwards", 2, 5, 2, 12},
        {"EqualPairIsRefused", 10, 10, 0, 255},
        {"NegativeLowIsRefused", -1, 50, 0, 255},
        {"HighAbove255IsRefused", 10, 256, 0, 255},
    };
    for (const ContrastRow& r : contrast) {
        SCOPED_TRACE(r.name);
        c.setContrast(0, 255);
        c.setContrast(r.low, r.high);
        int32_t low = -7, high = -7;
        c.getContrast(low, high);
        EXPECT_EQ(low, r.storedLow);
        EXPECT_EQ(high, r.storedHigh);
    }

    struct ControlRow {
        const char* name;
        int32_t par, value;
        bool applied;
    } controls[] = {
        {"ShutterAtItsMinimumIsNotApplied", engine::camera::kShutter, 0, false},
        {"ShutterAtItsMaximumIsNotApplied", engine::camera::kShutter, 2000, false},
        {"ShutterInsideIsApplied", engine::camera::kShutter, 1000, true},
        {"GainAtItsMinimumIsApplied", engine::camera::kGain, 0, true},
        {"GainAtItsMaximumIsApplied", engine::camera::kGain, 255, true},
        {"GainAboveItsMaximumIsNotApplied", engine::camera::kGain, 256, false},
    };
    for (const ControlRow& r : controls) {
        SCOPED_TRACE(r.name);
        c.setControlParameter(r.par, r.par == engine::camera::kShutter ? 500 : 100);
        imaging::hooks::clearCallLog();
        c.setControlParameter(r.par, r.value);
        EXPECT_EQ(c.getControlParameter(r.par), r.applied ? r.value : (r.par == engine::camera::kShutter ? 500 : 100));
        EXPECT_EQ(calls("MdigControlFeature").empty(), !r.applied);
    }
    EXPECT_EQ(c.getControlParameter(2), -1);

    c.setZoom(0);
    EXPECT_EQ(c.getZoom(), 1);
    c.setZoom(5);
    c.setZoom(17);
    EXPECT_EQ(c.getZoom(), 5);
}

TEST_F(CameraAcceptance, TheWindowCropsTheSensorAroundItsCentreAndNeverScalesUp)
{
    // Catches a picture scaled into the window instead of cut, an offset off the sensor's
    // centre, and a scale computed the wrong way round.
    struct Row {
        const char* name;
        int32_t w, h;
        int32_t imageW, imageH;
        double scaleX, scaleY;
        std::vector<std::pair<int64_t, double>> controls;  // digitizer control, value
    } rows[] = {
        {"SmallerWindowCrops", 800, 600, 800, 600, 1.0, 1.0, {{4022, 800}, {4024, 240}, {4023, 600}, {4025, 212}}},
        {"LargerWindowShowsTheWholeSensor", 1600, 1280, 1280, 1024, 0.8, 0.8, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_extra = std::make_unique<DLC>();
        m_extra->setDeviceNumber(0);
        imaging::hooks::clearCallLog();
        ASSERT_EQ(m_extra->connect(surface(r.w, r.h)), 1);
        int32_t w = 0, h = 0;
        double sx = 0, sy = 0;
        m_extra->getImageSize(w, h);
        m_extra->getImageScale(sx, sy);
        EXPECT_EQ(w, r.imageW);
        EXPECT_EQ(h, r.imageH);
        EXPECT_DOUBLE_EQ(sx, r.scaleX);
        EXPECT_DOUBLE_EQ(sy, r.scaleY);
        std::vector<std::pair<int64_t, double>> seen;
        for (const auto& call : calls("MdigControl"))
            if (call.integer(1) >= 4022 && call.integer(1) <= 4025) seen.emplace_back(call.integer(1), call.real(2));
        EXPECT_EQ(seen, r.controls);
        m_extra.reset();
    }
}

TEST_F(CameraAcceptance, ConnectionFailuresAreReportedAndFormatsFallBack)
{
    // Catches an unreadable window taken as connected, an allocation failure that hides its
    // box or makes connect fail, settings written without a digitizer, and an empty format
    // list handed to the client.
    EXPECT_EQ(m_dlc->connect(987654), 0);
    EXPECT_TRUE(logged("GetClientRect() failed."));

    win::testing::RecordingNotifier* recorder = nullptr;
    auto notifier = std::make_shared<win::testing::RecordingNotifier>();
    recorder = notifier.get();
    win::ScopedNotifier scoped(notifier);
    imaging::hooks::failCall("MdigAlloc");
    m_extra = std::make_unique<DLC>();
    m_extra->setDeviceNumber(0);
    EXPECT_EQ(m_extra->connect(surface(640, 480)), 1);
    imaging::hooks::clearFailures();
    engine::camera::flushMessageBoxes();
    ASSERT_EQ(recorder->boxes().size(), 1u);
    EXPECT_EQ(recorder->boxes()[0].text, "Failed _1_ to allocate camera# 0");
    EXPECT_EQ(recorder->boxes()[0].caption, "Error");
    EXPECT_FALSE(m_extra->isAllocated());
    m_extra->setGain(100);
    m_extra->setShutter(1000);
    EXPECT_EQ(m_extra->getGain(), 250);
    EXPECT_EQ(m_extra->getShutter(), 2500);
    EXPECT_EQ(m_extra->getFormatChoices(), engine::camera::kDefaultFormats);
    m_extra.reset();

    imaging::CameraDescription none;
    none.formats.clear();
    imaging::setCameraDescription(0, none);
    DLC& c = connected();
    EXPECT_EQ(c.getFormatChoices(), "M_DEFAULT|M_82RS15570|M_1024X768_Y@7.5FPS");
    imaging::resetCameraDescriptions();
}

TEST_F(CameraAcceptance, CameraFormatOffersTheFormatsOfItsCamera)
{
    // Catches "Camera Format" answering no choices, the choices of another camera, and a
    // parameter whose camera is gone still reading it.
    auto choicesOf = [](BasicCamera& camera) {
        Parameter* p = camera.generalParList().getPar(engine::camera::kCameraFormat);
        EXPECT_TRUE(p);
        if (!p) return std::string();
        const std::string choices = p->getChoices().str();
        p->Forget();
        return choices;
    };
    EXPECT_EQ(choicesOf(*m_dlc), engine::camera::kDefaultFormats) << "no digitizer yet";

    imaging::CameraDescription two;
    two.formats = {{"M_800X600_Y@30FPS", 800, 600}, {"M_1024X768_Y@7.5FPS", 1024, 768}};
    imaging::setCameraDescription(1, two);
    DLC& c = connected();
    m_extra = std::make_unique<DLC>();
    m_extra->setDeviceNumber(1);
    ASSERT_EQ(m_extra->connect(m_surfaces.back()), 1);
    EXPECT_EQ(choicesOf(c), "M_1280X1024_Y@15FPS|M_1024X768_Y@7.5FPS|M_640X480_Y@30FPS");
    EXPECT_EQ(choicesOf(*m_extra), "M_800X600_Y@30FPS|M_1024X768_Y@7.5FPS");

    // A copy of the parameter outlives its camera: it then offers nothing.
    Parameter* p = m_extra->generalParList().getPar(engine::camera::kCameraFormat);
    ASSERT_TRUE(p);
    Parameter* copy = p->clone();
    p->Forget();
    EXPECT_EQ(copy->getChoices().str(), "M_800X600_Y@30FPS|M_1024X768_Y@7.5FPS");
    m_extra.reset();
    EXPECT_EQ(copy->getChoices().str(), "");
    copy->Remember();
    copy->Forget();  // a copy no list holds goes with its last hold
    imaging::resetCameraDescriptions();
}

TEST_F(CameraAcceptance, StartingOneCameraStopsTheOtherAndTheDisplayShowsIt)
{
    // Catches two acquisitions feeding the display at once, or the display left on the
    // first camera's frames.
    DLC& a = connected();
    m_extra = std::make_unique<DLC>();
    m_extra->setDeviceNumber(1);
    ASSERT_EQ(m_extra->connect(m_surfaces.back()), 1);
    imaging::setFrameSource(0, std::make_shared<FlatSource>(40));
    imaging::setFrameSource(1, std::make_shared<FlatSource>(200));
    auto displayMean = [] { return cv::mean(imageOf(engine::camera::displayImage()))[0]; };

    a.startContinuosGrab();
    EXPECT_EQ(BasicCamera::activeCamera(), &a);
    ASSERT_TRUE(cameraEventually([&] { return std::abs(displayMean() - 40) < 1; }));
    m_extra->startContinuosGrab();
    EXPECT_FALSE(a.isContinuous());
    EXPECT_TRUE(m_extra->isContinuous());
    EXPECT_EQ(BasicCamera::activeCamera(), m_extra.get());
    EXPECT_TRUE(cameraEventually([&] { return std::abs(displayMean() - 200) < 1; }));
    m_extra.reset();
    EXPECT_EQ(BasicCamera::activeCamera(), nullptr);
}

TEST_F(CameraAcceptance, PixelSizeCheckAcceptsOnlySizesWithinTheDeviation)
{
    // Catches a check made against the other magnification, a bound taken as exclusive, or a
    // zero size accepted.
    m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(0.02, 0.02), PixelSize(0.001, 0.001));
    m_dlc->setPixelSizeLimits(CMAG_HIGH, PixelSize(0.004, 0.004), PixelSize(0.0005, 0.0005));
    ASSERT_EQ(m_dlc->getMagnification(), CMAG_LOW);
    struct Row {
        const char* name;
        double x, y;
        bool accepted;
    } rows[] = {
        {"InsideBothDeviations", 0.0205, 0.0195, true},
        {"XBeyondItsDeviation", 0.022, 0.02, false},
        {"ZeroX", 0.0, 0.02, false},
        {"HighMagnificationSizeAtLow", 0.004, 0.004, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(m_dlc->checkPixelSize(r.x, r.y), r.accepted);
    }
}

TEST_F(CameraAcceptance, AMagnificationChangePulsesTheSpeedOutputThenQueuesItsEvent)
{
    // Catches a wrong pulse count, the amplifier left on, the event lost when no pulse is
    // asked for, and a refused value that still writes or leaves the camera busy.
    eff& speed = output(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE_SPEED);
    eff& amplifier = output(LLD_O_EFF_MAGNIFICATION_CHANGE_AMPL);
    eff& direction = output(LLD_O_EFF_DLC_MAGNIFICATION_CHANGE);
    speed.setSettlingTime(0);
    m_dlc->bindDevices();
    struct Row {
        const char* name;
        int32_t pulses;
        int32_t mag;
    } rows[] = {{"DefaultThirtyPulses", 30, CMAG_HIGH}, {"NoPulseStillSwitchesTheAmplifier", 0, CMAG_LOW}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parameter* p = m_dlc->generalParList().getPar(DLC::kPulseNumber);
        ASSERT_TRUE(p);
        p->setLongVal(r.pulses);
        p->Forget();
        ASSERT_EQ(speed.valSet(1.0), 1);
        ASSERT_EQ(speed.wt(-1), 1);
        drain(speed.events());
        drain(amplifier.events());
        drain(m_dlc->events());

        ASSERT_EQ(m_dlc->setMagnification(r.mag), 1);
        ASSERT_EQ(m_dlc->wt(-1), 1);
        EXPECT_EQ(direction.valGet(), r.mag == CMAG_HIGH ? 1.0 : 0.0);
        std::vector<int32_t> expected;
        for (int i = 0; i < r.pulses; ++i) {
            expected.push_back(eff::EffectorOff);
            expected.push_back(eff::EffectorOn);
        }
        EXPECT_EQ(drain(speed.events()), expected);
        EXPECT_EQ(drain(m_dlc->events()), std::vector<int32_t>{DLC::MAGNIFICATION_CHANGED});
        EXPECT_EQ(m_dlc->getMagnification(), r.mag);
        std::vector<int32_t> amp;
        EXPECT_TRUE(cameraEventually([&] {
            for (int32_t id : drain(amplifier.events()))
                amp.push_back(id);
            return amp.size() >= 2;
        }));
        EXPECT_EQ(amp, (std::vector<int32_t>{eff::EffectorOn, eff::EffectorOff}));
    }

    drain(speed.events());
    const double before = direction.valGet();
    EXPECT_EQ(m_dlc->setMagnification(2), 0);
    EXPECT_EQ(m_dlc->isBusy(), 0);
    EXPECT_EQ(direction.valGet(), before);
    EXPECT_TRUE(drain(speed.events()).empty());
}

TEST_F(CameraAcceptance, TheOverlayIsMadeAndLoadedAgainBesideCamerasLoadedFromTheDatabase)
{
    // Catches the overlay made or read in the database under the imaging lock: a camera
    // loaded from the database takes that lock under the database's, so the two were taken
    // in both orders (the thread-sanitizer build reports the inversion); and a stored
    // overlay not found again after a restart.
    auto restart = [this] {
        m_session->destroy();
        m_session.reset();
        m_session = std::make_unique<EquipmentSession>();
        m_dlc = dynamic_cast<DLC*>(m_session->root()->m_dlc);
    };
    restart();
    ASSERT_TRUE(m_dlc) << "the camera loads from the database";
    ASSERT_EQ(LiveVideoWin::getInstance(0), nullptr) << "no overlay made yet";
    LiveVideoWin* made = LiveVideoWin::getInstance(surface(800, 600));
    ASSERT_TRUE(made);
    (void)made->setComponentColor(LiveVideoWin::TeachWin, 1, 2, 3);  // stored with the overlay
    made->Forget();

    restart();
    ASSERT_TRUE(m_dlc);
    LiveVideoWin* again = LiveVideoWin::getInstance(surface(800, 600));
    ASSERT_TRUE(again);
    uint8_t red = 0, green = 0, blue = 0;
    again->getComponentColor(LiveVideoWin::TeachWin, red, green, blue);
    EXPECT_EQ((std::array<int, 3>{red, green, blue}), (std::array<int, 3>{1, 2, 3}));
    LiveVideoWin* loaded = LiveVideoWin::getInstance(0);
    EXPECT_EQ(loaded, again);
    if (loaded) loaded->Forget();
    again->Forget();
}

// ---------------------------------------------------------------------------------------
// The live-video overlay

class CameraAcceptanceOverlay : public CameraAcceptance {
protected:
    void SetUp() override
    {
        CameraAcceptance::SetUp();
        DLC& c = connected(800, 600);
        c.startContinuosGrab();
        ASSERT_TRUE(c.isContinuous());
        ASSERT_NE(engine::camera::displayId(), 0);
        m_window = LiveVideoWin::getInstance(m_surfaces.back());
        ASSERT_TRUE(m_window);
        ASSERT_EQ(m_window->attachedCamera(), &c);
    }
    void TearDown() override
    {
        if (m_window) m_window->Forget();
        CameraAcceptance::TearDown();
    }
    void mouse(uint32_t message, uint32_t keys, int32_t x, int32_t y)
    {
        imaging::deliverSurfaceMouse(m_surfaces.back(), message, keys, x, y);
    }
    LiveVideoWin* m_window = nullptr;
};

TEST_F(CameraAcceptanceOverlay, LayoutOfAnEightHundredBySixHundredWindow)
{
    // Catches a wrong fraction for either window, read-outs laid out off their steps, and
    // the cross drawn off the centre.
    using R = LiveVideoWin::Rect;
    EXPECT_EQ(m_window->searchWindow(), (R{80, 60, 720, 540}));
    EXPECT_EQ(m_window->teachWindow(), (R{240, 180, 560, 420}));
    struct Row {
        int32_t axis;
        R box;
    } rows[] = {
        {AX_X, {5, 576, 5 + 16 + 72, 592}},     {AX_Y, {151, 576, 151 + 16 + 72, 592}},
        {AX_Z, {297, 576, 297 + 16 + 72, 592}}, {AX_THETA, {440, 576, 560, 592}},
        {AX_YPU, {640, 576, 640 + 32 + 72, 592}}, {AX_YWH, {640, 552, 640 + 32 + 72, 568}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.axis);
        EXPECT_EQ(m_window->getAxisDisplayPosition(r.axis), r.box);
    }
    imaging::hooks::clearCallLog();
    m_window->redraw();
    std::vector<std::vector<double>> lines;
    for (const auto& call : calls("MgraLine"))
        lines.push_back({call.real(2), call.real(3), call.real(4), call.real(5)});
    EXPECT_EQ(lines, (std::vector<std::vector<double>>{{0, 300, 800, 300}, {400, 0, 400, 600}}));
}

TEST_F(CameraAcceptanceOverlay, DraggingAnEdgeResizesAboutTheCentreWithinTheSearchWindow)
{
    // Catches a one-sided resize, a teach window dragged past its container, and a drag
    // handled without a button held.
    using R = LiveVideoWin::Rect;
    mouse(imaging::kLeftButtonDown, imaging::kKeyLeftButton, 400, 180);
    mouse(imaging::kMouseMove, imaging::kKeyLeftButton, 400, 170);
    EXPECT_EQ(m_window->teachWindow(), (R{240, 170, 560, 430}));
    mouse(imaging::kMouseMove, imaging::kKeyLeftButton, 400, 20);
    EXPECT_EQ(m_window->teachWindow(), (R{240, 60, 560, 540}));
    mouse(imaging::kLeftButtonUp, 0, 400, 20);
    EXPECT_EQ(m_window->cursorKind(), LiveVideoWin::ARROW);
    mouse(imaging::kMouseMove, 0, 400, 100);
    EXPECT_EQ(m_window->teachWindow(), (R{240, 60, 560, 540}));
    EXPECT_EQ(liveVideoHitTest(R{10, 10, 100, 100}, 12, 95), 7);
    EXPECT_EQ(liveVideoHitTest(R{10, 10, 100, 100}, 50, 50), 0);
}

TEST_F(CameraAcceptanceOverlay, AClickedReadoutShowsValuesRelativeToItsLastOne)
{
    // Catches the zero taken from the wrong value, the colour not following the mode, and a
    // colour kept for the axes display.
    m_window->displayAxisCoord(AX_X, 12.3456);
    EXPECT_EQ(m_window->axisDisplayText(AX_X), "X=12.3456");
    const LiveVideoWin::Rect box = m_window->getAxisDisplayPosition(AX_X);
    mouse(imaging::kLeftButtonUp, 0, box.left + 2, box.top + 2);
    EXPECT_TRUE(m_window->axisDisplayRelative(AX_X));
    imaging::hooks::clearCallLog();
    m_window->displayAxisCoord(AX_X, 12.5);
    EXPECT_EQ(m_window->axisDisplayText(AX_X), "X=0.1544");
    auto colours = calls("MgraColor");
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.back().real(1), static_cast<double>(M_RGB888(0, 255, 255)));
    mouse(imaging::kLeftButtonUp, 0, box.left + 2, box.top + 2);
    EXPECT_FALSE(m_window->axisDisplayRelative(AX_X));
    EXPECT_EQ(m_window->axisDisplayText(AX_X), "X=12.5000");

    EXPECT_EQ(m_window->setComponentColor(LiveVideoWin::AxesDisplay, 1, 2, 3), 0);
    uint8_t r = 9, g = 9, b = 9;
    m_window->getComponentColor(LiveVideoWin::AxesDisplay, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0}));
}

TEST_F(CameraAcceptanceOverlay, AReadoutStandsOnABlackBoxThatGoesWithItsText)
{
    // Catches a read-out drawn as bare strokes, the picture showing between them (green on a
    // bright wafer cannot be read), and a shorter text leaving the end of the longer one.
    MId overlay = M_NULL;
    MdispInquire(engine::camera::displayId(), M_OVERLAY_ID, &overlay);
    ASSERT_NE(overlay, M_NULL);
    MInt w = 0, h = 0, bands = 0;
    MbufInquire(overlay, M_SIZE_X, &w);
    MbufInquire(overlay, M_SIZE_Y, &h);
    MbufInquire(overlay, M_SIZE_BAND, &bands);
    ASSERT_EQ(bands, 3);
    // Pixels along a row through the text: picture (the overlay's key colour), black, text.
    const auto row = [&](int32_t y, int32_t from, int32_t to) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
        MbufGetColor(overlay, M_PACKED_RGB24, M_ALL_BANDS, rgb.data());
        std::string kinds;
        for (int32_t x = from; x < to; ++x) {
            const uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            kinds += p[0] == 32 && p[1] == 0 && p[2] == 32 ? '.' : p[0] == 0 && p[1] == 0 && p[2] == 0 ? 'b' : 't';
        }
        return kinds;
    };
    const LiveVideoWin::Rect box = m_window->getAxisDisplayPosition(AX_X);
    m_window->displayAxisCoord(AX_X, 123.4567);
    ASSERT_EQ(m_window->axisDisplayText(AX_X), "X=123.4567");
    const std::string longer = row(box.top + 4, box.left, box.left + 140);
    EXPECT_EQ(longer.find('.'), longer.find_last_not_of('.') + 1) << "no picture inside the text: " << longer;
    EXPECT_NE(longer.find('b'), std::string::npos) << longer;
    EXPECT_NE(longer.find('t'), std::string::npos) << longer;

    m_window->displayAxisCoord(AX_X, 1.5);
    ASSERT_EQ(m_window->axisDisplayText(AX_X), "X=1.5000");
    const std::string shorter = row(box.top + 4, box.left, box.left + 140);
    EXPECT_EQ(shorter.find('.'), shorter.find_last_not_of('.') + 1) << shorter;
    EXPECT_LT(shorter.find_last_not_of('.'), longer.find_last_not_of('.')) << "the longer text's end is gone:\n"
                                                                           << longer << "\n" << shorter;
}

// ---------------------------------------------------------------------------------------
// Autofocus and lamps

TEST_F(CameraAcceptance, AutofocusSearchesCoarseThenFineFromWhereTheAxisIs)
{
    // Catches start and end positions not in steps of the pass, the fine pass not started
    // from where the coarse one left the axis, and the passes' order.
    DLC& c = connected(512, 512);
    linAx& focus = axis(LLD_O_AXIS_HEAD_FOCUS);
    ASSERT_EQ(focus.travelSet(20.0), 1);
    moveTo(LLD_O_AXIS_HEAD_FOCUS, 7.3);
    imaging::hooks::clearCallLog();
    AutoFocus(&focus, &c).run();
    const auto searches = calls("MdigFocus");
    ASSERT_EQ(searches.size(), 2u);
    // Arguments: digitizer, image, region, minimum, start, maximum, variation, operation.
    EXPECT_EQ(searches[0].integer(3), 0);
    EXPECT_EQ(searches[0].integer(4), 3);
    EXPECT_EQ(searches[0].integer(5), 10);
    EXPECT_EQ(searches[0].integer(7), M_FOCUS_GLOBAL);
    EXPECT_EQ(searches[1].integer(5), 200);
    EXPECT_EQ(searches[1].integer(7), M_FOCUS_LOCAL);
    const auto fineStart = searches[1].integer(4);
    EXPECT_GE(fineStart, 0);
    EXPECT_LE(fineStart, 200);
}

TEST_F(CameraAcceptance, TheHeadsAutofocusEndsInFocusAndNeverRecordsAFailure)
{
    // Catches an autofocus that leaves the lens off the sharpest position, and a failed
    // search reported as a failed head command.
    auto* bonder = dynamic_cast<Bonder*>(m_session->root()->m_bonder);
    ASSERT_TRUE(bonder);
    BHead* head = bonder->getHead();
    ASSERT_TRUE(head);
    DLC& c = connected(512, 512);
    output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valSet(60.0);
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX);
    moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY);
    // A travel whose coarse grid (a tenth of the positions) meets the gauge's sharp focus:
    // the scene's depth of field is far narrower than the coarse pass's step.
    ASSERT_EQ(axis(LLD_O_AXIS_HEAD_FOCUS).travelSet(200.0), 1);
    moveTo(LLD_O_AXIS_HEAD_FOCUS, 90.0);

    ASSERT_EQ(head->performAutoFocus(1), 1);
    ASSERT_EQ(head->wt(-1), 1);
    auto sharpAt = [&](double position) {
        moveTo(LLD_O_AXIS_HEAD_FOCUS, position);
        c.StartContinuous();
        c.grabSingle();
        return sharpness(imageOf(c.getMilId(BasicCamera::MIL_PROCESSED)));
    };
    const double found = axis(LLD_O_AXIS_HEAD_FOCUS).curPosGet();
    const double atFound = sharpAt(found);
    EXPECT_GT(atFound, sharpAt(found + 1.0));
    EXPECT_GT(atFound, sharpAt(found - 1.0));

    imaging::hooks::failCall("MdigFocus");
    ASSERT_EQ(head->performAutoFocus(1), 1);
    EXPECT_EQ(head->wt(-1), 1);
    EXPECT_EQ(head->errCopy()->code(), 0);
    imaging::hooks::clearFailures();
}

// ---------------------------------------------------------------------------------------
// The set-up element and the restore

TEST_F(CameraAcceptance, TheSetupElementRoundTripsAndAReorderedOneChangesNothing)
{
    // Catches a field lost or swapped on the way through the element, and a reordered file
    // read into the wrong fields.
    m_dlc->setContrast(20, 200);
    m_dlc->setPixelSizeLimits(CMAG_HIGH, PixelSize(0.0041, 0.0042), PixelSize(0.0003, 0.0004));
    m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(0.021, 0.022), PixelSize(0.002, 0.003));
    m_dlc->m_lowFocusPos = 99.5;
    m_dlc->m_highFocusPos = 100.75;
    m_dlc->setPixelSize(CMAG_HIGH, PixelSize(0.0045, 0.0046));
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("DLC");
    ASSERT_EQ(m_dlc->exportToXML(element), 1);

    m_extra = std::make_unique<DLC>();
    std::string why;
    ASSERT_EQ(m_extra->importFromXML(element, &why), 1) << why;
    auto fields = [](DLC& d) {
        int32_t lo = 0, hi = 0;
        d.getContrast(lo, hi);
        return std::vector<double>{double(lo), double(hi), double(d.m_xOrientation), double(d.m_yOrientation),
                                   d.m_lowFocusPos, d.m_highFocusPos, d.m_highMagPixSizeApprox.m_x,
                                   d.m_highMagPixSizeApprox.m_y, d.m_highMagPixSizeDeviation.m_x,
                                   d.m_highMagPixSizeDeviation.m_y, d.m_lowMagPixSizeApprox.m_x,
                                   d.m_lowMagPixSizeApprox.m_y, d.m_lowMagPixSizeDeviation.m_x,
                                   d.m_lowMagPixSizeDeviation.m_y, d.getPixelSize(CMAG_HIGH).m_x,
                                   d.getPixelSize(CMAG_HIGH).m_y};
    };
    EXPECT_EQ(fields(*m_extra), fields(*m_dlc));

    // XOrientation and YOrientation swapped in place.
    pugi::xml_document swapped;
    swapped.append_copy(element);
    pugi::xml_node s = swapped.child("DLC");
    pugi::xml_attribute x = s.attribute("XOrientation");
    x.set_name("YOrientation");
    x.next_attribute().set_name("XOrientation");
    auto fresh = std::make_unique<DLC>();
    const auto before = fields(*fresh);
    EXPECT_EQ(fresh->importFromXML(s, &why), 0);
    EXPECT_NE(why.find("DLC"), std::string::npos);
    EXPECT_EQ(fields(*fresh), before);
}

TEST_F(CameraAcceptance, ARestoredCameraHoldsTheCopysValuesAndRunsItsWorker)
{
    // Catches a restore that keeps the old camera, loses its values, or leaves the copy
    // without a worker (its commands would hang).
    m_dlc->setContrast(30, 180);
    m_dlc->setPixelSize(CMAG_LOW, PixelSize(0.0211, 0.0212));
    ASSERT_EQ(m_session->root()->Store(3), 0);
    const fs::path main(engine::mainDatabase()->GetPhysicalName().str());
    m_session.reset();
    fs::copy(main, m_root / "Quivra" / "Backup", fs::copy_options::recursive);
    m_session = std::make_unique<EquipmentSession>();
    m_dlc = dynamic_cast<DLC*>(m_session->root()->m_dlc);
    m_dlc->setContrast(0, 255);
    m_dlc->setPixelSize(CMAG_LOW, PixelSize(0.02, 0.02));

    ASSERT_EQ(m_session->root()->RestoreEquipment("Backup"), 1);
    auto* restored = dynamic_cast<DLC*>(m_session->root()->m_dlc);
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, m_dlc);
    int32_t lo = 0, hi = 0;
    restored->getContrast(lo, hi);
    EXPECT_EQ(lo, 30);
    EXPECT_EQ(hi, 180);
    EXPECT_DOUBLE_EQ(restored->getPixelSize(CMAG_LOW).m_x, 0.0211);
    restored->bindDevices();
    ASSERT_EQ(restored->Redraw(), 1);
    EXPECT_EQ(restored->wt(100000), 1);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(CameraAcceptance, SignalLampsLightAtMostTheChosenOneAndSimulatedLampsAreLeftAlone)
{
    // Catches a lamp left lit beside the chosen one, an unknown identifier that switches
    // something, and outputs written on a machine whose lamps are all simulated.
    auto* bonder = dynamic_cast<Bonder*>(m_session->root()->m_bonder);
    ASSERT_TRUE(bonder && bonder->getHead());
    BHead& head = *bonder->getHead();
    const int32_t lamps[] = {LLD_O_EFF_ALERT_RED, LLD_O_EFF_ALERT_GREEN, LLD_O_EFF_ALERT_YELLOW};
    for (int32_t id : lamps)
        drain(output(id).events());
    head.setLight(LLD_O_EFF_ALERT_RED, 1);
    for (int32_t id : lamps)
        EXPECT_TRUE(drain(output(id).events()).empty()) << "simulated lamp " << id << " was written";

    ASSERT_EQ(m_factory->setObjectType(LLD_O_EFF_ALERT_YELLOW, LLD_OT_HARDWARE), 1);
    struct Row {
        const char* name;
        int32_t id, light;
        double red, green, yellow;
    } rows[] = {
        {"RedOnLeavesOnlyRed", LLD_O_EFF_ALERT_RED, 1, 1.0, 0.0, 0.0},
        {"GreenOffSwitchesAllOff", LLD_O_EFF_ALERT_GREEN, 0, 0.0, 0.0, 0.0},
        {"YellowOnLeavesOnlyYellow", LLD_O_EFF_ALERT_YELLOW, 1, 0.0, 0.0, 1.0},
        {"AnotherIdentifierChangesNothing", 55, 1, 0.0, 0.0, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        head.setLight(r.id, r.light);
        EXPECT_EQ(output(LLD_O_EFF_ALERT_RED).valGet(), r.red);
        EXPECT_EQ(output(LLD_O_EFF_ALERT_GREEN).valGet(), r.green);
        EXPECT_EQ(output(LLD_O_EFF_ALERT_YELLOW).valGet(), r.yellow);
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(CameraAcceptanceOverlay, ADoubleClickBringsTheClickedFeatureToTheCentre)
{
    // Catches a move in the wrong direction or by the wrong scale on either axis: the gauge
    // clicked off the centre must come to the centre of the picture.
    moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    const double offX = 0.5, offY = 0.3;  // mm: the head beside the gauge
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX + offX);
    moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY + offY);
    // Where the scene shows the gauge: the head's X moves the picture against X, its Y
    // against Y (the scene's own acceptance shows both).
    const int32_t x = static_cast<int32_t>(std::lround(400 - offX / layout::kDlcLowPixelX));
    const int32_t y = static_cast<int32_t>(std::lround(300 - offY / layout::kDlcLowPixelY));
    mouse(imaging::kLeftButtonDoubleClick, imaging::kKeyLeftButton, x, y);
    ASSERT_EQ(axis(LLD_O_AXIS_HEAD_X).wt(-1), 1);
    ASSERT_EQ(axis(LLD_O_AXIS_HEAD_Y).wt(-1), 1);
    EXPECT_NEAR(axis(LLD_O_AXIS_HEAD_X).curPosGet(), layout::kDlcGaugeX, layout::kDlcLowPixelX);
    EXPECT_NEAR(axis(LLD_O_AXIS_HEAD_Y).curPosGet(), layout::kDlcGaugeY, layout::kDlcLowPixelY);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(CameraAcceptanceOverlay, TheCalibrationImageMeasuresItsBandsAndStoresOnlyWhenAsked)
{
    // Catches bands of the wrong size, a pixel size stored with store clear (or not stored
    // with it set), and diagnosis pictures not written.
    const VisionAlgo::Bands bands = VisionAlgo::bandsFor(200, 100, 0.5, 0.5);
    EXPECT_EQ((std::vector<int32_t>{bands.aWidth, bands.aHeight, bands.bWidth, bands.bHeight}),
              (std::vector<int32_t>{200, 24, 50, 100}));

    moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX);
    moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY);
    output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valSet(60.0);
    m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(0.02, 0.02), PixelSize(1.0, 1.0));  // any plausible size
    const PixelSize before = m_dlc->getPixelSize(CMAG_LOW);
    PixelSize offset;
    ASSERT_TRUE(VisionAlgo::calibrateImage(offset, m_dlc, 1.2, 0.33, 1.2, 0.33, false));
    EXPECT_EQ(m_dlc->getPixelSize(CMAG_LOW).m_x, before.m_x);
    EXPECT_EQ(m_dlc->getPixelSize(CMAG_LOW).m_y, before.m_y);
    for (const char* name : {"Original.tiff", "VertStripe.tiff", "HorStripe.tiff", "VertStripe1.tiff", "VertFill.tiff",
                             "HorFill.tiff", "Final.tiff"})
        EXPECT_TRUE(fs::exists(m_root / name)) << name;
    EXPECT_EQ(m_window->attachedCamera(), m_dlc) << "the overlay is back on the camera";

    m_dlc->setCurrentPixelSize(PixelSize(0.5, 0.5));
    ASSERT_TRUE(VisionAlgo::calibrateImage(offset, m_dlc, 1.2, 0.33, 1.2, 0.33, true));
    EXPECT_NE(m_dlc->getPixelSize(CMAG_LOW).m_x, 0.5);
}

TEST_F(CameraAcceptanceOverlay, ARenderedGaugeGivesThePixelSize)
{
    // Catches a width that is not the rendered bar's (the fills' or the bands' own size
    // measured instead), the axes swapped, and a centre offset of the wrong sign or scale:
    // the scene's gauge (1.2 mm bars) at a known pixel size is measured back.
    moveTo(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valSet(60.0);
    const double px = layout::kDlcLowPixelX, py = layout::kDlcLowPixelY;
    m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(px, py), PixelSize(0.0005, 0.0005));
    struct Row {
        const char* name;
        double offX, offY;  // mm: the head beside the gauge
        double xGauge, yGauge;
        bool accepted;
    } rows[] = {
        {"Centred", 0.0, 0.0, 1.2, 1.2, true},
        {"OffTheCentre", 0.2, -0.1, 1.2, 1.2, true},
        {"AGaugeTooLargeForTheCameraIsRefused", 0.0, 0.0, 1.5, 1.2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        moveTo(LLD_O_AXIS_HEAD_X, layout::kDlcGaugeX + r.offX);
        moveTo(LLD_O_AXIS_HEAD_Y, layout::kDlcGaugeY + r.offY);
        m_dlc->setCurrentPixelSize(PixelSize(0.1, 0.1));
        m_dlc->StartContinuous();  // the analysed picture is the display's latest frame
        PixelSize offset(99.0, 99.0);
        EXPECT_EQ(VisionAlgo::calibrateImage(offset, m_dlc, r.xGauge, 0.33, r.yGauge, 0.33, true), r.accepted);
        const PixelSize stored = m_dlc->getPixelSize(CMAG_LOW);
        if (r.accepted) {
            // A bar edge falls on a whole pixel: within the check's deviation.
            EXPECT_NEAR(stored.m_x, px, 0.0005);
            EXPECT_NEAR(stored.m_y, py, 0.0005);
        } else {
            EXPECT_EQ(stored.m_x, 0.1) << "a refused size is not stored";
        }
        // The scene moves the picture against the head (see the double-click test).
        EXPECT_NEAR(offset.m_x, -r.offX / px, 1.0);
        EXPECT_NEAR(offset.m_y, -r.offY / py, 1.0);
    }
}

}  // namespace
}  // namespace engine::test
