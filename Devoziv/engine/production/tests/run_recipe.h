#pragma once
// A production run for tests on the simulated machine: application "A" that bonds die "WH"
// from a workholder onto the sites of single cell "SC1" in multi cell "MC1". The cells have
// no eye points, so the substrate alignment takes their nominal places without vision.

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

// A bond site of the application naming "MC1" (the alignment appends its single-cell
// sites).
inline void addMultiCellSite(Application& app, double x)
{
    auto* bondSite = new MatrixSite(PtString("MC1"));
    bondSite->putEnabled(1);
    bondSite->putZ(10.0);
    bondSite->putX(x);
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
    if (sc) {
        setText(sc->getGeneralParList(), cell_par::kEyepoints, "Disable");
        sc->Forget();
    }
    EXPECT_EQ(bonder.addNewMultiCell("MC1"), 1);
    if (MC* mc = bonder.getMultiCellByName("MC1")) {
        auto* scSite = new SiteParameter(PtString("SC1"));
        scSite->putEnabled(1);
        mc->m_sites.append(scSite);
        setText(mc->getGeneralParList(), cell_par::kEyepoints, "Disable");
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

// The controller's load command of that code (26 tray, 27 substrate) run to its end; 1
// when it succeeded.
inline int loadThrough(AppController& controller, int (AppController::*command)(engine::ErrorOut))
{
    if (!(controller.*command)(nullptr)) return 0;
    (void)controller.wt(-1);
    return controller.isOk() ? 1 : 0;
}

}  // namespace engine::test
