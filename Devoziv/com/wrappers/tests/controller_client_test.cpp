// The application controller as the operator program meets it, with the engine in this
// process where the test needs engine threads or a production body of its own: the
// controller's events on the Qt GUI thread, the production commands' protocol, and the
// release of the equipment during a command. Every read and command of the client goes
// through the interfaces; the recipes through IBonder are in controller_recipes_client_test.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/die.h"
#include "engine/db/par_list.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/log_sink.h"
#include "engine/production/cycle_components.h"
#include "engine/production/run_flags.h"
#include "engine/production/tests/recipe_builder.h"
#include "engine/production/tests/run_recipe.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/sim_scene.h"
#include "win/timescale.h"
#include "in_process_server.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;
using engine::test::AppSpec;
using engine::test::RecipeBuilder;

namespace {

class ControllerSink final : public _IAppControllerEventsSink {
public:
    HRESULT TeachingFinished() override { return seen("TeachingFinished"); }
    HRESULT TeachingCancelled() override { return seen("TeachingCancelled"); }
    HRESULT AlignCompleted() override { return seen("AlignCompleted"); }
    HRESULT CarriersWereLoaded() override { return seen("CarriersWereLoaded"); }
    HRESULT SubstrateLoaded() override { return seen("SubstrateLoaded"); }
    HRESULT LoadSubstrates() override { return seen("LoadSubstrates"); }
    HRESULT CalibrationCompleted() override { return seen("CalibrationCompleted"); }
    HRESULT CalibrationCancelled() override { return seen("CalibrationCancelled"); }
    HRESULT InspectionCompleted() override { return seen("InspectionCompleted"); }
    HRESULT ApplicationStarted() override { return seen("ApplicationStarted"); }
    HRESULT ApplicationStopped() override { return seen("ApplicationStopped"); }
    HRESULT ApplicationCompleted() override { return seen("ApplicationCompleted"); }
    HRESULT NewCycleStarts() override { return seen("NewCycleStarts"); }
    HRESULT LoadCarriers(BSTR DieName) override { return seen("LoadCarriers(" + comrt::utf8FromBstr(DieName) + ")"); }
    HRESULT ManualSubstrateAlignmentStarted(VARIANT_BOOL aligned) override
    {
        return seen("ManualSubstrateAlignmentStarted(" + std::to_string(aligned) + ")");
    }
    HRESULT AdvanceDieIndex(int32_t die, int32_t next) override
    {
        return seen("AdvanceDieIndex(" + std::to_string(die) + "," + std::to_string(next) + ")");
    }
    HRESULT SinterDevastated(BSTR name) override { return seen("SinterDevastated(" + comrt::utf8FromBstr(name) + ")"); }

    std::vector<std::string> events;
    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;

private:
    HRESULT seen(const std::string& name)
    {
        events.push_back(name);
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

// Lines the engine logs, from any thread.
class CapturedLog {
public:
    CapturedLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t) {
            std::lock_guard guard(m_lock);
            m_lines.push_back(text);
        });
    }
    ~CapturedLog() { engine::setLogSink({}); }
    int count(const std::string& part)
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A production command that runs until released or stopped.
struct LongRun {
    win::UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    win::UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

    LongRun()
    {
        AppController::setProductionBody([this](AppController& c, int32_t) {
            SetEvent(entered.get());
            while (WaitForSingleObject(release.get(), 5) != WAIT_OBJECT_0)
                if (c.isStopRequested())
                    return 0;
            return 1;
        });
    }
    ~LongRun() { AppController::setProductionBody({}); }
    bool waitEntered() { return WaitForSingleObject(entered.get(), 20000) == WAIT_OBJECT_0; }
};

class ControllerAcceptance : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        m_classes.add({&CLSID_Equipment, &CLSID_AppController, &CLSID_Cycle, &CLSID_Params, &CLSID_Parameter});
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
        m_engine = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
        ASSERT_NE(m_engine, nullptr);
        m_recipe = std::make_unique<RecipeBuilder>(engine::mainDatabase());
        m_engine->setBonder(m_recipe->bonder());
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        if (m_cookie) comrt::unadvise(m_client.get(), _IAppControllerEvents::iid, m_cookie);
        m_client.reset();
        if (m_engine) {
            m_engine->setBonder(nullptr);
            m_engine->setCurrentApplication("");
        }
        m_recipe.reset();
        m_equipment.reset();
    }

    // The controller through IEquipment, with the sink connected.
    void connect()
    {
        ASSERT_EQ(m_equipment->get_AppController(m_client.put()), S_OK);
        ASSERT_TRUE(m_client);
        ASSERT_EQ(comrt::advise(m_client.get(), _IAppControllerEvents::iid, m_sink->identity(), &m_cookie), S_OK);
    }

    // Application "A" over three die positions A, B, C of one single cell.
    void abcRecipe(AppSpec spec)
    {
        m_recipe->addDie("A");
        m_recipe->addDie("B");
        m_recipe->addDie("C");
        m_recipe->addSingleCell("SC1", {"A", "B", "C"});
        m_recipe->addMultiCell("MC1", {"SC1"});
        RecipeBuilder::addBondSite(m_recipe->addApplication("A", spec), "MC1");
    }

    equipmenttest::InProcessClasses m_classes;
    ComPtr<IEquipment> m_equipment;
    AppController* m_engine = nullptr;
    std::unique_ptr<RecipeBuilder> m_recipe;
    ComPtr<IAppController> m_client;
    ComPtr<ControllerSink> m_sink = comrt::make<ControllerSink>();
    uint32_t m_cookie = 0;
};

TEST_F(ControllerAcceptance, EngineThreadsEventsReachTheSinkOnTheGuiThreadInOrderAndMapped)
{
    // Catches identifiers lost, reordered within a producer, fired off the GUI thread,
    // mapped to the wrong member or with arguments read when queued.
    connect();
    m_engine->setDieIndexes(3, 4);
    m_engine->setEmptySinterName("Sinter 1");
    for (int32_t id : {8, 26, 30, 40, -1, 55, 54})
        m_engine->queueEvent(id);
    m_engine->setDieIndexes(5, 6);  // before the GUI thread runs: both advances carry it
    m_engine->queueEvent(40);
    m_engine->queueEvent(41);
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 7; }));
    EXPECT_EQ(m_sink->events,
              (std::vector<std::string>{"LoadCarriers()", "ManualSubstrateAlignmentStarted(0)",
                                        "ManualSubstrateAlignmentStarted(-1)", "AdvanceDieIndex(5,6)",
                                        "SinterDevastated(Sinter 1)", "AdvanceDieIndex(5,6)", "ApplicationCompleted"}));

    // Three engine threads, each with its own events, in its own order.
    m_sink->events.clear();
    const std::vector<std::vector<std::pair<int32_t, const char*>>> producers{
        {{9, "CarriersWereLoaded"}, {10, "SubstrateLoaded"}, {11, "LoadSubstrates"}},
        {{13, "CalibrationCompleted"}, {14, "CalibrationCancelled"}, {15, "InspectionCompleted"}},
        {{0, "TeachingFinished"}, {1, "TeachingCancelled"}, {2, "AlignCompleted"}},
    };
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (const auto& ids : producers)
        threads.emplace_back([this, &ids] {
            for (int r = 0; r < kRounds; ++r)
                for (const auto& [id, name] : ids)
                    m_engine->queueEvent(id);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 3 * 3 * kRounds; })) << m_sink->events.size();
    for (const auto& ids : producers) {
        std::vector<std::string> mine, expected;
        for (const std::string& e : m_sink->events)
            for (const auto& [id, name] : ids)
                if (e == name) mine.push_back(e);
        for (int r = 0; r < kRounds; ++r)
            for (const auto& [id, name] : ids)
                expected.push_back(name);
        EXPECT_EQ(mine, expected);
    }
    EXPECT_EQ(m_sink->offGui, 0);
}

using SegmentAcceptanceSinterClient = ControllerAcceptance;

TEST_F(SegmentAcceptanceSinterClient, AUsedUpFilmReachesTheSinkWithTheDiesNameOnTheGuiThread)
{
    // Catches a used-up film reported without an event, with another name than the die's,
    // or delivered off the GUI thread.
    connect();
    Bonder* bonder = engine::runningBonder();
    ASSERT_NE(bonder, nullptr);
    m_engine->setBonder(bonder);
    ASSERT_EQ(bonder->addNewDie(PtString("Film Die")), 1);
    Die* die = bonder->getDieByName(PtString("Film Die"));
    ASSERT_NE(die, nullptr);
    auto set = [](ParList& list, const char* name, const char* value) {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(value), 1) << name;
        p->Forget();
    };
    set(die->getCycleParList(), "Silver Sintering", "Enable");
    ParList* film = die->getSinterParList();
    ASSERT_NE(film, nullptr);
    set(*film, "Number of Columns", "3");
    set(*film, "Number of Rows", "4");
    set(*film, "X Index", "2.0");
    set(*film, "Y Index", "3.0");
    engine::equipmentRoot()->putSilverSinteringEnabled(1);
    auto* app = new Application;
    app->m_appName = "Film App";
    bonder->m_applicationList->m_items.Append(app);
    ASSERT_EQ(app->addSinterSite(PtString("Film Die")), 1);
    SiteParameter* found = app->getSinterSites().GetSiteParByName(PtString("Film Die"));
    auto* site = dynamic_cast<SinterSite*>(found);
    ASSERT_NE(site, nullptr);
    site->putEnabled(1);
    site->m_sinterIdx = 12;  // past the last of the 3 x 4 cells
    site->m_flag1 = 1;       // finished
    found->Forget();
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("Film App")), 1);

    CycleComponents components;
    components.pDie.hold(die);
    engine::Ostrel_SpecialCase = 1;  // the die is on the tool already: no pick
    std::atomic<int> result{-1};
    AppController::setProductionBody([&](AppController& c, int32_t) {
        result = c.executePickAndBond(components);
        return result.load();
    });
    ASSERT_EQ(m_client->run(), S_OK);
    const bool seen = runUntil([&] {
        return std::find(m_sink->events.begin(), m_sink->events.end(), "SinterDevastated(Film Die)") !=
               m_sink->events.end();
    });
    (void)m_engine->wt(-1);
    engine::Ostrel_SpecialCase = 0;
    AppController::setProductionBody({});
    components.clear();
    EXPECT_TRUE(seen);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(m_sink->offGui, 0);
}

TEST_F(ControllerAcceptance, IdentifiersQueuedBeforeThePumpStartsAllArrive)
{
    // Catches identifiers dropped because the wrapper did not exist yet.
    for (int i = 0; i < 10; ++i)
        m_engine->queueEvent(29);
    connect();
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 10; }));
    EXPECT_EQ(m_sink->events, std::vector<std::string>(10, "NewCycleStarts"));
}

TEST_F(ControllerAcceptance, TheProductionCommandsFollowTheirProtocol)
{
    // Catches a failed run without its error line or left busy, ApplicationStopped raised
    // before the wait returns, a stopped run reported as failed, a second run accepted
    // while busy, and client calls that change the run state while a command runs.
    abcRecipe({0, 0, 0, 2});
    m_recipe->addApplication("B");
    connect();
    CapturedLog log;

    ASSERT_EQ(m_client->run(), S_OK);  // no current application: the sequence is empty
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    EXPECT_TRUE(m_sink->events.empty()) << "nothing is delivered while the GUI thread waits";
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(m_client->get_isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE);
    EXPECT_EQ(log.count("ERROR 2 OBJECT: Application Controller OPERATION: appController::EXEC_PROD"), 1);
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 2; }));
    EXPECT_EQ(m_sink->events, (std::vector<std::string>{"ApplicationStarted", "ApplicationStopped"}));

    ASSERT_EQ(m_client->setCurrentApplication(comrt::Bstr("A").get()), S_OK);
    VARIANT_BOOL built = VARIANT_FALSE;
    ASSERT_EQ(m_client->BuildCycleSequence(&built), S_OK);
    ASSERT_EQ(built, VARIANT_TRUE);
    m_sink->events.clear();
    {
        LongRun longRun;
        ASSERT_EQ(m_client->run(), S_OK);
        ASSERT_TRUE(longRun.waitEntered());
        ASSERT_EQ(m_client->run(), S_OK);
        EXPECT_EQ(log.count("Application Controller is busy"), 1);
        ASSERT_EQ(m_client->BuildCycleSequence(&built), S_OK);
        EXPECT_EQ(built, VARIANT_FALSE);
        ASSERT_EQ(m_client->setCurrentApplication(comrt::Bstr("B").get()), S_OK);
        EXPECT_EQ(log.count("ERROR 1002 OBJECT: Application Controller"), 3);
        EXPECT_EQ(m_engine->getCurrentApplication()->m_appName.str(), "A");
        EXPECT_EQ(m_engine->getCyclesFullList()->size(), 6u);

        ASSERT_EQ(m_client->stopApplication(), S_OK);
        ASSERT_EQ(m_client->Wt(-1), S_OK);
    }
    EXPECT_EQ(log.count("ERROR 2 OBJECT"), 1) << "a stopped run records no error";
    ASSERT_TRUE(runUntil([&] { return m_sink->events.size() >= 2; }));
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(m_sink->events, (std::vector<std::string>{"ApplicationStarted", "ApplicationStopped"}))
        << "one ApplicationStarted";
}

TEST_F(ControllerAcceptance, TheControllerAnswersThroughItsRunFlagsAndTraceLevels)
{
    // Catches flags that do not round-trip, a level written to another segment's log, the
    // run options list missing, and a bound event source bound again.
    connect();
    EXPECT_EQ(m_client->_setPointer(reinterpret_cast<int32_t*>(m_engine)), E_UNEXPECTED);
    ComPtr<IAppController> same;
    ASSERT_EQ(m_equipment->get_AppController(same.put()), S_OK);
    EXPECT_EQ(same.get(), m_client.get()) << "one wrapper per controller";
    ASSERT_EQ(m_client->put_LogLevel(SEG_ALIGN, DL_HIGHEST), S_OK);
    enDebugLevels level = DL_LOW;
    ASSERT_EQ(m_client->get_LogLevel(SEG_ALIGN, &level), S_OK);
    EXPECT_EQ(level, DL_HIGHEST);
    ASSERT_EQ(m_client->get_LogLevel(SEG_BOND, &level), S_OK);
    EXPECT_NE(level, DL_HIGHEST);

    ASSERT_EQ(m_client->put_IsCarrierFinished(static_cast<VARIANT_BOOL>(1)), S_OK);
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(m_client->get_IsCarrierFinished(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE) << "any non-zero value reads back as true";
    ASSERT_EQ(m_client->put_isResume(VARIANT_TRUE), S_OK);
    ASSERT_EQ(m_client->getIsResume(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(m_client->put_NameOfDie(comrt::Bstr("Die 7").get()), S_OK);
    comrt::Bstr name;
    ASSERT_EQ(m_client->get_NameOfDie(name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "Die 7");

    ComPtr<IParams> params;
    ASSERT_EQ(m_client->get_GeneralParList(params.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(params->Count(&count), S_OK);
    EXPECT_EQ(count, 10);
}

TEST_F(ControllerAcceptance, ReleasingTheEquipmentDuringALongCommandJoinsEverything)
{
    // Catches a release that hangs on the running command or the pump, or frees the
    // controller under its threads (the sanitizer builds see the latter).
    connect();
    LongRun longRun;
    ASSERT_EQ(m_client->run(), S_OK);
    ASSERT_TRUE(longRun.waitEntered());
    for (int i = 0; i < 100; ++i)
        m_engine->queueEvent(29);
    comrt::unadvise(m_client.get(), _IAppControllerEvents::iid, m_cookie);
    m_cookie = 0;
    m_client.reset();
    m_engine->setBonder(nullptr);
    m_engine = nullptr;
    m_recipe.reset();
    m_equipment.reset();  // returns: the controller's thread and pump were joined
    SUCCEED();
}


// ---------------------------------------------------------------------------------------
// The production records as the client meets them: the special pick-order file, the die
// index advance of a wafer die, the start index of a pick-up site, the stored cycles and
// the texts the client stores.

class PickupAcceptanceClient : public ControllerAcceptance {
protected:
    static constexpr const char* kCarrierKinds = "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None";

    // Die "D1" in single cell "SC1" (three sites) of multi cell "MC1", bonded by
    // application "A" at its bond site "MC1".
    void SetUp() override
    {
        ControllerAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_die = m_recipe->addDie("D1");
        m_sc = m_recipe->addSingleCell("SC1", {"D1", "D1", "D1"});
        m_recipe->addMultiCell("MC1", {"SC1"});
        m_app = m_recipe->addApplication("A");
        auto* bondSite = new MatrixSite("MC1");
        bondSite->m_subSites.append(new SiteParameter("SC1"));
        m_app->m_bondSites.append(bondSite);
        connect();
    }
    void dieFrom(Die* die, int kind) { RecipeBuilder::choice(die->m_generalParams, "Get Die From", kCarrierKinds, kind); }
    AppPUSitePar* addPUSite(const char* name, const char* devType)
    {
        EXPECT_EQ(m_app->addPUSite(name), 1);
        auto* site = dynamic_cast<AppPUSitePar*>(m_app->getPUSites().Item(m_app->getPUSites().Count() - 1));
        EXPECT_NE(site, nullptr);
        site->putDevType(devType);
        site->Forget();  // the list holds it
        return site;
    }
    // A tray "T1" holding a 2 by 2 waffle pack of "D1" (four dice).
    AppPUSitePar* fourDiceOnATray()
    {
        dieFrom(m_die, 0);
        auto* pack = m_recipe->addCarrier(new WaffleCarrier("D1"));
        pack->putDieName("D1");
        EXPECT_EQ(pack->setRows(2), 1);
        EXPECT_EQ(pack->setColumns(2), 1);
        auto* site = new SiteParameter("D1");
        site->putAlias("Pos1");
        m_recipe->addTray(new Tray(PtString("T1")))->m_sites.append(site);
        return addPUSite("T1", "Tray");
    }
    // A wafer "D1" of 2 by 3 elements; the first is defective, the fifth has no die.
    Wafer* sixElementWafer()
    {
        dieFrom(m_die, 1);
        auto* wafer = m_recipe->addCarrier(new Wafer(PtString("D1")));
        wafer->putDieName("D1");
        EXPECT_EQ(wafer->setRows(2), 1);
        EXPECT_EQ(wafer->setColumns(3), 1);
        for (int32_t map : {1, 0}) {
            wafer->putCurrentWaferMap(map);
            for (int32_t code : {BIN_CODE_DEFECTIVE_DIE, BIN_CODE_GOOD_DIE, BIN_CODE_GOOD_DIE, BIN_CODE_GOOD_DIE,
                                 BIN_CODE_NO_DIE, BIN_CODE_GOOD_DIE})
                wafer->AddWaferElement(new WaferElement(0, 0, code));
        }
        return wafer;
    }
    void choose()
    {
        ASSERT_EQ(m_client->setCurrentApplication(comrt::Bstr("A").get()), S_OK);
        ASSERT_EQ(m_engine->getCurrentApplication(), m_app);
        m_app->setCarriersLoaded(1);
    }
    static CarrierState* stateOf(AppPUSitePar* site, const char* name)
    {
        CarrierState* state = site->getCarrierState(name);
        if (state) state->Forget();  // the site keeps it
        return state;
    }
    std::vector<int32_t> order()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 4; ++i)
            out.push_back(m_engine->getSpecOrder(i));
        out.push_back(m_engine->getSpecOrderCount());
        return out;
    }
    bool readOrder(const std::string& name)
    {
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(m_client->ReadSpecialOrderFromFile(comrt::Bstr(name.c_str()).get(), &ok), S_OK);
        return ok == VARIANT_TRUE;
    }

    Die* m_die = nullptr;
    SC* m_sc = nullptr;
    Application* m_app = nullptr;
};

TEST_F(PickupAcceptanceClient, TheSpecialOrderFileIsCheckedAndOnlyAGoodOneReplacesTheOrder)
{
    // Catches numbers kept 1-based, a bad file that still changes the order, a check that
    // does not run (trailing "|", number past the dice, repeated number, too many numbers,
    // a line too long, no file), and a series name split in the wrong place.
    fourDiceOnATray();
    choose();
    CapturedLog log;
    const auto folder = m_root.path();
    equipmenttest::writeFile(folder / "order_3.txt", "A|3|1|2\r\n");
    ASSERT_TRUE(readOrder("order_3.txt"));
    const std::vector<int32_t> good{2, 0, 1, -1, 3};
    EXPECT_EQ(order(), good);
    EXPECT_EQ(m_engine->getSpecOrderFileStem().str(), "order");
    EXPECT_EQ(m_engine->getSpecOrderFileNum(), 3);

    std::string many;
    for (int line = 0; line < 14; ++line)
        many += "A|1|2|3\n";  // 42 numbers
    struct Row {
        const char* name;
        std::string content;  // empty: no file
        const char* message;
    } const table[] = {
        {"trailing bar", "A|3|1|2|\n", "Incorrect number of collomns in Special Order file : 4 For : 3SC sites"},
        {"number past the dice", "A|5|1|2\n", "Incorrect number of die in Special Order file : 5"},
        {"repeated number", "A|1|1|2\n", "Repeated using of die index in Special Order file"},
        {"41 numbers", many, "More than 40 die indexes in Special Order file"},
        {"79 characters", "A|3|1|2" + std::string(72, ' ') + "\n",
         "Line 1 of Special Order file is longer than 78 characters"},
        {"no file", "", "File not exist"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string("bad_") + std::to_string(&r - table) + ".txt";
        if (!r.content.empty())
            equipmenttest::writeFile(folder / name, r.content);
        EXPECT_FALSE(readOrder(name));
        EXPECT_EQ(log.count(r.message), 1);
        EXPECT_EQ(order(), good) << "the previous order stays";
        EXPECT_EQ(m_engine->getSpecOrderFileStem().str(), "order");
    }
    EXPECT_EQ(log.count("Incorrect number of lines in Special Order file"), 1) << "after the missing file";

    // A disabled position takes no number; a name without "_" is its own series 0.
    SiteParameter* second = m_sc->m_sites.Item(1);
    second->putEnabled(0);
    second->Forget();
    equipmenttest::writeFile(folder / "plain.txt", "A|3|1|2\n");
    ASSERT_TRUE(readOrder("plain.txt"));
    EXPECT_EQ(order(), (std::vector<int32_t>{2, 1, -1, -1, 2}));
    EXPECT_EQ(m_engine->getSpecOrderFileStem().str(), "plain");
    EXPECT_EQ(m_engine->getSpecOrderFileNum(), 0);

    // Fourteen cells of three positions: 42 enabled positions, whose exact lines hold more
    // numbers than the order has entries.
    const std::vector<int32_t> plain = order();
    MC* mc = m_recipe->bonder()->getMultiCellByName("MC1");
    ASSERT_NE(mc, nullptr);
    for (int i = 0; i < 13; ++i)
        mc->m_sites.append(new SiteParameter("SC1"));
    mc->Forget();
    second = m_sc->m_sites.Item(1);
    second->putEnabled(1);
    second->Forget();
    std::string wide = "A|1|2|3\n";
    for (int i = 0; i < 13; ++i)
        wide += "A|||\n";
    equipmenttest::writeFile(folder / "wide.txt", wide);
    const int before = log.count("More than 40 die indexes in Special Order file");
    EXPECT_FALSE(readOrder("wide.txt"));
    EXPECT_EQ(log.count("More than 40 die indexes in Special Order file"), before + 1);
    EXPECT_EQ(order(), plain);
}

TEST_F(PickupAcceptanceClient, AnOrderFileForAMultiCellOfTwoSitesIsTakenOnlyInItsExactForm)
{
    // Catches a short line that shifts the numbers of the lines after it (each cell was
    // checked against the widest line only), an empty entry queued as -1, and refusals that
    // do not name their line.
    fourDiceOnATray();
    auto* pack = dynamic_cast<WaffleCarrier*>(m_recipe->bonder()->getDieCarrierByName("D1"));
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(pack->setRows(3), 1);  // six dice
    MC* mc = m_recipe->bonder()->getMultiCellByName("MC1");
    ASSERT_NE(mc, nullptr);
    mc->m_sites.append(new SiteParameter("SC1"));  // two cells of three positions
    mc->Forget();
    choose();
    CapturedLog log;
    const auto folder = m_root.path();
    auto fullOrder = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 7; ++i)
            out.push_back(m_engine->getSpecOrder(i));
        out.push_back(m_engine->getSpecOrderCount());
        return out;
    };
    equipmenttest::writeFile(folder / "two_1.txt", "A|3|1|2\r\nB|6|5|4\r\n");
    ASSERT_TRUE(readOrder("two_1.txt"));
    const std::vector<int32_t> good{2, 0, 1, 5, 4, 3, -1, 6};
    ASSERT_EQ(fullOrder(), good);

    struct Row {
        const char* name;
        const char* content;
        const char* message;
    } const table[] = {
        {"short first line", "A|1|2\nB|3|4|5\n", "Incorrect number of collomns in Special Order file : 2 For : 3SC sites in line 1"},
        {"short last line", "A|1|2|3\nB|4|5\n", "Incorrect number of collomns in Special Order file : 2 For : 3SC sites in line 2"},
        {"long first line", "A|1|2|3|4\nB|5|6\n", "Incorrect number of collomns in Special Order file : 4 For : 3SC sites in line 1"},
        {"empty label", "A|1|2|3\n|4|5|6\n", "Incorrect number of collomns in Special Order file : 2 For : 3SC sites in line 2"},
        {"empty entry", "A|1||3\nB|4|5|6\n", "Empty die index in line 1"},
        {"no label", "A|1|2|3\n4\n", "Incorrect number of collomns in Special Order file : 0 For : 3SC sites in line 2"},
        {"number past the dice", "A|1|2|3\nB|4|7|6\n", "Incorrect number of die in Special Order file : 7 in line 2"},
        {"repeated across lines", "A|1|2|3\nB|4|3|6\n", "Repeated using of die index in Special Order file : 3 in line 2"},
        {"one line only", "A|1|2|3\n", "Incorrect number of lines in Special Order file"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string("twobad_") + std::to_string(&r - table) + ".txt";
        equipmenttest::writeFile(folder / name, r.content);
        const int before = log.count(r.message);
        EXPECT_FALSE(readOrder(name));
        EXPECT_EQ(log.count(r.message), before + 1);
        EXPECT_EQ(fullOrder(), good) << "nothing of a refused file is queued";
    }
}

TEST_F(PickupAcceptanceClient, AWaferAdvanceMarksTheMapAndTellsTheSinkTakenAndNextElement)
{
    // Catches pick-up positions sent where elements belong, the mark at the wrong byte,
    // and an advance that does not reach the client.
    Wafer* wafer = sixElementWafer();
    const auto maps = m_root.path() / "Maps";
    std::filesystem::create_directories(maps);
    equipmenttest::writeFile(maps / "w.txt", "ABC\r\nDEF\r\n");
    wafer->putMapFileName("C:\\Maps\\w.txt");
    AppPUSitePar* site = addPUSite("D1", "Wafer");
    choose();
    CarrierState* state = stateOf(site, "D1");
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->setDieIdx(1), 0);  // the second good die: element 2
    ASSERT_EQ(wafer->getPickupIndex(1), 2);
    ASSERT_EQ(wafer->getPickupIndex(2), 3);

    CycleComponents components;
    components.pDie.hold(m_die);
    components.pDieCarrier.hold(wafer);
    components.pPUSite.hold(site);
    components.pCarrierState.hold(state);
    ASSERT_EQ(m_engine->advanceDieIndex(components), 1);
    EXPECT_EQ(state->getDieIdx(), 2);
    EXPECT_EQ(equipmenttest::readFile(maps / "w.txt"), "AB.\r\nDEF\r\n");
    ASSERT_TRUE(runUntil([&] { return !m_sink->events.empty(); }));
    EXPECT_EQ(m_sink->events, std::vector<std::string>{"AdvanceDieIndex(2,3)"});
}

TEST_F(PickupAcceptanceClient, TheStartIndexAndTheStoredCyclesFollowTheClientWhenIdleOnly)
{
    // Catches a start index for a carrier that is no wafer, a wafer element stored as a
    // pick-up position of one state only, and the client's changes taken while a command
    // runs.
    Wafer* wafer = sixElementWafer();
    AppPUSitePar* waferSite = addPUSite("D1", "Wafer");
    Die* gelDie = m_recipe->addDie("G1");
    dieFrom(gelDie, 2);
    m_recipe->addCarrier(new GelPackCarrier("G1"))->putDieName("G1");
    AppPUSitePar* gelSite = addPUSite("G1", "GelPack");
    gelSite->getCarrierStates().Append(new CarrierState(PtString("G1")));
    std::deque<Cycle> cycles{Cycle(m_die, 0, 0, 0), Cycle(m_die, 0, 0, 1)};
    m_engine->setApplicationBondingCycles(*m_app, cycles);
    choose();
    CarrierState* waferState = stateOf(waferSite, "D1");
    CarrierState* gelState = stateOf(gelSite, "G1");
    ASSERT_TRUE(waferState && gelState);
    ASSERT_EQ(gelState->setDieIdx(0), 0);

    int32_t index = 0;
    ASSERT_EQ(m_client->get_DieStartIdx(1, 0, &index), S_OK);
    EXPECT_EQ(index, -1) << "a gel pack has no start element";
    ASSERT_EQ(wafer->getPickupPosition(3), 2);
    ASSERT_EQ(m_client->put_DieStartIdx(0, 0, 3), S_OK);
    EXPECT_EQ(waferState->getDieIdx(), 2);
    EXPECT_EQ(gelState->getDieIdx(), 2) << "every state of every pick-up site";
    ASSERT_EQ(m_client->get_DieStartIdx(0, 0, &index), S_OK);
    EXPECT_EQ(index, 3);

    {
        CapturedLog log;
        LongRun longRun;
        ASSERT_EQ(m_client->run(), S_OK);
        ASSERT_TRUE(longRun.waitEntered());
        ASSERT_EQ(m_client->put_DieStartIdx(0, 0, 5), E_FAIL) << "refused while the run goes on";
        ASSERT_EQ(m_client->clearApplicationBondingCycles(), S_OK);
        EXPECT_EQ(log.count("Application Controller is busy"), 2);
        // A carrier's own index and a bond site's place are refused the same way.
        ComPtr<IComCarrierState> stateFace = ComPtr<IComCarrierState>::adopt(gelState->getProxy());
        SiteParameter* bondSite = m_sc->m_sites.Item(0);
        ComPtr<ISiteParameter> siteFace = ComPtr<ISiteParameter>::adopt(bondSite->getProxy());
        ASSERT_TRUE(stateFace && siteFace);
        const double x = bondSite->getX();
        EXPECT_EQ(stateFace->put_DieIdx(0), E_FAIL);
        EXPECT_EQ(siteFace->put_X(x + 1.0), E_FAIL);
        EXPECT_EQ(bondSite->getX(), x);
        EXPECT_EQ(waferState->getDieIdx(), 2);
        EXPECT_EQ(gelState->getDieIdx(), 2);
        EXPECT_EQ(m_app->getBondingCycles().GetNum(), 2u);
        SetEvent(longRun.release.get());
        ASSERT_EQ(m_client->Wt(-1), S_OK);
        EXPECT_EQ(stateFace->put_DieIdx(1), S_OK) << "taken once the controller is idle";
        EXPECT_EQ(gelState->getDieIdx(), 1);
        EXPECT_EQ(siteFace->put_X(x + 1.0), S_OK);
        EXPECT_EQ(bondSite->getX(), x + 1.0);
        stateFace = nullptr;
        siteFace = nullptr;
        bondSite->Forget();
    }
    ASSERT_EQ(m_client->clearApplicationBondingCycles(), S_OK);
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 0u);
}

TEST_F(PickupAcceptanceClient, TheClientsTextsAreStoredAndTheCycleDescriptionRead)
{
    // Catches texts dropped by the controller and a description that is not the last
    // cycle's.
    ASSERT_EQ(m_client->setCurMCId(comrt::Bstr("MC-17").get()), S_OK);
    ASSERT_EQ(m_client->setCurCarrId(comrt::Bstr("Reel 4").get()), S_OK);
    EXPECT_EQ(m_engine->getCurMCId().str(), "MC-17");
    EXPECT_EQ(m_engine->getCurCarrId().str(), "Reel 4");
    choose();
    Cycle cycle(m_die, 0, 0, 1);
    cycle.setCycleOperation(BCO_DISPENSE);
    CycleComponents components;
    ASSERT_EQ(m_engine->initCycleComponents(cycle, components), 1);
    comrt::Bstr text;
    ASSERT_EQ(m_client->getCycleComponentDescription(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "MC:  MC1 SC:  SC1 Die: D1");
}

// A whole production run as the operator program starts it, on the simulated machine.
class ProductionRunAcceptanceClient : public ControllerAcceptance {
protected:
    void SetUp() override
    {
        ControllerAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_bonder = engine::runningBonder();
        ASSERT_NE(m_bonder, nullptr);
        m_bonder->prepare();
        engine::equipmentRoot()->putVisionEnabled(0);
        m_bonder->setResetHeight(5.0);
        m_engine->setBonder(m_bonder);
        m_scene = engine::vision::simulatedScene();
        engine::vision::layout::buildDefaultLayout(*m_scene);
        connect();
    }

    Bonder* m_bonder = nullptr;
    std::shared_ptr<imaging::sim::Scene> m_scene;
    win::ScopedTimeScale m_fast{0.2};
};

TEST_F(ProductionRunAcceptanceClient, ARunBondsTheDieParksTheHeadAndReachesTheSinkInOrder)
{
    // Catches a run that does not reach the cycle or the sink, a die left in its place or
    // bonded elsewhere, a head not parked, a missing request for the next substrate, and a
    // run that ends with an error.
    namespace sim = imaging::sim;
    using namespace engine::test;
    Application* app = workholderApplication(*m_bonder, *m_engine, 1, "PU and Bond only");
    ASSERT_NE(app, nullptr);
    const uint32_t die = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    // The operator loads the tray and the substrate.
    ASSERT_EQ(m_client->loadTray(), S_OK);
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    ASSERT_EQ(m_client->loadSubstrate(), S_OK);
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    ASSERT_TRUE(runUntil([&] {
        return std::count(m_sink->events.begin(), m_sink->events.end(), "SubstrateLoaded") == 1;
    }));
    m_sink->events.clear();
    VARIANT_BOOL built = VARIANT_FALSE;
    ASSERT_EQ(m_client->BuildCycleSequence(&built), S_OK);
    ASSERT_EQ(built, VARIANT_TRUE);

    ASSERT_EQ(m_client->run(), S_OK);
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    ASSERT_TRUE(runUntil([&] {
        return !m_sink->events.empty() && m_sink->events.back() == "ApplicationStopped";
    }));
    EXPECT_EQ(m_sink->events.front(), "ApplicationStarted");
    EXPECT_EQ(std::count(m_sink->events.begin(), m_sink->events.end(), "NewCycleStarts"), 1);
    EXPECT_EQ(m_sink->offGui, 0);
    auto error = m_engine->errCopy();
    EXPECT_TRUE(!error || error->code() == 0) << "the controller holds no error";

    sim::Feature where{};
    bool found = false;
    for (const auto& [id, f] : m_scene->features())
        if (id == die) {
            where = f;
            found = true;
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(where.at.frame, sim::FrameKind::WorkHolder);
    // The bond position: the multi cell's site and its single-cell site at 0, the die's
    // site of the cell at (kBondX, kBondY), in the work holder's site coordinates.
    EXPECT_NEAR(where.at.x, kBondX, 1e-3);
    EXPECT_NEAR(where.at.y, kBondY, 1e-3);
    BHead* head = m_bonder->getHead();
    EXPECT_NEAR(head->getXAxis()->curPosGet(), m_bonder->getHeadLoadUnloadStationX(), 1e-3);
    EXPECT_EQ(std::count(m_sink->events.begin(), m_sink->events.end(), "LoadSubstrates"), 1)
        << "the next substrate asked for";
    EXPECT_EQ(app->isSubstrateLoaded(), 0);
    VARIANT_BOOL handler = VARIANT_TRUE;
    ASSERT_EQ(m_client->get_IsWCHEnabled(&handler), S_OK);
    EXPECT_EQ(handler, VARIANT_FALSE) << "no cassette handler";
}

}  // namespace
