// The production run on the simulated machine: the run entry with its modes, the bond
// processes that consume the cycle sequence, and the bonding cycles with their steps. The
// material is loaded through the controller's commands and the substrate aligned by the
// controller's own alignment (the cells have no eye points: their nominal places).

#include "engine/db/cell.h"
#include "engine/db/cycle.h"
#include "engine/db/dispenser.h"
#include "engine/db/handling_devices.h"
#include "engine/db/tray.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"
#include "engine/production/run_flags.h"
#include "engine/production/tests/pickup_fixture.h"
#include "engine/production/tests/run_recipe.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/sensor_calibration_wizards.h"
#include "engine/testing/dispense_pattern.h"
#include "engine/testing/wait_until.h"
#include "win/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace productiontest {
namespace {

using engine::test::kBondX;
using engine::test::kBondY;
using engine::test::kHolderX;
using engine::test::kHolderY;

constexpr int32_t kLoadSubstrates = 11;  // the controller's events
constexpr int32_t kLoadAll = 12;

class RunTest : public PickupTest {
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (HasFatalFailure()) return;
        watchLog();
        // A wizard the run would open waits for nobody: the operator is away.
        m_away = std::make_unique<WizardOperator>(WizardOperator::Answer::CancelAny);
    }
    void TearDown() override
    {
        m_away.reset();
        onLog(nullptr);
        if (m_heldApp) m_heldApp->Forget();
        engine::Ostrel_SpecialCase = 0;
        engine::RetryCycle = 0;
        engine::SpecialCaseFailed = 0;
        engine::ulcRetryKeepCycle = 0;
        engine::ulcFailKeepCycle = 0;
        if (m_controller) {
            m_controller->bondingCycles().clear();
            m_controller->setCurrentApplication("");
        }
        PickupTest::TearDown();
    }

    // Application "A": die "WH" from a workholder onto nSites positions of single cell
    // "SC1" in multi cell "MC1", "PU and Bond only" unless told; current, its carrier loaded.
    Application& workholderRun(int32_t nSites = 1, const char* dispenseCycle = "PU and Bond only",
                               const char* from = "Workholder")
    {
        m_app = engine::test::workholderApplication(*m_bonder, *m_controller, nSites, dispenseCycle, from);
        EXPECT_NE(m_app, nullptr);
        m_die = m_bonder->getDieByName("WH");
        return *m_app;
    }
    // Application "A" picking from a 2 x 3 wafer, as a horizontal snake, onto nSites
    // positions; its map file C:\Maps\w.txt holds two CRLF lines.
    Wafer* waferRun(int32_t nSites)
    {
        workholderRun(nSites, "PU and Bond only", "Wafer");
        auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName("WH"));
        EXPECT_NE(wafer, nullptr);
        if (!wafer) return nullptr;
        EXPECT_EQ(wafer->setRows(2), 1);
        EXPECT_EQ(wafer->setColumns(3), 1);
        set(wafer->getGeneralParList(), wafer_par::kPickupOrder, "Horizontal Snake");
        for (int32_t map : {1, 0}) {
            wafer->putCurrentWaferMap(map);
            for (int i = 0; i < 6; ++i) wafer->AddWaferElement(new WaferElement(6.0 * (i % 3), 6.0 * (i / 3), BIN_CODE_GOOD_DIE));
        }
        std::filesystem::create_directories(mapFile().parent_path());
        { std::ofstream(mapFile(), std::ios::binary) << "ABC\r\nDEF\r\n"; }
        wafer->putMapFileName(PtString("C:\\Maps\\w.txt"));
        WaferDevice* table = m_bonder->getWaferDevice();
        EXPECT_EQ(table->init(nullptr), 1);
        EXPECT_EQ(table->wt(-1), 1);
        EXPECT_EQ(m_controller->setCurrentApplication("A"), 1);
        m_app = m_controller->getCurrentApplication();
        m_app->setCarriersLoaded(1);
        m_app->putUseNewPickupMaterial(1);
        return wafer;
    }
    // The session's log kept as before, each line also shown to m_onLog (on the thread
    // that writes it).
    void watchLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t level) {
            m_log.push(text + "|" + std::to_string(level));
            std::lock_guard guard(m_hookLock);
            if (m_onLog) m_onLog(text);
        });
    }
    void onLog(std::function<void(const std::string&)> hook)
    {
        std::lock_guard guard(m_hookLock);
        m_onLog = std::move(hook);
    }
    // The tray and the substrate that are not loaded loaded through the controller's
    // commands.
    void loadMaterial()
    {
        if (!m_app->isTrayLoaded()) {
            ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadTray), 1);
        }
        if (!m_app->isSubstrateLoaded()) {
            ASSERT_EQ(engine::test::loadThrough(*m_controller, &AppController::loadSubstrate), 1);
        }
        ASSERT_EQ(m_app->isSubstrateLoaded(), 1);
    }
    // The lines of the log with exactly this text (a trace's indent left out).
    int traced(const std::string& text)
    {
        int n = 0;
        for (const auto& l : m_log.lines()) {
            std::string body = l.substr(0, l.rfind('|'));
            body.erase(0, body.find_first_not_of('\t'));
            if (body == text) ++n;
        }
        return n;
    }
    // The current sequence's substrate aligned on the controller's thread (loaded first
    // when it is not).
    void alignSubstrate()
    {
        ASSERT_EQ(onThread([](AppController& c) { return c.alignAppSubstrate(c.bondingCycles()); }), 1);
    }
    // The substrate aligned (its cells' sites appended), then its alignment forgotten: the
    // bond sites and their cells' sites unaligned.
    void alignedThenForgotten()
    {
        alignSubstrate();
        for (int32_t i = 0; i < m_app->m_bondSites.Count(); ++i) {
            SiteParameter* site = m_app->m_bondSites.Item(i);
            if (!site) continue;
            site->clearAligned();
            if (auto* matrix = dynamic_cast<MatrixSite*>(site))
                for (int32_t k = 0; k < matrix->m_subSites.Count(); ++k)
                    if (SiteParameter* sub = matrix->m_subSites.Item(k)) {
                        sub->clearAligned();
                        sub->Forget();
                    }
            site->Forget();
        }
    }
    static std::filesystem::path mapFile() { return win::dataRoot() / "Maps" / "w.txt"; }
    CarrierState* stateOf(const char* name)
    {
        auto* pu = dynamic_cast<AppPUSitePar*>(m_app->getPUSites().Item(0));
        CarrierState* state = pu ? pu->getCarrierState(PtString(name)) : nullptr;
        if (state) state->Forget();
        if (pu) pu->Forget();
        return state;
    }
    // The tool senses no die until a run sets its sensor's threshold anew: a pick fails.
    void blindTool()
    {
        LLDObjFactory* factory = rootLLDObjFactory();
        ASSERT_NE(factory, nullptr);
        sensor* detector = factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        ASSERT_NE(detector, nullptr);
        detector->setThreshold(1e9);
    }
    // The die of the sequence's first cycle picked onto the tool, outside a run.
    void dieOnTool()
    {
        ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);  // a new state holds no index yet
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        alignSubstrate();  // the cells' sites appended to the bond site
        ASSERT_EQ(onThread([](AppController& c) {
                      CycleComponents components;
                      if (!c.initCycleComponents(c.bondingCycles().front(), components)) return 0;
                      return c.executePickup(components);
                  }),
                  1);
        ASSERT_EQ(m_head->getPUpTool()->checkMissingDie(), 1);
    }
    // The die "WH" dispenses one dot before its bond wherever the application's "Dispense
    // Cycle" gives it a dispense cycle.
    void dispenseOneDot()
    {
        set(m_die->getCycleParList(), "Dispensing", "Enable");
        Tip* tip = m_bonder->createTip(PtString("T"));
        Paste* paste = m_bonder->createPaste(PtString("P"));
        ASSERT_TRUE(tip && paste);
        set(m_app->getGeneralParList(), "Tip", "T");
        set(m_app->getGeneralParList(), "Paste", "P");
        DispenseSet* dispenseSet = m_die->createDispenseSet(tip, paste);
        ASSERT_NE(dispenseSet, nullptr);
        dispenseSet->putrefDispenseShape(enginetest::newDispenseShape({{0.0, 0.0, false}}));
        dispenseSet->Forget();
        tip->Forget();
        paste->Forget();
        if (Dispenser* dispenser = m_head->getDispenser()) dispenser->setTotalPasteTime(100000);
    }
    // Ends the session and starts a new one on the same data root: everything is read back
    // from storage.
    void restartSession()
    {
        m_controller->bondingCycles().clear();
        m_controller->setCurrentApplication("");
        restart();
        watchLog();
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_app = m_bonder->getApplicationByName("A");
        ASSERT_NE(m_app, nullptr);
        m_heldApp = m_app;  // given back before the session ends
    }
    // Runs the body on the controller's thread (as the production command); its result.
    int onThread(const std::function<int(AppController&)>& body) { return runSegment(body); }
    // The client's protocol: build, run, wait; the controller's error code afterwards.
    int32_t runAndWait(bool continuing = false, bool build = true)
    {
        if (!continuing && build) {
            EXPECT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        }
        EXPECT_EQ(continuing ? m_controller->continueProd() : m_controller->executeProd(), 1);
        (void)m_controller->wt(-1);
        // ApplicationStopped follows once the controller is idle.
        EXPECT_TRUE(engine::test::waitUntil([&] {
            for (int32_t id : takeEvents()) m_events.push_back(id);
            return std::find(m_events.begin(), m_events.end(), engine::ACE_APPLICATION_STOPPED) != m_events.end();
        }));
        return errorCode();
    }
    // The events of the runs since the last call.
    std::vector<int32_t> runEvents()
    {
        for (int32_t id : takeEvents()) m_events.push_back(id);
        return std::exchange(m_events, {});
    }
    int32_t errorCode()
    {
        auto copy = m_controller->errCopy();
        return copy ? copy->code() : 0;
    }
    size_t count(const std::vector<int32_t>& ids, int32_t id) { return std::count(ids.begin(), ids.end(), id); }
    void demoMode() { set(m_controller->m_params, engine::kRunningMode, engine::kDemoMode); }
    // The first position of single cell "SC1" lies out of the head's reach: its bond fails.
    void firstPositionOutOfReach()
    {
        SC* sc = m_bonder->getSingleCellByName("SC1");
        ASSERT_NE(sc, nullptr);
        SiteParameter* site = sc->m_sites.Item(0);
        ASSERT_NE(site, nullptr);
        site->putX(100000.0);
        site->Forget();
        sc->Forget();
    }
    // The application bonds multi cell "MC1" once more at a second bond site.
    void secondMultiCell() { engine::test::addMultiCellSite(*m_app, 20.0); }
    std::string storedText(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::unique_ptr<WizardOperator> m_away;
    std::recursive_mutex m_hookLock;  // a hook may log again
    std::function<void(const std::string&)> m_onLog;
    std::vector<int32_t> m_events;
    Die* m_die = nullptr;
    Application* m_app = nullptr;
    Application* m_heldApp = nullptr;
};

using ProductionRunAcceptance = RunTest;

TEST_F(ProductionRunAcceptance, OneWorkholderDieIsPickedBondedAndTheHeadParked)
{
    // Catches a run that never reaches the cycle, a die not taken from its place or put
    // elsewhere than its bond site, a machine not parked after the substrate, and a run
    // that ends with an error or without asking for the next substrate.
    workholderRun();
    loadMaterial();
    const uint32_t id = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    takeEvents();

    EXPECT_EQ(runAndWait(), 0) << "the controller holds no error";
    const auto events = runEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), engine::ACE_APPLICATION_STARTED);
    EXPECT_EQ(count(events, engine::ACE_NEW_CYCLE_STARTS), 1u);
    EXPECT_EQ(events.back(), engine::ACE_APPLICATION_STOPPED);
    EXPECT_EQ(frameOf(id), sim::FrameKind::WorkHolder);
    EXPECT_GT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1.0) << "the die left its place";
    EXPECT_EQ(count(events, kLoadSubstrates), 1u) << "the next substrate asked for";
    EXPECT_EQ(m_app->isSubstrateLoaded(), 0) << "the bonded one unloaded";
    EXPECT_TRUE(m_controller->bondingCycles().empty());
    EXPECT_NEAR(m_head->getXAxis()->curPosGet(), m_bonder->getHeadLoadUnloadStationX(), 1e-3);
}

TEST_F(ProductionRunAcceptance, TheFirstCycleTakesTheToolOntoAnEmptyHeadAndBondsItsSite)
{
    // Catches the tool take of a run's first cycle sending Z outside its travel (the slots
    // of the machine as first set up are seated at the top of Z, their search would start
    // above it), and a first cycle with a tool take that fails its site or the run.
    workholderRun();
    loadMaterial();
    const std::string wanted = m_die->getPickupToolName().str();
    PUpTool& tool = *m_head->getPUpTool();
    tool.putToolName(PtString("Empty Tool"));
    ASSERT_EQ(tool.holderOn(), 1);  // an empty head, its holder vacuum on as a put leaves it
    ASSERT_EQ(tool.wt(100000), 1);
    ASSERT_EQ(tool.isToolHolderPresent(), 0);
    const uint32_t id = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    takeEvents();
    m_log.clear();

    EXPECT_EQ(runAndWait(), 0) << "the controller holds no error";
    EXPECT_EQ(tool.getToolName().str(), wanted) << "the die's tool taken";
    EXPECT_FALSE(logged("Invalid target pos"));
    EXPECT_FALSE(logged("Bond process failed."));
    EXPECT_EQ(m_app->getFailedPositions().size(), 0u) << "no site failed";
    EXPECT_EQ(count(runEvents(), engine::ACE_NEW_CYCLE_STARTS), 1u);
    EXPECT_GT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1.0) << "the die left its place";
    EXPECT_TRUE(m_controller->bondingCycles().empty()) << "its site bonded";
}

TEST_F(ProductionRunAcceptance, ASiteWhoseBondSearchLiesOutsideHeadZsTravelFailsBeforeItsDieIsPicked)
{
    // Catches a site whose bond search starts above the top of Z's travel (cell and bond
    // site at Z 0, the die's default thickness and "Search Height") that is only found
    // out by the head's refusal halfway through the cycle: its die picked and wasted, the
    // head at the site, and nothing saying why. A search that starts right at the top
    // bonds as before, as does a site at a taught height. A site dispensed before its
    // bond gets no paste when its bond is refused, and is failed once: its bond cycle,
    // taken up from the stored run, is skipped, not refused again.
    struct Row {
        const char* name;
        double mcZ, siteZ;  // the bond site's and the cell site's Z: the bond at mcZ - siteZ
        const char* searchHeight;
        bool bonded;
        bool dispensed = false;  // a dispense cycle of the site before its bond
    } const rows[] = {
        {"cell and bond site at Z 0", 0.0, 0.0, "1.5", false},
        {"search starting at the top of travel", 8.5, 0.0, "8", true},
        {"taught height", 10.0, 1.0, "1.5", true},
        {"dispensed site, cell and bond site at Z 0", 0.0, 0.0, "1.5", false, true},
        {"dispensed site at a taught height", 10.0, 1.0, "1.5", true, true},
    };
    workholderRun();
    dispenseOneDot();
    // The dots the head dispensed.
    auto dots = [this] {
        int n = 0;
        for (const auto& l : m_log.lines())
            if (l.find("X: ") != std::string::npos && l.find(", Y: ") != std::string::npos &&
                l.find(", Z: ") != std::string::npos)
                ++n;
        return n;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        set(m_app->getGeneralParList(), "Dispense Cycle", r.dispensed ? "Dispense,PU and Bond for each Die" : "PU and Bond only");
        engine::ComponentRef<SiteParameter> bondSite;
        bondSite.adopt(m_app->m_bondSites.Item(0));
        ASSERT_TRUE(bondSite);
        bondSite->putZ(r.mcZ);
        SC* sc = m_bonder->getSingleCellByName("SC1");
        ASSERT_NE(sc, nullptr);
        SiteParameter* site = sc->m_sites.Item(0);
        ASSERT_NE(site, nullptr);
        site->putZ(r.siteZ);
        site->Forget();
        sc->Forget();
        set(m_die->getBondParList(), "Search Height", r.searchHeight);
        m_app->putUseNewBondMaterial(1);
        loadMaterial();
        const uint32_t id = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
        // Where the head is sent in X while the run lasts.
        std::atomic<bool> overTheSite{false};
        onLog([this, &overTheSite](const std::string&) {
            if (std::fabs(m_head->getXAxis()->tarPosGet() - kBondX) < 1.0) overTheSite = true;
        });
        takeEvents();
        m_log.clear();

        const int32_t error = runAndWait();
        onLog(nullptr);
        EXPECT_FALSE(logged("Invalid target pos"));
        if (r.bonded) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(m_app->getFailedPositions().size(), 0u);
            EXPECT_GT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1.0) << "the die left its place";
            EXPECT_TRUE(m_controller->bondingCycles().empty()) << "its site bonded";
            if (r.dispensed) {
                EXPECT_GT(dots(), 0) << "the site dispensed before its bond";
            }
        } else {
            EXPECT_EQ(error, 2) << "the run failed";
            const std::string why = m_controller->errCopy()->description();
            EXPECT_EQ(why.rfind("The bond search of site MC 1 SC 1 Die 1 (MC1) lies outside Head Z's travel (0 to ", 0), 0u)
                << "the command's failure says why: " << why;
            EXPECT_NE(why.find("it starts at Z -2 and ends at Z -0.5. Check the site's Z and the die's \"Thickness\" "
                               "and \"Search Height\"."),
                      std::string::npos)
                << why;
            EXPECT_TRUE(logged("DESCRIPTION: " + why)) << "and the log";
            EXPECT_TRUE(logged("1Bond process failed."));
            EXPECT_EQ(m_app->getFailedPositions().size(), 1u) << "the site counted failed";
            EXPECT_LT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1e-6) << "no die picked";
            EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(0), 0);
            EXPECT_FALSE(overTheSite.load()) << "the head never sent to the site";
            if (r.dispensed) {
                EXPECT_EQ(dots(), 0) << "no paste on the site";
                EXPECT_FALSE(logged("START DISPENSE SEGMENT"));
                // The site's bond cycle is left; the run taken up from its stored copy skips it.
                ASSERT_EQ(m_controller->bondingCycles().size(), 1u);
                EXPECT_EQ(m_controller->bondingCycles().front().getCycleOperation(), BCO_PU_BOND);
                m_controller->bondingCycles().clear();
                m_log.clear();
                EXPECT_EQ(runAndWait(true), 0) << "the continued run fails nothing more";
                EXPECT_FALSE(logged("lies outside Head Z's travel"));
                EXPECT_FALSE(logged("Bond process failed."));
                EXPECT_TRUE(logged("cycleItem.getCycleOperation() == BCO_PU_BOND && !cycleItem.getDoBond()"));
                EXPECT_EQ(m_app->getFailedPositions().size(), 1u) << "the site failed once";
                EXPECT_TRUE(logged("Failed sites of the substrate: 1"));
                EXPECT_TRUE(m_controller->bondingCycles().empty());
                EXPECT_EQ(dots(), 0);
                EXPECT_LT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1e-6) << "no die picked";
            }
            m_scene->remove(id);
        }
    }
}

TEST_F(ProductionRunAcceptance, ADieOnTheToolOfAResumedRunWhoseSiteIsRefusedLeavesTheTool)
{
    // Catches a resumed run whose first site is refused for its bond's heights and that
    // leaves the die the stopped run had picked on the tool (the next new run throws it,
    // or a resumed one bonds it elsewhere), whether the run recorded the pick or not.
    struct Row {
        const char* name;
        const char* inCaseOfFailure;
        int32_t picked;  // the stopped run had picked the die
    } const rows[] = {{"discarded die", "Discard Die", 1},
                      {"die for its pocket, pocket not known", "Place Die on PU Site", 1},
                      {"die for its pocket, the pick not recorded", "Place Die on PU Site", 0}};
    workholderRun();
    loadMaterial();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        set(m_die->getCycleParList(), "In Case of Failure", r.inCaseOfFailure);
        engine::ComponentRef<SiteParameter> bondSite;
        bondSite.adopt(m_app->m_bondSites.Item(0));
        ASSERT_TRUE(bondSite);
        bondSite->putZ(10.0);
        m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
        dieOnTool();
        if (HasFatalFailure()) return;
        bondSite->putZ(0.0);  // the bond search starts above the top of Z's travel
        std::atomic<bool> overTheSite{false};
        onLog([this, &overTheSite](const std::string&) {
            if (std::fabs(m_head->getXAxis()->tarPosGet() - kBondX) < 1.0) overTheSite = true;
        });
        m_controller->m_bResume = 1;
        m_controller->m_bDiePicked = r.picked;
        m_app->putUseNewBondMaterial(1);
        m_log.clear();

        const int32_t error = runAndWait();
        onLog(nullptr);
        m_controller->m_bResume = 0;
        EXPECT_EQ(error, 2) << "the run failed";
        EXPECT_TRUE(logged("lies outside Head Z's travel"));
        EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(0), 0) << "the die left the tool";
        // A workholder's die has no pocket before the index to go back to: thrown away.
        EXPECT_TRUE(logged("Refused site: the die on the tool thrown away"));
        EXPECT_EQ(m_controller->m_bDiePicked.load(), 0);
        EXPECT_FALSE(overTheSite.load()) << "the head never sent to the site";
        EXPECT_EQ(m_app->getFailedPositions().size(), 1u);
    }
}

TEST_F(ProductionRunAcceptance, AWaferRunMarksItsMapAndAStoppedRunContinuesWhereItStopped)
{
    // Catches a stop that loses the cycle it interrupted or records a failure, a continue
    // that starts the sequence over, and map marks at other bytes than the taken dice.
    ASSERT_NE(waferRun(4), nullptr);
    loadMaterial();
    // The wafer counts as aligned (its alignment needs vision): its first die is next.
    m_app->putUseNewPickupMaterial(0);
    ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);
    const auto maps = mapFile().parent_path();
    // The taken and the next index of the last advance, as each cycle starts.
    std::vector<std::pair<int32_t, int32_t>> indexes;
    auto record = [&indexes](AppController& c) {
        int32_t taken = 0, next = 0;
        c.getDieIndexes(taken, next);
        if (indexes.empty() || indexes.back() != std::pair(taken, next)) indexes.emplace_back(taken, next);
    };
    // The third cycle finds the stop requested as it starts.
    onLog([this, record, n = 0](const std::string& line) mutable {
        if (!line.ends_with("executeCycle::before initCycleComponents")) return;
        if (++n > 1) record(*m_controller);
        if (n == 3) m_controller->stopApplication();
    });
    takeEvents();

    EXPECT_EQ(runAndWait(), 0) << "a stopped run is no failure";
    EXPECT_EQ(count(runEvents(), engine::ACE_ADVANCE_DIE_INDEX), 2u);
    EXPECT_EQ(m_app->getCanResume(), 1);
    ASSERT_EQ(m_controller->bondingCycles().size(), 2u) << "the interrupted cycle stays";
    EXPECT_EQ(storedText(maps / "w.txt"), "..C\r\nDEF\r\n");
    // The records of the done cycles left with the end of the bond process.
    auto storedCycles = [this] { return m_app->GetBase()->StoredIds(Cycle::ptClassNo); };
    EXPECT_EQ(storedCycles(), m_app->getBondingCycles().GetIds());
    EXPECT_EQ(storedCycles().size(), 2u);

    EXPECT_EQ(runAndWait(true), 0);
    EXPECT_EQ(count(runEvents(), engine::ACE_ADVANCE_DIE_INDEX), 2u);
    EXPECT_TRUE(m_controller->bondingCycles().empty());
    EXPECT_TRUE(storedCycles().empty());
    EXPECT_EQ(storedText(maps / "w.txt"), "...\r\nDE.\r\n");
    CarrierState* state = stateOf("WH");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getDieIdx(), 4);
    record(*m_controller);
    const std::vector<std::pair<int32_t, int32_t>> snake{{0, 1}, {1, 2}, {2, 5}, {5, 4}};
    EXPECT_EQ(indexes, snake) << "the second row is taken backwards";

    // The index is stored: a new session reads it back.
    restartSession();
    state = stateOf("WH");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getDieIdx(), 4);
}

TEST_F(ProductionRunAcceptance, AWaferUsedUpBeforeTheSubstrateAsksForANewOneAndFailsNothing)
{
    // Catches the end of the pick-up carrier reported as a failed bond (an error, a failed
    // site) instead of a request for a new carrier, and the substrate's remaining sites not
    // kept for the run that resumes once the new carrier is in.
    Wafer* wafer = waferRun(3);
    ASSERT_NE(wafer, nullptr);
    // One good die on the wafer: the second site finds none.
    for (int32_t map : {1, 0}) {
        wafer->putCurrentWaferMap(map);
        for (int32_t i = 0; i < 6; ++i) {
            WaferElement* e = wafer->GetElementByIndex(i);
            ASSERT_NE(e, nullptr);
            e->putCode(i == 0 ? BIN_CODE_GOOD_DIE : BIN_CODE_NO_DIE);
            e->Forget();
        }
    }
    loadMaterial();
    // The wafer counts as aligned (its alignment needs vision): its first die is next.
    m_app->putUseNewPickupMaterial(0);
    ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);
    takeEvents();
    m_log.clear();

    EXPECT_EQ(runAndWait(), 0) << "carriers used up are no failure";
    auto events = runEvents();
    EXPECT_EQ(count(events, engine::ACE_LOAD_CARRIERS), 1u) << "a new carrier asked for";
    EXPECT_EQ(count(events, kLoadSubstrates), 0u) << "the substrate is not finished";
    EXPECT_TRUE(logged("Carrier is finished and new carrier has to be loaded :: pPUpSite==NULL"));
    EXPECT_FALSE(logged("Bond process failed."));
    EXPECT_FALSE(logged("ERROR"));
    EXPECT_EQ(m_app->getFailedPositions().size(), 0u) << "no site failed";
    EXPECT_EQ(m_controller->bondingCycles().size(), 2u) << "one site bonded, two wait for dice";
    EXPECT_EQ(m_app->getCanResume(), 1);
}

using ProductionRunAcceptanceEntry = RunTest;

TEST_F(ProductionRunAcceptanceEntry, EmptySequenceFailsOnTheThreadsOwnRecordOnly)
{
    // Catches an empty sequence that gets an error of its own, or a run reported as done.
    workholderRun();
    ASSERT_TRUE(m_controller->bondingCycles().empty());
    EXPECT_EQ(m_controller->executeProd(), 1);
    (void)m_controller->wt(-1);
    EXPECT_EQ(errorCode(), 2);
    EXPECT_TRUE(logged("appController::EXEC_PROD"));
    EXPECT_FALSE(logged("ERROR 1023"));
    EXPECT_EQ(traced("checkLoadMaterial"), 0);
}

TEST_F(ProductionRunAcceptanceEntry, ResumeDropsTheDoneCyclesAndANewRunPastTheEndIsEmpty)
{
    // Catches a resume that keeps cycles already bonded or forgets the surface flag of the
    // first one, and a start index past the sequence that still runs.
    workholderRun(5);
    // Nothing is loaded: the run stops at the material check, which asks for everything.
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    ASSERT_EQ(m_controller->bondingCycles().size(), 5u);
    m_controller->setApplicationBondingCycles(*m_app, m_controller->bondingCycles());
    m_controller->bondingCycles().front().setSurfaceDetected(7);
    m_app->putUseNewBondMaterial(0);
    m_app->putFirstBondingCycleIdx(3);
    EXPECT_EQ(runAndWait(false, false), 0) << "waiting for material is no failure";
    EXPECT_EQ(count(runEvents(), kLoadAll), 1u);
    EXPECT_EQ(m_controller->m_appContinueRun.load(), 1);
    ASSERT_EQ(m_controller->bondingCycles().size(), 2u);
    EXPECT_EQ(m_controller->bondingCycles().front().getSurfaceDetected(), 7);
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 2u);
    EXPECT_EQ(m_app->getFirstBondingCycleIdx(), 0);

    // A new run whose first index lies past its five cycles.
    m_app->putUseNewBondMaterial(1);
    m_app->putFirstBondingCycleIdx(9);
    m_log.clear();
    EXPECT_EQ(runAndWait(), 2);
    EXPECT_TRUE(logged("ERROR 1023"));
    EXPECT_TRUE(logged("Empty Bonding Cycle Sequence"));
    EXPECT_EQ(traced("checkLoadMaterial"), 0) << "not checked again";
}

TEST_F(ProductionRunAcceptanceEntry, DemoFailuresCarryTheirProcessText)
{
    // Catches a demo run whose failure carries the wrong text of its bond process.
    struct Row {
        const char* name;
        bool multiCell;
        const char* text;
    } const rows[] = {{"single cell", false, "2Bond process failed."}, {"multi cell", true, "1Bond process failed."}};
    workholderRun();
    demoMode();
    // The position lies out of the head's reach: the cycle fails (a demo run reloads its
    // material and would otherwise go on until stopped).
    ASSERT_NO_FATAL_FAILURE(firstPositionOutOfReach());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        loadMaterial();
        set(m_app->getGeneralParList(), "Surface Detection", r.multiCell ? "First in Multi Cell" : "None");
        m_log.clear();
        EXPECT_EQ(runAndWait(), 2);
        EXPECT_TRUE(logged(r.text));
    }
}

TEST_F(ProductionRunAcceptanceEntry, ADemoStopDuringTheSubstratesLastCycleEndsTheRunAfterTheReload)
{
    // Catches a stop lost to the demo run's reload of its material: the stop came after the
    // last cycle's own checks, and the reload cleared it, so the run went on.
    workholderRun();
    demoMode();
    loadMaterial();
    onLog([this, ends = 0, starts = 0](const std::string& line) mutable {
        // The first cycle's end asks for the stop; a stop as the third cycle starts only
        // keeps a lost stop from running on for ever.
        if (line.ends_with("m_bNoMoreDiceOnCurrentCarrier==FALSE next cycle") && ++ends == 1)
            m_controller->stopApplication();
        if (line.ends_with("executeCycle::before initCycleComponents") && ++starts == 3)
            m_controller->stopApplication();
    });
    takeEvents();

    EXPECT_EQ(runAndWait(), 0);
    const auto events = runEvents();
    EXPECT_EQ(count(events, engine::ACE_NEW_CYCLE_STARTS), 1u) << "the stop ended the run";
    EXPECT_EQ(count(events, engine::ACE_SUBSTRATE_LOADED), 1u) << "the next substrate is loaded";
    EXPECT_EQ(m_app->isSubstrateLoaded(), 1);
    EXPECT_EQ(m_controller->isStopRequested(), 0) << "the served stop is cleared by the next run";
    EXPECT_EQ(m_app->getBondingCycles().GetIds().size(), 1u) << "the new substrate's cycle is stored";
    onLog(nullptr);
}

TEST_F(ProductionRunAcceptanceEntry, AStopRightOnApplicationStartedEndsTheRunBeforeItsFirstBond)
{
    // Catches the operator program's Stop (or Inspect, which stops the run as well) sent as
    // ApplicationStarted arrives and lost: the bond process cleared the request as it began,
    // and the run bonded its substrate.
    workholderRun();
    loadMaterial();
    const uint32_t id = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    takeEvents();
    // The run waits at its first step until the client has seen ApplicationStarted and sent
    // its stop (bounded: a run that never gets there fails below, not here).
    std::promise<void> stopSent;
    std::shared_future<void> sent = stopSent.get_future().share();
    onLog([sent](const std::string& line) {
        if (line.ends_with("AppController::privateExecuteProd.")) (void)sent.wait_for(std::chrono::seconds(60));
    });

    ASSERT_EQ(m_controller->executeProd(), 1);
    ASSERT_TRUE(engine::test::waitUntil([&] {
        for (int32_t e : takeEvents()) m_events.push_back(e);
        return count(m_events, engine::ACE_APPLICATION_STARTED) == 1;
    }));
    m_controller->stopApplication();
    stopSent.set_value();
    (void)m_controller->wt(-1);
    ASSERT_TRUE(engine::test::waitUntil([&] {
        for (int32_t e : takeEvents()) m_events.push_back(e);
        return count(m_events, engine::ACE_APPLICATION_STOPPED) == 1;
    }));
    onLog(nullptr);

    EXPECT_EQ(errorCode(), 0) << "a stopped run is no failure";
    const auto events = runEvents();
    EXPECT_EQ(count(events, kLoadSubstrates), 0u) << "the substrate was not finished";
    EXPECT_NEAR(placeOf(id).x, kHolderX, 1e-6) << "the die stays where it was";
    EXPECT_NEAR(placeOf(id).y, kHolderY, 1e-6);
    EXPECT_EQ(m_controller->bondingCycles().size(), 1u) << "the cycle is still to run";
    EXPECT_EQ(m_app->getCanResume(), 1);
    EXPECT_EQ(m_app->isSubstrateLoaded(), 1);
    EXPECT_EQ(m_controller->isStopRequested(), 0) << "the served stop is cleared";

    // The next run starts without it and bonds the die.
    EXPECT_EQ(runAndWait(true), 0);
    EXPECT_GT(std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY), 1.0) << "the die left its place";
    EXPECT_TRUE(m_controller->bondingCycles().empty());
}

TEST_F(ProductionRunAcceptanceEntry, AChainOfTwoApplicationsUnderHostControlRunsBoth)
{
    // Catches a substrate reported finished to the host before its cycles ran: the chain
    // loader marked the next application's substrate finished as it made it current, which
    // broke the host dialogue's flow (a second "SubstrateFinished" while the host answers
    // the first).
    workholderRun();
    ASSERT_EQ(m_bonder->addNewApplication("B"), 1);
    Application* b = m_bonder->getApplicationByName("B");
    ASSERT_NE(b, nullptr);
    set(b->getGeneralParList(), "Dispense Cycle", "PU and Bond only");
    ASSERT_EQ(b->addPUSite(PtString("WH")), 1);
    if (auto* pu = dynamic_cast<AppPUSitePar*>(b->getPUSites().Item(0))) {
        pu->putDevType(PtString("Workholder"));
        pu->putEnabled(1);
        pu->putZ(engine::test::kPickSurface);
        if (pu->getCarrierStates().GetNum() == 0) pu->getCarrierStates().Append(new CarrierState(PtString("WH")));
        pu->Forget();
    }
    engine::test::addMultiCellSite(*b, 20.0);  // its die goes elsewhere than A's
    b->Forget();
    m_bonder->setChainApps(PtString("A|B"));
    set(m_controller->m_params, engine::kChainApplications, "Yes");
    set(m_controller->m_params, engine::kControlledBySC, "Enabled");
    m_controller->putSCControl(1);
    m_controller->setDialogueState(16);  // the host has sent the last used die: production runs
    loadMaterial();
    const uint32_t first = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    uint32_t second = 0;
    // The host's side, on the controller's thread: each substrate reported finished is
    // noted with the application and the cycles it still had, then answered (production
    // goes on). B's die is put on the work holder as B is made current.
    std::vector<std::pair<std::string, size_t>> finished;
    onLog([&](const std::string& line) {
        if (line.ends_with("AppController::privateLoadAppFromChain") && !second)
            second = m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
        if (m_controller->dialogueState() != 15) return;
        Application* app = m_controller->getCurrentApplication();
        finished.emplace_back(app ? app->getName().str() : "", m_controller->bondingCycles().size());
        m_controller->setDialogueState(16);
    });
    takeEvents();

    EXPECT_EQ(runAndWait(), 0) << "the run holds no error";
    onLog(nullptr);
    const auto events = runEvents();
    EXPECT_EQ(count(events, engine::ACE_NEW_CYCLE_STARTS), 2u) << "one cycle of each application";
    EXPECT_GT(std::hypot(placeOf(first).x - kHolderX, placeOf(first).y - kHolderY), 1.0) << "A's die bonded";
    ASSERT_NE(second, 0u);
    EXPECT_GT(std::hypot(placeOf(second).x - kHolderX, placeOf(second).y - kHolderY), 1.0) << "B's die bonded";
    const std::vector<std::pair<std::string, size_t>> expected = {{"A", 0u}, {"B", 0u}};
    EXPECT_EQ(finished, expected) << "each substrate reported finished once, with its cycles done";
}

TEST_F(ProductionRunAcceptanceEntry, ADieLeftOnTheToolIsThrownOnlyWhenTheRunDoesNotResume)
{
    // Catches a new run that starts with the last run's die on the tool, a resumed run that
    // throws away the die it is to bond, and one that sets the die sensor's threshold from
    // a reading with that die on the tool, so that the sensor no longer sees it.
    struct Row {
        const char* name;
        int32_t resume;
        int32_t picked;  // the stopped run had picked the die
        int stays;
    } const rows[] = {{"new run", 0, 0, 0}, {"resumed run", 1, 1, 1}, {"resumed run, the die not recorded", 1, 0, 1}};
    workholderRun();  // nothing loaded: the run stops at the material check, before any cycle
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!m_head->getPUpTool()->checkMissingDie()) dieOnTool();
        if (HasFatalFailure()) return;
        m_controller->m_bResume = r.resume;
        m_controller->m_bDiePicked = r.picked;
        m_app->putUseNewBondMaterial(1);
        const int checks = traced("checkLoadMaterial");
        EXPECT_EQ(runAndWait(), 0);
        EXPECT_EQ(traced("checkLoadMaterial"), checks + 1) << "the run reached the material check";
        EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), r.stays);
    }
    m_controller->m_bResume = 0;
}


using ProductionRunAcceptanceCycle = RunTest;

TEST_F(ProductionRunAcceptanceCycle, SkippedRenamedAndUnalignedPositions)
{
    // Catches a skipped bond cycle that still builds its components or announces itself,
    // a position whose multi cell is gone that does not end the cycle with its 1022 line,
    // and a failed pre-bond alignment of a dispense cycle that leaves its bond cycle to run.
    workholderRun(2, "Dispense,PU and Bond for each Die");
    set(m_die->getCycleParList(), "Dispensing", "Enable");
    loadMaterial();
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    auto& cycles = m_controller->bondingCycles();
    ASSERT_GE(cycles.size(), 2u);
    ASSERT_EQ(cycles[0].getCycleOperation(), BCO_DISPENSE);
    ASSERT_EQ(cycles[1].getCycleOperation(), BCO_PU_BOND);
    ASSERT_TRUE(cycles[0] == cycles[1]) << "the dispense and the bond cycle of one position";
    alignSubstrate();
    takeEvents();

    // A bond cycle not to be bonded.
    EXPECT_EQ(onThread([](AppController& c) {
                  Cycle& bond = c.bondingCycles()[1];
                  bond.setDoBond(0);
                  return c.executeCycle(bond);
              }),
              1);
    EXPECT_EQ(count(takeEvents(), engine::ACE_NEW_CYCLE_STARTS), 0u);

    // The pre-bond alignment fails (vision is off, no manual alignment).
    cycles[1].setDoBond(1);
    SiteParameter* bondSite = m_bonder->getSingleCellByName("SC1")->m_sites.Item(0);
    ASSERT_NE(bondSite, nullptr);
    bondSite->putPreBondAlignEnabled(1);
    bondSite->Forget();
    EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 1);
    EXPECT_EQ(cycles[1].getDoBond(), 0) << "the position's bond cycle is skipped";
    EXPECT_EQ(count(takeEvents(), engine::ACE_NEW_CYCLE_STARTS), 1u);
    {
        // So is its stored copy, which a resumed run takes up.
        std::lock_guard guard(Cycle::listLock());
        CycleSet& stored = m_app->getBondingCycles();
        int skipped = 0, bonds = 0;
        for (uint32_t i = 0; i < stored.GetNum(); ++i) {
            Cycle* c = nullptr;
            if (stored.Get(c, i) != 0 || !c) continue;
            if (*c == cycles[1] && c->getCycleOperation() == BCO_PU_BOND) {
                ++bonds;
                skipped += c->getDoBond() == 0;
            }
            stored.Unget(c);
        }
        EXPECT_EQ(bonds, 1);
        EXPECT_EQ(skipped, 1) << "the stored bond cycle of the position is skipped";
    }

    // The multi cell renamed after the build.
    MC* mc = m_bonder->getMultiCellByName("MC1");
    ASSERT_NE(mc, nullptr);
    mc->m_name = "MC9";
    mc->Forget();
    m_log.clear();
    EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 0);
    EXPECT_TRUE(logged("ERROR 1022"));
    EXPECT_TRUE(logged("MC object is missing"));
}

TEST_F(ProductionRunAcceptanceCycle, UnalignedSitesEndTheCycleAsDoneWithoutMarkingTheFront)
{
    // Catches an unaligned position that is worked at, fails the cycle without the special
    // pick order, marks the front cycle for a new surface detection, marks another cycle
    // than the first of the next multi cell, or marks one for a choice that detects anew
    // at no cell.
    struct Row {
        const char* choice;
        int marked;  // at the first cycle of the second multi cell
    } const rows[] = {{"Once per Application", 1}, {"First in Multi Cell", 1}, {"Each die as programmed", 0}};
    workholderRun(3);
    secondMultiCell();
    loadMaterial();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.choice);
        set(m_app->getGeneralParList(), "Surface Detection", r.choice);
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        auto& cycles = m_controller->bondingCycles();
        ASSERT_EQ(cycles.size(), 6u);
        for (Cycle& c : cycles) c.setDetectSurface(0);
        alignedThenForgotten();
        ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);
        m_controller->m_bCycleFailed = 1;
        EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 1);
        EXPECT_EQ(m_controller->m_bCycleFailed.load(), 0);
        EXPECT_EQ(cycles.front().IsDetectSurface(), 0) << "the front is never marked";
        for (size_t i = 1; i < cycles.size(); ++i) {
            const bool firstOfNext = cycles[i].getMCIdx() != cycles[i - 1].getMCIdx();
            EXPECT_EQ(cycles[i].IsDetectSurface(), firstOfNext ? r.marked : 0) << "cycle " << i;
        }
    }
}

TEST_F(ProductionRunAcceptanceCycle, TheSpecialOrderSkipEndsWithoutEnabledSingleCellSites)
{
    // Catches a skip of the unusable dice that divides by the number of enabled
    // single-cell sites when there is none, or moves the carrier's index all the same.
    workholderRun(1);
    set(m_app->getGeneralParList(), "Special Pickup Order", "Enable");
    ASSERT_TRUE(m_app->isSpecialPickupOrderEnabled());
    loadMaterial();
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    alignedThenForgotten();
    SiteParameter* site = m_bonder->getSingleCellByName("SC1")->m_sites.Item(0);
    ASSERT_NE(site, nullptr);
    site->putEnabled(0);
    site->Forget();
    ASSERT_EQ(m_controller->getSCSitesNum(), 0);
    ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);
    EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 0);
    EXPECT_TRUE(logged("executePickup:: 1 number of Enabled SC Sites : 0"));
    EXPECT_EQ(stateOf("WH")->getDieIdx(), 0);
    EXPECT_EQ(m_controller->m_bCycleFailed.load(), 0);
}

TEST_F(ProductionRunAcceptanceCycle, TheSurfaceDetectionStepByVariant)
{
    // Catches variant A skipping the detection for a die without one, and variant B
    // detecting for it.
    struct Row {
        const char* appChoice;
        bool detects;
    } const rows[] = {{"Each die as programmed", true}, {"Once per Application", false}};
    workholderRun();
    loadMaterial();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.appChoice);
        set(m_app->getGeneralParList(), "Surface Detection", r.appChoice);
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        alignSubstrate();
        m_log.clear();
        (void)onThread([](AppController& c) {
            Cycle& front = c.bondingCycles().front();
            front.setDetectSurface(1);
            front.setSurfaceDetected(0);
            c.m_bDiePicked = 1;  // no pick before the step
            return c.executeCycle(front);
        });
        EXPECT_TRUE(logged("executeCycle::cycleItem.isDetectSurface() == TRUE"));
        EXPECT_EQ(logged("Surface Detection failed") || logged("Detected Z after surface Detection"), r.detects);
    }
}

TEST_F(ProductionRunAcceptanceCycle, TheSpecialCaseGivesUpAfterTheAllowedUpLookingAttempts)
{
    // Catches an attempt limit off by one and a failure that keeps the die on the tool.
    workholderRun(1, "Dispense,PU and Bond for each Die");
    set(m_die->getCycleParList(), "Dispensing", "Enable");
    set(m_die->getCycleParList(), "Surface Detection", "Tool & Die");
    set(m_die->getCycleParList(), "ULC", "Enable");
    set(m_head->getGeneralParList(), engine::kULCAlignmentOnDie, "3");
    loadMaterial();
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    ASSERT_EQ(m_controller->bondingCycles().front().getCycleOperation(), BCO_DISPENSE);
    alignSubstrate();
    ASSERT_EQ(stateOf("WH")->setDieIdx(0), 0);
    EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 0);
    size_t failures = 0;
    for (const auto& l : m_log.lines())
        if (l.find("ULC ALIGNMENT FAILURE") != std::string::npos) ++failures;
    EXPECT_EQ(failures, 3u);
    EXPECT_TRUE(logged("Too much failures"));
    EXPECT_EQ(engine::RetryCycle.load(), 1);
    EXPECT_EQ(engine::SpecialCaseFailed.load(), 1);
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0);
}

TEST_F(ProductionRunAcceptanceCycle, AReturnedDieLowersTheIndexOnceAndADiscardedOneNot)
{
    // Catches an index lowered for a die thrown away (the next pick then targets an
    // emptied pocket) and a returned die whose pocket is skipped afterwards.
    struct Row {
        const char* inCaseOfFailure;
        int32_t index;  // after the failed up-looking alignment
    } const rows[] = {{"Place Die on PU Site", 0}, {"Discard Die", 1}};
    workholderRun(1, "Dispense,PU and Bond for each Die", "Waffle");
    set(m_die->getCycleParList(), "Dispensing", "Enable");
    set(m_die->getCycleParList(), "Surface Detection", "Tool & Die");
    set(m_die->getCycleParList(), "ULC", "Enable");
    set(m_head->getGeneralParList(), engine::kULCAlignmentOnDie, "1");
    // The waffle pack lies on tray "T1" at (110, -30).
    auto* pack = dynamic_cast<WaffleCarrier*>(m_bonder->getDieCarrierByName("WH"));
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(pack->setRows(2), 1);
    ASSERT_EQ(pack->setColumns(2), 1);
    pack->setXPitch(6.0);
    pack->setYPitch(6.0);
    ASSERT_EQ(m_bonder->addNewTray("T1"), 1);
    Tray* tray = m_bonder->getTrayByName("T1");
    ASSERT_NE(tray, nullptr);
    auto* position = new SiteParameter(PtString("WH"));
    position->putAlias(PtString("Pos1"));
    position->putX(110.0);
    position->putY(-30.0);
    position->putEnabled(1);
    tray->m_sites.append(position);
    auto* first = dynamic_cast<AppPUSitePar*>(m_app->getPUSites().Item(0));
    ASSERT_NE(first, nullptr);
    first->putEnabled(0);
    first->Forget();
    ASSERT_EQ(m_app->addPUSite(PtString("T1")), 1);
    auto* pu = dynamic_cast<AppPUSitePar*>(m_app->getPUSites().Item(1));
    ASSERT_NE(pu, nullptr);
    pu->putDevType(PtString("Tray"));
    pu->putEnabled(1);
    pu->putZ(kSurface);
    if (!pu->getCarrierState(PtString("Pos1"))) pu->getCarrierStates().Append(new CarrierState(PtString("Pos1")));
    m_app->Store(3);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inCaseOfFailure);
        set(m_die->getCycleParList(), "In Case of Failure", r.inCaseOfFailure);
        ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
        m_app = m_controller->getCurrentApplication();
        m_app->setCarriersLoaded(1);
        loadMaterial();
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        alignSubstrate();
        CarrierState* state = pu->getCarrierState(PtString("Pos1"));
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->setDieIdx(0), 0);
        m_controller->m_bDiePicked = 0;
        EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 0);
        EXPECT_TRUE(logged("Too much failures"));
        EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0) << "the die left the tool";
        EXPECT_EQ(state->getDieIdx(), r.index);
        state->Forget();
    }
    pu->Forget();
}

TEST_F(ProductionRunAcceptanceCycle, ABondThatEmptiesTheCarrierFinishesItWithoutARecord)
{
    // Catches a carrier used up by the cycle's pick that is not reported finished, a
    // traceability record for a die never bonded, and carriers asked for without a
    // cassette handler to bring them (or not asked for with one).
    struct Row {
        const char* name;
        bool handler;
    } const rows[] = {{"cassette handler disabled", false}, {"cassette handler enabled", true}};
    Wafer* wafer = waferRun(1);
    ASSERT_NE(wafer, nullptr);
    loadMaterial();
    set(*m_bonder->generalParList(), "Traceability", "Enable");
    ASSERT_TRUE(m_bonder->isTraceabilityEnabled());
    blindTool();  // the pick of the wafer's last die fails, and the wafer is used up
    auto* handler = dynamic_cast<WCH*>(engine::equipmentRoot()->m_wch);
    ASSERT_NE(handler, nullptr);  // every machine has one, disabled by default
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.handler) {
            set(wafer->getGeneralParList(), wafer_par::kWCHEnabled, "Yes");
            set(handler->m_params, "WCH Enabled", "Yes");
            // The cassette still holds the carrier of an application current before.
            ASSERT_EQ(m_bonder->addNewDie("Earlier Die"), 1);
            ASSERT_TRUE(m_bonder->addNewDieCarrier("Earlier Die"));
            m_controller->m_pWafer1.hold(m_bonder->getDieCarrierByName("Earlier Die"));
            ASSERT_NE(m_controller->m_pWafer1.get(), nullptr);
        }
        ASSERT_EQ(m_controller->isWCHEnabled(), r.handler ? 1 : 0);
        if (r.handler) {
            EXPECT_EQ(m_controller->cassetteWafer(), wafer) << "the enabled wafer becomes the cassette's";
        }
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        m_app->putUseNewPickupMaterial(0);  // else the pick starts the wafer over (and it is aligned first)
        alignSubstrate();
        ASSERT_EQ(stateOf("WH")->setDieIdx(5), 0);
        m_controller->m_isCarrierFinished = 0;
        m_controller->m_bNoMoreDice = 0;
        m_controller->m_bDiePicked = 0;
        takeEvents();
        m_log.clear();
        EXPECT_EQ(onThread([](AppController& c) { return c.executeCycle(c.bondingCycles()[0]); }), 0);
        EXPECT_TRUE(logged("1 Carrier is finished and new carrier has to be loaded"));
        EXPECT_EQ(m_controller->m_isCarrierFinished.load(), 1);
        EXPECT_EQ(m_controller->m_bNoMoreDice.load(), 1);
        EXPECT_EQ(stateOf("WH")->getDieIdx(), 0);
        EXPECT_EQ(count(takeEvents(), engine::ACE_LOAD_CARRIERS), r.handler ? 1u : 0u);
        for (const auto& l : m_log.lines()) EXPECT_FALSE(l.ends_with("|6")) << "a traceability record: " << l;
    }
}

TEST_F(ProductionRunAcceptanceCycle, ToolAndDieAddsTheDiesThicknessToTheMeasuredHeight)
{
    // Catches the die's thickness left out of a height measured with the die on the tool,
    // or added to one measured on the tool alone, in either variant of the step.
    struct Row {
        const char* appChoice;
        const char* dieChoice;
        double added;
    } const rows[] = {{"Each die as programmed", "Tool & Die", 0.25},
                      {"Each die as programmed", "Tool", 0.0},
                      {"Once per Application", "Tool & Die", 0.25},
                      {"Once per Application", "Tool", 0.0}};
    workholderRun();
    set(m_die->getGeneralParList(), "Thickness", "0.25");
    loadMaterial();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.appChoice) + ", " + r.dieChoice);
        set(m_app->getGeneralParList(), "Surface Detection", r.appChoice);
        set(m_die->getCycleParList(), "Surface Detection", r.dieChoice);
        ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
        alignSubstrate();
        m_log.clear();
        double detected = 0.0, measured = 0.0;
        (void)onThread([&](AppController& c) {
            Cycle& front = c.bondingCycles().front();
            front.setDetectSurface(1);
            front.setSurfaceDetected(0);
            front.setDetectedZ(-100.0);
            c.m_bDiePicked = 1;  // the die is on the tool: no pick before the detection
            const int result = c.executeCycle(front);
            detected = front.getDetectedZ();
            measured = c.getBonder()->getHead()->getDetectedZ();
            return result;
        });
        ASSERT_FALSE(logged("Surface Detection failed"));
        ASSERT_NE(detected, -100.0) << "the step set the height";
        EXPECT_NEAR(detected - measured, r.added, 1e-9);
    }
}

using ProductionRunAcceptanceBondProcess = RunTest;

TEST_F(ProductionRunAcceptanceBondProcess, DisabledKeptAndUsedUpCycles)
{
    // Catches a disabled cycle that is worked at, a failed cycle consumed although its
    // up-looking failure asks to keep it, and a run out of dice that does not ask for
    // carriers.
    workholderRun(2);
    loadMaterial();
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    (*m_controller->getCyclesFullList())[0].putEnable(0);
    m_app->setCarriersLoaded(0);  // the enabled cycle finds no die
    takeEvents();
    EXPECT_EQ(runAndWait(false, false), 0) << "a run out of dice waits for carriers, it has not failed";
    const auto events = runEvents();
    EXPECT_EQ(count(events, engine::ACE_NEW_CYCLE_STARTS), 0u) << "the disabled cycle is not run";
    EXPECT_EQ(count(events, engine::ACE_LOAD_CARRIERS), 1u);
    EXPECT_EQ(m_controller->m_isCarrierFinished.load(), 1);
    EXPECT_EQ(m_app->isTrayLoaded(), 0) << "the used-up carriers were unloaded";
    EXPECT_EQ(m_controller->bondingCycles().size(), 1u) << "the disabled one is gone, the failed one stays";
}

TEST_F(ProductionRunAcceptanceBondProcess, AKeptCycleEndsTheLoopAfterOnePassMoreThanTheCycles)
{
    // Catches a loop that runs a kept cycle without end or gives up before every cycle had
    // its pass: a cycle that succeeds while the carrier counts as used up stays at the
    // front, and a cycle with nothing to bond leaves that mark set for the next pass.
    workholderRun(2);
    secondMultiCell();
    loadMaterial();
    ASSERT_EQ(m_controller->buildCycleSequenceWhenIdle(), 1);
    auto& cycles = m_controller->bondingCycles();
    // The second multi cell's cycles (a cycle of the first site is always consumed), none
    // to be bonded: each succeeds at once, after asking for the substrate.
    std::erase_if(cycles, [](const Cycle& c) { return c.getMCIdx() == 0; });
    ASSERT_EQ(cycles.size(), 2u);
    for (Cycle& c : cycles) {
        c.setDoBond(0);
        c.setSurfaceDetected(7);  // the dot index, traced after each cycle
    }
    const int32_t front = cycles.front().getDieIdx();
    engine::firstSiteCycleStarted = 0;
    engine::firstSiteCycleEnded = 0;
    takeEvents();
    m_log.clear();
    EXPECT_EQ(onThread([](AppController& c) {
                  c.m_bNoMoreDiceOnCurrentCarrier = 1;
                  return c.privateBondProcess(nullptr);
              }),
              1);
    EXPECT_EQ(traced("cycleItem.getCycleOperation() == BCO_PU_BOND && !cycleItem.getDoBond()"), 3)
        << "one pass more than the two cycles the loop began with";
    EXPECT_EQ(traced("dotIdx7"), 3);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles.front().getDieIdx(), front) << "the same cycle stayed at the front";
    EXPECT_EQ(count(takeEvents(), kLoadSubstrates), 1u) << "the end of the sequence asks for the next substrate";
}

TEST_F(ProductionRunAcceptanceBondProcess, AFailedCycleStaysAtTheFrontOnceForAnUpLookingFailure)
{
    // Catches a failed cycle consumed although a failed up-looking alignment asks to keep
    // it, a keep flag that is not used up, and a failed cycle kept without one.
    struct Row {
        const char* name;
        int32_t retry, fail;
        size_t left;
    } const rows[] = {{"retry flag", 1, 0, 2}, {"fail flag", 0, 1, 2}, {"both flags", 1, 1, 2}, {"neither", 0, 0, 1}};
    workholderRun(2);
    // The first position lies out of the head's reach: its bond fails, an ordinary failure.
    ASSERT_NO_FATAL_FAILURE(firstPositionOutOfReach());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::ulcRetryKeepCycle = r.retry;
        engine::ulcFailKeepCycle = r.fail;
        loadMaterial();
        m_app->putUseNewBondMaterial(1);
        m_log.clear();
        EXPECT_EQ(runAndWait(), 2);
        EXPECT_TRUE(logged("1Bond process failed."));
        ASSERT_EQ(m_controller->bondingCycles().size(), r.left);
        EXPECT_EQ(m_controller->bondingCycles().front().getDieIdx(), r.left == 2 ? 0 : 1);
        EXPECT_EQ(m_app->getBondingCycles().GetNum(), r.left) << "the stored cycles follow";
        EXPECT_EQ(engine::ulcRetryKeepCycle.load(), 0);
        EXPECT_EQ(engine::ulcFailKeepCycle.load(), r.retry && r.fail ? 1 : 0) << "one kept cycle per flag";
    }
}

TEST_F(ProductionRunAcceptanceBondProcess, ASpecialOrderFailureAmongTheLastSitesEndsTheSubstrateWithItsCounts)
{
    // Catches a special-order failure among the last cycles of the substrate that goes on
    // dropping cycles, or ends the substrate without its counts.
    workholderRun(2);
    ASSERT_NO_FATAL_FAILURE(firstPositionOutOfReach());
    set(m_app->getGeneralParList(), "Special Pickup Order", "Enable");
    loadMaterial();
    m_log.clear();
    EXPECT_EQ(runAndWait(), 2) << "no die was picked: the process parks and fails";
    EXPECT_EQ(traced("3: privateBondProcess::bEndOfBoat=TRUE"), 1);
    EXPECT_EQ(traced("2 2"), 1) << "the cycles left and the span of the single cell's sites";
    EXPECT_EQ(traced("privateBondProcess::bFound=TRUE"), 1);
    EXPECT_EQ(m_controller->bondingCycles().size(), 2u) << "no cycle dropped";
}

TEST_F(ProductionRunAcceptanceBondProcess, AFailedParkIsTheProcesssFailureAndOrderFilesFollowTheSeries)
{
    // Catches a failed station move at the end of the substrate that passes unnoticed, and
    // series names that lose the leading zero or keep it past 9, or the next file looked for
    // elsewhere than beside the one the operator chose.
    workholderRun();
    loadMaterial();  // the park that fails is the one after the substrate
    m_bonder->setStationValue("Head Load/Unload Station X", 100000);
    m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    EXPECT_EQ(runAndWait(), 2);
    EXPECT_TRUE(logged("Failed to move axes to load/unload station."));

    const auto root = win::dataRoot().string();
    const std::string n4 = AppController::nextSpecOrderFileName("C:\\orders\\lot_03", 4);
    const std::string n10 = AppController::nextSpecOrderFileName("lot_09", 10);
    EXPECT_EQ(n4.substr(n4.size() - 7), "_04.txt");
    EXPECT_EQ(n10.substr(n10.size() - 7), "_10.txt");
    EXPECT_EQ(n4.rfind(root, 0), 0u) << "under the data root: " << n4;
    EXPECT_EQ(AppController::nextSpecOrderFileName("lot_03", -1), "") << "a series below 0";
    EXPECT_EQ(AppController::nextSpecOrderFileName("C:\\..\\lot_03", 4), "") << "a folder outside the root";
    // The series goes on beside the file the operator chose, on a drive of its own too.
    const std::filesystem::path stick = std::filesystem::path(root).parent_path() / "stick";
    EXPECT_EQ(AppController::nextSpecOrderFileName((stick / "lot_03").string(), 4), (stick / "lot_04.txt").string());
}

TEST_F(ProductionRunAcceptanceBondProcess, EachMultiCellIsAlignedBeforeItsFirstCycleAndAnnouncedOnce)
{
    // Catches a multi-cell run that announces every cycle, aligns once for all multi cells
    // or with the single-cell alignment, or, stopped during an alignment, goes on with the next multi cell on continue.
    workholderRun(2);
    set(m_app->getGeneralParList(), "Surface Detection", "First in Multi Cell");
    secondMultiCell();
    m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
    loadMaterial();
    // The multi-cell alignments, the first one stopped as it starts.
    std::atomic<int> alignments{0};
    onLog([this, &alignments](const std::string& line) {
        if (line.ends_with("alignAppSubstrate::Init bAligned=FALSE") && ++alignments == 1)
            m_controller->stopApplication();
    });
    takeEvents();
    EXPECT_EQ(runAndWait(), 0);
    EXPECT_EQ(alignments.load(), 1);
    EXPECT_EQ(m_controller->bondingCycles().size(), 4u) << "stopped before its first cycle ended";
    EXPECT_EQ(engine::mcProgress.mcAlignedIdx.load(), -1);

    EXPECT_EQ(runAndWait(true), 0);
    EXPECT_EQ(alignments.load(), 3)
        << "the first multi cell again, then the second, each through the multi-cell alignment";
    EXPECT_TRUE(m_controller->bondingCycles().empty());
    EXPECT_EQ(count(runEvents(), engine::ACE_NEW_CYCLE_STARTS), 1u)
        << "the run stopped in its alignment announced none, the continued one once";
}

using ProductionRunAcceptanceStation = RunTest;

TEST_F(ProductionRunAcceptanceStation, ADispensingMachineAndAStopLeaveTheirAxes)
{
    // Catches head Y or pick-up Y sent to the station on a dispensing machine, a work
    // holder moved although a stop was requested, and a handler reported without one.
    workholderRun();
    Equipment* root = engine::equipmentRoot();
    linAx* y = m_head->getYAxis();
    linAx* puY = m_head->getPUYAxis();
    linAx* whY = m_head->getWHYAxis();
    ASSERT_TRUE(y && puY && whY);
    ASSERT_EQ(y->absMove(12.0), 1);
    ASSERT_EQ(puY->absMove(13.0), 1);
    ASSERT_EQ(whY->absMove(14.0), 1);
    ASSERT_EQ(y->wt(-1), 1);
    ASSERT_EQ(puY->wt(-1), 1);
    ASSERT_EQ(whY->wt(-1), 1);
    m_bonder->setStationValue("Head Load/Unload Station Y", 30);
    m_bonder->setStationValue("Pick Up Axis Load/Unload Station", 31);
    m_bonder->setStationValue("Work Holder Axis Load/Unload Station", 32);

    root->setPelsiraMachine(0);  // a machine that moves its pick-up and work-holder Y
    root->setDispenserMachine(1);
    m_controller->stopApplication();
    EXPECT_EQ(m_controller->moveAxesToLoadUnloadStation(0), 1);
    EXPECT_NEAR(y->curPosGet(), 12.0, 1e-6);
    EXPECT_NEAR(puY->curPosGet(), 13.0, 1e-6);
    EXPECT_NEAR(whY->curPosGet(), 14.0, 1e-6);

    root->setDispenserMachine(0);
    m_controller->clearStopRequest();
    EXPECT_EQ(m_controller->moveAxesToLoadUnloadStation(0), 1);
    EXPECT_NEAR(y->curPosGet(), 30.0, 1e-6);
    EXPECT_NEAR(puY->curPosGet(), 31.0, 1e-6);
    EXPECT_NEAR(whY->curPosGet(), 32.0, 1e-6);

    ASSERT_NE(root->m_wch, nullptr);  // present on every machine, disabled by default
    EXPECT_EQ(m_controller->isWCHEnabled(), 0);
}

// ----- the missing-die detector's calibration and the production cycle after it

class WizardRepairAcceptanceMissingDie : public RunTest {
protected:
    // The missing-die calibration answered on the test's thread: vacuum off, vacuum on,
    // the gauge value typed, Finish. Whether it ended completed.
    bool calibrateDetector(const std::string& gauge)
    {
        std::unique_ptr<WizardOperator> away = std::move(m_away);  // this test answers the wizard
        bool completed = false;
        {
            Assistant* a = engine::assistant();
            CCalibVacuumSensor wizard(a, m_controller, "Missing Die Detector Calibration");
            EXPECT_EQ(wizard.onButton(AB_NEXT), 1);
            EXPECT_EQ(wizard.onButton(AB_NEXT), 1);
            a->setInput(gauge);
            EXPECT_EQ(wizard.onButton(AB_NEXT), 1);
            m_calibrationPage = a->page().message;
            EXPECT_EQ(wizard.onButton(AB_FINISH), 0);
            completed = !wizard.wasStopped() && !wizard.wasCancelled();
        }
        m_away = std::move(away);
        return completed;
    }
    // One cycle of the workholder's die: whether the die left its place for the bond site.
    bool oneCycleTakesTheDie()
    {
        loadMaterial();
        const uint32_t id =
            m_scene->add({{sim::FrameKind::WorkHolder, kHolderX, kHolderY, 0.0}, sim::DieRect{3.0, 3.0}});
        takeEvents();
        m_lastError = runAndWait();
        const auto events = runEvents();
        m_cycles = count(events, engine::ACE_NEW_CYCLE_STARTS);
        return std::hypot(placeOf(id).x - kHolderX, placeOf(id).y - kHolderY) > 1.0;
    }

    std::string m_calibrationPage;
    int32_t m_lastError = 0;
    size_t m_cycles = 0;
};

TEST_F(WizardRepairAcceptanceMissingDie, AfterARefusedAndAfterAGoodCalibrationTheCyclePicksItsDieAndBondsIt)
{
    // Catches a gauge value of -80 stored as a slope that reads the empty tool as full, so
    // that the run skips every pick and bonds (and records) dice the carrier never gave.
    workholderRun();
    struct Row {
        const char* gauge;
        bool completed;
    } const rows[] = {{"-80", false}, {"80", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gauge);
        m_app->putUseNewBondMaterial(1);
        EXPECT_EQ(calibrateDetector(r.gauge), r.completed);
        EXPECT_EQ(m_calibrationPage, r.completed ? "The sensor was calibrated, press \"OK\" to quit wizard."
                                                 : "Failed to calibrate sensor. The data is wrong.");
        EXPECT_TRUE(oneCycleTakesTheDie()) << "the die picked and bonded";
        EXPECT_EQ(m_lastError, 0);
        EXPECT_EQ(m_cycles, 1u);
        EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0) << "nothing left on the tool";
    }
}

TEST_F(WizardRepairAcceptanceMissingDie, ADieTheToolReadsWithoutAPickOnRecordIsNeverBonded)
{
    // Catches a cycle that skips the pick because the detector reads a die, though no pick
    // of the run put one there, and bonds and traces it all the same.
    workholderRun();
    sensor* detector = rootLLDObjFactory()->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
    ASSERT_NE(detector, nullptr);
    // A falling line, as a gauge read as -80 once stored: the vacuum-off reading lies above
    // the vacuum-on one that the die-present threshold is taken from.
    detector->setCalibrationSlope(-160.0);
    detector->setCalibrationOffset(200.0);
    detector->Forget();
    ASSERT_EQ(m_head->getPUpTool()->checkMissingDie(), 1) << "the empty tool reads a die";
    auto traceRecords = [&] {
        int n = 0;
        for (const auto& l : m_log.lines()) n += l.size() > 2 && l.compare(l.size() - 2, 2, "|6") == 0;
        return n;
    };
    const int recordsBefore = traceRecords();
    EXPECT_FALSE(oneCycleTakesTheDie()) << "the die stays where it lies";
    EXPECT_GE(traced("executePickAndBond: a die on the pickup tool without a pick on record"), 1);
    EXPECT_EQ(traceRecords(), recordsBefore) << "no bond recorded";
}

}  // namespace
}  // namespace productiontest
