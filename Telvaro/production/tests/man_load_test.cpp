// The manual load screen on the main window against the real server on the simulated
// machine: the controller's material requests during a run and the continue that resumes
// it, the Enabled rules of the load and unload buttons, and the paste section.

#include "main_window_fixture.h"

#include "production/ctl_man_load.h"
#include "production/production_host.h"
#include "production/run_app.h"

#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/work_area.h"

#include "comrt/variant.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

class ManualLoadAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
public:
    void startScreen(Preset preset = Preset::Tower)
    {
        usePreset(preset);
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
        m_form->frame().setPlaceRecorder([this](const std::string& place) { m_calls.push_back({place, true, false}); });
        m_production = dynamic_cast<telvaro::ctlProduction*>(m_form->workScreen(telvaro::kProduction));
        ASSERT_TRUE(m_production);
        m_man = m_production->manLoad();
        ASSERT_TRUE(m_man);
        ASSERT_TRUE(m_man->Initialized()) << "the host initialises the screen";
    }

    template <class W = QWidget>
    W* child(const char* name) const
    {
        W* w = m_man->findChild<W*>(QString::fromUtf8(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    bool enabled(const char* name) const { return telvaro::controlEnabled(child(name)); }
    bool prompt(const char* name) const { return !child<QLabel>(name)->isHidden(); }

    static void setParameter(IParams* list, const char* name, const char* value)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK);
        ASSERT_EQ(list->Save(), S_OK);
    }

    // Die "A" three times in "SC1", in "MC1", bonded by application "A1"; demo mode, no eye
    // points. In demo mode a run loads its material itself and stops at its first dispense;
// otherwise the controller asks the operator for it.
    static void recipe(bool demo = true)
    {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr("A").get()), S_OK);
        ComPtr<IDie> d;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("A").get(), d.put()), S_OK);
        ComPtr<IParams> cycle;
        ASSERT_EQ(d->get_CycleParList(cycle.put()), S_OK);
        setParameter(cycle.get(), "Dispensing", "Enable");
        ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(sc->addSite(Bstr("A").get()), S_OK);
        ComPtr<IParams> scList;
        ASSERT_EQ(sc->get_GeneralParList(scList.put()), S_OK);
        setParameter(scList.get(), "Eyepoints", "Disable");
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ASSERT_EQ(mc->addSite(Bstr("SC1").get()), S_OK);
        ComPtr<IParams> mcList;
        ASSERT_EQ(mc->get_GeneralParList(mcList.put()), S_OK);
        setParameter(mcList.get(), "Eyepoints", "Disable");
        ASSERT_EQ(mc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("A1").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(app->get_GeneralParList(general.put()), S_OK);
        setParameter(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
        setParameter(general.get(), "Dispense Segment Size", "2");
        ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        if (!demo) return;
        ComPtr<IParams> controller;
        ASSERT_EQ(g_AppController->get_GeneralParList(controller.put()), S_OK);
        setParameter(controller.get(), "Running Mode", "Demo Mode");
    }

    void choose(const char* name)
    {
        auto* list = m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([&] { return list->findText(name) >= 0; })) << name;
        const int index = list->findText(name);
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    telvaro::ctlProduction* m_production = nullptr;
    telvaro::ctlManLoad* m_man = nullptr;
};

TEST_F(ManualLoadAcceptance, RunWaitsForTheAskedMaterialAndContinuesOnceLoaded)
{
    // Catches a request that does not show its prompt, a run continued before the asked
    // material is loaded or while the controller is busy, and a continue that forgets the
    // green light, the run tab or its timer.
    startScreen();
    ASSERT_NO_FATAL_FAILURE(recipe(false));
    EXPECT_TRUE(m_man->CheckAppContinue()) << "nothing pending: at once";
    m_production->runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(choose("A1"));
    ASSERT_TRUE(waitUntil([&] {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i)
            if (log.text(i).find("The Init was successful") != std::string::npos) return true;
        return false;
    }));

    // A run with new material: the controller asks for it all.
    m_calls.clear();
    m_production->findChild<QPushButton*>(QStringLiteral("cmdRun"))->click();
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.LoadAll"); }));
    ASSERT_TRUE(waitUntil([&] { return m_man->waitingForMaterial(); }));
    EXPECT_TRUE(prompt("lblLoadSubstrate"));
    EXPECT_TRUE(prompt("lblLoadCarriers"));
    EXPECT_EQ(m_production->tabs()->currentIndex(), 1) << "the manual load tab";
    EXPECT_TRUE(m_man->continueTimerActive());

    // The substrate alone is not enough after LoadAll.
    child<QPushButton>("cmdLoadSubstrate")->click();
    EXPECT_TRUE(m_man->substrateLoaded());
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    runFor(std::chrono::milliseconds(1300));
    EXPECT_TRUE(m_man->waitingForMaterial()) << "the carriers are still missing";

    // The dice section's carrier Load: the next tick of the timer continues the run.
    m_calls.clear();
    m_man->setCarriersLoaded(true);
    ASSERT_TRUE(waitUntil([&] { return !m_man->waitingForMaterial(); }));
    EXPECT_FALSE(prompt("lblLoadSubstrate"));
    EXPECT_FALSE(prompt("lblLoadCarriers"));
    EXPECT_EQ(light(LLD_O_EFF_ALERT_GREEN), 1.0);
    EXPECT_EQ(g_CurrentView, telvaro::kViewRun);
    EXPECT_EQ(m_production->tabs()->currentIndex(), 0) << "the run tab";
    ASSERT_TRUE(waitUntil([&] { return !m_man->continueTimerActive(); })) << "the timer stops";
    ASSERT_TRUE(waitUntil([&] {
        return reached("m_AppController.NewCycleStarts") || reached("m_AppController.ApplicationStopped");
    })) << "the controller went on";
}

TEST_F(ManualLoadAcceptance, EachRequestWaitsOnlyForWhatItAsked)
{
    // Catches a request that waits for material it did not ask for, a continue while the
    // controller is busy, and a wafer run continued with the stretcher on.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe());
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    struct Case {
        const char* request;
        bool substrate, carriers;  // what the request asks for
    } cases[] = {{"LoadSubstrate", true, false}, {"LoadCarriers", false, true}, {"LoadAll", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        m_production->callMember(c.request, "");
        m_man->tmrAppContinueOff();
        EXPECT_EQ(prompt("lblLoadSubstrate"), c.substrate);
        EXPECT_EQ(prompt("lblLoadCarriers"), c.carriers);
        EXPECT_FALSE(m_man->CheckAppContinue());
        if (c.substrate) {
            child<QPushButton>("cmdAlignSubstrate")->click();
            ASSERT_EQ(g_AppController->Wt(20000), S_OK);
            EXPECT_EQ(m_man->CheckAppContinue(), !c.carriers);
        }
        if (c.carriers) {
            m_man->setCarriersLoaded(true);
            ASSERT_EQ(g_AppController->Wt(20000), S_OK);
            EXPECT_TRUE(m_man->CheckAppContinue());
        }
        EXPECT_FALSE(m_man->waitingForMaterial());
    }

    // Wafer mode: the stretcher on holds the run, off lets it go.
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    ComPtr<IEff> stretcher;
    ASSERT_EQ(config->getEffector(LLD_O_EFF_WAFER_STRETCHER, stretcher.put()), S_OK);
    ASSERT_TRUE(stretcher);
    m_man->setWaferMode(true, stretcher.get());
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(stretcher->on(&done), S_OK);
    m_production->LoadAll();
    m_man->tmrAppContinueOff();
    child<QPushButton>("cmdAlignSubstrate")->click();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    m_man->setCarriersLoaded(true);
    EXPECT_FALSE(m_man->CheckAppContinue()) << "the stretcher is on";
    ASSERT_EQ(stretcher->off(&done), S_OK);
    EXPECT_TRUE(m_man->CheckAppContinue());
    m_man->setWaferMode(false, nullptr);
}

TEST_F(ManualLoadAcceptance, ButtonsFollowTheirRules)
{
    // Catches a cassette section freed without a cassette handler, a wizard restore that
    // enables a button disabled before, and a freeze the next refresh does not undo.
    startScreen(Preset::Standard);
    ComPtr<IWCH> wch;
    ASSERT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
    VARIANT_BOOL handler = VARIANT_FALSE;
    if (wch) ASSERT_EQ(wch->get_WCHEnabled(&handler), S_OK);
    ASSERT_EQ(handler, VARIANT_FALSE) << "the standard machine has no cassette handler";
    const auto cassetteClosed = [&] {
        return !enabled("cmdLoadWC") && !enabled("cmdUnloadWC") && !enabled("frmWafferCassette");
    };
    EXPECT_TRUE(cassetteClosed()) << "after Init";
    for (const char* request : {"LoadSubstrate", "LoadCarriers", "LoadAll", "ManualLoad"}) {
        m_production->callMember(request, "");
        m_man->tmrAppContinueOff();
        EXPECT_TRUE(cassetteClosed()) << request;
    }
    m_man->unfreezeMyself(true);
    m_man->RefreshLoadUnloadButtons();
    EXPECT_TRUE(cassetteClosed()) << "a refresh after unfreezing";

    // Frozen free, the carrier buttons stay enabled with no carrier checked until a refresh.
    m_man->unfreezeMyself(true);
    EXPECT_TRUE(enabled("cmdLoadCarriers"));
    EXPECT_TRUE(enabled("cmdUnloadCarriers"));
    m_man->RefreshLoadUnloadButtons();
    EXPECT_FALSE(enabled("cmdLoadCarriers"));
    EXPECT_FALSE(enabled("cmdUnloadCarriers"));

    // The wizard's disable twice and enable once restores the state before the first.
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "enabled before" : "disabled before");
        QWidget* partial = child("cmdPartial");
        telvaro::setControlTag(partial, {});
        telvaro::setControlEnabled(partial, before);
        m_production->SetWizardsButtonsEnabled(false);
        EXPECT_FALSE(enabled("cmdPartial"));
        m_production->SetWizardsButtonsEnabled(false);
        m_production->SetWizardsButtonsEnabled(true);
        EXPECT_EQ(enabled("cmdPartial"), before);
    }
}

TEST_F(ManualLoadAcceptance, PasteShowsWhatIsLeftAndKeepsTyping)
{
    // Catches a division by a zero total, a warning at the wrong bound, and a refresh
    // overwriting what the operator types.
    startScreen(Preset::Standard);
    ComPtr<IDispenser> dispenser;
    ASSERT_EQ(g_BHead->get_Dispenser(dispenser.put()), S_OK);
    ASSERT_TRUE(dispenser);
    auto* text = child<QLineEdit>("txtPaste");
    const auto shown = [&] { return child<QLabel>("lblpercent")->text().toStdString(); };
    const auto warning = [&] { return prompt("lblWarning"); };

    ASSERT_EQ(dispenser->put_totalPasteTime(0), S_OK);
    m_man->pasteRefresh();
    EXPECT_EQ(shown(), "0 %");
    EXPECT_TRUE(warning());

    text->setText(QStringLiteral("600"));
    child<QPushButton>("cmdPasteLoad")->click();
    int32_t total = 0;
    ASSERT_EQ(dispenser->get_totalPasteTime(&total), S_OK);
    EXPECT_EQ(total, 600);
    m_man->pasteRefresh();
    EXPECT_EQ(shown(), "100 %") << "new paste";
    EXPECT_FALSE(warning());
    EXPECT_EQ(text->text(), "600");

    // Typing: the refresh leaves the box alone until the focus leaves it.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(text, &in);
    text->setText(QStringLiteral("12"));
    m_man->pasteRefresh();
    EXPECT_EQ(text->text(), "12");
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(text, &out);
    m_man->pasteRefresh();
    EXPECT_EQ(text->text(), "600");

    // The percentages and the warning's bound.
    struct Case {
        int32_t total, left;
        const char* percent;
        bool warn;
    } cases[] = {{100, 10, "10 %", false}, {100, 9, "9 %", true},  {200, 19, "10 %", false},
                 {200, 21, "10 %", false}, {100, -5, "-5 %", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.left));
        EXPECT_EQ(telvaro::ctlManLoad::pastePercent(c.total, c.left), std::stoi(c.percent));
        EXPECT_EQ(telvaro::ctlManLoad::pastePercent(c.total, c.left) < 10, c.warn);
    }
    EXPECT_EQ(telvaro::ctlManLoad::pastePercent(0, 5), 0);
}

}  // namespace
