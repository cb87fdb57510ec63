// The application's stored copy of the bonding-cycle sequence, kept so that an interrupted
// run resumes where it stopped, and the print of the sequence before the bond process.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes every cycle out of the application's set, held for the caller.
std::vector<Cycle*> takeAllCycles(Application& app)
{
    std::vector<Cycle*> taken;
    while (app.getBondingCycles().GetNum() > 0) {
        Cycle* cycle = app.takeBondingCycle(0);
        if (!cycle)
            break;  // an element that cannot be read: the database reported it
        taken.push_back(cycle);
    }
    return taken;
}

// True the first time it is asked for this open of the database.
bool firstSweep(const PtBase& base)
{
    static std::mutex lock;
    static std::set<uint64_t> swept;
    std::lock_guard guard(lock);
    return swept.insert(base.OpenNumber()).second;
}

// The stored Cycle records of the database that no application lists, held for the
// caller, leaving out those in known: records a process left when it ended between the
// removal of cycles from a set and the deletion of their records. Looked for once per
// open of the database (this process deletes the records it unlinks itself), as it
// may read every application. The applications in memory answer with their sets as they
// are now (what their next store writes); the others are read. None when an application
// cannot be read: it may list any of them.
std::vector<Cycle*> unlistedCycles(PtBase& base, const std::vector<Cycle*>& known)
{
    if (!firstSweep(base))
        return {};
    std::set<int64_t> candidates;
    for (int64_t id : base.StoredIds(Cycle::ptClassNo))
        candidates.insert(id);
    for (const Cycle* cycle : known)
        candidates.erase(cycle->GetID());
    if (candidates.empty())
        return {};
    auto dropListed = [&](PtObject* obj) {
        if (auto* app = dynamic_cast<Application*>(obj))
            for (int64_t id : app->getBondingCycles().GetIds())
                candidates.erase(id);
        obj->Forget();
    };
    std::vector<int64_t> notInMemory;
    for (int64_t id : base.StoredIds(Application::ptClassNo)) {
        if (PtObject* obj = base.findResident(id))
            dropListed(obj);
        else
            notInMemory.push_back(id);
    }
    for (int64_t id : notInMemory) {
        if (candidates.empty())
            break;
        PtObject* obj = nullptr;
        if (base.Load(id, obj, Application::ptClassNo) != 0 || !obj)
            return {};
        dropListed(obj);
    }
    std::vector<Cycle*> unlisted;
    for (int64_t id : candidates) {
        PtObject* obj = base.findResident(id);
        if (!obj && base.Load(id, obj, Cycle::ptClassNo) != 0)
            continue;  // unreadable: the database reported it
        if (auto* cycle = dynamic_cast<Cycle*>(obj))
            unlisted.push_back(cycle);
        else if (obj)
            obj->Forget();
    }
    return unlisted;
}

// Stores the application, deleting the records of removed (released) and of every other
// Cycle no application lists, in one transaction.
void storeDeletingUnlisted(Application& app, std::vector<Cycle*> removed)
{
    if (PtBase* base = app.GetBase()) {
        std::vector<Cycle*> unlisted = unlistedCycles(*base, removed);
        removed.insert(removed.end(), unlisted.begin(), unlisted.end());
    }
    (void)app.storeRemovingCycles(removed);
}

// Deletes the taken cycles (released) with the application's store; an application
// deleted meanwhile only lets them go, leaving records that no application lists.
void deleteCycles(Application& app, std::vector<Cycle*> cycles)
{
    if (app.GetBase() && !app.IsDeleted()) {
        storeDeletingUnlisted(app, std::move(cycles));
        return;
    }
    for (Cycle* cycle : cycles)
        cycle->Forget();
}

// Every member of the record the same: the die, the label, the indexes, the operation,
// the results and the flags.
bool sameRecord(const Cycle& a, const Cycle& b)
{
    return a.getDie() == b.getDie() && a.getLabel() == b.getLabel() && a.getMCIdx() == b.getMCIdx() &&
           a.getSCIdx() == b.getSCIdx() && a.getDieIdx() == b.getDieIdx() &&
           a.getCycleOperation() == b.getCycleOperation() && a.getSurfaceDetected() == b.getSurfaceDetected() &&
           a.getDetectedZ() == b.getDetectedZ() && a.getAlignDX() == b.getAlignDX() &&
           a.getAlignDY() == b.getAlignDY() && a.getAlignDT() == b.getAlignDT() &&
           a.IsDetectSurface() == b.IsDetectSurface() && a.getEnable() == b.getEnable() &&
           a.getDoBond() == b.getDoBond();
}

// True when the set lists exactly these cycles, in this order, each stored and unchanged
// since (an element that cannot be read, a new or a changed one answers false).
bool holdsSequence(CycleSet& set, const std::deque<Cycle>& cycles)
{
    if (cycles.empty() || set.GetNum() != cycles.size())
        return false;
    for (uint32_t i = 0; i < set.GetNum(); ++i) {
        Cycle* stored = nullptr;
        if (set.Get(stored, i) != 0 || !stored)
            return false;
        const bool same = stored->IsStored() && !stored->IsModified() && sameRecord(*stored, cycles[i]);
        set.Unget(stored);
        if (!same)
            return false;
    }
    return true;
}

}  // namespace

void AppController::setApplicationBondingCycles(Application& app, const std::deque<Cycle>& cycles,
                                                bool keepStartedMark)
{
    // The old cycles go and the new ones come in the one store of the application; a set
    // that holds the sequence already, record for record, stays as it is (a run started
    // on a loaded substrate builds the sequence its load stored). A new sequence has no
    // cycle started yet.
    const bool clearMark = !keepStartedMark && app.getFrontCycleStarted();
    if (clearMark)
        app.putFrontCycleStarted(0);
    std::vector<Cycle*> old = takeUnlinkedCycles(&app);
    if (holdsSequence(app.getBondingCycles(), cycles)) {
        // Records to delete (unlinked, or listed by no application) still go, in a store.
        if (PtBase* base = app.GetBase()) {
            std::vector<Cycle*> unlisted = unlistedCycles(*base, old);
            old.insert(old.end(), unlisted.begin(), unlisted.end());
        }
        if (!old.empty() || clearMark)
            (void)app.storeRemovingCycles(old);
        return;
    }
    for (Cycle* cycle : takeAllCycles(app))
        old.push_back(cycle);
    for (const Cycle& record : cycles) {
        auto* stored = new Cycle(record);
        stored->Assign(app.GetBase());
        app.getBondingCycles().Append(stored);  // the set holds it
    }
    storeDeletingUnlisted(app, std::move(old));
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
    // The store writes the application's record alone: deleting the cycle's record too
    // would make every cycle a commit of both database files. A cycle whose removal was
    // not stored is let go: the application's next store removes it, and a later deletion
    // finds it listed nowhere.
    Cycle* cycle = app.takeBondingCycle(0);
    if (cycle && app.getBondingCycles().GetNum() == 0) {
        // The last cycle: its record and those of the cycles done before it go with this
        // store, one commit where the end of the bond process would add another. No cycle
        // is left to be started.
        app.putFrontCycleStarted(0);
        std::vector<Cycle*> done = takeUnlinkedCycles(&app);
        done.push_back(cycle);
        (void)app.storeRemovingCycles(done);
        return;
    }
    const bool stored = app.storeRemovingCycles({}) == 1;
    if (!cycle)
        return;
    if (stored && cycle->GetBase()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            {
                std::lock_guard guard(m_unlinkedLock);
                if (!m_unlinkedFrom) {
                    app.Remember();
                    m_unlinkedFrom = &app;
                }
                if (m_unlinkedFrom == &app) {
                    m_unlinkedCycles.push_back(cycle);
                    return;
                }
            }
            deleteUnlinkedCycles();  // another application's go first
        }
    }
    cycle->Forget();
}

std::vector<Cycle*> AppController::takeUnlinkedCycles(Application* keepFor)
{
    Application* from = nullptr;
    std::vector<Cycle*> cycles;
    {
        std::lock_guard guard(m_unlinkedLock);
        from = std::exchange(m_unlinkedFrom, nullptr);
        cycles = std::exchange(m_unlinkedCycles, {});
    }
    if (!from)
        return {};
    if (from != keepFor) {
        deleteCycles(*from, std::move(cycles));
        cycles.clear();
    }
    from->Forget();
    return cycles;
}

void AppController::deleteUnlinkedCycles() { (void)takeUnlinkedCycles(nullptr); }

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
    // One store: the set emptied and the records deleted together.
    std::vector<Cycle*> removed = takeUnlinkedCycles(app);
    for (Cycle* cycle : takeAllCycles(*app))
        removed.push_back(cycle);
    app->putFrontCycleStarted(0);
    (void)app->storeRemovingCycles(removed);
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
