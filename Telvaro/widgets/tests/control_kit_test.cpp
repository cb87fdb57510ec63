// The control kit under the operator's mouse and the program's calls, offscreen: what each
// control reports, and when it keeps quiet; the shared on/off and percent conversions.

#include "widgets/cw_button.h"
#include "widgets/cw_knob.h"
#include "widgets/cw_slide.h"
#include "widgets/digital_controls.h"

#include "test_kit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using telvaro::CwButton;
using telvaro::CwButtonState;
using telvaro::CwKnob;
using telvaro::CwSlide;

class DeviceWidgetAcceptanceKit : public telvarotest::TelvaroTest {};

// Sends one mouse event with the buttons held after it.
void mouse(QWidget* w, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at from, drags to to, releases there.
void drag(QWidget* w, const QPointF& from, const QPointF& to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(DeviceWidgetAcceptanceKit, PointerTwoReportsOperatorDragsAndProgramChangesAlike)
{
    // Catches a slide that reports only one source of change, or names the wrong pointer.
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        CwSlide slide(orientation);
        slide.resize(orientation == Qt::Horizontal ? QSize(216, 40) : QSize(44, 216));
        slide.setAxisRange(0.0, 2.0);
        slide.setPointerValue(1, 0.0);
        slide.setPointerValue(2, 1.5);
        QSignalSpy changed(&slide, &CwSlide::pointerValueChanged);
        QSignalSpy byOperator(&slide, &CwSlide::operatorValueChanged);
        QSignalSpy ups(&slide, &CwSlide::mouseUp);

        drag(&slide, slide.placeOf(1.5), slide.placeOf(0.5));
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).toInt(), 2);
        EXPECT_NEAR(changed.last().at(1).toDouble(), 0.5, 0.02);
        EXPECT_NEAR(slide.pointerValue(2), 0.5, 0.02);
        EXPECT_EQ(slide.pointerValue(1), 0.0) << "pointer 1 was not held";
        EXPECT_EQ(byOperator.size(), changed.size());
        EXPECT_EQ(ups.size(), 1);

        changed.clear();
        byOperator.clear();
        slide.setPointerValue(2, 1.25);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
        EXPECT_EQ(changed.at(0).at(1).toDouble(), 1.25);
        EXPECT_TRUE(byOperator.isEmpty()) << "a program change counted as the operator's";
    }
}

TEST_F(DeviceWidgetAcceptanceKit, KnobPlacesAndReadsValuesAroundItsDial)
{
    // Catches a knob whose mouse reading is not the inverse of its drawing.
    CwKnob knob;
    knob.resize(160, 150);
    knob.setAxisRange(0.0, 360.0);
    knob.setPointerValue(2, 10.0);
    QSignalSpy changed(&knob, &CwKnob::pointerValueChanged);
    for (double target : {30.0, 90.0, 180.0, 275.0, 350.0}) {
        drag(&knob, knob.placeOf(knob.pointerValue(2)), knob.placeOf(target));
        EXPECT_NEAR(knob.pointerValue(2), target, 1.5) << target;
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).toInt(), 2);
    }
}

TEST_F(DeviceWidgetAcceptanceKit, ButtonReportsRealChangesAndOnlyTheOperatorsClicks)
{
    // Catches a button that reports a value set again, counts program changes as clicks, or
    // lets an indicator be switched.
    CwButton button;
    button.resize(33, 49);
    QSignalSpy changed(&button, &CwButton::valueChanged);
    QSignalSpy clicked(&button, &CwButton::operatorClicked);

    button.setValue(false);
    EXPECT_TRUE(changed.isEmpty()) << "no change, no report";
    button.setValue(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(clicked.isEmpty());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.Value());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_FALSE(clicked.at(0).at(0).toBool());
    EXPECT_EQ(changed.size(), 2);

    button.setMode(CwButtonState::Indicator);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.Value()) << "an indicator took a click";
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(changed.size(), 2);
    button.setValue(true);
    EXPECT_EQ(changed.size(), 3) << "the program still sets an indicator";
}

TEST_F(DeviceWidgetAcceptanceKit, DiscreteSlideSetByNumberReportsItsChoiceWithoutTheOperator)
{
    // Catches 0-based position numbers and a program selection taken for the operator's.
    CwSlide slide;
    slide.resize(200, 40);
    slide.setAxisRange(0.0, 4.0);
    slide.setPositions({"Off", "Low", "Mid", "High"}, {0.0, 1.0, 2.5, 4.0});
    QSignalSpy changed(&slide, &CwSlide::pointerValueChanged);
    QSignalSpy byOperator(&slide, &CwSlide::operatorValueChanged);
    slide.setPosition(3);
    EXPECT_EQ(slide.Value(), 2.5);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(1).toDouble(), 2.5);
    EXPECT_TRUE(byOperator.isEmpty());
    EXPECT_THROW(slide.setPosition(5), std::out_of_range);
    EXPECT_EQ(slide.Value(), 2.5);
    // A drag lands on a named position only.
    drag(&slide, slide.placeOf(2.5), slide.placeOf(3.6));
    EXPECT_EQ(slide.pointerValue(slide.scale().nearestPointer(slide.scale().fraction(4.0))), 4.0);
}

TEST_F(DeviceWidgetAcceptanceKit, GaugeIgnoresTheMouse)
{
    // Catches a read-only gauge that the operator can move.
    CwSlide gauge;
    gauge.resize(200, 40);
    gauge.setAxisRange(0.0, 100.0);
    gauge.setValue(40.0);
    gauge.setReadOnly(true);
    QSignalSpy changed(&gauge, &CwSlide::pointerValueChanged);
    QSignalSpy downs(&gauge, &CwSlide::mouseDown);
    drag(&gauge, gauge.placeOf(40.0), gauge.placeOf(90.0));
    EXPECT_EQ(gauge.Value(), 40.0);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(downs.isEmpty());
}

TEST(DeviceWidgetAcceptanceDigital, OnOffReadingAndWriting)
{
    // Catches a threshold reading in place of exactly 0.0, or a sense applied twice.
    struct Row {
        const char* name;
        double value;
        bool activeHigh;
        bool on;
    } rows[] = {
        {"ZeroActiveHighIsOff", 0.0, true, false},
        {"NegativeActiveHighIsOn", -1.0, true, true},
        {"ZeroActiveLowIsOn", 0.0, false, true},
        {"SmallValueActiveHighIsOn", 0.001, true, true},
        {"OneActiveLowIsOff", 1.0, false, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(telvaro::DigitalValue(r.value, r.activeHigh), r.on) << r.name;
    EXPECT_EQ(telvaro::BoolToValue(true, false), 0.0);
    EXPECT_EQ(telvaro::BoolToValue(false, false), 1.0);
    EXPECT_EQ(telvaro::BoolToValue(true, true), 1.0);
    EXPECT_EQ(telvaro::BoolToValue(false, true), 0.0);
}

TEST(DeviceWidgetAcceptanceDigital, PercentConversionsRoundHalvesToEven)
{
    // Catches clamping above 100, a division by an empty range and rounding halves up.
    struct Row {
        const char* name;
        int32_t value, maximum, minimum, percent;
    } toPercent[] = {
        {"AtMinimum", 10, 110, 10, 0},      {"BelowMinimum", 5, 110, 10, 0},
        {"AboveMaximumNotClamped", 160, 110, 10, 150}, {"EmptyRange", 7, 7, 7, 0},
        {"HalfGoesToEven", 1, 8, 0, 12},    {"OtherHalfGoesToEven", 3, 8, 0, 38},
    };
    for (const Row& r : toPercent)
        EXPECT_EQ(telvaro::ValueToPercent(r.value, r.maximum, r.minimum), r.percent) << r.name;
    EXPECT_EQ(telvaro::PercentToValue(50, 110, 10), 60);
    EXPECT_EQ(telvaro::PercentToValue(25, 2, 0), 0);   // 0.5 to even
    EXPECT_EQ(telvaro::PercentToValue(75, 2, 0), 2);   // 1.5 to even
    EXPECT_EQ(telvaro::ValueToPercent(12.5, 100.0, 0.0), 12) << "device values are rounded first";
}

}  // namespace
