#pragma once
// Eye points taught on the simulated scene: a fixture layer over a bonder session test
// (modeltest::BonderSessionTest or one derived from it) with vision on, the down-looking
// camera grabbing, the stations at known places, marks a test places in any frame, and
// entries whose eye points are taught on those marks through the vision controller with
// the operator's Finish. Also the up-looking camera on demand.
//
// A derived fixture that holds engine objects of its own releases them in
// beforeSessionEnds(): the session ends before the cameras go.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/camera.h"
#include "engine/db/die.h"
#include "engine/db/live_video_win.h"
#include "engine/db/site.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/vision/align_algo.h"
#include "engine/vision/tests/vision_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace engine::test {

// Where the marks of one kind of object lie and how the alignment sees them.
struct ObjectKind {
    const char* name;
    imaging::sim::FrameKind frame;
    int32_t moveType;
    int32_t camera;
    engine::Point2D centre;     // the object point in its frame's coordinates
    double scale;               // mark sizes and spacing (the up-looking camera sees small things)
    engine::Point2D localSign;  // the frame displacement that moves the aligned point by +x, +y
};

inline void PrintTo(const ObjectKind& k, std::ostream* os) { *os << k.name; }

// A site whose reference point a test places (never stored).
class PlacedSite : public Site {
public:
    PlacedSite(double x, double y)
    {
        m_placementX = x;
        m_placementY = y;
    }
};

// A die whose reference point a test places.
class PlacedDie : public Die {
public:
    PlacedDie(const char* name, engine::Point2D at) : Die(PtString(name))
    {
        m_placementX = at.x;
        m_placementY = at.y;
    }
};

// A mark: a cross with a dot in one quadrant, so that no quarter turn maps it onto itself
// (only the cross when plain); the ids of its features.
inline std::vector<uint32_t> addAlignMark(imaging::sim::Scene& scene, imaging::sim::FrameKind frame,
                                          engine::Point2D at, double angle, double scale, double lineWidth = 0.12,
                                          bool plain = false)
{
    namespace sim = imaging::sim;
    sim::Fiducial cross{sim::FiducialShape::Cross, 2.0 * scale, lineWidth * scale, sim::materials::kMetal};
    std::vector<uint32_t> ids{scene.add({{frame, at.x, at.y, angle}, cross})};
    if (plain) return ids;
    engine::Point2D dot(0.7 * scale, 0.7 * scale);
    dot.rotate(angle).add(at);
    sim::Fiducial disc{sim::FiducialShape::Disc, 0.8 * scale, 0.1, sim::materials::kMetal};
    ids.push_back(scene.add({{frame, dot.x, dot.y, 0.0}, disc}));
    return ids;
}

// Teaches the eye point of the controller on the mark under the camera, the operator
// pressing Finish (ASSERTs inside).
inline void teachEyePoint(Vision& vision, EP* p, Site* site, int32_t siteType, int32_t camera, const char* entryName)
{
    ASSERT_TRUE(vision.TeachEyepoint(p, site, siteType, camera, PtString(entryName)));
    ASSERT_TRUE(VisionBench::answer(AB_FINISH));
    ASSERT_EQ(vision.wt(-1), 1);
    ASSERT_TRUE(p->isTaught());
}

template <class SessionTest>
class EyePointSceneTest : public SessionTest {
protected:
    static constexpr double kWorkHolderY = 60.0, kPickUpY = 60.0;

    void SetUp() override
    {
        namespace layout = engine::vision::layout;
        SessionTest::SetUp();
        if (this->HasFatalFailure()) return;
        m_bench.start();
        if (this->HasFatalFailure()) return;
        m_alignTrace.m_level = 4;
        engine::setSegmentTrace(engine::SEG_ALIGN, &m_alignTrace);
        engine::equipmentRoot()->setPelsiraMachine(0);  // the stations' Y axes move
        m_scene = engine::vision::simulatedScene();
        m_scene->clear();  // only the marks placed here
        for (auto frame : {imaging::sim::FrameKind::WorkHolder, imaging::sim::FrameKind::PickUp,
                           imaging::sim::FrameKind::WaferTable})
            m_scene->setFrameHeight(frame, 0.0);
        VisionBench::setAlignWindows();
        if (this->HasFatalFailure()) return;
        // Calibrated to the scene, as a machine is before it aligns: the pixel sizes turn the
        // displacement a turn of several degrees brings into millimetres.
        m_bench.dlc()->setPixelSize(0, PixelSize(layout::kDlcLowPixelX, layout::kDlcLowPixelY));
        m_bench.dlc()->setPixelSize(1, PixelSize(layout::kDlcHighPixelX, layout::kDlcHighPixelY));
        m_bench.moveTo(LLD_O_AXIS_HEAD_T, 0.0);
        m_bench.moveTo(LLD_O_AXIS_HEAD_Z, 0.0);
        m_bench.moveTo(LLD_O_AXIS_WH_Y, kWorkHolderY);
        m_bench.moveTo(LLD_O_AXIS_PU_Y, kPickUpY);
        WaferDevice* table = this->m_bonder->getWaferDevice();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->init(nullptr), 1);
        ASSERT_EQ(table->wt(-1), 1);
        ASSERT_EQ(table->absMoveXYT(0.0, 0.0, 0.0), 1);
        ASSERT_EQ(table->wt(-1), 1);
    }
    void TearDown() override
    {
        releaseEngine();
        SessionTest::TearDown();
        m_bench.release();
    }
    // Engine objects the derived fixture holds are given back here.
    virtual void beforeSessionEnds() {}
    // Ends the session as the tear-down does, so that its database is closed and a second
    // process may open it; nothing of the engine may be used afterwards.
    void endSession()
    {
        releaseEngine();
        this->stop();
    }
    // Cancels a running wizard, gives back every held object and ends the session's
    // machine and controller, in that order.
    void releaseEngine()
    {
        if (Assistant* a = engine::assistant()) a->pressButton(AB_CANCEL);
        beforeSessionEnds();
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
        m_held.clear();
        engine::setSegmentTrace(engine::SEG_ALIGN, nullptr);
        m_bench.stop();
        if (this->m_session) this->m_session->destroy();
    }

    template <class T>
    T* keep(T* object)
    {
        object->Remember();
        m_held.push_back(object);
        return object;
    }
    // The up-looking camera feeds the picture, its lights on and the tool in focus.
    void useUpCamera()
    {
        m_bench.useUpCamera();
        if (this->HasFatalFailure()) return;
        VisionBench::setAlignWindows();
    }

    // A stored controller with one entry of that name and configuration ("1p" two points,
    // others four).
    VisionDataEntry* entry(const char* name, const char* configuration = "1p")
    {
        auto* vision = keep(new Vision);
        auto* e = new VisionDataEntry(PtString(name));
        e->addConfiguration(std::string(configuration) == "1p" ? 2 : 4, PtString(configuration));
        vision->addDataEntry(e);
        EXPECT_EQ(vision->Assign(this->m_base), 0);
        EXPECT_EQ(vision->Store(3), 0);
        m_vision = vision;
        return keep(e);
    }
    EP* point(VisionDataEntry* e, int32_t index)
    {
        EP* p = e->getEyePoint(index);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        keep(p);
        p->Forget();
        p->setAlgorithm(1);
        return p;
    }
    // A die of the bonder getting its dice from that carrier kind.
    Die* die(const char* name, const char* carrier, engine::Point2D at)
    {
        auto* d = new PlacedDie(name, at);
        EXPECT_EQ(d->Assign(this->m_base), 0);
        Parameter* p = d->m_generalParams.getPar(PtString("Get Die From"));
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(PtString(carrier)), 1);
            p->Forget();
        }
        this->addTo(this->m_bonder->m_dieList, d);
        return keep(d);
    }

    void addMark(imaging::sim::FrameKind frame, engine::Point2D at, double angle, double scale)
    {
        for (uint32_t id : addAlignMark(*m_scene, frame, at, angle, scale, m_lineWidth, m_plainMarks))
            m_marks.push_back(id);
    }
    // The object's marks at the eye-point offsets, the object shifted by (dx, dy) and turned
    // by angle about its point (frame coordinates).
    void placeObject(const ObjectKind& k, const std::vector<engine::Point2D>& offsets, double dx, double dy,
                     double angle)
    {
        for (uint32_t id : m_marks) m_scene->remove(id);
        m_marks.clear();
        const engine::Point2D centre(k.centre.x + dx, k.centre.y + dy);
        for (engine::Point2D e : offsets) addMark(k.frame, e.rotate(angle).add(centre), angle, k.scale);
    }

    // Moves the camera over a point of the frame.
    void view(const ObjectKind& k, engine::Point2D local)
    {
        namespace layout = engine::vision::layout;
        switch (k.frame) {
        case imaging::sim::FrameKind::WorkHolder:
            m_bench.moveTo(LLD_O_AXIS_WH_Y, kWorkHolderY);
            m_bench.moveTo(LLD_O_AXIS_HEAD_Y, kWorkHolderY - local.y);
            break;
        case imaging::sim::FrameKind::PickUp:
            m_bench.moveTo(LLD_O_AXIS_PU_Y, kPickUpY);
            m_bench.moveTo(LLD_O_AXIS_HEAD_Y, kPickUpY - local.y);
            break;
        case imaging::sim::FrameKind::WaferTable:  // the table in the middle of its travel
            m_bench.moveTo(LLD_O_AXIS_HEAD_Y, -local.y);
            break;
        case imaging::sim::FrameKind::Head:
            m_bench.moveTo(LLD_O_AXIS_HEAD_Y, layout::kUlcY - local.y);
            m_bench.moveTo(LLD_O_AXIS_HEAD_X, layout::kUlcX - local.x);
            return;
        default:
            break;
        }
        m_bench.moveTo(LLD_O_AXIS_HEAD_X, local.x);
    }
    // The nominal object point as the alignment takes it.
    static engine::Point2D nominal(const ObjectKind& k)
    {
        namespace layout = engine::vision::layout;
        if (k.frame == imaging::sim::FrameKind::Head) return {layout::kUlcX - k.centre.x, layout::kUlcY - k.centre.y};
        if (k.moveType == MVT_DIE_ON_WAFER_SITE) return {k.centre.x, -k.centre.y};
        return k.centre;
    }

    void teach(EP* p, Site* site, int32_t siteType, int32_t camera, const char* entryName)
    {
        teachEyePoint(*m_vision, p, site, siteType, camera, entryName);
    }

    // An entry of the kind with its primaries taught at the offsets, over the nominal object
    // lying turned by taughtAt (the site's angle).
    VisionDataEntry* taughtEntry(const ObjectKind& k, const std::vector<engine::Point2D>& offsets,
                                 const char* entryName = nullptr, const char* configuration = nullptr,
                                 double taughtAt = 0.0)
    {
        const bool up = k.camera == CAMERA_ULC;
        const char* name = entryName ? entryName : up ? "3rd Cam Align" : "1st Cam Align";
        VisionDataEntry* e = entry(name, configuration ? configuration : offsets.size() == 1 ? "1p" : "2p");
        teachPrimaries(e, name, k, offsets, taughtAt);
        return e;
    }
    // The entry of that name of the controller (a die's own, say), its primaries taught as
    // taughtEntry's.
    VisionDataEntry* taughtEntryOf(Vision& vision, const char* name, const ObjectKind& k,
                                   const std::vector<engine::Point2D>& offsets)
    {
        m_vision = &vision;
        VisionDataEntry* e = vision.getDataEntry(PtString(name));
        EXPECT_NE(e, nullptr) << name;
        if (!e) return nullptr;
        keep(e);
        e->Forget();
        teachPrimaries(e, name, k, offsets, 0.0);
        return e;
    }
    // Teaches the entry's primaries (points 0, 2, ...) on the object's marks at the offsets,
    // over a site made for the kind at its nominal place.
    void teachPrimaries(VisionDataEntry* e, const char* name, const ObjectKind& k,
                        const std::vector<engine::Point2D>& offsets, double taughtAt)
    {
        placeObject(k, offsets, 0.0, 0.0, taughtAt);
        Site* site = nullptr;
        int32_t siteType = SCELL_TYPE;
        if (k.moveType == MVT_PICK_SITE) {
            site = die("AlgoPickDie", "Gel Pack", k.centre);
            siteType = DIE_TYPE;
        } else if (k.moveType == MVT_DIE_ON_WAFER_SITE) {
            site = die("AlgoWaferDie", "Wafer", k.centre);
            siteType = DIE_TYPE;
        } else {
            site = keep(new PlacedSite(nominal(k).x, nominal(k).y));
            if (k.moveType == MVT_WAFER_SITE) siteType = DIE_CARRIER_TYPE;
        }
        if (taughtAt != 0.0) site->putTheta(taughtAt);
        // Taught in focus (an initialised head has homed the focus axis): the teaching
        // keeps the focus it finds, and every later find goes back to it.
        if (k.camera == CAMERA_DLC && m_bench.dlc()) {
            namespace layout = engine::vision::layout;
            const bool high = m_bench.dlc()->getMagnification() != 0;
            m_bench.moveTo(LLD_O_AXIS_HEAD_FOCUS, high ? layout::kDlcHighFocus : layout::kDlcLowFocus);
        }
        for (size_t i = 0; i < offsets.size(); ++i) {
            EP* p = point(e, static_cast<int32_t>(2 * i));
            if (!p) return;
            view(k, engine::Point2D::difference(
                        engine::Point2D::sum(k.centre, engine::Point2D(offsets[i]).rotate(taughtAt)), m_teachShift));
            teach(p, site, siteType, k.camera, name);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    TraceLog m_alignTrace{engine::SEG_ALIGN};
    VisionBench m_bench;
    std::shared_ptr<imaging::sim::Scene> m_scene;
    Vision* m_vision = nullptr;
    std::vector<uint32_t> m_marks;
    std::vector<PtObject*> m_held;
    bool m_plainMarks = false;
    double m_lineWidth = 0.12;  // of the marks' crosses, at scale 1 (mm)
    engine::Point2D m_teachShift;  // the camera taught that far (frame coordinates) short of each mark
};

}  // namespace engine::test
