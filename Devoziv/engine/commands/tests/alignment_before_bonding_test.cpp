// The substrate and wafer alignment before bonding on the simulated machine: the sites a
// cycle range aligns (seen by the alignment trace's segment lines and the sub-sites taken
// off), the results with and without a conveyor, the manual substrate change in demo mode,
// the wafer pick-up sites shifted onto a test die found in the scene, and the fall-backs
// after a failed test-die alignment. The operation runs on a thread of its own standing in
// for the controller's; the test answers the wizards' pages.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cycle.h"
#include "engine/db/die.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/teach_machine.h"
#include "wafer_scene_fixture.h"
#include "win/timescale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::Point2D;
using wafertest::kWaferSite;

enum class Variant { SingleCell, MultiCell };

constexpr int32_t kLoadSubstrates = 11;       // the controller's event
constexpr int32_t kInterfaceUpdatingOn = 34;  // the street walk's first event

struct BondSite {
    const char* alias;
    int32_t aligned;
};

class ProductionEndToEndAcceptanceAlignBeforeBonding : public wafertest::WaferSceneTest {
protected:
    void SetUp() override
    {
        WaferSceneTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(m_bonder->addNewApplication(PtString("A")), 1);
        ASSERT_EQ(m_controller->setCurrentApplication(PtString("A")), 1);
        m_app = m_controller->getCurrentApplication();
        ASSERT_NE(m_app, nullptr);
        m_app->setSubstrateLoaded();
        m_plainDie = die("G", "Gel Pack", {0.0, 0.0});
    }

    // Bond sites of the application, each with one sub-site; conveyor: the first one is
    // served by the conveyor and the bonder loads its boards automatically.
    void addBondSites(const std::vector<BondSite>& sites, bool conveyor = false)
    {
        const size_t first = static_cast<size_t>(m_app->getBondSites().Count());
        for (size_t i = 0; i < sites.size(); ++i) {
            auto* site = new MatrixSite(PtString("S" + std::to_string(first + i)));
            site->putAlias(PtString(sites[i].alias));
            site->putEnabled(1);
            if (conveyor && i == 0) site->putDevType(PtString("MTS"));
            site->m_aligned = sites[i].aligned;
            site->m_subSites.append(new SiteParameter(PtString("SC1")));
            ASSERT_EQ(m_app->getBondSites().append(site), 1);
        }
        m_app->Store(3);
        setParameter(m_bonder->m_generalParams, "Bond Material Loading", conveyor ? "Auto" : "Manual");
    }
    // A pick-up site of the application.
    void addPickupSite(const char* name, const char* devType, Point2D at)
    {
        auto* site = new SiteParameter(PtString(name));
        site->putDevType(PtString(devType));
        site->putX(at.x);
        site->putY(at.y);
        ASSERT_EQ(m_app->getPUSites().append(site), 1);
        m_app->Store(3);
    }
    Point2D pickupSite(int32_t index)
    {
        engine::Held<SiteParameter> site(m_app->getPUSites().Item(index));
        return site ? Point2D(site->getX(), site->getY()) : Point2D(1e9, 1e9);
    }
    int32_t subSites(int32_t index)
    {
        engine::Held<SiteParameter> site(m_app->getBondSites().Item(index));
        auto* matrix = dynamic_cast<MatrixSite*>(site.get());
        return matrix ? matrix->m_subSites.Count() : -1;
    }
    int32_t aligned(int32_t index)
    {
        engine::Held<SiteParameter> site(m_app->getBondSites().Item(index));
        return site ? site->getAligned() : -1;
    }
    std::deque<Cycle> cyclesOn(const std::vector<int32_t>& sites, Die* die)
    {
        std::deque<Cycle> cycles;
        for (int32_t i = 0; i < static_cast<int32_t>(sites.size()); ++i) cycles.emplace_back(die, sites[i], 0, i);
        return cycles;
    }

    // Runs the variant on a thread of its own; every page the assistant shows meanwhile is
    // answered with Cancel and its header kept. The operation's result.
    int align(Variant variant, std::deque<Cycle>& cycles)
    {
        m_headers.clear();
        auto done = std::async(std::launch::async, [&] {
            return variant == Variant::SingleCell ? m_controller->alignAppSubstrate(cycles)
                                                  : m_controller->alignAppSubstrateMC(cycles);
        });
        Assistant* a = engine::assistant();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the alignment did not end";
                m_controller->stopApplication();
                break;
            }
            if (a && a->isBusy()) {
                m_headers.push_back(a->page().header);
                a->pressButton(AB_CANCEL);
            }
        }
        return done.get();
    }
    static int count(const engine::test::LogCapture& log, const std::string& text)
    {
        int n = 0;
        for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos;
        return n;
    }
    static bool contains(const std::vector<int32_t>& events, int32_t id)
    {
        return std::find(events.begin(), events.end(), id) != events.end();
    }

    Application* m_app = nullptr;
    Die* m_plainDie = nullptr;
    std::vector<std::string> m_headers;
    win::ScopedTimeScale m_fast{0.2};
};

TEST_F(ProductionEndToEndAcceptanceAlignBeforeBonding, TheCycleRangeAlignsEachSiteOnceAndAnswersByConveyorAndAlignment)
{
    // Catches a site aligned once per cycle (sites sharing the first site's alias count as
    // it), an aligned site aligned again by the single-cell variant or not again by the
    // multi-cell one, sub-sites left on a site aligned anew, and an empty or unaligned range
    // let through with a conveyor.
    struct Row {
        const char* name;
        Variant variant;
        std::vector<BondSite> sites;
        bool conveyor;
        std::vector<int32_t> cycleSites;
        int result;
        int alignments;
        std::vector<int32_t> subSitesAfter;
        const char* trace;
        std::vector<int32_t> alignedAfter = {};  // each site's Aligned flag afterwards, -1 not looked at
    };
    const Row rows[] = {
        {"empty range, conveyor", Variant::SingleCell, {{"P", 0}}, true, {}, 0, 0, {1},
         "alignAppSubstrate::bAligned=FALSE"},
        {"empty range, no conveyor", Variant::SingleCell, {{"P", 0}}, false, {}, 1, 0, {1}, nullptr},
        {"empty range, multi cell, conveyor", Variant::MultiCell, {{"P", 0}}, true, {}, 0, 0, {1},
         "alignAppSubstrate::bAligned=FALSE"},
        {"two cycles on the first site's alias", Variant::SingleCell, {{"P", 0}, {"P", 0}}, false, {0, 1}, 1, 1,
         {0, 1}, nullptr},
        {"a site of another alias aligned too", Variant::SingleCell, {{"P", 0}, {"P", 0}, {"Q", 0}}, false,
         {0, 1, 2}, 1, 2, {0, 1, 0}, nullptr},
        {"an aligned site counts as aligned", Variant::SingleCell, {{"P", 1}}, true, {0, 0}, 1, 0, {1},
         "alignAppSubstrate::bAligned=TRUE"},
        {"multi cell aligns an aligned site again", Variant::MultiCell, {{"P", 1}}, false, {0, 0}, 1, 1, {0},
         nullptr},
        {"multi cell leaves a site of the first site's alias as it is", Variant::MultiCell, {{"P", 0}, {"P", 1}},
         false, {0, 1}, 1, 1, {0, 1}, nullptr, {-1, 1}},
        {"a cycle without its site", Variant::SingleCell, {{"P", 0}}, false, {0, 3}, 0, 1, {0},
         "alignAppSubstrate::pMCSite in cycle list is NULL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_app->getBondSites().Clear();
        addBondSites(row.sites, row.conveyor);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(m_controller->isMTSExists(0), row.conveyor ? 1 : 0);
        std::deque<Cycle> cycles = cyclesOn(row.cycleSites, m_plainDie);
        engine::test::LogCapture log;
        EXPECT_EQ(align(row.variant, cycles), row.result);
        EXPECT_EQ(count(log, "STARTING ALIGNMENT SEGMENT"), row.alignments);
        EXPECT_EQ(count(log, "END OF ALIGNMENT SEGMENT"), row.alignments);
        for (size_t i = 0; i < row.subSitesAfter.size(); ++i)
            EXPECT_EQ(subSites(static_cast<int32_t>(i)), row.subSitesAfter[i]) << "site " << i;
        for (size_t i = 0; i < row.alignedAfter.size(); ++i) {
            if (row.alignedAfter[i] >= 0) {
                EXPECT_EQ(aligned(static_cast<int32_t>(i)), row.alignedAfter[i]) << "site " << i;
            }
        }
        if (row.trace) {
            EXPECT_EQ(count(log, row.trace), 1) << row.trace;
        }
        EXPECT_TRUE(m_headers.empty()) << "no page";
        EXPECT_EQ(cycles.size(), row.cycleSites.size()) << "the range is left as it was";
    }
}

TEST_F(ProductionEndToEndAcceptanceAlignBeforeBonding, DemoModeWithoutASubstrateAsksForTheChangeAndAlignsNothing)
{
    // Catches an unloaded substrate in demo mode loaded or aligned instead of the operator
    // being asked to change it, and the run let go on.
    addBondSites({{"P", 0}});
    setParameter(m_controller->m_params, engine::kRunningMode, engine::kDemoMode);
    m_app->setSubstrateUnloaded();
    ASSERT_EQ(m_controller->isDemoMode(), 1);
    std::deque<Cycle> cycles = cyclesOn({0}, m_plainDie);
    drainEvents();
    engine::test::LogCapture log;
    EXPECT_EQ(align(Variant::SingleCell, cycles), 0);
    EXPECT_EQ(count(log, "STARTING ALIGNMENT SEGMENT"), 0);
    EXPECT_EQ(subSites(0), 1);
    EXPECT_EQ(m_app->isSubstrateLoaded(), 0) << "not loaded in its place";
    EXPECT_TRUE(contains(drainEvents(), kLoadSubstrates)) << "the manual substrate change was asked for";
}

class ProductionEndToEndAcceptanceAlignBeforeBondingWafer : public ProductionEndToEndAcceptanceAlignBeforeBonding {
protected:
    // Wafer "W" of die "W" lying where the taught test die was, the table at rest; an
    // aligned bond site, cycles of the wafer die, two wafer pick-up sites and a gel pack's.
    void SetUp() override
    {
        ProductionEndToEndAcceptanceAlignBeforeBonding::SetUp();
        if (HasFatalFailure()) return;
        tableAtRest();
        m_wafer = waferDie("W");
        ASSERT_NE(m_wafer, nullptr);
        m_wafer->m_bindX = kWaferSite.centre.x;
        m_wafer->m_bindY = kWaferSite.centre.y;
        WaferDevice* table = m_bonder->getWaferDevice();
        ASSERT_EQ(table->absMoveXYT(0.0, 0.0, 0.0), 1);
        ASSERT_EQ(table->wt(-1), 1);
        view(kWaferSite, kWaferSite.centre);
        addBondSites({{"P", 1}});
        addPickupSite("PG", "Gel Pack", {1.0, 2.0});
        addPickupSite("PW1", "Wafer", kWaferSite.centre);
        addPickupSite("PW2", "Wafer", {kWaferSite.centre.x + 10.0, kWaferSite.centre.y + 5.0});
        m_app->putUseNewPickupMaterial(1);
        m_cycles = cyclesOn({0, 0}, dieNamed("W"));
    }

    Wafer* m_wafer = nullptr;
    std::deque<Cycle> m_cycles;
    std::vector<Point2D> m_offsets{{-3.0, 1.5}};
};

TEST_F(ProductionEndToEndAcceptanceAlignBeforeBondingWafer, NewPickupMaterialShiftsEveryWaferPickupSiteOntoTheFoundTestDie)
{
    // Catches the wafer steps skipped for new pick-up material, the pick-up sites left where
    // they were or shifted by something other than the test die's offset, a non-wafer site
    // shifted, the sites' new places not stored, and the new-material flag handled the
    // wrong way by either variant.
    ASSERT_NE(taughtEntryOf(*m_wafer->getVision(), "1st Cam Align", kWaferSite, m_offsets), nullptr);
    constexpr double dx = 0.05, dy = -0.03;
    int pass = 0;
    for (Variant variant : {Variant::SingleCell, Variant::MultiCell}) {
        SCOPED_TRACE(variant == Variant::SingleCell ? "single cell" : "multi cell");
        // Each pass finds the die (dx, dy) further on than the last one left the sites.
        ++pass;
        placeObject(kWaferSite, m_offsets, pass * dx, pass * dy, 0.0);
        const Point2D gel = pickupSite(0), w1 = pickupSite(1), w2 = pickupSite(2);
        m_app->putUseNewPickupMaterial(1);
        drainEvents();
        EXPECT_EQ(align(variant, m_cycles), 1);
        EXPECT_TRUE(m_headers.empty()) << "no page";
        EXPECT_EQ(m_controller->m_pWaferAlignDie.get(), dieNamed("W"));
        EXPECT_TRUE(contains(drainEvents(), engine::ACE_ALIGN_COMPLETED)) << "the test die was aligned";
        EXPECT_EQ(m_app->getUseNewPickupMaterial(), variant == Variant::SingleCell ? 1 : 0);

        const Point2D n1 = pickupSite(1), n2 = pickupSite(2);
        EXPECT_NEAR(n1.x - w1.x, dx, 0.005);
        EXPECT_NEAR(n1.y - w1.y, dy, 0.005);
        EXPECT_NEAR(n2.x - w2.x, n1.x - w1.x, 1e-9);
        EXPECT_NEAR(n2.y - w2.y, n1.y - w1.y, 1e-9);
        EXPECT_NEAR(n1.x, m_wafer->placementX() + m_wafer->getIncreaseMapSizeBy() * m_wafer->getXIndex(), 1e-9);
        EXPECT_NEAR(n1.y, m_wafer->placementY(), 1e-9);
        EXPECT_EQ(pickupSite(0).x, gel.x);
        EXPECT_EQ(pickupSite(0).y, gel.y);
        engine::Held<SiteParameter> site(m_app->getPUSites().Item(1));
        ASSERT_TRUE(site);
        EXPECT_FALSE(site->IsChanged()) << "stored";
    }
}

TEST_F(ProductionEndToEndAcceptanceAlignBeforeBondingWafer, TheWaferIsAlignedOnlyForNewOrReloadedMaterial)
{
    // Catches the wafer aligned for material already in use, a reloaded carrier or the
    // operator's cassette choice not taken as new material (the choice left set), and a
    // multi-cell alignment that goes on aligning sites after meeting new wafer material.
    ASSERT_NE(taughtEntryOf(*m_wafer->getVision(), "1st Cam Align", kWaferSite, m_offsets), nullptr);
    addBondSites({{"Q", 0}});  // a second substrate site, not aligned
    ASSERT_FALSE(HasFatalFailure());
    struct Row {
        const char* name;
        Variant variant;
        int32_t newMaterial, carrierUnloaded, autoWCH;
        bool wafer;
        int32_t secondSiteSubSites;  // 0: aligned in this call
    };
    const Row rows[] = {
        {"material in use", Variant::SingleCell, 0, 0, 0, false, 0},
        {"carrier reloaded", Variant::SingleCell, 0, 1, 0, true, 0},
        {"the cassette's wafer chosen", Variant::SingleCell, 0, 0, 1, true, 0},
        {"multi cell, new material", Variant::MultiCell, 1, 0, 0, true, 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The die lies 0.05 mm further on in each row: an alignment has something to shift.
        ++n;
        placeObject(kWaferSite, m_offsets, 0.05 * n, 0.0, 0.0);
        {
            engine::Held<SiteParameter> second(m_app->getBondSites().Item(1));
            auto* matrix = dynamic_cast<MatrixSite*>(second.get());
            ASSERT_NE(matrix, nullptr);
            if (matrix->m_subSites.Count() == 0) matrix->m_subSites.append(new SiteParameter(PtString("SC1")));
        }
        m_app->putUseNewPickupMaterial(row.newMaterial);
        m_app->m_wasCarrierUnload = row.carrierUnloaded;
        m_controller->m_isAutoWCH = row.autoWCH;
        std::deque<Cycle> cycles = cyclesOn({0, 1}, dieNamed("W"));
        const Point2D before = pickupSite(1);
        drainEvents();
        engine::test::LogCapture log;
        const int result = align(row.variant, cycles);
        EXPECT_EQ(contains(drainEvents(), engine::ACE_ALIGN_COMPLETED), row.wafer) << "the test die aligned";
        if (row.wafer) {
            EXPECT_GT(pickupSite(1).x - before.x, 0.02) << "the wafer pick-up site shifted";
            EXPECT_EQ(result, 1);
        } else {
            EXPECT_EQ(pickupSite(1).x, before.x);
        }
        EXPECT_EQ(m_controller->m_isAutoWCH.load(), 0);
        EXPECT_EQ(subSites(1), row.secondSiteSubSites);
        EXPECT_EQ(count(log, "STARTING ALIGNMENT SEGMENT"), 1);
        EXPECT_TRUE(m_headers.empty()) << "no page";
    }
}

TEST_F(ProductionEndToEndAcceptanceAlignBeforeBondingWafer, AFailedTestDieGoesToTheManualAlignmentAndTriesTheStreetOnlyWhenNotAllowed)
{
    // Catches the street alignment tried although the operator is to align the wafer by
    // hand, the carrier alignment wizard not offered after a failed street alignment, and a
    // cancelled wizard taken as an aligned wafer (pick-up sites shifted).
    struct Row {
        const char* name;
        const char* allowManual;
        Variant variant;
        bool street;
    };
    const Row rows[] = {
        {"manual allowed", "Yes", Variant::SingleCell, false},
        {"manual allowed, multi cell", "Yes", Variant::MultiCell, false},
        {"manual not allowed", "No", Variant::SingleCell, true},
    };
    // Nothing taught: the test die is not found.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setParameter(m_app->getGeneralParList(), app_par::kAllowManualAlignmentForWafer, row.allowManual);
        m_app->putUseNewPickupMaterial(1);
        const Point2D w1 = pickupSite(1);
        m_controller->m_sObjName = PtString("");
        drainEvents();
        EXPECT_EQ(align(row.variant, m_cycles), 0);
        const std::vector<int32_t> events = drainEvents();
        const bool streetPage =
            std::find(m_headers.begin(), m_headers.end(), "Street Align of the Wafer") != m_headers.end();
        EXPECT_EQ(streetPage, row.street);
        EXPECT_EQ(contains(events, kInterfaceUpdatingOn), row.street) << "the street walk began";
        ASSERT_FALSE(m_headers.empty());
        EXPECT_NE(m_headers.back(), "Street Align of the Wafer") << "the carrier alignment wizard came last";
        EXPECT_EQ(m_controller->m_sObjName.str(), "W");
        EXPECT_EQ(pickupSite(1).x, w1.x);
        EXPECT_EQ(pickupSite(1).y, w1.y);
    }
}

}  // namespace
