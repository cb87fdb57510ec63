// The server as the operator program meets it: Equipment created by class identifier
// through the registration file, started on a temporary data root, its log delivered on
// the Qt GUI thread, and everything closed at the last release.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using comrt::ComPtr;
using equipmenttest::modelsOf;
using equipmenttest::readFile;
using equipmenttest::writeFile;

namespace {

class LogSink final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
        return S_OK;
    }
    std::vector<std::string> lines;
    std::thread::id gui = std::this_thread::get_id();
    bool onGuiThread = true;
};

class EquipmentAcceptance : public equipmenttest::ServerLibraryTest {
protected:
    static bool flag(IEquipment* e, HRESULT (IEquipment::*get)(VARIANT_BOOL*))
    {
        VARIANT_BOOL v = 7;
        EXPECT_EQ((e->*get)(&v), S_OK);
        EXPECT_TRUE(v == VARIANT_TRUE || v == VARIANT_FALSE) << v;
        return v == VARIANT_TRUE;
    }
};

struct OptionRow {
    const char* name;
    HRESULT (IEquipment::*get)(VARIANT_BOOL*);
    bool defaultValue;
};

const OptionRow kOptions[] = {
    {"Dispenser Machine", &IEquipment::get_DispensingMachine, false},
    {"ULC Exists", &IEquipment::get_ULCexists, true},
    {"TRS Exists", &IEquipment::get_TRSexists, true},
    {"Pelsira Machine", &IEquipment::get_TPelsiraMachine, true},
};

TEST_F(EquipmentAcceptance, StartOnAnEmptyRootCreatesTheDatabaseAndANewSessionReadsItWithoutStoring)
{
    // Catches a start that needs a database shipped beforehand, options not stored with
    // their defaults, or a second start that writes the root again.
    ASSERT_FALSE(fs::exists(m_root.mainFolder()));
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        for (const OptionRow& row : kOptions)
            EXPECT_EQ(flag(equipment.get(), row.get), row.defaultValue) << row.name;
        EXPECT_FALSE(flag(equipment.get(), &IEquipment::get_VisionEnabled));
        EXPECT_EQ(equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
        EXPECT_EQ(equipment->put_ULCexists(VARIANT_FALSE), S_OK);  // an option: kept in memory only
        EXPECT_FALSE(flag(equipment.get(), &IEquipment::get_ULCexists));
    }
    const fs::path data = m_root.mainFolder() / "objects.dat";
    ASSERT_TRUE(fs::exists(data));
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "a flag put is stored at once";
        for (const OptionRow& row : kOptions)
            EXPECT_EQ(flag(equipment.get(), row.get), row.defaultValue) << row.name;
    }
    // The database file itself changes at every start: the bonder rebuilds its tool set.
}

TEST_F(EquipmentAcceptance, MembersBeforeStartAnswerUnexpectedAndASecondStartDoesNothing)
{
    // Catches members that reach a missing session, and a second Start that builds a
    // second session over the first.
    ComPtr<IEquipment> equipment = createEquipment();
    ASSERT_TRUE(equipment);
    VARIANT_BOOL b = 5;
    ILog* log = reinterpret_cast<ILog*>(0x1);
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"VisionEnabled", [&] { return equipment->get_VisionEnabled(&b); }},
        {"put VisionEnabled", [&] { return equipment->put_VisionEnabled(VARIANT_TRUE); }},
        {"ULCexists", [&] { return equipment->get_ULCexists(&b); }},
        {"Logger", [&] { return equipment->get_Logger(&log); }},
        {"changeParlist", [&] { return equipment->changeParlist(); }},
        {"Destroy", [&] { return equipment->Destroy(&b); }},
        {"RestoreEquipment", [&] { return equipment->RestoreEquipment(nullptr, &b); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), E_UNEXPECTED) << name;
    EXPECT_EQ(b, 5);
    EXPECT_EQ(log, reinterpret_cast<ILog*>(0x1));
    EXPECT_FALSE(fs::exists(m_root.mainFolder())) << "a refused call opened the database";

    ASSERT_EQ(equipment->Start(), S_OK);
    ASSERT_EQ(equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(equipment->Start(), S_FALSE);
    EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "the second Start replaced the session";

    // A second Equipment object cannot start a session over the running one, which goes on.
    ComPtr<IEquipment> other = createEquipment();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Start(), E_FAIL);
    EXPECT_EQ(other->get_VisionEnabled(&b), E_UNEXPECTED);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    EXPECT_TRUE(config);
    EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled));
    other.reset();
    config.reset();
    equipment.reset();
    // Once the first session has gone, another object starts.
    ComPtr<IEquipment> next = createEquipment();
    EXPECT_EQ(next->Start(), S_OK);
    EXPECT_TRUE(flag(next.get(), &IEquipment::get_VisionEnabled)) << "the first session's store";
}

TEST_F(EquipmentAcceptance, ABackupFolderIsAppliedOnceWithItsModels)
{
    // Catches a backup not applied, applied twice, or whose models are mixed with the old ones.
    // The backup: the database as it is now, with its own models, put in place later.
    { startedEquipment()->put_VisionEnabled(VARIANT_TRUE); }
    const fs::path saved = m_root.path() / "saved";
    fs::copy(m_root.mainFolder(), saved, fs::copy_options::recursive);
    writeFile(saved / "eye.mmo", "backup eye");
    writeFile(saved / "die.mmo", "backup die");
    // Meanwhile the main database changes and has models of its own.
    { startedEquipment()->put_VisionEnabled(VARIANT_FALSE); }
    writeFile(m_root.mainFolder() / "eye.mmo", "main eye");
    writeFile(m_root.mainFolder() / "old.mmo", "main old");
    fs::rename(saved, m_root.backupFolder());

    {
        ComPtr<IEquipment> equipment = startedEquipment();
        EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "backup database not applied";
        EXPECT_EQ(modelsOf(m_root.mainFolder()), "die.mmo=backup die;eye.mmo=backup eye;");
        EXPECT_TRUE(fs::is_empty(m_root.backupFolder()));
        equipment->put_VisionEnabled(VARIANT_FALSE);
    }
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        EXPECT_FALSE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "the backup was applied again";
        EXPECT_EQ(modelsOf(m_root.mainFolder()), "die.mmo=backup die;eye.mmo=backup eye;");
    }
}

// A model folder in the backup nested so deep that its path is just inside the system's
// path limit: its copy beside the main database, whose staging folders have longer names
// than the backup folder, passes the limit, so the copy fails whoever runs the test.
void makeModelTooDeepToCopy(const fs::path& backup)
{
    constexpr size_t kLongestPath = 4095;  // PATH_MAX less the terminating NUL
    constexpr size_t kDeepest = kLongestPath - 3;
    auto model = [](size_t length, char c) {
        std::string name(length - 4, c);
        name.append(".mmo");
        return name;
    };
    fs::path p = backup;
    while (p.string().size() < kDeepest - 1 - 250)
        p /= model(204, 'd');
    p /= model(kDeepest - p.string().size() - 1, 'e');
    ASSERT_EQ(p.string().size(), kDeepest);
    fs::create_directories(p);
    ASSERT_TRUE(fs::is_directory(p));
}

TEST_F(EquipmentAcceptance, ABackupWhoseModelsCannotBeCopiedLeavesEverythingWholeAndSaysSo)
{
    // Catches the old order: main models deleted first, copy failures ignored, backup emptied.
    { startedEquipment()->put_VisionEnabled(VARIANT_TRUE); }
    const fs::path saved = m_root.path() / "saved";
    fs::copy(m_root.mainFolder(), saved, fs::copy_options::recursive);
    writeFile(saved / "eye.mmo", "backup eye");
    { startedEquipment()->put_VisionEnabled(VARIANT_FALSE); }
    writeFile(m_root.mainFolder() / "eye.mmo", "main eye");
    fs::rename(saved, m_root.backupFolder());
    makeModelTooDeepToCopy(m_root.backupFolder());
    if (HasFatalFailure()) return;
    const std::string backupBefore = modelsOf(m_root.backupFolder());

    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILog> log;
    ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
    ASSERT_TRUE(log);
    auto sink = comrt::make<LogSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(log.get(), _ILogEvents::iid, sink->identity(), &cookie), S_OK);

    EXPECT_FALSE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "main database replaced";
    EXPECT_EQ(modelsOf(m_root.mainFolder()), "eye.mmo=main eye;");
    EXPECT_EQ(modelsOf(m_root.backupFolder()), backupBefore);
    EXPECT_TRUE(fs::exists(m_root.backupFolder() / "objects.dat")) << "backup emptied after a failure";
    // The start's own lines (the bonder's among them) may come first.
    auto report = [&]() -> const std::string* {
        for (const std::string& line : sink->lines)
            if (line.find("Backup database not applied") != std::string::npos)
                return &line;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return report() != nullptr; }));
    EXPECT_TRUE(report()->ends_with("|4")) << *report();
    EXPECT_TRUE(sink->onGuiThread);
    comrt::unadvise(log.get(), _ILogEvents::iid, cookie);
}

TEST_F(EquipmentAcceptance, ADatabaseLeftByAKilledProcessOpensAfterTheRecoveryRetry)
{
    // Catches a start that gives up on a base whose index is out of step with its objects.
    { startedEquipment()->put_PreciserEnabled(VARIANT_TRUE); }
    const fs::path index = m_root.mainFolder() / "objects.idx";
    ASSERT_TRUE(fs::exists(index));
    fs::remove(index);
    ComPtr<IEquipment> equipment = startedEquipment();
    EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_PreciserEnabled));
}

TEST_F(EquipmentAcceptance, AnUnopenableDatabaseEndsTheProcessWithTheStatus)
{
    // Catches a start that goes on without a database, or ends without saying why.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(m_root.mainFolder() / "objects.dat");  // not a file: no repair helps
    EXPECT_EXIT(
        {
            ComPtr<IEquipment> equipment = createEquipment();
            equipment->Start();
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "DataBase Error: Database Error -[0-9]+");
}

TEST_F(EquipmentAcceptance, ReleasingTheLastReferenceClosesEverythingAndANewProcessStartsAgain)
{
    // Catches a session left open (database, pumps, wrappers) after the client let go.
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ComPtr<ILog> log;
        ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
        ASSERT_TRUE(log);
        ComPtr<ILog> again;
        ASSERT_EQ(equipment->get_Logger(again.put()), S_OK);
        EXPECT_EQ(log.get(), again.get()) << "one wrapper per log object";
    }
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(m_server, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK) << "server objects outlive the last release";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ComPtr<IEquipment> equipment = createEquipment();
            const bool ok = equipment && equipment->Start() == S_OK;
            equipment = nullptr;
            _exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EquipmentAcceptance, LogSettingsLastOnlyWhenSaved)
{
    // Catches a log object that is made new at every start, losing its saved settings.
    auto setName = [](IEquipment* e, const char* name, bool save) {
        ComPtr<ILog> log;
        ASSERT_EQ(e->get_Logger(log.put()), S_OK);
        ASSERT_TRUE(log);
        comrt::Bstr text(name);
        ASSERT_EQ(log->put_LogFileName(text.get()), S_OK);
        ASSERT_EQ(log->put_LogFileSize(77), S_OK);
        if (save) {
            ASSERT_EQ(log->Save(), S_OK);
        }
    };
    auto nameOf = [](IEquipment* e) {
        ComPtr<ILog> log;
        EXPECT_EQ(e->get_Logger(log.put()), S_OK);
        comrt::Bstr name;
        EXPECT_EQ(log->get_LogFileName(name.put()), S_OK);
        return name.utf8();
    };
    {
        ComPtr<IEquipment> e = startedEquipment();
        setName(e.get(), "saved.log", true);
    }
    {
        ComPtr<IEquipment> e = startedEquipment();
        EXPECT_EQ(nameOf(e.get()), "saved.log");
        setName(e.get(), "unsaved.log", false);
        EXPECT_EQ(nameOf(e.get()), "unsaved.log");
    }
    ComPtr<IEquipment> e = startedEquipment();
    EXPECT_EQ(nameOf(e.get()), "saved.log");
}

TEST_F(EquipmentAcceptance, UnitConvertersCreatedByTheClientShareTheEngineConverter)
{
    // Catches a converter per object, scaling of the wrong categories, or wrong unit names.
    ComPtr<IUnitConverter> a, b;
    ASSERT_EQ(CoCreateInstance(CLSID_UnitConverter, nullptr, CLSCTX_ALL, IUnitConverter::iid, a.putVoid()), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_UnitConverter, nullptr, CLSCTX_ALL, IUnitConverter::iid, b.putVoid()), S_OK);
    ASSERT_EQ(a->setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    ASSERT_EQ(a->setScaleFactor(PAR_TIME_UNIT, 2.0), S_OK);  // not a scaled category
    struct Row {
        const char* name;
        Units units;
        double value, display;
        const char* unitName;
    };
    const Row rows[] = {
        {"length", PAR_LEN_UNIT, 25.4, 1.0, "inch"},
        {"velocity", PAR_VEL_UNIT, 50.8, 2.0, "inch/sec"},
        {"angle", PAR_ANGLE_UNIT, 90.0, 90.0, "degrees"},
        {"time", PAR_TIME_UNIT, 10.0, 10.0, "msec"},
        {"screen", PAR_SCREEN_UNIT, 3.0, 3.0, "mm"},
        {"none", PAR_NO_UNIT, 4.0, 4.0, ""},
    };
    for (const Row& row : rows) {
        double display = 0, system = 0;
        ASSERT_EQ(b->System2GUI(row.units, row.value, &display), S_OK);
        ASSERT_EQ(b->GUI2System(row.units, row.display, &system), S_OK);
        EXPECT_NEAR(display, row.display, 1e-9) << row.name;
        EXPECT_NEAR(system, row.value, 1e-9) << row.name;
        BSTR name = nullptr;
        ASSERT_EQ(b->getUnitsName(row.units, &name), S_OK);
        EXPECT_EQ(comrt::utf8FromBstr(name), row.unitName) << row.name;
        SysFreeString(name);
    }
    ASSERT_EQ(b->setScaleFactor(PAR_VEL_UNIT, 1.0), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(a->getUnitsName(PAR_LEN_UNIT, &name), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(name), "mm");
    SysFreeString(name);
}

class FoundationRepairAcceptanceEquipment : public EquipmentAcceptance {};

TEST_F(FoundationRepairAcceptanceEquipment, DestroyReleasesTheMembersAndTheirGettersAnswerNull)
{
    // Catches a Destroy that answers true but keeps its members, a getter or a held
    // wrapper that reaches a freed member afterwards, and members lost from the database.
    const auto sensor = static_cast<enLLDObj>(9);
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<ILLDConfigurator> config;
        ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
        ASSERT_TRUE(config);
        ASSERT_EQ(config->put_ObjectType(sensor, static_cast<enLLDObjType>(0)), S_OK);
        ASSERT_EQ(config->Save(sensor), S_OK);
        ASSERT_EQ(equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
        ComPtr<ILog> log;
        ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
        ASSERT_TRUE(log);

        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(equipment->Destroy(&done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);

        ILLDConfigurator* afterConfig = reinterpret_cast<ILLDConfigurator*>(0x1);
        ILog* afterLog = reinterpret_cast<ILog*>(0x1);
        EXPECT_EQ(equipment->get_LLDConfig(&afterConfig), S_OK);
        EXPECT_EQ(afterConfig, nullptr);
        EXPECT_EQ(equipment->get_Logger(&afterLog), S_OK);
        EXPECT_EQ(afterLog, nullptr);
        enLLDObjType type = static_cast<enLLDObjType>(-1);
        EXPECT_EQ(config->get_ObjectType(sensor, &type), E_UNEXPECTED) << "the held wrapper reached the factory";
        comrt::Bstr name;
        EXPECT_EQ(log->get_LogFileName(name.put()), E_UNEXPECTED) << "the held wrapper reached the log";
        EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled)) << "the root itself stays";
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ASSERT_TRUE(config);
    enLLDObjType type = static_cast<enLLDObjType>(-1);
    ASSERT_EQ(config->get_ObjectType(sensor, &type), S_OK);
    EXPECT_EQ(type, 0) << "the stored root lost its device factory";
    EXPECT_TRUE(flag(equipment.get(), &IEquipment::get_VisionEnabled));
}

class HandlingAcceptanceCassetteEquipment : public EquipmentAcceptance {};

TEST_F(HandlingAcceptanceCassetteEquipment, TheEquipmentHandsOutTheHandlersFaceWithItsParametersAndAxis)
{
    // Catches a getter that answers null or a new wrapper per call, a handler without its
    // parameter list, and an elevator axis not handed out.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IWCH> handler;
    ASSERT_EQ(equipment->get_WCH(handler.put()), S_OK);
    ASSERT_TRUE(handler);
    ComPtr<IWCH> again;
    ASSERT_EQ(equipment->get_WCH(again.put()), S_OK);
    EXPECT_EQ(again.get(), handler.get());
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(handler->Start(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(handler->get_WCHEnabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ComPtr<IParams> params;
    ASSERT_EQ(handler->get_ParList(params.put()), S_OK);
    ASSERT_TRUE(params);
    int32_t count = 0;
    EXPECT_EQ(params->Count(&count), S_OK);
    EXPECT_EQ(count, 6);
    ComPtr<IParameter> enabled;
    EXPECT_EQ(params->Find(comrt::Bstr("WCH Enabled").get(), enabled.put()), S_OK);
    EXPECT_TRUE(enabled);
    ComPtr<IAxis> elevator;
    ASSERT_EQ(handler->get_AxisZEl(elevator.put()), S_OK);
    EXPECT_TRUE(elevator);
}

}  // namespace
