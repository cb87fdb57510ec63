// The camera, dispenser offset and pick-up tool offset calibrations as the operator program
// meets them: a client starts them through IAppController and answers their pages through
// IAssistant, the cameras grabbing the simulated scene.

#include "calibration_client.h"

#include "engine/db/camera.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/live_video_win.h"
#include "engine/db/pup_tool.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/realtime/surface_detect.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/vision/tests/vision_scene.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace carriertest {
namespace {

namespace layout = engine::vision::layout;
namespace sim = imaging::sim;

// ----- cameras

class CalibrationAcceptanceCameras : public CalibrationClientTest {
protected:
    void SetUp() override
    {
        CalibrationClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_bench.start();
        if (HasFatalFailure()) return;
        m_bench.placeFiducial(20000.0, 0.0);  // the bench's fiducial far out of the way
        m_scene = engine::vision::simulatedScene();
        m_down = m_scene->camera(sim::CameraKind::DownLooking);
        m_dlc = m_bench.dlc();
        m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(layout::kDlcLowPixelX, layout::kDlcLowPixelY),
                                  PixelSize(0.0005, 0.0005));
        m_dlc->setPixelSizeLimits(CMAG_HIGH, PixelSize(layout::kDlcHighPixelX, layout::kDlcHighPixelY),
                                  PixelSize(0.0001, 0.0001));
    }
    void TearDown() override
    {
        m_bench.stop();
        CalibrationClientTest::TearDown();
        m_bench.release();
    }
    // The head where the down-looking camera looks at the machine point (x, y).
    std::pair<double, double> headOver(double x, double y) { return {x - m_down.mountX, y - m_down.mountY}; }
    void placeCamera(double x, double y)
    {
        const auto head = headOver(x, y);
        moveAxis(LLD_O_AXIS_HEAD_X, head.first);
        moveAxis(LLD_O_AXIS_HEAD_Y, head.second);
    }
    // The focus stored for a magnification; the camera left at it.
    void storeFocus(int32_t magnification, double focus)
    {
        ASSERT_EQ(m_dlc->setMagnification(magnification), 1);
        ASSERT_EQ(m_dlc->wt(-1), 1);
        m_dlc->setFocusPosition(focus);
    }
    void encloseCross(bool high) { encloseGaugeCross(*m_dlc, high); }

    engine::test::VisionBench m_bench;
    std::shared_ptr<sim::Scene> m_scene;
    sim::CameraSettings m_down;
    DLC* m_dlc = nullptr;
};

constexpr const char* kDlcStart =
    "Press \"Next\" to set magnification to low and proceed further with the calibration.";
constexpr const char* kDlcPlace =
    "Place downlooking camera over the center of the gauge, enclose the cross on the gauge within teach window and "
    "set the camera's focus.\nPress \"Next\" to set magnification to high and proceed with the calibration.";

TEST_F(CalibrationAcceptanceCameras, TheDownLookingCameraMeasuresTheScenesPixelSizeAndStoresBothMagnifications)
{
    // Catches a pixel size not measured in the live picture (a frame left from the step
    // before), the magnification not switched between the steps, the location or a focus not stored, the head not taken to the
    // stored gauge location, or a page or event off the sequence.
    m_dlc->setPixelSize(CMAG_LOW, PixelSize(0.03, 0.03));
    m_dlc->setPixelSize(CMAG_HIGH, PixelSize(0.006, 0.006));
    ASSERT_NO_FATAL_FAILURE(storeFocus(CMAG_HIGH, layout::kDlcHighFocus - 2.0));
    ASSERT_NO_FATAL_FAILURE(storeFocus(CMAG_LOW, layout::kDlcLowFocus - 2.0));
    moveAxis(LLD_O_AXIS_HEAD_X, 5.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 5.0);

    ASSERT_EQ(calibrate(CT_DL_CAMERA), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Down Looking Camera Calibration");
    EXPECT_EQ(page().message, kDlcStart);
    EXPECT_TRUE(visible(AB_NEXT) && visible(AB_CANCEL));
    EXPECT_FALSE(visible(AB_FINISH));
    ASSERT_TRUE(press(AB_BACK)) << "a button the page does not offer shows it again";
    EXPECT_EQ(page().message, kDlcStart);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, kDlcPlace);
    // The down-looking camera keeps no location of its own: it reads 0, 0.
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 0.0, 1e-6) << "the head at the stored location";
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 0.0, 1e-6);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), layout::kDlcLowFocus - 2.0, 1e-6) << "the low focus stored";
    EXPECT_EQ(m_dlc->getMagnification(), CMAG_LOW);

    // The operator centres the camera on the gauge and focuses.
    placeCamera(layout::kDlcGaugeX, layout::kDlcGaugeY);
    moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    ASSERT_NO_FATAL_FAILURE(encloseCross(false));
    ASSERT_TRUE(press(AB_NEXT));
    const PixelSize low = m_dlc->getPixelSize(CMAG_LOW);
    EXPECT_NEAR(low.m_x, layout::kDlcLowPixelX, 0.0005) << page().message;
    EXPECT_NEAR(low.m_y, layout::kDlcLowPixelY, 0.0005);
    EXPECT_EQ(page().message, "The calibration for low magnification is completed.\n X Pixel size = " +
                                  engine::formatFixed(low.m_x, 4) + ", Y Pixel Size = " +
                                  engine::formatFixed(low.m_y, 4) +
                                  "\nTo proceed with high magnification, \n place downlooking camera over the center "
                                  "of the gauge, enclose the cross on the gauge within teach window and set the "
                                  "camera's focus.\nPress \"Next\" to continue.");
    EXPECT_EQ(m_dlc->getMagnification(), CMAG_HIGH);
    EXPECT_NEAR(m_dlc->getFocusPosition(), layout::kDlcHighFocus - 2.0, 1e-6);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), layout::kDlcHighFocus - 2.0, 1e-6) << "the high focus stored";

    moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcHighFocus);
    ASSERT_NO_FATAL_FAILURE(encloseCross(true));
    // Measured in a picture taken at high magnification, within the check's deviation.
    ASSERT_TRUE(press(AB_NEXT));
    const PixelSize high = m_dlc->getPixelSize(CMAG_HIGH);
    EXPECT_NEAR(high.m_x, layout::kDlcHighPixelX, 0.0001) << page().message;
    EXPECT_NEAR(high.m_y, layout::kDlcHighPixelY, 0.0001);
    EXPECT_EQ(page().message, "The calibration for high magnification is completed.\n X Pixel size = " +
                                  engine::formatFixed(high.m_x, 4) + ", Y Pixel Size = " +
                                  engine::formatFixed(high.m_y, 4) +
                                  "The camera was calibrated.\nPress \"OK\" to quit wizard.");
    EXPECT_TRUE(finishOnly());
    EXPECT_EQ(caption(AB_FINISH), "OK");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("CalibrationCompleted"));
    EXPECT_NEAR(m_dlc->getFocusPosition(), layout::kDlcHighFocus, 1e-6);
    ASSERT_EQ(m_dlc->setMagnification(CMAG_LOW), 1);
    ASSERT_EQ(m_dlc->wt(-1), 1);
    EXPECT_NEAR(m_dlc->getFocusPosition(), layout::kDlcLowFocus, 1e-6);
}

TEST_F(CalibrationAcceptanceCameras, AFailureEndsAsItsMagnificationSays)
{
    // Catches a failure at high magnification that throws the low results away, ends
    // completed or keeps the focus it failed with, and a failure at low magnification that
    // ends completed.
    struct Row {
        const char* name;
        bool failLow;  // else the high step fails
        const char* failure;
        int result;
        const char* event;
    } rows[] = {
        {"high magnification fails", false, "Calibration for high magnification failed", 0, "CalibrationCancelled"},
        {"low magnification fails", true, "Calibration for low magnification failed", 0, "CalibrationCancelled"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_sink->events.clear();
        m_dlc->setPixelSize(CMAG_LOW, PixelSize(0.03, 0.03));
        m_dlc->setPixelSize(CMAG_HIGH, PixelSize(0.006, 0.006));
        // A check that no measurement passes makes the step fail.
        m_dlc->setPixelSizeLimits(r.failLow ? CMAG_LOW : CMAG_HIGH, PixelSize(0.5, 0.5), PixelSize(0.0001, 0.0001));
        ASSERT_NO_FATAL_FAILURE(encloseCross(false));
        ASSERT_EQ(m_dlc->setMagnification(CMAG_HIGH), 1);
        ASSERT_EQ(m_dlc->wt(-1), 1);
        const double highFocusBefore = m_dlc->getFocusPosition();
        ASSERT_NE(highFocusBefore, layout::kDlcHighFocus) << "a focus the failed step would overwrite";
        ASSERT_EQ(m_dlc->setMagnification(CMAG_LOW), 1);
        ASSERT_EQ(m_dlc->wt(-1), 1);

        ASSERT_EQ(calibrate(CT_DL_CAMERA), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, kDlcPlace);
        placeCamera(layout::kDlcGaugeX, layout::kDlcGaugeY);
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
        ASSERT_TRUE(press(AB_NEXT));
        if (!r.failLow) {
            moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcHighFocus);
            ASSERT_NO_FATAL_FAILURE(encloseCross(true));
            ASSERT_TRUE(press(AB_NEXT));
        }
        EXPECT_EQ(page().message, r.failure);
        EXPECT_TRUE(finishOnly());
        EXPECT_EQ(pressLast(AB_FINISH), r.result);
        EXPECT_TRUE(heard(r.event));
        if (r.failLow) {
            EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
            EXPECT_EQ(m_engine->errCopy()->operation(), "appController::CALIBRATE_DL_CAMERA");
            EXPECT_EQ(m_dlc->getPixelSize(CMAG_LOW).m_x, 0.03);
        } else {
            EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
            EXPECT_NEAR(m_dlc->getPixelSize(CMAG_LOW).m_x, layout::kDlcLowPixelX, 0.0005) << "the low results kept";
            EXPECT_EQ(m_dlc->getPixelSize(CMAG_HIGH).m_x, 0.006);
            EXPECT_EQ(m_dlc->getMagnification(), CMAG_HIGH);
            EXPECT_EQ(m_dlc->getFocusPosition(), highFocusBefore);
        }
        m_dlc->setPixelSizeLimits(CMAG_LOW, PixelSize(layout::kDlcLowPixelX, layout::kDlcLowPixelY),
                                  PixelSize(0.0005, 0.0005));
        m_dlc->setPixelSizeLimits(CMAG_HIGH, PixelSize(layout::kDlcHighPixelX, layout::kDlcHighPixelY),
                                  PixelSize(0.0001, 0.0001));
        ASSERT_EQ(m_dlc->setMagnification(CMAG_LOW), 1);
        ASSERT_EQ(m_dlc->wt(-1), 1);
    }
}

class SecondHalfRepairAcceptanceCameraCalibration : public CalibrationAcceptanceCameras {};

TEST_F(SecondHalfRepairAcceptanceCameraCalibration, TheMeasuredPixelSizeIsStoredInBothDirectionsBelowAPixel)
{
    // Catches the bar widths measured in whole pixels: the scene's 0.0201 x 0.0198 stored
    // as 0.0200 in both directions (0.05 mm off at the picture's edge).
    ASSERT_NE(layout::kDlcLowPixelX, layout::kDlcLowPixelY) << "two directions that differ";
    m_dlc->setPixelSize(CMAG_LOW, PixelSize(0.03, 0.03));
    m_dlc->setPixelSize(CMAG_HIGH, PixelSize(0.006, 0.006));
    ASSERT_NO_FATAL_FAILURE(storeFocus(CMAG_HIGH, layout::kDlcHighFocus));
    ASSERT_NO_FATAL_FAILURE(storeFocus(CMAG_LOW, layout::kDlcLowFocus));
    ASSERT_EQ(calibrate(CT_DL_CAMERA), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    placeCamera(layout::kDlcGaugeX, layout::kDlcGaugeY);
    ASSERT_NO_FATAL_FAILURE(encloseCross(false));
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_NO_FATAL_FAILURE(encloseCross(true));
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("CalibrationCompleted"));
    const PixelSize low = m_dlc->getPixelSize(CMAG_LOW), high = m_dlc->getPixelSize(CMAG_HIGH);
    EXPECT_NEAR(low.m_x, layout::kDlcLowPixelX, 0.0001);
    EXPECT_NEAR(low.m_y, layout::kDlcLowPixelY, 0.0001);
    EXPECT_NEAR(high.m_x, layout::kDlcHighPixelX, 0.0001);
    EXPECT_NEAR(high.m_y, layout::kDlcHighPixelY, 0.0001);
    ASSERT_EQ(m_dlc->setMagnification(CMAG_LOW), 1);
    ASSERT_EQ(m_dlc->wt(-1), 1);
}

TEST_F(CalibrationAcceptanceCameras, TheUpLookingCamerasEyePointIsStoredRelativeToItsLocation)
{
    // Catches offsets taken absolute instead of from the camera's location, the head not
    // taken to the stored point (or taken there from outside the travel), a failed
    // teaching stored as taught or ending cancelled, and the settings of the taught point.
    ULC* ulc = engine::test::VisionBench::upCamera();
    ASSERT_NE(ulc, nullptr);
    engine::Held<EP> point(ulc->getFirstEyePoint());
    ASSERT_TRUE(point);
    engine::test::VisionBench::setAlignWindows();
    const engine::Point2D mark(layout::kUlcX + 12.0, layout::kUlcY + 4.0);
    std::vector<uint32_t> ids;
    struct Row {
        const char* name;
        double storedX, storedY;  // the point's offsets before
        bool reachable;
        bool blank;  // no target in view: the teaching fails
    } rows[] = {
        {"taught", 3.0, 1.0, true, false},
        {"outside the travel, not taught", -200.0, 1.0, false, true},
    };
    const double lx = 40.0, ly = 30.0;
    ulc->setLocation(lx, ly);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_sink->events.clear();
        point->m_xOffset = r.storedX;
        point->m_yOffset = r.storedY;
        point->m_focus = layout::kDlcLowFocus - 1.0;
        point->setAlgorithm(1);
        point->setTaught(r.blank);
        for (uint32_t id : ids) m_scene->remove(id);
        ids.clear();
        if (!r.blank) ids = engine::test::addAlignMark(*m_scene, sim::FrameKind::Machine, mark, 0.0, 1.0);
        ASSERT_EQ(point->Store(3), 0);
        moveAxis(LLD_O_AXIS_HEAD_X, 5.0);
        moveAxis(LLD_O_AXIS_HEAD_Y, 5.0);

        ASSERT_EQ(calibrate(CT_UL_CAMERA), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Up Looking Camera Calibration");
        EXPECT_EQ(page().message,
                  "Place downlooking camera over the center of uplooking camera verification point and adjust the "
                  "size of search/teach windows.\nPress \"Next\" to continue.");
        EXPECT_TRUE(visible(AB_NEXT) && visible(AB_CANCEL));
        EXPECT_FALSE(visible(AB_FINISH));
        if (r.reachable) {
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), lx + r.storedX, 1e-6);
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), ly + r.storedY, 1e-6);
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), layout::kDlcLowFocus - 1.0, 1e-6);
        } else {
            EXPECT_EQ(position(LLD_O_AXIS_HEAD_X), 5.0);
            EXPECT_EQ(position(LLD_O_AXIS_HEAD_Y), 5.0);
        }
        // The operator centres the camera on the target and focuses.
        placeCamera(mark.x, mark.y);
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
        const double hx = position(LLD_O_AXIS_HEAD_X), hy = position(LLD_O_AXIS_HEAD_Y);
        ASSERT_TRUE(press(AB_NEXT));
        const bool taught = !r.blank;
        EXPECT_EQ(page().message, taught ? "Calibration finished successfully.\n Press \"OK\" to quit wizard."
                                         : "Teach verification eyepoint failed.\n Calibration finished.\n Press "
                                           "\"OK\" to quit wizard.");
        EXPECT_TRUE(finishOnly());
        EXPECT_EQ(caption(AB_FINISH), "OK");
        // A failed teaching ends stopped and keeps the point as it was.
        EXPECT_EQ(pressLast(AB_FINISH), taught ? 1 : 0);
        EXPECT_TRUE(heard(taught ? "CalibrationCompleted" : "CalibrationCancelled"));
        ASSERT_EQ(point->Refresh(), 0);
        EXPECT_NEAR(point->m_xOffset, taught ? hx - lx : r.storedX, 1e-9);
        EXPECT_NEAR(point->m_yOffset, taught ? hy - ly : r.storedY, 1e-9);
        EXPECT_EQ(point->isTaught(), true) << "taught now, or as taught before";
        if (taught) {
            EXPECT_NEAR(point->m_focus, layout::kDlcLowFocus, 1e-6);
            EXPECT_EQ(point->m_magnification, m_dlc->getMagnification());
        }
    }
    for (uint32_t id : ids) m_scene->remove(id);
}

// ----- dispenser offsets

// A surface detection whose contacts lie where the test says, one per search.
class ScriptedSearch : public SurfaceDetectSimulator {
public:
    using SurfaceDetectSimulator::SurfaceDetectSimulator;
    void script(std::deque<double> heights)
    {
        std::lock_guard guard(m_lock);
        m_heights = std::move(heights);
        m_last = 0.0;
    }
    double detectedPos() override
    {
        std::lock_guard guard(m_lock);
        if (!m_heights.empty()) {
            m_last = m_heights.front();
            m_heights.pop_front();
        }
        return m_last;
    }

private:
    std::mutex m_lock;
    std::deque<double> m_heights;
    double m_last = 0.0;
};

class CalibrationAcceptanceDispenser : public CalibrationClientTest {
protected:
    void SetUp() override
    {
        CalibrationClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_dispenser = m_head->getDispenser();
        ASSERT_NE(m_dispenser, nullptr);
        m_bonder->setResetHeight(5.0);  // the safe height lies below the stored Z offsets
    }
    void TearDown() override
    {
        if (Equipment* root = engine::equipmentRoot()) root->setDispenserMachine(0);
        CalibrationClientTest::TearDown();
    }
    // The tool of that name mounted and seated in its holder.
    void mountTool(const char* name)
    {
        m_head->getPUpTool()->putToolName(PtString(name));
        m_head->initialize();  // the simulated holder seats the mounted tool
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
    }
    void storeOffsets(int32_t number, double x, double y, double z)
    {
        if (number == 2) {
            m_dispenser->setXOffset2(x);
            m_dispenser->setYOffset2(y);
            m_dispenser->setZOffset2(z);
        } else {
            m_dispenser->setXOffset(x);
            m_dispenser->setYOffset(y);
            m_dispenser->setZOffset(z);
        }
        ASSERT_EQ(m_dispenser->Store(3), 0);
    }
    std::array<double, 3> offsets(int32_t number)
    {
        if (number == 2) return {m_dispenser->getXOffset2(), m_dispenser->getYOffset2(), m_dispenser->getZOffset2()};
        return {m_dispenser->getXOffset(), m_dispenser->getYOffset(), m_dispenser->getZOffset()};
    }
    // From the first page through the force page: the measurement runs and its page comes up.
    void measure(CalibrationType type, const char* force = "40")
    {
        ASSERT_EQ(calibrate(type), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Enter the force value,\nPress \"Next\" to continue.");
        EXPECT_EQ(page().prompt, "Force : ");
        EXPECT_EQ(page().inputType, PT_INTEGER);
        ASSERT_TRUE(typeAndPress(force, AB_NEXT));
    }

    // The head's surface detection finds these contacts, one per search (installed anew:
    // the head's initialisation builds its process again).
    void scriptContacts(std::deque<double> heights)
    {
        auto* process = dynamic_cast<simRTMoveZdiscontact*>(m_head->surfaceDetectProcess());
        ASSERT_NE(process, nullptr);
        auto search = std::make_unique<ScriptedSearch>(m_head->getZAxis(), true, nullptr, true);
        search->script(std::move(heights));
        process->setSimulator(std::move(search));
    }

    Dispenser* m_dispenser = nullptr;
};

TEST_F(CalibrationAcceptanceDispenser, OkWritesTheThreeOffsetsOfTheSelectedDispenser)
{
    // Catches the other dispenser's offsets written, an offset left out, the dot's shift
    // taken the wrong way, the Z offset not the tool's contact less the dispenser's, or
    // offsets written on Cancel.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    for (int32_t number : {1, 2}) {
        SCOPED_TRACE(number);
        const CalibrationType type = number == 2 ? CT_DISPENSER2 : CT_DISPENSER;
        storeOffsets(1, 1.0, 2.0, 0.5);
        storeOffsets(2, 3.0, 4.0, 0.7);
        const auto other = offsets(3 - number);
        const auto before = offsets(number);
        for (bool cancel : {true, false}) {
            SCOPED_TRACE(cancel ? "Cancel" : "OK");
            m_sink->events.clear();
            ASSERT_NO_FATAL_FAILURE(scriptContacts({8.0, 7.25}));
            moveAxis(LLD_O_AXIS_HEAD_X, 50.0);
            moveAxis(LLD_O_AXIS_HEAD_Y, 60.0);
            ASSERT_EQ(calibrate(type), S_OK);
            ASSERT_TRUE(firstPage());
            EXPECT_EQ(page().header, "Dispenser " + std::to_string(number) + " Calibration");
            EXPECT_EQ(page().message,
                      "Current Offset.\nX Offset = " + engine::formatFixed(before[0], 4) + "\nY Offset = " +
                          engine::formatFixed(before[1], 4) + "\nZ Offset = " + engine::formatFixed(before[2], 4) +
                          "\nPlace the camera above the test surface  and press \"Next\" to dispence an adhesive drop.");
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_TRUE(typeAndPress("40", AB_NEXT));
            EXPECT_EQ(page().message, "Place the head over the center of the dot and press \"Next\".") << page().message;
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), 50.0, 1e-6) << "the camera back where it stood";
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), 60.0, 1e-6);
            // The dot lies 0.3 right of and 0.2 below where the offsets said.
            moveAxis(LLD_O_AXIS_HEAD_X, 50.3);
            moveAxis(LLD_O_AXIS_HEAD_Y, 59.8);
            ASSERT_TRUE(press(AB_NEXT));
            const double x = before[0] - 0.3, y = before[1] + 0.2, z = 0.75;
            EXPECT_EQ(page().message, "The dispenser was calibrated.\nX Offset = " + engine::formatFixed(x, 4) +
                                          " Y Offset = " + engine::formatFixed(y, 4) +
                                          " Z Offset = " + engine::formatFixed(z, 4) + "\nPress \"OK\" to complete.");
            EXPECT_TRUE(visible(AB_CANCEL) && visible(AB_FINISH));
            EXPECT_FALSE(visible(AB_NEXT));
            EXPECT_EQ(caption(AB_FINISH), "OK");
            if (cancel) {
                EXPECT_EQ(pressLast(AB_CANCEL), 0);
                EXPECT_TRUE(heard("CalibrationCancelled"));
                EXPECT_EQ(offsets(number), before);
                continue;
            }
            EXPECT_EQ(pressLast(AB_FINISH), 1);
            EXPECT_TRUE(heard("CalibrationCompleted"));
            const auto after = offsets(number);
            EXPECT_NEAR(after[0], x, 1e-6);
            EXPECT_NEAR(after[1], y, 1e-6);
            EXPECT_NEAR(after[2], z, 1e-9);
            EXPECT_EQ(offsets(3 - number), other);
        }
    }
}

TEST_F(CalibrationAcceptanceDispenser, AFailedMeasurementLeavesFinishOnlyAndTheOffsetsUnchanged)
{
    // Catches a failure that offers more than Finish, ends completed or writes an offset,
    // an empty tool touched down, and negative heights refused on a dispensing machine or
    // accepted elsewhere.
    struct Row {
        const char* name;
        const char* tool;
        bool dispensing;
        double toolHeight, dispenserHeight;
        const char* failure;  // null: measured
    } rows[] = {
        {"no tool", "", false, 8.0, 7.0, "Couldn't measure Height with Empty PickUp Tool"},
        {"the empty tool", "Empty Tool", false, 8.0, 7.0, "Couldn't measure Height with Empty PickUp Tool"},
        {"negative tool height", "Tool 1", false, -0.5, 7.0, "Pickup tool height is negative"},
        {"negative dispenser height", "Tool 1", false, 8.0, -0.5, "Dispenser Height is negative"},
        {"negative Z offset", "Tool 1", false, 7.0, 8.0, "Z Offset is negative"},
        {"negative Z offset, dispensing machine", "Tool 1", true, 7.0, 8.0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
        m_head->getPUpTool()->putToolName(PtString(r.tool));  // seated, then named
        ASSERT_EQ(simSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER).simValSet(0.0), 1);  // the holder reads present
        engine::equipmentRoot()->setDispenserMachine(r.dispensing ? 1 : 0);
        storeOffsets(1, 1.0, 2.0, 0.5);
        m_sink->events.clear();
        ASSERT_NO_FATAL_FAILURE(scriptContacts({r.toolHeight, r.dispenserHeight}));
        ASSERT_NO_FATAL_FAILURE(measure(CT_DISPENSER));
        if (!r.failure) {
            EXPECT_EQ(page().message, "Place the head over the center of the dot and press \"Next\".");
            ASSERT_TRUE(press(AB_NEXT));
            EXPECT_NE(page().message.find(" Z Offset = -1.0000\n"), std::string::npos) << page().message;
            EXPECT_EQ(pressLast(AB_FINISH), 1);
            EXPECT_NEAR(m_dispenser->getZOffset(), -1.0, 1e-9);
            continue;
        }
        EXPECT_EQ(page().message, r.failure);
        EXPECT_TRUE(finishOnly());
        EXPECT_EQ(pressLast(AB_FINISH), 0);
        EXPECT_TRUE(heard("CalibrationCancelled"));
        EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
        EXPECT_EQ(m_engine->errCopy()->operation(), "appController::CALIBRATE_DISPENSER");
        EXPECT_EQ(offsets(1), (std::array<double, 3>{1.0, 2.0, 0.5}));
    }
}

// ----- pick-up tool offsets

using CalibrationAcceptancePickUpTool = CalibrationClientTest;

TEST_F(CalibrationAcceptancePickUpTool, TheCalibrationValuesRunTheirToolOffsetWizards)
{
    // Catches a value that runs another wizard or none, or an end without its record.
    struct Row {
        CalibrationType type;
        const char* header;
        const char* failure;
    } rows[] = {
        {CT_PUP_OFFSET, "Pick Up Tool Offset Calibration", "appController::CALIBRATE_PUP_OFFSET"},
        {CT_PUP_OFFSET_DLC, "Pickup Tool Offset Calibration", "appController::CALIBRATE_PUP_OFFSET_DLC"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.header);
        m_sink->events.clear();
        ASSERT_EQ(calibrate(r.type), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, r.header);
        EXPECT_EQ(pressLast(visible(AB_CANCEL) ? AB_CANCEL : AB_FINISH), 0);
        EXPECT_TRUE(heard("CalibrationCancelled"));
        EXPECT_EQ(m_engine->errCopy()->operation(), r.failure);
    }
}

}  // namespace
}  // namespace carriertest
