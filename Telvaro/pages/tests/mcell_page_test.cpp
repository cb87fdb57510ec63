// The Multi Cell page on the standard machine's server: multi cells created, loaded, saved
// and removed through the page, new site rows committed at their grid place, pending rows
// that stay equal to the rows the grid shows, and the site edits by alias.

#include "mcell_page_fixture.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_text_editor.h"
#include "programming/select_dlg.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"
#include "shell/custom_msgbox_form.h"

#include <QLabel>
#include <QTabWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace pagestest;
namespace mc = telvaro::mdlFGMCell;

struct SiteState {
    QString alias;
    QString cell;
    bool enabled = true;
    bool operator==(const SiteState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SiteState& s)
{
    return os << s.alias.toStdString() << "/" << s.cell.toStdString() << (s.enabled ? "/on" : "/off");
}

class MultiCellPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC1").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewSingleCell(bstr("SC2").get()), S_OK);
        mc::InitMCPage();
    }

    grids::ctlFlexGrid& sitesGrid() { return *screen().GetMCellFlexGrid(1); }
    grids::FlexGridModel& grid() { return sitesGrid().FlexGrid(); }

    static comrt::ComPtr<IMC> multiCell(const QString& name)
    {
        comrt::ComPtr<IMC> mc;
        EXPECT_EQ(g_Bonder->getMultiCellByName(bstr(name).get(), mc.put()), S_OK);
        return mc;
    }
    static comrt::ComPtr<ISiteParams> sitesOf(IMC* mc)
    {
        comrt::ComPtr<ISiteParams> sites;
        EXPECT_EQ(mc->get_SitesList(sites.put()), S_OK);
        return sites;
    }
    static comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i)
    {
        comrt::Variant item;
        EXPECT_EQ(sites->Item(i, item.put()), S_OK);
        return comrt::queryInterface<ISiteParameter>(item.get()->punkVal);
    }
    // The sites of the multi cell as the server holds them now.
    static std::vector<SiteState> sitesState(IMC* mc)
    {
        std::vector<SiteState> out;
        const auto sites = sitesOf(mc);
        int32_t count = 0;
        EXPECT_EQ(sites->Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            const auto site = siteAt(sites.get(), i);
            comrt::Bstr alias, cell;
            VARIANT_BOOL enabled = VARIANT_FALSE;
            site->get_alias(alias.put());
            site->get_Name(cell.put());
            site->get_Enabled(&enabled);
            out.push_back({text(alias), text(cell), enabled != VARIANT_FALSE});
        }
        return out;
    }
    std::vector<SiteState> edited() { return sitesState(mc::GetEditedMC().get()); }

    // A saved multi cell with enabled sites on SC1, loaded on the page.
    void loadWithSites(const QString& name, const QStringList& aliases)
    {
        ASSERT_EQ(g_Bonder->addNewMultiCell(bstr(name).get()), S_OK);
        const auto mcell = multiCell(name);
        ASSERT_TRUE(mcell);
        const auto sites = sitesOf(mcell.get());
        for (int i = 0; i < aliases.size(); ++i) {
            ASSERT_EQ(mcell->addSite(bstr("SC1").get()), S_OK);
            ASSERT_EQ(siteAt(sites.get(), i)->put_alias(bstr(aliases[i]).get()), S_OK);
        }
        ASSERT_EQ(mcell->Save(), S_OK);
        mc::LoadMC(name);
        ASSERT_TRUE(mc::GetEditedMC());
        ASSERT_EQ(grid().Rows(), aliases.size() + 1);
    }

    // The grid rows not yet naming a single cell (the pending ones in these tests).
    std::vector<int32_t> blankRows()
    {
        std::vector<int32_t> rows;
        for (int32_t r = 1; r < grid().Rows(); ++r)
            if (grid().TextMatrix(r, 1).empty()) rows.push_back(r);
        return rows;
    }
    // Types into a pending row as the user does in the cells.
    void type(int32_t row, const char* alias, const char* cell)
    {
        grid().setTextMatrix(row, 0, alias);
        grid().setTextMatrix(row, 1, cell);
    }
};

using SitePagesAcceptanceMultiCellCommit = MultiCellPageTest;

// Catches a row without a single cell committed as a site, or its pending row lost or
// counted twice after the refusal.
TEST_F(SitePagesAcceptanceMultiCellCommit, RowWithoutSingleCellIsRefusedAndStaysPending)
{
    mc::CreateMC("MC1");
    ASSERT_TRUE(mc::GetEditedMC());
    ASSERT_EQ(nameOf(mc::GetEditedMC().get()), "MC1");

    mc::AddMCSiteRow(telvaro::kSiteAppend);
    ASSERT_EQ(mc::NewMCSiteRows(), 1);
    type(1, "S1", "");
    script().expectMessage(telvaro::kSCellNotDefinedTitle, telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(mc::CommitNewMCSites());
    ASSERT_EQ(script().asked().size(), 1u);
    EXPECT_EQ(script().asked()[0].text, telvaro::kSCellNotDefinedText);
    EXPECT_EQ(script().asked()[0].icon, telvaro::MsgIcon::Critical);
    EXPECT_TRUE(edited().empty());
    EXPECT_EQ(mc::NewMCSiteRows(), 1);

    type(1, "S1", "SC1");
    EXPECT_TRUE(mc::CommitNewMCSites());
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"S1", "SC1", true}}));
    EXPECT_EQ(mc::NewMCSiteRows(), 0);
    EXPECT_TRUE(mc::CommitNewMCSites()) << "nothing pending: nothing to do";
    EXPECT_EQ(edited().size(), 1u);
}

// Catches a new row committed at another place of the site list than the one it holds in
// the grid (the first site of an empty cell, before, after and between saved sites).
TEST_F(SitePagesAcceptanceMultiCellCommit, NewRowBecomesTheSiteAtItsGridPlace)
{
    struct Case {
        const char* name;
        QStringList saved;
        int32_t currentRow;
        int32_t place;
        QStringList expected;
    };
    const Case cases[] = {
        {"first site of an empty cell", {}, 0, telvaro::kSiteInsertBefore, {"N"}},
        {"before the first site", {"A", "B"}, 1, telvaro::kSiteInsertBefore, {"N", "A", "B"}},
        {"before the second site", {"A", "B"}, 2, telvaro::kSiteInsertBefore, {"A", "N", "B"}},
        {"after the first site", {"A", "B"}, 1, telvaro::kSiteInsertAfter, {"A", "N", "B"}},
        {"after the last site", {"A", "B"}, 2, telvaro::kSiteInsertAfter, {"A", "B", "N"}},
        {"at the end", {"A", "B"}, 1, telvaro::kSiteAppend, {"A", "B", "N"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadWithSites(QStringLiteral("MC%1").arg(++n), c.saved);
        if (c.currentRow > 0) grid().setRow(c.currentRow);
        mc::AddMCSiteRow(c.place);
        const auto pending = blankRows();
        ASSERT_EQ(pending.size(), 1u);
        type(pending[0], "N", "SC2");
        EXPECT_TRUE(mc::CommitNewMCSites());
        QStringList aliases;
        for (const SiteState& s : edited()) aliases << s.alias;
        EXPECT_EQ(aliases, c.expected);
        EXPECT_EQ(mc::NewMCSiteRows(), 0);
    }
}

// Catches a completed row that the sites grid's listener does not hand to the page's
// commit, or a commit before the row names both its site and its single cell.
TEST_F(SitePagesAcceptanceMultiCellCommit, TypingTheRowsNamesInTheGridCommitsIt)
{
    // The cell editors commit only while shown: the page's sites tab in front.
    screen().show();
    screen().pageTabs()->setCurrentIndex(2);
    screen().innerTabs(2)->setCurrentIndex(1);
    ASSERT_TRUE(sitesGrid().isVisible());
    mc::CreateMC("MC1");
    mc::AddMCSiteRow(telvaro::kSiteAppend);
    const auto edit = [&](int32_t col, const char* value) {
        grids::ctlFlexGrid& control = sitesGrid();
        control.FlexGrid().setRowCol(1, col);
        control.textEditor().setText(value);
        control.textEditor().show();
        control.ChangeData();
    };
    edit(2, "1.5");
    edit(0, "S1");
    EXPECT_TRUE(edited().empty());
    EXPECT_EQ(mc::NewMCSiteRows(), 1);
    edit(1, "SC2");
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"S1", "SC2", true}}));
    EXPECT_EQ(mc::NewMCSiteRows(), 0);
}

// Catches the newer of two pending rows committed first, a row read from the place it was
// added at after another row was inserted above it, and a refusal that drops the row
// committed before it.
TEST_F(SitePagesAcceptanceMultiCellCommit, TwoRowsInsertedBeforeCommitOldestFirstAtTheirPlaces)
{
    loadWithSites("MC1", {"A", "B"});
    grid().setRow(2);
    mc::AddMCSiteRow(telvaro::kSiteInsertBefore);  // older, then pushed down by the newer
    mc::AddMCSiteRow(telvaro::kSiteInsertBefore);
    ASSERT_EQ(mc::NewMCSiteRows(), 2);
    ASSERT_EQ(blankRows(), (std::vector<int32_t>{2, 3}));
    type(3, "Older", "SC2");
    type(2, "Newer", "");

    script().expectMessage(telvaro::kSCellNotDefinedTitle, telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(mc::CommitNewMCSites());
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"A", "SC1", true}, {"Older", "SC2", true}, {"B", "SC1", true}}));
    EXPECT_EQ(mc::NewMCSiteRows(), 1);

    type(2, "Newer", "SC1");
    EXPECT_TRUE(mc::CommitNewMCSites());
    QStringList aliases;
    for (const SiteState& s : edited()) aliases << s.alias;
    EXPECT_EQ(aliases, (QStringList{"A", "Newer", "Older", "B"}));
    for (int32_t r = 1; r < grid().Rows(); ++r)
        EXPECT_EQ(QString::fromStdString(grid().TextMatrix(r, 0)), aliases[r - 1]) << "grid and list agree";
}

// Catches coordinates stored in the display unit instead of the system's, or an angle
// converted as a length.
TEST_F(SitePagesAcceptanceMultiCellCommit, CoordinatesAreStoredInSystemUnitsAndTheAngleAsTyped)
{
    IUnitConverter& units = telvaro::unitConverter();
    ASSERT_EQ(units.setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);  // inch display
    double inch = 0;
    ASSERT_EQ(units.GUI2System(PAR_LEN_UNIT, 1.0, &inch), S_OK);
    ASSERT_NE(inch, 1.0);

    mc::CreateMC("MC1");
    mc::AddMCSiteRow(telvaro::kSiteAppend);
    type(1, "S1", "SC1");
    grid().setTextMatrix(1, 2, "1");
    grid().setTextMatrix(1, 3, "-2");
    grid().setTextMatrix(1, 4, "0.5");
    grid().setTextMatrix(1, 5, "90");
    grid().setTextMatrix(1, 6, "Disabled");
    ASSERT_TRUE(mc::CommitNewMCSites());

    const auto site = siteAt(sitesOf(mc::GetEditedMC().get()).get(), 0);
    double x = 0, y = 0, z = 0, t = 0;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    site->get_X(&x);
    site->get_Y(&y);
    site->get_Z(&z);
    site->get_T(&t);
    site->get_Enabled(&enabled);
    EXPECT_DOUBLE_EQ(x, inch);
    EXPECT_DOUBLE_EQ(y, -2 * inch);
    EXPECT_DOUBLE_EQ(z, 0.5 * inch);
    EXPECT_DOUBLE_EQ(t, 90.0);
    EXPECT_EQ(enabled, VARIANT_FALSE);
}

// Catches a saved site's row taken for a pending one after the grid was refilled with the
// pending row dropped (the site then added a second time), and a removal that loses the
// place of the pending row.
TEST_F(SitePagesAcceptanceMultiCellCommit, PendingRowsFollowTheGridThroughRefills)
{
    struct Case {
        const char* name;
        std::function<void(const QString& name)> refill;
        QStringList expected;
    };
    const Case cases[] = {
        {"undo", [](const QString&) { mc::UndoMCSites(); }, {"A", "B", "N"}},
        {"reload", [](const QString& name) { mc::ReloadMC(name); }, {"A", "B", "N"}},
        {"removal of a saved site", [](const QString&) { mc::RemoveSelectedMCSites("A|"); }, {"B", "N"}},
        {"edit by alias", [](const QString&) { mc::SetMCSitesEnabled("B|", true); }, {"A", "B", "N"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("MC%1").arg(++n);
        loadWithSites(name, {"A", "B"});
        grid().setRow(2);
        mc::AddMCSiteRow(telvaro::kSiteInsertAfter);
        ASSERT_EQ(mc::NewMCSiteRows(), 1);

        c.refill(name);
        if (mc::NewMCSiteRows() == 0) {
            grid().setRow(grid().Rows() - 1);
            mc::AddMCSiteRow(telvaro::kSiteInsertAfter);
        }
        ASSERT_EQ(mc::NewMCSiteRows(), 1);
        const auto pending = blankRows();
        ASSERT_EQ(pending.size(), 1u);
        type(pending[0], "N", "SC2");
        EXPECT_TRUE(mc::CommitNewMCSites());

        QStringList aliases;
        for (const SiteState& s : edited()) aliases << s.alias;
        EXPECT_EQ(aliases, c.expected);
        EXPECT_EQ(mc::NewMCSiteRows(), 0);
        EXPECT_EQ(grid().Rows(), c.expected.size() + 1);
    }
}

// Catches pending rows counted past the page's 16-bit count without the overflow error, and
// an overflow that still adds the row.
TEST_F(SitePagesAcceptanceMultiCellCommit, PendingRowsPastTheSixteenBitCountAreAnOverflow)
{
    mc::CreateMC("MC1");
    ASSERT_TRUE(mc::GetEditedMC());
    grid().setRows(32767);  // rows beyond the empty site list are pending ones
    ASSERT_EQ(mc::NewMCSiteRows(), 32766);
    mc::AddMCSiteRow(telvaro::kSiteAppend);
    ASSERT_EQ(mc::NewMCSiteRows(), 32767) << "the last row the count holds";

    script().expectMessage("Overflow", telvaro::MsgAnswer::Ok);
    mc::AddMCSiteRow(telvaro::kSiteAppend);
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(grid().Rows(), 32768) << "no row added";
}

using SitePagesAcceptanceMultiCellSites = MultiCellPageTest;

// Catches parts after an empty one applied, an alias matched in another case, and edits
// that reach sites not named.
TEST_F(SitePagesAcceptanceMultiCellSites, EditsByAliasStopAtTheFirstEmptyPart)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::vector<SiteState> expected;
    };
    const Case cases[] = {
        {"disable two with a trailing separator", [] { mc::SetMCSitesEnabled("A|B|", false); },
         {{"A", "SC1", false}, {"B", "SC1", false}, {"C", "SC1", true}}},
        {"empty part ends the walk", [] { mc::SetMCSitesEnabled("A||C", false); },
         {{"A", "SC1", false}, {"B", "SC1", true}, {"C", "SC1", true}}},
        {"unknown and other-case aliases change nothing", [] { mc::SetMCSitesEnabled("X|a|", false); },
         {{"A", "SC1", true}, {"B", "SC1", true}, {"C", "SC1", true}}},
        {"single cell of two sites", [] { mc::SetMCSitesCellName("C|A|", "SC2"); },
         {{"A", "SC2", true}, {"B", "SC1", true}, {"C", "SC2", true}}},
        {"invert",
         [] {
             mc::SetMCSitesEnabled("B|", false);
             mc::InvertMCSites();
         },
         {{"A", "SC1", false}, {"B", "SC1", true}, {"C", "SC1", false}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadWithSites(QStringLiteral("MC%1").arg(++n), {"A", "B", "C"});
        c.edit();
        EXPECT_EQ(edited(), c.expected);
        for (int32_t r = 1; r < grid().Rows(); ++r) {
            const SiteState& s = c.expected[size_t(r - 1)];
            EXPECT_EQ(grid().TextMatrix(r, 1), s.cell.toStdString()) << r;
            EXPECT_EQ(grid().TextMatrix(r, 6), s.enabled ? "Enabled" : "Disabled") << r;
        }
        // Not stored until the page saves: Undo brings the saved sites back.
        mc::UndoMCSites();
        EXPECT_EQ(edited(), (std::vector<SiteState>{{"A", "SC1", true}, {"B", "SC1", true}, {"C", "SC1", true}}));
    }
}

// Catches a removal that leaves the site, removes another one, or leaves the selection on a
// row that no longer exists.
TEST_F(SitePagesAcceptanceMultiCellSites, RemovedSitesLeaveTheListAndTheSelectionMovesUp)
{
    loadWithSites("MC1", {"A", "B", "C"});
    sitesGrid().SelectFirst(3);
    mc::RemoveSelectedMCSites("C|X||B");
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"A", "SC1", true}, {"B", "SC1", true}}));
    EXPECT_EQ(grid().Rows(), 3);
    EXPECT_EQ(grid().Row(), 2) << "the last row, as the selected one is gone";
    EXPECT_TRUE(screen().GetTeachSiteCntrl(2)->button(telvaro::TeachSiteButton::Add)->isEnabled());
}

using SitePagesAcceptanceMultiCellObjects = MultiCellPageTest;

// Catches a save without a loaded multi cell that reports or stores anything, and a save
// of a site without a name.
TEST_F(SitePagesAcceptanceMultiCellObjects, SaveRefusesWithoutMultiCellAndWithUnnamedSites)
{
    ASSERT_FALSE(mc::GetEditedMC());
    EXPECT_FALSE(mc::SaveMC("MC1"));
    EXPECT_TRUE(script().asked().empty());

    mc::CreateMC("MC1");
    mc::AddMCSiteRow(telvaro::kSiteAppend);
    type(1, "", "SC1");
    ASSERT_TRUE(mc::CommitNewMCSites());
    ASSERT_EQ(edited().size(), 1u);
    script().expectMessage(telvaro::kSiteNamesEmptyText, telvaro::MsgAnswer::Ok);
    EXPECT_FALSE(mc::SaveMC("MC1"));

    type(1, "S1", "SC1");
    ASSERT_EQ(siteAt(sitesOf(mc::GetEditedMC().get()).get(), 0)->put_alias(bstr("S1").get()), S_OK);
    EXPECT_TRUE(mc::SaveMC("MC1"));
    mc::ReloadMC("MC1");
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"S1", "SC1", true}}));
}

// Catches a caption showing "&" as a mnemonic, empty names that create something, a copy
// that is not loaded or lacks the source's sites, and a failed load that keeps the last one.
TEST_F(SitePagesAcceptanceMultiCellObjects, CreateAndCopyLoadTheNewMultiCell)
{
    int32_t before = 0;
    ASSERT_EQ(g_Bonder->get_MCNumber(&before), S_OK);
    mc::CreateMC("");
    mc::CreateMCFrom("", "X");
    mc::CreateMCFrom("X", "");
    int32_t after = 0;
    ASSERT_EQ(g_Bonder->get_MCNumber(&after), S_OK);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(mc::GetEditedMC());

    mc::CreateMC("A&B");
    ASSERT_TRUE(mc::GetEditedMC());
    EXPECT_EQ(nameOf(mc::GetEditedMC().get()), "A&B");
    QLabel* caption = screen().GetObjNameCntr(2);
    EXPECT_EQ(caption->text(), "A&&B");
    QLabel shown;  // a plain label showing "A&B" as it stands
    shown.setFont(caption->font());
    shown.setText("A&B");
    EXPECT_EQ(caption->sizeHint().width(), shown.sizeHint().width()) << "shows one ampersand";
    EXPECT_TRUE(screen().GetSelCreateDialog(2)->dlg().items().contains("A&B"));
    EXPECT_TRUE(mc::GetMCNames().contains("A&B"));

    mc::AddMCSiteRow(telvaro::kSiteAppend);
    type(1, "S1", "SC1");
    ASSERT_TRUE(mc::CommitNewMCSites());
    ASSERT_TRUE(mc::SaveMC("A&B"));

    mc::CreateMCFrom("A&B", "Copy");
    ASSERT_TRUE(mc::GetEditedMC());
    EXPECT_EQ(nameOf(mc::GetEditedMC().get()), "Copy");
    EXPECT_EQ(edited(), (std::vector<SiteState>{{"S1", "SC1", true}}));
    EXPECT_EQ(grid().Rows(), 2);
    EXPECT_EQ(screen().GetObjNameCntr(2)->text(), "Copy");

    // A name no multi cell has: the error box, and no multi cell edited.
    script().expectMessage("IMC.GeneralParList", telvaro::MsgAnswer::Ok);
    mc::LoadMC("nothing");
    EXPECT_FALSE(mc::GetEditedMC());
    mc::LoadMC("");  // an empty name does nothing
}

// Catches a removal without the question for a multi cell in use, a question that does not
// name every application, and a Cancel that still removes.
TEST_F(SitePagesAcceptanceMultiCellObjects, RemovalAsksWhenApplicationsUseTheMultiCell)
{
    struct Case {
        const char* name;
        QStringList applications;
        const char* answer;  // empty: no question expected
        bool removed;
    };
    const Case cases[] = {
        {"unused", {}, "", true},
        {"used by two, cancelled", {"App1", "App2"}, "Cancel", false},
        {"used by two, confirmed", {"App1", "App2"}, "OK", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("MC%1").arg(++n);
        loadWithSites(name, {"A"});
        for (const QString& appName : c.applications) {
            const QString unique = appName + QString::number(n);
            ASSERT_EQ(g_Bonder->addNewApplication(bstr(unique).get()), S_OK);
            comrt::ComPtr<IApplication> app;
            ASSERT_EQ(g_Bonder->getApplicationByName(bstr(unique).get(), app.put()), S_OK);
            ASSERT_TRUE(app);
            ASSERT_EQ(app->addBondSite(bstr(name).get()), S_OK);
            ASSERT_EQ(app->Save(), S_OK);
        }
        QString prompt;
        if (*c.answer) {
            script().expectDialog("frmMessage", [&](QDialog& dialog) {
                auto& box = static_cast<telvaro::MessageForm&>(dialog);
                prompt = box.messageLabel()->text();
                for (int i = 0; i < box.buttonCount(); ++i)
                    if (box.button(i)->text() == c.answer) box.button(i)->click();
                return int(QDialog::Accepted);
            });
        }
        bool cancel = false;
        mc::RemoveMC(name, cancel);
        EXPECT_TRUE(script().finished());
        if (*c.answer) {
            EXPECT_EQ(prompt, "The multi cell " + name + " is used by applications: App1" + QString::number(n) +
                                  ", App2" + QString::number(n) +
                                  ". Press 'OK' to remove the multi cell along with all its references, press "
                                  "'Cancel' to abort deletion.");
        }
        EXPECT_EQ(cancel, !c.removed);
        EXPECT_EQ(bool(multiCell(name)), !c.removed);
        EXPECT_EQ(bool(mc::GetEditedMC()), !c.removed);
        EXPECT_EQ(grid().Rows(), 1) << "the grids stay cleared";
        EXPECT_EQ(screen().GetObjNameCntr(2)->text(), "");
    }
}

}  // namespace
