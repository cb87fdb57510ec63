// The test alignment and the wafer alignments on the simulated machine: eye points taught
// on marks of the scene, the marks displaced, the command run through the controller's
// entry; then where the camera stands, which axes moved, what was stored, the events
// around it and the refusals.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/wizards/teach_machine.h"
#include "wafer_scene_fixture.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace sim = imaging::sim;
namespace layout = engine::vision::layout;
using engine::Point2D;
using engine::test::ObjectKind;

const ObjectKind kPickSite{"PickSite", sim::FrameKind::PickUp, MVT_PICK_SITE, CAMERA_DLC, {120.0, 40.0},
                           1.0, {1.0, 1.0}};
const ObjectKind kBondSite{"BondSite", sim::FrameKind::WorkHolder, MVT_BOND_SITE, CAMERA_DLC, {250.0, 40.0},
                           1.0, {1.0, 1.0}};
using wafertest::kWaferSite;

class WaferTeachingAcceptanceTestAlign : public wafertest::WaferSceneTest {
protected:
    void beforeSessionEnds() override { engine::equipmentRoot()->setDispenserMachine(0); }

    // Runs the test alignment through the controller's entry; 1 ended without a failure
    // record.
    int testAlign(const std::string& name, int32_t type, const std::string& function)
    {
        EXPECT_EQ(m_controller->testAlign(PtString(name), type, PtString(function)), 1);
        return m_controller->wt(-1);
    }
    // A die of the bonder over the kind's marks whose own entry is taught there.
    Die* taughtDie(const char* name, const char* carrier, const char* function, const ObjectKind& k)
    {
        Die* d = die(name, carrier, k.centre);
        EXPECT_NE(taughtEntryOf(*d->getVision(), function, k, m_offsets), nullptr);
        return d;
    }

    std::vector<Point2D> m_offsets{{-3.0, 1.5}};
    win::ScopedTimeScale m_fast{0.2};
};

TEST_F(WaferTeachingAcceptanceTestAlign, ADisplacedDieIsFoundAndLeftUnderTheCamera)
{
    // Catches code 47 without its operation, the found place not driven to (or split the
    // wrong way between the head and the pick-up table), theta left turned, and the
    // interface events missing or out of order.
    taughtDie("TD", "Gel Pack", "1st Cam Align", kPickSite);
    ASSERT_FALSE(HasFatalFailure());
    constexpr double dx = 0.05, dy = -0.03;
    placeObject(kPickSite, m_offsets, dx, dy, 0.5);
    view(kPickSite, kPickSite.centre);
    drainEvents();
    EXPECT_EQ(testAlign("TD", DIE_TYPE, "1st Cam Align"), 1);
    EXPECT_EQ(drainEvents(), (std::vector<int32_t>{34, 35}));
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_X), kPickSite.centre.x + dx, 0.005);
    EXPECT_NEAR(engine::calcRelativeCoord(position(LLD_O_AXIS_PU_Y), position(LLD_O_AXIS_HEAD_Y)),
                kPickSite.centre.y + dy, 0.005);
    EXPECT_NEAR(position(LLD_O_AXIS_HEAD_T), 0.0, 1e-6) << "theta back where it was";
}

TEST_F(WaferTeachingAcceptanceTestAlign, OnADispensingMachineABondSiteComesUnderTheCameraByTheWorkHolder)
{
    // Catches the head's Y moved on a machine whose camera Y stays over the work holder.
    taughtDie("TB", "Gel Pack", "Post bond align", kBondSite);
    ASSERT_FALSE(HasFatalFailure());
    constexpr double dy = -0.03;
    placeObject(kBondSite, m_offsets, 0.0, dy, 0.0);
    // The camera's Y stays at 0 on such a machine; the work holder carries the site.
    engine::equipmentRoot()->setDispenserMachine(1);
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, 0.0);
    m_bench.moveTo(LLD_O_AXIS_WH_Y, kBondSite.centre.y);
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, kBondSite.centre.x);
    const double headY = position(LLD_O_AXIS_HEAD_Y), whY = position(LLD_O_AXIS_WH_Y);
    EXPECT_EQ(testAlign("TB", DIE_TYPE, "Post bond align"), 1);
    EXPECT_EQ(position(LLD_O_AXIS_HEAD_Y), headY);
    EXPECT_NE(position(LLD_O_AXIS_WH_Y), whY);
    EXPECT_NEAR(engine::calcRelativeCoord(position(LLD_O_AXIS_WH_Y), position(LLD_O_AXIS_HEAD_Y)),
                kBondSite.centre.y + dy, 0.005);
}

TEST_F(WaferTeachingAcceptanceTestAlign, AFailedAlignmentStillEndsWellAndAnUpCameraDieUsesItsOwnFunction)
{
    // Catches a failed alignment failing the command or losing InterfaceUpdatingOff, and a
    // die taught with the up-looking camera aligned with the function passed (here one it
    // does not have) or left without its camera's live picture.
    useUpCamera();
    ASSERT_FALSE(HasFatalFailure());
    Die* d = die("TU", "Gel Pack", kPickSite.centre);
    d->putTeachingULC(1);
    m_bench.dlc()->startContinuosGrab();
    ASSERT_EQ(BasicCamera::activeCamera(), m_bench.dlc());
    drainEvents();
    engine::test::LogCapture log;
    EXPECT_EQ(testAlign("TU", DIE_TYPE, "No such function"), 1);
    EXPECT_EQ(drainEvents(), (std::vector<int32_t>{34, 35}));
    EXPECT_EQ(BasicCamera::activeCamera(), engine::test::VisionBench::upCamera());
    bool failed = false;
    for (const auto& line : log.lines()) failed |= line.text.find("Alignment failed") != std::string::npos;
    EXPECT_TRUE(failed);
}

TEST_F(WaferTeachingAcceptanceTestAlign, ASiteNamedThroughItsCellKeepsOnlyItsAliasAndMissingThingsAreRefused)
{
    // Catches the site name left whole, and an object, site or function that does not exist
    // aligned with nothing (a crash) or raising the interface events.
    ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC")), 1);
    engine::Held<SC> cell(m_bonder->getSingleCellByName(PtString("SC")));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->addSite(PtString("S2")), 1);
    {
        engine::Held<SiteParameter> site(cell->getSitesList().Item(0));
        site->putAlias(PtString("A2"));
    }
    die("TF", "Gel Pack", kPickSite.centre);
    struct Row {
        const char* name;
        const char* object;
        int32_t type;
        const char* function;
        const char* description;
    };
    const Row rows[] = {
        {"die", "Nope", DIE_TYPE, "1st Cam Align", "The die not found"},
        {"function", "TF", DIE_TYPE, "Nope", "The vision function not found"},
        {"single cell", "Nope", SCELL_TYPE, "1st Cam Align", "The single cell not found"},
        {"site", "SC|A9", SITE_TYPE, "1st Cam Align", "The site not found"},
        {"site function", "SC|A2", SITE_TYPE, "Nope", "The vision function not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::test::LogCapture log;
        drainEvents();
        EXPECT_EQ(testAlign(row.object, row.type, row.function), 0);
        int refusals = 0;
        for (const auto& line : log.lines())
            refusals += line.text.rfind(std::string("ERROR 1022 OBJECT: Application Controller OPERATION: "
                                                    "AppController::privateTestAlign DESCRIPTION: ") +
                                            row.description,
                                        0) == 0;
        EXPECT_EQ(refusals, 1);
        EXPECT_TRUE(drainEvents().empty());
    }
    EXPECT_EQ(m_controller->m_sTestSiteName.str(), "A2");
}


// ----- wafer alignments

class WaferTeachingAcceptanceWaferAlign : public WaferTeachingAcceptanceTestAlign {
protected:
    int runCommand(int (AppController::*entry)(Die*, engine::ErrorOut), Die* die)
    {
        // Called through a local: GCC 12's vptr check on a call through a member pointer
        // evaluates an object expression such as m_controller only on the virtual path,
        // and the plain call then used an unset register.
        AppController* controller = m_controller;
        EXPECT_EQ((controller->*entry)(die, nullptr), 1);
        return m_controller->wt(-1);
    }
};

TEST_F(WaferTeachingAcceptanceWaferAlign, ATestDieAlignmentTurnsAndShiftsTheTableSoTheWaferLiesAsTaught)
{
    // Catches code 60 without its operation, the table corrected the wrong way (a second
    // alignment would still find the wafer off), the angle and aligned flag not stored, and
    // a pair of eye points not on one line of the die taken as if it were.
    struct Row {
        const char* name;
        const char* configuration;
        std::vector<Point2D> offsets;
    };
    const Row rows[] = {
        {"one eye point", "1p", {{-3.0, 1.5}}},
        {"second point 1 mm off the first's line", "2p", {{-5.0, 0.0}, {5.0, 1.0}}},
    };
    tableAtRest();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "WD" + std::to_string(++n);
        Wafer* wafer = waferDie(name.c_str());
        ASSERT_NE(wafer, nullptr);
        wafer->m_bindX = kWaferSite.centre.x;
        wafer->m_bindY = kWaferSite.centre.y;
        WaferDevice* table = m_bonder->getWaferDevice();
        ASSERT_EQ(table->absMoveXYT(0.0, 0.0, 0.0), 1);
        ASSERT_EQ(table->wt(-1), 1);
        view(kWaferSite, kWaferSite.centre);
        engine::Held<VisionDataEntry> found(wafer->getVision()->getDataEntry(PtString("1st Cam Align")));
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->setActiveConfiguration(PtString(row.configuration)));
        VisionDataEntry* e = taughtEntryOf(*wafer->getVision(), "1st Cam Align", kWaferSite, row.offsets);
        ASSERT_NE(e, nullptr);
        constexpr double dx = 0.05, dy = -0.03, dTheta = 0.5;
        placeObject(kWaferSite, row.offsets, dx, dy, dTheta);
        drainEvents();
        EXPECT_EQ(runCommand(&AppController::TestDieWaferAlign, dieNamed(name.c_str())), 1);
        EXPECT_EQ(drainEvents(), (std::vector<int32_t>{engine::ACE_ALIGN_COMPLETED}));
        EXPECT_EQ(wafer->getAlignTaught(), 1);
        double ox = 0, oy = 0, ot = 0;
        wafer->getBindDieCorrection(ox, oy, ot);
        EXPECT_NEAR(ot, table->getCurPosT(), 1e-9);
        EXPECT_NEAR(std::remainder(ot, 360.0), dTheta, 0.05) << "the table turned the wafer back";

        // The round trip: the wafer found again where its corrected origin says, unturned.
        double x = wafer->placementX(), y = wafer->placementY(), theta = 0.0;
        AlignAlgo algo;
        ASSERT_EQ(algo.align(x, y, theta, e, MVT_WAFER_SITE), 1);
        EXPECT_NEAR(x, wafer->placementX(), 0.005);
        EXPECT_NEAR(y, wafer->placementY(), 0.005);
        EXPECT_NEAR(theta, 0.0, 0.05);
    }
}

TEST_F(WaferTeachingAcceptanceWaferAlign, WithoutVisionOrAWaferOfItsNameNothingMoves)
{
    // Catches an alignment that moves the table or the head with vision off, and a die
    // without a wafer carrier used as one.
    Wafer* wafer = waferDie("WV");
    ASSERT_NE(wafer, nullptr);
    Die* noWafer = die("NoWafer", "Gel Pack", kPickSite.centre);
    struct Row {
        const char* name;
        int (AppController::*entry)(Die*, engine::ErrorOut);
        const char* die;
        int vision;
        const char* why;  // logged beside the command's failure
    };
    const Row rows[] = {
        {"test die, vision off", &AppController::TestDieWaferAlign, "WV", 0, "Vision is not enabled"},
        {"street, vision off", &AppController::StreetWaferAlign, "WV", 0, "Vision is not enabled"},
        {"test die, no wafer", &AppController::TestDieWaferAlign, "NoWafer", 1, "No wafer carries the die \"NoWafer\""},
        {"street, no wafer", &AppController::StreetWaferAlign, "NoWafer", 1, "No wafer carries the die \"NoWafer\""},
    };
    engine::test::LogCapture log;
    ASSERT_NE(noWafer, nullptr);
    WaferDevice* table = m_bonder->getWaferDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::equipmentRoot()->putVisionEnabled(row.vision);
        const double headX = position(LLD_O_AXIS_HEAD_X), tableX = table->getCurPosX();
        drainEvents();
        EXPECT_EQ(runCommand(row.entry, dieNamed(row.die)), 0);
        EXPECT_EQ(m_controller->errCopy()->code(), 2) << "the command's own failure, not an unknown code";
        EXPECT_EQ(position(LLD_O_AXIS_HEAD_X), headX);
        EXPECT_EQ(table->getCurPosX(), tableX);
        EXPECT_TRUE(drainEvents().empty());
        EXPECT_TRUE(log.contains(row.why)) << "the failure says why";
    }
}

TEST_F(WaferTeachingAcceptanceWaferAlign, AnAnswerOtherThanFinishAtTheCentralDieEndsTheStreetAlignment)
{
    // Catches the prompt's Cancel taken as a central die, and the manual alignment or the
    // interface left open for the operator program.
    tableAtRest();
    Wafer* wafer = waferDie("WS");
    ASSERT_NE(wafer, nullptr);
    wafer->setDiameter(100.0);
    drainEvents();
    ASSERT_EQ(m_controller->StreetWaferAlign(dieNamed("WS")), 1);
    ASSERT_TRUE(engine::test::VisionBench::answer(AB_CANCEL));  // nothing taught: no die found
    EXPECT_EQ(m_controller->wt(-1), 0);
    EXPECT_EQ(drainEvents(), (std::vector<int32_t>{34, engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE,
                                                   engine::ACE_MANUAL_ALIGNMENT_FINISHED,
                                                   engine::ACE_INTERFACE_UPDATING_OFF}));
    EXPECT_EQ(wafer->isStreetCenterSet(), 0);
}

const ObjectKind kDieOnWafer{"DieOnWaferSite", sim::FrameKind::WaferTable, MVT_DIE_ON_WAFER_SITE, CAMERA_DLC,
                             {layout::kWaferX, layout::kWaferY}, 1.0, {1.0, -1.0}};

TEST_F(WaferTeachingAcceptanceWaferAlign, TheStreetWalkGoesOutUntilTheEdgeIsNearAndStopsAtAMissingDie)
{
    // Catches a walk that stops too early or runs past the edge limit (a wafer of diameter
    // 100 and pitch 5: dice 10 and 20 away on both sides, two passes), a die missing away
    // from the edge taken as the edge, and the events of either end.
    tableAtRest();
    Wafer* wafer = waferDie("WST");
    ASSERT_NE(wafer, nullptr);
    wafer->setDiameter(100.0);
    wafer->setXIndex(5.0);
    wafer->setCenterX(kDieOnWafer.centre.x);
    wafer->setCenterY(kDieOnWafer.centre.y);
    wafer->m_bindX = kDieOnWafer.centre.x;
    wafer->m_bindY = kDieOnWafer.centre.y;
    setParameter(*wafer, wafer_par::kXDieTolerance, "1");  // per cent of the central estimate
    setParameter(*wafer, wafer_par::kYDieTolerance, "1");
    setParameter(*wafer, wafer_par::kThetaDieTolerance, "1");
    Die* d = dieNamed("WST");
    ASSERT_NE(taughtEntryOf(*d->getVision(), "1st Cam Align", kDieOnWafer, m_offsets), nullptr);
    view(kWaferSite, kWaferSite.centre);

    struct Row {
        const char* name;
        std::vector<double> dice;  // X of the dice along the street, from the centre
        int result;
        size_t passes;  // passes begun
        std::vector<int32_t> lastEvents;
    };
    const Row rows[] = {
        {"missing left die", {0.0}, 0, 1, {34, engine::ACE_INTERFACE_UPDATING_OFF}},
        {"whole street", {-20.0, -10.0, 0.0, 10.0, 20.0}, 1, 2,
         {engine::ACE_INTERFACE_UPDATING_OFF, engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE,
          engine::ACE_MANUAL_ALIGNMENT_FINISHED, engine::ACE_ALIGN_COMPLETED}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        placeObject(kDieOnWafer, m_offsets, 0.0, 0.0, 0.0);
        for (double x : row.dice)
            if (x != 0.0)
                for (Point2D e : m_offsets)
                    addMark(kDieOnWafer.frame, {kDieOnWafer.centre.x + x + e.x, kDieOnWafer.centre.y + e.y}, 0.0,
                            1.0);
        engine::test::LogCapture log;
        drainEvents();
        ASSERT_EQ(m_controller->StreetWaferAlign(d), 1);
        // A successful walk ends at the die matrix, which asks for the first die's corner:
        // any answer ends it.
        Assistant* a = engine::assistant();
        ASSERT_TRUE(engine::test::eventually([&] { return !m_controller->isBusy() || a->isBusy(); }));
        if (m_controller->isBusy()) a->pressButton(AB_CANCEL);
        std::string trace;
        for (const auto& line : log.lines())
            if (line.text.find("ERROR") != std::string::npos || line.text.find("Cntr") != std::string::npos)
                trace += line.text + "\n";
        EXPECT_EQ(m_controller->wt(-1), row.result) << trace;
        size_t passes = 0;
        for (const auto& line : log.lines()) passes += line.text.find("xLeft: ") != std::string::npos;
        EXPECT_EQ(passes, row.passes);
        const std::vector<int32_t> events = drainEvents();
        ASSERT_GE(events.size(), row.lastEvents.size());
        EXPECT_EQ(std::vector<int32_t>(events.end() - row.lastEvents.size(), events.end()), row.lastEvents);
        EXPECT_EQ(events.front(), 34);
        if (row.result) {
            EXPECT_EQ(wafer->getAlignTaught(), 1);
        }
    }
}

}  // namespace
