// Every operation that turns the wafer table, on a wafer lying turned by a few degrees in
// the simulated scene: afterwards the wafer lies straight and the place the operation
// keeps (or shows under the camera) is where the scene has the wafer. The truth is the
// scene's own: where it draws a point of the wafer for the table's present pose.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/handling_devices.h"
#include "engine/db/parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/operator/assistant.h"
#include "engine/testing/child_process.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/vision/align_algo.h"
#include "engine/vision/sim_cameras.h"
#include "engine/wizards/align_wizard.h"
#include "engine/wizards/manual_align_wizard.h"
#include "engine/wizards/wafer_map_wizard.h"
#include "wafer_scene_fixture.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace wafer_repair_test {
namespace {

namespace sim = imaging::sim;
namespace layout = engine::vision::layout;
using engine::Point2D;
using engine::test::ObjectKind;

// The turned wafer's own centre: away from the table's rotation centre, so that a point
// turned about the wrong centre lands elsewhere.
const Point2D kWaferCentre{layout::kWaferX + 6.0, layout::kWaferY + 4.0};
const ObjectKind kWaferObject{"WaferSite", sim::FrameKind::WaferTable, MVT_WAFER_SITE, CAMERA_DLC,
                              kWaferCentre, 1.0, {1.0, 1.0}};
const ObjectKind kDieOnWafer{"DieOnWaferSite", sim::FrameKind::WaferTable, MVT_DIE_ON_WAFER_SITE, CAMERA_DLC,
                             kWaferCentre, 1.0, {1.0, -1.0}};

constexpr const char* kMapChildEnv = "WAFER_MAP_READBACK";
constexpr double kPosition = 0.005;  // mm
constexpr double kAngle = 0.01;      // degrees
const double kTurns[] = {-2.0, -1.0, 1.0, 2.0};

class SecondHalfRepairAcceptanceWaferTurns : public wafertest::WaferSceneTest {
protected:
    void SetUp() override
    {
        WaferSceneTest::SetUp();
        if (HasFatalFailure()) return;
        tableAtRest();
        m_scene = engine::vision::simulatedScene();
        ASSERT_TRUE(m_scene);
    }

    WaferDevice& table() { return *m_bonder->getWaferDevice(); }
    // The table straight and in the middle of its travel.
    void tableHome()
    {
        ASSERT_EQ(table().absMoveXYT(0.0, 0.0, 0.0), 1);
        ASSERT_EQ(table().wt(-1), 1);
    }
    // Where the scene has a point of the wafer (its own coordinates on the table), as a
    // wafer point: table X + machine X, table Y - machine Y.
    Point2D truth(Point2D local)
    {
        sim::MachineState s;
        s.waferX = table().getCurPosX();
        s.waferY = table().getCurPosY();
        s.waferT = table().getCurPosT();
        const cv::Point2d m = m_scene->toMachine(s, sim::FrameKind::WaferTable, {local.x, local.y});
        return {m.x + s.waferX, s.waferY - m.y};
    }
    // A point of the wafer turned by turn about its centre.
    static Point2D onWafer(Point2D fromCentre, double turn)
    {
        return fromCentre.rotate(turn).add(kWaferCentre);
    }
    // The angle at which the scene shows the wafer's X axis now.
    double apparentAngle(double turn)
    {
        return engine::wrappedAngle(engine::angleDeg(truth(onWafer({-20.0, 0.0}, turn)),
                                                     truth(onWafer({20.0, 0.0}, turn))));
    }
    // The wafer point under the camera.
    Point2D underCamera() { return {m_bonder->getWaferX(), m_bonder->getWaferY()}; }
    // The operator brings that point of the wafer under the camera with the table.
    void show(Point2D local)
    {
        const Point2D w = truth(local);
        ASSERT_EQ(table().wt(-1), 1);  // a move of the wizard's own that it does not wait for
        ASSERT_EQ(table().absMoveXY(m_bonder->toWaferTableX(w.x), m_bonder->toWaferTableY(w.y)), 1);
        ASSERT_EQ(table().wt(-1), 1);
    }
    void expectNear(Point2D found, Point2D wanted, const char* what)
    {
        EXPECT_NEAR(found.x, wanted.x, kPosition) << what;
        EXPECT_NEAR(found.y, wanted.y, kPosition) << what;
    }
    // A new wafer carrier (with its die of the same name) around the turned wafer's centre.
    Wafer* freshWafer()
    {
        const std::string name = "TW" + std::to_string(++m_wafers);
        Wafer* wafer = waferDie(name.c_str());
        if (!wafer) return nullptr;
        wafer->setDiameter(100.0);
        wafer->setXIndex(5.0);
        wafer->setYIndex(5.0);
        wafer->setCenterX(kWaferCentre.x);
        wafer->setCenterY(kWaferCentre.y);
        wafer->m_bindX = kWaferCentre.x;
        wafer->m_bindY = kWaferCentre.y;
        m_name = name;
        return wafer;
    }

    std::shared_ptr<sim::Scene> m_scene;
    std::vector<Point2D> m_offsets{{-3.0, 1.5}};  // a die's mark from its centre
    std::string m_name;
    int m_wafers = 0;
    win::ScopedTimeScale m_fast{0.2};
};

TEST_F(SecondHalfRepairAcceptanceWaferTurns, EveryTableTurnLeavesTheWaferStraightWhereItsPlaceSays)
{
    // Catches a table turned the wrong way (the turn doubled instead of taken out), a found
    // place not turned with the table, or turned about another centre than the table's.
    struct Row {
        const char* name;
        std::function<void(Wafer&, double)> run;
    };
    const std::vector<Point2D> pair{{-5.0, 0.0}, {5.0, 0.0}};
    // The wafer's own marks, taught straight; then laid turned.
    auto teachMarks = [&](Wafer& wafer, double turn) {
        engine::Held<VisionDataEntry> entry(wafer.getVision()->getDataEntry(PtString("1st Cam Align")));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->setActiveConfiguration(PtString("2p")));
        VisionDataEntry* e = taughtEntryOf(*wafer.getVision(), "1st Cam Align", kWaferObject, pair);
        ASSERT_NE(e, nullptr);
        e->setMaxAngle(10.0);
        placeObject(kWaferObject, pair, 0.0, 0.0, turn);
    };
    // The rows that teach eye points come before the wizards driven here by hand, whose
    // pages the teaching would otherwise take for its own.
    const Row rows[] = {
        {"street alignment",
         [&](Wafer& wafer, double turn) {
             setParameter(wafer, wafer_par::kXDieTolerance, "1");
             setParameter(wafer, wafer_par::kYDieTolerance, "1");
             setParameter(wafer, wafer_par::kThetaDieTolerance, "1");
             Die* d = dieNamed(m_name.c_str());
             ASSERT_NE(taughtEntryOf(*d->getVision(), "1st Cam Align", kDieOnWafer, m_offsets), nullptr);
             placeObject(kDieOnWafer, m_offsets, 0.0, 0.0, turn);
             for (double along : {-20.0, -10.0, 10.0, 20.0})
                 for (Point2D e : m_offsets)
                     addMark(kDieOnWafer.frame, onWafer(Point2D(along, 0.0).add(e), turn), turn, 1.0);
             view(kWaferObject, kWaferObject.centre);
             ASSERT_EQ(m_controller->StreetWaferAlign(d), 1);
             // It ends at the die matrix's prompt; any answer ends that.
             Assistant* a = engine::assistant();
             ASSERT_TRUE(engine::test::eventually([&] { return !m_controller->isBusy() || a->isBusy(); }));
             if (m_controller->isBusy()) a->pressButton(AB_CANCEL);
             ASSERT_EQ(m_controller->wt(-1), 1);
             double ox = 0, oy = 0, ot = 0;
             wafer.getBindDieCorrection(ox, oy, ot);
             EXPECT_NEAR(ot, table().getCurPosT(), 1e-9) << "the turn kept as the wafer's";
         }},
        {"test-die alignment",
         [&](Wafer& wafer, double turn) {
             teachMarks(wafer, turn);
             if (HasFatalFailure()) return;
             EXPECT_EQ(m_controller->TestDieWaferAlign(dieNamed(m_name.c_str())), 1);
             ASSERT_EQ(m_controller->wt(-1), 1);
             expectNear({wafer.placementX(), wafer.placementY()}, truth(kWaferCentre), "the aligned place");
         }},
        {"test alignment",
         [&](Wafer& wafer, double turn) {
             teachMarks(wafer, turn);
             if (HasFatalFailure()) return;
             EXPECT_EQ(m_controller->testAlign(PtString(m_name), DIE_CARRIER_TYPE, PtString("1st Cam Align")), 1);
             ASSERT_EQ(m_controller->wt(-1), 1);
             expectNear(underCamera(), truth(kWaferCentre), "the found place under the camera");
         }},
        {"wafer carrier alignment",
         [&](Wafer& wafer, double turn) {
             const Point2D first = onWafer({-25.0, 0.0}, turn), second = onWafer({25.0, 0.0}, turn);
             CAlign wizard(&wafer, engine::assistant(), m_controller, 1, "Wafer Alignment", 0, 1);
             show(first);
             ASSERT_EQ(wizard.onButton(AB_NEXT), 1);
             show(second);
             ASSERT_EQ(wizard.onButton(AB_NEXT), 1);
             ASSERT_EQ(wizard.onButton(AB_NEXT), 1);  // "Verify": the table takes the turn out
             expectNear(underCamera(), truth(first), "back over the first point");
             EXPECT_NEAR(apparentAngle(turn), 0.0, kAngle) << "after Verify";
             m_controller->m_autoMode = 1;  // the die matrix without its prompt
             ASSERT_EQ(wizard.onButton(AB_FINISH), 1);
             m_controller->m_autoMode = 0;
             EXPECT_EQ(wizard.onButton(AB_FINISH), 0);
         }},
        {"manual alignment in wafer mode",
         [&](Wafer& wafer, double turn) {
             const Point2D first = onWafer({-25.0, 0.0}, turn), second = onWafer({25.0, 0.0}, turn);
             double x = 0.0, y = 0.0, rotation = 0.0;
             CManualAlign wizard(x, y, rotation, &wafer, engine::assistant(), m_controller, m_name, 0, 0, 0, 1, 0,
                                 0);
             show(first);
             ASSERT_EQ(wizard.onButton(AB_NEXT), 1);
             show(second);
             ASSERT_EQ(wizard.onButton(AB_NEXT), 1);
             ASSERT_EQ(wizard.onButton(AB_FINISH), 1);  // "Next": the rotation taken out
             EXPECT_EQ(rotation, 0.0) << "the table took the turn";
             expectNear(underCamera(), truth(first), "over the first point");
             EXPECT_EQ(wizard.onButton(AB_CANCEL), 0);
         }},
    };
    for (const Row& row : rows) {
        for (double turn : kTurns) {
            SCOPED_TRACE(std::string(row.name) + ", turned " + std::to_string(turn));
            tableHome();
            Wafer* wafer = freshWafer();
            ASSERT_NE(wafer, nullptr);
            row.run(*wafer, turn);
            if (HasFatalFailure()) return;
            EXPECT_NEAR(apparentAngle(turn), 0.0, kAngle) << "the wafer lies straight";
            drainEvents();
        }
    }
}

TEST_F(SecondHalfRepairAcceptanceWaferTurns, TheStreetAlignmentTeachesTheDieMatrixAloneOnlyUnderAnEnabledCassetteHandler)
{
    // Catches the die matrix taught without the operator for a wafer marked for the cassette
    // handler on a machine whose handler is switched off (every machine has one).
    struct Row {
        const char* name;
        const char* handlerEnabled;
        bool prompted;
    } const rows[] = {{"cassette handler off", "No", true}, {"cassette handler on", "Yes", false}};
    auto* handler = dynamic_cast<WCH*>(engine::equipmentRoot()->m_wch);
    ASSERT_NE(handler, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tableHome();
        Wafer* wafer = freshWafer();
        ASSERT_NE(wafer, nullptr);
        setParameter(*wafer, wafer_par::kWCHEnabled, "Yes");
        ASSERT_TRUE(wafer->getWCHEnabled());
        setParameter(handler->m_params, "WCH Enabled", r.handlerEnabled);
        ASSERT_EQ(handler->isWCHEnabled(), r.prompted ? 0 : 1);
        setParameter(*wafer, wafer_par::kXDieTolerance, "1");
        setParameter(*wafer, wafer_par::kYDieTolerance, "1");
        setParameter(*wafer, wafer_par::kThetaDieTolerance, "1");
        Die* d = dieNamed(m_name.c_str());
        ASSERT_NE(taughtEntryOf(*d->getVision(), "1st Cam Align", kDieOnWafer, m_offsets), nullptr);
        placeObject(kDieOnWafer, m_offsets, 0.0, 0.0, 1.0);
        for (double along : {-20.0, -10.0, 10.0, 20.0})
            for (Point2D e : m_offsets)
                addMark(kDieOnWafer.frame, onWafer(Point2D(along, 0.0).add(e), 1.0), 1.0, 1.0);
        view(kWaferObject, kWaferObject.centre);
        ASSERT_EQ(m_controller->StreetWaferAlign(d), 1);
        Assistant* a = engine::assistant();
        ASSERT_TRUE(engine::test::eventually([&] { return !m_controller->isBusy() || a->isBusy(); }));
        const bool prompted = m_controller->isBusy();
        if (prompted) {
            EXPECT_EQ(a->page().message, "Move Camera to the left upper corner of the First Die and Press Finish")
                << "the central die was found without the operator";
            a->pressButton(AB_CANCEL);
        }
        ASSERT_EQ(m_controller->wt(-1), 1);
        EXPECT_EQ(prompted, r.prompted);
        drainEvents();
    }
    setParameter(handler->m_params, "WCH Enabled", "No");
}

// ----- the wafer's map

class SecondHalfRepairAcceptanceWaferMap : public SecondHalfRepairAcceptanceWaferTurns {
protected:
    // A round wafer of diameter 100 about (50, 50), pitch 5, its map made by the wafer's
    // own generator from the bind point (5, 95): 19 rows of 19 columns.
    Wafer* generatedWafer()
    {
        Wafer* wafer = freshWafer();
        if (!wafer) return nullptr;
        wafer->setCenterX(50.0);
        wafer->setCenterY(50.0);
        wafer->setBindX(5.0);
        wafer->setBindY(95.0);
        EXPECT_EQ(wafer->setRows(19), 1);
        EXPECT_EQ(wafer->setColumns(19), 1);
        wafer->generateMap();
        EXPECT_EQ(wafer->Store(3), 0);
        return wafer;
    }
    struct MapDie {
        double x, y;
        bool operator==(const MapDie&) const = default;
    };
    std::vector<MapDie> mapOf(Wafer& wafer)
    {
        std::vector<MapDie> dice;
        for (int32_t i = 0;; ++i) {
            WaferElement* e = wafer.GetElementByIndex(i);
            if (!e) break;
            dice.push_back({e->getX(), e->getY()});
            e->Forget();
        }
        return dice;
    }
};

TEST_F(SecondHalfRepairAcceptanceWaferMap, TheCentreDieOfAGeneratedMapIsOnTheWaferAndComesUnderTheCamera)
{
    // Catches the bind point added to an element's place that already holds it: the centre
    // die read as outside, and the camera sent to (55, 145) instead of (50, 50).
    Wafer* wafer = generatedWafer();
    ASSERT_NE(wafer, nullptr);
    engine::Held<WaferElement> centre(wafer->getElement(50.0, 50.0));
    ASSERT_TRUE(wafer->isRound());
    ASSERT_TRUE(centre) << "the generator laid a die at the wafer's centre";
    ASSERT_EQ(centre->getX(), 50.0);
    ASSERT_EQ(centre->getY(), 50.0);
    EXPECT_EQ(m_controller->isDieInside(wafer, centre.get(), PtString(""), 0), 1);
    // An aligned wafer: the alignment's correction moves the die with it.
    wafer->setBindDieCorrection(0.4, -0.3, 0.0);
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, 60.0);  // the table's targets well inside its travel
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, 0.0);
    EXPECT_EQ(m_controller->moveToWaferElement(wafer, centre.get(), PtString(""), 0), 1);
    ASSERT_EQ(m_controller->wt(-1), 1);
    EXPECT_NEAR(underCamera().x, 50.4, 0.001);
    EXPECT_NEAR(underCamera().y, 49.7, 0.001);
}

TEST_F(SecondHalfRepairAcceptanceWaferMap, CancellingManualTeachingOnALaterLineLeavesTheMapAsItWas)
{
    // Catches the map emptied by the first taught line and left with the taught lines
    // after a cancel, and kept so by the next store.
    Wafer* wafer = freshWafer();
    ASSERT_NE(wafer, nullptr);
    for (int32_t i = 0; i < 40; ++i)
        wafer->AddWaferElement(new WaferElement(kWaferCentre.x - 20.0 + 5.0 * (i % 8),
                                                kWaferCentre.y + 10.0 - 5.0 * (i / 8), BIN_CODE_GOOD_DIE));
    ASSERT_EQ(wafer->Store(3), 0);
    const std::vector<MapDie> before = mapOf(*wafer);
    ASSERT_EQ(before.size(), 40u);
    // The operator shows every die with the head over the ejector, as the wizard reads them.
    m_bench.moveTo(LLD_O_AXIS_HEAD_X, m_bonder->getWaferEjectorX());
    m_bench.moveTo(LLD_O_AXIS_HEAD_Y, m_bonder->getWaferEjectorY());
    {
        CTeachWaferMap wizard(m_name, 0, engine::assistant(), m_controller);
        ASSERT_EQ(wizard.onButton(AB_FINISH), 1);  // the centre method
        for (int line = 0; line < 2; ++line) {
            show(Point2D(kWaferCentre).add({-10.0, 5.0 * line}));
            ASSERT_EQ(wizard.onButton(AB_NEXT), 1);
            show(Point2D(kWaferCentre).add({10.0, 5.0 * line}));
            ASSERT_EQ(wizard.onButton(AB_NEXT), 1);  // the line's dice made
            ASSERT_EQ(wizard.onButton(AB_NEXT), 1);  // on to the next line
        }
        EXPECT_EQ(wizard.onButton(AB_CANCEL), 0) << "cancelled on the third line";
    }
    EXPECT_EQ(mapOf(*wafer), before);
    ASSERT_EQ(wafer->Store(3), 0);

    // A second process reads the map from the closed database.
    const std::filesystem::path file = m_root / "wafer.txt";
    std::ofstream(file) << wafer->GetID() << '\n';
    std::string expected;
    for (const MapDie& d : before)
        expected += engine::formatFixed(d.x, 4) + ' ' + engine::formatFixed(d.y, 4) + '\n';
    endSession();
    const auto child = engine::test::runThisProgram("SecondHalfRepairAcceptanceWaferMapChild.*",
                                                    {std::string(kMapChildEnv) + "=" + file.string()});
    ASSERT_TRUE(child.succeeded()) << child.describe();
    std::ifstream in(file.string() + ".read");
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, expected);
}

// The reading half, run only as the child of the test above: the wafer named by the
// parent, its map's dice one a line.
TEST(SecondHalfRepairAcceptanceWaferMapChild, ReadsTheMapOfTheWaferNamedByTheParent)
{
    const char* file = std::getenv(kMapChildEnv);
    if (!file) GTEST_SKIP() << "runs only as the child of CancellingManualTeachingOnALaterLineLeavesTheMapAsItWas";
    int64_t id = 0;
    std::ifstream(file) >> id;
    ASSERT_GE(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    PtObject* object = nullptr;
    ASSERT_EQ(base->Load(id, object), 0);
    auto* wafer = dynamic_cast<Wafer*>(object);
    ASSERT_NE(wafer, nullptr);
    std::ofstream out(std::string(file) + ".read");
    for (int32_t i = 0;; ++i) {
        WaferElement* e = wafer->GetElementByIndex(i);
        if (!e) break;
        out << engine::formatFixed(e->getX(), 4) << ' ' << engine::formatFixed(e->getY(), 4) << '\n';
        e->Forget();
    }
    object->Forget();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace wafer_repair_test
