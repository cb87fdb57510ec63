// Repairs of the equipment session, the root, the parameters and the schema: the session on
// a real database in a temporary data root, the simulated controller behind the hardware
// devices, and the fatal-error hook recorded instead of ending the process.

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/log.h"
#include "engine/db/par_list.h"
#include "engine/db/restore_database.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/testing/engine_db_fixture.h"
#include "motion/test_hooks.h"
#include "odb/image.h"
#include "odb/storage.h"
#include "win/paths.h"
#include "win/test_hooks.h"

#include "engine/testing/session_root_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names of a folder's entries, sorted, links marked with "@".
std::string entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string() + (e.is_symlink() ? "@" : ""));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names)
        out += n + ";";
    return out;
}

// A data root of its own for each test (QUIVRA_ROOT, COMRT_REGISTRY), a fresh simulated
// controller, and the session started on it. A failed test keeps its folder.
class FoundationRepairAcceptanceSession : public engine::test::SessionRootTest {
protected:
    FoundationRepairAcceptanceSession() : SessionRootTest("quivra-repair") {}
    void TearDown() override
    {
        m_session.reset();
        SessionRootTest::TearDown();
    }

    fs::path mainFolder() const { return m_root / "Quivra" / "QuivraDB"; }
    fs::path backupFolder() const { return m_root / "Quivra" / "QuivraDBBACKUP"; }

    // Makes an empty database of that name on "LOCAL", outside any session.
    static void createDatabase(const char* name)
    {
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", name), 0);
        DeinitPOET();
    }

    // Starts and closes a session once, so the data root holds a whole machine database.
    void makeMachineDatabase()
    {
        EquipmentSession first;
    }

    static LLDObjFactory& factory()
    {
        LLDObjFactory* f = rootLLDObjFactory();
        EXPECT_NE(f, nullptr);
        return *f;
    }

    // The lines queued on the session's log so far.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        auto* log = static_cast<Log*>(m_session->root()->getLog());
        std::string line;
        while (log && log->queue().tryTake(line))
            lines.push_back(line);
        return lines;
    }

    std::unique_ptr<EquipmentSession> m_session;
};

TEST_F(FoundationRepairAcceptanceSession, ClosingTheSessionClosesTheControllerConnectionsAfterTheLastDevice)
{
    // Catches connections left open at shut-down, or closed while devices still use them.
    motion::hooks::ScopedCallLog recordedCalls;
    m_session = std::make_unique<EquipmentSession>();
    ASSERT_EQ(factory().setObjectType(2, kLLDHardware), 1);
    sysObj* axis = factory().getAxis(2);
    ASSERT_TRUE(dynamic_cast<hwAx*>(axis));
    axis->Forget();  // the factory keeps it until the factory goes
    ASSERT_EQ(engine::openACSCardCount(), 1u) << "precondition: the controller axes opened card 0";
    motion::hooks::clearCallLog();

    m_session.reset();

    EXPECT_EQ(engine::openACSCardCount(), 0u);
    const auto calls = motion::hooks::callLog();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "acsc_CloseComm");
    EXPECT_EQ(calls.back().card, 0);
    EXPECT_EQ(motion::hooks::callCount("acsc_CloseComm"), 1);
    int deviceCalls = 0;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].ok) << calls[i].name << " failed: a device outlived its connection";
        deviceCalls += calls[i].card == 0;
    }
    EXPECT_GT(deviceCalls, 0) << "the hardware axis stopped its motor on its way out, before the close";
}

TEST_F(FoundationRepairAcceptanceSession, TheMainDatabaseIsCreatedOnlyWhenTheRootHoldsNeitherDatabase)
{
    // Catches an empty main database made beside a waiting backup: the work done on it
    // would be overwritten by the backup at the next start.
    struct Row {
        const char* name;
        std::function<void(const fs::path& backup)> prepare;
        bool starts;
    };
    const Row rows[] = {
        {"no database at all", [](const fs::path&) {}, true},
        {"an emptied backup folder", [](const fs::path& backup) { fs::create_directories(backup); }, true},
        {"a backup waiting", [](const fs::path&) { createDatabase("QuivraDBBACKUP"); }, false},
        {"a backup that does not open",
         [](const fs::path& backup) { writeFile(backup / "objects.dat", "not a database"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_root / "Quivra");
        row.prepare(backupFolder());
        auto boxes = std::make_shared<win::testing::RecordingNotifier>();
        win::ScopedNotifier notifier(boxes);
        bool exited = false;
        try {
            m_session = std::make_unique<EquipmentSession>();
        } catch (const win::ProcessExit& e) {
            exited = true;
            EXPECT_EQ(e.exitCode, 1u);
        }
        EXPECT_EQ(exited, !row.starts);
        EXPECT_EQ(fs::exists(mainFolder() / "objects.dat"), row.starts);
        if (row.starts) {
            EXPECT_TRUE(boxes->boxes().empty());
            EXPECT_NE(m_session->root(), nullptr);
        } else {
            ASSERT_EQ(boxes->boxes().size(), 1u);
            EXPECT_EQ(boxes->boxes()[0].caption, "DataBase Error");
            EXPECT_TRUE(boxes->boxes()[0].text.starts_with("Database Error -")) << boxes->boxes()[0].text;
            EXPECT_EQ(boxes->exits(), std::vector<UINT>{1});
        }
        m_session.reset();
    }
}

TEST_F(FoundationRepairAcceptanceSession, StartUpClearsARestoreLeftOpenAndARestoreClearsItsOwnState)
{
    // Catches a restore database left set before start-up (the factory then looks its
    // devices up there and creates none in the main database), and a restore that leaves
    // its database or restored root behind.
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "Other"), 0);
    PtBase* other = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "Other", other), 0);
    setRestoreDatabase(other);

    m_session = std::make_unique<EquipmentSession>();
    EXPECT_EQ(restoreDatabase(), nullptr);
    EXPECT_EQ(factory().m_pairs.GetNum(), 133u) << "the devices were created in the main database";
    PtRoot::UngetBase(other);
    DeinitPOET();

    // The backup for the restore: axis 2 with its own scale factor, saved aside.
    {
        auto* a = factory().getAxis(2);
        ASSERT_NE(a, nullptr);
        a->m_SF = 0.25;
        ASSERT_EQ(a->Store(3), 0);
        a->Forget();
    }
    m_session.reset();
    fs::copy(mainFolder(), m_root / "Quivra" / "Restored", fs::copy_options::recursive);
    m_session = std::make_unique<EquipmentSession>();
    {
        auto* a = factory().getAxis(2);
        a->m_SF = 0.5;
        ASSERT_EQ(a->Store(3), 0);
        a->Forget();
    }

    fs::create_directories(m_root / "Quivra" / "NoDatabase");
    EXPECT_EQ(m_session->RestoreEquipment("NoDatabase"), 0);
    EXPECT_EQ(restoreDatabase(), nullptr);
    EXPECT_EQ(restoredRoot(), nullptr);

    EXPECT_EQ(m_session->RestoreEquipment("Restored"), 1);
    EXPECT_EQ(restoreDatabase(), nullptr);
    EXPECT_EQ(restoredRoot(), nullptr);
    auto* a = factory().getAxis(2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_SF, 0.25) << "the devices are copies of the restored root's";
    a->Forget();
}

TEST_F(FoundationRepairAcceptanceSession, DestroyReleasesEveryMemberAndTheGettersAnswerNull)
{
    // Catches a destroy that releases nothing but the video window, getters that reach a
    // freed member afterwards, and a later store that drops the members from the database.
    makeMachineDatabase();
    m_session = std::make_unique<EquipmentSession>();
    Equipment& root = *m_session->root();
    PtBase* db = engine::mainDatabase();
    ASSERT_NE(root.getLLDObjFactory(), nullptr);
    ASSERT_NE(root.getLog(), nullptr);
    const int64_t factoryId = root.getLLDObjFactory()->GetID();
    const int64_t logId = root.getLog()->GetID();
    sysObj* device = factory().getAxis(2);
    ASSERT_NE(device, nullptr);
    const int64_t deviceId = device->GetID();
    device->Forget();
    ASSERT_EQ(root.putVisionEnabled(1), 0);

    EXPECT_EQ(m_session->destroy(), 1);

    EXPECT_EQ(root.getLLDObjFactory(), nullptr);
    EXPECT_EQ(root.getLog(), nullptr);
    EXPECT_EQ(rootLLDObjFactory(), nullptr);
    EXPECT_EQ(m_session->getLogger(), nullptr);
    for (int64_t id : {factoryId, logId, deviceId}) {
        PtObject* left = db->findResident(id);
        EXPECT_EQ(left, nullptr) << "object " << id << " is still in memory";
        if (left)
            left->Forget();
    }
    engine::traceLog("a line after destroy goes nowhere", WARNING);
    EXPECT_EQ(root.getVisionEnabled(), 1) << "the root itself stays";
    EXPECT_NE(root.putVisionEnabled(0), 0) << "the root without its members is not stored";
    m_session->changeParlist();

    m_session.reset();
    m_session = std::make_unique<EquipmentSession>();
    Equipment& again = *m_session->root();
    ASSERT_NE(again.getLLDObjFactory(), nullptr);
    EXPECT_EQ(again.getLLDObjFactory()->GetID(), factoryId) << "the stored root lost its factory";
    EXPECT_EQ(again.getLog()->GetID(), logId) << "the stored root lost its log";
    EXPECT_EQ(again.getVisionEnabled(), 1);
    EXPECT_EQ(again.m_options.Count(), 4u);
}

TEST_F(FoundationRepairAcceptanceSession, BackupModelsThatAreLinksAreNeitherFollowedNorCopied)
{
    // Catches a model link in the backup folder copying a file from elsewhere into the
    // database folder.
    makeMachineDatabase();
    fs::copy(mainFolder(), backupFolder(), fs::copy_options::recursive);
    writeFile(backupFolder() / "eye.mmo", "backup eye");
    const fs::path secret = m_root / "elsewhere" / "secret.txt";
    writeFile(secret, "not a model");
    fs::create_symlink(secret, backupFolder() / "leak.mmo");
    fs::create_symlink(m_root / "nowhere", backupFolder() / "dangling.mmo");
    ASSERT_EQ(mkfifo((backupFolder() / "pipe.mmo").c_str(), 0600), 0);
    writeFile(mainFolder() / "old.mmo", "main old");

    m_session = std::make_unique<EquipmentSession>();

    EXPECT_EQ(m_session->backupReport(), "");
    EXPECT_EQ(entriesOf(mainFolder()), "eye.mmo;objects.dat;objects.idx;");
    EXPECT_EQ(readFile(mainFolder() / "eye.mmo"), "backup eye");
    EXPECT_TRUE(fs::is_empty(backupFolder())) << "the backup is used up: " << entriesOf(backupFolder());
    EXPECT_EQ(readFile(secret), "not a model") << "the link's target was touched";
    std::vector<std::string> skipped;
    for (const std::string& line : logLines())
        if (line.find("Backup model not copied, not a regular file: ") != std::string::npos)
            skipped.push_back(line.substr(line.rfind('/') + 1));
    EXPECT_EQ(skipped, (std::vector<std::string>{"dangling.mmo|2", "leak.mmo|2", "pipe.mmo|2"}));
}

class FoundationRepairAcceptanceFiles : public FoundationRepairAcceptanceSession {};

TEST_F(FoundationRepairAcceptanceFiles, DatabaseFileCopiesTakeRegularFilesOnly)
{
    // Catches a database copy that follows links: a link in the source folder brings a
    // file from elsewhere into the database, and a linked objects.dat swaps in a database
    // that is not the source's.
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "Source"), 0);
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "Foreign"), 0);
    const fs::path source = m_root / "Quivra" / "Source";
    const fs::path foreign = m_root / "Quivra" / "Foreign";
    const fs::path secret = m_root / "elsewhere" / "secret.txt";
    writeFile(secret, "not a database file");
    writeFile(source / "notes.txt", "kept");
    fs::create_symlink(secret, source / "leak.txt");

    const fs::path target = m_root / "Quivra" / "Target";
    ASSERT_EQ(engine::copyDatabaseFiles("*.*", source, target), 1);
    EXPECT_EQ(entriesOf(target), "notes.txt;objects.dat;objects.idx;");

    struct Row {
        const char* name;
        const char* linked;
    };
    const Row rows[] = {{"objects.dat is a link", "objects.dat"}, {"objects.idx is a link", "objects.idx"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path linked = m_root / "Quivra" / "Linked";
        fs::remove_all(linked);
        fs::copy(source, linked, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(linked / row.linked);
        fs::create_symlink(foreign / row.linked, linked / row.linked);
        const std::string before = entriesOf(target) + readFile(target / "objects.dat");
        EXPECT_EQ(engine::copyDatabaseFiles("*.*", linked, target), 0);
        EXPECT_EQ(entriesOf(target) + readFile(target / "objects.dat"), before) << "the target changed";
    }

    std::vector<fs::path> skipped;
    const fs::path models = m_root / "models";
    fs::create_directories(models);
    writeFile(source / "eye.mmo", "eye");
    fs::create_symlink(secret, source / "leak.mmo");
    EXPECT_EQ(engine::copyFilesByPattern("*.mmo", source, models, &skipped), 1);
    EXPECT_EQ(entriesOf(models), "eye.mmo;");
    EXPECT_EQ(skipped, std::vector<fs::path>{source / "leak.mmo"});
    DeinitPOET();
}

// ---------------------------------------------------------------------------------------
// Parameters

class FoundationRepairAcceptanceParameters : public engine::test::EngineDbTest {
protected:
    FoundationRepairAcceptanceParameters() : BasicEngineDbTest("repairpar") {}
};

TEST_F(FoundationRepairAcceptanceParameters, NewParametersStartNotChangedAndCopiesStartChanged)
{
    // Catches a new parameter marked changed before anyone set it, so a freshly built list
    // reads as unsaved.
    struct Row {
        const char* name;
        std::function<Parameter*()> make;
    };
    const Row rows[] = {
        {"plain", [] { return new Parameter; }},
        {"full", [] { return new Parameter("Mode", PT_STRING, 1, 0, "Yes|No", "Group", PAR_NO_UNIT, 0); }},
        {"short", [] { return new Parameter("Speed", PT_DOUBLE, PAR_VEL_UNIT, "Group"); }},
    };
    auto* list = make(new ParList);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parameter* p = row.make();
        EXPECT_FALSE(p->isChanged());
        Parameter* copy = p->clone();
        EXPECT_TRUE(copy->isChanged()) << "a copy is a new object to be stored";
        delete copy;
        list->add(p, 1);
    }
    EXPECT_FALSE(list->IsChanged()) << "a fresh list";

    // Setting a value marks the parameter; the store writes every new one all the same.
    Parameter* speed = list->getPar("Speed");
    ASSERT_EQ(speed->setDoubleVal(4.5), 1);
    EXPECT_TRUE(list->IsChanged());
    speed->Forget();
    ASSERT_EQ(list->Store(1), 0);
    EXPECT_FALSE(list->IsChanged());
    const int64_t id = list->GetID();
    release(list);
    reopen();
    list = load<ParList>(id);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3u);
    Parameter* mode = list->getPar("Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getChoices(), "Yes|No") << "an unchanged new parameter was not written";
    mode->Forget();
    EXPECT_EQ(list->doubleValue("Speed"), 4.5);
    release(list);
}

// ---------------------------------------------------------------------------------------
// Schema

class FoundationRepairAcceptanceSchema : public engine::test::EngineDbTest {
protected:
    FoundationRepairAcceptanceSchema() : BasicEngineDbTest("repairschema") {}
    void TearDown() override
    {
        engine::test::EngineDbTest::TearDown();
        engine::closeACSHandles();
    }
    motion::hooks::ScopedMachine m_controllers;
};

// The last level of a controller axis's image: its class, version and member count.
std::string hwAxLevel(uint16_t version)
{
    const uint16_t words[] = {118, version, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

TEST_F(FoundationRepairAcceptanceSchema, AControllerAxisStoredByTheEarlierBuildReadsWholeAndIsWrittenBackAsVersion9)
{
    // Catches the controller axis registered with another version than the schema gives,
    // and a record of the earlier build's version 10 that no longer reads.
    auto* axis = make(new hwAx);
    axis->setName("Old X");
    axis->m_SF = 0.125;
    axis->m_maxVel = 321.0;
    axis->m_moveCount = 17;
    const uint32_t params = axis->GeneralParList.Count();
    ASSERT_GT(params, 0u);
    ASSERT_EQ(axis->Store(3), 0);
    const int64_t id = axis->GetID();
    const fs::path folder(m_base->GetPhysicalName().str());
    release(axis);
    PtRoot::UngetBase(m_base);

    auto rewrite = [&](uint16_t from, uint16_t to) {
        std::unique_ptr<odb::Storage> storage;
        ASSERT_EQ(odb::Storage::open(folder, storage), 0);
        odb::Record record;
        ASSERT_EQ(storage->read(id, record), 0);
        ASSERT_EQ(record.cls, 118);
        ASSERT_TRUE(record.image.ends_with(hwAxLevel(from))) << "the axis was not written as version " << from;
        record.image.replace(record.image.size() - hwAxLevel(from).size(), hwAxLevel(from).size(), hwAxLevel(to));
        record.version = to;
        odb::Image image;
        ASSERT_TRUE(odb::parseImage(record.image, image));
        ASSERT_EQ(storage->write({odb::WriteRecord{record, odb::indexRows(image), false}}, {}), 0);
    };
    rewrite(9, 10);  // as the earlier build wrote it
    reopen();

    auto* back = load<hwAx>(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), "Old X");
    EXPECT_EQ(back->m_SF, 0.125);
    EXPECT_EQ(back->m_maxVel, 321.0);
    EXPECT_EQ(back->m_moveCount, 17);
    EXPECT_EQ(back->GeneralParList.Count(), params);
    back->m_moveCount = 18;
    back->MarkModified();
    ASSERT_EQ(back->Store(0), 0);
    release(back);
    PtRoot::UngetBase(m_base);
    rewrite(9, 9);  // written back as the current version
    reopen();
}

class FirstHalfRepairAcceptanceSession : public FoundationRepairAcceptanceSession {};

// Fault caught: a relative QUIVRA_ROOT that stops the start with "database name ...
// refused" and "Database Error -2001", blaming the name. The session starts on the root
// made absolute against the current folder, and keeps it when the folder changes.
TEST_F(FirstHalfRepairAcceptanceSession, ARelativeDataRootStartsTheSession)
{
    const fs::path previous = fs::current_path();
    const std::string relative = "relative-" + m_root.filename().string();
    auto boxes = std::make_shared<win::testing::RecordingNotifier>();
    bool exited = false;
    fs::path root;
    {
        win::ScopedNotifier notifier(boxes);
        fs::current_path(m_root);
        setenv("QUIVRA_ROOT", relative.c_str(), 1);
        try {
            m_session = std::make_unique<EquipmentSession>();
        } catch (const win::ProcessExit&) {
            exited = true;
        }
        fs::current_path(previous);
        root = win::dataRoot();
        m_session.reset();
    }
    setenv("QUIVRA_ROOT", m_root.c_str(), 1);
    EXPECT_FALSE(exited);
    for (const auto& box : boxes->boxes())
        ADD_FAILURE() << box.caption << ": " << box.text;
    EXPECT_EQ(root, m_root / relative);
    EXPECT_TRUE(fs::exists(m_root / relative / "Quivra" / "QuivraDB" / "objects.dat"));
}

}  // namespace
