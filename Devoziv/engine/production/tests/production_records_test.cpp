// The production records of a run on a temporary database: the cycle components and the
// search for a pick-up carrier, the application's stored cycles and their print, the
// traceability record, and the die index advance per carrier kind.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/production/cycle_components.h"
#include "engine/production/run_flags.h"
#include "engine/production/tests/recipe_builder.h"
#include "engine/testing/child_process.h"
#include "engine/testing/engine_db_fixture.h"
#include "odb/storage.h"
#include "win/paths.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::test::RecipeBuilder;

constexpr const char* kGetDieFrom = "Get Die From";
constexpr const char* kCarrierKinds = "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None";

// The recipe of every test: die "D1" in single cell "SC1" (sites D1, D1, D1, alias P1 to
// P3), multi cell "MC1" holding it at its site alias "S1", application "A" bonding "MC1"
// at its bond site alias "A1" whose sub-site names "SC1".
class ProductionRecordsTest : public engine::test::BasicEngineDbTest<> {
protected:
    ProductionRecordsTest()
        : BasicEngineDbTest("quivra-records", engine::test::kCaptureDbLog | engine::test::kCaptureEngineLog)
    {
    }
    void SetUp() override
    {
        BasicEngineDbTest::SetUp();
        if (HasFatalFailure()) return;
        m_recipe = std::make_unique<RecipeBuilder>(m_base);
        m_die = m_recipe->addDie("D1", {false, false, true, 3, 1});
        m_sc = m_recipe->addSingleCell("SC1", {"D1", "D1", "D1"});
        for (int32_t i = 0; i < 3; ++i)
            alias(m_sc->m_sites, i, "P" + std::to_string(i + 1));
        MC* mc = m_recipe->addMultiCell("MC1", {"SC1"});
        alias(mc->m_sites, 0, "S1");
        m_app = m_recipe->addApplication("A");
        addBondSite("MC1", "A1", {"SC1"});
        m_controller = make(new AppController);
        m_controller->setBonder(m_recipe->bonder());
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        if (m_controller) {
            m_controller->setCurrentApplication("");
            m_controller->setBonder(nullptr);
            release(m_controller);
        }
        m_recipe.reset();
        BasicEngineDbTest::TearDown();
    }

    static void alias(SiteParams& sites, int32_t index, const std::string& text)
    {
        SiteParameter* site = sites.Item(index);
        ASSERT_NE(site, nullptr);
        site->putAlias(text);
        site->Forget();
    }
    // A bond site of the application naming the multi cell, with sub-sites naming cells.
    MatrixSite* addBondSite(const char* multiCell, const char* aliasText, std::initializer_list<const char*> cells)
    {
        auto* site = new MatrixSite(multiCell);
        site->putAlias(aliasText);
        for (const char* cell : cells)
            site->m_subSites.append(new SiteParameter(cell));
        m_app->m_bondSites.append(site);
        return site;
    }
    // The die takes its dice from kind ("Get Die From").
    static void dieFrom(Die* die, int kind) { RecipeBuilder::choice(die->m_generalParams, kGetDieFrom, kCarrierKinds, kind); }
    // A pick-up site of the application.
    AppPUSitePar* addPUSite(const char* name, const char* devType, const char* aliasText = "")
    {
        EXPECT_EQ(m_app->addPUSite(name), 1);
        auto* site = dynamic_cast<AppPUSitePar*>(m_app->getPUSites().Item(m_app->getPUSites().Count() - 1));
        EXPECT_NE(site, nullptr);
        site->putDevType(devType);
        site->putAlias(aliasText);
        site->Forget();  // the list holds it
        return site;
    }
    // Makes "A" current (its carrier states bound) with every carrier loaded.
    void chooseApplication()
    {
        ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
        m_app->setCarriersLoaded(1);
    }
    static CarrierState* state(AppPUSitePar* site, const char* name)
    {
        CarrierState* s = site->getCarrierState(name);
        if (s) s->Forget();  // the site keeps it
        return s;
    }
    // A waffle pack of rows by columns for die "D1".
    WaffleCarrier* waffle(int32_t rows, int32_t columns)
    {
        auto* carrier = m_recipe->addCarrier(new WaffleCarrier("D1"));
        carrier->putDieName("D1");
        EXPECT_EQ(carrier->setRows(rows), 1);
        EXPECT_EQ(carrier->setColumns(columns), 1);
        return carrier;
    }
    // A wafer for die "D1": rows by columns elements with these codes, in both maps.
    Wafer* wafer(int32_t rows, int32_t columns, const std::vector<int32_t>& codes)
    {
        auto* w = m_recipe->addCarrier(new Wafer(PtString("D1")));
        w->putDieName("D1");
        EXPECT_EQ(w->setRows(rows), 1);
        EXPECT_EQ(w->setColumns(columns), 1);
        for (int32_t map : {1, 0}) {
            w->putCurrentWaferMap(map);
            for (int32_t code : codes)
                w->AddWaferElement(new WaferElement(0, 0, code));
        }
        return w;
    }
    std::vector<std::string> linesWith(const std::string& part)
    {
        std::vector<std::string> out;
        for (const std::string& l : takeEngineLog())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }
    std::vector<int32_t> takeEvents()
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (m_controller->events().tryTake(id))
            ids.push_back(id);
        return ids;
    }

    std::unique_ptr<RecipeBuilder> m_recipe;
    Die* m_die = nullptr;
    SC* m_sc = nullptr;
    Application* m_app = nullptr;
    AppController* m_controller = nullptr;
};

// ---------------------------------------------------------------------------------------
// Cycle components

class PickupAcceptanceComponents : public ProductionRecordsTest {};

TEST_F(PickupAcceptanceComponents, EachMissingObjectFailsWithItsLineAndTheFirstPositionIsMarked)
{
    // Catches a missing object that is not reported, reported with the wrong text, or
    // passed over, and a first position not marked because a later object was missing.
    MC* mc2 = m_recipe->addMultiCell("MC2", {"SC1", "SC1"});
    (void)mc2;
    addBondSite("NoMC", "A2", {"SC1"});
    addBondSite("MC2", "A3", {"SC1"});
    addBondSite("MC1", "A4", {"NoSC"});
    chooseApplication();
    struct Row {
        const char* name;
        bool die;
        int32_t mc, sc, dieIdx;
        const char* description;  // null: complete
    } const table[] = {
        {"no die", false, 0, 0, 0, "Die object is missing"},
        {"no bond site", true, 7, 0, 0, "MC site object is missing"},
        {"no multi cell", true, 1, 0, 0, "MC object is missing"},
        {"no multi-cell site", true, 0, 1, 0, "scSite object is missing"},
        {"no sub-site", true, 2, 1, 0, "Aligned SC site object is missing"},
        {"no single cell", true, 3, 0, 0, "SC object is missing"},
        {"no die site", true, 0, 0, 9, "Bond site object is missing"},
        {"complete", true, 0, 0, 2, nullptr},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        Cycle cycle(r.die ? m_die : nullptr, r.mc, r.sc, r.dieIdx);
        cycle.setCycleOperation(BCO_DISPENSE);  // no die on the tool needed
        engine::FirstSiteInit = 0;
        CycleComponents components;
        takeEngineLog();
        EXPECT_EQ(m_controller->initCycleComponents(cycle, components), r.description ? 0 : 1);
        const auto errors = linesWith("ERROR 1022");
        if (r.description) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string("ERROR 1022 OPERATION: AppController::initCycleComponents DESCRIPTION: ") +
                                     r.description + "|4");
        } else {
            EXPECT_TRUE(errors.empty());
            ASSERT_TRUE(components.pBondSite);
            EXPECT_EQ(components.pBondSite->getAlias().str(), "P3");
            EXPECT_EQ(m_controller->getCycleComponentDescription().str(), "MC: A1 MC1 SC: S1 SC1 Die: D1");
        }
        // Marked once the die, the bond site and the multi cell of position 0, 0 are there.
        EXPECT_EQ(engine::FirstSiteInit.load(), r.die && r.mc == 0 && r.sc == 0 ? 1 : 0);
    }
}

TEST_F(PickupAcceptanceComponents, ATrayIsSearchedPastItsDisabledPositions)
{
    // Catches a disabled tray position taken, a state looked up by the carrier's name
    // instead of the position's alias, and a search that does not start over at 0.
    dieFrom(m_die, 0);
    waffle(2, 2);
    auto* tray = m_recipe->addTray(new Tray(PtString("T1")));
    for (int i = 1; i <= 3; ++i) {
        auto* site = new SiteParameter("D1");
        site->putAlias("Pos" + std::to_string(i));
        site->putEnabled(i == 3 ? 1 : 0);
        tray->m_sites.append(site);
    }
    AppPUSitePar* pu = addPUSite("T1", "Tray");
    chooseApplication();
    for (const char* name : {"Pos1", "Pos2", "Pos3"})
        ASSERT_EQ(state(pu, name)->setDieIdx(0), 0);

    Cycle cycle(m_die, 0, 0, 0);
    cycle.setCycleOperation(BCO_PU_BOND);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m_controller->m_dieCarrierIdx = 1;  // a normal search starts at position 0 again
        CycleComponents components;
        ASSERT_EQ(m_controller->initCycleComponents(cycle, components), 1);
        EXPECT_EQ(m_controller->m_dieCarrierIdx.load(), 2);
        ASSERT_TRUE(components.pCarrierState);
        EXPECT_EQ(components.pCarrierState->getName().str(), "Pos3");
        EXPECT_EQ(components.pTray.get(), tray);
        EXPECT_EQ(components.pCarrierSite->getAlias().str(), "Pos3");
        EXPECT_EQ(components.pPUSite.get(), pu);
    }
}

TEST_F(PickupAcceptanceComponents, TheLeastUsedOfTwoWaferSitesIsTakenTheEarlierOnATie)
{
    // Catches the last or the fullest site chosen, and a tie that goes to the later site.
    dieFrom(m_die, 1);
    wafer(2, 5, std::vector<int32_t>(10, BIN_CODE_GOOD_DIE));
    AppPUSitePar* first = addPUSite("D1", "Wafer", "W-first");
    AppPUSitePar* second = addPUSite("D1", "Wafer", "W-second");
    chooseApplication();
    struct Row {
        int32_t firstIdx, secondIdx;
        AppPUSitePar* chosen;
    } const table[] = {{7, 3, second}, {3, 3, first}, {2, 6, first}};
    for (const Row& r : table) {
        SCOPED_TRACE(std::to_string(r.firstIdx) + " and " + std::to_string(r.secondIdx));
        ASSERT_EQ(state(first, "D1")->setDieIdx(r.firstIdx), 0);
        ASSERT_EQ(state(second, "D1")->setDieIdx(r.secondIdx), 0);
        CycleComponents components;
        components.pDie.hold(m_die);
        components.pPUSite.hold(first);
        ASSERT_EQ(m_controller->updateNextPUCycleComponents(components), 1);
        EXPECT_EQ(components.pPUSite.get(), r.chosen);
        EXPECT_EQ(components.pCarrierState.get(), state(r.chosen, "D1"));
    }
}

TEST_F(PickupAcceptanceComponents, NoPickupSiteLeftAsksForNewMaterial)
{
    // Catches the end of the pick-up sites taken as an error, or without the flags that
    // make the run ask for new carriers.
    dieFrom(m_die, 0);
    waffle(1, 1);
    auto* tray = m_recipe->addTray(new Tray(PtString("T1")));
    auto* site = new SiteParameter("D1");
    site->putAlias("Pos1");
    tray->m_sites.append(site);
    AppPUSitePar* pu = addPUSite("T1", "Tray");
    chooseApplication();
    ASSERT_EQ(state(pu, "Pos1")->setDieIdx(1), 0);  // the only die is taken
    m_controller->m_dieCarrierIdx = 0;
    CycleComponents components;
    components.pDie.hold(m_die);
    takeEngineLog();
    EXPECT_EQ(m_controller->initPUCycleComponents(components), 0);
    EXPECT_EQ(m_controller->m_bNoMoreDice.load(), 1);
    EXPECT_EQ(m_controller->m_bNoMoreDiceOnCurrentCarrier.load(), 1);
    EXPECT_EQ(m_app->getUseNewPickupMaterial(), 1);
    EXPECT_EQ(m_controller->m_dieCarrierIdx.load(), 0);
    EXPECT_EQ(linesWith("Carrier is finished and new carrier has to be loaded :: pPUpSite==NULL|1").size(), 1u);
    EXPECT_TRUE(linesWith("ERROR").empty());
    EXPECT_FALSE(components.pCarrierState);
}

TEST_F(PickupAcceptanceComponents, WithoutACarrierADemoRunReloadsTheTrayAndGoesOn)
{
    // Catches a demo run that stops for want of dice and a reload that does not load the
    // tray.
    dieFrom(m_die, 0);
    chooseApplication();  // no pick-up site at all
    Parameter* mode = m_controller->m_params.getPar(engine::kRunningMode);
    ASSERT_NE(mode, nullptr);
    Cycle cycle(m_die, 0, 0, 0);
    cycle.setCycleOperation(BCO_PU_BOND);

    ASSERT_EQ(mode->setValString(engine::kAutoMode), 1);
    CycleComponents first;
    EXPECT_EQ(m_controller->initCycleComponents(cycle, first), 0);

    ASSERT_EQ(mode->setValString(engine::kDemoMode), 1);
    takeEngineLog();
    CycleComponents second;
    m_app->setTrayUnloaded();
    EXPECT_EQ(m_controller->initCycleComponents(cycle, second), 1);
    EXPECT_EQ(m_app->isTrayLoaded(), 1) << "the reload ran the tray load";
    EXPECT_TRUE(linesWith("ERROR").empty());
    mode->Forget();
}

// ---------------------------------------------------------------------------------------
// The stored cycle set

class PickupAcceptanceCycleSet : public ProductionRecordsTest {
protected:
    std::vector<std::string> describe(const std::deque<Cycle>& cycles)
    {
        std::vector<std::string> out;
        for (const Cycle& c : cycles)
            out.push_back(std::to_string(c.getMCIdx()) + std::to_string(c.getSCIdx()) + std::to_string(c.getDieIdx()) +
                          (c.getCycleOperation() == BCO_DISPENSE ? "D" : "B") + (c.IsDetectSurface() ? "s" : "") +
                          (c.getDie() ? c.getDie()->m_name.str() : "-"));
        return out;
    }
    std::deque<Cycle> threeCycles()
    {
        std::deque<Cycle> cycles;
        for (int32_t i = 0; i < 3; ++i) {
            cycles.emplace_back(m_die, 0, 0, i);
            cycles.back().setCycleOperation(i == 0 ? BCO_DISPENSE : BCO_PU_BOND);
            cycles.back().setDetectSurface(i == 1);
        }
        return cycles;
    }
    // Everything let go and the database closed.
    void letGo()
    {
        if (m_controller) {
            m_controller->setCurrentApplication("");
            m_controller->setBonder(nullptr);
            release(m_controller);
        }
        m_controller = nullptr;
        m_recipe.reset();
        m_app = nullptr;
        m_die = nullptr;
        PtRoot::UngetBase(m_base);
        m_base = nullptr;
    }
    // Everything let go, the database opened again, and the stored application's cycles.
    std::vector<std::string> storedAfterRestart(int64_t appId)
    {
        letGo();
        reopen();
        auto* app = load<Application>(appId);
        if (!app) return {"<no application>"};
        auto* controller = make(new AppController);
        std::deque<Cycle> cycles;
        controller->getApplicationBondingCycles(*app, cycles);
        auto described = describe(cycles);
        cycles.clear();
        release(controller);
        release(app);
        return described;
    }
};

TEST_F(PickupAcceptanceCycleSet, TheSetIsStoredRemovedAndEmptiedAndReadBackAfterARestart)
{
    // Catches cycles stored out of order or without their operation, flags or die, a
    // removal of the wrong cycle, and changes that live in memory only.
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    std::deque<Cycle> loaded{Cycle(m_die, 9, 9, 9)};
    m_controller->getApplicationBondingCycles(*m_app, loaded);
    EXPECT_EQ(describe(loaded), (std::vector<std::string>{"000DD1", "001BsD1", "002BD1"}));
    m_controller->removeFirstApplicationBondingCycle(*m_app);
    const int64_t appId = m_app->GetID();
    EXPECT_EQ(storedAfterRestart(appId), (std::vector<std::string>{"001BsD1", "002BD1"}));
}

TEST_F(PickupAcceptanceCycleSet, EmptyStoresAndTheClearingAreKeptAfterARestart)
{
    // Catches an empty sequence that leaves the old set, a removal from an empty set that
    // does not store, and a clearing that is never stored.
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    m_controller->setApplicationBondingCycles(*m_app, {});
    m_controller->removeFirstApplicationBondingCycle(*m_app);
    std::deque<Cycle> loaded{Cycle(m_die, 9, 9, 9)};
    m_controller->getApplicationBondingCycles(*m_app, loaded);
    EXPECT_TRUE(loaded.empty());

    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    chooseApplication();
    EXPECT_EQ(m_controller->clearApplicationBondingCycles(), 1);
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 0u);
    EXPECT_EQ(storedAfterRestart(m_app->GetID()), std::vector<std::string>{});
}

TEST_F(PickupAcceptanceCycleSet, ADoneCycleStoresOneFileAndTheRecordsGoTogetherLater)
{
    // Catches a done cycle whose store writes objects.idx (a commit of both files), and
    // records of done cycles that stay stored or go one commit each.
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    // A second store settles the records the first one made (their references written
    // with the identities they got in it).
    ASSERT_EQ(m_app->Store(3), 0);
    const std::vector<int64_t> ids = m_app->getBondingCycles().GetIds();
    ASSERT_EQ(ids.size(), 3u);
    const int64_t commits = odb::testhooks::committedStores();
    const int64_t bothFiles = odb::testhooks::committedIndexStores();
    m_controller->removeFirstApplicationBondingCycle(*m_app);
    m_controller->removeFirstApplicationBondingCycle(*m_app);
    EXPECT_EQ(odb::testhooks::committedStores() - commits, 2);
    EXPECT_EQ(odb::testhooks::committedIndexStores() - bothFiles, 0);

    m_controller->deleteUnlinkedCycles();
    EXPECT_EQ(odb::testhooks::committedIndexStores() - bothFiles, 1);
    EXPECT_EQ(m_base->StoredIds(Cycle::ptClassNo), std::vector<int64_t>{ids[2]});
    m_controller->deleteUnlinkedCycles();  // nothing left: no store
    EXPECT_EQ(odb::testhooks::committedStores() - commits, 3);
    EXPECT_EQ(storedAfterRestart(m_app->GetID()), std::vector<std::string>{"002BD1"});
}

TEST_F(PickupAcceptanceCycleSet, TheSameSequenceAgainKeepsItsRecordsAndAnotherReplacesThem)
{
    // Catches a run that deletes and makes again the records its substrate's load stored
    // (a commit of both files for nothing), and a changed sequence taken for the same.
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    ASSERT_EQ(m_app->Store(3), 0);
    const std::vector<int64_t> ids = m_app->getBondingCycles().GetIds();
    const int64_t commits = odb::testhooks::committedStores();
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    EXPECT_EQ(odb::testhooks::committedStores(), commits);
    EXPECT_EQ(m_app->getBondingCycles().GetIds(), ids);

    std::deque<Cycle> changed = threeCycles();
    changed.back().setDetectSurface(1);
    m_controller->setApplicationBondingCycles(*m_app, changed);
    EXPECT_NE(m_app->getBondingCycles().GetIds(), ids);
    EXPECT_EQ(m_base->StoredIds(Cycle::ptClassNo), m_app->getBondingCycles().GetIds());
    EXPECT_EQ(storedAfterRestart(m_app->GetID()), (std::vector<std::string>{"000DD1", "001BsD1", "002BsD1"}));
}

constexpr const char* kKilledChildEnv = "QUIVRA_CYCLE_SET_CHILD_APP";

TEST_F(PickupAcceptanceCycleSet, AProcessKilledBeforeTheDeletionLeavesNoRecordBehindAndNoCycleBack)
{
    // Catches done cycles that come back after a kill between their removal from the set
    // and the deletion of their records, records that no application lists kept for
    // ever, and a clean-up that takes the cycles of an application not in memory.
    Application* other = m_recipe->addApplication("B");
    m_controller->setApplicationBondingCycles(*other, threeCycles());
    std::vector<int64_t> kept = other->getBondingCycles().GetIds();
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    const int64_t appId = m_app->GetID();
    const int64_t otherId = other->GetID();
    letGo();

    const engine::test::ChildExit child =
        engine::test::runThisProgram("PickupAcceptanceCycleSetKilledChild.*", {std::string(kKilledChildEnv) + "=" +
                                                                               std::to_string(appId)});
    ASSERT_EQ(child.code(), -SIGKILL) << child.describe();

    reopen();
    EXPECT_EQ(m_base->StoredIds(Cycle::ptClassNo).size(), 6u) << "the child deleted no record";
    auto* app = load<Application>(appId);
    ASSERT_NE(app, nullptr);
    auto* controller = make(new AppController);
    std::deque<Cycle> resumed;
    controller->getApplicationBondingCycles(*app, resumed);
    EXPECT_EQ(describe(resumed), std::vector<std::string>{"002BD1"});
    controller->setApplicationBondingCycles(*app, resumed);
    for (int64_t id : app->getBondingCycles().GetIds())
        kept.push_back(id);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(m_base->StoredIds(Cycle::ptClassNo), kept);
    resumed.clear();
    release(controller);
    release(app);

    EXPECT_EQ(storedAfterRestart(appId), std::vector<std::string>{"002BD1"});
    EXPECT_EQ(storedAfterRestart(otherId), (std::vector<std::string>{"000DD1", "001BsD1", "002BD1"}));
}

// The killed half, run only as the child of the test above: the application's first two
// cycles done on the parent's database, then the process is killed.
TEST(PickupAcceptanceCycleSetKilledChild, TakesTwoCyclesOutOfTheSetAndIsKilled)
{
    const char* appId = std::getenv(kKilledChildEnv);
    if (!appId)
        GTEST_SKIP() << "runs only as the child of AProcessKilledBeforeTheDeletionLeavesNoRecordBehindAndNoCycleBack";
    linkEngineSchema();
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    PtObject* loaded = nullptr;
    ASSERT_EQ(base->Load(std::stoll(appId), loaded, Application::ptClassNo), 0);
    auto* app = dynamic_cast<Application*>(loaded);
    ASSERT_NE(app, nullptr);
    auto* controller = new AppController;
    controller->Remember();
    ASSERT_EQ(controller->Assign(base), 0);
    controller->removeFirstApplicationBondingCycle(*app);
    controller->removeFirstApplicationBondingCycle(*app);
    std::raise(SIGKILL);
}

using ProductionRecordsAlignedMarks = PickupAcceptanceCycleSet;

TEST_F(ProductionRecordsAlignedMarks, ASubstratesMarksChangeInOneCommitAllOrNone)
{
    // Catches the aligned marks of a substrate's bond sites stored one commit per site: a
    // store that fails (as a kill between them would) leaves some sites cleared and others
    // aligned after a restart, and every site adds a commit to the end of the substrate.
    addBondSite("MC1", "A2", {"SC1"});
    addBondSite("MC1", "A3", {"SC1"});
    ASSERT_EQ(m_app->Store(3), 0);
    const int64_t appId = m_app->GetID();
    auto marks = [](Application& app) {
        std::string text;
        for (int32_t i = 0; i < app.m_bondSites.Count(); ++i) {
            SiteParameter* site = app.m_bondSites.Item(i);
            text += site ? std::to_string(site->getAligned()) : "?";
            if (site) site->Forget();
        }
        return text;
    };
    auto marksAfterRestart = [&] {
        letGo();
        reopen();
        auto* app = load<Application>(appId);
        if (!app) return std::string("<no application>");
        const std::string text = marks(*app);
        release(app);
        return text;
    };

    struct Row {
        const char* name;
        bool aligned;       // the marks put
        int failingStores;  // stores that fail before their commit
        const char* stored;
        int64_t commits;
    };
    const Row rows[] = {
        {"aligned", true, 0, "111", 1},
        {"cleared", false, 0, "000", 1},
        {"clearing whose store fails", false, 1, "111", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_app = load<Application>(appId);
        ASSERT_NE(m_app, nullptr);
        if (!row.aligned) {
            m_app->setBondSitesAligned();
            ASSERT_EQ(marks(*m_app), "111");
        }
        const int64_t commits = odb::testhooks::committedStores();
        odb::testhooks::failStores(row.failingStores);
        row.aligned ? m_app->setBondSitesAligned() : m_app->clearBondSitesAligned();
        odb::testhooks::failStores(0);
        EXPECT_EQ(odb::testhooks::committedStores() - commits, row.commits);
        m_app->Forget();
        EXPECT_EQ(marksAfterRestart(), row.stored);
    }
}

TEST_F(PickupAcceptanceCycleSet, ClearingAndTheStartIndexAreRefusedWhileACommandRuns)
{
    // Catches the client emptying the stored set or moving a carrier's start index under
    // a running command.
    dieFrom(m_die, 0);
    waffle(2, 2);
    auto* tray = m_recipe->addTray(new Tray(PtString("T1")));
    auto* site = new SiteParameter("D1");
    site->putAlias("Pos1");
    tray->m_sites.append(site);
    AppPUSitePar* pu = addPUSite("T1", "Tray");
    m_controller->setApplicationBondingCycles(*m_app, threeCycles());
    chooseApplication();
    ASSERT_EQ(state(pu, "Pos1")->setDieIdx(1), 0);

    win::UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    win::UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    AppController::setProductionBody([&](AppController& c, int32_t) {
        SetEvent(entered.get());
        while (WaitForSingleObject(done.get(), 5) != WAIT_OBJECT_0)
            if (c.isStopRequested())
                return 0;
        return 1;
    });
    ASSERT_EQ(m_controller->executeProd(), 1);
    ASSERT_EQ(WaitForSingleObject(entered.get(), 20000), WAIT_OBJECT_0);
    takeEngineLog();
    EXPECT_EQ(m_controller->clearApplicationBondingCycles(), 0);
    EXPECT_EQ(m_controller->setDieStartIdx(0, 0, 3), 0);
    SetEvent(done.get());
    ASSERT_EQ(m_controller->wt(20000), 1);
    const auto lines = takeEngineLog();
    for (const char* operation : {"clearApplicationBondingCycles", "setDieStartIdx"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::string("ERROR 1002 OBJECT: Application Controller OPERATION: AppController::") +
                                 operation + " DESCRIPTION: Application Controller is busy|4"),
                  1)
            << operation;
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 3u);
    EXPECT_EQ(state(pu, "Pos1")->getDieIdx(), 1);

    // Idle, both go through.
    EXPECT_EQ(m_controller->setDieStartIdx(0, 0, 3), 1);
    EXPECT_EQ(state(pu, "Pos1")->getDieIdx(), 3);
    EXPECT_EQ(m_controller->getDieStartIdx(0, 0), 3);
    EXPECT_EQ(m_controller->clearApplicationBondingCycles(), 1);
    EXPECT_EQ(m_app->getBondingCycles().GetNum(), 0u);
}

TEST_F(PickupAcceptanceCycleSet, ThePrintListsEveryCycleAndStopsAtABrokenOne)
{
    // Catches a wrong line layout, a tool part on a dispense cycle, and a print that goes
    // on past a cycle whose position is not in the application.
    chooseApplication();
    TraceLog* trace = m_controller->getTraceLog(engine::SEG_CYCLE);
    ASSERT_NE(trace, nullptr);
    trace->setLevel(4);
    trace->Forget();
    std::deque<Cycle> cycles = {Cycle(m_die, 0, 0, 0), Cycle(m_die, 0, 0, 1), Cycle(m_die, 0, 0, 2)};
    cycles[0].setCycleOperation(BCO_DISPENSE);
    cycles[1].setCycleOperation(BCO_PU_BOND);
    cycles[1].setDetectSurface(1);
    cycles[2].setCycleOperation(BCO_PU_BOND);
    takeEngineLog();
    m_controller->printDispenseCycles(cycles);
    EXPECT_EQ(takeEngineLog(),
              (std::vector<std::string>{"****************PREPARE FOR BOND EXECUTION*****************|0",
                                        "\t\t\tDISPENSE: MC: A1 MC1 SC: S1 SC1 Die: D1|0",
                                        "\t\t\tPICKUP AND BOND: MC: A1 MC1 SC: S1 SC1 Die: D1 tool_2 Detect Surface|0",
                                        "\t\t\tPICKUP AND BOND: MC: A1 MC1 SC: S1 SC1 Die: D1 tool_2|0",
                                        "****************READY FOR BOND EXECUTION*****************|0"}));

    cycles.insert(cycles.begin() + 1, Cycle(m_die, 4, 0, 0));
    m_controller->printDispenseCycles(cycles);
    EXPECT_EQ(takeEngineLog(),
              (std::vector<std::string>{"****************PREPARE FOR BOND EXECUTION*****************|0",
                                        "\t\t\tDISPENSE: MC: A1 MC1 SC: S1 SC1 Die: D1|0",
                                        "\t\t\t\tError in Cycle description. Reload Application|0"}));
}

// ---------------------------------------------------------------------------------------
// The traceability record

class PickupAcceptanceTraceRecord : public ProductionRecordsTest {
protected:
    void SetUp() override
    {
        ProductionRecordsTest::SetUp();
        if (HasFatalFailure()) return;
        m_recipe->bonder()->setCurrentUserName("op1");
        SiteParameter* bondSite = m_app->m_bondSites.Item(0);
        ASSERT_EQ(bondSite->putCurrentSiteName("Sub-7"), 0);
        bondSite->Forget();
        chooseApplication();
        m_controller->bondingCycles().emplace_back(m_die, 0, 0, 2);
    }
    // The records handed to the log with code 6.
    std::vector<std::string> records()
    {
        std::vector<std::string> out;
        for (const std::string& l : takeEngineLog())
            if (l.size() > 2 && l.compare(l.size() - 2, 2, "|6") == 0)
                out.push_back(l.substr(0, l.size() - 2));
        return out;
    }
};

TEST_F(PickupAcceptanceTraceRecord, RecordsOfAWaffleAndAWaferDieAndAUserNameWithAComma)
{
    // Catches fields out of order, a die number counted from 0, the wafer's pick-up
    // position written where its element belongs, and a "," that adds a field.
    dieFrom(m_die, 0);
    WaffleCarrier* pack = waffle(2, 3);
    auto* traySite = new SiteParameter("D1");
    traySite->putAlias("Pos1");
    m_recipe->addTray(new Tray(PtString("T1")))->m_sites.append(traySite);
    ASSERT_EQ(traySite->putCurrentSiteName("Pack-4"), 0);
    CycleComponents components;
    components.pDie.hold(m_die);
    components.pDieCarrier.hold(pack);
    components.pCarrierSite.hold(traySite);
    SiteParameter* bondSite = m_app->m_bondSites.Item(0);
    SiteParameter* subSite = dynamic_cast<MatrixSite*>(bondSite)->m_subSites.Item(0);
    bondSite->Forget();
    ASSERT_NE(subSite, nullptr);
    subSite->putAlias("Cell-2");
    components.pSCSite.adopt(subSite);
    auto* carrierState = new CarrierState(PtString("Pos1"));
    m_recipe->keepObject(carrierState);
    ASSERT_EQ(carrierState->setDieIdx(3), 0);  // the third die was taken
    components.pCarrierState.hold(carrierState);
    takeEngineLog();
    ASSERT_EQ(m_controller->writeToTraceFile(components), 1);
    EXPECT_EQ(records(), std::vector<std::string>{"op1,Sub-7,2,3,AA,3,Cell-2,Pack-4,0"});

    // A wafer with the special map: its 18th element (index 17, three defective before it).
    std::vector<int32_t> codes(20, BIN_CODE_GOOD_DIE);
    codes[0] = codes[4] = codes[9] = BIN_CODE_DEFECTIVE_DIE;
    dieFrom(m_die, 1);
    Wafer* w = wafer(4, 5, codes);
    ASSERT_EQ(w->getPickupPosition(17), 14);
    Parameter* firstId = w->m_params.getPar(wafer_par::kFirstDieID);
    ASSERT_NE(firstId, nullptr);
    ASSERT_EQ(firstId->setValString("F9"), 1);
    firstId->Forget();
    m_recipe->bonder()->m_specialWaferMapEnable = 1;
    AppPUSitePar* pu = addPUSite("D1", "Wafer");
    ASSERT_EQ(pu->putCurrentSiteName("Table-1"), 0);
    components.pDieCarrier.hold(w);
    components.pPUSite.hold(pu);
    ASSERT_EQ(carrierState->setDieIdx(15), 0);  // after the advance past position 14
    takeEngineLog();
    ASSERT_EQ(m_controller->writeToTraceFile(components), 1);
    EXPECT_EQ(records(), std::vector<std::string>{"op1,Sub-7,4,5,F9,18,Cell-2,Table-1,17"});

    // Without the special map the die number is the pick-up position.
    m_recipe->bonder()->m_specialWaferMapEnable = 0;
    ASSERT_EQ(m_controller->writeToTraceFile(components), 1);
    EXPECT_EQ(records(), std::vector<std::string>{"op1,Sub-7,4,5,F9,15,Cell-2,Table-1,17"});

    m_recipe->bonder()->setCurrentUserName("Smith, J");
    ASSERT_EQ(m_controller->writeToTraceFile(components), 1);
    const auto lines = takeEngineLog();
    std::vector<std::string> written;
    for (const std::string& l : lines)
        if (l.size() > 2 && l.compare(l.size() - 2, 2, "|6") == 0)
            written.push_back(l);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], "Smith_ J,Sub-7,4,5,F9,15,Cell-2,Table-1,17|6");
    EXPECT_EQ(std::count(written[0].begin(), written[0].end(), ','), 8);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("field 1 holds") != std::string::npos && l.back() == '2'; }),
              1);

    // A record without its cell position reaches the log not at all.
    components.pSCSite.reset();
    EXPECT_EQ(m_controller->writeToTraceFile(components), 0);
    EXPECT_TRUE(records().empty());
}

// ---------------------------------------------------------------------------------------
// The die index advance

// A feeder that counts the index commands its thread runs.
class CountingFeeder : public ReelFeederDevice {
public:
    CountingFeeder() : ReelFeederDevice(PtString("ReelFeeder1"), 3) {}
    std::atomic<int> indexes{0};

protected:
    CommandOutcome runCommand(int32_t code) override
    {
        if (code == INDEX)
            ++indexes;
        return ReelFeederDevice::runCommand(code);
    }
};

class PickupAcceptanceDieIndex : public ProductionRecordsTest {};

TEST_F(PickupAcceptanceDieIndex, WaffleAndReelFeederDiceMoveTheirOwnWay)
{
    // Catches an event queued for a waffle die, a reel feeder left at its next index or
    // indexed more or less than once per die.
    dieFrom(m_die, 0);
    WaffleCarrier* pack = waffle(2, 2);
    auto* waffleState = new CarrierState(PtString("Pos1"));
    m_recipe->keepObject(waffleState);
    ASSERT_EQ(waffleState->setDieIdx(1), 0);
    {
        CycleComponents components;
        components.pDie.hold(m_die);
        components.pDieCarrier.hold(pack);
        components.pCarrierState.hold(waffleState);
        ASSERT_EQ(m_controller->advanceDieIndex(components), 1);
        EXPECT_EQ(waffleState->getDieIdx(), 2);
        EXPECT_TRUE(takeEvents().empty());
    }

    Die* reelDie = m_recipe->addDie("R1");
    dieFrom(reelDie, 3);
    auto* reel = m_recipe->addCarrier(new ReelFeederCarrier(PtString("R1")));
    reel->putDieName("R1");
    auto* feeder = m_recipe->addReelFeederDevice(new CountingFeeder);
    auto* saved = m_app;
    AppPUSitePar* pu = addPUSite("R1", "ReelFeeder1");
    chooseApplication();
    CarrierState* reelState = state(pu, "R1");
    ASSERT_NE(reelState, nullptr);
    ASSERT_EQ(reelState->setDieIdx(0), 0);
    CycleComponents components;
    components.pDie.hold(reelDie);
    components.pDieCarrier.hold(reel);
    components.pPUSite.hold(pu);
    components.pCarrierState.hold(reelState);
    for (int die = 1; die <= 2; ++die) {
        ASSERT_EQ(m_controller->advanceDieIndex(components), 1);
        EXPECT_EQ(components.pCarrierState->getDieIdx(), 0);
        EXPECT_EQ(feeder->indexes.load(), die);
    }
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(saved, m_app);
}

TEST_F(PickupAcceptanceDieIndex, AnAdvanceWithAMissingObjectChangesNothing)
{
    // Catches an advance that moves the index (or marks, queues, indexes) when an object
    // it needs is missing, and a step back below the first die.
    dieFrom(m_die, 3);
    auto* reel = m_recipe->addCarrier(new ReelFeederCarrier(PtString("D1")));
    reel->putDieName("D1");
    AppPUSitePar* pu = addPUSite("D1", "NoSuchFeeder");
    chooseApplication();
    CarrierState* reelState = state(pu, "D1");
    ASSERT_NE(reelState, nullptr);
    ASSERT_EQ(reelState->setDieIdx(0), 0);
    struct Row {
        const char* name;
        bool die, carrierState, puSite;
        const char* description;
    } const table[] = {
        {"no die", false, true, true, "Die object is missing"},
        {"no carrier state", true, false, true, "Carrier state object is missing"},
        {"no pick-up site", true, true, false, "Pick-up site object is missing"},
        {"no reel-feeder device", true, true, true, "ReelFeeder device object is missing: NoSuchFeeder"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        CycleComponents components;
        if (r.die) components.pDie.hold(m_die);
        if (r.carrierState) components.pCarrierState.hold(reelState);
        if (r.puSite) components.pPUSite.hold(pu);
        components.pDieCarrier.hold(reel);
        takeEngineLog();
        EXPECT_EQ(m_controller->advanceDieIndex(components), 0);
        EXPECT_EQ(linesWith(std::string("ERROR 1022 OPERATION: AppController::advanceDieIndex DESCRIPTION: ") +
                            r.description)
                      .size(),
                  1u);
        EXPECT_EQ(reelState->getDieIdx(), 0);
    }
    EXPECT_TRUE(takeEvents().empty());

    CycleComponents components;
    components.pCarrierState.hold(reelState);
    EXPECT_EQ(m_controller->returnDieIndex(components), 0) << "no index -1";
    EXPECT_EQ(reelState->getDieIdx(), 0);
    ASSERT_EQ(reelState->setDieIdx(2), 0);
    EXPECT_EQ(m_controller->returnDieIndex(components), 1);
    EXPECT_EQ(reelState->getDieIdx(), 1);
}


TEST_F(PickupAcceptanceDieIndex, ASpecialOrderWaferAdvanceNamesTheMapPositionsOfTheTakenAndTheNextDie)
{
    // Catches an AdvanceDieIndex that carries the order position or the order's entry (the
    // operator program's map can place neither), a die marked in the map file other than the
    // one taken, and a next die of -1 after the order's last die.
    dieFrom(m_die, 1);
    Wafer* w = wafer(2, 3, std::vector<int32_t>(6, BIN_CODE_GOOD_DIE));
    const auto setPar = [](ParList& list, const char* name, const char* value) {
        Parameter* p = list.getPar(PtString(name));
        ASSERT_NE(p, nullptr) << name;
        ASSERT_EQ(p->setValString(PtString(value)), 1) << name;
        p->Forget();
    };
    // Walked column by column, 0 3 1 4 2 5: the n-th good die is not at position n.
    setPar(w->m_params, wafer_par::kPickupOrder, "Vertical Lines");
    RecipeBuilder::choice(m_app->m_params, app_par::kSpecialPickupOrder, "Disable|Enable", 1);
    ASSERT_TRUE(m_app->isSpecialPickupOrderEnabled());
    AppPUSitePar* pu = addPUSite("D1", "Wafer");
    chooseApplication();
    const std::filesystem::path map = win::mapPath("C:\\maps\\d1.txt");
    std::filesystem::create_directories(map.parent_path());
    { std::ofstream(map, std::ios::binary) << "222\r\n222\r\n"; }
    w->putMapFileName(PtString("C:\\maps\\d1.txt"));
    { std::ofstream(win::dataRoot() / "order_1.txt", std::ios::binary) << "A|3|1|2\n"; }
    ASSERT_EQ(m_controller->ReadSpecialOrderFromFile(PtString("order_1.txt")), 1);
    CarrierState* carrierState = state(pu, "D1");
    ASSERT_NE(carrierState, nullptr);
    ASSERT_EQ(carrierState->setDieIdx(0), 0);
    CycleComponents components;
    components.pDie.hold(m_die);
    components.pDieCarrier.hold(w);
    components.pPUSite.hold(pu);
    components.pCarrierState.hold(carrierState);
    takeEvents();

    // The order's dice 3, 1, 2 are the walk's positions 2, 0, 1: map positions 1, 0, 3.
    std::vector<std::pair<int32_t, int32_t>> indexes;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_controller->advanceDieIndex(components), 1);
        int32_t taken = 0, next = 0;
        m_controller->getDieIndexes(taken, next);
        indexes.emplace_back(taken, next);
    }
    EXPECT_EQ(indexes, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {0, 3}, {3, 3}}));
    const auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), engine::ACE_ADVANCE_DIE_INDEX), 3);
    EXPECT_EQ(components.pCarrierState->getDieIdx(), 3) << "the order position";
    std::ifstream in(map, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "..2\r\n.22\r\n");
}

TEST_F(PickupAcceptanceDieIndex, TheSpecialOrderSkipEndsAtTheGroupEndOrWithoutEnabledSites)
{
    // Catches a skip that divides by a count of no enabled sites, stops short of or runs
    // past the end of the group, or advances from the carrier's last die.
    dieFrom(m_die, 0);
    WaffleCarrier* pack = waffle(3, 4);
    auto* carrierState = m_recipe->keepObject(new CarrierState(PtString("Pos1")));
    chooseApplication();
    m_controller->m_nDiceNum = 12;
    const engine::GroupSkipTexts texts{"skip sites : ", "skip read error", "skip no state", "skip last but one = ",
                                       "skip last = "};
    struct Row {
        const char* name;
        int32_t start;
        bool sitesEnabled;
        int result;
        int32_t end;
        const char* trace;
    } const table[] = {
        {"inside a group of three", 4, true, 1, 6, "\t\t\t\tcomponents.pCarrierState->getDieIdx() = 6|0"},
        {"no enabled site", 4, false, 0, 4, "\t\t\t\tskipToSubstrateGroupEnd: no enabled SC site, the skip ends|0"},
        {"the carrier's last die", 11, true, 0, 11, "\t\t\t\tskip last but one = 11|0"},
    };
    TraceLog* trace = m_controller->getTraceLog(engine::SEG_CYCLE);
    ASSERT_NE(trace, nullptr);
    trace->setLevel(4);
    trace->Forget();
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        for (int32_t i = 0; i < 3; ++i) {
            SiteParameter* site = m_sc->m_sites.Item(i);
            site->putEnabled(r.sitesEnabled ? 1 : 0);
            site->Forget();
        }
        ASSERT_EQ(carrierState->setDieIdx(r.start), 0);
        CycleComponents components;
        components.pDie.hold(m_die);
        components.pDieCarrier.hold(pack);
        components.pCarrierState.hold(carrierState);
        takeEngineLog();
        EXPECT_EQ(m_controller->skipToSubstrateGroupEnd(components, texts), r.result);
        EXPECT_EQ(carrierState->getDieIdx(), r.end);
        const auto lines = takeEngineLog();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), r.trace), 1);
    }
}

}  // namespace
