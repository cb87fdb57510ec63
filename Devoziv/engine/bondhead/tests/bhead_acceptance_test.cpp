// The bond head on the simulated machine: its binding and parameters, its face and events
// on the client's GUI thread, the command protocol, the axis initialisation, the Y splits
// and the head's move, and the restoring copy.

#include "bhead_fixture.h"

#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/axes/hw_axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_sensor.h"
#include "motion/test_hooks.h"

#include <algorithm>
#include <cmath>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

using BondHeadAcceptance = BondHeadTest;

constexpr int32_t kHeadAxes[] = {LLD_O_AXIS_HEAD_FOCUS, LLD_O_AXIS_HEAD_Z, LLD_O_AXIS_HEAD_X, LLD_O_AXIS_WH_Y,
                                 LLD_O_AXIS_PU_Y,       LLD_O_AXIS_HEAD_Y, LLD_O_AXIS_HEAD_T};

std::string valueOf(IParams* list, const char* name)
{
    ComPtr<IParameter> p;
    BSTR bname = comrt::bstrFromUtf8(name);
    const HRESULT hr = list->Find(bname, p.put());
    SysFreeString(bname);
    if (FAILED(hr) || !p) return "<missing>";
    BSTR v = nullptr;
    if (FAILED(p->get_Val(&v))) return "<unreadable>";
    std::string out = comrt::utf8FromBstr(v);
    SysFreeString(v);
    return out;
}

bool logged(const engine::test::LogCapture& log, const std::vector<std::string>& parts)
{
    for (const auto& line : log.lines()) {
        bool all = true;
        for (const auto& p : parts) all = all && line.text.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

ToolSlot* slotAt(ToolStation& station, uint32_t i)
{
    ToolSlot* s = nullptr;
    return station.m_slots.Get(s, i) == 0 ? s : nullptr;
}

TEST_F(BondHeadAcceptance, AFreshMachineGivesTheHeadItsParametersSubObjectsAndARunningWorker)
{
    // Catches a head created at run time whose worker never starts (commands accepted and
    // timing out), wrong defaults, missing sub-objects or a tool station without slots.
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    ComPtr<IParams> list;
    ASSERT_EQ(client->get_GeneralParList(list.put()), S_OK);
    ASSERT_TRUE(list);
    EXPECT_EQ(valueOf(list.get(), "PU Tries Number"), "3");
    EXPECT_EQ(valueOf(list.get(), "PrePickup Alignment on Die"), "20");
    EXPECT_EQ(valueOf(list.get(), "ULC Alignment on Die"), "3");
    EXPECT_EQ(valueOf(list.get(), "Wafer Alignment on Die"), "5");
    EXPECT_EQ(valueOf(list.get(), "PostBond Alignment"), "5");
    EXPECT_EQ(head().getName(), PtString("Bonder Head"));
    EXPECT_EQ(head().getDisableHeadTimeout(), 0);
    ASSERT_TRUE(head().getForce() && head().getDispenser() && head().getPUpTool() && head().getToolStation());
    ToolStation& station = *head().getToolStation();
    ASSERT_EQ(station.m_slots.GetNum(), 25u);
    ToolSlot* last = slotAt(station, 24);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->m_name, PtString("Ultrasonic"));
    EXPECT_EQ(last->m_index, 24);
    last->Forget();

    initialisedAxes();
    ASSERT_EQ(client->MoveToPoint(12.0, -5.0, 370.0, MVT_BOND_SITE, JMH_Y_HEAD_CENTER), S_OK);
    EXPECT_TRUE(head().isBusy()) << "the move was posted";
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(head().isOk(), 1) << head().errCopy()->reportText();
    EXPECT_NEAR(head().getXAxis()->curPosGet(), 12.0, 1e-6);
    EXPECT_NEAR(head().getTAxis()->curPosGet(), 10.0, 1e-6) << "theta normalised into [0, 360)";
    const double camera = head().getYAxis()->curPosGet();
    const double station_ = head().getWHYAxis()->curPosGet();
    // A new machine is a "Pelsira Machine": the station stays at 0, the camera takes -y.
    EXPECT_NEAR(camera, 5.0, 1e-6);
    EXPECT_NEAR(station_, 0.0, 1e-6);
    EXPECT_NEAR(engine::calcRelativeCoord(station_, camera), -5.0, 1e-6);
}

TEST_F(BondHeadAcceptance, ARestartedHeadStartsItsWorkerAndKeepsDisableHeadTimeout)
{
    // Catches a flag not stored by the face's put and a loaded head without a worker.
    ComPtr<IBHead> client = clientHead();
    ASSERT_EQ(client->put_DisableHeadTimeout(VARIANT_TRUE), S_OK);
    ASSERT_EQ(root().Store(3), 0);
    closeSession();

    startSession();
    auto* b = dynamic_cast<Bonder*>(root().m_bonder);
    ASSERT_TRUE(b && b->m_head);
    EXPECT_EQ(b->m_head->getDisableHeadTimeout(), 1);
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(clientHead()->get_DisableHeadTimeout(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    initialisedAxes();
    EXPECT_EQ(head().isOk(), 1) << "the loaded head runs its commands";
}

TEST_F(BondHeadAcceptance, ADispensingMachineSimulatesTheHeadThetaAndCameraYWhateverTheConfiguration)
{
    // Catches machine options not applied when the head binds.
    startSession([](Equipment& root, LLDObjFactory& f) {
        root.setDispenserMachine(1);
        ASSERT_EQ(f.setObjectType(LLD_O_AXIS_HEAD_T, kLLDHardware), 1);
        ASSERT_EQ(f.setObjectType(LLD_O_AXIS_HEAD_Y, kLLDHardware), 1);
    });
    head();
    EXPECT_EQ(factory().getObjectType(LLD_O_AXIS_HEAD_T), kLLDSimulated);
    EXPECT_EQ(factory().getObjectType(LLD_O_AXIS_HEAD_Y), kLLDSimulated);
}

TEST_F(BondHeadAcceptance, WithoutATRSTheHeadMountsTool1AsAToolChange)
{
    // Catches the name written past the pickup tool (no change event for its faces).
    PUpTool& tool = *head().getPUpTool();
    root().setTRSExists(0);
    tool.putToolName("Tool 3");
    int32_t id = -1;
    while (tool.events().tryTake(id)) {
    }
    head().initialize();
    EXPECT_EQ(tool.getToolName(), PtString("Tool 1"));
    int changes = 0;
    while (tool.events().tryTake(id)) changes += id == engine::PUPTOOL_TOOL_NAME_CHANGED;
    EXPECT_EQ(changes, 1);
}

TEST_F(BondHeadAcceptance, TheHeadAndItsForceHandOutTheWrappersOfTheConfiguredDevices)
{
    // Catches a getter bound to the wrong identifier or handing out a second wrapper.
    ComPtr<IBHead> client = clientHead();
    ComPtr<ILLDConfigurator> config = ComPtr<ILLDConfigurator>::adopt(factory().getProxy());
    ASSERT_TRUE(config);
    auto configured = [&](enLLDObj id) {
        ComPtr<IAxis> a;
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
        return a;
    };
    ComPtr<IAxis> x, z, t, us, current;
    ASSERT_EQ(client->get_XAxis(x.put()), S_OK);
    ASSERT_EQ(client->get_ZAxis(z.put()), S_OK);
    ASSERT_EQ(client->get_TAxis(t.put()), S_OK);
    ASSERT_EQ(client->get_USTAxis(us.put()), S_OK);
    EXPECT_TRUE(x && x == configured(LLD_O_AXIS_HEAD_X));
    EXPECT_TRUE(z && z == configured(LLD_O_AXIS_HEAD_Z));
    EXPECT_TRUE(us && us == configured(LLD_O_AXIS_ULTRASONIC_T));

    ComPtr<IForce> force;
    ASSERT_EQ(client->get_force(force.put()), S_OK);
    ASSERT_TRUE(force);
    ComPtr<IEff> forceEff, configuredEff;
    ComPtr<ISen> forceSensor, configuredSensor;
    ASSERT_EQ(force->get_ForceEff(forceEff.put()), S_OK);
    ASSERT_EQ(force->get_ForceSensor(forceSensor.put()), S_OK);
    ASSERT_EQ(config->getEffector(LLD_O_EFF_BOND_FORCE_VAL, configuredEff.put()), S_OK);
    ASSERT_EQ(config->getSensor(LLD_O_SEN_BOND_FORCE_FEEDBACK, configuredSensor.put()), S_OK);
    EXPECT_TRUE(forceEff && forceEff == configuredEff);
    EXPECT_TRUE(forceSensor && forceSensor == configuredSensor);

    for (VARIANT_BOOL select : {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}) {
        ASSERT_EQ(client->SetCurrentTAxis(select), S_OK);
        ASSERT_EQ(client->get_CurrentTAxis(current.put()), S_OK);
        EXPECT_TRUE(current == (select ? us : t));
    }
}

TEST_F(BondHeadAcceptance, SetCurrentTAxisQueuesAnEventForEachNewSelection)
{
    // Catches an event per call, none for a selection that keeps the axis, or a wrong axis.
    struct Row {
        const char* name;
        int32_t value;
        int events;
        bool ultrasonic;
    } rows[] = {
        {"head theta first", 0, 0, false},
        {"ultrasonic", 1, 1, true},
        {"ultrasonic again", 1, 0, true},
        {"another non-zero value", -1, 1, true},
        {"back to the head theta", 0, 1, false},
    };
    BHead& h = head();
    drain();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        h.setCurrentTAxis(r.value);
        const auto ids = drain();
        EXPECT_EQ(static_cast<int>(ids.size()), r.events);
        EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == engine::HEAD_CURRENT_T_AXIS_CHANGED; }));
        EXPECT_EQ(h.getTAxis(), r.ultrasonic ? h.getUSTAxis() : h.getHeadTAxis());
    }
}

TEST_F(BondHeadAcceptance, InitAxesRaisesItsEventsOnTheGuiThread)
{
    // Catches events lost or fired off the GUI thread, a low-pressure test that fails at
    // the limit, a failing axis that stops the others, and a theta order that leaves the
    // wrong axis current.
    struct Row {
        const char* name;
        double pressure;   // the sensor's reading; the limit is 5.0 with the check flag at 0
        bool failX;
        bool ultrasonicTool;
        std::vector<std::string> events;
        bool ok;
    } rows[] = {
        {"plain", 6.0, false, false, {"AxisInitFinished"}, true},
        {"pressure at the limit", 5.0, false, false, {"AxisInitFinished"}, true},
        {"pressure below the limit", 4.9, false, false, {"AxisInitFailed"}, false},
        {"X fails", 6.0, true, false, {"AxisInitFailed", "AxisInitFinished"}, true},
        {"ultrasonic tool", 6.0, false, true,
         {"CurrentTAxisChanged", "CurrentTAxisChanged", "CurrentTAxisChanged", "AxisInitFinished"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startSession([&](Equipment&, LLDObjFactory& f) {
            if (r.failX) {
                ASSERT_EQ(f.setObjectType(LLD_O_AXIS_HEAD_X, kLLDHardware), 1);
            }
            eff* air = f.getEffector(LLD_O_EFF_MAIN_AIR);
            sensor* pressure = f.getSensor(LLD_O_SEN_MAIN_AIR_PRESSURE);
            ASSERT_TRUE(air && pressure);
            air->setDefaultValue(5.0);
            pressure->m_mode = 0;
            ASSERT_EQ(dynamic_cast<simSen&>(*pressure).simValSet(r.pressure), 1);
            air->Forget();
            pressure->Forget();
        });
        if (r.ultrasonicTool) {
            head().getPUpTool()->m_toolName = "Ultrasonic";
        }
        ComPtr<IBHead> client = clientHead();
        auto sink = comrt::make<HeadSink>();
        uint32_t cookie = 0;
        ASSERT_EQ(comrt::advise(client.get(), _IHeadEvents::iid, sink->identity(), &cookie), S_OK);
        if (r.failX) {
            // Every controller call fails: only the X axis runs on the controller.
            motion::hooks::failCall("*");
        }
        ASSERT_EQ(client->initAxes(), S_OK);
        ASSERT_EQ(client->Wt(-1), S_OK);
        motion::hooks::clearFailures();
        ASSERT_TRUE(runUntil([&] { return sink->events.size() >= r.events.size(); }));
        runFor(std::chrono::milliseconds(50));
        EXPECT_EQ(sink->events, r.events);
        EXPECT_EQ(sink->offGui, 0);
        EXPECT_EQ(head().isOk(), r.ok ? 1 : 0);
        if (!r.ok) {
            auto error = head().errCopy();
            EXPECT_EQ(error->code(), 2);
            EXPECT_EQ(error->operation(), "BHead::INIT_AXES");
        }
        for (linAx* a : {head().getWHYAxis(), head().getPUYAxis(), head().getYAxis(), head().getZAxis()})
            EXPECT_EQ(a->isInit(), r.ok ? 1 : 0) << a->getName().str();
        if (r.ultrasonicTool) {
            EXPECT_EQ(head().getTAxis(), head().getUSTAxis());
            EXPECT_EQ(head().getUSTAxis()->isInit(), 1);
            EXPECT_EQ(head().getHeadTAxis()->isInit(), 1);
        }
        client = nullptr;
        closeSession();
    }
}

TEST_F(BondHeadAcceptance, InitSimAxesStartsOnlyTheSimulatedHeadAxes)
{
    // Catches hardware axes started by the simulated-axes initialisation, or simulated ones
    // left out.
    motion::hooks::ScopedCallLog recordedCalls;
    for (int32_t type : {kLLDHardware, kLLDSimulated}) {
        SCOPED_TRACE(type);
        startSession([&](Equipment& root, LLDObjFactory& f) {
            root.setPelsiraMachine(0);  // which would make both station axes simulated
            for (int32_t id : kHeadAxes) ASSERT_EQ(f.setObjectType(id, type), 1);
        });
        ComPtr<IBHead> client = clientHead();
        const std::vector<linAx*> axes = {head().getFocusAxis(), head().getZAxis(), head().getXAxis(),
                                          head().getWHYAxis(),   head().getPUYAxis(), head().getYAxis(),
                                          head().getTAxis()};
        std::vector<int32_t> before;
        for (linAx* a : axes) before.push_back(a->isInit());
        motion::hooks::clearCallLog();
        ASSERT_EQ(client->initSimAxes(), S_OK);
        for (size_t i = 0; i < axes.size(); ++i) {
            (void)axes[i]->wt(-1);
            EXPECT_EQ(axes[i]->isInit(), type == kLLDSimulated ? 1 : before[i]) << axes[i]->getName().str();
        }
        if (type == kLLDHardware) {
            const auto calls = motion::hooks::callLog();
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(),
                                    [](const motion::hooks::CallRecord& c) { return c.name == "acsc_GetInput"; }))
                << "no controller axis was commanded";
        }
        client = nullptr;
        closeSession();
    }
}

// A head whose tests may post any code, as the public commands do.
class CodePoster : public BHead {
public:
    int post(int32_t code) { return postCommand(code, "BHead::test", "head is busy"); }
};

TEST_F(BondHeadAcceptance, CodesWithoutAStepOnlySetTheReadyEvent)
{
    // Catches a worker that hangs, records an error or runs a step for an unknown code.
    // A return posted with no die to return fails as its step, with the head's record.
    startSession();
    auto head = std::make_unique<CodePoster>();
    struct Row {
        int32_t code;
        int32_t error;
    } rows[] = {{2, 0}, {23, 0}, {-5, 0}, {14, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ASSERT_EQ(head->post(r.code), 1);
        EXPECT_EQ(head->wt(100000), r.error == 0 ? 1 : 0);
        EXPECT_EQ(head->errCopy()->code(), r.error);
    }
}

TEST_F(BondHeadAcceptance, ASecondCommandWhileOneRunsIsRefusedAndTheFirstGoesOn)
{
    // Catches two commands posted at once, a refusal that disturbs the running move, or a
    // refusal that is not logged with the head's name.
    initialisedAxes();
    engine::test::LogCapture log;
    BHead& h = head();
    ASSERT_EQ(h.moveToPoint(90.0, 10.0, 0.0, 0.0, MVT_UNDEFINED, JMH_Y_HEAD_CENTER, 1), 1);
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(h.initAxes(&refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->description(), "head is busy");
    EXPECT_EQ(refusal->source().name(), "Bonder Head");
    EXPECT_TRUE(logged(log, {"1002", "Bonder Head", "head is busy"}));
    ASSERT_EQ(h.wt(-1), 1);
    EXPECT_NEAR(h.getXAxis()->curPosGet(), 90.0, 1e-6);
}

TEST_F(BondHeadAcceptance, AFailingMoveIsRecordedAndMakesNoRecoveryMove)
{
    // Catches a failed move recorded under another name or followed by a Z move.
    BHead& h = head();  // axes not initialised: the Z move is refused
    engine::test::LogCapture log;
    const double zBefore = h.getZAxis()->curPosGet();
    const double xTarget = h.getXAxis()->tarPosGet();
    ASSERT_EQ(h.moveToPoint(20.0, 0.0, 0.0, 3.0, MVT_UNDEFINED, JMH_Y_HEAD_CENTER, 0), 1);
    EXPECT_EQ(h.wt(100000), 0);
    auto error = h.errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "BHead::MOVETO");
    EXPECT_TRUE(logged(log, {"1025", "BHead::privateMoveToPoint", "Failed to move Z"}));
    EXPECT_EQ(h.getZAxis()->curPosGet(), zBefore);
    EXPECT_EQ(h.getXAxis()->tarPosGet(), xTarget) << "nothing else was moved";
}

TEST_F(BondHeadAcceptance, TheYSplitKeepsTheRelativeYWithinBothTravels)
{
    // Catches a split that loses the relative Y, clamps the wrong axis or takes a target
    // beyond either travel.
    initialisedAxes();
    BHead& h = head();
    linAx* camera = h.getYAxis();
    linAx* station = h.getWHYAxis();
    ASSERT_EQ(camera->travelSet(100.0), 1);
    ASSERT_EQ(station->travelSet(200.0), 1);
    ASSERT_EQ(station->absMove(40.0), 1);
    ASSERT_EQ(station->wt(-1), 1);
    struct Row {
        const char* name;
        bool pelsira;
        int32_t hint;
        double y;
        int result;
        double camera, station;
    } rows[] = {
        {"centre", false, JMH_Y_HEAD_CENTER, 30.0, 1, 50.0, 80.0},
        {"centre, station clamped high", false, JMH_Y_HEAD_CENTER, 180.0, 1, 20.0, 200.0},
        {"centre, station clamped low", false, JMH_Y_HEAD_CENTER, -80.0, 1, 80.0, 0.0},
        {"lowest", false, JMH_Y_HEAD_CENTER, -100.0, 1, 100.0, 0.0},
        {"highest", false, JMH_Y_HEAD_CENTER, 200.0, 1, 0.0, 200.0},
        {"below the camera travel", false, JMH_Y_HEAD_CENTER, -100.001, 0, 0, 0},
        {"beyond the station travel", false, JMH_Y_HEAD_CENTER, 200.001, 0, 0, 0},
        {"station current", false, JMH_Y_STATION_CURRENT, 60.0, 1, 0.0, 60.0},
        {"station current, camera at its end", false, JMH_Y_STATION_CURRENT, -70.0, 1, 100.0, 30.0},
        {"station fixed", false, JMH_Y_STATION_FIXED, 10.0, 1, 30.0, 40.0},
        {"station fixed, out of reach", false, JMH_Y_STATION_FIXED, 50.0, 0, 0, 0},
        {"pelsira", true, JMH_Y_HEAD_CENTER, -30.0, 1, 30.0, 0.0},
        {"pelsira, out of reach", true, JMH_Y_HEAD_CURRENT, 30.0, 0, 0, 0},
        {"unknown hint", false, 7, 0.0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        root().setPelsiraMachine(r.pelsira ? 1 : 0);
        double c = -1.0, s = -1.0;
        ASSERT_EQ(engine::calcYCameraAndStation(r.y, c, s, camera, station, r.hint), r.result);
        if (!r.result) continue;
        EXPECT_NEAR(c, r.camera, 1e-9);
        EXPECT_NEAR(s, r.station, 1e-9);
        EXPECT_NEAR(engine::calcRelativeCoord(s, c), r.y, 1e-9);
    }
    root().setPelsiraMachine(0);

    // A target beyond the travel is refused before any axis is touched.
    engine::test::LogCapture log;
    const double before = station->pntCrdIdIndGet(3);
    EXPECT_EQ(h.moveToPoint(0.0, 200.001, 0.0, 0.0, MVT_BOND_SITE, JMH_Y_HEAD_CENTER, 0), 0);
    EXPECT_EQ(h.isBusy(), 0);
    EXPECT_EQ(station->pntCrdIdIndGet(3), before);
    EXPECT_TRUE(logged(log, {"1025", "Failed to calculate Y Camera And Y WH"}));
}

TEST_F(BondHeadAcceptance, AMoveOnAStandardMachineReadFromItsDatabaseReachesItsTarget)
{
    // Catches the targets of a move lost on a machine read back from its database (the
    // operator program's case): the points read from storage and set by the move were let
    // go with their new coordinates, and the head went to 0 instead.
    startSession([](Equipment& root, LLDObjFactory&) { root.setPelsiraMachine(0); });
    ASSERT_EQ(root().Store(3), 0);
    closeSession();
    startSession();
    ASSERT_EQ(root().isPelsiraMachine(), 0) << "a Standard machine: the work holder carries Y";
    initialisedAxes();
    ComPtr<IBHead> client = clientHead();
    BHead& h = head();
    const double half = h.getYAxis()->travelGet() / 2;  // where the centre hint puts the camera
    struct Row {
        const char* name;
        double x, y, t;
        double theta;  // t normalised
    } rows[] = {{"ahead", 12.0, 5.0, 10.0, 10.0},
                {"behind, turned back", 250.0, -20.0, -30.0, 330.0},
                {"far ahead, past a turn", 100.0, 60.0, 370.0, 10.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(client->MoveToPoint(r.x, r.y, r.t, MVT_BOND_SITE, JMH_Y_HEAD_CENTER), S_OK);
        ASSERT_EQ(client->Wt(-1), S_OK);
        EXPECT_EQ(h.isOk(), 1) << h.errCopy()->reportText();
        EXPECT_NEAR(h.getWHYAxis()->pntCrdIdIndGet(3), r.y + half, 1e-6) << "the bond site point";
        EXPECT_NEAR(h.getXAxis()->curPosGet(), r.x, 1e-6);
        EXPECT_NEAR(h.getTAxis()->curPosGet(), r.theta, 1e-6);
        const double camera = h.getYAxis()->curPosGet(), station = h.getWHYAxis()->curPosGet();
        EXPECT_NEAR(camera, half, 1e-6);
        EXPECT_NEAR(station, r.y + half, 1e-6);
        EXPECT_NEAR(engine::calcRelativeCoord(station, camera), r.y, 1e-6);
    }
}

TEST_F(BondHeadAcceptance, TheMoveTakesTheDispenseOffsetOffTheResetHeightAndNeverGoesBelowZero)
{
    // Catches a negative reset height commanded to Z, or an offset taken while the
    // dispenser is up.
    initialisedAxes();
    BHead& h = head();
    h.getDispenser()->m_zOffset = 10.0;
    h.getDispenser()->m_zOffset2 = 2.0;
    struct Row {
        const char* name;
        int32_t dispenser;
        bool released;
        double resetHeight;
        double expected;
    } rows[] = {{"below zero", 1, true, 5.0, 0.0},
                {"second dispenser", 2, true, 5.0, 3.0},
                {"dispenser up", 2, false, 5.0, 5.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Dispenser* d = h.getDispenser();
        ASSERT_EQ(r.released ? d->releaseDispenser() : d->catchDispenser(), 1);
        ASSERT_EQ(d->wt(100000), 1);
        ASSERT_EQ(d->isDispenserOff(), r.released);
        d->m_selected = r.dispenser;
        ASSERT_EQ(h.moveToPoint(1.0, 0.0, 0.0, r.resetHeight, MVT_UNDEFINED, JMH_Y_HEAD_CENTER, 0), 1);
        ASSERT_EQ(h.wt(-1), 1);
        EXPECT_EQ(h.getZAxis()->pntCrdIdIndGet(4), r.expected);
        EXPECT_NEAR(h.getZAxis()->curPosGet(), r.expected, 1e-6);
    }
}

TEST_F(BondHeadAcceptance, AWaferSiteMoveWithTheTableQueuesNoHeadCommand)
{
    // Catches a wafer-site move that posts a head command (the head's wait would then
    // follow a move that was never meant).
    initialisedAxes();
    BHead& h = head();
    const double x = h.getXAxis()->tarPosGet();
    EXPECT_EQ(h.moveToPoint(50.0, 5.0, 0.0, 0.0, MVT_WAFER_SITE, JMH_Y_HEAD_CENTER, 0), 1);
    EXPECT_EQ(h.isBusy(), 0);
    EXPECT_EQ(h.wt(0), 1);
    EXPECT_EQ(h.getXAxis()->tarPosGet(), x);
}

TEST_F(BondHeadAcceptance, ADeviceRestoreGivesAHeadWithTheBackupsParameters)
{
    // Catches a copy that shares the parameter list, loses a value or the sub-objects, or
    // takes over more than the parameters, the sub-objects and the current T axis.
    BHead& source = head();
    Parameter* p = source.getGeneralParList().getPar("PU Tries Number");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->setLongVal(7), 1);
    p->Forget();
    source.setCurrentTAxis(0);  // the last selection is process-wide: 1 is then a change
    source.setCurrentTAxis(1);
    source.setDisableHeadTimeout(1);
    auto* copy = new BHead(source);
    copy->Remember();
    EXPECT_EQ(copy->getPUTriesNumber(), 7);
    EXPECT_EQ(copy->isPrePickupAlignmentOnDie(), 20);
    EXPECT_EQ(copy->getDisableHeadTimeout(), 0) << "a new head's flag";
    EXPECT_EQ(copy->getForce(), source.getForce());
    EXPECT_EQ(copy->getToolStation(), source.getToolStation());
    EXPECT_EQ(copy->getTAxis(), source.getUSTAxis());
    EXPECT_NE(&copy->getGeneralParList(), &source.getGeneralParList());
    Parameter* again = source.getGeneralParList().getPar("PU Tries Number");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->setLongVal(9), 1);
    again->Forget();
    EXPECT_EQ(copy->getPUTriesNumber(), 7) << "the copy's list is its own";
    copy->Forget();
}

TEST_F(BondHeadAcceptance, ReleasingTheEquipmentWhileTheHeadWaitsOnAStuckAxisEndsTheWait)
{
    // Catches a head whose destructor joins a worker that waits without limit on an axis
    // that never arrives: the release would hang (the run's time-out fails the test).
    win::ScopedTimeScale real{1.0};  // the axis's own motion wait: 100 s
    startSession([](Equipment&, LLDObjFactory& f) {
        ASSERT_EQ(f.setObjectType(LLD_O_AXIS_HEAD_FOCUS, kLLDHardware), 1);
    });
    auto* focus = dynamic_cast<hwAx*>(head().getFocusAxis());
    ASSERT_TRUE(focus);
    const int32_t card = motion::hooks::cardOf(focus->connectionGet());
    ASSERT_GE(card, 0);
    motion::hooks::controller(card).freezeFeedback(focus->axisNumberGet(), true);
    ASSERT_EQ(head().initAxes(), 1);
    ASSERT_TRUE(runUntil([&] { return focus->isBusy() != 0; })) << "the focus axis is initialising";
    EXPECT_EQ(head().wt(0), 0) << "the head waits on the stuck axis";
    closeSession();
    SUCCEED() << "released";
}

}  // namespace
}  // namespace bondheadtest
