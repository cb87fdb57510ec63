// The sinter-film overlap check on the simulated machine's server: film rectangles from
// each site's die, the log line of the first overlapping pair, and a failed check.

#include "sites_test_support.h"

#include "pages/sinter_overlap.h"
#include "shell/dialog_service.h"
#include "shell/log_pane.h"

#include <optional>
#include <vector>

namespace {

using namespace sitestest;
using telvaro::SinterOverlap;

class ApplicationPageAcceptanceOverlap : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        m_previous = telvaro::setLogPane(&m_log);
    }
    void TearDown() override
    {
        telvaro::setLogPane(m_previous);
        TelvaroServerTest::TearDown();
    }

    // A die whose film has columns x rows cells of pitch x pitch.
    static void addSinterDie(const char* name, const char* columns, const char* rows, const char* pitch)
    {
        addDie(name);
        comrt::ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(bstr(name).get(), die.put()), S_OK);
        comrt::ComPtr<IParams> film;
        ASSERT_EQ(die->get_SinterParList(film.put()), S_OK);
        ASSERT_TRUE(film);
        const std::pair<const char*, const char*> values[] = {
            {"Number of Columns", columns}, {"Number of Rows", rows}, {"X Index", pitch}, {"Y Index", pitch}};
        for (const auto& [parameter, value] : values) {
            comrt::ComPtr<IParameter> p;
            ASSERT_EQ(film->Find(bstr(parameter).get(), p.put()), S_OK);
            ASSERT_TRUE(p) << parameter;
            ASSERT_EQ(p->put_Val(bstr(value).get()), S_OK);
        }
    }

    struct Film {
        const char* die;
        double x, y;
        bool enabled = true;
    };
    comrt::ComPtr<IApplication> application(const std::vector<Film>& films)
    {
        auto app = addApplication(("A" + std::to_string(++m_apps)).c_str());
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(app->get_SinterSites(sites.put()), S_OK);
        for (const Film& film : films) {
            EXPECT_EQ(app->addSinterSite(bstr(film.die).get()), S_OK);
            auto site = siteOf(sites.get(), countOf(sites.get()) - 1);
            EXPECT_EQ(site->put_X(film.x), S_OK);
            EXPECT_EQ(site->put_Y(film.y), S_OK);
            EXPECT_EQ(site->put_Enabled(film.enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        }
        return app;
    }

    telvaro::LogPane m_log{[] { return comrt::ComPtr<ILog>(); }};
    telvaro::LogPane* m_previous = nullptr;
    int m_apps = 0;
};

TEST_F(ApplicationPageAcceptanceOverlap, FilmsOverlapByTheirOwnDiesAndTheFirstPairIsLogged)
{
    // Catches edges that count as overlap, the order of a pair lost from its log line, a
    // disabled film taking part, a film measured with another die's parameters, and more
    // than the first pair logged.
    addSinterDie("D1", "2", "2", "1");  // 2 x 2 cells of 1: a film of 2 by 2
    addSinterDie("D2", "1", "1", "1");  // a film of 1 by 1
    struct Case {
        const char* what;
        std::vector<Film> films;
        SinterOverlap result;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"no site", {}, SinterOverlap::None, {}},
        {"one site", {{"D1", 0, 0}}, SinterOverlap::None, {}},
        {"overlap", {{"D1", 0, 0}, {"D1", 1, 1}}, SinterOverlap::Found, " overlap between : D1 and D1"},
        {"reversed", {{"D1", 1, 1}, {"D1", 0, 0}}, SinterOverlap::Found, " Overlap between : D1 and D1"},
        {"same place", {{"D1", 0, 0}, {"D1", 0, 0}}, SinterOverlap::Found, " Overlap between : D1 and D1"},
        {"edges touch", {{"D1", 0, 0}, {"D1", 2, 0}}, SinterOverlap::None, {}},
        {"corners touch", {{"D1", 0, 0}, {"D1", 2, 2}}, SinterOverlap::None, {}},
        {"disabled", {{"D1", 0, 0}, {"D1", 1, 1, false}}, SinterOverlap::None, {}},
        {"first disabled", {{"D1", 1, 1, false}, {"D1", 0, 0}}, SinterOverlap::None, {}},
        {"own die small", {{"D2", 0, 0}, {"D1", 1.5, 0}}, SinterOverlap::None, {}},
        {"own die large", {{"D1", 0, 0}, {"D2", 1.5, 1.5}}, SinterOverlap::Found, " overlap between : D1 and D2"},
        {"first pair only",
         {{"D2", 5, 5}, {"D1", 0, 0}, {"D2", 5.5, 5.5}, {"D1", 1, 1}},
         SinterOverlap::Found,
         " overlap between : D2 and D2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        auto app = application(c.films);
        EXPECT_EQ(telvaro::CheckSinterSitesOverlap(app.get()), c.result);
        if (c.line) {
            ASSERT_EQ(m_log.rowCount(), 1);
            EXPECT_EQ(m_log.text(0), *c.line);
            EXPECT_EQ(m_log.level(0), 1);
        } else {
            EXPECT_EQ(m_log.rowCount(), 0);
        }
    }
}

TEST_F(ApplicationPageAcceptanceOverlap, ACheckThatCannotBeDoneFailsInTheErrorBox)
{
    // Catches a failed check answered as "no overlap" (the save would go on unchecked), a
    // disabled site's missing die passed over, and a failure without the error box.
    addSinterDie("D1", "2", "2", "1");
    struct Case {
        const char* what;
        std::vector<Film> films;
    };
    const Case cases[] = {
        {"missing die", {{"D1", 0, 0}, {"Ghost", 5, 5}}},
        {"disabled site of a missing die", {{"Ghost", 5, 5, false}, {"D1", 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        auto app = application(c.films);
        script().expectMessage("Ghost", telvaro::MsgAnswer::Ok);
        EXPECT_EQ(telvaro::CheckSinterSitesOverlap(app.get()), SinterOverlap::Failed);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Critical);
        EXPECT_EQ(m_log.rowCount(), 0);
    }
    script().expectMessage("EditedApp", telvaro::MsgAnswer::Ok);
    EXPECT_EQ(telvaro::CheckSinterSitesOverlap(nullptr), SinterOverlap::Failed) << "no application loaded";
    EXPECT_TRUE(script().finished());
}

TEST_F(ApplicationPageAcceptanceOverlap, AValueStillBeingTypedTakesPart)
{
    // Catches the check reading the site before the sinter-film grid's open editor is
    // committed.
    addSinterDie("D1", "2", "2", "1");
    auto app = application({{"D1", 0, 0}, {"D1", 5, 5}});
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(app->get_SinterSites(sites.put()), S_OK);

    telvaro::ctlProgramming screen;
    grids::ctlFlexGrid* control = screen.GetAppFlexGrid(3);
    ASSERT_NE(control, nullptr);
    telvaro::CSitesFGListener listener;
    listener.SetSiteType(telvaro::SiteListMode::AppSinterSites);
    control->InitListener(&listener);
    listener.SetSitesList(app.get(), sites.get());
    grids::CFlexGridCommander commander;
    commander.Init(*control, {"Site Name", "Device Type", "Die Name", "X", "Y", "Z Height", "T", "Is Enabled"},
                   {10, 0, 10, 10, 10, 10, 0, 10}, 0, 1);
    for (int32_t i = 0; i < 2; ++i)
        grids::AddSiteRowWithDevType(commander, siteOf(sites.get(), i).get());
    screen.show();
    screen.SetActiveTab(4);
    for (QWidget* w = control; w && !w->isVisible(); w = w->parentWidget())
        w->show();
    ASSERT_TRUE(control->isVisible());

    // X of the second film typed as 1 machine unit, in the display unit, and left open.
    double gui = 0;
    ASSERT_EQ(telvaro::unitConverter().System2GUI(PAR_LEN_UNIT, 1.0, &gui), S_OK);
    grids::FlexGridModel& model = control->FlexGrid();
    model.setRowCol(2, 3);
    listener.OnDataChangeRequest(model, control->textEditor(), control->listEditor());
    ASSERT_TRUE(control->textEditor().isVisible());
    control->textEditor().setText(QString::number(gui));
    EXPECT_EQ(telvaro::CheckSinterSitesOverlap(app.get()), SinterOverlap::None) << "Y 5 still apart";
    model.setRowCol(2, 4);
    listener.OnDataChangeRequest(model, control->textEditor(), control->listEditor());
    ASSERT_TRUE(control->textEditor().isVisible());
    control->textEditor().setText(QString::number(gui));  // Y as well
    EXPECT_EQ(telvaro::CheckSinterSitesOverlap(app.get()), SinterOverlap::Found);
    ASSERT_EQ(m_log.rowCount(), 1);
    EXPECT_EQ(m_log.text(0), " overlap between : D1 and D1");
}

}  // namespace
