// The wizard framework on the simulated machine: buttons stepping a wizard's table, the
// wizard loop's result, completion events, location modes, head moves, the theta
// correction, and the point transforms.

#include "wizard_fixture.h"

#include "com/devoziv_lib.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/operator/assistant.h"
#include "engine/testing/wait_until.h"

#include <atomic>
#include <cmath>
#include <random>

namespace wizardtest {
namespace {

using CommandAndWizardAcceptanceFramework = WizardTest;

TEST_F(CommandAndWizardAcceptanceFramework, ButtonsWithoutACellOrAnEventShowThePageAgain)
{
    // Catches Back without a cell ending the wizard or staying put, and an unknown button
    // firing an event, logging a refusal or not showing the page again.
    TestWizard wizard(&controller());
    ASSERT_EQ(wizard.getState(), 1);
    engine::test::LogCapture log;
    struct Row {
        const char* name;
        int32_t button;
        int32_t state;
    };
    for (const Row& row : {Row{"button 7", 7, 1}, Row{"button -1", -1, 1}, Row{"Back without a cell", AB_BACK, 0}}) {
        SCOPED_TRACE(row.name);
        drain(engine::assistant()->events());
        EXPECT_EQ(wizard.onButton(row.button), 1);
        EXPECT_EQ(wizard.getState(), row.state);
        EXPECT_EQ(drain(engine::assistant()->events()), std::vector<int32_t>{engine::AE_SHOW_GUI});
        EXPECT_EQ(engine::assistant()->page().message, "Step 1");
    }
    EXPECT_EQ(wizard.steps(), std::vector<std::string>{"first"}) << "no action ran";
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(wizard.wasCancelled() || wizard.wasStopped());
}

TEST_F(CommandAndWizardAcceptanceFramework, TheLoopRunsTheWizardToItsEndAndTellsHowItEnded)
{
    // Catches a loop that stops early or late, a result that ignores the cancelled and
    // stopped flags, and completion events not queued on the controller.
    struct Row {
        const char* name;
        std::vector<int32_t> presses;
        int result;
        std::vector<std::string> steps;
        std::vector<int32_t> controllerEvents;
    };
    const Row rows[] = {
        {"finished by an action returning 0", {AB_NEXT, AB_NEXT}, 1, {"first", "second(|)", "finish"}, {0}},
        {"cancelled", {AB_CANCEL}, 0, {"first", "cancel"}, {1}},
        {"stopped from the last page", {AB_NEXT, AB_FINISH}, 0, {"first", "second(|)", "failed"}, {}},
        {"Back to state 0, then on", {AB_BACK, AB_NEXT, AB_NEXT, AB_NEXT}, 1,
         {"first", "first", "second(|)", "finish"}, {0}},
        {"unknown button in between", {7, AB_NEXT, AB_NEXT}, 1, {"first", "second(|)", "finish"}, {0}},
    };
    AppController& c = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        drain(c.events());
        TestWizard wizard(&c);
        drain(engine::assistant()->events());
        int result = -1;
        std::thread loop([&] { result = c.runWizard(wizard); });
        for (int32_t button : row.presses) EXPECT_TRUE(pressOnNextPage(button));
        loop.join();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(wizard.steps(), row.steps);
        EXPECT_EQ(drain(c.events()), row.controllerEvents);
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, TheLoopKeepsAnAnswerToThePageAsItStandsAndWipesAnOlderPress)
{
    // Catches the loop wiping a press made on the page the wizard's constructor had already
    // shown or was still building, or on a page whose message a step set before the loop
    // showed it (the wizard then waits for ever), and a press left from before the wizard
    // answering its first page.
    AppController& c = controller();
    Assistant* a = engine::assistant();
    // Cancel pressed on the first page once shown, and while the wizard still built it
    // (the operator saw the wizard start).
    for (const bool whileBuilt : {false, true}) {
        SCOPED_TRACE(whileBuilt ? "while built" : "once shown");
        TestWizard wizard(&c, 0, [&] {
            if (whileBuilt) a->pressButton(AB_CANCEL);
        });
        if (!whileBuilt) a->pressButton(AB_CANCEL);  // "Step 1" is on the operator's screen
        drain(a->events());
        std::atomic<int> result{-1};
        std::thread loop([&] { result = c.runWizard(wizard); });
        const bool ended = engine::test::waitUntil([&] { return result.load() != -1; });
        if (!ended) a->pressButton(AB_CANCEL);  // frees the loop, so the test fails instead of hanging
        loop.join();
        EXPECT_TRUE(ended) << "the answer to the first page was wiped";
        EXPECT_EQ(wizard.steps(), (std::vector<std::string>{"first", "cancel"}));
    }
    {
        a->pressButton(AB_NEXT);  // left from an earlier page
        TestWizard wizard(&c);
        drain(a->events());
        int result = -1;
        std::thread loop([&] { result = c.runWizard(wizard); });
        EXPECT_TRUE(pressOnNextPage(AB_CANCEL));
        loop.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(wizard.steps(), (std::vector<std::string>{"first", "cancel"})) << "the old press counted";
    }
    // Page 2 answered while its step runs: a press made before the step set the page's
    // message is wiped, one made after it (the operator read the message before the loop
    // published the page) answers the page.
    for (const bool afterMessage : {false, true}) {
        SCOPED_TRACE(afterMessage ? "pressed after the message" : "pressed before the message");
        TestWizard wizard(&c);
        // After the message, the step still renames a button, as a result page does.
        if (afterMessage)
            wizard.afterSecond = [&] {
                a->pressButton(AB_NEXT);
                a->setButtonText(AB_FINISH, "OK");
            };
        else
            wizard.duringSecond = [&] { a->pressButton(AB_NEXT); };
        drain(a->events());
        std::atomic<int> result{-1};
        std::thread loop([&] { result = c.runWizard(wizard); });
        EXPECT_TRUE(pressOnNextPage(AB_NEXT));
        if (!afterMessage) EXPECT_TRUE(pressOnNextPage(AB_CANCEL));
        const bool ended = engine::test::waitUntil([&] { return result.load() != -1; });
        if (!ended) a->pressButton(AB_CANCEL);
        loop.join();
        EXPECT_TRUE(ended) << "the answer to page 2 was wiped";
        EXPECT_EQ(wizard.steps(), (std::vector<std::string>{"first", "second(|)", afterMessage ? "finish" : "cancel"}));
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, CompletionCodesQueueTheirControllerEvents)
{
    // Catches a completion code mapped to the wrong controller event or one queued for a
    // code without an event.
    AppController& c = controller();
    TestWizard wizard(&c);
    const std::pair<int32_t, std::vector<int32_t>> rows[] = {
        {0, {2}}, {1, {3}}, {2, {4}}, {3, {0}}, {4, {1}}, {5, {}}, {-1, {}},
    };
    for (const auto& [code, ids] : rows) {
        SCOPED_TRACE(code);
        drain(c.events());
        wizard.notifyController(code);
        EXPECT_EQ(drain(c.events()), ids);
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, TheLocationModeChoosesTheStationYAxis)
{
    // Catches a mode outside 1 and 2 taking an axis, or the two station axes swapped.
    AppController& c = controller();
    const std::pair<int32_t, int32_t> rows[] = {{0, -1}, {1, LLD_O_AXIS_PU_Y}, {2, LLD_O_AXIS_WH_Y}, {5, -1}};
    for (const auto& [mode, id] : rows) {
        SCOPED_TRACE(mode);
        TestWizard wizard(&c, mode);
        linAx* expected = id < 0 ? nullptr : factory().getAxis(id);
        EXPECT_EQ(wizard.locationY(), expected);
        if (id >= 0) {
            EXPECT_NE(expected, nullptr);
        }
        if (expected) expected->Forget();
        linAx* byMode = ITeachMachine::getYAxisByMode(mode);
        EXPECT_EQ(byMode, expected);
        if (byMode) byMode->Forget();
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, APickSiteMoveOnADispensingMachineMovesAsABondSite)
{
    // Catches a dispensing machine's pick-up move carried by the pick-up table.
    startSession();
    root().setPelsiraMachine(0);  // the station axes share the Y travel
    BHead& head = readyHead();
    TestWizard wizard(&controller());
    linAx* pickUp = head.getPUYAxis();
    linAx* workHolder = head.getWHYAxis();
    ASSERT_TRUE(pickUp && workHolder);

    struct Row {
        const char* name;
        int dispensing;
        double y;
        linAx* moved;
        linAx* still;
    };
    for (const Row& row : {Row{"bonding machine", 0, 30.0, pickUp, workHolder},
                           Row{"dispensing machine", 1, 60.0, workHolder, pickUp}}) {
        SCOPED_TRACE(row.name);
        root().setDispenserMachine(row.dispensing);
        const double moved = row.moved->curPosGet();
        const double still = row.still->curPosGet();
        wizard.moveTo(10.0, row.y, MVT_PICK_SITE, JMH_Y_HEAD_CENTER, 0, 0);
        EXPECT_EQ(head.isOk(), 1) << head.errCopy()->reportText();
        EXPECT_NEAR(wizard.headX()->curPosGet(), 10.0, 1e-6);
        EXPECT_GT(std::fabs(row.moved->curPosGet() - moved), 1.0);
        EXPECT_NEAR(row.still->curPosGet(), still, 1e-6);
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, CorrectThetaTurnsByTheLinesAngleAndLevelsThePoints)
{
    // Catches a wrong turn (sign, radians), points moved for a vertical line, and moved
    // points that do not lie on a horizontal line of the same length.
    readyHead();
    TestWizard wizard(&controller());
    ASSERT_TRUE(wizard.headT() && wizard.headX() && wizard.headY());
    struct Row {
        const char* name;
        double p1[2];
        double p2[2];
        const char* trace;
        double turn;
        bool moved;
    };
    const Row rows[] = {
        {"sloped line", {0.0, 0.0}, {10.0, 0.1}, "deltaTheta = 0.573", 0.572939, true},
        {"equal X", {5.0, 1.0}, {5.0, 3.0}, "deltaTheta = 0.000", 0.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::test::LogCapture log;
        double p1[2] = {row.p1[0], row.p1[1]};
        double p2[2] = {row.p2[0], row.p2[1]};
        const double t0 = wizard.headT()->curPosGet();
        const double x0 = wizard.headX()->curPosGet();
        const double y0 = wizard.headY()->curPosGet();
        EXPECT_EQ(wizard.correctTheta(p1, p2), 1);
        EXPECT_NEAR(wizard.headT()->curPosGet() - t0, row.turn, 1e-4);
        EXPECT_NEAR(wizard.headX()->curPosGet(), x0 + 1.0, 1e-6);
        EXPECT_NEAR(wizard.headY()->curPosGet(), y0 + 1.0, 1e-6);
        bool traced = false;
        for (const auto& line : log.lines()) traced |= line.text.find(row.trace) != std::string::npos;
        EXPECT_TRUE(traced);
        if (row.moved) {
            EXPECT_NEAR(p1[1], p2[1], 1e-9) << "the line is horizontal after the turn";
            EXPECT_NEAR(std::hypot(p1[0] - p2[0], p1[1] - p2[1]),
                        std::hypot(row.p1[0] - row.p2[0], row.p1[1] - row.p2[1]), 1e-9);
            EXPECT_FALSE(p1[0] == row.p1[0] && p1[1] == row.p1[1]);
        } else {
            EXPECT_EQ(p1[0], row.p1[0]);
            EXPECT_EQ(p1[1], row.p1[1]);
            EXPECT_EQ(p2[0], row.p2[0]);
            EXPECT_EQ(p2[1], row.p2[1]);
        }
    }
}

TEST_F(CommandAndWizardAcceptanceFramework, TheOperatorPageAnswersTheButtonPressedOnIt)
{
    // Catches a press made before the page was prepared answering it, an answer already
    // taken answering the same page asked again, or the button misread.
    controller();
    Assistant* a = engine::assistant();
    for (int32_t button : {int32_t{AB_FINISH}, int32_t{AB_BACK}, int32_t{9}}) {
        SCOPED_TRACE(button);
        a->pressButton(AB_NEXT);  // an answer to an earlier page
        a->setMessage("Page");
        drain(a->events());
        for (const int32_t pressed : {button, int32_t{AB_CANCEL}}) {
            int32_t answer = -1;
            std::thread ask([&] { answer = engine::askOperator(*a); });
            EXPECT_TRUE(pressOnNextPage(pressed));
            ask.join();
            EXPECT_EQ(answer, pressed);
        }
    }
}

TEST(CommandAndWizardAcceptancePointTransforms, RotationIsCounterClockwiseAndTheTwoTransformsAreInverse)
{
    // Catches a clockwise turn, radians taken for degrees, and an inverse that does not
    // undo the forward transform.
    double x = 1.0, y = 0.0;
    engine::rotatePoint(x, y, 90.0);
    EXPECT_NEAR(x, 0.0, 1e-12);
    EXPECT_NEAR(y, 1.0, 1e-12);
    x = 1.0, y = 0.0;
    engine::rotatePoint(x, y, 360.0);
    EXPECT_NEAR(x, 1.0, 1e-12);
    EXPECT_NEAR(y, 0.0, 1e-12);

    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> length(-500.0, 500.0);
    std::uniform_real_distribution<double> angle(-720.0, 720.0);
    for (int i = 0; i < 200; ++i) {
        const double dx = length(random), dy = length(random), dt = angle(random);
        const double sx = length(random), sy = length(random), st = angle(random);
        double px = sx, py = sy, pt = st;
        engine::rotateThenTranslate(dx, dy, dt, px, py, pt);
        engine::translateThenRotate(dx, dy, dt, px, py, pt);
        ASSERT_NEAR(px, sx, 1e-9) << i;
        ASSERT_NEAR(py, sy, 1e-9) << i;
        ASSERT_NEAR(pt, st, 1e-9) << i;
    }
}

}  // namespace
}  // namespace wizardtest
