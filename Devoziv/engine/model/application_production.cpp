// The application's production state: load and unload flags, the resume state, the
// carrier states of its pick-up sites, its bonding cycles and the dice it picks.

#include "engine/db/application.h"

#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/trace.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Runs fn on every pick-up site of the list (held while fn runs).
void forEachPUSite(SiteParams& sites, const std::function<void(AppPUSitePar&)>& fn)
{
    // A return inside fn leaves only fn, so Forget still runs for the site and the walk goes on to
    // the next one. There is no early stop here; callers that need only the first match keep their
    // own found flag and return at once when it is set.
    for (int32_t i = 0; i < sites.Count(); ++i) {
        SiteParameter* site = sites.Item(i);
        if (!site)
            continue;
        if (auto* pu = dynamic_cast<AppPUSitePar*>(site))
            fn(*pu);
        site->Forget();
    }
}

// Runs fn on every carrier state of the site (held while fn runs); fn returns false to
// stop the walk.
void forEachState(AppPUSitePar& site, const std::function<bool(CarrierState&)>& fn)
{
    // The walk goes by index, so fn must not take states out of the set: the ones behind would
    // move down and the next would be passed over. Removal has its own loop in
    // removeStatesNotNamed.
    CarrierStateSet& states = site.getCarrierStates();
    for (uint32_t i = 0; i < states.GetNum(); ++i) {
        CarrierState* state = nullptr;
        if (states.Get(state, i) != 0 || !state)
            continue;
        // The answer is kept in a local so that the state is given back before the walk stops as
        // well as when it goes on.
        const bool more = fn(*state);
        states.Unget(state);
        if (!more)
            return;
    }
}

// Takes out of the site every state whose name is not kept (each deleted from the database
// with the site's next store); true when one was taken out.
bool removeStatesNotNamed(AppPUSitePar& site, const std::function<bool(const PtString&)>& kept)
{
    CarrierStateSet& states = site.getCarrierStates();
    bool removed = false;
    // The index advances only past elements that stay. With states A, B, C and only B not kept, B
    // is dropped at i = 1, C moves down to 1, and the next pass looks at C instead of skipping it.
    for (uint32_t i = 0; i < states.GetNum();) {
        CarrierState* state = nullptr;
        if (states.Get(state, i) != 0 || !state) {
            // An element that cannot be fetched is left in place and stepped over; without the
            // increment the loop would never end.
            ++i;
            continue;
        }
        if (kept(state->getName())) {
            states.Unget(state);
            ++i;
            continue;
        }
        // Drop works on the set's current element, so the position is put on i first. The Forget
        // after it gives back the hold from Get, which Unget does on the path that keeps the
        // state.
        states.Seek(i);
        states.Drop();  // its stored object goes with the site's next store
        state->Forget();
        removed = true;
    }
    return removed;
}

// The state of that name, made (and appended, in the site's database) when the site has
// none; held for the caller. created tells whether it was made.
CarrierState* stateNamed(AppPUSitePar& site, const PtString& name, bool& created)
{
    // Both paths hand back a held state, found or new, so the caller calls Forget exactly once and
    // need not know which it got.
    if (CarrierState* state = site.getCarrierState(name))
        return state;
    auto* state = new CarrierState(name);
    state->Remember();
    if (site.GetBase())
        state->Assign(site.GetBase());
    site.getCarrierStates().Append(state);
    // The flag is set to true but never back to false, so a caller can pass the same variable for
    // several names and learn whether at least one state was made.
    created = true;
    return state;
}

// The carrier's own pick-up site: a wafer's site, a reel feeder's or a workholder's.
CarrierSite* ownSiteOf(DieCarrier& carrier)
{
    // Any other carrier type gives nullptr, which refreshCarrierStates takes as nothing to bind.
    if (auto* wafer = dynamic_cast<Wafer*>(&carrier))
        return wafer->m_site;
    if (auto* single = dynamic_cast<SingleCavityCarrier*>(&carrier))
        return single->getSite();
    return nullptr;
}

bool isSingleCarrierType(DIE_CARRIERS_TYPE type)
{
    return type == DIE_CARRIER_WAFER || type == DIE_CARRIER_REEL_FEEDER || type == DIE_CARRIER_WORKHOLDER;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Load and unload

void Application::setSubstrateLoaded() { engine::sharedSet<int32_t>(m_substrateLoaded, 1); }

void Application::setSubstrateUnloaded()
{
    engine::sharedSet<int32_t>(m_substrateLoaded, 0);
    // setSubstrateLoaded does not clear this flag: it still tells of an unload after a new
    // substrate is loaded, until setCanResume resets it.
    engine::sharedSet<int32_t>(m_wasSubstrateUnload, 1);
}

void Application::setSubstrateAligned() { engine::sharedSet<int32_t>(m_substrateAligned, 1); }
void Application::clearSubstrateAligned() { engine::sharedSet<int32_t>(m_substrateAligned, 0); }
void Application::setTrayLoaded() { engine::sharedSet<int32_t>(m_trayLoaded, 1); }
void Application::setTrayUnloaded() { engine::sharedSet<int32_t>(m_trayLoaded, 0); }

// A null state is ignored and leaves the flag alone. One loaded carrier is enough to clear
// m_wasCarrierUnload, whatever the load state of the others.
void Application::LoadCarrier(CarrierState* state)
{
    if (!state)
        return;
    state->setLoaded(1);
    engine::sharedSet<int32_t>(m_wasCarrierUnload, 0);
}

void Application::UnloadCarrier(CarrierState* state)
{
    if (!state)
        return;
    state->setLoaded(0);
    engine::sharedSet<int32_t>(m_wasCarrierUnload, 1);
}

void Application::loadCarriers()
{
    setCarriersLoaded(1);
    engine::sharedSet<int32_t>(m_wasCarrierUnload, 0);
}

void Application::unloadCarriers()
{
    setCarriersLoaded(0);
    engine::sharedSet<int32_t>(m_wasCarrierUnload, 1);
}

// Sets the flag on the states of all pick-up sites, disabled ones included, and leaves
// m_wasCarrierUnload to the caller: loadCarriers and unloadCarriers set it, resetProductionState
// does not.
void Application::setCarriersLoaded(int32_t loaded)
{
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        forEachState(site, [&](CarrierState& state) {
            state.setLoaded(loaded);
            return true;
        });
    });
}

// ---------------------------------------------------------------------------------------
// Resume state

bool Application::hasPickupMaterial()
{
    bool found = false;
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        // The site walk cannot be stopped, so once material is found the remaining sites are
        // passed over here.
        if (found || !site.getEnabled())
            return;
        forEachState(site, [&](CarrierState& state) {
            // One enabled, non-empty state on an enabled site is enough. The load flag plays no
            // part, so material in an unloaded carrier counts too.
            found = state.isSiteEnabled() && !state.isEmpty();
            return !found;
        });
    });
    return found;
}

void Application::setCanResume()
{
    engine::sharedSet<int32_t>(m_canResume, 1);
    engine::sharedSet<int32_t>(m_wasSubstrateUnload, 0);
    engine::sharedSet<int32_t>(m_wasCarrierUnload, 0);
    updateResumeState();
}

// Derives the three flags from what is left over: with bonding cycles present and no pick-up
// material, m_useNewBondMaterial becomes 0, m_useNewPickupMaterial 1 and m_alignSubstrate 0.
void Application::updateResumeState()
{
    engine::sharedSet(m_useNewBondMaterial, int32_t(hasBondingCycles() ? 0 : 1));
    engine::sharedSet(m_useNewPickupMaterial, int32_t(hasPickupMaterial() ? 0 : 1));
    // Reads the value written two lines above, so it must stay after it; new bond material is what
    // calls for a substrate alignment.
    engine::sharedSet(m_alignSubstrate, int32_t(m_useNewBondMaterial));
}

void Application::resetProductionState()
{
    updateResumeState();
    engine::sharedSet<int32_t>(m_firstBondingCycleIdx, 0);
    setSubstrateUnloaded();
    setCarriersLoaded(0);
    engine::sharedSet<int32_t>(m_substrateAligned, 0);
    engine::sharedSet<int32_t>(m_canResume, 0);
}

// Puts the die index back to 0 on states that are enabled and loaded, on enabled sites only. With
// newMaterial set, an empty state is always reset and a partly used one only if
// m_useNewPickupMaterial is set. Without newMaterial, a state that still has dice keeps its index,
// and an empty one is reset only if m_useNewPickupMaterial is set; otherwise it is just traced.
void Application::resetCarrierStates(int32_t newMaterial)
{
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        if (!site.getEnabled())
            return;
        forEachState(site, [&](CarrierState& state) {
            if (!state.isSiteEnabled() || !state.isLoaded())
                return true;
            const bool empty = state.isEmpty();
            if (newMaterial) {
                if (m_useNewPickupMaterial || empty)
                    state.setDieIdx(0);
            } else if (empty) {
                if (m_useNewPickupMaterial)
                    state.setDieIdx(0);
                else
                    engine::traceLog("ptrSitePar->getDevType()" + site.getDevType().str(), 1);
            }
            return true;
        });
    });
}

// ---------------------------------------------------------------------------------------
// Carrier states of the pick-up sites

void Application::refreshCarrierStates(Bonder* bonder)
{
    if (!bonder)
        return;
    // Brings the states of each site in line with the carrier or tray that bears the site's name:
    // states with other names go, missing ones are made, and those that stay are bound again.
    // Names matching neither leave the site untouched.
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        const PtString name = site.getName();
        DieCarrier* single = nullptr;
        Tray* tray = nullptr;
        DieCarrier* carrier = bonder->getDieCarrierByName(name);
        // A device type containing "Tray" goes to the tray lookup even if a carrier has the same
        // name; so does a name for which no carrier is found.
        if (carrier && site.getDevType().str().find("Tray") == std::string::npos) {
            if (!isSingleCarrierType(carrier->getType()))
                return;  // a matrix carrier stands at no single pick-up place
            single = carrier;
        } else {
            tray = bonder->getTrayByName(name);
        }

        bool created = false;
        bool removed = false;
        if (single) {
            CarrierSite* own = ownSiteOf(*single);
            if (!own)
                return;  // the carrier has no site to bind a state to
            const PtString ownName = own->getName();
            // A single carrier has one place, so the site ends up with just the state named after
            // the carrier's own site.
            removed = removeStatesNotNamed(site, [&](const PtString& n) { return n == ownName; });
            CarrierState* state = stateNamed(site, ownName, created);
            // The own site of a reel feeder or workholder does not name its carrier: the
            // site stands for the carrier found.
            state->setDieCarrier(own->getCarrier() ? own->getCarrier() : single);
            state->setSite(own);
            state->Forget();
        } else if (tray) {
            SiteParams& traySites = tray->m_sites;
            // States of a tray site are matched by the alias of the tray's sites, not by their
            // name, which is the name of the die carrier standing there. The lookup returns a held
            // site, hence the Forget.
            removed = removeStatesNotNamed(site, [&](const PtString& n) {
                SiteParameter* t = traySites.GetSiteParByAlias(n);
                if (!t)
                    return false;
                t->Forget();
                return true;
            });
            // States that passed the filter are found again by alias and keep their other values;
            // only their carrier and site are set anew.
            for (int32_t i = 0; i < traySites.Count(); ++i) {
                SiteParameter* t = traySites.Item(i);
                if (!t)
                    continue;
                CarrierState* state = stateNamed(site, t->getAlias(), created);
                state->setDieCarrier(bonder->getDieCarrierByName(t->getName()));
                state->setSite(t);
                state->Forget();
                t->Forget();
            }
        } else {
            return;
        }
        // A removed state leaves the database with this store of the site, in the one
        // transaction that writes the site's list of states without it.
        if (created || removed)
            site.Store(3);
    });
}

// ---------------------------------------------------------------------------------------
// Bonding cycles

int32_t Application::getBondCycleEnable(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_cycles.GetNum())
        return 0;
    Cycle* cycle = nullptr;
    if (m_cycles.Get(cycle, static_cast<uint32_t>(index)) != 0 || !cycle)
        return 0;
    // Read before Unget, while the cycle is still held. The result 0 means either a disabled cycle
    // or an index with no cycle.
    const int32_t enabled = cycle->m_enable;
    m_cycles.Unget(cycle);
    return enabled;
}

void Application::putBondCycleEnable(int32_t index, int32_t enabled)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_cycles.GetNum())
        return;
    Cycle* cycle = nullptr;
    if (m_cycles.Get(cycle, static_cast<uint32_t>(index)) != 0 || !cycle)
        return;
    cycle->m_enable = enabled;
    // Marks the cycle as changed, since the field is written directly.
    cycle->MarkModified();
    m_keptCycles.keep(cycle);  // a cycle read from the database would leave with its change
}

int Application::removeBondingCycle(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_cycles.GetNum())
        return 0;
    Cycle* cycle = nullptr;
    if (m_cycles.Get(cycle, static_cast<uint32_t>(index)) != 0 || !cycle)
        return 0;
    m_cycles.Drop();  // the element fetched last; its record goes with the next store
    // The kept list must let go of the cycle too, or it would go on holding one that is no longer
    // in the set.
    m_keptCycles.drop(cycle);
    cycle->Forget();
    return 1;
}

// Takes the cycle out of the set and passes the hold from Get to the caller. The caller gives it
// back by handing the cycle to storeRemovingCycles, which also deletes its stored record.
Cycle* Application::takeBondingCycle(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_cycles.GetNum())
        return nullptr;
    Cycle* cycle = nullptr;
    if (m_cycles.Get(cycle, static_cast<uint32_t>(index)) != 0 || !cycle)
        return nullptr;
    m_cycles.Delete();  // the element fetched last
    m_keptCycles.drop(cycle);
    return cycle;
}

int Application::storeRemovingCycles(const std::vector<Cycle*>& taken)
{
    // Only cycles bound to a database have a record to delete; the others are merely released
    // below.
    std::vector<PtObject*> removed;
    for (Cycle* cycle : taken)
        if (cycle && cycle->GetBase())
            removed.push_back(cycle);
    // Starts as an error, so an application without a database reports 0 instead of success.
    int rc = odb::PT_ERR_NOT_ASSIGNED;
    if (PtBase* base = GetBase())
        rc = base->StoreDeleting(this, 3, removed);
    // The holds are given back whether or not the store succeeded, so the caller must not use the
    // pointers afterwards.
    for (Cycle* cycle : taken)
        if (cycle)
            cycle->Forget();
    return rc == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Dice

PtString Application::getDice()
{
    std::string text;
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        forEachState(site, [&](CarrierState& state) {
            DieCarrier* carrier = state.getDieCarrier();
            if (!carrier)
                return true;
            // A wafer is listed under its state's name, other carriers under the name of their
            // die.
            const std::string name =
                carrier->getType() == DIE_CARRIER_WAFER ? state.getName().str() : carrier->getDieName().str();
            // The bars on both sides make the search match whole names: "|D1|" is not found in
            // "|D10|", so D1 is still added after D10.
            const std::string entry = "|" + name + "|";
            if (text.find(entry) == std::string::npos)
                text += entry;
            return true;
        });
    });
    if (text.empty())
        return PtString();
    // Turns the entries into a list with single bars: "|A||B|" loses its outer bars to become
    // "A||B", and the loop then shortens each double bar, giving "A|B".
    text = text.substr(1, text.size() - 2);
    for (size_t at = text.find("||"); at != std::string::npos; at = text.find("||"))
        text.erase(at, 1);
    return PtString(text);
}

int32_t Application::getDieManualAlignEnabled(const PtString& dieName)
{
    int32_t enabled = 0;
    bool found = false;
    // The first state whose carrier bears the die decides, and a die found nowhere gives 0. The
    // setter below writes to every matching state, so any of them can answer.
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        if (found)
            return;
        forEachState(site, [&](CarrierState& state) {
            DieCarrier* carrier = state.getDieCarrier();
            if (carrier && carrier->getDieName() == dieName) {
                enabled = state.getManualAlignEnabled();
                found = true;
            }
            return !found;
        });
    });
    return enabled;
}

void Application::setDieManualAlignEnabled(const PtString& dieName, int32_t enabled)
{
    forEachPUSite(m_puSites, [&](AppPUSitePar& site) {
        forEachState(site, [&](CarrierState& state) {
            DieCarrier* carrier = state.getDieCarrier();
            if (carrier && carrier->getDieName() == dieName)
                state.setManualAlignEnabled(enabled);
            return true;
        });
    });
}

std::vector<Application::FailedPosition> Application::getFailedPositions() const
{
    std::vector<FailedPosition> positions;
    const std::string text = m_failedPositions.str();
    size_t start = 0;
    while (start < text.size()) {
        // For "0,1,2;0,3,4" the first pass ends at 5 and restarts at 6; the second finds no
        // semicolon, ends at the size 11 and leaves start at 12, which stops the loop.
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        FailedPosition p;
        // An entry that does not yield three numbers is skipped without affecting the others.
        if (std::sscanf(text.substr(start, end - start).c_str(), "%d,%d,%d", &p.mcIdx, &p.scIdx, &p.dieIdx) == 3)
            positions.push_back(p);
        start = end + 1;
    }
    return positions;
}

void Application::addFailedPosition(const FailedPosition& position)
{
    // A site whose dispense and bond both failed is one failed site.
    const auto known = getFailedPositions();
    if (std::find(known.begin(), known.end(), position) != known.end())
        return;
    std::string text = m_failedPositions.str();
    // The separator goes between entries only: "0,1,2" with position 0,1,3 added becomes
    // "0,1,2;0,1,3", the form getFailedPositions reads back.
    if (!text.empty()) text += ';';
    text += std::to_string(position.mcIdx) + "," + std::to_string(position.scIdx) + "," + std::to_string(position.dieIdx);
    m_failedPositions = PtString(text);
}
