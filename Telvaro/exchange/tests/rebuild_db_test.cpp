// The database rebuild opened by its menu item on the simulated machine: the confirmation,
// the backup, the dialog's buttons, the programs and the machine set-up written and read
// back silently, and the restore armed at the end.

#include "exchange_test_support.h"

#include "exchange/rebuild_db_form.h"

#include <QCheckBox>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

class ExchangeImportAcceptanceRebuild : public ExchangeFixture {
protected:
    void TearDown() override
    {
        g_RestoreDBPending = false;
        ExchangeFixture::TearDown();
    }
    fs::path exportFolder() const { return dataRoot() / "Quivra" / "export"; }
    fs::path recoveryFolder() const { return dataRoot() / "Quivra" / "RecoveryDB"; }
    static std::vector<std::string> filesIn(const fs::path& folder)
    {
        std::vector<std::string> out;
        if (!fs::is_directory(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static comrt::ComPtr<IParams> bondList(IDie* d)
    {
        comrt::ComPtr<IParams> l;
        EXPECT_EQ(d->get_BondParList(l.put()), S_OK);
        return l;
    }
};

TEST_F(ExchangeImportAcceptanceRebuild, ProgramsMachineFinishAndTheRestoreAtCancel)
{
    // Catches a rebuild that asks questions, loses an edited value, leaves old files in the
    // export folder, starts with no box checked, or arms no restore.
    open(Preset::Standard);
    auto d = newDie("RB1");
    ASSERT_TRUE(d);
    setValue(bondList(d.get()).get(), "Bond Time", "250");
    newSC("RBC", {"RB1"});
    QAction* item = menuItem("mnuReuildDB");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Rebuild DB");

    // No at the question changes nothing.
    script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::No);
    item->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(fs::exists(recoveryFolder()));

    // A stale file of an earlier rebuild goes first.
    fs::create_directories(exportFolder());
    writeText(exportFolder() / "stale.die", "old");
    script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
    script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
        EXPECT_TRUE(fs::exists(recoveryFolder() / "objects.dat"));
        EXPECT_FALSE(form.rebuildButton()->isEnabled());
        form.checkProgramming()->click();
        EXPECT_TRUE(form.rebuildButton()->isEnabled());
        form.checkProgramming()->click();
        EXPECT_FALSE(form.rebuildButton()->isEnabled());
        form.checkProgramming()->click();
        form.rebuildButton()->click();
        EXPECT_EQ(form.rebuildButton()->text(), "Finish");
        // Cancel after success offers the restore; No keeps "Finish".
        form.cancelButton()->click();
        EXPECT_EQ(form.rebuildButton()->text(), "Finish");
        form.rebuildButton()->click();
        return form.result();
    });
    script().expectMessage("Data Base Rebuild successfully", MsgAnswer::Ok);
    script().expectMessage("Would you like to restore your previous Data Base back?", MsgAnswer::No);
    script().expectMessage("Please restart the program to complete the rebuild DB process! ", MsgAnswer::Ok);
    item->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(filesIn(exportFolder()), (std::vector<std::string>{"RB1.car", "RB1.die", "RBC.sc"}));
    EXPECT_EQ(value(bondList(die("RB1").get()).get(), "Bond Time"), "250");
    EXPECT_TRUE(mdl::state().g_sExportFolder.isEmpty());
    EXPECT_FALSE(g_RestoreDBPending);

    // "Machine" alone writes the set-up file only; Cancel after success, Yes and OK arm the
    // restore; without the recovery folder the log says so and nothing is armed.
    script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
    script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
        form.checkMachine()->click();
        form.rebuildButton()->click();
        EXPECT_EQ(filesIn(exportFolder()), (std::vector<std::string>{"machine.xml"}));
        fs::rename(recoveryFolder(), dataRoot() / "Quivra" / "Elsewhere");
        form.cancelButton()->click();
        EXPECT_EQ(logged("C:\\Quivra\\RecoveryDB not found - no restore DB"), 1);
        EXPECT_EQ(form.rebuildButton()->text(), "Rebuild");
        EXPECT_FALSE(g_RestoreDBPending);
        fs::rename(dataRoot() / "Quivra" / "Elsewhere", recoveryFolder());
        form.checkMachine()->click();
        form.checkProgramming()->click();
        form.rebuildButton()->click();
        form.cancelButton()->click();
        return form.result();
    });
    script().expectMessage("Data Base Rebuild successfully", MsgAnswer::Ok);
    script().expectMessage("Would you like to restore your previous Data Base back?", MsgAnswer::Yes);
    script().expectMessage("Data Base Rebuild successfully", MsgAnswer::Ok);
    script().expectMessage("Would you like to restore your previous Data Base back?", MsgAnswer::Yes);
    script().expectMessage("Please shut down the program to complete the original data base restore ", MsgAnswer::Ok);
    item->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(g_RestoreDBPending);
    EXPECT_EQ(value(bondList(die("RB1").get()).get(), "Bond Time"), "250");
}

}  // namespace

namespace {

class ExchangeImportAcceptanceRebuildScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the rebuild dialog drawn cut or its captions clipped.
TEST_F(ExchangeImportAcceptanceRebuildScreenshot, RebuildDialog)
{
    telvaro::RebuildDBForm form;
    form.show();
    telvarotest::runFor(std::chrono::milliseconds(400));
    ASSERT_FALSE(telvarotest::saveScreenshot("rebuild-db").isEmpty());
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{form.checkMachine(), form.checkProgramming(),
                                                                       form.rebuildButton(), form.cancelButton()})
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
}

}  // namespace
