// The programming screen's site panels on the main window against the real server: the
// buttons kept in step with the site grids, Add on every panel, the site grids' column
// types and multiple selection, removal, enabling and inverting of sites, the single cell
// name change of multi-cell sites, Verify, GoTo and Teach through the wizard panel, the
// alignment panels, the matrix of sites and the wizard lock.

#include "main_window_fixture.h"

#include "comrt/variant.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/fg_listener_steps.h"
#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "programming/align_panel_form.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/site_matrix_form.h"
#include "programming/teach_site_form.h"
#include "programming/vision_panel.h"
#include "shell/forms.h"
#include "shell/save_undo.h"
#include "widgets/scroll_text_box.h"

#include <QDir>
#include <QGroupBox>
#include <QPointF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <string>

namespace {

using telvaro::TeachSiteButton;
using telvarotest::Preset;
using telvarotest::axisPosition;
using telvarotest::machineAxis;
using telvarotest::overWorkHolder;
using telvarotest::runFor;
using telvarotest::waitUntil;

comrt::Bstr bstr(const std::string& text)
{
    return comrt::Bstr(text);
}

comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t index)
{
    comrt::Variant item;
    EXPECT_EQ(sites->Item(index, item.get()), S_OK);
    comrt::ComPtr<ISiteParameter> site;
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal) {
        EXPECT_EQ(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), S_OK);
    }
    return site;
}

int32_t countOf(ISiteParams* sites)
{
    int32_t n = -1;
    EXPECT_EQ(sites->Count(&n), S_OK);
    return n;
}

bool enabledOf(ISiteParams* sites, int32_t index)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(siteAt(sites, index)->get_Enabled(&value), S_OK);
    return value != VARIANT_FALSE;
}

void nameSites(ISiteParams* sites, std::initializer_list<const char*> aliases)
{
    int32_t i = 0;
    for (const char* alias : aliases)
        ASSERT_EQ(siteAt(sites, i++)->put_alias(bstr(alias).get()), S_OK);
}

// One site panel: its page, inner tab, grid and the server list it shows.
struct Panel {
    const char* name;
    int index;         // TeachSite(index)
    int page, tab;     // programming page and its inner tab of the grid
    std::function<grids::ctlFlexGrid*(telvaro::ctlProgramming&)> grid;
    std::function<comrt::ComPtr<ISiteParams>()> sites;
    int xColumn;
};

class SiteTeachingAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void SetUp() override
    {
        TelvaroShellAcceptanceMainWindow::SetUp();
        start(Preset::Standard);
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuApp")->trigger();
        ASSERT_TRUE(programming() && programming()->Initialized());
    }

    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }

    // The objects with two sites each: die D1, single cells SC1 and SC2, multi cell MC1,
    // carrier and tray T1, application A1 (pick-up, bond and, with sintering, sinter sites).
    static void makeObjects()
    {
        ASSERT_EQ(g_Bonder->addNewDie(bstr("D1").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr("D1").get()), S_OK);
        for (const char* name : {"SC1", "SC2"}) {
            ASSERT_EQ(g_Bonder->addNewSingleCell(bstr(name).get()), S_OK);
            comrt::ComPtr<ISC> cell = sc(name);
            for (int i = 0; i < 2; ++i)
                ASSERT_EQ(cell->addSite(bstr("D1").get()), S_OK);
            nameSites(sitesOf(cell).get(), {"S1", "S2"});
            ASSERT_EQ(cell->Save(), S_OK);
        }
        ASSERT_EQ(g_Bonder->addNewMultiCell(bstr("MC1").get()), S_OK);
        comrt::ComPtr<IMC> multi = mc();
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(multi->addSite(bstr("SC1").get()), S_OK);
        nameSites(sitesOf(multi).get(), {"M1", "M2"});
        ASSERT_EQ(multi->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
        comrt::ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr("D1").get(), carrier.put()), S_OK);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(tray()->addSite(bstr("D1").get(), carrier.get()), S_OK);
        nameSites(sitesOf(tray()).get(), {"C1", "C2"});
        ASSERT_EQ(tray()->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
        comrt::ComPtr<IApplication> a = app();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(a->addPUSite(bstr("D1").get()), S_OK);
            ASSERT_EQ(a->addBondSite(bstr("MC1").get()), S_OK);
        }
        comrt::ComPtr<ISiteParams> pu, bond;
        ASSERT_EQ(a->get_PUSites(pu.put()), S_OK);
        ASSERT_EQ(a->get_BondSites(bond.put()), S_OK);
        nameSites(pu.get(), {"P1", "P2"});
        nameSites(bond.get(), {"B1", "B2"});
        ASSERT_EQ(a->Save(), S_OK);
    }
    static comrt::ComPtr<ISC> sc(const char* name)
    {
        comrt::ComPtr<ISC> cell;
        EXPECT_EQ(g_Bonder->getSingleCellByName(bstr(name).get(), cell.put()), S_OK);
        return cell;
    }
    static comrt::ComPtr<IMC> mc()
    {
        comrt::ComPtr<IMC> multi;
        EXPECT_EQ(g_Bonder->getMultiCellByName(bstr("MC1").get(), multi.put()), S_OK);
        return multi;
    }
    static comrt::ComPtr<ITray> tray()
    {
        comrt::ComPtr<ITray> t;
        EXPECT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), t.put()), S_OK);
        return t;
    }
    static comrt::ComPtr<IApplication> app()
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(bstr("A1").get(), a.put()), S_OK);
        return a;
    }
    template <class Object>
    static comrt::ComPtr<ISiteParams> sitesOf(const comrt::ComPtr<Object>& object)
    {
        comrt::ComPtr<ISiteParams> sites;
        if (object) {
            EXPECT_EQ(object->get_SitesList(sites.put()), S_OK);
        }
        return sites;
    }
    static comrt::ComPtr<ISiteParams> appSites(HRESULT (IApplication::*get)(ISiteParams**))
    {
        comrt::ComPtr<ISiteParams> sites;
        comrt::ComPtr<IApplication> a = telvaro::mdlFGApp::GetEditedApp();
        if (!a) a = app();
        if (a) {
            EXPECT_EQ((a.get()->*get)(sites.put()), S_OK);
        }
        return sites;
    }

    // The panels, their objects loaded on their pages.
    std::vector<Panel> loadedPanels()
    {
        telvaro::mdlFGCell::LoadSC("SC1");
        telvaro::mdlFGMCell::LoadMC("MC1");
        telvaro::mdlFGTray::LoadTray("T1");
        telvaro::mdlFGApp::LoadApp("A1");
        using P = telvaro::ctlProgramming;
        return {
            {"single cell", 0, 1, 1, [](P& p) { return p.GetSCellFlexGrid(1); },
             [] { return sitesOf(telvaro::mdlFGCell::GetEditedSC()); }, 2},
            {"multi cell", 1, 2, 1, [](P& p) { return p.GetMCellFlexGrid(1); },
             [] { return sitesOf(telvaro::mdlFGMCell::GetEditedMC()); }, 2},
            {"pick-up", 2, 4, 1, [](P& p) { return p.GetAppFlexGrid(1); },
             [] { return appSites(&IApplication::get_PUSites); }, 3},
            {"bond", 3, 4, 2, [](P& p) { return p.GetAppFlexGrid(2); },
             [] { return appSites(&IApplication::get_BondSites); }, 3},
            {"tray", 4, 3, 1, [](P& p) { return p.GetTrayFlexGrid(1); },
             [] { return sitesOf(telvaro::mdlFGTray::GetEditedTray()); }, 2},
        };
    }

    // Shows the page and tab of a panel, as the operator opens them.
    grids::ctlFlexGrid* show(const Panel& panel)
    {
        telvaro::ctlProgramming& p = *programming();
        p.pageTabs()->setCurrentIndex(panel.page);
        p.innerTabs(panel.page)->setTabEnabled(panel.tab, true);
        p.innerTabs(panel.page)->setCurrentIndex(panel.tab);
        QApplication::processEvents();
        return panel.grid(p);
    }
    telvaro::ctlTeachSiteNew& panelOf(int index) const { return *programming()->teachSite(index); }
    // The button's own state (its tab may be disabled while the page has no object).
    bool enabled(int index, TeachSiteButton b) const { return telvaro::controlEnabled(panelOf(index).button(b)); }

    static void click(grids::ctlFlexGrid* grid, int32_t row, int32_t col, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto& view = grid->view();
        const QRect cell = view.visualRect(view.itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << "cell " << row << "," << col << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // Types text into the cell's editor key by key; the editor's text comes back.
    static QString type(grids::ctlFlexGrid* grid, int32_t row, int32_t col, const QString& text, bool commit)
    {
        click(grid, row, col);
        auto& editor = grid->textEditor();
        if (!editor.isVisible()) return QStringLiteral("<no editor>");
        editor.selectAll();
        editor.del();
        for (QChar ch : text)
            QTest::keyClick(&editor, ch.toLatin1());
        const QString typed = editor.text();
        QTest::keyClick(&editor, commit ? Qt::Key_Return : Qt::Key_Escape);
        return typed;
    }
    // The row current and selected, as a click on it leaves it (no editor opened).
    static void select(grids::ctlFlexGrid* grid, int32_t row)
    {
        grid->SelectFirst(row);
        ASSERT_EQ(grid->SelectedRow(), row - 1);
    }
    static void trigger(QMenu* menu, const char* action)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(action)) a->trigger();
    }

    // Clicks a button once it is offered, then waits for the next page (another text) or
    // for done, when given.
    ::testing::AssertionResult press(const char* name, const std::function<bool()>& done = {})
    {
        if (!waitUntil([&] { return offered(name); }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << name << " is not offered on \"" << wizardText().toStdString() << "\"";
        const QString before = wizardText();
        wizardButton(name)->click();
        const bool next = waitUntil([&] { return done ? done() : wizardText() != before; }, std::chrono::seconds(30));
        if (!next) return ::testing::AssertionFailure() << "nothing followed " << name << " on \"" << before.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }
    // Answers the pages, Finish where offered and Next elsewhere, until done.
    bool answerUntil(const std::function<bool()>& done, int pages = 12)
    {
        for (int page = 0; page < pages && !done(); ++page) {
            // Finish where the page offers it (a page that names it may show it a tick later).
            waitUntil([&] { return done() || offered("cmdFinish") || offered("cmdNext"); }, std::chrono::seconds(30));
            if (wizardMessage().contains("\"Finish\"") || wizardMessage().contains("\"Verify\""))
                waitUntil([&] { return offered("cmdFinish"); });
            const char* name = offered("cmdFinish") ? "cmdFinish" : "cmdNext";
            const QString before = wizardText();
            (void)press(name, [&] { return done() || wizardText() != before; });
        }
        return waitUntil(done, std::chrono::seconds(30));
    }
    // One page of a wizard: the text it shows (header|message), the button pressed there
    // and what the operator does on the machine before pressing it.
    struct Step {
        std::string text;
        const char* button;
        std::function<void()> before = {};
    };
    // Answers the pages in order, each once it shows with its button offered.
    ::testing::AssertionResult answerPages(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            const QString text = QString::fromStdString(step.text);
            if (!waitUntil([&] { return wizardText().contains(text) && offered(step.button); }, std::chrono::seconds(30)))
                return ::testing::AssertionFailure() << "no page \"" << step.text << "\" offering " << step.button
                                                     << "; shown: \"" << wizardText().toStdString() << "\"";
            if (step.before) step.before();
            wizardButton(step.button)->click();
        }
        return ::testing::AssertionSuccess();
    }
    static bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }
    // The camera brought over (x, y) of the work holder, as the operator jogs the head's X
    // and Y and the work holder's Y there (the work holder at 40).
    static ::testing::AssertionResult cameraTo(QPointF to)
    {
        constexpr double kStationY = 40;
        const std::pair<enLLDObj, double> moves[] = {
            {LLD_O_AXIS_WH_Y, kStationY}, {LLD_O_AXIS_HEAD_X, to.x()}, {LLD_O_AXIS_HEAD_Y, kStationY - to.y()}};
        const auto still = [&] {
            for (const auto& [id, target] : moves) {
                VARIANT_BOOL moving = VARIANT_TRUE;
                if (machineAxis(id)->isMoving(&moving) != S_OK || moving != VARIANT_FALSE) return false;
            }
            return true;
        };
        // The wizard shares the Y travel out anew between the head and the work holder as a
        // page opens: a move of its own that overlaps the placing is waited out, and the
        // camera placed again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (g_BHead->Wt(30000) != S_OK) return ::testing::AssertionFailure() << "IBHead.Wt";
            for (const auto& [id, target] : moves) {
                const comrt::ComPtr<IAxis> a = machineAxis(id);
                const bool moved = waitUntil([&] {
                    VARIANT_BOOL moving = VARIANT_TRUE, started = VARIANT_FALSE;
                    return a->isMoving(&moving) == S_OK && moving == VARIANT_FALSE &&
                           a->absMove(target, &started) == S_OK && started != VARIANT_FALSE;
                });
                if (!moved) return ::testing::AssertionFailure() << "axis " << id << " refused " << target;
            }
            if (!waitUntil([&] { return near(overWorkHolder(), to); }, std::chrono::seconds(30))) continue;
            runFor(std::chrono::milliseconds(200));
            if (waitUntil(still, std::chrono::seconds(30)) && near(overWorkHolder(), to))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the camera stands at " << overWorkHolder().x() << ", "
                                             << overWorkHolder().y() << " for " << to.x() << ", " << to.y();
    }
    // The pages of a reference point taught by two points from its choice page on, both
    // points with the camera over the same place; the result page shows that place.
    std::vector<Step> twoPointsAt(const char* choice, QPointF at)
    {
        const auto camera = [at] { ASSERT_TRUE(cameraTo(at)); };
        const std::string centre = QStringLiteral("The location of object center is: X = %1, Y = %2")
                                       .arg(at.x(), 0, 'f', 4)
                                       .arg(at.y(), 0, 'f', 4)
                                       .toStdString();
        return {{choice, "cmdNext"},
                {"Move head to the first reference point", "cmdNext", camera},
                {"Move head to the second reference point", "cmdNext", camera},
                {"Press \"Verify\" to verify object center", "cmdNext"},
                {"This is the current center", "cmdFinish"},
                {centre, "cmdFinish"}};
    }
    static bool controllerIdle()
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController && g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    telvaro::ctlAlign& align(int index) const { return *programming()->alignPanel(index); }
    static bool usable(QWidget* w) { return telvaro::controlEnabled(w); }
    // No call of the panels and events this screen now makes reaches the recorder.
    void expectNothingWaits() const
    {
        for (const telvarotest::PlaceCall& call : m_calls) {
            for (const char* made : {"Programming.OnVerifySite", "Programming.AddMatrixFinished",
                                     "ctlProgramming.SetAddMatrixEnabled", "AlignObj("})
                EXPECT_NE(call.place.rfind(made, 0), 0u) << call.place;
        }
    }
};

// Catches buttons that stay enabled over an empty grid, a refresh that enables teaching on a
// nameless row or an object not aligned, and an empty sinter grid touching the bond panel.
TEST_F(SiteTeachingAcceptance, ButtonsFollowTheSiteGrid)
{
    ASSERT_EQ(g_Bonder->addNewApplication(bstr("A0").get()), S_OK);
    telvaro::mdlFGApp::LoadApp("A0");
    telvaro::ctlProgramming& p = *programming();
    QWidget* carriers = p.findChild<QWidget*>("cmdDieCarriers");
    ASSERT_TRUE(carriers);
    for (int index : {2, 3}) {
        panelOf(index).EnableButtons();
        panelOf(index).SetButtonEnabled(telvaro::kSiteButtonRemove, true);
    }
    carriers->setEnabled(true);
    ASSERT_TRUE(enabled(3, TeachSiteButton::Teach));
    p.RefreshTeachSiteButtons(2);
    ASSERT_TRUE(enabled(3, TeachSiteButton::Teach));
    for (TeachSiteButton b : {TeachSiteButton::Teach, TeachSiteButton::Verify, TeachSiteButton::GoTo, TeachSiteButton::Remove})
        EXPECT_FALSE(enabled(2, b)) << telvaro::kTeachSiteButtonNames[size_t(b)];
    EXPECT_FALSE(telvaro::controlEnabled(carriers));
    // The sinter grid with its title row only (without sintering the page leaves it unset).
    p.GetAppFlexGrid(3)->FlexGrid().setRows(1);
    p.RefreshTeachSiteButtons(5);
    EXPECT_FALSE(enabled(5, TeachSiteButton::Teach));
    EXPECT_TRUE(enabled(3, TeachSiteButton::Teach)) << "the bond panel is left";

    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    // A selected named row enables teaching; a new nameless row only Remove.
    grids::ctlFlexGrid* bond = show(panels[3]);
    panelOf(3).DisableButtons();
    click(bond, 1, 0);
    p.RefreshTeachSiteButtons(3);
    EXPECT_TRUE(enabled(3, TeachSiteButton::Teach));
    EXPECT_TRUE(enabled(3, TeachSiteButton::GoTo));
    panelOf(3).DisableButtons();
    panelOf(3).SetButtonEnabled(telvaro::kSiteButtonRemove, false);
    bond->FlexGrid().setTextMatrix(1, 0, "");
    p.RefreshTeachSiteButtons(3);
    EXPECT_FALSE(enabled(3, TeachSiteButton::Teach));
    EXPECT_TRUE(enabled(3, TeachSiteButton::Remove));

    // The single cell not aligned: a refresh enables Remove only.
    grids::ctlFlexGrid* cell = show(panels[0]);
    click(cell, 1, 0);
    panelOf(0).DisableButtons();
    p.RefreshTeachSiteButtons(0);
    EXPECT_FALSE(enabled(0, TeachSiteButton::Teach));
    EXPECT_FALSE(enabled(0, TeachSiteButton::Verify));
    EXPECT_FALSE(enabled(0, TeachSiteButton::GoTo));
    EXPECT_TRUE(enabled(0, TeachSiteButton::Remove));
    p.SetVisionAligned(1, true);
    p.RefreshTeachSiteButtons(0);
    EXPECT_TRUE(enabled(0, TeachSiteButton::Teach)) << "aligned";
}

// Catches an Add that reaches no page: the button greys out and no row appears.
TEST_F(SiteTeachingAcceptance, AddOnEverySitePanelShowsOneRowThatUndoDrops)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    for (const Panel& panel : panels) {
        for (const char* place : {"mnuAfter", "mnuBefore"}) {
            SCOPED_TRACE(std::string(panel.name) + " " + place);
            grids::ctlFlexGrid* grid = show(panel);
            select(grid, 1);
            const int32_t rows = grid->FlexGrid().Rows();
            trigger(panelOf(panel.index).addMenu(), place);
            ASSERT_EQ(grid->FlexGrid().Rows(), rows + 1);
            const int32_t fresh = place == std::string("mnuAfter") ? 2 : 1;
            EXPECT_EQ(grid->FlexGrid().TextMatrix(fresh, 0), "");
            EXPECT_EQ(grid->FlexGrid().TextMatrix(fresh, panel.xColumn), "0.0");
            EXPECT_EQ(grid->FlexGrid().TextMatrix(fresh, grid->FlexGrid().Cols() - (panel.index == 0 ? 2 : 1)), "Enabled");
            EXPECT_EQ(programming()->GetInsertPlace(), place == std::string("mnuAfter") ? 2 : 1);
            EXPECT_FALSE(enabled(panel.index, TeachSiteButton::Add));
            programming()->TeachSite_CancelButtonPressed(panel.index);
            EXPECT_EQ(grid->FlexGrid().Rows(), rows);
            EXPECT_TRUE(enabled(panel.index, TeachSiteButton::Add));
        }
    }
}

// Catches site grids whose numbers take letters, a bond T that refuses a sign, and a
// selection that names one row only.
TEST_F(SiteTeachingAcceptance, ColumnTypesRefuseLettersAndCtrlClickSelectsSeveralSites)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        grids::ctlFlexGrid* grid = show(panel);
        EXPECT_EQ(type(grid, 1, panel.xColumn, "a", false), "");
    }
    grids::ctlFlexGrid* bond = show(panels[3]);
    panelOf(3).SetUndoSaveEnabled(false);
    EXPECT_EQ(type(bond, 1, 6, "-1.5", true), "-1.5");
    double t = 0;
    ASSERT_EQ(siteAt(panels[3].sites().get(), 0)->get_T(&t), S_OK);
    EXPECT_DOUBLE_EQ(t, -1.5);
    EXPECT_TRUE(panelOf(3).saveUndo()->IsSaveEnabled()) << "the committed edit enables the bond sites' Save";

    click(bond, 1, 0);
    click(bond, 2, 0, Qt::ControlModifier);
    EXPECT_EQ(bond->GetSelectedSites(), "B1|B2|");
    panelOf(3).button(TeachSiteButton::Disable)->setEnabled(true);
    panelOf(3).button(TeachSiteButton::Disable)->click();
    EXPECT_FALSE(enabledOf(panels[3].sites().get(), 0));
    EXPECT_FALSE(enabledOf(panels[3].sites().get(), 1));
}

// Catches removal without the question, a No that still removes, Remove All held back by
// unsaved edits, and Enable, Disable or Invert touching the wrong sites.
TEST_F(SiteTeachingAcceptance, RemovalEnablingAndInverting)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    const Panel& pu = panels[2];
    grids::ctlFlexGrid* grid = show(pu);
    telvaro::ctlProgramming& p = *programming();
    const auto count = [&] { return countOf(pu.sites().get()); };

    // No selected site (the loaded page selects its first row): the question, then nothing.
    for (int32_t row = 1; row <= 2 && !grid->GetSelectedSites().isEmpty(); ++row)
        if (grid->GetSelectedSites().contains(QString::fromStdString(grid->FlexGrid().TextMatrix(row, 0))))
            click(grid, row, 0, Qt::ControlModifier);
    ASSERT_EQ(grid->GetSelectedSites(), "");
    script().expectMessage("The selected sites will be removed!", telvaro::MsgAnswer::Yes);
    p.TeachSite_RemoveSiteRequest(2);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(count(), 2);
    // No to either question.
    click(grid, 1, 0);
    script().expectMessage("The selected sites will be removed!", telvaro::MsgAnswer::No);
    script().expectMessage("All sites will be removed!", telvaro::MsgAnswer::No);
    p.TeachSite_RemoveSiteRequest(2);
    p.TeachSite_RemoveAllSites(2);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(grid->FlexGrid().Rows(), 3);

    // Enable and Disable change the selected site only; Invert flips both.
    p.TeachSite_SetAllSitesEnable(2, false);
    EXPECT_FALSE(enabledOf(pu.sites().get(), 0));
    EXPECT_TRUE(enabledOf(pu.sites().get(), 1));
    p.TeachSite_InvertSites(2);
    EXPECT_TRUE(enabledOf(pu.sites().get(), 0));
    EXPECT_FALSE(enabledOf(pu.sites().get(), 1));
    click(grid, 2, 0);
    p.TeachSite_SetAllSitesEnable(2, true);
    EXPECT_TRUE(enabledOf(pu.sites().get(), 0));
    EXPECT_TRUE(enabledOf(pu.sites().get(), 1));

    // The selected site goes with Yes.
    click(grid, 2, 0);
    script().expectMessage("The selected sites will be removed!", telvaro::MsgAnswer::Yes);
    p.TeachSite_RemoveSiteRequest(2);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(grid->FlexGrid().Rows(), 2);

    // Remove All with an unsaved edit.
    p.TeachSite_InvertSites(2);
    script().expectMessage("All sites will be removed!", telvaro::MsgAnswer::Yes);
    p.TeachSite_RemoveAllSites(2);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(grid->FlexGrid().Rows(), 1);
    EXPECT_FALSE(enabled(2, TeachSiteButton::Remove));
}

// Catches the combo's design text applied as a cell name and a name no single cell bears.
TEST_F(SiteTeachingAcceptance, SingleCellNameChangeTakesOnlyAListedCell)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    grids::ctlFlexGrid* grid = show(panels[1]);
    auto* combo = programming()->findChild<QComboBox*>("cmbSCNameChange");
    auto* button = programming()->findChild<QPushButton*>("cmdSCNameChange");
    ASSERT_TRUE(combo && button);
    EXPECT_EQ(combo->currentText(), "");
    button->setEnabled(true);
    click(grid, 2, 0);

    combo->setEditText("SC9");
    script().expectMessage("There is no single cell \"SC9\".", telvaro::MsgAnswer::Ok);
    button->click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(grid->FlexGrid().TextMatrix(2, 1), "SC1");

    programming()->cmbSCNameChange_DropDown();
    EXPECT_EQ(combo->findText("SC2") >= 0, true);
    combo->setEditText("SC2");
    button->click();
    EXPECT_EQ(grid->FlexGrid().TextMatrix(2, 1), "SC2");
    EXPECT_EQ(grid->FlexGrid().TextMatrix(1, 1), "SC1");
}

// Catches Verify not walking the sites into the grid, a GoTo without a selected row that
// still reaches the server (and takes over the grid of the verified sites), and Teach
// without a row on an application panel that starts anything.
TEST_F(SiteTeachingAcceptance, VerifyWalksTheSitesGoToWithoutARowCallsNothing)
{
    makeObjects();
    comrt::ComPtr<ISC> cell = sc("SC1");
    ASSERT_EQ(cell->addSite(bstr("D1").get()), S_OK);
    nameSites(sitesOf(cell).get(), {"S1", "S2", "S3"});
    ASSERT_EQ(cell->Save(), S_OK);
    const std::vector<Panel> panels = loadedPanels();
    grids::ctlFlexGrid* grid = show(panels[0]);
    ASSERT_EQ(grid->FlexGrid().Rows(), 4);
    select(grid, 3);

    QPushButton* verify = panelOf(0).button(TeachSiteButton::Verify);
    verify->setEnabled(true);
    verify->click();
    ASSERT_TRUE(press("cmdBack"));  // "Centers"
    for (int16_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QString site = QStringLiteral("\"S%1\"").arg(row + 1);
        ASSERT_TRUE(press("cmdNext", [&] { return grid->SelectedRow() == row && wizardMessage().contains(site); }));
        EXPECT_EQ(grid->FlexGrid().Row(), row + 1);
    }
    ASSERT_TRUE(press("cmdFinish", [] { return controllerIdle(); }));

    // GoTo on the tray without a selected row: no move, and the verified sites still
    // land in the single cell's grid.
    grids::ctlFlexGrid* trayGrid = show(panels[4]);
    for (int32_t row = 1; row < trayGrid->FlexGrid().Rows() && !trayGrid->GetSelectedSites().isEmpty(); ++row)
        if (trayGrid->GetSelectedSites().contains(QString::fromStdString(trayGrid->FlexGrid().TextMatrix(row, 0))))
            click(trayGrid, row, 0, Qt::ControlModifier);
    programming()->TeachSite_MoveTo(4);
    EXPECT_TRUE(controllerIdle());
    ASSERT_EQ(trayGrid->SelectedRow(), -1);
    programming()->OnVerifySite("S2");
    EXPECT_EQ(grid->SelectedRow(), 1);

    // Teach on the pick-up panel without a selected row.
    grids::ctlFlexGrid* pu = show(panels[2]);
    for (int32_t row = 1; row < pu->FlexGrid().Rows() && !pu->GetSelectedSites().isEmpty(); ++row)
        if (pu->GetSelectedSites().contains(QString::fromStdString(pu->FlexGrid().TextMatrix(row, 0))))
            click(pu, row, 0, Qt::ControlModifier);
    ASSERT_EQ(pu->SelectedRow(), -1);
    script().expectMessage("First, select site for teach", telvaro::MsgAnswer::Ok);
    programming()->TeachSite_TeachSiteRequest(2);
    EXPECT_TRUE(script().finished());
    runFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(controllerIdle());
    expectNothingWaits();
}

// Catches a site taught through the panel that is not stored where the head stands or not
// shown again in its grid row.
TEST_F(SiteTeachingAcceptance, TeachStoresTheSiteWhereTheHeadStandsAndTheGridShowsIt)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    grids::ctlFlexGrid* grid = show(panels[0]);
    click(grid, 2, 0);
    ASSERT_EQ(grid->SelectedRow(), 1);
    programming()->SetVisionAligned(1, true);
    programming()->RefreshTeachSiteButtons(0);
    QPushButton* teach = panelOf(0).button(TeachSiteButton::Teach);
    ASSERT_TRUE(usable(teach));
    teach->click();
    ASSERT_TRUE(press("cmdBack"));  // "Center"
    ASSERT_TRUE(press("cmdFinish"));
    ASSERT_TRUE(press("cmdFinish", [] { return controllerIdle(); }));  // "OK"
    comrt::ComPtr<ISiteParameter> site = siteAt(sitesOf(sc("SC1")).get(), 1);
    double x = 0, y = 0;
    ASSERT_EQ(site->get_X(&x), S_OK);
    ASSERT_EQ(site->get_Y(&y), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        return QString::fromStdString(grid->FlexGrid().TextMatrix(2, 2)).toDouble() == x &&
               QString::fromStdString(grid->FlexGrid().TextMatrix(2, 3)).toDouble() == y;
    })) << "row shows " << grid->FlexGrid().TextMatrix(2, 2) << ", " << grid->FlexGrid().TextMatrix(2, 3)
        << " for " << x << ", " << y;
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_EQ(sitesOf(sc("SC1"))->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE) << "stored";
}

// Catches a cell's alignment and reference point that a client cannot teach through the
// align panel, and a site taught on a turned cell whose place is not taken through the
// cell's reference point and theta: the cell turned by 45 degrees (a client turns a single
// cell only through the Align wizard, whose angle is that of the line through its points)
// with reference (10, 0) has its site (1, 0) under the camera at (10 + 1/sqrt 2, 1/sqrt 2),
// and Finish there stores (1, 0) again.
TEST_F(SiteTeachingAcceptance, ASiteOfATurnedCellIsTaughtThroughItsReferencePoint)
{
    makeObjects();
    {
        comrt::ComPtr<ISiteParameter> s1 = siteAt(sitesOf(sc("SC1")).get(), 0);
        ASSERT_EQ(s1->put_X(1), S_OK);
        ASSERT_EQ(s1->put_Y(0), S_OK);
        ASSERT_EQ(sc("SC1")->Save(), S_OK);
    }
    const std::vector<Panel> panels = loadedPanels();
    telvaro::ctlProgramming& p = *programming();
    p.GetSelCreateDialog(1)->AddSelectOption("SC1");
    p.pageTabs()->setCurrentIndex(1);
    p.innerTabs(1)->setCurrentIndex(0);

    // Align: the second point up and right of the first turns the cell by 45 degrees.
    ASSERT_TRUE(usable(align(1).button(telvaro::AlignButton::Align)));
    align(1).button(telvaro::AlignButton::Align)->click();
    const auto at = [](QPointF point) { return [point] { ASSERT_TRUE(cameraTo(point)); }; };
    ASSERT_TRUE(answerPages({
        {"Single Cell Alignment|Move the head to the first alignment point", "cmdNext", at({5, 5})},
        {"Move the head to the second alignment point", "cmdNext", at({6, 6})},
        {"Reteach the second alignment point", "cmdNext", at({6, 6})},
        {"Reteach the first alignment point", "cmdFinish", at({5, 5})},
        {"The calculated object rotation is 45.000 deg.", "cmdFinish"},
    }));
    ASSERT_TRUE(waitUntil([&] { return usable(align(1).button(telvaro::AlignButton::TwoPoints)); }));
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));

    // 2Pt: the reference point midway between (9, 0) and (11, 0).
    align(1).button(telvaro::AlignButton::TwoPoints)->click();
    ASSERT_TRUE(answerPages({
        {"Teaching Single Cell Reference Point|Move head to the first reference point", "cmdNext", at({9, 0})},
        {"Move head to the second reference point", "cmdNext", at({11, 0})},
        {"Press \"Verify\" to verify object center", "cmdNext"},
        {"This is the current center", "cmdFinish"},
        {"The location of object center is: X = 10.0000, Y = 0.0000", "cmdFinish"},
    }));
    ASSERT_TRUE(waitUntil([&] { return usable(align(1).button(telvaro::AlignButton::GoTo)); }));
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));

    // Teach S1 by its centre: the camera over the site is its (1, 0).
    grids::ctlFlexGrid* grid = show(panels[0]);
    click(grid, 1, 0);
    ASSERT_EQ(grid->SelectedRow(), 0);
    QPushButton* teach = panelOf(0).button(TeachSiteButton::Teach);
    ASSERT_TRUE(usable(teach)) << "the cell counts as aligned";
    teach->click();
    ASSERT_TRUE(answerPages({
        {"Press \"Center\" to teach bond site by showing its center", "cmdBack"},
        {"Move the head to the bond site's reference point", "cmdFinish", at({10 + M_SQRT1_2, M_SQRT1_2})},
        {"The bond site's center location is: X = 1.0000, Y = ", "cmdFinish"},  // 0 or -0
    }));
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));
    comrt::ComPtr<ISiteParameter> site = siteAt(sitesOf(sc("SC1")).get(), 0);
    double x = -1, y = -1;
    ASSERT_EQ(site->get_X(&x), S_OK);
    ASSERT_EQ(site->get_Y(&y), S_OK);
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(QString::fromStdString(grid->FlexGrid().TextMatrix(1, 2)).toDouble() - 1) < 1e-6 &&
               std::abs(QString::fromStdString(grid->FlexGrid().TextMatrix(1, 3)).toDouble()) < 1e-6;
    })) << "row shows " << grid->FlexGrid().TextMatrix(1, 2) << ", " << grid->FlexGrid().TextMatrix(1, 3);
    expectNothingWaits();
}

// Catches the alignment panels out of order on the screen: Go To without a vision panel
// opening a menu, the tray's panel offering an alignment, a site chosen in the single
// cell's chooser aligned as the cell, and a die alignment whose end does not open the
// reference point (or whose reference point does not reach the die and its panel).
TEST_F(SiteTeachingAcceptance, AlignmentPanelsKeepTheirOrderOnTheMachine)
{
    makeObjects();
    telvaro::ctlProgramming& p = *programming();
    std::vector<std::pair<int, bool>> goTo;
    for (int index = 0; index < 6; ++index)
        QObject::connect(&align(index), &telvaro::ctlAlign::GotoReferencePoint, &p,
                         [&goTo, index](bool& bEP) { goTo.emplace_back(index, bEP); });

    // Go To: at once on the single cell's parameters tab, a menu beside a vision panel.
    p.GetSelCreateDialog(1)->AddSelectOption("SC1");
    ASSERT_TRUE(telvaro::mdlFGCell::GetEditedSC());
    align(1).SetRefPointTaught(true);
    align(1).button(telvaro::AlignButton::GoTo)->click();
    EXPECT_EQ(goTo, (std::vector<std::pair<int, bool>>{{1, false}}));
    align(4).SetRefPointTaught(true);
    ASSERT_TRUE(align(4).button(telvaro::AlignButton::GoTo)->isEnabled());
    align(4).button(telvaro::AlignButton::GoTo)->click();
    EXPECT_EQ(goTo.size(), 1u) << "the menu opens instead";
    EXPECT_FALSE(align(4).goToMenu()->actions().at(1)->isEnabled()) << "no eye point chosen";
    align(4).goToMenu()->actions().at(0)->trigger();
    EXPECT_EQ(goTo.back(), std::make_pair(4, false));
    align(4).goToMenu()->close();
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));

    // The tray's panel: "Refpoint" and Go To only.
    EXPECT_TRUE(align(3).button(telvaro::AlignButton::Align)->isHidden());
    EXPECT_TRUE(align(3).button(telvaro::AlignButton::TwoPoints)->isHidden());
    EXPECT_EQ(align(3).button(telvaro::AlignButton::Box)->text(), "Refpoint");
    EXPECT_FALSE(align(3).button(telvaro::AlignButton::GoTo)->isHidden());

    // A site of the single cell chosen: its alignment wizard.
    auto* sites = p.findChild<QComboBox*>("cmbSCSites");
    ASSERT_EQ(sites->findText("S1"), 1);
    sites->setCurrentIndex(1);
    emit sites->activated(1);
    EXPECT_TRUE(usable(p.findChild<QWidget*>("cmdOffsetRP")));
    ASSERT_TRUE(usable(align(4).button(telvaro::AlignButton::Align)));
    align(4).button(telvaro::AlignButton::Align)->click();
    ASSERT_TRUE(waitUntil([&] { return wizardText().startsWith("Single Cell Site Alignment"); }))
        << wizardText().toStdString();
    EXPECT_FALSE(usable(align(4).button(telvaro::AlignButton::Align))) << "locked while the wizard runs";
    ASSERT_TRUE(press("cmdCancel", [] { return controllerIdle(); }));
    ASSERT_TRUE(waitUntil([&] { return usable(align(4).button(telvaro::AlignButton::Align)); }));
    EXPECT_FALSE(usable(align(4).button(telvaro::AlignButton::TwoPoints)));

    // The die: Align, then 2Pt, each answered on the wizard panel.
    p.GetSelCreateDialog(0)->AddSelectOption("D1");
    ASSERT_TRUE(telvaro::mdlFGDie::GetEditedDie());
    p.SetDieAlignTaught(false);
    p.SetRefPointTaught(false);
    align(0).button(telvaro::AlignButton::Align)->click();
    ASSERT_TRUE(waitUntil([&] { return !controllerIdle() && wizardText().startsWith("Die Alignment|"); }));
    ASSERT_TRUE(answerUntil([&] { return usable(align(0).button(telvaro::AlignButton::TwoPoints)); }))
        << wizardText().toStdString();
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));
    const QString alignEnd = wizardMessage();
    align(0).button(telvaro::AlignButton::TwoPoints)->click();
    ASSERT_TRUE(waitUntil([&] { return !controllerIdle() && wizardText().startsWith("Teaching Die Reference Point|") && wizardMessage() != alignEnd; }));
    ASSERT_TRUE(answerUntil([&] { return usable(align(0).button(telvaro::AlignButton::GoTo)); }))
        << wizardText().toStdString();
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));
    EXPECT_TRUE(p.VisionAligned(0));
    comrt::ComPtr<IDie> die = telvaro::mdlFGDie::GetEditedDie();
    VARIANT_BOOL aligned = VARIANT_FALSE, refPoint = VARIANT_FALSE;
    ASSERT_EQ(die->Refresh(), S_OK);
    ASSERT_EQ(die->get_AlignTaught(&aligned), S_OK);
    ASSERT_EQ(die->get_RefPointTaught(&refPoint), S_OK);
    EXPECT_NE(aligned, VARIANT_FALSE);
    EXPECT_NE(refPoint, VARIANT_FALSE);
    expectNothingWaits();
}

// Catches the align and vision panels of a page that do not hear each other: a taught eye
// point chosen that leaves the page's Go To menus without "Eyepoint" (or an untaught one
// that offers it), and a reference point completed that leaves Teach eyepoint unusable, or
// usable while a wizard runs; the single cell's vision panel left on a site after its
// chooser went back to "Single Cell".
TEST_F(SiteTeachingAcceptance, AlignAndVisionPanelsOfAPageWorkTogether)
{
    makeObjects();
    telvaro::ctlProgramming& p = *programming();
    p.GetSelCreateDialog(0)->AddSelectOption("D1");
    p.GetSelCreateDialog(1)->AddSelectOption("SC1");
    p.GetSelCreateDialog(2)->AddSelectOption("MC1");
    struct Row {
        const char* name;
        int vision;
        std::vector<int> aligns;  // the align panels beside it
    };
    const Row rows[] = {{"die", 0, {0}}, {"single cell", 1, {1, 4}}, {"multi cell", 2, {2, 5}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        telvaro::ctlVision& vision = *p.visionPanel(row.vision);
        ASSERT_GE(vision.eyepointList()->count(), 2) << vision.functionList()->currentText().toStdString();
        // Eye point 0 taught on the server, eye point 1 not.
        vision.chooseEyepoint(0);
        comrt::ComPtr<IParams> params;
        ASSERT_EQ(vision.GetCurrentEP()->get_Params(params.put()), S_OK);
        grids::setParameterValue(grids::findParameter(params.get(), "Taught").get(), "Yes");
        ASSERT_EQ(params->Save(), S_OK);
        // Beside a vision panel Go To offers "Eyepoint"; the others only keep the choice.
        const auto eyepointOffered = [&](int a) {
            if (align(a).rules().GoToClicked() != telvaro::AlignGoTo::Menu) return align(a).IsEPSelected();
            align(a).SetRefPointTaught(true);
            align(a).button(telvaro::AlignButton::GoTo)->click();
            const bool offered = align(a).goToMenu()->actions().at(1)->isEnabled();
            align(a).goToMenu()->close();
            return offered;
        };
        vision.chooseEyepoint(1);
        for (int a : row.aligns)
            EXPECT_FALSE(eyepointOffered(a)) << "panel " << a << " with an untaught eye point";
        vision.chooseEyepoint(0);
        for (int a : row.aligns)
            EXPECT_TRUE(eyepointOffered(a)) << "panel " << a << " with a taught eye point";

        // Each align panel's reference point makes the vision panel's object aligned; a
        // wizard's lock holds it back until its release.
        QPushButton* teach = vision.button("cmdTeachEyePoint");
        for (int a : row.aligns) {
            p.SetVisionAligned(row.vision, false);
            ASSERT_FALSE(usable(teach));
            p.SetWizardsButtonsEnabled(false);
            align(a).RefpointCompleted();
            EXPECT_TRUE(vision.ObjectAligned()) << "panel " << a;
            EXPECT_FALSE(usable(teach)) << "panel " << a << " while the wizard runs";
            p.SetWizardsButtonsEnabled(true);
            EXPECT_TRUE(usable(teach)) << "panel " << a;
        }
    }

    // The single cell's site chooser binds its vision panel to the site, and back to the
    // cell when the list is filled again (as the sites' Save does).
    const auto visionOf = [](auto object) {
        comrt::ComPtr<IVision> v;
        EXPECT_EQ(object->get_Vision(v.put()), S_OK);
        return v;
    };
    auto* chooser = p.findChild<QComboBox*>("cmbSCSites");
    ASSERT_EQ(chooser->findText("S2"), 2);
    chooser->setCurrentIndex(2);
    emit chooser->activated(2);
    const comrt::ComPtr<ISiteParameter> s2 = siteAt(sitesOf(telvaro::mdlFGCell::GetEditedSC()).get(), 1);
    EXPECT_EQ(p.visionPanel(1)->VisionObj().get(), visionOf(s2).get());
    p.FillSCSitesCombo();
    EXPECT_EQ(chooser->currentText(), "Single Cell");
    EXPECT_EQ(p.visionPanel(1)->VisionObj().get(), visionOf(telvaro::mdlFGCell::GetEditedSC()).get());
}

// Catches the kinds' boxes mixed up, a clashing prefix taken, a non-number Delta Z refused,
// an accepted matrix without a multi cell closing the panel, a finished matrix that leaves
// the multi cell unread or the controls locked, a cancelled one that leaves them locked,
// and a request to a busy controller that waits for an end that never comes.
TEST_F(SiteTeachingAcceptance, MatrixOfSitesFromThePanelToTheMachine)
{
    makeObjects();
    telvaro::ctlProgramming& p = *programming();
    telvaro::ctlMatrix& matrix = *p.matrixPanel();
    QMenu* menu = p.popupMenu("mnuMatrix");
    const auto box = [&](const char* name) { return matrix.findChild<QLineEdit*>(name); };
    const auto label = [&](const char* name) { return matrix.findChild<QLabel*>(name)->text(); };
    const auto fill = [&](const char* prefix, const char* dz, const char* rows, const char* cols) {
        box("txtPrefix")->setText(prefix);
        box("txtDeltaZ")->setText(dz);
        box("txtRows")->setText(rows);
        box("txtCols")->setText(cols);
        matrix.findChild<QComboBox*>("cmbName")->setCurrentIndex(0);
    };
    const int locksBefore = p.wizardLocks();

    // No multi cell edited (the page's tabs closed): an accepted matrix keeps the panel
    // open and sends nothing.
    trigger(menu, "mnuMatrixRect");
    ASSERT_FALSE(matrix.isHidden());
    EXPECT_EQ(p.wizardLocks(), locksBefore + 1);
    p.Matrix_MatrixAccepted();
    EXPECT_FALSE(matrix.isHidden());
    EXPECT_TRUE(controllerIdle());
    p.Matrix_MatrixCancelled();
    EXPECT_TRUE(matrix.isHidden());
    EXPECT_EQ(p.wizardLocks(), locksBefore);

    telvaro::mdlFGMCell::LoadMC("MC1");
    show(loadedPanels()[1]);

    // The kinds' boxes.
    struct Kind {
        const char* item;
        const char* rows;
        const char* cols;
        bool indexes;
    };
    for (const Kind& k : {Kind{"mnuMatrixCircle", "Y Index:", "X Index:", false},
                          Kind{"mnuMatrixRectManual", "Matrix Rows:", "Matrix Columns:", true},
                          Kind{"mnuMatrixRect", "Matrix Rows:", "Matrix Columns:", false}}) {
        SCOPED_TRACE(k.item);
        trigger(menu, k.item);
        EXPECT_EQ(label("Label4"), k.rows);
        EXPECT_EQ(label("Label5"), k.cols);
        EXPECT_EQ(!box("txtXind")->isHidden(), k.indexes);
        EXPECT_EQ(!box("txtYind")->isHidden(), k.indexes);
        EXPECT_EQ(box("txtRows")->text(), "");
        matrix.findChild<QPushButton*>("cmdCancel")->click();
    }
    EXPECT_EQ(p.wizardLocks(), locksBefore);

    // The multi cell's sites named so that prefix P clashes within 1 x 2 and Q only beyond.
    comrt::ComPtr<IMC> multi = mc();
    nameSites(sitesOf(multi).get(), {"P_2", "Q_3"});
    ASSERT_EQ(multi->Save(), S_OK);
    telvaro::mdlFGMCell::LoadMC("MC1");
    show(loadedPanels()[1]);
    trigger(menu, "mnuMatrixRect");
    fill("P", "0", "1", "2");
    script().expectMessage("Sites with this prefix already exist. Please, choose another prefix.",
                           telvaro::MsgAnswer::Ok);
    matrix.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(box("txtPrefix")->text(), "");
    EXPECT_TRUE(!matrix.isHidden());
    matrix.findChild<QPushButton*>("cmdCancel")->click();

    // A manual rectangle with prefix Q and a Delta Z that is no number: its wizard adds
    // the sites, the multi cell is read again and the lock goes.
    trigger(menu, "mnuMatrixRectManual");
    fill("Q", "abc", "1", "2");
    box("txtXind")->setText("5");
    box("txtYind")->setText("3");
    matrix.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_DOUBLE_EQ(matrix.values().DeltaZ, 0.0);
    EXPECT_FALSE(!matrix.isHidden());
    ASSERT_TRUE(press("cmdFinish"));  // "OK": the sites are added at once
    ASSERT_TRUE(press("cmdFinish", [&] { return p.wizardLocks() == locksBefore; }));
    ASSERT_TRUE(waitUntil([&] { return p.GetMCellFlexGrid(1)->FlexGrid().Rows() == 5; }))
        << p.GetMCellFlexGrid(1)->FlexGrid().Rows();
    EXPECT_EQ(countOf(sitesOf(mc()).get()), 4);

    // Cancel in the matrix wizard releases the lock.
    trigger(menu, "mnuMatrixRect");
    fill("R", "0", "2", "2");
    matrix.findChild<QPushButton*>("cmdOK")->click();
    ASSERT_TRUE(waitUntil([] { return !controllerIdle(); }));
    ASSERT_TRUE(press("cmdCancel", [&] { return p.wizardLocks() == locksBefore && controllerIdle(); }));
    EXPECT_EQ(countOf(sitesOf(mc()).get()), 4);

    // A busy controller (a verification waiting for the operator): refused, told, released.
    ASSERT_EQ(g_AppController->verifySites(bstr("SC1").get(), SCELL_TYPE, -1), S_OK);
    ASSERT_TRUE(waitUntil([] { return !controllerIdle(); }));
    const int locksOfTheVerification = p.wizardLocks();
    trigger(menu, "mnuMatrixRect");
    fill("S", "0", "1", "1");
    script().expectMessage("The machine is busy", telvaro::MsgAnswer::Ok);
    matrix.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(!matrix.isHidden());
    EXPECT_EQ(p.wizardLocks(), locksOfTheVerification);
    ASSERT_TRUE(press("cmdBack"));  // "Centers"
    ASSERT_TRUE(press("cmdFinish", [] { return controllerIdle(); }));
    EXPECT_EQ(countOf(sitesOf(mc()).get()), 4);
    expectNothingWaits();
}

// Catches a lock whose release enables buttons that were disabled before it, or leaves
// enabled ones disabled, on the screen and its panels.
TEST_F(SiteTeachingAcceptance, LockReleaseLockReleaseLeavesTheEarlierButtons)
{
    makeObjects();
    loadedPanels();
    telvaro::ctlProgramming& p = *programming();
    p.GetSelCreateDialog(1)->AddSelectOption("SC1");
    align(1).AlignCompleted();
    const auto states = [&] {
        std::vector<std::pair<QString, bool>> out;
        for (QPushButton* b : p.findChildren<QPushButton*>())
            out.emplace_back(b->parentWidget()->objectName() + "/" + b->objectName(), usable(b));
        return out;
    };
    const auto before = states();
    ASSERT_TRUE(usable(align(1).button(telvaro::AlignButton::TwoPoints)));
    for (int round = 0; round < 2; ++round) {
        p.SetWizardsButtonsEnabled(false);
        EXPECT_FALSE(usable(align(1).button(telvaro::AlignButton::TwoPoints)));
        p.SetWizardsButtonsEnabled(true);
        EXPECT_EQ(states(), before) << "round " << round;
    }
}

// Catches "Offset RP" whose wizard cannot be answered to its end, a new reference point
// that does not move the sites the other way, and an end that leaves the single cell's grid
// with what it showed before instead of the sites as the server has them.
TEST_F(SiteTeachingAcceptance, OffsetRPEndsWithTheSitesReadAgain)
{
    makeObjects();
    const std::vector<Panel> panels = loadedPanels();
    telvaro::ctlProgramming& p = *programming();
    p.GetSelCreateDialog(1)->AddSelectOption("SC1");
    grids::ctlFlexGrid* grid = show(panels[0]);
    comrt::ComPtr<ISiteParameter> site = siteAt(sitesOf(sc("SC1")).get(), 0);
    double x = 0, y = 0;
    ASSERT_EQ(site->get_X(&x), S_OK);
    ASSERT_EQ(site->get_Y(&y), S_OK);
    ASSERT_EQ(QString::fromStdString(grid->FlexGrid().TextMatrix(1, 2)).toDouble(), x);
    grid->FlexGrid().setTextMatrix(1, 2, "9.75");  // an edit never saved
    auto* offset = p.findChild<QPushButton*>("cmdOffsetRP");
    ASSERT_TRUE(offset && usable(offset));
    p.innerTabs(1)->setCurrentIndex(0);
    ASSERT_TRUE(cameraTo({20, 5}));
    offset->click();
    // The cell aligned, its zero position taught by two points where the camera stands, then
    // a new reference point 1 mm right and 0.5 mm up from it.
    const auto alignment = std::vector<Step>{
        {"Single Cell Alignment|Move the head to the first alignment point", "cmdNext"},
        {"Move the head to the second alignment point", "cmdNext"},
        {"Reteach the second alignment point", "cmdNext"},
        {"Reteach the first alignment point", "cmdFinish"},
        {"The calculated object rotation is 0.000 deg.", "cmdFinish"},
    };
    ASSERT_TRUE(answerPages(alignment));
    // Both points where the camera stands: their centre is the point itself.
    ASSERT_TRUE(answerPages(twoPointsAt("Teaching Original Zero Position|Press \"2 point\"", {20, 5})));
    ASSERT_TRUE(answerPages({{"Teaching New Reference Point|Press \"Yes\" to teach new ref point", "cmdNext"}}));
    ASSERT_TRUE(answerPages(twoPointsAt("Teaching New Reference Point|Press \"2 point\"", {21, 5.5})));
    ASSERT_TRUE(waitUntil([] { return controllerIdle(); }));

    // The sites keep their places on the machine: in the cell's frame they move the other way.
    ASSERT_TRUE(waitUntil([&] {
        return QString::fromStdString(grid->FlexGrid().TextMatrix(1, 2)).toDouble() == x - 1.0 &&
               QString::fromStdString(grid->FlexGrid().TextMatrix(1, 3)).toDouble() == y - 0.5;
    })) << "row shows " << grid->FlexGrid().TextMatrix(1, 2) << ", " << grid->FlexGrid().TextMatrix(1, 3);
    site = siteAt(sitesOf(sc("SC1")).get(), 0);
    ASSERT_EQ(site->get_X(&x), S_OK);
    ASSERT_EQ(site->get_Y(&y), S_OK);
    EXPECT_EQ(QString::fromStdString(grid->FlexGrid().TextMatrix(1, 2)).toDouble(), x);
    EXPECT_EQ(QString::fromStdString(grid->FlexGrid().TextMatrix(1, 3)).toDouble(), y);
    expectNothingWaits();
}

class SiteTeachingAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the alignment and matrix panels drawn over their neighbours, out of their frame,
// or with captions that do not fit.
TEST_F(SiteTeachingAcceptanceScreenshot, AlignmentAndMatrixPanels)
{
    usePreset(Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuMC")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen && screen->isVisible());
    struct Shot {
        const char* name;
        int page, tab;
        std::function<void()> prepare;
    };
    const Shot shots[] = {
        {"site-teaching-die-vision", 0, 4, [] {}},
        {"site-teaching-single-cell", 1, 0, [&] { screen->alignPanel(1)->AlignCompleted(); }},
        {"site-teaching-single-cell-vision", 1, 2, [&] { screen->alignPanel(4)->Reset(); }},
        {"site-teaching-tray-sites", 3, 1, [] {}},
        {"site-teaching-matrix", 2, 1, [&] { screen->OpenMatrix(telvaro::kMatrixRectangleManual); }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        screen->pageTabs()->setCurrentIndex(shot.page);
        QTabWidget* inner = screen->innerTabs(shot.page);
        inner->setTabEnabled(shot.tab, true);
        inner->setCurrentIndex(shot.tab);
        shot.prepare();
        telvarotest::runFor(std::chrono::milliseconds(300));
        const QString png = telvarotest::saveScreenshot(shot.name);
        ASSERT_FALSE(png.isEmpty());
        QWidget* frame = inner->currentWidget();
        std::vector<QWidget*> shown;
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->objectName().isEmpty() && child->objectName() != "Matrix")
                shown.push_back(child);
        for (QWidget* panel : shown) {
            EXPECT_TRUE(frame->rect().contains(panel->geometry())) << panel->objectName().toStdString();
            if (!qobject_cast<telvaro::ctlAlign*>(panel)) continue;
            auto* refPoint = panel->findChild<QGroupBox*>("frmRefPoint");
            EXPECT_GE(refPoint->width(), refPoint->fontMetrics().horizontalAdvance(refPoint->title()) + 8)
                << "the frame's caption fits";
            for (QPushButton* b : panel->findChildren<QPushButton*>()) {
                if (!b->isVisible()) continue;
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 4) << b->text().toStdString();
                EXPECT_TRUE(panel->rect().contains(QRect(b->mapTo(panel, QPoint(0, 0)), b->size())))
                    << b->objectName().toStdString() << " inside its panel";
            }
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    }
    // The matrix panel lies over the site grid and its controls fit it.
    telvaro::ctlMatrix* matrix = screen->matrixPanel();
    ASSERT_FALSE(matrix->isHidden());
    EXPECT_EQ(matrix->geometry(), screen->GetMCellFlexGrid(1)->geometry());
    for (QWidget* w : matrix->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName() == "Frame1") continue;
        EXPECT_TRUE(matrix->rect().contains(QRect(w->mapTo(matrix, QPoint(0, 0)), w->size())))
            << w->objectName().toStdString() << " inside the panel";
    }
    screen->Matrix_MatrixCancelled();
    telvaro::setMainFrameLink(nullptr);
}

}  // namespace
namespace {

// Catches a grid scrolled by the current cell its page sets while filling it: the
// application's parameters opened at their last rows, the names cut at the left and the
// title row out of sight, while the grid's own top row is its first.
TEST_F(SiteTeachingAcceptance, TheApplicationGridsOpenAtTheirTitleRow)
{
    makeObjects();
    (void)loadedPanels();
    telvaro::ctlProgramming& p = *programming();
    p.pageTabs()->setCurrentIndex(4);
    for (int tab : {0, 1, 2}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        p.innerTabs(4)->setCurrentIndex(tab);
        grids::ctlFlexGrid* grid = p.GetAppFlexGrid(tab);
        ASSERT_TRUE(grid->isVisible());
        telvarotest::runFor(std::chrono::milliseconds(100));
        auto& view = grid->view();
        EXPECT_EQ(grid->FlexGrid().TopRow(), 1);
        EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "scrolled down";
        EXPECT_EQ(view.horizontalScrollBar()->value(), 0) << "scrolled sideways";
        const QRect title = view.visualRect(view.model()->index(0, 0));
        EXPECT_GE(title.top(), 0) << "the title row is shown whole";
        EXPECT_TRUE(view.viewport()->rect().contains(title.topLeft()));
    }
    p.innerTabs(4)->setCurrentIndex(0);
    const QString png = QDir::temp().filePath(QStringLiteral("application-parameters.png"));
    ASSERT_TRUE(m_form->grab().save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
}

}  // namespace
