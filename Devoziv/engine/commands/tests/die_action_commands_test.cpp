// The die actions and the wafer and die moves as the operator program meets them: a client
// on the Qt GUI thread starts them through IAppController and answers the process step
// pages through IAssistant, while the test places the simulated head and watches the
// simulated scene for where the dice go.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/testing/dispense_pattern.h"
#include "engine/db/carriers.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/station_devices.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/io/output_log.h"
#include "engine/db/vision.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "engine/vision/tests/vision_scene.h"
#include "imaging/sim_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace carriertest {
namespace {

namespace sim = imaging::sim;
using engine::Held;

constexpr double kReset = 5.0;
constexpr double kSurface = 20.0;  // the pick height the height teaching left (type 1)

class DieActionAcceptance : public CarrierClientTest {
protected:
    void SetUp() override
    {
        CarrierClientTest::SetUp();
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_WaferElement});
        m_bonder->setResetHeight(kReset);
        m_engine->setOffsetByType(kSurface, 1);
        m_scene = engine::vision::simulatedScene();
        ASSERT_TRUE(m_scene);
        PUpTool& tool = *m_head->getPUpTool();
        const double home = tool.getToolHomePosition();
        ASSERT_EQ(tool.getXCorrection(home), 0.0) << "the scene's pick points are the head's";
        ASSERT_EQ(tool.getYCorrection(home), 0.0);
    }

    // The die's face, for the client's calls.
    comrt::ComPtr<IDie> face(Die* die) { return comrt::ComPtr<IDie>::adopt(die->getProxy()); }
    bool dieAction(Die* die, DieActionType action, const std::string& set = "")
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(m_controller->DieAction(face(die).get(), action, bstr(set).get(), &ok), S_OK);
        return ok == VARIANT_TRUE;
    }
    Die* dieFrom(const std::string& name, const char* from, double ox = 0.0, double oy = 0.0)
    {
        Die* die = addDie(name, from);
        if (!die) return nullptr;
        die->setXPickupOffset(ox);
        die->setYPickupOffset(oy);
        EXPECT_EQ(die->Save(), 0);
        return die;
    }
    // A 3 x 3 die of the scene in the pick-up table's frame.
    uint32_t sceneDie(double x, double y)
    {
        return m_scene->add({{sim::FrameKind::PickUp, x, y, 0.0}, sim::DieRect{3.0, 3.0}});
    }
    sim::FrameKind frameOf(uint32_t id)
    {
        for (const auto& [fid, f] : m_scene->features())
            if (fid == id) return f.at.frame;
        return sim::FrameKind::Machine;  // gone
    }
    cv::Point2d placeOf(uint32_t id)
    {
        for (const auto& [fid, f] : m_scene->features())
            if (fid == id) return {f.at.x, f.at.y};
        return {NAN, NAN};
    }
    // The box method answered with the head over (x, y) as the location mode reads it; the
    // step runs and its last page comes up.
    void boxAt(double x, double y, int32_t mode)
    {
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_FINISH));  // "Box"
        placeHead(x, y, mode);
        ASSERT_TRUE(press(AB_NEXT));
    }
    // The page after the step: only Finish shown, and enabled.
    void expectOnlyFinish(const char* caption)
    {
        const engine::AssistantPage p = page();
        EXPECT_EQ(p.visible[AB_NEXT], 0);
        EXPECT_EQ(p.visible[AB_CANCEL], 0);
        EXPECT_EQ(p.visible[AB_BACK], 0);
        EXPECT_EQ(p.visible[AB_FINISH], 1);
        EXPECT_EQ(p.enabled[AB_FINISH], 1);
        EXPECT_EQ(p.captions[AB_FINISH], caption);
    }
    // After a step the head stands back over the shown centre, Z at the return height.
    void expectBackOver(double x, double y, int32_t mode)
    {
        const auto [hx, hy] = underHead(mode);
        EXPECT_NEAR(hx, x, 1e-6);
        EXPECT_NEAR(hy, y, 1e-6);
        EXPECT_NEAR(position(LLD_O_AXIS_HEAD_Z), kReset, 1e-6);
    }
    void dropDieOnTool()
    {
        PUpTool& tool = *m_head->getPUpTool();
        ASSERT_EQ(tool.vacOff(), 1);
        ASSERT_EQ(tool.wt(-1), 1);
    }
    int events(const std::string& name) { return m_sink->count(name); }
    static bool logged(const engine::test::LogCapture& log, const std::string& start)
    {
        for (const auto& line : log.lines())
            if (line.text.rfind(start, 0) == 0) return true;
        return false;
    }
    std::string lastError() { return m_engine->errCopy() ? m_engine->errCopy()->operation() : std::string(); }

    std::shared_ptr<sim::Scene> m_scene;
    win::ScopedTimeScale m_fast{0.2};
};

// ----- picks

TEST_F(DieActionAcceptance, APickTakesTheWaffleDieAtTheBoxCentreAndASecondPickFailsAndLetsTheDieGo)
{
    // Catches a pick away from the shown centre (or with the Y pickup offset of the wrong
    // sign), a missing completion page or event, a failed step that offers more than OK or
    // still counts as taught, and a failed pick that keeps the die for a return.
    Die* die = dieFrom("WP1", "Waffle", 0.5, 2.0);
    ASSERT_NE(die, nullptr);
    // With a pre-pickup alignment the head takes the pick's Y over the pick-up table.
    Parameter* align = die->getCycleParList().getPar(PtString("Pre-Pickup Align"));
    ASSERT_NE(align, nullptr);
    ASSERT_EQ(align->setValString(PtString("DLC")), 1);
    align->Forget();
    const double cx = 50.0, cy = 20.0;
    const uint32_t right = sceneDie(cx + 0.5, cy + 2.0), wrong = sceneDie(cx + 0.5, cy - 2.0);

    ASSERT_TRUE(dieAction(die, DA_PU));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Pickup die");
    EXPECT_EQ(page().message, "Please choose 2Pt or Box method for die location.");
    EXPECT_EQ(caption(AB_NEXT), "2Pt");
    EXPECT_EQ(caption(AB_FINISH), "Box");
    EXPECT_FALSE(visible(AB_BACK));
    EXPECT_TRUE(heard("moveWithHead"));
    boxAt(cx, cy, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "Pickup completed.");
    expectOnlyFinish("Finish");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_TRUE(heard("DiePickupReturnFinished"));
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_EQ(frameOf(right), sim::FrameKind::Head) << "picked at centre Y plus the Y pickup offset";
    EXPECT_EQ(frameOf(wrong), sim::FrameKind::PickUp);
    EXPECT_EQ(m_engine->m_pActionDie.get(), die);

    // The tool still holds the die: the next pick is refused and the step fails.
    ASSERT_TRUE(dieAction(die, DA_PU));
    boxAt(cx, cy, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "Failed to pick up die.");
    expectOnlyFinish("OK");
    EXPECT_EQ(pressLast(AB_FINISH), 0);
    EXPECT_EQ(lastError(), "AppController::Die Actions");
    EXPECT_TRUE(runUntil([&] { return events("DiePickupReturnFinished") == 2; }));
    EXPECT_EQ(m_engine->m_pActionDie.get(), nullptr) << "the die location is not taught";

    engine::test::LogCapture log;
    ASSERT_EQ(m_controller->returnDieFromULC(), S_OK);
    EXPECT_EQ(m_engine->isBusy(), 0);
    EXPECT_TRUE(logged(log, "ERROR 1019 OPERATION: AppController::returnDieFromULC DESCRIPTION: There is no die to "
                             "return"));
}

TEST_F(DieActionAcceptance, TheYPickupOffsetIsSubtractedForWaferAndReelFeederDiceOnly)
{
    // Catches the sign of the Y pickup offset chosen by anything but the carrier: a wafer or
    // reel-feeder die is picked at centre Y minus the offset, any other at centre Y plus it.
    struct Row {
        const char* from;
        double sign;
        int32_t mode;  // how the centre is read: the pick-up table, or the head's own Y
    } rows[] = {
        {"Waffle", 1.0, engine::LOCATION_PICK_UP},   {"Gel Pack", 1.0, engine::LOCATION_PICK_UP},
        {"Workholder", 1.0, engine::LOCATION_NONE}, {"Reel Feeder", -1.0, engine::LOCATION_NONE},
        {"Wafer", -1.0, engine::LOCATION_NONE},
    };
    const double cx = 60.0, cy = 20.0, ox = 0.5, oy = 2.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        Die* die = dieFrom(std::string("D ") + row.from, row.from, ox, oy);
        ASSERT_NE(die, nullptr);
        placeHead(cx, cy, row.mode);
        // Scene points of the pick-up table frame under the tool for both signs.
        auto local = [&](double y) {
            return row.mode == engine::LOCATION_PICK_UP ? y : position(LLD_O_AXIS_PU_Y) - y;
        };
        const uint32_t right = sceneDie(cx + ox, local(cy + row.sign * oy));
        const uint32_t wrong = sceneDie(cx + ox, local(cy - row.sign * oy));

        ASSERT_TRUE(dieAction(die, DA_PU_ULC));
        boxAt(cx, cy, row.mode);
        EXPECT_EQ(page().message, "The die has been placed over the ULC.");
        EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
        EXPECT_EQ(frameOf(right), sim::FrameKind::Head);
        EXPECT_NE(frameOf(wrong), sim::FrameKind::Head);
        dropDieOnTool();
        (void)m_scene->remove(wrong);
    }
}

TEST_F(DieActionAcceptance, TheFirstPointMovesToTheExpectedSecondOnlyWithTaughtDimensions)
{
    // Catches a move to the expected second point for a die whose size was never taught,
    // or one that misses the taught size as stored.
    struct Row {
        const char* name;
        bool taught;
    } rows[] = {{"untaught", false}, {"taught", true}};
    Die* die = dieFrom("WP2", "Waffle");
    ASSERT_NE(die, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        die->setWidth(4.0);
        die->setHeight(2.0);
        if (!row.taught) die->m_widthTaught = 0;
        ASSERT_EQ(die->dimensionsTaught(), row.taught);
        ASSERT_TRUE(dieAction(die, DA_PU));
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));  // "2Pt"
        EXPECT_EQ(page().message, "Move head to the first reference point and press \"Next\".");
        EXPECT_FALSE(visible(AB_FINISH));
        placeHead(40.0, 10.0, engine::LOCATION_PICK_UP);
        ASSERT_TRUE(press(AB_NEXT));
        EXPECT_EQ(page().message, "Move head to the second reference point and press \"Next\".");
        const auto [x, y] = underHead(engine::LOCATION_PICK_UP);
        EXPECT_NEAR(x, row.taught ? 44.0 : 40.0, 1e-6);
        EXPECT_NEAR(y, row.taught ? 12.0 : 10.0, 1e-6);
        EXPECT_EQ(pressLast(AB_CANCEL), 0);
    }
}

TEST_F(DieActionAcceptance, SinteringOffersOnlyTheBoxAndABusyControllerStoresNothing)
{
    // Catches the "2Pt" method offered for sintering, the pick's texts on its pages, and a
    // die action accepted (or its die or action stored) while another command runs.
    Die* die = dieFrom("S1", "Waffle");
    Die* other = dieFrom("S2", "Waffle");
    ASSERT_TRUE(die && other);
    ASSERT_TRUE(dieAction(die, DA_SINTER));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Sinter");
    EXPECT_EQ(page().message, "Please choose Box method for die location.");
    EXPECT_FALSE(visible(AB_NEXT));
    EXPECT_TRUE(visible(AB_FINISH));
    EXPECT_EQ(caption(AB_FINISH), "Box");

    engine::test::LogCapture log;
    EXPECT_FALSE(dieAction(other, DA_PU));
    EXPECT_TRUE(logged(log, "ERROR 1002 OPERATION: AppController::dieAction DESCRIPTION: Object is busy"));
    EXPECT_EQ(m_engine->m_pActionDie.get(), die);
    EXPECT_EQ(m_engine->m_nDieAction, DA_SINTER);

    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Enclose in box the area at the center of location you wish to place the die. Press "
                              "\"Next\" to Sinter");
    EXPECT_TRUE(visible(AB_NEXT));
    EXPECT_FALSE(visible(AB_FINISH));
    EXPECT_EQ(pressLast(AB_CANCEL), 1) << "only a pick fails without a location";
    EXPECT_TRUE(heard("DiePickupReturnFinished"));
    EXPECT_EQ(m_engine->m_pActionDie.get(), die);
}

TEST_F(DieActionAcceptance, APickAndFlipOfASequentialDieRunsTheFlipperAndABusyFlipperFails)
{
    // Catches a pick-and-flip that leaves the flipper out or loses the die there, and a
    // busy flipper that still reports success.
    Flipper* flipper = m_bonder->m_flipper;
    ASSERT_NE(flipper, nullptr);
    m_bonder->setFlipperInputStationX(30.0);
    m_bonder->setFlipperInputStationY(40.0);
    m_bonder->setFlipperOutputStationX(60.0);
    m_bonder->setFlipperOutputStationY(45.0);
    m_bonder->setFlipperInputStationZ(kSurface);
    m_bonder->setFlipperOutputStationZ(kSurface);
    Die* die = dieFrom("F1", "Waffle");
    ASSERT_NE(die, nullptr);
    Parameter* mode = die->getFlipperParList().getPar(PtString("Mode"));
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->setValString(PtString("Sequential")), 1);
    mode->Forget();

    engine::OutputLogRecorder outputs;
    sceneDie(50.0, 20.0);
    ASSERT_TRUE(dieAction(die, DA_PU_FLIP));
    boxAt(50.0, 20.0, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "PickingUp and Flipping completed.");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    std::vector<double> directions;
    for (const auto& w : outputs.writesOf("Flipper Direct Rotation Effector")) directions.push_back(w.value);
    EXPECT_NE(std::find(directions.begin(), directions.end(), 1.0), directions.end()) << "the turn over";
    EXPECT_NE(std::find(directions.begin(), directions.end(), 0.0), directions.end()) << "the turn back";
    EXPECT_EQ(m_head->isDiePicked(), 1) << "the flipped die is back on the tool";
    dropDieOnTool();

    // The flipper asleep between the trains of a turn refuses the station run.
    ASSERT_EQ(flipper->flipperRotation(1000000), 1);
    ASSERT_TRUE(runUntil([&] { return flipper->isSleeping() != 0; }));
    sceneDie(50.0, 20.0);
    ASSERT_TRUE(dieAction(die, DA_PU_FLIP));
    boxAt(50.0, 20.0, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "Failed to flip.");
    expectOnlyFinish("OK");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << "a flip is not a pick: the command itself succeeds";
    flipper->wakeUp();
    ASSERT_EQ(flipper->wt(-1), 1);
}

TEST_F(DieActionAcceptance, ADieOverTheUpLookingCameraGoesBackToItsPocket)
{
    // Catches a return that leaves the die on the tool or drops it elsewhere than its
    // pocket, moves the die index, or raises no event.
    Die* die = dieFrom("U1", "Waffle");
    ASSERT_NE(die, nullptr);
    const uint32_t id = sceneDie(50.0, 20.0);
    int32_t current = 0, next = 0;
    m_engine->getDieIndexes(current, next);

    {
        engine::test::LogCapture log;
        ASSERT_EQ(m_controller->returnDieFromULC(), S_OK);
        EXPECT_TRUE(logged(log, "ERROR 1019 OPERATION: AppController::returnDieFromULC DESCRIPTION: There is no die "
                                "to return"))
            << "no die action yet";
        EXPECT_EQ(m_engine->isBusy(), 0);
    }
    ASSERT_TRUE(dieAction(die, DA_PU_ULC));
    boxAt(50.0, 20.0, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "The die has been placed over the ULC.");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    ASSERT_EQ(frameOf(id), sim::FrameKind::Head);

    ASSERT_EQ(m_controller->returnDieFromULC(), S_OK);
    EXPECT_EQ(commandEnd(), 1) << lastError();
    EXPECT_TRUE(runUntil([&] { return events("DiePickupReturnFinished") == 2; }));
    EXPECT_EQ(m_head->isDiePicked(), 0);
    EXPECT_EQ(frameOf(id), sim::FrameKind::PickUp) << "the pocket is filled again";
    EXPECT_NEAR(placeOf(id).x, 50.0, 0.01);
    EXPECT_NEAR(placeOf(id).y, 20.0, 0.01);
    int32_t currentAfter = -1, nextAfter = -1;
    m_engine->getDieIndexes(currentAfter, nextAfter);
    EXPECT_EQ(currentAfter, current);
    EXPECT_EQ(nextAfter, next);
    EXPECT_EQ(m_engine->m_pActionDie.get(), die) << "the die stays recorded";
}

TEST_F(DieActionAcceptance, APickOfADieWithoutItsCarrierIsRefusedBeforeAnythingMoves)
{
    // Catches a die action that turns theta and opens its pages for a die whose carrier is
    // gone.
    Die* die = dieFrom("N1", "Waffle");
    ASSERT_NE(die, nullptr);
    Parameter* from = die->getGeneralParList().getPar(PtString("Get Die From"));
    ASSERT_NE(from, nullptr);
    ASSERT_EQ(from->setValString(PtString("None")), 1);  // no carrier of its kind
    from->Forget();
    ASSERT_EQ(m_bonder->getDieCarrierByName(die->getName()), nullptr);
    moveAxis(LLD_O_AXIS_HEAD_T, 10.0);
    engine::test::LogCapture log;
    ASSERT_TRUE(dieAction(die, DA_PU));
    EXPECT_EQ(commandEnd(), 0);
    EXPECT_TRUE(logged(log, "ERROR 1022 OPERATION: AppController::dieAction DESCRIPTION: Carrier is missing"));
    EXPECT_EQ(lastError(), "AppController::Die Actions");
    EXPECT_EQ(position(LLD_O_AXIS_HEAD_T), 10.0);
    EXPECT_EQ(m_pages->pages.size(), 0u);
}

// ----- the other steps

TEST_F(DieActionAcceptance, APickWithoutAPrePickupAlignmentGoesToTheCentrePlusTheOffsetsFirst)
{
    // Catches a pick without a pre-pickup alignment taken wherever the head happens to
    // stand (here the second reference point) instead of at the shown centre plus the
    // pickup offsets, where the other picks of the wizard take their die.
    const double ox = 0.5, oy = 2.0;
    Die* die = dieFrom("WP3", "Waffle", ox, oy);
    ASSERT_NE(die, nullptr);
    ASSERT_EQ(die->getPrePickupAlign(), 0);
    const uint32_t right = sceneDie(50.0 + ox, 20.0 + oy), second = sceneDie(54.0, 24.0);

    ASSERT_TRUE(dieAction(die, DA_PU));
    ASSERT_TRUE(firstPage());
    ASSERT_TRUE(press(AB_NEXT));  // "2Pt"
    placeHead(46.0, 16.0, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    placeHead(54.0, 24.0, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(caption(AB_FINISH), "Next");
    ASSERT_TRUE(press(AB_FINISH));  // the step at once, the head still over the second point
    EXPECT_EQ(page().message, "Pickup completed.");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_EQ(frameOf(right), sim::FrameKind::Head);
    EXPECT_EQ(frameOf(second), sim::FrameKind::PickUp);
    expectBackOver(50.0, 20.0, engine::LOCATION_PICK_UP);
}

TEST_F(DieActionAcceptance, APickAndFluxThenABondPutTheDieOnTheWorkHolderAtTheShownCentre)
{
    // Catches a flux that leaves the fluxer still or loses the die, a bond away from the
    // shown centre plus the pickup offsets or at the wrong station, and a head not back
    // over the centre at the return height after either step.
    const double ox = 0.5, oy = 2.0;
    Die* die = dieFrom("FB1", "Waffle", ox, oy);
    ASSERT_NE(die, nullptr);
    m_bonder->setStationValue("Head Fluxing Station X", 30.0);
    m_bonder->setStationValue("Head Fluxing Station Y", 40.0);
    m_bonder->setStationValue("Head Fluxing Station Z", kSurface);
    m_engine->setOffsetByType(kSurface, 2);
    const uint32_t id = sceneDie(50.0 + ox, 20.0 + oy);

    engine::OutputLogRecorder outputs;
    ASSERT_TRUE(dieAction(die, DA_PU_FLUX));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "PickUp and Flux");
    ASSERT_TRUE(press(AB_FINISH));
    EXPECT_EQ(page().message, "Enclose in box the area at the center of which lies the reference point (usually the "
                              "center of the die). Press \"Next\" to PickUp and Flux");
    placeHead(50.0, 20.0, engine::LOCATION_PICK_UP);
    ASSERT_TRUE(press(AB_NEXT));
    EXPECT_EQ(page().message, "PickingUp and Fluxing completed.");
    expectOnlyFinish("Finish");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    std::vector<double> motor;
    for (const auto& w : outputs.writesOf("Fluxer Motor Effector")) motor.push_back(w.value);
    EXPECT_NE(std::find(motor.begin(), motor.end(), 1.0), motor.end()) << "the fluxer turned";
    EXPECT_EQ(frameOf(id), sim::FrameKind::Head);
    EXPECT_EQ(m_head->isDiePicked(), 1);
    expectBackOver(50.0, 20.0, engine::LOCATION_PICK_UP);

    const double bx = 70.0, by = -10.0;
    ASSERT_NE(m_scene->add({{sim::FrameKind::WorkHolder, bx, by, 0.0}, sim::Plate{sim::PlateShape::Rectangle, 40.0,
                                                                                  40.0}}),
              0u);
    ASSERT_TRUE(dieAction(die, DA_BOND));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Bond");
    boxAt(bx, by, engine::LOCATION_WORK_HOLDER);
    EXPECT_EQ(page().message, "Bond completed.");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_EQ(m_head->isDiePicked(), 0);
    EXPECT_EQ(frameOf(id), sim::FrameKind::WorkHolder);
    EXPECT_NEAR(placeOf(id).x, bx + ox, 0.01);
    EXPECT_NEAR(placeOf(id).y, by + oy, 0.01);
    expectBackOver(bx, by, engine::LOCATION_WORK_HOLDER);
    // The second action's event reaches the client after the command ended.
    EXPECT_TRUE(runUntil([&] { return events("DiePickupReturnFinished") >= 2; }));
    EXPECT_EQ(events("DiePickupReturnFinished"), 2);
}

TEST_F(DieActionAcceptance, AnAlignAndPickWhoseAlignmentFailsEndsOnItsErrorPageWithTheDieInItsPocket)
{
    // Catches an align-and-pick that picks without the alignment it needs, a failure page
    // with more than OK, and a failed step that still counts as a command failure (only the
    // two picks to the tool fail the command).
    Die* die = dieFrom("AP1", "Waffle");
    ASSERT_NE(die, nullptr);
    const uint32_t id = sceneDie(50.0, 20.0);
    ASSERT_TRUE(dieAction(die, DA_ALIGN_PICK));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Align and Pick");
    boxAt(50.0, 20.0, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "Failed to Align and Pick.");
    expectOnlyFinish("OK");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_EQ(m_head->isDiePicked(), 0);
    EXPECT_EQ(frameOf(id), sim::FrameKind::PickUp);
    EXPECT_EQ(m_engine->m_pActionDie.get(), die);
}

// Align-and-pick with vision on: the down-looking camera grabs the scene, the die's
// alignment taught on a mark beside it.
class DieActionAcceptanceAlign : public DieActionAcceptance {
protected:
    void SetUp() override
    {
        DieActionAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_bench.start();
        if (HasFatalFailure()) return;
        m_bench.placeFiducial(20000.0, 0.0);  // the bench's fiducial far out of the way
        engine::test::VisionBench::setAlignWindows();
        if (HasFatalFailure()) return;
        namespace layout = engine::vision::layout;
        m_bench.dlc()->setPixelSize(0, PixelSize(layout::kDlcLowPixelX, layout::kDlcLowPixelY));
        m_bench.dlc()->setPixelSize(1, PixelSize(layout::kDlcHighPixelX, layout::kDlcHighPixelY));
        m_scene->setFrameHeight(sim::FrameKind::PickUp, 0.0);  // sharp at the low focus
        moveAxis(LLD_O_AXIS_HEAD_FOCUS, layout::kDlcLowFocus);
    }
    void TearDown() override
    {
        m_bench.stop();
        DieActionAcceptance::TearDown();
        m_bench.release();
    }
    // The die's "1st Cam Align" eye point taught on a mark at (x, y) of the pick-up table,
    // the die's reference point at (cx, cy) (ASSERTs inside); the mark's features.
    std::vector<uint32_t> teachMark(Die& die, double cx, double cy, double x, double y)
    {
        const std::vector<uint32_t> ids = engine::test::addAlignMark(*m_scene, sim::FrameKind::PickUp, {x, y}, 0.0, 1.0);
        Vision* vision = die.getVision();
        EXPECT_NE(vision, nullptr);
        if (!vision) return ids;
        Held<VisionDataEntry> entry(vision->getDataEntry(PtString("1st Cam Align")));
        EXPECT_TRUE(entry);
        if (!entry) return ids;
        Held<EP> point(entry->getEyePoint(0));
        EXPECT_TRUE(point);
        if (!point) return ids;
        point->setAlgorithm(1);
        die.putRefPoint(cx, cy);
        placeHead(x, y, engine::LOCATION_PICK_UP);
        engine::test::teachEyePoint(*vision, point.get(), &die, DIE_TYPE, CAMERA_DLC, "1st Cam Align");
        return ids;
    }

    engine::test::VisionBench m_bench;
};

TEST_F(DieActionAcceptanceAlign, AnAlignAndPickFindsTheDieByItsTaughtMarkAndPicksIt)
{
    // Catches an align-and-pick that fails with the alignment taught, picks where the box
    // was shown instead of where the alignment found the die, keeps no die on the tool, or
    // raises no event.
    Die* die = dieFrom("AP2", "Waffle");
    ASSERT_NE(die, nullptr);
    // Aligned before its pick: the head takes the pick's place from the alignment.
    Parameter* align = die->getCycleParList().getPar(PtString("Pre-Pickup Align"));
    ASSERT_NE(align, nullptr);
    ASSERT_EQ(align->setValString(PtString("DLC")), 1);
    align->Forget();
    const double cx = 50.0, cy = 20.0, mx = 45.0, my = 22.0;
    std::vector<uint32_t> mark = teachMark(*die, cx, cy, mx, my);
    ASSERT_FALSE(HasFatalFailure());
    // The die (1 x 1, so that a pick at the shown centre misses it) lies off the shown
    // centre, its mark with it.
    const double dx = 0.9, dy = -0.8;
    for (uint32_t id : mark) m_scene->remove(id);
    engine::test::addAlignMark(*m_scene, sim::FrameKind::PickUp, {mx + dx, my + dy}, 0.0, 1.0);
    const uint32_t id = m_scene->add({{sim::FrameKind::PickUp, cx + dx, cy + dy, 0.0}, sim::DieRect{1.0, 1.0}});

    ASSERT_TRUE(dieAction(die, DA_ALIGN_PICK));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Align and Pick");
    boxAt(cx, cy, engine::LOCATION_PICK_UP);
    EXPECT_EQ(page().message, "Align and Pick completed.");
    expectOnlyFinish("Finish");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_TRUE(heard("DiePickupReturnFinished"));
    EXPECT_EQ(m_head->isDiePicked(), 1);
    EXPECT_EQ(frameOf(id), sim::FrameKind::Head) << "picked where the alignment found it";
    EXPECT_EQ(m_engine->m_pActionDie.get(), die);
}

class DieActionAcceptanceDispense : public DieActionAcceptance {
protected:
    // A dispense set of the die (tip and paste of their own) whose shape has the elements
    // (x, y, joined to the next); its name.
    using Element = enginetest::PatternElement;
    std::string dispenseSet(Die& die, const std::vector<Element>& pattern)
    {
        Parameter* dispensing = die.getCycleParList().getPar(PtString("Dispensing"));
        EXPECT_NE(dispensing, nullptr);
        if (!dispensing) return "";
        EXPECT_EQ(dispensing->setValString(PtString("Enable")), 1);
        dispensing->Forget();
        if (Dispenser* dispenser = m_head->getDispenser()) dispenser->setTotalPasteTime(100000);
        const std::string n = std::to_string(++m_sets);
        Held<Tip> tip(m_bonder->createTip(PtString("T" + n)));
        Held<Paste> paste(m_bonder->createPaste(PtString("P" + n)));
        Held<DispenseSet> set(die.createDispenseSet(tip.get(), paste.get()));
        EXPECT_TRUE(set);
        if (!set) return "";
        set->putrefDispenseShape(enginetest::newDispenseShape(pattern));
        return set->getName().str();
    }
    int m_sets = 0;
};

TEST_F(DieActionAcceptanceDispense, TheDispenseStepsWalkTheDiesSetAtTheShownCentre)
{
    // Catches a dispense step that walks another set (or none), dispenses nothing, or
    // leaves the head away from the centre or down.
    struct Row {
        DieActionType action;
        const char* title;
        std::vector<Element> pattern;
        size_t shots;  // pressure switched on
    } rows[] = {
        {DA_DISP_SINGLE, "Single Dot Dispense", {{0.0, 0.0, false}}, 1},
        {DA_DISP_SHAPE, "Shape Dispense", {{-1.0, 0.0, true}, {1.0, 0.0, false}, {0.0, 1.0, false}}, 2},
    };
    m_engine->setOffsetByType(kSurface, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        Die* die = dieFrom(std::string("D") + row.title, "Waffle");
        ASSERT_NE(die, nullptr);
        const std::string set = dispenseSet(*die, row.pattern);
        ASSERT_FALSE(set.empty());
        engine::OutputLogRecorder outputs;
        ASSERT_TRUE(dieAction(die, row.action, set));
        ASSERT_TRUE(firstPage());
        EXPECT_EQ(page().header, row.title);
        boxAt(40.0, -5.0, engine::LOCATION_WORK_HOLDER);
        EXPECT_EQ(page().message, "Dispensing completed.");
        expectOnlyFinish("Finish");
        EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
        size_t shots = 0;
        for (const auto& w : outputs.writesOf("Dispenser Pressure On Off Effector")) shots += w.value == 1.0;
        EXPECT_EQ(shots, row.shots);
        expectBackOver(40.0, -5.0, engine::LOCATION_WORK_HOLDER);
    }
}

TEST_F(DieActionAcceptanceDispense, AStampMountsTheDiesStamperAndStampsAtTheShownCentre)
{
    // Catches a stamp step that walks a dispense set, keeps the tool it found, stamps
    // nothing, or leaves the head away from the centre or down.
    Die* die = dieFrom("ST1", "Waffle");
    ASSERT_NE(die, nullptr);
    for (auto [name, value] : {std::pair{"Stamping", "Enable"}, std::pair{"Dispensing", "Enable"}}) {
        Parameter* p = die->getCycleParList().getPar(PtString(name));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setValString(PtString(value)), 1);
        p->Forget();
    }
    Parameter* stamper = die->getStampingParList().getPar(PtString("Stamper Tool Name"));
    ASSERT_NE(stamper, nullptr);
    ASSERT_EQ(stamper->setValString(PtString("Tool 3")), 1);
    stamper->Forget();
    const std::string set = dispenseSet(*die, {{0.0, 0.0, false}});
    m_engine->setOffsetByType(kSurface, 3);
    ASSERT_NE(m_head->getPUpTool()->getToolName().str(), "Tool 3");

    engine::OutputLogRecorder outputs;
    ASSERT_TRUE(dieAction(die, DA_STAMP, set));
    ASSERT_TRUE(firstPage());
    EXPECT_EQ(page().header, "Stamp");
    boxAt(40.0, -5.0, engine::LOCATION_WORK_HOLDER);
    EXPECT_EQ(page().message, "Stamping completed.");
    expectOnlyFinish("Finish");
    EXPECT_EQ(pressLast(AB_FINISH), 1) << lastError();
    EXPECT_EQ(m_head->getPUpTool()->getToolName().str(), "Tool 3");
    EXPECT_FALSE(outputs.writesOf("Stamp Station Motor").empty()) << "the bath stilled for the dip";
    for (const auto& w : outputs.writesOf("Dispenser Pressure On Off Effector"))
        EXPECT_NE(w.value, 1.0) << "no set is walked";
    expectBackOver(40.0, -5.0, engine::LOCATION_WORK_HOLDER);
}

// ----- wafer and die moves

class DieActionAcceptanceMoves : public DieActionAcceptance {
protected:
    void SetUp() override
    {
        DieActionAcceptance::SetUp();
        if (HasFatalFailure()) return;
        m_table = m_bonder->getWaferDevice();
        ASSERT_NE(m_table, nullptr);
        ASSERT_EQ(m_table->init(), 1);
        ASSERT_EQ(m_table->wt(-1), 1);
        ASSERT_NE(addDie("W1", "Wafer"), nullptr);
        m_wafer = carrierOf<Wafer>("W1");
        ASSERT_NE(m_wafer, nullptr);
        m_wafer->setDiameter(100.0);
        m_wafer->setXIndex(5.0);
        m_wafer->setYIndex(5.0);
        m_wafer->setCenterX(50.0);
        m_wafer->setCenterY(50.0);
        m_wafer->setBindX(10.0);
        m_wafer->setBindY(10.0);
    }
    WaferElement* element(double x, double y)
    {
        return m_wafer->AddWaferElement(new WaferElement(x, y, BIN_CODE_GOOD_DIE));
    }
    comrt::ComPtr<IDieCarrier> waferFace() { return comrt::ComPtr<IDieCarrier>::adopt(m_wafer->getProxy()); }
    comrt::ComPtr<IWaferElement> elementFace(WaferElement* e)
    {
        return comrt::ComPtr<IWaferElement>::adopt(e->getProxy());
    }
    int32_t inside(WaferElement* e, const std::string& app = "", int32_t puIdx = 0)
    {
        VARIANT_BOOL v = 7;
        EXPECT_EQ(m_controller->IsDieInside(waferFace().get(), elementFace(e).get(), bstr(app).get(), puIdx, &v), S_OK);
        return v;
    }
    // An application whose pick-up sites lie at the points given.
    Held<Application> application(const char* name, std::vector<std::pair<double, double>> sites)
    {
        EXPECT_EQ(m_bonder->addNewApplication(PtString(name)), 1);
        Held<Application> app(m_bonder->getApplicationByName(PtString(name)));
        EXPECT_TRUE(app);
        if (!app) return app;
        for (const auto& [x, y] : sites) {
            EXPECT_EQ(app->addPUSite(PtString("W1")), 1);
            Held<SiteParameter> s(app->getPUSites().Item(app->getPUSites().Count() - 1));
            s->putX(x);
            s->putY(y);
        }
        return app;
    }

    WaferDevice* m_table = nullptr;
    Wafer* m_wafer = nullptr;
};

TEST_F(DieActionAcceptanceMoves, AnElementIsInsideARoundWaferByItsPlaceAndAlwaysInsideARectangularOne)
{
    // Catches the inside answer given as VARIANT_TRUE (-1) instead of 1, the aligned
    // origin or the pick-up site offset left out, and a rectangular wafer tested as round.
    WaferElement* centre = element(50.0, 50.0);          // at the wafer's centre
    WaferElement* rim = element(50.0 + 48.0, 50.0);      // its cell reaches past the rim
    Held<Application> app = application("A1", {{0.0, 0.0}, {-47.0, 0.0}});
    EXPECT_EQ(inside(centre), 1);
    EXPECT_EQ(inside(rim), 0);
    EXPECT_EQ(inside(rim, "A1", 1), 1) << "shifted back by the second pick-up site";
    EXPECT_EQ(inside(rim, "A1", 0), 0);

    Parameter* type = m_wafer->getGeneralParList().getPar(PtString(wafer_par::kWaferType));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->setValString(PtString("Rectangular")), 1);
    type->Forget();
    EXPECT_EQ(inside(rim), 1);
    EXPECT_EQ(inside(element(500.0, 500.0)), 1);
}

TEST_F(DieActionAcceptanceMoves, AWaferElementMoveBringsTheElementUnderTheCameraWithTheTableAlone)
{
    // Catches the head moved instead of the table, or the element off the camera's point.
    WaferElement* e = element(12.0, 7.0);
    Held<Application> app = application("A2", {{0.0, 0.0}, {3.0, -2.0}});
    placeHead(80.0, 30.0, engine::LOCATION_NONE);
    const double hx = position(LLD_O_AXIS_HEAD_X), hy = position(LLD_O_AXIS_HEAD_Y);
    ASSERT_EQ(m_controller->moveToWaferElement(waferFace().get(), elementFace(e).get(), bstr("A2").get(), 1), S_OK);
    EXPECT_EQ(commandEnd(), 1) << lastError();
    EXPECT_EQ(position(LLD_O_AXIS_HEAD_X), hx);
    EXPECT_EQ(position(LLD_O_AXIS_HEAD_Y), hy);
    // The element in machine terms: table X taken off its X, its Y taken off the table's Y.
    // The element's place already holds the bind point; no alignment has corrected it.
    const double x = 12.0 + 3.0, y = 7.0 - 2.0;
    EXPECT_NEAR(x - m_table->getCurPosX(), hx, 0.001);
    EXPECT_NEAR(m_table->getCurPosY() - y, hy, 0.001);
}

TEST_F(DieActionAcceptanceMoves, AMoveToADieOfAManualTraySiteTakesTheTrayEntryIntoAccount)
{
    // Catches a "Manual Tray" site taken for a plain carrier (the test is that the device
    // type contains "Tray"), the tray entry's place or the die's place left out.
    ASSERT_NE(addDie("P1", "Waffle"), nullptr);
    auto* pack = carrierOf<WaffleCarrier>("P1");
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(pack->setRows(2), 1);
    ASSERT_EQ(pack->setColumns(2), 1);
    pack->setXPitch(6.0);
    pack->setYPitch(6.0);
    pack->setCavityLength(4.0);
    pack->setCavityWidth(4.0);
    pack->putDieName(PtString("P1"));
    ASSERT_EQ(m_bonder->addNewTray(PtString("T1")), 1);
    Tray* tray = m_bonder->getTrayByName(PtString("T1"));
    ASSERT_NE(tray, nullptr);
    ASSERT_EQ(tray->addSite(PtString("P1"), pack), 1);
    {
        Held<SiteParameter> entry(tray->getSitesList().Item(0));
        entry->putX(5.0);
        entry->putY(4.0);
    }
    Held<Application> app = application("A3", {{40.0, 10.0}});
    Held<SiteParameter> site(app->getPUSites().Item(0));
    site->putName(PtString("T1"));
    site->putDevType(PtString("Manual Tray"));
    site->putFocus(3.5);
    double dx = 0.0, dy = 0.0;
    pack->getDiePosition(3, dx, dy);
    ASSERT_TRUE(dx != 0.0 || dy != 0.0) << "a die away from the carrier's origin";

    ASSERT_EQ(m_controller->moveToDie(3, 0, 0, bstr("A3").get()), S_OK);
    EXPECT_EQ(commandEnd(), 1) << lastError();
    const auto [x, y] = underHead(engine::LOCATION_PICK_UP);
    EXPECT_NEAR(x, 40.0 + 5.0 + dx, 1e-6);
    EXPECT_NEAR(y, 10.0 + 4.0 - dy, 1e-6);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_FOCUS), 3.5, 1e-6);
}

TEST_F(DieActionAcceptanceMoves, MovesNamingWhatDoesNotExistAreRefusedAndMoveNothing)
{
    // Catches a missing application, site, tray, carrier, wafer or element used unchecked.
    WaferElement* e = element(1.0, 1.0);
    Held<Application> app = application("A4", {{40.0, 10.0}});
    Held<Application> trays = application("A5", {{40.0, 10.0}});
    {
        Held<SiteParameter> s(trays->getPUSites().Item(0));
        s->putName(PtString("No Tray"));
        s->putDevType(PtString("Tray"));
    }
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        const char* operation;
        const char* description;
    } rows[] = {
        {"unknown application", [&] { return m_controller->moveToDie(0, 0, 0, bstr("None").get()); },
         "AppController::moveToDie", "Application is missing"},
        {"site past the list", [&] { return m_controller->moveToDie(0, 1, 0, bstr("A4").get()); },
         "AppController::moveToDie", "Valid pick-up site object is missing"},
        {"tray not found", [&] { return m_controller->moveToDie(0, 0, 0, bstr("A5").get()); },
         "AppController::moveToDie", "Tray object is missing"},
        {"element's application unknown",
         [&] { return m_controller->moveToWaferElement(waferFace().get(), elementFace(e).get(), bstr("None").get(), 0); },
         "AppController::moveToWaferElement", "Application is missing"},
        {"element's site past the list",
         [&] { return m_controller->moveToWaferElement(waferFace().get(), elementFace(e).get(), bstr("A4").get(), 2); },
         "AppController::moveToWaferElement", "Valid pick-up site object is missing"},
        {"no element", [&] { return m_controller->moveToWaferElement(waferFace().get(), nullptr, bstr("").get(), 0); },
         "AppController::moveToWaferElement", "Wafer element is missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double x = position(LLD_O_AXIS_HEAD_X), tx = m_table->getCurPosX();
        engine::test::LogCapture log;
        ASSERT_EQ(row.call(), S_OK);
        EXPECT_EQ(commandEnd(), 0);
        EXPECT_TRUE(logged(log, std::string("ERROR 1022 OPERATION: ") + row.operation + " DESCRIPTION: " +
                                 row.description));
        EXPECT_EQ(position(LLD_O_AXIS_HEAD_X), x);
        EXPECT_EQ(m_table->getCurPosX(), tx);
    }
}

}  // namespace
}  // namespace carriertest
