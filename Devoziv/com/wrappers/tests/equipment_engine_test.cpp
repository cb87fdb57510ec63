// The session, the root and the wrappers of parameters and the log, with the engine and
// the wrappers in this process (the client cannot reach a parameter list yet): real
// database on a temporary data root, the Qt GUI thread's apartment for events.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "in_process_server.h"
#include "engine/db/equipment_session.h"
#include "engine/db/log.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/core/unit_converter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using comrt::ComPtr;
using equipmenttest::writeFile;

namespace {

// Gathers the delivered log lines and counts those that arrive on another thread than the one that
// built the sink. The sink must therefore be made on the GUI thread, or the count means nothing.
class LogSink final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        // The comparison adds 1 for a delivery off the GUI thread and 0 otherwise, so a failure
        // shows how many lines went astray.
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
    std::vector<std::string> lines;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;
};

class EquipmentAcceptanceEngine : public equipmenttest::GuiClientTest {
protected:
    EquipmentAcceptanceEngine() : GuiClientTest("engine") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // An ASSERT that fails inside the base SetUp returns only from that function, so the
        // failure has to be asked for here before going on.
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Log, &CLSID_Params, &CLSID_Parameter});
    }

    // A database whose root holds the given options only, stored before any session.
    static void makeRootWithOptions(const std::map<std::string, int32_t>& options)
    {
        // The helper opens and closes the database engine itself, so it has to run while no
        // session is alive. Its ASSERTs leave only the helper; the calling test goes on.
        ASSERT_GE(InitPOET(0, nullptr, 1), 0);
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        PtBase* base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
        auto* root = new Equipment;
        root->Assign(base);
        root->Remember();
        for (const auto& [name, value] : options) {
            auto* p = new Parameter(name.c_str(), PT_LONG, PAR_NO_UNIT);
            p->setLongVal(value);
            root->m_options.add(p, 1);
        }
        // Storing comes while the Remember reference is still held. After it the order is root,
        // base, engine, each let go before the thing it depends on.
        ASSERT_EQ(root->Store(3), 0);
        root->Forget();
        PtRoot::UngetBase(base);
        DeinitPOET();
    }

    // Reads the options into a map keyed by name, so comparisons do not depend on list order. Two
    // options of one name would collapse into the later one.
    static std::map<std::string, int32_t> optionsOf(Equipment& root)
    {
        std::map<std::string, int32_t> out;
        for (uint32_t i = 0; i < root.m_options.Count(); ++i) {
            Parameter* p = root.m_options.Item(i);
            // Stays -1 when getLongVal writes nothing, a value that none of the expected maps
            // contains.
            int32_t v = -1;
            p->getLongVal(v);
            out[p->getName().str()] = v;
            // Balances the reference that came with Item; the name and value have been copied out
            // by then.
            p->Forget();
        }
        return out;
    }

    equipmenttest::InProcessClasses m_classes;
};

TEST_F(EquipmentAcceptanceEngine, AMissingMachineOptionIsAddedWithItsDefaultAndTheOthersKeepTheirValues)
{
    // Catches options overwritten by their defaults, a missing one not added, or not stored.
    const std::map<std::string, int32_t> flipped = {
        {"Dispenser Machine", 1}, {"ULC Exists", 0}, {"TRS Exists", 0}, {"Pelsira Machine", 0}};
    const std::map<std::string, int32_t> defaults = {
        {"Dispenser Machine", 0}, {"ULC Exists", 1}, {"TRS Exists", 1}, {"Pelsira Machine", 1}};
    // The stored values are the opposite of the defaults, so an overwritten option shows. With
    // "ULC Exists" missing, the root holds Dispenser 1, TRS 0 and Pelsira 0, and the session must
    // give those same values plus ULC 1.
    for (const auto& [missing, value] : defaults) {
        SCOPED_TRACE("root without " + missing);
        // A new data root for each turn keeps the previous turn's database out of the way.
        // Declared before the sessions, it is destroyed after them.
        equipmenttest::DataRoot root;
        auto stored = flipped;
        stored.erase(missing);
        makeRootWithOptions(stored);
        auto expected = flipped;
        expected[missing] = value;
        {
            EquipmentSession session;
            EXPECT_EQ(optionsOf(*session.root()), expected);
        }
        EquipmentSession again;  // the added option was stored
        EXPECT_EQ(optionsOf(*again.root()), expected);
    }
}

TEST_F(EquipmentAcceptanceEngine, ChangeParlistPutsEveryOptionBackToItsDefault)
{
    // Catches a rebuild that keeps old values or loses options.
    EquipmentSession session;
    Equipment& root = *session.root();
    // Both options are moved off their defaults, ULC from 1 to 0 and Dispenser from 0 to 1. The
    // check below proves that a change took hold, so the rebuild has something to undo.
    root.setULCExists(0);
    root.setDispenserMachine(1);
    ASSERT_EQ(root.isULCExists(), 0);
    session.changeParlist();
    EXPECT_EQ(optionsOf(root), (std::map<std::string, int32_t>{
                                   {"Dispenser Machine", 0}, {"ULC Exists", 1}, {"TRS Exists", 1}, {"Pelsira Machine", 1}}));
}

TEST_F(EquipmentAcceptanceEngine, LogLinesFromEngineThreadsReachTheSinkOnTheGuiThreadInOrder)
{
    // Catches lines lost, reordered per thread, fired off the GUI thread, or in another form.
    EquipmentSession session;
    // The start's own lines (the bonder's among them) are taken first.
    auto* engineLog = static_cast<Log*>(session.root()->getLog());
    ASSERT_NE(engineLog, nullptr);
    // The empty body is intended: tryTake does the work and ends the loop when the queue has no
    // more lines. The checks below index the sink's lines from 0, so earlier lines would shift
    // them all.
    for (std::string line; engineLog->queue().tryTake(line);) {
    }
    ComPtr<ILog> log = ComPtr<ILog>::adopt(session.getLogger());
    ASSERT_TRUE(log);
    auto sink = comrt::make<LogSink>();
    uint32_t cookie = 0;
    ASSERT_EQ(comrt::advise(log.get(), _ILogEvents::iid, sink->identity(), &cookie), S_OK);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                engine::traceLog("T" + std::to_string(t) + "-" + std::to_string(i), WARNING);
        });
    // Joining first makes the two lines traced below the last ones, which is why they are looked
    // for at indexes 200 and 201.
    for (auto& th : threads)
        th.join();
    engine::traceLog("record", TRACEFILE);
    engine::traceLog("odd code", 42);
    // Waits for 4 * 50 + 2 = 202 lines; a lost line makes the wait fail and prints how many came.
    ASSERT_TRUE(runUntil([&] { return sink->lines.size() >= kThreads * kEach + 2; })) << sink->lines.size();
    EXPECT_EQ(sink->offGui, 0);
    const std::regex form(R"(^\d\d:\d\d:\d\d,\d\d\d - T(\d)-(\d+)\|2$)");
    // Holds the next number due from each thread, starting at 0 on first use. Threads may
    // interleave freely: T1-0, T3-0, T1-1 passes, while T1-1 before T1-0 fails.
    std::map<int, int> next;
    for (int i = 0; i < kThreads * kEach; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(sink->lines[i], m, form)) << sink->lines[i];
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "thread " << t;
    }
    // A TRACEFILE line carries no time in front, unlike the others. The unknown code 42 in the
    // next check keeps the time and is delivered as 0.
    EXPECT_EQ(sink->lines[kThreads * kEach], "record|6");
    EXPECT_TRUE(std::regex_match(sink->lines[kThreads * kEach + 1], std::regex(R"(^\d\d:\d\d:\d\d,\d\d\d - odd code\|0$)")))
        << sink->lines.back();
    comrt::unadvise(log.get(), _ILogEvents::iid, cookie);
}

// Adds a running session and a stored list of three parameters, one each of double, long and
// string type, reached through the list's wrapper.
class EquipmentAcceptanceParams : public EquipmentAcceptanceEngine {
protected:
    void SetUp() override
    {
        EquipmentAcceptanceEngine::SetUp();
        m_session = std::make_unique<EquipmentSession>();
        m_list = new ParList;
        // The list is assigned to the main database, which the session opened, so the session has
        // to exist first.
        m_list->Assign(engine::mainDatabase());
        m_list->Remember();
        auto* speed = new Parameter("Speed", PT_DOUBLE, PAR_LEN_UNIT);
        speed->setDoubleVal(12.5);
        m_list->add(speed, 1);
        auto* count = new Parameter("Count", PT_LONG, PAR_NO_UNIT);
        count->setLongVal(3);
        m_list->add(count, 1);
        auto* mode = new Parameter("Mode", PT_STRING, PAR_NO_UNIT);
        mode->setValString("Fast");
        m_list->add(mode, 1);
        // The setters above count as edits. Storing the list gives the tests a start at which
        // IsChanged answers false.
        ASSERT_EQ(m_list->Store(3), 0);
        m_params = ComPtr<IParams>::adopt(m_list->getProxy());
        ASSERT_TRUE(m_params);
    }
    void TearDown() override
    {
        // The converter is one instance for the whole process, so a factor of 25.4 left by one
        // test would scale lengths in the next.
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0);
        // The wrapper goes before the list it stands for, and the list before the session whose
        // database it belongs to.
        m_params = nullptr;
        m_list->Forget();
        m_session.reset();
    }
    ComPtr<IParameter> find(const char* name)
    {
        ComPtr<IParameter> p;
        comrt::Bstr text(name);
        EXPECT_EQ(m_params->Find(text.get(), p.put()), S_OK) << name;
        return p;
    }
    // Answers "?" for a null pointer or an object that is no parameter, so a bad item in a walk
    // shows up as a wrong name instead of a crash.
    static std::string nameOf(IDispatch* d)
    {
        ComPtr<IParameter> p;
        if (!d || FAILED(d->QueryInterface(IParameter::iid, p.putVoid()))) return "?";
        BSTR n = nullptr;
        p->get_Name(&n);
        std::string s = comrt::utf8FromBstr(n);
        SysFreeString(n);
        return s;
    }

    std::unique_ptr<EquipmentSession> m_session;
    ParList* m_list = nullptr;
    ComPtr<IParams> m_params;
};

TEST_F(EquipmentAcceptanceParams, AListFindsReadsAndWritesItsParameters)
{
    // Catches a missing name reported as found, typed accessors that ignore the type, or
    // Item out of range that hands out something.
    int32_t n = 0;
    ASSERT_EQ(m_params->Count(&n), S_OK);
    EXPECT_EQ(n, 3);
    // The two indexes lie just outside the valid range 0 to 2. Such a call still answers S_OK;
    // only the empty variant tells that there was no item.
    for (int32_t index : {-1, 3}) {
        comrt::Variant v;
        EXPECT_EQ(m_params->Item(index, v.put()), S_OK);
        EXPECT_EQ(v.get()->vt, VT_EMPTY) << index;
    }
    // A raw pointer with a marker address shows whether Find writes its output on a miss. A ComPtr
    // would try to release the marker.
    IParameter* keep = reinterpret_cast<IParameter*>(0x10);
    comrt::Bstr missing("Missing");
    EXPECT_EQ(m_params->Find(missing.get(), &keep), S_FALSE);
    EXPECT_EQ(keep, reinterpret_cast<IParameter*>(0x10));

    ComPtr<IParameter> speed = find("Speed"), count = find("Count");
    ASSERT_TRUE(speed && count);
    EXPECT_EQ(find("Speed").get(), speed.get()) << "one wrapper per parameter";
    int32_t longVal = -5;
    double doubleVal = -5;
    // A read through the wrong type answers S_FALSE and leaves the output alone, hence the -5
    // markers. A write through the wrong type is a real failure, E_FAIL.
    EXPECT_EQ(speed->get_LongVal(&longVal), S_FALSE);
    EXPECT_EQ(longVal, -5);
    EXPECT_EQ(count->get_DoubleVal(&doubleVal), S_FALSE);
    EXPECT_EQ(doubleVal, -5);
    EXPECT_EQ(count->put_DoubleVal(1.0), E_FAIL) << "a number of the wrong type is refused";
    EXPECT_EQ(count->get_LongVal(&longVal), S_OK);
    EXPECT_EQ(longVal, 3);

    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so an output that was never written fails the
    // check.
    VARIANT_BOOL changed = 5;
    ASSERT_EQ(m_params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
    EXPECT_EQ(count->put_LongVal(7), S_OK);
    ASSERT_EQ(m_params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_TRUE);

    // Display text against system value: inches on screen, millimetres inside.
    engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 25.4);
    comrt::Bstr oneInch("2");
    // put_Val takes display text: with the factor at 25.4, "2" is two inches and is kept as 2 *
    // 25.4 = 50.8.
    EXPECT_EQ(speed->put_Val(oneInch.get()), S_OK);
    EXPECT_EQ(speed->get_DoubleVal(&doubleVal), S_OK);
    EXPECT_DOUBLE_EQ(doubleVal, 50.8);
    comrt::Bstr bad("12,5x");
    EXPECT_EQ(speed->put_Val(bad.get()), E_FAIL) << "a refused text answers with the refusal";
    EXPECT_EQ(speed->get_DoubleVal(&doubleVal), S_OK);
    EXPECT_DOUBLE_EQ(doubleVal, 50.8) << "a text that is not a number changed the value";
    BSTR units = nullptr;
    EXPECT_EQ(speed->get_UnitsName(&units), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(units), "inch");
    SysFreeString(units);
}

TEST_F(EquipmentAcceptanceParams, SaveKeepsValuesThatRefreshReadsBackAndTheWalkFollowsListOrder)
{
    // Catches Save not storing the parameters, Refresh not re-reading them, or a walk out of order.
    ComPtr<IParameter> count = find("Count");
    // Three values tell the outcomes apart: 3 would mean that Save stored nothing, 9 that Refresh
    // read nothing back, and 7 is right.
    ASSERT_EQ(count->put_LongVal(7), S_OK);
    ASSERT_EQ(m_params->Save(), S_OK);
    ASSERT_EQ(count->put_LongVal(9), S_OK) << "the wrapper lost its parameter in the store";
    ASSERT_EQ(m_params->Refresh(), S_OK);
    int32_t value = 0;
    ASSERT_EQ(find("Count")->get_LongVal(&value), S_OK);
    EXPECT_EQ(value, 7) << "Refresh kept the unsaved value";
    VARIANT_BOOL changed = 5;
    ASSERT_EQ(m_params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(m_params->_NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(unknown->QueryInterface(IEnumVARIANT::iid, walk.putVoid()), S_OK);
    std::vector<std::string> names;
    for (;;) {
        // A new Variant for each turn releases the previous item before the next one is fetched.
        comrt::Variant v;
        uint32_t fetched = 0;
        if (walk->Next(1, v.put(), &fetched) != S_OK || fetched != 1) break;
        names.push_back(nameOf(v.get()->pdispVal));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Count", "Mode"}));
}

// Built on the plain engine fixture, because the parameter fixture stores its list in SetUp and
// this test needs one that was never stored.
class FoundationRepairAcceptanceParams : public EquipmentAcceptanceEngine {};

TEST_F(FoundationRepairAcceptanceParams, AFreshListOfNewParametersIsNotChangedUntilAValueIsSet)
{
    // Catches new parameters marked changed at construction: a list just built would
    // read as holding unsaved edits.
    EquipmentSession session;
    auto* list = new ParList;
    list->Assign(engine::mainDatabase());
    list->Remember();
    list->add(new Parameter("Mode", PT_STRING, 1, 0, "Yes|No", "Parameters", PAR_NO_UNIT, 0), 1);
    list->add(new Parameter("Speed", PT_DOUBLE, PAR_VEL_UNIT), 1);
    ComPtr<IParams> params = ComPtr<IParams>::adopt(list->getProxy());
    ASSERT_TRUE(params);
    VARIANT_BOOL changed = 5;
    ASSERT_EQ(params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);

    ComPtr<IParameter> mode;
    comrt::Bstr name("Mode");
    ASSERT_EQ(params->Find(name.get(), mode.put()), S_OK);
    comrt::Bstr no("No");
    ASSERT_EQ(mode->put_Val(no.get()), S_OK);
    ASSERT_EQ(params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_TRUE);
    ASSERT_EQ(params->Save(), S_OK);
    ASSERT_EQ(params->IsChanged(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
    // Both wrappers are let go before the list itself; the session, declared first, closes last.
    mode = nullptr;
    params = nullptr;
    list->Forget();
}

// Runs without a session, so the database engine is started and stopped by hand around the copies.
TEST(EquipmentAcceptanceFiles, CopyDatabaseFilesRefusesABadSourceAndLeavesTheTargetWhole)
{
    // Catches the old walk that emptied the target before it knew the source was good.
    equipmenttest::DataRoot root;
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    const fs::path good = root.path() / "Quivra" / "good";
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "good"), 0);
    const fs::path target = root.path() / "Quivra" / "target";
    writeFile(target / "objects.dat", "old database");
    writeFile(target / "keep.txt", "old");
    struct Row {
        const char* name;
        std::function<fs::path()> source;
        int result;
    };
    // The sources are functions, so each folder is made only when its row runs. The good database
    // comes last because its copy replaces the target that the refused rows must find untouched.
    const Row rows[] = {
        {"missing source", [&] { return root.path() / "Quivra" / "none"; }, 0},
        {"empty source", [&] { fs::create_directories(root.path() / "Quivra" / "empty"); return root.path() / "Quivra" / "empty"; }, 0},
        {"not a database", [&] { writeFile(root.path() / "Quivra" / "junk" / "objects.dat", "junk"); return root.path() / "Quivra" / "junk"; }, 0},
        {"a database", [&] { return good; }, 1},
    };
    for (const Row& row : rows) {
        const fs::path source = row.source();
        EXPECT_EQ(engine::copyDatabaseFiles("*.*", source, target), row.result) << row.name;
        if (row.result == 0) {
            EXPECT_EQ(equipmenttest::readFile(target / "objects.dat"), "old database") << row.name;
            EXPECT_TRUE(fs::exists(target / "keep.txt")) << row.name;
        }
    }
    EXPECT_EQ(equipmenttest::readFile(target / "objects.dat"), equipmenttest::readFile(good / "objects.dat"));
    EXPECT_FALSE(fs::exists(target / "keep.txt")) << "the old folder's files stayed mixed in";
    // The folders this test makes have no dot in their names, so an entry with one is a working
    // folder that the copy failed to remove.
    for (const auto& e : fs::directory_iterator(root.path() / "Quivra"))
        EXPECT_EQ(e.path().filename().string().find('.'), std::string::npos) << "left behind: " << e.path();
    DeinitPOET();
}

TEST_F(EquipmentAcceptanceEngine, RestoreEquipmentAnswersWhatTheRootDid)
{
    // Catches a restore reported as done when the path holds no database.
    fs::path other;
    {
        // This session only creates the database and tells where it lies. It closes before the
        // copy below, so the files are not taken from an open database.
        EquipmentSession first;
        other = fs::path(engine::mainDatabase()->GetPhysicalName().str()).parent_path() / "Restored";
    }
    fs::copy(m_root.mainFolder(), other, fs::copy_options::recursive);
    fs::create_directories(m_root.path() / "Quivra" / "NoDatabase");
    EquipmentSession session;
    // The folder exists but is empty, so being there is not enough. The refusal comes first and
    // must leave the session able to do the real restore that follows.
    EXPECT_EQ(session.RestoreEquipment("NoDatabase"), 0);
    EXPECT_EQ(session.RestoreEquipment("Restored"), 1);
}

}  // namespace
