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
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/log_sink.h"
#include "engine/production/tests/recipe_builder.h"
#include "in_process_server.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

}  // namespace
