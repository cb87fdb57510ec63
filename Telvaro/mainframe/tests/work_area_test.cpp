// The work area's views on the main window against the real server: which screen shows,
// which members of a screen are called and when, the current and previous codes, and the
// yellow light of the service screens on a tower bound to hardware.

#include "main_window_fixture.h"

#include "mainframe/scene_viewer_form.h"
#include "shell/work_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using telvarotest::Preset;

constexpr const char* kScreens[] = {"SceneViewer1",   "Production",          "Programming",    "ctlDiagnostics",
                                    "ctlMachine",     "ctlLLDConfigurator1", "ctlConfigParams"};

class ShellServicesAcceptanceViews : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        start(Preset::Tower);
        // Each call of a screen's member, with whether the screen showed at that moment.
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            const std::string screen = place.substr(0, place.find('.'));
            QWidget* widget = m_form->workScreen(screen);
            m_members.push_back(place + (widget && widget->isVisibleTo(m_form.get()) ? " shown" : " hidden"));
        });
    }

    // The screens shown, by name, "" for none.
    std::string shown() const
    {
        std::string names;
        for (const char* name : kScreens)
            if (m_form->workScreen(name)->isVisibleTo(m_form.get())) names += names.empty() ? name : std::string(",") + name;
        return names;
    }

    void turnRed() { ASSERT_EQ(g_BHead->SetLight(LLD_O_EFF_ALERT_RED, VARIANT_TRUE), S_OK); }

    std::vector<std::string> m_members;
};

// Catches a view that leaves the one before it showing, codes remembered wrongly, the
// light switched for a screen that does not ask for it, and a member called after its
// screen already shows.
TEST_F(ShellServicesAcceptanceViews, ShowViewSwitchesScreensAndRemembersTheCodes)
{
    using namespace telvaro;
    ASSERT_EQ(shown(), "") << "the load lays the screens out hidden";
    EXPECT_EQ(g_CurrentView, -1);

    ShowView(kViewMachine);
    EXPECT_EQ(shown(), "ctlMachine");
    EXPECT_TRUE(yellow());
    turnRed();
    ShowView(kViewProgramming);
    EXPECT_EQ(shown(), "Programming");
    EXPECT_EQ(g_CurrentView, 3);
    EXPECT_EQ(g_PreviousView, 5);
    EXPECT_TRUE(red()) << "the programming screen leaves the light alone";

    ShowView(kViewDiagnostics);
    EXPECT_TRUE(yellow());
    turnRed();
    m_members.clear();
    ShowView(kViewHidden);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(g_CurrentView, 4);
    EXPECT_EQ(g_PreviousView, 4);
    EXPECT_TRUE(red());
    ShowPreviousView();
    EXPECT_EQ(shown(), "ctlDiagnostics");
    EXPECT_EQ(m_members, std::vector<std::string>{"ctlDiagnostics.Refresh shown"});
    EXPECT_TRUE(yellow());

    ShowView(kViewRemembered);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(g_CurrentView, 6);

    m_members.clear();
    turnRed();
    ShowView(kViewDeviceParameters);
    EXPECT_EQ(shown(), "ctlConfigParams");
    EXPECT_EQ(m_members, std::vector<std::string>{"ctlConfigParams.Reinit hidden"});
    EXPECT_TRUE(yellow());
    m_members.clear();
    ShowView(kViewLogger);
    EXPECT_EQ(shown(), "ctlLLDConfigurator1");
    EXPECT_EQ(m_members, std::vector<std::string>{"ctlLLDConfigurator1.SetLoggerVisible(True) hidden"});

    m_members.clear();
    ShowView(kViewRunParams);
    ShowView(kViewRun);
    EXPECT_EQ(shown(), "Production");
    EXPECT_EQ(m_members, (std::vector<std::string>{"Production.View(2) shown", "Production.Unview shown",
                                                   "Production.View(0) shown"}));

    // Everything hidden but the configuration screens, which HideAllViews leaves alone.
    ShowView(kViewDeviceParameters);
    HideAllViews();
    EXPECT_EQ(shown(), "ctlConfigParams");
    EXPECT_EQ(g_CurrentView, -1);
    EXPECT_EQ(g_PreviousView, -1);
    EXPECT_TRUE(script().asked().empty());
}

// Catches a model load that never runs, fails, or is armed again once the scene is there.
TEST_F(ShellServicesAcceptanceViews, TheLoadLoadsTheModelOnceAndTheViewShowsIt)
{
    using namespace telvaro;
    ASSERT_TRUE(telvarotest::waitUntil([&] { return m_form->sceneViewer()->sceneLoaded(); }))
        << "the load's one-shot timer loads the model";
    EXPECT_FALSE(m_form->frame().tmrLoad3D.enabled());
    EXPECT_TRUE(reached("g_Movement.Update") ||
                std::find(m_members.begin(), m_members.end(), "g_Movement.Update hidden") != m_members.end())
        << "the moving parts are put where the axes are";
    Load3DView();
    EXPECT_FALSE(m_form->frame().tmrLoad3D.enabled()) << "a loaded scene arms no load";
    ShowView(kView3D);
    EXPECT_EQ(shown(), "SceneViewer1");
    for (const char* part : {"BHEAD01", "CAMERAANDY01", "CAMERA01", "VIFS16", "VIFS17"})
        EXPECT_NE(m_form->sceneViewer()->model().box(part), nullptr) << part;
    EXPECT_TRUE(script().asked().empty());
}


// Catches a widening request of the programming screen that leaves the work area as it
// was.
TEST_F(ShellServicesAcceptanceViews, AWideningRequestOfTheProgrammingScreenSetsTheWorkAreasWidth)
{
    using namespace telvaro;
    ShowView(kViewProgramming);
    const double narrow = m_form->workAreaWidth();
    const double wide = narrow + 3000.0;

    m_form->frame().ResizeProgramming(wide);
    EXPECT_NEAR(m_form->workAreaWidth(), wide, 30.0) << "within a pixel";

    m_form->frame().ResizeProgramming(narrow);
    EXPECT_NEAR(m_form->workAreaWidth(), narrow, 30.0);
}

}  // namespace
