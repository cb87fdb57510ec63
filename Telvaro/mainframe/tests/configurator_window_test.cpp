// The device configurator in the main window: the "HW/SW Devices" and "Logger" entries,
// a hardware choice saved there and the server started again, and both screens as the
// operator sees them under an X server of the test's own.

#include "main_window_fixture.h"

#include "config/level_slide.h"
#include "config/lld_configurator.h"
#include "config/lld_configurator_form.h"
#include "motion/movement.h"
#include "shell/forms.h"
#include "shell/work_area.h"

#include "comrt/variant.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <set>

namespace {

using telvaro::ctlLLDConfigurator;
using telvaro::MsgAnswer;
using telvarotest::Preset;

ctlLLDConfigurator* configurator(telvaro::MainFrameForm& form)
{
    return dynamic_cast<ctlLLDConfigurator*>(form.workScreen(telvaro::kConfigurator));
}

class ParameterGridAcceptanceConfiguratorWindow : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    // Closes the program's window and drops every server reference: the server ends.
    void closeProgram()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        telvaro::releaseMovement();
        telvaro::releaseServerObjects();
    }
};

// Catches a menu entry that shows the wrong screen or tabs, an Init run on every use, a
// screen left where the work area's empty panel stood, and a hardware choice that does not
// outlive the server: after a restart the head X axis runs on its hardware twin, bound to an
// axis of the motion controller.
TEST_F(ParameterGridAcceptanceConfiguratorWindow, DevicesAndLoggerEntriesAndARestart)
{
    start(Preset::Standard);
    ctlLLDConfigurator* control = configurator(*m_form);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isVisible());
    EXPECT_FALSE(control->Initialized());

    menuItem("mnuDevices")->trigger();
    EXPECT_EQ(g_CurrentView, telvaro::kViewDevices);
    EXPECT_TRUE(control->isVisible());
    EXPECT_TRUE(control->Initialized());
    EXPECT_NEAR(control->x(), telvaro::twipsToPixelsX(10), 1);
    EXPECT_NEAR(control->y(), telvaro::twipsToPixelsY(200), 1);
    auto* tabs = control->findChild<QTabBar*>("SSTab1");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->isTabVisible(3));
    EXPECT_EQ(control->devices().state(telvaro::DeviceKind::Axes).rows.size(), 13u);

    menuItem("mnuLogger")->trigger();
    EXPECT_EQ(g_CurrentView, telvaro::kViewLogger);
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_FALSE(tabs->isTabVisible(0));
    EXPECT_EQ(count("ctlLLDConfigurator1.Init(LLDConfig)"), 1);

    menuItem("mnuDevices")->trigger();
    EXPECT_EQ(tabs->currentIndex(), 0);
    control->findChild<QRadioButton*>("optBtnAx4")->click();  // head X: Hardware
    script().expectMessage(telvaro::kRestartNoteText, MsgAnswer::Ok);
    control->findChild<QPushButton*>("cmdSaveAx")->click();
    EXPECT_TRUE(script().finished());

    closeProgram();
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    const auto onController = [&](enLLDObj id) {
        enLLDObjType type = LLD_OT_SIMULATED;
        EXPECT_EQ(config->get_ObjectType(id, &type), S_OK);
        comrt::ComPtr<IAxis> axis;
        EXPECT_EQ(config->getAxis(id, axis.put()), S_OK);
        comrt::ComPtr<IParams> params;
        if (axis) {
            EXPECT_EQ(axis->get_GeneralParList(params.put()), S_OK);
        }
        comrt::ComPtr<IParameter> number;
        const comrt::Bstr key("Axis Number");
        const bool bound = params && SUCCEEDED(params->Find(key.get(), number.put())) && number;
        return type == LLD_OT_HARDWARE && bound;
    };
    EXPECT_TRUE(onController(LLD_O_AXIS_HEAD_X));
    EXPECT_FALSE(onController(LLD_O_AXIS_HEAD_Y));
}


// Every shown, named control of a page inside the page, its caption fitting, and no two
// of them overlapping (a choice group's own buttons stand inside it).
void expectTidy(QWidget* page)
{
    std::vector<QWidget*> shown;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        const std::string name = child->objectName().toStdString();
        EXPECT_TRUE(page->rect().contains(child->geometry())) << name << " inside its page";
        if (auto* label = qobject_cast<QLabel*>(child)) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name << " fits";
        }
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << name << " fits";
        }
        shown.push_back(child);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " overlaps " << shown[j]->objectName().toStdString();
}

class ParameterGridAcceptanceConfiguratorScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches rows or sliders not drawn, captions cut, controls overlapping or leaving their
// page on the device screen and the logger screen.
TEST_F(ParameterGridAcceptanceConfiguratorScreenshot, DeviceAndLoggerScreens)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ctlLLDConfigurator* control = configurator(form);
    ASSERT_NE(control, nullptr);

    form.findChild<QAction*>("mnuDevices")->trigger();
    telvarotest::runFor(std::chrono::milliseconds(500));
    QString png = telvarotest::saveScreenshot("device-configurator");
    ASSERT_FALSE(png.isEmpty());
    QImage image;
    ASSERT_TRUE(image.load(png));
    expectTidy(control->findChild<QWidget*>("frameDev0"));
    for (int k = 0; k < telvaro::kShownRows; ++k) {
        auto* name = control->findChild<QLabel*>(QStringLiteral("lblAxisName%1").arg(k));
        auto* group = control->findChild<QWidget*>(QStringLiteral("frameAxisType%1").arg(k));
        ASSERT_TRUE(name && group);
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(name), 1), 1) << k << ": the device's name is drawn";
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(group), 1), 2) << k << ": the row's buttons are drawn";
    }
    EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(control->findChild<QWidget*>("ctlAxesScroll")), 1), 1);
    control->findChild<QTabBar*>("SSTab1")->setCurrentIndex(2);
    telvarotest::runFor(std::chrono::milliseconds(200));
    expectTidy(control->findChild<QWidget*>("frameDev2"));

    form.findChild<QAction*>("mnuLogger")->trigger();
    telvarotest::runFor(std::chrono::milliseconds(500));
    png = telvarotest::saveScreenshot("logger-settings");
    ASSERT_FALSE(png.isEmpty());
    ASSERT_TRUE(image.load(png));
    expectTidy(control->findChild<QWidget*>("frameDev3"));
    for (int i = 0; i < telvaro::kLogSegments; ++i) {
        auto* slide = control->findChild<telvaro::LevelSlide*>(QStringLiteral("logLevel%1").arg(i));
        ASSERT_NE(slide, nullptr);
        EXPECT_GT(telvarotest::regionColours(image, telvarotest::globalRect(slide), 1), 3) << i << ": the slider and its captions are drawn";
    }
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
