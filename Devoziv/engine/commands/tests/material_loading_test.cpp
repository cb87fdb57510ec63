// Material on and off the simulated machine as the operator program asks for it: the
// substrate, tray and wafer loads and unloads, the wafer cassette through its handler with
// the host's slot map, the slot queries, and where the cassette and the table stand.

#include "loading_client.h"

#include "win/timescale.h"

#include <atomic>
#include <functional>
#include <thread>

namespace carriertest {
namespace {

class LoadingAcceptance : public LoadingClientTest {};

// ----- substrate and tray

TEST_F(LoadingAcceptance, ASubstrateLoadRaisesSubstrateLoadedAndKeepsTheStoredCycles)
{
    // Catches a load that is not run, a flag or event missing, and stored cycles built anew
    // (an edit of their Enable lost).
    Application* app = recipe();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->isSubstrateLoaded(), 0);
    ASSERT_EQ(run(&IAppController::loadSubstrate), 1);
    drained();
    EXPECT_EQ(m_loading->count("SubstrateLoaded"), 1);
    EXPECT_EQ(app->isSubstrateLoaded(), 1);
    ASSERT_TRUE(app->hasBondingCycles());
    ASSERT_EQ(app->getBondCycleEnable(0), 1);

    app->putBondCycleEnable(0, 0);
    ASSERT_EQ(run(&IAppController::unloadSubstrate), 1);
    EXPECT_EQ(app->isSubstrateLoaded(), 0);
    ASSERT_EQ(run(&IAppController::loadSubstrate), 1);
    EXPECT_EQ(app->isSubstrateLoaded(), 1);
    EXPECT_EQ(app->getBondCycleEnable(0), 0) << "the stored cycles were kept";
}

TEST_F(LoadingAcceptance, WithoutAnApplicationLoadsFailWith1024AndUnloadsSucceed)
{
    // Catches a load that goes on without an application, or an unload that needs one.
    ASSERT_EQ(m_engine->getCurrentApplication(), nullptr);
    struct Row {
        const char* name;
        HRESULT (IAppController::*member)();
        const char* text;  // empty: the unload succeeds
    } rows[] = {
        {"tray", &IAppController::loadTray, "Can't load tray - no application is selected."},
        {"substrate", &IAppController::loadSubstrate, "Can't load substrate - no application is selected."},
        {"wafer", &IAppController::loadWafer, "Can't load wafer - no application is selected."},
        {"unload tray", &IAppController::unloadTray, ""},
        {"unload substrate", &IAppController::unloadSubstrate, ""},
        {"unload wafer", &IAppController::unloadWafer, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::test::LogCapture log;
        const std::string text = r.text;
        EXPECT_EQ(run(r.member), text.empty() ? 1 : 0);
        if (!text.empty()) {
            EXPECT_TRUE(logged(log, {"1024", text}));
        }
    }
    VARIANT_BOOL ok = VARIANT_TRUE;
    engine::test::LogCapture log;
    EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    EXPECT_TRUE(logged(log, {"1024", "AppController::privateLoadWaferCassette"}));
    drained();
    EXPECT_EQ(m_loading->count("CarriersWereLoaded"), 0);
    EXPECT_EQ(m_loading->count("SubstrateLoaded"), 0);
    EXPECT_EQ(m_engine->m_isWaferFromCassetteLoaded.load(), 0);
}

TEST_F(LoadingAcceptance, AnEmptySequenceFailsWith1023AndLeavesTheSubstrateUnloaded)
{
    // Catches a substrate reported loaded with nothing to bond.
    Application* app = recipe(false);
    ASSERT_NE(app, nullptr);
    engine::test::LogCapture log;
    EXPECT_EQ(run(&IAppController::loadSubstrate), 0);
    EXPECT_TRUE(logged(log, {"1023", "AppController::privateLoadSubstrate", "Empty Bonding Cycle Sequence"}));
    drained();
    EXPECT_EQ(m_loading->count("SubstrateLoaded"), 0);
    EXPECT_EQ(app->isSubstrateLoaded(), 0);
}

TEST_F(LoadingAcceptance, ATrayLoadNeedsThePickUpVacuumToFollow)
{
    // Catches a tray reported loaded while its vacuum never came, and a good load that
    // raises nothing.
    Application* app = recipe(false);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(run(&IAppController::loadTray), 1);
    drained();
    EXPECT_EQ(m_loading->count("CarriersWereLoaded"), 1);
    EXPECT_EQ(app->isTrayLoaded(), 1);
    ASSERT_EQ(run(&IAppController::unloadTray), 1);
    EXPECT_EQ(app->isTrayLoaded(), 0);

    ASSERT_EQ(m_factory->setObjectType(LLD_O_SEN_PUS_VACUUM, kLLDHardware), 1);
    m_bonder->initialize();
    win::ScopedTimeScale fast(0.0005);
    engine::test::LogCapture log;
    EXPECT_EQ(run(&IAppController::loadTray), 0);
    EXPECT_TRUE(logged(log, {"1025", "AppController::privateLoadTray", "Can't turn on pick-up station vacuum"}));
    drained();
    EXPECT_EQ(m_loading->count("CarriersWereLoaded"), 1) << "none for the failed load";
    EXPECT_EQ(app->isTrayLoaded(), 0);
}

// ----- wafer and cassette

TEST_F(LoadingAcceptance, AWaferLoadRunsTheCassetteLoadBetweenWCHStartedAndWCHFinished)
{
    // Catches a wafer load that skips the handler, events missing or unpaired, and a failed
    // cassette load reported as loaded carriers.
    Application* app = waferRecipe();
    ASSERT_NE(app, nullptr);
    app->putUseNewPickupMaterial(1);
    auto face = comrt::ComPtr<IWCH>::adopt(handler()->getProxy());
    ASSERT_TRUE(face);
    equipmenttest::Connected<equipmenttest::WCHSink, _IWCHEvents> wchEvents(face.get());

    // No wafer on the table: the wafer sensor reads on until the cassette load runs.
    holdSensor(LLD_O_SEN_WAFER_LOADED, 1.0);
    ASSERT_EQ(handler()->isWaferLoaded(), 0);
    EXPECT_EQ(m_controller->loadWafer(), S_OK);
    ASSERT_TRUE(runUntil([&] { return !wchEvents.log().names.empty(); }));
    handlerSensor(LLD_O_SEN_WAFER_LOADED).setDrivenByReactions(false);
    ASSERT_EQ(commandEnd(), 1);
    drained();
    ASSERT_TRUE(runUntil([&] { return wchEvents.log().names.size() >= 2; }));
    EXPECT_EQ(wchEvents.log().names, (std::vector<std::string>{"WCHStarted", "WCHFinished"}));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(m_controller->get_isWaferFromCassetteLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
    EXPECT_EQ(m_loading->count("CarriersWereLoaded"), 1);
    EXPECT_EQ(app->isTrayLoaded(), 1);

    // The cassette sensor off: the load fails, WCHFinished still comes.
    m_engine->m_isWaferFromCassetteLoaded = 0;
    holdSensor(LLD_O_SEN_WAFER_LOADED, 1.0);
    holdSensor(LLD_O_SEN_CASSETTE_EXISTS, 0.0);
    engine::test::LogCapture log;
    EXPECT_EQ(run(&IAppController::loadWafer), 0);
    EXPECT_TRUE(logged(log, {"Error: Wafer Cassette don't Exists!!"}));
    drained();
    ASSERT_TRUE(runUntil([&] { return wchEvents.log().names.size() >= 4; }));
    EXPECT_EQ(wchEvents.log().names[2], "WCHStarted");
    EXPECT_EQ(wchEvents.log().names[3], "WCHFinished");
    EXPECT_EQ(m_loading->count("CarriersWereLoaded"), 1) << "none for the failed load";
}

TEST_F(LoadingAcceptance, AHandlerCommandThatNeverEndsFailsTheCassetteLoadAfterTheTimeOut)
{
    // Catches a cassette load that waits for the handler without a bound, or goes on
    // before the handler's first half has ended.
    ASSERT_NE(waferRecipe(), nullptr);
    setParam(handler()->m_params, "Gripper Small Delay", "1000000000");
    win::ScopedTimeScale fast(0.002);
    engine::test::LogCapture log;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    EXPECT_TRUE(logged(log, {"1025", "AppController::privateLoadWaferCassette", "Error when performing Load WCH!"}));
    EXPECT_EQ(handler()->isBusy(), 1) << "the handler's command is still running";
    EXPECT_EQ(m_engine->m_isWaferFromCassetteLoaded.load(), 0);
}

TEST_F(LoadingAcceptance, ANewCassetteUnderHostControlStartsAtTheFirstMarkedSlot)
{
    // Catches the host's slot map ignored, taken from the wrong end, or used without
    // host control.
    Application* app = waferRecipe();
    ASSERT_NE(app, nullptr);
    app->putUseNewWafferCassette(1);
    struct Row {
        const char* name;
        std::vector<int32_t> marked;
        int32_t slot;
    } rows[] = {{"slots 3 and 7 marked", {3, 7}, 3}, {"none marked", {}, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_engine->putSCControl(1);
        m_engine->m_slotMapGiven = 1;  // as the host link gives it
        for (int32_t i = 0; i < AppController::kCassetteSlots; ++i) m_engine->setSlotMapEntry(i, 0);
        for (int32_t i : r.marked) m_engine->setSlotMapEntry(i, 1);
        m_engine->setCurSlot(9);
        m_engine->m_isWaferFromCassetteLoaded = 0;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_EQ(curSlot(), r.slot);
        EXPECT_NEAR(elevatorAt(), kFirstSlot + r.slot * kSlotPitch, 1e-3);
        EXPECT_EQ(m_engine->m_isWaferFromCassetteLoaded.load(), 1);
    }
}

TEST_F(LoadingAcceptance, ACassetteLoadReadsTheWaferBarcodeOnlyWithBCROn)
{
    // Catches a cassette load that does not read the barcode, does not store what the
    // reader answered, or triggers the reader and drops the barcode with reading off.
    ASSERT_NE(waferRecipe(), nullptr);
    PseudoTerminalReader reader;
    ASSERT_NO_FATAL_FAILURE(reader.open());
    struct Row {
        const char* name;
        VARIANT_BOOL bcr;
        const char* barcode;
        const char* written;
    } rows[] = {
        {"reading on", VARIANT_TRUE, "W123", PseudoTerminalReader::kTrigger},
        {"reading off", VARIANT_FALSE, "OLD", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(m_controller->put_BCR(r.bcr), S_OK);
        m_engine->putWaferBarcode(PtString("OLD"));
        m_engine->m_isWaferFromCassetteLoaded = 0;
        reader.answer("W123");
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_EQ(m_engine->m_isWaferFromCassetteLoaded.load(), 1);
        EXPECT_EQ(clientBarcode(), r.barcode);
        EXPECT_EQ(reader.written(), r.written);
    }
}

TEST_F(LoadingAcceptance, ACassetteLoadFailsWhenTheReaderIsMissingOrItsReadFails)
{
    // Catches a missing reader or a failed read taken for an empty barcode (the teaching
    // then runs), and an answer with a control character stored.
    ASSERT_NE(waferRecipe(), nullptr);
    ASSERT_EQ(m_controller->put_BCR(VARIANT_TRUE), S_OK);
    struct Row {
        const char* name;
        std::function<void(PseudoTerminalReader&)> arrange;
        const char* text;
    } const rows[] = {
        {"no reader in the map", [](PseudoTerminalReader&) { ASSERT_TRUE(PseudoTerminalReader::forget()); },
         "Error Load WCH: setBCR_Port() !"},
        {"a port that is no terminal", [](PseudoTerminalReader&) { ASSERT_TRUE(PseudoTerminalReader::name("/dev/null")); },
         "Error Load WCH: DM50Test() !"},
        {"a control character", [](PseudoTerminalReader& r) { r.answer("W1\x01"); }, "Error Load WCH: DM50Test() !"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PseudoTerminalReader reader;
        ASSERT_NO_FATAL_FAILURE(reader.open());
        ASSERT_NO_FATAL_FAILURE(r.arrange(reader));
        m_engine->putWaferBarcode(PtString("OLD"));
        m_engine->m_isWaferFromCassetteLoaded = 0;
        engine::test::LogCapture log;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        EXPECT_TRUE(logged(log, {"1025", "AppController::privateLoadWaferCassette", r.text}));
        EXPECT_EQ(m_engine->m_isWaferFromCassetteLoaded.load(), 0);
        EXPECT_EQ(clientBarcode(), "") << "emptied before the read";
    }
}

TEST_F(LoadingAcceptance, EmptySlotsToTheCassettesEndRaiseEndOfWCWithoutARecordOfTheirOwn)
{
    // Catches an empty cassette searched past its last slot, reported with a record of the
    // load's own, or without EndOfWC.
    ASSERT_NE(waferRecipe(), nullptr);
    setParam(m_wafer->getGeneralParList(), wafer_par::kWafersPerCassette, "4");
    m_engine->setCurSlot(1);
    holdSensor(LLD_O_SEN_EMPTY_SLOT, 1.0);
    win::ScopedTimeScale fast(0.01);
    engine::test::LogCapture log;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    drained();
    EXPECT_EQ(m_loading->count("EndOfWC"), 1);
    EXPECT_EQ(curSlot(), 3);
    EXPECT_NEAR(elevatorAt(), kFirstSlot + 3 * kSlotPitch, 1e-3);
    EXPECT_FALSE(logged(log, {"OPERATION: AppController::privateLoadWaferCassette"}));
    EXPECT_TRUE(logged(log, {"appController::LOAD_WAFER_CASSETTE"}));
}

TEST_F(LoadingAcceptance, AnUnloadIntoAFullSlotFailsAndStartsNoHandlerCommand)
{
    // Catches a wafer pushed into a slot that holds one.
    ASSERT_NE(waferRecipe(), nullptr);
    auto face = comrt::ComPtr<IWCH>::adopt(handler()->getProxy());
    ASSERT_TRUE(face);
    equipmenttest::Connected<equipmenttest::WCHSink, _IWCHEvents> wchEvents(face.get());
    holdSensor(LLD_O_SEN_EMPTY_SLOT, 0.0);
    engine::test::LogCapture log;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(m_controller->unloadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    EXPECT_TRUE(logged(log, {"1025", "AppController::privateUnloadWaferCassette", "Slot not empty."}));
    handler()->queueEvent(WCH::WCH_ABORT_PERFORM_LOAD);  // a marker on the handler's queue
    ASSERT_TRUE(runUntil([&] { return !wchEvents.log().names.empty(); }));
    EXPECT_EQ(wchEvents.log().names, std::vector<std::string>{"WCHAbortPerformLoad"});
}

// ----- slot queries

TEST_F(LoadingAcceptance, TheNextSlotFollowsTheHostsMapOnlyUnderHostControl)
{
    // Catches the map read without host control or without a map, the search started at
    // the wrong slot, or a slot past the cassette moved on.
    ASSERT_NE(recipe(false), nullptr);
    struct Row {
        const char* name;
        int32_t scControl, mapGiven;
        std::vector<int32_t> marked;
        int32_t slot, next;
    } rows[] = {
        {"index 4 marked from slot 2", 1, 1, {4}, 2, 5},
        {"index 1 marked behind slot 2", 1, 1, {1}, 2, 25},
        {"none marked", 1, 1, {}, 2, 25},
        {"no host control", 0, 1, {4}, 2, 3},
        {"no map", 1, 0, {4}, 2, 3},
        {"slot 25", 1, 1, {4}, 25, 25},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_engine->putSCControl(r.scControl);
        m_engine->m_slotMapGiven = r.mapGiven;
        for (int32_t i = 0; i < AppController::kCassetteSlots; ++i) m_engine->setSlotMapEntry(i, 0);
        for (int32_t i : r.marked) m_engine->setSlotMapEntry(i, 1);
        m_engine->setCurSlot(r.slot);
        int32_t next = -1;
        EXPECT_EQ(m_controller->getSCNextSlot(&next), S_OK);
        EXPECT_EQ(next, r.next);
    }
}

TEST_F(LoadingAcceptance, TheCurrentSlotBelongsToTheCurrentApplication)
{
    // Catches a slot stored without an application, or kept across applications.
    m_engine->setCurSlot(6);
    EXPECT_EQ(curSlot(), 0);
    ASSERT_NE(recipe(false), nullptr);
    EXPECT_EQ(curSlot(), 0);
    m_engine->setCurSlot(6);
    EXPECT_EQ(curSlot(), 6);
    ASSERT_EQ(m_engine->setCurrentApplication(PtString("")), 0);
    EXPECT_EQ(curSlot(), 0);
}

TEST_F(LoadingAcceptance, SlotQueriesRunBesideACassetteLoad)
{
    // Catches the slot and the application read without the controller's lock while a
    // cassette load moves the slot (the thread-sanitizer build reports the race).
    Application* app = waferRecipe();
    ASSERT_NE(app, nullptr);
    app->putUseNewWafferCassette(1);
    std::atomic<bool> done{false};
    std::thread client([&] {
        while (!done) {
            (void)m_engine->getCurSlot();
            (void)m_engine->getSCNextSlot();
            (void)m_engine->isWCAxesAtCurPos(0);
        }
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(m_controller->loadWaferCassette(&ok), S_OK);
    EXPECT_EQ(commandEnd(), 1);
    done = true;
    client.join();
    EXPECT_EQ(curSlot(), 0);
}

TEST_F(LoadingAcceptance, TheCassetteAxesAreAtTheCurrentSlotWhenTheElevatorRoundsToIt)
{
    // Catches the elevator's slot rounded the wrong way, or the table's station not asked.
    ASSERT_NE(waferRecipe(), nullptr);
    WaferDevice* table = monitoredTableWithStation();
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(HasFailure());
    m_engine->setCurSlot(2);
    struct Row {
        const char* name;
        double pitches;  // elevator at the first slot + this many pitches
        double tableOff;
        bool at;
    } rows[] = {{"2.4 pitches", 2.4, 0.0, true}, {"2.5 pitches: slot 3", 2.5, 0.0, false},
                {"table 0.6 off", 2.0, 0.6, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        moveAxis(LLD_O_AXIS_ELEVATOR, kFirstSlot + r.pitches * kSlotPitch);
        ASSERT_EQ(table->absMoveXYT(20.0 + r.tableOff, 30.0, 0.0), 1);
        ASSERT_EQ(table->wt(-1), 1);
        VARIANT_BOOL at = VARIANT_FALSE;
        EXPECT_EQ(m_controller->isWCAxesAtCurPos(&at), S_OK);
        EXPECT_EQ(at != VARIANT_FALSE, r.at);
    }
}

TEST_F(LoadingAcceptance, TheClientReadsTheHandlersCylinderCheck)
{
    // Catches an answer that ignores the handler's cylinders.
    ASSERT_NE(handler(), nullptr);
    auto safe = [&] {
        VARIANT_BOOL v = VARIANT_FALSE;
        EXPECT_EQ(m_controller->isWCHCylindersSafe(&v), S_OK);
        return v != VARIANT_FALSE;
    };
    EXPECT_TRUE(safe()) << "the simulated machine starts with its cylinders safe";
    holdSensor(LLD_O_SEN_CYLINDER_LARGE_OUT, 0.0);
    win::ScopedTimeScale fast(0.01);
    EXPECT_FALSE(safe()) << "the large cylinder is not on";
}


// ----- chains, demo mode and the conveyor

TEST_F(LoadingAcceptance, ChainedUnloadsMoveToTheStationOnlyAsTheChainAllows)
{
    // Catches a chained tray unload that moves the machine, and a chained substrate unload
    // that moves before the chain loader has made the next application current, or on a
    // continuous run that is not at the chain's last application.
    ASSERT_NE(recipe(), nullptr);
    constexpr double kAway = 10.0, kStation = 30.0;
    m_bonder->setStationValue("Head Load/Unload Station X", kStation);
    struct Row {
        const char* name;
        HRESULT (IAppController::*unload)();
        const char* chained;
        int32_t chainNext, lastApp;
        const char* continuous;
        bool moves;
    } rows[] = {
        {"tray, no chain", &IAppController::unloadTray, "No", 0, 0, "No", true},
        {"tray, chain", &IAppController::unloadTray, "Yes", 1, 1, "No", false},
        {"substrate, no chain", &IAppController::unloadSubstrate, "No", 0, 0, "Yes", true},
        {"substrate, chain, next not made current", &IAppController::unloadSubstrate, "Yes", 0, 1, "No", false},
        {"substrate, chain, last application of a continuous run", &IAppController::unloadSubstrate, "Yes", 1, 1,
         "Yes", true},
        {"substrate, chain, continuous run", &IAppController::unloadSubstrate, "Yes", 1, 0, "Yes", false},
        {"substrate, chain, run not continuous", &IAppController::unloadSubstrate, "Yes", 1, 0, "No", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setParam(m_engine->m_params, engine::kChainApplications, r.chained);
        setParam(m_engine->m_params, engine::kContinuesRun, r.continuous);
        m_engine->m_bChainNext = r.chainNext;
        m_engine->m_bChainWrapped = r.lastApp;
        moveAxis(LLD_O_AXIS_HEAD_X, kAway);
        EXPECT_EQ(run(r.unload), 1);
        EXPECT_DOUBLE_EQ(position(LLD_O_AXIS_HEAD_X), r.moves ? kStation : kAway);
    }
}

TEST_F(LoadingAcceptance, ADemoLoadKeepsTheCycleListsEnableWhereAnAutomaticLoadBuildsItAnew)
{
    // Catches a substrate load in demo mode that builds the sequence with every cycle
    // enabled (the operator's disabled cycle bonded), or an automatic one that keeps them.
    ASSERT_NE(recipe(), nullptr);
    Application* app = m_engine->getCurrentApplication();
    struct Row {
        const char* mode;
        int32_t enabled;  // the first stored cycle's Enable after the load
    } rows[] = {{engine::kDemoMode, 0}, {engine::kAutoMode, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(run(&IAppController::unloadSubstrate), 1);
        ASSERT_EQ(m_engine->clearApplicationBondingCycles(), 1);
        ASSERT_FALSE(app->hasBondingCycles());
        // The operator disables the first cycle of the list.
        ASSERT_EQ(m_engine->BuildCycleSequence(1), 1);
        {
            std::lock_guard guard(Cycle::listLock());
            ASSERT_FALSE(m_engine->getCyclesFullList()->empty());
            m_engine->getCyclesFullList()->front().putEnable(0);
        }
        setParam(m_engine->m_params, engine::kRunningMode, r.mode);
        ASSERT_EQ(run(&IAppController::loadSubstrate), 1);
        ASSERT_TRUE(app->hasBondingCycles());
        EXPECT_EQ(app->getBondCycleEnable(0), r.enabled);
    }
}

TEST_F(LoadingAcceptance, TheClientSeesTheConveyorOnlyForAnAutomaticallyLoadedBondSiteOnIt)
{
    // Catches a conveyor reported for a bonder that loads its boards by hand or for an
    // application none of whose bond sites is on the conveyor, or none reported at all.
    Application* app = recipe();
    ASSERT_NE(app, nullptr);
    struct Row {
        const char* name;
        const char* loading;
        const char* devType;
        bool conveyor;
    } rows[] = {
        {"automatic loading, a bond site on the conveyor", "Auto", "MTS", true},
        {"manual loading", "Manual", "MTS", false},
        {"no bond site on the conveyor", "Auto", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setParam(m_bonder->m_generalParams, "Bond Material Loading", r.loading);
        {
            engine::Held<SiteParameter> site(app->getBondSites().Item(0));
            ASSERT_TRUE(site);
            site->putDevType(PtString(r.devType));
        }
        VARIANT_BOOL exists = r.conveyor ? VARIANT_FALSE : VARIANT_TRUE;
        EXPECT_EQ(m_controller->get_IsMTSExists(&exists), S_OK);
        EXPECT_EQ(exists != VARIANT_FALSE, r.conveyor);
    }
}

}  // namespace
}  // namespace carriertest
