// The production screens driven as the operator drives them (mouse and keys on the real
// widgets) on the simulated machine: bins kept through every re-conversion of a wafer's map,
// a conversion script bounded by its time limit while the screen stays alive, a resumed
// wafer run that picks no die twice on a data root made by the first start, map and order
// files read where the operator keeps them, and the run of the application the controller
// still holds as current.

#include "man_load_fixture.h"

#include "production/map_conversion.h"
#include "production/map_script.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "pages/fg_app.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_carrier.h"
#include "programming/ctl_cycles_list.h"
#include "programming/frm_search.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/vision_panel.h"

#include "engine/db/site.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvarotest::Preset;
using telvarotest::waitUntil;

namespace fs = std::filesystem;

class LastScreensRepairAcceptance : public manloadtest::ManualLoadAcceptance {
protected:
    void TearDown() override
    {
        // A conversion abandoned at its limit winds down before the process ends.
        EXPECT_TRUE(waitUntil([] { return telvaro::mapScriptsRunning() == 0; }, std::chrono::minutes(5)));
        dropPageObjects();
        ManualLoadAcceptance::TearDown();
    }

    QPushButton* button(const char* name) const
    {
        auto* b = m_production->findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_TRUE(b) << name;
        return b;
    }
    void click(const char* name)
    {
        QPushButton* b = button(name);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // ---- The programming screen
    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    void openProgramming()
    {
        start(Preset::Standard);
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuApp")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
    }
    static void clickTab(QTabWidget* tabs, int index)
    {
        ASSERT_TRUE(tabs);
        QTabBar* bar = tabs->tabBar();
        ASSERT_TRUE(bar->isTabEnabled(index));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    // A double click on a value cell opens its editor; the text typed and Enter commit it.
    static void typeInto(grids::ctlFlexGrid& grid, int32_t row, int32_t col, const QString& text)
    {
        auto& view = grid.view();
        const QRect cell = view.visualRect(view.itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << "cell " << row << "," << col << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        if (!grid.textEditor().isVisible()) QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(grid.textEditor().isVisible()) << "the cell's text editor";
        grid.textEditor().selectAll();
        QTest::keyClicks(&grid.textEditor(), text);
        QTest::keyClick(&grid.textEditor(), Qt::Key_Return);
    }
    static comrt::ComPtr<IParameter> parameter(IParams* list, const char* name)
    {
        comrt::ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        return p;
    }
    static std::string value(IParameter* p)
    {
        Bstr text;
        EXPECT_EQ(p->get_Val(text.put()), S_OK);
        return text.utf8();
    }

    // A click opens the list; the arrow keys walk to the item and Enter chooses it.
    static void chooseFromList(QComboBox* combo, const QString& text)
    {
        ASSERT_TRUE(combo && combo->isEnabled());
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        // An editable list opens from its arrow, at the right end.
        const QPoint at = combo->isEditable() ? QPoint(combo->width() - 6, combo->height() / 2) : combo->rect().center();
        QTest::mouseClick(combo, Qt::LeftButton, {}, at);
        QAbstractItemView* items = combo->view();
        ASSERT_TRUE(waitUntil([&] { return items->isVisible(); })) << "the list opened";
        QTest::keyClick(items, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(items, Qt::Key_Down);
        ASSERT_EQ(items->currentIndex().row(), index);
        QTest::keyClick(items, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !items->isVisible(); })) << "the list closed";
        ASSERT_EQ(combo->currentIndex(), index);
    }

    // The run tab, as the operator opens it before Run.
    void showRunTab() { ASSERT_NO_FATAL_FAILURE(clickTab(m_production->tabs(), 0)); }
    void chooseUsedPickupMaterial()
    {
        ASSERT_NO_FATAL_FAILURE(showRunTab());
        // The option is offered only once the run has loaded its own material; this recipe
        // keeps the wafer the Load brought, as the manual load tab's own tests do.
        auto* used = m_production->findChild<QRadioButton*>(QStringLiteral("optPickupMaterial1"));
        ASSERT_TRUE(used);
        used->setChecked(true);
    }

    // The pages let go of the server's objects before it ends (the next server would find
    // them dead).
    static void dropPageObjects()
    {
        telvaro::mdlFGApp::dropServerObjects();
        telvaro::mdlFGMCell::dropServerObjects();
        telvaro::mdlFGCarrier::dropServerObjects();
    }
    // Ends the program and its server, then starts both again on the same data root.
    void restartProgram()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        dropPageObjects();
        telvaro::releaseServerObjects();
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    }
    // The Save and Undo buttons the operator sees enabled on the programming screen.
    std::vector<std::string> litSaveUndo() const
    {
        std::vector<std::string> lit;
        for (const char* name : {"cmdSave", "cmdUndo"})
            for (QPushButton* b : programming()->findChildren<QPushButton*>(QString::fromUtf8(name)))
                if (b->isVisible() && b->isEnabled()) {
                    QWidget* owner = b->parentWidget() ? b->parentWidget()->parentWidget() : nullptr;
                    lit.push_back(std::string(name) + " of " + (owner ? owner->objectName().toStdString() : "?"));
                }
        return lit;
    }

    static size_t dots(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '.')); }
    static std::vector<int> ticked() { return {2, 2, 1, 2, 2, 1, 2, 2, 0, 2, 2, 0}; }
};

TEST_F(LastScreensRepairAcceptance, ATickedBinKeepsItsPassThroughLoadMapAndTheNextWafer)
{
    // Catches a bin ticked in the map view's list that the next conversion does not see: the
    // view and the conversion each holding their own list of bins.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    ASSERT_EQ(serverCodes(converted.wafer.get()), ticked());

    // The substrate's Load reads the map file again.
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadSubstrate"); }));
    QTest::mouseClick(child<QPushButton>("cmdLoadSubstrate"), Qt::LeftButton);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "after the substrate's Load";

    // "Map" converts it again.
    QTest::mouseClick(child<QPushButton>("cmdMap"), Qt::LeftButton);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "after Map";
    EXPECT_EQ(viewCodes(*converted.view), ticked());

    // The next wafer: another map file of the same bins, chosen at the carriers' Load.
    const fs::path next = dataRoot() / "maps" / "w2.xml";
    std::ofstream(next, std::ios::binary) << "<?xml version=\"1.0\"?>\n<WaferMap noDie=\".\">"
                                             "<Row>AABA</Row><Row>ABAA</Row><Row>.AA.</Row></WaferMap>\n";
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdUnloadCarriers"); }));
    QTest::mouseClick(child<QPushButton>("cmdUnloadCarriers"), Qt::LeftButton);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    ComPtr<IEff> eff = stretcher();
    ASSERT_TRUE(eff);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(eff->on(&on), S_OK);
    ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadCarriers"); }));
    script().expectFile("Open", QString::fromStdString(next.string()));
    QTest::mouseClick(child<QPushButton>("cmdLoadCarriers"), Qt::LeftButton);
    ASSERT_TRUE(script().finished());
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    EXPECT_EQ(serverCodes(converted.wafer.get()), ticked()) << "the next wafer's Load";
}

TEST_F(LastScreensRepairAcceptance, AResumedWaferRunPicksNoDieTwiceAndKeepsTheTickedBin)
{
    // Catches a resume that sends the run back to dice already taken: the map not read
    // again (no conversion script on a data root made by the first start) while the start
    // die still goes back to the first die.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    const size_t before = dots(wafermaptest::fileText(converted.copy));
    ASSERT_EQ(before, 2u) << "only the two positions without a die";

    ASSERT_NO_FATAL_FAILURE(chooseUsedPickupMaterial());
    m_calls.clear();
    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= 2; }));
    ASSERT_NO_FATAL_FAILURE(click("cmdStop"));
    ASSERT_TRUE(waitUntil([&] { return button("cmdRun")->isEnabled() && button("cmdRun")->text() == "Resume"; }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    const int first = count("m_AppController.AdvanceDieIndex");
    ASSERT_EQ(dots(wafermaptest::fileText(converted.copy)), before + size_t(first)) << "each die picked is signed";

    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= first + 2; }));
    ASSERT_NO_FATAL_FAILURE(click("cmdStop"));
    ASSERT_TRUE(waitUntil([&] { return button("cmdRun")->isEnabled(); }));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    const int all = count("m_AppController.AdvanceDieIndex");
    const std::string file = wafermaptest::fileText(converted.copy);
    EXPECT_EQ(dots(file), before + size_t(all)) << "a die picked twice is signed once: " << file;
    // Every die still on the wafer keeps its bin's code, "A" passing.
    const std::vector<int> served = serverCodes(converted.wafer.get());
    for (int32_t i = 0; i < kRows * kCols; ++i) {
        const char c = file[size_t(i / kCols * (kCols + 2) + i % kCols)];
        if (c != '.') {
            EXPECT_EQ(served[size_t(i)], c == 'A' ? 2 : 1) << i;
        }
    }
}

TEST_F(LastScreensRepairAcceptance, AScriptStuckInABuiltInEndsAtTheLimitWhileTheScreenStaysAlive)
{
    // Catches a time limit that does not bound a built-in call: the script held the
    // program's thread until the call returned, and no timer of the screen ran meanwhile.
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(1, false, converted));
    const fs::path quivra = win::mapPath("C:\\Quivra");
    std::ofstream(quivra / "script.js", std::ios::binary | std::ios::trunc)
        << "convertTextMap\nfunction convertTextMap(path, noDie) {\n"
           "    noDie.value = '.';\n"
           "    Array.prototype.includes.call({length: 4e8}, 5);\n"
           "    return [];\n}\n";
    m_man->carriers().Conversion.TimeLimit = std::chrono::milliseconds(100);

    // A timer of the screen counts its ticks before the conversion's box is asked.
    bool pressing = false;
    int ticksWhileConverting = 0;
    const size_t askedBefore = script().asked().size();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pressing && script().asked().size() == askedBefore) ++ticksWhileConverting;
    });
    timer.start(5);
    script().expectMessage("did not finish within 100 ms", telvaro::MsgAnswer::Ok);
    const std::vector<int> codes = serverCodes(converted.wafer.get());
    pressing = true;
    QTest::mouseClick(child<QPushButton>("cmdMap"), Qt::LeftButton);
    pressing = false;
    EXPECT_TRUE(script().finished()) << "the time limit said";
    EXPECT_GT(ticksWhileConverting, 0) << "the screen's timers ran while the script did";
    EXPECT_EQ(serverCodes(converted.wafer.get()), codes) << "a conversion cut off writes nothing";
}

TEST_F(LastScreensRepairAcceptance, MapAndOrderFilesOutsideTheDataRootAreReadWhereTheyAre)
{
    // Catches a file chosen on a stick or another drive that is taken as a path under the
    // data root and reads as missing.
    const fs::path stick = fs::path(dataRoot()).parent_path() / "stick";
    ASSERT_FALSE(stick.string().starts_with(dataRoot().string()));
    fs::create_directories(stick);
    ConvertedMap converted;
    ASSERT_NO_FATAL_FAILURE(loadConvertedMap(2, true, converted, stick));
    ASSERT_EQ(serverCodes(converted.wafer.get()), ticked()) << "the map read from the stick";

    const fs::path order = stick / "order_1.txt";
    std::ofstream(order, std::ios::binary) << "A|4|7|1\r\nB|10|2|11\r\n";
    ASSERT_NO_FATAL_FAILURE(chooseUsedPickupMaterial());
    m_calls.clear();
    script().expectFile("Open", QString::fromStdString(order.string()));
    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(script().finished()) << "the order file chosen";
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return count("m_AppController.AdvanceDieIndex") >= 1; }));
    ASSERT_NO_FATAL_FAILURE(click("cmdStop"));
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    const std::string file = wafermaptest::fileText(converted.copy);
    EXPECT_EQ(file[size_t(3 / kCols * (kCols + 2) + 3 % kCols)], '.') << "die 4 of the order taken first: " << file;
}

TEST_F(LastScreensRepairAcceptance, TheApplicationTheControllerStillHoldsRunsWhenChosen)
{
    // Catches a choice of the application the controller already holds as current (as after
    // a restart) that builds no cycles, so Run fails with a bare controller error.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("A1").get()), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
    m_production->runApp()->ShowMe();
    auto* list = m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication"));
    ASSERT_TRUE(list);
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* cycles = m_production->findChild<telvaro::ctlCyclesList*>(QStringLiteral("CyclesList"));
    ASSERT_TRUE(cycles);
    cycles->Reinit();
    ASSERT_FALSE(cycles->list().initialized());
    ASSERT_NO_FATAL_FAILURE(chooseFromList(list, QStringLiteral("A1")));
    EXPECT_TRUE(cycles->list().initialized()) << "choosing it built the cycle list, as a fresh choice does";
    ASSERT_TRUE(waitUntil([&] {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i)
            if (log.text(i).find("The Init was successful") != std::string::npos) return true;
        return false;
    }));
    m_calls.clear();
    ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
    ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStarted"); })) << "the run started";
    ASSERT_EQ(g_AppController->stopApplication(), S_OK);
    ASSERT_EQ(g_AppController->Wt(20000), S_OK);
}

TEST_F(LastScreensRepairAcceptance, AnEyePointEditIsSavedAndUndoneThroughItsPanel)
{
    // Catches an edit in an eye-point grid that leaves the vision panel's Save and Undo grey:
    // the value reached the server's eye point but could be neither stored nor undone.
    ASSERT_NO_FATAL_FAILURE(openProgramming());
    telvaro::ctlProgramming& p = *programming();
    ASSERT_EQ(g_Bonder->addNewDie(Bstr("D").get()), S_OK);
    {
        ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("D").get(), die.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
        grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Waffle");
        ASSERT_EQ(die->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("D").get()), S_OK);
    }
    telvaro::mdlFGDie::LoadDie(QStringLiteral("D"));
    p.SelCreateObj_ObjectSelected(0);
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 0));
    p.innerTabs(0)->setTabEnabled(4, true);
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(0), 4));
    telvaro::ctlVision* panel = p.visionPanel(0);
    ASSERT_TRUE(panel);
    QComboBox* eyepoints = panel->eyepointList();
    ASSERT_GT(eyepoints->count(), 0);
    ASSERT_NO_FATAL_FAILURE(chooseFromList(eyepoints, eyepoints->itemText(0)));
    grids::ctlFlexGrid& grid = *p.GetDieFlexGrid(4);
    ASSERT_TRUE(grid.isVisible());
    QPushButton* save = panel->button("cmdOK");
    QPushButton* undo = panel->button("cmdCancel");
    ASSERT_TRUE(save && undo);
    ASSERT_FALSE(save->isEnabled());
    ASSERT_FALSE(undo->isEnabled());

    // The confidence row: a number the operator types.
    int32_t row = -1;
    for (int32_t r = 1; r < grid.FlexGrid().Rows(); ++r)
        if (grid.FlexGrid().TextMatrix(r, 1) == "Minimum Confidence") row = r;
    std::string rows;
    for (int32_t r = 0; r < grid.FlexGrid().Rows(); ++r)
        rows += grid.FlexGrid().TextMatrix(r, 1) + "=" + grid.FlexGrid().TextMatrix(r, 2) + "; ";
    ASSERT_GE(row, 1) << "a confidence row: " << rows;
    const std::string name = grid.FlexGrid().TextMatrix(row, 1);
    const ComPtr<IEP> ep = panel->GetCurrentEP();
    ASSERT_TRUE(ep);
    ComPtr<IParams> params;
    ASSERT_EQ(ep->get_Params(params.put()), S_OK);
    const std::string before = value(parameter(params.get(), name.c_str()).get());
    const QString edited = before == "71" ? QStringLiteral("72") : QStringLiteral("71");

    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, edited));
    EXPECT_EQ(grid.FlexGrid().TextMatrix(row, 2), edited.toStdString());
    EXPECT_TRUE(save->isEnabled()) << "Save offered after the edit";
    EXPECT_TRUE(undo->isEnabled()) << "Undo offered after the edit";
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(save->isEnabled());
    ASSERT_EQ(params->Refresh(), S_OK);
    EXPECT_EQ(value(parameter(params.get(), name.c_str()).get()), edited.toStdString()) << "stored";

    // A second edit, undone: the stored value comes back, on the grid and on the server.
    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, QStringLiteral("55")));
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(grid.FlexGrid().TextMatrix(row, 2), edited.toStdString());
    EXPECT_EQ(value(parameter(params.get(), name.c_str()).get()), edited.toStdString());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(LastScreensRepairAcceptance, ARefusedApplicationSaveStoresNothingAndKeepsSaveAndUndo)
{
    // Catches a refused application save (a pick-up site without a name) that still stores
    // and greys Save and Undo, as if it had been saved.
    ASSERT_NO_FATAL_FAILURE(openProgramming());
    telvaro::ctlProgramming& p = *programming();
    ASSERT_EQ(g_Bonder->addNewApplication(Bstr("A1").get()), S_OK);
    ComPtr<IApplication> stored;
    ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), stored.put()), S_OK);
    ComPtr<IParams> general;
    ASSERT_EQ(stored->get_GeneralParList(general.put()), S_OK);
    telvaro::mdlFGApp::LoadApp(QStringLiteral("A1"));
    p.SelCreateObj_ObjectSelected(4);
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 4));
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 0));

    // A pick-up row without a name, and a size typed into the application's grid.
    telvaro::mdlFGApp::AddPUSiteRow(grids::kSiteAppend);
    grids::ctlFlexGrid& grid = *p.GetAppFlexGrid(0);
    ASSERT_TRUE(grid.isVisible());
    int32_t row = -1;
    for (int32_t r = 1; r < grid.FlexGrid().Rows(); ++r)
        if (grid.FlexGrid().TextMatrix(r, 1) == "Dispense Segment Size") row = r;
    ASSERT_GE(row, 1);
    const std::string before = value(parameter(general.get(), "Dispense Segment Size").get());
    const QString edited = before == "3" ? QStringLiteral("4") : QStringLiteral("3");
    ASSERT_NO_FATAL_FAILURE(typeInto(grid, row, 2, edited));
    telvaro::SelectDlgForm* dialog = p.GetSelCreateDialog(4);
    ASSERT_TRUE(dialog);
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("cmdSave"));
    auto* undo = dialog->findChild<QPushButton*>(QStringLiteral("cmdUndo"));
    ASSERT_TRUE(save && undo);
    ASSERT_TRUE(save->isEnabled()) << "the edit offers Save";

    script().expectMessage(telvaro::kAppSiteNamesEmptyText, telvaro::MsgAnswer::Ok);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(script().finished()) << "the refusal said why";
    EXPECT_TRUE(save->isEnabled()) << "Save kept after the refusal";
    EXPECT_TRUE(undo->isEnabled()) << "Undo kept after the refusal";
    ASSERT_EQ(general->Refresh(), S_OK);
    EXPECT_EQ(value(parameter(general.get(), "Dispense Segment Size").get()), before) << "nothing stored";
}

TEST_F(LastScreensRepairAcceptance, AfterARestartOpeningEveryPageAsksNothingAndLeavesSaveAndUndoGrey)
{
    // Catches sites read back as unsaved after a restart: every tab change asked to save an
    // application nobody changed, asked again after No, and Save and Undo stood lit.
    start(Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(recipe(false));
    {
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("A").get()), S_OK);
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("A").get(), carrier.put()), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(Bstr("T1").get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("A").get(), carrier.get()), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("A").get()), S_OK);
        // A site of every list edited and saved, as teaching does.
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ISiteParams> lists[5];
        ASSERT_EQ(app->get_PUSites(lists[0].put()), S_OK);
        ASSERT_EQ(app->get_BondSites(lists[1].put()), S_OK);
        ASSERT_EQ(sc->get_SitesList(lists[2].put()), S_OK);
        ASSERT_EQ(mc->get_SitesList(lists[3].put()), S_OK);
        ASSERT_EQ(tray->get_SitesList(lists[4].put()), S_OK);
        for (auto& list : lists) {
            comrt::Variant item;
            ASSERT_EQ(list->Item(0, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_X(1.5), S_OK);
        }
        ASSERT_EQ(app->Save(), S_OK);
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        for (auto& list : lists) {
            VARIANT_BOOL changed = VARIANT_TRUE;
            ASSERT_EQ(list->IsChanged(&changed), S_OK);
            ASSERT_EQ(changed, VARIANT_FALSE) << "saved";
        }
    }
    ASSERT_NO_FATAL_FAILURE(restartProgram());
    {
        // The server reads back every stored site list as unchanged.
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ComPtr<ISiteParams> lists[5];
        ASSERT_EQ(app->get_PUSites(lists[0].put()), S_OK);
        ASSERT_EQ(app->get_BondSites(lists[1].put()), S_OK);
        ASSERT_EQ(sc->get_SitesList(lists[2].put()), S_OK);
        ASSERT_EQ(mc->get_SitesList(lists[3].put()), S_OK);
        ASSERT_EQ(tray->get_SitesList(lists[4].put()), S_OK);
        for (int i = 0; i < 5; ++i) {
            VARIANT_BOOL changed = VARIANT_TRUE;
            ASSERT_EQ(lists[i]->IsChanged(&changed), S_OK);
            EXPECT_EQ(changed, VARIANT_FALSE) << "site list " << i;
        }
    }
    menuItem("mnuApp")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::ctlProgramming& p = *programming();

    const char* objects[telvaro::kProgrammingPageCount] = {"A", "SC1", "MC1", "T1", "A1"};
    for (int page : {4, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(objects[page]);
        ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), page));
        auto* list = p.GetSelCreateDialog(page)->findChild<QComboBox*>(QStringLiteral("cmbSelect"));
        ASSERT_NO_FATAL_FAILURE(chooseFromList(list, QString::fromUtf8(objects[page])));
        EXPECT_EQ(litSaveUndo(), std::vector<std::string>{}) << "just opened";
        QTabWidget* tabs = p.innerTabs(page);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab)) continue;
            ASSERT_NO_FATAL_FAILURE(clickTab(tabs, tab));
            EXPECT_EQ(litSaveUndo(), std::vector<std::string>{}) << "tab " << tab;
        }
        if (tabs->count() > 0) {
            ASSERT_NO_FATAL_FAILURE(clickTab(tabs, 0));
        }
    }
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
}

TEST_F(LastScreensRepairAcceptance, ARunThatEndsOnAnErrorSaysWhyOnTheRunScreen)
{
    // Catches a run ended by an error that only turns Run back into "Resume": the reason
    // stood in red lines of the log, nowhere on the screen the operator runs from. The
    // recipe's die dispenses without a tip, so its first dispense fails.
    startScreen(Preset::Standard);
    ASSERT_NO_FATAL_FAILURE(recipe(true));
    m_production->runApp()->ShowMe();
    ASSERT_NO_FATAL_FAILURE(showRunTab());
    auto* status = m_production->findChild<QLabel*>(QStringLiteral("lblRunStatus"));
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->text().isEmpty());
    ASSERT_NO_FATAL_FAILURE(chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")),
                                           QStringLiteral("A1")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "Run" : "Resume");
        m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(click("cmdRun"));
        EXPECT_TRUE(status->text().isEmpty()) << "a start clears the last reason";
        ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStopped") && button("cmdRun")->isEnabled(); }));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
        EXPECT_FALSE(status->isHidden());
        EXPECT_EQ(m_production->tabs()->currentIndex(), 0) << "the run tab, where the label stands";
        EXPECT_EQ(status->text(), "The run stopped on an error: Application's Tip is missing / 2Bond process failed.");
    }
}

TEST_F(LastScreensRepairAcceptance, ARelayoutKeepsAddMatrixAndTheOpenListsAsTheOperatorLeftThem)
{
    // Catches a relayout (the window resized) that greys "Add Matrix" of an aligned multi
    // cell, hides the carrier list while its button still reads "Close", and stretches the
    // application grid over the open die list.
    start(Preset::Standard);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(recipe(false));
    {
        // Die "A" picked from a tray, the pick-up site of A1.
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("A").get()), S_OK);
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("A").get(), carrier.put()), S_OK);
        ASSERT_EQ(carrier->put_DieName(Bstr("A").get()), S_OK);
        ASSERT_EQ(carrier->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(Bstr("T1").get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("A").get(), carrier.get()), S_OK);
        {
            // A tray site's carrier state is named by its alias.
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(tray->get_SitesList(sites.put()), S_OK);
            comrt::Variant item;
            ASSERT_EQ(sites->Item(0, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_alias(Bstr("T1_0").get()), S_OK);
        }
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("T1").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
        // The application's die list names die "A", from the tray's site.
        app = {};
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        Bstr dice;
        ASSERT_EQ(app->getDice(dice.put()), S_OK);
        ASSERT_EQ(dice.utf8(), "A");
        // MC1 aligned, its reference point taught (as the teaching wizards leave it).
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ComPtr<ISite> site = mc.as<ISite>();
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_theta(1.0), S_OK);
        int32_t* address = nullptr;
        ASSERT_EQ(site->_getPointer(&address), S_OK);
        auto* engineSite = reinterpret_cast<Site*>(address);
        engineSite->setFirstRefPointTaught(1);
        engineSite->setSecondRefPointTaught(1);
        VARIANT_BOOL aligned = VARIANT_FALSE, refPoint = VARIANT_FALSE;
        ASSERT_EQ(mc->get_AlignTaught(&aligned), S_OK);
        ASSERT_EQ(mc->get_RefPointTaught(&refPoint), S_OK);
        ASSERT_TRUE(aligned && refPoint);
    }
    m_form->show();
    menuItem("mnuApp")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::ctlProgramming& p = *programming();
    int step = 0;
    const auto relayout = [&] {
        const int before = p.width();
        m_form->resize(m_form->width() + (++step % 2 ? 60 : -60), m_form->height());
        ASSERT_TRUE(waitUntil([&] { return p.width() != before; })) << "the screen took the new width";
    };

    // Multi cell page: "Add Matrix" offered for the taught cell, and after a relayout.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 2));
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(p.GetSelCreateDialog(2)->findChild<QComboBox*>(QStringLiteral("cmbSelect")), "MC1"));
    auto* addMatrix = p.findChild<QPushButton*>(QStringLiteral("cmdAddMatrix"));
    ASSERT_TRUE(addMatrix);
    ASSERT_TRUE(addMatrix->isEnabled());
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_TRUE(addMatrix->isEnabled()) << "Add Matrix after the relayout";

    // Application page: the die list opened under the grid stays clear of it.
    ASSERT_NO_FATAL_FAILURE(clickTab(p.pageTabs(), 4));
    ASSERT_NO_FATAL_FAILURE(
        chooseFromList(p.GetSelCreateDialog(4)->findChild<QComboBox*>(QStringLiteral("cmbSelect")), "A1"));
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 0));
    auto* manual = p.findChild<QPushButton*>(QStringLiteral("cmdManualAlignDieList"));
    ASSERT_TRUE(manual && manual->isEnabled());
    QTest::mouseClick(manual, Qt::LeftButton);
    auto* dice = p.findChild<QWidget*>(QStringLiteral("frDie"));
    QWidget* appGrid = p.GetAppFlexGrid(0);
    ASSERT_TRUE(dice && dice->isVisible());
    ASSERT_LE(appGrid->geometry().bottom(), dice->geometry().top());
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_TRUE(dice->isVisible());
    EXPECT_LE(appGrid->geometry().bottom(), dice->geometry().top()) << "the grid ends above the die list";

    // The pick-up tab: the carrier list, opened, stays open with its "Close".
    ASSERT_NO_FATAL_FAILURE(clickTab(p.innerTabs(4), 1));
    auto* carriersButton = p.findChild<QPushButton*>(QStringLiteral("cmdDieCarriers"));
    auto* carriers = p.findChild<QWidget*>(QStringLiteral("lvCarriers"));
    ASSERT_TRUE(carriersButton && carriers);
    QTest::mouseClick(carriersButton, Qt::LeftButton);
    ASSERT_TRUE(carriers->isVisible());
    ASSERT_EQ(carriersButton->text(), "Close");
    QWidget* puGrid = p.GetAppFlexGrid(1);
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(carriersButton->text(), "Close");
    EXPECT_TRUE(carriers->isVisible()) << "the list its button closes";
    EXPECT_LE(puGrid->geometry().bottom(), carriers->geometry().top());
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join(" | ").toStdString();
}

}  // namespace
