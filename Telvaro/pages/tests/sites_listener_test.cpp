// The site grids' listener on the simulated machine's server: refused names and device
// names, device type changes, pending rows, the site panel's buttons, the operator-plus
// restrictions and the completeness check before a save.

#include "sites_test_support.h"

#include "programming/teach_site_form.h"
#include "shell/dialog_service.h"
#include "shell/forms.h"

#include <QComboBox>
#include <QPushButton>

namespace {

using namespace sitestest;
using telvaro::SiteListMode;
using telvaro::TeachSiteButton;

class SitePagesAcceptanceListener : public SitesTest {
protected:
    // A single cell "C1" with sites of die "D1", one per alias.
    comrt::ComPtr<ISiteParams> singleCell(std::initializer_list<SiteInit> inits)
    {
        addDie("D1");
        m_cell = addSingleCell("C1");
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(m_cell->get_SitesList(sites.put()), S_OK);
        for (const SiteInit& init : inits) {
            EXPECT_EQ(m_cell->addSite(bstr("D1").get()), S_OK);
            describe(sites.get(), init);
        }
        return sites;
    }

    // Application "A1" with pick-up sites of device "D1".
    comrt::ComPtr<ISiteParams> pickUpSites(std::initializer_list<SiteInit> inits)
    {
        addDie("D1");
        m_app = addApplication("A1");
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(m_app->get_PUSites(sites.put()), S_OK);
        for (const SiteInit& init : inits) {
            EXPECT_EQ(m_app->addPUSite(bstr("D1").get()), S_OK);
            describe(sites.get(), init);
        }
        return sites;
    }

    static telvaro::SitesPageHooks countingCommits(int& commits)
    {
        telvaro::SitesPageHooks hooks;
        hooks.commitNewSites = [&commits] { return ++commits, true; };
        return hooks;
    }

    static bool buttonOn(telvaro::ctlTeachSiteNew* panel, TeachSiteButton button)
    {
        return telvaro::controlEnabled(panel->button(button));
    }

    comrt::ComPtr<ISC> m_cell;
    comrt::ComPtr<IApplication> m_app;
};

TEST_F(SitePagesAcceptanceListener, ATakenSiteNameIsRefusedAndTheSiteKeepsItsAlias)
{
    // Catches a comparison that minds letter case or blanks, the row's own site left out of
    // the walk, and a refused name emptying the cell or the site's alias.
    auto sites = singleCell({{"A"}, {"B"}});
    SiteGrid grid(SiteListMode::SingleCellSites);
    grid.bind(m_cell.get(), sites.get());
    int commits = 0;
    grid.listener.SetPageHooks(countingCommits(commits));
    auto first = siteOf(sites.get(), 0);

    for (const char* typed : {"b", "  B ", "a", " A"}) {
        SCOPED_TRACE(typed);
        script().expectMessage(telvaro::kAnotherSiteName, telvaro::MsgAnswer::Ok);
        ASSERT_TRUE(grid.edit(1, 0, typed));
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Exclamation);
        EXPECT_EQ(grid.cell(1, 0), "A");
        EXPECT_EQ(aliasOf(first.get()), "A");
    }

    // A free name is written.
    ASSERT_TRUE(grid.edit(1, 0, "C"));
    EXPECT_EQ(aliasOf(first.get()), "C");

    // A pending row given a taken name keeps its empty name and is not handed to the page,
    // even with its die chosen.
    const int32_t row = grid.addPending({"", "D1", "0.0", "0.0", "0.0", "0.0", "Enabled", "No"});
    script().expectMessage(telvaro::kAnotherSiteName, telvaro::MsgAnswer::Ok);
    ASSERT_TRUE(grid.edit(row, 0, "c"));
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(grid.cell(row, 0), "");
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(countOf(sites.get()), 2);
}

TEST_F(SitePagesAcceptanceListener, PickUpDeviceTypeChangeEmptiesTheDeviceNameBetweenKindsOfDevice)
{
    // Catches the name kept when the device changes from or to a wafer or a manual tray,
    // the name emptied among other kinds, and the emptied name written into the site.
    auto sites = pickUpSites({{"P1", "Wafer"}});
    auto site = siteOf(sites.get(), 0);
    SiteGrid grid(SiteListMode::AppPickUpSites);
    grid.listener.SetSitesList(m_app.get(), sites.get());

    struct Case {
        std::string from, to;
        bool emptied;
    };
    std::vector<Case> cases = {{"Wafer", "Manual Tray", true},
                               {"Manual Tray", "Wafer", true},
                               {"None", "Wafer", true},
                               {"Workholder", "None", false},
                               {"None", "Workholder", false}};
    // Between two reel feeders of the machine, when it has two.
    const QStringList types = grid.listener.GetDeviceTypes();
    ASSERT_GE(types.size(), 4);
    EXPECT_EQ(types.mid(0, 3), (QStringList{"Manual Tray", "Wafer", "Workholder"}));
    EXPECT_EQ(types.back(), "None");
    if (types.size() >= 6) cases.push_back({types[3].toStdString(), types[4].toStdString(), false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        ASSERT_EQ(site->put_devType(bstr(c.from).get()), S_OK);
        ASSERT_EQ(site->put_Name(bstr("D1").get()), S_OK);
        grid.fill(sites.get());
        ASSERT_TRUE(grid.click(1, 1));
        EXPECT_EQ(grid.listItems().size(), types.size());
        ASSERT_TRUE(grid.edit(1, 1, QString::fromStdString(c.to)));
        EXPECT_EQ(grid.cell(1, 2), c.emptied ? "" : "D1");
        EXPECT_EQ(devTypeOf(site.get()), c.to);
        EXPECT_EQ(nameOf(site.get()), "D1") << "the emptied name is not written";
    }
}

TEST_F(SitePagesAcceptanceListener, WhileARowIsPendingNothingIsWrittenAndCompleteRowsGoToThePage)
{
    // Catches an edit written to the site under the row while rows and list items do not
    // line up, a row handed to the page's commit before its name and die are in, and the
    // panel's Add left off when a row is handed over.
    auto sites = singleCell({{"A"}});
    auto site = siteOf(sites.get(), 0);
    SiteGrid grid(SiteListMode::SingleCellSites);
    grid.bind(m_cell.get(), sites.get());
    int commits = 0;
    grid.listener.SetPageHooks(countingCommits(commits));
    telvaro::ctlTeachSiteNew* add = panel(SiteListMode::SingleCellSites);

    const int32_t row = grid.addPending({"", "", "0.0", "0.0", "0.0", "0.0", "Enabled", "No"});
    EXPECT_EQ(grid.listener.PendingRows(grid.model()), 1);
    EXPECT_EQ(telvaro::PendingSiteRows(grid.model(), sites.get()), 1);

    ASSERT_TRUE(grid.edit(1, 2, "5"));
    double x = -1;
    ASSERT_EQ(site->get_X(&x), S_OK);
    EXPECT_EQ(x, 0.0) << "X of the committed row is not written";

    struct Step {
        int32_t col;
        const char* text;
        int commitsAfter;
    };
    const Step steps[] = {{0, "N", 1}, {1, "D1", 2}};
    // The committed row edited above counts as a complete row: the page was asked once.
    EXPECT_EQ(commits, 1);
    for (const Step& step : steps) {
        add->SetButtonEnabled(telvaro::kSiteButtonAdd, false);
        ASSERT_TRUE(grid.edit(row, step.col, step.text)) << step.text;
        EXPECT_EQ(commits, step.commitsAfter) << step.text;
    }
    EXPECT_TRUE(buttonOn(add, TeachSiteButton::Add)) << "Add is on once the row goes to the page";

    // A refill drops the pending row, and with it the count: edits are written again.
    grid.fill(sites.get());
    EXPECT_EQ(grid.listener.PendingRows(grid.model()), 0);
    ASSERT_TRUE(grid.edit(1, 2, "5"));
    double expected = 0;
    ASSERT_EQ(telvaro::unitConverter().GUI2System(PAR_LEN_UNIT, 5.0, &expected), S_OK);
    ASSERT_EQ(site->get_X(&x), S_OK);
    EXPECT_DOUBLE_EQ(x, expected);
    EXPECT_EQ(commits, 2);

    // T is stored as typed; a text that is no number puts the site's value back.
    ASSERT_TRUE(grid.edit(1, 5, "1.5"));
    double t = 0;
    ASSERT_EQ(site->get_T(&t), S_OK);
    EXPECT_DOUBLE_EQ(t, 1.5);
    const std::string y = grid.cell(1, 3);
    grid.commitText(1, 3, "abc");
    EXPECT_EQ(grid.cell(1, 3), y);
}

TEST_F(SitePagesAcceptanceListener, OperatorPlusSwitchesBondSitesButEditsNothingElse)
{
    // Catches an operator-plus user kept from enabling bond sites, given an editor on the
    // device type or the multi cell, a text box that takes typing, or site buttons left on;
    // and the same restrictions put on an engineer.
    addDie("D1");
    ASSERT_EQ(g_Bonder->addNewMultiCell(bstr("M1").get()), S_OK);
    m_app = addApplication("A1");
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(m_app->get_BondSites(sites.put()), S_OK);
    ASSERT_EQ(m_app->addBondSite(bstr("M1").get()), S_OK);
    describe(sites.get(), {"B1", "MTS"});
    auto site = siteOf(sites.get(), 0);
    SiteGrid grid(SiteListMode::AppBondSites);
    grid.bind(m_app.get(), sites.get());
    telvaro::ctlTeachSiteNew* buttons = panel(SiteListMode::AppBondSites);

    struct User {
        bool operatorPlus;
    };
    for (const User user : {User{false}, User{true}}) {
        SCOPED_TRACE(user.operatorPlus ? "operator plus" : "engineer");
        if (user.operatorPlus) logInOperatorPlus();

        // Is Enabled: both switch the site.
        ASSERT_TRUE(grid.click(1, 7));
        EXPECT_TRUE(grid.listOpen());
        EXPECT_TRUE(grid.control.listEditor().isEnabled());
        EXPECT_EQ(grid.listItems(), (QStringList{"Disabled", "Enabled"}));
        ASSERT_TRUE(grid.edit(1, 7, enabledOf(site.get()) ? "Disabled" : "Enabled"));
        EXPECT_EQ(enabledOf(site.get()), user.operatorPlus) << "switched twice in all";

        // Device Type and Multi Cell Name: no editor for operator plus.
        EXPECT_EQ(grid.click(1, 1), !user.operatorPlus);
        if (!user.operatorPlus) {
            EXPECT_EQ(grid.listItems(), (QStringList{"MTS", "Manual WorkHolder"}));
        }
        EXPECT_EQ(grid.click(1, 2), !user.operatorPlus);
        if (!user.operatorPlus) {
            EXPECT_TRUE(grid.listItems().contains("M1"));
        }

        // Text cells: shown, typing only for the engineer.
        for (int32_t col : {0, 3, 4, 5, 6}) {
            ASSERT_TRUE(grid.click(1, col)) << col;
            EXPECT_TRUE(grid.textOpen()) << col;
            EXPECT_EQ(grid.control.textEditor().isEnabled(), !user.operatorPlus) << col;
        }

        // Selecting a row: every site button off for operator plus.
        buttons->SetAllButtonsStatusToTS(true);
        grid.model().setRowCol(1, 0);
        grid.listener.OnRawSelectionChanged(grid.model());
        for (int b = 0; b < telvaro::kTeachSiteButtonCount; ++b) {
            // The engineer keeps Remove (and Teach follows the site, disabled by now).
            const bool on = !user.operatorPlus && TeachSiteButton(b) != TeachSiteButton::Teach &&
                            TeachSiteButton(b) != TeachSiteButton::Verify && TeachSiteButton(b) != TeachSiteButton::GoTo;
            EXPECT_EQ(buttonOn(buttons, TeachSiteButton(b)), on) << telvaro::kTeachSiteButtonNames[size_t(b)];
        }
    }
}

TEST_F(SitePagesAcceptanceListener, SelectingARowSetsTheSitePanelsButtons)
{
    // Catches Teach left on for a disabled site or an untaught cell, Verify and GoTo left on
    // for an uncommitted last row, and Teach refused on the application's grids.
    auto sites = singleCell({{"A", "", true}, {"B", "", false}});
    SiteGrid cellGrid(SiteListMode::SingleCellSites);
    cellGrid.bind(m_cell.get(), sites.get());
    const int32_t pending = cellGrid.addPending({"", "", "0.0", "0.0", "0.0", "0.0", "Enabled", "No"});

    m_app = addApplication("A1");
    comrt::ComPtr<ISiteParams> bondSites;
    ASSERT_EQ(m_app->get_BondSites(bondSites.put()), S_OK);
    ASSERT_EQ(g_Bonder->addNewMultiCell(bstr("M1").get()), S_OK);
    ASSERT_EQ(m_app->addBondSite(bstr("M1").get()), S_OK);
    describe(bondSites.get(), {"B1", "MTS"});
    SiteGrid bondGrid(SiteListMode::AppBondSites);
    bondGrid.bind(m_app.get(), bondSites.get());

    VARIANT_BOOL taught = VARIANT_TRUE;
    ASSERT_EQ(m_cell->get_RefPointTaught(&taught), S_OK);
    ASSERT_EQ(taught, VARIANT_FALSE) << "a new cell has no reference point";

    struct Case {
        const char* what;
        SiteGrid* grid;
        int32_t row;
        bool teach, verify, remove;
    };
    const Case cases[] = {
        {"enabled site of an untaught cell", &cellGrid, 1, false, false, true},
        {"disabled site", &cellGrid, 2, false, false, true},
        {"pending last row", &cellGrid, pending, false, false, true},
        {"enabled bond site", &bondGrid, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvaro::ctlTeachSiteNew* buttons = panel(c.grid->mode);
        buttons->SetAllButtonsStatusToTS(true);
        c.grid->model().setRowCol(c.row, 0);
        c.grid->listener.OnRawSelectionChanged(c.grid->model());
        EXPECT_EQ(buttonOn(buttons, TeachSiteButton::Teach), c.teach);
        EXPECT_EQ(buttonOn(buttons, TeachSiteButton::Verify), c.verify);
        EXPECT_EQ(buttonOn(buttons, TeachSiteButton::GoTo), c.verify);
        EXPECT_EQ(buttonOn(buttons, TeachSiteButton::Remove), c.remove);
    }
}

TEST_F(SitePagesAcceptanceListener, ReadyToSaveNeedsANameADeviceTypeAndADeviceUnlessNone)
{
    // Catches a pick-up row of type "None" refused for its empty device name, and rows
    // without a name, a type or an object let through.
    struct Case {
        SiteListMode mode;
        QStringList row;
        bool ready;
    };
    const Case cases[] = {
        {SiteListMode::AppPickUpSites, {"P1", "None", ""}, true},
        {SiteListMode::AppPickUpSites, {"P1", "Wafer", "D1"}, true},
        {SiteListMode::AppPickUpSites, {"P1", "Wafer", ""}, false},
        {SiteListMode::AppPickUpSites, {"", "None", ""}, false},
        {SiteListMode::AppPickUpSites, {"P1", "", "D1"}, false},
        {SiteListMode::SingleCellSites, {"S1", "D1", "0.0"}, true},
        {SiteListMode::SingleCellSites, {"S1", "", "0.0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.join("|").toStdString());
        SiteGrid grid(c.mode);
        grid.addPending({"Q1", "None", "", "0.0"});  // a complete row before it
        grid.addPending(c.row + QStringList{"0.0", "0.0", "0.0", "0.0"});
        EXPECT_EQ(grid.listener.ReadyToSave(grid.model()), c.ready);
    }
    SiteGrid empty(SiteListMode::AppBondSites);
    EXPECT_TRUE(empty.listener.ReadyToSave(empty.model())) << "no rows, nothing missing";
    EXPECT_FALSE(empty.click(0, 0)) << "a grid of titles only opens no editor";
}

TEST_F(SitePagesAcceptanceListener, WaferSitesShareOneWaferAndADieServesOneSinterSite)
{
    // Catches a second wafer accepted on the pick-up grid, a die given to two sinter-film
    // sites, and the check refusing the row's own site or other kinds of device.
    auto sites = pickUpSites({{"P1", "Wafer"}, {"P2", "Wafer"}, {"P3", "Manual Tray"}});
    addDie("D2");
    SiteGrid pickUp(SiteListMode::AppPickUpSites);
    pickUp.bind(m_app.get(), sites.get());

    script().expectMessage(telvaro::kAnotherWaferName, telvaro::MsgAnswer::Ok);
    pickUp.commitText(2, 2, "D2");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(pickUp.cell(2, 2), "D1");
    EXPECT_EQ(nameOf(siteOf(sites.get(), 1).get()), "D1");
    pickUp.commitText(3, 2, "T9");  // not a wafer site
    EXPECT_EQ(nameOf(siteOf(sites.get(), 2).get()), "T9");

    comrt::ComPtr<ISiteParams> films;
    ASSERT_EQ(m_app->get_SinterSites(films.put()), S_OK);
    const std::pair<const char*, const char*> filmSites[] = {{"D1", "F1"}, {"D2", "F2"}};
    for (const auto& [die, alias] : filmSites) {
        ASSERT_EQ(m_app->addSinterSite(bstr(die).get()), S_OK);
        describe(films.get(), {alias});
    }
    SiteGrid sinter(SiteListMode::AppSinterSites);
    sinter.bind(m_app.get(), films.get());
    script().expectMessage(telvaro::kAnotherDieName, telvaro::MsgAnswer::Ok);
    sinter.commitText(2, 2, "D1");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sinter.cell(2, 2), "D2");
    EXPECT_EQ(nameOf(siteOf(films.get(), 1).get()), "D2");
    addDie("D3");
    ASSERT_TRUE(sinter.edit(2, 2, "D3"));
    EXPECT_EQ(nameOf(siteOf(films.get(), 1).get()), "D3");
    sinter.commitText(2, 2, "D3");  // its own die again
    EXPECT_EQ(nameOf(siteOf(films.get(), 1).get()), "D3");
}

TEST_F(SitePagesAcceptanceListener, TheObjectColumnOffersTheNamesOfItsGrid)
{
    // Catches a grid offering another kind of object in its name column.
    addDie("D1");
    auto cell = addSingleCell("C1");
    ASSERT_EQ(g_Bonder->addNewMultiCell(bstr("M1").get()), S_OK);
    ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);

    struct Case {
        SiteListMode mode;
        QStringList row;
        int32_t col;
        const char* offered;
        const char* notOffered;
    };
    const Case cases[] = {
        {SiteListMode::SingleCellSites, {"S", ""}, 1, "D1", "C1"},
        {SiteListMode::MultiCellSites, {"S", ""}, 1, "C1", "D1"},
        {SiteListMode::AppBondSites, {"S", "MTS", ""}, 2, "M1", "C1"},
        {SiteListMode::AppPickUpSites, {"S", "Manual Tray", ""}, 2, "T1", "D1"},
        {SiteListMode::AppSinterSites, {"S", "", ""}, 2, "D1", "M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SiteGrid grid(c.mode);
        const int32_t row = grid.addPending(c.row);
        ASSERT_TRUE(grid.click(row, c.col));
        ASSERT_TRUE(grid.listOpen());
        EXPECT_TRUE(grid.listItems().contains(c.offered));
        EXPECT_FALSE(grid.listItems().contains(c.notOffered));
    }
}

TEST_F(SitePagesAcceptanceListener, ATrayCarrierChangeGoesThroughTheTrayPageFirst)
{
    // Catches the carrier name written without the tray re-binding the site, and a refusal
    // of the tray page leaving the new name in the cell or the site.
    for (const char* name : {"D1", "D2"}) {
        addDie(name);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(bstr(name).get()), S_OK);
    }
    ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
    comrt::ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(bstr("T1").get(), tray.put()), S_OK);
    comrt::ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr("D1").get(), carrier.put()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(tray->get_SitesList(sites.put()), S_OK);
    ASSERT_EQ(tray->addSite(bstr("D1").get(), carrier.get()), S_OK);
    describe(sites.get(), {"W1"});
    auto site = siteOf(sites.get(), 0);

    SiteGrid grid(SiteListMode::TraySites);
    grid.bind(tray.get(), sites.get());
    QStringList calls;
    bool refuse = false;
    telvaro::SitesPageHooks hooks;
    hooks.editTraySite = [&](ISiteParameter* edited, const QString& name) {
        calls << QString::fromStdString(aliasOf(edited) + "->" + nameOf(edited) + "->") + name;
        if (refuse) throw telvaro::RuntimeError(5, "Invalid procedure call or argument", "EditTraySite");
    };
    grid.listener.SetPageHooks(hooks);

    grid.commitText(1, 1, "D2");
    EXPECT_EQ(calls, QStringList{"W1->D1->D2"}) << "the page sees the site before its name changes";
    EXPECT_EQ(nameOf(site.get()), "D2");

    refuse = true;
    grid.commitText(1, 1, "D1");
    EXPECT_EQ(grid.cell(1, 1), "D2");
    EXPECT_EQ(nameOf(site.get()), "D2");
}

}  // namespace
