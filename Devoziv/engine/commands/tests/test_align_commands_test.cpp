// The test alignment on the simulated machine: eye points taught on marks of the scene,
// the marks displaced, the command run through the controller's entry; then where the
// camera stands, which axes moved, the events around it and the refusals.

#include "com/devoziv_lib.h"
#include "engine/bondhead/head_moves.h"
#include "engine/db/app_controller.h"
#include "engine/db/camera.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/wizards/teach_machine.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sim = imaging::sim;
using engine::Point2D;
using engine::test::ObjectKind;

const ObjectKind kPickSite{"PickSite", sim::FrameKind::PickUp, MVT_PICK_SITE, CAMERA_DLC, {120.0, 40.0},
                           1.0, {1.0, 1.0}};
const ObjectKind kBondSite{"BondSite", sim::FrameKind::WorkHolder, MVT_BOND_SITE, CAMERA_DLC, {250.0, 40.0},
                           1.0, {1.0, 1.0}};

class WaferTeachingAcceptanceTestAlign
    : public engine::test::EyePointSceneTest<modeltest::BonderSessionTest> {
protected:
    void SetUp() override
    {
        EyePointSceneTest::SetUp();
        if (HasFatalFailure()) return;
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        drainEvents();
    }
    void beforeSessionEnds() override { engine::equipmentRoot()->setDispenserMachine(0); }

    // Runs the test alignment through the controller's entry; 1 ended without a failure
    // record.
    int testAlign(const std::string& name, int32_t type, const std::string& function)
    {
        EXPECT_EQ(m_controller->testAlign(PtString(name), type, PtString(function)), 1);
        return m_controller->wt(-1);
    }
    std::vector<int32_t> drainEvents()
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (m_controller->events().tryTake(id)) ids.push_back(id);
        return ids;
    }
    double position(int32_t axis) { return m_bench.axis(axis).curPosGet(); }
    // A die of the bonder over the kind's marks whose own entry is taught there.
    Die* taughtDie(const char* name, const char* carrier, const char* function, const ObjectKind& k)
    {
        Die* d = die(name, carrier, k.centre);
        EXPECT_NE(taughtEntryOf(*d->getVision(), function, k, m_offsets), nullptr);
        return d;
    }

    AppController* m_controller = nullptr;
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

}  // namespace
