#pragma once
// A production run for tests on the simulated machine: the stand-ins of the operations
// production reaches through the seam (material check, substrate alignment, loads, the
// manual substrate change), and application "A" that bonds die "WH" from a workholder
// onto the sites of single cell "SC1" in multi cell "MC1".

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/production/later_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace engine::test {

inline constexpr double kHolderX = 100.0, kHolderY = -20.0;  // where the workholder's die lies
inline constexpr double kBondX = 40.0, kBondY = -10.0;       // the first bond site of the cell
inline constexpr double kPickSurface = 20.0;  // the pick-up site's height over the carrier's own

inline void setText(ParList& list, const char* name, const std::string& text)
{
    Parameter* p = list.getPar(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->setValString(text), 1) << name << " = " << text;
    p->Forget();
}

// The material is there, the substrate aligns (every bond site and its single-cell sites
// marked aligned) unless told, and every call is counted.
struct RunOperations : LaterOperations {
    std::atomic<int> loaded{1};
    std::atomic<int> aligns{1};
    std::atomic<int> materialChecks{0}, alignments{0}, substrateChanges{0}, substrateLoads{0}, waferUnloads{0};
    // Of the alignments, those the multi-cell bond process asked for.
    std::atomic<int> multiCellAlignments{0};
    // Called on the controller's thread at each substrate load (the substrate of the test
    // stays unloaded, so every cycle asks for it) and each alignment: count, controller.
    std::function<void(int, AppController&)> onLoadSubstrate;
    std::function<void(int, AppController&)> onAlign;

    int checkLoadMaterial(AppController&, int32_t& isLoaded) override
    {
        ++materialChecks;
        isLoaded = loaded;
        return 1;
    }
    int alignAppSubstrate(AppController& c, std::deque<Cycle>&) override
    {
        const int n = ++alignments;
        if (onAlign) onAlign(n, c);
        if (!aligns) return 0;
        alignAll(c.getCurrentApplication());
        return 1;
    }
    int alignAppSubstrateMC(AppController& c, std::deque<Cycle>& cycles) override
    {
        ++multiCellAlignments;
        return alignAppSubstrate(c, cycles);
    }
    int requestToChangeSubstrateMan(AppController&) override
    {
        ++substrateChanges;
        return 1;
    }
    int loadSubstrate(AppController& c) override
    {
        const int n = ++substrateLoads;
        if (onLoadSubstrate) onLoadSubstrate(n, c);
        return 1;
    }
    int unloadWafer(AppController&) override
    {
        ++waferUnloads;
        return 1;
    }
    static void alignAll(Application* app)
    {
        for (int32_t i = 0; app && i < app->m_bondSites.Count(); ++i) {
            SiteParameter* site = app->m_bondSites.Item(i);
            if (!site) continue;
            site->m_aligned = 1;
            if (auto* matrix = dynamic_cast<MatrixSite*>(site))
                for (int32_t k = 0; k < matrix->m_subSites.Count(); ++k)
                    if (SiteParameter* sub = matrix->m_subSites.Item(k)) {
                        sub->m_aligned = 1;
                        sub->Forget();
                    }
            site->Forget();
        }
    }
};

// The head ready to pick with the die's tool mounted (no exchange before the pick).
inline void mountToolOf(BHead& head, Die& die)
{
    PUpTool& tool = *head.getPUpTool();
    tool.putToolName(die.getPickupToolName());
    head.initialize();
    ASSERT_EQ(head.wt(-1), 1);
    ASSERT_EQ(tool.isToolHolderPresent(), 1);
    ASSERT_EQ(head.initAxes(), 1);
    ASSERT_EQ(head.wt(-1), 1);
    ASSERT_EQ(head.getYAxis()->travelSet(100.0), 1);
    ASSERT_EQ(head.getPUYAxis()->travelSet(200.0), 1);
}

// A bond site of the application naming "MC1" with its single-cell site "SC1".
inline void addMultiCellSite(Application& app, double x)
{
    auto* bondSite = new MatrixSite(PtString("MC1"));
    bondSite->putEnabled(1);
    bondSite->putZ(10.0);
    bondSite->putX(x);
    auto* sub = new SiteParameter(PtString("SC1"));
    sub->putEnabled(1);
    bondSite->m_subSites.append(sub);
    app.m_bondSites.append(bondSite);
    app.Store(3);
}

// Application "A" made current: nSites positions of die "WH", its carrier (a workholder
// unless told: "Wafer" gives an empty wafer to fill) loaded.
inline Application* workholderApplication(Bonder& bonder, AppController& controller, int32_t nSites,
                                          const char* dispenseCycle, const char* from = "Workholder")
{
    EXPECT_EQ(bonder.addNewDie("WH"), 1);
    Die* die = bonder.getDieByName("WH");
    if (!die) return nullptr;
    setText(die->getGeneralParList(), "Get Die From", from);
    EXPECT_TRUE(bonder.addNewDieCarrier("WH"));
    DieCarrier* carrier = bonder.getDieCarrierByName("WH");
    if (!carrier) {
        ADD_FAILURE() << "no carrier";
        return nullptr;
    }
    carrier->putDieName(PtString("WH"));
    if (auto* holder = dynamic_cast<WorkholderCarrier*>(carrier)) {
        holder->getSite()->putX(kHolderX);
        holder->getSite()->putY(kHolderY);
        holder->getSite()->putZ(0.0);  // the pick goes kPickSurface below the reference
    }
    mountToolOf(*bonder.getHead(), *die);

    EXPECT_EQ(bonder.addNewSingleCell("SC1"), 1);
    SC* sc = bonder.getSingleCellByName("SC1");
    for (int32_t i = 0; sc && i < nSites; ++i) {
        auto* site = new SiteParameter(PtString("WH"));
        site->putX(kBondX + 6.0 * i);
        site->putY(kBondY);
        site->putZ(1.0);
        site->putEnabled(1);
        sc->m_sites.append(site);
    }
    if (sc) sc->Forget();
    EXPECT_EQ(bonder.addNewMultiCell("MC1"), 1);
    if (MC* mc = bonder.getMultiCellByName("MC1")) {
        auto* scSite = new SiteParameter(PtString("SC1"));
        scSite->putEnabled(1);
        mc->m_sites.append(scSite);
        mc->Forget();
    }

    EXPECT_EQ(bonder.addNewApplication("A"), 1);
    Application* app = bonder.getApplicationByName("A");
    if (!app) return nullptr;
    setText(app->getGeneralParList(), "Dispense Cycle", dispenseCycle);
    EXPECT_EQ(app->addPUSite(PtString("WH")), 1);
    if (auto* pu = dynamic_cast<AppPUSitePar*>(app->getPUSites().Item(0))) {
        pu->putDevType(PtString(from));
        pu->putEnabled(1);
        pu->putZ(kPickSurface);
        if (pu->getCarrierStates().GetNum() == 0) pu->getCarrierStates().Append(new CarrierState(PtString("WH")));
        pu->Forget();
    }
    addMultiCellSite(*app, 0.0);
    app->Forget();
    EXPECT_EQ(controller.setCurrentApplication("A"), 1);
    Application* current = controller.getCurrentApplication();
    if (current) current->setCarriersLoaded(1);
    return current;
}

}  // namespace engine::test
