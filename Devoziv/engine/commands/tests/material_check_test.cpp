// The material check before a run and the manual substrate change, on the simulated
// machine with a client listening: what loaded material lets the run go on, what is parked
// and switched off, which material the operator program is asked for, and a park that
// fails the run.

#include "loading_client.h"

#include "engine/db/trace_log.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"
#include "win/timescale.h"


namespace carriertest {
namespace {

class ProductionEndToEndAcceptanceMaterialCheck : public LoadingClientTest {
protected:
    void SetUp() override
    {
        LoadingClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_app = recipe();
        ASSERT_NE(m_app, nullptr);
        setParam(m_app->m_params, "WH Vacuum", "Yes");
        ASSERT_NE(monitoredTableWithStation(), nullptr);
        ASSERT_FALSE(HasFailure());
    }
    // Every request queued so far has reached the client; the requests since the last call.
    std::vector<std::string> requests()
    {
        m_engine->queueEvent(kMarker);
        const int before = m_loading->count("marker");
        EXPECT_TRUE(runUntil([&] { return m_loading->count("marker") > before; }));
        auto r = m_loading->requests();
        m_loading->events.clear();
        return r;
    }
    void loaded(bool substrate, bool tray)
    {
        substrate ? m_app->setSubstrateLoaded() : m_app->setSubstrateUnloaded();
        tray ? m_app->setTrayLoaded() : m_app->setTrayUnloaded();
    }
    double effectorValue(int32_t id)
    {
        eff* e = m_factory->getEffector(id);
        EXPECT_NE(e, nullptr) << id;
        if (!e) return -1;
        e->Forget();  // the factory keeps its devices resident
        return e->valGet();
    }
    void switchOn(int32_t id)
    {
        eff* e = m_factory->getEffector(id);
        ASSERT_NE(e, nullptr) << id;
        e->Forget();
        ASSERT_EQ(e->valSet(1.0), 1);
        ASSERT_EQ(e->wt(-1), 1);
    }
    // Where the head, the stations and the table stand.
    std::vector<double> axes()
    {
        WaferDevice* table = m_bonder->getWaferDevice();
        return {position(LLD_O_AXIS_HEAD_X), position(LLD_O_AXIS_HEAD_Y), position(LLD_O_AXIS_WH_Y),
                position(LLD_O_AXIS_PU_Y),   table->getCurPosX(),          table->getCurPosY()};
    }
    void awayFromStations()
    {
        moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
        moveAxis(LLD_O_AXIS_HEAD_Y, 30.0);
        WaferDevice* table = m_bonder->getWaferDevice();
        ASSERT_EQ(table->absMoveXYT(5.0, -5.0, 0.0), 1);
        ASSERT_EQ(table->wt(-1), 1);
    }

    Application* m_app = nullptr;
};

TEST_F(ProductionEndToEndAcceptanceMaterialCheck, EachLoadedStateGetsItsParkSwitchesAndRequest)
{
    // Catches a ready machine that is moved, material asked for that is there, a park that
    // leaves the table or takes it when it must stay, vacuums left on, the carrier flags
    // untouched or the client's choice of the cassette handler not consumed.
    struct Row {
        const char* name;
        bool substrate, tray, autoWCH, specialOrder, demo;
        int ready;
        std::vector<std::string> requests;
        bool parked, tableParked;
        double pusVacuum;  // after the check; -1: not looked at
    } rows[] = {
        {"everything loaded", true, true, false, false, false, 1, {}, false, false, 1.0},
        {"nothing loaded", false, false, false, false, false, 0, {"LoadAll"}, true, true, 0.0},
        {"no carriers, cassette handler", true, false, true, false, false, 0, {"LoadAll"}, true, false, 0.0},
        {"no carriers", true, false, false, false, false, 0, {"LoadCarriers"}, true, false, 0.0},
        {"no substrate", false, true, false, false, false, 0, {"LoadSubstrates"}, true, false, 1.0},
        {"no substrate, special order", false, true, false, true, false, 0, {}, true, false, 1.0},
        {"demo, nothing loaded", false, false, false, false, true, 1, {}, true, true, -1},
        {"demo, no substrate", false, true, false, false, true, 1, {}, true, false, 1.0},
    };
    const double stationX = m_bonder->getHeadLoadUnloadStationX();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        loaded(r.substrate, r.tray);
        setParam(m_app->m_params, "Special Pickup Order", r.specialOrder ? "Enable" : "Disable");
        setParam(m_engine->m_params, "Running Mode", r.demo ? "Demo Mode" : "Auto Mode");
        // The client's choices and carrier state, as the operator program writes them.
        ASSERT_EQ(m_controller->put_isAutoWCH(r.autoWCH ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_EQ(m_controller->put_IsCarrierFinished(VARIANT_FALSE), S_OK);
        ASSERT_EQ(m_controller->put_DieCarrierIdx(3), S_OK);
        m_app->putUseNewPickupMaterial(0);
        awayFromStations();
        switchOn(LLD_O_EFF_WH_VACUUM);
        switchOn(LLD_O_EFF_PUS_VACUUM);
        requests();
        const std::vector<double> before = axes();

        int32_t ready = -1;
        EXPECT_EQ(m_engine->checkLoadMaterial(ready), 1);
        EXPECT_EQ(ready, r.ready);
        EXPECT_EQ(requests(), r.requests);
        const std::vector<double> after = axes();
        if (!r.parked) {
            EXPECT_EQ(after, before) << "no axis moved";
            EXPECT_EQ(effectorValue(LLD_O_EFF_WH_VACUUM), 1.0);
        } else {
            EXPECT_NEAR(after[0], stationX, 1e-3) << "the head at its load/unload station";
            if (r.tableParked) {
                EXPECT_NEAR(after[4], 20.0, 1e-3) << "the table at its station";
                EXPECT_NEAR(after[5], 30.0, 1e-3) << "the table at its station";
            } else {
                EXPECT_EQ(after[4], before[4]) << "the table stayed";
                EXPECT_EQ(after[5], before[5]) << "the table stayed";
            }
        }
        // The work holder is emptied only when no substrate is on it.
        if (!r.demo) {
            EXPECT_EQ(effectorValue(LLD_O_EFF_WH_VACUUM), r.substrate || !r.parked ? 1.0 : 0.0);
        }
        if (r.pusVacuum >= 0) {
            EXPECT_EQ(effectorValue(LLD_O_EFF_PUS_VACUUM), r.pusVacuum);
        }
        if (r.demo) {
            EXPECT_EQ(m_app->isSubstrateLoaded(), 1) << "loaded at once";
            EXPECT_EQ(m_app->isTrayLoaded(), 1);
        }
        const bool carriersAsked = r.substrate && !r.tray && !r.demo;
        VARIANT_BOOL finished = VARIANT_FALSE, autoWCH = VARIANT_TRUE;
        int32_t carrier = -1;
        EXPECT_EQ(m_controller->get_IsCarrierFinished(&finished), S_OK);
        EXPECT_EQ(m_controller->get_isAutoWCH(&autoWCH), S_OK);
        EXPECT_EQ(m_controller->get_DieCarrierIdx(&carrier), S_OK);
        EXPECT_EQ(finished, carriersAsked ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(autoWCH, VARIANT_FALSE) << "consumed, or never set";
        EXPECT_EQ(m_app->getUseNewPickupMaterial(), r.autoWCH ? 1 : 0);
        EXPECT_EQ(carrier, r.autoWCH ? 0 : 3);
        if (std::string(r.name) == "no substrate") {
            EXPECT_EQ(m_app->isSubstrateLoaded(), 0) << "the manual change unloads first";
        }
    }
}

TEST_F(ProductionEndToEndAcceptanceMaterialCheck, TheManualChangeClearsTheAlignmentAndMovesTheHostDialogue)
{
    // Catches aligned bond sites kept for a new substrate and the host's dialogue left
    // where it was.
    m_app->setBondSitesAligned();
    m_engine->m_hostMessageState = 0;
    m_engine->putSCControl(1);
    setParam(m_engine->m_params, "Controlled by SC", "Enabled");
    requests();
    EXPECT_EQ(m_engine->requestToChangeSubstrateMan(), 1);
    EXPECT_EQ(requests(), std::vector<std::string>{"LoadSubstrates"});
    engine::Held<SiteParameter> site(m_app->getBondSites().Item(0));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->getAligned(), 0);
    EXPECT_EQ(m_engine->m_hostMessageState.load(), 15);
    m_engine->putSCControl(0);
}

TEST_F(ProductionEndToEndAcceptanceMaterialCheck, AChoiceOfTheCassetteHandlerPutDuringTheCheckStaysForTheNext)
{
    // Catches the client's choice read and cleared in two steps: the operator program's put
    // between them (here while the check announces its request) would be lost.
    loaded(true, false);
    TraceLog* cycle = m_engine->getTraceLog(engine::SEG_CYCLE);
    ASSERT_NE(cycle, nullptr);
    const int32_t level = cycle->getLevel();
    cycle->setLevel(4);
    ASSERT_EQ(m_controller->put_isAutoWCH(VARIANT_TRUE), S_OK);
    int puts = 0;
    engine::setLogSink([&](const std::string& text, int32_t) {
        if (text.find("checkLoadMaterial :: Test loadAllEventFire") == std::string::npos) return;
        m_engine->m_isAutoWCH = 1;  // the client's put, as its interface writes it
        ++puts;
    });
    int32_t ready = -1;
    const int r = m_engine->checkLoadMaterial(ready);
    engine::setLogSink({});
    cycle->setLevel(level);
    cycle->Forget();
    EXPECT_EQ(r, 1);
    ASSERT_EQ(puts, 1) << "the check took the first choice";
    VARIANT_BOOL autoWCH = VARIANT_FALSE;
    EXPECT_EQ(m_controller->get_isAutoWCH(&autoWCH), S_OK);
    EXPECT_EQ(autoWCH, VARIANT_TRUE) << "the second choice stays for the next check";
    EXPECT_EQ(requests(), std::vector<std::string>{"LoadAll"});
}

TEST_F(ProductionEndToEndAcceptanceMaterialCheck, AFailedParkFailsTheCheckAndTheRun)
{
    // Catches a failed park that goes on switching and asking, and a run that starts
    // without its material.
    loaded(false, false);
    m_bonder->setStationValue("Head Load/Unload Station X", 100000);
    {
        engine::test::LogCapture log;
        int32_t ready = -1;
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(m_engine->checkLoadMaterial(ready, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1025);
        EXPECT_EQ(error->operation(), "AppController::checkLoadMaterial");
        EXPECT_EQ(error->description(), "Failed to move axes to load/unload station.");
        EXPECT_TRUE(logged(log, {"1025", "Failed to move axes to load/unload station."}));
        EXPECT_EQ(requests(), std::vector<std::string>{});
    }
    EXPECT_EQ(m_bonder->getWaferDevice()->isBusy(), 0) << "the failed park waits for the table it set off";
    VARIANT_BOOL built = VARIANT_FALSE;
    ASSERT_EQ(m_controller->BuildCycleSequence(&built), S_OK);
    ASSERT_EQ(built, VARIANT_TRUE);
    engine::test::LogCapture log;
    EXPECT_EQ(m_controller->run(), S_OK);
    EXPECT_EQ(commandEnd(), 0);
    EXPECT_TRUE(logged(log, {"1025", "Failed to move axes to load/unload station."}));
    EXPECT_TRUE(logged(log, {"1025", "Failed to load application material"}));
    EXPECT_EQ(requests(), std::vector<std::string>{});
}

}  // namespace
}  // namespace carriertest
