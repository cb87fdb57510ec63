// The application controller on a temporary database: its run options and their
// migration, trace logs, heights, current application, the command thread's protocol
// (errors, busy refusals, events, codes outside the table) and its destruction during a
// long command.

#include "engine/db/app_controller.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/production/tests/recipe_builder.h"
#include "engine/testing/engine_db_fixture.h"
#include "engine/testing/session_root_fixture.h"
#include "engine/testing/wait_until.h"
#include "engine/devices/core/log_sink.h"
#include "win/sync.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::test::RecipeBuilder;
using engine::test::waitUntil;

class ControllerAcceptanceEngine : public engine::test::BasicEngineDbTest<> {
protected:
    ControllerAcceptanceEngine()
        : BasicEngineDbTest("quivra-ctrl", engine::test::kCaptureDbLog | engine::test::kCaptureEngineLog)
    {
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        BasicEngineDbTest::TearDown();
    }

    std::vector<int32_t> takeEvents(AppController& c)
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (c.events().tryTake(id))
            ids.push_back(id);
        return ids;
    }
    int countLines(const std::vector<std::string>& lines, const std::string& part)
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

// A production body that waits until released or stopped.
struct Gate {
    win::UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    win::UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<int> result{1};

    AppController::ProductionBody body()
    {
        return [this](AppController& c, int32_t) {
            SetEvent(entered.get());
            while (WaitForSingleObject(release.get(), 5) != WAIT_OBJECT_0)
                if (c.isStopRequested())
                    return 0;
            return result.load();
        };
    }
    bool waitEntered() { return WaitForSingleObject(entered.get(), 20000) == WAIT_OBJECT_0; }
};

TEST_F(ControllerAcceptanceEngine, RunOptionsAreCompletedOnLoadAndObsoleteOnesRemoved)
{
    // Catches a stored controller that keeps missing options, loses edited values, or keeps
    // the options older builds had.
    auto* c = make(new AppController);
    ASSERT_EQ(c->m_params.Count(), 10u);
    EXPECT_EQ(c->getName().str(), "Application Controller");
    Parameter* mode = c->m_params.getPar(engine::kRunningMode);
    ASSERT_EQ(mode->setValString(engine::kDemoMode), 1);
    mode->Forget();
    c->m_params.removePar(engine::kControlledBySC);
    auto* old = new Parameter("Stamper Speed", PT_STRING, PAR_NO_UNIT);
    c->m_params.add(old, 1);
    ASSERT_EQ(c->Store(3), 0);
    const int64_t oid = c->GetID();
    release(c);

    reopen();
    c = load<AppController>(oid);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->isDemoMode(), 1) << "an edited value is kept";
    Parameter* sc = c->m_params.getPar(engine::kControlledBySC);
    ASSERT_NE(sc, nullptr) << "gained when read back";
    EXPECT_EQ(sc->getValString().str(), "Disabled");
    sc->Forget();
    EXPECT_TRUE(c->m_params.exists("Stamper Speed"));
    c->removeObsoleteParameters();
    EXPECT_FALSE(c->m_params.exists("Stamper Speed"));
    EXPECT_EQ(c->m_params.Count(), 10u);

    // Read back once more with "Controlled by SC": the category of "MTS" is reset.
    Parameter* mts = c->m_params.getPar("MTS");
    ASSERT_EQ(mts->setCategory("Other"), 1);
    mts->Forget();
    ASSERT_EQ(c->Store(3), 0);
    release(c);
    reopen();
    c = load<AppController>(oid);
    mts = c->m_params.getPar("MTS");
    EXPECT_EQ(mts->getCategory().str(), "Parameters");
    mts->Forget();
    release(c);
}

TEST_F(ControllerAcceptanceEngine, OptionTestsCompareTheExactText)
{
    // Catches a prefix, case-blind or index comparison of the run options.
    auto* c = make(new AppController);
    Parameter* mode = c->m_params.getPar(engine::kRunningMode);
    ASSERT_EQ(mode->setChoices("Auto Mode|Demo Mode|demo mode|Demo Mode "), 1);
    struct Row {
        const char* value;
        int demo;
    } rows[] = {{"Demo Mode", 1}, {"Auto Mode", 0}, {"demo mode", 0}, {"Demo Mode ", 0}};
    for (const Row& r : rows) {
        ASSERT_EQ(mode->setValString(r.value), 1) << r.value;
        EXPECT_EQ(c->isDemoMode(), r.demo) << "'" << r.value << "'";
    }
    mode->Forget();
    EXPECT_EQ(c->isChainApplications(), 0);
    EXPECT_EQ(c->isContinuesRun(), 0);
    EXPECT_EQ(c->isControlledBySC(), 0);
    release(c);
}

TEST_F(ControllerAcceptanceEngine, EachSegmentHasItsOneTraceLogAndHeightsKeepTheirTypes)
{
    // Catches a segment handed another segment's log, a log not held for the caller, a
    // missing segment answered with a log, and heights of other types stored.
    auto* c = make(new AppController);
    for (int32_t segment = 0; segment < engine::kLogSegments; ++segment) {
        TraceLog* log = c->getTraceLog(segment);
        ASSERT_NE(log, nullptr) << segment;
        EXPECT_EQ(log->getSegment(), segment);
        TraceLog* again = c->getTraceLog(segment);
        EXPECT_EQ(again, log);
        again->Forget();
        log->Forget();
    }
    EXPECT_EQ(c->getTraceLog(5), nullptr);
    EXPECT_EQ(c->getTraceLog(-1), nullptr);
    // A set without the alignment log: none for that segment, the others as before.
    TraceLog* align = c->getTraceLog(engine::SEG_ALIGN);
    for (uint32_t i = 0; i < c->m_traceLogs.GetNum(); ++i) {
        TraceLog* log = nullptr;
        ASSERT_EQ(c->m_traceLogs.Get(log, i), 0);
        const bool isAlign = log == align;
        if (isAlign)
            c->m_traceLogs.Delete();  // the element just fetched
        log->Forget();
        if (isAlign)
            break;
    }
    EXPECT_EQ(c->getTraceLog(engine::SEG_ALIGN), nullptr);
    TraceLog* dispense = c->getTraceLog(engine::SEG_DISPENSE);
    ASSERT_NE(dispense, nullptr);
    dispense->Forget();
    align->Forget();

    struct Row {
        int32_t type;
        double stored;
    } rows[] = {{0, 0.0}, {1, 1.5}, {2, 2.5}, {3, 3.5}, {4, 4.5}, {5, 0.0}, {-1, 0.0}};
    for (const Row& r : rows)
        c->setOffsetByType(r.type + 0.5, r.type);
    for (const Row& r : rows)
        EXPECT_EQ(c->getOffsetByType(r.type), r.stored) << r.type;
    c->stopAutoLoadMTS();
    EXPECT_EQ(c->isAutoLoadMTSStopped(), 1) << "without a conveyor too";
    c->setAutoLoadMTS();
    EXPECT_EQ(c->isAutoLoadMTSStopped(), 0);
    release(c);
}

TEST_F(ControllerAcceptanceEngine, CurrentApplicationIsFoundByNameAndResetByAnUnknownOne)
{
    // Catches an unknown name that leaves the previous application current or keeps the
    // stop request.
    RecipeBuilder recipe(m_base);
    recipe.addApplication("A");
    recipe.addApplication("B");
    auto* c = make(new AppController);
    EXPECT_EQ(c->setCurrentApplication("A"), 0) << "no bonder yet";
    c->setBonder(recipe.bonder());
    ASSERT_EQ(c->setCurrentApplication("B"), 1);
    EXPECT_EQ(c->getCurrentApplication()->m_appName.str(), "B");
    c->stopApplication();
    EXPECT_EQ(c->setCurrentApplication("nobody"), 0);
    EXPECT_EQ(c->getCurrentApplication(), nullptr);
    EXPECT_EQ(c->isStopRequested(), 0);
    ASSERT_EQ(c->setCurrentApplication("A"), 1);
    release(c);
}

TEST_F(ControllerAcceptanceEngine, ChoosingAnApplicationStartsItsRunStateOver)
{
    // Catches a chosen application that keeps the last run's production state or a stale
    // carrier state, multi-cell progress carried into the next choice, and production flags
    // cleared by a name that found nothing.
    RecipeBuilder recipe(m_base);
    Die* die = recipe.addDie("WH1");
    RecipeBuilder::choice(die->m_generalParams, "Get Die From", "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None", 4);
    recipe.addCarrier(new WorkholderCarrier("WH1"))->putDieName("WH1");
    Application* app = recipe.addApplication("A");
    ASSERT_EQ(app->addPUSite("WH1"), 1);
    auto* site = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0));
    ASSERT_NE(site, nullptr);
    site->putDevType("Workholder");
    site->getCarrierStates().Append(new CarrierState("gone"));
    site->Forget();
    app->putFirstBondingCycleIdx(5);
    app->setSubstrateLoaded();
    app->setSubstrateAligned();
    app->setCanResume();

    auto* c = make(new AppController);
    c->setBonder(recipe.bonder());
    auto dirty = [&] {
        engine::mcProgress.mcAlignedIdx = 3;
        engine::mcProgress.mcAlignedCells = 4;
        engine::mcProgress.mcAlignedCellsRun = 5;
        engine::mcProgress.mcAlignStopped = 1;
        c->m_continueFromCarrier = 1;
        c->m_isCarrierFinished = 1;
        c->m_waferPickup = 1;
    };
    auto progress = [] {
        return std::vector<int32_t>{engine::mcProgress.mcAlignedIdx, engine::mcProgress.mcAlignedCells,
                                    engine::mcProgress.mcAlignedCellsRun, engine::mcProgress.mcAlignStopped};
    };
    auto flags = [&] {
        return std::vector<int32_t>{c->m_continueFromCarrier, c->m_isCarrierFinished, c->m_waferPickup};
    };
    const std::vector<int32_t> startOver{-1, 0, 0, 0};

    dirty();
    ASSERT_EQ(c->setCurrentApplication("nobody"), 0);
    EXPECT_EQ(progress(), startOver);
    EXPECT_EQ(flags(), (std::vector<int32_t>{1, 1, 1})) << "nothing found: the flags stay";
    EXPECT_EQ(app->getFirstBondingCycleIdx(), 5);

    dirty();
    ASSERT_EQ(c->setCurrentApplication("A"), 1);
    EXPECT_EQ(progress(), startOver);
    EXPECT_EQ(flags(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ((std::vector<int32_t>{app->getFirstBondingCycleIdx(), app->isSubstrateLoaded(),
                                    app->isSubstrateAligned(), app->getCanResume()}),
              (std::vector<int32_t>{0, 0, 0, 0}));
    site = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0));
    ASSERT_NE(site, nullptr);
    std::vector<std::string> states;
    for (uint32_t i = 0; i < site->getCarrierStates().GetNum(); ++i) {
        CarrierState* state = nullptr;
        ASSERT_EQ(site->getCarrierStates().Get(state, i), 0);
        states.push_back(state->getName().str());
        state->Forget();
    }
    site->Forget();
    EXPECT_EQ(states, std::vector<std::string>{"WH1"}) << "bound to the bonder's carrier";

    // A stop request keeps the run's progress counted so far, but not the cells aligned in it.
    engine::mcProgress.mcAlignedIdx = 2;
    engine::mcProgress.mcAlignedCellsRun = 3;
    c->clearStopRequest();
    EXPECT_EQ(progress(), (std::vector<int32_t>{2, 0, 0, 0}));
    release(c);
}

// The controller with its object lock in reach, so a test can try it from another thread.
class LockProbe : public AppController {
public:
    using sysObj::lock;
};

TEST_F(ControllerAcceptanceEngine, TheClientsSinterEditsHoldTheControllersLock)
{
    // Catches sinter entries edited from the client's thread outside the controller's lock
    // (the run's segments count them on the controller's thread), an unfinished film that
    // keeps its index, and an answer without a current application other than finished.
    RecipeBuilder recipe(m_base);
    Application* app = recipe.addApplication("A");
    ASSERT_EQ(app->addSinterSite("S1"), 1);
    SiteParameter* sinter = app->getSinterSites().Item(0);
    ASSERT_NE(sinter, nullptr);
    sinter->putEnabled(1);
    sinter->Forget();
    auto* c = make(new LockProbe);
    c->setBonder(recipe.bonder());

    EXPECT_EQ(c->getSinterFinished("S1"), 1) << "no current application";
    c->setSinterFinished("S1", 1);
    EXPECT_EQ(app->getSinterIsFinished("S1"), 0) << "no current application: nothing changes";

    ASSERT_EQ(c->setCurrentApplication("A"), 1);
    ASSERT_EQ(app->incSinterIdx("S1"), 1);
    ASSERT_EQ(app->getSinterIdx("S1"), 1);
    c->setSinterFinished("S1", 1);
    EXPECT_EQ(c->getSinterFinished("S1"), 1);
    EXPECT_EQ(app->getSinterIdx("S1"), 1) << "finishing keeps the index";
    c->setSinterFinished("S1", 0);
    EXPECT_EQ(c->getSinterFinished("S1"), 0);
    EXPECT_EQ(app->getSinterIdx("S1"), 0) << "a new film starts at its first cell";

    // An unknown name traces while the entry is looked up: at that moment another thread
    // cannot take the controller's lock.
    std::vector<int> freeDuringEdit;
    engine::setLogSink([&](const std::string& text, int32_t) {
        if (text.find("sinter") == std::string::npos)
            return;
        std::thread probe([&] {
            const bool free = TryEnterCriticalSection(&c->lock()) != 0;
            if (free)
                LeaveCriticalSection(&c->lock());
            freeDuringEdit.push_back(free ? 1 : 0);
        });
        probe.join();
    });
    c->setSinterFinished("nowhere", 1);
    c->setSinterFinished("nowhere", 0);
    (void)c->getSinterFinished("nowhere");
    engine::setLogSink({});
    EXPECT_EQ(freeDuringEdit, (std::vector<int>{0, 0, 0, 0})) << "set, set and its index reset, get";
    release(c);
}

TEST_F(ControllerAcceptanceEngine, AFailedRunIsRecordedAndAStoppedOneIsNot)
{
    // Catches a failed production command without its error, a stopped run reported as a
    // failure, a controller left busy, ApplicationStopped missing or before Started, and a
    // run or resume on an empty sequence refused without saying why.
    auto* c = make(new AppController);
    for (const int32_t resume : {0, 1}) {
        SCOPED_TRACE(resume ? "resume" : "run");
        c->m_bResume = resume;
        takeEngineLog();
        ASSERT_EQ(c->executeProd(), 1);  // no current application: the sequence is empty
        EXPECT_EQ(c->wt(-1), 0);
        EXPECT_EQ(c->isBusy(), 0);
        auto error = c->errCopy();
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->description(), "Empty Bonding Cycle Sequence");
        auto lines = takeEngineLog();
        EXPECT_EQ(countLines(lines, "ERROR 1023"), 0) << "an empty sequence has no error of its own";
        EXPECT_EQ(countLines(lines, "ERROR 2 OBJECT: Application Controller OPERATION: appController::EXEC_PROD "
                                    "DESCRIPTION: Empty Bonding Cycle Sequence"),
                  1);
        ASSERT_TRUE(waitUntil([&] { return c->events().count() >= 2; }));
        EXPECT_EQ(takeEvents(*c), (std::vector<int32_t>{6, 7}));
    }
    c->m_bResume = 0;

    Gate gate;
    AppController::setProductionBody(gate.body());
    ASSERT_EQ(c->continueProd(), 1);
    ASSERT_TRUE(gate.waitEntered());
    c->stopApplication();
    EXPECT_EQ(c->wt(-1), 1) << "a stopped run records no error";
    EXPECT_EQ(c->isOk(), 1);
    ASSERT_TRUE(waitUntil([&] { return c->events().count() >= 2; }));
    EXPECT_EQ(takeEvents(*c), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(countLines(takeEngineLog(), "ERROR"), 0);
    release(c);
}

using FirstHalfRepairAcceptanceController = ControllerAcceptanceEngine;

TEST_F(FirstHalfRepairAcceptanceController, OnlyAStoppedProductionRunGoesWithoutItsFailureRecord)
{
    // Catches every failing command read as a success once the operator has stopped a run
    // (the stop request stays set until the next run clears it), and a run the operator
    // stopped recorded as failed.
    RecipeBuilder recipe(m_base);
    recipe.addDie("A");
    auto* c = make(new AppController);
    c->setBonder(recipe.bonder());
    c->stopApplication();
    ASSERT_EQ(c->isStopRequested(), 1);
    takeEngineLog();

    ASSERT_EQ(c->alignDie("nobody", "Pick up align"), 1);
    EXPECT_EQ(c->wt(-1), 0);
    EXPECT_EQ(c->isBusy(), 0);
    auto error = c->errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "appController::ALIGN_DIE");
    auto lines = takeEngineLog();
    EXPECT_EQ(countLines(lines, "OPERATION: AppController::privateAlignDie DESCRIPTION: The die not found"), 1);
    EXPECT_EQ(countLines(lines, "ERROR 2 OBJECT: Application Controller OPERATION: appController::ALIGN_DIE"), 1);
    EXPECT_EQ(c->isStopRequested(), 1) << "the failed command leaves the request as it was";

    // A run starts without the old request; one the operator stops ends without a failure,
    // whatever its operation returns.
    std::atomic<int> stale{-1};
    AppController::setProductionBody([&stale](AppController& controller, int32_t) {
        stale = controller.isStopRequested();
        controller.stopApplication();
        return 0;
    });
    ASSERT_EQ(c->continueProd(), 1);
    EXPECT_EQ(c->wt(-1), 1);
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(c->isOk(), 1);
    EXPECT_EQ(countLines(takeEngineLog(), "ERROR 2 OBJECT: Application Controller"), 0);
    release(c);
}

TEST_F(ControllerAcceptanceEngine, ClientCallsAreRefusedWhileACommandRuns)
{
    // Catches a second run accepted while busy, or a sequence build or application change
    // from the client that races the running command.
    RecipeBuilder recipe(m_base);
    recipe.addDie("A");
    recipe.addSingleCell("SC1", {"A"});
    recipe.addMultiCell("MC1", {"SC1"});
    RecipeBuilder::addBondSite(recipe.addApplication("A", {2, 0, 0, 2}), "MC1");
    recipe.addApplication("B");
    auto* c = make(new AppController);
    c->setBonder(recipe.bonder());
    ASSERT_EQ(c->setCurrentApplicationWhenIdle("A"), 1);
    ASSERT_EQ(c->buildCycleSequenceWhenIdle(), 1);

    Gate gate;
    AppController::setProductionBody(gate.body());
    ASSERT_EQ(c->executeProd(), 1);
    ASSERT_TRUE(gate.waitEntered());
    takeEngineLog();
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(c->executeProd(&refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(c->setCurrentApplicationWhenIdle("B"), 0);
    EXPECT_EQ(c->buildCycleSequenceWhenIdle(), 0);
    EXPECT_EQ(c->postCommandCode(89, "AppController::test"), 0);
    auto lines = takeEngineLog();
    EXPECT_EQ(countLines(lines, "ERROR 1002 OBJECT: Application Controller"), 4);
    EXPECT_EQ(countLines(lines, "Application Controller is busy"), 4);
    EXPECT_EQ(c->getCurrentApplication()->m_appName.str(), "A");
    EXPECT_EQ(c->getCyclesFullList()->size(), 1u);

    SetEvent(gate.release.get());
    EXPECT_EQ(c->wt(-1), 1);
    ASSERT_TRUE(waitUntil([&] { return c->events().count() >= 2; }));
    EXPECT_EQ(takeEvents(*c), (std::vector<int32_t>{6, 7})) << "one ApplicationStarted";
    release(c);
}

TEST_F(ControllerAcceptanceEngine, AControllerReadBackSwitchesItsApplicationOutsideItsLock)
{
    // Catches a switch, made without the controller's lock, that leaves a controller read
    // back from the database busy or deaf to the next command.
    auto* c = make(new AppController);
    ASSERT_EQ(c->Store(3), 0);
    const int64_t oid = c->GetID();
    release(c);
    reopen();
    c = load<AppController>(oid);
    ASSERT_NE(c, nullptr);
    RecipeBuilder recipe(m_base);
    recipe.addApplication("A");
    c->setBonder(recipe.bonder());
    ASSERT_EQ(c->setCurrentApplicationWhenIdle("A"), 1);
    EXPECT_EQ(c->isBusy(), 0);
    ASSERT_NE(c->getCurrentApplication(), nullptr);
    EXPECT_EQ(c->getCurrentApplication()->m_appName.str(), "A");
    EXPECT_EQ(c->postCommandCode(89, "AppController::test"), 1) << "the controller takes commands again";
    EXPECT_EQ(c->wt(-1), 1);
    release(c);
}

TEST_F(ControllerAcceptanceEngine, CodesOutsideTheProductionEntriesRunTheirRow)
{
    // Catches a code outside the table that records an error or an event, and a later
    // command's code run silently.
    auto* c = make(new AppController);
    struct Row {
        int32_t code;
        int32_t error;
    } rows[] = {{89, 0}, {1000, 0}, {-4, 0}, {26, 2}};
    for (const Row& r : rows) {
        ASSERT_EQ(c->postCommandCode(r.code, "AppController::test"), 1) << r.code;
        c->wt(-1);
        EXPECT_EQ(c->errCopy()->code(), r.error) << r.code;
        EXPECT_EQ(c->isBusy(), 0);
    }
    EXPECT_TRUE(takeEvents(*c).empty());

    struct Text {
        int32_t code;
        const char* text;
    } texts[] = {{1, "appController::EXEC_PROD"},
                 {24, "appController::REFPOINT_BOIXDIE"},
                 {51, "appController::MOVE_TO_WAFER_INJECTOR"},
                 {52, "AppController::Die Actions"},
                 {53, "AppController::RETURN_DIE_FROM_ULC"},
                 {68, "AppController::MOVE_DIE"},
                 {61, "appController::CALIBRATE_DISPENSER_PRESSURE"},
                 {62, "appController::INSPECT_LAST_BOND_SITE"},
                 {65, "appController::INSPECT_WAFER_ROTATION_CENTER"},
                 {72, "appController::CALIBRATE_PUP_OFFSET_DLC"},
                 {79, "appController::REFPOINT_SITE"},
                 {80, "appController::REFPOINT_BOX_SITE"},
                 {88, "appController::VERIFY_SINTER_APP"},
                 {0, ""},
                 {89, ""}};
    for (const Text& t : texts)
        EXPECT_EQ(AppController::commandFailureText(t.code), t.text) << t.code;
    release(c);
}

TEST_F(ControllerAcceptanceEngine, DestroyingTheControllerDuringALongCommandJoinsItsThread)
{
    // Catches a controller freed under its running thread, or identifiers never taken that
    // are fired or leaked.
    auto* c = make(new AppController);
    win::UniqueHandle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> entered{false};
    AppController::setProductionBody([&](AppController&, int32_t) {
        entered = true;
        WaitForSingleObject(never.get(), INFINITE);  // aborted by the stop protocol
        return 0;
    });
    ASSERT_EQ(c->executeProd(), 1);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    for (int32_t id = 0; id < 10; ++id)
        c->queueEvent(id);
    release(c);  // returns: the thread was joined
    SUCCEED();
}

// A data root of its own, the session started on it by the test.
class ControllerAcceptanceSession : public engine::test::SessionRootTest {
protected:
    ControllerAcceptanceSession() : SessionRootTest("quivra-ctrl-session") {}
};

TEST_F(ControllerAcceptanceSession, TheEquipmentBuildMakesTheControllerOnceAndTidiesItAtEveryStart)

{
    // Catches a second controller made at a later start, or obsolete options kept.
    int64_t oid = 0;
    {
        EquipmentSession session;
        auto* c = dynamic_cast<AppController*>(session.root()->m_appController);
        ASSERT_NE(c, nullptr);
        oid = c->GetID();
        EXPECT_EQ(c->getBonder(), session.root()->m_bonder);
        auto* old = new Parameter("Fluxer Speed", PT_STRING, PAR_NO_UNIT);
        c->m_params.add(old, 1);
        ASSERT_EQ(c->Store(3), 0);
    }
    {
        EquipmentSession session;
        auto* c = dynamic_cast<AppController*>(session.root()->m_appController);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetID(), oid);
        EXPECT_FALSE(c->m_params.exists("Fluxer Speed"));
        EXPECT_EQ(c->m_params.Count(), 10u);
        EXPECT_EQ(c->isBusy(), 0) << "its thread runs again";
        ASSERT_EQ(c->postCommandCode(100, "AppController::test"), 1);
        EXPECT_EQ(c->wt(-1), 1);
    }
}

}  // namespace
