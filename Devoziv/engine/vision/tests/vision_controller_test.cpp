// The vision controller on the simulated machine: teaching with the operator through the
// assistant, the busy refusal, the bump dialogue, the position a taught point keeps, one
// find after the fiducial moved, the restore of a taught environment and the controller's
// end while its worker waits for the operator.

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/live_video_win.h"
#include "engine/db/site.h"
#include "engine/db/vision.h"
#include "engine/devices/core/engine_error.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/vision/tests/vision_scene.h"
#include "imaging/video_surface.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::test::VisionBench;

// A site whose reference point and angle a test places (never stored).
class ControllerSite : public Site {
public:
    ControllerSite(double x, double y, double theta)
    {
        m_placementX = x;
        m_placementY = y;
        m_placementT = theta;
    }
};

class VisionAcceptanceController : public modeltest::BonderSessionTest {
protected:
    void SetUp() override
    {
        BonderSessionTest::SetUp();
        if (HasFatalFailure()) return;
        m_bench.start();
    }
    void TearDown() override
    {
        // A controller still waiting for the operator is told Cancel; all go before the
        // session.
        if (Assistant* a = engine::assistant()) a->pressButton(AB_CANCEL);
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
        m_bench.stop();
        if (m_session) m_session->destroy();
        BonderSessionTest::TearDown();
        m_bench.release();
    }

    template <class T>
    T* keep(T* object)
    {
        object->Remember();
        m_held.push_back(object);
        return object;
    }

    // A stored controller with one entry of that name (configuration "1p", two points) and
    // the entry's first eye point of the given kind.
    Vision* controller(const char* entryName, int32_t kind, EP*& point)
    {
        auto* vision = keep(new Vision);
        auto* entry = new VisionDataEntry(PtString(entryName));
        entry->addConfiguration(2, PtString("1p"));
        vision->addDataEntry(entry);
        EXPECT_EQ(vision->Assign(m_base), 0);
        EXPECT_EQ(vision->Store(3), 0);
        point = keep(entry->getEyePoint(0));
        point->Forget();  // keep's hold is the one
        EXPECT_NE(point, nullptr);
        point->setAlgorithm(kind);
        return vision;
    }

    // A die of the bonder getting its dice from that carrier kind ("Get Die From"); the
    // bonder's die list holds it.
    Die* die(const char* name, const char* carrier)
    {
        auto* d = new Die(PtString(name));
        EXPECT_EQ(d->Assign(m_base), 0);
        Parameter* p = d->m_generalParams.getPar(PtString("Get Die From"));
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(PtString(carrier)), 1);
            p->Forget();
        }
        addTo(m_bonder->m_dieList, d);
        return d;
    }

    // The last value the controller trace wrote after "<label> = ".
    double traced(const std::string& label)
    {
        double value = NAN;
        const std::string key = label + " = ";
        for (const std::string& line : m_log.lines()) {
            const auto at = line.find(key);
            if (at != std::string::npos) value = std::stod(line.substr(at + key.size()));
        }
        return value;
    }

    bool modelFileExists(EP* point) { return !point->modelFilePath().empty() && fs::exists(point->modelFilePath()); }

    win::ScopedTimeScale m_fast{0.05};
    VisionBench m_bench;
    std::vector<PtObject*> m_held;
};

TEST_F(VisionAcceptanceController, FinishStoresTheTaughtPointWithItsEnvironmentAndQueuesFinished)
{
    // Catches a teach that stores nothing, a missing event, and a point without the camera
    // settings it was taught with.
    EP* point = nullptr;
    Vision* vision = controller("Pre bond align", 1, point);
    Site& site = *keep(new ControllerSite(0.0, 0.0, 0.0));
    ASSERT_FALSE(modelFileExists(point));

    ASSERT_TRUE(vision->TeachEyepoint(point, &site, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    ASSERT_TRUE(VisionBench::answer(AB_FINISH));
    ASSERT_EQ(vision->wt(-1), 1);
    EXPECT_TRUE(vision->isOk());

    EXPECT_TRUE(modelFileExists(point)) << point->modelFilePath();
    EXPECT_TRUE(point->isTaught());
    EXPECT_DOUBLE_EQ(point->m_verticalIllumination, 60.0);
    EXPECT_DOUBLE_EQ(point->m_obliqueIllumination, 30.0);
    EXPECT_DOUBLE_EQ(point->m_focus, engine::vision::layout::kDlcLowFocus);
    EXPECT_EQ(point->m_gain, m_bench.dlc()->getControlParameter(CCP_GAIN));
    int32_t id = -1;
    ASSERT_TRUE(vision->events().tryTake(id));
    EXPECT_EQ(id, Vision::EP_TEACHING_FINISHED);
    EXPECT_FALSE(vision->events().tryTake(id)) << "one event per taught point";
    EXPECT_EQ(engine::assistant()->savedPages(), 0u) << "the page is closed";
}

TEST_F(VisionAcceptanceController, ASecondTeachWhileTheFirstWaitsIsRefusedAndTheFirstCompletes)
{
    // Catches a second command that overwrites the first one's arguments, a refusal that is
    // not reported, and a first command that never ends.
    EP* point = nullptr;
    Vision* vision = controller("Pre bond align", 1, point);
    EP* other = nullptr;
    Vision* second = controller("1st Cam Align", 1, other);
    (void)second;
    Site& site = *keep(new ControllerSite(0.0, 0.0, 0.0));
    ASSERT_TRUE(vision->TeachEyepoint(point, &site, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    Assistant* assistant = engine::assistant();
    ASSERT_TRUE(engine::test::eventually([&] { return assistant->isBusy() != 0; }));

    std::unique_ptr<engine::EngineError> refusal;
    EXPECT_FALSE(vision->TeachEyepoint(other, &site, SCELL_TYPE, CAMERA_DLC, PtString("1st Cam Align"), &refusal));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 1002);
    EXPECT_EQ(refusal->operation(), "Vision::TeachEyepoint");
    EXPECT_EQ(refusal->description(), "Vision Controller is busy");
    std::unique_ptr<engine::EngineError> findRefusal;
    EXPECT_FALSE(vision->FindEyepoint(other, 15.0, &findRefusal));
    ASSERT_TRUE(findRefusal);
    EXPECT_EQ(findRefusal->operation(), "Vision::FindEyepoint");

    ASSERT_TRUE(VisionBench::answer(AB_FINISH));
    ASSERT_EQ(vision->wt(-1), 1);
    EXPECT_TRUE(modelFileExists(point)) << "the first command taught its own point";
    EXPECT_FALSE(modelFileExists(other));
}

TEST_F(VisionAcceptanceController, ABumpPointAsksTwiceAndACancelAtTheSecondKeepsOnlyTheOrientationPoint)
{
    // Catches a bump point taught in one step, an orientation point that is not stored, and
    // a cancelled bump point stored all the same.
    EP* point = nullptr;
    Vision* vision = controller("Pre bond align", 3, point);
    ASSERT_EQ(point->getSecond(), nullptr);
    Site& site = *keep(new ControllerSite(0.0, 0.0, 0.0));

    ASSERT_TRUE(vision->TeachEyepoint(point, &site, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    ASSERT_TRUE(VisionBench::answer(AB_FINISH));
    ASSERT_TRUE(VisionBench::answer(AB_CANCEL));
    ASSERT_EQ(vision->wt(-1), 1);

    EP* orientation = point->getSecond();
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->getAlgorithm(), 1);
    EXPECT_TRUE(orientation->isTaught());
    EXPECT_TRUE(modelFileExists(orientation));
    EXPECT_NE(orientation->m_fileName.str().find("Orientation.mmo"), std::string::npos) << orientation->m_fileName.str();
    EXPECT_FALSE(point->isTaught());
    EXPECT_FALSE(modelFileExists(point));
    int32_t id = -1;
    ASSERT_TRUE(vision->events().tryTake(id));
    EXPECT_FALSE(vision->events().tryTake(id)) << "only the orientation point was taught";

    // The same point taught as a fiducial loses its orientation point and that point's file;
    // cancelled, it keeps the offsets it had stored, not the position of the site it was
    // taught at.
    const std::string orientationFile = orientation->modelFilePath();
    point->m_xOffset = 0.25;
    point->m_yOffset = -0.5;
    point->m_tOffset = 7.0;
    point->setAlgorithm(1);  // stores the point
    Site& elsewhere = *keep(new ControllerSite(3.0, 4.0, 30.0));
    ASSERT_TRUE(vision->TeachEyepoint(point, &elsewhere, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    ASSERT_TRUE(VisionBench::answer(AB_CANCEL));
    ASSERT_EQ(vision->wt(-1), 1);
    EXPECT_EQ(point->getSecond(), nullptr);
    EXPECT_FALSE(fs::exists(orientationFile));
    EXPECT_DOUBLE_EQ(point->m_xOffset, 0.25);
    EXPECT_DOUBLE_EQ(point->m_yOffset, -0.5);
    EXPECT_DOUBLE_EQ(point->m_tOffset, 7.0);
}

TEST_F(VisionAcceptanceController, ATaughtPointKeepsItsOffsetFromTheSiteInTheSitesFrame)
{
    // Catches the turn applied the wrong way, the wrong Y axis taken with the head Y, and
    // the site's position not subtracted. Vision is off, so only the offsets are computed.
    engine::equipmentRoot()->putVisionEnabled(0);
    engine::equipmentRoot()->setPelsiraMachine(0);  // station Y relative to head Y
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, 11.0);
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, 7.0);
    m_bench.moveTo(LLD_O_AXIS_WH_Y, 30.0);
    m_bench.moveTo(LLD_O_AXIS_PU_Y, 50.0);
    Die* reelDie = die("ReelDie", "Reel Feeder");

    struct Row {
        const char* name;
        Site* site;
        int32_t siteType;
        const char* entry;
        double x, y;
    } rows[] = {
        // 11 - 10 = 1, (30 - 7) - 23 = 0: (1, 0) turned back by the site's 90 degrees.
        {"SiteTurned90StoresOneZeroAsZeroMinusOne", keep(new ControllerSite(10.0, 23.0, 90.0)), SCELL_TYPE,
         "1st Cam Align", 0.0, -1.0},
        {"ReelFeederDieTakesTheHeadYAlone", reelDie, DIE_TYPE, "1st Cam Align", 11.0, 7.0},
        {"ReelFeederDieForPreBondAlignTakesTheWorkHolderYRelativeToHeadY", reelDie, DIE_TYPE, "Pre bond align", 11.0,
         23.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EP* point = nullptr;
        Vision* vision = controller(r.entry, 1, point);
        ASSERT_TRUE(vision->TeachEyepoint(point, r.site, r.siteType, CAMERA_DLC, PtString(r.entry)));
        ASSERT_TRUE(VisionBench::answer(AB_FINISH));
        ASSERT_EQ(vision->wt(-1), 1);
        EXPECT_NEAR(point->m_xOffset, r.x, 1e-9);
        EXPECT_NEAR(point->m_yOffset, r.y, 1e-9);
        EXPECT_FALSE(point->isTaught()) << "nothing is taught with vision off";
        int32_t id = -1;
        EXPECT_FALSE(vision->events().tryTake(id));
    }
}

TEST_F(VisionAcceptanceController, AFindReportsTheFiducialsDisplacementAndFailsBeyondTheTolerance)
{
    // Catches a displacement in the wrong units or sign, the angle search not centred on the
    // taught angle, and a find outside the tolerance reported as success.
    EP* point = nullptr;
    Vision* vision = controller("Pre bond align", 1, point);
    Site& site = *keep(new ControllerSite(0.0, 0.0, 0.0));
    ASSERT_TRUE(vision->TeachEyepoint(point, &site, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    ASSERT_TRUE(VisionBench::answer(AB_FINISH));
    ASSERT_EQ(vision->wt(-1), 1);
    ASSERT_TRUE(point->isTaught());
    const PixelSize pixel = m_bench.dlc()->getCurrentPixelSize();
    ASSERT_GT(pixel.m_x, 0.0);

    m_bench.placeFiducial(12.0, 3.0);
    ASSERT_TRUE(vision->FindEyepoint(point, 15.0));
    ASSERT_EQ(vision->wt(-1), 1);
    EXPECT_NEAR(traced("dx") / pixel.m_x, 12.0, 0.5);
    EXPECT_NEAR(traced("dy") / pixel.m_y, 0.0, 0.5);
    // The picture's y axis runs along machine +Y, so a turn from +X towards +Y is clockwise
    // on the screen: the matcher reads it as -3 degrees.
    EXPECT_NEAR(traced("angle"), -3.0, 0.2);

    m_bench.placeFiducial(0.0, 20.0);
    ASSERT_TRUE(vision->FindEyepoint(point, 15.0));
    EXPECT_EQ(vision->wt(-1), 0);
    EXPECT_FALSE(vision->isOk());
    const auto error = vision->errCopy();
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->operation(), "Vision::FIND_EP");
    EXPECT_TRUE(logged("Find Eyepoint failed."));
}

TEST_F(VisionAcceptanceController, RestoringAnEnvironmentChangesNothingForAnotherCameraOrWithVisionOff)
{
    // Catches a restore that sets the down-looking camera's lights for an up-looking point,
    // one that drives the machine with vision off, and the taught settings not applied.
    EP* point = nullptr;
    Vision* vision = controller("Pre bond align", 1, point);
    point->m_gain = 123;
    point->m_shutter = 1500;
    point->m_contrastLow = 20;
    point->m_contrastHigh = 200;
    point->m_verticalIllumination = 25.0;
    point->m_obliqueIllumination = 75.0;
    point->m_focus = engine::vision::layout::kDlcLowFocus + 0.5;
    DLC& dlc = *m_bench.dlc();
    const int32_t gain = dlc.getControlParameter(CCP_GAIN);

    // The down-looking camera is active: an up-looking point disagrees with it.
    EXPECT_FALSE(vision->RestoreEnv(point, CAMERA_ULC));
    EXPECT_EQ(dlc.getControlParameter(CCP_GAIN), gain);
    EXPECT_DOUBLE_EQ(m_bench.output(LLD_O_EFF_ULC_VERTICAL_ILLUMINATION).valGet(), 0.0);

    engine::equipmentRoot()->putVisionEnabled(0);
    EXPECT_TRUE(vision->RestoreEnv(point, CAMERA_DLC));
    EXPECT_EQ(dlc.getControlParameter(CCP_GAIN), gain);
    EXPECT_DOUBLE_EQ(m_bench.output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valGet(), 60.0);

    engine::equipmentRoot()->putVisionEnabled(1);
    EXPECT_TRUE(vision->RestoreEnv(point, CAMERA_DLC));
    EXPECT_EQ(dlc.getControlParameter(CCP_GAIN), 123);
    EXPECT_EQ(dlc.getControlParameter(CCP_SHUTTER), 1500);
    int32_t low = 0, high = 0;
    dlc.getContrast(low, high);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 200);
    EXPECT_DOUBLE_EQ(m_bench.output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valGet(), 25.0);
    EXPECT_DOUBLE_EQ(m_bench.output(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION).valGet(), 75.0);
    EXPECT_NEAR(m_bench.axis(LLD_O_AXIS_HEAD_FOCUS).curPosGet(), point->m_focus, 1e-9);

    // The up-looking camera active: a down-looking point disagrees with it.
    auto ulc = std::make_unique<ULC>();
    ulc->setName(PtString("ULC"));
    ulc->setDeviceNumber(1);
    const int32_t surface = imaging::registerVideoSurface(VisionBench::kWidth, VisionBench::kHeight);
    ASSERT_EQ(ulc->connect(surface), 1);
    ulc->startContinuosGrab();
    ASSERT_EQ(BasicCamera::activeCamera(), ulc.get());
    const int32_t ulcGain = ulc->getControlParameter(CCP_GAIN);
    ASSERT_NE(ulcGain, point->m_gain);
    point->m_verticalIllumination = 5.0;
    EXPECT_FALSE(vision->RestoreEnv(point, CAMERA_DLC));
    EXPECT_EQ(ulc->getControlParameter(CCP_GAIN), ulcGain);
    EXPECT_DOUBLE_EQ(m_bench.output(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION).valGet(), 25.0);
    ulc.reset();
    imaging::unregisterVideoSurface(surface);
}

TEST_F(VisionAcceptanceController, AControllerWhoseWorkerWaitsForTheOperatorEndsAndClosesThePage)
{
    // Catches a destructor that never returns while the worker waits, a worker freed under
    // its running thread, and a page left open behind it.
    EP* point = nullptr;
    auto* vision = new Vision;
    vision->Remember();
    auto* entry = new VisionDataEntry(PtString("Pre bond align"));
    entry->addConfiguration(2, PtString("1p"));
    vision->addDataEntry(entry);
    ASSERT_EQ(vision->Assign(m_base), 0);
    ASSERT_EQ(vision->Store(3), 0);
    point = keep(entry->getEyePoint(0));
    point->Forget();
    point->setAlgorithm(1);
    Site& site = *keep(new ControllerSite(0.0, 0.0, 0.0));
    ASSERT_TRUE(vision->TeachEyepoint(point, &site, SCELL_TYPE, CAMERA_DLC, PtString("Pre bond align")));
    Assistant* assistant = engine::assistant();
    ASSERT_TRUE(engine::test::eventually([&] { return assistant->isBusy() != 0; }));
    ASSERT_EQ(assistant->savedPages(), 1u);

    // Nobody answers: the stop protocol ends the wait, the worker closes its page as after
    // a Cancel and ends, and only then the controller goes.
    EXPECT_EQ(vision->Forget(), 0);
    EXPECT_EQ(assistant->savedPages(), 0u);
    EXPECT_FALSE(point->isTaught());
}

}  // namespace
