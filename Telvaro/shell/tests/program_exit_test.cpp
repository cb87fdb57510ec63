// The program's exit: the installed restore script, started once with the recovery and the
// database folders, brings the recovery copy back after the program ended; an exit without
// a pending restore starts nothing; the next start opens the database without recovery.

#include "shell/globals.h"
#include "shell/process_launcher.h"
#include "shell/program.h"
#include "shell/program_exit.h"
#include "test_kit.h"

#include "odb/odb.h"
#include "win/paths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class TelvaroShellAcceptanceExit : public telvarotest::TelvaroTest {
protected:
    void SetUp() override
    {
        TelvaroTest::SetUp();
        telvaro::clearLaunches();
        telvaro::setProgramFolder(TELVARO_PROGRAM_DIR);
        g_RestoreDBPending = false;
    }
    void TearDown() override
    {
        telvaro::setMainWindowUnloader({});
        telvaro::setProgramFolder({});
        g_RestoreDBPending = false;
        TelvaroTest::TearDown();
    }

    fs::path quivra() const { return dataRoot() / "Quivra"; }

    // A script in the data root that would leave a mark if the program ever ran it.
    void plantDecoys()
    {
        for (const char* name : {"restoreDB.bat", "restoreDB.sh"}) {
            equipmenttest::writeFile(quivra() / name, "#!/bin/sh\ntouch \"" + (dataRoot() / "decoy-ran").string() + "\"\n");
            fs::permissions(quivra() / name, fs::perms::owner_all);
        }
    }

    // Status of opening the main database directly (no repair).
    static int openStatus()
    {
        int rc = InitPOET(0, nullptr, 1);
        if (rc < 0) return rc;
        PtBase* base = nullptr;
        rc = PtRoot::GetBase("LOCAL", "QuivraDB", base, 2);
        PtRoot::UngetBase(base);
        DeinitPOET();
        return rc;
    }
};

TEST_F(TelvaroShellAcceptanceExit, WithoutPendingRestoreTheMainWindowUnloadsAndNothingStarts)
{
    // Catches a restore started on every exit, which would throw away the day's work.
    plantDecoys();
    int unloaded = 0;
    telvaro::setMainWindowUnloader([&] { ++unloaded; });
    telvaro::ExitProgram();
    EXPECT_EQ(unloaded, 1);
    EXPECT_TRUE(telvaro::launches().empty());
    telvarotest::runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dataRoot() / "decoy-ran"));
}

TEST_F(TelvaroShellAcceptanceExit, PendingRestoreStartsTheInstalledScriptOnceAndTheNextStartNeedsNoRecovery)
{
    // Catches a restore script taken from the data root (anyone who can write there could
    // run code at exit), a script started twice, and a database left needing recovery.
    usePreset(telvarotest::Preset::Standard);
    fs::copy(quivra() / "QuivraDB", quivra() / "RecoveryDB", fs::copy_options::recursive);
    fs::remove_all(quivra() / "QuivraDB");
    ASSERT_TRUE(telvarotest::copyPreset(telvarotest::Preset::Dispensing, dataRoot()));
    auto bytes = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string recovery = bytes(quivra() / "RecoveryDB" / "objects.dat");
    ASSERT_NE(bytes(quivra() / "QuivraDB" / "objects.dat"), recovery) << "precondition: the databases differ";
    plantDecoys();
    const QString script = telvaro::restoreScriptPath();
    ASSERT_TRUE(QFileInfo(script).isExecutable()) << script.toStdString();
    ASSERT_FALSE(QFileInfo(script).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther))
        << "installed read-only";

    // The program's life in a child process: the server runs, the exit is asked for twice.
    EXPECT_EXIT(
        {
            int code = 0;
            if (CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()) != S_OK ||
                g_Equipment->Start() != S_OK)
                code = 10;
            g_RestoreDBPending = true;
            telvaro::setMainWindowUnloader([] { telvaro::releaseServerObjects(); });
            telvaro::ExitProgram();
            telvaro::ExitProgram();
            const auto launches = telvaro::launches();
            if (launches.size() != 1) code = 11;
            else if (launches[0].program != script) code = 12;
            else if (launches[0].arguments.size() < 2 ||
                     launches[0].arguments[0] != QString::fromStdString((quivra() / "RecoveryDB").string()) ||
                     launches[0].arguments[1] != QString::fromStdString((quivra() / "QuivraDB").string()))
                code = 13;
            else if (launches[0].processId <= 0) code = 14;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");

    ASSERT_TRUE(telvarotest::waitUntil([&] { return bytes(quivra() / "QuivraDB" / "objects.dat") == recovery; }))
        << "the recovery copy was not restored";
    EXPECT_FALSE(fs::exists(dataRoot() / "decoy-ran"));
    EXPECT_GE(openStatus(), 0) << "the restored database opens without recovery";

    // The next start reads the restored machine: the standard one, not the dispensing one.
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    VARIANT_BOOL dispensing = VARIANT_TRUE;
    ASSERT_EQ(g_Equipment->get_DispensingMachine(&dispensing), S_OK);
    EXPECT_EQ(dispensing, VARIANT_FALSE);
    telvaro::releaseServerObjects();
    EXPECT_GE(openStatus(), 0) << "a clean end leaves nothing to recover";
}

TEST_F(TelvaroShellAcceptanceExit, ScriptThatCannotStartStillEndsTheProgram)
{
    // Catches an exit that hangs or throws when the installed script is missing.
    std::string pattern = (std::filesystem::temp_directory_path() / "telvaro-noscript-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    telvaro::setProgramFolder(pattern.c_str());
    g_RestoreDBPending = true;
    int unloaded = 0;
    telvaro::setMainWindowUnloader([&] { ++unloaded; });
    telvaro::ExitProgram();
    EXPECT_EQ(unloaded, 1);
    ASSERT_EQ(telvaro::launches().size(), 1u);
    EXPECT_EQ(telvaro::launches()[0].processId, 0);
    fs::remove_all(pattern);
}

}  // namespace
