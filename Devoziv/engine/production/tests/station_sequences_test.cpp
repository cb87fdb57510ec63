// The head's station sequences with the real flipper and preciser on the simulated
// machine, run by the controller's thread as a cycle runs them.

#include "engine/db/cell.h"
#include "engine/db/station_devices.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/output_log.h"
#include "engine/devices/io/sensor.h"
#include "engine/production/run_flags.h"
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
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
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
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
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

namespace {

using SegmentAcceptancePreciser = StationTest;

TEST_F(SegmentAcceptancePreciser, ADieNotFoundOnThePreciserStaysThereUntilTheOperatorFindsIt)
{
    // Catches a die put down on the preciser a second time, a failure that forgets the die
    // lying there or lets the next search start at the first site, and a pick from the
    // preciser elsewhere than where the operator found the die. Vision is off: the
    // automatic alignment fails.
    Die& die = dieOnTool();
    // The wizard leads the operator by the die's taught size: the die is as large as taught,
    // so the operator shows its first corner and confirms the places the wizard goes to. The
    // head goes to the place found before the pick (pre-pickup alignment on).
    set(die.getGeneralParList(), die_par::kWidth, "3");
    set(die.getGeneralParList(), die_par::kHeight, "3");
    set(die.getCycleParList(), "Pre-Pickup Align", "DLC");
    ASSERT_EQ(m_state->getManualAlignEnabled(), 0);
    EXPECT_EQ(runSegment([&](AppController& c) { return c.performPrecising(m_components); }), 0);
    EXPECT_GE(order({"MOVING TO PRECISER STATION"})[0], 0);
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0) << "the die lies on the preciser";
    EXPECT_EQ(m_controller->m_dieOnPreciser.load(), 1);
    EXPECT_EQ(m_controller->m_continueFromCarrier.load(), 1);
    EXPECT_TRUE(logged(" on preciser - manual alignment not enabled "));

    m_state->m_startIdx = 1;  // manual alignment allowed (the state is not stored here)
    {
        WizardOperator cancels(WizardOperator::Answer::Cancel);
        m_log.clear();
        EXPECT_EQ(runSegment([&](AppController& c) { return c.performPrecising(m_components); }), 0);
        EXPECT_EQ(cancels.answers.load(), 1);
    }
    EXPECT_EQ(order({"MOVING TO PRECISER STATION"})[0], -1) << "not put down again";
    EXPECT_TRUE(logged(" on preciser - fail manual alignment "));
    EXPECT_EQ(m_controller->m_dieOnPreciser.load(), 1);

    // The operator finds the die 1.5 mm further in X than the station.
    constexpr double kFoundDX = 1.5;
    {
        linAx* x = m_head->getXAxis();
        WizardOperator finds(WizardOperator::Answer::Confirm, [x] {
            (void)x->absMove(x->curPosGet() + kFoundDX);
            (void)x->wt(-1);
        });
        m_log.clear();
        EXPECT_EQ(runSegment([&](AppController& c) { return c.performPrecising(m_components); }), 1);
        EXPECT_EQ(finds.answers.load(), 1);
    }
    EXPECT_EQ(order({"MOVING TO PRECISER STATION"})[0], -1);
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 1) << "the die is back on the tool";
    EXPECT_NEAR(headX(), 80.0 + kFoundDX + toolX(), 1e-3) << "picked where the operator found it";
    EXPECT_EQ(m_controller->m_dieOnPreciser.load(), 0);
    EXPECT_EQ(m_controller->m_precisingInProgress.load(), 0);
    EXPECT_EQ(m_controller->m_continueFromCarrier.load(), 0);
}

class PickAndBondTest : public StationTest {
protected:
    void TearDown() override
    {
        engine::Ostrel_SpecialCase = 0;
        StationTest::TearDown();
    }
    // A waffle die at index 0 with dice in its first two pockets, application "A" current,
    // the bond site at (40, -10).
    Die& bondDie()
    {
        Die& die = carrierDie(0);
        m_first = dieInPocket(pickPosition());
        m_state->m_dieIdx = 1;
        m_second = dieInPocket(pickPosition());
        m_state->m_dieIdx = 0;
        auto* app = new Application(PtString("A"));
        addTo(m_bonder->m_applicationList, app);
        EXPECT_EQ(m_controller->setCurrentApplication("A"), 1);
        m_app = app;
        sites(40.0, -10.0, 1.0, 10.0);
        m_components.pSC.hold(new SC(PtString("Cell")));
        return die;
    }
    int runPickAndBond()
    {
        return runSegment([this](AppController& c) { return c.executePickAndBond(m_components); });
    }

    Application* m_app = nullptr;
    uint32_t m_first = 0, m_second = 0;
};

using SegmentAcceptancePickAndBond = PickAndBondTest;

TEST_F(SegmentAcceptancePickAndBond, TheSecondFailedUpLookingAlignmentEndsTheSegmentAfterBothDiceWentBack)
{
    // Catches a retry without a new die, a failure limit off by one, or the error reported
    // before the failed die was disposed of. Vision is off: every alignment fails.
    Die& die = bondDie();
    set(die.getCycleParList(), "ULC", "Enable");
    set(die.getCycleParList(), "In Case of Failure", "Place Die on PU Site");
    set(m_head->getGeneralParList(), engine::kULCAlignmentOnDie, "2");
    EXPECT_EQ(runPickAndBond(), 0);
    const auto at = order({"Too much failures"});
    ASSERT_GE(at[0], 0);
    size_t failures = 0;
    for (const auto& l : m_log.lines())
        if (l.find("ULC ALIGNMENT FAILURE") != std::string::npos) ++failures;
    EXPECT_EQ(failures, 2u);
    EXPECT_LT(order({"ULC ALIGNMENT FAILURE"})[0], at[0]);
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0) << "the second die is not left on the tool";
    EXPECT_EQ(frameOf(m_first), sim::FrameKind::PickUp);
    EXPECT_EQ(frameOf(m_second), sim::FrameKind::PickUp);
    EXPECT_EQ(m_state->getDieIdx(), 2) << "both dice were picked";
}

TEST_F(SegmentAcceptancePickAndBond, WithTheFlipperTheFailedUpLookingAttemptsCountAcrossTheFlips)
{
    // Catches the attempt count started over after each flip: every die of the carrier
    // was flipped and thrown, and the limit bounded nothing.
    Die& die = bondDie();
    set(die.getCycleParList(), "ULC", "Enable");
    set(die.getCycleParList(), "Flipper", "Enable");
    set(die.getCycleParList(), "In Case of Failure", "Place Die on PU Site");
    set(m_head->getGeneralParList(), engine::kULCAlignmentOnDie, "2");
    EXPECT_EQ(runPickAndBond(), 0);
    size_t failures = 0;
    for (const auto& l : m_log.lines())
        if (l.find("ULC ALIGNMENT FAILURE") != std::string::npos) ++failures;
    EXPECT_EQ(failures, 2u);
    EXPECT_TRUE(logged("Too much failures"));
    EXPECT_LE(m_state->getDieIdx(), 2) << "no die past the limit was picked";
}

TEST_F(SegmentAcceptancePickAndBond, AOneStepDieIsPickedInOneStepAndBonded)
{
    // Catches the one-step pickup left out of the segment's pick or a segment that does not
    // bond the die it picked.
    Die& die = bondDie();
    set(die.getPUParList(), "One-step Pickup", "Enable");
    EXPECT_EQ(runPickAndBond(), 1);
    EXPECT_TRUE(logged("*5 BHead::OneStepPickDie "));
    EXPECT_TRUE(logged("Bond successfully"));
    EXPECT_EQ(m_head->getPUpTool()->checkMissingDie(), 0);
    double x = 0, y = 0, focus = 0;
    EXPECT_TRUE(m_controller->getLastBondSite(x, y, focus));
    EXPECT_NEAR(x, 40.0, 1e-9);
}

TEST_F(SegmentAcceptancePickAndBond, ADieLeftOnThePreciserIsTakenBackFirstAndNotPrecisedAgain)
{
    // Catches a cycle that picks a new die while one lies on the preciser, puts the die
    // taken back on the preciser again, or leaves the precised flag set for the next die.
    Die& die = bondDie();
    engine::equipmentRoot()->putPreciserEnabled(1);
    set(die.getCycleParList(), "Precising", "Enable");
    EXPECT_EQ(runPickAndBond(), 0) << "vision is off: the die is not found on the preciser";
    ASSERT_EQ(m_controller->m_dieOnPreciser.load(), 1);
    EXPECT_EQ(m_controller->m_continueFromCarrier.load(), 1);

    m_state->m_startIdx = 1;  // manual alignment allowed (the state is not stored here)
    {
        // The operator confirms the die where it lies, at the station.
        WizardOperator confirms(WizardOperator::Answer::Confirm);
        m_log.clear();
        EXPECT_EQ(runPickAndBond(), 1);
        EXPECT_EQ(confirms.answers.load(), 1);
    }
    EXPECT_EQ(order({"*STARTING PICKUP SEGMENT"})[0], -1) << "no new die picked";
    EXPECT_EQ(order({"MOVING TO PRECISER STATION"})[0], -1) << "not put down again";
    EXPECT_GE(order({"Bond successfully"})[0], 0);
    EXPECT_EQ(m_controller->m_dieOnPreciser.load(), 0);
    EXPECT_EQ(m_controller->m_precised.load(), 0);
    EXPECT_EQ(m_state->getDieIdx(), 1);
    engine::equipmentRoot()->putPreciserEnabled(0);
}

TEST_F(SegmentAcceptancePickAndBond, ADieAlreadyOnTheToolIsBondedWithoutAPick)
{
    // Catches the die on the tool disposed of and another picked.
    bondDie();
    ASSERT_EQ(runPickup(), 1);
    m_log.clear();
    EXPECT_EQ(runPickAndBond(), 1);
    EXPECT_EQ(order({"*STARTING PICKUP SEGMENT"})[0], -1);
    EXPECT_EQ(m_state->getDieIdx(), 1);
    EXPECT_EQ(frameOf(m_second), sim::FrameKind::PickUp);
}

TEST_F(SegmentAcceptancePickAndBond, TheFilmCellOfTheSinterIndexIsUsedAndAUsedUpFilmIsReported)
{
    // Catches rows and columns or the pitches swapped, an index not moved on, a used-up
    // film sintered again, or its report without the die's name.
    Die& die = bondDie();
    engine::equipmentRoot()->putSilverSinteringEnabled(1);
    set(die.getCycleParList(), "Silver Sintering", "Enable");
    ParList* film = die.getSinterParList();
    ASSERT_NE(film, nullptr);
    set(*film, "Number of Columns", "3");
    set(*film, "Number of Rows", "4");
    set(*film, "X Index", "2.0");
    set(*film, "Y Index", "3.0");
    ASSERT_EQ(m_app->addSinterSite(die.getName()), 1);
    SiteParameter* found = m_app->getSinterSites().GetSiteParByName(die.getName());
    auto* site = dynamic_cast<SinterSite*>(found);
    ASSERT_NE(site, nullptr);
    site->putX(10.0);
    site->putY(20.0);
    site->putZ(kSurface);
    site->putEnabled(1);
    m_state->m_dieIdx = 2;
    dieInPocket(pickPosition());  // the third row's die
    m_state->m_dieIdx = 0;
    struct Row {
        const char* name;
        int32_t index, finished;
        int result;
        int32_t indexAfter;
        bool reported;
        const char* cell;
    } rows[] = {
        {"Index7", 7, 0, 1, 8, false, "addToX: 2;addToY: 6"},
        {"LastCell", 11, 0, 0, 12, true, "addToX: 4;addToY: 9"},
        {"UsedUp", 12, 1, 0, 12, true, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        site->m_sinterIdx = r.index;
        site->m_flag1 = r.finished;
        (void)m_head->getPUpTool()->vacOff();  // a die the row before left on the tool
        (void)m_head->getPUpTool()->wt(-1);
        takeEvents();
        m_log.clear();
        EXPECT_EQ(runPickAndBond(), r.result);
        EXPECT_EQ(site->m_sinterIdx, r.indexAfter);
        if (r.cell) {
            const std::string cell = r.cell;
            // The trace line's value ends at the log's field separator.
            EXPECT_TRUE(logged(cell.substr(0, cell.find(';')) + "|"));
            EXPECT_TRUE(logged(cell.substr(cell.find(';') + 1) + "|"));
            EXPECT_TRUE(logged("before sintering"));
        } else {
            EXPECT_FALSE(logged("before sintering"));
        }
        const auto events = takeEvents();
        EXPECT_EQ(std::count(events.begin(), events.end(), engine::ACE_SINTER_DEVASTATED), r.reported ? 1 : 0);
        if (r.reported) {
            EXPECT_EQ(m_controller->getEmptySinterName(), die.getName().str());
            EXPECT_EQ(m_app->getSinterIsFinished(die.getName()), 1);
        }
    }
    found->Forget();
}

}  // namespace
