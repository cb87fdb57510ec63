// The effector widgets as the operator's mouse drives them on the simulated machine: the
// slide follows a drag wherever it starts and writes what it shows, and the tower-lamp
// button switches its lamp at every click.

#include "device_fixture.h"

#include "widgets/ctl_effector.h"
#include "widgets/ctl_ryg_effector.h"
#include "widgets/cw_button.h"
#include "widgets/cw_slide.h"

#include <QTest>

namespace {

using telvarotest::Preset;
using telvarotest::waitUntil;

class DeviceScreensRepairAcceptance : public telvarotest::DeviceWidgetTest {
protected:
    static bool idle(IEff* e)
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return e->isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    static double value(IEff* e)
    {
        double v = -12345;
        EXPECT_EQ(e->get_Val(&v), S_OK);
        return v;
    }
};

// Catches a drag that takes the grey second pointer (at the minimum, drawn on top): the
// output is written while the value pointer and Value stay behind; and a press that does
// not move the pointer to the place pressed.
TEST_F(DeviceScreensRepairAcceptance, EffectorSlideFollowsADragFromAnyPlaceAndWritesWhatItShows)
{
    start(Preset::Standard);
    const comrt::ComPtr<IEff> pressure = effector(LLD_O_EFF_BOND_FORCE_VAL);
    ASSERT_TRUE(waitUntil([&] { return idle(pressure.get()); }));
    ASSERT_EQ(pressure->put_minVal(0.0), S_OK);
    ASSERT_EQ(pressure->put_maxVal(100.0), S_OK);
    ASSERT_EQ(pressure->put_Val(0.0), S_OK);
    telvaro::ctlEffector widget(QStringLiteral("ctlDispenserPressure"));
    widget.resize(300, 60);
    widget.show();
    widget.Init(pressure, 1);
    telvaro::CwSlide& slide = widget.slider();
    const double low = slide.axisMinimum(), high = slide.axisMaximum();
    ASSERT_LT(low, high);
    ASSERT_EQ(slide.Value(), low) << "the slide opens at the output's value, the minimum";
    const double step = (high - low) / 40;  // a pixel or two of the track
    const struct {
        const char* name;
        double from, to;  // fractions of the range
    } rows[] = {
        {"dragFromTheMinimum", 0.0, 0.6},
        {"dragBackFromTheValue", 0.6, 0.3},
        {"pressAtTheMaximum", 1.0, 1.0},
        {"pressNearTheMinimum", 0.05, 0.05},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(waitUntil([&] { return idle(pressure.get()); }));
        const double to = low + row.to * (high - low);
        telvarotest::dragMouse(&slide, slide.placeOf(low + row.from * (high - low)), slide.placeOf(to));
        EXPECT_NEAR(slide.Value(), to, step) << "the value pointer follows the mouse";
        EXPECT_EQ(widget.Value().toDouble(), slide.Value());
        EXPECT_TRUE(waitUntil([&] { return std::abs(value(pressure.get()) - slide.Value()) < 1e-9; }))
            << "written " << value(pressure.get()) << ", shown " << slide.Value();
    }
}

// Catches the lamp's own on/off event for the change its button made disarming the button,
// so that every second click is lost and the button shows off while the lamp is on.
TEST_F(DeviceScreensRepairAcceptance, FourClicksOnALampButtonSwitchTheLampFourTimes)
{
    start(Preset::Standard);
    const comrt::ComPtr<IEff> red = effector(LLD_O_EFF_ALERT_RED);
    ASSERT_TRUE(waitUntil([&] { return idle(red.get()); }));
    telvaro::ctlRYGEffector lamp(QStringLiteral("ctlRed"));
    lamp.show();
    lamp.Init(red, 0);
    for (int click = 1; click <= 4; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        const bool was = lamp.button().Value();
        ASSERT_EQ(value(red.get()) != 0.0, was);
        const int events = logRows("RYG_Effector", 0);
        QTest::mouseClick(&lamp.button(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return (value(red.get()) != 0.0) == !was; })) << "the lamp switched";
        // The lamp's event for this change reaches the widget before the next click.
        ASSERT_TRUE(waitUntil([&] { return logRows("RYG_Effector", 0) > events; }));
        ASSERT_TRUE(waitUntil([&] { return idle(red.get()); }));
        EXPECT_EQ(lamp.button().Value(), !was) << "the button shows the lamp";
    }
}

}  // namespace
