// The head's process steps on the simulated machine: pick, bond, surface detection, touch,
// scrubbing, throw and purge, through the engine and through the client's IBHead.

#include "bhead_fixture.h"

#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/io/sim_sensor.h"
#include "engine/devices/realtime/surface_detect.h"
#include "engine/testing/eye_point_scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

constexpr double kStepReset = 5.0;
constexpr double kSurface = 20.0;  // the Z of the die or substrate surface

int countLogged(const engine::test::LogCapture& log, const std::string& part)
{
    int n = 0;
    for (const auto& line : log.lines()) n += line.text.find(part) != std::string::npos;
    return n;
}

// The index of the first line holding part at or after from; -1 when none.
int lineOf(const engine::test::LogCapture& log, const std::string& part, int from = 0)
{
    const auto lines = log.lines();
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].text.find(part) != std::string::npos) return i;
    return -1;
}

// What the log held, for a failed case.
// Empties an event channel; how many of id it held.
int drained(engine::ControllerQueue& queue, int32_t id)
{
    int n = 0;
    int32_t got = 0;
    while (queue.tryTake(got)) n += got == id;
    return n;
}

// Records every distinct target an axis is given while it lives.
class TargetRecorder {
public:
    explicit TargetRecorder(linAx* axis)
        : m_thread([this, axis] {
              while (!m_stop) {
                  const double t = axis->tarPosGet();
                  {
                      std::lock_guard guard(m_lock);
                      if (m_targets.empty() || m_targets.back() != t) m_targets.push_back(t);
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~TargetRecorder() { stop(); }
    std::vector<double> stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard guard(m_lock);
        return m_targets;
    }
    bool saw(double value)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_targets.begin(), m_targets.end(), [&](double t) { return std::fabs(t - value) < 1e-6; });
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<double> m_targets;
    std::thread m_thread;
};

// A contact search whose result is always below zero.
class NegativeSearch : public SurfaceDetectSimulator {
public:
    using SurfaceDetectSimulator::SurfaceDetectSimulator;
    double detectedPos() override { return -1.0; }
};

class HeadStepTest : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_Die, &CLSID_MC});
        initialisedAxes();
        bonder().setResetHeight(kStepReset);
        ASSERT_EQ(head().getYAxis()->travelSet(100.0), 1);
        ASSERT_EQ(head().getWHYAxis()->travelSet(200.0), 1);
        for (int32_t s = 0; s < 5; ++s) {
            m_traces[s] = std::make_unique<TraceLog>(s);
            m_traces[s]->setLevel(4);
            engine::setSegmentTrace(s, m_traces[s].get());
        }
    }
    void TearDown() override
    {
        for (int32_t s = 0; s < 5; ++s) engine::setSegmentTrace(s, nullptr);
        if (m_detector) m_detector->setThreshold(m_threshold);
        BondHeadTest::TearDown();
    }

    // A new die of that carrier kind ("Waffle", "Wafer", "Workholder"...), with its carrier
    // unless told otherwise.
    Die& makeDie(const char* name, const char* from, bool withCarrier = true)
    {
        EXPECT_EQ(bonder().addNewDie(name), 1);
        Die* d = bonder().getDieByName(name);
        EXPECT_NE(d, nullptr);
        set(d->getGeneralParList(), "Get Die From", from);
        if (withCarrier) {
            EXPECT_TRUE(bonder().addNewDieCarrier(name));
        }
        return *d;
    }
    static void set(ParList& list, const char* name, const std::string& text)
    {
        Parameter* p = list.getPar(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(text), 1) << name << " = " << text;
        p->Forget();
    }
    eff* output(int32_t id)
    {
        eff* e = factory().getEffector(id);
        if (e) e->Forget();  // the factory keeps it
        return e;
    }
    // The die detector reads "a die" always (threshold below any reading) or never.
    void dieDetector(bool alwaysADie)
    {
        sensor* s = factory().getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
        ASSERT_NE(s, nullptr);
        s->Forget();
        if (!m_detector) {
            m_detector = s;
            m_threshold = s->threshold();
        }
        s->setThreshold(alwaysADie ? -1.0 : 1e9);
    }
    // Picks the die (kind 0) and waits; the worker's result.
    int picked(Die& d, int32_t demo = 0)
    {
        if (head().pick(100.0, 0.0, kSurface, 0.0, &d, demo, BHead::FROM_CARRIER) != 1) return -1;
        const int waited = head().wt(-1);
        EXPECT_EQ(waited, head().isOk());
        return head().isOk();
    }
    int bonded(Die& d, int32_t type = BHead::ON_SITE, int32_t demo = 0, double t = 0.0, double z = kSurface)
    {
        // A site's y is relative (station minus camera); a flipper or preciser place takes
        // it as the camera Y.
        const double y = type == BHead::ON_SITE ? -10.0 : 10.0;
        if (head().bond(120.0, y, z, t, &d, demo, 0.0, type) != 1) return -1;
        (void)head().wt(-1);
        return head().isOk();
    }
    int32_t lastError() { return head().errCopy()->code(); }

    std::unique_ptr<TraceLog> m_traces[5];
    sensor* m_detector = nullptr;
    double m_threshold = 0.0;
};

using HeadStepAcceptance = HeadStepTest;

TEST_F(HeadStepAcceptance, AClientPicksAWaffleDieBondsItAndIsRefusedAPickWhileItHoldsOne)
{
    // Catches steps that never post from the client, a bond that leaves the die on the tool
    // or times out on the air puff, a trace out of order, or a second pick that runs.
    Die& d = makeDie("Waffle Die", "Waffle");
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    auto face = ComPtr<IDie>::adopt(d.getProxy());
    ASSERT_TRUE(face);
    engine::test::LogCapture log;

    ASSERT_EQ(client->pick(100.0, 0.0, kSurface, 0.0, face.get(), nullptr), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(head().isOk(), 1);
    VARIANT_BOOL onTool = VARIANT_FALSE;
    ASSERT_EQ(client->get_isDiePicked(&onTool), S_OK);
    EXPECT_EQ(onTool, VARIANT_TRUE);

    // A second pick with the die still on the tool posts nothing.
    const double zTarget = head().getZAxis()->tarPosGet();
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(head().pick(100.0, 0.0, kSurface, 0.0, &d, 0, 0, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1025);
    EXPECT_EQ(refusal->description(), "There is die on pickup tool");
    ASSERT_EQ(client->pick(100.0, 0.0, kSurface, 0.0, face.get(), nullptr), S_OK);
    EXPECT_EQ(head().isBusy(), 0);
    EXPECT_EQ(head().getZAxis()->tarPosGet(), zTarget);
    EXPECT_EQ(head().isDiePicked(), 1);

    ASSERT_EQ(client->bond(120.0, -10.0, kSurface, 0.0, face.get(), nullptr), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(head().isOk(), 1) << head().errCopy()->reportText();
    EXPECT_EQ(head().isBusy(), 0);
    ASSERT_EQ(client->get_isDiePicked(&onTool), S_OK);
    EXPECT_EQ(onTool, VARIANT_FALSE);
    EXPECT_FALSE(log.contains("Timeout occurred")) << "the default air puff ends within its wait";
    int at = 0;
    for (const char* step : {"STARTING PICK UP", "END OF PICK UP", "START BONDING", "END BONDING"}) {
        at = lineOf(log, step, at);
        EXPECT_GE(at, 0) << step << " missing or out of order\n" << log.dump();
        if (at < 0) break;
    }
    EXPECT_NEAR(head().getZAxis()->curPosGet(), kStepReset, 1e-6);
}

TEST_F(HeadStepAcceptance, ANullDieOrMultiCellGivesEPointerAndStartsNothing)
{
    // Catches a null argument dereferenced or a command posted without its object.
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
    } rows[] = {
        {"bond", [&] { return client->bond(1.0, 1.0, 1.0, 0.0, nullptr, nullptr); }},
        {"pick", [&] { return client->pick(1.0, 1.0, 1.0, 0.0, nullptr, nullptr); }},
        {"detectSurface", [&] { return client->detectSurface(1.0, 1.0, 1.0, nullptr, VARIANT_TRUE); }},
    };
    const double x = head().getXAxis()->tarPosGet();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), E_POINTER);
        EXPECT_EQ(head().isBusy(), 0);
        EXPECT_EQ(head().isOk(), 1);
        EXPECT_EQ(head().getXAxis()->tarPosGet(), x);
    }
}

TEST_F(HeadStepAcceptance, APickThatFindsNoDieTriesThreeTimesThenGivesUp)
{
    // Catches a pick that stops at the first empty try, keeps the vacuum on, fails without
    // its warning, or fires its solenoid with no die on the tool.
    Die& d = makeDie("D", "Waffle");
    set(d.getPUParList(), "Activate Solenoid", "Yes");
    ASSERT_TRUE(d.getPickupActivateSolenoid());
    dieDetector(false);
    drained(output(LLD_O_EFF_PU_SOLENOID)->events(), eff::EffectorOn);
    engine::test::LogCapture log;
    EXPECT_EQ(picked(d), 0);
    // The solenoid asks the tool before it fires, and finds no die.
    EXPECT_TRUE(runUntil([&] { return countLogged(log, "Die isn't on PUTool!") == 3; })) << log.dump();
    EXPECT_EQ(drained(output(LLD_O_EFF_PU_SOLENOID)->events(), eff::EffectorOn), 0);
    EXPECT_EQ(countLogged(log, "TURN VACUUM ON"), 3);
    EXPECT_EQ(countLogged(log, "There isn't die on pickup tool!!!"), 3);
    EXPECT_TRUE(log.contains("Can't pickup die!", 2));
    EXPECT_EQ(output(LLD_O_EFF_PUTOOL_DIE_VACUUM)->valGet(), 0.0);
    auto error = head().errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "BHead::PICK");
}

TEST_F(HeadStepAcceptance, ADemoPickStopsAboveTheSearchEndWithoutSearchEjectorOrDieCheck)
{
    // Catches a demo pick that searches, checks the die (it would fail: none is there) or
    // goes down to the surface.
    Die& d = makeDie("D", "Waffle");
    set(d.getPUParList(), "Pickup Time", "2000");  // time for the recorder to see the stop
    dieDetector(false);
    engine::test::LogCapture log;
    TargetRecorder z(head().getZAxis());
    EXPECT_EQ(picked(d, 1), 1);
    const auto targets = z.stop();
    EXPECT_TRUE(std::find_if(targets.begin(), targets.end(),
                             [](double t) { return std::fabs(t - (kSurface - 3.0)) < 1e-6; }) != targets.end());
    EXPECT_LE(*std::max_element(targets.begin(), targets.end()), kSurface - 3.0 + 1e-6);
    EXPECT_FALSE(log.contains("START SEARCH MOTION"));
    EXPECT_FALSE(log.contains("There isn't die"));
    EXPECT_EQ(drained(output(LLD_O_EFF_WAFER_EJECTOR)->events(), eff::EffectorOn), 0);
}

TEST_F(HeadStepAcceptance, PickRefusalsAndFailuresLeaveTheirRecords)
{
    // Catches a refusal that moves an axis, an out-of-reach camera taken anyway, a negative
    // contact height accepted, or an ejector switched without an ejection time.
    struct Row {
        const char* name;
        const char* from;
        bool carrier;
        std::function<void(Die&)> arrange;
        int posted;          // pick's own result
        int32_t headError;   // the head's error after it (0: none)
        const char* text;    // logged
    } rows[] = {
        {"wafer die without its wafer", "Wafer", false, [](Die&) {}, 0, 0, "There is no wafer carrier of the die"},
        {"camera Y out of reach", "Workholder", true,
         [&](Die& d) {
             set(d.getCycleParList(), "Pre-Pickup Align", "DLC");
             ASSERT_EQ(head().getWHYAxis()->absMove(0.0), 1);
             ASSERT_EQ(head().getWHYAxis()->wt(-1), 1);
         },
         0, 1001, "Can't move camera Y to specified position."},
        {"wafer die with a negative ejection time", "Wafer", true,
         [&](Die& d) { set(bonder().getDieCarrierByName(d.m_name)->getGeneralParList(), "Ejection Time", "-1"); }, 1, 0, "END OF PICK UP"},
        // Last: the search stays negative.
        {"negative contact height", "Waffle", true,
         [&](Die&) {
             auto* search = dynamic_cast<simRTMoveZdiscontact*>(head().surfaceDetectProcess());
             ASSERT_NE(search, nullptr);
             search->setSimulator(std::make_unique<NegativeSearch>(head().getZAxis(), true, nullptr, true));
         },
         1, 2, "Detected Z height incorrect"},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Die& d = makeDie(("D" + std::to_string(n++)).c_str(), r.from, r.carrier);
        r.arrange(d);
        engine::ControllerQueue& zEvents = head().getZAxis()->events();
        drained(zEvents, engine::AXIS_MOVING);
        drained(output(LLD_O_EFF_WAFER_EJECTOR)->events(), eff::EffectorOn);
        engine::test::LogCapture log;
        ASSERT_EQ(head().pick(100.0, 300.0, kSurface, 0.0, &d, 0, BHead::FROM_CARRIER), r.posted);
        (void)head().wt(-1);
        EXPECT_EQ(lastError(), r.headError);
        EXPECT_TRUE(log.contains(r.text)) << log.dump();
        if (!r.posted) {
            EXPECT_EQ(drained(zEvents, engine::AXIS_MOVING), 0) << "nothing moved";
        }
        EXPECT_EQ(drained(output(LLD_O_EFF_WAFER_EJECTOR)->events(), eff::EffectorOn), 0);
        // The next row starts with an empty tool and a head out of error.
        if (head().isDiePicked()) {
            ASSERT_EQ(head().throwDie(), 1);
            ASSERT_EQ(head().wt(-1), 1);
        }
        head().errClear();
    }
}

TEST_F(HeadStepAcceptance, AZNearTheResetHeightIsNotMovedBeforeThePick)
{
    // Catches a first Z move made although Z stands within 0.1 mm of the reset height.
    Parameter* tries = head().getGeneralParList().getPar("PU Tries Number");
    ASSERT_TRUE(tries);
    ASSERT_EQ(tries->setLongVal(1), 1);
    tries->Forget();
    Die& d = makeDie("D", "Waffle");
    dieDetector(false);  // every pick ends the same way: one empty try
    struct Row {
        const char* name;
        double zStart;
    } rows[] = {{"within 0.1", kStepReset + 0.05}, {"farther", kStepReset + 1.0}};
    int moves[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].name);
        linAx* z = head().getZAxis();
        ASSERT_EQ(z->absMove(rows[i].zStart), 1);
        ASSERT_EQ(z->wt(-1), 1);
        drained(z->events(), engine::AXIS_MOVING);
        EXPECT_EQ(picked(d), 0);
        moves[i] = drained(z->events(), engine::AXIS_MOVING);
        head().errClear();
    }
    EXPECT_EQ(moves[1], moves[0] + 1);
}

TEST_F(HeadStepAcceptance, TheBondOffsetGroupFollowsTheSiteTheta)
{
    // Catches a negative theta not wrapped or a quadrant boundary on the wrong side.
    struct Row {
        double theta;
        int32_t group;
    } rows[] = {{-30.0, 0}, {-100.0, 3}, {45.0, 1}, {90.0, 1}, {400.0, 0}, {135.0, 2}, {314.9, 3}, {0.0, 0}};
    for (const Row& r : rows) EXPECT_EQ(BHead::bondOffsetQuadrant(r.theta), r.group) << r.theta;
}

TEST_F(HeadStepAcceptance, TheBondAddsTheOffsetsOfTheSiteThetasGroup)
{
    // Catches offsets not added, added from another group, or added on a flipper place.
    Die& d = makeDie("D", "Waffle");
    auto setGroup = [&](uint32_t group, double x) {
        Parameter* offsets = d.getBondParList().getPar(die_par::kBondOffsets);
        ASSERT_TRUE(offsets);
        ParList* groups = nullptr;
        ASSERT_TRUE(offsets->getParListVal(groups) && groups);
        Parameter* holder = groups->Item(group);
        ParList* values = nullptr;
        ASSERT_TRUE(holder && holder->getParListVal(values) && values);
        set(*values, "X", std::to_string(x));
        holder->Forget();
        offsets->Forget();
    };
    setGroup(0, 0.75);
    setGroup(1, 2.5);
    struct Row {
        const char* name;
        int32_t type;
        double theta;
        double x;  // where the head bonds
    } rows[] = {
        {"group 0", BHead::ON_SITE, 0.0, 120.75},
        {"group 1", BHead::ON_SITE, 90.0, 122.5},
        {"flipper place", BHead::ON_FLIPPER, 90.0, 120.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(picked(d), 1);
        TargetRecorder xs(head().getXAxis());
        ASSERT_EQ(bonded(d, r.type, 0, r.theta), 1) << head().errCopy()->reportText();
        EXPECT_TRUE(xs.saw(r.x));
        EXPECT_NEAR(head().getXAxis()->curPosGet(), r.x, 1e-6);
    }
}

TEST_F(HeadStepAcceptance, BondVariantsDoWhatTheirKindAndDieAsk)
{
    // Catches a flipper place that fires the solenoid, a preciser place left without its
    // vacuum, a demo bond that searches or presses, a bond without a die that keeps its
    // vacuum, a die left on the tool after the puff, the one-step bond pressing on a
    // surface already touched, and the wrong variant chosen.
    struct Row {
        const char* name;
        int32_t type;
        int32_t demo;
        std::function<void(Die&)> arrange;
        int result;
        std::vector<const char*> seen;
        std::vector<const char*> notSeen;
        std::function<void()> check;
    } rows[] = {
        {"flipper place", BHead::ON_FLIPPER, 0,
         [&](Die& d) {
             set(d.getBondParList(), "Activate Solenoid", "Yes");
             set(d.getBondParList(), "Activate Ultrasonic", "Yes");
             ASSERT_TRUE(d.getBondActivateSolenoid() && d.getActivateUltrasonic());
         },
         1, {"END BONDING"}, {},
         [&] {
             EXPECT_EQ(drained(output(LLD_O_EFF_BOND_SOLENOID)->events(), eff::EffectorOn), 0);
             EXPECT_EQ(drained(output(LLD_O_EFF_US_POWER)->events(), eff::EffectorOn), 0);
         }},
        {"preciser place", BHead::ON_PRECISER, 0, [](Die&) {}, 1, {"END BONDING"}, {},
         [&] { EXPECT_EQ(output(LLD_O_EFF_PRECISER_VACCUM)->valGet(), 1.0); }},
        {"demo", BHead::ON_SITE, 1, [](Die&) {}, 1, {"START BUILD FORCE", "END BONDING"},
         {"APPLY FORCE", "1START EXECUTE RT PROCESS"}, {}},
        {"no die on the tool", BHead::ON_SITE, 0, [&](Die&) { dieDetector(false); }, 0,
         {"There isn't die on pickup tool!!!"}, {"START BUILD FORCE"},
         [&] {
             EXPECT_EQ(head().isNoMoveNext(), 1);
             EXPECT_EQ(output(LLD_O_EFF_PUTOOL_DIE_VACUUM)->valGet(), 0.0);
         }},
        {"die left after the puff", BHead::ON_SITE, 0, [&](Die&) { dieDetector(true); }, 1,
         {"There is a die on pickup tool. It should be disposed!", "END BONDING"}, {},
         [&] {
             EXPECT_NEAR(head().getXAxis()->curPosGet(),
                         bonder().getStationValue("Dispose Station X") + head().getPUpTool()->getToolOffsetX(), 1e-6);
         }},
        {"one step on a touched surface", BHead::ON_SITE, 0,
         [&](Die& d) {
             set(d.getBondParList(), "One-step Bond", "Enable");
             ASSERT_TRUE(d.getOneStepBond());
             auto* contact = dynamic_cast<simSen*>(factory().getSensor(LLD_O_SEN_PUTOOL_CONTACT));
             ASSERT_NE(contact, nullptr);
             contact->Forget();
             ASSERT_EQ(contact->simValSet(1.0), 1);
         },
         0, {"Wrong height", "BHead::bondOneStep"}, {"END BONDING"},
         [&] {
             auto* contact = dynamic_cast<simSen*>(factory().getSensor(LLD_O_SEN_PUTOOL_CONTACT));
             contact->Forget();
             contact->simValSet(0.0);
         }},
        {"thickness control before one step", BHead::ON_SITE, 0,
         [&](Die& d) {
             set(d.getBondParList(), "One-step Bond", "Enable");
             set(d.getBondParList(), "Bond Thickness Control", "Yes");
             ASSERT_TRUE(d.getBondThicknessControl() && d.getOneStepBond());
         },
         1, {"Silver Glass Bonding Height", "END BONDING"}, {}, {}},
        {"solenoid without a die", BHead::ON_SITE, 0,
         [&](Die& d) {
             set(d.getBondParList(), "Activate Solenoid", "Yes");
             ASSERT_TRUE(d.getBondActivateSolenoid());
             dieDetector(false);
         },
         0, {"There isn't die on pickup tool!!!"}, {},
         [&] { EXPECT_EQ(drained(output(LLD_O_EFF_BOND_SOLENOID)->events(), eff::EffectorOn), 0); }},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Die& d = makeDie(("B" + std::to_string(n++)).c_str(), "Waffle");
        if (m_detector) m_detector->setThreshold(m_threshold);
        ASSERT_EQ(picked(d), 1);
        r.arrange(d);
        for (int32_t id : {LLD_O_EFF_BOND_SOLENOID, LLD_O_EFF_US_POWER})
            drained(output(id)->events(), eff::EffectorOn);
        engine::test::LogCapture log;
        EXPECT_EQ(bonded(d, r.type, r.demo), r.result) << log.dump();
        for (const char* s : r.seen) EXPECT_TRUE(log.contains(s)) << s;
        for (const char* s : r.notSeen) EXPECT_FALSE(log.contains(s)) << s;
        if (r.check) r.check();
        if (m_detector) m_detector->setThreshold(m_threshold);
        if (head().isDiePicked()) {
            ASSERT_EQ(head().throwDie(), 1);
            ASSERT_EQ(head().wt(-1), 1);
        }
        head().errClear();
    }
}

TEST_F(HeadStepAcceptance, TheBondTravelCheckFindsTheMovesZWouldRefuseAndSaysWhatToCheck)
{
    // Catches a check that passes a bond whose Z moves the axis refuses (the search, the
    // thickness-controlled search, the one-step or the demo height above the top of the
    // travel), one that refuses a bond the axis takes, and words that leave out the move,
    // its heights or what sets them.
    const std::string travel = "(0 to " + engine::formatNumber(head().getZAxis()->travelGet(), 4) + "): ";
    const std::string thicknessAndSearch = "the site's Z and the die's \"Thickness\" and \"Search Height\".";
    struct Row {
        const char* name;
        std::function<void(Die&)> arrange;
        int32_t demo;
        double z;  // the site's height
        std::string why;  // empty: inside the travel
    } const rows[] = {
        {"search at a taught height", [](Die&) {}, 0, kSurface, ""},
        {"search from above the top", [](Die&) {}, 0, 0.0,
         "The bond search of site S lies outside Head Z's travel " + travel +
             "it starts at Z -2 and ends at Z -0.5. Check " + thicknessAndSearch},
        {"search starting just above the top", [](Die&) {}, 0, 1.9,
         "The bond search of site S lies outside Head Z's travel " + travel +
             "it starts at Z -0.1 and ends at Z 1.4. Check " + thicknessAndSearch},
        {"thickness-controlled search from above the top",
         [&](Die& d) { set(d.getBondParList(), "Bond Thickness Control", "Yes"); }, 0, 1.9,
         "The bond search of site S lies outside Head Z's travel " + travel +
             "it starts at Z -0.1 and ends at Z 1.4. Check the site's Z and the die's \"Thickness\", "
             "\"Bond Line Thickness\", \"Z Offset\" and \"Search Height\"."},
        {"one-step at a taught height", [&](Die& d) { set(d.getBondParList(), "One-step Bond", "Enable"); }, 0,
         kSurface, ""},
        {"one-step above the top", [&](Die& d) { set(d.getBondParList(), "One-step Bond", "Enable"); }, 0, 0.2,
         "The one-step bond of site S lies outside Head Z's travel " + travel +
             "it goes to Z -0.3. Check the site's Z and the die's \"Thickness\"."},
        {"demo at a taught height", [](Die&) {}, 1, kSurface, ""},
        {"demo above the top", [](Die&) {}, 1, 3.0,
         "The demo bond of site S lies outside Head Z's travel " + travel +
             "it goes to Z -0.5. Check the site's Z and the die's \"Thickness\"."},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Die& d = makeDie(("T" + std::to_string(n++)).c_str(), "Waffle");
        r.arrange(d);
        std::string why;
        const double zBefore = head().getZAxis()->tarPosGet();
        EXPECT_EQ(head().checkBondTravel("S", r.z, 0.0, &d, r.demo, why), r.why.empty() ? 1 : 0);
        EXPECT_EQ(why, r.why);
        EXPECT_EQ(head().getZAxis()->tarPosGet(), zBefore) << "the check moves nothing";

        // The bond itself agrees: the axis refuses a move exactly where the check does.
        ASSERT_EQ(picked(d, r.demo), 1);
        engine::test::LogCapture log;
        const int result = bonded(d, BHead::ON_SITE, r.demo, 0.0, r.z);
        EXPECT_EQ(log.contains("Invalid target pos"), !r.why.empty()) << log.dump();
        if (r.why.empty()) {
            EXPECT_EQ(result, 1) << log.dump();
        }
        if (head().isDiePicked()) {
            ASSERT_EQ(head().throwDie(), 1);
            ASSERT_EQ(head().wt(-1), 1);
        }
        head().errClear();
    }
}

TEST_F(HeadStepAcceptance, ADemoBondStopsThreeMillimetresAboveTheSearchLimit)
{
    // Catches a demo bond that goes down to the surface.
    Die& d = makeDie("D", "Waffle");
    set(d.getBondParList(), "Bond Time", "2000");  // time for the recorder to see the stop
    ASSERT_EQ(picked(d), 1);
    TargetRecorder z(head().getZAxis());
    EXPECT_EQ(bonded(d, BHead::ON_SITE, 1), 1);
    const auto targets = z.stop();
    const double limit = kSurface - d.getThickness();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [&](double t) { return std::fabs(t - (limit - 3.0)) < 1e-6; }));
    EXPECT_LE(*std::max_element(targets.begin(), targets.end()), limit - 3.0 + 1e-6);
}

TEST_F(HeadStepAcceptance, ScrubbingMovesTheDieInItsPatternAndBack)
{
    // Catches a wrong number of pattern moves, a cross that misses a side, or a pattern
    // that does not end where it began.
    struct Row {
        const char* name;
        const char* shape;
        const char* cycles;
        const char* xStrokes;
        const char* yStrokes;
        int moves;  // X and Y moves beyond those of a bond without scrubbing
    } rows[] = {
        {"none", "None", "2", "1", "1", 0},
        {"box, two cycles", "Box", "2", "1", "1", 2 + 8 + 2},
        {"cross, X strokes 2, no Y", "Cross", "1", "2", "0", 3},
    };
    int base = -1;
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Die& d = makeDie(("S" + std::to_string(n++)).c_str(), "Waffle");
        ParList& bond = d.getBondParList();
        set(bond, "Scrubbing", r.shape);
        set(bond, "Number of Cycles", r.cycles);
        set(bond, "X Cycles", r.xStrokes);
        set(bond, "Y Cycles", r.yStrokes);
        set(bond, "X Amplitude", "0.5");
        set(bond, "Y Amplitude", "0.25");
        ASSERT_EQ(picked(d), 1);
        linAx* x = head().getXAxis();
        linAx* y = head().getYAxis();
        drained(x->events(), engine::AXIS_MOVING);
        drained(y->events(), engine::AXIS_MOVING);
        TargetRecorder xs(x);
        engine::test::LogCapture log;
        ASSERT_EQ(bonded(d), 1) << head().errCopy()->reportText();
        const auto xTargets = xs.stop();
        const int moves = drained(x->events(), engine::AXIS_MOVING) + drained(y->events(), engine::AXIS_MOVING);
        if (base < 0) base = moves;  // the first row makes no scrub move
        EXPECT_EQ(moves - base, r.moves);
        EXPECT_EQ(log.contains("END SCRUBBING"), r.moves != 0);
        if (std::string(r.shape) == "Cross") {
            const double x0 = head().getXAxis()->curPosGet();
            ASSERT_GE(xTargets.size(), 3u);
            const std::vector<double> tail(xTargets.end() - 3, xTargets.end());
            EXPECT_NEAR(tail[0], x0 - 0.5, 1e-6);
            EXPECT_NEAR(tail[1], x0 + 0.5, 1e-6);
            EXPECT_NEAR(tail[2], x0, 1e-6);
        }
    }
}

TEST_F(HeadStepAcceptance, SurfaceDetectionSplitsCorrectsAndRecordsTheHeight)
{
    // Catches a split made on a dispensing machine, an illegal Y that moves an axis, and
    // the dispenser's Z offset taken the wrong way round.
    BHead& h = head();
    Dispenser* disp = h.getDispenser();
    disp->m_zOffset = 2.0;
    disp->m_yOffset = 1.0;
    disp->m_xOffset = 3.0;
    disp->m_selected = 1;

    // An illegal Y: the head's error, nothing posted.
    const double x = h.getXAxis()->tarPosGet();
    EXPECT_EQ(h.detectSurf(50.0, h.getWHYAxis()->travelGet() + 1.0, kSurface, 1, 0, 3.0, 1.5, 50, 1), 0);
    EXPECT_EQ(h.isBusy(), 0);
    auto error = h.errCopy();
    EXPECT_EQ(error->code(), 1001);
    EXPECT_EQ(error->operation(), "The specified Y position is illegal.");
    EXPECT_EQ(h.getXAxis()->tarPosGet(), x);
    h.errClear();

    // With the dispenser: reset height lowered, detected Z raised by the offset.
    engine::test::LogCapture log;
    ASSERT_EQ(h.detectSurf(50.0, -10.0, kSurface, 0, 0, 3.0, 1.5, 50, 1), 1) << log.dump();
    EXPECT_EQ(h.getZAxis()->pntCrdIdIndGet(4), kStepReset - 2.0);
    ASSERT_EQ(h.wt(-1), 1) << h.errCopy()->reportText();
    // The contact lies between the search start and the target; the offset raises it.
    EXPECT_GE(h.getDetectedZ() - 2.0, kSurface - 1.5 - 1e-6);
    EXPECT_LE(h.getDetectedZ() - 2.0, kSurface + 1e-6);
    EXPECT_EQ(disp->isDispenserOff(), true) << "the dispenser stays down";

    // A dispensing machine: no split, the camera point untouched.
    root().setDispenserMachine(1);
    const double cameraPoint = h.getYAxis()->pntCrdIdIndGet(1);
    ASSERT_EQ(h.detectSurf(50.0, 20.0, kSurface, 0, 0, 3.0, 1.5, 50, 1), 1);
    EXPECT_EQ(h.getYAxis()->pntCrdIdIndGet(1), cameraPoint);
    EXPECT_NEAR(h.getWHYAxis()->pntCrdIdIndGet(1), 20.0 - 1.0, 1e-9);
    ASSERT_EQ(h.wt(-1), 1);
    root().setDispenserMachine(0);
}

TEST_F(HeadStepAcceptance, ARefusedSearchSetUpFailsEachStepWithItsOwnTextAndPostsNothing)
{
    // Catches a shared search set-up that reports one step's failure text for another, or
    // a step that posts after its search process refused the parameters.
    Die& d = makeDie("Refused Die", "Waffle");
    struct Row {
        const char* name;
        std::function<int(engine::ErrorOut)> post;
        const char* text;
    };
    const Row rows[] = {
        {"surface detection",
         [&](engine::ErrorOut error) { return head().detectSurf(50.0, -10.0, kSurface, 0, 0, 3.0, 1.5, 50, 1, error); },
         "Failed to set Search Velocity"},
        {"pick",
         [&](engine::ErrorOut error) {
             return head().pick(100.0, 0.0, kSurface, 0.0, &d, 0, BHead::FROM_CARRIER, error);
         },
         "Failed to set search velocity"},
    };
    rtProc* search = head().surfaceDetectProcess();
    ASSERT_NE(search, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::ControllerQueue& zEvents = head().getZAxis()->events();
        drained(zEvents, engine::AXIS_MOVING);
        engine::test::LogCapture log;
        std::unique_ptr<engine::EngineError> error;
        search->readyEvent()->reset();  // busy: the process refuses its parameters
        const int posted = r.post(&error);
        search->readyEvent()->set();
        EXPECT_EQ(posted, 0);
        EXPECT_EQ(head().isBusy(), 0);
        EXPECT_TRUE(log.contains(r.text)) << log.dump();
        EXPECT_EQ(drained(zEvents, engine::AXIS_MOVING), 0) << "nothing moved";
    }
}

TEST_F(HeadStepAcceptance, TouchingAppliesTheTrackingForceAndASearchThatNeverEndsKeepsTheOldHeight)
{
    // Catches force 0 built as a force, or a touch that stores a height it never measured.
    BHead& h = head();
    ASSERT_EQ(h.touchSurface(0.0), 1);
    ASSERT_EQ(h.wt(-1), 1) << h.errCopy()->reportText();
    EXPECT_EQ(h.getForce()->requestedForce(), h.getForce()->getTrackingForce());
    const double touched = h.getTouchedHeight();
    EXPECT_GT(touched, 0.0);

    // A contact that never comes: the hardware contact sensor on a quiet line.
    closeSession();
    startSession([](Equipment&, LLDObjFactory& f) {
        ASSERT_EQ(f.setObjectType(LLD_O_SEN_PUTOOL_CONTACT, kLLDHardware), 1);
    });
    initialisedAxes();
    bonder().setResetHeight(kStepReset);
    win::ScopedTimeScale faster{0.01};  // the step's own 100000 ms wait
    engine::test::LogCapture log;
    const double before = head().getTouchedHeight();
    ASSERT_EQ(head().touchSurface(0.0), 1);
    EXPECT_EQ(head().wt(-1), 0);
    EXPECT_TRUE(log.contains("Move discontact failed"));
    EXPECT_EQ(head().getTouchedHeight(), before);
}

TEST_F(HeadStepAcceptance, ThrowAndPurgeGoWhereTheirSettingsSay)
{
    // Catches a purge started without its pressure, the first dispenser's offsets used for
    // the second, and a throw that does not reach the dispose station.
    BHead& h = head();
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    Dispenser* disp = h.getDispenser();

    // Without "Dispense Pressure" the purge is refused.
    ParList& calibration = disp->getCalibrationParList();
    Parameter* pressure = calibration.getPar("Dispense Pressure");
    ASSERT_TRUE(pressure);
    const std::string kept = pressure->getValString().str();
    pressure->Forget();
    calibration.removePar("Dispense Pressure");
    {
        engine::test::LogCapture log;
        ASSERT_EQ(client->purgeDispenser(), S_OK);
        EXPECT_TRUE(log.contains("Dispense Pressure value is wrong"));
        EXPECT_TRUE(log.contains("1001"));
        EXPECT_EQ(h.isBusy(), 0);
    }
    auto* p = new Parameter("Dispense Pressure", PT_LONG, PAR_NO_UNIT);
    ASSERT_EQ(p->setValString(kept), 1);
    calibration.add(p, 1);

    // Dispenser 2: the second offsets place the head.
    disp->m_selected = 2;
    disp->m_xOffset2 = 7.0;
    disp->m_yOffset2 = 2.0;
    engine::test::LogCapture purgeLog;
    ASSERT_EQ(client->purgeDispenser(), S_OK);
    EXPECT_EQ(h.isOk(), 1) << purgeLog.dump();
    EXPECT_NEAR(h.getXAxis()->curPosGet(), bonder().getStationValue("Purge Station X") + 7.0, 1e-6);
    EXPECT_NEAR(h.getYAxis()->curPosGet(), bonder().getStationValue("Purge Station Y") + 2.0, 1e-6);
    engine::test::LogCapture log;
    ASSERT_EQ(client->purgeDispenserOff(), S_OK);
    EXPECT_EQ(h.isOk(), 1) << h.errCopy()->reportText();
    EXPECT_TRUE(runUntil([&] { return !disp->isDispenserOff(); })) << "caught again\n" << log.dump();

    // The throw ends over the dispose station with the vacuum off.
    ASSERT_EQ(client->ThrowDie(), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(h.isOk(), 1) << h.errCopy()->reportText();
    EXPECT_NEAR(h.getXAxis()->curPosGet(),
                bonder().getStationValue("Dispose Station X") + h.getPUpTool()->getToolOffsetX(), 1e-6);
    EXPECT_NEAR(h.getZAxis()->curPosGet(), kStepReset, 1e-6);
    EXPECT_EQ(output(LLD_O_EFF_PUTOOL_DIE_VACUUM)->valGet(), 0.0);
}

TEST_F(HeadStepAcceptance, APurgeWhoseDispenserStaysOnTheHeadStopsBeforeAnyPressure)
{
    // Catches a purge that goes on to pressurise and switch on a dispenser the head still
    // holds. The catch output on the controller: no simulated reaction lets the release
    // sensor go off.
    closeSession();
    startSession([](Equipment&, LLDObjFactory& f) {
        ASSERT_EQ(f.setObjectType(LLD_O_EFF_DISPENSER_CATCH, kLLDHardware), 1);
    });
    initialisedAxes();
    bonder().setResetHeight(kStepReset);
    auto* release = dynamic_cast<simSen*>(factory().getSensor(LLD_O_SEN_DISPENSER_RELEASE));
    ASSERT_NE(release, nullptr);
    release->Forget();  // the factory keeps it
    ASSERT_EQ(release->simValSet(1.0), 1);
    Force* force = head().getForce();
    const double requested = force->requestedForce();
    engine::test::LogCapture log;
    ASSERT_EQ(head().purgeDispenser(), 1);
    EXPECT_EQ(head().wt(-1), 0);
    EXPECT_TRUE(log.contains("Dispenser still released")) << log.dump();
    EXPECT_EQ(head().errCopy()->operation(), "BHead::PURGE_DISPENSER");
    EXPECT_FALSE(log.contains("Dispense Pressure")) << log.dump();
    EXPECT_EQ(force->requestedForce(), requested);
}

}  // namespace
}  // namespace bondheadtest

namespace bondheadtest {
namespace {

using PickupAcceptanceReturnDie = HeadStepTest;

TEST_F(PickupAcceptanceReturnDie, WithoutADieTheReturnIsRefusedAndNothingMoves)
{
    // Catches a return posted with no die, or a refusal that is not the one the operator reads.
    engine::test::LogCapture log;
    const double x = head().getXAxis()->tarPosGet();
    EXPECT_EQ(head().returnDie(nullptr), 0);
    EXPECT_EQ(head().isBusy(), 0);
    EXPECT_TRUE(log.contains("There is no die to return")) << log.dump();
    EXPECT_TRUE(log.contains("1019")) << log.dump();
    EXPECT_EQ(head().getXAxis()->tarPosGet(), x);
}

TEST_F(PickupAcceptanceReturnDie, AReturnedWaferDieGoesBackWithoutAStationAxisAndLeavesTheToolEmpty)
{
    // Catches a return that moves the pick-up or work-holder Y axis for a wafer die, keeps
    // the die on the tool, or lands anywhere but where the die was picked.
    Die& d = makeDie("Wafer Die", "Wafer");
    ASSERT_EQ(picked(d), 1);
    ASSERT_EQ(head().isDiePicked(), 1);
    PUpTool& tool = *head().getPUpTool();
    const double pickedX = 100.0 + tool.getXCorrection(tool.getToolHomePosition());  // picked() picks at X 100
    ASSERT_GT(std::fabs(head().getXAxis()->curPosGet() - pickedX), 1.0) << "the return must move X";
    const double puY = head().getPUYAxis()->tarPosGet(), whY = head().getWHYAxis()->tarPosGet();
    drained(head().getPUYAxis()->events(), engine::AXIS_MOVING);
    drained(head().getWHYAxis()->events(), engine::AXIS_MOVING);

    ASSERT_EQ(head().returnDie(&d), 1);
    ASSERT_EQ(head().wt(-1), 1) << head().errCopy()->reportText();
    EXPECT_EQ(head().isDiePicked(), 0);
    EXPECT_NEAR(head().getXAxis()->curPosGet(), pickedX, 1e-6);
    EXPECT_NEAR(head().getZAxis()->curPosGet(), kStepReset, 1e-6);
    EXPECT_EQ(head().getPUYAxis()->tarPosGet(), puY);
    EXPECT_EQ(head().getWHYAxis()->tarPosGet(), whY);
    EXPECT_EQ(drained(head().getPUYAxis()->events(), engine::AXIS_MOVING), 0);
    EXPECT_EQ(drained(head().getWHYAxis()->events(), engine::AXIS_MOVING), 0);
}

TEST_F(PickupAcceptanceReturnDie, AClientsVerificationOfACameraAtTheOriginDoesNothingAndSucceeds)
{
    // Catches a verification that is still not built for the client, searches or moves with
    // no location to verify, or fails where there is nothing to do.
    auto* ulc = dynamic_cast<BasicCamera*>(root().m_ulc);
    ASSERT_NE(ulc, nullptr);
    ulc->setLocation(0.0, 0.0);
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    const double x = head().getXAxis()->tarPosGet(), focus = head().getFocusAxis()->tarPosGet();
    ASSERT_EQ(client->verifyULC(), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(head().isOk(), 1) << head().errCopy()->reportText();
    double lx = 1.0, ly = 1.0;
    ulc->getLocation(lx, ly);
    EXPECT_EQ(lx, 0.0);
    EXPECT_EQ(ly, 0.0);
    EXPECT_EQ(head().getXAxis()->tarPosGet(), x);
    EXPECT_EQ(head().getFocusAxis()->tarPosGet(), focus);
}

// The up-looking camera on the simulated scene: vision on, the camera grabbing with the
// operator program's live video open, and its reference mark taught on the tool over the lens.
class PickupAcceptanceUlcVerify : public HeadStepTest {
protected:
    void SetUp() override
    {
        namespace layout = engine::vision::layout;
        HeadStepTest::SetUp();
        if (HasFatalFailure()) return;
        m_bench.start();
        if (HasFatalFailure()) return;
        m_scene = engine::vision::simulatedScene();
        m_scene->clear();  // only the reference mark
        m_bench.useUpCamera();
        if (HasFatalFailure()) return;
        engine::test::VisionBench::setAlignWindows();
        ASSERT_NE(root().getLiveVideoWin(0), nullptr);
        m_ulc = engine::test::VisionBench::upCamera();
        ASSERT_NE(m_ulc, nullptr);
        m_bench.moveTo(LLD_O_AXIS_HEAD_T, 0.0);
        placeMark(0.0, 0.0);
        m_bench.moveTo(LLD_O_AXIS_HEAD_X, layout::kUlcX);
        m_bench.moveTo(LLD_O_AXIS_HEAD_Y, layout::kUlcY);
        EP* first = m_ulc->getFirstEyePoint();
        ASSERT_NE(first, nullptr);
        m_held.push_back(first);
        first->setAlgorithm(1);
        m_site = new engine::test::PlacedSite(layout::kUlcX, layout::kUlcY);
        m_site->Remember();
        engine::test::teachEyePoint(*m_ulc->getVision(), first, m_site, SCELL_TYPE, CAMERA_ULC, "1st Cam Align");
    }
    void TearDown() override
    {
        if (Assistant* a = engine::assistant()) a->pressButton(AB_CANCEL);
        for (PtObject* o : m_held) o->Forget();
        if (m_site) m_site->Forget();
        m_bench.stop();
        HeadStepTest::TearDown();
        m_bench.release();
    }
    // The reference mark on the tool, displaced by (dx, dy) in tool coordinates.
    void placeMark(double dx, double dy)
    {
        for (uint32_t id : m_mark) m_scene->remove(id);
        m_mark = engine::test::addAlignMark(*m_scene, imaging::sim::FrameKind::Head, {dx, dy}, 0.0, 0.2);
    }

    engine::test::VisionBench m_bench;
    std::shared_ptr<imaging::sim::Scene> m_scene;
    std::vector<uint32_t> m_mark;
    std::vector<PtObject*> m_held;
    Site* m_site = nullptr;
    ULC* m_ulc = nullptr;
};

TEST_F(PickupAcceptanceUlcVerify, AClientsVerificationWithADisplacedReferenceStoresTheFoundLocation)
{
    // Catches a verification that keeps the stored location, stores it with a sign of the
    // up-looking camera's picture turned over, or leaves the head where the search left it.
    namespace layout = engine::vision::layout;
    m_ulc->setLocation(layout::kUlcX, layout::kUlcY);
    constexpr double dx = 0.05, dy = -0.03;  // the reference moved on the tool
    placeMark(dx, dy);
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, 20.0);
    const double y = head().getYAxis()->curPosGet(), focus = head().getFocusAxis()->curPosGet();
    ComPtr<IBHead> client = clientHead();
    ASSERT_TRUE(client);
    engine::test::LogCapture log;

    ASSERT_EQ(client->verifyULC(), S_OK);
    ASSERT_EQ(client->Wt(-1), S_OK);
    EXPECT_EQ(head().isOk(), 1) << head().errCopy()->reportText();
    double lx = 0.0, ly = 0.0;
    m_ulc->getLocation(lx, ly);
    EXPECT_NEAR(lx, layout::kUlcX - dx, 0.005) << "the head over the lens puts the moved reference there\n"
                                               << log.dump();
    EXPECT_NEAR(ly, layout::kUlcY - dy, 0.005);
    // The head back where it was.
    EXPECT_NEAR(head().getXAxis()->curPosGet(), 20.0, 1e-6);
    EXPECT_NEAR(head().getYAxis()->curPosGet(), y, 1e-6);
    EXPECT_NEAR(head().getFocusAxis()->curPosGet(), focus, 1e-6);
}

}  // namespace
}  // namespace bondheadtest
