// The calibration and inspection wizards answered as a tired operator would (a sign slipped,
// readings in the wrong order, a decimal point in the wrong place, a dead load cell, text
// where a number belongs) and cancelled half-way, driven from a client on the simulated
// machine: each ends as a failure on its own page and what was stored before stays, read
// back by a second process on the closed database.

#include "calibration_client.h"

#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/rt_program_record.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_reaction.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace carriertest {
namespace calibrationrepair {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadBackEnv = "CALIBRATION_REPAIR_FILE";
constexpr const char* kNotANumber = "The value typed is not a number. Please type it again.";
constexpr const char* kCycleFailed = "Error: calibration cycle failed";
constexpr const char* kNotCalibrated =
    "Bond force is not calibrated. Please perform bond force calibration before inspection.\n";
constexpr const char* kRunCompleted = "Calibration completed.\nPress \"Finish\" to save results.";

std::string n4(double v) { return engine::formatFixed(v, 4); }

// What a kept object reads, in the parent and in the restarted child alike.
std::string describe(PtObject& o)
{
    if (auto* s = dynamic_cast<sensor*>(&o)) return n4(s->calibrationSlope()) + ' ' + n4(s->calibrationOffset());
    if (auto* e = dynamic_cast<eff*>(&o))
        return engine::formatNumber(e->calibrationSlope(), 8) + ' ' + n4(e->calibrationOffset());
    if (auto* f = dynamic_cast<Force*>(&o)) {
        std::string text = std::to_string(f->mapCount()) + " tracking " + n4(f->getTrackingForce());
        for (uint32_t i = 0; i < f->m_map.GetNum(); ++i) {
            ForceMapEntry* entry = nullptr;
            if (f->m_map.Get(entry, i) != 0 || !entry) continue;
            text += ' ' + n4(entry->m_force) + ':' + std::to_string(entry->m_output);
            entry->Forget();
        }
        return text;
    }
    if (auto* a = dynamic_cast<linAx*>(&o)) {
        std::string text = "map";
        for (const auto& [at, actual] : a->errMapGet()) text += ' ' + n4(at) + ':' + n4(actual);
        return text;
    }
    if (auto* r = dynamic_cast<RTProgramRecord*>(&o))
        return r->m_text0.str() + ' ' + r->m_text1.str() + ' ' + r->m_text2.str();
    return "?";
}

class WizardRepairAcceptanceCalibrations : public CalibrationClientTest {
protected:
    Force& force() { return *m_head->getForce(); }
    PUpTool& tool() { return *m_head->getPUpTool(); }
    // The tool of that name mounted and seated in its holder, as the machine starts with it.
    void mountTool(const char* name)
    {
        tool().putToolName(PtString(name));
        m_head->initialize();
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(m_head->initAxes(), 1);
        ASSERT_EQ(m_head->wt(-1), 1);
        ASSERT_EQ(tool().isToolHolderPresent(), 1);
    }
    void setForceParameter(const char* name, int32_t v)
    {
        engine::Held<Parameter> p(force().getCalibrationParList().getPar(PtString(name)));
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->setLongVal(v), 1) << name;
    }
    // The simulated load cell's reading for each regulator output, through these points.
    void loadCellReads(std::vector<ReactionRule::ProfilePoint> points)
    {
        simReaction* simulator = force().simulator();
        ASSERT_NE(simulator, nullptr);
        ASSERT_EQ(simulator->setLineProfile(&effector(LLD_O_EFF_BOND_FORCE_VAL), &simSensor(LLD_O_SEN_BOND_LOAD_CELL),
                                            std::move(points)),
                  1);
    }
    // A stored force map of two points and its tracking force, as an earlier calibration left it.
    void storedForceMap()
    {
        force().clearMap();
        force().addMapEntry(20.0, 400, 200.0);
        force().addMapEntry(300.0, 2000, 900.0);
        force().setTrackingForce(150.0);
        ASSERT_EQ(force().Store(3), 0);
    }
    // A device's calibration stored as an earlier calibration left it.
    void storedCalibration(int32_t sensorId)
    {
        simSen& s = simSensor(sensorId);
        s.setCalibrationSlope(7.0);
        s.setCalibrationOffset(3.0);
        ASSERT_EQ(s.Store(3), 0);
    }
    // The bond force wizard through its pages to the perform page, the search height typed.
    void bondForceToPerformPage(const std::string& searchHeight = "20")
    {
        ASSERT_EQ(calibrate(CT_BOND_FORCE), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(typeAndPress("10", AB_NEXT));
        ASSERT_TRUE(typeAndPress(searchHeight, AB_NEXT));
        ASSERT_TRUE(typeAndPress("30", AB_NEXT));
        ASSERT_EQ(page().message, "Press \"Next\" to perform calibration.");
    }
    // The two-point sensor wizard of that type through both readings, the raw values set
    // before each (the main air sensor reads its valve: valve positions instead).
    void twoReadings(CalibrationType type, const std::function<void()>& zero, const std::function<void()>& full)
    {
        ASSERT_EQ(calibrate(type), S_OK);
        ASSERT_TRUE(firstPage());
        zero();
        ASSERT_TRUE(press(AB_NEXT));
        full();
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_EQ(page().prompt, "Sensor value");
    }
    void mainAirValve(double open)
    {
        eff& valve = effector(LLD_O_EFF_MAIN_AIR);
        ASSERT_EQ(valve.valSet(open), 1);
        ASSERT_EQ(valve.wtSettled(), 1);
    }
    // The end of a refused wizard: its message on a page offering Finish only, Finish ends
    // it as a failure.
    void endsRefused(const std::string& message, const char* cancelledEvent = "CalibrationCancelled")
    {
        EXPECT_EQ(page().message, message);
        EXPECT_TRUE(finishOnly());
        EXPECT_EQ(pressLast(AB_FINISH), 0) << "a failure";
        if (cancelledEvent) {
            EXPECT_TRUE(heard(cancelledEvent));
        }
        EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
        EXPECT_EQ(m_sink->count("InspectionCompleted"), 0);
    }
    // A refused typed value: the error on the same input page, the wizard still there.
    void retyped(const std::string& text, const std::string& message = kNotANumber)
    {
        ASSERT_TRUE(typeAndPress(text, AB_NEXT));
        EXPECT_EQ(page().message.substr(0, message.size()), message) << "after \"" << text << "\"";
        EXPECT_TRUE(visible(AB_NEXT) && visible(AB_CANCEL));
    }

    struct Kept {
        std::string row;
        int64_t id = 0;
        std::string text;
    };
    // The object's present reading kept; at the end it must read the same here and after a
    // restart.
    void keep(const std::string& row, PtObject& o) { m_kept.push_back({row, o.GetID(), describe(o)}); }
    void expectKeptUnchanged()
    {
        for (Kept& k : m_kept) {
            PtObject* o = nullptr;
            ASSERT_EQ(engine::mainDatabase()->Load(k.id, o), 0) << k.row;
            ASSERT_EQ(o->Refresh(), 0) << k.row;
            EXPECT_EQ(describe(*o), k.text) << k.row;
            o->Forget();
        }
        const fs::path file = m_root.path() / "calibration_repair.txt";
        {
            std::ofstream out(file);
            for (const Kept& k : m_kept) out << k.id << "\n";
        }
        releaseClient();
        ASSERT_TRUE(runChild("WizardRepairAcceptanceCalibrationsReadBackChild.*",
                             std::string(kReadBackEnv) + "=" + file.string()))
            << "the reading process failed";
        std::ifstream in(file.string() + ".read");
        for (const Kept& k : m_kept) {
            std::string line;
            ASSERT_TRUE(std::getline(in, line)) << k.row;
            EXPECT_EQ(line, k.text) << k.row << " after a restart";
        }
    }

    std::vector<Kept> m_kept;
};

TEST_F(WizardRepairAcceptanceCalibrations, WrongReadingsEndEachCalibrationAsAFailureWithTheStoredValuesKept)
{
    // Catches a calibration that stores what a slipped sign, readings in the wrong order, a
    // slipped decimal point or a dead load cell gave and reports success: a missing-die
    // detector that reads the empty tool as full, a regulator or load cell whose line
    // falls, a force map with one output for every force, an axis map that turns back.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_PUTOOL_DIE_DETECTOR));
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_MAIN_AIR_PRESSURE));
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_BOND_LOAD_CELL));
    eff& regulator = effector(LLD_O_EFF_BOND_FORCE_VAL);
    regulator.setCalibrationSlope(0.25);
    regulator.setCalibrationOffset(4.0);
    ASSERT_EQ(regulator.Store(3), 0);
    ASSERT_NO_FATAL_FAILURE(storedForceMap());
    HeldAxis calibrated;
    ASSERT_NO_FATAL_FAILURE(addControllerAxis(calibrated, 3, 25.0));
    ASSERT_EQ(calibrated->applyCorrection(engine::ErrMapPairs{{0.0, 0.0}, {10.0, 10.001}, {20.0, 20.003}}), 1);
    ASSERT_EQ(calibrated->init(nullptr), 1);
    ASSERT_EQ(calibrated->wt(-1), 1);
    keep("missing die detector", simSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR));
    keep("main air sensor", simSensor(LLD_O_SEN_MAIN_AIR_PRESSURE));
    keep("load cell", simSensor(LLD_O_SEN_BOND_LOAD_CELL));
    keep("dispenser pressure regulator", regulator);
    keep("force map", force());
    keep("axis error map", *calibrated);

    const auto raw = [&](int32_t id, double v) { return [&, id, v] { ASSERT_EQ(simSensor(id).simValSet(v), 1); }; };
    const auto valve = [&](double open) { return [&, open] { mainAirValve(open); }; };
    const auto weighs = [&](std::vector<std::pair<double, std::string>> weights) {
        ASSERT_NO_FATAL_FAILURE(loadCellToFirstWeight(500.0));
        for (size_t i = 0; i < weights.size(); ++i) {
            if (page().message == kDataWrong) return;  // refused before the last weight
            ASSERT_NO_FATAL_FAILURE(
                weigh(weights[i].first, weights[i].second, i + 1 == weights.size() ? AB_FINISH : AB_NEXT));
        }
    };
    const auto pressures = [&](const char* first, const char* second) {
        ASSERT_EQ(calibrate(CT_DISPENSER_PRESSURE), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(typeAndPress("-10000", AB_NEXT));
        ASSERT_TRUE(typeAndPress(first, AB_NEXT));
        ASSERT_TRUE(typeAndPress("10000", AB_NEXT));
        ASSERT_TRUE(typeAndPress(second, AB_NEXT));
    };
    struct Row {
        const char* name;
        std::function<void()> answer;  // to the page where the wizard shows its failure
        const char* message;
    };
    const Row rows[] = {
        {"missing die: the gauge read as -80",
         [&] {
             ASSERT_NO_FATAL_FAILURE(twoReadings(CT_MISSING_DIE_SENSOR, [] {}, [] {}));
             ASSERT_TRUE(typeAndPress("-80", AB_NEXT));
         },
         kDataWrong},
        {"main air: the gauge read as -87 (valve closed, then open)",
         [&] {
             ASSERT_NO_FATAL_FAILURE(twoReadings(CT_MAIN_AIR_PRESSURE, valve(0.0), valve(1.0)));
             ASSERT_TRUE(typeAndPress("-87", AB_NEXT));
         },
         kDataWrong},
        {"main air: valve opened first and closed second, the reading falls",
         [&] {
             ASSERT_NO_FATAL_FAILURE(twoReadings(CT_MAIN_AIR_PRESSURE, valve(1.0), valve(0.0)));
             ASSERT_TRUE(typeAndPress("87", AB_NEXT));
         },
         kDataWrong},
        {"missing die: the vacuum sensor reads less with the vacuum on",
         [&] {
             ASSERT_NO_FATAL_FAILURE(twoReadings(CT_MISSING_DIE_SENSOR, raw(LLD_O_SEN_PUTOOL_DIE_DETECTOR, 5.0),
                                                 raw(LLD_O_SEN_PUTOOL_DIE_DETECTOR, 2.0)));
             ASSERT_TRUE(typeAndPress("80", AB_NEXT));
         },
         kDataWrong},
        {"load cell: a negative mass", [&] { weighs({{1500.0, "-100"}, {2500.0, "200"}, {3500.0, "300"}}); },
         kDataWrong},
        {"load cell: the readings fall as the masses rise",
         [&] { weighs({{400.0, "100"}, {300.0, "200"}, {200.0, "300"}}); }, kDataWrong},
        {"load cell: dead, every reading the same", [&] { weighs({{500.0, "100"}, {500.0, "200"}, {500.0, "300"}}); },
         kDataWrong},
        {"dispenser pressure: a negative pressure", [&] { pressures("-10", "50"); }, kDataWrong},
        {"dispenser pressure: the pressure falls as the raw value rises", [&] { pressures("50", "10"); }, kDataWrong},
        {"bond force: a dead load cell reads 0 whatever the regulator does",
         [&] {
             ASSERT_NO_FATAL_FAILURE(loadCellReads({{0.0, 0.0}}));
             ASSERT_NO_FATAL_FAILURE(setForceParameter(engine::kMaximalEPROutput, 1000));
             ASSERT_NO_FATAL_FAILURE(bondForceToPerformPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(runUntil([&] { return page().message == kCycleFailed || page().message == kRunCompleted; },
                                  std::chrono::seconds(180)))
                 << page().message;
         },
         kCycleFailed},
        {"axis error: readings that turn back pass each check but not the map",
         [&] {
             auto face = comrt::ComPtr<IAxis>::adopt(calibrated->getProxy());
             ASSERT_TRUE(face);
             ASSERT_EQ(m_controller->calibrateAxisError(face.get(), VARIANT_FALSE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("10", AB_NEXT));  // the step
             // A slipped decimal point: 100.002 for 10.002 is asked again.
             ASSERT_NO_FATAL_FAILURE(retyped("100.002", "\"100.002\" is more than half a step away"));
             EXPECT_NEAR(calibrated->curPosGet(), 10.0, 1e-3) << "the axis waits at its first position";
             ASSERT_TRUE(typeAndPress("14.9", AB_NEXT));  // 4.9 ahead of the axis at 10
             ASSERT_TRUE(typeAndPress("10.3", AB_NEXT));  // 4.8 behind the axis at 15.1
             ASSERT_EQ(page().message,
                       "Calibration finished\nPress \"Finish\" to store results.\nThe axis will perform init");
             ASSERT_TRUE(press(AB_FINISH));
         },
         "The measured positions do not rise with the axis: the error map was not stored."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        m_pages->inputs.clear();
        ASSERT_NO_FATAL_FAILURE(row.answer());
        const bool axisMap = std::string(row.name).rfind("axis error", 0) == 0;
        const bool bondForce = std::string(row.name).rfind("bond force", 0) == 0;
        ASSERT_NO_FATAL_FAILURE(endsRefused(row.message, axisMap ? "CalibrationErrMapCancelled"
                                                         : bondForce ? nullptr
                                                                     : "CalibrationCancelled"));
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptUnchanged());
}

TEST_F(WizardRepairAcceptanceCalibrations, CancelOnEveryPageKeepsWhatWasStored)
{
    // Catches a cancel that stores what was measured so far: above all the tracking force a
    // cancelled bond force run already measured, which splits the old map elsewhere.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_BOND_LOAD_CELL));
    eff& regulator = effector(LLD_O_EFF_BOND_FORCE_VAL);
    regulator.setCalibrationSlope(0.25);
    regulator.setCalibrationOffset(4.0);
    ASSERT_EQ(regulator.Store(3), 0);
    ASSERT_NO_FATAL_FAILURE(storedForceMap());
    keep("load cell", simSensor(LLD_O_SEN_BOND_LOAD_CELL));
    keep("dispenser pressure regulator", regulator);
    keep("force map", force());

    struct Row {
        std::string name;
        std::function<void()> toPage;
    };
    std::vector<Row> rows;
    for (int pages = 0; pages <= 3; ++pages)
        rows.push_back({"load cell after " + std::to_string(pages) + " Next", [&, pages] {
                            ASSERT_NO_FATAL_FAILURE(loadCellToFirstWeight(500.0));
                            for (int i = 1; i < pages; ++i) ASSERT_NO_FATAL_FAILURE(weigh(500.0 + 1000.0 * i, "100"));
                        }});
    for (int pages = 0; pages <= 3; ++pages)
        rows.push_back({"dispenser pressure after " + std::to_string(pages) + " Next", [&, pages] {
                            ASSERT_EQ(calibrate(CT_DISPENSER_PRESSURE), S_OK);
                            ASSERT_TRUE(firstPage());
                            const char* answers[] = {"-10000", "10", "10000"};
                            for (int i = 0; i < pages; ++i) ASSERT_TRUE(typeAndPress(answers[i], AB_NEXT));
                        }});
    for (int pages = 0; pages <= 4; ++pages)
        rows.push_back({"bond force after " + std::to_string(pages) + " Next", [&, pages] {
                            ASSERT_EQ(calibrate(CT_BOND_FORCE), S_OK);
                            ASSERT_TRUE(firstPage());
                            const char* answers[] = {"", "10", "20", "30"};
                            for (int i = 0; i < pages; ++i) ASSERT_TRUE(typeAndPress(answers[i], AB_NEXT));
                        }});
    rows.push_back({"bond force during its run, once the tracking force is measured", [&] {
                        // The cell reads 60 whatever is applied: the small forces never end.
                        ASSERT_NO_FATAL_FAILURE(loadCellReads({{0.0, 60.0}}));
                        ASSERT_NO_FATAL_FAILURE(setForceParameter(engine::kMaximalEPROutput, 100000));
                        ASSERT_NO_FATAL_FAILURE(bondForceToPerformPage());
                        engine::test::LogCapture log;
                        ASSERT_TRUE(press(AB_NEXT));
                        ASSERT_TRUE(runUntil([&] { return log.contains("START SMALL FORCES"); }))
                            << "the tracking force (60) measured";
                    }});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        ASSERT_NO_FATAL_FAILURE(row.toPage());
        EXPECT_TRUE(visible(AB_CANCEL));
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
        EXPECT_EQ(m_sink->count("CalibrationCompleted"), 0);
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptUnchanged());
}

TEST_F(WizardRepairAcceptanceCalibrations, TypedTextThatIsNoNumberOrNoSearchHeightIsAskedAgainAndNothingPresses)
{
    // Catches "ten", "" or "abc" taken as 0 by the force inspections and pressed with, a
    // search height of 0 or less that starts each press at or below the contact, and a
    // refused text kept in the record of the operator's entries.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    ASSERT_NO_FATAL_FAILURE(storedForceMap());
    RTProgramRecord* record = RTProgramRecord::get(engine::mainDatabase());
    ASSERT_NE(record, nullptr);
    record->m_text0 = PtString("12");
    record->m_text1 = PtString("20");
    record->m_text2 = PtString("3");
    ASSERT_EQ(record->Store(3), 0);
    keep("the operator's entries", *record);
    record->Forget();
    keep("force map", force());

    struct Row {
        const char* name;
        std::function<void()> toInput;  // to the input page the texts are typed on
        std::vector<std::string> refused;
        const char* message;
    };
    const auto inspection = [&](InspectionType type, int nexts) {
        return [&, type, nexts] {
            ASSERT_EQ(m_controller->Inspect(type), S_OK);
            ASSERT_TRUE(firstPage());
            ASSERT_TRUE(press(AB_NEXT));
            ASSERT_TRUE(press(AB_NEXT));
            const char* answers[] = {"12", "3"};
            for (int i = 0; i < nexts; ++i) ASSERT_TRUE(typeAndPress(answers[i], AB_NEXT));
        };
    };
    const Row rows[] = {
        {"bond force verification: the bond time", inspection(IT_BOND_FORCE, 0), {"ten", "", "abc", "1.5"}, kNotANumber},
        {"bond force verification: the search velocity", inspection(IT_BOND_FORCE, 1), {"fast", ""}, kNotANumber},
        {"bond force verification: the force", inspection(IT_BOND_FORCE, 2), {"ten", "", "abc"}, kNotANumber},
        {"head weight inspection: the bond time", inspection(IT_HEAD_WEIGHT, 0), {"ten", ""}, kNotANumber},
        {"head weight inspection: the search velocity", inspection(IT_HEAD_WEIGHT, 1), {"abc", ""}, kNotANumber},
        {"bond force calibration: the search height",
         [&] {
             ASSERT_EQ(calibrate(CT_BOND_FORCE), S_OK);
             ASSERT_TRUE(firstPage());
             ASSERT_TRUE(press(AB_NEXT));
             ASSERT_TRUE(typeAndPress("12", AB_NEXT));
         },
         {"0", "-5", "-0.001"},
         kNotANumber},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        ASSERT_NO_FATAL_FAILURE(row.toInput());
        const double z = position(LLD_O_AXIS_HEAD_Z);
        for (const std::string& text : row.refused) ASSERT_NO_FATAL_FAILURE(retyped(text, row.message));
        EXPECT_EQ(position(LLD_O_AXIS_HEAD_Z), z) << "nothing pressed";
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptUnchanged());
}

TEST_F(WizardRepairAcceptanceCalibrations, ForceInspectionsOnAnUncalibratedMapEndAsFailures)
{
    // Catches an inspection that presses, or ends completed, without a force map.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    force().clearMap();
    ASSERT_EQ(force().Store(3), 0);
    struct Row {
        const char* name;
        InspectionType type;
        std::vector<std::string> answers;
    } rows[] = {
        {"bond force verification", IT_BOND_FORCE, {"12", "3", "100"}},
        {"head weight inspection", IT_HEAD_WEIGHT, {"12", "3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sink->events.clear();
        ASSERT_EQ(m_controller->Inspect(row.type), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_NEXT));
        for (const std::string& a : row.answers) ASSERT_TRUE(typeAndPress(a, AB_NEXT));
        ASSERT_NO_FATAL_FAILURE(endsRefused(kNotCalibrated, nullptr));
    }
}

TEST_F(WizardRepairAcceptanceCalibrations, TheMainAirSensorFollowsItsValveAndCalibratesOffline)
{
    // Catches a simulated main air sensor that reads the same whatever its valve does, so
    // that its calibration can never succeed without the machine.
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_MAIN_AIR_PRESSURE));
    ASSERT_NO_FATAL_FAILURE(twoReadings(CT_MAIN_AIR_PRESSURE, [&] { mainAirValve(0.0); }, [&] { mainAirValve(1.0); }));
    ASSERT_TRUE(typeAndPress("87", AB_NEXT));
    EXPECT_EQ(page().message, "The sensor was calibrated, press \"OK\" to quit wizard.");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_TRUE(heard("CalibrationCompleted"));
    sensor& s = simSensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
    EXPECT_NEAR(s.valGet(), 87.0, 1e-6) << "the open supply reads the gauge's value";
    mainAirValve(0.0);
    EXPECT_NEAR(s.valGet(), 0.0, 1e-6) << "the closed supply reads none";
}

TEST_F(WizardRepairAcceptanceCalibrations, TheLoadCellCalibratesOfflineUnderTheForceApplied)
{
    // Catches a simulated load cell that reads the same whatever force is applied to it,
    // so that its calibration can never succeed without the machine.
    ASSERT_NO_FATAL_FAILURE(storedCalibration(LLD_O_SEN_BOND_LOAD_CELL));
    eff& regulator = effector(LLD_O_EFF_BOND_FORCE_VAL);
    const auto apply = [&](double output) {
        ASSERT_EQ(regulator.rawValSet(output), 1);
        ASSERT_EQ(regulator.wtSettled(), 1);
        force().awaitSimulatedReadings();
    };
    ASSERT_NO_FATAL_FAILURE(apply(0.0));
    ASSERT_EQ(calibrate(CT_LOAD_CELL_SENSOR), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    const std::pair<double, const char*> weights[] = {{100.0, "50"}, {200.0, "100"}, {300.0, "150"}};
    for (size_t i = 0; i < std::size(weights); ++i) {
        ASSERT_NO_FATAL_FAILURE(apply(weights[i].first));
        ASSERT_TRUE(typeAndPress(weights[i].second, i + 1 == std::size(weights) ? AB_FINISH : AB_NEXT));
    }
    EXPECT_EQ(page().message, "The sensor was calibrated, press 'Ok' to quit wizard");
    EXPECT_EQ(pressLast(AB_FINISH), 1);
    EXPECT_NEAR(simSensor(LLD_O_SEN_BOND_LOAD_CELL).calibrationSlope(), 0.5, 1e-9);
}

TEST_F(WizardRepairAcceptanceCalibrations, TheDispenserCalibrationKeepsItsSafeHeightInsideTheTravel)
{
    // Catches a safe height taken below the Z axis's travel (a stored Z offset greater than
    // the reset height): an axis error, and the calibration ending on its failure page.
    ASSERT_NO_FATAL_FAILURE(mountTool("Tool 1"));
    Dispenser* dispenser = m_head->getDispenser();
    ASSERT_NE(dispenser, nullptr);
    dispenser->setZOffset(1.0);
    ASSERT_EQ(dispenser->Store(3), 0);
    m_bonder->setResetHeight(0.0);
    moveAxis(LLD_O_AXIS_HEAD_X, 50.0);
    moveAxis(LLD_O_AXIS_HEAD_Y, 60.0);
    engine::test::LogCapture log;
    ASSERT_EQ(calibrate(CT_DISPENSER), S_OK);
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(typeAndPress(offered("Force : "), AB_NEXT));
    EXPECT_EQ(page().message, "Place the head over the center of the dot and press \"Next\".");
    EXPECT_FALSE(log.contains("Invalid target pos")) << "an axis error logged";
    EXPECT_EQ(pressLast(AB_CANCEL), 0);
}

// The reading half of the tests above, run only as their child: each kept object named by
// the parent, read, one line each.
TEST(WizardRepairAcceptanceCalibrationsReadBackChild, ReadsEveryKeptObject)
{
    const char* file = std::getenv(kReadBackEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of a WizardRepairAcceptanceCalibrations test";
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    std::ifstream in(file);
    std::ofstream out(std::string(file) + ".read");
    int64_t id = 0;
    while (in >> id) {
        PtObject* object = nullptr;
        ASSERT_EQ(base->Load(id, object), 0) << id;
        out << describe(*object) << "\n";
        object->Forget();
    }
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace calibrationrepair
}  // namespace carriertest
