// The bonder's database copies, the restore of applications from a backup database opened
// beside the main one, and the equipment restore of the bonder's devices and the log, on
// the simulated machine in a temporary data root.

#include "bonder_session_fixture.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/log.h"
#include "engine/db/restore_database.h"
#include "engine/db/site_parameter.h"
#include "engine/db/station_devices.h"
#include "engine/db/tray.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace modeltest {
namespace {

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file of the folder (not below) with its content.
std::map<std::string, std::string> filesOf(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            out[entry.path().filename().string()] = readFile(entry.path());
    return out;
}

std::vector<std::string> siteNames(SiteParams& sites)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* site = sites.Item(i);
        names.push_back(site ? site->getName().str() : "<null>");
        if (site)
            site->Forget();
    }
    return names;
}

class BackupSessionTest : public BonderSessionTest {
protected:
    fs::path mainFolder() const { return m_root / "Quivra" / "QuivraDB"; }
    fs::path backupFolder() const { return m_root / "Quivra" / "Backup"; }
    static PtString text(const fs::path& p) { return PtString(p.string()); }

    void addDie(const char* name)
    {
        ASSERT_EQ(m_bonder->addNewDie(name), 1);
        ASSERT_TRUE(m_bonder->addNewDieCarrier(name));
    }
    template <class Site = SiteParameter>
    static void addSites(SiteParams& sites, std::vector<const char*> names, const char* devType = nullptr)
    {
        for (const char* n : names) {
            auto* site = new Site(PtString(n));
            if (devType)
                site->putDevType(devType);
            sites.append(site);
        }
    }
};

// ---------------------------------------------------------------------------------------

class SetupAndRestoreAcceptanceDatabaseCopies : public BackupSessionTest {};

TEST_F(SetupAndRestoreAcceptanceDatabaseCopies, CopiesTakeEveryFileAndTheStagedBackupWaitsForTheRestart)
{
    // Catches a copy that leaves files out, a staged backup applied at once (or never), and
    // a backup staged from a folder that holds no database.
    ASSERT_EQ(m_bonder->addNewDie("Before"), 1);
    std::ofstream(mainFolder() / "model.mmo") << "model";
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    for (const auto& [name, content] : filesOf(mainFolder()))
        EXPECT_EQ(filesOf(backupFolder())[name], content) << name;
    EXPECT_TRUE(filesOf(backupFolder()).count("objects.dat"));
    EXPECT_TRUE(filesOf(backupFolder()).count("model.mmo"));
    // Never into the database's own folder, whose files are open.
    const auto live = filesOf(mainFolder());
    EXPECT_FALSE(m_bonder->copyAllDB(text(mainFolder())));
    EXPECT_FALSE(m_bonder->copyAllDB(text(mainFolder() / "Sub")));
    EXPECT_EQ(filesOf(mainFolder()), live);
    // A folder holding a sub-folder of a name the database folder uses (even an empty
    // one) cannot take the copy, and is left as it was.
    fs::create_directories(mainFolder() / "Models");
    std::ofstream(mainFolder() / "Models" / "a.mmo") << "a";
    const fs::path clash = m_root / "Clash";
    fs::create_directories(clash / "Models");
    std::ofstream(clash / "objects.dat") << "older";
    EXPECT_FALSE(m_bonder->copyAllDB(text(clash)));
    EXPECT_EQ(filesOf(clash), (std::map<std::string, std::string>{{"objects.dat", "older"}}));
    EXPECT_TRUE(fs::is_empty(clash / "Models"));
    fs::remove_all(mainFolder() / "Models");

    // The backup names "Before"; the main database goes on to "After".
    ASSERT_EQ(m_bonder->addNewDie("After"), 1);
    const fs::path staged = m_root / "Quivra" / "QuivraDBBACKUP";
    const fs::path empty = m_root / "Empty";
    fs::create_directories(empty);
    EXPECT_FALSE(m_bonder->restoreALLDB(text(empty)));
    EXPECT_FALSE(fs::exists(staged / "objects.dat"));
    ASSERT_TRUE(m_bonder->restoreALLDB(text(backupFolder())));
    EXPECT_EQ(filesOf(staged), filesOf(backupFolder()));
    EXPECT_NE(m_bonder->getDieByName("After"), nullptr);  // nothing applied yet

    restart();
    EXPECT_NE(m_bonder->getDieByName("Before"), nullptr);
    EXPECT_EQ(m_bonder->getDieByName("After"), nullptr);
    EXPECT_FALSE(fs::exists(staged / "objects.dat"));  // used up
}

class FirstHalfRepairAcceptanceRecipesBackups : public BackupSessionTest {};

// Faults caught: a copy that copyAllDB wrote outside the data folder which
// restoreAllApplications cannot open, a restore that changes the backup it reads or leaves
// its working copy behind, and a copy into the drive's root or the data folder itself.
TEST_F(FirstHalfRepairAcceptanceRecipesBackups, WhatACopyWroteAnywhereOnTheDriveARestoreOpens)
{
    ASSERT_EQ(m_bonder->addNewApplication("App"), 1);
    const fs::path staging = m_root / "Quivra" / "QuivraDB.restore";
    struct Place {
        const char* name;
        PtString text;
        fs::path folder;
    } places[] = {
        {"WindowsPathOutsideTheDataFolder", "C:\\Backups\\Monday", m_root / "Backups" / "Monday"},
        {"LocalPathOutsideTheDataFolder", text(m_root / "Elsewhere" / "Copy"), m_root / "Elsewhere" / "Copy"},
        {"InsideTheDataFolder", "C:\\Quivra\\Backup", m_root / "Quivra" / "Backup"},
    };
    // Each copy holds the applications restored before it.
    std::string listed = "App|";
    int restored = 0;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_TRUE(m_bonder->copyAllDB(place.text));
        const auto copied = filesOf(place.folder);
        ASSERT_TRUE(copied.count("objects.dat"));
        ASSERT_TRUE(m_bonder->restoreAllApplications(place.text));
        EXPECT_EQ(m_bonder->listRestoreApplication().str(), listed);
        EXPECT_TRUE(fs::exists(staging / "objects.dat"));
        PtString given;
        ASSERT_TRUE(m_bonder->addRestoreSelectedApp("App", given));
        const std::string name = "App" + std::to_string(++restored);
        EXPECT_EQ(given.str(), name);
        listed += name + "|";
        EXPECT_FALSE(restoreInProgress());
        EXPECT_FALSE(fs::exists(staging)) << "the working copy goes with the restore";
        EXPECT_EQ(filesOf(place.folder), copied) << "the backup is only read";
    }
    EXPECT_EQ(m_bonder->getApplicationsNumber(), 4);

    // Refused for both: nothing written, nothing opened.
    fs::create_directories(staging);
    fs::copy_file(mainFolder() / "objects.dat", staging / "objects.dat");
    const auto rootFiles = filesOf(m_root);
    const auto dataFiles = filesOf(m_root / "Quivra");
    const auto live = filesOf(mainFolder());
    const PtString refusedPlaces[] = {"C:\\", text(m_root), "C:\\Quivra", text(m_root / "Quivra"), "C:\\Quivra\\QuivraDB",
                                      text(mainFolder() / "Sub"), "C:\\Quivra\\QuivraDB.restore"};
    for (const PtString& place : refusedPlaces) {
        SCOPED_TRACE(place.str());
        EXPECT_FALSE(m_bonder->copyAllDB(place));
        EXPECT_FALSE(m_bonder->restoreAllApplications(place));
        EXPECT_FALSE(restoreInProgress());
    }
    EXPECT_EQ(filesOf(m_root), rootFiles);
    EXPECT_EQ(filesOf(m_root / "Quivra"), dataFiles);
    EXPECT_EQ(filesOf(mainFolder()), live);
    EXPECT_FALSE(fs::exists(mainFolder() / "Sub"));
    EXPECT_TRUE(fs::exists(staging / "objects.dat")) << "a refused restore leaves the folder alone";
}

TEST_F(SetupAndRestoreAcceptanceDatabaseCopies, AFailedStagingKeepsThePreviousBackupWhole)
{
    // Catches a backup folder emptied before the copy, so that a copy failing half-way
    // becomes the staged backup.
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    ASSERT_TRUE(m_bonder->restoreALLDB(text(backupFolder())));
    const fs::path staged = m_root / "Quivra" / "QuivraDBBACKUP";
    const auto before = filesOf(staged);
    ASSERT_TRUE(before.count("objects.dat"));

    // A source that fails after its database files: its last entry is a folder nested so
    // deep that the same path under the staging folder, a longer one, is too long.
    const fs::path broken = m_root / "Broken";
    fs::create_directories(broken);
    fs::copy_file(backupFolder() / "objects.dat", broken / "objects.dat");
    const size_t longer = (staged.string() + ".incoming").size() - broken.string().size();
    fs::path deep = broken;
    while (deep.string().size() + 201 + longer < 4096)
        deep /= std::string(200, 'z');
    deep /= std::string(4096 - longer - deep.string().size(), 'z');
    ASSERT_TRUE(fs::create_directories(deep));
    ASSERT_LT(deep.string().size(), 4096u);
    EXPECT_FALSE(m_bonder->restoreALLDB(text(broken)));
    EXPECT_EQ(filesOf(staged), before);
}

TEST_F(SetupAndRestoreAcceptanceDatabaseCopies, ACopyBackIsRefusedUnlessTheFolderHoldsADatabase)
{
    // Catches a database folder emptied or overwritten by a folder that holds no database.
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    const fs::path noDat = m_root / "NoDat";
    const fs::path empty = m_root / "Empty";
    const fs::path damaged = m_root / "Damaged";
    fs::create_directories(noDat);
    fs::create_directories(empty);
    fs::create_directories(damaged);
    fs::copy_file(backupFolder() / "objects.idx", noDat / "objects.idx");
    std::ofstream(damaged / "objects.dat") << std::string(4096, 'x');
    const auto before = filesOf(mainFolder());
    for (const fs::path& folder : {noDat, empty, damaged, m_root / "Missing"}) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_FALSE(m_bonder->copyAllDBBack(text(folder)));
        EXPECT_EQ(filesOf(mainFolder()), before);
    }
    // The database still stores.
    EXPECT_EQ(m_bonder->addNewDie("Still"), 1);
    restart();
    EXPECT_NE(m_bonder->getDieByName("Still"), nullptr);
}

TEST_F(SetupAndRestoreAcceptanceDatabaseCopies, AfterACopyBackStoresAreRefusedUntilTheRestartOnTheCopy)
{
    // Catches stores reported as done into files that were swapped out (lost at the
    // restart), and a restart that does not run on the copied database.
    ASSERT_EQ(m_bonder->addNewDie("InCopy"), 1);
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    ASSERT_EQ(m_bonder->addNewDie("NotInCopy"), 1);
    ASSERT_TRUE(m_bonder->copyAllDBBack(text(backupFolder())));
    EXPECT_TRUE(logged("restart the server"));
    EXPECT_EQ(filesOf(mainFolder())["objects.dat"], filesOf(backupFolder())["objects.dat"]);

    m_bonder->setNumberOfCycles(42);
    EXPECT_EQ(m_bonder->generalParList()->Store(3), odb::PT_ERR_FILES_REPLACED);
    EXPECT_EQ(m_bonder->addNewDie("Later"), 0);

    restart();
    EXPECT_NE(m_bonder->getDieByName("InCopy"), nullptr);
    EXPECT_EQ(m_bonder->getDieByName("NotInCopy"), nullptr);
    EXPECT_EQ(m_bonder->getDieByName("Later"), nullptr);
    EXPECT_NE(m_bonder->getNumberOfCycles(), 42);
    EXPECT_EQ(m_bonder->addNewDie("AfterRestart"), 1);  // the copy stores
    restart();
    EXPECT_NE(m_bonder->getDieByName("AfterRestart"), nullptr);
}

// A copy back killed at any moment leaves the old or the new database, never a mix. The
// copying runs in a child process (no engine session: only the file work).
TEST(SetupAndRestoreAcceptanceCopyBackKill, AKilledCopyLeavesOldOrNew)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quivra-copyback-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    setenv("QUIVRA_ROOT", pattern.c_str(), 1);
    ASSERT_GE(odb::InitPOET(0, nullptr, 1), 0);
    const fs::path target = root / "Quivra" / "QuivraDB";
    const fs::path source = root / "Quivra" / "Source";
    fs::create_directories(target.parent_path());
    ASSERT_EQ(PtRoot::CreateBase(engine::kServerName, PtString(target.string())), 0);
    ASSERT_EQ(PtRoot::CreateBase(engine::kServerName, PtString(source.string())), 0);
    // Big enough that the copy takes a while; contents that tell old and new apart.
    std::ofstream(target / "big.mmo", std::ios::binary) << std::string(8 << 20, 'o');
    std::ofstream(source / "big.mmo", std::ios::binary) << std::string(8 << 20, 'n');
    const auto oldFiles = filesOf(target);
    const auto newFiles = filesOf(source);
    ASSERT_NE(oldFiles, newFiles);

    const fs::path old = root / "Quivra" / "Old";
    fs::copy(target, old, fs::copy_options::recursive);
    for (int delayUs : {0, 300, 1000, 3000, 10000, 30000}) {
        SCOPED_TRACE(delayUs);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // New and old in turn, so that every kill falls into some copy.
            for (int i = 0;; ++i)
                engine::copyDatabaseFiles("*.*", i % 2 ? old : source, target);
        }
        usleep(static_cast<useconds_t>(delayUs + 500));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const auto after = filesOf(target);
        EXPECT_TRUE(after == oldFiles || after == newFiles) << "a mix of " << after.size() << " files";
    }
    odb::DeinitPOET();
    fs::remove_all(root);
}

// ---------------------------------------------------------------------------------------

class SetupAndRestoreAcceptanceApplicationRestore : public BackupSessionTest {
protected:
    // Dice "D" (on two sites of "S") and "E" with carriers; "S" in the multi cell "M";
    // the tray "T" with "E"; "A" picks from "T" and from "E" and bonds into "M", "B" bonds
    // into "M" too. The backup is a copy of this database.
    void prepareBackup()
    {
        addDie("D");
        addDie("E");
        ASSERT_EQ(m_bonder->addNewSingleCell("S"), 1);
        SC* sc = m_bonder->getSingleCellByName("S");
        ASSERT_NE(sc, nullptr);
        addSites(sc->m_sites, {"D", "D"});
        ASSERT_EQ(sc->Store(3), 0);
        sc->Forget();
        ASSERT_EQ(m_bonder->addNewMultiCell("M"), 1);
        MC* mc = m_bonder->getMultiCellByName("M");
        addSites(mc->m_sites, {"S"});
        ASSERT_EQ(mc->Store(3), 0);
        mc->Forget();
        ASSERT_EQ(m_bonder->addNewTray("T"), 1);
        Tray* tray = m_bonder->getTrayByName("T");
        tray->m_sites.append(new CarrierSite("E", m_bonder->getDieCarrierByName("E")));
        ASSERT_EQ(tray->Store(3), 0);
        for (const char* name : {"A", "B"}) {
            ASSERT_EQ(m_bonder->addNewApplication(name), 1);
            Application* app = m_bonder->getApplicationByName(name);
            addSites<MatrixSite>(app->getBondSites(), {"M"});
            if (std::string(name) == "A") {
                addSites<AppPUSitePar>(app->getPUSites(), {"T"}, "Tray");
                addSites<AppPUSitePar>(app->getPUSites(), {"E"}, "Waffle");
            }
            ASSERT_EQ(app->Store(3), 0);
            app->Forget();
        }
        ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    }
    std::vector<int32_t> counts()
    {
        return {m_bonder->getApplicationsNumber(), m_bonder->getMCNumber(), m_bonder->getSCNumber(),
                m_bonder->getTrayNumber(), m_bonder->getDieNumber(), m_bonder->getDieCarrierNumber()};
    }
    std::vector<std::string> sitesOf(const char* kind, const char* name)
    {
        const std::string k = kind;
        std::vector<std::string> out;
        if (k == "bond" || k == "pick") {
            Application* app = m_bonder->getApplicationByName(name);
            if (!app) return {"<none>"};
            out = siteNames(k == "bond" ? app->getBondSites() : app->getPUSites());
            app->Forget();
        } else if (k == "mc") {
            MC* mc = m_bonder->getMultiCellByName(name);
            if (!mc) return {"<none>"};
            out = siteNames(mc->m_sites);
            mc->Forget();
        } else if (k == "sc") {
            SC* sc = m_bonder->getSingleCellByName(name);
            if (!sc) return {"<none>"};
            out = siteNames(sc->m_sites);
            sc->Forget();
        } else if (k == "tray") {
            Tray* tray = m_bonder->getTrayByName(name);
            if (!tray) return {"<none>"};
            out = siteNames(tray->m_sites);
        }
        return out;
    }
};

TEST_F(SetupAndRestoreAcceptanceApplicationRestore, RestoredCopiesTakeFreeNamesAndSharedObjectsAreCopiedOnce)
{
    // Catches a copy under a taken name, sites left naming the old objects, a die copied
    // once per site, a renamed die without its carrier, and copies that do not reach the
    // main database (lost at the restart).
    prepareBackup();
    const auto before = counts();
    ASSERT_TRUE(m_bonder->restoreAllApplications(text(backupFolder())));
    EXPECT_EQ(m_bonder->listRestoreApplication().str(), "A|B|");
    PtString given;
    ASSERT_TRUE(m_bonder->addRestoreSelectedApp("A", given));
    EXPECT_EQ(given.str(), "A1");
    EXPECT_FALSE(restoreInProgress());  // closed
    // One application, multi cell, single cell and tray; dice D1 and E1 with carriers.
    const std::vector<int32_t> grown{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 1, before[4] + 2,
                                     before[5] + 2};
    EXPECT_EQ(counts(), grown);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after a restart" : "at once");
        struct Row {
            const char* kind;
            const char* name;
            std::vector<std::string> sites;
        } rows[] = {
            {"bond", "A1", {"M1"}},
            {"pick", "A1", {"T1", "E1"}},
            {"mc", "M1", {"S1"}},
            {"sc", "S1", {"D1", "D1"}},
            {"tray", "T1", {"E1"}},
            {"bond", "A", {"M"}},  // the main database's own objects unchanged
            {"sc", "S", {"D", "D"}},
        };
        for (const Row& row : rows)
            EXPECT_EQ(sitesOf(row.kind, row.name), row.sites) << row.kind << " " << row.name;
        for (const char* die : {"D1", "E1"}) {
            EXPECT_NE(m_bonder->getDieByName(die), nullptr) << die;
            EXPECT_NE(m_bonder->getDieCarrierByName(die), nullptr) << die;
        }
        Tray* tray = m_bonder->getTrayByName("T1");
        ASSERT_NE(tray, nullptr);
        SiteParameter* site = tray->m_sites.Item(0);
        auto* carrierSite = dynamic_cast<CarrierSite*>(site);
        ASSERT_NE(carrierSite, nullptr);
        EXPECT_EQ(carrierSite->getCarrier(), m_bonder->getDieCarrierByName("E1"));
        site->Forget();
        if (!pass) restart();
    }

    ASSERT_TRUE(m_bonder->restoreAllApplications(text(backupFolder())));
    ASSERT_TRUE(m_bonder->addRestoreSelectedApp("A", given));
    EXPECT_EQ(given.str(), "A2");
    EXPECT_EQ(sitesOf("bond", "A2"), std::vector<std::string>{"M2"});
}

TEST_F(SetupAndRestoreAcceptanceApplicationRestore, RestoringAllSharesTheMultiCellCopy)
{
    // Catches a shared multi cell copied once per application.
    prepareBackup();
    const auto before = counts();
    ASSERT_TRUE(m_bonder->restoreAllApplications(text(backupFolder())));
    ASSERT_TRUE(m_bonder->addRestoreAllApp());
    EXPECT_FALSE(restoreInProgress());
    EXPECT_EQ(counts()[0], before[0] + 2);
    EXPECT_EQ(counts()[1], before[1] + 1);
    EXPECT_EQ(sitesOf("bond", "A1"), std::vector<std::string>{"M1"});
    EXPECT_EQ(sitesOf("bond", "B1"), std::vector<std::string>{"M1"});
}

TEST_F(SetupAndRestoreAcceptanceApplicationRestore, WithoutABackupOrSourceNothingChanges)
{
    // Catches restore calls that act on the main database, or crash, with no backup open,
    // a source the backup lacks, a location that is no backup, or an application restored
    // in part (or naming objects that are not there) when the backup lacks an object that
    // its sites reach.
    prepareBackup();
    ASSERT_EQ(m_bonder->addNewMultiCell("N"), 1);
    MC* broken = m_bonder->getMultiCellByName("N");
    addSites(broken->m_sites, {"S", "GoneSC"});
    ASSERT_EQ(broken->Store(3), 0);
    broken->Forget();
    struct Lacking {
        const char* app;
        const char* bond;
        const char* pick;
        const char* pickType;
    } lacking[] = {
        {"NoDie", "M", "GoneDie", "Waffle"},
        {"NoMulti", "GoneMC", nullptr, nullptr},
        {"NoSingle", "N", nullptr, nullptr},
        {"NoTray", "M", "GoneTray", "Tray"},
    };
    for (const Lacking& l : lacking) {
        ASSERT_EQ(m_bonder->addNewApplication(l.app), 1);
        Application* app = m_bonder->getApplicationByName(l.app);
        addSites<MatrixSite>(app->getBondSites(), {l.bond});
        if (l.pick)
            addSites<AppPUSitePar>(app->getPUSites(), {l.pick}, l.pickType);
        ASSERT_EQ(app->Store(3), 0);
        app->Forget();
    }
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));
    const auto before = counts();
    const auto files = filesOf(mainFolder());
    PtString given("X");
    const PtString backup = text(backupFolder());
    struct Row {
        const char* name;
        std::function<bool()> call;
    } rows[] = {
        {"SelectedWithoutBackup", [&] { return m_bonder->addRestoreSelectedApp("A", given); }},
        {"AllWithoutBackup", [&] { return m_bonder->addRestoreAllApp(); }},
        {"OneWithoutBackup", [&] { return m_bonder->restoreApplication("A", given); }},
        {"UnknownSource",
         [&] { return m_bonder->restoreAllApplications(backup) && m_bonder->addRestoreSelectedApp("Nope", given); }},
        {"LacksADie",
         [&] { return m_bonder->restoreAllApplications(backup) && m_bonder->addRestoreSelectedApp("NoDie", given); }},
        {"LacksAMultiCell",
         [&] { return m_bonder->restoreAllApplications(backup) && m_bonder->addRestoreSelectedApp("NoMulti", given); }},
        {"LacksASingleCell",
         [&] { return m_bonder->restoreAllApplications(backup) && m_bonder->addRestoreSelectedApp("NoSingle", given); }},
        {"LacksATray",
         [&] { return m_bonder->restoreAllApplications(backup) && m_bonder->addRestoreSelectedApp("NoTray", given); }},
        {"NoDatabaseThere", [&] { return m_bonder->restoreAllApplications("C:\\Quivra\\Nothing"); }},
        {"TheMainDatabase", [&] { return m_bonder->restoreAllApplications("QuivraDB"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.call());
        EXPECT_FALSE(restoreInProgress());
        EXPECT_EQ(counts(), before);
    }
    EXPECT_EQ(filesOf(mainFolder()), files);
    EXPECT_TRUE(m_bonder->closeRestoreDB());
}

// ---------------------------------------------------------------------------------------

class SetupAndRestoreAcceptanceEquipmentRestore : public BackupSessionTest {};

TEST_F(SetupAndRestoreAcceptanceEquipmentRestore, DevicesComeFromTheBackupAndTheLogStartsAnew)
{
    // Catches devices left as they were, replaced objects deleted from the database or
    // kept in memory, a head that keeps the current parts or names the backup's, a copy
    // that is not stored with what it reaches (lost at the restart), a flipper that cannot
    // flip until a restart, and the old log kept.
    auto setParts = [this](double dispenserX, double focus, const char* tool) {
        BHead* head = m_bonder->getHead();
        head->getDispenser()->setXOffset(dispenserX);
        head->getToolStation()->m_focusPos = focus;
        head->getPUpTool()->m_toolName = tool;
        ASSERT_EQ(head->Store(3), 0);
    };
    m_bonder->getWaferDevice()->setCenter(4.5, -2.25);
    m_bonder->m_fluxer->m_pulseNumber = 17;
    m_bonder->m_fluxer->m_pulsePeriod = 33;
    m_bonder->m_flipper->m_airPuffTime = 250;
    setParts(12.5, 7.25, "Backup tool");
    ASSERT_EQ(m_bonder->Store(3), 0);
    ASSERT_TRUE(m_bonder->copyAllDB(text(backupFolder())));

    m_bonder->getWaferDevice()->setCenter(0.5, 0.5);
    m_bonder->m_fluxer->m_pulseNumber = 50;
    m_bonder->m_fluxer->m_pulsePeriod = 20;
    m_bonder->m_flipper->m_airPuffTime = 100;
    setParts(3.0, 1.0, "Current tool");
    ASSERT_EQ(m_bonder->Store(3), 0);
    BHead* oldHead = m_bonder->getHead();
    const std::vector<int64_t> replaced{m_bonder->getWaferDevice()->GetID(), oldHead->GetID(), oldHead->getDispenser()->GetID(),
                                        oldHead->getToolStation()->GetID(), m_bonder->m_flipper->GetID(),
                                        m_bonder->m_fluxer->GetID()};
    auto* log = static_cast<Log*>(m_session->root()->getLog());
    ASSERT_NE(log, nullptr);
    log->LogFileName = "operator.log";
    ASSERT_EQ(log->Store(0), 0);

    ASSERT_EQ(m_session->RestoreEquipment(text(backupFolder())), 1);
    for (int64_t oid : replaced) {
        PtObject* resident = m_base->findResident(oid);
        EXPECT_EQ(resident, nullptr) << oid;  // released from memory
        if (resident) resident->Forget();
    }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after a restart" : "at once");
        BHead* head = m_bonder->getHead();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->getDispenser()->getXOffset(), 12.5);
        EXPECT_EQ(head->getToolStation()->m_focusPos, 7.25);
        EXPECT_EQ(head->getPUpTool()->m_toolName.str(), "Backup tool");
        for (PtObject* part : std::initializer_list<PtObject*>{head->getDispenser(), head->getPUpTool(),
                                                                head->getForce(), head->getToolStation()})
            EXPECT_EQ(part->GetBase(), m_base);
        // The rotation outputs are pulse outputs of the restored flipper; the writes of
        // their binding have settled.
        for (int32_t id : {LLD_O_EFF_FLIPPER_DIRECT_ROTATION, LLD_O_EFF_FLIPPER_SPEED_ROTATION}) {
            eff* output = rootLLDObjFactory()->getEffector(id);
            ASSERT_NE(output, nullptr) << id;
            EXPECT_TRUE(output->isPulseOutput());
            EXPECT_EQ(output->wt(10000), 1);
            output->Forget();
        }
        EXPECT_EQ(m_bonder->Flip(MD_FORWARD), 1);
        EXPECT_EQ(m_bonder->FlipperPos(), MD_FORWARD);
        EXPECT_EQ(m_bonder->Flip(MD_BACKWARD), 1);
        EXPECT_EQ(m_bonder->FlipperPos(), MD_BACKWARD);
        double x = 0, y = 0;
        m_bonder->getWaferDevice()->getCenter(x, y);
        EXPECT_EQ(x, 4.5);
        EXPECT_EQ(y, -2.25);
        EXPECT_EQ(m_bonder->m_fluxer->m_pulseNumber, 17);
        EXPECT_EQ(m_bonder->m_fluxer->m_pulsePeriod, 33);
        EXPECT_EQ(m_bonder->m_flipper->m_airPuffTime, 250);
        EXPECT_NE(m_bonder->getWaferDevice()->GetID(), replaced[0]);
        EXPECT_NE(m_bonder->getHead(), nullptr);
        auto* current = static_cast<Log*>(m_session->root()->getLog());
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->LogFileName.str(), "");
        for (int64_t oid : replaced) {
            PtObject* old = nullptr;
            EXPECT_EQ(m_base->Load(oid, old), 0) << oid;  // still in the database
            if (old) old->Forget();
        }
        if (!pass) restart();
    }
}

}  // namespace
}  // namespace modeltest
