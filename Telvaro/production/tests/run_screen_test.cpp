// The production screen on the main window against the real server on the simulated
// machine: the run screen's choice of application and materials, Run, Stop and Resume with
// the controller's events, the special pick-up order's file, the host's members that the
// main window calls, the tool-holder watch, the run parameters and the selection dialog.
// What the manual load screen's dice section would do is recorded at its places.

#include "databases_held.h"
#include "main_window_fixture.h"
#include "run_hold.h"
#include "wafer_map_fixture.h"

#include "mainframe/toolbars.h"
#include "production/carrier_loading.h"
#include "production/ctl_man_load.h"
#include "production/dice_frame.h"
#include "production/production_host.h"
#include "production/run_app.h"
#include "production/run_params.h"
#include "production/select_curr_app.h"
#include "production/wafer_map_data.h"
#include "programming/ctl_cycles_list.h"
#include "programming/cycles_list.h"
#include "programming/frm_search.h"
#include "programming/ctl_integrity.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_view.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/save_undo.h"
#include "shell/work_area.h"

#include "comrt/registry.h"
#include "comrt/variant.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/camera.h"
#include "motion/test_hooks.h"
#include "widgets/ctl_digital_sensor.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

// Controller event ids (_fireEvent).
constexpr int32_t kApplicationStarted = 6;
constexpr int32_t kApplicationStopped = 7;
constexpr int32_t kApplicationCompleted = 41;
constexpr int32_t kNewCycleStarts = 29;
constexpr int32_t kAdvanceDieIndex = 40;
constexpr int32_t kSensorChanged = 2;

class RunScreenAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
public:
    // The screen over the dispense-only recipe (below) with "A1" chosen without substrate
    // alignment, once the machine's Init has ended.
    void readyDispenseRun(Preset preset);
    void startScreen(Preset preset = Preset::Standard, const std::function<void()>& beforeLogin = {})
    {
        usePreset(preset);
        if (beforeLogin) beforeLogin();
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
        // Every recorded call, and a test's action at one (the window's handler of an event
        // records it before the run screen's handler sees the next one).
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            m_calls.push_back({place, true, false});
            if (m_onPlace) m_onPlace(place);
        });
        m_production = dynamic_cast<telvaro::ctlProduction*>(m_form->workScreen(telvaro::kProduction));
        ASSERT_TRUE(m_production) << "the work area holds the production screen";
        telvaro::ShowView(telvaro::kViewRun);
        ASSERT_TRUE(waitUntil([&] { return runApp()->isVisible(); }));
    }

    telvaro::ctlRunApp* runApp() const { return m_production->runApp(); }
    telvaro::ctlRunParams* runParams() const { return m_production->runParams(); }
    template <class W>
    W* child(const char* name) const
    {
        W* w = m_production->findChild<W*>(QString::fromUtf8(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QRadioButton* option(const char* name) const { return child<QRadioButton>(name); }
    QComboBox* list() const { return child<QComboBox>("cmbApplication"); }
    telvaro::ctlCyclesList* cyclesPane() const { return child<telvaro::ctlCyclesList>("CyclesList"); }
    telvaro::ctlIntegrity* integrityPane() const { return child<telvaro::ctlIntegrity>("Integrity"); }

    static void setParameter(IParams* list, const char* name, const char* value)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK) << name << " = " << value;
        ASSERT_EQ(list->Save(), S_OK);
    }
    static void controllerParameter(const char* name, const char* value)
    {
        ComPtr<IParams> list;
        ASSERT_EQ(g_AppController->get_GeneralParList(list.put()), S_OK);
        setParameter(list.get(), name, value);
    }
    static void bonderParameter(const char* name, const char* value)
    {
        ComPtr<IParams> list;
        ASSERT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
        setParameter(list.get(), name, value);
    }
    static ComPtr<IApplication> application(const char* name)
    {
        ComPtr<IApplication> app;
        EXPECT_EQ(g_Bonder->getApplicationByName(Bstr(name).get(), app.put()), S_OK);
        return app;
    }
    static bool appFlag(const char* name, HRESULT (IApplication::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ((application(name).get()->*get)(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    static std::string currentName()
    {
        ComPtr<IApplication> app;
        EXPECT_EQ(g_AppController->get_Application(app.put()), S_OK);
        if (!app) return "<none>";
        Bstr name;
        EXPECT_EQ(app->get_Name(name.put()), S_OK);
        return name.utf8();
    }

    // Die "A" on the three positions of single cell "SC1" in multi cell "MC1", and
    // applications bonding it (each dispensing segments of two), made through the bonder
    // as the programming pages make them.
    static void recipes(std::initializer_list<const char*> apps)
    {
        for (const char* die : {"A"}) {
            ASSERT_EQ(g_Bonder->addNewDie(Bstr(die).get()), S_OK);
            ComPtr<IDie> d;
            ASSERT_EQ(g_Bonder->getDieByName(Bstr(die).get(), d.put()), S_OK);
            ASSERT_TRUE(d);
            ComPtr<IParams> cycle;
            ASSERT_EQ(d->get_CycleParList(cycle.put()), S_OK);
            setParameter(cycle.get(), "Dispensing", "Enable");
        }
        ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(sc->addSite(Bstr("A").get()), S_OK);
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ASSERT_EQ(mc->addSite(Bstr("SC1").get()), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
        for (const char* name : apps) {
            ASSERT_EQ(g_Bonder->addNewApplication(Bstr(name).get()), S_OK);
            ComPtr<IApplication> app = application(name);
            ASSERT_TRUE(app);
            ComPtr<IParams> general;
            ASSERT_EQ(app->get_GeneralParList(general.put()), S_OK);
            setParameter(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
            setParameter(general.get(), "Dispense Segment Size", "2");
            ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
            // The bond site at a height the head reaches: a run stops at its first
            // dispense for the missing tip, not for its bond lying outside Z's travel.
            ASSERT_NO_FATAL_FAILURE(wafermaptest::setFirstBondSiteZ(app.get(), 10.0));
            ASSERT_EQ(app->Save(), S_OK);
        }
    }

    // Chooses the list entry as the operator does.
    void choose(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return list()->findText(name) >= 0; })) << name;
        const int index = list()->findText(name);
        list()->setCurrentIndex(index);
        emit list()->activated(index);
    }

    int logRow(const std::string& text, int32_t level = -1) const
    {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = log.rowCount() - 1; i >= 0; --i)
            if (log.text(i).find(text) != std::string::npos && (level < 0 || log.level(i) == level)) return i;
        return -1;
    }
    // The manual load screen asks for the substrate alone (the controller's LoadSubstrates).
    bool substrateAsked() const
    {
        return !child<QLabel>("lblLoadSubstrate")->isHidden() && child<QLabel>("lblLoadCarriers")->isHidden();
    }
    HRESULT fire(int32_t id) { return m_form->frame().m_AppController->_fireEvent(id); }

    telvaro::ctlProduction* m_production = nullptr;
    std::function<void(const std::string&)> m_onPlace;
};

TEST_F(RunScreenAcceptance, ChoosingAnApplicationLightsYellowAndBuildsTheCycleSequence)
{
    // Catches a choice that does not reach the controller, a sequence not built, and an
    // application already current chosen again rebuilding it. (The tower's red light is on
    // its hardware twin: the lights are driven.)
    startScreen(Preset::Tower);
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1"}));
    runApp()->ShowMe();
    ASSERT_EQ(list()->count(), 2);
    // With no current application every frame and the five buttons are disabled.
    for (const char* name : {"frmBondMaterial", "frmSubstrateAlign", "frmPickupMaterial", "frmWafferCassette",
                             "frmSinterNewUsed", "cmdRun", "cmdStop", "cmdInspection", "cmdIntegrity", "cmdGo"})
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;

    // The manual load tab's carrier list is filled for the chosen application: with one,
    // "Partial By Video" is offered.
    QWidget* partial = m_production->manLoad()->findChild<QWidget*>(QStringLiteral("cmdPartial"));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(telvaro::controlEnabled(partial)) << "no application yet";
    ASSERT_NO_FATAL_FAILURE(choose("B1"));
    EXPECT_EQ(currentName(), "B1");
    EXPECT_TRUE(yellow());
    EXPECT_TRUE(cyclesPane()->list().initialized()) << "the cycle list took the sequence";
    EXPECT_TRUE(cyclesPane()->list().newMaterial());
    EXPECT_TRUE(telvaro::controlEnabled(partial)) << "the carrier list was filled";
    EXPECT_TRUE(integrityPane()->isVisibleTo(runApp()));
    EXPECT_EQ(integrityPane()->check().appName(), "B1");
    ComPtr<ICCyclesList> cycles;
    ASSERT_EQ(g_AppController->getCyclesFullList(cycles.put()), S_OK);
    int32_t n = 0;
    ASSERT_EQ(cycles->Count(&n), S_OK);
    EXPECT_EQ(n, 6) << "the sequence was built";
    for (const char* name : {"cmdIntegrity", "cmdGo", "cmdRun"}) EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_EQ(button("cmdRun")->text(), "Run");

    m_calls.clear();
    cyclesPane()->Reinit();
    telvaro::setControlEnabled(partial, false);
    ASSERT_NO_FATAL_FAILURE(choose("B1"));
    EXPECT_FALSE(integrityPane()->isVisibleTo(runApp())) << "choosing the current one hides the pane";
    EXPECT_FALSE(cyclesPane()->list().initialized()) << "and prepares nothing";
    EXPECT_FALSE(telvaro::controlEnabled(partial)) << "the carrier list was not filled again";
}

// A run of the simulated machine in demo mode: the substrate loads itself, the first cycle
// starts and the dispense finds no tip, which stops the run with the application able to
// resume. Substrate alignment skipped, the cells without eye points.
void demoRecipe()
{
    ComPtr<ISC> sc;
    ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
    ComPtr<IParams> scList;
    ASSERT_EQ(sc->get_GeneralParList(scList.put()), S_OK);
    RunScreenAcceptance::setParameter(scList.get(), "Eyepoints", "Disable");
    ComPtr<IMC> mc;
    ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
    ComPtr<IParams> mcList;
    ASSERT_EQ(mc->get_GeneralParList(mcList.put()), S_OK);
    RunScreenAcceptance::setParameter(mcList.get(), "Eyepoints", "Disable");
    RunScreenAcceptance::controllerParameter("Running Mode", "Demo Mode");
}

TEST_F(RunScreenAcceptance, RunFollowsTheCycleStopLeavesResumeAndResumeSkipsThePreparation)
{
    // Catches a Run that does not reach the controller, controls left free during the run,
    // a cycle description not shown, a Stop that does not end in ApplicationStopped, and a
    // Resume that checks, prepares or lights the tower as a new run does.
    startScreen(Preset::Tower);
    ASSERT_NO_FATAL_FAILURE(recipes({"A1"}));
    ASSERT_NO_FATAL_FAILURE(demoRecipe());
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    option("optSubstrateAlign1")->click();
    EXPECT_FALSE(appFlag("A1", &IApplication::get_AlignSubstrate)) << "the option is stored at once";
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));

    // What the screen and the window show while the first cycle runs.
    struct DuringRun {
        bool seen = false, runEnabled = true, stopEnabled = false, inspectEnabled = false, listEnabled = true,
             focusEnabled = true, appStarted = false;
        QString cycleText;
    } during;
    m_onPlace = [this, &during](const std::string& place) {
        if (place == "m_AppController.NewCycleStarts" && !during.seen) {
            during.seen = true;
            during.runEnabled = button("cmdRun")->isEnabled();
            during.stopEnabled = button("cmdStop")->isEnabled();
            during.inspectEnabled = button("cmdInspection")->isEnabled();
            during.listEnabled = list()->isEnabled();
            during.focusEnabled = telvaro::controlEnabled(m_form->controlObject("ctlFocus"));
            during.appStarted = runApp()->AppStarted();
        }
    };
    m_calls.clear();
    cyclesPane()->Reinit();
    button("cmdRun")->click();
    EXPECT_TRUE(cyclesPane()->list().initialized()) << "a new run prepares the cycle list";
    EXPECT_TRUE(yellow());
    EXPECT_EQ(m_production->ResumeApp, false);
    EXPECT_EQ(m_production->RunNewBond, option("optBondMaterial0")->isChecked());
    EXPECT_EQ(m_production->RunNewPickup, option("optPickupMaterial0")->isChecked());
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped"); }));
    ASSERT_TRUE(reached("m_AppController.ApplicationStarted"));
    ASSERT_TRUE(during.seen) << "a cycle started";
    EXPECT_FALSE(during.runEnabled);
    EXPECT_TRUE(during.stopEnabled);
    EXPECT_TRUE(during.inspectEnabled);
    EXPECT_FALSE(during.listEnabled);
    EXPECT_FALSE(during.focusEnabled) << "the window's axis widgets are frozen";
    EXPECT_TRUE(during.appStarted);
    ASSERT_TRUE(waitUntil([&] { return !runApp()->AppStarted(); }));
    comrt::Bstr description;
    ASSERT_EQ(g_AppController->getCycleComponentDescription(description.put()), S_OK);
    ASSERT_FALSE(description.utf8().empty());
    EXPECT_EQ(child<QPlainTextEdit>("txtCurCycle")->toPlainText(),
              QString::fromStdString(description.utf8()).replace('|', '\n') + "\n");
    EXPECT_TRUE(button("cmdRun")->isEnabled());
    EXPECT_FALSE(button("cmdStop")->isEnabled());
    EXPECT_TRUE(list()->isEnabled());
    EXPECT_EQ(button("cmdRun")->text(), "Resume") << "the stopped application can resume";

    // A checked wafer on the manual load tab, its start die moved on.
    ASSERT_TRUE(wafermaptest::makeWafer("W1", 2, 3, std::vector<int>(6, 2)));
    {
        ComPtr<IApplication> app = application("A1");
        ASSERT_EQ(app->addPUSite(Bstr("W1").get()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        ASSERT_EQ(comrt::queryInterface<ISiteParameter>(item->pdispVal)->put_devType(Bstr("Wafer").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        // The controller takes the application again with the carrier state of its new site.
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
        ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    }
    m_production->ManualLoad();
    telvaro::CarrierLoading& carriers = m_production->manLoad()->carriers();
    ASSERT_EQ(carriers.Entries.size(), 1u);
    ASSERT_EQ(carriers.m_CarrierStates.size(), 1u);
    carriers.cmdSelectAll_Click();
    ComPtr<IComCarrierState> state = carriers.m_CarrierStates[0];
    ASSERT_EQ(state->put_DieIdx(4), S_OK);

    // Run again and stop at once: Stop ends it; Resume neither checks nor prepares.
    m_calls.clear();
    cyclesPane()->Reinit();
    button("cmdRun")->click();
    EXPECT_TRUE(m_production->ResumeApp);
    EXPECT_TRUE(light(LLD_O_EFF_ALERT_GREEN) == 1.0 && light(LLD_O_EFF_ALERT_YELLOW) == 0.0) << "green for a resume";
    EXPECT_FALSE(cyclesPane()->list().initialized()) << "a resume leaves the cycle list as it is";
    int32_t startDie = -1;
    ASSERT_EQ(state->get_DieIdx(&startDie), S_OK);
    EXPECT_EQ(startDie, 0) << "the start die read again from the map file";
    // The operator stops it as soon as the screen shows the run.
    bool stopped = false;
    m_onPlace = [this, &stopped](const std::string& place) {
        if (place.rfind("m_AppController.", 0) == 0 && place != "m_AppController.ApplicationStarted" && !stopped &&
            button("cmdStop")->isEnabled()) {
            stopped = true;
            button("cmdStop")->click();
        }
    };
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
    EXPECT_TRUE(stopped) << "Stop was enabled during the run";
    EXPECT_EQ(m_production->tabs()->currentIndex(), 0) << "an operator stop stays on the run tab";
    EXPECT_TRUE(button("cmdRun")->isEnabled());
    EXPECT_TRUE(yellow());
}

TEST_F(RunScreenAcceptance, MaterialOptionsFollowEachOtherAndTheUsedPickupRefresh)
{
    // Catches a used pick-up that leaves the cassette new, a new cassette that keeps the
    // used pick-up or the carrier index, and the used pick-up refresh on a new pick-up, the
    // first carrier or the special order.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1"}));
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));

    option("optWafferCassette0")->setChecked(true);
    option("optPickupMaterial1")->setChecked(true);
    EXPECT_TRUE(option("optWafferCassette1")->isChecked()) << "used pick-up selects a used cassette";
    EXPECT_FALSE(appFlag("A1", &IApplication::get_UseNewWafferCassette));
    EXPECT_FALSE(appFlag("A1", &IApplication::get_UseNewPickupMaterial));
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(3), S_OK);
    m_production->setWCUsed(true);
    option("optWafferCassette0")->setChecked(true);
    EXPECT_TRUE(option("optPickupMaterial0")->isChecked()) << "a new cassette selects new pick-up";
    int32_t index = -1;
    ASSERT_EQ(g_AppController->get_DieCarrierIdx(&index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(appFlag("A1", &IApplication::get_UseNewPickupMaterial));
    EXPECT_FALSE(m_production->manLoad()->wcUsed());

    const auto runAndReadRefresh = [&] {
        m_calls.clear();
        button("cmdRun")->click();
        EXPECT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped"); }));
        VARIANT_BOOL refresh = VARIANT_TRUE;
        EXPECT_EQ(g_AppController->get_RefreshAndUsedPU(&refresh), S_OK);
        return refresh != VARIANT_FALSE;
    };
    option("optPickupMaterial1")->setChecked(true);
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(2), S_OK);
    EXPECT_TRUE(runAndReadRefresh()) << "run, used pick-up, index 2, no special order";
    ASSERT_EQ(button("cmdRun")->text(), "Run");
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(0), S_OK);
    EXPECT_FALSE(runAndReadRefresh()) << "first carrier";
    option("optPickupMaterial0")->setChecked(true);
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(2), S_OK);
    EXPECT_FALSE(runAndReadRefresh()) << "new pick-up";
}

TEST_F(RunScreenAcceptance, SpecialOrderFileRefusedStopsTheRunAndACancelledChoiceRunsWithoutIt)
{
    // Catches a run started in another pick order than the operator chose, a path changed on
    // its way to the server, and a cancelled choice that stops the run.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1"}));
    ComPtr<IParams> general;
    ASSERT_EQ(application("A1")->get_GeneralParList(general.put()), S_OK);
    setParameter(general.get(), "Special Pickup Order", "Enable");
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));

    const std::string stored = "C:\\Map Files\\order_1.txt";
    {
        telvaro::DialogScript script([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
        script.expectFile("Text Files (*.txt)", QString::fromStdString(stored));
        script.expectMessage("During the file reading an error occurred", MsgAnswer::Ok);
        m_calls.clear();
        cyclesPane()->Reinit();
        button("cmdRun")->click();
        EXPECT_TRUE(script.finished());
        ASSERT_GE(script.asked().size(), 1u);
        EXPECT_EQ(script.asked()[0].defaultText, "C:\\Map Files");
    }
    runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(reached("m_AppController.ApplicationStarted")) << "the refused file stops the run";
    EXPECT_FALSE(cyclesPane()->list().initialized()) << "nor prepares the cycle list";
    EXPECT_LT(logRow("File was successfully read"), 0);

    // Used pick-up past the first carrier: with the special order no refresh.
    option("optPickupMaterial1")->setChecked(true);
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(2), S_OK);
    ASSERT_EQ(g_AppController->put_RefreshAndUsedPU(VARIANT_TRUE), S_OK);
    {
        telvaro::DialogScript script([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
        script.expectFile("Text Files (*.txt)", QString());
        m_calls.clear();
        button("cmdRun")->click();
        EXPECT_TRUE(script.finished());
    }
    EXPECT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStarted"); }))
        << "a cancelled choice runs without a file";
    VARIANT_BOOL refresh = VARIANT_TRUE;
    ASSERT_EQ(g_AppController->get_RefreshAndUsedPU(&refresh), S_OK);
    EXPECT_EQ(refresh, VARIANT_FALSE) << "special order";
}

TEST_F(RunScreenAcceptance, RunEventsChooseTheTabAndTheCaption)
{
    // Catches a completion that leaves the manual load tab shown, an operator stop of a
    // chained run that forgets to resume, a completion without the special order acting, a
    // sequence refused silently, and a host run for an unknown application choosing one.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "Z0"}));
    ComPtr<IParams> zero;
    ASSERT_EQ(application("Z0")->get_GeneralParList(zero.put()), S_OK);
    setParameter(zero.get(), "Dispense Segment Size", "0");
    runApp()->ShowMe();

    // A sequence the controller refuses to build.
    {
        telvaro::DialogScript script([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
        script.expectMessage("Failed to build a list of cycles", MsgAnswer::Ok);
        ASSERT_NO_FATAL_FAILURE(choose("Z0"));
        EXPECT_TRUE(script.finished());
    }
    ASSERT_NO_FATAL_FAILURE(choose("A1"));

    // Without the special order a completion leaves the screen as it is.
    m_calls.clear();
    m_production->View(1);
    ASSERT_EQ(fire(kApplicationCompleted), S_OK);
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationCompleted"); }));
    runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(substrateAsked());

    // With it, the completion prepares the next substrate; the stop that follows shows the
    // run tab and clears the completed flag.
    ASSERT_EQ(application("A1")->get_GeneralParList(zero.put()), S_OK);
    setParameter(zero.get(), "Special Pickup Order", "Enable");
    ASSERT_EQ(fire(kApplicationCompleted), S_OK);
    ASSERT_TRUE(waitUntil([&] { return substrateAsked(); }));
    EXPECT_EQ(integrityPane()->check().appName(), "A1");
    EXPECT_TRUE(integrityPane()->isVisibleTo(runApp()));
    EXPECT_TRUE(appFlag("A1", &IApplication::get_UseNewBondMaterial));
    EXPECT_EQ(m_production->tabs()->currentIndex(), 0);
    m_production->View(1);
    m_calls.clear();
    ASSERT_EQ(fire(kApplicationStopped), S_OK);
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped"); }));
    EXPECT_TRUE(waitUntil([&] { return m_production->tabs()->currentIndex() == 0; })) << "after a completion the run tab";
    m_production->View(1);
    ASSERT_EQ(fire(kApplicationStopped), S_OK);
    ASSERT_TRUE(waitUntil([&] { return m_production->tabs()->currentIndex() == 1; }))
        << "the flag was cleared: a stop of the machine shows the manual load tab";
    setParameter(zero.get(), "Special Pickup Order", "Disable");

    // An operator stop of a chained run reads Resume.
    controllerParameter("Chain Applications", "Yes");
    m_production->View(0);
    m_calls.clear();
    m_onPlace = [this](const std::string& place) {
        if (place == "m_AppController.LoadAll") button("cmdStop")->click();
    };
    button("cmdRun")->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
    m_onPlace = {};
    EXPECT_TRUE(waitUntil([&] { return telvaro::ctlRunApp::chainStopped(); }));
    EXPECT_EQ(button("cmdRun")->text(), "Resume");
    EXPECT_TRUE(m_production->manLoad()->waitingForMaterial()) << "the start die reset and all material asked";
    EXPECT_FALSE(child<QLabel>("lblLoadSubstrate")->isHidden());
    EXPECT_FALSE(child<QLabel>("lblLoadCarriers")->isHidden());
    button("cmdRefresh")->click();
    EXPECT_EQ(button("cmdRun")->text(), "Run") << "Refresh clears it";
    controllerParameter("Chain Applications", "No");

    // A host run for an application the list does not hold only logs its name.
    const std::string before = currentName();
    m_calls.clear();
    ASSERT_EQ(fire(49), S_OK);  // RunDataSC
    ASSERT_TRUE(waitUntil([&] { return logRow("AppName: ") >= 0; }));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(currentName(), before);
    EXPECT_FALSE(reached("m_AppController.ApplicationStarted"));
}

TEST_F(RunScreenAcceptance, NewChainStartsEveryChainedApplicationWithNewMaterial)
{
    // Catches "New Chain" shown for an application the chain does not start with, a chained
    // application left on used material, the run left continuing, the first application
    // not current again, or the button left shown.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1", "C1"}));
    controllerParameter("Chain Applications", "Yes");
    ASSERT_EQ(g_Bonder->put_ChainApps(Bstr("A1|B1").get()), S_OK);
    for (const char* name : {"A1", "B1"}) {
        ComPtr<IApplication> app = application(name);
        ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(app->put_UseNewBondMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }
    runApp()->ShowMe();
    QPushButton* newChain = button("CmdNewChain");

    // Only the chain's first application offers it, once new bond material is chosen.
    ASSERT_NO_FATAL_FAILURE(choose("C1"));
    option("optBondMaterial1")->setChecked(true);
    option("optBondMaterial0")->setChecked(true);
    EXPECT_TRUE(newChain->isHidden()) << "C1 does not start the chain";
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    option("optBondMaterial1")->setChecked(true);
    option("optBondMaterial0")->setChecked(true);
    ASSERT_FALSE(newChain->isHidden()) << "A1 starts the chain";

    ASSERT_EQ(g_AppController->put_AppContinueRun(VARIANT_TRUE), S_OK);
    for (const char* name : {"B1"}) {
        ComPtr<IApplication> app = application(name);
        ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(app->put_UseNewBondMaterial(VARIANT_FALSE), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }
    newChain->click();
    EXPECT_TRUE(newChain->isHidden());
    EXPECT_EQ(currentName(), "A1");
    for (const char* name : {"A1", "B1"}) {
        EXPECT_TRUE(appFlag(name, &IApplication::get_UseNewBondMaterial)) << name;
        EXPECT_TRUE(appFlag(name, &IApplication::get_UseNewPickupMaterial)) << name;
    }
    VARIANT_BOOL goOn = VARIANT_TRUE;
    ASSERT_EQ(g_AppController->get_AppContinueRun(&goOn), S_OK);
    EXPECT_EQ(goOn, VARIANT_FALSE);
    EXPECT_TRUE(option("optBondMaterial0")->isChecked());
    EXPECT_TRUE(option("optPickupMaterial0")->isChecked());
    EXPECT_EQ(list()->currentText(), "A1");
}

// Wafer "W1" (a 2 x 3 map, every die good) in a cassette of the slots given, and
// application "AW" picking from it, made current.
void cassetteWaferApplication(const char* cassetteSlots = "3")
{
    ComPtr<IDieCarrier> carrier = wafermaptest::makeWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(carrier);
    wafermaptest::setParameter(carrier.get(), "WCH enabled", "Yes");
    wafermaptest::setParameter(carrier.get(), "Number of Wafers per Cassete", cassetteSlots);
    wafermaptest::setParameter(carrier.get(), "First Slot Location", "5");
    wafermaptest::setParameter(carrier.get(), "Index", "10");
    ASSERT_EQ(carrier->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("AW").get()), S_OK);
    ComPtr<IApplication> app = RunScreenAcceptance::application("AW");
    ASSERT_TRUE(app);
    ASSERT_EQ(app->addPUSite(Bstr("W1").get()), S_OK);
    ComPtr<ISiteParams> list;
    ASSERT_EQ(app->get_PUSites(list.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(list->Item(0, item.put()), S_OK);
    ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
    ASSERT_TRUE(site);
    ASSERT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("AW").get()), S_OK);
}

TEST_F(RunScreenAcceptance, AutoLoadWC1AtTheEndOfTheCassetteMovesNoSlotAndAsksForANewCassette)
{
    // Catches the reload step moving past the cassette's last slot, or loading from it,
    // instead of initialising the elevator and asking for a new cassette.
    startScreen(Preset::Cassette);
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
    // A cassette of one slot: the current slot (the first) is its last.
    ASSERT_NO_FATAL_FAILURE(cassetteWaferApplication("1"));
    runApp()->ShowMe();
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(g_AppController->get_IsWCHEnabled(&flag), S_OK);
    ASSERT_NE(flag, VARIANT_FALSE) << "the application's wafer comes from the cassette";
    int32_t slot = -1;
    ASSERT_EQ(g_AppController->getCurSlot(&slot), S_OK);
    ASSERT_EQ(slot, 0);
    option("optWafferCassette1")->setChecked(true);
    m_production->RunNewWC = false;
    ComPtr<IAxis> elevator;
    {
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_EQ(config->getAxis(LLD_O_AXIS_ELEVATOR, elevator.put()), S_OK);
    }
    ASSERT_TRUE(elevator);
    ASSERT_EQ(elevator->setInit(VARIANT_FALSE), S_OK);

    // No cassette on the stand-in's sensor: the unload check fails; the operator goes on.
    script().expectMessage("System detected error while unloading wafer to Cassette, do you want to STOP the process ?",
                           MsgAnswer::No);
    m_production->AutoLoadWC1();
    EXPECT_TRUE(script().finished());
    EXPECT_GE(logRow("check After unload: False", 4), 0);
    EXPECT_GE(logRow("This is the end of the cassette", 1), 0);
    EXPECT_LT(logRow("AutoLoadWC(): move To Slot Number"), 0) << "no slot moved to";
    ASSERT_EQ(g_AppController->getCurSlot(&slot), S_OK);
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(option("optWafferCassette0")->isChecked()) << "a new cassette asked for";
    EXPECT_TRUE(m_production->RunNewWC);
    EXPECT_FALSE(m_production->cassetteAutoRun());
    EXPECT_TRUE(waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE;
        return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE;
    })) << "the elevator initialised for the new cassette";
}

TEST_F(RunScreenAcceptance, AutoLoadWC1InsideTheCassetteTakesTheNextSlotsWaferOnNewPickUpMaterial)
{
    // Catches the reload step asking about a good unload, staying at the slot it emptied or
    // skipping one, loading before the elevator reached the next slot, or leaving the pick-up
    // material used and the carriers unloaded.
    startScreen(Preset::Cassette);
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
    ASSERT_NO_FATAL_FAILURE(cassetteWaferApplication("3"));
    ASSERT_NO_FATAL_FAILURE(controllerParameter("Wafer Map Enabled", "No"));
    {
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W1").get(), carrier.put()), S_OK);
        ComPtr<IWafer> taught = wafermaptest::waferOf(carrier);
        ASSERT_EQ(taught->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        for (int i = 0; i < 6; ++i) ASSERT_EQ(taught->AddWaferElement(double(i % 3), double(i / 3), 2), S_OK);
        ASSERT_EQ(taught->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        ASSERT_EQ(taught->Save(), S_OK);
    }
    motion::hooks::controller(0).setInput(0, 0, true);  // the preset's cassette sensor: a cassette
    ComPtr<IAxis> elevator;
    {
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_EQ(config->getAxis(LLD_O_AXIS_ELEVATOR, elevator.put()), S_OK);
    }
    ASSERT_TRUE(elevator);
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(elevator->init(&started), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        VARIANT_BOOL init = VARIANT_FALSE;
        return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE;
    }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    runApp()->ShowMe();
    option("optWafferCassette1")->setChecked(true);
    ASSERT_FALSE(appFlag("AW", &IApplication::get_UseNewWafferCassette)) << "the cassette in use";

    // The first slot's wafer on the table, loaded by the operator; its pick-up material in use.
    int32_t slot = -1;
    ASSERT_EQ(g_AppController->getCurSlot(&slot), S_OK);
    ASSERT_EQ(slot, 0);
    telvaro::ctlManLoad* man = m_production->manLoad();
    m_production->ManualLoad();
    ASSERT_NO_FATAL_FAILURE(runApp()->ShowMe());
    m_production->View(1);
    man->cmdLoadWC_Click();
    man->cmdSelectAll_Click();
    man->cmdLoadCarriers_Click();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ASSERT_TRUE(man->carriersLoaded());
    option("optPickupMaterial1")->setChecked(true);
    ASSERT_FALSE(appFlag("AW", &IApplication::get_UseNewPickupMaterial));
    ASSERT_EQ(g_AppController->put_DieCarrierIdx(2), S_OK);
    ASSERT_TRUE(script().finished());
    const size_t askedBefore = script().asked().size();

    // The step: the wafer back to its slot, the elevator to slot 1, then the carriers loaded
    // (on the simulated handler the table's wafer sensor always reads a wafer, so the load
    // itself takes none from the cassette).
    m_calls.clear();
    m_production->AutoLoadWC1();
    EXPECT_EQ(script().asked().size(), askedBefore) << "a good unload asks nothing";
    EXPECT_LT(logRow("check After unload"), 0);
    EXPECT_LT(logRow("This is the end of the cassette"), 0);
    const int moved = logRow(" AutoLoadWC(): move To Slot Number: 1", 0);
    EXPECT_GE(moved, 0);
    ASSERT_EQ(g_AppController->getCurSlot(&slot), S_OK);
    EXPECT_EQ(slot, 1) << "the next slot, not the first again";
    double position = 0.0;
    ASSERT_EQ(elevator->get_curPos(&position), S_OK);
    EXPECT_NEAR(position, 15.0, 1e-3) << "first slot at 5, slots 10 apart";
    VARIANT_BOOL autoWCH = VARIANT_FALSE;
    ASSERT_EQ(g_AppController->get_isAutoWCH(&autoWCH), S_OK);
    EXPECT_NE(autoWCH, VARIANT_FALSE);
    EXPECT_TRUE(appFlag("AW", &IApplication::get_UseNewPickupMaterial)) << "a new wafer: new pick-up material";
    int32_t carrierIndex = -1;
    ASSERT_EQ(g_AppController->get_DieCarrierIdx(&carrierIndex), S_OK);
    EXPECT_EQ(carrierIndex, 0);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_TRUE(man->carriersLoaded());
    EXPECT_TRUE(waitUntil([&] { return reached("m_WchEv.WCHFinished"); })) << "the wafer went back to its slot";
    EXPECT_TRUE(waitUntil([&] { return logRow("AppController::privateLoadWafer") > moved; })) << "the load after the move";
    EXPECT_FALSE(m_production->cassetteAutoRun());
    EXPECT_FALSE(m_production->RunNewWC) << "the cassette goes on";
}

TEST_F(RunScreenAcceptance, CreateWaferMapCopiesTheTaughtMapAndWritesItsFile)
{
    // Catches the copy of the wafer map for a run that leaves the stretcher off or the map
    // file unwritten.
    startScreen(Preset::Cassette);
    ASSERT_NO_FATAL_FAILURE(cassetteWaferApplication());
    ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W1").get(), carrier.put()), S_OK);
    // The taught map: two rows, the first good, the second defective.
    ComPtr<IWafer> taught = wafermaptest::waferOf(carrier);
    ASSERT_EQ(taught->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(taught->AddWaferElement(double(i % 3), double(i / 3), i < 3 ? 2 : 1), S_OK);
    ASSERT_EQ(taught->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
    ASSERT_EQ(taught->Save(), S_OK);
    ASSERT_EQ(light(LLD_O_EFF_WAFER_STRETCHER), 0.0);
    runApp()->CreateWaferMap();
    EXPECT_EQ(light(LLD_O_EFF_WAFER_STRETCHER), 1.0) << "the stretcher is on";
    Bstr name;
    ASSERT_EQ(wafermaptest::waferOf(carrier)->get_MapFileName(name.put()), S_OK);
    ASSERT_FALSE(name.utf8().empty()) << "the wafer names its map file";
    const std::filesystem::path file = telvaro::mapFileLocalPath(name.utf8());
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(wafermaptest::fileText(file), "222\r\n111\r\n") << "the taught map, row by row";
    ComPtr<IWafer> wafer = wafermaptest::waferOf(carrier);
    ComPtr<ISetEnumeration> map;
    ASSERT_EQ(wafer->get_map(map.put()), S_OK);
    int32_t count = 0;
    ASSERT_TRUE(map);
    ASSERT_EQ(map->get_Count(&count), S_OK);
    EXPECT_EQ(count, 6) << "the working map is the taught one";
}

TEST_F(RunScreenAcceptance, HostMembersActOnlyWhenTheirConditionsHold)
{
    // Catches a tool-holder release ignored during a run or acted on without one, the
    // overwrite ignored, a die advance forwarded to a hidden map, a host's bond request
    // acted on without host control, and a slot moved at the end of the cassette.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1"}));
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    ComPtr<IEff> motorStop;
    {
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_EQ(config->getEffector(LLD_O_EFF_MOTOR_STOP, motorStop.put()), S_OK);
    }
    ASSERT_TRUE(motorStop);
    ComPtr<ISen> holder;
    {
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_EQ(config->getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER, holder.put()), S_OK);
    }
    ASSERT_TRUE(holder);
    // The stand-in input: the simulated sensor reads on below its threshold.
    ASSERT_EQ(holder->put_threshold(-1.0), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(holder->isOn(&on), S_OK);
    ASSERT_EQ(on, VARIANT_TRUE);
    const auto released = [&] {
        double value = -1;
        EXPECT_EQ(motorStop->get_Val(&value), S_OK);
        return value == 0.0 && logRow("Tool Holder released. Perform System Init!", 5) >= 0;
    };
    // The holder's change comes; a release that must happen is waited for, one that must
    // not is given time to show.
    const auto release = [&](bool expected) {
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(motorStop->on(&done), S_OK);
        EXPECT_EQ(holder->_fireEvent(kSensorChanged), S_OK);
        if (expected) return waitUntil(released);
        runFor(std::chrono::milliseconds(300));
        return released();
    };
    EXPECT_FALSE(release(false)) << "no run in progress";
    ASSERT_EQ(fire(kApplicationStarted), S_OK);
    ASSERT_TRUE(waitUntil([&] { return runApp()->AppStarted(); }));
    bonderParameter("Tool Holder Sensor Overwrite", "Yes");
    EXPECT_FALSE(release(false)) << "overwritten";
    bonderParameter("Tool Holder Sensor Overwrite", "No");
    m_calls.clear();
    EXPECT_TRUE(release(true)) << "released during a run";

    // The die advance reaches a hidden map not at all, however often it comes.
    m_calls.clear();
    const auto selectedBefore = m_production->manLoad()->map()->view().data().SelectedElement;
    ASSERT_EQ(fire(kAdvanceDieIndex), S_OK);
    ASSERT_EQ(fire(kAdvanceDieIndex), S_OK);
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") == 2; }));
    runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(m_production->MapIsVisible());
    EXPECT_EQ(m_production->manLoad()->map()->view().data().SelectedElement, selectedBefore) << "the map's selection stays";

    // The host's bond request without host control.
    ASSERT_EQ(g_AppController->put_SC_Control(VARIANT_FALSE), S_OK);
    m_calls.clear();
    m_production->LoadBondSC("S1");
    EXPECT_NE(m_production->manLoad()->subsID(), "S1");
    ASSERT_EQ(g_AppController->put_SC_Control(VARIANT_TRUE), S_OK);
    m_production->LoadBondSC("S1");
    EXPECT_EQ(m_production->manLoad()->subsID(), "S1");
    // The host's bond request loads the substrate on the controller: it is idle again first.
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ASSERT_EQ(g_AppController->put_SC_Control(VARIANT_FALSE), S_OK);

    // The controller asks for substrates: the host loads them and shows the manual load view.
    m_production->RunNewBond = false;
    option("optBondMaterial1")->setChecked(true);
    m_calls.clear();
    ASSERT_EQ(fire(11), S_OK);  // LoadSubstrates
    ASSERT_TRUE(waitUntil([&] { return substrateAsked(); }));
    EXPECT_TRUE(m_production->RunNewBond);
    EXPECT_TRUE(option("optBondMaterial0")->isChecked());
    EXPECT_EQ(g_CurrentView, telvaro::kViewLoadUnload);
    EXPECT_EQ(m_production->tabs()->currentIndex(), 1);

    // The window's calls by name: the substrate identifier keeps its commas; a die index
    // that is no number is refused.
    m_calls.clear();
    m_production->callMember("RunSCData", "False,False,False,S,7");
    EXPECT_EQ(m_production->manLoad()->subsID(), "S,7");
    EXPECT_GE(logRow("AppName: "), 0);
    EXPECT_THROW(m_production->callMember("AdvanceDieIdx", "x,1"), telvaro::RuntimeError);
}

TEST_F(RunScreenAcceptance, RunParametersChainEditingAndSave)
{
    // Catches empty chain parts listed, GetChain reading the list instead of the store,
    // Up and Down past the ends enabling Save, a deletion that loses the selection, and an
    // empty list stored as anything but "".
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1"}));
    m_production->View(2);
    ASSERT_TRUE(waitUntil([&] { return runParams()->isVisible(); }));
    auto* chain = child<QListWidget>("lstChain");
    auto* saveUndo = child<telvaro::SaveUndoControl>("SaveUndo");
    const auto entries = [&] {
        QStringList out;
        for (int i = 0; i < chain->count(); ++i) out << chain->item(i)->text();
        return out;
    };
    ASSERT_EQ(g_Bonder->put_ChainApps(Bstr("A1||B1").get()), S_OK);
    runParams()->FillChainApps();
    EXPECT_EQ(entries(), (QStringList{"A1", "B1"}));
    EXPECT_EQ(m_production->GetChain(), (QStringList{"A1", "", "B1"}));
    ASSERT_EQ(g_Bonder->put_ChainApps(Bstr("").get()), S_OK);
    runParams()->FillChainApps();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(m_production->GetChain(), QStringList{QString()});

    // Add A1 and B1 twice over through the picker.
    for (int round = 0; round < 2; ++round) {
        button("cmdAddApp")->click();
        auto* apps = child<QListWidget>("lstApp");
        ASSERT_EQ(apps->count(), 2);
        apps->item(0)->setSelected(true);
        apps->item(1)->setSelected(true);
        button("cmdOK")->click();
    }
    EXPECT_EQ(entries(), (QStringList{"A1", "B1", "A1", "B1"}));
    saveUndo->SetButtonsEnable(false);
    chain->setCurrentRow(0);
    button("cmdUp")->click();
    chain->setCurrentRow(3);
    button("cmdDown")->click();
    EXPECT_EQ(entries(), (QStringList{"A1", "B1", "A1", "B1"}));
    EXPECT_FALSE(saveUndo->IsSaveEnabled()) << "nothing changed";
    button("cmdDelete")->click();
    EXPECT_EQ(chain->currentRow(), 2) << "the new last is selected";
    EXPECT_TRUE(saveUndo->IsSaveEnabled());
    saveUndo->saveButton()->click();
    Bstr stored;
    ASSERT_EQ(g_Bonder->get_ChainApps(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), "A1|B1|A1");
    while (chain->count() > 0) {
        chain->setCurrentRow(0);
        button("cmdDelete")->click();
    }
    EXPECT_EQ(chain->currentRow(), -1);
    saveUndo->saveButton()->click();
    ASSERT_EQ(g_Bonder->get_ChainApps(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), "");
}

TEST_F(RunScreenAcceptance, ARefusedChainStoreIsSaidAndKeepsSaveAndUndo)
{
    // Catches a chain the database refused to store taken as saved: the server answered
    // success and the tab greyed Save and Undo, so the chain was gone at the next start.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1"}));
    m_production->View(2);
    ASSERT_TRUE(waitUntil([&] { return runParams()->isVisible(); }));
    auto* saveUndo = child<telvaro::SaveUndoControl>("SaveUndo");
    runParams()->FillChainApps();  // the chain editor, as with "Chain Applications" on
    // Adds the application of that row of the picker to the chain.
    const auto addApp = [&](int row) {
        QTest::mouseClick(button("cmdAddApp"), Qt::LeftButton);
        auto* apps = child<QListWidget>("lstApp");
        ASSERT_TRUE(waitUntil([&] { return apps->isVisible(); }));
        ASSERT_EQ(apps->count(), 2);
        QTest::mouseClick(apps->viewport(), Qt::LeftButton, {}, apps->visualItemRect(apps->item(row)).center());
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
    };
    ASSERT_NO_FATAL_FAILURE(addApp(0));
    QTest::mouseClick(saveUndo->saveButton(), Qt::LeftButton);
    ASSERT_FALSE(saveUndo->IsSaveEnabled()) << "the parameters and the chain stored";
    ASSERT_NO_FATAL_FAILURE(addApp(1));
    ASSERT_EQ(child<QListWidget>("lstChain")->count(), 2);
    ASSERT_TRUE(saveUndo->IsSaveEnabled());
    {
        // The parameters have nothing new to store; the chain's store is refused.
        telvarotest::DatabasesHeld held(dataRoot());
        ASSERT_TRUE(held.any());
        script().expectMessage(QStringLiteral("Not saved"), MsgAnswer::Ok);
        QTest::mouseClick(saveUndo->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(script().finished()) << "the refusal was said";
    }
    EXPECT_TRUE(saveUndo->IsSaveEnabled()) << "Save is still offered";
    QTest::mouseClick(saveUndo->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(saveUndo->IsSaveEnabled()) << "stored this time";
    Bstr stored;
    ASSERT_EQ(g_Bonder->get_ChainApps(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), "A1|B1");
}

TEST_F(RunScreenAcceptance, RunParameterSavedOnTheTabSurvivesARestart)
{
    // Catches a Save of the tab that stores the chain but not the run parameters.
    startScreen();
    m_production->View(2);
    ASSERT_TRUE(waitUntil([&] { return runParams()->isVisible(); }));
    {
        // The grid's edit: the value of the list the grid shows, not yet stored.
        ComPtr<IParams> list;
        ASSERT_EQ(g_AppController->get_GeneralParList(list.put()), S_OK);
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr("Continues Run").get(), p.put()), S_OK);
        ASSERT_TRUE(p);
        Bstr before;
        ASSERT_EQ(p->get_Val(before.put()), S_OK);
        ASSERT_EQ(before.utf8(), "No");
        ASSERT_EQ(p->put_Val(Bstr("Yes").get()), S_OK);
    }
    runParams()->RunParamsGrid_DataChanged();
    auto* saveUndo = child<telvaro::SaveUndoControl>("SaveUndo");
    ASSERT_TRUE(saveUndo->IsSaveEnabled());
    saveUndo->saveButton()->click();
    EXPECT_FALSE(saveUndo->IsSaveEnabled());

    // The program ends (the server with it) and starts again on the same data root.
    m_production = nullptr;
    telvaro::setMainFrameLink(nullptr);
    m_form.reset();
    m_link.reset();
    telvaro::releaseServerObjects();
    m_form = std::make_unique<telvaro::MainFrameForm>();
    m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
    telvaro::setMainFrameLink(m_link.get());
    ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    ComPtr<IParams> list;
    ASSERT_EQ(g_AppController->get_GeneralParList(list.put()), S_OK);
    ComPtr<IParameter> p;
    ASSERT_EQ(list->Find(Bstr("Continues Run").get(), p.put()), S_OK);
    ASSERT_TRUE(p);
    Bstr after;
    ASSERT_EQ(p->get_Val(after.put()), S_OK);
    EXPECT_EQ(after.utf8(), "Yes");
}

TEST_F(RunScreenAcceptance, SelectionDialogListsInTheBondersOrderAndAnEmptyTextStartsNothing)
{
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipes({"Z1", "A1"}));
    telvaro::SelectCurrApp dialog;
    auto* names = dialog.findChild<QComboBox*>("currApps");
    ASSERT_TRUE(names);
    QStringList listed;
    for (int i = 0; i < names->count(); ++i) listed << names->itemText(i);
    EXPECT_EQ(listed, (QStringList{"Z1", "A1"}));
    dialog.show();
    names->setEditText(QString());
    m_calls.clear();
    dialog.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(dialog.isVisible());
    runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(reached("m_AppController.ApplicationStarted"));
    EXPECT_EQ(currentName(), "<none>");
}

TEST_F(RunScreenAcceptance, InitSystemVerifiesTheUpLookingCameraOnceTheAxesAreInitialised)
{
    // Catches a login with "Init system" on a machine with an up-looking camera that leaves
    // the camera's check out, or runs it before the head's axes are ready. The camera has a
    // taught place, so the check moves the head and brings X back where it stood; head X is
    // on its hardware twin, whose moves the stand-in controller logs.
    usePreset(Preset::Tower);
    {
        EquipmentSession session;
        auto* ulc = dynamic_cast<ULC*>(session.root()->m_ulc);
        ASSERT_TRUE(ulc) << "the preset has an up-looking camera";
        ulc->setLocation(30.0, 40.0);
        ASSERT_EQ(session.root()->Store(3), 0);
    }
    motion::hooks::ScopedCallLog calls;
    std::vector<std::string> movesAfterAxes;
    bool axesDone = false;
    m_form = std::make_unique<telvaro::MainFrameForm>();
    m_form->frame().setPlaceRecorder([&](const std::string& place) {
        m_calls.push_back({place, true, false});
        if (place == "m_pHead.AxisInitFinished") {
            axesDone = true;
            motion::hooks::clearCallLog();
        }
    });
    m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
    telvaro::setMainFrameLink(m_link.get());
    ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }, std::chrono::seconds(120)));
    ASSERT_TRUE(axesDone) << "the head's axes reported their end first";
    // The check runs on the head's own thread after the handler posted it.
    EXPECT_TRUE(waitUntil([&] {
        movesAfterAxes.clear();
        for (const motion::hooks::CallRecord& c : motion::hooks::callLog())
            if (c.name == "acsc_ToPoint" && c.ok) movesAfterAxes.push_back(c.args);
        return !movesAfterAxes.empty();
    })) << "the camera's check moved head X back to where it stood";
    EXPECT_EQ(logRow("The Init was failed"), -1);
}

// A free loopback port (bound and released), and a host connected to a port.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

int connectHost(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

TEST_F(RunScreenAcceptance, LocalStartsTheHostLinkALoopbackHostLightsTheLedAndYesClosesIt)
{
    // Catches a listener not started by "Local", a connection that does not reach the
    // caption or the connection LED, and a disconnection that leaves either.
    const int port = freePort();
    ASSERT_GT(port, 0);
    startScreen(Preset::Standard, [&] {
        {
            EquipmentSession session;
            session.root()->putSCEnabled(1);
        }
        ASSERT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
            r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivra\\HostLink", "Port", std::to_string(port));
        }));
    });
    QAction* local = m_form->button(telvaro::kMachToolbar, "Local");
    ASSERT_TRUE(local && local->isEnabled());
    auto* led = m_form->findChild<telvaro::ctlDigitalSensor*>("ctlClientConnection");
    ASSERT_TRUE(led);
    EXPECT_NE(led->picture(), "on");
    emit m_form->toolbar(telvaro::kMachToolbar)->actionTriggered(local);
    ASSERT_TRUE(waitUntil([&] { return m_form->buttonCaption(telvaro::kMachToolbar, "Local") == "Remote"; }));
    int host = -1;
    ASSERT_TRUE(waitUntil([&] { return (host = connectHost(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([&] { return led->picture() == "on"; })) << "the LED lights for the host";
    EXPECT_TRUE(g_SCConnected);

    script().expectMessage("Are you sure you want to disconnect?", MsgAnswer::Yes);
    m_calls.clear();
    emit m_form->toolbar(telvaro::kMachToolbar)->actionTriggered(local);
    EXPECT_TRUE(reached("g_AppController.CloseServer"));
    EXPECT_GE(logRow("Connection Closed"), 0);
    EXPECT_EQ(m_form->buttonCaption(telvaro::kMachToolbar, "Local"), "Local");
    EXPECT_TRUE(waitUntil([&] { return led->picture() == "off"; })) << "the LED goes dark";
    EXPECT_TRUE(reached("Production.saveChange")) << "the host left: the run parameters saved";
    EXPECT_TRUE(reached("Production.initRunParams"));
    ::close(host);
}

// Dice A, B, C on the three positions of "SC1" in "MC1"; application "A1" dispenses them
// only, with tip and paste of its own and no dispense set (nothing is dispensed), so that a
// demo run goes on substrate after substrate until it is stopped.
void dispenseOnlyRecipe()
{
    for (const char* die : {"A", "B", "C"}) {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr(die).get()), S_OK);
        ComPtr<IDie> d;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr(die).get(), d.put()), S_OK);
        ComPtr<IParams> cycle;
        ASSERT_EQ(d->get_CycleParList(cycle.put()), S_OK);
        RunScreenAcceptance::setParameter(cycle.get(), "Dispensing", "Enable");
    }
    ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
    ComPtr<ISC> sc;
    ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
    for (const char* die : {"A", "B", "C"}) ASSERT_EQ(sc->addSite(Bstr(die).get()), S_OK);
    ASSERT_EQ(sc->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
    ComPtr<IMC> mc;
    ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
    ASSERT_EQ(mc->addSite(Bstr("SC1").get()), S_OK);
    ASSERT_EQ(mc->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("A1").get()), S_OK);
    ComPtr<IApplication> app = RunScreenAcceptance::application("A1");
    ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    ASSERT_NO_FATAL_FAILURE(demoRecipe());
    ComPtr<ITip> tip;
    ASSERT_EQ(g_Bonder->createTip(Bstr("T1").get(), tip.put()), S_OK);
    ComPtr<IPaste> paste;
    ASSERT_EQ(g_Bonder->createPaste(Bstr("P1").get(), paste.put()), S_OK);
    ComPtr<IParams> general;
    ASSERT_EQ(app->get_GeneralParList(general.put()), S_OK);
    RunScreenAcceptance::setParameter(general.get(), "Tip", "T1");
    RunScreenAcceptance::setParameter(general.get(), "Paste", "P1");
    RunScreenAcceptance::setParameter(general.get(), "Dispense Cycle", "Dispense only");
}

// The log line each cycle of dispenseOnlyRecipe() writes at its dispense, after the
// controller announced the cycle.
constexpr const char* kCycleDispense = "has no dispense set for tip T1 and paste P1";

void RunScreenAcceptance::readyDispenseRun(Preset preset)
{
    startScreen(preset);
    ASSERT_NO_FATAL_FAILURE(dispenseOnlyRecipe());
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    option("optSubstrateAlign1")->click();
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
}

TEST_F(RunScreenAcceptance, RunStoppedStoredReloadedAndResumedSkipsNothingAndRepeatsNothing)
{
    // Catches a resume that starts over, skips the cycle the stop interrupted, or repeats one
    // already done, after the program was ended and started again between the two.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Standard));

    // The cycles the screen was told of, in order; the operator presses Stop at the first
    // one of a substrate, and again at the next first one should the run go on (the demo
    // reload of a substrate clears a stop that comes while the last cycle runs).
    const auto cyclesOf = [&] {
        std::vector<std::string> out;
        for (const auto& c : m_calls)
            if (c.place.rfind("Production.StartNewCycle(", 0) == 0 && c.place.back() == ')') {
                const size_t die = c.place.find("Die: ");
                out.push_back(c.place.substr(die + 5, c.place.size() - die - 6));
            }
        return out;
    };
    const auto runUntilStopped = [&] {
        m_calls.clear();
        m_onPlace = [&](const std::string& place) {
            if (place == "Production.StartNewCycle(MC:  MC1 SC:  SC1 Die: A)") button("cmdStop")->click();
        };
        button("cmdRun")->click();
        EXPECT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
        m_onPlace = {};
        return cyclesOf();
    };
    ASSERT_EQ(button("cmdRun")->text(), "Run");
    const std::vector<std::string> first = runUntilStopped();
    ASSERT_FALSE(first.empty());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], std::string(1, char('A' + i % 3))) << i;
    EXPECT_EQ(button("cmdRun")->text(), "Resume");

    // The program ends and starts again on the same data root.
    m_production = nullptr;
    telvaro::setMainFrameLink(nullptr);
    m_form.reset();
    m_link.reset();
    telvaro::releaseServerObjects();
    m_form = std::make_unique<telvaro::MainFrameForm>();
    m_form->frame().setPlaceRecorder([this](const std::string& place) {
        m_calls.push_back({place, true, false});
        if (m_onPlace) m_onPlace(place);
    });
    m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
    telvaro::setMainFrameLink(m_link.get());
    ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    m_production = dynamic_cast<telvaro::ctlProduction*>(m_form->workScreen(telvaro::kProduction));
    ASSERT_TRUE(m_production);
    telvaro::ShowView(telvaro::kViewRun);
    ASSERT_TRUE(waitUntil([&] { return runApp()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
    // The server starts without a current application: the operator chooses it again. Made
    // current, the application's run state starts anew (not resumable), so the button reads
    // "Run"; its stored cycles show as used bond material, and the run goes on with them.
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    EXPECT_EQ(button("cmdRun")->text(), "Run");
    EXPECT_TRUE(option("optBondMaterial1")->isChecked()) << "the stored cycles: used bond material";
    const std::vector<std::string> second = runUntilStopped();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), first.back()) << "the run goes on with the cycle the stop interrupted";
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_EQ(second[i], std::string(1, char('A' + (second[i - 1][0] - 'A' + 1) % 3))) << "cycle " << i;
}

TEST_F(RunScreenAcceptance, TheShownCycleListFollowsARealRunStoppedAfterTwoCycles)
{
    // Catches a cycle list that stays put during the run, marks a cycle done before it
    // ran, or is left disabled or moved elsewhere by the stop.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Standard));
    button("cmdGo")->click();
    telvaro::ctlCyclesList* pane = cyclesPane();
    ASSERT_TRUE(pane->isVisible()) << "the cycle list is shown";
    grids::FlexGridModel& grid = pane->grid();
    ASSERT_EQ(grid.Rows(), 4) << "dice A, B and C: three cycles";
    const auto rowColours = [&] {
        std::vector<grids::Colour> out;
        for (int32_t row = 1; row < grid.Rows(); ++row) out.push_back(grid.cellBackColor(row, 1));
        return out;
    };
    using telvaro::kCycleCompleted;
    using telvaro::kCycleUncompleted;

    // What the list shows as each cycle starts; the operator stops at the second.
    struct Seen {
        std::vector<grids::Colour> colours;
        int32_t arrow = -1;
        bool enabled = true;
    };
    std::vector<Seen> seen;
    int starts = 0;
    bool pending = false;
    m_calls.clear();
    // The window records the cycle, then passes it to the screen, whose list follows at
    // once; what the list shows is read at the window's next record, before the next event
    // reaches the screen (the run may be cycles ahead of the window's queue), or before the
    // operator's stop, whichever comes first.
    const auto takeSeen = [&] {
        if (!pending) return;
        pending = false;
        seen.push_back({rowColours(), pane->list().arrowRow(), telvaro::controlEnabled(pane->view())});
    };
    // The operator stops at the second cycle of a substrate. On a loaded machine the run may
    // be in the substrate's last cycle by then, and the demo reload of the substrate clears a
    // stop that comes there: the operator stops again at the next substrate's second cycle,
    // until the run has stopped.
    const std::string firstCycle = "Production.StartNewCycle(MC:  MC1 SC:  SC1 Die: A)";
    int substrateStarts = 0;
    m_onPlace = [&](const std::string& place) {
        takeSeen();
        if (place.rfind("Production.StartNewCycle(", 0) != 0) return;
        if (place == firstCycle) substrateStarts = 0;
        ++substrateStarts;
        if (starts < 2) {
            pending = true;
            ++starts;
        }
        if (substrateStarts == 2) QTimer::singleShot(0, m_production, [&] {
            takeSeen();
            button("cmdStop")->click();
        });
    };
    button("cmdRun")->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
    m_onPlace = {};
    // The list shows the machine's cycle as the screen hears of it, so on a loaded machine it
    // may stand further on than the cycle the window recorded; it never stands behind it, and
    // the cycles before its arrow are done and none from it on.
    const auto doneBefore = [](int32_t arrow) {
        std::vector<grids::Colour> out(3, kCycleUncompleted);
        for (int32_t i = 0; i + 1 < arrow && i < 3; ++i) out[size_t(i)] = kCycleCompleted;
        return out;
    };
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seen[i].arrow, static_cast<int32_t>(i) + 1);
        EXPECT_LE(seen[i].arrow, 3);
        EXPECT_EQ(seen[i].colours, doneBefore(seen[i].arrow));
    }
    EXPECT_FALSE(seen[0].enabled) << "the list is locked during the run";

    // After the stop (which the run sees at the latest as the next cycle starts): the
    // cycles of the stopped substrate before the last one started are done, the arrow
    // stands on that one, which the resumed run repeats, and the list is free again.
    int32_t started = 0;
    for (const auto& c : m_calls) {
        if (c.place == firstCycle) started = 0;
        if (c.place.rfind("Production.StartNewCycle(MC:  MC1 SC:  SC1 Die: ", 0) == 0) ++started;
    }
    // A stop the reload cleared may land again as soon as the next substrate's first cycle.
    ASSERT_TRUE(started >= 1 && started <= 3) << started;
    const std::vector<grids::Colour> expected = doneBefore(started);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(telvaro::controlEnabled(pane->view()));
    EXPECT_EQ(pane->list().arrowRow(), started);
    EXPECT_EQ(rowColours(), expected);
    // A stop that lands in the substrate's last cycle may come after its bond: the run then
    // ends the substrate, and nothing is left to resume.
    const QString caption = button("cmdRun")->text();
    if (started < 3)
        EXPECT_EQ(caption, "Resume");
    else
        EXPECT_TRUE(caption == "Resume" || caption == "Run") << caption.toStdString();
}

TEST_F(RunScreenAcceptance, InspectStopsTheRunWhetherOrNotACycleHasStarted)
{
    // Catches Inspect that does not stop the run, or leaves the screen's buttons as they were
    // during the run, pressed before the screen showed a cycle and after.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Standard));
    // Inspect is pressed as the window hears the first cycle start (the screen has not yet
    // shown it) or once the screen has shown it. The run waits in that cycle, at its
    // dispense, until the press has landed.
    for (bool afterTheScreen : {false, true}) {
        SCOPED_TRACE(afterTheScreen ? "after the screen showed the cycle" : "before any cycle was shown");
        m_calls.clear();
        bool pressed = false;
        telvarotest::RunHold hold(kCycleDispense);
        const auto press = [&] {
            button("cmdInspection")->click();
            hold.release();
        };
        m_onPlace = [&](const std::string& place) {
            if (pressed || place != "m_AppController.NewCycleStarts") return;
            pressed = true;
            if (afterTheScreen)
                QTimer::singleShot(0, m_production, press);
            else
                press();
        };
        button("cmdRun")->click();
        EXPECT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
        m_onPlace = {};
        EXPECT_TRUE(pressed);
        // The run sees the stop at the latest as the next cycle starts.
        EXPECT_LE(count("m_AppController.NewCycleStarts"), 2) << "the run stopped";
        EXPECT_FALSE(button("cmdInspection")->isEnabled());
        EXPECT_FALSE(button("cmdStop")->isEnabled());
        EXPECT_TRUE(button("cmdRun")->isEnabled());
        EXPECT_EQ(button("cmdRun")->text(), "Resume");
        // The inspection, when asked, is a command of its own after the stop.
        EXPECT_EQ(g_AppController->Wt(20000), S_OK);
    }
}

TEST_F(RunScreenAcceptance, InspectAfterADispensedCycleMovesTheHeadToTheLastBondSite)
{
    // Catches an Inspect whose stop is not followed by the move to the last bond site. Head
    // X is on its hardware twin: the stand-in controller logs its moves after the stop.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Tower));
    motion::hooks::ScopedCallLog calls;
    m_calls.clear();
    int started = 0;
    // The run waits at the second cycle's dispense until Inspect was pressed.
    telvarotest::RunHold hold(kCycleDispense, 2);
    m_onPlace = [&](const std::string& place) {
        if (place == "m_AppController.ApplicationStopped") motion::hooks::clearCallLog();
        // The second cycle starts: the first one's site was dispensed.
        if (place == "m_AppController.NewCycleStarts" && ++started == 2)
            QTimer::singleShot(0, m_production, [&] {
                button("cmdInspection")->click();
                hold.release();
            });
    };
    button("cmdRun")->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
    m_onPlace = {};
    ASSERT_GE(started, 2);
    EXPECT_TRUE(waitUntil([&] { return motion::hooks::callCount("acsc_ToPoint") > 0; }))
        << "the head went to the last bond site after the stop";
    EXPECT_EQ(g_AppController->Wt(20000), S_OK);
}

TEST_F(RunScreenAcceptance, AutoLoadLoadsTheMaterialAndStartsTheRun)
{
    // Catches an automatic load that starts the run without loading the substrate first or
    // does not start it.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Standard));
    m_calls.clear();
    // The run waits at its first cycle's dispense until Stop was pressed (a stop that came
    // in a substrate's last cycle would be cleared by the demo reload of the next one).
    telvarotest::RunHold hold(kCycleDispense);
    m_production->AutoLoad();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStarted"); }));
    const auto at = [&](const std::string& place) {
        for (size_t i = 0; i < m_calls.size(); ++i)
            if (m_calls[i].place == place) return int(i);
        return -1;
    };
    EXPECT_GE(at("m_AppController.SubstrateLoaded"), 0) << "the substrate was loaded";
    EXPECT_LT(at("m_AppController.SubstrateLoaded"), at("m_AppController.ApplicationStarted"));
    EXPECT_TRUE(m_production->manLoad()->substrateLoaded());
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.NewCycleStarts"); })) << "the run goes on";
    button("cmdStop")->click();
    hold.release();
    EXPECT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
}

TEST_F(RunScreenAcceptance, ToolHolderReleasedDuringARealRunStopsIt)
{
    // Catches a release during a run that leaves the motors powered or the run going.
    ASSERT_NO_FATAL_FAILURE(readyDispenseRun(Preset::Standard));
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    ComPtr<IEff> motorStop;
    ASSERT_EQ(config->getEffector(LLD_O_EFF_MOTOR_STOP, motorStop.put()), S_OK);
    ComPtr<ISen> holder;
    ASSERT_EQ(config->getSensor(LLD_O_SEN_PUTOOL_TOOL_HOLDER, holder.put()), S_OK);
    ASSERT_TRUE(motorStop && holder);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(motorStop->on(&done), S_OK);
    ASSERT_EQ(holder->put_threshold(-1.0), S_OK);  // the stand-in input: the holder reads released
    // The holder lets go as a substrate's first cycle starts (again at the next one should
    // the stop fall on a substrate's reload, which clears it).
    m_onPlace = [&](const std::string& place) {
        if (place == "Production.StartNewCycle(MC:  MC1 SC:  SC1 Die: A)") { EXPECT_EQ(holder->_fireEvent(kSensorChanged), S_OK); }
    };
    m_calls.clear();
    button("cmdRun")->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && !runApp()->AppStarted(); }));
    m_onPlace = {};
    EXPECT_GE(logRow("Tool Holder released. Perform System Init!", 5), 0);
    double value = -1;
    ASSERT_EQ(motorStop->get_Val(&value), S_OK);
    EXPECT_EQ(value, 0.0) << "the motors are stopped";
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The host at the other end of the link: framed texts (a 32-bit length, then the XML) both
// ways; what it receives is read while the window goes on handling its events.
class LoopbackHost {
public:
    explicit LoopbackHost(int fd) : m_fd(fd) {}
    ~LoopbackHost()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    static std::string message(const std::string& name, const std::vector<std::pair<std::string, std::string>>& items)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Messages><Message name=\"" + name + "\">";
        for (const auto& [element, value] : items) text += "<" + element + ">" + value + "</" + element + ">";
        return text + "</Message></Messages>";
    }
    bool send(const std::string& text)
    {
        const uint32_t length = uint32_t(text.size());
        std::string frame(reinterpret_cast<const char*>(&length), 4);
        frame += text;
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    // The next whole message the machine sent, the window's events handled meanwhile; empty
    // when none came within the bound.
    std::string receive(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        std::string text;
        waitUntil([&] {
            char buffer[4096];
            for (;;) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) break;
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                m_pending.append(buffer, size_t(n));
            }
            if (m_pending.size() < 4) return false;
            uint32_t length = 0;
            std::memcpy(&length, m_pending.data(), 4);
            if (m_pending.size() < 4 + size_t(length)) return false;
            text = m_pending.substr(4, length);
            m_pending.erase(0, 4 + size_t(length));
            return true;
        }, bound);
        return text;
    }
    static std::string nameOf(const std::string& text) { return between(text, "name=\"", "\""); }
    // The text of the first element of that name (its attributes skipped).
    static std::string item(const std::string& text, const std::string& element)
    {
        const size_t at = text.find("<" + element);
        if (at == std::string::npos) return "<none>";
        return between(text.substr(at), ">", "</" + element + ">");
    }

private:
    static std::string between(const std::string& text, const std::string& open, const std::string& close)
    {
        const size_t at = text.find(open);
        if (at == std::string::npos) return "<none>";
        const size_t from = at + open.size();
        const size_t to = text.find(close, from);
        return to == std::string::npos ? "<none>" : text.substr(from, to - from);
    }
    int m_fd;
    std::string m_pending;
};

TEST_F(RunScreenAcceptance, ATraceRecordsIndexFormReachesTheHostsReportAtTheEndOfTheSubstrate)
{
    // Catches the column and row of a traced die lost, swapped or changed on the way from
    // the program's trace step to the host's report of the last die used.
    const int port = freePort();
    ASSERT_GT(port, 0);
    startScreen(Preset::Standard, [&] {
        {
            EquipmentSession session;
            session.root()->putSCEnabled(1);
        }
        ASSERT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
            r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivra\\HostLink", "Port", std::to_string(port));
            r.setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quivra\\HostLink", "BarcodeWait", "0.2");
        }));
    });
    ASSERT_NO_FATAL_FAILURE(dispenseOnlyRecipe());
    // The machine runs under the host's control, its material loaded by the operator.
    controllerParameter("Controlled by SC", "Enabled");
    controllerParameter("Running Mode", "Auto Mode");
    runApp()->ShowMe();
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
    const std::filesystem::path traceFolder = dataRoot() / "trace";
    std::filesystem::create_directories(traceFolder);
    m_form->frame().m_sBackupFolderName = traceFolder.string() + "/";

    // "Local" listens; the host connects and leads the dialogue up to the production.
    emit m_form->toolbar(telvaro::kMachToolbar)->actionTriggered(m_form->button(telvaro::kMachToolbar, "Local"));
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = connectHost(port)) >= 0; }));
    LoopbackHost host(fd);
    ASSERT_TRUE(host.send(LoopbackHost::message("ApplicationToRun", {{"AppName", "A1"}})));
    ASSERT_EQ(LoopbackHost::nameOf(host.receive()), "ApplicationCheckSum");
    ASSERT_TRUE(host.send(LoopbackHost::message("ConfirmApplication", {{"IsConfirmed", "true"}})));
    // The running data start the run on the operator's screen, as the host asks.
    m_calls.clear();
    bool traced = false;
    // The run waits at its first cycle's dispense until the window has taken the trace
    // record (below).
    telvarotest::RunHold hold(kCycleDispense);
    m_onPlace = [&](const std::string& place) {
        if (!traced && place.rfind("Production.StartNewCycle(", 0) == 0) {
            traced = true;
            // The production's trace record of the die at position 0 of a 10 x 20 map.
            Bstr record("user,SUB1,10,20,AA,1,S1_1,PU1,0|6");
            EXPECT_EQ(m_form->frame().m_Logger->_fireEvent(record.get()), S_OK);
        }
    };
    ASSERT_TRUE(host.send(LoopbackHost::message("RunningData", {{"IsSubstrateNew", "true"},
                                                                {"IsPickupNew", "true"},
                                                                {"IsInPWaferCassetteNew", "false"},
                                                                {"SubstrateId", "SUB1"}})));
    ASSERT_EQ(LoopbackHost::nameOf(host.receive()), "WaferBarcode");
    ASSERT_TRUE(host.send(LoopbackHost::message("WaferLastUsedDie", {})));
    // The controller asks the operator for the substrate and the carriers: loaded.
    telvaro::ctlManLoad* man = m_production->manLoad();
    ASSERT_TRUE(waitUntil([&] {
        return reached("m_AppController.LoadAll") && reached("m_AppController.ApplicationStopped") &&
               !runApp()->AppStarted();
    }));
    ASSERT_TRUE(man->waitingForMaterial());
    ASSERT_FALSE(child<QLabel>("lblLoadSubstrate")->isHidden());
    man->findChild<QPushButton*>("cmdAlignSubstrate")->click();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    man->dice()->logic().m_bCarriersLoaded = true;  // the die carriers are in place

    ASSERT_TRUE(waitUntil([&] { return logRow("user,SUB1,10,20,AA,1,S1_1,PU1,0") >= 0; })) << "the trace record";
    hold.release();

    // The end of the substrate: finished, its trace, and the last die used as the program
    // formed it from the trace record (column, then row).
    std::vector<std::string> names;
    std::string lastDie;
    while (names.size() < 3) {
        // The whole substrate runs first: a sanitizer build on a busy machine takes minutes.
        const std::string text = host.receive(std::chrono::minutes(5));
        ASSERT_FALSE(text.empty()) << "after " << names.size() << " messages";
        names.push_back(LoopbackHost::nameOf(text));
        if (names.back() == "WaferLastUsedDieFromTelvaro") lastDie = LoopbackHost::item(text, "LastUsedDie");
    }
    EXPECT_TRUE(traced) << "the run started at the host's word";
    EXPECT_EQ(names, (std::vector<std::string>{"SubstrateFinished", "TraceabilityData", "WaferLastUsedDieFromTelvaro"}));
    EXPECT_EQ(lastDie, "1,1");
    EXPECT_TRUE(endsWith(readText(traceFolder / "SUB1.txt"), ",user,S1_1,PU1,1,1,1\r\n")) << "the file line, row first";

    m_onPlace = {};
    button("cmdStop")->click();
    EXPECT_TRUE(waitUntil([&] { return !runApp()->AppStarted(); }));
}

class RunScreenAcceptanceScreenshot : public RunScreenAcceptance {
public:
    static void SetUpTestSuite() { telvarotest::startXvfb(); }
    static void TearDownTestSuite() { telvarotest::stopXvfb(); }

protected:
    void SetUp() override
    {
        if (!telvarotest::xvfbRunning()) GTEST_SKIP() << "Xvfb is not available";
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        RunScreenAcceptance::SetUp();
    }
};

TEST_F(RunScreenAcceptanceScreenshot, AutoRunTabDuringARun)
{
    // Catches a run screen drawn blank, captions that do not fit their controls, and
    // controls lying over one another while a run is shown.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1"}));
    ASSERT_NO_FATAL_FAILURE(demoRecipe());
    runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    option("optSubstrateAlign1")->click();
    button("cmdIntegrity")->click();
    ASSERT_TRUE(child<QWidget>("Integrity")->isHidden()) << "the cycle pane shows";
    ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }));
    QImage during;
    m_onPlace = [&](const std::string& place) {
        // The window hears the stop first: the screen still shows the run and its cycle.
        if (place == "m_AppController.ApplicationStopped" && during.isNull()) {
            runApp()->repaint();
            during = m_production->grab().toImage();
        }
    };
    button("cmdRun")->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped"); }));
    m_onPlace = {};
    ASSERT_FALSE(during.isNull());
    const QString png = telvarotest::saveScreenshot("run-screen");
    ASSERT_FALSE(png.isEmpty());
    const QString grabbed = QFileInfo(png).dir().filePath("run-screen-during-run.png");
    ASSERT_TRUE(during.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;

    const auto inScreen = [&](QWidget* w) { return QRect(w->mapTo(m_production, QPoint(0, 0)), w->size()); };
    EXPECT_GT(telvarotest::regionColours(during, inScreen(m_production->tabs()->tabBar())), 3) << "tabs drawn";
    QWidget* frame = child<QWidget>("frmRunApp");
    std::vector<QWidget*> shown;
    for (QWidget* w : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->objectName().isEmpty()) continue;
        const std::string name = w->objectName().toStdString();
        // The reason a run stopped shows only once it has stopped, after the grab.
        if (w->objectName() != "lblRunStatus") {
            EXPECT_GT(telvarotest::regionColours(during, inScreen(w)), 1) << name << " drawn";
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name << " fits its lines";
            } else {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name << " fits";
            }
        }
        for (QRadioButton* o : w->findChildren<QRadioButton*>()) {
            if (!o->isVisible()) continue;
            EXPECT_LE(o->sizeHint().width(), o->width()) << o->objectName().toStdString() << " fits";
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << name << " caption fits";
        }
        // "Run" also reads "Resume".
        if (w->objectName() == "cmdRun") {
            EXPECT_LE(w->fontMetrics().horizontalAdvance("Resume") + 6, w->width()) << "Resume fits";
        }
        for (QWidget* other : shown)
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name << " overlaps " << other->objectName().toStdString();
        shown.push_back(w);
    }
    EXPECT_FALSE(child<QPlainTextEdit>("txtCurCycle")->toPlainText().isEmpty()) << "the cycle shown";

    // The two panes over the description, each in turn.
    for (const char* name : {"cmdGo", "cmdIntegrity"}) {
        button(name)->click();
        runFor(std::chrono::milliseconds(300));
        QWidget* pane = child<QWidget>(std::string(name) == "cmdGo" ? "CyclesList" : "Integrity");
        ASSERT_TRUE(pane->isVisible()) << name;
        const QImage shown = m_production->grab().toImage();
        const QString file = QFileInfo(png).dir().filePath(QStringLiteral("run-screen-%1.png").arg(name));
        ASSERT_TRUE(shown.save(file));
        std::cout << "grab: " << file.toStdString() << std::endl;
        EXPECT_GT(telvarotest::regionColours(shown, inScreen(pane)), 3) << name << ": the pane is drawn";
        EXPECT_TRUE(runApp()->rect().contains(pane->geometry())) << name;
    }
}

TEST_F(RunScreenAcceptanceScreenshot, RunParametersTabAndSelectionDialog)
{
    // Catches the grid, the chain editor, Save and Undo or the trace path lying over one
    // another, and a dialog whose controls do not fit.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipes({"A1", "B1"}));
    ASSERT_EQ(g_Bonder->put_ChainApps(Bstr("A1|B1").get()), S_OK);
    m_production->View(2);
    ASSERT_TRUE(waitUntil([&] { return runParams()->isVisible(); }));
    runParams()->FillChainApps();
    runFor(std::chrono::milliseconds(300));
    const QImage tab = m_production->grab().toImage();
    const QString png = telvarotest::saveScreenshot("run-parameters");
    ASSERT_FALSE(png.isEmpty());
    const QString grabbed = QFileInfo(png).dir().filePath("run-parameters-grab.png");
    ASSERT_TRUE(tab.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;
    QWidget* frame = child<QWidget>("frameRunParams");
    std::vector<QWidget*> shown;
    for (QWidget* w : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->objectName().isEmpty()) continue;
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(frame->rect().contains(w->geometry())) << name << " inside the tab";
        for (QWidget* other : shown)
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << name << " overlaps " << other->objectName().toStdString();
        shown.push_back(w);
    }
    EXPECT_EQ(child<QListWidget>("lstChain")->count(), 2);

    telvaro::SelectCurrApp dialog;
    dialog.show();
    runFor(std::chrono::milliseconds(200));
    const QImage shot = dialog.grab().toImage();
    const QString dialogPng = QFileInfo(png).dir().filePath("select-current-application.png");
    ASSERT_TRUE(shot.save(dialogPng));
    std::cout << "grab: " << dialogPng.toStdString() << std::endl;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width()) << b->text().toStdString();
    auto* label = dialog.findChild<QLabel*>("Label1");
    ASSERT_TRUE(label);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

}  // namespace
