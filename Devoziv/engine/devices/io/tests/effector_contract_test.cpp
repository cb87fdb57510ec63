// What every effector twin offers: init, settling, copies.

#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/hw_effector.h"
#include "engine/devices/io/sim_effector.h"
#include "io_fixture.h"

namespace engine::test {
namespace {

template <class T>
class EffectorContract : public IoTest {};
using EffectorTwins = ::testing::Types<simEff, hwEff>;
TYPED_TEST_SUITE(EffectorContract, EffectorTwins);

TYPED_TEST(EffectorContract, InitWritesTheDefaultOnceEvenWhenItIsZero)
{
    // Catches an init that skips the default because it equals the initial value.
    TypeParam e;
    e.setSettlingTime(0);
    e.setName("Lamp");
    ASSERT_EQ(e.init(), 1);
    ASSERT_EQ(e.init(), 1);
    EXPECT_EQ(this->drain(e.events()), (std::vector<int32_t>{0}));
    EXPECT_EQ(e.isInit(), 1);
}

TYPED_TEST(EffectorContract, WriteKeepsTheEffectorBusyForTheSettlingTime)
{
    // Catches a write that never settles, or a wtSettled that ignores the settling time.
    // Real time: the settling wait's margin over the settling time is 100 ms, which a
    // shortened time scale would shrink below what a loaded machine can schedule.
    win::ScopedTimeScale realTime(1.0);
    TypeParam e;
    e.setSettlingTime(50);
    ASSERT_EQ(e.valSet(1.0), 1);
    EXPECT_EQ(e.wtSettled(), 1);
    EXPECT_EQ(e.isBusy(), 0);
    EXPECT_EQ(e.valSet(0.0), 1) << "settled: the next write is accepted";
    EXPECT_EQ(e.wt(-1), 1);
}

TYPED_TEST(EffectorContract, CopyKeepsTheName)
{
    // Catches a copy made for an equipment restore that comes back nameless.
    TypeParam source;
    source.setName("Pickup Vacuum");
    TypeParam copy(source);
    EXPECT_EQ(copy.getName().str(), "Pickup Vacuum");
    if constexpr (std::is_same_v<TypeParam, hwEff>) {
        EXPECT_FALSE(copy.hasDriver());
        EXPECT_EQ(readBinding(copy.generalParList()).vendor, "ACSC");
    }
}

TEST(HwEffectorFailures, DriverFailuresHandOutCode2AndKeepTheValue)
{
    // Catches a failed write reported as done, or a failed read that passes for "off".
    motion::hooks::ScopedMachine machine;
    closeACSHandles();
    {
        hwEff e;
        e.setSettlingTime(0);
        motion::hooks::failCall("acsc_SetOutput");
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(e.valSet(1.0, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->description(), "Error while setting hwEff");
        EXPECT_EQ(e.events().count(), 0u);
        motion::hooks::clearFailures();
        ASSERT_EQ(e.valSet(1.0), 1) << "the failed write did not count as the first";
        motion::hooks::failCall("acsc_GetOutput");
        error.reset();
        EXPECT_EQ(e.valGet(&error), 0.0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->operation(), "hwEff::valGet()");
        EXPECT_EQ(error->description(), "Error while getting hwEff");
    }
    closeACSHandles();
}

TEST(HwEffectorAnalog, WritesTheCalibratedRawValueAndReadsItBack)
{
    // Catches the calibration applied the wrong way round on an analog output.
    motion::hooks::ScopedMachine machine;
    closeACSHandles();
    {
        hwEff e;
        e.setSettlingTime(0);
        e.setType(IO_TYPE_ANALOG);
        e.setCalibrationSlope(2.0);
        e.setCalibrationOffset(10.0);
        ASSERT_EQ(e.valSet(110.0), 1);
        int32_t raw = 0;
        ASSERT_NE(acsc_GetAnalogOutput(getACSHandle(0), 0, &raw, ACSC_SYNCHRONOUS), 0);
        EXPECT_EQ(raw, 50);
        EXPECT_EQ(e.rawValSet(50.0), 1) << "the raw value is kept: no second write";
        EXPECT_EQ(motion::hooks::callCount("acsc_SetAnalogOutput"), 1);
        EXPECT_EQ(e.valGet(), 110.0);
        EXPECT_EQ(e.events().count(), 1u);
        int32_t event = -1;
        ASSERT_TRUE(e.events().tryTake(event));
        EXPECT_EQ(event, 2);
    }
    closeACSHandles();
}

}  // namespace
}  // namespace engine::test
