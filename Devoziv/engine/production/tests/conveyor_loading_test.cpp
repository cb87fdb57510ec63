// The conveyor load and the chain loader on the simulated machine: the pauses before the
// moves, the conveyor's last-boat flag and the start-failed flag, the busy refusals, the
// chain step from one application to the next, and the up-looking camera's illumination.

#include "engine/db/handling_devices.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/production/run_flags.h"
#include "engine/production/tests/pickup_fixture.h"
#include "engine/production/tests/run_recipe.h"
#include "engine/testing/wait_until.h"
#include "motion/test_hooks.h"
#include "win/clock.h"
#include "win/test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace productiontest {
namespace {

using engine::test::setText;

constexpr int32_t kSubstrateLoaded = 10;
constexpr int32_t kCarriersWereLoaded = 9;
constexpr int32_t kLoadSubstratesEvent = 11;
constexpr const char* kBusyLine =
    "ERROR 1002 OBJECT: Application Controller OPERATION: AppController::loadMTS DESCRIPTION: Application Controller is busy";

// Lines of the engine's log for one scope, with what the calling thread observed when the
// marked line was written (the sink runs on the writing thread).
class MarkedLog {
public:
    MarkedLog(std::string mark, std::function<void()> atMark) : m_mark(std::move(mark)), m_atMark(std::move(atMark))
    {
        engine::setLogSink([this](const std::string& text, int32_t) {
            std::lock_guard guard(m_lock);
            m_lines.push_back(text);
            if (text == m_mark && m_atMark) m_atMark();
        });
    }
    ~MarkedLog() { engine::setLogSink({}); }
    bool has(const std::string& text) const
    {
        std::lock_guard guard(m_lock);
        for (const auto& l : m_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::string m_mark;
    std::function<void()> m_atMark;
};

class LoadingTest : public PickupTest {
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (HasFatalFailure()) return;
        m_app = engine::test::workholderApplication(*m_bonder, *m_controller, 2, "PU and Bond only");
        ASSERT_NE(m_app, nullptr);
        m_controller->putSCControl(0);
        engine::mtsAutoStartFailed = 0;
        engine::chainFirstLoad = 1;
        engine::chainTrayItem = 0;
        engine::chainWaferCarrier = 0;
        drain();
    }
    void TearDown() override
    {
        if (m_controller) {
            m_controller->setAutoLoadMTS();
            m_controller->bondingCycles().clear();
            m_controller->setCurrentApplication("");
        }
        engine::mtsAutoStartFailed = 0;
        PickupTest::TearDown();
    }

    MTS& conveyor() { return *dynamic_cast<MTS*>(engine::equipmentRoot()->m_mts); }
    Application& current() { return *m_controller->getCurrentApplication(); }
    std::vector<int32_t> drain()
    {
        std::vector<int32_t> out;
        int32_t id = 0;
        while (m_controller->events().tryTake(id)) out.push_back(id);
        return out;
    }
    static bool contains(const std::vector<int32_t>& ids, int32_t id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // The application bonds on the conveyor; its work-holder vacuum as told.
    void onConveyor(bool vacuum)
    {
        SiteParameter* site = current().getBondSites().Item(0);
        ASSERT_NE(site, nullptr);
        site->putDevType(PtString("MTS"));
        site->Forget();
        setText(current().getGeneralParList(), "WH Vacuum", vacuum ? "Yes" : "No");
        setText(*m_bonder->generalParList(), "Bond Material Loading", "Auto");  // not loaded by hand
        ASSERT_EQ(m_controller->isMTSExists(0), 1);
    }
    double whY() { return m_head->getWHYAxis()->curPosGet(); }

    Application* m_app = nullptr;
};

// ---------------------------------------------------------------------------------------

using LoadingAcceptanceConveyor = LoadingTest;

TEST_F(LoadingAcceptanceConveyor, TheLoadPausesLongerWithTheVacuumThenLoadsTheSubstrateWithItsCycles)
{
    // Catches the pauses before the moves taken out or not lengthened for the vacuum, a
    // load that leaves the flag, the sequence or SubstrateLoaded out.
    m_bonder->setWorkHolderAxisLoadUnloadStation(7.0);
    for (const bool vacuum : {false, true}) {
        SCOPED_TRACE(vacuum ? "vacuum on" : "vacuum off");
        ASSERT_NO_FATAL_FAILURE(onConveyor(vacuum));
        ASSERT_EQ(m_head->getWHYAxis()->absMove(0.0), 1);
        ASSERT_EQ(m_head->getWHYAxis()->wt(-1), 1);
        m_controller->setApplicationBondingCycles(current(), {});
        const uint64_t before = win::testing::threadPausedMs();
        std::atomic<uint64_t> beforeMoves{0};
        std::atomic<int> busyMeanwhile{-1};
        {
            MarkedLog log("***** AppController::privateLoadMTS *****", [&] {
                beforeMoves = win::testing::threadPausedMs() - before;
                busyMeanwhile = m_controller->isBusy();
            });
            EXPECT_EQ(m_controller->loadMTS(), 1);
            EXPECT_TRUE(log.has(" loadMTS: ***********"));
        }
        EXPECT_EQ(beforeMoves.load(), vacuum ? 3000u : 1500u);
        EXPECT_EQ(busyMeanwhile.load(), 1) << "a command started meanwhile is refused";
        EXPECT_EQ(m_controller->isBusy(), 0);
        EXPECT_DOUBLE_EQ(whY(), 7.0);
        EXPECT_TRUE(current().isSubstrateLoaded());
        EXPECT_TRUE(current().hasBondingCycles());
        EXPECT_TRUE(contains(drain(), kSubstrateLoaded));
    }

    // Stored cycles stay as they are: an edit of Enable survives the next load.
    std::deque<Cycle> stored;
    m_controller->getApplicationBondingCycles(current(), stored);
    ASSERT_FALSE(stored.empty());
    stored.front().m_enable = 0;
    m_controller->setApplicationBondingCycles(current(), stored);
    EXPECT_EQ(m_controller->loadMTS(), 1);
    std::deque<Cycle> after;
    m_controller->getApplicationBondingCycles(current(), after);
    ASSERT_EQ(after.size(), stored.size());
    EXPECT_EQ(after.front().m_enable, 0);
}

TEST_F(LoadingAcceptanceConveyor, AfterAStopTheLastBoardsRefusalLeavesTheStartFailedFlagClear)
{
    // Catches a stop that leaves the conveyor's own flag alone, or a refusal of the last
    // board taken for a failed automatic start.
    ASSERT_NO_FATAL_FAILURE(onConveyor(false));
    m_controller->stopAutoLoadMTS();
    EXPECT_EQ(conveyor().isLastBoat(), 1);
    {
        MarkedLog log("", {});
        EXPECT_EQ(m_controller->privateLoadMTS(), 0);
        EXPECT_TRUE(log.has("privateStartMTS::LastBoat"));
    }
    EXPECT_EQ(engine::mtsAutoStartFailed.load(), 0);
    EXPECT_FALSE(current().isSubstrateLoaded());
    m_controller->setAutoLoadMTS();
    EXPECT_EQ(conveyor().isLastBoat(), 0);
    EXPECT_EQ(m_controller->isAutoLoadMTSStopped(), 0);
}

TEST_F(LoadingAcceptanceConveyor, AFailedStartWithoutAStopSetsTheStartFailedFlag)
{
    // Catches a failed automatic start that the continuation would not see.
    ASSERT_NO_FATAL_FAILURE(onConveyor(false));
    LLDObjFactory* factory = rootLLDObjFactory();
    ASSERT_EQ(factory->setObjectType(LLD_O_SEN_OUTPUT_DEVICE_READY, kLLDHardware), 1);
    conveyor().init();
    motion::hooks::controller(0).setInput(0, 0, true);  // the output device is full
    sensor* full = factory->getSensor(LLD_O_SEN_OUTPUT_DEVICE_READY);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(engine::test::waitUntil([&] { return full->isOn() == 1; }));
    full->Forget();
    MarkedLog log("", {});
    EXPECT_EQ(m_controller->privateLoadMTS(), 0);
    EXPECT_TRUE(log.has("privateLoadMTS::startMTS failed and m_bStopAutoLoadMTS=FALSE"));
    EXPECT_EQ(engine::mtsAutoStartFailed.load(), 1);
    motion::hooks::controller(0).setInput(0, 0, false);
}

TEST_F(LoadingAcceptanceConveyor, ALoadWhileACommandOrATransferRunsIsRefusedAndMovesNoAxis)
{
    // Catches a client's conveyor load that runs beside the controller's command or a
    // transfer in progress.
    ASSERT_NO_FATAL_FAILURE(onConveyor(false));
    m_bonder->setWorkHolderAxisLoadUnloadStation(7.0);
    const double before = whY();
    std::atomic<bool> release{false};
    AppController::setProductionBody([&](AppController&, int32_t) {
        while (!release) Sleep(1);
        return 1;
    });
    ASSERT_EQ(m_controller->executeProd(), 1);
    {
        MarkedLog log("", {});
        EXPECT_EQ(m_controller->loadMTS(), 0);
        EXPECT_TRUE(log.has(kBusyLine));
    }
    release = true;
    ASSERT_EQ(m_controller->wt(-1), 1);

    conveyor().readyEvent()->reset();  // a transfer runs
    {
        MarkedLog log("", {});
        EXPECT_EQ(m_controller->loadMTS(), 0);
        EXPECT_TRUE(log.has(kBusyLine));
    }
    conveyor().readyEvent()->set();
    EXPECT_EQ(m_controller->isBusy(), 0) << "a refusal leaves the controller idle";
    EXPECT_DOUBLE_EQ(whY(), before);
    EXPECT_FALSE(current().isSubstrateLoaded());
}

TEST_F(LoadingAcceptanceConveyor, TheManualSubstrateChangeUnloadsThenReloadsFromTheConveyorOrAsksTheOperator)
{
    // Catches a change that keeps the bonded substrate or its alignment, answers before the
    // conveyor's transfer has ended, leaves the automatic loading stopped after a board came,
    // goes on loading once it was stopped, or does not ask the operator for substrates.
    struct Row {
        const char* name;
        bool stopped;  // the automatic conveyor loading was stopped before
        int result;
        bool loaded;   // a new board on the work holder afterwards
    } const rows[] = {{"automatic loading", false, 1, true}, {"loading stopped", true, 0, false}};
    ASSERT_NO_FATAL_FAILURE(onConveyor(false));
    m_bonder->setWorkHolderAxisLoadUnloadStation(7.0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_controller->setAutoLoadMTS();
        if (r.stopped) m_controller->stopAutoLoadMTS();
        current().setSubstrateLoaded();
        SiteParameter* site = current().getBondSites().Item(0);
        ASSERT_NE(site, nullptr);
        site->setAligned();
        ASSERT_EQ(m_head->getWHYAxis()->absMove(0.0), 1);
        ASSERT_EQ(m_head->getWHYAxis()->wt(-1), 1);
        drain();

        EXPECT_EQ(m_controller->requestToChangeSubstrateMan(), r.result);
        EXPECT_EQ(conveyor().isBusy(), 0) << "the transfer has ended";
        EXPECT_DOUBLE_EQ(whY(), 7.0) << "parked for the change";
        EXPECT_EQ(current().isSubstrateLoaded() != 0, r.loaded);
        EXPECT_EQ(site->getAligned(), 0) << "the new substrate is not aligned";
        EXPECT_EQ(m_controller->isAutoLoadMTSStopped(), r.stopped ? 1 : 0);
        const auto events = drain();
        EXPECT_EQ(contains(events, kSubstrateLoaded), r.loaded);
        EXPECT_TRUE(contains(events, kLoadSubstratesEvent));
        site->Forget();
    }
}

// ---------------------------------------------------------------------------------------

class LoadingAcceptanceChains : public LoadingTest {
protected:
    // Another application like "A": its pick-up site names "WH" with that device type.
    void addApplication(const char* name, const char* devType = "Workholder")
    {
        ASSERT_EQ(m_bonder->addNewApplication(name), 1);
        Application* app = m_bonder->getApplicationByName(name);
        ASSERT_NE(app, nullptr);
        setText(app->getGeneralParList(), "Dispense Cycle", "PU and Bond only");
        ASSERT_EQ(app->addPUSite(PtString("WH")), 1);
        if (auto* pu = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0))) {
            pu->putDevType(PtString(devType));
            pu->putEnabled(1);
            if (pu->getCarrierStates().GetNum() == 0) pu->getCarrierStates().Append(new CarrierState(PtString("WH")));
            pu->Forget();
        }
        engine::test::addMultiCellSite(*app, 0.0);
        app->Forget();
    }
    std::string currentName()
    {
        Application* app = m_controller->getCurrentApplication();
        return app ? app->getName().str() : "";
    }
};

TEST_F(LoadingAcceptanceChains, TheChainStepMakesTheNextApplicationCurrent)
{
    // Catches a wrong next name, a wrap without its pass, a prefix taken for a name, or
    // flags, the stored last name or the sequence left as they were.
    ASSERT_NO_FATAL_FAILURE(addApplication("B"));
    ASSERT_NO_FATAL_FAILURE(addApplication("C"));
    ASSERT_NO_FATAL_FAILURE(addApplication("X"));
    struct Row {
        const char* chain;
        const char* from;
        const char* to;
        int32_t next;       // the continue flag afterwards
        int32_t passes;     // added passes
        const char* last;   // the chain's last application stored, or null for unchanged
    } rows[] = {
        {"A|B|C", "B", "C", 1, 0, "C"},
        {"A|B|C", "A", "B", 1, 0, nullptr},
        {"A|B|C", "C", "A", 0, 1, nullptr},
        {"A|B|C", "X", "X", 0, 0, nullptr},
        {"A|B|", "B", "B", 0, 0, nullptr},
        {"A", "A", "A", 0, 1, nullptr},
        {"B|AB", "A", "A", 0, 0, nullptr},  // names compare whole
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.chain) + " from " + r.from);
        m_bonder->setChainApps(PtString(r.chain));
        ASSERT_EQ(m_controller->setCurrentApplication(r.from), 1);
        m_controller->m_bChainNext = 1;
        m_controller->m_bChainWrapped = 1;
        m_controller->m_sChainLastApp = "none";
        const int32_t passes = m_controller->m_nChainPass;
        drain();
        EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
        EXPECT_EQ(currentName(), r.to);
        EXPECT_EQ(m_controller->m_bChainNext.load(), r.next);
        EXPECT_EQ(m_controller->m_nChainPass - passes, r.passes);
        EXPECT_EQ(m_controller->m_sChainLastApp, r.last ? r.last : "none");
        if (r.passes) {
            EXPECT_EQ(m_controller->m_bChainWrapped.load(), 0) << "both flags clear on a wrap";
        }
        EXPECT_FALSE(m_controller->bondingCycles().empty()) << "the sequence is built";
        EXPECT_TRUE(contains(drain(), kLoadSubstratesEvent));
        EXPECT_EQ(m_controller->m_exchangeToolProc.load(), 0);
    }
}

TEST_F(LoadingAcceptanceChains, TheFirstPickUpSiteDecidesTheTrayLoadAndTheMaterial)
{
    // Catches a tray load skipped for a tray site, or new pick-up material not asked for
    // on the run's first chain load.
    ASSERT_NO_FATAL_FAILURE(addApplication("T", "Tray"));
    m_bonder->setChainApps(PtString("A|T"));
    m_log.take();
    drain();
    EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
    EXPECT_EQ(currentName(), "T");
    EXPECT_EQ(engine::chainTrayItem.load(), 0);
    EXPECT_TRUE(contains(drain(), kCarriersWereLoaded)) << "the tray load ran";
    EXPECT_EQ(current().isTrayLoaded(), 1);
    EXPECT_EQ(current().getUseNewPickupMaterial(), 1);
    EXPECT_EQ(m_controller->m_dieCarrierIdx.load(), 0);

    // Back to "A", whose site takes its dice from a workholder.
    engine::chainFirstLoad = 0;
    EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
    EXPECT_EQ(currentName(), "A");
    EXPECT_EQ(engine::chainTrayItem.load(), 1);
    EXPECT_EQ(engine::chainWaferCarrier.load(), 0);
    EXPECT_EQ(current().getUseNewPickupMaterial(), 1) << "a workholder carrier asks for new material";
}

TEST_F(LoadingAcceptanceChains, AWorkholderApplicationGoesOnFromItsLastCycleWithTheBondMaterialInUse)
{
    // Catches a chain load that starts the next application's cycles over although its
    // bond material goes on, or that leaves the resumed cycles' start index set.
    ASSERT_NO_FATAL_FAILURE(addApplication("B"));
    Application* b = m_bonder->getApplicationByName("B");
    ASSERT_NE(b, nullptr);
    b->putLastBondingCycleIdx(1);
    b->putAlignSubstrate(0);
    b->Store(3);
    b->Forget();
    ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
    const size_t full = m_controller->bondingCycles().size();  // "B" has the cycles of "A"
    ASSERT_GT(full, 1u);
    m_bonder->setChainApps(PtString("A|B"));
    EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
    EXPECT_EQ(currentName(), "B");
    EXPECT_EQ(engine::chainTrayItem.load(), 1);
    EXPECT_EQ(current().getUseNewBondMaterial(), 0);
    EXPECT_EQ(m_controller->bondingCycles().size(), full - 1) << "the cycle before the last index is done";
    EXPECT_EQ(current().getFirstBondingCycleIdx(), 0);
    std::deque<Cycle> stored;
    m_controller->getApplicationBondingCycles(current(), stored);
    EXPECT_EQ(stored.size(), full - 1);
}

TEST_F(LoadingAcceptanceChains, InDemoModeTheResumedCyclesKeepTheCycleListsEnable)
{
    // Catches a chain load in demo mode that builds the next application's cycles with
    // every cycle enabled (the operator's disabled cycle bonded), or an automatic one that
    // keeps them.
    struct Row {
        const char* mode;
        int32_t enabled;  // the last resumed cycle's Enable
    } rows[] = {{engine::kDemoMode, 0}, {engine::kAutoMode, 1}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const std::string name = "B" + std::to_string(++n);
        ASSERT_NO_FATAL_FAILURE(addApplication(name.c_str()));
        Application* b = m_bonder->getApplicationByName(PtString(name));
        ASSERT_NE(b, nullptr);
        b->putLastBondingCycleIdx(1);
        b->putAlignSubstrate(0);
        b->Store(3);
        b->Forget();
        ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
        // The operator disables the last cycle of the list ("B" has the cycles of "A").
        ASSERT_EQ(m_controller->BuildCycleSequence(1), 1);
        {
            std::lock_guard guard(Cycle::listLock());
            ASSERT_GT(m_controller->getCyclesFullList()->size(), 1u);
            m_controller->getCyclesFullList()->back().putEnable(0);
        }
        setText(m_controller->m_params, engine::kRunningMode, r.mode);
        m_bonder->setChainApps(PtString("A|" + name));
        engine::chainFirstLoad = 1;
        EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
        ASSERT_EQ(currentName(), name);
        ASSERT_EQ(current().getUseNewBondMaterial(), 0) << "the stored cycles are resumed";
        ASSERT_FALSE(m_controller->bondingCycles().empty());
        EXPECT_EQ(m_controller->bondingCycles().back().getEnable(), r.enabled);
    }
}

TEST_F(LoadingAcceptanceChains, UnderHostControlOnlyTheEndOfTheCyclesReportsTheSubstrateFinished)
{
    // Catches the chain load reporting the next application's substrate finished before its
    // cycles ran (the host then heard "SubstrateFinished" out of its flow), and the end of
    // the cycles under host control not reporting it.
    m_bonder->setChainApps(PtString("A|A"));
    m_controller->putSCControl(1);
    setText(m_controller->m_params, "Controlled by SC", "Enabled");
    m_controller->setDialogueState(16);  // production runs
    EXPECT_EQ(m_controller->privateLoadAppFromChain(), 1);
    EXPECT_EQ(m_controller->dialogueState(), 16);
    EXPECT_FALSE(m_controller->bondingCycles().empty()) << "its cycles are still to run";

    EXPECT_EQ(m_controller->requestToChangeSubstrateMan(), 1);
    EXPECT_EQ(m_controller->dialogueState(), 15) << "the substrate's cycles are done";
}

TEST_F(LoadingAcceptanceChains, WithoutACurrentApplicationTheLoadsFailWith1024)
{
    // Catches a load that goes on without an application or fails without its record.
    m_controller->setCurrentApplication("");
    m_log.take();
    EXPECT_EQ(m_controller->privateLoadAppFromChain(), 0);
    EXPECT_EQ(m_controller->privateLoadMTS(), 0);
    EXPECT_TRUE(logged("OPERATION: AppController::privateLoadAppFromChain DESCRIPTION: Can't load substrate - no "
                       "application is selected."));
    EXPECT_TRUE(logged("OPERATION: AppController::privateLoadMTS DESCRIPTION: Can't load substrate - no "
                       "application is selected."));
}

// ---------------------------------------------------------------------------------------

using LoadingAcceptanceIllumination = LoadingTest;

TEST_F(LoadingAcceptanceIllumination, TheObliqueThenTheVerticalIlluminationTakeTheirInitialValues)
{
    // Catches an effector left uninitialised, or the two initialised the other way round.
    LLDObjFactory* factory = rootLLDObjFactory();
    std::vector<std::string> names;
    for (int32_t id : {LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, LLD_O_EFF_ULC_VERTICAL_ILLUMINATION}) {
        eff* output = factory->getEffector(id);
        ASSERT_NE(output, nullptr) << id;
        names.push_back("eff::init - " + output->getName().str());
        output->Forget();
    }
    m_log.take();
    EXPECT_EQ(m_controller->ULCinitIllumination(), 1);
    std::vector<std::string> inits;
    for (const auto& line : m_log.take())
        if (line.rfind("eff::init - ", 0) == 0) inits.push_back(line.substr(0, line.rfind('|')));
    EXPECT_EQ(inits, names);
    for (int32_t id : {LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, LLD_O_EFF_ULC_VERTICAL_ILLUMINATION}) {
        eff* output = factory->getEffector(id);
        ASSERT_NE(output, nullptr) << id;
        EXPECT_EQ(output->isInit(), 1) << id;
        output->Forget();
    }
}

}  // namespace
}  // namespace productiontest
