// Sensors, effectors and simulated reactions end to end on the simulated controller and
// boards: the threads, events, waits and refusals that the machine relies on.

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/hw_effector.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_reaction.h"
#include "engine/devices/io/sim_sensor.h"
#include "io_fixture.h"
#include "win/clock.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace engine::test {
namespace {

using IoDeviceAcceptance = IoTest;
using Ev = std::vector<int32_t>;

constexpr int32_t kOff = 0, kOn = 1, kChanged = 2;

TEST_F(IoDeviceAcceptance, HardwareDigitalSensorReportsOffAtStartThenOnWhenTheInputRises)
{
    // Catches a polling thread that misses the start state, reports in the wrong order,
    // or never sees the input rise.
    hwSen s;
    ASSERT_TRUE(s.hasDriver());
    ASSERT_TRUE(s.hasThread());
    EXPECT_EQ(takeEvents(s.events(), 2), (Ev{kOff, kChanged}));
    EXPECT_EQ(s.wtOff(0), 1);
    EXPECT_EQ(s.wtOn(0), 0) << "off: a test of onEvent times out";

    motion::hooks::controller(0).setInput(0, 0, true);
    EXPECT_EQ(takeEvents(s.events(), 2), (Ev{kOn, kChanged}));
    EXPECT_EQ(s.wtOn(-1), 1);
    EXPECT_EQ(s.isOn(), 1);

    motion::hooks::controller(0).setInput(0, 0, false);
    EXPECT_EQ(takeEvents(s.events(), 2), (Ev{kOff, kChanged}));
}

TEST_F(IoDeviceAcceptance, FailedHardwareReadHandsOutError2InsteadOfLookingOff)
{
    // Catches a failed read of an emergency stop or vacuum input that passes for "off".
    hwSen s;
    s.setType(IO_TYPE_ANALOG);  // the thread stops watching; reads are on demand
    s.setType(IO_TYPE_DIGITAL);
    motion::hooks::failCall("acsc_GetInput");
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(s.valGet(&error), 0.0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "hwSen::valGet()");

    motion::hooks::clearFailures();
    motion::hooks::controller(0).setAnalogInput(0, 3.0);
    s.setType(IO_TYPE_ANALOG);
    motion::hooks::failCall("acsc_GetAnalogInputNT");
    error.reset();
    EXPECT_EQ(s.valGet(&error), 0.0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2);
}

TEST_F(IoDeviceAcceptance, SimulatedSensorWaitTable)
{
    // Catches a wrong event sequence of wtOn / wtOff / simValSet, or a wait that changes
    // the value. Steps: N wtOn, F wtOff, 1 simValSet(1.0), 0 simValSet(0.0).
    struct Row {
        const char* name;
        IOType type;
        const char* steps;
        Ev events;
        int isOn;
    };
    const Row rows[] = {
        {"wtOn switches on, value stays", IO_TYPE_DIGITAL, "N", {kOn, kChanged}, 0},
        {"second wtOn only SensorOn", IO_TYPE_DIGITAL, "NN", {kOn, kChanged, kOn}, 0},
        {"wtOff after wtOn", IO_TYPE_DIGITAL, "NF", {kOn, kChanged, kOff, kChanged}, 0},
        {"wtOff of an off sensor", IO_TYPE_DIGITAL, "F", {kOff}, 0},
        {"simValSet 1 twice then 0", IO_TYPE_DIGITAL, "110", {kOn, kChanged, kOn, kOff, kChanged}, 0},
        {"simValSet 1 reads on", IO_TYPE_DIGITAL, "1", {kOn, kChanged}, 1},
        {"analog queues nothing", IO_TYPE_ANALOG, "NF1", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        simSen s;
        s.setType(row.type);
        s.setThreshold(1.0);
        for (const char* c = row.steps; *c; ++c) {
            switch (*c) {
            case 'N': EXPECT_EQ(s.wtOn(-2), 1) << "the time-out is not examined"; break;
            case 'F': EXPECT_EQ(s.wtOff(5), 1); break;
            case '1': EXPECT_EQ(s.simValSet(1.0), 1); break;
            case '0': EXPECT_EQ(s.simValSet(0.0), 1); break;
            }
        }
        EXPECT_EQ(drain(s.events()), row.events);
        EXPECT_EQ(s.isOn(), row.isOn);
    }
}

TEST_F(IoDeviceAcceptance, AnalogValueAtTheThresholdIsOffOnBothTwins)
{
    // Catches ">=" in place of ">" or a calibration applied twice or not at all.
    struct Row {
        const char* name;
        double raw, slope, offset, threshold;
        int isOn;
    };
    const Row rows[] = {
        {"below", 1.0, 1.0, 0.0, 2.0, 0},
        {"at the threshold is off", 2.0, 1.0, 0.0, 2.0, 0},
        {"above", 2.5, 1.0, 0.0, 2.0, 1},
        {"calibrated onto the threshold", 1.0, 2.0, 1.0, 3.0, 0},
        {"calibrated above", 1.5, 2.0, 1.0, 3.0, 1},
    };
    hwSen hw;
    hw.setType(IO_TYPE_ANALOG);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        simSen sim;
        sim.setType(IO_TYPE_ANALOG);
        for (sensor* s : {static_cast<sensor*>(&sim), static_cast<sensor*>(&hw)}) {
            s->setCalibrationSlope(row.slope);
            s->setCalibrationOffset(row.offset);
            s->setThreshold(row.threshold);
        }
        sim.simValSet(row.raw);
        motion::hooks::controller(0).setAnalogInput(0, row.raw);
        EXPECT_DOUBLE_EQ(sim.valGet(), row.raw * row.slope + row.offset);
        EXPECT_DOUBLE_EQ(hw.valGet(), row.raw * row.slope + row.offset);
        EXPECT_EQ(sim.isOn(), row.isOn);
        EXPECT_EQ(hw.isOn(), row.isOn);
    }
}

TEST_F(IoDeviceAcceptance, EffectorFirstWriteAlwaysGoesOutARepeatIsANoOp)
{
    // Catches a first write of the current value (0.0) skipped, so the real output is
    // never driven, or a repeat that writes or queues again.
    hwEff hw;
    simEff sim;
    hw.setSettlingTime(0);
    sim.setSettlingTime(0);
    for (eff* e : {static_cast<eff*>(&hw), static_cast<eff*>(&sim)}) {
        ASSERT_EQ(e->valSet(0.0), 1);
        ASSERT_EQ(e->valSet(0.0), 1);
        EXPECT_EQ(drain(e->events()), (Ev{kOff})) << "one event for two writes";
        ASSERT_EQ(e->valSet(1.0), 1);
        ASSERT_EQ(e->valSet(1.0), 1);
        EXPECT_EQ(drain(e->events()), (Ev{kOn}));
    }
    EXPECT_EQ(motion::hooks::callCount("acsc_SetOutput"), 2);
    EXPECT_EQ(motion::hooks::controller(0).outputPort(0) & 1u, 1u);
}

TEST_F(IoDeviceAcceptance, DigitalWriteOfAFractionReportsTheStateWritten)
{
    // Catches 0.7 written as 0 but reported as EffectorOn.
    hwEff hw;
    simEff sim;
    for (eff* e : {static_cast<eff*>(&hw), static_cast<eff*>(&sim)}) {
        e->setSettlingTime(0);
        ASSERT_EQ(e->valSet(0.7), 1);
        EXPECT_EQ(drain(e->events()), (Ev{kOff}));
        ASSERT_EQ(e->valSet(2.0), 1);
        EXPECT_EQ(drain(e->events()), (Ev{kOn}));
    }
    EXPECT_EQ(motion::hooks::controller(0).outputPort(0) & 1u, 1u);
}

TEST_F(IoDeviceAcceptance, SettlingAndBlockedRefusalTexts)
{
    // Catches a write accepted while the output settles or is blocked, a wrong text, or
    // a refusal that changes the value.
    struct Row {
        const char* name;
        bool hardware;
        bool blocked;
        int32_t code;
        const char* operation;
        const char* description;
    };
    const Row rows[] = {
        {"simulated busy", false, false, 1002, "simEff::valSet()", "simEff is busy"},
        {"simulated blocked", false, true, 1009, "simEff::valSet()", "simEff is blocked"},
        {"hardware busy", true, false, 1002, "hwEff::valSet()", "hwEff is busy"},
        {"hardware blocked", true, true, 1009, "hwEff::valSet()", "hwEff is blocked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<eff> e;
        if (row.hardware)
            e = std::make_unique<hwEff>();
        else
            e = std::make_unique<simEff>();
        e->setSettlingTime(row.blocked ? 0 : 600000);
        ASSERT_EQ(e->valSet(1.0), 1);
        if (row.blocked)
            ASSERT_EQ(e->Blocking(), 1);
        else
            ASSERT_EQ(e->isBusy(), 1);
        EXPECT_EQ(e->valSet(1.0), 1) << "the unchanged value is no write";
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(e->valSet(0.0, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->operation(), row.operation);
        EXPECT_EQ(error->description(), row.description);
        EXPECT_EQ(e->valGet(), 1.0);

        error.reset();
        EXPECT_EQ(e->startRepetitiveSwitch(7, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), row.code);
        EXPECT_EQ(error->description(), row.blocked ? "Eff is blocked" : "Eff is busy");
        EXPECT_EQ(e->switchDelay(), 7) << "the delay is stored even when refused";
    }
}

TEST_F(IoDeviceAcceptance, RepetitiveSwitchEndsInItsStartState)
{
    // Catches a switch stopped after an odd number of toggles, leaving the output flipped.
    for (bool startOn : {false, true}) {
        SCOPED_TRACE(startOn ? "starts on" : "starts off");
        hwEff hw;
        simEff sim;
        for (eff* e : {static_cast<eff*>(&hw), static_cast<eff*>(&sim)}) {
            e->setSettlingTime(0);
            ASSERT_EQ(e->valSet(startOn ? 1.0 : 0.0), 1);
            drain(e->events());
            ASSERT_EQ(e->startRepetitiveSwitch(20), 1);
            EXPECT_EQ(e->isBusy(), 1);
            EXPECT_EQ(takeEvents(e->events(), 3).size(), 3u);
            e->stopRepetitiveSwitch();
            ASSERT_EQ(e->wt(-1), 1);
            const Ev events = drain(e->events());
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), startOn ? kOn : kOff);
            EXPECT_EQ(e->valGet(), startOn ? 1.0 : 0.0);
        }
        EXPECT_EQ(motion::hooks::controller(0).outputPort(0) & 1u, startOn ? 1u : 0u);
    }
}

TEST_F(IoDeviceAcceptance, ReactionRuleFiresAfterItsDelayWithProbabilityOne)
{
    // Catches a rule that fires at once, never, or out of order.
    simEff valve;
    simSen vacuum;
    valve.setSettlingTime(0);
    simReaction source;
    ASSERT_EQ(source.addRule(&valve, &vacuum, 1, 1, 0, 1.0, 600000, 1.0), 1);  // ten minutes
    ASSERT_EQ(source.addRule(&valve, &vacuum, 0, 1, 0, 1.0, 400, 1.0), 1);

    ASSERT_EQ(valve.valSet(1.0), 1);
    ASSERT_TRUE(waitUntil([&] { return vacuum.isSleeping() == 1; })) << "the firing waits out its delay";
    EXPECT_EQ(vacuum.isOn(), 0) << "set only after the delay";
    EXPECT_EQ(source.firingsRunning(), 1);
    ASSERT_EQ(vacuum.wakeUp(), 1);  // the delay ends now
    ASSERT_EQ(vacuum.onEvent().wait(60000), 1);
    EXPECT_EQ(vacuum.isOn(), 1);

    ASSERT_EQ(valve.valSet(0.0), 1);
    ASSERT_EQ(vacuum.offEvent().wait(60000), 1);
    ASSERT_TRUE(waitUntil([&] { return source.firingsRunning() == 0; }));
    EXPECT_EQ(drain(vacuum.events()), (Ev{kOn, kChanged, kOff, kChanged}));
}

TEST_F(IoDeviceAcceptance, ReactionRuleWithProbabilityZeroNeverFires)
{
    // Catches a probability compared the wrong way round or against another scale.
    simEff valve;
    simSen vacuum;
    valve.setSettlingTime(0);
    simReaction source;
    ASSERT_EQ(source.addRule(&valve, &vacuum, 1, 1, 0, 1.0, 0, 0.0), 1);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(valve.valSet(1.0), 1);
        ASSERT_EQ(valve.valSet(0.0), 1);
    }
    EXPECT_EQ(source.firingsRunning(), 0);
    EXPECT_TRUE(drain(vacuum.events()).empty());
    EXPECT_EQ(vacuum.isOn(), 0);
}

TEST_F(IoDeviceAcceptance, DestroyingASensorWhileThreadsWaitOnItReturnsPromptly)
{
    // Catches a destructor that hangs behind the polling thread, frees the driver under
    // it, or leaves a waiter in wtOn reading freed memory (run under AddressSanitizer).
    win::ScopedTimeScale realTime(1.0);
    auto s = std::make_unique<hwSen>();
    ASSERT_EQ(takeEvents(s->events(), 2).size(), 2u) << "the thread polls for the rise";
    hwSen* sensor = s.get();
    auto waiter = std::async(std::launch::async, [sensor] { return sensor->wtOn(-1); });
    ASSERT_TRUE(waitUntil([&] { return waiter.wait_for(std::chrono::milliseconds(0)) ==
                                       std::future_status::timeout; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    EXPECT_TRUE(endsPromptly([&] { s.reset(); })) << "the destruction ends the polling thread";
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0) << "the sensor never came on";
}

TEST_F(IoDeviceAcceptance, DestroyingAnEffectorDuringALongSwitchPauseReturnsPromptly)
{
    // Catches a destructor that waits out the switch delay or frees the driver under the
    // worker.
    win::ScopedTimeScale realTime(1.0);
    auto e = std::make_unique<hwEff>();
    e->setSettlingTime(0);
    ASSERT_EQ(e->startRepetitiveSwitch(600000), 1);
    ASSERT_EQ(takeEvents(e->events(), 1).size(), 1u);
    EXPECT_TRUE(endsPromptly([&] { e.reset(); })) << "the destruction ends the switch pause";
    EXPECT_EQ(motion::hooks::controller(0).outputPort(0) & 1u, 0u) << "the pair was completed";
}

}  // namespace
}  // namespace engine::test
