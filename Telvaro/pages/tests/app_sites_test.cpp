// The Application page's site grids on the simulated machine's server: new rows and their
// commit at the grid's place, pending rows that stay equal to the rows the grids hold,
// removal, inversion and enabling by alias, failures shown in the error box, and the
// pick-up sites a dispensing machine derives from the bond sites.

#include "app_page_fixture.h"

#include "programming/teach_site.h"
#include "programming/teach_site_form.h"
#include "shell/dialog_service.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace apptest;
using telvaro::MsgAnswer;

// The three families of the page by kind.
void addRow(Kind k, int32_t place)
{
    k == Kind::Bond ? app::AddBondSiteRow(place) : k == Kind::PickUp ? app::AddPUSiteRow(place) : app::AddSinterSiteRow(place);
}
bool commit(Kind k)
{
    return k == Kind::Bond ? app::CommitNewBondSites() : k == Kind::PickUp ? app::CommitNewPUSites() : app::CommitNewSinterSites();
}
int32_t pending(Kind k)
{
    return k == Kind::Bond ? app::NewBondSiteRows() : k == Kind::PickUp ? app::NewPUSiteRows() : app::NewSinterSiteRows();
}
const char* label(Kind k)
{
    return k == Kind::Bond ? "bond" : k == Kind::PickUp ? "pick-up" : "sinter film";
}

class AppSitesTest : public AppPageTest {
protected:
    void SetUp() override
    {
        AppPageTest::SetUp();
        start(Preset::Standard, true);
    }
};

using ApplicationPageAcceptanceSites = AppSitesTest;

// Catches a new row without its defaults, a count that does not follow the row, a
// nameless row committed, the wrong words in the refusal, and a refusal that drops the row.
TEST_F(ApplicationPageAcceptanceSites, NewRowsStartEmptyAndANamelessRowIsRefused)
{
    struct Case {
        Kind kind;
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {Kind::Bond, telvaro::kBondSiteNotDefinedText, telvaro::kBondSiteNotDefinedTitle},
        {Kind::PickUp, telvaro::kPUSiteNotDefinedText, telvaro::kPUSiteNotDefinedTitle},
        {Kind::Sinter, telvaro::kSinterSiteNotDefinedText, telvaro::kSinterSiteNotDefinedTitle},
    };
    ASSERT_EQ(g_Bonder->addNewApplication(bstr("A1").get()), S_OK);
    app::LoadApp("A1");
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(label(c.kind));
        addRow(c.kind, telvaro::kSiteAppend);
        EXPECT_EQ(pending(c.kind), 1);
        EXPECT_EQ(rowCells(c.kind, 1), (QStringList{"", "", "", "0.0", "0.0", "0.0", "0.0", "Enabled"}));
        type(c.kind, 1, {"S1"});
        script().expectMessage(c.title, MsgAnswer::Ok);
        EXPECT_FALSE(commit(c.kind));
        ASSERT_EQ(script().asked().size(), ++asked);
        EXPECT_EQ(script().asked().back().text, c.text);
        EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Critical);
        EXPECT_TRUE(edited(c.kind).empty());
        EXPECT_EQ(pending(c.kind), 1);
    }
}

// Catches a row placed after the last one inserted before it, a row placed before the
// first appended, a first site not appended, and a committed site enabled by any text
// other than "Enabled".
TEST_F(ApplicationPageAcceptanceSites, CommitPutsTheSiteAtTheRowsPlace)
{
    struct Case {
        const char* label;
        std::vector<Site> saved;
        int32_t currentRow;
        int32_t place;
        const char* enabledCell;
        std::vector<Site> expected;
    };
    const Case cases[] = {
        {"after the last row", {{"A", "MC1"}, {"B", "MC1"}}, 2, telvaro::kSiteInsertAfter, "Enabled",
         {{"A", "MC1"}, {"B", "MC1"}, {"N", "MC2"}}},
        {"before the first row", {{"A", "MC1"}, {"B", "MC1"}}, 1, telvaro::kSiteInsertBefore, "Disabled",
         {{"N", "MC2", false}, {"A", "MC1"}, {"B", "MC1"}}},
        {"after the first row", {{"A", "MC1"}, {"B", "MC1"}}, 1, telvaro::kSiteInsertAfter, "enabled",
         {{"A", "MC1"}, {"N", "MC2", false}, {"B", "MC1"}}},
        {"empty list", {}, 0, telvaro::kSiteInsertBefore, "Enabled", {{"N", "MC2"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        loadWithSites(QStringLiteral("A%1").arg(++n), Kind::Bond, c.saved);
        if (c.currentRow > 0) grid(Kind::Bond).setRow(c.currentRow);
        addRow(Kind::Bond, c.place);
        panel(Kind::Bond)->SetButtonEnabled(telvaro::kSiteButtonAdd, false);  // as the panel's Add does
        const int32_t row = c.place == telvaro::kSiteInsertAfter ? c.currentRow + 1 : std::max(c.currentRow, 1);
        ASSERT_EQ(rowCells(Kind::Bond, row)[0], "") << "the pending row";
        type(Kind::Bond, row, {"N", "Manual WorkHolder", "MC2", "0.0", "0.0", "0.0", "0.0", c.enabledCell});
        EXPECT_TRUE(commit(Kind::Bond));
        EXPECT_EQ(edited(Kind::Bond), c.expected);
        EXPECT_EQ(pending(Kind::Bond), 0);
        // Add comes back; Teach, Verify and GoTo follow the new site.
        EXPECT_TRUE(panel(Kind::Bond)->button(telvaro::TeachSiteButton::Add)->isEnabled());
        EXPECT_EQ(panel(Kind::Bond)->IsButtonEnabled(telvaro::kSiteButtonTeachVerifyGoTo),
                  QString(c.enabledCell) == "Enabled");
    }
}

// Catches a pending row kept in the count after a refill dropped it, so that the next
// commit adds a saved site a second time.
TEST_F(ApplicationPageAcceptanceSites, RefillsDropPendingRowsFromTheCount)
{
    loadWithSites("A1", Kind::Bond, {{"A", "MC1"}});
    const std::function<void()> refills[] = {
        [] { app::UndoBondSites(); },
        [] { app::RefreshAppBondSites(); },
        [] { app::LoadApp("A1"); },
    };
    for (const auto& refill : refills) {
        addRow(Kind::Bond, telvaro::kSiteAppend);
        ASSERT_EQ(pending(Kind::Bond), 1);
        refill();
        EXPECT_EQ(pending(Kind::Bond), 0);
        EXPECT_TRUE(commit(Kind::Bond));
        EXPECT_EQ(aliases(Kind::Bond), QStringList{"A"});
    }
}

// Catches a removal that stops at the first alias, an empty part that does not end the
// walk, an unknown alias that removes something, and a removal the server's stored list
// does not follow.
TEST_F(ApplicationPageAcceptanceSites, RemovalTakesTheAliasesUpToTheFirstEmptyPart)
{
    struct Case {
        const char* aliases;
        QStringList left;
    };
    const Case cases[] = {
        {"A|B", {"C"}},
        {"A||B", {"B", "C"}},
        {"X", {"A", "B", "C"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aliases);
        const QString name = QStringLiteral("A%1").arg(++n);
        loadWithSites(name, Kind::Bond, {{"A", "MC1"}, {"B", "MC1"}, {"C", "MC1"}});
        panel(Kind::Bond)->SetButtonEnabled(telvaro::kSiteButtonAdd, false);
        app::RemoveSelectedBondSites(c.aliases);
        EXPECT_EQ(aliases(Kind::Bond), c.left);
        EXPECT_EQ(grid(Kind::Bond).Rows(), c.left.size() + 1);
        EXPECT_TRUE(panel(Kind::Bond)->button(telvaro::TeachSiteButton::Add)->isEnabled());
        ASSERT_EQ(application(name)->Save(), S_OK);  // the removal is stored with the application
        app::ReloadApp(name);
        EXPECT_EQ(aliases(Kind::Bond), c.left) << "as stored";
    }
}

// Catches a refill that loses the current row, leaves it beyond the last row, or on the
// title row.
TEST_F(ApplicationPageAcceptanceSites, RefillKeepsTheCurrentRowOrTheNearestOne)
{
    loadWithSites("A1", Kind::Bond, {{"A", "MC1"}, {"B", "MC1"}, {"C", "MC1"}});
    grids::FlexGridModel& fg = grid(Kind::Bond);
    fg.setRow(2);
    app::RefreshAppBondSites();
    EXPECT_EQ(fg.Row(), 2);
    fg.setRow(3);
    app::RemoveSelectedBondSites("C");
    EXPECT_EQ(fg.Row(), 2);
    fg.setRow(0);
    app::FillAppBondSitesGrid();
    EXPECT_EQ(fg.Row(), 1);
    app::RemoveSelectedBondSites("A|B");
    EXPECT_EQ(fg.Rows(), 1);
    EXPECT_TRUE(script().asked().empty());
}

// Catches the pending row lost (or doubled) by the refill after a removal, and Add enabled
// while a row is still pending.
TEST_F(ApplicationPageAcceptanceSites, RemovalWhileARowIsPendingKeepsOneEmptyPendingRow)
{
    loadWithSites("A1", Kind::Bond, {{"A", "MC1"}, {"B", "MC1"}, {"C", "MC1"}});
    grid(Kind::Bond).setRow(1);
    addRow(Kind::Bond, telvaro::kSiteInsertAfter);
    app::RemoveSelectedBondSites("B");
    EXPECT_EQ(aliases(Kind::Bond), (QStringList{"A", "C"}));
    EXPECT_EQ(grid(Kind::Bond).Rows(), 4);
    EXPECT_EQ(pending(Kind::Bond), 1);
    int32_t empty = 0;
    for (int32_t r = 1; r < grid(Kind::Bond).Rows(); ++r)
        if (grid(Kind::Bond).TextMatrix(r, 0).empty()) ++empty;
    EXPECT_EQ(empty, 1);
    EXPECT_FALSE(panel(Kind::Bond)->button(telvaro::TeachSiteButton::Add)->isEnabled());
}

// Catches an inversion that does not flip every site, and enabling that reaches past the
// first empty alias or other sites than those named.
TEST_F(ApplicationPageAcceptanceSites, InvertAndEnableByAliasChangeTheNamedSites)
{
    for (Kind k : {Kind::Bond, Kind::PickUp, Kind::Sinter}) {
        SCOPED_TRACE(label(k));
        const QString name = QStringLiteral("A%1").arg(int(k));
        loadWithSites(name, k, {{"A", "X1"}, {"B", "X2", false}, {"C", "X3"}});
        const auto enabledStates = [&] {
            std::vector<bool> out;
            for (const Site& s : edited(k)) out.push_back(s.enabled);
            return out;
        };
        k == Kind::Bond ? app::InvertBondSites() : k == Kind::PickUp ? app::InvertPUSites() : app::InvertSinterSites();
        EXPECT_EQ(enabledStates(), (std::vector<bool>{false, true, false}));
        EXPECT_EQ(rowCells(k, 2)[7], "Enabled") << "the grid is refilled";
        k == Kind::Bond ? app::InvertBondSites() : k == Kind::PickUp ? app::InvertPUSites() : app::InvertSinterSites();
        EXPECT_EQ(enabledStates(), (std::vector<bool>{true, false, true}));

        const auto setEnabled = [&](const QString& aliases, bool on) {
            k == Kind::Bond     ? app::SetBondSitesEnabled(aliases, on)
            : k == Kind::PickUp ? app::SetPUSitesEnabled(aliases, on)
                                : app::SetSinterSitesEnabled(aliases, on);
        };
        setEnabled("A||C", false);
        EXPECT_EQ(enabledStates(), (std::vector<bool>{false, false, true}));
        setEnabled("B|A", true);
        EXPECT_EQ(enabledStates(), (std::vector<bool>{true, true, true}));
    }
}

// Catches the site procedures ending the program without an application, or failing
// silently instead of showing the error box.
TEST_F(ApplicationPageAcceptanceSites, FailuresWithoutAnApplicationGoToTheErrorBox)
{
    ASSERT_FALSE(app::GetEditedApp());
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"InvertBondSites", [] { app::InvertBondSites(); }},
        {"InvertPUSites", [] { app::InvertPUSites(); }},
        {"InvertSinterSites", [] { app::InvertSinterSites(); }},
        {"SetBondSitesEnabled", [] { app::SetBondSitesEnabled("A", true); }},
        {"SetPUSitesEnabled", [] { app::SetPUSitesEnabled("A", false); }},
        {"SetSinterSitesEnabled", [] { app::SetSinterSitesEnabled("A", true); }},
        {"RemoveSelectedBondSites", [] { app::RemoveSelectedBondSites("A"); }},
        {"UndoPUSites", [] { app::UndoPUSites(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        script().expectMessage("EditedApp", MsgAnswer::Ok);
        call();
        EXPECT_TRUE(script().finished());
    }
}

// Catches the sinter-film procedures acting on a machine without silver sintering.
TEST_F(ApplicationPageAcceptanceSites, SinterFilmSitesAreLeftAloneWithoutSilverSintering)
{
    loadWithSites("A1", Kind::Sinter, {{"F1", "D1"}});
    ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(VARIANT_FALSE), S_OK);
    app::InvertSinterSites();
    app::SetSinterSitesEnabled("F1", false);
    app::RemoveSelectedSinterSites("F1");
    EXPECT_EQ(edited(Kind::Sinter), (std::vector<Site>{{"F1", "D1", true}}));
    EXPECT_TRUE(script().asked().empty());
}

// ---- Dispensing machine

class DispensingSitesTest : public AppPageTest {
protected:
    void SetUp() override
    {
        AppPageTest::SetUp();
        start(Preset::Dispensing);
    }
    static QString carrierType(const char* die)
    {
        comrt::ComPtr<IDie> d;
        EXPECT_EQ(g_Bonder->getDieByName(bstr(die).get(), d.put()), S_OK);
        comrt::Bstr type;
        EXPECT_EQ(d->get_CarrierType(type.put()), S_OK);
        return text(type);
    }
};

using ApplicationPageAcceptanceDispensing = DispensingSitesTest;

// Catches a die met twice given two pick-up sites, aliases that do not count from 1, an
// enabled derived site, the die's carrier type not copied, an editable pick-up grid, and a
// missing multi cell that does not end the rebuild.
TEST_F(ApplicationPageAcceptanceDispensing, PickUpSitesAreOnePerDieFromTheBondSites)
{
    addDie("D1");
    addDie("D2");
    addSingleCell("SC1", {"D1"});
    addSingleCell("SC2", {"D1"});
    addSingleCell("SC3", {"D2"});
    addMultiCell("MC1", {"SC1", "SC2"});
    addMultiCell("MC2", {"SC3"});
    loadWithSites("A1", Kind::Bond, {{"B1", "MC1"}, {"B2", "NoSuchMC"}, {"B3", "MC2"}});
    EXPECT_EQ(edited(Kind::PickUp), (std::vector<Site>{{"1", "D1", false, carrierType("D1")}}));
    EXPECT_FALSE(carrierType("D1").isEmpty());
    EXPECT_EQ(grid(Kind::PickUp).Rows(), 2);
    EXPECT_FALSE(sitesGrid(Kind::PickUp).Enabled());
    EXPECT_FALSE(panel(Kind::PickUp)->isEnabled());

    app::RemoveSelectedBondSites("B2");
    app::FillAppPUSitesGrid();
    EXPECT_EQ(edited(Kind::PickUp),
              (std::vector<Site>{{"1", "D1", false, carrierType("D1")}, {"2", "D2", false, carrierType("D2")}}));
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
