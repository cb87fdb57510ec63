// The tray page on the simulated machine: new rows committed once they name an existing die
// carrier, nameless sites refused by the save, and the reload of the edited tray.

#include "site_pages_fixture.h"

#include "shell/custom_msgbox_form.h"

#include <QDialog>
#include <QPushButton>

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

// Catches a removal of a tray that applications use without asking, a question that names
// the wrong users, and a removal despite Cancel.
TEST_F(SitePagesAcceptanceTray, RemovalOfAUsedTrayNamesItsApplicationsAndCancelKeepsIt)
{
    for (const char* name : {"App1", "App2"}) {
        ASSERT_EQ(g_Bonder->addNewApplication(comrt::Bstr(name).get()), S_OK);
        comrt::ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(comrt::Bstr(name).get(), app.put()), S_OK);
        ASSERT_TRUE(app);
        ASSERT_EQ(app->addPUSite(comrt::Bstr("T1").get()), S_OK);
    }
    QString prompt;
    const auto answer = [&prompt](const QString& caption) {
        return [caption, &prompt](QDialog& dialog) {
            auto& box = static_cast<telvaro::MessageForm&>(dialog);
            prompt = box.messageLabel()->text();
            for (int i = 0; i < box.buttonCount(); ++i)
                if (box.button(i)->text() == caption) box.button(i)->click();
            return int(QDialog::Accepted);
        };
    };
    const auto trayExists = [] {
        comrt::ComPtr<ITray> tray;
        EXPECT_EQ(g_Bonder->getTrayByName(comrt::Bstr("T1").get(), tray.put()), S_OK);
        return bool(tray);
    };

    script().expectDialog("frmMessage", answer("Cancel"));
    bool cancel = false;
    mdlFGTray::RemoveTray("T1", cancel);
    EXPECT_EQ(prompt, "The Tray T1 is used by applications: App1, App2. Press 'OK' to remove the tray along with all"
                      " its references, press 'Cancel' to abort deletion.");
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(trayExists());
    EXPECT_TRUE(mdlFGTray::GetEditedTray());

    script().expectDialog("frmMessage", answer("OK"));
    cancel = false;
    mdlFGTray::RemoveTray("T1", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(trayExists());
    EXPECT_FALSE(mdlFGTray::GetEditedTray());
    EXPECT_EQ(caption()->text(), "");
}

}  // namespace
