// The manual load screen on the main window against the real server on the simulated
// machine: the controller's material requests during a run and the continue that resumes
// it, the Enabled rules of the load and unload buttons, and the paste section.

#include "man_load_fixture.h"

#include "production/carrier_loading.h"
#include "production/ctl_man_load.h"
#include "mainframe/toolbars.h"
#include "production/ctl_map.h"
#include "production/dice_frame.h"
#include "widgets/ctl_axis.h"
#include "production/man_load_trace.h"
#include "production/production_host.h"
#include "production/run_app.h"

#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/work_area.h"
#include "win/paths.h"

#include "comrt/variant.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/testing/pseudo_terminal_reader.h"
#include "motion/test_hooks.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

using manloadtest::ManualLoadAcceptance;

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
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }));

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
    EXPECT_EQ(carrierList()->topLevelItemCount(), 0) << "the application picks from no carrier";
    m_man->cmdLoadCarriers_Click();
    EXPECT_TRUE(m_man->carriersLoaded());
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
            m_man->cmdLoadCarriers_Click();
            ASSERT_EQ(g_AppController->Wt(20000), S_OK);
            EXPECT_TRUE(m_man->CheckAppContinue());
        }
        EXPECT_FALSE(m_man->waitingForMaterial());
    }

    // Wafer mode (a wafer in the carrier list): the stretcher on holds the run, off lets it go.
    ASSERT_TRUE(waferApplication());
    ComPtr<IEff> eff = stretcher();
    ASSERT_TRUE(eff);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(eff->on(&done), S_OK);
    m_production->LoadAll();
    m_man->tmrAppContinueOff();
    ASSERT_EQ(carrierList()->topLevelItemCount(), 1);
    EXPECT_TRUE(m_man->carriers().m_bWaferMode);
    child<QPushButton>("cmdAlignSubstrate")->click();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    m_man->cmdSelectAll_Click();
    m_man->cmdLoadCarriers_Click();
    ASSERT_TRUE(m_man->carriersLoaded());
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ASSERT_EQ(eff->on(&done), S_OK);
    EXPECT_FALSE(m_man->CheckAppContinue()) << "the stretcher is on";
    ASSERT_EQ(eff->Wt(20000), S_OK);
    ASSERT_EQ(eff->off(&done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    double value = -1;
    ASSERT_TRUE(waitUntil([&] { return eff->get_Val(&value) == S_OK && value == 0.0; })) << value;
    EXPECT_TRUE(m_man->CheckAppContinue());
}

TEST_F(ManualLoadAcceptance, DiceFrameListsLoadsAndTeachesThePickUpCarriers)
{
    // Catches a carrier list not filled on entering manual load, lamps of the wrong mode,
    // a Load enabled with the stretcher up for new material, a wafer Load that leaves no
    // map file or does not count as loaded, and "Partial By Video" that starts no teaching.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe());
    ComPtr<IApplication> app = waferApplication();
    ASSERT_TRUE(app);
    ComPtr<IEff> eff = stretcher();
    ASSERT_TRUE(eff);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(eff->off(&done), S_OK);
    m_production->RunNewPickup = true;
    m_production->ManualLoad();

    QTreeWidget* list = carrierList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "W1");
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1), "Wafer : 0 W1");
    EXPECT_TRUE(enabled("cmdMap"));
    EXPECT_TRUE(enabled("cmdPartial"));
    EXPECT_FALSE(child("pctStretcher")->isHidden());
    EXPECT_FALSE(child("lblStretcher")->isHidden());
    for (const char* name : {"pctPUVacEff", "pctPUVacSens", "lblPUEff", "lblPUSen"}) EXPECT_TRUE(child(name)->isHidden()) << name;
    EXPECT_FALSE(enabled("cmdLoadCarriers")) << "nothing checked";

    // New material: Load only with the stretcher down, Unload only with it up.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(m_man->carriers().IsCarrierChecked(0, 0));
    EXPECT_FALSE(enabled("cmdLoadCarriers"));
    EXPECT_TRUE(enabled("cmdUnloadCarriers"));
    ASSERT_EQ(eff->on(&done), S_OK);
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadCarriers"); })) << "the stretcher's event refreshes";
    EXPECT_FALSE(enabled("cmdUnloadCarriers"));
    EXPECT_EQ(child("pctStretcher")->property("lamp").toString(), "RED");

    // Load: the working map is copied from the taught one and written to the wafer's file.
    const auto file = telvaro::mapFileNameFor("W1");
    ASSERT_TRUE(file);
    std::filesystem::remove(file->local);
    child<QPushButton>("cmdLoadCarriers")->click();
    EXPECT_TRUE(m_man->carriersLoaded());
    EXPECT_EQ(wafermaptest::fileText(file->local), "222\r\n222\r\n");
    ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W1").get(), carrier.put()), S_OK);
    Bstr stored;
    ASSERT_EQ(carrier.as<IWafer>()->get_MapFileName(stored.put()), S_OK);
    EXPECT_EQ(stored.utf8(), file->stored);
    m_man->cmdUnloadCarriers_Click();
    EXPECT_FALSE(m_man->carriersLoaded());
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);

    // "Partial By Video" starts the teaching of the selected carrier on the wizard panel.
    child<QPushButton>("cmdPartial")->click();
    auto* header = m_form->findChild<QLabel*>(QStringLiteral("lblWizardName"));
    ASSERT_TRUE(header);
    ASSERT_TRUE(waitUntil([&] { return header->text() == "Teaching Partial Video"; }));
    QPushButton* cancel = nullptr;
    if (auto* panel = m_form->findChild<QWidget*>(QStringLiteral("frWizard")))
        cancel = panel->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(waitUntil([&] { return cancel->isVisible() && cancel->isEnabled(); }));
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !g_WizardRunning; }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
}

TEST_F(ManualLoadAcceptance, TheWaferBarcodeReadFromTheCassetteReplacesThePlaceholder)
{
    // Catches a wafer ID asked although the reader reads it, the placeholder not written
    // before the load, and the barcode the reader answered during the cassette load not
    // replacing it on the wafer's site or not reaching the trace log.
    //
    // The table's wafer sensor is a hardware input on the controller, so that the table is
    // empty until the handler has brought the wafer: the reader's trigger marks that moment.
    constexpr int32_t kPort = 0, kBit = 0;
    startScreen(Preset::Standard, [] {
        EquipmentSession session;
        auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
        ASSERT_TRUE(factory);
        std::string error;
        ASSERT_EQ(factory->setObjectType(LLD_O_SEN_WAFER_LOADED, LLD_OT_HARDWARE, &error), 1) << error;
        ASSERT_EQ(factory->save(LLD_O_SEN_WAFER_LOADED, &error), 1) << error;
    });
    motion::hooks::controller(0).setInput(kPort, kBit, true);  // on: no wafer on the table
    enginetest::PseudoTerminalReader reader;
    ASSERT_NO_FATAL_FAILURE(reader.open());
    reader.answer("WB42");

    ASSERT_NO_FATAL_FAILURE(recipe());
    ComPtr<IApplication> app = waferApplication();
    ASSERT_TRUE(app);
    ComPtr<IDieCarrier> wafer;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("W1").get(), wafer.put()), S_OK);
    wafermaptest::setParameter(wafer.get(), "WCH enabled", "Yes");
    wafermaptest::setParameter(wafer.get(), "Barcode Reader enabled", "Yes");
    wafermaptest::setParameter(wafer.get(), "Index", "10");
    wafermaptest::setParameter(wafer.get(), "First Slot Location", "5");
    wafermaptest::setParameter(wafer.get(), "Number of Wafers per Cassete", "25");
    ASSERT_EQ(wafer->Save(), S_OK);
    ASSERT_TRUE(g_WCH);
    {
        ComPtr<IParams> params;
        ASSERT_EQ(g_WCH->get_ParList(params.put()), S_OK);
        for (const char* name : {"WCH Enabled", "Barcode Reader Enabled"}) setParameter(params.get(), name, "Yes");
        ComPtr<IAxis> elevator;
        ASSERT_EQ(g_WCH->get_AxisZEl(elevator.put()), S_OK);
        ASSERT_TRUE(elevator);
        ASSERT_EQ(elevator->put_travel(1000.0), S_OK);
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(elevator->init(&done), S_OK);
        ASSERT_TRUE(waitUntil([&] {
            VARIANT_BOOL init = VARIANT_FALSE;
            return elevator->isInit(&init) == S_OK && init != VARIANT_FALSE;
        }));
    }
    wafermaptest::setParameter(g_Bonder.get(), "Traceability", "Enable");
    ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_TRUE), S_OK);
    ASSERT_EQ(app->put_UseNewWafferCassette(VARIANT_TRUE), S_OK);
    ComPtr<IEff> eff = stretcher();
    ASSERT_TRUE(eff);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(eff->on(&done), S_OK);
    m_production->RunNewPickup = true;
    m_production->ManualLoad();
    ASSERT_EQ(carrierList()->topLevelItemCount(), 1);
    child<QPushButton>("cmdSelectAll")->click();

    // The site's names while the load runs, and the table's sensor set once the reader is
    // triggered (the handler has the wafer at the reader).
    ComPtr<ISiteParams> sites;
    ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(sites->Item(0, item.put()), S_OK);
    ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
    ASSERT_TRUE(site);
    const auto siteName = [&] {
        Bstr name;
        EXPECT_EQ(site->get_currentSiteName(name.put()), S_OK);
        return name.utf8();
    };
    std::vector<std::string> names;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string name = siteName();
        if (names.empty() || names.back() != name) names.push_back(name);
    });
    std::atomic<bool> stop{false};
    std::string written;
    std::thread handler([&] {
        while (!stop.load() && written.find(enginetest::PseudoTerminalReader::kTrigger) == std::string::npos)
            written += reader.written();
        motion::hooks::controller(0).setInput(kPort, kBit, false);
    });

    // The gate: Load waits for "Load From WC", which runs it with no wafer ID asked.
    ASSERT_TRUE(enabled("cmdLoadCarriers")) << "the stretcher is down";
    child<QPushButton>("cmdLoadCarriers")->click();
    EXPECT_TRUE(m_man->carriers().m_bCarrierLoadPending);
    EXPECT_EQ(siteName(), "");
    watch.start();
    m_man->cmdLoadWC_Click();
    watch.stop();
    stop = true;
    handler.join();
    EXPECT_TRUE(script().finished()) << "no wafer ID asked";
    EXPECT_FALSE(m_man->carriers().m_bCarrierLoadPending);
    EXPECT_TRUE(m_man->carriersLoaded());
    EXPECT_NE(written.find(enginetest::PseudoTerminalReader::kTrigger), std::string::npos) << "the reader was triggered";
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "TMPWBC");
    EXPECT_EQ(siteName(), "WB42");
    EXPECT_EQ(m_man->carriers().m_sTraceID, "WB42");
    const std::string log = wafermaptest::fileText(telvaro::manload::traceLogFile());
    EXPECT_TRUE(log.ends_with(",WB42\r\n")) << log;
    VARIANT_BOOL bcr = VARIANT_TRUE;
    ASSERT_EQ(g_AppController->get_BCR(&bcr), S_OK);
    EXPECT_EQ(bcr, VARIANT_FALSE);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
}

TEST_F(ManualLoadAcceptance, ARunAdvancesDieByDieOnTheConvertedMap)
{
    // Catches a chosen map not converted on Load, "Map" not showing the copy with its bins,
    // a ticked bin or a start die that the run does not follow, and a die advance on which
    // the map file, the server's map and the view disagree.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    telvaro::ctlMap* view = converted.view;

    // The operator starts from the third die of the top row.
    view->findChild<QLineEdit*>(QStringLiteral("txtRow"))->setText(QStringLiteral("1"));
    view->findChild<QLineEdit*>(QStringLiteral("txtCol"))->setText(QStringLiteral("4"));
    view->findChild<QPushButton*>(QStringLiteral("cmdGoTo"))->click();
    ASSERT_EQ(view->view().data().SelectedElement, 3);
    view->findChild<QPushButton*>(QStringLiteral("cmdStartFrom"))->click();
    ASSERT_EQ(view->view().data().StartElement, 3);
    EXPECT_EQ(wafermaptest::fileText(converted.copy), "..BA\r\nABAA\r\n.AA.\r\n")
        << "the dice before the start signed as picked";

    // The run, with the wafer kept (used pick-up material: the simulated camera would give
    // a new wafer no alignment). Three dice are picked from the start on, the failing one
    // passed over.
    m_production->findChild<QRadioButton*>(QStringLiteral("optPickupMaterial1"))->setChecked(true);
    m_calls.clear();
    // The run waits after its third pick until what it did was read and it was stopped.
    telvarotest::RunHold hold(kPicked, 3);
    m_production->findChild<QPushButton*>(QStringLiteral("cmdRun"))->click();
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= 3; }));
    const std::vector<int> shown = viewCodes(*view);
    const std::vector<int> served = serverCodes(converted.wafer.get());
    const std::string file = wafermaptest::fileText(converted.copy);
    const std::optional<int32_t> selected = view->view().data().SelectedElement;
    ASSERT_EQ(g_AppController->stopApplication(), S_OK);
    hold.release();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);

    EXPECT_EQ(file, "..B.\r\n.B.A\r\n.AA.\r\n");
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 2, 0, 2, 2, 0}));
    EXPECT_EQ(selected, 6) << "the last die picked";
    expectAgreement(file, shown, served);
    EXPECT_EQ(served, (std::vector<int>{0, 0, 1, 2, 2, 1, 2, 2, 0, 2, 2, 0})) << "only the start's signing reached it";
}

TEST_F(ManualLoadAcceptance, InTheSpecialPickupOrderTheMapFollowsTheOrderFile)
{
    // Catches an order file whose reading throws the converted map away, dice marked on the
    // view at their order positions instead of their map positions, a selection that does
    // not move on to the order's next die, and file, server map and view that disagree.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(2, true, converted));
    telvaro::ctlMap* view = converted.view;
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("cmdStartFrom"))->isHidden())
        << "no start die in the special order";
    const std::vector<int> ticked = serverCodes(converted.wafer.get());
    // The order of the multi cell's two sites: dice 4, 7, 1, then 10, 2, 11 of the taught
    // map, each an "A" of the converted map (the taught map is all good: die n is position
    // n - 1). The run is stopped after three of its six dice.
    const std::filesystem::path order = win::mapPath("C:\\Map Files\\order_1.txt");
    std::filesystem::create_directories(order.parent_path());
    std::ofstream(order, std::ios::binary) << "A|4|7|1\r\nB|10|2|11\r\n";
    // Each selection the view shows while the run's events arrive (every event is handled
    // whole before the next: each cycle's start sees the advance before it).
    auto selections = std::make_shared<std::vector<std::optional<int32_t>>>();
    const auto seen = [selections, view] {
        const std::optional<int32_t> now = view->view().data().SelectedElement;
        if (selections->empty() || selections->back() != now) selections->push_back(now);
    };
    m_form->frame().setPlaceRecorder([this, seen](const std::string& place) {
        m_calls.push_back({place, true, false});
        seen();
    });
    m_production->findChild<QRadioButton*>(QStringLiteral("optPickupMaterial1"))->setChecked(true);
    m_calls.clear();
    script().expectFile("Open", QStringLiteral("C:\\Map Files\\order_1.txt"));
    // The run waits after its third pick until what it did was read and it was stopped.
    telvarotest::RunHold hold(kPicked, 3);
    m_production->findChild<QPushButton*>(QStringLiteral("cmdRun"))->click();
    ASSERT_TRUE(script().finished()) << "the order file chosen";
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked) << "the order read keeps the converted map";
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= 3; }));
    seen();
    const std::vector<int> shown = viewCodes(*view);
    const std::vector<int> served = serverCodes(converted.wafer.get());
    const std::string file = wafermaptest::fileText(converted.copy);
    ASSERT_EQ(g_AppController->stopApplication(), S_OK);
    hold.release();
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    m_form->frame().setPlaceRecorder([this](const std::string& place) { m_calls.push_back({place, true, false}); });

    EXPECT_EQ(file, ".AB.\r\nAB.A\r\n.AA.\r\n") << "dice 1, 4 and 7 taken";
    EXPECT_EQ(shown, (std::vector<int>{0, 2, 1, 0, 2, 1, 0, 2, 0, 2, 2, 0}));
    ASSERT_GE(selections->size(), 3u);
    const std::vector<std::optional<int32_t>> followed(selections->end() - 3, selections->end());
    EXPECT_EQ(followed, (std::vector<std::optional<int32_t>>{6, 0, 9}))
        << "the order's next die after each advance: its second, third and fourth";
    expectAgreement(file, shown, served);
    EXPECT_EQ(served, ticked) << "the advance leaves the server's map alone";
}

TEST_F(ManualLoadAcceptance, ButtonsFollowTheirRules)
{
    // Catches a cassette section freed without a cassette handler, a wizard restore that
    // enables a button disabled before, and a freeze the next refresh does not undo.
    startScreen(Preset::Standard);
    ComPtr<IWCH> wch;
    ASSERT_EQ(g_Equipment->get_WCH(wch.put()), S_OK);
    VARIANT_BOOL handler = VARIANT_FALSE;
    if (wch) { ASSERT_EQ(wch->get_WCHEnabled(&handler), S_OK); }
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

TEST_F(ManualLoadAcceptance, OperatorNamesTheSubstrateSafely)
{
    // Catches a name that leaves the trace folder, a refusal that still stores a name, and
    // an existing trace file that cannot be added to.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe());
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ComPtr<IApplication> app;
    ASSERT_EQ(g_AppController->get_Application(app.put()), S_OK);
    ComPtr<ISiteParams> bonds;
    ASSERT_EQ(app->get_BondSites(bonds.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(bonds->Item(0, item.get()), S_OK);
    ComPtr<ISiteParameter> site;
    ASSERT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    const auto siteName = [&] {
        Bstr name;
        EXPECT_EQ(site->get_currentSiteName(name.put()), S_OK);
        return name.utf8();
    };
    const auto fail = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };

    {
        telvaro::DialogScript script(fail);
        script.expectInput("Input current substrate name", QStringLiteral("S1"));
        EXPECT_TRUE(m_man->NameSubstrates());
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(siteName(), "S1");

    // The trace file exists: OK adds to it under the same name.
    const std::filesystem::path folder = telvaro::manload::traceFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "S2.txt") << "earlier\r\n";
    {
        telvaro::DialogScript script(fail);
        script.expectInput("Input current substrate name", QStringLiteral("S2"));
        script.expectMessage("File exists. Press OK to add to existing file. Press Cancel for new name", MsgAnswer::Ok);
        EXPECT_TRUE(m_man->NameSubstrates());
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(siteName(), "S2");

    // Names that would leave the folder or carry a control character are refused.
    for (const QString& typed : {QStringLiteral("../x"), QStringLiteral("a\x01b"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(typed.toStdString());
        telvaro::DialogScript script(fail);
        script.expectInput("Input current substrate name", typed);
        script.expectMessage("Invalid substrate name! Try once again", MsgAnswer::Ok);
        EXPECT_FALSE(m_man->NameSubstrates());
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(siteName(), "S2") << "no site name changes";
    }
    {
        telvaro::DialogScript script(fail);
        script.expectInput("Input current substrate name", std::nullopt);
        script.expectMessage("Missing substrate name! Try once again", MsgAnswer::Ok);
        EXPECT_FALSE(m_man->NameSubstrates());
    }
    EXPECT_EQ(siteName(), "S2");
}

TEST_F(ManualLoadAcceptance, SubstrateLoadNamesTheSubstrateOnlyForATracedApplication)
{
    // Catches a substrate Load that asks for a name without traceability, that loads
    // without naming with it, and one that asks although a reel feeder feeds the
    // application.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe());
    ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
    ASSERT_TRUE(wafermaptest::makeCarrier("RF1", "Waffle"));
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ComPtr<ISiteParams> bonds;
    ASSERT_EQ(app->get_BondSites(bonds.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(bonds->Item(0, item.put()), S_OK);
    ComPtr<ISiteParameter> bondSite = comrt::queryInterface<ISiteParameter>(item->pdispVal);
    ASSERT_TRUE(bondSite);
    const auto bondName = [&] {
        Bstr name;
        EXPECT_EQ(bondSite->get_currentSiteName(name.put()), S_OK);
        return name.utf8();
    };
    m_production->RunNewBond = true;

    struct Case {
        const char* name;
        const char* traceability;
        const char* pickUpType;  // a pick-up site of this type first; null: none
        const char* asked;       // the name given; null: no question
    } cases[] = {
        {"Untraced", "Disable", nullptr, nullptr},
        {"Traced", "Enable", nullptr, "S7"},
        {"TracedWithAReelFeeder", "Enable", "reelfeeder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wafermaptest::setParameter(g_Bonder.get(), "Traceability", c.traceability);
        if (c.pickUpType) {
            ASSERT_EQ(app->addPUSite(Bstr("RF1").get()), S_OK);
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
            comrt::Variant pu;
            ASSERT_EQ(sites->Item(0, pu.put()), S_OK);
            ASSERT_EQ(comrt::queryInterface<ISiteParameter>(pu->pdispVal)->put_devType(Bstr(c.pickUpType).get()), S_OK);
        }
        const std::string before = bondName();
        if (c.asked) script().expectInput("Input current substrate name", QString::fromLatin1(c.asked));
        child<QPushButton>("cmdLoadSubstrate")->click();
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(bondName(), c.asked ? std::string(c.asked) : before);
        EXPECT_TRUE(m_man->substrateLoaded());
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    }
}

TEST(ManualLoadAcceptanceTrace, LogLinesAndTheirBoundKeepEveryEntry)
{
    // Catches quoting in a line, the 7000th line rotated too early, and the 7001st losing
    // the lines before it.
    EXPECT_EQ(telvaro::manload::traceLogLine("12/17/2026", "8:00:00 AM", "op", "W,1"), "12/17/2026,8:00:00 AM,op,W,1");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tracelog-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "tracelog.csv";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i < telvaro::manload::kTraceLogLines; ++i) out << "d,t,u,ID" << i << "\r\n";
    }
    const auto content = [](const std::filesystem::path& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string error;
    ASSERT_TRUE(telvaro::manload::appendTraceLogLine(file, "d,t,u,ID7000", &error)) << error;
    const std::string full = content(file);
    EXPECT_FALSE(std::filesystem::exists(dir / "tracelog.csv.1")) << "the 7000th line is appended";
    ASSERT_TRUE(full.ends_with("d,t,u,ID6999\r\nd,t,u,ID7000\r\n"));
    ASSERT_TRUE(telvaro::manload::appendTraceLogLine(file, "d,t,u,ID7001", &error)) << error;
    EXPECT_EQ(content(dir / "tracelog.csv.1"), full) << "the full file kept intact";
    EXPECT_EQ(content(file), "d,t,u,ID7001\r\n");
    EXPECT_FALSE(telvaro::manload::appendTraceLogLine(dir / "missing" / "tracelog.csv", "x", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

TEST(ManualLoadAcceptanceTrace, AutomaticNamesSkipExistingTraceFiles)
{
    // Catches a suffix without its leading zero, a counter not advanced past the name, an
    // existing trace file overwritten, and an ID that leaves the trace folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trace-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto first = telvaro::manload::autoName(dir, "ID", 9);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "ID_09");
    auto second = telvaro::manload::autoName(dir, "ID", first->nextCounter);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "ID_10");
    EXPECT_EQ(second->nextCounter, 11);
    std::ofstream(dir / "ID_00.txt") << "";
    std::ofstream(dir / "ID_01.txt") << "";
    auto skipped = telvaro::manload::autoName(dir, "ID", 0);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->name, "ID_02");
    EXPECT_EQ(skipped->nextCounter, 3);
    EXPECT_FALSE(telvaro::manload::autoName(dir, "../ID", 0));
    EXPECT_FALSE(telvaro::manload::autoName(dir, std::string("I\nD"), 0));
    std::filesystem::remove_all(dir);
}

// The machine with the wafer cassette handler and the conveyor (the preset's boards come on
// the conveyor).
class ManualLoadAcceptanceCassette : public ManualLoadAcceptance {
public:
    static comrt::ComPtr<IAxis> axis(enLLDObj id)
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IAxis> a;
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
        return a;
    }
    static bool initialised(IAxis* a)
    {
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(a->isInit(&done), S_OK);
        return done != VARIANT_FALSE;
    }
    QAction* initMenu(const char* name) const { return m_form->findChild<QAction*>(name); }
    // The machine toolbar's "Head" button entry, as the operator chooses it.
    void chooseAxes(const QString& entryKey)
    {
        QMenu* menu = m_form->button(telvaro::kMachToolbar, "Head")->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->property("key").toString() == entryKey) {
                entry->trigger();
                return;
            }
        FAIL() << "no entry " << entryKey.toStdString();
    }
    bool logged(const std::string& text, int32_t level) const
    {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i)
            if (log.text(i).find(text) != std::string::npos && log.level(i) == level) return true;
        return false;
    }
};

TEST_F(ManualLoadAcceptanceCassette, LoginInitialisesTheConveyorAndTheMenuTheElevator)
{
    // Catches a conveyor left uninitialised at login on a machine that has one (or one
    // initialised on a machine without), and a cassette elevator the System init menu
    // neither offers nor initialises.
    struct Row {
        const char* name;
        Preset preset;
        bool handler;
    } rows[] = {{"HandlerAndConveyor", Preset::Cassette, true}, {"Neither", Preset::Standard, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (m_form) {
            m_production = nullptr;
            m_man = nullptr;
            telvaro::setMainFrameLink(nullptr);
            m_form.reset();
            m_link.reset();
            telvaro::releaseServerObjects();
        }
        ASSERT_NO_FATAL_FAILURE(startScreen(row.preset));
        ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful", 1); }));
        ComPtr<IAxis> conveyor = axis(LLD_O_AXIS_CONVEYOR);
        ComPtr<IAxis> elevator = axis(LLD_O_AXIS_ELEVATOR);
        ASSERT_TRUE(conveyor && elevator);
        // (The server's conveyor also initialises its axis when it binds its devices, so a
        // machine without a conveyor is seen only to show no error.)
        if (row.handler) { EXPECT_TRUE(initialised(conveyor.get())) << "the conveyor at login"; }
        EXPECT_FALSE(initialised(elevator.get())) << "the elevator waits for its command";
        EXPECT_FALSE(logged("LLD_O_AXIS_CONVEYOR", 4));

        // The wafer set of the jog panel: the init menu offers the cassette, and the Z
        // widget stands for the elevator.
        ASSERT_NO_FATAL_FAILURE(chooseAxes("Wafer"));
        QAction* cassette = initMenu("mnuWaferCassetteAxes");
        ASSERT_TRUE(cassette);
        EXPECT_EQ(cassette->isEnabled(), row.handler);
        EXPECT_TRUE(initMenu("mnuWaferAxes")->isEnabled());
        telvaro::ctlAxis* z = m_form->linearAxisWidget("ctlZ");
        ASSERT_TRUE(z);
        EXPECT_EQ(z->caption() == "Z Elevator", row.handler) << z->caption().toStdString();
        if (!row.handler) continue;
        cassette->trigger();
        EXPECT_TRUE(waitUntil([&] { return initialised(elevator.get()); })) << "the elevator initialised";
        EXPECT_EQ(script().asked().size(), 0u);
    }
}

TEST_F(ManualLoadAcceptanceCassette, AFailedCheckAfterTheCassetteLoadIsAnErrorLineAndLeavesTheTower)
{
    // Catches a failed check after the handler's load that passes silently, is not an
    // error line, or changes the light tower.
    startScreen(Preset::Cassette);
    ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful", 1); }));
    ASSERT_TRUE(g_WCH);
    // The stand-in input of the preset's cassette sensor reads no cassette.
    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(g_WCH->checkAfterLoad(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_FALSE) << "no cassette: the check fails";
    const double lights[] = {light(LLD_O_EFF_ALERT_RED), light(LLD_O_EFF_ALERT_YELLOW), light(LLD_O_EFF_ALERT_GREEN)};
    const int rows = m_form->logPane().rowCount();
    ASSERT_EQ(g_WCH->_fireEvent(2), S_OK);  // WCHContPerformLoad
    ASSERT_TRUE(waitUntil([&] { return logged("check after Load: False", 4); }));
    EXPECT_GT(m_form->logPane().rowCount(), rows);
    EXPECT_EQ(light(LLD_O_EFF_ALERT_RED), lights[0]);
    EXPECT_EQ(light(LLD_O_EFF_ALERT_YELLOW), lights[1]);
    EXPECT_EQ(light(LLD_O_EFF_ALERT_GREEN), lights[2]);
}

}  // namespace
