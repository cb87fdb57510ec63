// The manual alignment as the operator program meets it in the middle of a run: the
// controller's thread runs the operator-guided alignment (in place of the production run),
// the client answers the wizard's pages through IAssistant and hears the controller's
// events, while the test places the simulated head and wafer table where the operator would
// show the points.

#include "carrier_client.h"

#include "engine/db/cell.h"
#include "engine/db/held_ref.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/testing/resident_devices.h"
#include "engine/testing/par_values.h"
#include "engine/wizards/manual_align_wizard.h"

#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {
namespace {

using engine::test::setPar;

struct ManualPt {
    double x, y;
};

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBondMode = MVT_BOND_SITE;  // the work holder carries the object

ManualPt rotatedBy(ManualPt p, double degrees)
{
    const double r = degrees * kPi / 180.0;
    return {p.x * std::cos(r) - p.y * std::sin(r), p.x * std::sin(r) + p.y * std::cos(r)};
}
ManualPt plus(ManualPt a, ManualPt b) { return {a.x + b.x, a.y + b.y}; }

// The flags of the operator-guided alignment.
struct Flags {
    int32_t ulc = 0, die = 0, wafer = 0, copyBack = 0, keepY = 0;
};

class ProductionEndToEndAcceptanceManualAlignment : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        setPar(*m_bonder->generalParList(), "Temperature Compensation", "Enable");
        ASSERT_EQ(m_bonder->addNewMultiCell(PtString("M")), 1);
        m_cell = m_bonder->getMultiCellByName(PtString("M"));
        ASSERT_NE(m_cell, nullptr);
    }
    void TearDown() override
    {
        if (m_cell) std::exchange(m_cell, nullptr)->Forget();
        CarrierClientTest::TearDown();
    }
    // Runs the manual alignment of the object on the controller's thread, from the caller's
    // values (x, y, theta); the first page is up when this returns.
    void startAlignment(Site* object, const std::string& title, int32_t moveType, double x, double y, double theta,
                        Flags flags = {})
    {
        m_x = x;
        m_y = y;
        m_theta = theta;
        m_expansion = -1.0;
        m_result = -1;
        m_pages->pages.clear();
        m_sink->events.clear();
        m_sink->flags.clear();
        AppController::setProductionBody([=, this](AppController& c, int32_t) {
            m_result = c.privateManualAlignment(m_x, m_y, m_theta, title, moveType, object, flags.ulc, flags.die,
                                                flags.wafer, &m_expansion, flags.copyBack, flags.keepY);
            return 1;
        });
        ASSERT_EQ(m_engine->executeProd(), 1);
        ASSERT_TRUE(firstPage());
    }
    // The last button: the run ends; the alignment's result.
    int finishWith(int32_t button)
    {
        EXPECT_EQ(pressLast(button), 1);
        return m_result.load();
    }
    void expectAt(ManualPt p, int32_t mode)
    {
        const auto at = underHead(mode);
        EXPECT_NEAR(at.first, p.x, 1e-3);
        EXPECT_NEAR(at.second, p.y, 1e-3);
    }
    void sized(Site& object, double width, double height)
    {
        object.setWidth(width);
        object.setHeight(height);
    }

    MC* m_cell = nullptr;  // held
    // Written by the controller's thread, read once the run has ended.
    double m_x = 0, m_y = 0, m_theta = 0, m_expansion = 0;
    std::atomic<int> m_result{-1};
};

TEST_F(ProductionEndToEndAcceptanceManualAlignment, AlignmentAndReferencePointsGiveRotationCentreAndExpansion)
{
    // Catches a rotation not taken from the two alignment points (0 for equal X, 45 for a
    // diagonal), a centre that is not the midpoint of the reference points, an expansion
    // factor against the wrong nominal size or without the guard for a zero size, and the
    // factor's line written without five decimals.
    struct Row {
        const char* name;
        ManualPt a1, a2, r1, r2;
        double width, height;
        double theta, cx, cy, factor;
        const char* line;  // the expected log line, or null for none
    };
    const Row rows[] = {
        {"equal X", {0, 0}, {0, 5}, {0, 0}, {6, 8}, 3, 4, 0, 3, 4, 2.0, "Calculated Expansion Factor = 2.00000"},
        {"diagonal", {0, 0}, {10, 10}, {2, 1}, {8, 9}, 3, 4, 45, 5, 5, 2.0, "Calculated Expansion Factor = 2.00000"},
        {"nominal size", {20, 10}, {23, 10}, {20, 10}, {23, 14}, 3, 4, 0, 21.5, 12, 1.0,
         "Calculated Expansion Factor = 1.00000"},
        {"zero width", {0, 0}, {10, 10}, {0, 0}, {6, 8}, 0, 4, 45, 3, 4, 1.0, nullptr},
    };
    const ManualPt o{20, 15};  // away from the ends of the axes' travel
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sized(*m_cell, row.width, row.height);
        engine::test::LogCapture log;
        ASSERT_NO_FATAL_FAILURE(startAlignment(m_cell, "Multi Cell \"M\"", kBondMode, 0, 0, 0));
        EXPECT_EQ(page().header, "Manual Alignment of Multi Cell \"M\"");
        EXPECT_EQ(page().message, CManualAlign::kFirstPointText);
        EXPECT_TRUE(visible(AB_CANCEL) && visible(AB_NEXT));
        EXPECT_FALSE(visible(AB_FINISH) || visible(AB_BACK));
        placeHead(o.x + row.a1.x, o.y + row.a1.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, CManualAlign::kSecondPointText);
        placeHead(o.x + row.a2.x, o.y + row.a2.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, CManualAlign::kReteachSecondText);
        EXPECT_EQ(caption(AB_NEXT), "Verify");
        EXPECT_EQ(caption(AB_FINISH), "Next");
        ASSERT_TRUE(press(AB_FINISH));  // shown as "Next": the rotation
        EXPECT_EQ(page().message, CManualAlign::kFirstRefPointText);
        expectAt(plus(o, row.a1), engine::LOCATION_WORK_HOLDER);  // back at the first alignment point
        placeHead(o.x + row.r1.x, o.y + row.r1.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        placeHead(o.x + row.r2.x, o.y + row.r2.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, CManualAlign::kReteachSecondRefText);
        EXPECT_EQ(caption(AB_FINISH), "Finish");
        EXPECT_EQ(finishWith(AB_FINISH), 1);

        EXPECT_NEAR(m_theta, row.theta, 1e-6);
        EXPECT_NEAR(m_x, o.x + row.cx, 1e-3);
        EXPECT_NEAR(m_y, o.y + row.cy, 1e-3);
        EXPECT_NEAR(m_expansion, row.factor, 1e-3);
        int lines = 0;
        for (const auto& l : log.lines())
            if (l.text.rfind("Calculated Expansion Factor", 0) == 0) {
                ++lines;
                if (row.line) {
                    EXPECT_EQ(l.text, row.line);
                }
            }
        EXPECT_EQ(lines, row.line ? 1 : 0);
        EXPECT_TRUE(heard("TeachingFinished"));
        EXPECT_TRUE(runUntil([&] { return m_sink->flags.size() == 2; }));
        EXPECT_EQ(m_sink->flags, (std::vector<std::string>{"ManualSubstrateAlignmentStarted(0)",
                                                            "ManualSubstrateAlignmentFinished(0)"}));
    }
}

TEST_F(ProductionEndToEndAcceptanceManualAlignment, PredictedPointsAndTaughtCentreRoundTripAcrossAnglesAndOffsets)
{
    // Catches the camera not brought over the object's corner, the second alignment point
    // or the second reference point predicted without the object's rotation or size, and a
    // centre or rotation that does not come back to where the object really lies: with the
    // caller's guess right the operator only confirms; with the object displaced the
    // operator shows its real corners.
    struct Row {
        const char* name;
        ManualPt centre;
        double theta;
        ManualPt shift;      // where the object really lies against the caller's guess
        double turn;   // and its real rotation against the guess
    };
    const Row rows[] = {
        {"level", {40, 30}, 0, {0, 0}, 0},         {"turned", {45, 35}, 12.5, {0, 0}, 0},
        {"turned back", {50, 28}, -30, {0, 0}, 0}, {"displaced", {42, 33}, 8, {0.4, -0.3}, 1.5},
        {"displaced back", {38, 31}, -5, {-0.25, 0.5}, -2},
    };
    const double w = 6, h = 4;
    sized(*m_cell, w, h);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startAlignment(m_cell, "Multi Cell \"M\"", kBondMode, row.centre.x, row.centre.y,
                                               row.theta));
        const ManualPt guessCorner = plus(row.centre, rotatedBy({-w / 2, -h / 2}, row.theta));
        expectAt(guessCorner, engine::LOCATION_WORK_HOLDER);

        const ManualPt real = plus(row.centre, row.shift);
        const double t = row.theta + row.turn;
        const ManualPt lowerLeft = plus(real, rotatedBy({-w / 2, -h / 2}, t));
        const ManualPt lowerRight = plus(real, rotatedBy({w / 2, -h / 2}, t));
        const ManualPt upperRight = plus(real, rotatedBy({w / 2, h / 2}, t));
        const bool exact = row.turn == 0 && row.shift.x == 0 && row.shift.y == 0;

        if (!exact) placeHead(lowerLeft.x, lowerLeft.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        // The second alignment point predicted from the first with the guessed rotation.
        expectAt(plus(lowerLeft, rotatedBy({w, 0}, row.theta)), engine::LOCATION_WORK_HOLDER);
        if (!exact) placeHead(lowerRight.x, lowerRight.y, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_FINISH));
        expectAt(lowerLeft, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        // The opposite corner predicted with the measured rotation: the real one.
        expectAt(upperRight, engine::LOCATION_WORK_HOLDER);
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_NEXT));  // Verify: the centre
        expectAt(real, engine::LOCATION_WORK_HOLDER);
        EXPECT_EQ(page().message, CManualAlign::kCentreText);
        EXPECT_EQ(finishWith(AB_FINISH), 1);
        EXPECT_NEAR(m_theta, t, 1e-3);
        EXPECT_NEAR(m_x, real.x, 1e-3);
        EXPECT_NEAR(m_y, real.y, 1e-3);
        EXPECT_NEAR(m_expansion, 1.0, 1e-3);
    }
}

TEST_F(ProductionEndToEndAcceptanceManualAlignment, CancelInEveryStateEndsCancelledWithTheLampAndThePairOfEvents)
{
    // Catches a state without Cancel, a cancel reported as finished, a missing
    // TeachingCancelled, a finished event missing after a cancel or carrying the wrong
    // flag (die or substrate), and the green lamp left off after a cancel.
    ASSERT_EQ(m_factory->setObjectType(LLD_O_EFF_ALERT_YELLOW, LLD_OT_HARDWARE), 1);
    Die* die = addDie("D", "Waffle");
    ASSERT_NE(die, nullptr);
    sized(*die, 2, 1);
    sized(*m_cell, 3, 2);
    struct Row {
        const char* name;
        std::vector<int32_t> presses;  // the buttons that lead to the state
        const char* message;           // the page of that state
        bool die;
    };
    const int32_t N = AB_NEXT, F = AB_FINISH;
    const Row rows[] = {
        {"1 first point", {}, CManualAlign::kFirstPointText, false},
        {"2 second point", {N}, CManualAlign::kSecondPointText, true},
        {"4 at the second point", {N, N}, CManualAlign::kReteachSecondText, false},
        {"3 at the first point", {N, N, N}, CManualAlign::kReteachFirstText, true},
        {"5 first reference point", {N, N, F}, CManualAlign::kFirstRefPointText, false},
        {"6 second reference point", {N, N, F, N}, CManualAlign::kSecondRefPointText, true},
        {"9 at the second reference point", {N, N, F, N, N}, CManualAlign::kReteachSecondRefText, false},
        {"8 at the centre", {N, N, F, N, N, N}, CManualAlign::kCentreText, true},
        {"7 at the first reference point", {N, N, F, N, N, N, N}, CManualAlign::kReteachFirstRefText, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_head->setLight(LLD_O_EFF_ALERT_RED, 1);
        ASSERT_EQ(engine::test::residentOutput(*m_factory, LLD_O_EFF_ALERT_GREEN).valGet(), 0.0);
        if (row.die)
            ASSERT_NO_FATAL_FAILURE(startAlignment(die, "Die \"D\"", kBondMode, 30, 30, 0, {.die = 1}));
        else
            ASSERT_NO_FATAL_FAILURE(startAlignment(m_cell, "Multi Cell \"M\"", kBondMode, 30, 30, 0));
        for (int32_t button : row.presses) ASSERT_TRUE(press(button));
        EXPECT_EQ(page().message, row.message);
        EXPECT_TRUE(visible(AB_CANCEL));
        EXPECT_EQ(finishWith(AB_CANCEL), 0);
        EXPECT_TRUE(heard("TeachingCancelled"));
        EXPECT_EQ(m_sink->count("TeachingFinished"), 0);
        const std::string flag = row.die ? "-1" : "0";  // VARIANT_TRUE, VARIANT_FALSE
        EXPECT_TRUE(runUntil([&] { return m_sink->flags.size() == 2; }));
        EXPECT_EQ(m_sink->flags, (std::vector<std::string>{"ManualSubstrateAlignmentStarted(" + flag + ")",
                                                            "ManualSubstrateAlignmentFinished(" + flag + ")"}));
        EXPECT_EQ(engine::test::residentOutput(*m_factory, LLD_O_EFF_ALERT_GREEN).valGet(), 1.0);
        EXPECT_EQ(engine::test::residentOutput(*m_factory, LLD_O_EFF_ALERT_RED).valGet(), 0.0);
        EXPECT_DOUBLE_EQ(m_expansion, -1.0) << "no expansion factor after a cancel";
    }
}

TEST_F(ProductionEndToEndAcceptanceManualAlignment, TheTaughtPictureOrElseTheObjectsFocusIsSetBeforeTheFirstPage)
{
    // Catches the focus not brought to the object's focus position when its vision entry
    // has no taught eye point or is missing altogether, and the focus position used in
    // place of a taught eye point's picture (the picture's restore is the vision
    // controller's own).
    auto* site = new SiteParameter(PtString("S"));  // its vision holds only "Pre bond align"
    HeldRef<SiteParameter> heldSite;
    heldSite.hold(site);
    VisionDataEntry* entry = m_cell->getVision()->getDataEntry(PtString(cell_par::kFirstCamAlign));
    ASSERT_NE(entry, nullptr);
    EP* point = entry->getEyePoint(0);
    entry->Forget();
    ASSERT_NE(point, nullptr);
    struct Row {
        const char* name;
        Site* object;
        bool taught;
        double focusPos;
    };
    const Row rows[] = {
        {"untaught entry", m_cell, false, 3.0},
        {"missing entry", site, false, 4.0},
        {"taught eye point", m_cell, true, 3.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.object->putFocusPos(row.focusPos);
        point->setTaught(row.taught);
        point->m_focus = 6.5;
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, 1.0);
        ASSERT_NO_FATAL_FAILURE(startAlignment(row.object, "Multi Cell \"M\"", kBondMode, 40, 30, 0));
        if (row.taught) {
            EXPECT_GT(std::fabs(position(LLD_O_AXIS_HEAD_FOCUS) - row.focusPos), 0.1);
        } else {
            EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), row.focusPos, 1e-3);
        }
        EXPECT_EQ(finishWith(AB_CANCEL), 0);
    }
    point->setTaught(false);
    point->Forget();
}

TEST_F(ProductionEndToEndAcceptanceManualAlignment, WithTheUpLookingCameraTheThetaAxisTakesTheTurn)
{
    // Catches a Verify at the second alignment point that does not turn the theta axis by
    // the points' angle with the up-looking camera, the way on ("Next") left open at the
    // first point there, and a rotation handed back that is not the axis's turn from the
    // tool's home angle.
    Die* die = addDie("U", "Waffle");
    ASSERT_NE(die, nullptr);
    sized(*die, 2, 1);
    PUpTool* tool = m_head->getPUpTool();
    const double home = tool ? tool->getToolHomePosition() : 0.0;
    const int32_t thetaAxis = tool && tool->getName() == PtString("Ultrasonic") ? LLD_O_AXIS_ULTRASONIC_T
                                                                                 : LLD_O_AXIS_HEAD_T;
    const double angle = 5.0;
    const double t0 = position(thetaAxis);
    ASSERT_NO_FATAL_FAILURE(startAlignment(die, "ULC Align", kBondMode, 40, 30, 0, {.ulc = 1, .die = 1}));
    placeHead(40, 30, engine::LOCATION_NONE);
    ASSERT_TRUE(press(AB_NEXT));
    const ManualPt second = plus({40, 30}, rotatedBy({8, 0}, angle));
    placeHead(second.x, second.y, engine::LOCATION_NONE);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_TRUE(visible(AB_FINISH));
    ASSERT_TRUE(press(AB_NEXT));  // Verify at the second point: the turn
    EXPECT_EQ(page().message, CManualAlign::kReteachFirstText);
    EXPECT_FALSE(visible(AB_FINISH));
    EXPECT_NEAR(std::remainder(position(thetaAxis) - t0, 360.0), angle, 0.01);
    ASSERT_TRUE(press(AB_NEXT));  // Verify at the first point: back at the second
    EXPECT_TRUE(visible(AB_FINISH));
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, CManualAlign::kFirstRefPointText);
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(finishWith(AB_FINISH), 1);
    EXPECT_NEAR(m_theta, position(thetaAxis) - home, 1e-6);
    EXPECT_NEAR(std::remainder(m_theta - (t0 - home), 360.0), angle, 0.01);
}

class ProductionEndToEndAcceptanceManualAlignmentWafer : public ProductionEndToEndAcceptanceManualAlignment {
protected:
    void SetUp() override
    {
        ProductionEndToEndAcceptanceManualAlignment::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        // The table in the middle of its travel, the head over the ejector: the operator
        // shows every wafer point from there.
        ASSERT_EQ(m_table->absMoveXY(0.0, 0.0), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        moveAxis(LLD_O_AXIS_HEAD_X, m_bonder->getWaferEjectorX());
        moveAxis(LLD_O_AXIS_HEAD_Y, m_bonder->getWaferEjectorY());
        m_origin = {m_bonder->getWaferX(), m_bonder->getWaferY()};
    }
    // The wafer point origin + d under the head.
    void show(ManualPt d)
    {
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_EQ(m_table->absMoveXY(m_bonder->toWaferTableX(m_origin.x + d.x),
                                     m_bonder->toWaferTableY(m_origin.y + d.y)),
                  1);
        ASSERT_EQ(m_table->wt(-1), 1);
    }

    WaferDevice* m_table = nullptr;
    ManualPt m_origin{0, 0};
};

TEST_F(ProductionEndToEndAcceptanceManualAlignmentWafer,
       TheTableTurnsTheRotationOutAndTheFirstReferencePointIsTheResult)
{
    // Catches a wafer-frame alignment that hands the rotation back instead of turning the
    // wafer table by it, a turn of the wrong size or sign, and a wafer-mode result taken as
    // the midpoint instead of the first reference point.
    struct Row {
        const char* name;
        double angle;
    };
    sized(*m_cell, 4, 3);
    for (const Row& row : {Row{"level", 0.0}, Row{"turned", 3.0}, Row{"turned back", -4.5}}) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startAlignment(m_cell, "Multi Cell \"M\"", MVT_WAFER_SITE, m_origin.x, m_origin.y,
                                               0, {.wafer = 1}));
        const double t0 = m_table->getCurPosT();
        ASSERT_NO_FATAL_FAILURE(show({0, 0}));
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_NO_FATAL_FAILURE(show(rotatedBy({8, 0}, row.angle)));
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_TRUE(press(AB_FINISH));
        EXPECT_NEAR(std::remainder(m_table->getCurPosT() - t0, 360.0), row.angle, 0.01);  // theta runs 0..360
        const ManualPt r1{1, 1}, r2{5, 4};
        ASSERT_NO_FATAL_FAILURE(show(r1));
        ASSERT_TRUE(press(AB_NEXT));
        ASSERT_NO_FATAL_FAILURE(show(r2));
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(finishWith(AB_FINISH), 1);
        EXPECT_NEAR(m_theta, 0.0, 1e-9);
        EXPECT_NEAR(m_x, m_origin.x + r1.x, 1e-3);
        EXPECT_NEAR(m_y, m_origin.y + r1.y, 1e-3);
        // The table back to level for the next row.
        ASSERT_EQ(m_table->absMoveT(t0), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
    }
}

TEST_F(ProductionEndToEndAcceptanceManualAlignmentWafer,
       ADieOnTheWaferWithTheHeadMovingKeepsTheTableAndHandsTheRotationBack)
{
    // Catches a die on a wafer whose points are not read in wafer coordinates, the table
    // turned although the head travels over the points, a rotation not handed back, and
    // the first reference point taken as the result instead of the midpoint.
    Die* die = addDie("W", "Wafer");
    ASSERT_NE(die, nullptr);
    sized(*die, 4, 3);
    // The wafer point origin + d under the head, the table standing.
    auto showWithHead = [&](ManualPt d) {
        moveAxis(LLD_O_AXIS_HEAD_X, m_bonder->toHeadX(m_origin.x + d.x));
        moveAxis(LLD_O_AXIS_HEAD_Y, m_bonder->toHeadY(m_origin.y + d.y));
    };
    const double angle = -3.0;  // wafer Y down: the head's Y up from the ejector
    const double t0 = m_table->getCurPosT();
    const double tableX = m_table->getCurPosX(), tableY = m_table->getCurPosY();
    ASSERT_NO_FATAL_FAILURE(startAlignment(die, "Die \"W\"", MVT_WAFER_SITE, m_origin.x, m_origin.y, 0,
                                           {.die = 1, .copyBack = 1}));
    showWithHead({0, 0});
    ASSERT_TRUE(press(AB_NEXT));
    showWithHead(rotatedBy({8, 0}, angle));
    ASSERT_TRUE(press(AB_NEXT));
    ASSERT_TRUE(press(AB_FINISH));
    const ManualPt r1{1, -1}, r2{5, -4};
    showWithHead(r1);
    ASSERT_TRUE(press(AB_NEXT));
    showWithHead(r2);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(finishWith(AB_FINISH), 1);
    EXPECT_NEAR(m_theta, angle, 1e-3);
    EXPECT_NEAR(m_x, m_origin.x + (r1.x + r2.x) / 2, 1e-3);
    EXPECT_NEAR(m_y, m_origin.y + (r1.y + r2.y) / 2, 1e-3);
    EXPECT_NEAR(m_table->getCurPosT(), t0, 1e-6);
    EXPECT_NEAR(m_table->getCurPosX(), tableX, 1e-6);
    EXPECT_NEAR(m_table->getCurPosY(), tableY, 1e-6);
    EXPECT_TRUE(runUntil([&] { return m_sink->flags.size() == 2; }));
    EXPECT_EQ(m_sink->flags, (std::vector<std::string>{"ManualSubstrateAlignmentStarted(-1)",
                                                        "ManualSubstrateAlignmentFinished(-1)"}));
}

}  // namespace
}  // namespace carriertest
