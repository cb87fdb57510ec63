// The linear and rotary axis widgets on the simulated head's axes and the wafer table: the
// display mapping in the display unit, drags, arrows and typed moves, and what they must not
// command (a release without a drag, a moving or blocked axis, a frozen widget).

#include "device_fixture.h"

#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "widgets/cw_knob.h"
#include "widgets/cw_slide.h"
#include "widgets/device_support.h"

#include "mainframe/main_frame.h"
#include "motion/axis_info.h"
#include "shell/globals.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using telvarotest::dragMouse;
using telvarotest::Preset;
using telvarotest::sendMouse;
using telvarotest::waitUntil;

class DeviceWidgetAcceptanceAxis : public telvarotest::DeviceWidgetTest {
protected:
    void SetUp() override
    {
        DeviceWidgetTest::SetUp();
        start(Preset::StandardNoULC);
        m_z = axis(LLD_O_AXIS_HEAD_Z);
        ASSERT_TRUE(m_z);
        initialise(m_z.get());
    }
    void TearDown() override
    {
        g_ZWidgetOnElevator = false;
        m_z = nullptr;
        DeviceWidgetTest::TearDown();
    }
    // The slot the movement class would hand over: the axis at rest where it stands.
    static telvaro::CAxisInfo slotOf(IAxis* a, bool inMotion = false)
    {
        telvaro::CAxisInfo slot;
        slot.setCoord(pos(a));
        slot.IsInMotion = inMotion;
        return slot;
    }
    static void pressEnter(QLineEdit& edit, const QString& text)
    {
        edit.setText(text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }

    comrt::ComPtr<IAxis> m_z;
};

TEST_F(DeviceWidgetAcceptanceAxis, VerticalZInInchesMirrorsThePositionAndMovesWhereDragged)
{
    // Catches a scale in system units, a vertical slide that is not mirrored, and a release
    // that commands the slide's value in place of the position it shows.
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    ASSERT_EQ(m_z->put_travel(50.8), S_OK);
    place(m_z.get(), 12.7);
    telvaro::ctlAxis z("ctlZ");
    z.resize(80, 240);
    z.setOrientation(1);
    z.Init(m_z, "Z");
    z.show();
    telvaro::CwSlide& slide = z.activeSlider();
    EXPECT_EQ(z.caption(), "Z");
    EXPECT_DOUBLE_EQ(slide.axisMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(slide.axisMaximum(), 2.0);
    EXPECT_DOUBLE_EQ(slide.Value(), 1.5);
    EXPECT_EQ(z.text().text(), "0.5000");

    dragMouse(&slide, slide.placeOf(1.5), slide.placeOf(0.5));
    EXPECT_NEAR(slide.pointerValue(2), 0.5, 0.02);
    // The drag lands on a pixel; put pointer 2 exactly where the operator meant it.
    slide.setPointerValue(2, 0.5);
    EXPECT_EQ(z.text().text(), "1.5000");
    sendMouse(&slide, QEvent::MouseButtonPress, slide.placeOf(0.5), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&slide, QEvent::MouseMove, slide.placeOf(0.5) + QPointF(0, 1), Qt::NoButton, Qt::LeftButton);
    slide.setPointerValue(2, 0.5);
    sendMouse(&slide, QEvent::MouseButtonRelease, slide.placeOf(0.5), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return !moving(m_z.get()) && std::abs(pos(m_z.get()) - 38.1) < 1e-6; }))
        << "the axis stands at " << pos(m_z.get());
    EXPECT_EQ(slide.pointerValue(1), 0.5) << "pointer 1 takes the released value";
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceAxis, ElevatorModeShowsThePositionDirectly)
{
    // Catches the elevator's slide mirrored like the head's Z.
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    place(m_z.get(), 10.0);
    g_ZWidgetOnElevator = true;
    telvaro::ctlAxis z("ctlZ");
    z.resize(80, 240);
    z.setOrientation(1);
    z.Init(m_z, "Z Elevator");
    EXPECT_DOUBLE_EQ(z.activeSlider().Value(), 10.0);
    EXPECT_EQ(z.text().text(), "10.0000");
    z.AxisInfoUpdate(slotOf(m_z.get()));
    EXPECT_DOUBLE_EQ(z.activeSlider().pointerValue(2), 10.0);
}

TEST_F(DeviceWidgetAcceptanceAxis, ReleasesAndTypedMovesThatMustCommandNothing)
{
    // Catches a release after Init without a drag commanding 0 or the full travel, a
    // release sent to a moving or blocked axis, and a typed text that is not a number or
    // lies outside the travel left in the box or sent to the axis.
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    place(m_z.get(), 5.0);
    telvaro::ctlAxis z("ctlZ");
    z.resize(80, 240);
    z.setOrientation(1);
    z.Init(m_z, "Z");
    z.show();
    telvaro::CwSlide& slide = z.activeSlider();

    // A press and release without a drag, right after Init.
    dragMouse(&slide, slide.placeOf(slide.Value()), slide.placeOf(slide.Value()));
    telvarotest::runFor(std::chrono::milliseconds(150));
    EXPECT_FALSE(moving(m_z.get()));
    EXPECT_EQ(pos(m_z.get()), 5.0);

    // Typed texts: not a number, outside the travel.
    double travel = 0.0;
    ASSERT_EQ(m_z->get_travel(&travel), S_OK);
    struct Row {
        const char* name;
        QString text;
        int invalidLines;
    } rows[] = {{"NotANumber", "abc", 1}, {"TrailingLetters", "3.5mm", 1}, {"BeyondTheTravel", QString::number(travel + 5), 0}};
    for (const Row& r : rows) {
        const int before = logRows("Invalid Axis Value", 0);
        pressEnter(z.text(), r.text);
        EXPECT_EQ(z.text().text(), "5.0000") << r.name;
        EXPECT_EQ(logRows("Invalid Axis Value", 0) - before, r.invalidLines) << r.name;
        telvarotest::runFor(std::chrono::milliseconds(50));
        EXPECT_EQ(pos(m_z.get()), 5.0) << r.name;
    }

    // A drag released while the axis moves sends nothing; the typed move goes.
    pressEnter(z.text(), "30");
    EXPECT_EQ(z.text().text(), "30") << "an accepted typed move keeps its text";
    ASSERT_TRUE(moving(m_z.get()) || pos(m_z.get()) == 30.0);
    if (moving(m_z.get())) {
        dragMouse(&slide, slide.placeOf(slide.pointerValue(2)), slide.placeOf(slide.axisMaximum() - 1.0));
        ASSERT_TRUE(waitUntil([&] { return !moving(m_z.get()); }));
        EXPECT_EQ(pos(m_z.get()), 30.0) << "a release while moving commanded a move";
    }

    // Blocked: nothing either.
    ASSERT_EQ(pos(m_z.get()), 30.0);
    comrt::ComPtr<IAxis> focus = axis(LLD_O_AXIS_HEAD_FOCUS);
    telvaro::CAxisInfo slot = slotOf(m_z.get());
    z.AxisInfoUpdate(slot);
    ASSERT_EQ(m_z->disableAxis(), S_OK);
    VARIANT_BOOL blocked = VARIANT_FALSE;
    ASSERT_EQ(m_z->isBlocked(&blocked), S_OK);
    if (blocked != VARIANT_FALSE) {
        dragMouse(&slide, slide.placeOf(slide.pointerValue(2)), slide.placeOf(slide.axisMaximum() - 2.0));
        telvarotest::runFor(std::chrono::milliseconds(150));
        EXPECT_EQ(pos(m_z.get()), 30.0) << "a release on a blocked axis commanded a move";
    }
    ASSERT_EQ(m_z->enableAxis(), S_OK);
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceAxis, WithoutAReadyAxisTheWidgetIsInert)
{
    // Catches keys taken and releases sent before the axis is initialised.
    comrt::ComPtr<IAxis> focus = axis(LLD_O_AXIS_HEAD_FOCUS);
    VARIANT_BOOL init = VARIANT_TRUE;
    ASSERT_EQ(focus->isInit(&init), S_OK);
    ASSERT_EQ(init, VARIANT_FALSE);
    telvaro::ctlAxis f("ctlFocus");
    f.resize(160, 60);
    f.setOrientation(0);
    f.Init(focus, "Focus", true);
    f.show();
    EXPECT_EQ(f.caption(), "Focus");
    const QString before = f.text().text();
    QTest::keyClicks(&f.text(), "12");
    QTest::keyClick(&f.text(), Qt::Key_Return);
    EXPECT_EQ(f.text().text(), before) << "keys were taken";
    telvaro::CwSlide& slide = f.activeSlider();
    dragMouse(&slide, slide.placeOf(0), slide.placeOf(slide.axisMaximum()));
    EXPECT_FALSE(moving(focus.get()));
}

TEST_F(DeviceWidgetAcceptanceAxis, PersistedPropertiesWithoutOrientationGiveAVerticalWidget)
{
    // Catches a widget that reads a missing orientation as horizontal.
    telvaro::ctlAxis a("ctlZ");
    a.setOrientation(0);
    a.ReadProperties({{"BorderStyle", 0}});
    EXPECT_EQ(a.Orientation(), 1);
    EXPECT_EQ(a.BorderStyle(), 0);
    const QVariantMap written = a.WriteProperties();
    EXPECT_EQ(written.value("Orientation").toInt(), 1);
    EXPECT_THROW(a.setOrientation(2), std::invalid_argument);
}

class DeviceWidgetAcceptanceRotary : public DeviceWidgetAcceptanceAxis {
protected:
    void SetUp() override
    {
        DeviceWidgetAcceptanceAxis::SetUp();
        m_t = axis(LLD_O_AXIS_HEAD_T);
        ASSERT_TRUE(m_t);
        initialise(m_t.get());
        ASSERT_EQ(m_t->put_travel(360.0), S_OK);
    }
    void TearDown() override
    {
        m_t = nullptr;
        DeviceWidgetAcceptanceAxis::TearDown();
    }
    static void click(QLabel& arrow)
    {
        sendMouse(&arrow, QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton);
        sendMouse(&arrow, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton);
    }
    comrt::ComPtr<IAxis> m_t;
};

TEST_F(DeviceWidgetAcceptanceRotary, ArrowsWrapAtTheEndsOfTheTravel)
{
    // Catches arrows that stop at the ends or wrap one step early or late.
    telvaro::ctlCircularAxis t("ctlThetaAxis");
    t.resize(160, 160);
    t.Init(m_t, "Theta", false, false);
    struct Row {
        const char* name;
        double from;
        bool up;
        double expected;
    } rows[] = {{"DownFromBelowAStepWrapsToTheTravel", 0.05, false, 360.0},
                {"UpPastTheTravelWrapsToZero", 359.95, true, 0.0},
                {"UpToTheTravelStaysThere", 359.9, true, 360.0},
                {"DownOneStep", 10.0, false, 9.9}};
    for (const Row& r : rows) {
        t.knob().setPointerValue(2, r.from);
        sendMouse(r.up ? &t.upArrow() : &t.downArrow(), QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton,
                  Qt::LeftButton);
        EXPECT_NEAR(t.knob().pointerValue(2), r.expected, 1e-9) << r.name;
        EXPECT_EQ(t.text().text(), telvaro::positionText(r.expected)) << r.name;
        sendMouse(r.up ? &t.upArrow() : &t.downArrow(), QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton,
                  Qt::NoButton);
        ASSERT_TRUE(waitUntil([&] { return !moving(m_t.get()); }));
        // The full turn and zero are one place of the theta axis.
        EXPECT_NEAR(std::fmod(pos(m_t.get()), 360.0), std::fmod(r.expected, 360.0), 1e-9) << r.name;
        t.AxisInfoUpdate(slotOf(m_t.get()));
    }
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceRotary, FrozenWidgetCommandsNoThetaMove)
{
    // Catches arrows that keep working while the main window has frozen the widget.
    place(m_t.get(), 20.0);
    telvaro::ctlCircularAxis t("ctlThetaAxis");
    t.resize(160, 160);
    t.Init(m_t, "Theta", false, false);
    t.AxisInfoUpdate(slotOf(m_t.get()));
    t.show();
    telvaro::FreezeControl(&t, true);
    EXPECT_FALSE(t.Enabled());
    EXPECT_FALSE(t.upArrow().isEnabled());
    click(t.upArrow());
    click(t.downArrow());
    telvarotest::runFor(std::chrono::milliseconds(150));
    EXPECT_FALSE(moving(m_t.get()));
    EXPECT_EQ(pos(m_t.get()), 20.0);
    EXPECT_EQ(t.knob().pointerValue(2), 20.0);

    telvaro::FreezeControl(&t, false);
    EXPECT_TRUE(t.Enabled());
    click(t.upArrow());
    ASSERT_TRUE(waitUntil([&] { return !moving(m_t.get()) && std::abs(pos(m_t.get()) - 20.1) < 1e-9; }));
}

TEST_F(DeviceWidgetAcceptanceRotary, WaferModeReadsAndMovesThroughTheWaferDevice)
{
    // Catches a wafer theta shown from the slot or moved through the axis itself.
    comrt::ComPtr<IAxis> waferT = axis(LLD_O_AXIS_WAFER_T);
    ASSERT_TRUE(waferT);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(g_WaferDevice->init(&ok), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL m = VARIANT_TRUE, init = VARIANT_FALSE;
        return g_WaferDevice->get_isMoving(&m) == S_OK && m == VARIANT_FALSE && waferT->isInit(&init) == S_OK &&
               init != VARIANT_FALSE;
    }, std::chrono::seconds(60)));
    ASSERT_EQ(g_WaferDevice->absMoveT(3.0, &ok), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        // At 3 and at rest: the table refuses a move while its last one still brakes.
        double tpos = 0;
        VARIANT_BOOL m = VARIANT_TRUE;
        return g_WaferDevice->get_curPosT(&tpos) == S_OK && std::abs(tpos - 3.0) < 1e-9 &&
               g_WaferDevice->get_isMoving(&m) == S_OK && m == VARIANT_FALSE;
    }));
    telvaro::ctlCircularAxis t("ctlThetaAxis");
    t.resize(160, 160);
    t.Init(waferT, "Theta", false, true);
    t.Caption("Wafer Theta");
    EXPECT_EQ(t.caption(), "Wafer Theta");
    telvaro::CAxisInfo other;
    other.setCoord(99.0);
    t.AxisInfoUpdate(other);
    EXPECT_EQ(t.text().text(), "3.0000");
    EXPECT_EQ(t.knob().pointerValue(1), 3.0);

    pressEnter(t.text(), "5");
    ASSERT_TRUE(waitUntil([&] {
        double tpos = 0;
        return g_WaferDevice->get_curPosT(&tpos) == S_OK && std::abs(tpos - 5.0) < 1e-9;
    }));
    EXPECT_EQ(t.text().text(), "5");
}

}  // namespace
