// The wafer with the running machine: the wafer table's centre standing in for an unset
// centre, and the cassette slots on the simulated elevator axis.

#include "bonder_session_fixture.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

namespace modeltest {
namespace {

class WaferAndApplicationAcceptanceWaferMachine : public BonderSessionTest {
protected:
    void TearDown() override
    {
        if (m_wafer)
            m_wafer->Forget();
        m_wafer = nullptr;
        BonderSessionTest::TearDown();
    }

    Wafer& wafer()
    {
        if (!m_wafer) {
            m_wafer = new Wafer(PtString("W1"));
            m_wafer->Remember();
            EXPECT_EQ(m_wafer->Assign(m_base), 0);
        }
        return *m_wafer;
    }
    void setNumber(const char* name, double value)
    {
        Parameter* p = wafer().getGeneralParList().getPar(name);
        ASSERT_NE(p, nullptr) << name;
        ASSERT_TRUE(p->setValString(std::to_string(value).c_str())) << name;
        p->Forget();
    }

    Wafer* m_wafer = nullptr;
};

// Catches a fallback on the pair of coordinates rather than on each, a threshold that takes
// small negative values as unset, or a generator that uses the table's centre.
TEST_F(WaferAndApplicationAcceptanceWaferMachine, AnUnsetCentreCoordinateIsTheTablesOwn)
{
    auto* table = new WaferDevice;
    table->Remember();
    m_bonder->m_waferDevice = table;
    table->setCenter(50, 60);

    struct Row {
        double storedX, storedY, x, y;
    } const rows[] = {{0.0005, 12, 50, 12}, {-0.002, 12, -0.002, 12}, {3, -0.0009, 3, 60}, {0, 0, 50, 60}};
    for (const Row& r : rows) {
        wafer().m_centerX = r.storedX;
        wafer().m_centerY = r.storedY;
        EXPECT_DOUBLE_EQ(wafer().getCenterX(), r.x) << r.storedX;
        EXPECT_DOUBLE_EQ(wafer().getCenterY(), r.y) << r.storedY;
    }
    // The inside test is taken around the answered centre.
    wafer().m_centerX = 0;
    wafer().m_centerY = 0;
    EXPECT_TRUE(wafer().isDieInside(nullptr, 50, 60));
    EXPECT_FALSE(wafer().isDieInside(nullptr, 0, 0));

    m_bonder->m_waferDevice = nullptr;
    table->Forget();
}

// The holds on an object.
int holdsOn(PtObject& object)
{
    object.Remember();
    return object.Forget();
}

// Catches slot moves past either end of the cassette, a refusal that moves the elevator
// anyway, a refused move reported as reached, and a move that keeps the elevator axis it
// was handed (it would never leave memory).
TEST_F(WaferAndApplicationAcceptanceWaferMachine, CassetteSlotsStepTheElevatorWithinTheCassette)
{
    win::ScopedTimeScale fast(0.01);
    LLDObjFactory* factory = rootLLDObjFactory();
    ASSERT_NE(factory, nullptr);
    linAx* elevator = factory->getAxis(LLD_O_AXIS_ELEVATOR);
    ASSERT_NE(elevator, nullptr);
    struct GiveBack {
        linAx* axis;
        ~GiveBack() { axis->Forget(); }
    } const giveBack{elevator};
    const int holds = holdsOn(*elevator);
    ASSERT_EQ(elevator->init(nullptr), 1);
    ASSERT_EQ(elevator->wt(-1), 1);
    setNumber("First Slot Location", 10);
    setNumber("Index", 5);
    setNumber("Number of Wafers per Cassete", 4);

    auto placeAt = [&](double position) {
        ASSERT_EQ(elevator->absMove(position), 1);
        ASSERT_EQ(elevator->wt(-1), 1);
        ASSERT_NEAR(elevator->curPosGet(), position, 1e-6);
        takeLog();
    };
    struct Row {
        const char* step;
        double from;
        int (Wafer::*move)();
        int result;
        double to;
        const char* error;
    } const table[] = {
        {"next from 28", 28, &Wafer::moveToNextSlot, 0, 28, "Error: You've reached the Top slot - No More next slot|4"},
        {"next from 25", 25, &Wafer::moveToNextSlot, 1, 30, nullptr},
        {"previous from 12", 12, &Wafer::moveToPrevSlot, 0, 12,
         "Error: You've reached the first slot - No More previous slot|4"},
        {"previous from 15", 15, &Wafer::moveToPrevSlot, 1, 10, nullptr},
        {"first from 27", 27, &Wafer::moveToFirstSlot, 1, 10, nullptr},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.step);
        placeAt(r.from);
        EXPECT_EQ((wafer().*r.move)(), r.result);
        EXPECT_NEAR(elevator->curPosGet(), r.to, 1e-6);
        if (r.error) {
            EXPECT_TRUE(logged(r.error));
        }
    }

    placeAt(3);
    EXPECT_EQ(wafer().moveToSlot(2), 1);
    EXPECT_NEAR(elevator->curPosGet(), 20, 1e-6);
    // A slot beyond the axis's travel is refused by the axis: not reached, not moved.
    EXPECT_EQ(wafer().moveToSlot(100000), 0);
    EXPECT_NEAR(elevator->curPosGet(), 20, 1e-6);
    EXPECT_EQ(holdsOn(*elevator), holds) << "every move gives the axis back";
}

}  // namespace
}  // namespace modeltest
