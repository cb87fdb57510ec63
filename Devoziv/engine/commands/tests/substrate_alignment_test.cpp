// The substrate alignment on the simulated scene: a multi cell with two single cells (the
// second mirrored, lying half a turn round) whose marks are taught through their own vision
// controllers, the substrate displaced on the work holder, then what the bond site and the
// single-cell records under it hold; the ink-dot test, the nominal alignment, the
// temperature scaling and the failed alignment.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/operator/assistant.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/testing/eye_point_scene.h"
#include "engine/wizards/teach_machine.h"
#include "win/test_hooks.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace sim = imaging::sim;
using engine::Point2D;
using engine::test::ObjectKind;

// The multi cell's point on the work holder (machine millimetres), its mark's offset, and
// its two single cells: their places in the multi cell and the single cell's mark offset.
const Point2D kMCPoint{250.0, 40.0};
const std::vector<Point2D> kMCMark{{-3.0, 1.5}};
struct CellPlace {
    double x, y, t;
};
const CellPlace kCells[] = {{15.0, 5.0, 0.0}, {-15.0, 5.0, 180.0}};
const std::vector<Point2D> kSCMark{{-1.0, 1.0}};

ObjectKind bondKind(const char* name, Point2D centre)
{
    return {name, sim::FrameKind::WorkHolder, MVT_BOND_SITE, CAMERA_DLC, centre, 1.0, {1.0, 1.0}};
}

// The point (x, y) of the multi cell's frame on the machine with the multi cell at
// (at, angle).
Point2D onMachine(double x, double y, Point2D at, double angle)
{
    Point2D p(x, y);
    p.rotate(angle);
    return {p.x + at.x, p.y + at.y};
}

// The machine's log failing: every line about the alignment engine throws while it is
// installed.
class FailingLog {
public:
    FailingLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t) {
            if (text.find("AlignAlgo") == std::string::npos) return;
            ++thrown;
            throw std::runtime_error("the log could not be stored");
        });
    }
    ~FailingLog() { engine::setLogSink({}); }
    FailingLog(const FailingLog&) = delete;
    FailingLog& operator=(const FailingLog&) = delete;
    std::atomic<int> thrown{0};
};

class ProductionEndToEndAcceptanceSubstrateAlignment
    : public engine::test::EyePointSceneTest<modeltest::BonderSessionTest> {
protected:
    void SetUp() override
    {
        EyePointSceneTest::SetUp();
        if (HasFatalFailure()) return;
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);

        ASSERT_EQ(m_bonder->addNewSingleCell(PtString("SC1")), 1);
        m_sc = keep(m_bonder->getSingleCellByName(PtString("SC1")));
        m_sc->Forget();
        ASSERT_EQ(m_bonder->addNewMultiCell(PtString("MC1")), 1);
        m_mc = keep(m_bonder->getMultiCellByName(PtString("MC1")));
        m_mc->Forget();
        for (const CellPlace& c : kCells) {
            ASSERT_EQ(m_mc->addSite(PtString("SC1")), 1);
            engine::Held<SiteParameter> s(m_mc->getSitesList().Item(m_mc->getSitesList().Count() - 1));
            s->putX(c.x);
            s->putY(c.y);
            s->putT(c.t);
            s->putAlias(PtString("C" + std::to_string(m_mc->getSitesList().Count())));
        }
        ASSERT_EQ(m_bonder->addNewApplication(PtString("A")), 1);
        m_app = keep(m_bonder->getApplicationByName(PtString("A")));
        m_app->Forget();
        ASSERT_EQ(m_app->addBondSite(PtString("MC1")), 1);
        m_site = keep(m_app->getBondSites().Item(0));
        m_site->Forget();
        m_site->putX(kMCPoint.x);
        m_site->putY(kMCPoint.y);
        ASSERT_EQ(m_controller->setCurrentApplication(PtString("A")), 1);

        // The single cell taught where its first place is, the multi cell at its own.
        const CellPlace& first = kCells[0];
        m_scEntry = taughtEntryOf(*m_sc->getVision(), cell_par::kFirstCamAlign,
                                  bondKind("SC", onMachine(first.x, first.y, kMCPoint, 0.0)), kSCMark);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(m_scEntry, nullptr);
        m_scEntry->setOrientations(5);  // the mirrored place lies half a turn round
        m_mcEntry = taughtEntryOf(*m_mc->getVision(), cell_par::kFirstCamAlign, bondKind("MC", kMCPoint), kMCMark);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(m_mcEntry, nullptr);
    }
    void beforeSessionEnds() override { m_controller->setCurrentApplication(PtString("")); }

    // The substrate's marks, displaced by (dx, dy) and turned by angle.
    void placeSubstrate(double dx, double dy, double angle)
    {
        for (uint32_t id : m_marks) m_scene->remove(id);
        m_marks.clear();
        const Point2D at(kMCPoint.x + dx, kMCPoint.y + dy);
        for (Point2D m : kMCMark) addMark(sim::FrameKind::WorkHolder, onMachine(m.x, m.y, at, angle), angle, 1.0);
        for (const CellPlace& c : kCells) {
            const Point2D cell = onMachine(c.x, c.y, at, angle);
            for (Point2D m : kSCMark)
                addMark(sim::FrameKind::WorkHolder, onMachine(m.x, m.y, cell, c.t + angle), c.t + angle, 1.0);
        }
    }
    static void setText(ParList& list, const char* name, const char* value)
    {
        Parameter* p = list.getPar(PtString(name));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(PtString(value)), 1) << name;
        p->Forget();
    }
    MatrixSite& matrix() { return dynamic_cast<MatrixSite&>(*m_site); }
    int32_t subSites() { return matrix().m_subSites.Count(); }
    engine::Held<SiteParameter> subSite(int32_t i) { return engine::Held<SiteParameter>(matrix().m_subSites.Item(i)); }
    // The entry's eye points taught with the lights off (on again: as taught).
    void darken(VisionDataEntry* e, bool off = true)
    {
        for (int32_t i = 0; i < 2; ++i) {
            EP* p = e->getEyePoint(i);
            ASSERT_NE(p, nullptr);
            auto& saved = m_lights[p];
            if (off) {
                saved = {p->m_verticalIllumination, p->m_obliqueIllumination};
                p->m_verticalIllumination = 0;
                p->m_obliqueIllumination = 0;
            } else {
                p->m_verticalIllumination = saved.first;
                p->m_obliqueIllumination = saved.second;
            }
            p->Forget();
        }
    }

    AppController* m_controller = nullptr;
    SC* m_sc = nullptr;
    MC* m_mc = nullptr;
    Application* m_app = nullptr;
    SiteParameter* m_site = nullptr;
    VisionDataEntry* m_scEntry = nullptr;
    VisionDataEntry* m_mcEntry = nullptr;
    std::map<EP*, std::pair<double, double>> m_lights;
    win::ScopedTimeScale m_fast{0.2};
};


// Runs the bond site's substrate alignment while an operator cancels every page it shows:
// its result, and whether a page came (the manual alignment was tried).
std::pair<int, bool> alignCancellingPages(AppController& controller)
{
    auto aligned = std::async(std::launch::async, [&] { return controller.AlignSubstrate("A", 0); });
    Assistant* a = engine::assistant();
    bool shown = false, paged = false;
    while (aligned.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        int32_t id = 0;
        while (a && a->events().tryTake(id)) shown |= id == engine::AE_SHOW_GUI;
        if (shown && win::testing::waiterCount(a->readyEvent()->handle()) > 0) {
            a->pressButton(AB_CANCEL);
            shown = false;
            paged = true;
        }
    }
    return {aligned.get(), paged};
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, ADisplacedSubstrateStoresItsBondSiteAndEachCellOnce)
{
    // Catches the cells placed without the multi cell's correction (or turned the wrong
    // way), a mirrored cell aligned at its unmirrored place, a cell record appended twice
    // or without its alias, and the bond site's result left unstored.
    constexpr double dx = 0.05, dy = -0.03, angle = 0.5;
    placeSubstrate(dx, dy, angle);
    EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 1);

    EXPECT_EQ(m_site->getAligned(), 1);
    EXPECT_NEAR(m_site->getCorrectX(), kMCPoint.x + dx, 0.005);
    EXPECT_NEAR(m_site->getCorrectY(), kMCPoint.y + dy, 0.005);
    EXPECT_NEAR(m_site->getCorrectT(), angle, 0.05);
    ASSERT_EQ(subSites(), 2) << "each cell appended once";
    const Point2D at(kMCPoint.x + dx, kMCPoint.y + dy);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Point2D expected = onMachine(kCells[i].x, kCells[i].y, at, angle);
        engine::Held<SiteParameter> cell = subSite(i);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->getAligned(), 1);
        EXPECT_NEAR(cell->getCorrectX(), expected.x, 0.005);
        EXPECT_NEAR(cell->getCorrectY(), expected.y, 0.005);
        EXPECT_NEAR(std::remainder(cell->getCorrectT() - kCells[i].t - angle, 360.0), 0.0, 0.05);
        EXPECT_EQ(cell->getAlias().str(), "C" + std::to_string(i + 1));
        EXPECT_TRUE(cell->IsStored());
    }
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, ARealignmentStoresTheNewCellsWithTheSiteAndDeletesTheOldOnes)
{
    // Catches the cell records stored apart from the bond site that names them (the site
    // read back from storage after the alignment named none), or the old cells' records
    // left behind.
    placeSubstrate(0.05, -0.03, 0.5);
    ASSERT_EQ(m_controller->AlignSubstrate("A", 0), 1);
    auto ids = [&] {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < subSites(); ++i) {
            engine::Held<SiteParameter> cell = subSite(i);
            out.push_back(cell ? cell->GetID() : 0);
        }
        return out;
    };
    const std::vector<int64_t> old = ids();
    ASSERT_EQ(old.size(), 2u);
    matrix().m_subSites.Clear();  // as the bond process does before it aligns a site anew
    ASSERT_EQ(m_controller->AlignSubstrate("A", 0), 1);
    const std::vector<int64_t> fresh = ids();
    ASSERT_EQ(fresh.size(), 2u);

    ASSERT_EQ(m_site->Refresh(), 0);  // what storage holds
    EXPECT_EQ(ids(), fresh);
    EXPECT_EQ(m_site->getAligned(), 1);
    for (int64_t id : old) {
        PtObject* record = nullptr;
        EXPECT_NE(m_site->GetBase()->Load(id, record), 0) << "the old cell record " << id;
        if (record) record->Forget();
    }
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, AnInkDotBeforeTheAlignmentRejectsTheMultiCell)
{
    // Catches a marked multi cell aligned anyway, or its cells looked at.
    setText(m_mc->getGeneralParList(), cell_par::kInkDot, "Before Align");
    VisionDataEntry* ink = taughtEntryOf(*m_mc->getVision(), cell_par::kFirstCamInkDot, bondKind("Ink", kMCPoint),
                                         kMCMark);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(ink, nullptr);
    placeSubstrate(0.0, 0.0, 0.0);
    m_site->setAligned();
    EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 1);
    EXPECT_EQ(m_site->getAligned(), 0);
    EXPECT_EQ(subSites(), 0) << "no cell looked at";
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, WithoutEyePointsTheNominalPlaceIsStored)
{
    // Catches an alignment run (or the site left unaligned) when the multi cell has none,
    // and a factor other than 1.
    setText(m_mc->getGeneralParList(), cell_par::kEyepoints, "Disable");
    setText(m_sc->getGeneralParList(), cell_par::kEyepoints, "Disable");
    setText(*m_bonder->generalParList(), "Temperature Compensation", "Enable");
    m_site->putT(2.0);
    m_site->setCorrected(1, 1, 1, 1, 0.5);
    placeSubstrate(0.3, 0.3, 1.0);  // not looked at
    EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 1);
    EXPECT_EQ(m_site->getAligned(), 1);
    EXPECT_EQ(m_site->getCorrectX(), kMCPoint.x);
    EXPECT_EQ(m_site->getCorrectY(), kMCPoint.y);
    EXPECT_EQ(m_site->getCorrectT(), 2.0);
    EXPECT_EQ(m_site->getAlignmentFactor(), 1.0);
    ASSERT_EQ(subSites(), 2);
    const Point2D expected = onMachine(kCells[1].x, kCells[1].y, kMCPoint, 2.0);
    EXPECT_NEAR(subSite(1)->getCorrectX(), expected.x, 1e-9);
    EXPECT_NEAR(subSite(1)->getCorrectY(), expected.y, 1e-9);
    EXPECT_NEAR(subSite(1)->getCorrectT(), 182.0, 1e-9);
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, TheTemperatureFactorScalesTheCellsOnlyStrictlyInsideItsBounds)
{
    // Catches bounds taken inclusive, the factor applied after the turn, or not at all.
    setText(m_sc->getGeneralParList(), cell_par::kEyepoints, "Disable");
    setText(*m_bonder->generalParList(), "Temperature Compensation", "Enable");
    constexpr double f = 1.002;
    m_site->setCorrected(kMCPoint.x, kMCPoint.y, 0.0, 90.0, f);
    struct Row {
        double min, max;
        bool scaled;
    } rows[] = {{f, 1.01, false}, {0.99, f, false}, {0.99, 1.01, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.min);
        m_bonder->setMinimumTemperatureFactor(r.min);
        m_bonder->setMaximumTemperatureFactor(r.max);
        matrix().m_subSites.Clear();
        ASSERT_EQ(m_controller->AlignSinglecell(m_site, 0), 1);
        ASSERT_EQ(subSites(), 1);
        const double k = r.scaled ? f : 1.0;
        const Point2D expected = onMachine(k * kCells[0].x, k * kCells[0].y, kMCPoint, 90.0);
        EXPECT_NEAR(subSite(0)->getCorrectX(), expected.x, 1e-9);
        EXPECT_NEAR(subSite(0)->getCorrectY(), expected.y, 1e-9);
    }
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, AFailedAlignmentLeavesTheSiteUnalignedAndAConveyorRunStops)
{
    // Catches a failed alignment stored as aligned, the manual fallback tried when it is
    // not allowed (or not tried when it is), and a conveyor-fed run going on with no cell
    // aligned.
    placeSubstrate(0.0, 0.0, 0.0);
    darken(m_mcEntry);
    ASSERT_FALSE(HasFatalFailure());
    {
        m_site->setAligned();
        const auto [result, manualTried] = alignCancellingPages(*m_controller);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m_site->getAligned(), 0);
        EXPECT_EQ(subSites(), 0);
        EXPECT_FALSE(manualTried);
    }
    {
        setText(m_app->getGeneralParList(), app_par::kAllowManualAlignmentForMC, "Yes");
        const auto [result, manualTried] = alignCancellingPages(*m_controller);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m_site->getAligned(), 0) << "the manual alignment did not finish";
        EXPECT_TRUE(manualTried);
    }

    // The multi cell found, its cells not: only a conveyor-fed (or chained) run stops.
    setText(m_app->getGeneralParList(), app_par::kAllowManualAlignmentForMC, "No");
    darken(m_mcEntry, false);
    darken(m_scEntry);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 1);
    EXPECT_EQ(m_site->getAligned(), 1);
    m_site->putDevType(PtString("MTS"));
    setText(*m_bonder->generalParList(), "Bond Material Loading", "Auto");
    ASSERT_EQ(m_controller->isMTSExists(0), 1);
    EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 0);
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, AnExceptionInsideTheAlignmentIsItsFailureAndTheThreadGoesOn)
{
    // Catches an exception of the alignment leaving the substrate alignment (or the
    // controller's thread) instead of ending that one alignment as failed.
    placeSubstrate(0.0, 0.0, 0.0);
    darken(m_mcEntry);
    ASSERT_FALSE(HasFatalFailure());
    m_site->setAligned();
    {
        FailingLog failing;
        EXPECT_EQ(m_controller->AlignSubstrate("A", 0), 1);
        EXPECT_GT(failing.thrown.load(), 0);
        EXPECT_EQ(m_site->getAligned(), 0);
        // The same on the controller's thread: the command ends, the thread stays.
        const int before = failing.thrown.load();
        EXPECT_EQ(m_controller->testAlign(PtString("MC1"), MCELL_TYPE, PtString(cell_par::kFirstCamAlign)), 1);
        EXPECT_EQ(m_controller->wt(-1), 1);
        EXPECT_GT(failing.thrown.load(), before);
    }
    EXPECT_EQ(m_controller->testAlign(PtString("MC1"), MCELL_TYPE, PtString(cell_par::kFirstCamAlign)), 1);
    EXPECT_EQ(m_controller->wt(-1), 1) << "the next command ran";
}

TEST_F(ProductionEndToEndAcceptanceSubstrateAlignment, MissingThingsAreRefusedWithCode2)
{
    // Catches a missing application, site, multi cell or single cell aligned with nothing.
    ASSERT_EQ(m_bonder->addNewApplication(PtString("B")), 1);
    {
        engine::Held<Application> b(m_bonder->getApplicationByName(PtString("B")));
        ASSERT_EQ(b->addBondSite(PtString("NoSuchCell")), 1);
    }
    ASSERT_EQ(m_mc->addSite(PtString("NoSuchSingleCell")), 1);
    struct Row {
        std::string app;
        int32_t site;
        const char* text;
    } rows[] = {{"Z", 0, "the application not found"},
                {"A", 5, "the site not found"},
                {"B", 0, "the multicell not found"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(m_controller->AlignSubstrate(r.app, r.site, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->description(), r.text);
    }
    std::unique_ptr<engine::EngineError> error;
    EXPECT_EQ(m_controller->AlignSinglecell(m_site, 2, &error), 0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "the singlecell not found");
    EXPECT_EQ(m_controller->AlignSinglecell(m_site, 9, &error), 0);
    EXPECT_EQ(error->description(), "the site not found");
}

}  // namespace
