// The head's station sequences with the real flipper and preciser on the simulated
// machine, run by the controller's thread as a cycle runs them.

#include "engine/db/station_devices.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/output_log.h"
#include "engine/devices/io/sensor.h"
#include "engine/production/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace productiontest;

constexpr const char* kDirectionOutput = "Flipper Direct Rotation Effector";

class StationTest : public PickupTest {
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (HasFatalFailure()) return;
        m_flipper = m_bonder->m_flipper;
        ASSERT_NE(m_flipper, nullptr);
        m_bonder->setFlipperInputStationX(30.0);
        m_bonder->setFlipperInputStationY(40.0);
        m_bonder->setFlipperOutputStationX(60.0);
        m_bonder->setFlipperOutputStationY(45.0);
        m_bonder->setPreciserStationX(80.0);
        m_bonder->setPreciserStationY(35.0);
        m_bonder->setFlipperInputStationZ(kSurface);
        m_bonder->setFlipperOutputStationZ(kSurface);
        m_bonder->setPreciserStationZ(kSurface);
    }
    // The die of a waffle pack picked onto the tool by the pickup segment.
    Die& dieOnTool()
    {
        Die& die = carrierDie(0);
        dieInPocket(pickPosition());
        EXPECT_EQ(runPickup(), 1);
        EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 1);
        m_log.clear();
        m_outputs.clear();
        return die;
    }
    // The positions of the texts in the log, -1 for a text not logged.
    std::vector<long> order(const std::vector<std::string>& texts)
    {
        const auto lines = m_log.lines();
        std::vector<long> at;
        for (const auto& t : texts) {
            long found = -1;
            for (size_t i = 0; i < lines.size() && found < 0; ++i)
                if (lines[i].find(t) != std::string::npos) found = static_cast<long>(i);
            at.push_back(found);
        }
        return at;
    }
    double headX() { return m_head->getXAxis()->curPosGet(); }
    double toolX() { return m_head->getPUpTool()->getXCorrection(m_head->getPUpTool()->getToolHomePosition()); }

    Flipper* m_flipper = nullptr;
    engine::OutputLogRecorder m_outputs;
};

using SegmentAcceptanceStations = StationTest;

TEST_F(SegmentAcceptanceStations, TheFlipperRunPlacesTurnsAndPicksTheDieFromTheOutputStation)
{
    // Catches a sequence that leaves out the rotation, picks before the turn, picks at the
    // input station, or loses the die on the way.
    Die& die = dieOnTool();
    set(die.getCycleParList(), "Pre-Pickup Align", "DLC");  // the head moves to the pick itself
    EXPECT_EQ(runSegment([&](AppController&) { return m_bonder->executeFlipper(&die, 0); }), 1);
    const auto at = order({"MOVING TO FLIPPER INPUT STATION", "FLIPPER STATION ROTATION", "END OF FLIPPER ROTATION",
                           "STARTING PICKUP FROM FLIPPER OUTPUT STATION", "END OF PICKUP ELEMENT FROM FLIPPER"});
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_GE(at[i], 0) << i;
        if (i) EXPECT_LT(at[i - 1], at[i]) << i;
    }
    const auto directions = m_outputs.writesOf(kDirectionOutput);
    std::vector<double> values;
    for (const auto& w : directions) values.push_back(w.value);
    EXPECT_NE(std::find(values.begin(), values.end(), 1.0), values.end()) << "the turn over";
    EXPECT_NE(std::find(values.begin(), values.end(), 0.0), values.end()) << "the turn back";
    EXPECT_NEAR(headX(), 60.0 + toolX(), 1e-6) << "picked at the output station";
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 1);
}

TEST_F(SegmentAcceptanceStations, APickupFromTheFlipperWithoutADieOnTheToolFailsOutsideDemoMode)
{
    // Catches a pick without a die taken as done outside demo mode, or the die checked in
    // demo mode.
    Die& die = carrierDie(0);
    sensor* detector = dynamic_cast<LLDObjFactory*>(m_session->root()->getLLDObjFactory())->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
    ASSERT_NE(detector, nullptr);
    detector->Forget();  // the factory keeps it
    const double threshold = detector->threshold();
    detector->setThreshold(1e9);  // the detector never reads a die
    m_bonder->m_flipper->flipperOn();
    ASSERT_EQ(m_flipper->wt(-1), 1);
    EXPECT_EQ(runSegment([&](AppController&) { return m_bonder->executeFlipperPickup(&die, 0); }), 0);
    EXPECT_TRUE(logged("There isn't die on pickup tool!!!"));
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController&) { return m_bonder->executeFlipperPickup(&die, 1); }), 1);
    EXPECT_FALSE(logged("Die is not on Tool"));
    detector->setThreshold(threshold);
}

TEST_F(SegmentAcceptanceStations, TheDieIsPutOnThePreciserStation)
{
    // Catches the preciser's place made elsewhere or kept on the tool.
    Die& die = dieOnTool();
    EXPECT_EQ(runSegment([&](AppController&) { return m_bonder->moveToPreciserStation(&die, 0); }), 1);
    EXPECT_GE(order({"MOVING TO PRECISER STATION"})[0], 0);
    EXPECT_NEAR(headX(), 80.0 + toolX(), 1e-6);
}

TEST_F(SegmentAcceptanceStations, InParallelModeTheArmIsTurnedBackFirstAndTheNextDieIsPickedWhileItTurns)
{
    // Catches a die placed on an arm standing at the output side, the next die picked only
    // after the turn, or the flipped die left on the flipper.
    Die& die = dieOnTool();
    set(die.getCycleParList(), "Flipper", "Enable");
    set(die.getFlipperParList(), "Mode", "Parallel");
    dieInPocket(pickPosition());  // the next die
    ASSERT_EQ(m_bonder->FlipperPos(), 0);
    EXPECT_EQ(runSegment([&](AppController& c) { return c.performFlipping(m_components); }), 1);
    const auto at = order({"performFlipping*1", "performFlipping*2", "MOVING TO FLIPPER INPUT STATION",
                           "STARTING PICK UP", "STARTING PICKUP FROM FLIPPER OUTPUT STATION"});
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_GE(at[i], 0) << i;
        if (i) EXPECT_LT(at[i - 1], at[i]) << i;
    }
    EXPECT_EQ(m_state->getDieIdx(), 2) << "the next die was picked";
    EXPECT_EQ(m_controller->m_bCycleFailed.load(), 1);
    EXPECT_EQ(m_flipper->wt(-1), 1);
}

TEST_F(SegmentAcceptanceStations, PrecisingOnlyEndsTheCommandAndIsRefusedWhileBusy)
{
    // Catches code 89 left without an operation (1015) or an entry that posts while a
    // command runs.
    ASSERT_EQ(m_controller->Precising(), 1);
    ASSERT_EQ(m_controller->wt(-1), 1);
    EXPECT_FALSE(logged("1015"));

    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    AppController::setProductionBody([&](AppController&, int32_t) {
        running = true;
        while (!release) std::this_thread::yield();
        return 1;
    });
    ASSERT_EQ(m_controller->executeProd(), 1);
    while (!running) std::this_thread::yield();
    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_EQ(m_controller->Precising(&refusal), 0);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->operation(), "AppController::Precising");
    release = true;
    (void)m_controller->wt(-1);
    AppController::setProductionBody(nullptr);
}

}  // namespace

namespace {

using SegmentAcceptanceSinter = StationTest;

TEST_F(SegmentAcceptanceSinter, TheFilmCellOfAnIndexAndTheReportOfAUsedUpFilm)
{
    // Catches rows and columns swapped, the pitches swapped, a film without cells taken,
    // or a used-up film reported without its name.
    double x = -1, y = -1;
    EXPECT_EQ(AppController::sinterOffsets(7, 3, 4, 2.0, 3.0, x, y), 1);
    EXPECT_DOUBLE_EQ(x, 2.0);
    EXPECT_DOUBLE_EQ(y, 6.0);
    EXPECT_EQ(AppController::sinterOffsets(7, 0, 4, 2.0, 3.0, x, y), 0);
    takeEvents();
    m_controller->queueSinterDevastated(PtString("Film Die"));
    EXPECT_EQ(takeEvents(), std::vector<int32_t>{engine::ACE_SINTER_DEVASTATED});
    EXPECT_EQ(m_controller->getEmptySinterName(), "Film Die");
}

}  // namespace
