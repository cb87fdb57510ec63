// The main window's start-up against the real server library: what Form_Load binds and
// subscribes, the controls the machine's options decide, and the server's events reaching
// their handler places on the GUI thread.

#include "main_window_fixture.h"

#include "comrt/variant.h"
#include "shell/forms.h"
#include "toolbars.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using telvaro::EventSource;
using telvarotest::Preset;
using telvarotest::TelvaroShellAcceptanceMainWindow;

// Catches a window that skips a subscription, subscribes out of order, or fails on a
// machine whose wafer cassette handler is disabled.
TEST_F(TelvaroShellAcceptanceMainWindow, StandardMachineBindsEveryObjectItIsHandedWithoutError)
{
    start(Preset::Standard);
    ASSERT_TRUE(g_Bonder);
    ASSERT_TRUE(g_AppController);
    EXPECT_TRUE(g_BHead);
    EXPECT_TRUE(g_WaferDevice);
    EXPECT_TRUE(g_WCH) << "every machine has a cassette handler";
    EXPECT_TRUE(m_form->frame().m_WchEv);
    EXPECT_TRUE(m_form->frame().subscribed(EventSource::WCH));
    EXPECT_FALSE(telvaro::cassetteHandlerEnabled()) << "the handler is disabled by default";
    for (EventSource source : {EventSource::AppController, EventSource::Head, EventSource::WaferDevice,
                               EventSource::Assistant, EventSource::CheckList, EventSource::PickUpTool,
                               EventSource::DLC, EventSource::PUVac, EventSource::WHVac, EventSource::Stretcher,
                               EventSource::Elevator, EventSource::PressureActivate,
                               EventSource::CoverProtectionOverwrite, EventSource::SenWPS, EventSource::Logger})
        EXPECT_TRUE(m_form->frame().subscribed(source)) << telvaro::memberName(source);
    EXPECT_TRUE(script().asked().empty()) << "no box at start-up";

    // The start state.
    EXPECT_TRUE(g_InterfaceUpdating);
    EXPECT_FALSE(g_VisionEnabled) << "a fresh root keeps vision off";
    EXPECT_FALSE(g_RestoreDBPending);
    EXPECT_TRUE(m_form->frame().m_NewSCLog);
    EXPECT_TRUE(m_form->frame().m_NewDebugLog);
    EXPECT_FALSE(m_form->frame().m_HeadXHardware);
    EXPECT_FALSE(m_form->frame().m_RedLightHardware);
    QTabWidget* tabs = m_form->logTabs();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->isTabVisible(3));
    EXPECT_FALSE(tabs->isTabEnabled(1));

    // Vision off: no camera, no illumination, no overlay positions.
    EXPECT_FALSE(reached("InitCameras(0)"));
    EXPECT_FALSE(reached("g_Movement.ShowAllAxesPositions"));
    EXPECT_EQ(count("EnableAxisInitMenus"), 1);
    EXPECT_EQ(m_form->frame().AxesMode, 0);
    // The login goes on after the load: machine initialisation, then the rights.
    EXPECT_EQ(count("initMachine(1,0)"), 1);
    for (const char* menu : {"mnuUsrReg", "mnuConfigParams", "mnuWndProgr", "mnuWndUtils", "mnuParams",
                             "mnuWnd3Dview", "mnuLLDConfig", "mnuDevices", "mnuDie", "mnuSC", "mnuTray"})
        EXPECT_TRUE(telvaro::controlEnabled(menuItem(menu))) << menu << ": the built-in user is of category 4";
    EXPECT_EQ(count("Programming.UpdateButtonsStatusOPLUS"), 1);

    // The disable-solenoids effector is switched on.
    comrt::ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    comrt::ComPtr<IEff> solenoids;
    ASSERT_EQ(config->getEffector(LLD_O_EFF_DISABLE_SOLENOIDS, solenoids.put()), S_OK);
    double value = 0.0;
    ASSERT_EQ(solenoids->get_Val(&value), S_OK);
    EXPECT_EQ(value, 1.0);

    // The application controller's "Controlled by SC" reads "Disabled".
    comrt::ComPtr<IParams> params;
    ASSERT_EQ(g_AppController->get_GeneralParList(params.put()), S_OK);
    comrt::ComPtr<IParameter> controlled;
    const comrt::Bstr name("Controlled by SC");
    ASSERT_EQ(params->Find(name.get(), controlled.put()), S_OK);
    ASSERT_TRUE(controlled);
    comrt::Bstr text;
    ASSERT_EQ(controlled->get_Val(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "Disabled");

    // Without host link: the connection LED and the "Local" button are disabled.
    EXPECT_FALSE(flag(&IEquipment::get_SCEnabled));
    EXPECT_FALSE(m_form->findChild<QWidget*>("ctlClientConnection")->isEnabled());
    EXPECT_FALSE(m_form->button(telvaro::kMachToolbar, "Local")->isEnabled());
}

// Catches a load that goes on past a failing step, takes the whole window down with it or
// hides the failure: the error box names it, the steps before it stay done, the login goes on.
TEST_F(TelvaroShellAcceptanceMainWindow, FailingLoadStepEndsTheLoadWithTheErrorBox)
{
    m_failAt = "g_Movement.Init";  // step 13
    script().expectMessage("the movement class is missing", telvaro::MsgAnswer::Ok);
    // The machine initialisation then meets the cameras the load never took, and says so.
    script().expectMessage("m_DLC", telvaro::MsgAnswer::Ok);
    start(Preset::Standard);
    EXPECT_TRUE(script().finished()) << "no error box";
    EXPECT_TRUE(m_form->frame().subscribed(EventSource::PickUpTool)) << "step 11 stays done";
    EXPECT_FALSE(m_form->frame().subscribed(EventSource::DLC)) << "step 16 was not reached";
    EXPECT_FALSE(reached("EnableAxisInitMenus")) << "the toolbar layout was not reached";
    EXPECT_EQ(count("initMachine(1,0)"), 1) << "the login goes on";
}

struct ModelRow {
    const char* name;
    Preset preset;
    const char* caption;  // the main window's title after the login
    bool dispensing;      // ULCexists and TRSexists false, Tray, camera chooser and "Tool 1" disabled
    bool toggleEnabled;   // the jog panel's axis-set toggle: not on a Pelsira machine
};

void PrintTo(const ModelRow& row, std::ostream* out)
{
    *out << row.name;
}

class MachineModelTest : public TelvaroShellAcceptanceMainWindow, public ::testing::WithParamInterface<ModelRow> {};

// Catches option-dependent controls set from the wrong option: a dispensing machine's tray,
// camera chooser and tool button, a Pelsira machine's axis-set toggle.
TEST_P(MachineModelTest, MachineOptionsDecideTheirControls)
{
    const ModelRow& row = GetParam();
    start(row.preset);
    ASSERT_TRUE(g_Equipment);
    EXPECT_EQ(m_form->windowTitle().toStdString(), row.caption);
    EXPECT_EQ(flag(&IEquipment::get_TPelsiraMachine), row.preset == Preset::Fresh);
    EXPECT_EQ(flag(&IEquipment::get_DispensingMachine), row.dispensing);
    EXPECT_EQ(m_form->findChild<QWidget*>("cmdToggleMoveAxes")->isEnabled(), row.toggleEnabled);
    QAction* tray = menuItem("mnuTray");
    ASSERT_NE(tray, nullptr);
    QAction* chooser = m_form->button(telvaro::kCamToolbar, "Camera");
    QAction* tool = m_form->button(telvaro::kToolbar2, "PickupTool");
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(tool, nullptr);
    if (row.dispensing) {
        EXPECT_FALSE(flag(&IEquipment::get_ULCexists));
        EXPECT_FALSE(flag(&IEquipment::get_TRSexists));
        EXPECT_TRUE(tray->isEnabled()) << "the login's rights enable it again for category 4";
        EXPECT_FALSE(chooser->isEnabled());
        EXPECT_EQ(tool->text(), "Tool 1");
        EXPECT_FALSE(tool->isEnabled());
    } else {
        EXPECT_TRUE(tray->isEnabled());
        EXPECT_EQ(chooser->isEnabled(), flag(&IEquipment::get_ULCexists));
        EXPECT_EQ(tool->isEnabled(), flag(&IEquipment::get_TRSexists));
    }
    EXPECT_TRUE(script().asked().empty()) << "no box at start-up";
}

INSTANTIATE_TEST_SUITE_P(TelvaroShellAcceptanceModels, MachineModelTest,
                         ::testing::Values(ModelRow{"Fresh", Preset::Fresh, "Quivra model Pelsira", false, false},
                                           ModelRow{"Standard", Preset::Standard, "Quivra model Telvaro", false, true},
                                           ModelRow{"Dispensing", Preset::Dispensing, "Quivra model Orvanto", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
