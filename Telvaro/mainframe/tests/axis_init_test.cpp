// The movement class' initialisation sequences on the simulated machine after a login:
// the safe order (focus, then Z, then the rest), the pre-moves of a simulated head, the
// dispenser catch, the theta home move and the motor-stop step.

#include "jog_fixture.h"

#include "com/devoziv_lib_sinks.h"
#include "comrt/variant.h"
#include "comrt_qt/event_subscription.h"

#include <gtest/gtest.h>

namespace {

using telvarotest::Preset;
using telvarotest::waitUntil;
using telvaro::g_Movement;

class DeviceWidgetAcceptanceInit : public telvarotest::JogAndInitAcceptance {
protected:
    static bool isInit(IAxis* axis)
    {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ(axis->isInit(&value), S_OK);
        return value != VARIANT_FALSE;
    }
    static comrt::ComPtr<IEff> effector(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
        return eff;
    }
    static double value(IEff* eff)
    {
        double v = -1.0;
        EXPECT_EQ(eff->get_Val(&v), S_OK);
        return v;
    }
    static comrt::ComPtr<IDispenser> dispenser()
    {
        comrt::ComPtr<IDispenser> d;
        EXPECT_EQ(g_BHead->get_Dispenser(d.put()), S_OK);
        return d;
    }
};

// Counts an effector's on events.
class OnCounter final : public _IEffEventsSink {
public:
    HRESULT EffectorOn() override { return ++ons, S_OK; }
    int ons = 0;
};

TEST_F(DeviceWidgetAcceptanceInit, ZWaitsForTheFocusAndTheOthersForFocusAndZ)
{
    // Catches Z initialised (or moved) before the focus, and a head axis initialised while
    // focus and Z stand anywhere.
    login(Preset::StandardNoULC, false, false);
    comrt::ComPtr<IAxis> focus = slotAxis(AX_FOCUS), z = slotAxis(AX_Z), x = slotAxis(AX_X);
    ASSERT_FALSE(isInit(focus.get()));
    ASSERT_FALSE(isInit(z.get()));
    const double zBefore = get(z.get(), &IAxis::get_curPos);
    EXPECT_FALSE(g_Movement().InitAxis(AX_Z, true));
    EXPECT_FALSE(isInit(z.get()));
    EXPECT_EQ(get(z.get(), &IAxis::get_curPos), zBefore);
    EXPECT_FALSE(moving(z.get()));
    EXPECT_FALSE(g_Movement().InitAxis(AX_X, true)) << "focus and Z are not initialised";
    EXPECT_FALSE(isInit(x.get()));

    // Focus alone moves neither Z nor a dispenser.
    EXPECT_TRUE(g_Movement().InitAxis(AX_FOCUS, true));
    EXPECT_TRUE(isInit(focus.get()));
    EXPECT_FALSE(isInit(z.get()));
    EXPECT_TRUE(g_Movement().InitAxis(AX_Z, true));
    EXPECT_TRUE(isInit(z.get()));
    EXPECT_NEAR(get(focus.get(), &IAxis::get_curPos), 3.0, 1e-9) << "the focus went to its zero before Z";
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceInit, SimulatedHeadPreMovesToThreeAndThetaGoesHomeOnlyWhenWaited)
{
    // Catches a simulated head not sent to 3.0 before the theta, and a theta home move made
    // without waiting for the initialisation.
    login(Preset::Dispensing, false, false);
    ASSERT_TRUE(dispenser()) << "the dispensing head has a dispenser";
    comrt::ComPtr<IAxis> focus = slotAxis(AX_FOCUS), z = slotAxis(AX_Z), theta = slotAxis(AX_THETA);
    ASSERT_TRUE(g_Movement().InitAxis(AX_FOCUS, true));
    ASSERT_TRUE(g_Movement().InitAxis(AX_Z, true));
    place(z.get(), 20.0);

    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    comrt::Bstr name;
    ASSERT_EQ(tool->get_ToolName(name.put()), S_OK);
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    ASSERT_EQ(station->put_SlotHomePosition(name.get(), 45.0), S_OK);

    EXPECT_TRUE(g_Movement().InitAxis(AX_THETA, false));
    EXPECT_TRUE(isInit(theta.get()));
    EXPECT_NEAR(get(focus.get(), &IAxis::get_curPos), 3.0, 1e-9);
    EXPECT_NEAR(get(z.get(), &IAxis::get_curPos), 3.0, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return !moving(theta.get()); }));
    EXPECT_NE(get(theta.get(), &IAxis::get_curPos), 45.0) << "no home move without waiting";

    EXPECT_TRUE(g_Movement().InitAxis(AX_THETA, true));
    EXPECT_NEAR(get(theta.get(), &IAxis::get_curPos), 45.0, 1e-9);
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceInit, MotorStopIsSwitchedOnOnlyWhenIdleAndOff)
{
    // Catches a busy motor-stop effector written to, or one already on switched again.
    login(Preset::StandardNoULC, false, false);
    comrt::ComPtr<IEff> motorStop = effector(LLD_O_EFF_MOTOR_STOP);
    ASSERT_TRUE(motorStop);
    comrt::ComPtr<OnCounter> counter = comrt::make<OnCounter>();
    comrtqt::EventSubscription events(motorStop.get(), _IEffEvents::iid, static_cast<_IEffEvents*>(counter.get()));
    ASSERT_TRUE(events.connected());

    // Off and busy: left off.
    const auto idle = [&] {
        VARIANT_BOOL b = VARIANT_TRUE;
        return motorStop->isBusy(&b) == S_OK && b == VARIANT_FALSE;
    };
    ASSERT_TRUE(waitUntil(idle));
    ASSERT_EQ(motorStop->put_settlingTime(2000), S_OK);
    ASSERT_EQ(motorStop->put_Val(0.0), S_OK);
    ASSERT_EQ(value(motorStop.get()), 0.0);
    VARIANT_BOOL busy = VARIANT_FALSE;
    ASSERT_EQ(motorStop->isBusy(&busy), S_OK);
    ASSERT_NE(busy, VARIANT_FALSE);
    EXPECT_TRUE(g_Movement().InitAxis(AX_FOCUS, false));
    EXPECT_EQ(value(motorStop.get()), 0.0);

    // Off and idle: switched on; then on: left alone.
    ASSERT_EQ(motorStop->put_settlingTime(0), S_OK);
    ASSERT_TRUE(waitUntil(idle));
    counter->ons = 0;
    EXPECT_TRUE(g_Movement().InitAxis(AX_FOCUS, false));
    EXPECT_EQ(value(motorStop.get()), 1.0);
    ASSERT_TRUE(waitUntil([&] { return counter->ons == 1; }));
    EXPECT_TRUE(g_Movement().InitAxis(AX_FOCUS, false));
    telvarotest::runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(counter->ons, 1) << "an effector already on was switched again";
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
