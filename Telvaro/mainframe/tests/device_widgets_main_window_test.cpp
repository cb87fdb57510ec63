// The device widgets on the main window after the login: the jog panel's axis widgets follow
// their axes, the pressure gauge shows the main air pressure, the cover-protection override
// follows its effector's binding, and the panel is drawn.

#include "jog_fixture.h"

#include "widgets/ctl_axis.h"
#include "widgets/ctl_circular_axis.h"
#include "widgets/ctl_on_off.h"
#include "widgets/ctl_sensor.h"
#include "widgets/cw_button.h"
#include "widgets/cw_knob.h"
#include "widgets/cw_slide.h"
#include "widgets/device_support.h"
#include "shell/forms.h"

#include <QLabel>

#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

using telvarotest::Preset;
using telvarotest::waitUntil;

class DeviceWidgetAcceptanceMainWindow : public telvarotest::JogAndInitAcceptance {
protected:
    QString text(const char* widget) { return m_form->linearAxisWidget(widget)->text().text(); }
    static double effectorValue(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IEff> eff;
        EXPECT_EQ(config->getEffector(id, eff.put()), S_OK);
        double v = -1;
        EXPECT_EQ(eff->get_Val(&v), S_OK);
        return v;
    }
};

TEST_F(DeviceWidgetAcceptanceMainWindow, AxisWidgetsFollowTheirAxesAndTheGaugeTheMainAir)
{
    // Catches axis widgets left unbound or not fed by the movement class, a pressure gauge
    // never bound, and an override switch operable over a simulated effector.
    loginInitialised();
    struct Row {
        const char* widget;
        int32_t slot;
        double target;
    } rows[] = {{"ctlZ", AX_Z, 4.0}, {"ctlFocus", AX_FOCUS, 2.5}};
    for (const Row& r : rows) {
        place(slotAxis(r.slot).get(), r.target);
        EXPECT_TRUE(waitUntil([&] { return text(r.widget) == telvaro::positionText(r.target); }))
            << r.widget << " shows " << text(r.widget).toStdString();
    }
    place(slotAxis(AX_THETA).get(), 12.0);
    EXPECT_TRUE(waitUntil([&] { return m_form->thetaWidget()->text().text() == "12.0000"; }));
    EXPECT_EQ(m_form->thetaWidget()->knob().pointerValue(1), 12.0);

    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<ISen> air;
    ASSERT_EQ(config->getSensor(LLD_O_SEN_MAIN_AIR_PRESSURE, air.put()), S_OK);
    double pressure = -1;
    ASSERT_EQ(air->get_Val(&pressure), S_OK);
    EXPECT_EQ(m_form->pressureGauge()->gauge().Value(), pressure);
    EXPECT_EQ(m_form->pressureGauge()->gauge().toolTip(), "Main Pressure");

    EXPECT_FALSE(telvaro::controlEnabled(m_form->coverOverride())) << "the effector is simulated";
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceMainWindow, OverrideOnHardwareSwitchesItsEffector)
{
    // Catches an override switch that stays disabled on a hardware effector or writes
    // nothing when clicked.
    usePreset(Preset::StandardNoULC);
    telvarotest::changeDevices([](LLDObjFactory& factory) {
        std::string error;
        ASSERT_EQ(factory.setObjectType(LLD_O_EFF_COVER_PROTECTION_OVERWRITE, LLD_OT_HARDWARE, &error), 1) << error;
        ASSERT_EQ(factory.save(LLD_O_EFF_COVER_PROTECTION_OVERWRITE, &error), 1) << error;
    });
    logIn(false, false);
    telvaro::ctlOnOff* override = m_form->coverOverride();
    ASSERT_TRUE(telvaro::controlEnabled(override));
    const bool before = override->GetBtnOn();
    ASSERT_EQ(effectorValue(LLD_O_EFF_COVER_PROTECTION_OVERWRITE), before ? 1.0 : 0.0);
    QTest::mouseClick(&override->button(), Qt::LeftButton);
    EXPECT_NE(override->GetBtnOn(), before);
    EXPECT_TRUE(waitUntil([&] { return effectorValue(LLD_O_EFF_COVER_PROTECTION_OVERWRITE) == (before ? 0.0 : 1.0); }));
    EXPECT_TRUE(script().asked().empty());
}

TEST_F(DeviceWidgetAcceptanceMainWindow, SystemInitMenuInitialisesThroughTheSafeOrder)
{
    // Catches a "System init" entry that initialises its axis without bringing focus and Z
    // to their zero positions first, or that leaves the theta widget unbound.
    loginInitialised();
    place(slotAxis(AX_FOCUS).get(), 6.0);
    place(slotAxis(AX_Z).get(), 7.0);
    QAction* theta = menuItem("mnuHeadTAxis");
    ASSERT_NE(theta, nullptr);
    ASSERT_TRUE(telvaro::controlEnabled(theta));
    theta->trigger();
    EXPECT_NEAR(get(slotAxis(AX_FOCUS).get(), &IAxis::get_curPos), 3.0, 1e-9);
    EXPECT_NEAR(get(slotAxis(AX_Z).get(), &IAxis::get_curPos), 3.0, 1e-9);
    EXPECT_EQ(m_form->thetaWidget()->axis().get(), slotAxis(AX_THETA).get());
    EXPECT_TRUE(script().asked().empty());
}

class DeviceWidgetAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// The distinct colours inside a widget's place on the screen image.
int colours(const QImage& image, QWidget* widget)
{
    return telvarotest::regionColours(image, telvarotest::globalRect(widget));
}

TEST_F(DeviceWidgetAcceptanceScreenshot, JogPanelWidgetsAreDrawnAndFit)
{
    // Catches device widgets that are not drawn, captions cut off, and widgets of the panel
    // laid over each other.
    usePreset(Preset::StandardNoULC);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInWith(form, true, false));
    ASSERT_TRUE(waitUntil(
        [&] {
            telvaro::LogPane& log = form.logPane();
            for (int i = 0; i < log.rowCount(); ++i)
                if (log.text(i).find("The Init was successful") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(60)));
    telvarotest::runFor(std::chrono::milliseconds(800));
    const QString png = telvarotest::saveScreenshot("device-widgets-jog-panel");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    for (const char* name : {"ctlZ", "ctlThetaAxis", "ctlFocus", "btnCoverProtectionOverwrite", "ctlPressure",
                             "ctlInterLock", "ctlClientConnection"}) {
        auto* widget = qobject_cast<QWidget*>(form.controlObject(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isVisible()) << name;
        EXPECT_GT(colours(image, widget), 2) << name << " is drawn";
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << name << ": " << label->text().toStdString();
        }
    }
    std::vector<QWidget*> placed;
    for (const char* name : {"ctlZ", "ctlThetaAxis", "ctlFocus", "btnCoverProtectionOverwrite", "fraPressure",
                             "ctlInterLock", "ctlClientConnection"})
        placed.push_back(qobject_cast<QWidget*>(form.controlObject(name)));
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b)
            EXPECT_FALSE(QRect(placed[a]->mapToGlobal(QPoint(0, 0)), placed[a]->size())
                             .intersects(QRect(placed[b]->mapToGlobal(QPoint(0, 0)), placed[b]->size())))
                << placed[a]->objectName().toStdString() << " and " << placed[b]->objectName().toStdString();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
