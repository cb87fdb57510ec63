// What the acceptance suite leaves out: point lookups by index, an unbounded travel,
// refusals of enable while busy, the block rules of an axis set, and instant moves.

#include "axis_fixture.h"
#include "engine/devices/axes/station.h"
#include "engine/testing/engine_db_fixture.h"
#include "win/instant.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using engine::EngineError;
using engine::test::drainEvents;
using engine::test::LogCapture;
using engine::test::makeAxis;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(AxisPoints, LookupsByIndexStayInsideTheSet)
{
    // Catches an index lookup that reads past the set, a coordinate set at an index
    // outside the set reported as done, and a move to an unknown point that moves.
    LogCapture log;
    auto a = makeAxis("X Axis", {{0, 10.0}, {4, 40.0}});
    struct Row {
        int32_t index;
        int32_t id;
        double crd;
    };
    for (const Row& r : {Row{0, 0, 10.0}, Row{1, 4, 40.0}, Row{2, -1, kInfinity}, Row{-1, -1, kInfinity}}) {
        EXPECT_EQ(a->pntIDGet(r.index), r.id) << r.index;
        EXPECT_EQ(a->pntCrdGet(r.index), r.crd) << r.index;
    }
    EXPECT_EQ(a->pntCrdSet(1, 45.0), 1);
    EXPECT_EQ(a->pntCrdIdIndGet(4), 45.0);
    EXPECT_EQ(a->pntCrdSet(2, 45.0), 0);
    EXPECT_EQ(a->pntSet(0, 12.5), 1);
    EXPECT_EQ(a->pntCrdGet(0), 12.5);

    win::ScopedTimeScale fast(0.01);
    ASSERT_EQ(a->init(), 1);
    ASSERT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->curPosGet(), 12.5);
    EXPECT_EQ(a->moveToPoint(7), 0);
    EXPECT_EQ(a->isBusy(), 0);
    EXPECT_TRUE(drainEvents(*a).empty());
    EXPECT_EQ(a->moveToPoint(4), 1);
    EXPECT_EQ(a->wt(-1), 1);
    EXPECT_EQ(a->curPosGet(), 45.0);
}

class AxisPointsStored : public engine::test::BasicEngineDbTest<> {
protected:
    AxisPointsStored() : BasicEngineDbTest("quivra-axes", engine::test::kCaptureNone) {}

    // The axis read afresh from the database.
    simAx* reread(simAx* a)
    {
        const int64_t id = a->GetID();
        release(a);
        reopen();
        return load<simAx>(id);
    }
};

TEST_F(AxisPointsStored, CoordinatesSetOnAnAxisReadFromStorageAreReadBackAndStored)
{
    // Catches a point read from storage and let go with its new coordinate: the axis read
    // the stored 0 back and moved there (a head move on a machine opened from its database).
    simAx* a = make(new simAx);
    a->setName("Y WH Axis");
    a->m_travel = 300.0;
    for (int32_t id : {0, 3, 4}) ASSERT_EQ(a->addPoint(id, 0.0), 1);
    ASSERT_EQ(a->Store(3), 0);
    a = reread(a);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->pointCount(), 3u);

    ASSERT_EQ(a->pntSet(3, 43.1), 1);
    ASSERT_EQ(a->pntCrdSet(2, 12.5), 1);  // point 4
    EXPECT_EQ(a->pntCrdIdIndGet(3), 43.1);
    EXPECT_EQ(a->pntCrdGet(1), 43.1);
    EXPECT_EQ(a->pntCrdIdIndGet(4), 12.5);
    EXPECT_EQ(a->pntCrdIdIndGet(0), 0.0) << "the others unchanged";
    {
        win::ScopedTimeScale fast(0.01);
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
        ASSERT_EQ(a->moveToPoint(3), 1);
        ASSERT_EQ(a->wt(-1), 1);
        EXPECT_NEAR(a->curPosGet(), 43.1, 1e-9);
    }

    // Stored with the axis, they are there after a restart.
    ASSERT_EQ(a->Store(3), 0);
    a = reread(a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pntCrdIdIndGet(3), 43.1);
    EXPECT_EQ(a->pntCrdIdIndGet(4), 12.5);
    release(a);
}

TEST(AxisTravel, UnboundedTravelReadsAsOneTurnAndRefusesOnlyNegativeTargets)
{
    // Catches an unbounded axis whose travel can be overwritten or that refuses a far
    // target.
    win::ScopedTimeScale fast(0.001);
    auto a = makeAxis("Conveyor Belt", {{0, 0.0}}, kInfinity);
    EXPECT_EQ(a->travelGet(), 360.0);
    EXPECT_EQ(a->travelSet(100.0), 1);
    EXPECT_EQ(a->travelGet(), 360.0);
    EXPECT_EQ(a->inRange(1e6), 1);
    EXPECT_EQ(a->inRange(-0.001), 0);

    auto b = makeAxis("X Axis", {{0, 0.0}});
    EXPECT_EQ(b->travelSet(120.0), 1);
    EXPECT_EQ(b->travelGet(), 120.0);
}

TEST(AxisBusy, EnableRefusedWhileMovingAndBlockingStopsAtTheFirstRefusal)
{
    // Catches enable switching a moving drive, and a set that blocks past a refused
    // axis or leaves the others blocked after a kill.
    LogCapture log;
    auto idle = makeAxis("X Axis", {{0, 0.0}});
    auto busy = makeAxis("Y Axis", {{0, 0.0}});
    auto last = makeAxis("Z Axis", {{0, 0.0}});
    ASSERT_EQ(busy->startInfiniteMove(5.0), 1);  // no worker yet: stays busy
    ASSERT_EQ(busy->isBusy(), 1);

    std::unique_ptr<EngineError> refusal;
    EXPECT_EQ(busy->enable(1, &refusal), 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->operation(), "axis::enable()");
    EXPECT_EQ(refusal->description(), "axis is moving");
    EXPECT_EQ(idle->enable(1), 1);

    axStEls set;
    set.add(idle.get(), 1);
    set.add(busy.get(), 1);
    set.add(last.get(), 1);
    EXPECT_EQ(set.anyBusy(), 1);
    EXPECT_EQ(set.allInit(), 0);
    EXPECT_EQ(set.Blocking(), 0);
    EXPECT_EQ(idle->isBlocked(), 1) << "blocked before the refusal, stays blocked";
    EXPECT_EQ(last->isBlocked(), 0);
    EXPECT_EQ(set.anyBlocked(), 1);
    EXPECT_EQ(set.kill(), 1);
    EXPECT_EQ(set.anyBlocked(), 0);
    EXPECT_EQ(busy->stopInfiniteMove(), 1);
}

TEST(AxisInstantMove, EndsAtTheTargetWithTheEventsOfATimedMoveAndIsIdleOnReturn)
{
    // Catches an instant move (run on the caller's thread) that leaves the axis busy, ends
    // elsewhere than a timed move, or queues other events than the worker's move.
    win::ScopedTimeScale fast(0.01);
    struct Row {
        const char* name;
        bool instant;
    };
    const Row rows[] = {{"timed, on the worker", false}, {"instant, on the caller", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto a = makeAxis("X Axis", {{0, 10.0}});
        ASSERT_EQ(a->init(), 1);
        ASSERT_EQ(a->wt(-1), 1);
        ASSERT_DOUBLE_EQ(a->curPosGet(), 10.0);
        (void)drainEvents(*a);
        win::setInstantMode(row.instant);
        ASSERT_EQ(a->absVelMove(42.5, 10.0, 20.0), 1);
        if (row.instant) {
            EXPECT_EQ(a->isBusy(), 0) << "done when the call returns";
        }
        EXPECT_EQ(a->wt(-1), 1);
        win::setInstantMode(false);
        EXPECT_NEAR(a->curPosGet(), 42.5, 1e-4);
        EXPECT_EQ(drainEvents(*a), (std::vector<int32_t>{engine::AXIS_MOVING, engine::AXIS_STOPPED}));
        EXPECT_EQ(a->isOk(), 1);
    }
}

}  // namespace
