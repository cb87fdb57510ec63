// The pickup segment on the simulated machine: the controller's thread runs it on a cycle's
// components (a waffle pack on the pick-up table) and the simulated scene shows where the
// dice went.

#include "engine/production/tests/pickup_fixture.h"

#include "engine/db/cell.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/testing/wait_until.h"
#include "win/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>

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

TEST_F(PickupAcceptanceSegment, AFailedWorkholderPickEndsTheSegmentAfterOneTry)
{
    // Catches a failed pick of the workholder's one die tried again for ever: its advance
    // puts the index back to the same die, so the carrier never runs empty.
    carrierDie(0, "Workholder");
    ASSERT_EQ(m_components.pDie->getCarrierType(), DIE_CARRIER_WORKHOLDER);
    // The tool never senses a die: the pick fails.
    LLDObjFactory* factory = rootLLDObjFactory();
    ASSERT_NE(factory, nullptr);
    sensor* detector = factory->getSensor(LLD_O_SEN_PUTOOL_DIE_DETECTOR);
    ASSERT_NE(detector, nullptr);
    const double threshold = detector->threshold();
    detector->setThreshold(1e9);
    std::atomic<int> result{-1};
    AppController::setProductionBody([&](AppController& c, int32_t) {
        result = c.executePickup(m_components);
        return result.load();
    });
    ASSERT_EQ(m_controller->executeProd(), 1);
    auto failedPicks = [&] {  // one pick per turn of the die loop
        size_t n = 0;
        for (const auto& l : m_log.lines())
            if (l.find("STARTING PICKUP |") != std::string::npos) ++n;
        return n;
    };
    // Ends by itself, or tries a second time (then stopped here, so the test ends).
    ASSERT_TRUE(engine::test::waitUntil([&] { return result.load() != -1 || failedPicks() > 1; }));
    if (result.load() == -1) m_controller->stopApplication();
    (void)m_controller->wt(-1);
    AppController::setProductionBody(nullptr);
    EXPECT_EQ(failedPicks(), 1u);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(m_head->isDiePicked(), 0);
    EXPECT_EQ(m_state->getDieIdx(), 0) << "the die stays the next to pick";
    detector->setThreshold(threshold);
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

// --- The segments after the pick: bond position, surface detection, post-bond inspection
// and the last bond site.

class SegmentTest : public PickupTest {
protected:
    struct Position {
        double x = 0, y = 0, z = 0, t = 0, ulcY = 0;
    };
    Position compute(int32_t flag = 0)
    {
        Position p;
        EXPECT_EQ(m_controller->computeBondingCoordinates(m_components, p.x, p.y, p.z, p.t, p.ulcY, flag), 1);
        return p;
    }
};

using SegmentAcceptanceBondCoordinates = SegmentTest;
using SegmentAcceptanceSurfaceDetection = SegmentTest;
using SegmentAcceptancePostBond = SegmentTest;
using SegmentAcceptanceInspectLastBondSite = SegmentTest;

TEST_F(SegmentAcceptanceBondCoordinates, HeightTemperatureFactorAlignmentAndTheOneTimeULCCorrection)
{
    // Catches a measured height under 0.1 taken, a factor at a bound that scales, the cell's
    // turn applied the wrong way round, or the tool correction applied twice.
    sites(1.0, 0.0, 0.5, 10.0);
    m_components.pSCSite->setCorrected(0, 0, 2.0, 0, 1.0);
    struct HeightRow {
        double detected, z;
    } heights[] = {{0.05, 10.0 - 2.0 - 0.5}, {0.1, 0.1}, {3.0, 3.0}};
    for (const HeightRow& r : heights) {
        m_components.detectedZ = r.detected;
        EXPECT_NEAR(compute().z, r.z, 1e-9) << r.detected;
    }
    m_components.detectedZ = 0;

    set(*m_bonder->generalParList(), "Temperature Compensation", "Enable");
    m_bonder->setMinimumTemperatureFactor(0.9);
    m_bonder->setMaximumTemperatureFactor(1.1);
    struct FactorRow {
        double factor, x;
    } factors[] = {{0.9, 1.0}, {1.1, 1.0}, {1.05, 1.05}};
    for (const FactorRow& r : factors) {
        m_components.pSCSite->setCorrected(0, 0, 2.0, 0, r.factor);
        EXPECT_NEAR(compute().x, r.x, 1e-9) << r.factor;
    }
    set(*m_bonder->generalParList(), "Temperature Compensation", "Disable");

    m_components.pBondSite->putT(2.0);
    m_components.pSCSite->setCorrected(7.0, -3.0, 2.0, 90.0, 1.0);
    Position turned = compute();
    EXPECT_NEAR(turned.x, 7.0, 1e-9);
    EXPECT_NEAR(turned.y, 1.0 - 3.0, 1e-9);
    EXPECT_NEAR(turned.t, 92.0, 1e-9);

    m_components.pSCSite->setCorrected(0, 0, 2.0, 0, 1.0);
    m_components.ulcAligned = 1;
    m_components.ulcCorrectionX = 0.3;
    m_components.ulcCorrectionY = 0.2;
    m_components.ulcCorrectionT = 1.5;
    const Position first = compute();
    const Position second = compute();
    EXPECT_NEAR(first.x, 0.7, 1e-9);
    EXPECT_NEAR(first.ulcY, 0.2, 1e-9);
    EXPECT_NEAR(first.t, 3.5, 1e-9);
    EXPECT_NEAR(second.x, 1.0, 1e-9) << "only the first computation applies the correction";
    EXPECT_NEAR(second.ulcY, 0.0, 1e-9);
    EXPECT_EQ(m_components.ulcAligned, 0);
}

TEST_F(SegmentAcceptanceSurfaceDetection, TheChoiceSetsTheToolTargetAndSearchParameters)
{
    // Catches the die's thickness left out of the "Tool & Die" search height or added for
    // "Tool", or a detection with the wrong tool.
    Die& d = carrierDie(0);
    sites(40.0, -10.0, 1.0, 10.0);
    struct Row {
        const char* choice;
        const char* params;
    } rows[] = {
        {"Tool", "Target Distance = 9Search Velocity = 3Search Height = 1.5Search Force = 400|"},
        {"Tool & Die", "Target Distance = 9Search Velocity = 3Search Height = 2Search Force = 400|"},
        {"None", "Target Distance = 9Search Velocity = 3Search Height = 1.5Search Force = 400|"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.choice);
        set(d.getCycleParList(), "Surface Detection", r.choice);
        m_log.clear();
        (void)runSegment([&](AppController& c) { return c.executeSurfaceDetection(m_components); });
        EXPECT_TRUE(logged(r.params));
        EXPECT_TRUE(logged("START SURFACE DETECTION SEGMENT"));
        EXPECT_EQ(m_controller->m_exchangeToolProc.load(), 0);
    }
}

TEST_F(SegmentAcceptanceSurfaceDetection, ATipWithoutItsApplicationTipIsRefusedBeforeAnythingMoves)
{
    // Catches a detection started with the die's bond parameters when the tip is missing.
    Die& d = carrierDie(0);
    sites(40.0, -10.0, 1.0, 10.0);
    set(d.getCycleParList(), "Surface Detection", "Tip");
    auto* app = new Application(PtString("A"));
    addTo(m_bonder->m_applicationList, app);
    ASSERT_EQ(m_controller->setCurrentApplication("A"), 1);
    const double x = m_head->getXAxis()->curPosGet();
    const double z = m_head->getZAxis()->curPosGet();
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController& c) { return c.executeSurfaceDetection(m_components); }), 0);
    EXPECT_TRUE(logged("Application's Tip is missing"));
    EXPECT_TRUE(logged("1022"));
    EXPECT_FALSE(logged("Surface detection parameters"));
    EXPECT_EQ(m_head->getXAxis()->curPosGet(), x);
    EXPECT_EQ(m_head->getZAxis()->curPosGet(), z);
}

TEST_F(SegmentAcceptancePostBond, TheFailureAllowanceCountsFailuresInARow)
{
    // Catches an allowance that never lets a failure pass, one that is not reset, or a
    // count that goes on after the allowance is used up. Vision is off: every measurement
    // fails.
    Die& d = carrierDie(0);
    struct Row {
        const char* allowance;
        std::vector<int> results;
    } rows[] = {{"0", {0, 0}}, {"2", {1, 1, 0, 1}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.allowance);
        set(m_head->getGeneralParList(), "PostBond Alignment", r.allowance);
        std::vector<int> got;
        (void)runSegment([&](AppController& c) {
            for (size_t i = 0; i < r.results.size(); ++i) got.push_back(c.postBondInspection(40.0, -10.0, 0.0, &d));
            return 1;
        });
        EXPECT_EQ(got, r.results);
    }
}

TEST_F(SegmentAcceptancePostBond, ANewRunStartsTheFailureCountOver)
{
    // Catches failures of an earlier run counted against the next one.
    Die& d = carrierDie(0);
    set(m_head->getGeneralParList(), "PostBond Alignment", "2");
    auto inspect = [&](AppController& c) { return c.postBondInspection(40.0, -10.0, 0.0, &d); };
    ASSERT_EQ(runSegment([&](AppController& c) { return inspect(c) + inspect(c); }), 2);
    ASSERT_EQ(m_controller->m_nPostBondFailures.load(), 2);
    EXPECT_EQ(runSegment(inspect), 1) << "the first failure of the new run is allowed";
}

TEST_F(SegmentAcceptancePostBond, TheRecordIsAppendedUnderTheDataRootAndUnsafeNamesAreRefused)
{
    // Catches a recipe file name that leaves the data root, a refusal that is not logged,
    // or a record in another form.
    Die& d = carrierDie(0);
    set(m_head->getGeneralParList(), "PostBond Alignment", "5");
    set(d.getCycleParList(), "Post-Bond Inspection", "Enable");
    set(d.getCycleParList(), "Post-Bond Inspection Write To", "Write to File");
    auto* app = new Application(PtString("APP1"));
    addTo(m_bonder->m_applicationList, app);
    ASSERT_EQ(m_controller->setCurrentApplication("APP1"), 1);
    const std::filesystem::path root = win::dataRoot();
    const std::filesystem::path outside = root.parent_path() / "outside_pb.txt";
    struct Row {
        std::string name;
        std::filesystem::path written;  // empty: refused
    } rows[] = {{"C:\\Quivra\\pb.txt", root / "Quivra" / "pb.txt"},
                {"../x.txt", {}},
                {outside.string(), {}},
                {std::string("pb\x01.txt"), {}}};
    std::filesystem::create_directories(root / "Quivra");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        set(d.getCycleParList(), "Post-Bond Inspection File Name", r.name);
        m_log.clear();
        EXPECT_EQ(runSegment([&](AppController& c) { return c.postBondInspection(40.0, -10.0, 0.0, &d); }), 1);
        if (r.written.empty()) {
            EXPECT_TRUE(logged("Post-Bond Inspection File Name refused"));
            continue;
        }
        std::ifstream file(r.written, std::ios::binary);
        ASSERT_TRUE(file.is_open());
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} -  : App Name : APP1 "
                                                      "Die Name : Waffle Die\r\nPostBond Inspection failed\r\n")))
            << text;
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "x.txt"));
}

TEST_F(SegmentAcceptanceInspectLastBondSite, WithoutABondSinceTheSequenceWasBuiltNothingMoves)
{
    // Catches a move to a stale or never stored site.
    const double x = m_head->getXAxis()->curPosGet();
    (void)m_controller->BuildCycleSequence(1);
    ASSERT_EQ(m_controller->inspectLastBondSite(), 1);
    (void)m_controller->wt(-1);
    EXPECT_EQ(m_controller->errCopy()->code(), 2);
    EXPECT_EQ(m_head->getXAxis()->curPosGet(), x);
}

TEST_F(SegmentAcceptanceInspectLastBondSite, AfterABondTheCameraIsBroughtOverTheBondedSiteAtTheCellFocus)
{
    // Catches a bond that stores no site, or an inspection at another place or focus.
    carrierDie(0);
    dieInPocket(pickPosition());
    ASSERT_EQ(runPickup(), 1);
    sites(40.0, -10.0, 1.0, 10.0);
    auto* cell = new SC(PtString("Cell"));
    cell->putFocusPos(2.5);
    m_components.pSC.hold(cell);
    ASSERT_EQ(runSegment([&](AppController& c) { return c.executeBond(m_components); }), 1);
    double x = 0, y = 0, focus = 0;
    ASSERT_TRUE(m_controller->getLastBondSite(x, y, focus));
    EXPECT_NEAR(x, 40.0, 1e-9);
    EXPECT_NEAR(y, -10.0, 1e-9);
    EXPECT_NEAR(focus, 2.5, 1e-9);

    ASSERT_EQ(m_head->getXAxis()->absMove(0.0), 1);
    ASSERT_EQ(m_head->getXAxis()->wt(-1), 1);
    ASSERT_EQ(m_controller->inspectLastBondSite(), 1);
    EXPECT_EQ(m_controller->wt(-1), 1);
    EXPECT_EQ(m_controller->errCopy()->code(), 0);
    EXPECT_NEAR(m_head->getXAxis()->curPosGet(), 40.0, 1e-6);
    EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), 2.5, 1e-6);
}

// Pre-pickup alignment on the scene: eye points taught on marks of the wafer table, vision on.
class PickupAcceptancePrePickupScene : public engine::test::EyePointSceneTest<PickupTest> {
protected:
    void beforeSessionEnds() override
    {
        AppController::setProductionBody(nullptr);
        m_components.clear();
        m_state = nullptr;
    }

    // A wafer die at index 0 aligned before its pick with "1st Cam Align" taught on marks
    // around it, the ejector at (150, 20); where the die lies on the wafer.
    engine::Point2D alignedWaferDie()
    {
        Die& d = carrierDie(0, "Wafer");
        set(d.getCycleParList(), "Pre-Pickup Align", "DLC");
        set(d.getCycleParList(), "Die Ink Dot", "Disable");
        m_bonder->setWaferEjectorX(kEjectorX);
        m_bonder->setWaferEjectorY(kEjectorY);
        ParList& wafer = m_components.pDieCarrier->getGeneralParList();
        set(wafer, wafer_par::kXDieTolerance, "1");  // per cent of the die's width and height
        set(wafer, wafer_par::kYDieTolerance, "1");
        set(wafer, wafer_par::kThetaDieTolerance, "10");  // one eye point finds the angle roughly
        const cv::Point2d at = pickPosition();
        m_kind = {"WaferDie", sim::FrameKind::WaferTable, MVT_DIE_ON_WAFER_SITE, CAMERA_DLC, {at.x, at.y}, 1.0,
                  {1.0, -1.0}};
        WaferDevice* table = m_bonder->getWaferDevice();
        EXPECT_EQ(table->absMoveXYT(0.0, 0.0, 0.0), 1);
        EXPECT_EQ(table->wt(-1), 1);
        EXPECT_NE(taughtEntryOf(*d.getVision(), "1st Cam Align", m_kind, m_offsets), nullptr);
        return {at.x, at.y};
    }

    static constexpr double kEjectorX = 150.0, kEjectorY = 20.0;
    static constexpr double kWithin = 0.1;  // the tolerance (0.05 mm) and what a find may be off
    engine::test::ObjectKind m_kind{};
    // One eye point on the die's own point: a roughly found angle does not move the place.
    std::vector<engine::Point2D> m_offsets{{0.0, 0.0}};
};

TEST_F(PickupAcceptancePrePickupScene, AWaferDieOutsideItsToleranceIsRecentredAndPickedWithinIt)
{
    // Catches a die picked where its first alignment found it off the ejector, a table
    // re-centred the wrong way or by the wrong amount, and a pass count that never stops.
    const engine::Point2D at = alignedWaferDie();
    ASSERT_FALSE(HasFatalFailure());
    set(m_head->getGeneralParList(), engine::kWaferAlignmentOnDie, "3");
    constexpr double dx = 0.5, dy = -0.4;  // on the wafer: ten times the tolerance
    placeObject(m_kind, m_offsets, dx, dy, 0.3);

    EXPECT_EQ(runPickup(), 1);
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_TRUE(logged("count:1")) << "re-centred once";
    EXPECT_FALSE(logged("count:2")) << "within tolerance after one pass";
    EXPECT_FALSE(logged("executePickup::privateAutoAlignment failed"));
    // The die under the ejector: the table carried it by the displacement.
    WaferDevice& table = *m_bonder->getWaferDevice();
    EXPECT_NEAR(table.getCurPosX(), at.x + dx - kEjectorX, kWithin);
    EXPECT_NEAR(table.getCurPosY(), at.y + dy + kEjectorY, kWithin);
    EXPECT_NEAR(m_head->getXAxis()->curPosGet(), kEjectorX, kWithin);
    EXPECT_NEAR(m_head->getYAxis()->curPosGet(), kEjectorY, kWithin);
    EXPECT_EQ(m_state->getDieIdx(), 1);
}

TEST_F(PickupAcceptancePrePickupScene, AWaferDieTheOperatorFindsIsRecentredUnderTheEjectorAndPicked)
{
    // Catches the operator's place taken as the pick position without re-centring, a table
    // re-centred from where it stood before the wizard moved it, a later pass that puts the
    // alignment's Y offset back the wrong way, a die shown at the centre under the ejector
    // and still moved, and an automatic alignment failing in the first pass that does not
    // hand the die back to the operator.
    struct Row {
        const char* name;
        double firstMissX;  // the operator's first corner this far off in X (wafer coordinates)
        double offY;        // every corner the operator shows this far off in Y
        bool verifyCentre;  // the wizard shows the centre before Finish
        int calls;
        int passes;  // re-centring passes of the last alignment (0: none)
    } rows[] = {{"FoundByTheOperator", 0.0, 0.0, false, 1, 1},
                {"OperatorMissedFirst", 20.0, 0.0, false, 2, 1},
                {"OperatorSlightlyOffInY", 0.0, 0.3, false, 1, 2},
                {"CentreShownUnderTheEjector", 0.0, 0.0, true, 1, 0}};
    const engine::Point2D at = alignedWaferDie();
    ASSERT_FALSE(HasFatalFailure());
    set(m_head->getGeneralParList(), engine::kWaferAlignmentOnDie, "3");
    m_state->m_startIdx = 1;  // manual alignment allowed (the state is not stored here)
    constexpr double dx = 8.0, dy = -0.1;  // on the wafer: outside the alignment's search window
    placeObject(m_kind, m_offsets, dx, dy, 0.0);
    const engine::Point2D die(at.x + dx, at.y + dy);
    WaferDevice& table = *m_bonder->getWaferDevice();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_state->m_dieIdx = 0;
        ASSERT_EQ(m_head->getPUpTool()->vacOff(), 1);  // the die of the row before let go
        ASSERT_EQ(m_head->getPUpTool()->wt(-1), 1);
        ASSERT_EQ(table.absMoveXYT(0.0, 0.0, 0.0), 1);
        ASSERT_EQ(table.wt(-1), 1);
        // The operator moves the table until the die's first corner lies under the camera
        // (wafer coordinates); the wizard reads the other points from there.
        int shown = 0;
        WizardOperator op(
            WizardOperator::Answer::Confirm,
            [&] {
                const double miss = shown++ == 0 ? r.firstMissX : 0.0;
                const double cornerX = die.x - 1.5 + miss, cornerY = die.y - 1.5 + r.offY;  // the die is 3 x 3
                (void)table.absMoveXYT(m_bonder->toWaferTableX(cornerX), m_bonder->toWaferTableY(cornerY),
                                       table.getCurPosT());
                (void)table.wt(-1);
            },
            r.verifyCentre);
        m_log.clear();
        takeEvents();

        const int result = runPickup();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(op.answers.load(), r.calls);
        EXPECT_EQ(m_controller->m_manualAlignCancelled.load(), 0);
        EXPECT_EQ(m_head->isDiePicked(), 1);
        EXPECT_EQ(m_state->getDieIdx(), 1) << "the die the operator found is the one taken";
        EXPECT_NEAR(table.getCurPosX(), die.x - kEjectorX, kWithin);
        EXPECT_NEAR(table.getCurPosY(), die.y + kEjectorY, kWithin);
        EXPECT_NEAR(m_head->getXAxis()->curPosGet(), kEjectorX, kWithin);
        EXPECT_NEAR(m_head->getYAxis()->curPosGet(), kEjectorY, kWithin);
        if (r.passes > 0) {
            EXPECT_TRUE(logged("count:" + std::to_string(r.passes)));
        }
        EXPECT_FALSE(logged("count:" + std::to_string(r.passes + 1)));
        const auto events = takeEvents();
        EXPECT_EQ(std::count(events.begin(), events.end(), engine::ACE_MOVE_WITH_HEAD), r.calls);
    }
}

// The die on the tool over the up-looking camera: "3rd Cam Align" taught on marks carried
// by the head around the tool's centre.
class SegmentAcceptanceDieOnToolScene : public engine::test::EyePointSceneTest<PickupTest> {
protected:
    void beforeSessionEnds() override
    {
        AppController::setProductionBody(nullptr);
        m_components.clear();
        m_state = nullptr;
    }
    Die& toolDie()
    {
        namespace layout = engine::vision::layout;
        Die& d = carrierDie(0);
        useUpCamera();
        auto* ulc = dynamic_cast<BasicCamera*>(engine::equipmentRoot()->m_ulc);
        EXPECT_NE(ulc, nullptr);
        if (ulc) ulc->setLocation(layout::kUlcX, layout::kUlcY);
        // Two eye points: the die's angle from a pair of marks.
        VisionDataEntry* entry = d.getVision()->getDataEntry(PtString("3rd Cam Align"));
        EXPECT_NE(entry, nullptr);
        if (entry) {
            EXPECT_TRUE(entry->setActiveConfiguration(PtString("2p")));
            entry->Forget();
        }
        EXPECT_NE(taughtEntryOf(*d.getVision(), "3rd Cam Align", m_kind, m_offsets), nullptr);
        return d;
    }
    int align() { return runSegment([this](AppController& c) { return c.executeULCAlign(m_components); }); }
    int thetaCorrections()
    {
        int n = 0;
        for (const auto& l : m_log.lines())
            if (l.find("ULC Align attempt N = ") != std::string::npos) ++n;
        return n - 1;
    }

    // The die on the tool: moving it by +d brings the head to -d.
    engine::test::ObjectKind m_kind{"ToolDie", sim::FrameKind::Head, MVT_UNDEFINED, CAMERA_ULC, {0.0, 0.0}, 0.2,
                                    {-1.0, -1.0}};
    std::vector<engine::Point2D> m_offsets{{-2.0, 0.4}, {2.0, -0.6}};
};

TEST_F(SegmentAcceptanceDieOnToolScene, ATurnedDieIsTurnedOnceAndADisplacedOneGivesItsCorrections)
{
    // Catches a turned die never turned back or turned again and again, corrections with
    // the wrong sign or axis, and a failed search taken as found.
    Die& d = toolDie();
    ASSERT_FALSE(HasFatalFailure());
    set(d.getCycleParList(), "ULC Accurate Theta", "Enable");
    set(d.getCycleParList(), "ULC Accurate Theta Tolerance", "3.0");
    struct Row {
        const char* name;
        double dx, dy, angle;
        int result, corrections;
    } rows[] = {
        {"TurnedFiveDegrees", 0.0, 0.0, 5.0, 1, 1},
        {"Displaced", 0.02, 0.03, 0.0, 1, 0},
        {"NeverFound", 8.0, 8.0, 0.0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(m_head->getTAxis()->absMove(m_head->getPUpTool()->getToolHomePosition()), 1);
        ASSERT_EQ(m_head->getTAxis()->wt(-1), 1);
        placeObject(m_kind, m_offsets, m_kind.localSign.x * r.dx, m_kind.localSign.y * r.dy, r.angle);
        m_components.ulcAligned = 0;
        m_log.clear();
        EXPECT_EQ(align(), r.result);
        EXPECT_EQ(thetaCorrections(), r.corrections);
        if (r.result) {
            EXPECT_EQ(m_components.ulcAligned, 1);
            EXPECT_NEAR(m_components.ulcCorrectionX, -r.dx, 0.005);
            EXPECT_NEAR(m_components.ulcCorrectionY, r.dy, 0.005);
            EXPECT_LT(std::fabs(m_components.ulcCorrectionT), 3.0);
            const double turned = m_head->getTAxis()->curPosGet() - m_head->getPUpTool()->getToolHomePosition();
            // Theta turns the tool clockwise: the die lying turned by its angle comes
            // straight with theta turned on by that angle.
            EXPECT_NEAR(std::remainder(turned - r.angle, 360.0), 0.0, 0.05) << "the head turned the die straight";
        } else {
            EXPECT_TRUE(logged("Pre-pickup alignment failed"));
        }
    }
}

// The bonded die under the down-looking camera: "Post bond align" taught on a mark of the
// die lying on the work holder.
class SegmentAcceptancePostBondScene : public engine::test::EyePointSceneTest<PickupTest> {
protected:
    void beforeSessionEnds() override
    {
        AppController::setProductionBody(nullptr);
        m_components.clear();
        m_state = nullptr;
    }
    // The value logged after the text up to the next blank or field end.
    double loggedAfter(const std::string& text)
    {
        double value = NAN;
        for (const auto& l : m_log.lines())
            if (const auto at = l.find(text); at != std::string::npos) value = std::stod(l.substr(at + text.size()));
        return value;
    }
    engine::test::ObjectKind m_kind{"BondedDie", sim::FrameKind::WorkHolder, MVT_BOND_SITE, CAMERA_DLC,
                                    {250.0, 40.0}, 1.0, {1.0, 1.0}};
    std::vector<engine::Point2D> m_offsets{{-3.0, 1.5}, {3.0, -1.0}};
};

TEST_F(SegmentAcceptancePostBondScene, ADieBondedOffItsPlaceIsMeasuredThere)
{
    // Catches the displacement measured with the wrong sign or axis, or a found die
    // reported as failed.
    Die& d = carrierDie(0);
    // Two eye points: the die's angle from a pair of marks.
    VisionDataEntry* entry = d.getVision()->getDataEntry(PtString("Post bond align"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->setActiveConfiguration(PtString("2p")));
    entry->Forget();
    EXPECT_NE(taughtEntryOf(*d.getVision(), "Post bond align", m_kind, m_offsets), nullptr);
    ASSERT_FALSE(HasFatalFailure());
    placeObject(m_kind, m_offsets, 0.01, 0.0, 0.0);
    m_log.clear();
    EXPECT_EQ(runSegment([&](AppController& c) { return c.postBondInspection(250.0, 40.0, 0.0, &d); }), 1);
    EXPECT_EQ(m_controller->m_nPostBondFailures.load(), 0) << "measured, not let pass";
    EXPECT_NEAR(loggedAfter("***Align Displacement: X="), 0.01, 0.005);
    EXPECT_NEAR(loggedAfter(" Y="), 0.0, 0.005);
}

}  // namespace
