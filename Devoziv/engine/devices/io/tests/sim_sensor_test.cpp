// What only the hardware sensor's binding and the simulated sensor's defaults do.

#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/hw_effector.h"
#include "engine/devices/io/hw_sensor.h"
#include "engine/devices/io/sim_sensor.h"
#include "io_fixture.h"

namespace engine::test {
namespace {

using SensorBinding = IoTest;

TEST_F(SensorBinding, NewHardwareSensorGetsTheBindingWithTheSensorChoices)
{
    // Catches a missing binding parameter or the effector choices on a sensor.
    hwSen s;
    const HwBinding b = readBinding(s.generalParList());
    EXPECT_EQ(b.board, 0);
    EXPECT_EQ(b.port, 0);
    EXPECT_EQ(b.bit, 0);
    EXPECT_EQ(b.vendor, "ACSC");
    HeldParameter vendor = findParameter(s.generalParList(), kBoardVendor);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->m_choices.str(), "ACSC|National Instruments|National Instruments MX|ACSC Safety Input");
    EXPECT_EQ(vendor->m_category.str(), "HW Parameters");
    EXPECT_EQ(s.generalParList().Count(), 4u);

    vendor->m_choices = "ACSC|National Instruments";
    vendor->m_strValue = "National Instruments";
    buildBinding(s.generalParList(), kSensorVendorChoices);
    EXPECT_EQ(vendor->m_choices.str(), kSensorVendorChoices) << "an older list is brought up to date";
    EXPECT_EQ(vendor->m_strValue.str(), "National Instruments") << "the value stays";
    EXPECT_EQ(s.generalParList().Count(), 4u);
}

TEST_F(SensorBinding, AveragedAnalogReadingIsTheMeanOverTheWindow)
{
    // Catches an average that counts its first reading twice or ends at once.
    hwSen s;
    s.setType(IO_TYPE_ANALOG);
    motion::hooks::controller(0).setAnalogInput(0, 4.0);
    EXPECT_DOUBLE_EQ(s.rawValGet(), 4.0);
    s.setAveragingTime(2000);  // 100 ms at this time scale: reading on and on
    motion::hooks::clearCallLog();
    EXPECT_DOUBLE_EQ(s.rawValGet(), 4.0);
    EXPECT_GT(motion::hooks::callCount("acsc_GetAnalogInputNT"), 2) << "read over the window, not once";
}

TEST(SimSensorDefaults, NewDigitalSensorReadsOffWithItsSmallThreshold)
{
    // Catches a new simulated sensor that reads on or keeps the generic threshold.
    simSen s;
    EXPECT_EQ(s.threshold(), 0.001);
    EXPECT_EQ(s.mode(), 1);
    EXPECT_EQ(s.isOn(), 0);
    EXPECT_EQ(s.offEvent().wait(0), 1);
    EXPECT_EQ(s.onEvent().wait(0), 0);
    EXPECT_EQ(s.isBusy(), 0);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(SensorBinding, EffectorBindingGetsItsChoicesAndTheMissingNumbers)
{
    // Catches the sensor choices on an effector, or a list of other parameters left
    // without a binding whose vendor could never be refreshed.
    hwEff e;
    HeldParameter vendor = findParameter(e.generalParList(), kBoardVendor);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->m_choices.str(), "ACSC|ACSC Ext|National Instruments|National Instruments MX");

    ParList other;
    auto* p = new Parameter;
    p->m_name = "Switch Count";
    other.m_params.Append(p);
    buildBinding(other, kEffectorVendorChoices);
    EXPECT_EQ(other.Count(), 5u);
    EXPECT_EQ(readBinding(other).vendor, "ACSC");
}

}  // namespace
}  // namespace engine::test
