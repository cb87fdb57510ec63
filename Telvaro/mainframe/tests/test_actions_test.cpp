// The die page's test actions and height measuring, the application page's manual-alignment
// die list and carrier list, and the programming screen's layout: the menus' rules on their
// state machine, the layout on its twip model, and both on the main window against the real
// server on the simulated machine, with screenshots of the screen at two widths.

#include "main_window_fixture.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_model.h"
#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_tray.h"
#include "programming/programming_form.h"
#include "programming/programming_layout.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "programming/test_actions.h"
#include "shell/forms.h"
#include "shell/log_pane.h"
#include "shell/save_undo.h"
#include "widgets/scroll_text_box.h"

#include "comrt/variant.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using telvaro::DieCycleValues;
using telvaro::TestActions;
using telvaro::TestItem;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

comrt::Bstr bstr(const std::string& text)
{
    return comrt::Bstr(text);
}

// ---- The menus' rules

// A die with every cycle parameter the menus read at its usual "off" value.
DieCycleValues plainDie()
{
    return {"None", "Disable", "Disable", "Disable", "Disable", "Disable", "Disable"};
}

// Catches "Pick && Flux" tied to one fluxer value or opened before a pick-up height, and
// "Align && Pick" taking any pre-pickup alignment but exactly "DLC".
TEST(TestActionsAcceptanceMenus, PickKindsFollowTheDiesCycleParametersOnceThePickupHeightIsKnown)
{
    const struct {
        const char* name;
        std::function<void(DieCycleValues&)> die;
        bool measured;
        bool align, flip, flux;
    } rows[] = {
        {"all off", [](DieCycleValues&) {}, true, false, false, false},
        {"fluxer Dip", [](DieCycleValues& d) { d.fluxer = "Dip"; }, true, false, false, true},
        {"fluxer Stamp", [](DieCycleValues& d) { d.fluxer = "Stamp"; }, true, false, false, true},
        {"fluxer missing", [](DieCycleValues& d) { d.fluxer.reset(); }, true, false, false, false},
        {"fluxer on, no pick-up height", [](DieCycleValues& d) { d.fluxer = "Dip"; }, false, false, false, false},
        {"align DLC", [](DieCycleValues& d) { d.prePickupAlign = "DLC"; }, true, true, false, false},
        {"align dlc", [](DieCycleValues& d) { d.prePickupAlign = "dlc"; }, true, false, false, false},
        {"align ULC", [](DieCycleValues& d) { d.prePickupAlign = "ULC"; }, true, false, false, false},
        {"flipper", [](DieCycleValues& d) { d.flipper = "Enable"; }, true, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestActions menu;
        if (row.measured) menu.measureStarted(telvaro::kMeasurePickup, false);
        ASSERT_EQ(menu.enabled(TestItem::Pick), row.measured);
        DieCycleValues die = plainDie();
        row.die(die);
        menu.openGeneral(die);
        EXPECT_EQ(menu.enabled(TestItem::AlignPick), row.align);
        EXPECT_EQ(menu.enabled(TestItem::Flip), row.flip);
        EXPECT_EQ(menu.enabled(TestItem::Flux), row.flux);
    }
}

// Catches a pick kind that leaves the die action of an earlier bond or return, so the finish
// takes another branch, and a finish that enables bonding before its height is known.
TEST(TestActionsAcceptanceMenus, EveryPickKindEndsInTheDiePickedState)
{
    const struct {
        const char* name;
        void (TestActions::*before)();
    } earlier[] = {{"after a bond", &TestActions::bondStarted},
                   {"after a return", &TestActions::returnStarted},
                   {"after sintering", &TestActions::sinterStarted}};
    for (const auto& e : earlier) {
        SCOPED_TRACE(e.name);
        TestActions menu;
        menu.measureStarted(telvaro::kMeasurePickup, false);
        menu.measureStarted(telvaro::kMeasureBond, false);
        EXPECT_FALSE(menu.enabled(TestItem::Bond)) << "no die held: bonding waits";
        (menu.*e.before)();
        menu.pickStarted(false);  // "Pick && Flip", "Pickup for ULC" and the others alike
        EXPECT_EQ(menu.dieAction(), telvaro::kActionPick);
        menu.dieActionFinished(true);
        EXPECT_TRUE(menu.enabled(TestItem::Return));
        EXPECT_TRUE(menu.enabled(TestItem::Reject));
        EXPECT_TRUE(menu.enabled(TestItem::Bond));
        EXPECT_FALSE(menu.enabled(TestItem::Sinter)) << "its height was never measured";
        EXPECT_FALSE(menu.enabled(TestItem::Pick));
    }
}

// Catches a cancelled measurement that still counts (the sinter height above all), a finish
// of sintering that changes the menus, and a bond that empties the menus while the die
// stays on the tool.
TEST(TestActionsAcceptanceMenus, CancelledMeasurementsAndTheFinishOfEachDieAction)
{
    TestActions menu;
    menu.measureStarted(telvaro::kMeasureSinter, true);
    ASSERT_TRUE(menu.enabled(TestItem::Sinter));
    menu.measureCancelled();
    EXPECT_FALSE(menu.sinterHeightMeasured());
    EXPECT_FALSE(menu.enabled(TestItem::Sinter));
    menu.measureStarted(telvaro::kMeasurePickup, false);
    menu.pickStarted(false);
    menu.dieActionFinished(true);
    EXPECT_FALSE(menu.enabled(TestItem::Sinter)) << "the cancelled sinter height stays unknown";

    // Sintering finished: nothing changes.
    menu.measureStarted(telvaro::kMeasureSinter, true);
    menu.sinterStarted();
    const auto states = [&] {
        std::vector<bool> s;
        for (int k = 0; k < telvaro::kTestItemCount; ++k)
            s.push_back(menu.enabled(TestItem(k)));
        return s;
    };
    const auto before = states();
    menu.dieActionFinished(false);
    EXPECT_EQ(states(), before);

    // A bond that leaves the die on the tool changes nothing; one that places it empties the head.
    menu.bondStarted();
    menu.dieActionFinished(true);
    EXPECT_EQ(states(), before);
    menu.dieActionFinished(false);
    EXPECT_FALSE(menu.enabled(TestItem::Return));
    EXPECT_FALSE(menu.enabled(TestItem::Reject));
    EXPECT_FALSE(menu.enabled(TestItem::Bond));
    EXPECT_TRUE(menu.enabled(TestItem::Pick));

    // A cancelled pick-up height takes "Pickup" away again; a die chosen keeps the sinter height.
    menu.measureStarted(telvaro::kMeasurePickup, false);
    menu.measureCancelled();
    EXPECT_FALSE(menu.enabled(TestItem::Pick));
    EXPECT_FALSE(menu.pickupHeightMeasured());
    menu.reset();
    EXPECT_TRUE(menu.sinterHeightMeasured());
    EXPECT_FALSE(menu.enabled(TestItem::Sinter));

    // The dispensing tab's measurement counts for its own caption only.
    DieCycleValues die = plainDie();
    die.dispensing = "Enable";
    die.stamping = "Enable";
    menu.openDispensing(die);
    EXPECT_EQ(menu.measureCaption(), "Measure Dispense Height");
    EXPECT_FALSE(menu.enabled(TestItem::Describer));
    menu.measureStarted(telvaro::kMeasureDispense, false);
    menu.openDispensing(die);
    EXPECT_TRUE(menu.enabled(TestItem::Describer));
    menu.openStamping(die);
    EXPECT_EQ(menu.describerCaption(), "Stamp as Described");
    EXPECT_FALSE(menu.enabled(TestItem::Describer)) << "the stamp height was not measured";
    menu.openDispensing(die);
    menu.measureCancelled();
    EXPECT_FALSE(menu.dispenseHeightMeasured());
}

// ---- The layout on its model

// Places as the form designs its panels and buttons (twips).
telvaro::ProgrammingLayout seededLayout()
{
    telvaro::ProgrammingLayout layout;
    const auto size = [&](const std::string& name, double w, double h) { layout.rect(name) = {0, 0, w, h}; };
    size("cmdResize", 495, 315);
    for (int i = 0; i < 5; ++i) {
        size(telvaro::indexedName("CurrentObjName", i), 1200, 240);
        size(telvaro::indexedName("SelCreateObj", i), 2775, 1350);
    }
    for (int i = 0; i < 6; ++i) {
        size(telvaro::indexedName("AlignObj", i), 2775, 1095);
        size(telvaro::indexedName("TeachSite", i), 2775, 1350);
    }
    for (int i = 0; i < 4; ++i)
        size(telvaro::indexedName("VisionObj", i), 2775, 2200);
    for (int i = 0; i < 10; ++i)
        size(telvaro::indexedName("SaveUndo", i), 1335, 435);
    for (const char* b : {"cmdTestAction(0)", "cmdTestAction(1)", "cmdTestAction(2)", "cmdMeasure(0)", "cmdMeasure(1)",
                          "cmdMeasure(2)", "cmdFile(0)", "cmdFile(1)", "cmdFile(2)", "cmdFile(3)", "cmdFile(4)",
                          "cmdFile(5)", "cmdManual", "cmdIntegrity", "cmdParameters", "cmdCarriers", "cmdMatrix",
                          "cmdCopySet", "cmdEditLayout", "cmdParams", "cmdOffsetRP"})
        size(b, 1215, 375);
    size("frameTeachWaffle", 6000, 855);
    size("ShapeControl(0)", 3000, 375);
    size("ShapeControl(1)", 3000, 375);
    size("ctlSet", 5000, 1200);
    size("cmbSCSites", 2415, 315);
    size("frameDiePar(10)", 7000, 5000);
    for (const char* t : {"tabDieParams", "tabApplication", "tabSCell", "tabMCell", "tabTray"})
        layout.rect(t) = {70, 420, 9000, 7000};  // as designed
    return layout;
}

telvaro::LayoutInputs inputs(double width, double height)
{
    telvaro::LayoutInputs in;
    in.width = width;
    in.height = height;
    in.initialized = true;
    in.silverSintering = true;
    in.carrierCaption = "Waffle";
    return in;
}

// Catches a layout below the height threshold or before Init that moves anything, even the
// width button, and one at the threshold that does not run.
TEST(TestActionsAcceptanceLayout, TheGuardLeavesEverythingWhereItWas)
{
    const struct {
        const char* name;
        double height;
        bool initialized;
        bool laidOut;
    } rows[] = {{"4999 twips", 4999, true, false},
                {"5000 twips", 5000, true, true},
                {"before Init", 8460, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        telvaro::ProgrammingLayout layout = seededLayout();
        const auto before = layout.places();
        telvaro::LayoutInputs in = inputs(9930, row.height);
        in.initialized = row.initialized;
        const telvaro::LayoutResult r = layout.arrange(in);
        EXPECT_EQ(r.laidOut, row.laidOut);
        EXPECT_EQ(layout.places() == before, !row.laidOut);
        if (row.laidOut) {
            EXPECT_EQ(layout.rect("tabProgramming"), (telvaro::TwipRect{0, 0, 9930, row.height}));
            EXPECT_EQ(layout.rect("cmdResize").left, 9930 - 495);
        }
    }
}

// Catches the die tabs' row break at the wrong width, the narrow tab control's width, and
// frames that do not follow the tab rows.
TEST(TestActionsAcceptanceLayout, DieTabsStandInRowsOfSixBelow7400Twips)
{
    // The die tab control is the screen less 160 twips wide.
    const struct {
        double tabWidth;
        int perRow;
        double width, frameTop, frameWidth;
    } rows[] = {{7399, 6, 5810, 700, 5590}, {7400, 12, 7400, 340, 7320}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tabWidth);
        telvaro::ProgrammingLayout layout = seededLayout();
        const telvaro::LayoutResult r = layout.arrange(inputs(row.tabWidth + 160, 8460));
        ASSERT_TRUE(r.laidOut);
        EXPECT_EQ(r.dieTabsPerRow, row.perRow);
        EXPECT_EQ(layout.rect("tabDieParams").width, row.width);
        for (int k = 0; k < 13; ++k) {
            EXPECT_EQ(layout.rect(telvaro::indexedName("frameDiePar", k)).top, row.frameTop) << k;
            EXPECT_EQ(layout.rect(telvaro::indexedName("frameDiePar", k)).width, row.frameWidth) << k;
        }
    }
}

// Catches tabs 10 and 11 showing frames 10 and 11 (frame 10 is the carrier's vision
// overlay), an overlay left open by a layout, and the copy panel or carrier list left shown.
TEST(TestActionsAcceptanceLayout, EachDieTabShowsItsFrameAndTheOverlaysClose)
{
    const struct {
        int tab, frame;
    } rows[] = {{0, 0}, {1, 1}, {9, 9}, {10, 11}, {11, 12}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tab);
        telvaro::ProgrammingLayout layout = seededLayout();
        telvaro::LayoutInputs in = inputs(9930, 8460);
        in.dieTab = row.tab;
        const telvaro::LayoutResult r = layout.arrange(in);
        for (int k = 0; k < 13; ++k)
            EXPECT_EQ(r.visible.at(telvaro::indexedName("frameDiePar", k)), k == row.frame) << k;
        EXPECT_FALSE(r.visible.at("CopySet"));
        EXPECT_FALSE(r.visible.at("lvCarriers"));
    }
}

// Catches the sinter tab's panel and button moved without silver sintering, and its grid
// left without the common size.
TEST(TestActionsAcceptanceLayout, WithoutSinteringTheSinterTabKeepsItsPanelAndButton)
{
    telvaro::ProgrammingLayout layout = seededLayout();
    layout.rect("TeachSite(5)") = {11, 22, 2775, 1350};
    layout.rect("cmdMeasure(2)") = {33, 44, 1215, 375};
    telvaro::LayoutInputs in = inputs(9930, 8460);
    in.silverSintering = false;
    ASSERT_TRUE(layout.arrange(in).laidOut);
    EXPECT_EQ(layout.rect("TeachSite(5)"), (telvaro::TwipRect{11, 22, 2775, 1350}));
    EXPECT_EQ(layout.rect("cmdMeasure(2)"), (telvaro::TwipRect{33, 44, 1215, 375}));
    const double common = layout.rect("frameApp(0)").height - 1350 - 240;
    EXPECT_EQ(layout.rect("AppParamsTable(3)").height, common);
    EXPECT_NE(layout.rect("AppParamsTable(2)").height, common) << "the bond grid made room for its panel";

    in.silverSintering = true;
    ASSERT_TRUE(layout.arrange(in).laidOut);
    EXPECT_EQ(layout.rect("TeachSite(5)").left, layout.rect("TeachSite(3)").left);
    EXPECT_EQ(layout.rect("cmdMeasure(2)").top, layout.rect("cmdMeasure(1)").top);
}

// Catches the bottom rows of the die frames laid over their Save/Undo pairs where the frames
// are narrow (the shape buttons of the dispensing and stamping tabs, the carrier's teaching
// panel), a lifted row left over its grid, and a change to the rows where they fit.
TEST(TestActionsAcceptanceLayout, NarrowDieFramesLiftTheirBottomRowsOverTheSaveUndoPairs)
{
    const auto apart = [](const telvaro::TwipRect& a, const telvaro::TwipRect& b) {
        return a.right() <= b.left || b.right() <= a.left || a.bottom() <= b.top || b.bottom() <= a.top;
    };
    for (const double tabWidth : {7399.0, 7400.0}) {
        SCOPED_TRACE(tabWidth);
        telvaro::ProgrammingLayout layout = seededLayout();
        // The panels' sizes as the form builds them.
        for (const char* shape : {"ShapeControl(0)", "ShapeControl(1)"})
            layout.rect(shape) = {0, 0, 4275, 675};
        for (int i = 0; i < 10; ++i)
            layout.rect(telvaro::indexedName("SaveUndo", i)) = {0, 0, 1695, 1350};
        ASSERT_TRUE(layout.arrange(inputs(tabWidth + 160, 8460)).laidOut);
        const auto rect = [&](const char* name) { return layout.rect(name); };
        const double fW = rect("frameDiePar(0)").width, fH = rect("frameDiePar(0)").height;
        const bool narrow = tabWidth < 7400;
        // The pairs stand out 50 twips past the right edge; the form pulls them in.
        const auto pair = [&](const char* name) {
            telvaro::TwipRect r = rect(name);
            r.left -= 50;
            return r;
        };
        EXPECT_TRUE(apart(rect("ShapeControl(0)"), pair("SaveUndo(0)")));
        EXPECT_TRUE(apart(rect("ShapeControl(1)"), pair("SaveUndo(5)")));
        EXPECT_TRUE(apart(rect("frameTeachWaffle"), pair("SaveUndo(4)")));
        EXPECT_GE(rect("frameTeachWaffle").left, 0);
        EXPECT_LE(rect("frameTeachWaffle").right(), fW);
        EXPECT_LE(rect("DieParamsTable(2)").bottom(), rect("cmdTestAction(1)").top);
        EXPECT_LE(rect("DieParamsTable(3)").bottom(), rect("cmdTestAction(2)").top);
        EXPECT_LE(rect("DieParamsTable(1)").bottom(), rect("cmdEditLayout").top);
        // Where they fit, the shape buttons keep their place on the bottom line.
        EXPECT_EQ(rect("ShapeControl(1)").top == fH - 675 - 120, !narrow);
        EXPECT_EQ(rect("ShapeControl(0)").top == fH - 675 - 120, !narrow);
    }
}

// Catches a layout just above the threshold, or on a narrow screen, that gives a control a
// negative size instead of completing with none below 0.
TEST(TestActionsAcceptanceLayout, ASmallScreenCompletesWithNoNegativeSize)
{
    for (const double width : {9930.0, 100.0}) {
        SCOPED_TRACE(width);
        telvaro::ProgrammingLayout layout = seededLayout();
        ASSERT_TRUE(layout.arrange(inputs(width, 5050)).laidOut);
        // The single cell's vision grid is the first to run out of room at this height.
        const double raw = layout.rect("AlignObj(4)").top - layout.rect("cmbSCSites").height - 360;
        EXPECT_LT(raw, 0) << "the formula really goes below 0 here";
        EXPECT_EQ(layout.rect("ctlSCellFG(2)").height, 0);
        if (width < 200) {
            EXPECT_EQ(layout.rect("frameApp(0)").width, 0) << "a narrow screen: widths below 0 too";
        }
        for (const auto& [name, r] : layout.places()) {
            EXPECT_GE(r.width, 0) << name;
            EXPECT_GE(r.height, 0) << name;
        }
    }
}

// ---- On the main window

class TestActionsAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        start(Preset::Standard);
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuDie")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
        mountTool();
    }
    // The head holds the first tool of its station, so the heights can be measured.
    static void mountTool()
    {
        comrt::ComPtr<IToolStation> station;
        ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
        comrt::ComPtr<IPUpTool> tool;
        ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
        for (int32_t slot = 1; slot <= 25; ++slot) {
            comrt::Bstr name;
            ASSERT_EQ(station->getToolName(slot, name.put()), S_OK);
            if (name.utf8().empty()) continue;
            ASSERT_EQ(tool->put_ToolName(name.get()), S_OK);
            return;
        }
        FAIL() << "the station holds no tool";
    }
    void TearDown() override
    {
        // A wizard still running ends before the server goes.
        if (g_WizardRunning) m_form->frame().CancelWizard();
        waitUntil([] { return !g_WizardRunning; }, std::chrono::seconds(30));
        TelvaroShellAcceptanceMainWindow::TearDown();
    }

    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    telvaro::ctlProgramming& p() const { return *programming(); }
    QMenu* menu(const char* name) const { return p().popupMenu(name); }
    QAction* item(const char* name) const { return p().findChild<QAction*>(name); }
    bool on(const char* name) const { return telvaro::controlEnabled(item(name)); }

    // A waffle die with its carrier, chosen on the die page.
    void makeDie(const char* name)
    {
        ASSERT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr(name).get()), S_OK);
        telvaro::mdlFGDie::LoadDie(QString::fromUtf8(name));
        p().SelCreateObj_ObjectSelected(0);
        QApplication::processEvents();
        ASSERT_TRUE(telvaro::mdlFGDie::GetEditedDie());
    }
    // Opens a "Test Actions" menu as the button does and closes it again.
    bool openTest(int index)
    {
        p().cmdTestAction_Click(index);
        QMenu* m = menu(index == 0 ? "mnuTest" : "mnuActions");
        const bool shown = m->isVisible();
        m->hide();
        return shown;
    }

    // Answers the pages through the panel (Finish where offered, Next elsewhere) until the
    // wizard has ended.
    bool runWizardToItsEnd(int pages = 12)
    {
        if (!waitUntil([] { return g_WizardRunning; }, std::chrono::seconds(30))) return false;
        for (int page = 0; page < pages && g_WizardRunning; ++page) {
            waitUntil([&] { return !g_WizardRunning || offered("cmdFinish") || offered("cmdNext"); },
                      std::chrono::seconds(30));
            if (!g_WizardRunning) break;
            runFor(std::chrono::milliseconds(250));  // the page's buttons follow its text
            if (!g_WizardRunning) break;
            const char* name = offered("cmdFinish") ? "cmdFinish" : "cmdNext";
            const QString before = wizardText();
            wizardButton(name)->click();
            waitUntil([&] { return !g_WizardRunning || wizardText() != before; }, std::chrono::seconds(30));
        }
        return waitUntil([] { return !g_WizardRunning; }, std::chrono::seconds(30));
    }
    // Answers every wizard the command brings up, one stage after another, until the
    // controller is idle again.
    // The pick-up point's stage after the reference point shows its page while the panel
    // stands stopped (its buttons shown but disabled); such a page is answered through the
    // server's assistant as the panel would answer it.
    bool runCommandToItsEnd(int pages = 24)
    {
        const auto shown = [&](const char* name) {
            QPushButton* b = wizardButton(name);
            return b && !b->isHidden();
        };
        for (int page = 0; page < pages; ++page) {
            if (!waitUntil([&] { return controllerIdle() || offered("cmdFinish") || offered("cmdNext") ||
                                        (!g_WizardRunning && (shown("cmdFinish") || shown("cmdNext"))); },
                           std::chrono::seconds(30)))
                return false;
            runFor(std::chrono::milliseconds(250));  // the page's buttons follow its text
            if (controllerIdle() && !offered("cmdFinish") && !offered("cmdNext")) return true;
            const bool finish = offered("cmdFinish") || (!offered("cmdNext") && shown("cmdFinish"));
            const char* name = finish ? "cmdFinish" : "cmdNext";
            const QString before = wizardText();
            if (offered(name)) {
                wizardButton(name)->click();
            } else if (m_form->frame().m_Assistent->buttonPressed(finish ? AB_FINISH : AB_NEXT) != S_OK) {
                return false;
            }
            waitUntil([&] { return controllerIdle() || wizardText() != before; }, std::chrono::seconds(30));
        }
        return waitUntil(controllerIdle);
    }
    static bool controllerIdle()
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController && g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    HRESULT fire(int32_t id) { return m_form->frame().m_AppController->_fireEvent(id); }

    // The pick-up tool's die detector, read by the head as "a die on the tool".
    static comrt::ComPtr<ISen> dieDetector()
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<ISen> sensor;
        EXPECT_EQ(config->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR, sensor.put()), S_OK);
        return sensor;
    }
    // Makes the simulated head report a die on its tool, or none, through the detector's
    // threshold.
    void holdDie(bool held)
    {
        comrt::ComPtr<ISen> sensor = dieDetector();
        ASSERT_TRUE(sensor);
        if (!m_threshold) {
            double t = 0;
            ASSERT_EQ(sensor->get_threshold(&t), S_OK);
            m_threshold = t;
        }
        double value = 0;
        ASSERT_EQ(sensor->get_Val(&value), S_OK);
        ASSERT_EQ(sensor->put_threshold(held ? value - 1.0 : *m_threshold), S_OK);
        VARIANT_BOOL picked = VARIANT_FALSE;
        comrt::ComPtr<IBHead> head = g_BHead;
        ASSERT_EQ(head->get_isDiePicked(&picked), S_OK);
        ASSERT_EQ(picked != VARIANT_FALSE, held) << "the head reads the detector";
    }
    static bool headHoldsDie()
    {
        VARIANT_BOOL picked = VARIANT_FALSE;
        EXPECT_EQ(g_BHead->get_isDiePicked(&picked), S_OK);
        return picked != VARIANT_FALSE;
    }
    // "Measure Pickup Height" run to its end.
    void measurePickupHeight()
    {
        item("mnuPickupHeight")->trigger();
        ASSERT_TRUE(runWizardToItsEnd());
        ASSERT_TRUE(waitUntil(controllerIdle));
        ASSERT_TRUE(waitUntil([&] { return on("mnuPick"); }));
    }
    // "Pickup" run to its end on the simulated machine, which leaves the die on the tool.
    void pickDie()
    {
        item("mnuPick")->trigger();
        ASSERT_TRUE(runWizardToItsEnd());
        ASSERT_TRUE(waitUntil([&] { return on("mnuReturn"); })) << "the pick's finish came back";
        ASSERT_TRUE(waitUntil(controllerIdle));
    }
    // "Return Die" until its finish came back.
    void returnDie()
    {
        ASSERT_TRUE(on("mnuReturn"));
        item("mnuReturn")->trigger();
        EXPECT_EQ(p().testActions().dieAction(), telvaro::kActionReturn);
        ASSERT_TRUE(waitUntil([&] { return !on("mnuReturn"); })) << "the return's finish came back";
        ASSERT_TRUE(waitUntil(controllerIdle));
    }
    // The last row of the log pane.
    static std::pair<std::string, int32_t> lastLogRow()
    {
        telvaro::LogPane* pane = telvaro::logPane();
        const int rows = pane->rowCount();
        if (rows == 0) return {"", -1};
        return {pane->text(rows - 1), pane->level(rows - 1)};
    }

    std::optional<double> m_threshold;
};

// Catches a menu opened with no die chosen and a missing or wrongly levelled log line.
TEST_F(TestActionsAcceptance, TestActionsWithNoDieLogsAndOpensNothing)
{
    ASSERT_FALSE(telvaro::mdlFGDie::GetEditedDie());
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(openTest(index));
        EXPECT_EQ(lastLogRow(), (std::pair<std::string, int32_t>{"Please Select a Die first!", 4}));
    }
}

// Catches "Pickup" that never opens after a completed measurement, a pick whose finish does
// not offer the held die back, a return that leaves the menus on the held die, and "Bond"
// enabled by a bond height while no die is held.
TEST_F(TestActionsAcceptance, MeasurePickPickupAndReturnOnTheSimulatedMachine)
{
    makeDie("D1");
    ASSERT_TRUE(openTest(0));
    ASSERT_FALSE(on("mnuPick"));
    ASSERT_FALSE(on("mnuBond"));

    // "Measure Bond Height" with no die held: its wizard runs, "Bond" stays disabled.
    item("mnuBondHeight")->trigger();
    ASSERT_TRUE(runWizardToItsEnd());
    ASSERT_TRUE(waitUntil(controllerIdle));
    runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(on("mnuBond"));
    EXPECT_TRUE(p().testActions().bondHeightMeasured());

    // "Measure Pickup Height" through the wizard panel; once it completed, "Pickup".
    item("mnuPickupHeight")->trigger();
    ASSERT_TRUE(runWizardToItsEnd());
    ASSERT_TRUE(waitUntil(controllerIdle));
    runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(on("mnuPick"));
    EXPECT_TRUE(p().testActions().pickupHeightMeasured()) << "no cancel came";

    // "Pickup": the process step runs through the panel, the simulated head picks the die and
    // DiePickupReturnFinished comes back: return and reject offered, bonding too now.
    item("mnuPick")->trigger();
    ASSERT_TRUE(runWizardToItsEnd());
    ASSERT_TRUE(waitUntil([&] { return on("mnuReturn"); })) << "the pick's finish came back";
    EXPECT_TRUE(headHoldsDie());
    EXPECT_EQ(p().testActions().dieAction(), telvaro::kActionPick);
    EXPECT_TRUE(on("mnuReject"));
    EXPECT_TRUE(on("mnuBond"));
    EXPECT_FALSE(on("mnuPick"));

    // "Return Die": the head puts the die back and its finish closes the held-die items.
    returnDie();
    EXPECT_FALSE(headHoldsDie());
    EXPECT_FALSE(on("mnuReject"));
    EXPECT_FALSE(on("mnuBond"));
    EXPECT_TRUE(on("mnuPick"));
}

// Catches a cancelled sinter measurement that still enables "Silver Sintering " at the next
// pick, and the main window's cancel not reaching the screen.
TEST_F(TestActionsAcceptance, ACancelledSinterMeasurementLeavesSinteringDisabled)
{
    if (!flag(&IEquipment::get_SilverSinteringEnabled)) {
        ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_TRUE), S_OK);
    }
    makeDie("D1");
    comrt::ComPtr<IParams> cycle;
    ASSERT_EQ(telvaro::mdlFGDie::GetEditedDie()->get_CycleParList(cycle.put()), S_OK);
    comrt::ComPtr<IParameter> sinter = grids::findParameter(cycle.get(), "Silver Sintering");
    ASSERT_TRUE(sinter) << "the die's cycle list on a sintering machine";
    grids::setParameterValue(sinter.get(), "Enable");
    measurePickupHeight();
    ASSERT_TRUE(openTest(0));
    ASSERT_TRUE(on("mnuSinterHeight"));
    item("mnuSinterHeight")->trigger();
    ASSERT_TRUE(waitUntil([] { return g_WizardRunning; }));
    ASSERT_TRUE(p().testActions().sinterHeightMeasured());
    m_form->frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return !p().testActions().sinterHeightMeasured(); })) << "the cancel reached the screen";
    ASSERT_TRUE(waitUntil([] { return !g_WizardRunning; }));
    ASSERT_TRUE(waitUntil(controllerIdle));

    pickDie();
    ASSERT_TRUE(headHoldsDie());
    EXPECT_FALSE(on("mnuSinter"));
    returnDie();
}

// Catches "Pick && Flip" that leaves the die action of the step before, so its finish does
// not offer the held die back.
TEST_F(TestActionsAcceptance, PickAndFlipFinishedOffersTheHeldDieBack)
{
    makeDie("D1");
    comrt::ComPtr<IDie> die = telvaro::mdlFGDie::GetEditedDie();
    comrt::ComPtr<IParams> cycle;
    ASSERT_EQ(die->get_CycleParList(cycle.put()), S_OK);
    comrt::ComPtr<IParameter> flipper = grids::findParameter(cycle.get(), "Flipper");
    if (!flipper) GTEST_SKIP() << "the die has no flipper parameter on this machine";
    grids::setParameterValue(flipper.get(), "Enable");
    measurePickupHeight();
    // A pick and a return before, so a flip that kept the old action would take the
    // return's branch.
    pickDie();
    returnDie();
    ASSERT_EQ(p().testActions().dieAction(), telvaro::kActionReturn);
    runFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(openTest(0));
    ASSERT_TRUE(on("mnuFlip"));
    item("mnuFlip")->trigger();
    ASSERT_TRUE(waitUntil([] { return g_WizardRunning; }));
    holdDie(true);
    m_form->frame().CancelWizard();
    ASSERT_TRUE(waitUntil([&] { return on("mnuReturn") && on("mnuReject"); }));
    EXPECT_EQ(p().testActions().dieAction(), telvaro::kActionPick);
    holdDie(false);
}

// Catches "Measure Z Height" that passes row 0 or starts nothing when no site row is chosen:
// the server is asked for site -1 and refuses it.
TEST_F(TestActionsAcceptance, MeasureZHeightWithNoSiteRowAsksForSiteMinusOne)
{
    ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
    telvaro::mdlFGApp::LoadApp("A1");
    p().SelCreateObj_ObjectSelected(4);
    ASSERT_EQ(p().GetAppFlexGrid(1)->SelectedRow(), -1);
    const int rows = telvaro::logPane()->rowCount();
    p().findChild<QPushButton*>("cmdMeasure0")->click();
    ASSERT_TRUE(waitUntil([&] {
        for (int r = rows; r < telvaro::logPane()->rowCount(); ++r)
            if (telvaro::logPane()->text(r).find("The site not found") != std::string::npos) return true;
        return false;
    })) << "the server refused site -1";
    EXPECT_FALSE(g_WizardRunning);
}

// Catches the pick-up offset teaching's end not refilling the "PU Parameters" grid.
TEST_F(TestActionsAcceptance, PUPointOffsetFinishRereadsThePickupParameters)
{
    makeDie("D1");
    comrt::ComPtr<IDie> die = telvaro::mdlFGDie::GetEditedDie();
    comrt::ComPtr<IParams> pu;
    ASSERT_EQ(die->get_PUParList(pu.put()), S_OK);
    grids::ctlFlexGrid* grid = p().GetDieFlexGrid(5);
    ASSERT_GT(grid->FlexGrid().Rows(), 1);
    // A number row of the list, changed and stored behind the grid's back.
    int32_t nameCol = -1, valueCol = -1;
    for (int32_t c = 0; c < grid->FlexGrid().Cols(); ++c) {
        if (grid->FlexGrid().TextMatrix(0, c) == "Parameter Name") nameCol = c;
        if (grid->FlexGrid().TextMatrix(0, c) == "Value") valueCol = c;
    }
    ASSERT_GE(nameCol, 0);
    ASSERT_GE(valueCol, 0);
    int32_t row = -1;
    std::string name;
    for (int32_t r = 1; r < grid->FlexGrid().Rows() && row < 0; ++r) {
        comrt::ComPtr<IParameter> par = grids::findParameter(pu.get(), grid->FlexGrid().TextMatrix(r, nameCol));
        if (!par) continue;
        ParameterType type = PT_STRING;
        ASSERT_EQ(par->get_Type(&type), S_OK);
        if (type != PT_DOUBLE) continue;
        row = r;
        name = grid->FlexGrid().TextMatrix(r, nameCol);
    }
    ASSERT_GE(row, 0) << "a number row";
    const std::string shown = grid->FlexGrid().TextMatrix(row, valueCol);
    p().findChild<QPushButton*>("cmdPUPointOffset")->click();
    ASSERT_TRUE(waitUntil([] { return g_WizardRunning; }));
    grids::setParameterValue(grids::findParameter(pu.get(), name).get(), "1.2345");
    ASSERT_EQ(pu->Save(), S_OK);
    ASSERT_EQ(grid->FlexGrid().TextMatrix(row, valueCol), shown) << "the grid does not follow by itself";
    ASSERT_TRUE(runCommandToItsEnd());
    const auto stored = [&] { return grids::parameterValue(grids::findParameter(pu.get(), name).get()); };
    EXPECT_TRUE(waitUntil([&] { return grid->FlexGrid().TextMatrix(row, valueCol) == stored(); }))
        << grid->FlexGrid().TextMatrix(row, valueCol) << " shown, " << stored() << " stored";
    EXPECT_NE(stored(), shown) << "the list changed while the wizard ran";
}

// ---- The die list and the carrier list

class TestActionsAcceptanceLists : public TestActionsAcceptance {
protected:
    // Dice D1 and D2 with their carriers; tray T1 whose three sites hold carriers D1, D2 and
    // D1 again; application A1, with one "Manual Tray" pick-up site on T1 when asked.
    void makeApplication(bool withSite)
    {
        for (const char* d : {"D1", "D2"}) {
            ASSERT_EQ(g_Bonder->addNewDie(bstr(d).get()), S_OK);
            ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr(d).get()), S_OK);
            comrt::ComPtr<IDieCarrier> carrier;
            ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr(d).get(), carrier.put()), S_OK);
            ASSERT_EQ(carrier->put_DieName(bstr(d).get()), S_OK);
            ASSERT_EQ(carrier->Save(), S_OK);
        }
        ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
        comrt::ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), tray.put()), S_OK);
        for (const char* d : {"D1", "D2", "D1"}) {
            comrt::ComPtr<IDieCarrier> carrier;
            ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr(d).get(), carrier.put()), S_OK);
            ASSERT_EQ(tray->addSite(bstr(d).get(), carrier.get()), S_OK);
        }
        ASSERT_EQ(tray->Save(), S_OK);
        comrt::ComPtr<ISiteParams> traySites;
        ASSERT_EQ(tray->get_SitesList(traySites.put()), S_OK);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(siteAt(traySites.get(), i)->put_alias(bstr("C" + std::to_string(i + 1)).get()), S_OK);
            comrt::Bstr n;
            ASSERT_EQ(siteAt(traySites.get(), i)->get_Name(n.put()), S_OK);
            m_traySites.push_back(n.utf8());
        }
        ASSERT_EQ(tray->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
        if (withSite) {
            comrt::ComPtr<IApplication> a = app();
            ASSERT_EQ(a->addPUSite(bstr("T1").get()), S_OK);
            comrt::ComPtr<ISiteParams> pu;
            ASSERT_EQ(a->get_PUSites(pu.put()), S_OK);
            ASSERT_EQ(siteAt(pu.get(), 0)->put_devType(bstr("Manual Tray").get()), S_OK);
            ASSERT_EQ(a->Save(), S_OK);
        }
        telvaro::mdlFGApp::LoadApp("A1");
        p().pageTabs()->setCurrentIndex(4);
        p().SelCreateObj_ObjectSelected(4);
        QApplication::processEvents();
    }
    static comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t index)
    {
        comrt::Variant v;
        EXPECT_EQ(sites->Item(index, v.get()), S_OK);
        comrt::ComPtr<ISiteParameter> s;
        if (v.get()->vt == VT_DISPATCH && v.get()->pdispVal) {
            EXPECT_EQ(v.get()->pdispVal->QueryInterface(ISiteParameter::iid, s.putVoid()), S_OK);
        }
        return s;
    }
    static comrt::ComPtr<IApplication> app()
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), a.put()), S_OK);
        return a;
    }
    static bool storedFlag(const char* die)
    {
        comrt::ComPtr<IApplication> a = app();
        VARIANT_BOOL on = VARIANT_FALSE;
        EXPECT_EQ(a->getDieManualAlignEnabled(bstr(die).get(), &on), S_OK);
        return on != VARIANT_FALSE;
    }
    QTreeWidget* lvDie() const { return p().findChild<QTreeWidget*>("lvDie"); }
    QPushButton* button(const char* name) const { return p().findChild<QPushButton*>(name); }
    std::vector<std::pair<std::string, bool>> listed() const
    {
        std::vector<std::pair<std::string, bool>> rows;
        for (int i = 0; i < lvDie()->topLevelItemCount(); ++i)
            rows.emplace_back(lvDie()->topLevelItem(i)->text(1).toStdString(),
                              lvDie()->topLevelItem(i)->checkState(0) == Qt::Checked);
        return rows;
    }
    telvaro::SelectDlgForm& dialog() const { return *p().GetSelCreateDialog(4); }
    std::vector<std::string> m_traySites;
};

// Catches a die listed once per carrier, an edit stored before Save, a Save that writes only
// the changed rows, and an Undo that keeps the edited check states.
TEST_F(TestActionsAcceptanceLists, TheDieListListsEachDieOnceAndStoresOnlyOnSave)
{
    makeApplication(true);
    {
        comrt::Bstr dice;
        ASSERT_EQ(app()->getDice(dice.put()), S_OK);
        ASSERT_EQ(dice.utf8(), "D1|D2") << "the server lists each die once";
    }
    ASSERT_TRUE(telvaro::controlEnabled(button("cmdManualAlignDieList")));
    button("cmdManualAlignDieList")->click();
    ASSERT_TRUE(p().findChild<QWidget*>("frDie")->isVisibleTo(&p()));
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"D1", false}, {"D2", false}}));

    // Checked, then the list closed without saving: nothing stored, reopening reloads.
    lvDie()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(dialog().saveUndo()->IsSaveEnabled()) << "the dialog's Save and Undo enabled";
    button("cmdCloseDieList")->click();
    EXPECT_FALSE(storedFlag("D1"));
    button("cmdManualAlignDieList")->click();
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"D1", false}, {"D2", false}}));

    // Checked, then Undo: the stored state back.
    lvDie()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    p().SelCreateObj_ObjectUndo(4);
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, bool>>{{"D1", false}, {"D2", false}}));

    // Select All and Save: every listed die's flag written; then Clear All and Save.
    button("cmdSelectAll")->click();
    p().SelCreateObj_ObjectSave(4);
    EXPECT_TRUE(storedFlag("D1"));
    EXPECT_TRUE(storedFlag("D2"));
    button("cmdClearAll")->click();
    p().SelCreateObj_ObjectSave(4);
    EXPECT_FALSE(storedFlag("D1"));
    EXPECT_FALSE(storedFlag("D2"));
}

// Catches "Manual Alignment Die List" left enabled, or the list left open, for an
// application whose pick-up sites hold no die, and "Die Carriers" opening over no site.
TEST_F(TestActionsAcceptanceLists, AnApplicationWithoutDiceDisablesTheList)
{
    makeApplication(false);
    EXPECT_FALSE(telvaro::controlEnabled(button("cmdManualAlignDieList")));
    EXPECT_FALSE(p().findChild<QWidget*>("frDie")->isVisibleTo(&p()));
    EXPECT_EQ(lvDie()->topLevelItemCount(), 0);

    // "Die Carriers" over the empty pick-up site grid: nothing opens, the caption stays.
    ASSERT_LT(p().GetAppFlexGrid(1)->FlexGrid().Rows(), 2);
    button("cmdDieCarriers")->click();
    EXPECT_EQ(button("cmdDieCarriers")->text(), "Die Carriers");
    EXPECT_FALSE(p().findChild<QTreeWidget*>("lvCarriers")->isVisibleTo(&p()));
}

// Catches a "Manual Tray" site listed as one carrier, tool tips counted from 1, a second
// opening that adds columns, and a close that leaves the list shown.
TEST_F(TestActionsAcceptanceLists, TheCarrierListOfAManualTraySite)
{
    makeApplication(true);
    p().innerTabs(4)->setTabEnabled(1, true);
    p().innerTabs(4)->setCurrentIndex(1);
    QApplication::processEvents();
    grids::ctlFlexGrid* grid = p().GetAppFlexGrid(1);
    ASSERT_EQ(grid->FlexGrid().Rows(), 2);
    grid->SelectFirst(1);
    auto* lv = p().findChild<QTreeWidget*>("lvCarriers");
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        button("cmdDieCarriers")->click();
        ASSERT_EQ(button("cmdDieCarriers")->text(), "Close");
        EXPECT_TRUE(lv->isVisibleTo(&p()));
        EXPECT_EQ(lv->columnCount(), 2);
        ASSERT_EQ(lv->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lv->topLevelItem(i)->text(1).toStdString(), m_traySites[size_t(i)]);
            EXPECT_EQ(lv->topLevelItem(i)->toolTip(1).toStdString(),
                      "Tray : 0 T1 | Waffle : " + std::to_string(i) + " " + m_traySites[size_t(i)]);
        }
        EXPECT_EQ(lv->currentItem(), lv->topLevelItem(0));
        button("cmdDieCarriers")->click();
        EXPECT_EQ(button("cmdDieCarriers")->text(), "Die Carriers");
        EXPECT_FALSE(lv->isVisibleTo(&p()));
    }
}

// ---- Save and Undo through a layout

// Catches a resize or the width button disabling a site panel's Save and Undo over unsaved
// site edits, after which "Remove Selected" would drop them without "Please save first!".
TEST_F(TestActionsAcceptanceLists, ALayoutKeepsSaveAndUndoOfUnsavedSiteEdits)
{
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC1").get()), S_OK);
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("SC1").get(), cell.put()), S_OK);
    ASSERT_EQ(cell->addSite(bstr("D1").get()), S_OK);
    ASSERT_EQ(cell->Save(), S_OK);
    telvaro::mdlFGCell::LoadSC("SC1");
    p().pageTabs()->setCurrentIndex(1);
    p().SelCreateObj_ObjectSelected(1);
    p().innerTabs(1)->setTabEnabled(1, true);
    p().innerTabs(1)->setCurrentIndex(1);
    QApplication::processEvents();

    // An edit of the site, as the grid commits it.
    comrt::ComPtr<ISC> edited = telvaro::mdlFGCell::GetEditedSC();
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(edited->get_SitesList(sites.put()), S_OK);
    comrt::Variant first;
    ASSERT_EQ(sites->Item(0, first.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    ASSERT_EQ(first.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    ASSERT_EQ(site->put_X(1.5), S_OK);
    const auto changed = [&] {
        VARIANT_BOOL c = VARIANT_FALSE;
        EXPECT_EQ(sites->IsChanged(&c), S_OK);
        return c != VARIANT_FALSE;
    };
    ASSERT_TRUE(changed()) << "an unsaved site edit";
    telvaro::ctlTeachSiteNew& panel = *p().teachSite(0);
    panel.SetUndoSaveEnabled(true);
    ASSERT_TRUE(panel.saveUndo()->IsSaveEnabled());

    p().resize(p().width() + 40, p().height() + 20);
    QApplication::processEvents();
    p().findChild<QPushButton*>("cmdResize")->click();
    QApplication::processEvents();
    EXPECT_TRUE(panel.saveUndo()->IsSaveEnabled()) << "after a resize and the width button";
    ASSERT_TRUE(changed()) << "the edit is still unsaved";

    QString message;
    script().expectDialog("frmMessage", [&](QDialog& dialog) {
        message = dialog.findChild<QLabel*>("lblMessage")->text();
        return int(QDialog::Accepted);
    });
    for (QAction* a : panel.removeMenu()->actions())
        if (a->objectName() == QLatin1String("mnuRemoveSite")) a->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(message, "Please save first!");
    int32_t count = 0;
    ASSERT_EQ(sites->Count(&count), S_OK);
    EXPECT_EQ(count, 1) << "the site is still there";
}

// ---- The screen as drawn

class TestActionsAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches pages laid out over one another at either width, and tab bars that cut their
// captions: on every tab of every page the visible controls of its frame lie inside it
// apart from one another, and each tab bar shows its captions whole or scrolls to them.
TEST_F(TestActionsAcceptanceScreenshot, TheProgrammingScreenAtTwoWidths)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuDie")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen);
    ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("D1").get()), S_OK);
    telvaro::mdlFGDie::LoadDie("D1");
    screen->SelCreateObj_ObjectSelected(0);
    form.showNormal();
    form.resize(1260, 990);
    runFor(std::chrono::milliseconds(400));

    const char* pageNames[telvaro::kProgrammingPageCount] = {"die", "single-cell", "multi-cell", "tray",
                                                             "application"};
    // The die tab control's width in twips decides the tabs' rows; one pass below 7400.
    // 503 pixels: the die tab control just under 7400 twips.
    for (const int width : {0, 503}) {
        if (width) screen->resize(width, screen->height());
        runFor(std::chrono::milliseconds(300));
        const double dieTabs = telvaro::pixelsToTwipsX(screen->innerTabs(0)->width());
        SCOPED_TRACE(dieTabs);
        if (width) {
            EXPECT_LT(dieTabs, 7400);
        } else {
            EXPECT_GE(dieTabs, 7400);
        }
        for (int page = 0; page < telvaro::kProgrammingPageCount; ++page) {
            QTabWidget* inner = screen->innerTabs(page);
            for (int tab = 0; tab < inner->count(); ++tab) {
                if (!inner->isTabVisible(tab)) continue;
                const std::string shot = std::string(pageNames[page]) + "-" + std::to_string(tab);
                SCOPED_TRACE(shot);
                screen->pageTabs()->setCurrentIndex(page);
                inner->setTabEnabled(tab, true);
                inner->setCurrentIndex(tab);
                screen->resize(screen->width(), screen->height() + 1);  // a layout pass with the tab on show
                runFor(std::chrono::milliseconds(300));
                QWidget* frame = inner->currentWidget();
                ASSERT_TRUE(frame && frame->isVisible());
                const QString png = telvarotest::saveScreenshot(
                    QStringLiteral("programming-%1-%2").arg(width ? QStringLiteral("narrow") : QStringLiteral("wide"),
                                                             QString::fromStdString(shot)));
                ASSERT_FALSE(png.isEmpty());
                std::vector<std::string> faults = telvarotest::layoutFaults(frame);
                // The die dialog and the die's align and vision panels keep their designed
                // widths, wider than the narrow die frames: they stand out to the left there.
                if (width && page == 0) {
                    std::erase_if(faults, [](const std::string& fault) {
                        return fault.find(" overlaps ") == std::string::npos &&
                               (fault.starts_with("SelCreateObj0 ") || fault.starts_with("AlignObj0 ") ||
                                fault.starts_with("VisionObj0 "));
                    });
                }
                EXPECT_EQ(faults, std::vector<std::string>{});
                EXPECT_EQ(telvarotest::tabCaptionFaults(inner->tabBar()), std::vector<std::string>{});
                EXPECT_EQ(telvarotest::tabCaptionFaults(screen->pageTabs()->tabBar()), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
