// The Application page on the simulated machine's server: applications created, copied,
// loaded, removed and reloaded through the page, sites typed into the grids and stored,
// the save refusals (incomplete rows, waffle and wafer together) and the films' overlap.

#include "app_page_fixture.h"

#include "programming/select_dlg_form.h"
#include "shell/dialog_service.h"
#include "shell/log_pane.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace apptest;
using telvaro::MsgAnswer;

using ApplicationPageAcceptancePage = AppPageTest;

QString caption(telvaro::ctlProgramming& screen)
{
    return screen.GetObjNameCntr(4)->text();
}

int32_t applicationCount()
{
    int32_t n = -1;
    EXPECT_EQ(g_Bonder->get_ApplicationsNumber(&n), S_OK);
    return n;
}

// Catches a caption whose "&" is taken for an access key, sites that the grid's editors do
// not commit, and a save that leaves the sites in memory only.
TEST_F(ApplicationPageAcceptancePage, SitesTypedIntoTheGridsAreStoredAndSurviveARestart)
{
    start();
    addDie("D1");
    ASSERT_EQ(g_Bonder->addNewTray(bstr("T1").get()), S_OK);
    addSingleCell("SC1", {"D1"});
    addMultiCell("MC1", {"SC1"});

    app::CreateApp("A&B");
    ASSERT_TRUE(app::GetEditedApp());
    EXPECT_EQ(caption(screen()), "A&&B");  // the label shows "A&B"

    showSitesTab(Kind::PickUp);
    app::AddPUSiteRow(telvaro::kSiteAppend);
    EXPECT_EQ(app::NewPUSiteRows(), 1);
    edit(Kind::PickUp, 1, 0, "P1");
    edit(Kind::PickUp, 1, 1, "Manual Tray");
    EXPECT_TRUE(edited(Kind::PickUp).empty()) << "not committed before the row names its device";
    edit(Kind::PickUp, 1, 2, "T1");
    EXPECT_EQ(app::NewPUSiteRows(), 0);

    // The committed pick-up site is unsaved: leaving its tab asks, and Yes saves it.
    script().expectMessage("Application size parameters were changed. Press Yes to save changes, No to undo changes.",
                           MsgAnswer::Yes);
    showSitesTab(Kind::Bond);
    app::AddBondSiteRow(telvaro::kSiteAppend);
    edit(Kind::Bond, 1, 0, "B1");
    edit(Kind::Bond, 1, 1, "Manual WorkHolder");
    edit(Kind::Bond, 1, 2, "MC1");
    EXPECT_EQ(app::NewBondSiteRows(), 0);

    EXPECT_TRUE(app::SaveApp("A&B"));
    restartServer();
    const auto stored = application("A&B");
    ASSERT_TRUE(stored);
    EXPECT_EQ(sitesState(stored.get(), Kind::PickUp), (std::vector<Site>{{"P1", "T1", true, "Manual Tray"}}));
    EXPECT_EQ(sitesState(stored.get(), Kind::Bond), (std::vector<Site>{{"B1", "MC1", true, "Manual WorkHolder"}}));
}

// Catches an empty name that creates, copies, removes or loads something, or that empties
// the page.
TEST_F(ApplicationPageAcceptancePage, EmptyNamesDoNothing)
{
    start();
    EXPECT_TRUE(app::GetAppNames().isEmpty());
    loadWithSites("A1", Kind::Bond, {{"S1", "MC1"}});
    app::CreateApp("");
    app::CreateAppFrom("", "C1");
    app::CreateAppFrom("A1", "");
    app::RemoveApp("");
    app::LoadApp("");
    EXPECT_EQ(applicationCount(), 1);
    ASSERT_TRUE(app::GetEditedApp());
    EXPECT_EQ(QString::fromStdString(grid(Kind::Bond).TextMatrix(1, 0)), "S1");
    EXPECT_EQ(caption(screen()), "A1");
    EXPECT_TRUE(script().asked().empty());
}

// Catches a page that keeps showing its application when another one is removed, and a
// removal of the wrong application.
TEST_F(ApplicationPageAcceptancePage, RemovingAnotherApplicationStillEmptiesThePage)
{
    start();
    ASSERT_EQ(g_Bonder->addNewApplication(bstr("A2").get()), S_OK);
    loadWithSites("A1", Kind::Bond, {{"S1", "MC1"}});
    app::RemoveApp("A2");
    EXPECT_FALSE(app::GetEditedApp());
    EXPECT_EQ(caption(screen()), "");
    EXPECT_EQ(grid(Kind::Bond).Rows(), 1);
    EXPECT_EQ(app::GetAppNames(), QStringList{"A1"});
    // Nothing loaded: reload and save do nothing and ask nothing.
    app::ReloadApp("A1");
    EXPECT_FALSE(app::GetEditedApp());
    EXPECT_FALSE(app::SaveApp("A1"));
    EXPECT_TRUE(script().asked().empty());
}

// Catches a copy that is not loaded or lacks the source's sites, a names list out of the
// server's order, and a reload that keeps unsaved edits or a pending row.
TEST_F(ApplicationPageAcceptancePage, CopyLoadsTheNewApplicationAndReloadDropsUnsavedEdits)
{
    start();
    loadWithSites("A1", Kind::Bond, {{"S1", "MC1"}, {"S2", "MC1"}});
    app::CreateAppFrom("A1", "C1");
    ASSERT_TRUE(app::GetEditedApp());
    comrt::Bstr name;
    ASSERT_EQ(app::GetEditedApp()->get_Name(name.put()), S_OK);
    EXPECT_EQ(text(name), "C1");
    EXPECT_EQ(caption(screen()), "C1");
    EXPECT_GT(screen().GetAppFlexGrid(0)->FlexGrid().Rows(), 1) << "the parameter grid is filled";
    EXPECT_EQ(aliases(Kind::Bond), (QStringList{"S1", "S2"}));
    EXPECT_EQ(app::GetAppNames(), (QStringList{"A1", "C1"}));

    app::InvertBondSites();  // unsaved
    app::AddBondSiteRow(telvaro::kSiteAppend);
    ASSERT_EQ(app::NewBondSiteRows(), 1);
    app::ReloadApp("C1");
    EXPECT_EQ(edited(Kind::Bond), (std::vector<Site>{{"S1", "MC1", true}, {"S2", "MC1", true}}));
    EXPECT_EQ(grid(Kind::Bond).Rows(), 3);
    EXPECT_EQ(app::NewBondSiteRows(), 0);

    // A name the server does not know: nothing is edited any more, and the error box says so.
    script().expectMessage("Telvaro", MsgAnswer::Ok);
    app::LoadApp("Nope");
    EXPECT_FALSE(app::GetEditedApp());
    EXPECT_TRUE(script().finished());
}

// ---- Save refusals

using ApplicationPageAcceptanceSave = AppPageTest;

// The stored state of the edited application: a bond site added on the server and not yet
// stored survives a re-read only when the page saved.
class SaveProbe {
public:
    explicit SaveProbe(IApplication* a) : m_app(a)
    {
        EXPECT_EQ(a->addBondSite(bstr("MCX").get()), S_OK);
    }
    bool stored()
    {
        EXPECT_EQ(m_app->Refresh(), S_OK);
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(m_app->get_BondSites(sites.put()), S_OK);
        int32_t n = 0;
        EXPECT_EQ(sites->Count(&n), S_OK);
        return n == 1;
    }

private:
    IApplication* m_app;
};

// Loads a new application and puts an enabled or disabled "Manual Tray" row and "Wafer"
// row into the pick-up grid; true when the page saved it (and it was stored).
class PresentationMix : public AppPageTest {
protected:
    bool saveMix(const QString& name, const char* trayEnabled, const char* waferEnabled, bool refused)
    {
        EXPECT_EQ(g_Bonder->addNewApplication(bstr(name).get()), S_OK);
        app::LoadApp(name);
        EXPECT_TRUE(app::GetEditedApp());
        if (!app::GetEditedApp()) return false;
        SaveProbe probe(app::GetEditedApp().get());
        app::AddPUSiteRow(telvaro::kSiteAppend);
        app::AddPUSiteRow(telvaro::kSiteAppend);
        type(Kind::PickUp, 1, {"P1", "Manual Tray", "T1", "0", "0", "0", "0", trayEnabled});
        type(Kind::PickUp, 2, {"P2", "Wafer", "D1", "0", "0", "0", "0", waferEnabled});
        if (refused) script().expectMessage(telvaro::kWaffleAndWaferText, MsgAnswer::Ok);
        const bool saved = app::SaveApp(name);
        EXPECT_EQ(probe.stored(), saved);
        EXPECT_TRUE(script().finished());
        return saved;
    }
};
using ApplicationPageAcceptanceSaveMix = PresentationMix;

// Catches waffle and wafer pick-up rows saved together, a disabled row counted, the check
// applied with several systems, and a refused save that stores anyway.
TEST_F(ApplicationPageAcceptanceSaveMix, WaffleAndWaferTogetherAreRefusedUnlessOneIsDisabled)
{
    struct Case {
        const char* label;
        bool multisys;
        const char* trayEnabled;
        const char* waferEnabled;
        bool saves;
    };
    const Case cases[] = {
        {"both enabled", false, "Enabled", "Enabled", false},
        {"tray disabled", false, "Disabled", "Enabled", true},
        {"wafer disabled", false, "Enabled", "Disabled", true},
        {"several systems", true, "Enabled", "Enabled", true},
    };
    start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(g_Equipment->put_MultisysEnabled(c.multisys ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EXPECT_EQ(saveMix(QStringLiteral("A%1").arg(++n), c.trayEnabled, c.waferEnabled, !c.saves), c.saves);
    }
    // The message of the refusal, with an OK button only.
    ASSERT_FALSE(script().asked().empty());
    EXPECT_EQ(script().asked()[0].buttons, telvaro::MsgButtons::OkOnly);
}

// Catches the waffle and wafer check applied on a dispensing machine.
TEST_F(ApplicationPageAcceptanceSaveMix, DispensingMachineSavesWaffleAndWaferTogether)
{
    start(Preset::Dispensing);
    ASSERT_EQ(g_Equipment->put_MultisysEnabled(VARIANT_FALSE), S_OK);
    EXPECT_TRUE(saveMix("A1", "Enabled", "Enabled", false));
}

// Catches a row without its name or device saved, the pick-up grid left unexamined, a
// "None" device asked for a name, and the sinter-film grid examined.
TEST_F(ApplicationPageAcceptanceSave, RowsWithoutNameOrDeviceAreRefused)
{
    struct Case {
        const char* label;
        Kind kind;
        QStringList cells;
        bool saves;
    };
    const Case cases[] = {
        {"bond row without multi cell", Kind::Bond, {"B1", "Manual WorkHolder", ""}, false},
        {"bond row without site name", Kind::Bond, {"", "Manual WorkHolder", "MC1"}, false},
        {"pick-up row without device type", Kind::PickUp, {"P1", "", "T1"}, false},
        {"pick-up row without device name", Kind::PickUp, {"P1", "Manual Tray", ""}, false},
        {"pick-up row on no device", Kind::PickUp, {"P1", "None", ""}, true},
        {"sinter-film row without die", Kind::Sinter, {"F1", "", ""}, true},
    };
    start(Preset::Standard, true);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("A%1").arg(++n);
        ASSERT_EQ(g_Bonder->addNewApplication(bstr(name).get()), S_OK);
        app::LoadApp(name);
        ASSERT_TRUE(app::GetEditedApp());
        SaveProbe probe(app::GetEditedApp().get());
        c.kind == Kind::Bond     ? app::AddBondSiteRow(telvaro::kSiteAppend)
        : c.kind == Kind::PickUp ? app::AddPUSiteRow(telvaro::kSiteAppend)
                                 : app::AddSinterSiteRow(telvaro::kSiteAppend);
        type(c.kind, 1, c.cells);
        if (!c.saves) script().expectMessage(telvaro::kAppSiteNamesEmptyText, MsgAnswer::Ok);
        EXPECT_EQ(app::SaveApp(name), c.saves);
        EXPECT_EQ(probe.stored(), c.saves);
        EXPECT_TRUE(script().finished());
    }
}

// Dice D1 and D2 whose films are 2 x 2 with a pitch of 2, stored.
void sinterDice()
{
    for (const char* die : {"D1", "D2"}) {
        ASSERT_EQ(g_Bonder->addNewDie(bstr(die).get()), S_OK);
        comrt::ComPtr<IDie> d;
        ASSERT_EQ(g_Bonder->getDieByName(bstr(die).get(), d.put()), S_OK);
        comrt::ComPtr<IParams> film;
        ASSERT_EQ(d->get_SinterParList(film.put()), S_OK);
        for (const char* parameter : {"Number of Columns", "Number of Rows", "X Index", "Y Index"}) {
            comrt::ComPtr<IParameter> p;
            ASSERT_EQ(film->Find(bstr(parameter).get(), p.put()), S_OK);
            ASSERT_TRUE(p) << parameter;
            ASSERT_EQ(p->put_Val(bstr("2").get()), S_OK);
        }
        ASSERT_EQ(film->Save(), S_OK);
    }
}

// Catches an overlap of the edited application's films not reported, and the page's own
// Save refusing without a word over it: the sinter-film site panel's Save is the one that
// asks the check and tells the operator.
TEST_F(ApplicationPageAcceptanceSave, OverlappingSinterFilmsAreReportedAndLeftToTheSitePanel)
{
    start(Preset::Standard, true);
    telvaro::LogPane log{[] { return comrt::ComPtr<ILog>(); }};
    telvaro::LogPane* previous = telvaro::setLogPane(&log);
    sinterDice();
    ASSERT_FALSE(HasFatalFailure());
    loadWithSites("A1", Kind::Sinter, {{"F1", "D1"}, {"F2", "D2"}});  // both at (0, 0)
    EXPECT_TRUE(app::CheckSinterSitesOverlap());
    SaveProbe probe(app::GetEditedApp().get());
    EXPECT_TRUE(app::SaveApp("A1"));
    EXPECT_TRUE(probe.stored());
    EXPECT_TRUE(script().asked().empty());

    const auto films = sitesOf(app::GetEditedApp().get(), Kind::Sinter);
    ASSERT_EQ(siteAt(films.get(), 1)->put_X(100000), S_OK);
    EXPECT_FALSE(app::CheckSinterSitesOverlap());
    telvaro::setLogPane(previous);
}

// Catches the sinter-film panel's Save storing films that overlap or that the check could
// not examine, and a Save of separate films that stores nothing or keeps the panel's buttons.
TEST_F(ApplicationPageAcceptanceSave, SinterFilmPanelSaveRefusesOverlapsAndFailedChecks)
{
    start(Preset::Standard, true);
    telvaro::LogPane log{[] { return comrt::ComPtr<ILog>(); }};
    telvaro::LogPane* previous = telvaro::setLogPane(&log);
    sinterDice();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* app;
        const char* secondDie;
        double secondX;
        const char* message;  // the box expected; null: none, and the application is stored
    };
    const Case cases[] = {
        {"Overlap", "D2", 0, " OVERLAP! "},
        {"Missing", "Ghost", 100000, "Ghost"},
        {"Apart", "D2", 100000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        loadWithSites(c.app, Kind::Sinter, {{"F1", "D1"}, {"F2", c.secondDie}});
        const auto films = sitesOf(app::GetEditedApp().get(), Kind::Sinter);
        ASSERT_EQ(siteAt(films.get(), 1)->put_X(c.secondX), S_OK);
        screen().GetSelCreateDialog(4)->AddSelectOption(c.app);
        SaveProbe probe(app::GetEditedApp().get());
        if (c.message) script().expectMessage(c.message, telvaro::MsgAnswer::Ok);
        bool cancel = false;
        screen().TeachSite_OkButtonPressed(5, cancel);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(cancel, c.message != nullptr) << "the panel's Save and Undo stay on when nothing was stored";
        EXPECT_EQ(probe.stored(), c.message == nullptr);
    }
    // The panel's Undo re-reads the films from the server.
    const auto films = sitesOf(app::GetEditedApp().get(), Kind::Sinter);
    ASSERT_EQ(siteAt(films.get(), 0)->put_X(7), S_OK);
    screen().TeachSite_CancelButtonPressed(5);
    double x = -1;
    ASSERT_EQ(siteAt(sitesOf(app::GetEditedApp().get(), Kind::Sinter).get(), 0)->get_X(&x), S_OK);
    EXPECT_EQ(x, 0);
    telvaro::setLogPane(previous);
}

}  // namespace
