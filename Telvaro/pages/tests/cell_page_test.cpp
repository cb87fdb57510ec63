// The single-cell page on the simulated machine: new site rows typed into the sites grid
// and committed in order and at their place, the length unit of typed coordinates, save and
// undo, removal of single cells and of sites, and the count of new rows after refills.

#include "site_pages_fixture.h"

#include "shell/custom_msgbox_form.h"
#include "shell/globals.h"

#include <QDialog>
#include <QPushButton>

#include <functional>

namespace {

using namespace sitepagestest;
using telvaro::mdlFGCell;
using telvaro::MsgAnswer;

class SitePagesAcceptanceCell : public SitePagesTest {
protected:
    void SetUp() override
    {
        SitePagesTest::SetUp();
        openPage(false);
        addDie("D1");
        addDie("D2");
    }

    // The user answers the removal question with the button of that caption.
    void answerRemoval(const QString& caption, QString* prompt)
    {
        script().expectDialog("frmMessage", [caption, prompt](QDialog& dialog) {
            auto& box = static_cast<telvaro::MessageForm&>(dialog);
            *prompt = box.messageLabel()->text();
            for (int i = 0; i < box.buttonCount(); ++i)
                if (box.button(i)->text() == caption) box.button(i)->click();
            return int(QDialog::Accepted);
        });
    }
    static bool singleCellExists(const char* name)
    {
        comrt::ComPtr<ISC> sc;
        EXPECT_EQ(g_Bonder->getSingleCellByName(comrt::Bstr(name).get(), sc.put()), S_OK);
        return bool(sc);
    }
};

// Catches a newer row committed before an older one, a newer row's failure that blocks the
// older row, and a failing row dropped instead of staying new.
TEST_F(SitePagesAcceptanceCell, TwoRowsCommitOlderFirstWhileTheNewerStaysNew)
{
    mdlFGCell::CreateSC("SC1");
    ASSERT_TRUE(mdlFGCell::GetEditedSC());
    EXPECT_EQ(caption()->text(), "SC1");
    EXPECT_GE(selectDialog().indexOf("SC1"), 0) << "the new single cell is offered";
    ASSERT_EQ(model().Rows(), 1);

    addRowAt(0, telvaro::kSiteInsertAfter);  // older, row 1
    addRowAt(1, telvaro::kSiteInsertAfter);  // newer, row 2
    ASSERT_EQ(model().Rows(), 3);
    ASSERT_EQ(pending(), 2);
    EXPECT_EQ(cell(2, 2), "0.0");
    EXPECT_EQ(cell(2, 6), "Enabled");
    EXPECT_EQ(cell(2, 7), "No");

    type(2, 1, "D2");  // the newer row has a die but no name
    EXPECT_TRUE(aliases().empty()) << "an incomplete row is not committed";
    type(1, 1, "D1");
    script().expectMessage("Site name not defined", MsgAnswer::Ok);
    type(1, 0, "A");  // completes the older row: the commit runs over both
    EXPECT_EQ(aliases(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(pending(), 1) << "the newer row stays new";

    type(2, 0, "B");
    const std::vector<SiteRecord> sites = sitesOf(editedSites().get());
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].alias, "A");
    EXPECT_EQ(sites[0].name, "D1");
    EXPECT_EQ(sites[1].alias, "B");
    EXPECT_EQ(sites[1].name, "D2");
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(mdlFGCell::CommitNewSCSites()) << "nothing new: True";
}

// Catches the die test and the name test in the wrong order, and an incomplete older row
// committed or dropped when a newer complete row asks for the commit.
TEST_F(SitePagesAcceptanceCell, IncompleteOlderRowNamesWhatIsMissingAndStaysNew)
{
    struct Row {
        const char* what;
        std::string name;
        std::string die;
        const char* title;
    };
    const Row rows[] = {
        {"a site name without a die", "A", "", "Die not defined"},
        {"a die without a site name", "", "D1", "Site name not defined"},
        {"neither", "", "", "Die not defined"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mdlFGCell::CreateSC(QString("SC%1").arg(++n));
        ASSERT_EQ(model().Rows(), 1);
        addRowAt(0, telvaro::kSiteInsertAfter);
        if (!row.die.empty()) type(1, 1, row.die);
        if (!row.name.empty()) type(1, 0, row.name);
        addRowAt(1, telvaro::kSiteInsertAfter);
        type(2, 1, "D2");
        script().expectMessage(row.title, MsgAnswer::Ok);
        type(2, 0, "N");
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(aliases().empty()) << "neither row is committed";
        EXPECT_EQ(pending(), 2);

        script().expectMessage(row.title, MsgAnswer::Ok);
        EXPECT_FALSE(mdlFGCell::CommitNewSCSites());
        EXPECT_EQ(pending(), 2);
    }
}

// Catches a site inserted at the wrong position, an insertion before a row taken for an
// append, and an append after the last site done as an insertion.
TEST_F(SitePagesAcceptanceCell, NewRowGoesWhereItWasInserted)
{
    singleCellWith({{"A", "D1"}, {"B", "D1"}});
    struct Step {
        const char* what;
        int32_t selected;
        int32_t place;
        const char* alias;
        std::vector<std::string> after;
    };
    const Step steps[] = {
        {"before the first site", 1, telvaro::kSiteInsertBefore, "C", {"C", "A", "B"}},
        {"after the last site", 3, telvaro::kSiteInsertAfter, "E", {"C", "A", "B", "E"}},
        {"after a middle site", 2, telvaro::kSiteInsertAfter, "F", {"C", "A", "F", "B", "E"}},
        {"before a middle site", 4, telvaro::kSiteInsertBefore, "G", {"C", "A", "F", "G", "B", "E"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int32_t rowsBefore = model().Rows();
        addRowAt(step.selected, step.place);
        ASSERT_EQ(model().Rows(), rowsBefore + 1);
        const int32_t row = step.place == telvaro::kSiteInsertBefore ? step.selected : step.selected + 1;
        ASSERT_EQ(cell(row, 0), "") << "the new row is at row " << row;
        type(row, 1, "D2");
        type(row, 0, step.alias);
        EXPECT_EQ(aliases(), step.after);
        // The grid keeps the rows as typed, in the list's order.
        for (size_t i = 0; i < step.after.size(); ++i) EXPECT_EQ(cell(int32_t(i) + 1, 0), step.after[i]);
    }
}

// Catches a new row read from the row it was first added at: once a newer row is inserted
// above it, that row holds a saved site, which the commit would add a second time.
TEST_F(SitePagesAcceptanceCell, NewerRowInsertedAboveAnOlderOneCommitsBothFromTheirOwnRows)
{
    singleCellWith({{"A", "D1"}, {"B", "D1"}});
    addRowAt(2, telvaro::kSiteInsertAfter);   // older, row 3
    addRowAt(1, telvaro::kSiteInsertBefore);  // newer, row 1: the older moves to row 4
    ASSERT_EQ(cell(2, 0), "A");
    ASSERT_EQ(cell(3, 0), "B");
    ASSERT_EQ(cell(4, 0), "");
    type(4, 1, "D2");
    script().expectMessage("Die not defined", MsgAnswer::Ok);  // the newer row, still empty
    type(4, 0, "P1");
    std::vector<SiteRecord> sites = sitesOf(editedSites().get());
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[2].alias, "P1");
    EXPECT_EQ(sites[2].name, "D2");
    EXPECT_EQ(pending(), 1);

    type(1, 1, "D2");
    type(1, 0, "P2");
    EXPECT_EQ(aliases(), (std::vector<std::string>{"P2", "A", "B", "P1"}));
    EXPECT_EQ(pending(), 0);
}

// Catches typed coordinates stored in the shown unit instead of the system's, and an angle
// converted like a length.
TEST_F(SitePagesAcceptanceCell, InchCoordinatesAreStoredInMillimetresAndTAsTyped)
{
    mdlFGCell::CreateSC("SC1");
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    addRowAt(0, telvaro::kSiteInsertAfter);
    type(1, 2, "1.5");
    type(1, 5, "1.5");
    type(1, 1, "D1");
    type(1, 0, "A");
    const std::vector<SiteRecord> sites = sitesOf(editedSites().get());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_DOUBLE_EQ(sites[0].x, 38.1);
    EXPECT_DOUBLE_EQ(sites[0].y, 0.0);
    EXPECT_DOUBLE_EQ(sites[0].t, 1.5);

    mdlFGCell::FillSCSitesGrid();
    EXPECT_EQ(std::stod(cell(1, 2)), 1.5) << "shown again in inches";
    EXPECT_EQ(std::stod(cell(1, 5)), 1.5);
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
}

// Catches a save that does not reach the database, and an undo that keeps unsaved sites or
// drops saved ones.
TEST_F(SitePagesAcceptanceCell, SaveKeepsSitesAcrossARestartAndUndoDropsUnsavedOnes)
{
    singleCellWith({{"A", "D1"}, {"B", "D2"}});
    ASSERT_TRUE(mdlFGCell::SaveSC("SC1"));

    addRowAt(2, telvaro::kSiteInsertAfter);
    type(3, 1, "D1");
    type(3, 0, "C");
    mdlFGCell::SetSCSitesEnabled("A", false);
    ASSERT_EQ(aliases(), (std::vector<std::string>{"A", "B", "C"}));
    addRowAt(3, telvaro::kSiteInsertAfter);  // a new row without its names blocks the save
    script().expectMessage("One or more sites names is empty and can't be saved.", MsgAnswer::Ok);
    EXPECT_FALSE(mdlFGCell::SaveSC("SC1"));
    mdlFGCell::UndoSCSites();
    const std::vector<SiteRecord> undone = sitesOf(editedSites().get());
    ASSERT_EQ(undone.size(), 2u);
    EXPECT_EQ(undone[0].alias, "A");
    EXPECT_TRUE(undone[0].enabled) << "the unsaved disabling is dropped";
    EXPECT_EQ(model().Rows(), 3) << "the grid shows the saved sites";

    // A new session of the program on the same data.
    m_form.reset();
    m_link.reset();
    telvaro::setMainFrameLink(nullptr);
    m_form = std::make_unique<telvaro::MainFrameForm>();
    m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
    telvaro::setMainFrameLink(m_link.get());
    ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    EXPECT_FALSE(mdlFGCell::GetEditedSC()) << "the old session's single cell was let go";
    menuItem("mnuSC")->trigger();
    mdlFGCell::LoadSC("SC1");
    const std::vector<SiteRecord> stored = sitesOf(editedSites().get());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].alias, "A");
    EXPECT_EQ(stored[0].name, "D1");
    EXPECT_EQ(stored[1].alias, "B");
    EXPECT_EQ(stored[1].name, "D2");
    EXPECT_EQ(cell(2, 0), "B");
}

// Catches a question for an unused single cell, a removal despite Cancel, a page left
// showing a removed object, and a removal of another single cell that leaves the page.
TEST_F(SitePagesAcceptanceCell, RemovalAsksOnlyWhenMultiCellsUseTheSingleCell)
{
    singleCellWith({{"A", "D1"}});
    mdlFGCell::CreateSC("SC2");
    bool cancel = false;
    mdlFGCell::RemoveSC("SC2", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(singleCellExists("SC2"));
    EXPECT_LT(selectDialog().indexOf("SC2"), 0);

    ASSERT_EQ(g_Bonder->addNewMultiCell(comrt::Bstr("MC1").get()), S_OK);
    comrt::ComPtr<IMC> mc;
    ASSERT_EQ(g_Bonder->getMultiCellByName(comrt::Bstr("MC1").get(), mc.put()), S_OK);
    ASSERT_EQ(mc->addSite(comrt::Bstr("SC1").get()), S_OK);
    mdlFGCell::LoadSC("SC1");
    ASSERT_TRUE(mdlFGCell::GetEditedSC());

    QString prompt;
    answerRemoval("Cancel", &prompt);
    mdlFGCell::RemoveSC("SC1", cancel);
    EXPECT_EQ(prompt, "The single cell SC1 is used by multi cells: MC1. Press 'OK' to remove the single cell along "
                      "with all its references, press 'Cancel' to abort deletion.");
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(singleCellExists("SC1"));
    EXPECT_TRUE(mdlFGCell::GetEditedSC()) << "Cancel keeps the page";
    EXPECT_EQ(caption()->text(), "SC1");
    EXPECT_EQ(cell(1, 0), "A");

    // Removing another single cell still empties the page.
    mdlFGCell::CreateSC("SC3");
    mdlFGCell::LoadSC("SC1");
    cancel = false;
    mdlFGCell::RemoveSC("SC3", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(mdlFGCell::GetEditedSC());
    EXPECT_EQ(caption()->text(), "");
    EXPECT_EQ(model().Rows(), 1) << "no site of the removed page's single cell stays";
    EXPECT_TRUE(singleCellExists("SC1"));
    EXPECT_FALSE(mdlFGCell::SaveSC("SC1")) << "nothing edited";

    answerRemoval("OK", &prompt);
    mdlFGCell::RemoveSC("SC1", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(singleCellExists("SC1"));
}

// Catches parts after an empty one removed, an unknown alias that stops the others, a
// caption whose "&" becomes an access key, and the Add button left off without new rows.
TEST_F(SitePagesAcceptanceCell, RemoveSelectedStopsAtTheFirstEmptyPartAndCaptionKeepsAmpersand)
{
    singleCellWith({{"A", "D1"}, {"B", "D1"}, {"C", "D2"}, {"D", "D2"}}, "R&D");
    EXPECT_EQ(caption()->text(), "R&&D");
    QLabel shown;  // a plain label showing "R&D" as it stands
    shown.setFont(caption()->font());
    shown.setText("R&D");
    EXPECT_EQ(caption()->sizeHint().width(), shown.sizeHint().width()) << "shows one ampersand";
    ASSERT_TRUE(mdlFGCell::SaveSC(""));

    QPushButton* add = panel()->button(telvaro::TeachSiteButton::Add);
    panel()->SetButtonEnabled(telvaro::kSiteButtonAdd, false);
    ASSERT_FALSE(add->isEnabledTo(panel()));
    model().setRow(4);
    mdlFGCell::RemoveSelectedSCSites("A|X|B||C");
    EXPECT_EQ(model().Row(), 2) << "the current row is kept within the shorter list";
    EXPECT_EQ(aliases(), (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(model().Rows(), 3);
    EXPECT_EQ(cell(1, 0), "C");
    EXPECT_TRUE(add->isEnabledTo(panel())) << "no new row left: Add on";

    mdlFGCell::SetSCSitesEnabled("D||C", false);
    EXPECT_EQ(cell(1, 6), "Enabled");
    EXPECT_EQ(cell(2, 6), "Disabled");
    mdlFGCell::InvertSCSites();
    EXPECT_EQ(cell(1, 6), "Disabled");
    EXPECT_EQ(cell(2, 6), "Enabled");
}

// Catches a count of new rows that outlives a refill of the grid: the next commit would then
// take a saved site's row for a new one and add that site a second time.
TEST_F(SitePagesAcceptanceCell, RefillsLeaveNoPhantomNewRows)
{
    struct Case {
        const char* what;
        std::function<void()> refill;
        size_t sitesBeforeCommit;
    };
    const Case cases[] = {
        {"undo", [] { mdlFGCell::UndoSCSites(); }, 2},
        {"reload", [] { mdlFGCell::ReloadSC("SC1"); }, 2},
        {"teaching end", [] { mdlFGCell::RefreshSCSitesGrid(); }, 2},
        {"load", [] { mdlFGCell::LoadSC("SC1"); }, 2},
        {"remove selected", [] { mdlFGCell::RemoveSelectedSCSites("B"); }, 1},
    };
    singleCellWith({{"A", "D1"}, {"B", "D2"}});
    ASSERT_TRUE(mdlFGCell::SaveSC("SC1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mdlFGCell::ReloadSC("SC1");
        ASSERT_EQ(aliases().size(), 2u);
        addRowAt(2, telvaro::kSiteInsertAfter);
        ASSERT_EQ(pending(), 1);

        c.refill();
        ASSERT_EQ(aliases().size(), c.sitesBeforeCommit);
        // The removal puts one new row back; the others leave none.
        const int32_t putBack = c.sitesBeforeCommit == 2 ? 0 : 1;
        EXPECT_EQ(pending(), putBack);
        if (putBack == 0) addRowAt(model().Rows() - 1, telvaro::kSiteInsertAfter);
        const int32_t row = model().Rows() - 1;
        ASSERT_EQ(cell(row, 0), "");
        type(row, 1, "D1");
        type(row, 0, "N");
        EXPECT_EQ(aliases().size(), c.sitesBeforeCommit + 1) << "exactly one site added";
        EXPECT_EQ(pending(), 0);
        EXPECT_TRUE(mdlFGCell::CommitNewSCSites());
        EXPECT_EQ(aliases().size(), c.sitesBeforeCommit + 1) << "nothing committed twice";
        if (c.sitesBeforeCommit == 1) {
            ASSERT_TRUE(mdlFGCell::SaveSC("SC1"));  // two saved sites again
        }
        mdlFGCell::UndoSCSites();
    }
}

// Catches procedures that act on an empty name or without an edited single cell.
TEST_F(SitePagesAcceptanceCell, EmptyNamesAndNoSingleCellChangeNothing)
{
    int32_t before = 0;
    ASSERT_EQ(g_Bonder->get_SCNumber(&before), S_OK);
    mdlFGCell::CreateSC("");
    mdlFGCell::CreateSCFrom("", "X");
    mdlFGCell::CreateSCFrom("X", "");
    bool cancel = false;
    mdlFGCell::RemoveSC("", cancel);
    mdlFGCell::ReloadSC("SC1");
    EXPECT_FALSE(mdlFGCell::SaveSC(""));
    int32_t after = 0;
    ASSERT_EQ(g_Bonder->get_SCNumber(&after), S_OK);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(mdlFGCell::GetEditedSC());
    EXPECT_EQ(int32_t(mdlFGCell::GetSCNames().size()), after);
    script().expectMessage("mdlFGCell.LoadSC", MsgAnswer::Ok);
    mdlFGCell::LoadSC("Nobody");
    EXPECT_FALSE(mdlFGCell::GetEditedSC());

    singleCellWith({{"A", "D1"}});
    mdlFGCell::CreateSCFrom("SC1", "SC2");
    EXPECT_EQ(caption()->text(), "SC2") << "the copy is loaded";
    EXPECT_EQ(aliases(), (std::vector<std::string>{"A"})) << "with the source's sites";
}

}  // namespace
