// The up-looking camera on the simulated machine: its vision task, location, pixel-size
// check, worker and event, its element of the set-up file and its copy in a restore.

#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/vision.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/test_hooks.h"
#include "imaging/video_surface.h"
#include "win/timescale.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

namespace fs = std::filesystem;

class VisionAcceptanceUlc : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("ulc-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (m_root / "registry.txt").c_str(), 1);
        start();
    }
    void TearDown() override
    {
        camera::flushMessageBoxes();
        stop();
        vision::unregisterSimulatedCameras();
        for (int32_t s : m_surfaces)
            imaging::unregisterVideoSurface(s);
        if (HasFailure())
            std::cerr << "test data kept in " << m_root << '\n';
        else
            fs::remove_all(m_root);
    }

    void start()
    {
        m_session = std::make_unique<EquipmentSession>();
        m_ulc = dynamic_cast<ULC*>(m_session->root()->m_ulc);
        m_dlc = dynamic_cast<DLC*>(m_session->root()->m_dlc);
        ASSERT_TRUE(m_ulc);
        ASSERT_TRUE(m_dlc);
    }
    void stop()
    {
        if (m_session) m_session->destroy();
        m_session.reset();
        m_ulc = nullptr;
        m_dlc = nullptr;
    }
    void restart()
    {
        stop();
        start();
    }

    // Entry names of the camera's controller, in set order.
    static std::vector<std::string> entryNames(ULC& camera)
    {
        std::vector<std::string> names;
        Vision* vision = camera.getVision();
        if (!vision) return names;
        for (uint32_t i = 0; i < vision->m_entries.GetNum(); ++i) {
            VisionDataEntry* e = nullptr;
            if (vision->m_entries.Get(e, i) != 0) continue;
            names.push_back(e->getName().str());
            e->Forget();
        }
        return names;
    }
    // What the set-up element carries, for comparing two cameras.
    static std::vector<double> fields(ULC& c)
    {
        int32_t lo = 0, hi = 0;
        c.getContrast(lo, hi);
        PixelSize approx, dev;
        c.getPixelSizeLimits(approx, dev);
        double x = 0, y = 0;
        c.getLocation(x, y);
        std::vector<double> out{double(lo), double(hi),    double(c.m_xOrientation), double(c.m_yOrientation),
                                approx.m_x, approx.m_y,    dev.m_x,                  dev.m_y,
                                x,          y,             c.getPixelSize().m_x,     c.getPixelSize().m_y,
                                c.getParam(ULC::kXGaugeSize)};
        if (EP* first = c.getFirstEyePoint()) {
            VisionWindow w;
            first->getSearchWindow(w);
            out.insert(out.end(), {first->m_focus, double(first->m_gain), double(w.m_right),
                                   first->getMinimumConfidence()});
            first->Forget();
        }
        return out;
    }
    // Sets what the element's vision data carries of the first eye point.
    static void setFirstPoint(ULC& c, double focus, int32_t gain, int32_t right, const char* confidence)
    {
        EP* first = c.getFirstEyePoint();
        ASSERT_TRUE(first);
        first->m_focus = focus;
        first->m_gain = gain;
        VisionWindow w;
        first->getSearchWindow(w);
        w.m_right = right;
        first->setSearchWindow(w);
        Parameter* p = first->getParams().getPar("Minimum Confidence");
        ASSERT_TRUE(p);
        p->setValString(confidence);
        p->Forget();
        first->Store(3);
        first->Forget();
    }

    imaging::hooks::ScopedLibrary m_library;
    win::ScopedTimeScale m_fast{0.05};
    fs::path m_root;
    std::unique_ptr<EquipmentSession> m_session;
    ULC* m_ulc = nullptr;
    DLC* m_dlc = nullptr;
    std::vector<int32_t> m_surfaces;
};

TEST_F(VisionAcceptanceUlc, ANewCameraHoldsOneAlignEntryOfOnePairWithAFiducialFirstPoint)
{
    // Catches a camera without its vision task, a task made again (doubled) when the camera
    // is read back, or a first point of another kind.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "new" : "read back");
        EXPECT_EQ(entryNames(*m_ulc), std::vector<std::string>{"1st Cam Align"});
        VisionDataEntry* entry = m_ulc->getAlignEntry();
        ASSERT_TRUE(entry);
        VFuncConfig* active = entry->getActiveConfiguration();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->getName().str(), "1p");
        EXPECT_EQ(active->getEpCount(), 2);
        active->Forget();
        entry->Forget();
        EP* first = m_ulc->getFirstEyePoint();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->getAlgorithm(), 1);
        EXPECT_EQ(first->getName().str(), "1st primary");
        first->Forget();
        EXPECT_EQ(m_ulc->m_xOrientation, -1);
        EXPECT_EQ(m_ulc->m_yOrientation, -1);
        EXPECT_EQ(m_ulc->getName().str(), "ULC");
        restart();
    }
}

TEST_F(VisionAcceptanceUlc, TheLocationIsTheUpLookingCamerasOwnAndLastsARestart)
{
    // Catches a location that is not stored, stored in the wrong parameters, or taken by the
    // down-looking camera, which has none.
    BasicCamera& ulc = *m_ulc;
    BasicCamera& dlc = *m_dlc;
    ulc.setLocation(12.5, -3.0);
    dlc.setLocation(12.5, -3.0);
    restart();
    struct Row {
        const char* name;
        BasicCamera* camera;
        double x, y;
    } rows[] = {{"up-looking", m_ulc, 12.5, -3.0}, {"down-looking", m_dlc, 0.0, 0.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        double x = 99, y = 99;
        r.camera->getLocation(x, y);
        EXPECT_DOUBLE_EQ(x, r.x);
        EXPECT_DOUBLE_EQ(y, r.y);
    }
    EXPECT_DOUBLE_EQ(m_ulc->getParam(ULC::kLocationX), 12.5);
    EXPECT_DOUBLE_EQ(m_ulc->getParam(ULC::kLocationY), -3.0);
    EXPECT_FALSE(m_dlc->generalParList().exists(ULC::kLocationX));
}

TEST_F(VisionAcceptanceUlc, PixelSizeCheckAcceptsOnlySizesWithinTheDeviation)
{
    // Catches a bound taken as exclusive, one axis checked against the other's limit, or a
    // zero or negative size accepted.
    m_ulc->setPixelSizeLimits(PixelSize(0.004, 0.004), PixelSize(0.0005, 0.0005));
    struct Row {
        const char* name;
        double x, y;
        bool accepted;
    } rows[] = {
        {"InsideBothDeviations", 0.0042, 0.0038, true},
        {"OnTheApproximation", 0.004, 0.004, true},
        {"XBeyondItsDeviation", 0.0046, 0.004, false},
        {"YBeyondItsDeviation", 0.004, 0.0034, false},
        {"ZeroX", 0.0, 0.004, false},
        {"NegativeY", 0.004, -0.004, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(m_ulc->checkPixelSize(r.x, r.y), r.accepted);
    }
}

TEST_F(VisionAcceptanceUlc, FocusAndPixelSizeAreKeptWhereTheyBelong)
{
    // Catches a pixel size written to one parameter only or not stored, and a focus position
    // that is lost with the camera's next store.
    m_ulc->setCurrentPixelSize(PixelSize(0.0041, 0.0039));
    m_ulc->setFocusPosition(-7.25);
    EXPECT_DOUBLE_EQ(m_ulc->getFocusPosition(), -7.25);
    m_ulc->setParam(ULC::kXGaugeSize, 1.5);  // a store of the camera
    restart();
    EXPECT_DOUBLE_EQ(m_ulc->getCurrentPixelSize().m_x, 0.0041);
    EXPECT_DOUBLE_EQ(m_ulc->getCurrentPixelSize().m_y, 0.0039);
    EXPECT_DOUBLE_EQ(m_ulc->getFocusPosition(), -7.25);
    EXPECT_DOUBLE_EQ(m_ulc->getParam(ULC::kXGaugeSize), 1.5);
}

TEST_F(VisionAcceptanceUlc, CommandsRunOnTheWorkerAndABusyCameraRefusesThem)
{
    // Catches a command that never ends (no worker), a busy camera that takes a second
    // command, and an activation that queues no event.
    m_session->root()->putVisionEnabled(1);
    vision::layout::buildDefaultLayout(*vision::simulatedScene());
    m_ulc->setDeviceNumber(1);
    const int32_t surface = imaging::registerVideoSurface(640, 480);
    m_surfaces.push_back(surface);
    ASSERT_EQ(m_ulc->connect(surface), 1);
    ASSERT_EQ(m_ulc->continuousGrab(), 1);
    ASSERT_EQ(m_ulc->wt(100000), 1);
    int32_t id = -1;
    ASSERT_TRUE(m_ulc->events().tryTake(id));
    EXPECT_EQ(id, ULC::ACTIVATED);
    EXPECT_EQ(BasicCamera::activeCamera(), m_ulc);
    ASSERT_EQ(m_ulc->Redraw(), 1);
    ASSERT_EQ(m_ulc->wt(100000), 1);

    // Busy: the ready event is down, as while a command runs.
    m_ulc->readyEvent()->reset();
    ASSERT_TRUE(m_ulc->isBusy());
    struct Row {
        const char* operation;
        std::function<int(ErrorOut)> call;
    } rows[] = {{"ULC::continuousGrab", [&](ErrorOut e) { return m_ulc->continuousGrab(e); }},
                {"ULC::Redraw", [&](ErrorOut e) { return m_ulc->Redraw(e); }}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.operation);
        std::unique_ptr<EngineError> error;
        EXPECT_EQ(r.call(&error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_EQ(error->operation(), r.operation);
        EXPECT_EQ(error->description(), "ULC is busy");
    }
    m_ulc->readyEvent()->set();
    EXPECT_FALSE(m_ulc->events().tryTake(id));
}

// ---------------------------------------------------------------------------------------
// The set-up element

// The first "EyePoint" of the element's vision data.
pugi::xml_node eyePoint(pugi::xml_node ulc)
{
    return ulc.child("Vision").child("VisionData").child("VisionDataEntry").child("EyePoints").child("EyePoint");
}

TEST_F(VisionAcceptanceUlc, TheSetupElementRoundTripsWithItsVisionDataAndModelFile)
{
    // Catches a field lost or swapped on the way through the element, vision data left out
    // or not read back, and a model file that does not travel by the folder "0".
    setFirstPoint(*m_ulc, 3.25, 120, 321, "81");
    EP* first = m_ulc->getFirstEyePoint();
    ASSERT_TRUE(first);
    const fs::path model(first->getFileName().str());
    first->Forget();
    ASSERT_FALSE(model.empty());
    std::ofstream(model) << "taught model";
    const fs::path exchanged = m_root / ("0" + model.filename().string());
    ASSERT_FALSE(fs::exists(exchanged));
    m_ulc->setContrast(20, 200);
    m_ulc->setPixelSizeLimits(PixelSize(0.0041, 0.0042), PixelSize(0.0003, 0.0004));
    m_ulc->setPixelSize(PixelSize(0.0045, 0.0046));
    m_ulc->setLocation(12.5, -3.0);
    m_ulc->setParam(ULC::kXGaugeSize, 1.75);
    m_ulc->m_xOrientation = 1;
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("ULC");
    std::string why;
    ASSERT_EQ(m_ulc->exportToXML(element, &why), 1) << why;
    ASSERT_TRUE(element.child("Vision").child("VisionData"));
    EXPECT_TRUE(fs::exists(exchanged));
    const std::vector<double> exported = fields(*m_ulc);

    setFirstPoint(*m_ulc, 0.5, 100, 10, "70");
    std::ofstream(model) << "another model";
    std::ofstream(exchanged, std::ios::app) << " (exchanged)";
    m_ulc->resetParams();
    m_ulc->setContrast(0, 255);
    m_ulc->setPixelSizeLimits(PixelSize(), PixelSize());
    m_ulc->m_xOrientation = -1;
    ASSERT_NE(fields(*m_ulc), exported);
    ASSERT_EQ(m_ulc->importFromXML(element, &why), 1) << why;
    EXPECT_EQ(fields(*m_ulc), exported);
    restart();
    EXPECT_EQ(fields(*m_ulc), exported);
    std::ifstream in(model);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "taught model (exchanged)");
}

TEST_F(VisionAcceptanceUlc, AMalformedElementIsRefusedWholeAndChangesNothing)
{
    // Catches a reader that sets the values before the fault it meets, reads attributes by
    // position into the wrong fields, or takes text as a number.
    m_ulc->setContrast(20, 200);
    m_ulc->setPixelSizeLimits(PixelSize(0.0041, 0.0042), PixelSize(0.0003, 0.0004));
    setFirstPoint(*m_ulc, 3.25, 120, 321, "81");
    pugi::xml_document good;
    pugi::xml_node element = good.append_child("ULC");
    ASSERT_EQ(m_ulc->exportToXML(element), 1);
    setFirstPoint(*m_ulc, 0.5, 100, 10, "70");
    m_ulc->setContrast(0, 255);
    m_ulc->setPixelSizeLimits(PixelSize(0.004, 0.004), PixelSize(0.0005, 0.0005));
    m_ulc->setLocation(1.0, 2.0);
    const std::vector<double> before = fields(*m_ulc);

    // Each row damages a copy of the good element; the later parts stay good, so a reader
    // that sets values as it goes would change something before it meets the fault.
    struct Row {
        const char* name;
        std::function<void(pugi::xml_node)> damage;
        const char* reason;
        bool checkedAhead = true;  // false: only the vision import finds it
    } rows[] = {
        {"OrientationsSwapped",
         [](pugi::xml_node e) {
             pugi::xml_attribute x = e.attribute("XOrientation");
             x.set_name("YOrientation");
             x.next_attribute().set_name("XOrientation");
         },
         "XOrientation"},
        {"ContrastNotANumber", [](pugi::xml_node e) { e.attribute("ContrastHigh").set_value("2OO"); }, "ContrastHigh"},
        {"DeviationYMissing", [](pugi::xml_node e) { e.child("PixSizeDeviation").remove_attribute("Y"); },
         "PixSizeDeviation"},
        {"ApproximationNotFinite", [](pugi::xml_node e) { e.child("PixSizeApprox").attribute("X").set_value("inf"); },
         "PixSizeApprox"},
        {"ParameterValueNotANumber",
         [](pugi::xml_node e) {
             for (pugi::xml_node p : e.child("GeneralParList").children("Param"))
                 if (std::string(p.attribute("ParName").value()) == ULC::kLocationY) p.attribute("ParValue").set_value("far");
         },
         "Camera Location Y"},
        {"VisionMissing", [](pugi::xml_node e) { e.remove_child("Vision"); }, "Vision"},
        {"VisionDataMissing", [](pugi::xml_node e) { e.child("Vision").remove_child("VisionData"); }, "VisionData"},
        {"EyePointFocusNotANumber",
         [](pugi::xml_node e) { eyePoint(e).attribute("Focus").set_value("3.25mm"); }, "Focus", false},
        {"EyePointAttributesSwapped",
         [](pugi::xml_node e) {
             pugi::xml_attribute gain = eyePoint(e).attribute("Gain");
             gain.set_name("Shutter");
             gain.next_attribute().set_name("Gain");
         },
         "Gain", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pugi::xml_document doc;
        pugi::xml_node e = doc.append_copy(element);
        r.damage(e);
        std::string why;
        EXPECT_EQ(m_ulc->checkXML(e), !r.checkedAhead);
        EXPECT_EQ(m_ulc->importFromXML(e, &why), 0);
        EXPECT_NE(why.find(r.reason), std::string::npos) << why;
        EXPECT_EQ(fields(*m_ulc), before);
    }
    restart();
    EXPECT_EQ(fields(*m_ulc), before);
}

TEST_F(VisionAcceptanceUlc, ASetupFileWithDamagedVisionDataChangesNoOwner)
{
    // Catches a set-up file whose other owners are read before the camera's vision import
    // refuses it, leaving the machine half read.
    const std::string path = (m_root / "setup.xml").string();
    ASSERT_EQ(m_session->ExportToXML(path), 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    pugi::xml_node setup = doc.child("Setup");
    setup.child("DLC").attribute("ContrastLow").set_value("40");
    eyePoint(setup.child("ULC")).attribute("Focus").set_value("near");
    ASSERT_TRUE(doc.save_file(path.c_str()));
    int32_t lo = -1, hi = -1;
    m_dlc->getContrast(lo, hi);
    ASSERT_EQ(lo, 0);
    const std::vector<double> before = fields(*m_ulc);

    EXPECT_EQ(m_session->ImportFromXML(path), 0);
    m_dlc->getContrast(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(fields(*m_ulc), before);

    // Mended, the same file is read whole.
    ASSERT_TRUE(doc.load_file(path.c_str()));
    eyePoint(doc.child("Setup").child("ULC")).attribute("Focus").set_value("4.5");
    ASSERT_TRUE(doc.save_file(path.c_str()));
    ASSERT_EQ(m_session->ImportFromXML(path), 1);
    m_dlc->getContrast(lo, hi);
    EXPECT_EQ(lo, 40);
    EP* first = m_ulc->getFirstEyePoint();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->m_focus, 4.5);
    first->Forget();
}

// ---------------------------------------------------------------------------------------
// Restore and parameter reset

TEST_F(VisionAcceptanceUlc, ARestoredCameraHoldsTheCopysValuesAndVisionAndRunsItsWorker)
{
    // Catches a restore that keeps the old camera, loses its values or its vision task, or
    // leaves the copy without a worker (its commands would hang).
    m_ulc->setLocation(12.5, -3.0);
    m_ulc->setPixelSizeLimits(PixelSize(0.0041, 0.0042), PixelSize(0.0003, 0.0004));
    ASSERT_EQ(m_session->root()->Store(3), 0);
    const fs::path main(engine::mainDatabase()->GetPhysicalName().str());
    stop();
    fs::copy(main, m_root / "Quivra" / "Backup", fs::copy_options::recursive);
    start();
    m_ulc->setLocation(0.0, 0.0);
    m_ulc->setPixelSizeLimits(PixelSize(), PixelSize());
    Vision* oldVision = m_ulc->getVision();

    ASSERT_EQ(m_session->root()->RestoreEquipment("Backup"), 1);
    auto* restored = dynamic_cast<ULC*>(m_session->root()->m_ulc);
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, m_ulc);
    m_ulc = restored;
    double x = 0, y = 0;
    restored->getLocation(x, y);
    EXPECT_DOUBLE_EQ(x, 12.5);
    EXPECT_DOUBLE_EQ(y, -3.0);
    PixelSize approx, dev;
    restored->getPixelSizeLimits(approx, dev);
    EXPECT_DOUBLE_EQ(approx.m_y, 0.0042);
    EXPECT_DOUBLE_EQ(dev.m_x, 0.0003);
    ASSERT_TRUE(restored->getVision());
    EXPECT_NE(restored->getVision(), oldVision);
    EXPECT_EQ(restored->getVision()->GetBase(), engine::mainDatabase());
    EXPECT_EQ(entryNames(*restored), std::vector<std::string>{"1st Cam Align"});
    ASSERT_EQ(restored->Redraw(), 1);
    EXPECT_EQ(restored->wt(100000), 1);

    restart();  // what the restore stored
    m_ulc->getLocation(x, y);
    EXPECT_DOUBLE_EQ(x, 12.5);
    EXPECT_EQ(entryNames(*m_ulc), std::vector<std::string>{"1st Cam Align"});
}

TEST_F(VisionAcceptanceUlc, ChangeParlistCompletesTheCameraAndKeepsItsValues)
{
    // Catches a reset of all parameters that skips the camera (a parameter removed stays
    // missing) or throws the camera's calibrated values away.
    m_ulc->setLocation(12.5, -3.0);
    m_ulc->generalParList().removePar(ULC::kYGaugeSize);
    m_ulc->Store();
    ASSERT_FALSE(m_ulc->generalParList().exists(ULC::kYGaugeSize));
    m_session->changeParlist();
    EXPECT_TRUE(m_ulc->generalParList().exists(ULC::kYGaugeSize));
    EXPECT_DOUBLE_EQ(m_ulc->getParam(ULC::kYGaugeSize), 1.2);
    restart();
    double x = 0, y = 0;
    m_ulc->getLocation(x, y);
    EXPECT_DOUBLE_EQ(x, 12.5);
    EXPECT_DOUBLE_EQ(y, -3.0);
}

}  // namespace
}  // namespace engine::test
