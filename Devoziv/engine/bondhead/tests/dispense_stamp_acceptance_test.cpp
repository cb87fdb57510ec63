// The dot dispense, dispense line and stamping steps on the simulated machine, run in
// this process through the head's own commands, and the stamping station's motors.

#include "bhead_fixture.h"

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/output_log.h"
#include "engine/devices/realtime/rt_proc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bondheadtest {
namespace {

constexpr double kStampReset = 1.0;
constexpr int32_t kLongSleep = 1000000;  // ended by the test with wakeUp

int32_t drainMoves(linAx* axis)
{
    int32_t moves = 0, id = 0;
    while (axis->events().tryTake(id)) moves += id == engine::AXIS_MOVING;
    return moves;
}

class DispenseStepTest : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_Die, &CLSID_MC, &CLSID_Dispenser});
        // By default a machine whose work holder carries Y under the head.
        startSession([this](Equipment& root, LLDObjFactory&) {
            root.setPelsiraMachine(pelsira());
            root.setDispenserMachine(dispensingMachine());
        });
        initialisedAxes();
        bonder().setResetHeight(kStampReset);
        ASSERT_EQ(head().getYAxis()->travelSet(100.0), 1);
        ASSERT_EQ(head().getWHYAxis()->travelSet(200.0), 1);
        for (int32_t s = 0; s < 5; ++s) {
            m_traces[s] = std::make_unique<TraceLog>(s);
            m_traces[s]->setLevel(4);
            engine::setSegmentTrace(s, m_traces[s].get());
        }
        Dispenser& d = dispenser();
        d.setTotalPasteTime(100000);
        d.loadNewPaste();
        d.setDispenserNumber(1);
        for (auto set : {&Dispenser::setXOffset, &Dispenser::setYOffset, &Dispenser::setZOffset,
                         &Dispenser::setXOffset2, &Dispenser::setYOffset2, &Dispenser::setZOffset2})
            (d.*set)(0.0);
        ASSERT_EQ(bonder().addNewDie("Paste Die"), 1);
        m_die = bonder().getDieByName("Paste Die");
        ASSERT_NE(m_die, nullptr);
        m_set = new DispenseSet(nullptr, nullptr);
        m_set->Remember();
    }
    void TearDown() override
    {
        for (int32_t s = 0; s < 5; ++s) engine::setSegmentTrace(s, nullptr);
        if (m_set) m_set->Forget();
        BondHeadTest::TearDown();
    }

    virtual int32_t pelsira() const { return 0; }
    virtual int32_t dispensingMachine() const { return 0; }
    Dispenser& dispenser() { return *head().getDispenser(); }
    static void set(ParList& list, const char* name, const std::string& text)
    {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(text), 1) << name << " = " << text;
        p->Forget();
    }
    void setParam(const char* name, const std::string& text) { set(m_set->getDispenseParameters(), name, text); }
    eff* output(int32_t id)
    {
        eff* e = factory().getEffector(id);
        if (e) e->Forget();  // the factory keeps it
        return e;
    }
    // The head's result once it is idle.
    int finished()
    {
        (void)head().wt(-1);
        return head().isOk();
    }
    // Waits (bounded) until the head pauses in one of its sleeps while when() holds.
    bool sleepsWhile(const std::function<bool()>& when)
    {
        for (int i = 0; i < 200000; ++i) {
            if (head().isSleeping() && when()) return true;
            if (!head().isBusy()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Ends the head's present sleep and waits (bounded) until it has left it.
    void wake()
    {
        head().wakeUp();
        for (int i = 0; i < 200000 && head().isSleeping(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The writes of the dispenser's and the force's outputs, in order: "name=value".
    std::vector<std::string> pasteWrites(const engine::OutputLogRecorder& log)
    {
        std::vector<std::string> names;
        for (eff* e : {dispenser().getForwardEff(), dispenser().getBackwardEff(), dispenser().getSelectorEff(),
                       dispenser().getCatchEff(), output(LLD_O_EFF_BOND_FORCE_DOWN), output(LLD_O_EFF_BOND_FORCE_UP)})
            if (e) names.push_back(e->getName().str());
        std::vector<std::string> out;
        for (const auto& w : log.writes()) {
            if (!w.accepted || std::find(names.begin(), names.end(), w.name) == names.end()) continue;
            char value[32];
            std::snprintf(value, sizeof value, "%g", w.value);
            out.push_back(w.name + "=" + value);
        }
        return out;
    }

    std::unique_ptr<TraceLog> m_traces[5];
    Die* m_die = nullptr;
    DispenseSet* m_set = nullptr;
};

using DispenseAndToolExchangeAcceptanceDispense = DispenseStepTest;

TEST_F(DispenseAndToolExchangeAcceptanceDispense, TheChosenDispensersOffsetsPlaceTheNeedle)
{
    // Catches the other dispenser's offsets, a sign turned (X added, Y and Z taken off) or
    // a Y split that does not keep the relative Y.
    struct Row {
        const char* name;
        int32_t number;
        double x, y;  // expected needle target for the dot (10, 20, 5)
        double selector;
    } rows[] = {
        {"dispenser 2", 2, 60.0, 19.0, 1.0},
        {"dispenser 1", 1, 13.0, 18.0, 0.0},
    };
    Dispenser& d = dispenser();
    d.setXOffset(3.0);
    d.setYOffset(2.0);
    d.setZOffset(0.5);
    d.setXOffset2(50.0);
    d.setYOffset2(1.0);
    d.setZOffset2(0.0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        d.setDispenserNumber(r.number);
        engine::test::LogCapture log;
        ASSERT_EQ(head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, 0), 1) << log.dump();
        ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
        EXPECT_NEAR(head().getXAxis()->curPosGet(), r.x, 1e-6);
        EXPECT_NEAR(head().getWHYAxis()->curPosGet() - head().getYAxis()->curPosGet(), r.y, 1e-6);
        EXPECT_EQ(d.getSelectorEff()->valGet(), r.selector);
        EXPECT_TRUE(d.isDispenserOff()) << "the step leaves the dispenser down";
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceDispense, RefusalsPostNothingAndMoveNothing)
{
    // Catches a reset height check that takes the wrong offset, a paste check that
    // rounds up, or a refused dot that still posts or moves.
    struct Row {
        const char* name;
        double resetHeight;
        int32_t pasteSeconds;
        const char* dispensingTime;
        int expected;
        int32_t code;      // of the record handed back; 0 for none
        const char* text;  // logged
        bool searchBusy = false;  // the search process refuses its parameters
    } rows[] = {
        {"reset height below the Z offset", 2.0, 100, "100", 0, 0, "Reset Height incorrect"},
        {"paste just enough", 3.0, 0, "999", 1, 0, ""},
        {"paste one second short", 3.0, 0, "1000", 0, 2, "There is not enough paste"},
        // The caller gets the process's own refusal, not the step's report over it.
        {"search parameters refused", 3.0, 100, "100", 0, 1002, "Failed to set search velocity", true},
    };
    dispenser().setDispenserNumber(1);
    dispenser().setZOffset(2.5);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bonder().setResetHeight(r.resetHeight);
        dispenser().setTotalPasteTime(r.pasteSeconds);
        dispenser().loadNewPaste();
        setParam("Dispensing Time", r.dispensingTime);
        setParam("Surface Detection", r.searchBusy ? "Enabled" : "Disabled");
        setParam("Search Force", "400");
        drainMoves(head().getZAxis());
        drainMoves(head().getXAxis());
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        rtProc* search = head().surfaceDetectProcess();
        ASSERT_NE(search, nullptr);
        if (r.searchBusy) search->readyEvent()->reset();
        const int posted = head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, 0, &error);
        if (r.searchBusy) search->readyEvent()->set();
        ASSERT_EQ(posted, r.expected);
        if (r.expected) {
            EXPECT_EQ(finished(), 1) << head().errCopy()->reportText();
            continue;
        }
        EXPECT_EQ(head().isBusy(), 0);
        EXPECT_TRUE(log.contains(r.text)) << log.dump();
        EXPECT_EQ(error ? error->code() : 0, r.code);
        EXPECT_EQ(drainMoves(head().getZAxis()) + drainMoves(head().getXAxis()), 0) << "nothing moves";
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceDispense, SearchAndDripChoicesOfTheSet)
{
    // Catches a search run when the set turns it off or gives no force, a demo dot that
    // touches the surface, a release height from the wrong surface, or a reverse pulse
    // without drip prevention.
    struct Row {
        const char* name;
        const char* detection;
        const char* searchForce;
        const char* drip;
        int32_t demo;
        bool searches;
        double surface;  // the release height is this less the tail release height (0: the detected Z)
        bool reversePulse;
    } rows[] = {
        {"search", "Enabled", "400", "Disabled", 0, true, 0.0, false},
        {"detection disabled", "Disabled", "400", "Disabled", 0, false, 5.0, false},
        {"search force 0", "Enabled", "0", "Enabled", 0, false, 5.0, true},
        {"demo", "Enabled", "400", "Enabled", 1, false, 2.0, true},
    };
    dispenser().setDispenserNumber(1);
    setParam("Motor Reverse Time", "50");
    setParam("Tail Release Height", "0.35");
    eff* forward = dispenser().getForwardEff();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setParam("Surface Detection", r.detection);
        setParam("Search Force", r.searchForce);
        setParam("Drip Prevention", r.drip);
        engine::test::LogCapture log;
        engine::OutputLogRecorder writes;
        ASSERT_EQ(head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, r.demo), 1);
        ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
        EXPECT_EQ(log.contains("START SEARCH MOTION"), r.searches) << log.dump();
        double surface = r.surface;
        for (const auto& line : log.lines())
            if (auto at = line.text.find("DETECTED HEIGHT: "); at != std::string::npos)
                surface = std::stod(line.text.substr(at + 17));
        EXPECT_NEAR(head().getZAxis()->curPosGet(), surface - 0.35, 1e-6) << "Z ends at the release height";
        // The reverse pulse ends with a forward touch: a second forward ON.
        int forwardOn = 0;
        for (const auto& w : writes.writesOf(forward->getName().str())) forwardOn += w.accepted && w.value == 1.0;
        EXPECT_EQ(forwardOn, r.reversePulse ? 2 : 1);
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceDispense, LaterDotsOfAPatternSkipTheResetMove)
{
    // Catches a skip flag that is not kept for the worker: the Z axis would go up to the
    // reset height between the dots.
    setParam("Surface Detection", "Disabled");
    ASSERT_EQ(head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, 0), 1);
    ASSERT_EQ(finished(), 1);
    int32_t moves[2] = {};
    for (int32_t skip : {0, 1}) {
        drainMoves(head().getZAxis());
        ASSERT_EQ(head().dispense(12.0, 20.0, 5.0, m_die, m_set, 0, 0, nullptr, skip), 1);
        ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
        moves[skip] = drainMoves(head().getZAxis());
    }
    EXPECT_EQ(moves[1], moves[0] - 1) << "only the reset move is left out";
}

TEST_F(DispenseAndToolExchangeAcceptanceDispense, ACommandWhileADotRunsIsRefusedAndTheDotCompletes)
{
    // Catches a second command taken while the head dispenses, or a dot cut short by it.
    setParam("Surface Detection", "Disabled");
    setParam("Dispensing Time", std::to_string(kLongSleep));
    dispenser().setTotalPasteTime(kLongSleep);
    dispenser().loadNewPaste();
    eff* forward = dispenser().getForwardEff();
    ASSERT_EQ(head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, 0), 1);
    ASSERT_TRUE(sleepsWhile([&] { return forward->valGet() == 1.0; })) << "the pump runs";
    struct Row {
        const char* name;
        std::function<int(engine::ErrorOut)> post;
        const char* description;
    } rows[] = {
        {"stamp", [&](engine::ErrorOut e) { return head().stamp(0.0, 0.0, 5.0, 0.0, m_die, 0, e); }, "head is busy"},
        {"dot", [&](engine::ErrorOut e) { return head().dispense(10.0, 20.0, 5.0, m_die, m_set, 0, 0, e); },
         "head is busy"},
        {"tool take", [&](engine::ErrorOut e) { return head().takeTool(4, e); }, "Application Controller is busy"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<engine::EngineError> refusal;
        EXPECT_EQ(r.post(&refusal), 0);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code(), 1002);
        EXPECT_EQ(refusal->description(), r.description);
    }
    EXPECT_EQ(forward->valGet(), 1.0) << "the pump still runs";
    wake();
    EXPECT_EQ(finished(), 1) << head().errCopy()->reportText();
    EXPECT_EQ(forward->valGet(), 0.0);
    EXPECT_NEAR(head().getZAxis()->curPosGet(), 5.0 - 0.35, 1e-6);
}

// ---------------------------------------------------------------------------------------
// Dispense line

using DispenseAndToolExchangeAcceptanceDispenseLine = DispenseStepTest;

TEST_F(DispenseAndToolExchangeAcceptanceDispenseLine, AVelocityNotAboveZeroIsRefused)
{
    // Catches a line posted (or the pump switched) without a usable velocity.
    for (double velocity : {0.0, -1.0}) {
        SCOPED_TRACE(velocity);
        engine::OutputLogRecorder writes;
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(head().dispenseLine(0, 0, 20, 0, 5.0, velocity, 1, 1, m_die, m_set, 0, 0, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1001);
        EXPECT_EQ(error->description(), "line velocity is invalid");
        EXPECT_EQ(head().isBusy(), 0);
        EXPECT_TRUE(pasteWrites(writes).empty());
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceDispenseLine, SegmentsSwitchThePumpOnlyAtTheEndsOfTheLine)
{
    // Catches a middle segment that searches or switches the pump, a pump left off across
    // the segments, a last segment that leaves it on, or a line's paste counted wrong
    // (20 mm at 10 mm/s needs 2 s).
    Dispenser& d = dispenser();
    const std::string fwd = d.getForwardEff()->getName().str();
    const std::string bwd = d.getBackwardEff()->getName().str();
    const std::string sel = d.getSelectorEff()->getName().str();
    const std::string cat = d.getCatchEff()->getName().str();
    const std::string down = output(LLD_O_EFF_BOND_FORCE_DOWN)->getName().str();
    const std::string lift = output(LLD_O_EFF_BOND_FORCE_UP)->getName().str();
    setParam("Drip Prevention", "Enabled");
    setParam("Motor Reverse Time", "50");

    std::unique_ptr<engine::EngineError> error;
    d.setTotalPasteTime(1);
    d.loadNewPaste();
    EXPECT_EQ(head().dispenseLine(0, 20, 12, 36, 5.0, 10.0, 1, 1, m_die, m_set, 0, 0, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->description(), "There is not enough paste");
    d.setTotalPasteTime(2);
    d.loadNewPaste();

    struct Row {
        const char* name;
        double fromX, fromY, toX, toY;  // slanted: the simulated joint motion moves both axes
        int32_t first, last;
        bool searches;
        std::vector<std::string> golden;
    } rows[] = {
        {"first and last", 0, 20, 12, 36, 1, 1, true, {}},
        {"first", 0, 20, 3, 24, 1, 0, true, {}},
        {"middle", 3, 24, 6, 28, 0, 0, false, {}},
        {"last", 6, 28, 9, 32, 0, 1, false, {}},
    };
    // Dispenser 1 chosen and released; the search force built and applied, then the
    // dispense pressure; the pump on.
    const std::vector<std::string> start = {sel + "=0",  cat + "=1",  lift + "=0", down + "=1", lift + "=0",
                                            down + "=0", lift + "=0", down + "=0", fwd + "=1"};
    // The tracking force; the pump off with its reverse pulse.
    const std::vector<std::string> stop = {lift + "=0", down + "=0", bwd + "=1", fwd + "=0", bwd + "=0",
                                           bwd + "=1",  fwd + "=1",  fwd + "=0", bwd + "=0"};
    rows[0].golden = start;
    rows[0].golden.insert(rows[0].golden.end(), stop.begin(), stop.end());
    rows[1].golden = start;
    rows[3].golden = stop;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::test::LogCapture log;
        engine::OutputLogRecorder writes;
        ASSERT_EQ(head().dispenseLine(r.fromX, r.fromY, r.toX, r.toY, 5.0, 10.0, r.first, r.last, m_die, m_set, 0, 0),
                  1);
        ASSERT_EQ(finished(), 1) << log.dump();
        EXPECT_EQ(pasteWrites(writes), r.golden);
        EXPECT_EQ(log.contains("START SEARCH MOTION"), r.searches);
        EXPECT_NEAR(head().getXAxis()->curPosGet(), r.toX, 1e-6);
        EXPECT_NEAR(head().getWHYAxis()->curPosGet() - head().getYAxis()->curPosGet(), r.toY, 1e-6);
        EXPECT_EQ(d.getForwardEff()->valGet(), r.last ? 0.0 : 1.0) << "the pump runs until the last segment";
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceDispenseLine, AShortLastSegmentSleepsItsWholeLineTimeBeforeThePumpStops)
{
    // Catches a negative pre-off sleep (the step would fail) or one dropped: the pump must
    // still run while the head sleeps after the last move has started.
    setParam("Off Before Finish Line", "2500");  // longer than the 2000 ms line
    eff* forward = dispenser().getForwardEff();
    ASSERT_EQ(head().dispenseLine(0, 20, 3, 24, 5.0, 10.0, 1, 0, m_die, m_set, 0, 0), 1);
    ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
    ASSERT_EQ(forward->valGet(), 1.0);
    ASSERT_EQ(head().dispenseLine(3, 24, 15, 40, 5.0, 10.0, 0, 1, m_die, m_set, 0, 0), 1);  // 20 mm
    EXPECT_TRUE(sleepsWhile([&] {
        return std::fabs(head().getXAxis()->tarPosGet() - 15.0) < 1e-6 && forward->valGet() == 1.0;
    }));
    ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
    EXPECT_EQ(forward->valGet(), 0.0);
}

class PelsiraLineTest : public DispenseStepTest {
protected:
    int32_t pelsira() const override { return 1; }
};

using DispenseAndToolExchangeAcceptancePelsiraLine = PelsiraLineTest;

TEST_F(DispenseAndToolExchangeAcceptancePelsiraLine, TheJointMotionGetsTheHeadPartOfTheEndY)
{
    // Catches a work holder moved on a machine without one, or the station part of the
    // split (0 there) handed to the joint motion. The joint motion drives the head Y axis
    // there, from the head Y of the start to the head part of the end.
    linAx* whY = head().getWHYAxis();
    linAx* y = head().getYAxis();
    drainMoves(whY);
    drainMoves(y);
    ASSERT_EQ(head().dispenseLine(0, -20, 12, -36, 5.0, 10.0, 1, 1, m_die, m_set, 0, 0), 1);
    ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
    EXPECT_EQ(drainMoves(whY), 0);
    EXPECT_EQ(drainMoves(y), 2) << "to the start, then along the line";
    EXPECT_NEAR(y->curPosGet(), 36.0, 1e-6) << "the head part: the negated relative Y";
    EXPECT_NEAR(head().getXAxis()->curPosGet(), 12.0, 1e-6);
}

class DispensingMachineLineTest : public DispenseStepTest {
protected:
    int32_t pelsira() const override { return 1; }
    int32_t dispensingMachine() const override { return 1; }
};

using DispenseAndToolExchangeAcceptanceDispensingMachineLine = DispensingMachineLineTest;

TEST_F(DispenseAndToolExchangeAcceptanceDispensingMachineLine, TheJointMotionGetsTheWholeEndY)
{
    // Catches the head part of a split that a dispensing machine never makes (0 there)
    // handed to the joint motion in place of the line's end Y. (With the "Pelsira Machine"
    // option as well, the joint motion's Y axis is the head's.)
    ASSERT_EQ(head().dispenseLine(0, 20, 12, 36, 5.0, 10.0, 1, 1, m_die, m_set, 0, 0), 1);
    ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
    EXPECT_NEAR(head().getYAxis()->curPosGet(), 36.0, 1e-6);
    EXPECT_NEAR(head().getXAxis()->curPosGet(), 12.0, 1e-6);
}

// ---------------------------------------------------------------------------------------
// Stamping

class StampStepTest : public DispenseStepTest {
protected:
    void SetUp() override
    {
        DispenseStepTest::SetUp();
        ToolSlot* slot = head().getToolStation()->getSlot(PtString("Tool 3"));
        ASSERT_NE(slot, nullptr);
        slot->setField(&ToolSlot::m_dipHeight, 8.0);
        slot->Forget();
        ParList& stamping = m_die->getStampingParList();
        set(stamping, "Stamper Tool Name", "Tool 3");
        set(stamping, "Dipping Height Delta", "0.5");
        set(stamping, "Dipping Time", std::to_string(kLongSleep));
        set(stamping, "Stamping Time", std::to_string(kLongSleep));
        m_stampMotor = output(LLD_O_EFF_STAMP_STATION_MOTOR);
        m_stirrer = output(LLD_O_EFF_STIRRER_MOTOR);
        ASSERT_TRUE(m_stampMotor && m_stirrer);
        for (eff* motor : {m_stampMotor, m_stirrer}) {
            motor->setMinVal(1.0);
            motor->setMaxVal(11.0);
            motor->setDefaultValue(4.0);
        }
    }
    eff* m_stampMotor = nullptr;
    eff* m_stirrer = nullptr;
};

using DispenseAndToolExchangeAcceptanceStamp = StampStepTest;

TEST_F(DispenseAndToolExchangeAcceptanceStamp, RefusalsBeforeThePost)
{
    // Catches a slot looked up for an empty name (a slot named "" would take it), a
    // missing slot not handed back, or a reset height check off by its bound.
    {
        ToolSlot* unnamed = head().getToolStation()->getSlot(PtString("Tool 7"));
        ASSERT_NE(unnamed, nullptr);
        unnamed->setName(PtString(""));
        unnamed->Forget();
    }
    struct Row {
        const char* name;
        const char* tool;
        double resetHeight;
        int expected;
        int32_t handedBack;  // code, 0 for none
        const char* text;
    } rows[] = {
        {"empty stamper name", "", 1.0, 0, 0, "Stamper Name empty"},
        {"no slot of that name", "Tool 99", 1.0, 0, 2, "Tool slot was not found"},
        {"reset height below zero", "Tool 3", -0.001, 0, 0, "Reset Height is wrong"},
        {"reset height zero", "Tool 3", 0.0, 1, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        set(m_die->getStampingParList(), "Stamper Tool Name", r.tool);
        bonder().setResetHeight(r.resetHeight);
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        ASSERT_EQ(head().stamp(10.0, -10.0, 5.0, 0.0, m_die, 1, &error), r.expected);
        EXPECT_EQ(error ? error->code() : 0, r.handedBack);
        if (r.expected) {
            ASSERT_TRUE(sleepsWhile([] { return true; }));
            wake();
            ASSERT_TRUE(sleepsWhile([] { return true; }));
            wake();
            EXPECT_EQ(finished(), 1) << head().errCopy()->reportText();
            continue;
        }
        EXPECT_EQ(head().isBusy(), 0);
        EXPECT_TRUE(log.contains(r.text)) << log.dump();
    }
}

TEST_F(DispenseAndToolExchangeAcceptanceStamp, DipThenPressWithTheBathStillAndItsSpeedsBack)
{
    // Catches a dip at the wrong depth, a bath turning while the tool dips, speeds not put
    // back, or a demo stamp that searches the surface.
    struct Row {
        const char* name;
        int32_t demo;
        double dipZ;
        double stampZ;  // where Z waits the stamping time
        bool searches;
    } rows[] = {
        {"production", 0, 8.5, 5.0, true},
        {"demo", 1, 5.5, kStampReset, false},
    };
    ASSERT_EQ(head().activateStamper(50.0), 1);
    ASSERT_EQ(head().activateStirrer(30.0), 1);
    ASSERT_EQ(m_stampMotor->wt(100000), 1);
    ASSERT_EQ(m_stirrer->wt(100000), 1);
    const double stampSpeed = m_stampMotor->valGet();
    const double stirrerSpeed = m_stirrer->valGet();
    ASSERT_NE(stampSpeed, 1.0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::test::LogCapture log;
        ASSERT_EQ(head().stamp(10.0, -10.0, 5.0, 0.0, m_die, r.demo), 1);
        ASSERT_TRUE(sleepsWhile([] { return true; })) << "the dip";
        EXPECT_NEAR(head().getZAxis()->curPosGet(), r.dipZ, 1e-6);
        EXPECT_EQ(m_stampMotor->valGet(), 1.0) << "at its minimum";
        EXPECT_EQ(m_stirrer->valGet(), 1.0);
        wake();
        ASSERT_TRUE(sleepsWhile([] { return true; })) << "the stamp";
        EXPECT_NEAR(head().getZAxis()->curPosGet(), r.stampZ, 1e-6);
        EXPECT_EQ(m_stampMotor->valGet(), stampSpeed);
        EXPECT_EQ(m_stirrer->valGet(), stirrerSpeed);
        wake();
        ASSERT_EQ(finished(), 1) << head().errCopy()->reportText();
        EXPECT_EQ(log.contains("START SEARCH MOTION"), r.searches);
        EXPECT_NEAR(head().getZAxis()->curPosGet(), kStampReset, 1e-6);
    }
}

using DispenseAndToolExchangeAcceptanceStamperMotors = StampStepTest;

TEST_F(DispenseAndToolExchangeAcceptanceStamperMotors, SpeedsOutsideTheRangeTakeTheDefault)
{
    // Catches the minimum added to the value, a bound taken as out of range, or
    // isStamperReady writing an output.
    struct Row {
        const char* name;
        int (BHead::*call)(double);
        double percent;
        double expected;  // (11 - 1) x value x 0.01
    } rows[] = {
        {"stirrer -1 takes the default", &BHead::activateStirrer, -1.0, 0.4},
        {"stamper 100 is the full range", &BHead::activateStamper, 100.0, 10.0},
        {"stamper 100.5 takes the default", &BHead::activateStamper, 100.5, 0.4},
        {"stamper 0", &BHead::activateStamper, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        eff* motor = r.call == &BHead::activateStirrer ? m_stirrer : m_stampMotor;
        ASSERT_EQ((head().*r.call)(r.percent), 1);
        EXPECT_DOUBLE_EQ(motor->valGet(), r.expected);
    }
    engine::OutputLogRecorder writes;
    EXPECT_EQ(head().isStamperReady(25.0), 1);
    EXPECT_TRUE(writes.writes().empty());
}

TEST_F(DispenseAndToolExchangeAcceptanceStamperMotors, TheControllerAppliesTheDefaultAndTheApplicationsSpeeds)
{
    // Catches a controller that leaves the motors alone when it takes the bonder or when
    // an application becomes current, or swaps the stamper's and the stirrer's speeds.
    auto* controller = dynamic_cast<AppController*>(root().m_appController);
    ASSERT_NE(controller, nullptr);
    controller->setBonder(&bonder());
    EXPECT_DOUBLE_EQ(m_stampMotor->valGet(), 2.5) << "25 %";
    EXPECT_DOUBLE_EQ(m_stirrer->valGet(), 0.4) << "the default speed";

    ASSERT_EQ(bonder().addNewApplication("Speeds"), 1);
    Application* app = bonder().getApplicationByName("Speeds");
    ASSERT_NE(app, nullptr);
    set(app->getGeneralParList(), "Stamper Speed", "40");
    set(app->getGeneralParList(), "Stirrer Speed", "20");
    ASSERT_EQ(controller->setCurrentApplication("Speeds"), 1);
    EXPECT_DOUBLE_EQ(m_stampMotor->valGet(), 4.0);
    EXPECT_DOUBLE_EQ(m_stirrer->valGet(), 2.0);
    EXPECT_EQ(controller->setCurrentApplication("no such application"), 0);  // lets its hold go
}

}  // namespace
}  // namespace bondheadtest
