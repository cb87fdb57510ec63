// The bonding-cycle sequence: the walk over the current application's bond sites, multi
// cells and single cells, the split into dispense and pick-and-bond cycles ordered by the
// application's "Dispense Cycle" and "Bonding Order", the surface-detection marks, and
// the questions the bonding cycles ask of the sequence.

#include "engine/db/app_controller.h"

#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/core/engine_error.h"
#include "com/devoziv_lib.h"
#include "engine/devices/core/trace.h"
#include "engine/production/recipe_values.h"
#include "engine/production/run_steps.h"
#include "win/notify.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace rv = engine::recipe;

namespace {

constexpr const char* kArrangeOperation = "AppController::arrangeDispenseCycles";

using engine::run::cycleTrace;

void arrangementError(const char* description)
{
    // Reported when built, then dropped.
    engine::EngineError error(nullptr, 1001, kArrangeOperation, description, 0);
}

// A cycle with no die answers false here and in bonds, so a pass that keeps only dispensing or
// bonding cycles drops it. A die can answer true to both, and its cycle then yields two entries in
// the arranged list.
bool dispenses(const Cycle& c)
{
    Die* die = c.getDie();
    return die && (rv::dieDispensing(*die) || rv::dieStamping(*die));
}

bool bonds(const Cycle& c)
{
    Die* die = c.getDie();
    return die && rv::diePickPlace(*die);
}

// Works on a copy because one walked cycle may be needed twice, once as BCO_DISPENSE and once as
// BCO_PU_BOND.
Cycle copyAs(const Cycle& c, int32_t operation)
{
    Cycle copy(c);
    copy.setCycleOperation(operation);
    return copy;
}

PtString dieName(const Cycle& c) { return c.getDie() ? c.getDie()->m_name : PtString(); }


// Sorts pointers keyed by tool index and leaves the cycles in place until the order is known. The
// stable sort keeps cycles of the same tool in the order they had.
template <class It>
void sortByTool(It first, It last, engine::ToolOrder order)
{
    std::vector<std::pair<int32_t, Cycle*>> keyed;
    for (It it = first; it != last; ++it)
        keyed.emplace_back(it->getToolIdx(), &*it);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return order.before(a.first, b.first); });
    // The keys still point into the range, so the ordered cycles are gathered in a separate vector
    // first. Copying straight back would overwrite cycles not yet read.
    std::vector<Cycle> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed)
        sorted.push_back(*k.second);
    std::copy(sorted.begin(), sorted.end(), first);
}

// Cuts the list into runs of consecutive cycles for which same(previous, next) holds.
template <class Same>
std::vector<std::deque<Cycle>> runsOf(const std::deque<Cycle>& list, Same same)
{
    std::vector<std::deque<Cycle>> runs;
    for (const Cycle& c : list) {
        // Compares with the last cycle of the current run only, so equal cycles that are not
        // adjacent land in separate runs: multi cells 0, 0, 1, 0 give three runs.
        if (runs.empty() || !same(runs.back().back(), c))
            runs.emplace_back();
        runs.back().push_back(c);
    }
    return runs;
}

}  // namespace

namespace engine {

// Ranks the start tool first, the end tool last and the others between them by ascending index.
// With start 3 and end 1, tools 1, 2, 3, 4 come out as 3, 2, 4, 1. Two tools of equal rank 0 or 2
// are the same tool, so the answer is false, as a strict ordering for the sort requires.
bool ToolOrder::before(int32_t a, int32_t b) const
{
    auto rank = [this](int32_t t) {
        if (start == -1 && end == -1)
            return 1;
        if (t == start)
            return 0;
        if (t == end)
            return 2;
        return 1;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb;
    return ra == 1 && a < b;
}

}  // namespace engine

// ---------------------------------------------------------------------------------------
// The build

int AppController::buildCycleSequenceWhenIdle(engine::ErrorOut error)
{
    // Held through the build: no command can be posted meanwhile.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, "AppController::BuildCycleSequence",
                                                            "Application Controller is busy", 0),
                      error);
    return BuildCycleSequence(1);
}

// Returns 1 only when a non-empty sequence was stored. A 0 from one of the steps before
// replaceFullList leaves m_fullCycleList as it was, while m_bondingCycle already holds the new
// walk.
int AppController::BuildCycleSequence(int reset)
{
    // The site search increments an index before reading it, so -1 makes it begin at site 0. The
    // negative m_nextSCIdx also tells updateNextDieIndexes to drop cells held from an earlier
    // walk.
    m_nextMCIdx = m_nextSCIdx = m_nextDieIdx = -1;
    m_currentSiteName = PtString();
    m_bondingCycle.clear();
    clearLastBondSite();
    std::fill(std::begin(m_buildCounters), std::end(m_buildCounters), 0);

    while (updateNextDieIndexes())
        m_bondingCycle.emplace_back(m_nextDie, m_nextMCIdx, m_nextSCIdx, m_nextDieIdx);
    if (m_bondingCycle.empty())
        return 0;

    Application* app = m_pCurrApp.load();
    const int32_t dc = rv::appDispenseCycle(*app);
    const int32_t sd = rv::appSurfaceDetection(*app);
    // Tests the walked cycles, before any dispense copies move forward. If A only bonds, B
    // dispenses and the dispense cycle is 5, the arranged list would open with B instead of A.
    // Settings 0 and 2 are exempt: 0 keeps both operations of a die together, and 2 produces no
    // dispense copies.
    if ((sd == 2 || sd == 3 || sd == 4) && dc != 0 && dc != 2 && !dispenses(m_bondingCycle.front())
        && std::any_of(m_bondingCycle.begin(), m_bondingCycle.end(), dispenses)) {
        engine::traceLog("Surface Detection/Dispense order not supported", 4);
        return 0;
    }
    // Must run before arrangeSurfaceDetection, which sets its marks by position and neighbour in
    // the arranged list.
    if (!arrangeDispenseCycles(dc))
        return 0;
    if (!arrangeSurfaceDetection(sd))
        return 0;

    // Held across the comparison and the replacement so the list cannot change between them.
    // replaceFullList takes the same lock again on this thread, so listLock has to stay recursive.
    std::lock_guard guard(Cycle::listLock());
    // Enable flags are carried over by position, entry i to entry i, when reset is 0 and both
    // lists have the same length. Otherwise the new cycles keep the flags they were built with.
    if (reset == 0 && m_fullCycleList.size() == m_bondingCycle.size()) {
        for (size_t i = 0; i < m_bondingCycle.size(); ++i)
            m_bondingCycle[i].putEnable(m_fullCycleList[i].getEnable());
    }
    // Arranging can leave nothing, for example dispense cycle 2 when no die is picked and placed.
    // The stored list is then emptied too and the result is 0.
    replaceFullList(m_bondingCycle);
    return m_bondingCycle.empty() ? 0 : 1;
}

void AppController::replaceFullList(const std::deque<Cycle>& cycles)
{
    // Wrappers of the old cycles are detached as those cycles go (under the list lock, so
    // a client call on one sees it either whole or detached).
    std::lock_guard guard(Cycle::listLock());
    // Declared after the guard, so it is destroyed before the lock is released. After the swap it
    // holds the old cycles, which therefore go while the lock is still held.
    std::deque<Cycle> copy(cycles.begin(), cycles.end());
    m_fullCycleList.swap(copy);
}

// ---------------------------------------------------------------------------------------
// The walk

void AppController::resetWalk()
{
    if (MC* mc = std::exchange(m_walkMC, nullptr))
        mc->Forget();
    if (SC* sc = std::exchange(m_walkSC, nullptr))
        sc->Forget();
}

// Advances a depth-first walk by one die and keeps its place in the members between calls. With
// one multi cell of two single cells, each with two dies, successive calls give cell and die
// indexes 0/0, 0/1, 1/0, 1/1, then 0 is returned. m_walkMC and m_walkSC are counted holds, given
// back when their level is exhausted.
int AppController::updateNextDieIndexes()
{
    if (m_nextSCIdx < 0)
        resetWalk();
    for (;;) {
        if (!m_walkMC) {
            m_walkMC = getNextMC();
            if (!m_walkMC)
                return 0;
        }
        if (!m_walkSC) {
            m_walkSC = getNextSC(m_walkMC);
            if (!m_walkSC) {
                // Restarts the cell index so the next multi cell is searched from its first site.
                // The die index is treated the same way when a single cell runs out.
                m_nextSCIdx = -1;
                std::exchange(m_walkMC, nullptr)->Forget();
                continue;
            }
        }
        Die* die = getNextDie(m_walkSC);
        if (!die) {
            m_nextDieIdx = -1;
            std::exchange(m_walkSC, nullptr)->Forget();
            continue;
        }
        // The die came with a hold for this object, so only the replaced one is given back.
        // m_nextDie stays held after the walk ends.
        if (Die* old = std::exchange(m_nextDie, die))
            old->Forget();
        return 1;
    }
}

namespace {

// The next enabled site of the list from index + 1 on, advancing index; its name and its
// current sub-site name. False when none is left.
bool nextEnabledSite(SiteParams& sites, int32_t& index, PtString& name, PtString* currentSiteName = nullptr)
{
    // Leaves index on the site found, so the next call goes on behind it. With sites disabled,
    // enabled, enabled and a start at -1, the calls stop at 1, then 2, then return false.
    for (;;) {
        ++index;
        SiteParameter* site = sites.Item(index);
        if (!site)
            return false;
        // The flag and the names are read into locals before Forget, because the site may be gone
        // once its hold is given back.
        const bool enabled = site->getEnabled() != 0;
        if (enabled) {
            name = site->getName();
            if (currentSiteName)
                *currentSiteName = site->getCurrentSiteName();
        }
        site->Forget();
        if (enabled)
            return true;
    }
}

}  // namespace

// Null can mean no application, no bonder, no enabled site left or a name the lookup did not
// resolve; the walk treats these alike as the end of the level. Of the three levels, only this one
// records the current sub-site name.
MC* AppController::getNextMC()
{
    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    PtString name;
    if (!app || !nextEnabledSite(app->m_bondSites, m_nextMCIdx, name, &m_currentSiteName))
        return nullptr;
    return bonder ? rv::multiCellByName(*bonder, name) : nullptr;
}

SC* AppController::getNextSC(MC* multiCell)
{
    Bonder* bonder = m_pBond.load();
    PtString name;
    if (!multiCell || !nextEnabledSite(multiCell->m_sites, m_nextSCIdx, name))
        return nullptr;
    return bonder ? rv::singleCellByName(*bonder, name) : nullptr;
}

Die* AppController::getNextDie(SC* singleCell)
{
    Bonder* bonder = m_pBond.load();
    PtString name;
    if (!singleCell || !nextEnabledSite(singleCell->m_sites, m_nextDieIdx, name))
        return nullptr;
    return bonder ? rv::dieByName(*bonder, name) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Ordering

void AppController::splitCycles(const std::deque<Cycle>& group, std::deque<Cycle>& result,
                                std::vector<engine::CycleSegment>& segments)
{
    // Appends the dispense copies of the group, then its bond copies, and records a segment for
    // the bond copies alone. If A does both, B bonds and C dispenses, an empty result becomes A
    // and C dispensing, then A and B bonding, with segment 2 to 3.
    for (const Cycle& c : group)
        if (dispenses(c))
            result.push_back(copyAs(c, BCO_DISPENSE));
    const size_t first = result.size();
    for (const Cycle& c : group)
        if (bonds(c))
            result.push_back(copyAs(c, BCO_PU_BOND));
    // Both ends are inclusive. A group without bonds adds no segment, so the tool sorting can rely
    // on segments not being empty.
    if (result.size() > first)
        segments.push_back({first, result.size() - 1});
}

// Groups cycles by die name in order of first appearance, not alphabetically: B, A, B, C, A
// becomes B, B, A, A, C. Order within a name is kept, and cycles without a die share the empty
// name.
void AppController::sortCyclesByDie(std::deque<Cycle>& cycles)
{
    auto print = [](const std::deque<Cycle>& list) {
        std::string text;
        for (const Cycle& c : list)
            text += " " + dieName(c).str() + " " + std::to_string(c.getSCIdx());
        OutputDebugStringA(text.c_str());
        OutputDebugStringA("\n");
    };
    print(cycles);
    std::vector<PtString> names;
    for (const Cycle& c : cycles)
        if (std::find(names.begin(), names.end(), dieName(c)) == names.end())
            names.push_back(dieName(c));
    std::deque<Cycle> sorted;
    for (const PtString& name : names)
        for (const Cycle& c : cycles)
            if (dieName(c) == name)
                sorted.push_back(c);
    cycles.swap(sorted);
    print(cycles);
}

// Orders each segment so that, where possible, it ends with the tool the next one begins with.
// Tools {1,2}, {2,3}, {1,3} become 1, 2, then 2, 3, then 3, 1. Dispense copies between the
// segments stay where they are.
void AppController::sortSegmentsByTool(std::deque<Cycle>& result, const std::vector<engine::CycleSegment>& segments)
{
    const size_t n = segments.size();
    auto range = [&](size_t k) {
        return std::make_pair(result.begin() + static_cast<std::ptrdiff_t>(segments[k].first),
                              result.begin() + static_cast<std::ptrdiff_t>(segments[k].last + 1));
    };
    if (n == 0)
        return;
    if (n == 1) {
        auto [first, last] = range(0);
        sortByTool(first, last, {});
        return;
    }
    std::vector<std::set<int32_t>> tools(n);
    for (size_t k = 0; k < n; ++k) {
        auto [first, last] = range(k);
        for (auto it = first; it != last; ++it)
            tools[k].insert(it->getToolIdx());
    }
    auto common = [](const std::set<int32_t>& a, const std::set<int32_t>& b) {
        std::set<int32_t> both;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.begin()));
        return both;
    };
    int32_t start = -1;
    for (size_t k = 0; k < n; ++k) {
        int32_t end = -1;
        if (k + 2 <= n) {  // k <= n - 2
            std::set<int32_t> shared = common(tools[k], tools[k + 1]);
            // A tool already placed first in this segment cannot also be its last, so it is no
            // candidate for the handover to the next one.
            if (k >= 1 && start != -1)
                shared.erase(start);  // the tool the previous segment ended with
            if (!shared.empty()) {
                end = *shared.begin();
                // For {1,2}, {1,2}, {1,3} the first segment ends with 2, because 1 is the only
                // tool the second can hand to the third. Taking the lowest shared tool, 1, would
                // use it up. If every candidate is needed later, the lowest remains chosen.
                if (k + 3 <= n) {  // k <= n - 3: prefer a tool the next segment need not end with
                    const std::set<int32_t> later = common(tools[k + 1], tools[k + 2]);
                    for (int32_t t : shared)
                        if (!later.count(t)) {
                            end = t;
                            break;
                        }
                }
            }
        }
        auto [first, last] = range(k);
        sortByTool(first, last, {start, end});
        start = end;
    }
}

// Builds the new order in a separate list and swaps it in at the end, so each return of 0 leaves
// m_bondingCycle as the walk produced it. raw refers to that member and stays valid until the
// swap.
int AppController::arrangeDispenseCycles(int32_t dc)
{
    Application* app = m_pCurrApp.load();
    if (!app)
        return 0;
    const int32_t order = rv::appBondingOrder(*app);
    const std::deque<Cycle>& raw = m_bondingCycle;
    std::deque<Cycle> result;
    std::vector<engine::CycleSegment> segments;

    // The dispense part D (before the first bond copy) and the bond part B, each by die.
    auto splitByDie = [&](std::deque<Cycle>& d, std::deque<Cycle>& b) {
        std::deque<Cycle> all;
        std::vector<engine::CycleSegment> unused;
        splitCycles(raw, all, unused);
        // splitCycles ran on the whole list as one group, so all dispense copies precede the first
        // bond copy. With no bond copy, d takes everything and b is empty.
        auto firstBond = std::find_if(all.begin(), all.end(),
                                      [](const Cycle& c) { return c.getCycleOperation() == BCO_PU_BOND; });
        d.assign(all.begin(), firstBond);
        b.assign(firstBond, all.end());
        cycleTrace("Dispence List Sort by Die");
        sortCyclesByDie(d);
        cycleTrace("Bond List Sort by Die");
        sortCyclesByDie(b);
    };

    // On a root dispenser machine any nonzero setting ends up here, before the other values are
    // looked at, and only dispense copies are kept.
    if (dc != 0 && (dc == 1 || engine::rootDispenserMachine())) {
        for (const Cycle& c : raw)
            if (dispenses(c))
                result.push_back(copyAs(c, BCO_DISPENSE));
    } else if (dc == 0) {
        // Sorted before the split, so the dispense copy of a die stays directly ahead of its own
        // bond copy.
        std::deque<Cycle> list = raw;
        if (order == 1) {
            sortByTool(list.begin(), list.end(), {});
        } else if (order == 2) {
            cycleTrace("DISP_PU_BOND Sort by Die");
            sortCyclesByDie(list);
        }
        for (const Cycle& c : list) {
            if (dispenses(c))
                result.push_back(copyAs(c, BCO_DISPENSE));
            if (bonds(c))
                result.push_back(copyAs(c, BCO_PU_BOND));
        }
    } else if (dc == 2) {
        for (const Cycle& c : raw)
            if (bonds(c))
                result.push_back(copyAs(c, BCO_PU_BOND));
        if (order == 1) {
            sortByTool(result.begin(), result.end(), {});
        } else if (order == 2) {
            cycleTrace("PU_BOND Sort by Die");
            sortCyclesByDie(result);
        }
    } else if (dc == 3 || dc == 4) {
        // Setting 3 starts a new group whenever the multi or single cell changes, setting 4 only
        // when the multi cell changes. A bonding order of 2 has no effect in this branch.
        auto runs = runsOf(raw, [dc](const Cycle& a, const Cycle& b) {
            return a.getMCIdx() == b.getMCIdx() && (dc == 4 || a.getSCIdx() == b.getSCIdx());
        });
        for (const auto& run : runs)
            splitCycles(run, result, segments);
        if (order == 1)
            sortSegmentsByTool(result, segments);
    } else if (dc == 5) {
        if (order == 2) {
            std::deque<Cycle> d, b;
            splitByDie(d, b);
            result = std::move(d);
            result.insert(result.end(), b.begin(), b.end());
        } else {
            splitCycles(raw, result, segments);
            if (order == 1)
                sortSegmentsByTool(result, segments);
        }
    } else if (dc == 6) {
        const int32_t size = rv::appDispenseSegmentSize(*app);
        // Checked before the conversion to size_t: a step of 0 would keep the loops below from
        // advancing, and a negative size would turn into a huge one.
        if (size <= 0) {
            arrangementError("Illegal dispense segment size");
            return 0;
        }
        const auto s = static_cast<size_t>(size);
        if (order == 2) {
            std::deque<Cycle> d, b;
            splitByDie(d, b);
            // Alternates blocks of up to s entries until both lists are used up. With s = 2, three
            // dispense and four bond copies give D1 D2 B1 B2 D3 B3 B4.
            size_t di = 0, bi = 0;
            while (di < d.size() || bi < b.size()) {
                for (size_t i = 0; i < s && di < d.size(); ++i)
                    result.push_back(d[di++]);
                for (size_t i = 0; i < s && bi < b.size(); ++i)
                    result.push_back(b[bi++]);
            }
        } else {
            // Here the size counts walked cycles, not copies: five cycles with s = 2 form groups
            // of 2, 2 and 1, and a group may hold fewer than s dispenses.
            for (size_t i = 0; i < raw.size(); i += s) {
                std::deque<Cycle> group(raw.begin() + static_cast<std::ptrdiff_t>(i),
                                        raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), i + s)));
                splitCycles(group, result, segments);
            }
            if (order == 1)
                sortSegmentsByTool(result, segments);
        }
    } else {
        arrangementError("Illegal dispense cycle");
        return 0;
    }
    m_bondingCycle.swap(result);
    return 1;
}

int AppController::arrangeSurfaceDetection(int32_t sd)
{
    Application* app = m_pCurrApp.load();
    const int32_t order = app ? rv::appBondingOrder(*app) : 0;
    // Lists sorted by tool or die get no marks from this method. This exit comes before the range
    // check, so an illegal setting is not reported in that case.
    if (order == 1 || order == 2 || sd == 0)
        return 1;
    if (sd < 1 || sd > 4) {
        arrangementError("Illegal Surface detection cycle");
        return 0;
    }
    // Marks go onto a copy while isFirstInSequence compares against the unmarked m_bondingCycle,
    // so marks already set cannot influence later comparisons.
    std::deque<Cycle> marked = m_bondingCycle;
    for (size_t pos = 0; pos < marked.size(); ++pos) {
        Cycle& c = marked[pos];
        const Cycle* previous = pos > 0 ? &marked[pos - 1] : nullptr;
        switch (sd) {
        case 1: {
            Die* die = c.getDie();
            // The -1 for a missing die falls outside 0 to 2, so such a cycle is not marked. This
            // case only sets marks and does not clear one.
            const int32_t dieSd = die ? rv::dieSurfaceDetection(*die) : -1;
            if (isFirstInSequence(c, pos) && dieSd >= 0 && dieSd <= 2)
                c.setDetectSurface(1);
            break;
        }
        case 2: c.setDetectSurface(pos == 0 ? 1 : 0); break;
        case 3:
        case 4: {
            if (!previous) {
                c.setDetectSurface(1);
                break;
            }
            // Setting 4 ignores the single cell, so moving from cell 0 to cell 1 of one multi cell
            // starts a new area under 3 but not under 4. Even then the mark is withheld if an
            // equal cycle stands earlier.
            const bool sameCell = previous->getMCIdx() == c.getMCIdx()
                               && (sd == 4 || previous->getSCIdx() == c.getSCIdx());
            c.setDetectSurface(sameCell ? 0 : (isFirstInSequence(c, pos) ? 1 : 0));
            break;
        }
        }
    }
    m_bondingCycle.swap(marked);
    return 1;
}

// Looks only at entries before position, using the equality of Cycle. A position past the end is
// clamped, and position 0 gives true.
bool AppController::isFirstInSequence(const Cycle& cycle, size_t position) const
{
    const size_t end = std::min(position, m_bondingCycle.size());
    for (size_t i = 0; i < end; ++i)
        if (m_bondingCycle[i] == cycle)
            return false;
    return true;
}

int AppController::isLastBondOfDie(Die* die)
{
    Application* app = m_pCurrApp.load();
    const auto n = static_cast<int64_t>(m_bondingCycle.size());
    const int64_t last = app ? app->getLastBondingCycleIdx() : 0;
    // The last bonding cycle index is the final position of the sequence, so nothing can follow
    // and the dies need no comparison.
    if (n - last == 1)
        return 1;
    const PtString name = die ? die->m_name : PtString();
    for (int64_t i = 1; i < n; ++i) {
        const Cycle& c = m_bondingCycle[static_cast<size_t>(i)];
        if (c.getEnable() && c.getCycleOperation() == BCO_PU_BOND && c.getDie() && c.getDie()->m_name == name)
            return 0;
        if (n - i - 1 < last)
            break;
    }
    return 1;
}
