// The tray page on the simulated machine: new rows committed once they name an existing die
// carrier, nameless sites refused by the save, and the reload of the edited tray.

#include "site_pages_fixture.h"

namespace {

using namespace sitepagestest;
using telvaro::mdlFGTray;
using telvaro::MsgAnswer;

class SitePagesAcceptanceTray : public SitePagesTest {
protected:
    void SetUp() override
    {
        SitePagesTest::SetUp();
        openPage(true);
        addCarrier("W1");
        mdlFGTray::CreateTray("T1");
        ASSERT_TRUE(mdlFGTray::GetEditedTray());
        ASSERT_EQ(caption()->text(), "T1");
    }
};

// Catches a row naming a missing carrier committed (or dropped), a message other than the
// carrier's, and a corrected row that is not committed by the next change.
TEST_F(SitePagesAcceptanceTray, MissingCarrierKeepsTheRowNewUntilCorrected)
{
    addRowAt(0, telvaro::kSiteInsertAfter);
    ASSERT_EQ(model().Cols(), 7);
    EXPECT_EQ(model().ColWidth(5), 0) << "T is hidden";
    type(1, 0, "S1");
    script().expectMessage("The Die Carrier X is missing.", MsgAnswer::Ok);
    type(1, 1, "X");
    ASSERT_TRUE(script().finished());
    ASSERT_FALSE(script().asked().empty());
    EXPECT_EQ(script().asked().back().title, "Waffle not defined");
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Critical);
    EXPECT_TRUE(aliases().empty());
    EXPECT_EQ(pending(), 1);

    type(1, 1, "W1");
    const std::vector<SiteRecord> sites = sitesOf(editedSites().get());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].alias, "S1");
    EXPECT_EQ(sites[0].name, "W1");
    EXPECT_DOUBLE_EQ(sites[0].t, 0.0) << "the hidden T column's 0.0";
    EXPECT_EQ(pending(), 0);

    addRowAt(1, telvaro::kSiteInsertBefore);
    type(1, 1, "W1");
    type(1, 0, "S0");
    EXPECT_EQ(aliases(), (std::vector<std::string>{"S0", "S1"})) << "inserted before the first site";
}

// Catches a carrier-only row refused for its missing name, and a save that stores a
// nameless site.
TEST_F(SitePagesAcceptanceTray, NamelessSiteCommitsButTheSaveRefusesIt)
{
    addRowAt(0, telvaro::kSiteInsertAfter);
    type(1, 1, "W1");
    EXPECT_EQ(pending(), 1) << "the listener waits for a name";
    EXPECT_TRUE(mdlFGTray::CommitNewTraySites());
    ASSERT_EQ(aliases(), (std::vector<std::string>{""}));
    EXPECT_EQ(pending(), 0);

    script().expectMessage("One or more sites names is empty and can't be saved.", MsgAnswer::Ok);
    EXPECT_FALSE(mdlFGTray::SaveTray("T1"));
    ASSERT_TRUE(script().finished());

    type(1, 0, "S1");  // now a site: the name goes into it
    EXPECT_EQ(aliases(), (std::vector<std::string>{"S1"}));
    EXPECT_TRUE(mdlFGTray::SaveTray("T1"));

    script().expectMessage("Define waffle please", MsgAnswer::Ok);
    addRowAt(1, telvaro::kSiteInsertAfter);
    EXPECT_FALSE(mdlFGTray::CommitNewTraySites());
    EXPECT_EQ(pending(), 1);
}

// Catches a reload without a name that loads nothing, and one that keeps unsaved sites.
TEST_F(SitePagesAcceptanceTray, ReloadWithoutANameReloadsTheEditedTray)
{
    addRowAt(0, telvaro::kSiteInsertAfter);
    type(1, 1, "W1");
    type(1, 0, "S1");
    ASSERT_TRUE(mdlFGTray::SaveTray(""));
    addRowAt(1, telvaro::kSiteInsertAfter);
    type(2, 1, "W1");
    type(2, 0, "S2");
    ASSERT_EQ(aliases().size(), 2u);

    mdlFGTray::ReloadTray("");
    ASSERT_TRUE(mdlFGTray::GetEditedTray());
    EXPECT_EQ(caption()->text(), "T1");
    EXPECT_EQ(aliases(), (std::vector<std::string>{"S1"}));
    EXPECT_EQ(model().Rows(), 2);
    EXPECT_EQ(cell(1, 1), "W1");

    mdlFGTray::RemoveSelectedTraySites("S1");
    EXPECT_TRUE(aliases().empty());
    bool cancel = false;
    mdlFGTray::RemoveTray("T1", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(mdlFGTray::GetEditedTray());
    mdlFGTray::ReloadTray("");  // nothing edited: nothing happens
    EXPECT_LT(selectDialog().indexOf("T1"), 0);
}

}  // namespace
