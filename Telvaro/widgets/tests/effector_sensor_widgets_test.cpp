// The effector and sensor widgets on the simulated machine's devices (and the main air
// sensor on its hardware twin): sense, busy effectors, the dispenser-number and ultrasonic
// switches, percent views, the tower lamp's arming, the LED and the low-air interlock.

#include "device_fixture.h"

#include "widgets/ctl_digital_sensor.h"
#include "widgets/ctl_effector.h"
#include "widgets/ctl_on_off.h"
#include "widgets/ctl_ryg_effector.h"
#include "widgets/ctl_sensor.h"
#include "widgets/cw_button.h"
#include "widgets/cw_slide.h"
#include "widgets/device_support.h"

#include "comrt/dispatch.h"
#include "comrt/object.h"
#include "comrt/variant.h"

#include <QLabel>
#include <QTest>

namespace {

using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

class DeviceWidgetAcceptanceEffector : public telvarotest::DeviceWidgetTest {
protected:
    void SetUp() override
    {
        DeviceWidgetTest::SetUp();
        start(Preset::StandardNoULC);
    }
    static double value(IEff* e)
    {
        double v = -1;
        EXPECT_EQ(e->get_Val(&v), S_OK);
        return v;
    }
    static bool busy(IEff* e)
    {
        VARIANT_BOOL b = VARIANT_TRUE;
        EXPECT_EQ(e->isBusy(&b), S_OK);
        return b != VARIANT_FALSE;
    }
    static void write(IEff* e, double v)
    {
        ASSERT_TRUE(waitUntil([&] { return !busy(e); }));
        ASSERT_EQ(e->put_Val(v), S_OK);
        ASSERT_TRUE(waitUntil([&] { return !busy(e) && value(e) == v; }));
    }
    static void click(telvaro::CwButton& b) { QTest::mouseClick(&b, Qt::LeftButton); }
    static int dispenserNumber()
    {
        comrt::ComPtr<IDispenser> d;
        EXPECT_EQ(g_BHead->get_Dispenser(d.put()), S_OK);
        int n = -1;
        EXPECT_EQ(d->get_DispenserNumber(&n), S_OK);
        return n;
    }
};

TEST_F(DeviceWidgetAcceptanceEffector, NegativeSwitchShowsPressedAtZeroAndWritesZeroWhenPressed)
{
    // Catches a switch that ignores its sense when showing or writing.
    comrt::ComPtr<IEff> vacuum = effector(LLD_O_EFF_PUS_VACUUM);
    ASSERT_TRUE(vacuum);
    write(vacuum.get(), 0.0);
    telvaro::ctlOnOff sw("ctlVacuum");
    sw.Init(vacuum, false, "On", "Off");
    EXPECT_TRUE(sw.GetBtnOn());
    write(vacuum.get(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !sw.GetBtnOn(); })) << "the effector's event moves the switch";
    click(sw.button());
    EXPECT_TRUE(sw.GetBtnOn());
    ASSERT_TRUE(waitUntil([&] { return value(vacuum.get()) == 0.0; }));
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceEffector, ClickOnABusyEffectorWritesNothing)
{
    // Catches a write to a busy effector, or the operator's choice taken back at once.
    comrt::ComPtr<IEff> vacuum = effector(LLD_O_EFF_PUS_VACUUM);
    write(vacuum.get(), 1.0);
    telvaro::ctlOnOff sw("ctlVacuum");
    sw.Init(vacuum, true, "On", "Off");
    ASSERT_TRUE(sw.GetBtnOn());
    ASSERT_EQ(vacuum->put_settlingTime(2000), S_OK);
    ASSERT_EQ(vacuum->put_Val(0.0), S_OK);
    ASSERT_TRUE(busy(vacuum.get()));
    ASSERT_TRUE(waitUntil([&] { return !sw.GetBtnOn(); }));
    click(sw.button());
    EXPECT_TRUE(sw.GetBtnOn()) << "the button keeps the operator's value";
    EXPECT_EQ(value(vacuum.get()), 0.0);
    ASSERT_EQ(vacuum->put_settlingTime(0), S_OK);
    ASSERT_TRUE(waitUntil([&] { return !busy(vacuum.get()); }));
    EXPECT_EQ(value(vacuum.get()), 0.0);
}

TEST_F(DeviceWidgetAcceptanceEffector, DispenserNumberSwitchWritesTheNumberFirstOnlyByItsExactName)
{
    // Catches the dispenser number not written, written in the wrong order of on and off, or
    // written for a name in another letter case.
    comrt::ComPtr<IEff> eff = effector(LLD_O_EFF_DISPENSER_PRESSURE_ACTIVATE);
    ASSERT_TRUE(eff);
    write(eff.get(), 0.0);
    telvaro::ctlOnOff sw("ctlDispNum");
    sw.Init(eff, true, "2", "1", "btnDispNum");
    click(sw.button());
    EXPECT_EQ(dispenserNumber(), 2);
    ASSERT_TRUE(waitUntil([&] { return value(eff.get()) == 1.0 && !busy(eff.get()); }));
    click(sw.button());
    EXPECT_EQ(dispenserNumber(), 1);
    ASSERT_TRUE(waitUntil([&] { return value(eff.get()) == 0.0 && !busy(eff.get()); }));

    telvaro::ctlOnOff other("ctlOther");
    other.Init(eff, true, "2", "1", "BtnDispNum");
    click(other.button());
    ASSERT_TRUE(waitUntil([&] { return value(eff.get()) == 1.0; }));
    EXPECT_EQ(dispenserNumber(), 1) << "another letter case wrote the number";
}

// An effector whose writes the device refuses; everything else reaches the server's own.
class RefusingEff final : public comrt::Object<comrt::DualImpl<IEff>> {
public:
    explicit RefusingEff(comrt::ComPtr<IEff> real) : m_real(std::move(real)) {}
    HRESULT on(VARIANT_BOOL* retVal) override { return m_real->on(retVal); }
    HRESULT off(VARIANT_BOOL* retVal) override { return m_real->off(retVal); }
    HRESULT get_Val(double* pVal) override { return m_real->get_Val(pVal); }
    HRESULT put_Val(double) override { return E_FAIL; }
    HRESULT _setPointer(int32_t* pointer) override { return m_real->_setPointer(pointer); }
    HRESULT _fireEvent(int32_t eventID) override { return m_real->_fireEvent(eventID); }
    HRESULT get_GeneralParList(IParams** pVal) override { return m_real->get_GeneralParList(pVal); }
    HRESULT get_settlingTime(int32_t* pVal) override { return m_real->get_settlingTime(pVal); }
    HRESULT put_settlingTime(int32_t v) override { return m_real->put_settlingTime(v); }
    HRESULT get_Type(IOType* pVal) override { return m_real->get_Type(pVal); }
    HRESULT put_Type(IOType v) override { return m_real->put_Type(v); }
    HRESULT isBusy(VARIANT_BOOL* pVal) override { return m_real->isBusy(pVal); }
    HRESULT Wt(int32_t timeout) override { return m_real->Wt(timeout); }
    HRESULT get_minVal(double* pVal) override { return m_real->get_minVal(pVal); }
    HRESULT put_minVal(double v) override { return m_real->put_minVal(v); }
    HRESULT get_maxVal(double* pVal) override { return m_real->get_maxVal(pVal); }
    HRESULT put_maxVal(double v) override { return m_real->put_maxVal(v); }
    HRESULT get_calibrationOffset(double* pVal) override { return m_real->get_calibrationOffset(pVal); }
    HRESULT put_calibrationOffset(double v) override { return m_real->put_calibrationOffset(v); }
    HRESULT get_calibrationSlope(double* pVal) override { return m_real->get_calibrationSlope(pVal); }
    HRESULT put_calibrationSlope(double v) override { return m_real->put_calibrationSlope(v); }
    HRESULT get_defaultValue(double* pVal) override { return m_real->get_defaultValue(pVal); }
    HRESULT put_defaultValue(double v) override { return m_real->put_defaultValue(v); }
    HRESULT get_ScriptName(BSTR* pVal) override { return m_real->get_ScriptName(pVal); }
    HRESULT put_ScriptName(BSTR v) override { return m_real->put_ScriptName(v); }
    HRESULT put_rawVal(double v) override { return m_real->put_rawVal(v); }
    HRESULT StartRepetitiveSwitch(int32_t lDelay) override { return m_real->StartRepetitiveSwitch(lDelay); }
    HRESULT StopRepetitiveSwitch() override { return m_real->StopRepetitiveSwitch(); }

private:
    comrt::ComPtr<IEff> m_real;
};

TEST_F(DeviceWidgetAcceptanceEffector, ARefusedWriteRestoresTheThetaInterlockAndShowsTheError)
{
    // Catches a switch whose refused write leaves the theta interlock switched off (0) and
    // the button at the operator's choice instead of the effector's state.
    comrt::ComPtr<IEff> ims = effector(LLD_O_EFF_THETA_IMS_DISABLE);
    ASSERT_TRUE(ims) << "the preset has the theta interlock";
    write(ims.get(), 1.0);
    comrt::ComPtr<IEff> vacuum = effector(LLD_O_EFF_PUS_VACUUM);
    write(vacuum.get(), 0.0);
    auto refusing = comrt::make<RefusingEff>(vacuum);
    telvaro::ctlOnOff sw("ctlVacuum");
    sw.Init(comrt::ComPtr<IEff>(refusing.get()), true, "On", "Off");
    sw.SetIMSDisable();
    ASSERT_FALSE(sw.GetBtnOn());
    script().expectMessage("IEff::Val", telvaro::MsgAnswer::Ok);
    click(sw.button());
    EXPECT_TRUE(script().finished()) << "the error was not shown";
    ASSERT_TRUE(waitUntil([&] { return !busy(ims.get()); }));
    EXPECT_EQ(value(ims.get()), 1.0) << "the interlock stayed off";
    EXPECT_FALSE(sw.GetBtnOn()) << "the button shows the effector's state";
    EXPECT_EQ(value(vacuum.get()), 0.0);
}

TEST_F(DeviceWidgetAcceptanceEffector, PercentViewOfAnEmptyRangeShowsZero)
{
    // Catches a division by an empty range.
    comrt::ComPtr<IEff> eff = effector(LLD_O_EFF_BOND_FORCE_VAL);
    ASSERT_TRUE(eff);
    ASSERT_EQ(eff->put_minVal(5.0), S_OK);
    ASSERT_EQ(eff->put_maxVal(5.0), S_OK);
    telvaro::ctlEffector slide("ctlPressure");
    slide.resize(200, 50);
    slide.Init(eff, 0, true);
    EXPECT_EQ(slide.slider().Value(), 0.0);
    EXPECT_EQ(slide.slider().markText(), "0");
    EXPECT_EQ(slide.maxLabel().text(), "100");
    slide.Init(eff, 1, true);
    EXPECT_EQ(slide.percentLabel().text(), "0 %");
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceEffector, LampAlreadyShowingOnStaysArmedForTheNextChange)
{
    // Catches a lamp that writes back the effector's own event, or one that an event showing
    // nothing new disarms, so that the operator's next click is lost.
    comrt::ComPtr<IEff> yellow = effector(LLD_O_EFF_ALERT_YELLOW);
    ASSERT_TRUE(yellow);
    write(yellow.get(), 1.0);
    telvaro::ctlRYGEffector lamp("ctlYellow");
    lamp.Init(yellow, 1, false);
    ASSERT_TRUE(lamp.button().Value());
    ASSERT_TRUE(lamp.armed());
    EXPECT_EQ(lamp.button().onColour(), QColor(255, 255, 0));
    // The effector reports on again while the lamp shows on (the event as the server's pump
    // delivers it): nothing changes, the lamp stays armed.
    constexpr int32_t kEffectorOn = 1;
    const int events = logRows("RYG_EffectorOn", 0);
    ASSERT_EQ(yellow->_fireEvent(kEffectorOn), S_OK);
    ASSERT_TRUE(waitUntil([&] { return logRows("RYG_EffectorOn", 0) > events; }));
    EXPECT_TRUE(lamp.armed());
    EXPECT_EQ(value(yellow.get()), 1.0) << "the event was not written back";
    // The next click is written.
    click(lamp.button());
    ASSERT_TRUE(waitUntil([&] { return value(yellow.get()) == 0.0 && !lamp.button().Value(); }));
    click(lamp.button());
    ASSERT_TRUE(waitUntil([&] { return value(yellow.get()) == 1.0 && lamp.button().Value(); }));
}

TEST_F(DeviceWidgetAcceptanceEffector, UltrasonicSwitchChoosesTheThetaAxisAndItsScale)
{
    // Catches the ultrasonic T axis not made current, or the head T axis left with the
    // ultrasonic scale when the switch goes off.
    comrt::ComPtr<IParams> params;
    ASSERT_EQ(g_Bonder->get_GeneralParList(params.put()), S_OK);
    auto set = [&](const char* name, const char* value) {
        comrt::ComPtr<IParameter> p;
        const comrt::Bstr key(name);
        ASSERT_EQ(params->Find(key.get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        const comrt::Bstr v(value);
        ASSERT_EQ(p->put_Val(v.get()), S_OK);
        comrt::Bstr back;
        ASSERT_EQ(p->get_Val(back.put()), S_OK);
        ASSERT_EQ(back.utf8(), value) << name;
    };
    set("Ultrasonic", "Closed Loop Theta");
    set("US Theta SF", "0.5");
    set("Regular Theta SF", "0.25");
    comrt::ComPtr<IAxis> headT = axis(LLD_O_AXIS_HEAD_T), usT = axis(LLD_O_AXIS_ULTRASONIC_T);
    ASSERT_TRUE(headT);
    ASSERT_TRUE(usT);
    ASSERT_EQ(usT->put_travel(123.0), S_OK);  // tells the two axes apart
    auto currentTravel = [] {
        comrt::ComPtr<IAxis> current;
        EXPECT_EQ(g_BHead->get_CurrentTAxis(current.put()), S_OK);
        double travel = 0;
        EXPECT_EQ(current->get_travel(&travel), S_OK);
        return travel;
    };
    auto sf = [](IAxis* a) {
        double v = 0;
        EXPECT_EQ(a->get_SF(&v), S_OK);
        return v;
    };
    comrt::ComPtr<IEff> eff = effector(LLD_O_EFF_PUS_VACUUM);
    write(eff.get(), 0.0);
    telvaro::ctlOnOff sw("ctlUltrasonic");
    sw.Init(eff, true, "On", "Off");
    sw.CheckUltrasonic();
    click(sw.button());
    ASSERT_EQ(value(eff.get()), 1.0);
    EXPECT_EQ(sf(usT.get()), 0.5);
    EXPECT_EQ(currentTravel(), 123.0);
    ASSERT_TRUE(waitUntil([&] { return !busy(eff.get()); }));
    click(sw.button());
    ASSERT_EQ(value(eff.get()), 0.0);
    EXPECT_EQ(sf(headT.get()), 0.25);
    EXPECT_NE(currentTravel(), 123.0);
    EXPECT_TRUE(script().asked().empty());
}

class DeviceWidgetAcceptanceSensor : public DeviceWidgetAcceptanceEffector {};

TEST_F(DeviceWidgetAcceptanceSensor, LedFollowsTheSenseTheEnabledStateAndTheHostLink)
{
    // Catches an LED that ignores its sense, lights while disabled, or in LED mode follows
    // the sensor bound before.
    // An analog sensor is on above its threshold.
    comrt::ComPtr<ISen> sen = sensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
    ASSERT_TRUE(sen);
    double v = 0;
    ASSERT_EQ(sen->get_Val(&v), S_OK);
    ASSERT_EQ(sen->put_threshold(v - 1.0), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(sen->isOn(&on), S_OK);
    ASSERT_NE(on, VARIANT_FALSE);
    telvaro::ctlDigitalSensor led("ctlInterLock");
    led.Init(sen, true);
    EXPECT_EQ(led.picture(), "on");
    led.Init(sen, false);
    EXPECT_EQ(led.picture(), "off");
    led.Init(nullptr, true);
    EXPECT_EQ(led.picture(), "disabled");
    led.Init(sen, true);
    led.Enabled(false);
    EXPECT_EQ(led.picture(), "disabled");
    EXPECT_FALSE(led.Enabled());
    led.Enabled(true);
    EXPECT_EQ(led.picture(), "on");

    led.InitLed();
    g_SCConnected = false;
    led.RefreshValue();
    EXPECT_EQ(led.picture(), "off") << "the sensor is on, the link is not";
    g_SCConnected = true;
    led.RefreshValue();
    EXPECT_EQ(led.picture(), "on");
    g_SCConnected = false;
}

TEST_F(DeviceWidgetAcceptanceSensor, TheRefreshTimerRunsOnlyWhileTheGaugeIsShown)
{
    // Catches a timer that keeps asking the server for a hidden gauge, or that does not run
    // again once the gauge is shown again.
    comrt::ComPtr<ISen> air = sensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
    ASSERT_TRUE(air);
    telvaro::ctlSensor gauge("ctlPressure");
    gauge.resize(200, 50);
    gauge.Init(air, 1);
    telvaro::ShownTimer& timer = gauge.refreshTimer();
    timer.setInterval(5);
    EXPECT_FALSE(timer.isActive()) << "never shown";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        gauge.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
        EXPECT_TRUE(QTest::qWaitFor([&] { return timer.isActive(); }, 60000)) << "shown: it runs";
        gauge.hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }, 60000)) << "hidden: it stops";
    }
}

TEST_F(DeviceWidgetAcceptanceSensor, LowMainAirTripsTheInterlockOnlyOnHardwareAndBelowTheThreshold)
{
    // Catches an interlock that trips at the threshold, on a simulated sensor, or leaves the
    // motors running and the head marked initialised.
    comrt::ComPtr<ISen> air = sensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
    ASSERT_TRUE(air);
    comrt::Bstr name;
    ASSERT_EQ(air->get_Name(name.put()), S_OK);
    ASSERT_EQ(name.utf8(), "Main Air Pressure Sensor");
    comrt::ComPtr<IAxis> x = axis(LLD_O_AXIS_HEAD_X), y = axis(LLD_O_AXIS_HEAD_Y);
    initialise(x.get());
    initialise(y.get());
    comrt::ComPtr<IEff> motorStop = effector(LLD_O_EFF_MOTOR_STOP);
    write(motorStop.get(), 1.0);
    auto isInit = [](IAxis* a) {
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ(a->isInit(&v), S_OK);
        return v != VARIANT_FALSE;
    };

    // Simulated: a low value only shows.
    double pressure = 0;
    ASSERT_EQ(air->get_Val(&pressure), S_OK);
    ASSERT_EQ(air->put_threshold(pressure + 10.0), S_OK);
    telvaro::ctlSensor gauge("ctlPressure");
    gauge.resize(200, 50);
    gauge.Init(air, 1);
    gauge.RefreshValue();
    EXPECT_EQ(gauge.gauge().Value(), pressure);
    EXPECT_TRUE(isInit(x.get()));
    EXPECT_EQ(value(motorStop.get()), 1.0);
    EXPECT_EQ(logRows("Motor stopped. Low Main Air pressure", 5), 0);
    EXPECT_EQ(gauge.refreshTimer().interval(), 30000);

    // On hardware: the reading is the calibration offset over an idle input.
    ASSERT_EQ(m_config->put_ObjectType(LLD_O_SEN_MAIN_AIR_PRESSURE, LLD_OT_HARDWARE), S_OK);
    comrt::ComPtr<ISen> hwAir = sensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
    ASSERT_EQ(hwAir->put_calibrationOffset(50.0), S_OK);
    double reading = 0;
    ASSERT_EQ(hwAir->get_Val(&reading), S_OK);
    ASSERT_EQ(hwAir->put_threshold(reading), S_OK);
    gauge.Init(hwAir, 1);
    gauge.RefreshValue();
    EXPECT_TRUE(isInit(x.get())) << "equal to the threshold is not low";
    EXPECT_EQ(logRows("Motor stopped. Low Main Air pressure", 5), 0);

    ASSERT_EQ(hwAir->put_threshold(reading + 0.5), S_OK);
    gauge.RefreshValue();
    EXPECT_FALSE(isInit(x.get()));
    EXPECT_FALSE(isInit(y.get()));
    ASSERT_TRUE(waitUntil([&] { return value(motorStop.get()) == 0.0; }));
    EXPECT_EQ(logRows("Motor stopped. Low Main Air pressure", 5), 1);

    // A gauge in percent view never trips it.
    initialise(x.get());
    gauge.Init(hwAir, 0);
    gauge.RefreshValue();
    EXPECT_TRUE(isInit(x.get()));
}

}  // namespace
