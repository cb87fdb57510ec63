// The alignment commands and their wizard as the operator program meets them: a client on
// the Qt GUI thread sends Align through IAppController and answers the wizard's pages
// through IAssistant, while the test moves the simulated head axes (and the wafer table)
// to the points the operator would bring under the camera.

#include "alignment_client.h"

#include "comrt/variant.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/point2d.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/align_wizard.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace wizardtest {
namespace {

comrt::Bstr bstr(const std::string& s) { return comrt::Bstr(std::string_view(s)); }

std::string rotationText(const char* angle)
{
    return std::string("The calculated object rotation is ") + angle + " deg.";
}

class AlignmentAcceptanceAlignWizard : public alignmenttest::MachineClientTest {
protected:
    void SetUp() override
    {
        MachineClientTest::SetUp();
        if (HasFatalFailure()) return;
        // In place of the session's log, whose lines the test reads.
        engine::setLogSink([this](const std::string& line, int32_t) {
            std::lock_guard guard(m_logLock);
            m_log.push_back(line);
        });
        ASSERT_NO_FATAL_FAILURE(readyMachine());
    }
    void TearDown() override
    {
        if (m_engine) m_engine->wt(-1);
        MachineClientTest::TearDown();
        engine::setLogSink({});
        if (HasFailure())
            for (const auto& line : m_log) std::cerr << "log: " << line << '\n';
    }

    // The head over (x, y) in head coordinates (Y of the head's own axis).
    void moveHead(double x, double y)
    {
        moveAxis(LLD_O_AXIS_HEAD_X, x);
        moveAxis(LLD_O_AXIS_HEAD_Y, y);
    }
    WaferDevice& table()
    {
        WaferDevice* t = m_bonder->getWaferDevice();
        EXPECT_NE(t, nullptr);
        return *t;
    }
    void readyTable()
    {
        ASSERT_EQ(table().init(), 1);
        ASSERT_EQ(table().wt(-1), 1);
    }

    HRESULT align(const std::string& name, const std::string& function, ObjectType type, AxisName axis = AX_X)
    {
        return m_controller->Align(bstr(name).get(), bstr(function).get(), type, axis);
    }
    // Runs the GUI thread until the operator program has received n pages.
    bool pages(size_t n) { return runUntil([&] { return m_pages->pages.size() >= n; }); }
    const alignmenttest::Page& page() { return m_pages->pages.back(); }
    // The operator presses the button and the next page (the n-th) arrives.
    bool answer(int32_t button, size_t n)
    {
        EXPECT_EQ(m_assistant->buttonPressed(button), S_OK);
        return pages(n);
    }
    bool event(const std::string& name)
    {
        return runUntil([&] { return m_events->heard(name); });
    }
    void clearLog()
    {
        std::lock_guard guard(m_logLock);
        m_log.clear();
    }
    int logged(const std::string& part)
    {
        std::lock_guard guard(m_logLock);
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

TEST_F(AlignmentAcceptanceAlignWizard, ADiesAlignmentStoresAndReportsTheAngleOfItsTwoPoints)
{
    // Catches a wrong angle (radians, sign, the points swapped), the angle of a die on a
    // wafer not negated, a die on a wafer read in head instead of wafer coordinates, the
    // focus position not recorded, pages with the wrong buttons, and a missing AlignCompleted.
    struct Row {
        const char* name;
        const char* carrier;
        double dx, dy;  // head move from the first point to the second
        double theta;
        const char* reported;
    };
    const Row rows[] = {
        {"die from a waffle", "Waffle", 10.0, 10.0, 45.0, "45.000"},
        {"die from a wafer", "Wafer", 10.0, -10.0, -45.0, "-45.000"},  // wafer Y grows as head Y falls
        {"two points of equal X", "Gel Pack", 0.0, 5.0, 0.0, "0.000"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        readyTable();
        const std::string name = "D" + std::to_string(++index);
        Die* die = addDie(name, row.carrier);
        ASSERT_NE(die, nullptr);
        ASSERT_EQ(die->getAlignTaught(), 0);
        m_pages->pages.clear();
        m_events->events.clear();

        ASSERT_EQ(align(name, "1st Cam Align", DIE_TYPE), S_OK);
        ASSERT_TRUE(pages(1));
        EXPECT_EQ(page().header, "Die Alignment");
        EXPECT_EQ(page().message, CAlign::kFirstPointText);
        EXPECT_TRUE(page().cancel && page().next);
        EXPECT_FALSE(page().finish || page().back);
        moveHead(20.0, 20.0);
        ASSERT_TRUE(answer(AB_NEXT, 2));
        EXPECT_EQ(page().message, CAlign::kSecondPointText);
        EXPECT_FALSE(page().finish);
        moveHead(20.0 + row.dx, 20.0 + row.dy);
        ASSERT_TRUE(answer(AB_NEXT, 3));
        EXPECT_EQ(page().message, CAlign::kReteachSecondText);
        EXPECT_TRUE(page().finish);
        EXPECT_EQ(m_pages->captions[AB_NEXT], "Verify");
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, 1.5);
        ASSERT_TRUE(answer(AB_FINISH, 4));
        EXPECT_EQ(page().message, rotationText(row.reported));
        EXPECT_TRUE(page().finish);
        EXPECT_FALSE(page().next || page().cancel || page().back);
        EXPECT_EQ(m_pages->captions[AB_FINISH], "OK");
        EXPECT_NEAR(die->getTheta(), row.theta, 1e-9) << "recorded before OK";
        ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
        EXPECT_EQ(m_engine->wt(-1), 1);
        EXPECT_TRUE(event("AlignCompleted"));
        EXPECT_EQ(die->getAlignTaught(), 1);
        EXPECT_NEAR(die->getFocusPos(), 1.5, 1e-6);
        EXPECT_EQ(std::count(m_events->events.begin(), m_events->events.end(), "AlignCancelled"), 0);
    }
}

TEST_F(AlignmentAcceptanceAlignWizard, VerifyReteachesOnePointAtATimeAndFinishTakesTheLastTwo)
{
    // Catches Verify re-teaching the wrong point, the head not brought back over the other
    // point, the station Y left out of a point of a work-holder object, and Finish using
    // the points of the first pass.
    ASSERT_EQ(m_bonder->addNewSingleCell("SC1"), 1);
    ASSERT_EQ(align("SC1", "", SCELL_TYPE), S_OK);
    ASSERT_TRUE(pages(1));
    EXPECT_EQ(page().header, "Single Cell Alignment");
    EXPECT_EQ(page().message, CAlign::kFirstPointText) << "an object: no axis line";
    auto point = [&] {
        return std::pair{position(LLD_O_AXIS_HEAD_X), position(LLD_O_AXIS_WH_Y) - position(LLD_O_AXIS_HEAD_Y)};
    };
    const double headY = position(LLD_O_AXIS_HEAD_Y);
    moveAxis(LLD_O_AXIS_HEAD_X, 30.0);
    const auto first = point();
    ASSERT_TRUE(answer(AB_NEXT, 2));
    moveAxis(LLD_O_AXIS_HEAD_X, 40.0);
    ASSERT_TRUE(answer(AB_NEXT, 3));  // second point level with the first
    EXPECT_EQ(page().message, CAlign::kReteachSecondText);

    // The second point again, 10 further up the object: Verify takes it and goes back over
    // the first point.
    moveAxis(LLD_O_AXIS_HEAD_Y, headY - 10.0);
    ASSERT_TRUE(answer(AB_NEXT, 4));
    EXPECT_EQ(page().message, CAlign::kReteachFirstText);
    EXPECT_TRUE(page().finish);
    auto over = point();
    EXPECT_NEAR(over.first, first.first, 1e-3);
    EXPECT_NEAR(over.second, first.second, 1e-3);

    // The first point again, 10 further down: Verify takes it and goes over the second.
    moveAxis(LLD_O_AXIS_HEAD_Y, position(LLD_O_AXIS_HEAD_Y) + 10.0);
    ASSERT_TRUE(answer(AB_NEXT, 5));
    EXPECT_EQ(page().message, CAlign::kReteachSecondText);
    over = point();
    EXPECT_NEAR(over.first, 40.0, 1e-3);
    EXPECT_NEAR(over.second, first.second + 10.0, 1e-3);

    ASSERT_TRUE(answer(AB_FINISH, 6));
    EXPECT_EQ(page().message, rotationText("63.435"));  // atan(20 / 10)
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 1);
    SC* cell = m_bonder->getSingleCellByName("SC1");
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(cell->getTheta(), std::atan(2.0) * 180.0 / std::acos(-1.0), 1e-6);
    cell->Forget();
    EXPECT_TRUE(event("AlignCompleted"));
}

TEST_F(AlignmentAcceptanceAlignWizard, CancelLeavesTheObjectAsItWasAndFailsTheCommand)
{
    // Catches a cancel that records the points taught so far, a missing AlignCancelled, or
    // a cancelled alignment reported as done.
    ASSERT_EQ(m_bonder->addNewMultiCell("MC1"), 1);
    MC* cell = m_bonder->getMultiCellByName("MC1");
    ASSERT_NE(cell, nullptr);
    struct Row {
        const char* name;
        int nexts;  // Next and Verify presses before Cancel
    };
    for (const Row& row : {Row{"first page", 0}, Row{"second point", 1}, Row{"after a verify", 3}}) {
        SCOPED_TRACE(row.name);
        cell->putTheta(7.0);
        cell->putFocusPos(1.25);
        m_pages->pages.clear();
        m_events->events.clear();
        ASSERT_EQ(align("MC1", "", MCELL_TYPE), S_OK);
        ASSERT_TRUE(pages(1));
        EXPECT_EQ(page().header, "Multi Cell Alignment");
        for (int i = 0; i < row.nexts; ++i) {
            moveAxis(LLD_O_AXIS_HEAD_X, 30.0 + 5.0 * i);
            moveAxis(LLD_O_AXIS_HEAD_FOCUS, 2.0 + i);
            ASSERT_TRUE(answer(AB_NEXT, static_cast<size_t>(i) + 2));
        }
        ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
        EXPECT_EQ(m_engine->wt(-1), 0);
        EXPECT_EQ(m_engine->errCopy()->operation(), "appController::ALIGN_MC");
        EXPECT_TRUE(event("AlignCancelled"));
        EXPECT_EQ(cell->getTheta(), 7.0);
        EXPECT_EQ(cell->getFocusPos(), 1.25);
        EXPECT_EQ(std::count(m_events->events.begin(), m_events->events.end(), "AlignCompleted"), 0);
    }
    cell->Forget();
}

TEST_F(AlignmentAcceptanceAlignWizard, WithoutAnObjectTheFirstPageNamesTheYAxisOfTheMoveType)
{
    // Catches theta detection given the wrong move type for its axis (AX_X must be the
    // head's own Y), and a missing single or multi cell refused instead of aligned without
    // an object on the work holder.
    const std::string head = CAlign::kHeadAxisText, pickUp = CAlign::kPickUpAxisText,
                      workHolder = CAlign::kWorkHolderAxisText;
    struct Row {
        const char* name;
        ObjectType type;
        AxisName axis;
        const char* header;
        std::string line;
    };
    const Row rows[] = {
        {"theta on X", THETA_AL_TYPE, AX_X, "Theta detection", head},
        {"theta on Y", THETA_AL_TYPE, AX_Y, "Theta detection", head},
        {"theta on the work holder", THETA_AL_TYPE, AX_YWH, "Theta detection", workHolder},
        {"theta on the pick-up table", THETA_AL_TYPE, AX_YPU, "Theta detection", pickUp},
        {"missing single cell", SCELL_TYPE, AX_X, "Single Cell Alignment", workHolder},
        {"missing multi cell", MCELL_TYPE, AX_X, "Multi Cell Alignment", workHolder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_pages->pages.clear();
        m_events->events.clear();
        ASSERT_EQ(align("Nothing", "", row.type, row.axis), S_OK);
        ASSERT_TRUE(pages(1));
        EXPECT_EQ(page().header, row.header);
        EXPECT_EQ(page().message, CAlign::kFirstPointText + row.line);
        ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
        EXPECT_EQ(m_engine->wt(-1), 0);
        EXPECT_TRUE(event("AlignCancelled"));
    }
}

TEST_F(AlignmentAcceptanceAlignWizard, ThetaDetectionReportsTheAngleAndStoresNothing)
{
    // Catches theta detection writing into the object its name argument names.
    Die* die = addDie("D1", "Waffle");
    ASSERT_NE(die, nullptr);
    die->putFocusPos(0.75);
    ASSERT_EQ(align("D1", "", THETA_AL_TYPE, AX_Y), S_OK);
    ASSERT_TRUE(pages(1));
    moveHead(10.0, 30.0);
    ASSERT_TRUE(answer(AB_NEXT, 2));
    moveHead(20.0, 40.0);
    ASSERT_TRUE(answer(AB_NEXT, 3));
    ASSERT_TRUE(answer(AB_FINISH, 4));
    EXPECT_EQ(page().message, rotationText("45.000"));
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 1);
    EXPECT_TRUE(event("AlignCompleted"));
    EXPECT_EQ(die->getAlignTaught(), 0);
    EXPECT_EQ(die->getTheta(), 0.0);
    EXPECT_EQ(die->getFocusPos(), 0.75);
}

TEST_F(AlignmentAcceptanceAlignWizard, AnObjectTaughtWithTheUpLookingCameraTurnsTheHeadInstead)
{
    // Catches the object's theta written instead of the head's turn, a turn of the wrong
    // sign, and the points not turned about the up-looking camera's location.
    auto* ulc = dynamic_cast<BasicCamera*>(engine::equipmentRoot()->m_ulc);
    ASSERT_NE(ulc, nullptr);
    ulc->setLocation(12.5, -3.0);
    Die* die = addDie("U1", "Waffle");
    ASSERT_NE(die, nullptr);
    die->putTeachingULC(1);
    ASSERT_EQ(align("U1", "1st Cam Align", DIE_TYPE), S_OK);
    ASSERT_TRUE(pages(1));
    const double p1[2] = {40.0, 30.0}, p2[2] = {50.0, 40.0};
    moveHead(p1[0], p1[1]);
    ASSERT_TRUE(answer(AB_NEXT, 2));
    moveHead(p2[0], p2[1]);
    ASSERT_TRUE(answer(AB_NEXT, 3));
    const double t0 = position(LLD_O_AXIS_HEAD_T);
    ASSERT_TRUE(answer(AB_FINISH, 4));
    EXPECT_EQ(page().message, rotationText("0.000"));
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 1);
    EXPECT_EQ(die->getTheta(), 0.0);
    EXPECT_EQ(die->getAlignTaught(), 1);
    EXPECT_NEAR(std::remainder(position(LLD_O_AXIS_HEAD_T) - t0, 360.0), 45.0, 1e-3);

    // The second point turns about the camera (the tool's centre at its home angle) by the
    // angle, clockwise; the first lies level with it at the same distance, and the head
    // ends over the first.
    double cx = 12.5, cy = -3.0;
    if (PUpTool* tool = m_bonder->getHead()->getPUpTool()) {
        const double home = tool->getToolHomePosition();
        cx += tool->getXCorrection(home);
        cy += tool->getYCorrection(home);
    }
    double vx = p2[0] - cx, vy = p2[1] - cy;
    engine::rotatePoint(vx, vy, -45.0);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), cx + vx - std::hypot(10.0, 10.0), 1e-3);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Y), cy + vy, 1e-3);
    EXPECT_TRUE(event("AlignCompleted"));
}

TEST_F(AlignmentAcceptanceAlignWizard, AWaferCarriersFinishTurnsTheTableAndTeachesTheDieMatrix)
{
    // Catches the wafer's points not brought under the camera by the table, the table not
    // turned by the angle, the turn not kept as the wafer's angle, the die matrix prompt
    // missing, and the bind point not taken from the corner the operator showed, or not
    // stored.
    readyTable();
    Die* die = addDie("W1", "Wafer");
    ASSERT_NE(die, nullptr);
    auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName("W1"));
    ASSERT_NE(wafer, nullptr);
    wafer->setDiameter(100.0);
    ASSERT_EQ(wafer->getBindX(), 0.0);
    ASSERT_EQ(wafer->getBindY(), 0.0);
    const double width = die->getWidth(), height = die->getHeight();
    ASSERT_GT(width, 0.0) << "the corner lies half a die off the die's centre";
    ASSERT_GT(height, 0.0);
    double cx = 0.0, cy = 0.0;
    table().getCenter(cx, cy);
    AppController::setProductionBody([wafer](AppController& c, int32_t) {
        CAlign wizard(wafer, engine::assistant(), &c, engine::LOCATION_PICK_UP, "Wafer Alignment", 0, 1);
        return c.runWizard(wizard);
    });
    ASSERT_EQ(m_controller->run(), S_OK);

    ASSERT_TRUE(pages(1));
    EXPECT_EQ(page().header, "Wafer Alignment");
    EXPECT_NEAR(m_bonder->getWaferX(), cx - 25.0, 1e-3) << "a quarter diameter left of the centre";
    EXPECT_NEAR(m_bonder->getWaferY(), cy, 1e-3);
    ASSERT_TRUE(answer(AB_NEXT, 2));
    EXPECT_NEAR(m_bonder->getWaferX(), cx + 25.0, 1e-3);
    EXPECT_NEAR(m_bonder->getWaferY(), cy, 1e-3);
    ASSERT_EQ(table().absMoveY(table().getCurPosY() + 5.0), 1);  // the point lies 5 higher
    ASSERT_EQ(table().wt(-1), 1);
    ASSERT_TRUE(answer(AB_NEXT, 3));
    const double t0 = table().getCurPosT();
    ASSERT_TRUE(answer(AB_FINISH, 4));

    EXPECT_EQ(page().message, "Move Camera to the left upper corner of the First Die and Press Finish");
    const double turn = std::atan(5.0 / 50.0) * 180.0 / std::acos(-1.0);
    EXPECT_NEAR(table().getCurPosT() - t0, turn, 1e-3);
    const double cornerX = m_bonder->getWaferX(), cornerY = m_bonder->getWaferY();
    ASSERT_TRUE(answer(AB_FINISH, 5));
    EXPECT_EQ(page().message, rotationText("5.711"));
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 1);
    EXPECT_TRUE(event("AlignCompleted"));

    double ox = 0.0, oy = 0.0, ot = 0.0;
    wafer->getBindDieCorrection(ox, oy, ot);
    EXPECT_NEAR(ot, table().getCurPosT(), 1e-6);
    EXPECT_EQ(wafer->getTheta(), 0.0);
    EXPECT_EQ(wafer->getAlignTaught(), 1);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), m_bonder->getWaferEjectorX(), 1e-3);
    ASSERT_EQ(wafer->Refresh(), 0);  // what storage holds
    EXPECT_NEAR(wafer->getBindX(), cornerX + width / 2, 1e-6);
    EXPECT_NEAR(wafer->getBindY(), cornerY - height / 2, 1e-6);
}

TEST_F(AlignmentAcceptanceAlignWizard, TheDieMatrixOfAWaferWithABindPointTakesItsOriginFromTheFirstDiesCorner)
{
    // Catches the first die looked for without the map offset or the origin, the camera
    // not put over the die's corner, a prompt in automatic mode, and the origin not taken
    // from the corner the operator showed (or not stored).
    readyTable();
    Die* die = addDie("W2", "Wafer");
    ASSERT_NE(die, nullptr);
    auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName("W2"));
    ASSERT_NE(wafer, nullptr);
    wafer->setXIndex(2.0);
    Parameter* increase = wafer->getGeneralParList().getPar(PtString(wafer_par::kIncreaseMapSize));
    ASSERT_NE(increase, nullptr);
    EXPECT_EQ(increase->setLongVal(1), 1);
    increase->Forget();
    wafer->setBindX(10.0);
    wafer->setBindY(5.0);
    wafer->setBindDieCorrection(1.0, 2.0, 0.0);
    const double offset = 2.0, width = die->getWidth(), height = die->getHeight();
    ASSERT_GT(width, 0.0);

    // Automatic: the camera ends over the first die's left upper corner, nobody is asked.
    moveHead(20.0, 20.0);
    m_engine->m_autoMode = 1;
    m_engine->teachDieMatrix(wafer);
    m_engine->m_autoMode = 0;
    EXPECT_NEAR(m_bonder->getWaferX(), 10.0 + 1.0 + offset - width / 2, 1e-3);
    EXPECT_NEAR(m_bonder->getWaferY(), 5.0 + 2.0 + height / 2, 1e-3);
    runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_pages->pages.empty());
    double ox = 0.0, oy = 0.0, ot = 0.0;
    wafer->getBindDieCorrection(ox, oy, ot);
    EXPECT_EQ(ox, 1.0);
    EXPECT_EQ(oy, 2.0);

    // Asked: the operator shows the corner 0.5 right and 0.25 up of where the camera went.
    AppController::setProductionBody([wafer](AppController& c, int32_t) {
        c.teachDieMatrix(wafer);
        return 1;
    });
    ASSERT_EQ(m_controller->run(), S_OK);
    ASSERT_TRUE(pages(1));
    EXPECT_EQ(page().message, "Move Camera to the left upper corner of the First Die and Press Finish");
    EXPECT_TRUE(page().finish && page().cancel);
    moveAxis(LLD_O_AXIS_HEAD_X, position(LLD_O_AXIS_HEAD_X) + 0.5);
    moveAxis(LLD_O_AXIS_HEAD_Y, position(LLD_O_AXIS_HEAD_Y) - 0.25);
    const double cornerX = m_bonder->getWaferX(), cornerY = m_bonder->getWaferY();
    ASSERT_EQ(m_assistant->buttonPressed(AB_FINISH), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 1);
    ASSERT_EQ(wafer->Refresh(), 0);  // what storage holds
    wafer->getBindDieCorrection(ox, oy, ot);
    EXPECT_NEAR(ox, cornerX - offset - 10.0 + width / 2, 1e-6);
    EXPECT_NEAR(oy, cornerY - 5.0 - height / 2, 1e-6);
    EXPECT_NEAR(ox, 1.5, 1e-3);
    EXPECT_NEAR(oy, 2.25, 1e-3);
    EXPECT_EQ(wafer->getBindX(), 10.0);
    EXPECT_EQ(wafer->getBindY(), 5.0);
}

TEST_F(AlignmentAcceptanceAlignWizard, ADiesBondAlignmentSharesTheHeadsYWithTheWorkHolder)
{
    // Catches the bond alignments or a workholder die moved with the pick-up table, and a
    // die's other functions moved with the work holder.
    struct Row {
        const char* name;
        const char* function;
        int32_t carrier;
        int32_t moveType;
    };
    const Row rows[] = {
        {"post bond align, wafer die", "Post bond align", DIE_CARRIER_WAFER, MVT_BOND_SITE},
        {"pre bond align, waffle die", "Pre bond align", DIE_CARRIER_WAFFLE, MVT_BOND_SITE},
        {"workholder die", "1st Cam Align", DIE_CARRIER_WORKHOLDER, MVT_BOND_SITE},
        {"wafer die", "1st Cam Align", DIE_CARRIER_WAFER, MVT_PICK_SITE},
        {"gel pack die", "1st Cam Theta Align", DIE_CARRIER_GEL_PACK, MVT_PICK_SITE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(engine::dieMoveType(row.function, row.carrier), row.moveType) << row.name;
    }

    // On the machine: the wizard's first move shares the Y travel anew with the station axis
    // of its move type; the other station axis stays.
    struct MoveRow {
        const char* name;
        const char* function;
        int32_t moved;
        int32_t still;
    };
    const MoveRow moves[] = {
        {"post bond align", "Post bond align", LLD_O_AXIS_WH_Y, LLD_O_AXIS_PU_Y},
        {"other function", "1st Cam Align", LLD_O_AXIS_PU_Y, LLD_O_AXIS_WH_Y},
    };
    Die* die = addDie("D1", "Waffle");
    ASSERT_NE(die, nullptr);
    for (const MoveRow& row : moves) {
        SCOPED_TRACE(row.name);
        m_pages->pages.clear();
        moveHead(20.0, 5.0);
        const double moved = position(row.moved), still = position(row.still);
        ASSERT_EQ(align("D1", row.function, DIE_TYPE), S_OK);
        ASSERT_TRUE(pages(1));
        EXPECT_GT(std::fabs(position(row.moved) - moved), 1.0);
        EXPECT_NEAR(position(row.still), still, 1e-6);
        ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
        EXPECT_EQ(m_engine->wt(-1), 0);
    }
}

TEST_F(AlignmentAcceptanceAlignWizard, UnknownObjectsAreRefusedAsNotFoundWithoutAPage)
{
    // Catches a missing die, single cell or site used unchecked (a crash or a wizard
    // without its object), a site name without "|" taken as a name, and a refusal that
    // shows a page or leaves the controller busy.
    ASSERT_EQ(m_bonder->addNewSingleCell("SC1"), 1);
    SC* cell = m_bonder->getSingleCellByName("SC1");
    ASSERT_NE(cell, nullptr);
    auto* site = new SiteParameter(PtString("D1"));
    cell->getSitesList().append(site);
    site->putAlias(PtString("A3"));
    ASSERT_EQ(cell->Store(3), 0);
    cell->Forget();

    struct Row {
        const char* name;
        std::string objName;
        ObjectType type;
        const char* operation;
        const char* description;
        const char* failure;
    };
    const Row rows[] = {
        {"unknown die", "Nope", DIE_TYPE, "AppController::privateAlignDie", "The die not found",
         "appController::ALIGN_DIE"},
        {"site name without a bar", "SC1", SITE_TYPE, "AppController::privateAlignSite", "The site not found",
         "appController::ALIGN_SITE"},
        {"unknown single cell", "SC9|A3", SITE_TYPE, "AppController::privateAlignSite", "The single cell not found",
         "appController::ALIGN_SITE"},
        {"missing site", "SC1|A9", SITE_TYPE, "AppController::privateAlignSite", "The site not found",
         "appController::ALIGN_SITE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_pages->pages.clear();
        clearLog();
        ASSERT_EQ(align(row.objName, "1st Cam Align", row.type), S_OK);
        EXPECT_EQ(m_engine->wt(-1), 0);
        EXPECT_EQ(logged(std::string("ERROR 2 OBJECT: ") + m_engine->getName().str() + " OPERATION: " + row.operation +
                         " DESCRIPTION: " + row.description),
                  1);
        EXPECT_EQ(m_engine->errCopy()->code(), 2);
        EXPECT_EQ(m_engine->errCopy()->operation(), row.failure);
        EXPECT_EQ(m_engine->isBusy(), 0);
        runFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(m_pages->pages.empty()) << "no page for a refusal";
    }

    // The site that is there is aligned: its page comes.
    m_pages->pages.clear();
    ASSERT_EQ(align("SC1|A3", "", SITE_TYPE), S_OK);
    ASSERT_TRUE(pages(1));
    EXPECT_EQ(page().header, "Single Cell Site Alignment");
    EXPECT_EQ(page().message, CAlign::kFirstPointText);
    ASSERT_EQ(m_assistant->buttonPressed(AB_CANCEL), S_OK);
    EXPECT_EQ(m_engine->wt(-1), 0);
}

}  // namespace
}  // namespace wizardtest
