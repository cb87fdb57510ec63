// The axes end to end on their simulated twins: parameter and move refusals with their
// texts, rotary targets, estimates, simulated moves on the axis's worker with their
// events, stations, reload from the database and the error-map file.

#include "axis_fixture.h"
#include "com/devoziv_lib.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/station.h"
#include "engine/devices/axes/wafer_diameter.h"
#include "engine/devices/core/trace.h"
#include "../../core/tests/temp_folder.h"
#include "odb/odb.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::EngineError;
using engine::test::drainEvents;
using engine::test::errorLines;
using engine::test::LogCapture;
using engine::test::makeAxis;
using engine::test::ScopedDataRoot;
using engine::test::TempFolder;
using Pairs = engine::ErrMapPairs;
using engine::test::waitFor;

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<int32_t> kMoveEvents = {engine::AXIS_MOVING, engine::AXIS_STOPPED};

// Every test: a fast time scale (50 ms steps take half a millisecond) and the log lines.
struct Scope {
    win::ScopedTimeScale fast{0.01};
    LogCapture log;
};

TEST(AxisAcceptance, SetterRefusalsCarryTheirTextsAndChangeNothing)
{
    // Catches a setter that stores a refused value, accepts a boundary it must refuse
    // (0 counts as negative), refuses one it must accept, or reports the wrong text.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    struct Row {
        const char* name;
        std::function<int(simAx&, engine::ErrorOut)> call;
        std::function<double(simAx&)> value;  // what must stay as it was on a refusal
        int expected;
        const char* operation;
        const char* argument;
        const char* description;
    };
    const Row rows[] = {
        {"VelZero", [](simAx& a, auto e) { return a.velSet(0.0, e); }, [](simAx& a) { return a.velGet(); },
         0, "axis::velSet()", "newVel", "invalid vel : vel <= 0"},
        {"VelNegative", [](simAx& a, auto e) { return a.velSet(-3.0, e); }, [](simAx& a) { return a.velGet(); },
         0, "axis::velSet()", "newVel", "invalid vel : vel <= 0"},
        {"VelAboveMax", [](simAx& a, auto e) { return a.velSet(100.5, e); }, [](simAx& a) { return a.velGet(); },
         0, "axis::velSet()", "newVel", "invalid vel : vel <= 0"},
        {"VelAtMax", [](simAx& a, auto e) { return a.velSet(100.0, e); }, [](simAx& a) { return a.velGet(); },
         1, "", "", ""},
        {"SlowAccEqualAcc", [](simAx& a, auto e) { return a.slowAccSet(20.0, e); },
         [](simAx& a) { return a.slowAccGet(); }, 1, "", "", ""},
        {"SlowAccAboveAcc", [](simAx& a, auto e) { return a.slowAccSet(20.5, e); },
         [](simAx& a) { return a.slowAccGet(); }, 0, "axis::slowAccSet", "newSlowAcc", "newSlowAcc > acc"},
        {"FastAccAboveAcc", [](simAx& a, auto e) { return a.fastAccSet(21.0, e); },
         [](simAx& a) { return a.fastAccGet(); }, 0, "axis::fastAccSet", "newFastAcc", "newFastAcc > acc"},
        {"AccZero", [](simAx& a, auto e) { return a.accSet(0.0, e); }, [](simAx& a) { return a.accGet(); },
         0, "axis::accSet()", "newAcc", "newAcc negative"},
        {"CurrAccNegative", [](simAx& a, auto e) { return a.currAccSet(-1.0, e); },
         [](simAx& a) { return a.currAccGet(); }, 0, "axis::currAccSet()", "newAcc", "newAcc negative"},
        {"DecelZero", [](simAx& a, auto e) { return a.decelSet(0.0, e); }, [](simAx& a) { return a.decelGet(); },
         0, "axis::decelSet()", "newDecel", "newDecel negative"},
        {"PointUnknownId", [](simAx& a, auto e) { return a.pntSet(9, 1.0, e); },
         [](simAx& a) { return a.pntCrdGet(0); }, 0, "linAx::pntSet()", "pntId", "invalid point ID"},
        {"PointCrdBeyondTravel", [](simAx& a, auto e) { return a.pntCrdSet(0, 500.01, e); },
         [](simAx& a) { return a.pntCrdGet(0); }, 0, "linAx::pntCrdSet()", "newCrd", "invalid point coordinate"},
        {"PointCrdNegative", [](simAx& a, auto e) { return a.pntCrdSet(1, -0.01, e); },
         [](simAx& a) { return a.pntCrdGet(1); }, 0, "linAx::pntCrdSet()", "newCrd", "invalid point coordinate"},
        {"PointCrdAtTravel", [](simAx& a, auto e) { return a.pntCrdSet(1, 500.0, e); },
         [](simAx& a) { return a.pntCrdGet(1); }, 1, "", "", ""},
        {"PointLookupUnknownId",
         [](simAx& a, auto e) { return a.pntCrdIdIndGet(9, e) == kInf ? 0 : 1; },
         [](simAx& a) { return a.pntCrdGet(0); }, 0, "linAx::pntCrdIdIndGet()", "pntId", "Can`t find such point id"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto a = makeAxis("X Axis", {{0, 10.0}, {1, 20.0}});
        ASSERT_EQ(a->velSet(50.0), 1);
        const double before = r.value(*a);
        m_log.clear();

        std::unique_ptr<EngineError> refusal;
        EXPECT_EQ(r.call(*a, &refusal), r.expected);
        if (r.expected == 1) {
            EXPECT_FALSE(refusal);
            EXPECT_TRUE(errorLines(m_log).empty());
            continue;
        }
        EXPECT_EQ(r.value(*a), before) << "a refusal changes nothing";
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code(), 1001);
        EXPECT_EQ(refusal->operation(), r.operation);
        EXPECT_EQ(refusal->argument(), r.argument);
        EXPECT_EQ(refusal->description(), r.description);
        EXPECT_EQ(refusal->source().object(), a.get());
        EXPECT_EQ(errorLines(m_log), std::vector<std::string>{refusal->reportText()});
        EXPECT_EQ(a->isOk(), 1) << "a refusal is not the axis's error";
    }
}

TEST(AxisAcceptance, MoveRefusalsComeInTheirOrder)
{
    // Catches the tests of a move made in the wrong order (range, blocked, not
    // initialised, busy), a refused move that queues events or changes the target, and a
    // travel boundary taken wrongly.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    enum Prep { NONE = 0, BLOCKED = 1, INIT = 2, BUSY = 4 };
    struct Row {
        const char* name;
        int prep;
        std::function<int(simAx&, engine::ErrorOut)> move;
        int32_t code;  // 0: accepted
        std::string description;
    };
    auto absTo = [](double t) { return [t](simAx& a, engine::ErrorOut e) { return a.absVelMove(t, 10, 20, e); }; };
    auto endless = [](int32_t d) { return [d](simAx& a, engine::ErrorOut e) { return a.infVelMove(d, 10, e); }; };
    const Row rows[] = {
        {"RangeBeforeEverything", BLOCKED | BUSY, absTo(500.001), 1001, "Invalid target pos. = 500.001"},
        {"NegativeTarget", INIT, absTo(-0.001), 1001, "Invalid target pos. = -0.001"},
        {"BlockedBeforeNotInitAndBusy", BLOCKED | BUSY, absTo(5), 1009, "axis is blocked"},
        {"NotInitBeforeBusy", BUSY, absTo(5), 1012, "axis is not init`!"},
        {"Busy", INIT | BUSY, absTo(5), 1002, "axis is busy"},
        {"ExactlyTheTravel", INIT, absTo(500.0), 0, ""},
        {"EndlessBadDirectionFirst", BLOCKED | BUSY, endless(0), 1001, "direction"},
        {"EndlessBlocked", BLOCKED | BUSY, endless(1), 1009, "axis is blocked"},
        {"EndlessNotInit", BUSY, endless(-1), 1012, "axis is not init`!"},
        {"EndlessBusy", INIT | BUSY, endless(1), 1002, "axis is moving"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto a = makeAxis("X Axis", {{0, 0.0}});
        if (r.prep & INIT) {
            ASSERT_EQ(a->init(), 1);
            ASSERT_EQ(a->wt(-1), 1);
        }
        if (r.prep & BLOCKED) {
            ASSERT_EQ(a->Blocking(), 1);
        }
        if (r.prep & BUSY) {
            // Without a worker (never initialised) the endless test move keeps it busy.
            ASSERT_EQ(a->startInfiniteMove(5.0), 1);
            ASSERT_EQ(a->isBusy(), 1);
        }
        const double targetBefore = a->tarPosGet();
        std::unique_ptr<EngineError> refusal;
        const int result = r.move(*a, &refusal);
        if (r.code == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(a->wt(-1), 1);
            EXPECT_EQ(a->curPosGet(), 500.0);
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->code(), r.code);
            EXPECT_EQ(refusal->description(), r.description);
            EXPECT_EQ(a->tarPosGet(), targetBefore);
            if (r.prep & BUSY) {
                EXPECT_EQ(a->stopInfiniteMove(), 1);
            } else {
                EXPECT_TRUE(drainEvents(*a).empty());
            }
        }
    }
}

TEST(AxisAcceptance, RotaryTargetsWrapIntoOneTurn)
{
    // Catches an angle folded the wrong way, a rotary move that runs the long way, or a
    // negative target refused instead of wrapped.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    struct Angle {
        double in;
        double out;
    };
    for (const Angle& c : {Angle{720, 0}, Angle{-90, 270}, Angle{-360, 360}, Angle{370, 10},
                           Angle{0, 0}, Angle{359.5, 359.5}, Angle{-450, 270}}) {
        double angle = c.in;
        EXPECT_NEAR(engine::normalizeAngle360(angle), c.out, 1e-9) << c.in;
        EXPECT_NEAR(angle, c.out, 1e-9) << "written back for " << c.in;
    }

    struct Move {
        const char* name;
        double start;
        double target;
        double distance;  // what the device half is handed
        double end;
    };
    const Move moves[] = {
        {"ShortWayBack", 350, 10, -340, 10},
        {"NegativeTargetWraps", 10, -90, 260, 270},
        {"FromZero", 0, 90, 90, 90},
        {"MoreThanOneTurn", 20, 740, 0, 20},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        auto a = makeAxis("T Axis", {{0, m.start}}, 360.0);
        a->setRotary(1);
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
        ASSERT_DOUBLE_EQ(a->curPosGet(), m.start);
        ASSERT_EQ(a->absVelMove(m.target, 90, 180), 1);
        EXPECT_NEAR(a->tarPosGet(), m.distance, 1e-9);
        EXPECT_EQ(a->wt(-1), 1);
        EXPECT_NEAR(a->curPosGet(), m.end, 1e-9);
        EXPECT_GE(a->curPosGet(), 0.0);
        EXPECT_LT(a->curPosGet(), 360.0);
    }
}

TEST(AxisAcceptance, MoveTimeEstimates)
{
    // Catches a wrong triangular or trapezoid estimate, or a tiny distance that counts.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto a = makeAxis("X Axis", {{0, 0.0}});
    ASSERT_EQ(a->accGet(), 20.0);
    struct Row {
        double distance;
        double velocity;
        double seconds;
    };
    for (const Row& r : {Row{0.0005, 10, 0}, Row{5, 10, 1.0}, Row{15, 10, 2.0}, Row{1.25, 10, 0.5},
                         Row{100, 20, 6.0}}) {
        EXPECT_DOUBLE_EQ(a->moveTime(r.distance, r.velocity), r.seconds) << r.distance;
    }
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->moveTimeTo(0.0, 10), 0.0);
    EXPECT_DOUBLE_EQ(a->moveTimeTo(15.0, 10), 2.0);
    EXPECT_EQ(a->moveTimeMs(10.0), 0) << "at rest";
}

TEST(AxisAcceptance, SimulatedMoveQueuesItsEventsAndEndsExactlyAtTheTarget)
{
    // Catches a move that ends off target or still moving, events missing or out of
    // order, a move completed at once instead of in simulated time, or a position read
    // that races the worker (thread-sanitizer build).
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto a = makeAxis("X Axis", {{0, 0.0}});
    EXPECT_EQ(a->curPosGet(), -1.0) << "never initialised";
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    ASSERT_EQ(a->curPosGet(), 0.0);
    EXPECT_EQ(a->curVelGet(), 0.0) << "at rest after the initialisation";
    drainEvents(*a);

    ASSERT_EQ(a->absVelMove(10.0, 10.0, 20.0), 1);
    double last = 0.0;
    bool monotonic = true;
    while (a->isBusy()) {
        const double p = a->curPosGet();
        monotonic = monotonic && p >= last && p <= 10.0;
        last = p;
    }
    EXPECT_EQ(a->wt(-1), 1);

    EXPECT_TRUE(monotonic);
    EXPECT_EQ(a->curPosGet(), 10.0);
    EXPECT_EQ(a->curVelGet(), 0.0);
    EXPECT_EQ(a->tarPosGet(), 10.0);
    EXPECT_EQ(a->directionGet(), 1);
    EXPECT_EQ(drainEvents(*a), kMoveEvents);
    EXPECT_TRUE(errorLines(m_log).empty());

    // And back, the other way.
    ASSERT_EQ(a->absMove(0.0), 1);
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->curPosGet(), 0.0);
    EXPECT_EQ(a->directionGet(), 0);
    EXPECT_EQ(drainEvents(*a), kMoveEvents);

    // A move takes its simulated time: 10 mm at 0.01 mm/s last 1000 s of system time, so
    // the axis is seen on its way, moving, long before the end, and stops where it is.
    ASSERT_EQ(a->absVelMove(10.0, 0.01, 20.0), 1);
    ASSERT_TRUE(waitFor([&] { return a->curPosGet() > 0.0; }));
    EXPECT_EQ(a->isBusy(), 1);
    EXPECT_GT(a->curVelGet(), 0.0);
    EXPECT_LT(a->curPosGet(), 5.0);
    ASSERT_EQ(a->motKill(), 1);
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_LT(a->curPosGet(), 5.0) << "stopped on its way";
}

TEST(AxisAcceptance, KillMidMoveStopsShortAndTheConveyorNeverMoves)
{
    // Catches a kill that is ignored, that leaves the axis busy or in error, or that
    // loses the stop event; and a conveyor motor that moves or queues events.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto a = makeAxis("X Axis", {{0, 0.0}});
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    ASSERT_EQ(a->absVelMove(400.0, 10.0, 20.0), 1);
    ASSERT_TRUE(waitFor([&] { return a->curPosGet() > 1.0; }));
    EXPECT_EQ(a->motKill(), 1);
    EXPECT_EQ(a->wt(-1), 1);
    const double stopped = a->curPosGet();
    EXPECT_GT(stopped, 1.0);
    EXPECT_LT(stopped, 400.0);
    EXPECT_EQ(a->isOk(), 1);
    EXPECT_EQ(drainEvents(*a), kMoveEvents);

    // An initialisation during a move stops it and starts the axis again at point 0.
    // In real time here: the initialisation gives the stopped move 100 ms to end.
    win::ScopedTimeScale realTime(1.0);
    ASSERT_EQ(a->absVelMove(400.0, 10.0, 20.0), 1);
    ASSERT_TRUE(waitFor([&] { return a->curPosGet() > stopped + 1.0; }));
    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(a->init(&refusal), 1) << (refusal ? refusal->reportText() : "");
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->curPosGet(), 0.0);
    EXPECT_EQ(a->isOk(), 1);
    EXPECT_EQ(drainEvents(*a), kMoveEvents);

    auto conveyor = makeAxis("Motor Conveyor", {{0, 0.0}});
    ASSERT_EQ(conveyor->init(), 1);
    ASSERT_EQ(conveyor->wt(-1), 1);
    ASSERT_EQ(conveyor->absMove(300.0), 1);
    EXPECT_EQ(conveyor->wt(-1), 1);
    EXPECT_EQ(conveyor->curPosGet(), 0.0);
    EXPECT_TRUE(drainEvents(*conveyor).empty());
}

TEST(AxisAcceptance, EndlessAndTestMovesRunUntilStopped)
{
    // Catches an endless test move that ends by itself or cannot be stopped, a
    // repetitive move that does not turn at its bounds, and an endless move that moves
    // the simulated position or forgets its target.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto a = makeAxis("X Axis", {{0, 40.0}});
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);

    ASSERT_EQ(a->startInfiniteMove(5.0), 1);
    std::unique_ptr<EngineError> timeOut;
    EXPECT_EQ(a->wt(2000, &timeOut), 0) << "still running after two seconds";
    ASSERT_TRUE(timeOut);
    EXPECT_EQ(timeOut->code(), 1005);
    EXPECT_EQ(a->stopInfiniteMove(), 1);
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->curPosGet(), 40.0);

    for (int32_t direction : {1, -1}) {
        ASSERT_EQ(a->infMove(direction), 1);
        EXPECT_EQ(a->wt(-1), 1);
        EXPECT_EQ(a->tarPosGet(), direction == 1 ? 500.0 : 0.0);
        EXPECT_EQ(a->curPosGet(), 40.0);
    }
    EXPECT_TRUE(drainEvents(*a).empty());

    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(a->startRepitativeMove(-1.0, 50.0, 20.0, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->operation(), "simAx:: startRepitativeMove");
    EXPECT_EQ(refusal->description(), "Invalid Min. pos. = -1");
    EXPECT_EQ(a->startRepitativeMove(10.0, 500.5, 20.0, &refusal), 0);
    EXPECT_EQ(refusal->description(), "Invalid Max. pos. = 500.5");

    ASSERT_EQ(a->startRepitativeMove(10.0, 50.0, 20.0), 1);
    // Max, min, max: three moves started.
    ASSERT_TRUE(waitFor([&] { return a->events().count() >= 5; }));
    EXPECT_EQ(a->stopRepetitiveMove(), 1);
    EXPECT_EQ(a->wt(-1), 1);
    const std::vector<int32_t> events = drainEvents(*a);
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events.size() % 2, 0u);
    const double end = a->curPosGet();
    EXPECT_TRUE(end == 10.0 || end == 50.0) << end;
}

TEST(AxisAcceptance, ReinitialisesAfterTheSetNumberOfMoves)
{
    // Catches a counter that never triggers, triggers one move early or late, or does
    // not restart after the initialisation.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto a = makeAxis("X Axis", {{0, 5.0}});
    a->m_reinitPeriod = 3;
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    ASSERT_EQ(a->moveCountGet(), 0);
    const int32_t expected[] = {1, 2, 0, 1, 2, 0};
    double target = 10.0;
    for (int32_t count : expected) {
        ASSERT_EQ(a->absMove(target), 1);
        EXPECT_EQ(a->moveCountGet(), count) << "move to " << target;
        EXPECT_EQ(a->wt(-1), 1);
        EXPECT_EQ(a->curPosGet(), target);
        target += 10.0;
    }

    auto off = makeAxis("Y Axis", {{0, 5.0}});
    ASSERT_EQ(off->init(), 1);
    ASSERT_EQ(off->wt(-1), 1);
    for (double t : {10.0, 20.0, 30.0, 40.0}) {
        ASSERT_EQ(off->absMove(t), 1);
        EXPECT_EQ(off->moveCountGet(), 0) << "held at 0 while the period is off";
        ASSERT_EQ(off->wt(-1), 1);
    }
}

TEST(AxisAcceptance, WaferAxisReportsTheSimulatedDiameterAtInitialisation)
{
    // Catches the wafer table's diameter not recorded when its Y axis is initialised in
    // simulation, or recorded for another axis.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    std::vector<double> reported;
    auto old = engine::setWaferDiameterHandler([&](double d) { reported.push_back(d); });
    auto y = makeAxis("Wafer Y Axis", {{0, 0.0}});
    auto x = makeAxis("Wafer X Axis", {{0, 0.0}});
    ASSERT_EQ(x->init(), 1);
    ASSERT_EQ(y->MTSInit(), 1);
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(y->init(), 1);
    EXPECT_EQ(reported, std::vector<double>{187.0});
    engine::setWaferDiameterHandler(old);
}

// --- Stations ----------------------------------------------------------------------------

TEST(AxisAcceptance, StationMovesItsAxesAndHoldsThemBlockedUntilAllArrive)
{
    // Catches a station that releases an arrived axis before the others, ends before the
    // last axis arrives, leaves its axes blocked, or moves to the wrong points.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto x = makeAxis("Head X Axis", {{0, 0.0}, {1, 5.0}});
    auto y = makeAxis("Head Y Axis", {{0, 0.0}, {1, 300.0}});
    // Forty seconds of system time on its way: long beside X's move, even on a loaded
    // machine, and short beside the station's 100 s wait for its axes.
    ASSERT_EQ(y->maxVelSet(7.5), 1);
    for (simAx* a : {x.get(), y.get()}) {
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
    }
    station st;
    st.setName("BHead bond station");
    st.axes().add(x.get(), 1);
    st.axes().add(y.get(), 1);
    EXPECT_EQ(st.isInit(), 1);
    EXPECT_EQ(st.pntCrdGet(y.get()), 300.0);

    ASSERT_EQ(st.move(), 1);
    ASSERT_TRUE(waitFor([&] { return x->curPosGet() == 5.0 && !x->isBusy() && x->isBlocked(); }));
    EXPECT_EQ(st.isBusy(), 1) << "Y is still on its way";
    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(x->absMove(0.0, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1009) << "an arrived axis stays the station's";
    refusal.reset();
    EXPECT_EQ(st.move(&refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1009);

    EXPECT_EQ(st.wt(-1), 1);
    EXPECT_EQ(x->curPosGet(), 5.0);
    EXPECT_EQ(y->curPosGet(), 300.0);
    EXPECT_EQ(x->isBlocked(), 0);
    EXPECT_EQ(y->isBlocked(), 0);
    EXPECT_EQ(st.isOk(), 1);
}

TEST(AxisAcceptance, StationKillsAndUnblocksAllWhenOneAxisRefuses)
{
    // Catches a station that leaves the other axes running or blocked after a refusal,
    // reports success, or logs its silent kill record.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto x = makeAxis("Head X Axis", {{0, 0.0}, {2, 400.0}});
    auto t = makeAxis("Head T Axis", {{0, 0.0}, {2, 900.0}});  // beyond its travel
    ASSERT_EQ(x->maxVelSet(10.0), 1);
    for (simAx* a : {x.get(), t.get()}) {
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
    }
    station st;
    st.axes().add(x.get(), 2);
    st.axes().add(t.get(), 2);
    m_log.clear();

    ASSERT_EQ(st.move(), 1);
    std::unique_ptr<EngineError> error;
    EXPECT_EQ(st.wt(-1, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 8001);
    EXPECT_EQ(error->operation(), "Station was killed");
    EXPECT_EQ(x->wt(-1), 1);
    EXPECT_LT(x->curPosGet(), 400.0) << "X was killed on its way";
    EXPECT_EQ(x->isBlocked(), 0);
    EXPECT_EQ(t->isBlocked(), 0);
    EXPECT_EQ(t->curPosGet(), 0.0);
    const auto lines = errorLines(m_log);
    ASSERT_EQ(lines.size(), 1u) << "only the axis's refusal is logged";
    EXPECT_NE(lines[0].find("ERROR 1001"), std::string::npos) << lines[0];
}

TEST(AxisAcceptance, StationRefusalsAndLookups)
{
    // Catches a station that starts over a moving axis, an index lookup past the set,
    // a kill on an idle station that leaves an error, or a lookup of a foreign axis that
    // logs without being asked.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto x = makeAxis("Head X Axis", {{0, 0.0}, {1, 200.0}});
    auto other = makeAxis("Other", {{0, 0.0}});
    ASSERT_EQ(x->init(), 1);
    ASSERT_EQ(x->wt(-1), 1);
    station st;
    st.axes().add(x.get(), 1);

    for (int32_t index : {-1, 1, 7})
        EXPECT_EQ(st.getAxis(index), nullptr) << index;
    EXPECT_EQ(st.getAxis(0), x.get());

    m_log.clear();
    EXPECT_EQ(st.pntIdGet(other.get()), -1);
    EXPECT_TRUE(errorLines(m_log).empty());
    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(st.pntCrdGet(other.get(), &refusal), -1.0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->operation(), "axStEls::pntCrdGet");
    EXPECT_EQ(refusal->description(), "Can`t find such axis");
    EXPECT_EQ(st.pntCrdSet(x.get(), 150.0), 1);
    EXPECT_EQ(x->pntCrdIdIndGet(1), 150.0);

    EXPECT_EQ(st.kill(), 1);
    EXPECT_EQ(st.isOk(), 1) << "killing an idle station changes nothing";

    ASSERT_EQ(x->absMove(100.0), 1);
    refusal.reset();
    EXPECT_EQ(st.move(&refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->description(), "station is busy");
    EXPECT_EQ(x->wt(-1), 1);
    EXPECT_EQ(x->isBlocked(), 0);
}

// --- Database and files -------------------------------------------------------------------

// The main database in a temporary data root.
class Database {
public:
    Database()
    {
        const char* old = std::getenv("QUIVRA_ROOT");
        m_oldRoot = old ? old : "";
        setenv("QUIVRA_ROOT", m_root.path().c_str(), 1);
        EXPECT_EQ(InitPOET(0, nullptr, 1), 0);
        EXPECT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        open();
    }
    ~Database()
    {
        close();
        DeinitPOET();
        setenv("QUIVRA_ROOT", m_oldRoot.c_str(), 1);
    }
    void open() { EXPECT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0); }
    void close()
    {
        if (m_base)
            PtRoot::UngetBase(m_base);
        m_base = nullptr;
    }
    PtBase* base() const { return m_base; }

private:
    TempFolder m_root;
    std::string m_oldRoot;
    PtBase* m_base = nullptr;
};

// An axis with every persistent member away from its default.
void fillAxis(simAx& a)
{
    a.setName("Head X Axis");
    EXPECT_EQ(a.SFSet(0.5), 1);
    EXPECT_EQ(a.maxVelSet(200.0), 1);
    EXPECT_EQ(a.slowVelSet(12.0), 1);
    EXPECT_EQ(a.fastVelSet(150.0), 1);
    EXPECT_EQ(a.accSet(30.0), 1);
    EXPECT_EQ(a.slowAccSet(5.0), 1);
    EXPECT_EQ(a.fastAccSet(25.0), 1);
    EXPECT_EQ(a.decelSet(40.0), 1);
    EXPECT_EQ(a.killDecSet(60.0), 1);
    EXPECT_EQ(a.velSet(150.0), 1);
    a.m_BackLashDistance = 0.2;
    a.m_traceNumber = 7;
    a.m_reinitPeriod = 4;
    a.m_moveCount = 2;
    a.m_travel = 250.0;
    EXPECT_EQ(a.addPoint(0, 1.5), 1);
    EXPECT_EQ(a.addPoint(3, 42.25), 1);
    auto* p = new Parameter;
    p->m_name = PtString("Board Number");
    p->m_value = 2.0;
    p->m_category = PtString("HW Parameters");
    EXPECT_EQ(a.generalParList().m_params.Append(p), 0);
    EXPECT_EQ(a.applyCorrection({{10.0, 10.001}, {20.0, 19.998}}), 1);
}

// Catches a member lost, swapped or left at its default.
void expectFilled(simAx& a)
{
    EXPECT_EQ(a.getName(), PtString("Head X Axis"));
    EXPECT_EQ(a.SFGet(), 0.5);
    EXPECT_EQ(a.maxVelGet(), 200.0);
    EXPECT_EQ(a.slowVelGet(), 12.0);
    EXPECT_EQ(a.fastVelGet(), 150.0);
    EXPECT_EQ(a.accGet(), 30.0);
    EXPECT_EQ(a.slowAccGet(), 5.0);
    EXPECT_EQ(a.fastAccGet(), 25.0);
    EXPECT_EQ(a.decelGet(), 40.0);
    EXPECT_EQ(a.killDecGet(), 60.0);
    EXPECT_EQ(a.backLashDistanceGet(), 0.2);
    EXPECT_EQ(a.traceNumberGet(), 7);
    EXPECT_EQ(a.reinitPeriodGet(), 4);
    EXPECT_EQ(a.moveCountGet(), 2);
    EXPECT_EQ(a.travelGet(), 250.0);
    EXPECT_EQ(a.pointCount(), 2u);
    EXPECT_EQ(a.pntCrdIdIndGet(3), 42.25);
    EXPECT_EQ(a.pntIDGet(0), 0);
    EXPECT_EQ(a.pntCrdGet(0), 1.5);
    Parameter* p = a.generalParList().getPar(PtString("Board Number"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_value, 2.0);
    p->Forget();
    EXPECT_EQ(a.errMapGet(), (Pairs{{10.0, 10.001}, {20.0, 19.998}}));
}

TEST(AxisAcceptance, AxesWithTheirPointsSurviveAReload)
{
    // Catches a persistent member not stored or read back, points or map entries lost,
    // a transient value (current velocity, acceleration, initialised state) that comes
    // back from the database, and an axis without points read back with no point set.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    Database db;
    auto* a = new simAx;
    a->Remember();
    fillAxis(*a);
    a->setRotary(1);
    auto* bare = new simAx;
    bare->Remember();
    ASSERT_EQ(a->Assign(db.base()), 0);
    ASSERT_EQ(bare->Assign(db.base()), 0);
    ASSERT_EQ(a->Store(3), 0);
    ASSERT_EQ(bare->Store(3), 0);
    const int64_t id = a->GetID();
    const int64_t bareId = bare->GetID();
    ASSERT_EQ(a->Forget(), 0);
    ASSERT_EQ(bare->Forget(), 0);
    db.close();
    db.open();

    PtObject* loaded = nullptr;
    ASSERT_EQ(db.base()->Load(id, loaded), 0);
    auto* back = dynamic_cast<simAx*>(loaded);
    ASSERT_NE(back, nullptr);
    expectFilled(*back);
    EXPECT_EQ(back->isRotary(), 1);
    EXPECT_EQ(back->velGet(), 0.0) << "the current velocity is not stored";
    EXPECT_EQ(back->currAccGet(), 0.0);
    EXPECT_EQ(back->isInit(), 0);
    EXPECT_EQ(back->curPosGet(), -1.0);

    // It still works: initialised at its point 0, it moves and reports.
    ASSERT_EQ(back->init(), 1);
    ASSERT_EQ(back->wt(-1), 1);
    EXPECT_EQ(back->curPosGet(), 1.5);
    ASSERT_EQ(back->moveToPoint(3), 1);
    EXPECT_EQ(back->wt(-1), 1);
    EXPECT_EQ(back->curPosGet(), 42.25);
    EXPECT_EQ(drainEvents(*back), kMoveEvents);
    back->Forget();

    ASSERT_EQ(db.base()->Load(bareId, loaded), 0);
    auto* bareBack = dynamic_cast<simAx*>(loaded);
    ASSERT_NE(bareBack, nullptr);
    EXPECT_EQ(bareBack->pointCount(), 0u);
    EXPECT_EQ(bareBack->pntIDGet(0), -1);
    EXPECT_EQ(bareBack->isErrMapExists(), 0);
    bareBack->Forget();
}

TEST(AxisAcceptance, RestoringCopyKeepsNamePointsParametersAndMap)
{
    // Catches the restoring copy that comes back as a default axis (no name, points or
    // parameters), shares the source's objects, or starts a worker; and a bare copy that
    // initialises to an infinite position.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto source = std::make_unique<simAx>();
    fillAxis(*source);
    simAx copy(*source);
    expectFilled(copy);
    EXPECT_EQ(copy.isInit(), 0);
    EXPECT_FALSE(copy.hasWorker());
    Parameter* mine = copy.generalParList().getPar(PtString("Board Number"));
    Parameter* theirs = source->generalParList().getPar(PtString("Board Number"));
    EXPECT_NE(mine, theirs) << "the copy has parameters of its own";
    mine->m_value = 9.0;
    EXPECT_EQ(theirs->m_value, 2.0);
    mine->Forget();
    theirs->Forget();
    ASSERT_EQ(copy.init(), 1);
    ASSERT_EQ(copy.wt(-1), 1);
    EXPECT_EQ(copy.curPosGet(), 1.5);

    simAx bare;
    simAx bareCopy(bare);
    ASSERT_EQ(bareCopy.init(), 1);
    ASSERT_EQ(bareCopy.wt(-1), 1);
    EXPECT_EQ(bareCopy.curPosGet(), 0.0) << "no point 0: a position inside the travel";
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AxisAcceptance, ErrorMapFileRoundTrip)
{
    // Catches entries lost, reordered or rounded on the way through the file, an empty
    // map that writes no root, an import that adds to the map instead of replacing it,
    // and attributes read by name instead of by position.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    ScopedDataRoot dir;
    const Pairs maps[] = {
        {},
        {{0.0, 0.0}, {10.0, 10.002}},
        {{10.0, 10.001}, {-5.5, -5.4999999}, {1e-7, 3.0000000000000004}, {480.125, 479.9}},
    };
    for (const Pairs& map : maps) {
        SCOPED_TRACE(map.size());
        auto a = makeAxis("Head Y Axis", {{0, 0.0}});
        ASSERT_EQ(a->applyCorrection(map), 1);
        const std::string path = (dir.path() / "map.err").string();
        ASSERT_EQ(a->exportErrMapToXML(path), 1);
        const std::string text = readFile(path);
        EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8'?>", 0), 0u) << text;
        EXPECT_NE(text.find("<ErrMap"), std::string::npos) << text;

        auto b = makeAxis("Head Y Axis", {{0, 0.0}});
        ASSERT_EQ(b->applyCorrection({{1.0, 2.0}, {3.0, 4.0}}), 1);
        ASSERT_EQ(b->importErrMapFromXML(path), 1);
        EXPECT_EQ(b->errMapGet(), map);
        EXPECT_EQ(b->isErrMapExists(), map.empty() ? 0 : 1);
    }

    auto a = makeAxis("Head Y Axis", {{0, 0.0}});
    ASSERT_EQ(a->applyCorrection({{1.0, 2.5}}), 1);
    const std::string path = (dir.path() / "one.err").string();
    ASSERT_EQ(a->exportErrMapToXML(path), 1);
    EXPECT_NE(readFile(path).find(R"(<Entry AxisCoord="1" LaserCoord="2.5" />)"), std::string::npos)
        << readFile(path);

    struct Read {
        const char* name;
        const char* text;
        Pairs expected;
    };
    const Read reads[] = {
        {"SwappedAttributesSwapTheValues",
         R"(<ErrMap><Entry LaserCoord="2" AxisCoord="1"/><Entry LaserCoord="12" AxisCoord="11"/></ErrMap>)",
         {{2.0, 1.0}, {12.0, 11.0}}},
        {"OtherElementsIgnoredNestedEntriesNotRead",
         R"(<?xml version="1.0"?><ErrMap><Note/><Entry AxisCoord="1" LaserCoord="2"><Entry AxisCoord="9" LaserCoord="9"/></Entry><Group><Entry AxisCoord="8" LaserCoord="8"/></Group><Entry AxisCoord="3" LaserCoord="4" Extra="x"/></ErrMap>)",
         {{1.0, 2.0}, {3.0, 4.0}}},
        {"EmptyRootClears", "<ErrMap/>", {}},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        const auto file = dir.path() / "read.err";
        writeFile(file, r.text);
        auto b = makeAxis("Head Y Axis", {{0, 0.0}});
        ASSERT_EQ(b->applyCorrection({{7.0, 7.5}}), 1);
        EXPECT_EQ(b->importErrMapFromXML(file.string()), 1);
        EXPECT_EQ(b->errMapGet(), r.expected);
    }
}

TEST(AxisAcceptance, UnreadableErrorMapFileFailsAndLeavesTheMap)
{
    // Catches an import that reports success for a file it could not use, changes the
    // map anyway, or fails without a logged error naming the file; and an export that
    // reports success when nothing was written.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    ScopedDataRoot dir;
    struct Row {
        const char* name;
        const char* text;  // null: no file at all
    };
    const Row rows[] = {
        {"Missing", nullptr},
        {"Empty", ""},
        {"NotXml", "ErrMap AxisCoord=1"},
        {"Truncated", R"(<ErrMap><Entry AxisCoord="1" LaserCoord="2"/>)"},
        {"NoErrMapRoot", R"(<Other><Entry AxisCoord="1" LaserCoord="2"/></Other>)"},
        {"EntryWithOneAttribute", R"(<ErrMap><Entry AxisCoord="1" LaserCoord="2"/><Entry AxisCoord="3"/></ErrMap>)"},
        {"EntryNotANumber", R"(<ErrMap><Entry AxisCoord="1" LaserCoord="2x"/></ErrMap>)"},
        {"EntryEmptyValue", R"(<ErrMap><Entry AxisCoord="" LaserCoord="2"/></ErrMap>)"},
        {"EntryInfinite", R"(<ErrMap><Entry AxisCoord="inf" LaserCoord="2"/></ErrMap>)"},
    };
    const Pairs before = {{5.0, 5.5}, {6.0, 6.25}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto file = dir.path() / (std::string(r.name) + ".err");
        if (r.text)
            writeFile(file, r.text);
        ASSERT_EQ(std::filesystem::exists(file), r.text != nullptr);
        auto a = makeAxis("Head Y Axis", {{0, 0.0}});
        ASSERT_EQ(a->applyCorrection(before), 1);
        m_log.clear();

        std::unique_ptr<EngineError> error;
        EXPECT_EQ(a->importErrMapFromXML(file.string(), &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->argument(), file.string());
        EXPECT_EQ(a->errMapGet(), before);
        const auto lines = errorLines(m_log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
        EXPECT_EQ(a->importErrMapFromXML(file.string()), 0) << "also without the out-parameter";
    }

    auto a = makeAxis("Head Y Axis", {{0, 0.0}});
    ASSERT_EQ(a->applyCorrection(before), 1);
    const auto nowhere = dir.path() / "no such folder" / "map.err";
    std::unique_ptr<EngineError> error;
    m_log.clear();
    EXPECT_EQ(a->exportErrMapToXML(nowhere.string(), &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->argument(), nowhere.string());
    EXPECT_EQ(errorLines(m_log).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // Writing over an existing file replaces it whole.
    const auto file = dir.path() / "over.err";
    writeFile(file, "old contents");
    EXPECT_EQ(a->exportErrMapToXML(file.string()), 1);
    auto b = makeAxis("Head Y Axis", {{0, 0.0}});
    EXPECT_EQ(b->importErrMapFromXML(file.string()), 1);
    EXPECT_EQ(b->errMapGet(), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "over.err.tmp"));
}

// ---- Foundation repairs ----------------------------------------------------------------

TEST(FoundationRepairAcceptanceStations, DestroyingAStationRightAfterItsMoveGivesItsAxesBack)
{
    // Catches a move that the station's stop drops after move() blocked the axes, leaving
    // them blocked for good (every later move refused with 1009). Whether the worker took
    // the move first is a race, so the destruction is repeated.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    auto x = makeAxis("Head X Axis", {{0, 0.0}, {1, 5.0}});
    auto y = makeAxis("Head Y Axis", {{0, 0.0}, {1, 6.0}});
    for (simAx* a : {x.get(), y.get()}) {
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
    }
    for (int i = 0; i < 100 && !::testing::Test::HasFailure(); ++i) {
        SCOPED_TRACE(i);
        {
            station st;
            st.axes().add(x.get(), 1);
            st.axes().add(y.get(), 1);
            ASSERT_EQ(st.move(), 1);  // blocks the axes for the move
        }
        for (simAx* a : {x.get(), y.get()}) {
            ASSERT_EQ(a->wt(-1), 1);
            EXPECT_EQ(a->isBlocked(), 0);
            std::unique_ptr<EngineError> refusal;
            EXPECT_EQ(a->absMove(0.0, &refusal), 1) << (refusal ? refusal->description() : "");
            EXPECT_EQ(a->wt(-1), 1);
        }
    }
}

TEST(FoundationRepairAcceptanceStations, DestroyingAStationMidMoveEndsItsWaitWithoutATimeOutOnTheAxis)
{
    // Catches a station whose wait for an axis outlives its stop: the stop protocol then
    // aborts the wait, which leaves a false 1005 "time-out occured" on the axis, or the
    // destruction waits out the protocol's whole acknowledge time.
    struct Row {
        const char* name;
        double destroyScale;  // time scale while the station is destroyed
    } rows[] = {
        {"acknowledgeShort", 0.1},   // the protocol gives up soon and aborts the wait
        {"acknowledgeLong", 1000.0}, // the protocol's 1000 ms last 1000 s
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scope scope;
        [[maybe_unused]] LogCapture& m_log = scope.log;
        // Y's move (50 s) is well inside the station's wait for it (100 s): 5 s and 10 s.
        win::ScopedTimeScale moving(0.1);
        auto x = makeAxis("Head X Axis", {{0, 0.0}, {1, 5.0}});
        auto y = makeAxis("Head Y Axis", {{0, 0.0}, {1, 300.0}});
        ASSERT_EQ(y->maxVelSet(6.0), 1);
        for (simAx* a : {x.get(), y.get()}) {
            ASSERT_EQ(a->init(), 1);
            ASSERT_EQ(a->wt(-1), 1);
        }
        auto st = std::make_unique<station>();
        st->axes().add(x.get(), 1);
        st->axes().add(y.get(), 1);
        ASSERT_EQ(st->move(), 1);
        ASSERT_TRUE(waitFor([&] { return x->curPosGet() == 5.0 && !x->isBusy() && x->isBlocked(); }))
            << "the station holds X and waits for Y";
        ASSERT_EQ(y->isBusy(), 1);

        bool prompt = false;
        {
            win::ScopedTimeScale destroyScale(row.destroyScale);
            std::atomic<bool> destroyed{false};
            std::thread destroy([&] {
                st.reset();
                destroyed = true;
            });
            // Well inside the 10 s the station would wait for Y before giving up.
            prompt = waitFor([&] { return destroyed.load(); }, 5000);
            if (!prompt)
                y->motKill();  // lets a station that waits for its axis end
            destroy.join();
        }
        EXPECT_TRUE(prompt) << "the destruction ended the station's wait";
        auto error = y->errCopy();
        EXPECT_EQ(error->code(), 0) << error->operation() << " " << error->description();
        EXPECT_EQ(x->isBlocked(), 0);
        EXPECT_EQ(y->isBlocked(), 0);
        EXPECT_EQ(y->isBusy(), 1) << "Y goes on with its own move";
        ASSERT_EQ(y->motKill(), 1);
        EXPECT_EQ(y->wt(-1), 1);
        EXPECT_EQ(y->absMove(0.0), 1);
        EXPECT_EQ(y->wt(-1), 1);
    }
}

TEST(FoundationRepairAcceptanceErrorMap, PathsAreMachinePathsUnderTheDataRoot)
{
    // Catches a client's path used as it stands: a machine path written as a file of that
    // literal name in the working folder, "../" and absolute paths that write outside the
    // data root, and a NUL that cuts the name.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    ScopedDataRoot root;
    TempFolder outside;
    std::filesystem::create_directories(root.path() / "Quivra");
    const std::filesystem::path cwd = std::filesystem::current_path();
    const Pairs map = {{0.0, 0.01}, {10.0, 10.02}};
    struct Row {
        const char* name;
        std::string path;
        std::filesystem::path file;     // where it lands; empty: refused
        std::filesystem::path notThere; // what must not come to exist
    };
    const Row rows[] = {
        {"machinePath", "C:\\Quivra\\x.err", root.path() / "Quivra" / "x.err", cwd / "C:\\Quivra\\x.err"},
        {"localPathUnderTheRoot", (root.path() / "Quivra" / "local.err").string(), root.path() / "Quivra" / "local.err",
         {}},
        {"parentOfTheRoot", "../up.err", {}, root.path().parent_path() / "up.err"},
        {"machinePathClimbingOut", "C:\\Quivra\\..\\..\\up2.err", {}, root.path().parent_path() / "up2.err"},
        {"absolutePathOutside", (outside.path() / "abs.err").string(), {}, outside.path() / "abs.err"},
        {"nulInTheName", std::string("C:\\Quivra\\cut.err\0.txt", 22), {}, root.path() / "Quivra" / "cut.err"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto a = makeAxis("Head Y Axis", {{0, 0.0}});
        ASSERT_EQ(a->applyCorrection(map), 1);
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(a->exportErrMapToXML(row.path, &error), row.file.empty() ? 0 : 1);
        if (!row.notThere.empty()) {
            EXPECT_FALSE(std::filesystem::exists(row.notThere)) << row.notThere;
        }
        if (row.file.empty()) {
            ASSERT_TRUE(error);
            EXPECT_NE(error->code(), 0);
        } else {
            EXPECT_TRUE(std::filesystem::exists(row.file)) << row.file;
        }

        // The import reads the same file, or refuses the same path and keeps the map.
        if (row.file.empty() && !row.notThere.empty() && !std::filesystem::exists(row.notThere.parent_path()))
            continue;
        if (row.file.empty() && !row.notThere.empty())
            writeFile(row.notThere, R"(<ErrMap><Entry AxisCoord="1" LaserCoord="2"/><Entry AxisCoord="2" LaserCoord="3"/></ErrMap>)");
        auto b = makeAxis("Head Y Axis", {{0, 0.0}});
        const Pairs before = {{7.0, 7.5}, {8.0, 8.5}};
        ASSERT_EQ(b->applyCorrection(before), 1);
        error.reset();
        EXPECT_EQ(b->importErrMapFromXML(row.path, &error), row.file.empty() ? 0 : 1);
        EXPECT_EQ(b->errMapGet(), row.file.empty() ? before : map);
        if (row.file.empty() && !row.notThere.empty())
            std::filesystem::remove(row.notThere);
    }
}

TEST(FoundationRepairAcceptanceErrorMap, ImportRefusesAMapTheCorrectionCannotUse)
{
    // Catches an import that takes a map no homing can load (one entry: no spacing; the
    // same axis coordinate twice at the start), one that would move the homed axis by
    // absurd amounts (a coordinate of 1e300), or a file with a second root element.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    ScopedDataRoot dir;
    struct Row {
        const char* name;
        const char* text;
        bool accepted;
    };
    const Row rows[] = {
        {"OneEntry", R"(<ErrMap><Entry AxisCoord="10" LaserCoord="10.01"/></ErrMap>)", false},
        {"NoSpacing", R"(<ErrMap><Entry AxisCoord="10" LaserCoord="10"/><Entry AxisCoord="10" LaserCoord="11"/></ErrMap>)",
         false},
        {"HugeAxisCoordinate",
         R"(<ErrMap><Entry AxisCoord="0" LaserCoord="0"/><Entry AxisCoord="1e300" LaserCoord="10"/></ErrMap>)", false},
        {"HugeLaserCoordinate",
         R"(<ErrMap><Entry AxisCoord="0" LaserCoord="1e300"/><Entry AxisCoord="10" LaserCoord="10"/></ErrMap>)", false},
        {"BeyondOneTravelBelow",
         R"(<ErrMap><Entry AxisCoord="-500.5" LaserCoord="0"/><Entry AxisCoord="10" LaserCoord="10"/></ErrMap>)", false},
        {"TwoRoots",
         R"(<ErrMap><Entry AxisCoord="0" LaserCoord="0"/><Entry AxisCoord="10" LaserCoord="10"/></ErrMap><ErrMap/>)",
         false},
        {"RootAndAnotherElement",
         R"(<ErrMap><Entry AxisCoord="0" LaserCoord="0"/><Entry AxisCoord="10" LaserCoord="10"/></ErrMap><Other/>)",
         false},
        {"OneTravelEitherSide",
         R"(<ErrMap><Entry AxisCoord="-500" LaserCoord="-499.9"/><Entry AxisCoord="1000" LaserCoord="999.9"/></ErrMap>)",
         true},
        {"EmptyClears", "<ErrMap/>", true},
    };
    const Pairs before = {{5.0, 5.5}, {6.0, 6.25}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto file = dir.path() / (std::string(r.name) + ".err");
        writeFile(file, r.text);
        auto a = makeAxis("Head Y Axis", {{0, 0.0}});  // travel 500
        ASSERT_EQ(a->applyCorrection(before), 1);
        m_log.clear();
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(a->importErrMapFromXML(file.string(), &error), r.accepted ? 1 : 0);
        if (r.accepted) {
            EXPECT_NE(a->errMapGet(), before);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 2);
        EXPECT_FALSE(error->description().empty());
        EXPECT_EQ(a->errMapGet(), before) << "nothing changed";
        EXPECT_EQ(errorLines(m_log).size(), 1u);
    }
}

TEST(FoundationRepairAcceptanceAxes, PointSetWritesItsDispenseSegmentTrace)
{
    // Catches a point set that writes no line to the dispense segment's trace, or the
    // wrong text, level or code.
    Scope scope;
    [[maybe_unused]] LogCapture& m_log = scope.log;
    struct Row {
        const char* name;
        int32_t traceLevel;
        int32_t pointId;
        const char* line;  // null: nothing written
        int32_t code;
    } rows[] = {
        {"setAtTheHighestLevel", 4, 1, "\t\t\t\tpntSet is successful", 0},
        {"noSuchPoint", 4, 9, "\t\t\t\tpntSet is not successful  resultSet.GetNum()  = 0", 4},
        {"levelBelowFour", 3, 1, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TraceLog dispense(SEG_DISPENSE);
        dispense.setLevel(row.traceLevel);
        engine::setSegmentTrace(SEG_DISPENSE, &dispense);
        auto a = makeAxis("Head Z Axis", {{0, 0.0}, {1, 2.0}});
        m_log.clear();
        (void)a->pntSet(row.pointId, 3.5);
        engine::setSegmentTrace(SEG_DISPENSE, nullptr);
        std::vector<engine::test::LoggedLine> traced;
        for (const auto& line : m_log.lines())
            if (line.text.find("pntSet") != std::string::npos && line.text.rfind("ERROR", 0) != 0)
                traced.push_back(line);
        if (!row.line) {
            EXPECT_TRUE(traced.empty());
            continue;
        }
        ASSERT_EQ(traced.size(), 1u);
        EXPECT_EQ(traced[0].text, row.line);
        EXPECT_EQ(traced[0].level, row.code);
    }
    auto a = makeAxis("Head Z Axis", {{1, 2.0}});
    m_log.clear();
    EXPECT_EQ(a->pntSet(1, 3.0), 1) << "no trace set: nothing written, nothing fails";
    EXPECT_TRUE(m_log.lines().empty());
}

}  // namespace
