// The axis error command as the operator program meets it: a client on the Qt GUI thread
// starts IAppController::calibrateAxisError for a controller axis of the simulated motion
// controller and types what the laser shows through IAssistant.

#include "carrier_client.h"

#include "engine/db/equipment_session.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "motion/acsc.h"
#include "motion/test_hooks.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {
namespace {

constexpr int32_t kAxisNumber = 3;
constexpr double kTravel = 25.0;

class StationTeachingAcceptanceAxisError : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(addControllerAxis(m_axis, kAxisNumber, kTravel));
        m_face = comrt::ComPtr<IAxis>::adopt(m_axis->getProxy());  // the reference getProxy added
        ASSERT_TRUE(m_face);
    }
    void TearDown() override
    {
        CarrierClientTest::TearDown();
        m_face.reset();
        m_axis.reset();
    }
    HRESULT calibrate(bool inspection)
    {
        m_sink->events.clear();
        return m_controller->calibrateAxisError(m_face.get(), inspection ? VARIANT_TRUE : VARIANT_FALSE);
    }
    void typed(const std::string& text) { ASSERT_EQ(m_assistant->inputReceived(bstr(text).get()), S_OK); }
    // The step page reached from the start page with the step typed; the first position's
    // page is up.
    void toFirstPosition(const char* step)
    {
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().message, "Correct Zero Position if needed and \nPress \"Next\" to start calibration");
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Enter step for calibration and initialize the laser");
        EXPECT_EQ(page().prompt, "Calibration Step");
        typed(step);
        ASSERT_TRUE(press(AB_NEXT));
    }
    std::vector<std::string> controllerEvents()
    {
        EXPECT_TRUE(eventsDelivered());
        return m_sink->events;
    }
    std::vector<double> controllerMap(size_t n)
    {
        std::vector<double> map(n);
        EXPECT_EQ(acsc_ReadReal(m_axis->connectionGet(), ACSC_NONE, ("ERR_MAP_" + std::to_string(kAxisNumber)).c_str(),
                               0, static_cast<int32_t>(n) - 1, ACSC_NONE, ACSC_NONE, map.data(), nullptr),
                  1);
        return map;
    }

    HeldAxis m_axis;
    comrt::ComPtr<IAxis> m_face;
};

TEST_F(StationTeachingAcceptanceAxisError, LaserReadingsBecomeTheAxisMapAndTheControllersCorrection)
{
    // Catches entries not in raw units or not relative to the start, a next target not
    // corrected by the error just measured, a map not handed to the axis on Finish, and a
    // correction program without the pairs.
    ASSERT_EQ(calibrate(false), S_OK);
    toFirstPosition("10");
    EXPECT_EQ(page().message, "Enter Actual Position\nFeedback Position is 10");
    EXPECT_EQ(page().prompt, "Actual Position (mm)");
    EXPECT_FALSE(visible(AB_BACK));
    engine::test::LogCapture log;
    typed("10.002");
    ASSERT_TRUE(press(AB_NEXT));
    bool corrected = false;  // the axis itself moves by whole counts at SF 1.0
    for (const auto& line : log.lines())
        corrected |= line.text == "CCalibAxisError: next calibration position 19.998";
    EXPECT_TRUE(corrected) << "the next target makes up for the error";
    // The laser agrees with the axis where it stopped (whole counts at SF 1.0); the target
    // after it, 29.998, lies beyond the travel: the finished page.
    const double stopped = m_axis->curPosGet();
    typed(engine::formatNumber(stopped, 4));
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_FALSE(visible(AB_BACK));
    EXPECT_TRUE(m_axis->errMapGet().empty()) << "nothing reaches the axis before Finish";
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(controllerEvents(), std::vector<std::string>{"CalibrationErrMapCompleted"});

    const engine::ErrMapPairs expected = {{0.0, 0.0}, {10.0, 10.002}, {stopped, stopped}};
    const engine::ErrMapPairs map = m_axis->errMapGet();
    ASSERT_EQ(map.size(), expected.size());
    for (size_t i = 0; i < map.size(); ++i) {
        EXPECT_NEAR(map[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(map[i].second, expected[i].second, 1e-9) << i;
    }
    // The homing after Finish loaded the correction of these pairs.
    EXPECT_EQ(m_axis->correctionActiveGet(), 1);
    const std::vector<double> loaded = controllerMap(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(loaded[i], expected[i].first - expected[i].second, 1e-9) << i;
    // The "ErrMap" file reads back equal.
    ASSERT_EQ(m_axis->exportErrMapToXML("C:\\Quivra\\ErrMap.xml"), 1);
    ASSERT_EQ(m_axis->applyCorrection({{0.0, 1.0}, {5.0, 6.0}}), 1);
    ASSERT_EQ(m_axis->importErrMapFromXML("C:\\Quivra\\ErrMap.xml"), 1);
    EXPECT_EQ(m_axis->errMapGet(), map);
}

TEST_F(StationTeachingAcceptanceAxisError, StepsThatAreNoNumberOrNotPositive)
{
    // Catches a step of 0 or less used as it stands (an endless calibration), a step that
    // is no number taken as 0, and an actual position that is no number recorded.
    for (const char* step : {"0", "-5"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(calibrate(false), S_OK);
        toFirstPosition(step);
        EXPECT_EQ(page().message.rfind("Enter Actual Position\nFeedback Position is ", 0), 0u) << page().message;
        EXPECT_NEAR(m_axis->tarPosGet(), 1.0, 1e-9) << "a step of 1.0";
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
        EXPECT_EQ(controllerEvents(), std::vector<std::string>{"CalibrationErrMapCancelled"});
    }

    ASSERT_EQ(calibrate(false), S_OK);
    toFirstPosition("ten");
    EXPECT_EQ(page().message, "\"ten\" is not a number.\nEnter step for calibration and initialize the laser");
    EXPECT_EQ(page().prompt, "Calibration Step");
    typed("10");
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_NEAR(m_axis->tarPosGet(), 10.0, 1e-9);
    const std::string atFirst = page().message;
    EXPECT_EQ(atFirst.rfind("Enter Actual Position\nFeedback Position is ", 0), 0u) << atFirst;
    typed("10.0x");
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "\"10.0x\" is not a number.\n" + atFirst) << "the same position again";
    EXPECT_NEAR(m_axis->tarPosGet(), 10.0, 1e-9);
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_TRUE(m_axis->errMapGet().empty());
}

TEST_F(StationTeachingAcceptanceAxisError, InspectionAndCancelLeaveTheOldMapApplied)
{
    // Catches an inspection that clears or replaces the map, and a Cancel that leaves the
    // axis without its old correction.
    const engine::ErrMapPairs old = {{0.0, 0.01}, {10.0, 10.02}, {20.0, 19.99}, {30.0, 30.0}};
    ASSERT_EQ(m_axis->applyCorrection(old), 1);
    ASSERT_EQ(m_axis->init(nullptr), 1);
    ASSERT_EQ(m_axis->wt(-1), 1);
    ASSERT_EQ(m_axis->correctionActiveGet(), 1);

    struct Row {
        const char* name;
        bool inspection;
        bool correctedWhileStepping;
        int32_t last;
        int result;
        const char* event;
    };
    for (const Row& row : {Row{"inspection", true, true, AB_FINISH, 1, "CalibrationErrMapCompleted"},
                           Row{"calibration cancelled", false, false, AB_CANCEL, 0, "CalibrationErrMapCancelled"}}) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(calibrate(row.inspection), S_OK);
        toFirstPosition("20");
        EXPECT_EQ(m_axis->correctionActiveGet(), row.correctedWhileStepping ? 1 : 0);
        typed("");  // an empty entry is the axis position itself
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message.rfind("Calibration finished", 0), 0u) << page().message;
        EXPECT_EQ(pressLast(row.last), row.result);
        EXPECT_EQ(controllerEvents(), std::vector<std::string>{row.event});
        EXPECT_EQ(m_axis->errMapGet(), old);
        EXPECT_EQ(m_axis->correctionActiveGet(), 1) << "the old map applied again";
    }
}

TEST_F(StationTeachingAcceptanceAxisError, AStepBeyondTheTravelGoesStraightToTheFinishedPage)
{
    // Catches a move past the travel, and the one entry of a map with no step in it.
    ASSERT_EQ(calibrate(false), S_OK);
    toFirstPosition("40");
    EXPECT_EQ(page().message, "Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
    EXPECT_NEAR(m_axis->curPosGet(), 0.0, 1e-9);
    ASSERT_EQ(m_assistant->buttonPressed(AB_BACK), S_OK);  // no event: the same page again
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(page().message, "Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(m_axis->errMapGet(), (engine::ErrMapPairs{{0.0, 0.0}}));
}

}  // namespace
}  // namespace carriertest
