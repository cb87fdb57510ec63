// The application's stored copy of the bonding-cycle sequence, kept so that an interrupted
// run resumes where it stopped, and the print of the sequence before the bond process.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"

#include <map>
#include <string>
#include <vector>

namespace {

void removeStoredCycles(Application& app)
{
    while (app.getBondingCycles().GetNum() > 0)
        if (!app.removeBondingCycle(0))
            break;  // an element that cannot be read: the database reported it
}

}  // namespace

void AppController::setApplicationBondingCycles(Application& app, const std::deque<Cycle>& cycles)
{
    // The old cycles go and the new ones come in the one store of the application.
    std::vector<Cycle*> old;
    while (app.getBondingCycles().GetNum() > 0) {
        Cycle* cycle = app.takeBondingCycle(0);
        if (!cycle)
            break;  // an element that cannot be read: the database reported it
        old.push_back(cycle);
    }
    for (const Cycle& record : cycles) {
        auto* stored = new Cycle(record);
        stored->Assign(app.GetBase());
        app.getBondingCycles().Append(stored);  // the set holds it
    }
    (void)app.storeRemovingCycles(old);
}

void AppController::getApplicationBondingCycles(Application& app, std::deque<Cycle>& cycles)
{
    cycles.clear();
    CycleSet& set = app.getBondingCycles();
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        Cycle* stored = nullptr;
        if (set.Get(stored, i) != 0 || !stored)
            continue;
        cycles.push_back(*stored);
        set.Unget(stored);
    }
}

void AppController::removeFirstApplicationBondingCycle(Application& app)
{
    // One transaction per cycle: the application and the cycle's record change together.
    std::vector<Cycle*> taken;
    if (Cycle* cycle = app.takeBondingCycle(0))
        taken.push_back(cycle);
    (void)app.storeRemovingCycles(taken);
}

int AppController::clearApplicationBondingCycles(engine::ErrorOut error)
{
    // Held through the change: no command can start meanwhile.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, "AppController::clearApplicationBondingCycles",
                                                            "Application Controller is busy", 0),
                      error);
    Application* app = m_pCurrApp.load();
    if (!app) {
        engine::traceLog(" Error: No current application!", 1);
        return 1;
    }
    removeStoredCycles(*app);
    app->Store(3);
    return 1;
}

void AppController::printDispenseCycles(const std::deque<Cycle>& cycles)
{
    engine::traceLog("****************PREPARE FOR BOND EXECUTION*****************", 0);
    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    // The cycles of one bond site share its multi cell and the cycles of one die its tool:
    // each is looked up once (by name, and through every tool of the bonder).
    struct BondSiteCell {
        engine::ComponentRef<SiteParameter> site;
        engine::ComponentRef<MC> mc;
    };
    std::map<int32_t, BondSiteCell> cells;
    std::map<const Die*, int32_t> toolIndexes;
    for (const Cycle& record : cycles) {
        auto [cell, fresh] = cells.try_emplace(record.getMCIdx());
        BondSiteCell& known = cell->second;
        if (fresh && app)
            known.site.adopt(app->m_bondSites.Item(record.getMCIdx()));
        if (fresh && known.site && bonder)
            known.mc.adopt(bonder->getMultiCellByName(known.site->getName()));
        SiteParameter* bondSite = known.site.get();
        engine::ComponentRef<SiteParameter> mcSite;
        if (known.mc)
            mcSite.adopt(known.mc->m_sites.Item(record.getSCIdx()));
        if (!mcSite) {
            engine::segmentTrace(engine::SEG_CYCLE, "Error in Cycle description. Reload Application", 4);
            return;
        }
        const bool dispense = record.getCycleOperation() == BCO_DISPENSE;
        std::string line = dispense ? "DISPENSE: " : "PICKUP AND BOND: ";
        line += engine::describeCyclePosition(*bondSite, *mcSite, record.getDie()).str();
        if (record.getCycleOperation() == BCO_PU_BOND) {
            auto [tool, unknown] = toolIndexes.try_emplace(record.getDie(), 0);
            if (unknown)
                tool->second = record.getToolIdx();
            line += " tool_" + std::to_string(tool->second + 1);
        }
        if (record.IsDetectSurface())
            line += " Detect Surface";
        engine::segmentTrace(engine::SEG_CYCLE, line, 3);
    }
    engine::traceLog("****************READY FOR BOND EXECUTION*****************", 0);
}

void AppController::setCurMCId(const PtString& name) { lockedSet(m_curMCId, name); }
PtString AppController::getCurMCId() { return lockedGet(m_curMCId); }
void AppController::setCurCarrId(const PtString& name) { lockedSet(m_curCarrId, name); }
PtString AppController::getCurCarrId() { return lockedGet(m_curCarrId); }
