// The reference-point commands on the simulated machine: two-point teaching of cells and
// centres, the box pages, the re-teach of a site in its parent's frame, the refusals of
// names that name nothing, and a client that answers the pages through IAssistant.

#include "alignment_client.h"
#include "teach_command_fixture.h"

#include "comrt/variant.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/wizards/teach_sites_wizard.h"
#include "win/test_hooks.h"

#include <cmath>
#include <thread>

namespace refpointtest {
namespace {

using engine::Held;
using teachtest::held;
using teachtest::kStationY;
using teachtest::moveAxis;
using Point = teachtest::Point;
using RefPointTest = teachtest::TeachCommandTest;

// ----- two points

using AlignmentAcceptanceRefPointTwoPoints = RefPointTest;

// Each row runs one whole command on a new cell: place the head, answer Next, place it again,
// answer Next, then Finish twice, once to compute and once to confirm the result page. The cell is
// read only after the command has ended.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, TheMidpointBecomesTheReferencePointAndTheSpanTheSignedSize)
{
    // Catches a centre other than the midpoint, a height made absolute, a span not turned
    // back by the object's theta, an expected second point off the taught size, and a
    // message without the centre.
    struct Row {
        const char* name;
        // Degrees. The span between the two points is measured on the machine and turned back by
        // this angle before it becomes width and height.
        double theta;
        double width, height;  // taught before, 0 for none
        Point first, second;
        Point expectedSecond;  // where the wizard goes after the first point, when it knows the size
        Point centre;
        // Width comes out positive whichever way the points were taught, while height keeps the
        // sign of the second point's Y relative to the first.
        double wantWidth, wantHeight;
        const char* result;
    };
    // In "right to left" the span is (-4, -2), which gives width 4 and height -2. In "turned 90"
    // the span from (10, 10) to (8, 14) is (-2, 4); turned back by 90 degrees it is (4, 2). The
    // same turn the other way explains that row's expected second point: size (4, 2) becomes (-2,
    // 4), added to (10, 10).
    const Row rows[] = {
        {"left to right", 0, 0, 0, {0, 0}, {4, 2}, {}, {2, 1}, 4, 2, "X = 2.0000, Y = 1.0000"},
        {"right to left", 0, 0, 0, {4, 2}, {0, 0}, {}, {2, 1}, 4, -2, "X = 2.0000, Y = 1.0000"},
        {"size known", 0, 4, 2, {1, 1}, {5, 3}, {5, 3}, {3, 2}, 4, 2, "X = 3.0000, Y = 2.0000"},
        {"turned 90", 90, 4, 2, {10, 10}, {8, 14}, {8, 14}, {9, 12}, 4, 2, "X = 9.0000, Y = 12.0000"},
        {"four decimals", 0, 0, 0, {0.00002, 1}, {0.12345, 3.5}, {}, {0.061735, 2.25}, 0.12343, 2.5,
         "X = 0.0617, Y = 2.2500"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new name per row gives a cell with no reference point and no size left from the row
        // before, which the untaught check below depends on.
        const std::string name = "SC" + std::to_string(++n);
        Held<SC> cell = singleCell(name.c_str());
        ASSERT_TRUE(cell);
        cell->putTheta(row.theta);
        // A zero width leaves the size untaught, so the wizard has nothing from which to work out
        // a second point and the row does not check where the head went.
        if (row.width != 0) {
            cell->setWidth(row.width);
            cell->setHeight(row.height);
        }
        ASSERT_FALSE(cell->isRefPointTaught());
        ASSERT_EQ(controller().refPointDefSC(name), 1);

        ASSERT_TRUE(pageUp());
        EXPECT_EQ(engine::assistant()->page().header, "Teaching Single Cell Reference Point");
        EXPECT_EQ(message(), "Move head to the first reference point and press \"Next\".");
        placeHead(row.first, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), "Move head to the second reference point and press \"Next\".");
        // This must be read before the next placeHead, which overwrites the position the wizard
        // itself drove to after the first Next.
        if (row.width != 0) {
            const Point at = underHead(engine::LOCATION_WORK_HOLDER);
            EXPECT_NEAR(at.x, row.expectedSecond.x, 1e-3);
            EXPECT_NEAR(at.y, row.expectedSecond.y, 1e-3);
        }
        placeHead(row.second, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), "Press \"Verify\" to verify object center or \"Finish\" to complete.");
        EXPECT_EQ(engine::assistant()->page().captions[AB_NEXT], "Verify");
        EXPECT_EQ(engine::assistant()->page().visible[AB_FINISH], 1);
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), std::string("The location of object center is: ") + row.result);
        // The result page offers a single way on: Finish, now captioned "OK", with Next and Cancel
        // hidden.
        const engine::AssistantPage page = engine::assistant()->page();
        EXPECT_EQ(page.captions[AB_FINISH], "OK");
        EXPECT_EQ(page.visible[AB_NEXT], 0);
        EXPECT_EQ(page.visible[AB_CANCEL], 0);
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);

        EXPECT_TRUE(cell->isRefPointTaught());
        // The tolerance is far below the four decimals of the message, so it shows that the stored
        // value is not the rounded one: the last row shows 0.0617 but must store 0.061735.
        EXPECT_NEAR(cell->getAlignOffsetX(), row.centre.x, 1e-9);
        EXPECT_NEAR(cell->getAlignOffsetY(), row.centre.y, 1e-9);
        EXPECT_TRUE(cell->dimensionsTaught());
        EXPECT_NEAR(cell->getWidth(), row.wantWidth, 1e-9);
        EXPECT_NEAR(cell->getHeight(), row.wantHeight, 1e-9);
        // The focus is stored with the reference point, taken from where the focus axis stands
        // when the teaching completes.
        EXPECT_DOUBLE_EQ(cell->getFocusPos(), m_head->getFocusAxis()->curPosGet());
        // Exactly one event is expected per command. Draining also empties the queue, so the next
        // row's comparison starts from nothing.
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_REF_POINT_COMPLETED});
    }
}

// Once both points are taken, Next is captioned "Verify" and walks a ring: centre, first point,
// second point, centre. The test goes round once and a step further, then finishes from the first
// point's page with the head moved.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, VerifyVisitsCentreFirstAndSecondPointAndFinishTakesTheMovedPoint)
{
    // Catches Verify going to the wrong point, a re-taught point not read where the head
    // stands, and Finish from a re-teach page that keeps the old point.
    Held<MC> cell = multiCell("MC1");
    ASSERT_TRUE(cell);
    constexpr int32_t mode = engine::LOCATION_WORK_HOLDER;
    ASSERT_EQ(controller().refPointDefMC("MC1"), 1);
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(engine::assistant()->page().header, "Teaching Multi Cell Reference Point");
    placeHead({0, 0}, mode);
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(pageUp());
    placeHead({4, 2}, mode);
    ASSERT_TRUE(answer(AB_NEXT));

    struct Step {
        const char* name;
        // Where the wizard must have driven the head by the time the page is up.
        Point at;
        const char* message;
    };
    // With points (0, 0) and (4, 2) the centre is (2, 1). The fifth step proves that the ring
    // closes; its text was already checked in the second step, so the message is null and skipped.
    const Step steps[] = {
        {"centre", {2, 1},
         "This is the current center.\r\nPress \"Verify\" to return to the first reference point or \"Finish\" to "
         "complete."},
        {"first point", {0, 0},
         "Set new location for the first reference point and press \"Verify\" to return to the second reference "
         "point or \"Finish\" to complete."},
        {"second point", {4, 2},
         "Set new location for the second reference point then click \"Verify\" to return to object center or "
         "\"Finish\" to complete."},
        {"centre again", {2, 1},
         "This is the current center.\r\nPress \"Verify\" to return to the first reference point or \"Finish\" to "
         "complete."},
        {"first point again", {0, 0}, nullptr},
    };
    // The head is not moved by the test inside this loop, so leaving a point's page with Verify
    // takes the same point again and the centre stays at (2, 1).
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(answer(AB_NEXT));  // Verify
        ASSERT_TRUE(pageUp());
        const Point at = underHead(mode);
        EXPECT_NEAR(at.x, step.at.x, 1e-3);
        EXPECT_NEAR(at.y, step.at.y, 1e-3);
        if (step.message) {
            EXPECT_EQ(message(), step.message);
        }
    }
    // The first point becomes (1, 0) while the second stays (4, 2). The centre is then (2.5, 1)
    // and the width 4 - 1 = 3, where the old point would give 2 and 4.
    placeHead({1, 0}, mode);  // the first point taught anew, then Finish
    ASSERT_TRUE(answer(AB_FINISH));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "The location of object center is: X = 2.5000, Y = 1.0000");
    ASSERT_TRUE(answer(AB_FINISH));
    EXPECT_EQ(commandEnd(), 1);
    EXPECT_NEAR(cell->getAlignOffsetX(), 2.5, 1e-6);
    EXPECT_NEAR(cell->getWidth(), 3.0, 1e-6);
}

// Cancel is pressed after both points are taken, the moment when there is most to store by
// mistake: centre (4, 5) and size 2 by 4, none of which may reach the cell.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, CancelLeavesTheObjectAndFailsTheCommand)
{
    // Catches a cancel that stores the points taught so far, raises the wrong event, or
    // lets the command end as a success.
    Held<SC> cell = singleCell("SC1");
    ASSERT_TRUE(cell);
    // A size that differs from the span taught below, so that an overwrite would show.
    cell->setWidth(1.5);
    cell->setHeight(0.5);
    ASSERT_EQ(controller().refPointDefSC("SC1"), 1);
    ASSERT_TRUE(pageUp());
    placeHead({3, 3}, engine::LOCATION_WORK_HOLDER);
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(pageUp());
    placeHead({5, 7}, engine::LOCATION_WORK_HOLDER);
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(answer(AB_CANCEL));
    EXPECT_EQ(commandEnd(), 0);
    // A cancelled wizard reaches the caller in two ways: the command ends with 0, and the
    // controller holds an error with code 2.
    auto failure = controller().errCopy();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code(), 2);
    EXPECT_FALSE(cell->isRefPointTaught());
    EXPECT_EQ(cell->getAlignOffsetX(), 0.0);
    EXPECT_EQ(cell->getWidth(), 1.5);
    EXPECT_EQ(cell->getHeight(), 0.5);
    EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_ALIGN_CANCELLED});
}

// This command works on no object. It takes two points, reports their midpoint and drives the head
// there. The axis argument decides which station's Y the points are read against, and the first
// page names that axis.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, CenterDetectionNamesTheYAxisAndStoresNothing)
{
    // Catches the axis name mapped to the wrong station, a centre detection that moves the
    // head before the first point or stores into some object, and a missing completion.
    struct Row {
        const char* name;
        int32_t axis;
        // The station mode the test uses to place and read the head, which has to agree with the
        // axis the command is given.
        int32_t mode;
        const char* axisText;
    };
    // An axis that is not a station's Y, such as AX_X in the last row, is handled like the head's
    // own Y: no station and the text "HEAD".
    const Row rows[] = {
        {"head Y", AX_Y, engine::LOCATION_NONE, "HEAD"},
        {"work holder Y", AX_YWH, engine::LOCATION_WORK_HOLDER, "WORK HOLDER"},
        {"pick-up Y", AX_YPU, engine::LOCATION_PICK_UP, "PICK UP"},
        {"X axis", AX_X, engine::LOCATION_NONE, "HEAD"},
    };
    // A cell that exists during all the rows but is never named to a command; it must still be
    // untaught at the end.
    Held<SC> bystander = singleCell("SC1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The head is placed before the command starts and the first Next is answered without
        // moving it, so (7, 5) is the first point. A wizard that moved on start would spoil both
        // this point and the Y check below.
        placeHead({7, 5}, row.mode);
        const double headY = m_head->getYAxis()->curPosGet();
        ASSERT_EQ(controller().refPointDefCenter("", row.axis), 1);
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(engine::assistant()->page().header, "Center detection");
        EXPECT_EQ(message(), std::string("Move head to the first reference point and press \"Next\".\r\nCurrent Y axis "
                                         "is ") +
                                 row.axisText + " axis");
        EXPECT_NEAR(m_head->getYAxis()->curPosGet(), headY, 1e-6) << "no move before the first point";
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(pageUp());
        // The midpoint of (7, 5) and (9, 1) is (8, 3). Y falls while X rises, so mixing up the
        // coordinates of the two points would show.
        placeHead({9, 1}, row.mode);
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(message(), "The location of object center is: X = 8.0000, Y = 3.0000");
        // Read while the result page is still open: the move to the centre comes with Finish,
        // before the operator confirms.
        const Point at = underHead(row.mode);
        EXPECT_NEAR(at.x, 8, 1e-3) << "the head goes to the centre";
        EXPECT_NEAR(at.y, 3, 1e-3);
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_REF_POINT_COMPLETED});
    }
    EXPECT_FALSE(bystander->isRefPointTaught());
}

// Where a die's points are read depends on its carrier, the alignment function and the camera flag
// together. The rows change these in turn, and the expected centre is built from the readings
// taken at each point.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, ADiesPointsFollowItsCarrierAndFunction)
{
    // Catches a die on a wafer read in head coordinates, a bond function or a workholder
    // die read over the pick-up table, a reel-feeder die or one taught with the up-looking
    // camera read against a station axis, and a die's centre not stored.
    WaferDevice* table = bonder().getWaferDevice();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->init(), 1);
    ASSERT_EQ(table->wt(100000), 1);
    // Moves the wafer table to a known position before the rows run, since the wafer rows read
    // their points through it.
    ASSERT_EQ(table->absMoveXY(12.0, 30.0), 1);
    ASSERT_EQ(table->wt(100000), 1);
    struct Row {
        const char* name;
        const char* from;
        const char* function;
        int32_t ulc;
        int32_t mode;  // how the points are read; -1 in wafer coordinates
    };
    // The carrier decides for "1st Cam Align", but "Post bond align" moves even a wafer die to the
    // work holder, and the up-looking camera flag overrides the carrier and leaves no station.
    const Row rows[] = {
        {"wafer", "Wafer", "1st Cam Align", 0, -1},
        {"wafer, bond function", "Wafer", "Post bond align", 0, engine::LOCATION_WORK_HOLDER},
        {"waffle", "Waffle", "1st Cam Align", 0, engine::LOCATION_PICK_UP},
        {"workholder", "Workholder", "1st Cam Align", 0, engine::LOCATION_WORK_HOLDER},
        {"reel feeder", "Reel Feeder", "1st Cam Align", 0, engine::LOCATION_NONE},
        {"wafer, up-looking camera", "Wafer", "1st Cam Align", 1, engine::LOCATION_NONE},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "D" + std::to_string(++n);
        Held<Die> d = die(name.c_str(), row.from);
        ASSERT_TRUE(d);
        d->putTeachingULC(row.ulc);
        // Wafer coordinates are only a way of reading. The head must still be placed over a
        // physical station, and for a wafer die that is the pick-up side.
        const int32_t placeMode = row.mode < 0 ? engine::LOCATION_PICK_UP : row.mode;
        // Gives the position in the frame the wizard should use for this row. It has to be called
        // after placeHead and before Next, while the head stands on the point being taken.
        const auto reading = [&] {
            return row.mode < 0 ? Point{bonder().getWaferX(), bonder().getWaferY()} : underHead(row.mode);
        };
        ASSERT_EQ(controller().refPointDefDie(name, row.function), 1);
        ASSERT_TRUE(pageUp());
        EXPECT_EQ(engine::assistant()->page().header, "Teaching Die Reference Point");
        EXPECT_EQ(message(), "Move head to the first reference point and press \"Next\".");
        placeHead({5, 10}, placeMode);
        const Point first = reading();
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(pageUp());
        placeHead({9, 12}, placeMode);
        const Point second = reading();
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(answer(AB_FINISH));
        ASSERT_TRUE(pageUp());
        // Computed from the readings because wafer coordinates depend on the table. In the rows
        // read through a station, (5, 10) and (9, 12) give (7, 11).
        const Point centre{(first.x + second.x) / 2, (first.y + second.y) / 2};
        EXPECT_EQ(message(), "The location of object center is: X = " + engine::formatFixed(centre.x, 4) +
                                 ", Y = " + engine::formatFixed(centre.y, 4));
        ASSERT_TRUE(answer(AB_FINISH));
        EXPECT_EQ(commandEnd(), 1);
        EXPECT_NEAR(d->getAlignOffsetX(), centre.x, 1e-6);
        EXPECT_NEAR(d->getAlignOffsetY(), centre.y, 1e-6);
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{engine::ACE_REF_POINT_COMPLETED});
    }
}

// The wizard is built and started directly on the test's thread without being run, so only its
// first step happens and no page has to be answered.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, TheFirstStepSharesTheYTravelOnlyOverAStation)
{
    // Catches a first step that moves without a station axis, or one that moves the point
    // under the head while it shares the Y travel out anew.
    struct Row {
        const char* name;
        int32_t mode;
        bool shared;
    };
    // Both rows start over the same point (3, 20); only the station mode differs.
    for (const Row& row : {Row{"work holder", engine::LOCATION_WORK_HOLDER, true},
                           Row{"no station", engine::LOCATION_NONE, false}}) {
        SCOPED_TRACE(row.name);
        placeHead({3, 20}, row.mode);
        const double headY = m_head->getYAxis()->curPosGet();
        // There is no object here, so the first step has no taught point or size to drive to, and
        // any motion seen comes from dividing the Y travel.
        CTeachSites wizard(nullptr, 0.0, engine::assistant(), &controller(), row.mode, "Teaching", 0, 0);
        wizard.onStart();
        EXPECT_EQ(wizard.getState(), CTeachSites::ST_FIRST_POINT);
        const Point at = underHead(row.mode);
        EXPECT_NEAR(at.x, 3, 1e-3);
        EXPECT_NEAR(at.y, 20, 1e-3);
        // Over a station the point under the head stays put although the head's own Y moves by
        // more than 1, so the station's Y must have made up the difference. Without a station the
        // head's Y has to stay.
        EXPECT_EQ(std::fabs(m_head->getYAxis()->curPosGet() - headY) > 1.0, row.shared);
    }
}

// The same wizard teaches a different target here: the midpoint goes to the die's pick-up offset,
// and its reference point and size are only read. The steps go through Verify so that the mode's
// own texts are seen on the re-teach pages too.
TEST_F(AlignmentAcceptanceRefPointTwoPoints, PickupPointModeTeachesTheDiesPickUpOffset)
{
    // Catches the pick-up point mode writing the reference point or the taught size, its
    // own texts not used, or the die's size not turned into the expected second point.
    Held<Die> d = die("PD", "Waffle");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->dimensionsTaught());
    ASSERT_GT(d->getWidth(), 0.0);
    ASSERT_GT(d->getHeight(), 0.0);
    // The qualified calls read the values kept in the Site base and bypass the die's own getters,
    // which are the ones used for the expected second point below. The base values are compared
    // again at the end.
    const double width = d->Site::getWidth(), height = d->Site::getHeight();
    constexpr int32_t mode = engine::LOCATION_PICK_UP;
    int result = -1;
    // runWizard returns only when the pages have been answered, so it needs a thread of its own
    // while this one plays the operator. The result is read after join, which makes the write
    // visible here.
    std::thread run([&] {
        CTeachSites wizard(d.get(), 0.0, engine::assistant(), &controller(), mode, "Teaching Die Pickup Point", 1, 1);
        result = controller().runWizard(wizard);
    });
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "Move head to the first point and press \"Next\".");
    placeHead({20, 30}, mode);
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "Move head to the second point and press \"Next\".");
    // From the first point (20, 30) the die's width is added to X and its height subtracted from
    // Y. The position is read before the head is placed elsewhere.
    const Point expected = underHead(mode);
    EXPECT_NEAR(expected.x, 20 + d->getWidth(), 1e-3) << "the die's own width and height, downwards";
    EXPECT_NEAR(expected.y, 30 - d->getHeight(), 1e-3);
    // Deliberately not the suggested point, so the result must come from where the head stands:
    // (20, 30) and (22, 26) give (21, 28).
    placeHead({22, 26}, mode);
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(answer(AB_NEXT));  // Verify: to the centre
    ASSERT_TRUE(answer(AB_NEXT));  // Verify: to the first point
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "Set new location for the first point and press \"Verify\" to return to the second point or "
                         "\"Finish\" to complete.");
    // Leaves the first point's page with the head still on that point, so the point is taken again
    // unchanged and the wizard goes on to the second.
    ASSERT_TRUE(answer(AB_NEXT));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "Set new location for the second point then click \"Verify\" to return to object center or "
                         "\"Finish\" to complete.");
    ASSERT_TRUE(answer(AB_FINISH));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "The location of object center is: X = 21.0000, Y = 28.0000");
    ASSERT_TRUE(answer(AB_FINISH));
    run.join();
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(d->getXPickupOffset(), 21, 1e-6);
    EXPECT_NEAR(d->getYPickupOffset(), 28, 1e-6);
    EXPECT_FALSE(d->isRefPointTaught());
    EXPECT_EQ(d->Site::getWidth(), width);
    EXPECT_EQ(d->Site::getHeight(), height);
}

// ----- box pages

using AlignmentAcceptanceRefPointBox = RefPointTest;

// The box pages need one position instead of two: the place under the head when Finish is pressed
// is the reference point. The rows share a few objects, so each one first resets its object, then
// posts, answers and checks what was stored, how the command ended and which event came.
TEST_F(AlignmentAcceptanceRefPointBox, FinishStoresThePositionAndCancelLeavesTheObject)
{
    // Catches the station Y not taken against the head's Y, the wafer's coordinates not
    // used for a die on a wafer, a missing focus, a store on Cancel, the wrong event, and
    // the multi cell's cancel not failing its command (or the single cell's failing).
    Held<SC> cell = singleCell("SC1");
    Held<MC> multi = multiCell("MC1");
    Held<Die> onWafer = die("WD", "Wafer");
    Held<Die> onWaffle = die("FD", "Waffle");
    Held<SiteParameter> cellSite = site(*cell, "FD", "A1");
    ASSERT_TRUE(cell && multi && onWafer && onWaffle && cellSite);
    WaferDevice* table = bonder().getWaferDevice();
    if (table) {
        ASSERT_EQ(table->init(), 1);
        ASSERT_EQ(table->wt(100000), 1);
        ASSERT_EQ(table->absMoveXY(12.0, 30.0), 1);
        ASSERT_EQ(table->wt(100000), 1);
    }

    struct Row {
        const char* name;
        // Held as a callable so that the command is posted inside the loop, after the object has
        // been reset and the head placed.
        std::function<int()> post;
        Site* object;
        int32_t mode;
        // True when the expected position is the wafer's coordinates and not the station position
        // in mode.
        bool wafer;
        int32_t button;
        int ok;  // the command's end
    };
    // On Cancel the single cell's command still ends with 1 while the multi cell's ends with 0.
    // The die "WD" appears twice: in wafer coordinates for the camera alignment, and over the work
    // holder for the bond alignment.
    const Row rows[] = {
        {"single cell, Finish", [&] { return controller().refPointBoxDefSC("SC1"); }, cell.get(),
         engine::LOCATION_WORK_HOLDER, false, AB_FINISH, 1},
        {"single cell, Cancel", [&] { return controller().refPointBoxDefSC("SC1"); }, cell.get(),
         engine::LOCATION_WORK_HOLDER, false, AB_CANCEL, 1},
        {"multi cell, Cancel", [&] { return controller().refPointBoxDefMC("MC1"); }, multi.get(),
         engine::LOCATION_WORK_HOLDER, false, AB_CANCEL, 0},
        {"multi cell, Finish", [&] { return controller().refPointBoxDefMC("MC1"); }, multi.get(),
         engine::LOCATION_WORK_HOLDER, false, AB_FINISH, 1},
        {"site, Finish", [&] { return controller().refPointBoxDefSite("SC1|A1"); }, cellSite.get(),
         engine::LOCATION_WORK_HOLDER, false, AB_FINISH, 1},
        {"die on a wafer", [&] { return controller().refPointBoxDefDie("WD", "1st Cam Align"); }, onWafer.get(),
         engine::LOCATION_PICK_UP, true, AB_FINISH, 1},
        {"die on a waffle", [&] { return controller().refPointBoxDefDie("FD", "1st Cam Align"); }, onWaffle.get(),
         engine::LOCATION_PICK_UP, false, AB_FINISH, 1},
        {"die for the bond alignment", [&] { return controller().refPointBoxDefDie("WD", "Pre bond align"); },
         onWafer.get(), engine::LOCATION_WORK_HOLDER, false, AB_FINISH, 1},
    };
    // Grows by 1 before each use, so every row has its own position and focus: the first gets X 2
    // and focus 0.5, the last X 9 and focus 2.25. A value left from an earlier row cannot pass.
    double x = 1.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The objects are reused between rows, so both taught flags are cleared and the values set
        // to -1, which no row teaches. After a Cancel the -1 must still be there.
        row.object->setFirstRefPointTaught(0);
        row.object->setSecondRefPointTaught(0);
        row.object->putRefPoint(-1, -1);
        row.object->putFocusPos(-1);
        // The increment happens inside this call; the focus on the next line and the check at the
        // end of the loop use the new x.
        placeHead({x += 1.0, 4.25}, row.mode);
        moveAxis(m_head->getFocusAxis(), x / 4);
        ASSERT_EQ(row.post(), 1);
        ASSERT_TRUE(pageUp());
        engine::AssistantPage page = engine::assistant()->page();
        EXPECT_EQ(page.header, "Teaching Reference Point");
        EXPECT_EQ(page.message,
                  "Enclose in box the area at the center of which lies the reference point (the center of the "
                  "component).");
        EXPECT_EQ(page.visible[AB_CANCEL], 1);
        EXPECT_EQ(page.visible[AB_FINISH], 1);
        EXPECT_EQ(page.visible[AB_NEXT], 0);
        // Read before the answer, while the head still stands where the box is confirmed.
        const Point head = underHead(row.mode);
        const Point want = row.wafer ? Point{bonder().getWaferX(), bonder().getWaferY()} : head;
        // Guards the row itself: if the two frames happened to agree, reading the wrong one would
        // go unnoticed.
        if (row.wafer) {
            EXPECT_GT(std::hypot(want.x - head.x, want.y - head.y), 1.0) << "the wafer's coordinates differ";
        }
        ASSERT_TRUE(answer(row.button));
        if (row.button == AB_FINISH) {
            ASSERT_TRUE(pageUp());
            EXPECT_EQ(message(), "The location of object center is: X = " + engine::formatFixed(want.x, 4) +
                                     ", Y = " + engine::formatFixed(want.y, 4));
            EXPECT_EQ(engine::assistant()->page().visible[AB_CANCEL], 0);
            EXPECT_EQ(engine::assistant()->page().captions[AB_FINISH], "OK");
            // The position is already stored when the result page shows, so Cancel here only
            // closes the page and must neither undo the store nor fail the command.
            ASSERT_TRUE(answer(AB_CANCEL));  // whichever button confirms
        }
        EXPECT_EQ(commandEnd(), row.ok);
        if (row.ok == 0) {
            EXPECT_EQ(controller().errCopy()->code(), 2);
        }
        // Follows the button and not the command's end, because the cancelled single cell ends
        // with 1 and yet stores nothing.
        const bool stored = row.button == AB_FINISH;
        EXPECT_EQ(row.object->isRefPointTaught(), stored);
        EXPECT_NEAR(row.object->getAlignOffsetX(), stored ? want.x : -1.0, 1e-9);
        EXPECT_NEAR(row.object->getAlignOffsetY(), stored ? want.y : -1.0, 1e-9);
        EXPECT_DOUBLE_EQ(row.object->getFocusPos(), stored ? x / 4 : -1.0);
        EXPECT_EQ(drain(controller().events()),
                  std::vector<int32_t>{stored ? engine::ACE_REF_POINT_COMPLETED : engine::ACE_ALIGN_CANCELLED});
        EXPECT_EQ(engine::assistant()->savedPages(), 0u) << "the page is closed";
    }
}

// The page is called directly and blocks until it is answered, so it runs on its own thread and
// its result is read after join. X and Y are given different values so that a swap shows.
TEST_F(AlignmentAcceptanceRefPointBox, ThePickUpPointPageStoresTheDiesPickUpOffset)
{
    // Catches the pick-up point page writing the reference point, or its offsets swapped.
    Held<Die> d = die("FD", "Waffle");
    ASSERT_TRUE(d);
    placeHead({6.5, 2.75}, engine::LOCATION_PICK_UP);
    int result = -1;
    std::thread run([&] { result = controller().privatePUPointBox(d.get(), MVT_PICK_SITE, 0); });
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(engine::assistant()->page().header, "Teaching Die Pickup Point");
    EXPECT_EQ(message(),
              "Enclose in box the area at the center of which lies the PU point (the center of the component).");
    ASSERT_TRUE(answer(AB_FINISH));
    ASSERT_TRUE(pageUp());
    EXPECT_EQ(message(), "The location of object center is: X = 6.5000, Y = 2.7500");
    ASSERT_TRUE(answer(AB_FINISH));
    run.join();
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(d->getXPickupOffset(), 6.5, 1e-6);
    EXPECT_NEAR(d->getYPickupOffset(), 2.75, 1e-6);
    EXPECT_FALSE(d->isRefPointTaught());
}

// ----- re-teach of a site

using AlignmentAcceptanceRefPointReteach = RefPointTest;

// The site's points and centre live in the frame of a parent that is moved to (10, 20) and turned
// by 90 degrees. The wizard has to convert out of that frame to drive to the old point, and back
// into it to store the new ones.
TEST_F(AlignmentAcceptanceRefPointReteach, TheSiteIsStoredInItsTurnedParentsFrame)
{
    // Catches the expected first point not taken out of the parent's frame, the centre and
    // points stored in machine coordinates, the object changed, and the events of the
    // plain wizard raised instead of the teaching ones.
    Held<SC> parent = singleCell("SC1");
    Held<Die> carried = die("D1", "Waffle");
    Held<SiteParameter> s = site(*parent, "D1", "A1");
    ASSERT_TRUE(parent && carried && s);
    parent->putRefPoint(10, 20);
    parent->putTheta(90);
    const double width = carried->getWidth(), height = carried->getHeight();
    constexpr int32_t mode = engine::LOCATION_WORK_HOLDER;

    struct Row {
        const char* name;
        bool taught;
        double siteFocus;
        // The focus kept in the site, as opposed to the carried object's, which is 1.25 in both
        // rows.
        double focusAtStart;
        int32_t last;  // the button after the two points
        int result;
        std::vector<int32_t> events;
    };
    // The untaught row must start at the object's focus of 1.25 even though the site holds 0.5;
    // the taught row starts at the site's own 2.5.
    const Row rows[] = {
        {"never taught, cancelled", false, 0.5, 1.25, AB_CANCEL, 0, {engine::ACE_TEACHING_CANCELLED}},
        {"taught, finished", true, 2.5, 2.5, AB_FINISH, 1, {engine::ACE_TEACHING_FINISHED}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Site point (1, 0) turned by 90 degrees is (0, 1), and adding the parent's (10, 20) gives
        // (10, 21). These old values, with the centre (7, 8) below, are also what a cancelled row
        // must leave behind.
        s->SetFirstRefPoint(1, 0);  // (10, 21) on the machine
        s->SetSecondRefPoint(5, 0);
        s->putX(7);
        s->putY(8);
        s->setFirstRefPointTaught(row.taught);
        s->setSecondRefPointTaught(row.taught);
        s->putFocus(row.siteFocus);
        carried->putFocusPos(1.25);
        // Starts away from the site, so that a drive to the taught first point, or none for an
        // untaught site, can be told apart.
        placeHead({30, 30}, mode);
        int result = -1;
        std::unique_ptr<CReteachSites> wizard;
        std::thread run([&] {
            wizard = std::make_unique<CReteachSites>(parent.get(), carried.get(), s.get(), engine::assistant(),
                                                     &controller(), mode, "Teaching Single Cell Bond Site");
            result = controller().runWizard(*wizard);
            // Destroys the wizard on the thread that ran it and before join, so the site and
            // events are checked only when it is completely gone.
            wizard.reset();
        });
        ASSERT_TRUE(pageUp());
        const Point at = underHead(mode);
        EXPECT_NEAR(at.x, row.taught ? 10 : 30, 1e-3);
        EXPECT_NEAR(at.y, row.taught ? 21 : 30, 1e-3);
        EXPECT_NEAR(m_head->getFocusAxis()->curPosGet(), row.focusAtStart, 1e-6)
            << "the object's focus, then the site's when it is set";
        // The new points seen from the parent: (10, 21) is (0, 1) away from its reference point
        // and turns back to (1, 0); (8, 25) is (-2, 5) away and turns back to (5, 2).
        placeHead({10, 21}, mode);
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(pageUp());
        placeHead({8, 25}, mode);
        ASSERT_TRUE(answer(AB_NEXT));
        ASSERT_TRUE(answer(row.last));
        if (row.last == AB_FINISH) {
            ASSERT_TRUE(pageUp());
            // The message is in the parent's frame as well: the midpoint of (1, 0) and (5, 2) is
            // (3, 1), while on the machine it would be (9, 23).
            EXPECT_EQ(message(), "The location of object center is: X = 3.0000, Y = 1.0000");
            ASSERT_TRUE(answer(AB_FINISH));
        }
        run.join();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(drain(controller().events()), row.events);
        double x1, y1, x2, y2;
        s->GetFirstRefPoint(x1, y1);
        s->GetSecondRefPoint(x2, y2);
        if (row.result) {
            EXPECT_NEAR(s->getX(), 3, 1e-9);
            EXPECT_NEAR(s->getY(), 1, 1e-9);
            EXPECT_NEAR(x1, 1, 1e-9);
            EXPECT_NEAR(y1, 0, 1e-9);
            EXPECT_NEAR(x2, 5, 1e-9);
            EXPECT_NEAR(y2, 2, 1e-9);
            EXPECT_TRUE(s->isRefPointTaught());
            EXPECT_DOUBLE_EQ(s->GetFocus(), m_head->getFocusAxis()->curPosGet());
        } else {
            // Both points had been taken before the cancel, so the old centre and the old second
            // point show that nothing was written on the way. The new second point would have had
            // Y 2.
            EXPECT_EQ(s->getX(), 7);
            EXPECT_EQ(s->getY(), 8);
            EXPECT_EQ(x2, 5);
            EXPECT_EQ(y2, 0);
        }
        EXPECT_FALSE(carried->isRefPointTaught()) << "the carried object stays as it was";
        EXPECT_EQ(carried->getWidth(), width);
        EXPECT_EQ(carried->getHeight(), height);
    }
}

// ----- refusals

using AlignmentAcceptanceRefPointRefusals = RefPointTest;

// Each row posts a command with a name that cannot be resolved and hands it to a shared check
// together with the operation and description the refusal must carry. The existing cell and site
// make sure that a partly matching name is not accepted.
TEST_F(AlignmentAcceptanceRefPointRefusals, NamesThatNameNothingAreRefusedBeforeAnyPage)
{
    // Catches a missing object used unchecked (a crash, or a wizard over nothing), a name
    // without "|" split somewhere, a refusal without its own operation text, and a page
    // opened for a refused command.
    Held<SC> cell = singleCell("SC1");
    Held<SiteParameter> s = site(*cell, "D1", "A1");
    ASSERT_TRUE(cell && s);
    struct Row {
        const char* name;
        std::function<int()> post;
        const char* operation;
        const char* description;
    };
    AppController& c = controller();
    // A site is named as cell, "|", alias, and the description tells which part failed: an unknown
    // cell gives "The single cell not found", while a missing separator or an unknown alias gives
    // "The site not found". The multi cell's box command reports under the general
    // privateRefPointBox with "The Object not found".
    const Row rows[] = {
        {"multi cell", [&] { return c.refPointDefMC("Nope"); }, "privateRefPointMC", "The multi cell not found"},
        {"single cell", [&] { return c.refPointDefSC("Nope"); }, "privateRefPointSC", "The single cell not found"},
        {"die", [&] { return c.refPointDefDie("Nope", "1st Cam Align"); }, "privateRefPointDie", "The die not found"},
        {"box die", [&] { return c.refPointBoxDefDie("Nope", "Pre bond align"); }, "privateRefPointBoxDie",
         "The die not found"},
        {"box multi cell", [&] { return c.refPointBoxDefMC("Nope"); }, "privateRefPointBox", "The Object not found"},
        {"site without |", [&] { return c.refPointDefSite("SC1"); }, "privateRefPointSite", "The site not found"},
        {"site of no cell", [&] { return c.refPointDefSite("Nope|A1"); }, "privateRefPointSite",
         "The single cell not found"},
        {"missing alias", [&] { return c.refPointDefSite("SC1|A3"); }, "privateRefPointSite", "The site not found"},
        {"box site without |", [&] { return c.refPointBoxDefSite("SC1A1"); }, "privateRefPointBoxSite",
         "The site not found"},
        {"box missing alias", [&] { return c.refPointBoxDefSite("SC1|A3"); }, "privateRefPointBoxSite",
         "The site not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal assertion inside the helper only leaves the helper; this wrapper also stops the
        // test, with the trace naming the row.
        ASSERT_NO_FATAL_FAILURE(expectRefusedBeforeAnyPage(row.post, row.operation, row.description));
    }
    EXPECT_FALSE(cell->isRefPointTaught());
    EXPECT_FALSE(s->isRefPointTaught());
}

// ----- a client answers

class AlignmentAcceptanceRefPointClient : public alignmenttest::AlignmentClientTest {
protected:
    // Returns a borrowed pointer, or null when the factory is of another type or has no such axis;
    // the caller must check it and must not release it.
    linAx* axis(int32_t id)
    {
        auto* factory = dynamic_cast<LLDObjFactory*>(engine::equipmentRoot()->getLLDObjFactory());
        linAx* a = factory ? factory->getAxis(id) : nullptr;
        if (a) a->Forget();  // the factory keeps it
        return a;
    }
};

// Runs centre detection from the client's side: the command starts through the controller's
// interface, buttons are pressed through IAssistant, and the test moves the axes itself between
// pages. The engine's page is read only to know when the next step is up.
TEST_F(AlignmentAcceptanceRefPointClient, CenterDetectionAnsweredThroughIAssistantCompletes)
{
    // Catches a page the client cannot answer, points not read where the client's jog put
    // the head, and RefPointCompleted not reaching the client.
    linAx* x = axis(LLD_O_AXIS_HEAD_X);
    linAx* y = axis(LLD_O_AXIS_HEAD_Y);
    ASSERT_TRUE(x && y);
    for (linAx* a : {x, y}) {
        ASSERT_EQ(a->init(nullptr), 1);
        ASSERT_EQ(a->wt(100000), 1);
    }
    const comrt::Bstr none(std::string_view(""));
    // The centre type is the form of this command that needs no object; AX_Y selects the head's
    // own Y, so the positions of the two head axes are the coordinates.
    ASSERT_EQ(m_controller->DefineRefPoint2Pt(none.get(), none.get(), CENTER_RP_TYPE, AX_Y), S_OK);
    ASSERT_TRUE(waiting());
    moveAxis(x, 2.0);
    moveAxis(y, 3.0);
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);
    // A successful buttonPressed does not mean that the next page is up. Waiting for its text
    // keeps the axes from moving before the first point has been read.
    ASSERT_TRUE(runUntil([&] { return engine::assistant()->page().message.find("second") != std::string::npos; }));
    ASSERT_TRUE(waiting());
    moveAxis(x, 6.0);
    moveAxis(y, 9.0);
    ASSERT_EQ(m_assistant->buttonPressed(AB_NEXT), S_OK);
    // The "Verify" caption appears once both points are taken, so Finish now means compute the
    // centre.
    ASSERT_TRUE(runUntil([&] { return engine::assistant()->page().captions[AB_NEXT] == "Verify"; }));
    ASSERT_TRUE(waiting());
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    // "OK" marks the result page. Points (2, 3) and (6, 9) give the centre (4, 6).
    ASSERT_TRUE(runUntil([&] { return engine::assistant()->page().captions[AB_FINISH] == "OK"; }));
    ASSERT_TRUE(waiting());
    EXPECT_EQ(engine::assistant()->page().message, "The location of object center is: X = 4.0000, Y = 6.0000");
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    // The event reaches the client separately from the button's answer, so it is waited for first
    // and then compared as the whole list, which also rules out extra events.
    ASSERT_TRUE(runUntil([&] { return !m_events->events.empty(); }));
    EXPECT_EQ(m_events->events, std::vector<std::string>{"RefPointCompleted"});
    // Starts as true so that a getter which leaves the value unwritten fails the last check.
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    ASSERT_EQ(m_controller->get_isBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_FALSE);
}

}  // namespace
}  // namespace refpointtest
