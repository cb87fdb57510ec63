// The cycle components: the objects of one bonding cycle resolved from its record, the
// search for the carrier its die is picked from (moving on when a carrier is used up),
// the choice among several pick-up sites of one die, and the count of enabled single-cell
// sites the special pick order groups its dice by.

#include "engine/production/cycle_components.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/trace_log.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/recipe_values.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

#include <string>

namespace engine {
std::atomic<int32_t> Ostrel_SpecialCase{0};
std::atomic<int32_t> RetryCycle{0};
std::atomic<int32_t> SpecialCaseFlipped{0};
std::atomic<int32_t> SpecialCaseFailed{0};
// Raised by initCycleComponents for a cycle whose MC and SC indexes are both 0, whatever its die
// index.
std::atomic<int32_t> FirstSiteInit{0};
std::atomic<int32_t> FirstSiteNotAligned{0};
std::atomic<int32_t> NewCycleQueued{0};
TraceCaptureValues TraceCapture;

// Built at the first call and shared by all callers; what it references stays held until it is
// cleared or refilled.
CycleComponents& lastULCComponents()
{
    static CycleComponents record;
    return record;
}
}  // namespace engine

// Drops what initPUCycleComponents fills in and keeps the die and the bond side, so the pick-up
// can be resolved again for the same cycle.
void CycleComponents::clearPickup()
{
    pCarrierState.reset();
    pCarrierSite.reset();
    pPUSite.reset();
    pDieCarrier.reset();
    pTray.reset();
}

void CycleComponents::clear()
{
    clearPickup();
    pBondSite.reset();
    pSCSite.reset();
    pMCSite.reset();
    pSC.reset();
    pMC.reset();
    pDie.reset();
}

namespace {

constexpr const char* kInitOperation = "AppController::initCycleComponents";
constexpr const char* kInitPUOperation = "AppController::initPUCycleComponents";
using engine::run::kReelFeederWait;  // ms
constexpr int32_t kToolAndDie = 2;          // the die's "Surface Detection"

using engine::run::cycleTrace;

// A model object the cycle needs is missing: reported when built, then dropped.
int missing(const char* operation, const std::string& description)
{
    engine::EngineError error(nullptr, 1022, operation, description, 0);
    return 0;
}

using engine::run::contains;

// The site at index of the list, held for the caller, or null.
SiteParameter* siteAt(SiteParams& sites, int32_t index) { return index < 0 ? nullptr : sites.Item(index); }

}  // namespace

// Both sites are required; without a die the text simply ends after "Die: ".
PtString engine::describeCyclePosition(SiteParameter& bondSite, SiteParameter& mcSite, Die* die)
{
    return PtString("MC: " + bondSite.getAlias().str() + " " + bondSite.getName().str() + " SC: " +
                    mcSite.getAlias().str() + " " + mcSite.getName().str() + " Die: " +
                    (die ? die->m_name.str() : std::string()));
}

// ---------------------------------------------------------------------------------------
// The cycle's objects

int AppController::initCycleComponents(const Cycle& cycle, CycleComponents& components)
{
    // Resolves the record's three indexes step by step. For (1, 3, 0), bond site 1 of the
    // application names the multi cell, sub-site 3 of that bond site names the single cell, and
    // site 0 of that cell is the bond site. The components are filled along the way, so a failure
    // returns 0 with those found so far still held.
    cycleTrace("start initCycleComponents");
    components.ulcAligned = 0;
    components.ulcCorrectionX = components.ulcCorrectionY = components.ulcCorrectionT = 0;
    components.surfaceDetected = cycle.getSurfaceDetected();

    // hold adds a hold of our own to a borrowed pointer, while adopt takes over the one a lookup
    // already gave us. Mixing them up would leak a hold or release one too many.
    components.pDie.hold(cycle.getDie());
    if (!components.pDie)
        return missing(kInitOperation, "Die object is missing");

    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    // Without a current application this ends in the same refusal as an index outside the list.
    components.pMCSite.adopt(app ? siteAt(app->m_bondSites, cycle.getMCIdx()) : nullptr);
    if (!components.pMCSite)
        return missing(kInitOperation, "MC site object is missing");

    components.pMC.adopt(bonder ? bonder->getMultiCellByName(components.pMCSite->getName()) : nullptr);
    if (!components.pMC)
        return missing(kInitOperation, "MC object is missing");

    if (cycle.getMCIdx() == 0 && cycle.getSCIdx() == 0)
        engine::FirstSiteInit = 1;

    // The multi cell's own site names the single cell; the bond site's sub-site carries
    // the substrate alignment of that single cell.
    SiteParameter* mcSite = siteAt(components.pMC->m_sites, cycle.getSCIdx());
    // mcSite is a plain held pointer, so each way out from here on has to forget it.
    if (!mcSite)
        return missing(kInitOperation, "scSite object is missing");
    // Only a matrix site has sub-sites. They are indexed like the multi cell's own sites, so the
    // same SC index serves both lists.
    auto* matrix = dynamic_cast<MatrixSite*>(components.pMCSite.get());
    components.pSCSite.adopt(matrix ? siteAt(matrix->m_subSites, cycle.getSCIdx()) : nullptr);
    if (!components.pSCSite) {
        mcSite->Forget();
        return missing(kInitOperation, "Aligned SC site object is missing");
    }
    // Built while mcSite is still held; this text is all that site is needed for.
    const PtString description = engine::describeCyclePosition(*components.pMCSite, *mcSite, components.pDie);
    mcSite->Forget();

    // The cell is looked up by the name of the sub-site, not by that of mcSite.
    components.pSC.adopt(bonder ? bonder->getSingleCellByName(components.pSCSite->getName()) : nullptr);
    if (!components.pSC)
        return missing(kInitOperation, "SC object is missing");

    components.pBondSite.adopt(siteAt(components.pSC->m_sites, cycle.getDieIdx()));
    if (!components.pBondSite)
        return missing(kInitOperation, "Bond site object is missing");
    // Set once all the bond-side objects are found: after an earlier failure the text still
    // describes the previous position. It is locked because getCycleComponentDescription may be
    // called meanwhile.
    lockedSet(m_cycleComponentDescription, description);

    const int32_t operation = cycle.getCycleOperation();
    // A carrier is searched when a die still has to be picked: for a pick-and-bond cycle, or for a
    // dispense whose surface detection needs both tool and die. The special pick-up order needs
    // the search in any case, even with a die already picked.
    const bool needsDie =
        (operation == BCO_PU_BOND && m_bDiePicked == 0)
        || (operation == BCO_DISPENSE && engine::recipe::dieSurfaceDetection(*components.pDie) == kToolAndDie
            && m_bDiePicked == 0)
        || (app && app->isSpecialPickupOrderEnabled());
    if (needsDie) {
        cycleTrace("before InitPUCycleComponents");
        if (!initPUCycleComponents(components)) {
            // In demo mode a failed search reloads the tray and tries once more. The cycle goes on
            // whatever the second try gives, so the pick-up references may be empty after a return
            // of 1.
            if (isDemoMode()) {
                reloadTray();
                (void)initPUCycleComponents(components);
                return 1;
            }
            // The cycle fails either way, so the result of switching the vacuum off does not
            // matter.
            if (bonder)
                (void)bonder->setPUSVacuum(false);
            return 0;
        }
    }

    // A position aligned in an earlier cycle keeps its correction (in memory only).
    SiteParameter& bondSite = *components.pBondSite;
    // Single cells are found by name, so several positions can lead to the same bond site. Its
    // corrections are therefore overwritten from the record for each cycle.
    bondSite.m_correctedX = cycle.getAlignDX();
    bondSite.m_correctedY = cycle.getAlignDY();
    bondSite.m_correctedT = cycle.getAlignDT();
    cycleTrace("initCycleComponents :: CorrectX = " + std::to_string(cycle.getAlignDX()) +
               " ; CorrectY = " + std::to_string(cycle.getAlignDY()));
    return 1;
}

// ---------------------------------------------------------------------------------------
// The carrier to pick from

namespace {

// What a pick-up site offers: its carrier and, for a carrier site, the carrier's own
// pick-up site and reel-feeder device.
struct SiteCarrier {
    DieCarrier* carrier = nullptr;   // not held: the bonder keeps it
    // Borrowed too: for a tray it points at the site that traySite holds, and is valid only as
    // long as that reference keeps it.
    SiteParameter* carrierSite = nullptr;
    Tray* tray = nullptr;            // held
    // Releases the tray on each return, break or continue that leaves the pick-up site's pass.
    ~SiteCarrier()
    {
        if (tray)
            tray->Forget();
    }
};

enum class Probe { Usable, NextSite, Failed };

}  // namespace

int AppController::initPUCycleComponents(CycleComponents& components)
{
    // m_dieCarrierIdx is the tray position where the search starts. Either flag keeps the position
    // from the last search and is used up by doing so; without them the search starts at 0. If
    // both are set, one call clears only the first and the second serves the next call.
    if (m_refreshAndUsedPU)
        m_refreshAndUsedPU = 0;
    else if (m_continueFromCarrier)
        m_continueFromCarrier = 0;
    else
        m_dieCarrierIdx = 0;

    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    if (!app || !bonder)
        return 0;
    const PtString dieName = components.pDie ? components.pDie->m_name : PtString();

    // Tries the application's pick-up sites in list order. The loop has no end condition: it is
    // left by returning, with a carrier found, an object missing or the list exhausted.
    for (int32_t position = 0;; ++position) {
        SiteParameter* item = app->m_puSites.Item(position);
        // Past the last site: no enabled site offers this die. The flags tell the run that dice
        // are out, new pick-up material is requested, and the next tray search starts at position
        // 0.
        if (!item) {
            engine::traceLog("Carrier is finished and new carrier has to be loaded :: pPUpSite==NULL", 1);
            m_bNoMoreDice = 1;
            m_bNoMoreDiceOnCurrentCarrier = 1;
            app->putUseNewPickupMaterial(1);
            m_dieCarrierIdx = 0;
            return 0;
        }
        engine::ComponentRef<AppPUSitePar> puSite;
        puSite.adopt(dynamic_cast<AppPUSitePar*>(item));
        if (!puSite) {
            // The failed cast gave adopt a null, so the hold from Item is still ours to drop.
            item->Forget();
            continue;
        }
        if (!puSite->getEnabled())
            continue;

        SiteCarrier found;
        engine::ComponentRef<ReelFeederDevice> device;  // the lookup holds it for us
        DieCarrier* carrier = bonder->getDieCarrierByName(puSite->getName());
        // A name that is no carrier's, or a device type containing "Tray", is taken for a tray. If
        // no tray has that name either, the whole search fails instead of passing to the next
        // site.
        if (carrier && !contains(puSite->getDevType(), "Tray")) {
            switch (carrier->getType()) {
            case DIE_CARRIER_WAFER: {
                auto* wafer = dynamic_cast<Wafer*>(carrier);
                if (!wafer)
                    return missing(kInitPUOperation, "Wafer object is missing");
                found.carrierSite = wafer->getPUSite();
                break;
            }
            case DIE_CARRIER_REEL_FEEDER: {
                auto* feeder = dynamic_cast<ReelFeederCarrier*>(carrier);
                if (!feeder)
                    return missing(kInitPUOperation, "ReelFeeder object is missing");
                found.carrierSite = feeder->getSite();
                // May be null; the search then still rewinds the carrier's state and traces that
                // the device is absent.
                device.adopt(bonder->getReelFeederDevice(puSite->getDevType()));
                break;
            }
            case DIE_CARRIER_WORKHOLDER: {
                auto* holder = dynamic_cast<WorkholderCarrier*>(carrier);
                if (!holder)
                    return missing(kInitPUOperation, "Workholder object is missing");
                found.carrierSite = holder->getSite();
                break;
            }
            default:
                // Inside the switch this continues the outer loop: a carrier of another type is
                // passed over for the next pick-up site.
                continue;
            }
            found.carrier = carrier;
        } else {
            found.tray = bonder->getTrayByName(puSite->getName());
            if (!found.tray)
                return missing(kInitPUOperation, "Tray object is missing");
            // The bonder's tray lookup does not hold the tray for us; this hold matches the Forget
            // in the destructor of SiteCarrier.
            found.tray->Remember();
        }

        // One state to probe: from the tray position in use on, or the carrier's own.
        engine::ComponentRef<SiteParameter> traySite;
        // A carrier without a tray gets a single pass. A tray is walked from m_dieCarrierIdx:
        // starting at 1 in a tray of three, a disabled position 1 moves to 2, another die there
        // moves to 3, and as Item(3) is null the index returns to 0 and the next pick-up site is
        // tried.
        for (;;) {
            PtString stateName;
            if (found.tray) {
                traySite.adopt(found.tray->m_sites.Item(m_dieCarrierIdx));
                if (!traySite) {
                    m_dieCarrierIdx = 0;
                    break;  // the tray is done: the next pick-up site
                }
                // A disabled position and one whose carrier is unknown are both stepped over.
                found.carrier = traySite->getEnabled() ? bonder->getDieCarrierByName(traySite->getName()) : nullptr;
                if (!found.carrier) {
                    ++m_dieCarrierIdx;
                    continue;
                }
                found.carrierSite = traySite.get();
                // In a tray the state goes by the position's alias, so two positions with the same
                // carrier keep separate die counts. A carrier on its own goes by its name.
                stateName = traySite->getAlias();
            } else {
                stateName = found.carrier->m_name;
            }

            engine::ComponentRef<CarrierState> state;
            state.adopt(puSite->getCarrierState(stateName));
            // Unlike a carrier with the wrong die, a missing state ends the whole search.
            if (!state)
                return missing(kInitPUOperation, "Carrier state object is missing for carrier " + stateName.str());

            const bool sameDie = found.carrier->getDieName() == dieName;
            // Another die ends the matter for a single carrier, while a tray may still have the
            // right one at a later position.
            if (!found.tray && !sameDie)
                break;
            const DIE_CARRIERS_TYPE type = found.carrier->getType();
            // Loaded but used up, so the type decides. A reel feeder is rewound and advanced, and
            // can be picked from in this same pass if its state no longer reads empty. A wafer is
            // left for the next pick-up site. A workholder is rewound to die 0, yet the search
            // moves on to the next site.
            if (sameDie && state->isEmpty() && state->isLoaded()) {
                if (type == DIE_CARRIER_REEL_FEEDER) {
                    (void)state->setDieIdx(0);
                    if (device) {
                        // Waits only if the indexing started; the outcome of the wait is not
                        // checked.
                        if (device->Index())
                            (void)device->wt(kReelFeederWait);
                    } else {
                        cycleTrace("initPUCycleComponents: no reel feeder device " + puSite->getDevType().str());
                    }
                } else if (type == DIE_CARRIER_WAFER) {
                    m_dieCarrierIdx = 0;
                    break;
                } else if (type == DIE_CARRIER_WORKHOLDER) {
                    (void)state->setDieIdx(0);
                    break;
                }
            }
            if (sameDie && state->isLoaded() && !state->isEmpty()) {
                // The local references end with this pass, so the components take holds of their
                // own. m_dieCarrierIdx stays at the position found, for a later search that is
                // told to continue from it.
                components.pDieCarrier.hold(found.carrier);
                components.pPUSite.hold(puSite.get());
                components.pCarrierSite.hold(found.carrierSite);
                components.pCarrierState.hold(state.get());
                components.pTray.hold(found.tray);
                // Several sites may offer the same die, and this may switch to another of them.
                // Its failure can be ignored because it returns before changing any component,
                // leaving the site found here.
                if (!found.tray)
                    (void)updateNextPUCycleComponents(components);
                return 1;
            }
            if (!found.tray)
                break;
            ++m_dieCarrierIdx;
        }
    }
}

// Among the enabled pick-up sites whose device type matches the die's carrier type, takes the one
// whose state has the lowest die index. Only the pick-up site and its state are replaced; carrier
// and carrier site stay as the search set them.
int AppController::updateNextPUCycleComponents(CycleComponents& components)
{
    if (!components.pDie) {
        cycleTrace("1-updateNextPUCycleComponents::components.pDie==NULL");
        return 0;
    }
    const char* typeText = "";
    switch (components.pDie->getCarrierType()) {
    case DIE_CARRIER_WAFER: typeText = "Wafer"; break;
    case DIE_CARRIER_REEL_FEEDER: typeText = "ReelFeeder"; break;
    case DIE_CARRIER_WORKHOLDER: typeText = "Workholder"; break;
    default: break;
    }
    const PtString dieName = components.pDie->m_name;

    Application* app = m_pCurrApp.load();
    engine::ComponentRef<AppPUSitePar> chosen;
    engine::ComponentRef<CarrierState> chosenState;
    const int32_t count = app ? app->m_puSites.Count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        engine::ComponentRef<SiteParameter> item;
        item.adopt(app->m_puSites.Item(i));
        auto* site = dynamic_cast<AppPUSitePar*>(item.get());
        if (!site || !contains(site->getDevType(), typeText) || !site->getEnabled())
            continue;
        engine::ComponentRef<CarrierState> state;
        // Looked up by the die's name here; a site without a state of that name does not compete.
        state.adopt(site->getCarrierState(dieName));
        if (!state)
            continue;
        cycleTrace("updateNextPUCycleComponents::pCarrierState->getDieIdx = " + std::to_string(state->getDieIdx()));
        // Strictly lower, so the earlier site wins a tie: with die indexes 5, 3 and 3 the second
        // site is chosen.
        if (!chosenState || state->getDieIdx() < chosenState->getDieIdx()) {
            // item and state are released at the end of each pass, so the best pair so far needs
            // its own holds.
            chosen.hold(site);
            chosenState.hold(state.get());
        }
    }
    if (chosen)
        engine::segmentTrace(engine::SEG_PICKUP, "Multi Retickle Site " + chosen->getAlias().str(), 3);
    // Checked before the components are touched, so a failed choice leaves them unchanged.
    if (!chosenState) {
        engine::EngineError error(nullptr, 1022, kInitPUOperation,
                                  "Carrier state object is missing for carrier " + dieName.str(), 0);
        return 0;
    }
    if (!components.pPUSite) {
        cycleTrace("1-updateNextPUCycleComponents ::components.pPUSite==NULL");
        return 0;
    }
    components.pCarrierState.hold(chosenState.get());
    components.pPUSite.hold(chosen.get());
    return 1;
}

// ---------------------------------------------------------------------------------------
// Enabled single-cell sites

int AppController::getSCSitesNum()
{
    // Counts in one place only: the first single cell of the first enabled bond site whose multi
    // cell has sites. If that cell has four sites with one disabled, the answer is 3, and later
    // bond sites are not looked at. Returns -1 when an object on the way is missing and 0 when no
    // bond site qualifies.
    constexpr const char* kError = "Error in Cycle description. Reload Application";
    auto inconsistent = [] {
        cycleTrace(kError);
        return -1;
    };
    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    if (!app)
        return inconsistent();
    for (int32_t i = 0; i < app->m_bondSites.Count(); ++i) {
        engine::ComponentRef<SiteParameter> bondSite;
        bondSite.adopt(app->m_bondSites.Item(i));
        if (!bondSite || !bondSite->getEnabled())
            continue;
        engine::ComponentRef<MC> mc;
        mc.adopt(bonder ? bonder->getMultiCellByName(bondSite->getName()) : nullptr);
        if (!mc)
            return inconsistent();
        // An empty multi cell is skipped, whereas an unknown one above counts as an error.
        if (mc->m_sites.Count() == 0)
            continue;
        engine::ComponentRef<SiteParameter> first;
        first.adopt(mc->m_sites.Item(0));
        if (!first)
            return inconsistent();
        engine::ComponentRef<SC> sc;
        // bonder needs no check here, because without one no multi cell would have been found.
        sc.adopt(bonder->getSingleCellByName(first->getName()));
        if (!sc)
            return inconsistent();
        int32_t enabled = 0;
        for (int32_t k = 0; k < sc->m_sites.Count(); ++k) {
            engine::ComponentRef<SiteParameter> site;
            site.adopt(sc->m_sites.Item(k));
            if (!site)
                return inconsistent();
            enabled += site->getEnabled() ? 1 : 0;
        }
        return enabled;
    }
    return 0;
}

// Reads under the lock that initCycleComponents writes with, and returns the text by value.
PtString AppController::getCycleComponentDescription() { return lockedGet(m_cycleComponentDescription); }
