// What every sensor twin offers: init, waits, copies, on and off.

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_sensor.h"
#include "io_fixture.h"

namespace engine::test {
namespace {

// Runs one set of checks over the simulated and the hardware sensor, so that code using either
// meets the same behaviour. Each typed test is instantiated once per twin and reaches the input
// through drive(), the one place where the twins are fed differently. A separate table test then
// checks the time-outs of wtOn on the hardware sensor, keeping in step with its thread through the
// queued events.
template <class T>
class SensorContract : public IoTest {
protected:
    // Drives the input of the twin: the simulated value or the controller's input 0.0.
    static void drive(T& s, bool on)
    {
        // Chosen at compile time: the branch for the other twin is discarded in each
        // instantiation.
        if constexpr (std::is_same_v<T, simSen>)
            s.simValSet(on ? 1.0 : 0.0);
        else
            motion::hooks::controller(0).setInput(0, 0, on);
    }
};
using SensorTwins = ::testing::Types<simSen, hwSen>;
TYPED_TEST_SUITE(SensorContract, SensorTwins);

TYPED_TEST(SensorContract, InitBringsTheEventsInLineWithTheInput)
{
    // Catches init that leaves both events set on a digital sensor, or trusts stale state.
    LogCapture log;
    TypeParam s;
    s.setName("Vacuum Sensor");
    // On comes first, so the second round has to clear an on event that the first one left set.
    for (bool on : {true, false}) {
        this->drive(s, on);
        ASSERT_EQ(s.init(), 1);
        EXPECT_EQ(s.onEvent().wait(0), on ? 1 : 0);
        EXPECT_EQ(s.offEvent().wait(0), on ? 0 : 1);
    }
    // An analog sensor has no on or off state to wait for, so init sets both events and neither
    // wait can block.
    s.setType(IO_TYPE_ANALOG);
    ASSERT_EQ(s.init(), 1);
    EXPECT_EQ(s.onEvent().wait(0), 1);
    EXPECT_EQ(s.offEvent().wait(0), 1);
    EXPECT_EQ(s.isInit(), 0) << "the base's initialised flag is not set";
    bool traced = false;
    for (const auto& l : log.lines())
        traced = traced || (l.text == "sensor::init - Vacuum Sensor" && l.level == 0);
    EXPECT_TRUE(traced);
}

TYPED_TEST(SensorContract, CopyKeepsTheNameAndTheCalibration)
{
    // Catches a copy made for an equipment restore that comes back nameless.
    TypeParam source;
    source.setName("Wafer Vacuum Sensor");
    source.setCalibrationSlope(2.5);
    source.m_maxVal = 9.0;
    if constexpr (std::is_same_v<TypeParam, hwSen>) {
        HeldParameter board = findParameter(source.generalParList(), kBoardNumber);
        ASSERT_TRUE(board);
        // 3 differs from the default board 0, so a copy that merely built a new binding would fail
        // below.
        board->m_value = 3;
    }
    TypeParam copy(source);
    EXPECT_EQ(copy.getName().str(), "Wafer Vacuum Sensor");
    if constexpr (std::is_same_v<TypeParam, hwSen>) {
        EXPECT_FALSE(copy.hasDriver());
        EXPECT_FALSE(copy.hasThread());
        EXPECT_EQ(readBinding(copy.generalParList()).board, 3);
        EXPECT_EQ(readBinding(copy.generalParList()).vendor, "ACSC");
        EXPECT_EQ(copy.calibrationSlope(), 1.0) << "only the parameters are copied";
    } else {
        EXPECT_EQ(copy.calibrationSlope(), 2.5);
        EXPECT_EQ(copy.maxVal(), 9.0);
        // Not taken from the source: a newly made simSen starts with 0.001, and this source was
        // given no other threshold.
        EXPECT_EQ(copy.threshold(), 1.0);
    }
}

TEST(SensorBaseWait, TimeOutTable)
{
    // Catches a refused time-out that waits, or a wait that reports an error on time-out.
    struct Row {
        const char* name;
        int32_t timeOut;
        bool on;
        int result;
        int32_t code;
    };
    const Row rows[] = {
        {"on: no limit", -1, true, 1, 0},
        {"on: one test", 0, true, 1, 0},
        {"-2 refused", -2, true, 0, 1001},
        {"off: one test times out", 0, false, 0, 0},
        {"off: short time-out", 5, false, 0, 0},
        {"-100 refused", -100, false, 0, 1001},
    };
    // Declared before the sensor and so destroyed after it: the sensor's thread needs the
    // simulated controller to the end.
    motion::hooks::ScopedMachine machine;
    win::ScopedTimeScale scale(0.05);
    closeACSHandles();
    hwSen s;
    ASSERT_EQ(IoTest::takeEvents(s.events(), 2).size(), 2u) << "off at the start";
    bool on = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        motion::hooks::controller(0).setInput(0, 0, row.on);
        // Events come only when the input changes, here in the first and fourth rows. Waiting in
        // the second row would use up the five seconds and fail.
        if (row.on != on) {
            ASSERT_EQ(IoTest::takeEvents(s.events(), 2).size(), 2u) << "the thread saw the change";
        }
        on = row.on;
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(s.wtOn(row.timeOut, &error), row.result);
        // A time-out and a refusal both return 0; only the error tells them apart, and no error
        // counts as code 0.
        EXPECT_EQ(error ? error->code() : 0, row.code);
        if (row.code) {
            EXPECT_EQ(error->operation(), "sensor::wtOn()");
            EXPECT_EQ(error->description(), "invalid time-out value");
        }
    }
    closeACSHandles();
}

}  // namespace
}  // namespace engine::test
