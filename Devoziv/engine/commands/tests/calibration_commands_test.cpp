// The cancel command and the sensor and load cell calibrations as the operator program
// meets them: a client starts them through IAppController and answers their pages through
// IAssistant, on the simulated machine.

#include "calibration_client.h"

#include "engine/db/application.h"
#include "engine/db/force.h"
#include "engine/db/parameter.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/output_log.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/wizards/sensor_calibration_wizards.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {
namespace {

using CalibrationAcceptance = CalibrationClientTest;

constexpr double kHeadWeight = 100.0;  // the simulated head's raw reading on the load cell

// ----- load cell

TEST_F(CalibrationAcceptance, TheLoadCellLineIsFittedShownAndStoredAcrossARestart)
{
    // Catches page texts or button flags off the sequence, Finish offered before two
    // weights, a non-number taken as a point, a slope fitted the wrong way round, or a
    // calibration not stored.
    // raw = 1000 + 20 x mass: mass = 0.05 x raw - 50.
    ASSERT_EQ(simSensor(LLD_O_SEN_BOND_LOAD_CELL).simValSet(1000.0), 1);
    ASSERT_EQ(calibrate(CT_LOAD_CELL_SENSOR), S_OK);
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Load Cell Calibration");
    EXPECT_EQ(page().message, kLoadCellStart);
    EXPECT_TRUE(visible(AB_NEXT) && visible(AB_CANCEL));
    EXPECT_FALSE(visible(AB_FINISH));
    ASSERT_TRUE(press(AB_FINISH)) << "a button the page does not offer shows it again";
    EXPECT_EQ(page().message, kLoadCellStart);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, kAskFirst);
    EXPECT_EQ(page().prompt, "Weight (grams):");
    EXPECT_EQ(page().inputType, PT_DOUBLE);

    ASSERT_NO_FATAL_FAILURE(weigh(9999.0, "abc"));
    EXPECT_EQ(page().message, "The value typed is not a number. Please type it again.");
    EXPECT_FALSE(visible(AB_FINISH));
    ASSERT_NO_FATAL_FAILURE(weigh(3000.0, "100"));
    EXPECT_EQ(page().message, kAskMore);
    EXPECT_FALSE(visible(AB_FINISH)) << "one weight only";
    ASSERT_NO_FATAL_FAILURE(weigh(5000.0, "200"));
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_EQ(caption(AB_FINISH), "Finish");
    ASSERT_NO_FATAL_FAILURE(weigh(7000.0, "300", AB_FINISH));
    EXPECT_EQ(page().message, "The sensor was calibrated, press 'Ok' to quit wizard");
    EXPECT_TRUE(finishOnly());
    EXPECT_EQ(caption(AB_FINISH), "Ok");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("CalibrationCompleted"));

    releaseClient();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
    ASSERT_EQ(m_equipment->Start(), S_OK);
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(m_equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<ISen> cell;
    ASSERT_EQ(config->getSensor(static_cast<enLLDObj>(LLD_O_SEN_BOND_LOAD_CELL), cell.put()), S_OK);
    double slope = 0.0, offset = 0.0;
    ASSERT_EQ(cell->get_calibrationSlope(&slope), S_OK);
    ASSERT_EQ(cell->get_calibrationOffset(&offset), S_OK);
    EXPECT_NEAR(slope, 0.05, 1e-12);
    EXPECT_NEAR(offset, -50.0, 1e-9);
}

TEST_F(CalibrationAcceptance, TheLoadCellRefusesDataThatIsNoLineAndKeepsItsCalibration)
{
    // Catches equal readings stored as slope 0, a correlation taken about the origin (which
    // passes scattered readings far from zero), or a failure that changes the calibration
    // or ends as a success.
    struct Row {
        const char* name;
        std::vector<double> raws;  // for 0, 100, 200, 300 g
        const char* message;
    } rows[] = {
        {"all raw values equal", {500, 500, 500, 500}, kDataWrong},
        {"scattered far from zero", {100000, 100030, 99990, 100010}, kNotALine},
        {"an exact line far from zero", {100000, 100200, 100400, 100600}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        simSen& cell = simSensor(LLD_O_SEN_BOND_LOAD_CELL);
        cell.setCalibrationSlope(7.0);
        cell.setCalibrationOffset(3.0);
        m_sink->events.clear();
        ASSERT_NO_FATAL_FAILURE(loadCellToFirstWeight(r.raws[0]));
        ASSERT_NO_FATAL_FAILURE(weigh(r.raws[1], "100"));
        ASSERT_NO_FATAL_FAILURE(weigh(r.raws[2], "200"));
        ASSERT_NO_FATAL_FAILURE(weigh(r.raws[3], "300", AB_FINISH));
        EXPECT_TRUE(finishOnly());
        if (r.message) {
            EXPECT_EQ(page().message, r.message);
            EXPECT_EQ(cell.calibrationSlope(), 7.0);
            EXPECT_EQ(cell.calibrationOffset(), 3.0);
        } else {
            EXPECT_NEAR(cell.calibrationSlope(), 0.5, 1e-9);
            EXPECT_NEAR(cell.calibrationOffset(), -50000.0, 1e-6);
        }
        // A refused fit is a failure: it ends stopped, with CalibrationCancelled.
        EXPECT_EQ(pressLast(AB_FINISH), r.message ? 0 : 1);
        EXPECT_TRUE(heard(r.message ? "CalibrationCancelled" : "CalibrationCompleted"));
        EXPECT_EQ(m_sink->count(r.message ? "CalibrationCompleted" : "CalibrationCancelled"), 0);
    }
}

TEST(CalibrationAcceptanceLineTest, CriticalValuesFollowTheTableRowsAtOrBelowTheDegreesOfFreedom)
{
    // Catches a row taken above f, the last row not applied beyond 100, or two points judged.
    struct Row {
        int32_t f;
        double critical;
    } rows[] = {{1, 0.988}, {2, 0.9}, {30, 0.296}, {32, 0.296}, {35, 0.275}, {99, 0.173}, {100, 0.164}, {250, 0.164}};
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(engine::pearsonCriticalValue(r.f), r.critical) << "f = " << r.f;
    EXPECT_TRUE(engine::fitsStraightLine(0.0, 2));
    EXPECT_TRUE(engine::fitsStraightLine(0.9, 4));
    EXPECT_FALSE(engine::fitsStraightLine(0.899, 4));
    EXPECT_FALSE(engine::fitsStraightLine(0.163, 103));
    EXPECT_TRUE(engine::fitsStraightLine(0.164, 103));
}

// ----- vacuum and main air

struct SensorWizard {
    const char* name;
    CalibrationType type;
    int32_t sensorId;
    const char* header;
    const char* start;
    const char* failure;  // the command's failure record
};
const SensorWizard kSensorWizards[] = {
    {"vacuum", CT_MISSING_DIE_SENSOR, LLD_O_SEN_PUTOOL_DIE_DETECTOR, "Missing Die Detector Calibration",
     "Press \"Next\" to turn the vacuum off and measure the zero vacuum level.", "appController::CALIBRATE_DIE_SENSOR"},
    {"main air", CT_MAIN_AIR_PRESSURE, LLD_O_SEN_MAIN_AIR_PRESSURE, "Main Air Pressure Calibration",
     "Close Main Air supply valve and press \"Next\" button", "appController::CALIBRATE_MAIN_AIR_PRESSURE"},
};

TEST_F(CalibrationAcceptance, TheSensorsAreCalibratedByTwoReadingsAndRefuseEqualOnes)
{
    // Catches equal readings or a gauge of 0 stored as slope 0 and reported as success, a
    // failure that does not end the wizard stopped, or the line put through the wrong points.
    struct Row {
        const char* name;
        double zeroRaw, fullRaw;
        const char* gauge;
        bool calibrated;
    } rows[] = {
        {"two readings", 10.0, 60.0, "25", true},
        {"equal readings", 40.0, 40.0, "25", false},
        {"a gauge of 0", 10.0, 60.0, "0", false},
    };
    for (const SensorWizard& w : kSensorWizards) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(w.name) + ": " + r.name);
            simSen& s = simSensor(w.sensorId);
            s.setCalibrationSlope(7.0);
            s.setCalibrationOffset(3.0);
            m_sink->events.clear();
            ASSERT_EQ(calibrate(w.type), S_OK);
            ASSERT_TRUE(firstPage());
            EXPECT_EQ(page().header, w.header);
            EXPECT_EQ(page().message, w.start);
            ASSERT_EQ(s.simValSet(r.zeroRaw), 1);
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_EQ(s.simValSet(r.fullRaw), 1);
            ASSERT_TRUE(press(AB_NEXT));
            EXPECT_EQ(page().prompt, "Sensor value");
            ASSERT_TRUE(typeAndPress("x1", AB_NEXT));
            EXPECT_EQ(page().message, "The value typed is not a number. Please type it again.");
            ASSERT_TRUE(typeAndPress(r.gauge, AB_NEXT));
            EXPECT_TRUE(finishOnly());
            if (r.calibrated) {
                EXPECT_EQ(page().message, "The sensor was calibrated, press \"OK\" to quit wizard.");
                EXPECT_EQ(caption(AB_FINISH), "OK");
                EXPECT_DOUBLE_EQ(s.calibrationSlope(), 0.5);
                EXPECT_DOUBLE_EQ(s.calibrationOffset(), -5.0);
                EXPECT_EQ(pressLast(AB_FINISH), 1);
                EXPECT_TRUE(heard("CalibrationCompleted"));
            } else {
                EXPECT_EQ(page().message, kDataWrong);
                EXPECT_EQ(s.calibrationSlope(), 7.0);
                EXPECT_EQ(s.calibrationOffset(), 3.0);
                EXPECT_EQ(pressLast(AB_FINISH), 0) << "stopped";
                EXPECT_TRUE(heard("CalibrationCancelled"));
                EXPECT_EQ(m_engine->errCopy()->operation(), w.failure);
                EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
            }
        }
    }
}

TEST_F(CalibrationAcceptance, CancelOnAnyOfTheFirstThreeSensorPagesStoresNothing)
{
    // Catches a cancel that stores what was measured, queues no event or leaves no record.
    for (const SensorWizard& w : kSensorWizards) {
        for (int pages = 0; pages < 3; ++pages) {
            SCOPED_TRACE(std::string(w.name) + " after " + std::to_string(pages) + " Next");
            simSen& s = simSensor(w.sensorId);
            s.setCalibrationSlope(7.0);
            m_sink->events.clear();
            ASSERT_EQ(calibrate(w.type), S_OK);
            ASSERT_TRUE(firstPage());
            for (int i = 0; i < pages; ++i) {
                ASSERT_EQ(s.simValSet(10.0 * (i + 1)), 1);
                ASSERT_TRUE(typeAndPress("25", AB_NEXT));
            }
            EXPECT_EQ(pressLast(AB_CANCEL), 0);
            EXPECT_TRUE(heard("CalibrationCancelled"));
            EXPECT_EQ(s.calibrationSlope(), 7.0);
            EXPECT_EQ(m_engine->errCopy()->operation(), w.failure);
        }
    }
}

// ----- dispenser pressure

TEST_F(CalibrationAcceptance, TheDispenserPressureOffersItsDefaultsAndRefusesEqualRawValues)
{
    // Catches other default raw values, equal raw values dividing by zero into the stored
    // calibration, or the line put through the wrong points.
    struct Row {
        const char* name;
        const char* secondRaw;
        bool calibrated;
    } rows[] = {{"equal raw values", "-10000", false}, {"two raw values", "10000", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        eff& regulator = effector(LLD_O_EFF_BOND_FORCE_VAL);
        regulator.setCalibrationSlope(7.0);
        regulator.setCalibrationOffset(3.0);
        m_sink->events.clear();
        m_pages->inputs.clear();
        ASSERT_EQ(calibrate(CT_DISPENSER_PRESSURE), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Dispenser Pressure Calibration");
        EXPECT_EQ(offered("Effector raw value:"), "-10000");
        ASSERT_TRUE(typeAndPress("-10000", AB_NEXT));
        EXPECT_EQ(page().prompt, "Pressure data (psi):");
        ASSERT_TRUE(typeAndPress("10", AB_NEXT));
        EXPECT_TRUE(runUntil([&] {
            for (const auto& [prompt, value] : m_pages->inputs)
                if (prompt == "Effector raw value:" && value == "10000") return true;
            return false;
        })) << "the second raw value offers 10000";
        ASSERT_TRUE(typeAndPress(r.secondRaw, AB_NEXT));
        ASSERT_TRUE(typeAndPress("50", AB_NEXT));
        EXPECT_TRUE(finishOnly());
        if (r.calibrated) {
            EXPECT_DOUBLE_EQ(regulator.calibrationSlope(), 0.002);
            EXPECT_DOUBLE_EQ(regulator.calibrationOffset(), 30.0);
            EXPECT_EQ(page().message, "The Dispenser Pressure Effector was calibrated\nSlope value = 0.002 Offset value = "
                                      "30\npress \"OK\" to quit wizard.");
            EXPECT_EQ(pressLast(AB_FINISH), 1);
            EXPECT_TRUE(heard("CalibrationCompleted"));
        } else {
            EXPECT_EQ(page().message, kDataWrong);
            EXPECT_EQ(regulator.calibrationSlope(), 7.0);
            EXPECT_EQ(regulator.calibrationOffset(), 3.0);
            EXPECT_EQ(pressLast(AB_FINISH), 0);
            EXPECT_TRUE(heard("CalibrationCancelled"));
        }
    }
}

// ----- cancel

TEST_F(CalibrationAcceptance, CancelIsRefusedDuringACommandAndOtherwiseClearsTheRun)
{
    // Catches a cancel run while busy, a cancelled calibration's record cleared before the
    // next accepted command, the pick-up station vacuum left on or the application kept.
    ASSERT_NO_FATAL_FAILURE(loadCellToFirstWeight(0.0));
    ASSERT_EQ(m_controller->cancelApp(), S_OK);
    EXPECT_EQ(m_engine->commandCode(), 32) << "refused as busy";
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_EQ(m_engine->errCopy()->operation(), "appController::CALIBRATE_LOAD_CELL");
    EXPECT_TRUE(heard("CalibrationCancelled"));

    ASSERT_EQ(m_bonder->addNewApplication(PtString("ACAN")), 1);
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("ACAN")), 1);
    ASSERT_EQ(m_bonder->getPUVacuumEff()->valSet(1.0), 1);
    ASSERT_EQ(m_controller->cancelApp(), S_OK);
    EXPECT_EQ(commandEnd(), 1);
    EXPECT_EQ(m_engine->commandCode(), 30);
    EXPECT_EQ(failureCode(), 0) << "the next accepted command clears the record";
    EXPECT_EQ(m_engine->getCurrentApplication(), nullptr);
    EXPECT_EQ(m_bonder->getPUVacuumEff()->valGet(), 0.0);
}

TEST_F(CalibrationAcceptance, CancelSwitchesThePickUpStationVacuumOffTwiceAndThePreciserVacuumWithADie)
{
    // Catches a single switch-off of the pick-up station vacuum, the preciser's vacuum
    // switched without a die on it or left on with one, or a cancel that fails.
    const std::string station = m_bonder->getPUVacuumEff()->getName().str();
    const std::string preciser = m_bonder->getPreciserVacuumEff()->getName().str();
    auto offWrites = [](const engine::OutputLogRecorder& log, const std::string& name) {
        int n = 0;
        for (const auto& w : log.writesOf(name)) n += w.accepted && w.value == 0.0;
        return n;
    };
    for (int32_t dieOnPreciser : {0, 1}) {
        SCOPED_TRACE(dieOnPreciser ? "a die on the preciser" : "no die on the preciser");
        ASSERT_EQ(m_bonder->getPreciserVacuumEff()->valSet(1.0), 1);
        ASSERT_EQ(m_bonder->getPreciserVacuumEff()->wt(-1), 1);
        m_engine->m_dieOnPreciser = dieOnPreciser;
        engine::OutputLogRecorder log;
        ASSERT_EQ(m_controller->cancelApp(), S_OK);
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_EQ(offWrites(log, station), 2);
        EXPECT_EQ(offWrites(log, preciser), dieOnPreciser);
        EXPECT_EQ(m_bonder->getPreciserVacuumEff()->valGet(), dieOnPreciser ? 0.0 : 1.0);
    }
    m_engine->m_dieOnPreciser = 0;
}

TEST_F(CalibrationAcceptance, ACalibrationValueWithoutAWizardDoesNothing)
{
    // Catches a value outside the calibration types that posts a command or marks the
    // controller busy.
    const int32_t code = m_engine->commandCode();
    for (int32_t value : {-1, 11, 100}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(calibrate(static_cast<CalibrationType>(value)), S_OK);
        EXPECT_EQ(m_engine->isBusy(), 0);
        EXPECT_EQ(m_engine->commandCode(), code);
    }
}

// ----- bond force

class CalibrationAcceptanceBondForce : public CalibrationAcceptance {
protected:
    using Profile = std::vector<ReactionRule::ProfilePoint>;
    // A map point: force and regulator output.
    using Point = std::pair<double, double>;

    Force& force() { return *m_head->getForce(); }
    void setLong(const char* name, int32_t v)
    {
        engine::Held<Parameter> p(force().getCalibrationParList().getPar(PtString(name)));
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->setLongVal(v), 1) << name;
    }
    void setDouble(const char* name, double v)
    {
        engine::Held<Parameter> p(force().getCalibrationParList().getPar(PtString(name)));
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->setDoubleVal(v), 1) << name;
    }
    // The simulated load cell's reading for each regulator output, through these points.
    void loadCellReads(const Profile& points)
    {
        simReaction* simulator = force().simulator();
        ASSERT_NE(simulator, nullptr);
        ASSERT_EQ(simulator->setLineProfile(&effector(LLD_O_EFF_BOND_FORCE_VAL),
                                            &simSensor(LLD_O_SEN_BOND_LOAD_CELL), points),
                  1);
    }
    std::vector<Point> map()
    {
        std::vector<Point> points;
        Force& f = force();  // the run has ended: nothing changes the map meanwhile
        for (uint32_t i = 0; i < f.m_map.GetNum(); ++i) {
            ForceMapEntry* e = nullptr;
            if (f.m_map.Get(e, i) != 0 || !e)
                continue;
            points.emplace_back(e->m_force, e->m_output);
            e->Forget();
        }
        return points;
    }
    // Through the three input pages with the offered values to the perform page.
    void toPerformPage(const std::string& bondTime = "10")
    {
        m_pages->inputs.clear();
        ASSERT_EQ(calibrate(CT_BOND_FORCE), S_OK);
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, "Bond force calibration");
        EXPECT_EQ(page().message, "Position the camera over load cell,\nPress \"Next\" to continue.");
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(offered("Bond time (ms)"), "10");
        ASSERT_TRUE(typeAndPress(bondTime, AB_NEXT));
        EXPECT_EQ(offered("Search height (mm)"), "20");
        ASSERT_TRUE(typeAndPress("20", AB_NEXT));
        EXPECT_EQ(offered("Search velocity (mm/sec)"), "30");
        ASSERT_TRUE(typeAndPress("fast", AB_NEXT));
        EXPECT_EQ(page().message, "The value typed is not a number. Please type it again.");
        ASSERT_TRUE(typeAndPress("30", AB_NEXT));
        EXPECT_EQ(page().message, "Press \"Next\" to perform calibration.");
    }
};

TEST_F(CalibrationAcceptanceBondForce, FinishReplacesTheMapWithTheMeasuredPointsAndCancelKeepsIt)
{
    // Catches a map replaced on Cancel, a run whose points do not reach Finish, an extra
    // point missing below the maximal force, or defaults other than 10, 20 and 30.
    force().clearMap();
    force().addMapEntry(20.0, 400, 200.0);
    // A short run: one small-force point (the constant reading is below the minimal force)
    // and one large-force point.
    ASSERT_NO_FATAL_FAILURE(setLong(engine::kMaximalEPROutput, 100));
    ASSERT_NO_FATAL_FAILURE(loadCellReads({{0.0, 20.0}}));

    ASSERT_NO_FATAL_FAILURE(toPerformPage());
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_EQ(force().mapCount(), 1u) << "cancelled before the run";

    ASSERT_NO_FATAL_FAILURE(toPerformPage());
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(runUntil([&] { return page().message == "Calibration completed.\nPress \"Finish\" to save results."; }))
        << page().message;
    EXPECT_EQ(force().mapCount(), 1u) << "not before Finish";
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_EQ(force().mapCount(), 3u) << "small 30, large 50 and the point at the maximal force";
    EXPECT_DOUBLE_EQ(force().getTrackingForce(), 20.0);
    EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0) << "no controller event";

    // The map as the force reads it, again after a restart.
    auto mapSeen = [](Force& f) {
        return std::vector<double>{static_cast<double>(f.mapCount()), f.getMinForce(true), f.getMaxForce(true),
                                   f.getMinForce(false), f.getMaxForce(false), f.getTrackingForce()};
    };
    const std::vector<double> stored = mapSeen(force());
    releaseClient();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
    ASSERT_EQ(m_equipment->Start(), S_OK);
    auto* controller = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
    ASSERT_NE(controller, nullptr);
    Force* restarted = controller->getBonder()->getHead()->getForce();
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(mapSeen(*restarted), stored);
}

TEST_F(CalibrationAcceptanceBondForce, TheSimulatedLoadCellFollowsTheRegulatorOnALine)
{
    // Catches a load cell that keeps its reading whatever the regulator is set to, a line
    // that fires on one output value only, or a reading truncated to a whole number.
    eff& regulator = effector(LLD_O_EFF_BOND_FORCE_VAL);
    simSen& loadCell = simSensor(LLD_O_SEN_BOND_LOAD_CELL);
    for (double output : {2500.0, 0.5, 0.0, 740.25}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(regulator.rawValSet(output), 1);
        ASSERT_EQ(regulator.wtSettled(), 1);
        force().awaitSimulatedReadings();
        EXPECT_DOUBLE_EQ(loadCell.rawValGet(), kHeadWeight + output) << "the head's weight plus the output";
    }
    // The lift valve holds the head up: the output takes from its weight.
    eff& lift = effector(LLD_O_EFF_BOND_FORCE_UP);
    ASSERT_EQ(lift.valSet(1.0), 1);
    ASSERT_EQ(lift.wtSettled(), 1);
    ASSERT_EQ(regulator.rawValSet(30.0), 1);
    ASSERT_EQ(regulator.wtSettled(), 1);
    force().awaitSimulatedReadings();
    EXPECT_DOUBLE_EQ(loadCell.rawValGet(), kHeadWeight - 30.0);
    ASSERT_EQ(lift.valSet(0.0), 1);
    ASSERT_EQ(lift.wtSettled(), 1);
    force().awaitSimulatedReadings();
    EXPECT_DOUBLE_EQ(loadCell.rawValGet(), kHeadWeight + 30.0) << "followed once the valve is off";
    ASSERT_NO_FATAL_FAILURE(loadCellReads({{1000.0, 300.0}, {0.0, 100.0}}));
    for (auto [output, reading] : std::vector<Point>{{500.0, 200.0}, {250.0, 150.0}, {-5.0, 100.0}, {4000.0, 300.0}}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(regulator.rawValSet(output), 1);
        ASSERT_EQ(regulator.wtSettled(), 1);
        force().awaitSimulatedReadings();
        EXPECT_DOUBLE_EQ(loadCell.rawValGet(), reading);
    }
}

TEST_F(CalibrationAcceptanceBondForce, TheRunFollowsTheLoadCellThroughTheSmallAndLargeForceRules)
{
    // Catches a small-force phase that goes on below the minimal force, a last point kept
    // as measured where the straight line through the two before it reaches the minimal
    // force, a point kept after nine resampling tries without a match, an extra point
    // added although the maximal force was reached (or missing when it was not), and a
    // bond time of 0 that takes no sample.
    // The point added at the maximal force takes the lift valve's default as its output.
    const double lastDefault = static_cast<int32_t>(effector(LLD_O_EFF_BOND_FORCE_UP).defaultValue());
    struct Row {
        const char* name;
        const char* bondTime;
        Profile reading;  // the load cell's reading by regulator output
        std::vector<Point> map;
        double tracking;
    };
    const Row rows[] = {
        // Small phase: 1200, 600, then 47: 2 x 600 - 1200 is below the minimal force, so
        // outputs 2900, 2700, 2400, 2000, 1500, 900, 200, -600 and -1500 are tried: none
        // reads at least 50 with a slope within a fifth of 0.6, and the point goes. Large
        // phase: 100 and 200, below the maximal force, so the point at it is added.
        {"nine tries remove the last point, maximal force not reached",
         "10",
         {{950.0, 0.0}, {1000.0, 1200.0}, {1600.0, 1200.0}, {2000.0, 600.0}, {2100.0, 0.0}, {4000.0, 100.0},
          {5000.0, 200.0}},
         {{1200.0, 1000.0}, {600.0, 2000.0}, {100.0, 4000.0}, {200.0, 5000.0}, {3000.0, lastDefault}},
         0.0},
        // Small phase: 400, 300, then 10 below the minimal force 50: the run goes no
        // further and takes 2 x 300 - 400 = 200 for it. Large phase: 1000, then 3000
        // reaches the maximal force.
        {"extrapolated, maximal force reached, bond time 0",
         "0",
         {{1000.0, 400.0}, {2000.0, 300.0}, {3000.0, 10.0}, {3500.0, 10.0}, {4000.0, 1000.0}, {5000.0, 3000.0}},
         {{400.0, 1000.0}, {300.0, 2000.0}, {200.0, 3000.0}, {1000.0, 4000.0}, {3000.0, 5000.0}},
         400.0},
    };
    ASSERT_NO_FATAL_FAILURE(setDouble(engine::kMinimalForce, 50.0));
    ASSERT_NO_FATAL_FAILURE(setDouble(engine::kMaximalForce, 3000.0));
    ASSERT_NO_FATAL_FAILURE(setLong(engine::kMaximalEPROutput, 5000));
    ASSERT_NO_FATAL_FAILURE(setLong("Small force effector offset", 1000));
    ASSERT_NO_FATAL_FAILURE(setLong("Small force effector delta", 1000));
    ASSERT_NO_FATAL_FAILURE(setLong("Large force effector offset", 4000));
    ASSERT_NO_FATAL_FAILURE(setLong("Large force effector delta", 1000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(loadCellReads(row.reading));
        ASSERT_NO_FATAL_FAILURE(toPerformPage(row.bondTime));
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(runUntil([&] { return page().message == "Calibration completed.\nPress \"Finish\" to save results."; },
                             std::chrono::seconds(180)))
            << page().message;
        EXPECT_EQ(pressLast(AB_FINISH), 1);
        EXPECT_EQ(map(), row.map);
        EXPECT_DOUBLE_EQ(force().getTrackingForce(), row.tracking);
    }
}

TEST_F(CalibrationAcceptanceBondForce, CancelDuringTheRunEndsAfterTheCurrentCycleWithTheMapUnchanged)
{
    // Catches a cancel that leaves the worker running (or deadlocks on it), or a map saved.
    force().clearMap();
    force().addMapEntry(20.0, 400, 200.0);
    ASSERT_NO_FATAL_FAILURE(setLong(engine::kMaximalEPROutput, 100000));
    ASSERT_NO_FATAL_FAILURE(setLong("Large force effector delta", 1));
    ASSERT_NO_FATAL_FAILURE(loadCellReads({{0.0, 20.0}}));
    ASSERT_NO_FATAL_FAILURE(toPerformPage());
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "Wait while calibration process is being run...");
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
    EXPECT_EQ(m_engine->errCopy()->operation(), "appController::CALIBRATE_BOND_FORCE");
    EXPECT_EQ(force().mapCount(), 1u);
}

}  // namespace
}  // namespace carriertest
