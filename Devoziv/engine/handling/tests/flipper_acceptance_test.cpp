// The flipper on the simulated machine: the pulse train (its iterations, ramp and end
// sensors, from the output log), the refusals, the binding with its simulator rules, the
// ROTATE command and its result, the single flip kept apart from the commands, the
// client's Flip and FlipperPos, and the "Flipper" set-up element.

#include "handling_fixture.h"

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/sim_sensor.h"
#include "motion/test_hooks.h"

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <thread>

using comrt::ComPtr;

namespace handlingtest {
namespace {

class ProcessToolAcceptanceFlipper : public HandlingTest {};

bool logged(const engine::test::LogCapture& log, const std::vector<std::string>& parts)
{
    for (const auto& line : log.lines()) {
        bool all = true;
        for (const auto& p : parts) all = all && line.text.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// One tick of the performance counter, in nanoseconds (at least 1).
int64_t tickNs()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return std::max<int64_t>(1, 1000000000 / std::max<int64_t>(1, frequency.QuadPart));
}

// The wait of iteration i of a train of n pulses at that period, as the ramp defines it.
int64_t expectedWaitUs(int32_t i, int32_t n, int64_t period)
{
    const int32_t r = static_cast<int32_t>(n * 0.2);
    const int32_t l = n - r;
    if (i <= l) return period;
    // Fewer than 50 pulses: one step at iteration l + 1; else one every r / 10 iterations
    // from l + 1 + r / 10 on.
    const int64_t steps = r / 10 == 0 ? 1 : (i - l - 1) / (r / 10);
    return period + steps * (19 * period / 10);
}

TEST_F(ProcessToolAcceptanceFlipper, TheTrainRunsItsPulsesWithTheRampAndEndsPulsesAtTheEndSensor)
{
    // Catches compensation pulses added in the wrong direction, a wrong pulse count, a
    // missing or early-ending ramp (each edge's wait is at least what the ramp gives), the
    // wrong end sensor, and an end sensor that ends the train instead of the pulse.
    auto* openSensor = dynamic_cast<simSen*>(input(LLD_O_SEN_FLIPPER_OPEN));
    auto* closeSensor = dynamic_cast<simSen*>(input(LLD_O_SEN_FLIPPER_CLOSE));
    ASSERT_TRUE(openSensor && closeSensor);
    struct Row {
        const char* name;
        int direction;
        int32_t pulses;
        int32_t compensation;
        double openOn, closeOn;
        int32_t iterations;
        bool halfPulses;  // each iteration writes the speed output once
        double directionValue;
    } rows[] = {
        {"backward with compensation", 1, 50, 3, 0, 0, 53, false, 0.0},
        {"forward without compensation", 0, 50, 3, 0, 0, 50, false, 1.0},
        {"forward, the close sensor does not count", 0, 50, 0, 0, 1, 50, false, 1.0},
        {"forward at the open sensor", 0, 50, 0, 1, 0, 50, true, 1.0},
        {"backward at the close sensor", 1, 20, 2, 0, 1, 22, true, 0.0},
        {"too short for a ramp", 0, 4, 0, 0, 0, 4, false, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(openSensor->simValSet(r.openOn), 1);
        ASSERT_EQ(closeSensor->simValSet(r.closeOn), 1);
        flipper().setPulseNumber(r.pulses);
        flipper().setPulsePeriod(500);
        flipper().setCompensationPulses(r.compensation);
        m_outputs.clear();
        ASSERT_EQ(flipper().performFlipperRotation(r.direction), 1);
        EXPECT_EQ(flipper().lastDirection(), r.direction);
        EXPECT_EQ(valuesOf(kDirectionOutput), std::vector<double>{r.directionValue});

        // The speed output: set to 0.0 first, then the edges, the level alternating.
        const auto writes = m_outputs.writesOf(kSpeedOutput);
        const size_t edgesPerIteration = r.halfPulses ? 1 : 2;
        ASSERT_EQ(writes.size(), 1 + r.iterations * edgesPerIteration);
        EXPECT_EQ(writes[0].value, 0.0);
        for (size_t e = 1; e < writes.size(); ++e) {
            EXPECT_TRUE(writes[e].accepted);
            EXPECT_EQ(writes[e].value, (e - 1) % 2 == 0 ? 0.0 : 1.0) << "edge " << e;
        }
        // The edge after each write waited at least the ramp's time (monotonic clock; the
        // wait is truncated to whole counter ticks).
        for (size_t e = 1; e + 1 < writes.size(); ++e) {
            const int32_t i = static_cast<int32_t>((e - 1) / edgesPerIteration);
            EXPECT_GE(writes[e + 1].timeNs - writes[e].timeNs + tickNs(), expectedWaitUs(i, r.iterations, 500) * 1000)
                << "edge " << e << " of iteration " << i;
        }
    }
    // The figures of the slow-down as the machine runs it: 53 pulses, the last one's two
    // edges 8100 µs apart.
    ASSERT_EQ(expectedWaitUs(52, 53, 500), 8100);
    ASSERT_EQ(expectedWaitUs(44, 53, 500), 500);
    ASSERT_EQ(expectedWaitUs(45, 53, 500), 1450);
}

TEST_F(ProcessToolAcceptanceFlipper, AnUnknownDirectionTouchesNothingAndARefusedSpeedOutputEndsTheTrain)
{
    // Catches an unknown direction that still drives an output or moves the position, a
    // refused speed write that lets the train go on or is not reported, and a refusal
    // that resets the output.
    engine::test::LogCapture log;
    ASSERT_EQ(flipper().performFlipperRotation(1), 1);
    for (int direction : {7, -1, 2}) {
        SCOPED_TRACE(direction);
        m_outputs.clear();
        EXPECT_EQ(flipper().performFlipperRotation(direction), 0);
        EXPECT_EQ(bonder().Flip(direction), 0);
        EXPECT_TRUE(m_outputs.writes().empty());
        EXPECT_EQ(flipper().lastDirection(), 1);
        EXPECT_EQ(bonder().FlipperPos(), 1);
    }

    // A speed output that settles for long refuses the edge after its first change: the
    // train left it at 1.0, so the 0.0 before the train is that change.
    eff* speed = effector(LLD_O_EFF_FLIPPER_SPEED_ROTATION);
    ASSERT_EQ(speed->valGet(), 1.0);
    speed->setPulseOutput(false);
    speed->setSettlingTime(1000000);
    m_outputs.clear();
    log.clear();
    EXPECT_EQ(flipper().performFlipperRotation(0), 0);
    const auto writes = m_outputs.writesOf(kSpeedOutput);
    ASSERT_EQ(writes.size(), 3u) << "0.0 first, the first pulse's 0.0, then its refused 1.0, nothing after";
    EXPECT_TRUE(writes[0].accepted && writes[1].accepted);
    EXPECT_FALSE(writes[2].accepted);
    EXPECT_EQ(writes[2].value, 1.0);
    EXPECT_EQ(speed->valGet(), 0.0) << "the output stays where the train left it";
    EXPECT_TRUE(logged(log, {"1025", "Flipper::performFlipperRotation", "Failed to set Flipper Rotation Speed "}));
    speed->setSettlingTime(50);
    speed->setPulseOutput(true);
}

TEST_F(ProcessToolAcceptanceFlipper, BindingBuildsTheSimulatorForThePairsSimulatedOnBothSides)
{
    // Catches a simulator made for hardware devices, rules for a pair with one side on
    // hardware, and a simulated input vacuum sensor that does not follow its effector.
    struct Row {
        const char* name;
        std::vector<int32_t> onHardware;
        bool simulator;
        size_t rules;
    } rows[] = {
        {"all simulated", {}, true, 6},
        {"all on hardware",
         {LLD_O_SEN_FLIPPER_IN_VACUUM, LLD_O_EFF_FLIPPER_INPUT_VAC, LLD_O_SEN_FLIPPER_OUT_VACUUM,
          LLD_O_EFF_FLIPPER_OUTPUT_VAC, LLD_O_SEN_FLIPPER_CYLINDER_LIMIT, LLD_O_EFF_FLIPPER_CYLINDER_LIFT,
          LLD_O_EFF_FLIPPER_AIR_PUFF, LLD_O_EFF_FLIPPER_DIRECT_ROTATION, LLD_O_EFF_FLIPPER_SPEED_ROTATION},
         false, 0},
        {"only the input pair simulated",
         {LLD_O_SEN_FLIPPER_OUT_VACUUM, LLD_O_EFF_FLIPPER_OUTPUT_VAC, LLD_O_EFF_FLIPPER_CYLINDER_LIFT},
         true, 2},
        {"only the output pair simulated",
         {LLD_O_EFF_FLIPPER_INPUT_VAC, LLD_O_SEN_FLIPPER_CYLINDER_LIMIT}, true, 2},
    };
    const std::vector<int32_t> all = {LLD_O_SEN_FLIPPER_IN_VACUUM,   LLD_O_EFF_FLIPPER_INPUT_VAC,
                                      LLD_O_SEN_FLIPPER_OUT_VACUUM,  LLD_O_EFF_FLIPPER_OUTPUT_VAC,
                                      LLD_O_SEN_FLIPPER_CYLINDER_LIMIT, LLD_O_EFF_FLIPPER_CYLINDER_LIFT,
                                      LLD_O_EFF_FLIPPER_AIR_PUFF,    LLD_O_EFF_FLIPPER_DIRECT_ROTATION,
                                      LLD_O_EFF_FLIPPER_SPEED_ROTATION};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int32_t id : all) ASSERT_EQ(factory().setObjectType(id, kLLDSimulated), 1);
        for (int32_t id : r.onHardware) ASSERT_EQ(factory().setObjectType(id, kLLDHardware), 1);
        ASSERT_EQ(flipper().init(), 1);
        EXPECT_EQ(flipper().hasSimulator(), r.simulator);
        EXPECT_EQ(flipper().simulatorRuleCount(), r.rules);
        if (factory().getObjectType(LLD_O_SEN_FLIPPER_IN_VACUUM) != kLLDSimulated ||
            factory().getObjectType(LLD_O_EFF_FLIPPER_INPUT_VAC) != kLLDSimulated)
            continue;
        sensor* inputVacuum = input(LLD_O_SEN_FLIPPER_IN_VACUUM);
        ASSERT_EQ(flipper().flipperOn(), 1);
        ASSERT_EQ(flipper().wt(100000), 1);
        EXPECT_TRUE(eventually([&] { return inputVacuum->isOn() == 1; })) << "the sensor follows the effector on";
    }
}

TEST_F(ProcessToolAcceptanceFlipper, RotateFailsOnlyWhenTheLimitStaysOnWithTheLiftOnHardware)
{
    // Catches a ROTATE that fails on a simulated lift's limit, one that succeeds with a
    // hardware limit left on, and a ROTATE that does not leave the die under the output
    // vacuum with the arm turned back.
    struct Row {
        const char* name;
        bool liftOnHardware;
        bool limitOnHardware;
        bool limitOn;
        int result;
    } rows[] = {
        {"all simulated", false, false, false, 1},
        {"hardware lift, limit stays on", true, true, true, 0},
        {"simulated lift, hardware limit on", false, true, true, 1},
        {"hardware lift, limit off", true, true, false, 1},
    };
    flipper().setPulseNumber(10);
    flipper().setPulsePeriod(100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(factory().setObjectType(LLD_O_EFF_FLIPPER_CYLINDER_LIFT, r.liftOnHardware ? kLLDHardware : kLLDSimulated), 1);
        ASSERT_EQ(factory().setObjectType(LLD_O_SEN_FLIPPER_CYLINDER_LIMIT, r.limitOnHardware ? kLLDHardware : kLLDSimulated), 1);
        ASSERT_EQ(flipper().init(), 1);
        motion::hooks::controller(0).setInput(0, 0, r.limitOn);  // where a new hardware sensor reads
        sensor* limit = input(LLD_O_SEN_FLIPPER_CYLINDER_LIMIT);
        ASSERT_EQ(limit->isOn(), r.limitOnHardware && r.limitOn ? 1 : 0) << "the limit reads as the row says";

        m_outputs.clear();
        ASSERT_EQ(flipper().flipperRotation(0), 1);
        EXPECT_EQ(flipper().wt(-1), r.result);
        const auto error = flipper().errCopy();
        if (r.result == 0) {
            EXPECT_EQ(error->code(), 2);
            EXPECT_EQ(error->operation(), "Flipper::ROTATE");
        } else {
            EXPECT_EQ(error->code(), 0) << error->reportText();
        }
        EXPECT_EQ(flipper().lastDirection(), 1) << "the arm turned back last";
        EXPECT_EQ(valuesOf(kDirectionOutput), (std::vector<double>{1.0, 0.0}));
        EXPECT_EQ(valuesOf("Flipper Output Vacuum Effector"), std::vector<double>{1.0});
        EXPECT_EQ(valuesOf("Flipper Input Vacuum Effector"), (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(effector(LLD_O_EFF_FLIPPER_CYLINDER_LIFT)->valGet(), 1.0);
    }
    motion::hooks::controller(0).setInput(0, 0, false);
    // The output vacuum holds the die; the head's release lets it go.
    EXPECT_TRUE(eventually([&] { return flipper().isOutputVacuumOn(); }));
    EXPECT_EQ(flipper().isOutputVacuumSensorOff(), 0);
    EXPECT_EQ(flipper().privateOutputVacOff(), 1);
    EXPECT_TRUE(eventually([&] { return flipper().isOutputVacuumSensorOff() == 1; }));
    EXPECT_FALSE(flipper().isOutputVacuumOn());
}

TEST_F(ProcessToolAcceptanceFlipper, ASingleFlipAndTheCommandsNeverDriveTheOutputsAtOnce)
{
    // Catches a Flip accepted while a ROTATE runs (its edges would fall between the
    // ROTATE's), and a command accepted while a Flip's train runs on the caller's thread.
    engine::test::LogCapture log;
    flipper().setPulseNumber(8);
    flipper().setPulsePeriod(100);
    m_outputs.clear();
    ASSERT_EQ(flipper().flipperRotation(1000000), 1);  // pauses between its two trains
    // Asleep after the input vacuum went off: the pause between the trains.
    ASSERT_TRUE(eventually([&] {
        return flipper().isSleeping() && !valuesOf("Flipper Input Vacuum Effector").empty();
    }));
    ASSERT_EQ(m_outputs.writesOf(kSpeedOutput).size(), 1u + 2 * 8) << "the ROTATE's first train has run";
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(bonder().Flip(MD_BACKWARD), 0);
    EXPECT_EQ(flipper().singleRotation(MD_BACKWARD, 100, 8, 0, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->description(), "Flipper is busy");
    EXPECT_TRUE(logged(log, {"1002", "Flipper is busy"}));
    EXPECT_EQ(m_outputs.writesOf(kSpeedOutput).size(), 1u + 2 * 8) << "no edge from the refused flips";
    EXPECT_EQ(flipper().getPulseNumber(), 8) << "a refused flip changes no pulse value";
    flipper().wakeUp();
    ASSERT_EQ(flipper().wt(-1), 1);
    EXPECT_EQ(m_outputs.writesOf(kSpeedOutput).size(), 2 * (1u + 2 * 8)) << "only the ROTATE's two trains";

    // A slow flip on another thread: the commands are refused until it ends.
    std::thread flip([&] { EXPECT_EQ(flipper().singleRotation(MD_FORWARD, 20000, 20, 0), 1); });
    const bool busy = eventually([&] { return flipper().isBusy() == 1; });
    refusal.reset();
    const int on = flipper().flipperOn(&refusal);
    const int rotate = flipper().flipperRotation(0);
    flip.join();
    ASSERT_TRUE(busy);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(rotate, 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->description(), "Flipper is busy");
    EXPECT_EQ(flipper().isBusy(), 0) << "idle again once the flip ended";
    EXPECT_EQ(flipper().lastDirection(), MD_FORWARD);
}

TEST_F(ProcessToolAcceptanceFlipper, AClientFlipsWithTheBondersPulseValuesAndReadsThePosition)
{
    // Catches Flip not reaching the flipper, the bonder's pulse values not copied in, and
    // FlipperPos not following the latest direction.
    auto face = ComPtr<IBonder>::adopt(bonder().getProxy());
    ASSERT_TRUE(face);
    ParList& flip = *bonder().flipStationParList();
    for (const auto& [name, value] : {std::pair{"Flipper Pulse Number", 12}, {"Compensation Pulses", 2},
                                      {"Flipper Pulse Length", 30}}) {
        Parameter* p = flip.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setLongVal(value), 1);
        p->Forget();
    }
    for (MoveDirection dir : {MD_BACKWARD, MD_FORWARD, MD_BACKWARD}) {
        SCOPED_TRACE(dir);
        m_outputs.clear();
        EXPECT_EQ(face->Flip(dir), S_OK);
        MoveDirection pos = dir == MD_FORWARD ? MD_BACKWARD : MD_FORWARD;
        EXPECT_EQ(face->get_FlipperPos(&pos), S_OK);
        EXPECT_EQ(pos, dir);
        EXPECT_EQ(m_outputs.writesOf(kSpeedOutput).size(), 1u + 2 * (dir == MD_BACKWARD ? 14 : 12));
    }
    EXPECT_EQ(flipper().getPulsePeriod(), 30);
    EXPECT_EQ(face->get_FlipperPos(nullptr), E_POINTER);
}

TEST_F(ProcessToolAcceptanceFlipper, TheSetUpElementRoundTripsAndAnElementReadOtherwiseIsRefused)
{
    // Catches values lost or swapped on the way through the set-up file, a second export
    // that differs, and attributes read by position whatever their names.
    const std::filesystem::path file = m_root.path() / "setup.xml";
    auto exportFile = [&] { return m_session->ExportToXML(PtString(file.string().c_str())); };
    auto readFile = [](const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    auto values = [&] {
        return std::vector<int32_t>{flipper().getPulseNumber(), flipper().getPulsePeriod(), flipper().getAirPuffTime()};
    };
    flipper().setPulseNumber(37);
    flipper().setPulsePeriod(250);
    ASSERT_EQ(exportFile(), 1);
    const std::string first = readFile(file);
    const std::string element = "<Flipper PulseNumber=\"37\" PulsePeriod=\"250\" AirPuffTime=\"100\" />";
    ASSERT_NE(first.find(element), std::string::npos) << first;

    flipper().setPulseNumber(1);
    flipper().setPulsePeriod(2);
    ASSERT_EQ(m_session->ImportFromXML(PtString(file.string().c_str())), 1);
    EXPECT_EQ(values(), (std::vector<int32_t>{37, 250, 100}));
    ASSERT_EQ(exportFile(), 1);
    EXPECT_NE(readFile(file).find(element), std::string::npos);

    struct Row {
        const char* name;
        const char* replacement;
    } rows[] = {
        {"two attributes swapped", "<Flipper PulsePeriod=\"250\" PulseNumber=\"37\" AirPuffTime=\"100\" />"},
        {"one missing", "<Flipper PulseNumber=\"37\" PulsePeriod=\"250\" />"},
        {"not a number", "<Flipper PulseNumber=\"37x\" PulsePeriod=\"250\" AirPuffTime=\"100\" />"},
        {"out of range", "<Flipper PulseNumber=\"3000000000\" PulsePeriod=\"250\" AirPuffTime=\"100\" />"},
    };
    flipper().setPulseNumber(5);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = first;
        text.replace(text.find(element), element.size(), r.replacement);
        const std::filesystem::path bad = m_root.path() / "bad.xml";
        std::ofstream(bad, std::ios::binary) << text;
        EXPECT_EQ(m_session->ImportFromXML(PtString(bad.string().c_str())), 0);
        EXPECT_EQ(values(), (std::vector<int32_t>{5, 250, 100}));
    }
}

}  // namespace
}  // namespace handlingtest
