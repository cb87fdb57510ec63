// The database rebuild opened by its menu item on the simulated machine: the confirmation,
// the backup, the dialog's buttons, the programs and the machine set-up written and read
// back silently, and the restore armed at the end.

#include "exchange_test_support.h"

#include "exchange/rebuild_db_form.h"

#include "shell/program.h"
#include "shell/program_exit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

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
    newDie("RN", "None");  // no carrier file: the silent read-back logs it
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
    EXPECT_EQ(filesIn(exportFolder()), (std::vector<std::string>{"RB1.car", "RB1.die", "RBC.sc", "RN.die"}));
    EXPECT_EQ(logged("RN.car'."), 1);
    EXPECT_EQ(logged("Cannot find 'C:\\Quivra\\export\\"), 1);
    EXPECT_EQ(value(bondList(die("RB1").get()).get(), "Bond Time"), "250");
    EXPECT_TRUE(mdl::state().g_sExportFolder.isEmpty());
    EXPECT_FALSE(g_RestoreDBPending);

    comrt::ComPtr<IParams> bonderList;
    ASSERT_EQ(g_Bonder->get_GeneralParList(bonderList.put()), S_OK);
    setValue(bonderList.get(), "Airpuff Time", "250");

    // "Machine" alone writes the set-up file only; Cancel after success, Yes and OK arm the
    // restore; without the recovery folder the log says so and nothing is armed.
    script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
    script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
        form.checkMachine()->click();
        form.rebuildButton()->click();
        EXPECT_EQ(filesIn(exportFolder()), (std::vector<std::string>{"machine.xml"}));
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
        EXPECT_EQ(value(list.get(), "Airpuff Time"), "250");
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

namespace {

constexpr const char* kRestoreChild = "EXCHANGE_REBUILD_RESTORE_CHILD";

// Catches an armed restore that never runs, or one that does not bring back the database
// of before the rebuild.
TEST_F(ExchangeImportAcceptanceRebuild, ArmedRestoreRunsAtExitAndTheNextStartHasTheOldDatabase)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRestoreChild, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeImportAcceptanceRebuildChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the program did not end";
    const QString output = QString::fromUtf8(child.readAll());
    const qsizetype at = output.indexOf("child root: ");
    ASSERT_GE(at, 0) << output.toStdString();
    const fs::path root = output.mid(at + 12, output.indexOf('\n', at) - at - 12).trimmed().toStdString();
    const fs::path quivra = root / "Quivra";
    const std::string before = readText(quivra / "RecoveryDB" / "objects.dat");
    ASSERT_FALSE(before.empty());
    // The installed script waits for the program to end, then puts the copy back.
    // It is done when the old database it set aside is gone too (its staging names start
    // with a dot); copying the folder before that races with its removal.
    auto scriptDone = [&] {
        for (const auto& entry : fs::directory_iterator(quivra))
            if (entry.path().filename().string().starts_with(".")) return false;
        return true;
    };
    EXPECT_TRUE(telvarotest::waitUntil(
        [&] { return readText(quivra / "QuivraDB" / "objects.dat") == before && scriptDone(); }))
        << "the recovery copy was not restored";

    // The next start: the database of before the rebuild (the die added after it is gone).
    fs::remove_all(dataRoot() / "Quivra");
    fs::copy(quivra, dataRoot() / "Quivra", fs::copy_options::recursive);
    fs::remove_all(root);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    EXPECT_TRUE(die("Before"));
    comrt::ComPtr<IDie> after;
    ASSERT_EQ(g_Bonder->getDieByName(bstr("After").get(), after.put()), S_OK);
    EXPECT_FALSE(after);
    telvaro::releaseServerObjects();
}

class ExchangeImportAcceptanceRebuildChild : public ExchangeImportAcceptanceRebuild {};

// The program of the test above: a rebuild, a change, the restore armed, the exit.
TEST_F(ExchangeImportAcceptanceRebuildChild, DISABLED_RebuildsArmsTheRestoreAndExits)
{
    if (!std::getenv(kRestoreChild)) GTEST_SKIP() << "runs as the program of another test";
    telvaro::setProgramFolder(TELVARO_PROGRAM_DIR);
    open(Preset::Standard);
    newDie("Before");
    script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
    script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
        form.checkProgramming()->click();
        form.rebuildButton()->click();
        form.cancelButton()->click();
        return form.result();
    });
    script().expectMessage("Data Base Rebuild successfully", MsgAnswer::Ok);
    script().expectMessage("Would you like to restore your previous Data Base back?", MsgAnswer::Yes);
    script().expectMessage("Please shut down the program to complete the original data base restore ", MsgAnswer::Ok);
    menuItem("mnuReuildDB")->trigger();
    ASSERT_TRUE(script().finished());
    ASSERT_TRUE(g_RestoreDBPending);
    newDie("After");
    telvaro::setMainWindowUnloader([] { telvaro::releaseServerObjects(); });
    telvaro::ExitProgram();
    ASSERT_TRUE(telvaro::restoreStarted());
    std::printf("child root: %s\n", dataRoot().string().c_str());
    std::fflush(stdout);
    // The data root stays for the restore and the parent's look at it.
    std::_Exit(0);
}

}  // namespace
