// The pickup segment on the simulated machine: the controller's thread runs it on a cycle's
// components (a waffle pack on the pick-up table) and the simulated scene shows where the
// dice went.

#include "engine/production/tests/pickup_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace productiontest;
namespace sim = imaging::sim;

using PickupAcceptanceSegment = PickupTest;

TEST_F(PickupAcceptanceSegment, AWaffleDieIsPickedAtItsComputedPositionAndLeavesItsPocket)
{
    // Catches a pick elsewhere than the computed pocket, a vacuum test that reads the empty
    // tool as holding a die, an index not advanced, or a scene that leaves the die behind.
    carrierDie(1);
    const cv::Point2d at = pickPosition();
    const uint32_t die = dieInPocket(at);
    ASSERT_EQ(frameOf(die), sim::FrameKind::PickUp);

    EXPECT_EQ(runPickup(), 1);
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_EQ(m_state->getDieIdx(), 2);
    EXPECT_EQ(frameOf(die), sim::FrameKind::Head) << "the die rides on the tool";
    EXPECT_NEAR(placeOf(die).x, 0.0, 0.01);
    EXPECT_NEAR(placeOf(die).y, 0.0, 0.01);
    EXPECT_NEAR(m_head->getXAxis()->curPosGet(),
                at.x + m_head->getPUpTool()->getXCorrection(m_head->getPUpTool()->getToolHomePosition()), 1e-6);
    EXPECT_NEAR(m_head->getZAxis()->curPosGet(), kReset, 1e-6);
}

TEST_F(PickupAcceptanceSegment, TheToolAngleIsTheRotationPlusHomePlusTheta)
{
    // Catches a rotation, home position or carrier theta left out of the head's angle.
    Die& d = carrierDie(0);
    set(d.getPUParList(), "Pickup Tool Rotation", "270");
    m_components.pCarrierSite->putT(1.5);
    dieInPocket(pickPosition());
    const double home = m_head->getPUpTool()->getToolHomePosition();
    ASSERT_EQ(home, 0.0);
    EXPECT_EQ(runPickup(), 1);
    EXPECT_NEAR(m_head->getTAxis()->curPosGet(), 271.5, 1e-6);
}

TEST_F(PickupAcceptanceSegment, ASecondCameraPrePickupAlignmentIsRefusedAfterTheZMove)
{
    // Catches an alignment kind the segment cannot do taken as "Disable", or the refusal
    // before the head is lifted to its reset height.
    struct Row {
        const char* choice;
    } rows[] = {{"2nd Camera"}, {"Both DLC and 2nd Camera"}};
    Die& d = carrierDie(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.choice);
        set(d.getCycleParList(), "Pre-Pickup Align", r.choice);
        ASSERT_EQ(m_head->getZAxis()->absMove(kSurface), 1);
        ASSERT_EQ(m_head->getZAxis()->wt(-1), 1);
        m_log.clear();
        EXPECT_EQ(runPickup(), 0);
        EXPECT_TRUE(logged("Illegal alignment type for pre-pickup alignment"));
        EXPECT_TRUE(logged("1001"));
        EXPECT_NEAR(m_head->getZAxis()->curPosGet(), kReset, 1e-6);
        EXPECT_EQ(m_head->isDiePicked(), 0);
        EXPECT_EQ(m_state->getDieIdx(), 0);
    }
}

TEST_F(PickupAcceptanceSegment, ADieLeftOnTheToolGoesBackToItsPocketBeforeTheNextPick)
{
    // Catches a die left on the tool that blocks the next pick, a return to another
    // pocket than the one it came from, or a return that moves the die index.
    Die& d = carrierDie(0);
    set(d.getCycleParList(), "In Case of Failure", "Place Die on PU Site");
    const cv::Point2d first = pickPosition();
    const uint32_t firstDie = dieInPocket(first);
    ASSERT_EQ(runPickup(), 1);
    ASSERT_EQ(frameOf(firstDie), sim::FrameKind::Head);
    ASSERT_EQ(m_state->getDieIdx(), 1);
    const uint32_t secondDie = dieInPocket(pickPosition());

    EXPECT_EQ(runPickup(), 1);
    EXPECT_TRUE(logged("AppController::executePickup Die is On PUTool"));
    EXPECT_EQ(frameOf(firstDie), sim::FrameKind::PickUp) << "put back";
    EXPECT_NEAR(placeOf(firstDie).x, first.x, 0.01);
    EXPECT_NEAR(placeOf(firstDie).y, first.y, 0.01);
    EXPECT_EQ(frameOf(secondDie), sim::FrameKind::Head);
    EXPECT_EQ(m_state->getDieIdx(), 2);
}

TEST_F(PickupAcceptanceSegment, ADieLeftOnTheToolThatIsToBeDiscardedIsThrownAway)
{
    // Catches a die to be discarded put back into the carrier, or a throw that leaves the
    // tool holding it so that the next pick is refused.
    Die& d = carrierDie(0);
    set(d.getCycleParList(), "In Case of Failure", "Discard Die");
    const uint32_t firstDie = dieInPocket(pickPosition());
    ASSERT_EQ(runPickup(), 1);
    ASSERT_EQ(frameOf(firstDie), sim::FrameKind::Head);
    const uint32_t secondDie = dieInPocket(pickPosition());

    EXPECT_EQ(runPickup(), 1);
    bool firstLeft = true;
    for (const auto& [id, f] : m_scene->features()) firstLeft = firstLeft && id != firstDie;
    EXPECT_TRUE(firstLeft) << "thrown off the tool at the dispose station";
    EXPECT_EQ(frameOf(secondDie), sim::FrameKind::Head);
    EXPECT_EQ(m_state->getDieIdx(), 2);
}

TEST_F(PickupAcceptanceSegment, AnUltrasonicToolTurnedOffItsHomeEndsTheSegmentWithoutAdvancing)
{
    // Catches the refusal counted as a failed pick: every die of the carrier would be
    // skipped in turn, the index run to the end of the pack.
    Die& d = carrierDie(0);
    set(d.getPUParList(), "Pickup Tool Name", "Ultrasonic");
    mountTool(PtString("Ultrasonic"));
    set(d.getPUParList(), "Pickup Tool Rotation", "90");  // the head turns 90 degrees off home
    dieInPocket(pickPosition());

    EXPECT_EQ(runPickup(), 0);
    EXPECT_TRUE(logged("Angle of PU Tool is wrong"));
    EXPECT_EQ(m_state->getDieIdx(), 0);
    EXPECT_EQ(m_head->isDiePicked(), 0);
    EXPECT_EQ(m_controller->m_bNoMoreDiceOnCurrentCarrier.load(), 0);
}

TEST_F(PickupAcceptanceSegment, AReelFeederDieIsPickedWhereTheFeederBringsItWithoutAPreMove)
{
    // Catches a head sent over a reel feeder's computed position before the pick.
    carrierDie(0, "Reel Feeder");
    ASSERT_EQ(m_components.pDie->getCarrierType(), DIE_CARRIER_REEL_FEEDER);
    const double x = m_head->getXAxis()->tarPosGet(), y = m_head->getYAxis()->tarPosGet();
    double px = 0, py = 0, h = 0, t = 0;
    ASSERT_EQ(m_controller->computePickupCoordinates(m_components, px, py, h, t), 1);
    ASSERT_GT(std::fabs(px - x), 1.0) << "a pre-move would show";

    EXPECT_EQ(runPickup(), 1);
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_EQ(m_head->getXAxis()->tarPosGet(), x);
    EXPECT_EQ(m_head->getYAxis()->tarPosGet(), y);
}

TEST_F(PickupAcceptanceSegment, AWaferDieIsBroughtUnderTheEjectorByTheTableBeforeThePick)
{
    // Catches a wafer die picked where the table happens to stand, or a head sent over the
    // die's wafer position instead of the ejector.
    carrierDie(0, "Wafer");
    ASSERT_EQ(m_components.pDie->getCarrierType(), DIE_CARRIER_WAFER);
    m_bonder->setWaferEjectorX(150.0);
    m_bonder->setWaferEjectorY(20.0);
    double x = 0, y = 0, h = 0, t = 0;
    ASSERT_EQ(m_controller->computePickupCoordinates(m_components, x, y, h, t), 1);
    WaferDevice& table = *m_bonder->getWaferDevice();
    takeEvents();

    EXPECT_EQ(runPickup(), 1);
    EXPECT_NEAR(table.getCurPosX(), x - 150.0, 1e-6);
    EXPECT_NEAR(table.getCurPosY(), y + 20.0, 1e-6);
    EXPECT_NEAR(m_head->getXAxis()->curPosGet(), 150.0, 1e-6) << "the head over the ejector";
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_EQ(m_state->getDieIdx(), 1);
    const auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), engine::ACE_ADVANCE_DIE_INDEX), 1);
}

TEST_F(PickupAcceptanceSegment, AnUltrasonicRefusalOnAWaferLeavesTheIndexAndEventsAsTheyWere)
{
    // Catches a refused wafer die marked as taken: the index moved on, AdvanceDieIndex queued.
    Die& d = carrierDie(0, "Wafer");
    set(d.getPUParList(), "Pickup Tool Name", "Ultrasonic");
    set(d.getPUParList(), "Pickup Tool Rotation", "90");
    mountTool(PtString("Ultrasonic"));
    takeEvents();

    EXPECT_EQ(runPickup(), 0);
    EXPECT_TRUE(logged("Angle of PU Tool is wrong"));
    EXPECT_EQ(m_state->getDieIdx(), 0);
    const auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), engine::ACE_ADVANCE_DIE_INDEX), 0);
}

using PickupAcceptancePrePickup = PickupTest;

TEST_F(PickupAcceptancePrePickup, WithTwoFailuresAllowedTheThirdFailedAlignmentEndsTheSegment)
{
    // Catches a failure count that never ends the loop, counts from one, or leaves the
    // ended-without-die flag clear; each die given up before moves the index on.
    Die& d = carrierDie(0);
    set(d.getCycleParList(), "Pre-Pickup Align", "DLC");
    set(m_head->getGeneralParList(), engine::kPrePickupAlignmentOnDie, "2");
    ASSERT_EQ(m_head->isPrePickupAlignmentOnDie(), 2);

    EXPECT_EQ(runPickup(), 0);
    EXPECT_EQ(m_controller->m_pickupEndedWithoutDie.load(), 1);
    EXPECT_EQ(m_state->getDieIdx(), 2);
    EXPECT_EQ(m_head->isDiePicked(), 0);
    int failures = 0;
    for (const auto& l : m_log.lines())
        failures += l.find("executePickup::privateAutoAlignment failed and no manual alignment") != std::string::npos;
    EXPECT_EQ(failures, 3);
}

TEST_F(PickupAcceptancePrePickup, AnInkDotCheckIsMadeOnlyWhenTheDieAsksForOne)
{
    // Catches an ink-dot search made for a die whose "Die Ink Dot" is "Disable", or none
    // made before the alignment when asked: with "With InkDot" a die whose dot is not found
    // (no vision here) is passed over before its alignment is tried.
    struct Row {
        const char* inkDot;
        bool searched;
    } rows[] = {{"Disable", false}, {"Before Align", true}};
    Die& d = carrierDie(0);
    set(d.getCycleParList(), "Pre-Pickup Align", "DLC");
    auto* app = new Application(PtString("A"));
    addTo(m_bonder->m_applicationList, app);
    set(app->getGeneralParList(), "Pickup Die", "With InkDot");
    ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
    ASSERT_EQ(m_controller->getCurrentApplication()->getPickupDie(), 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inkDot);
        set(d.getCycleParList(), "Die Ink Dot", r.inkDot);
        m_state->m_dieIdx = 0;
        m_log.clear();
        (void)runPickup();
        EXPECT_EQ(logged("executePickup::privateAutoAlignment BEFORE_ALIGN failed"), r.searched);
        EXPECT_EQ(logged("executePickup::privateAutoAlignment failed"), !r.searched)
            << "a die without an ink-dot check goes on to its alignment";
    }
}

}  // namespace
