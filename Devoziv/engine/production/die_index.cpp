// The die index of the carriers: the advance after each die taken (and the step back
// when a die goes back to its pocket), and the start index the client reads and sets per
// pick-up site.
//
// An advance checks every object it will use before it changes anything: a missing one
// refuses the whole advance, so a carrier state is never moved without its map mark,
// event or reel index.

#include "engine/production/cycle_components.h"

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/recipe_values.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

#include <string>

namespace {

constexpr const char* kAdvanceOperation = "AppController::advanceDieIndex";
constexpr const char* kReturnOperation = "AppController::returnDieIndex";
using engine::run::kReelFeederWait;  // ms

using engine::run::cycleTrace;

int refuse1022(const char* operation, const std::string& trace, const std::string& description)
{
    cycleTrace(trace);
    engine::EngineError error(nullptr, 1022, operation, description, 0);  // reported, then dropped
    return 0;
}

using engine::run::contains;

}  // namespace

int32_t engine::onOtherMap(Wafer& wafer, const std::function<int32_t(Wafer&)>& call)
{
    const int32_t selected = wafer.getCurrentWaferMap();
    wafer.putCurrentWaferMap(selected ? 0 : 1);
    const int32_t result = call(wafer);
    wafer.putCurrentWaferMap(selected);
    return result;
}

// ---------------------------------------------------------------------------------------
// The advance

int AppController::advanceDieIndex(CycleComponents& components)
{
    engine::traceLog("advanceDieIndex", 1);
    if (!components.pDie)
        return refuse1022(kAdvanceOperation, "25 - advanceDieIndex::components.pDie==NULL", "Die object is missing");
    if (!components.pCarrierState)
        return refuse1022(kAdvanceOperation, "executeCycle::20_components.pCarrierState==NULL",
                          "Carrier state object is missing");
    const DIE_CARRIERS_TYPE type = components.pDie->getCarrierType();
    const bool carrierSite =
        type == DIE_CARRIER_WAFER || type == DIE_CARRIER_REEL_FEEDER || type == DIE_CARRIER_WORKHOLDER;
    if (carrierSite && !components.pPUSite)
        return refuse1022(kAdvanceOperation, "advanceDieIndex::4_components.pPUSite==NULL",
                          "Pick-up site object is missing");
    Wafer* wafer = type == DIE_CARRIER_WAFER ? dynamic_cast<Wafer*>(components.pDieCarrier.get()) : nullptr;
    if (type == DIE_CARRIER_WAFER && !wafer)
        return refuse1022(kAdvanceOperation, "advanceDieIndex::components.pDieCarrier==NULL", "Wafer object is missing");
    engine::ComponentRef<ReelFeederDevice> feeder;  // the lookup holds it for us
    if (type == DIE_CARRIER_REEL_FEEDER) {
        Bonder* bonder = m_pBond.load();
        feeder.adopt(bonder ? bonder->getReelFeederDevice(components.pPUSite->getDevType()) : nullptr);
        if (!feeder)
            return refuse1022(kAdvanceOperation, "advanceDieIndex::ReelFeederDevice==NULL",
                              "ReelFeeder device object is missing: " + components.pPUSite->getDevType().str());
    }
    const bool special = [&] {
        Application* app = m_pCurrApp.load();
        return app && app->isSpecialPickupOrderEnabled();
    }();
    CarrierState& state = *components.pCarrierState;

    if (engine::Ostrel_SpecialCase)
        captureTraceValues(components, special);

    int32_t current = 0;
    if (wafer) {
        const int32_t pos = state.getDieIdx();
        const int32_t element =
            special ? engine::onOtherMap(*wafer, [&](Wafer& w) { return w.getPickupIndex(getSpecOrder(pos)); })
                    : wafer->getPickupIndex(pos);
        (void)wafer->writeToFile(element);
        // The event names map positions in both orders: the client marks the taken die
        // and shows the next one on its map, which knows no order positions.
        current = element;
    }

    // A workholder's state goes back to 0 after each die. When the next die comes from the
    // same state and it was at 0 already, the step and the reset leave the stored state as
    // it was: both stores are skipped (the choice of the next state still sees the step).
    const bool holderStep = type == DIE_CARRIER_WORKHOLDER && !special && !wafer && !feeder;
    const int32_t indexBefore = state.getDieIdx();
    engine::ComponentRef<CarrierState> stepped;  // kept while the next state is chosen
    stepped.hold(&state);
    if (special) {
        const int32_t position = ++m_nSpecOrderPos;
        (void)state.setDieIdx(position);
        engine::traceLog("advanceDieIndex::specialpuorder enabled DieIdx = " + std::to_string(position), 1);
    } else if (holderStep) {
        engine::sharedSet(state.m_dieIdx, state.m_dieIdx + 1);
    } else {
        (void)state.incDieIdx();
    }

    if (carrierSite)
        (void)updateNextPUCycleComponents(components);
    if (holderStep) {
        if (components.pCarrierState.get() == &state && indexBefore == 0) {
            engine::sharedSet<int32_t>(state.m_dieIdx, 0);
            return 1;
        }
        (void)state.Store(3);
    }
    if (wafer) {
        auto* nextWafer = dynamic_cast<Wafer*>(components.pDieCarrier.get());
        const int32_t pos = components.pCarrierState->getDieIdx();
        int32_t next = -1;
        if (nextWafer && special)
            next = engine::onOtherMap(*nextWafer, [&](Wafer& w) { return w.getPickupIndex(getSpecOrder(pos)); });
        else if (nextWafer)
            next = nextWafer->getPickupIndex(pos);
        // The order's last die has no next one: the taken die stays the one shown.
        if (special && next < 0)
            next = current;
        cycleTrace("AppController::advanceDieIndex nNextDieIdx = " + std::to_string(next));
        setDieIndexes(current, next);
        queueEvent(engine::ACE_ADVANCE_DIE_INDEX);
    }
    if (feeder) {
        (void)components.pCarrierState->setDieIdx(0);
        // A refused index or a wait that runs out leaves the index at 0; the feeder
        // reports its own failure.
        if (feeder->Index())
            (void)feeder->wt(kReelFeederWait);
    }
    if (type == DIE_CARRIER_WORKHOLDER)
        (void)components.pCarrierState->setDieIdx(0);
    return 1;
}

void AppController::captureTraceValues(CycleComponents& components, bool special)
{
    engine::TraceCaptureValues& capture = engine::TraceCapture;
    capture.nPickupIdx = 0;
    DieCarrier* carrier = components.pDieCarrier.get();
    capture.nRows = carrier ? carrier->getRows() : 0;
    capture.nCols = carrier ? carrier->getColumns() : 0;
    capture.nDieIdx = components.pCarrierState->getDieIdx();
    capture.sSiteName = components.pCarrierSite ? components.pCarrierSite->getCurrentSiteName().str() : std::string();
    auto* wafer = dynamic_cast<Wafer*>(carrier);
    if (components.pDie->getCarrierType() != DIE_CARRIER_WAFER || !wafer)
        return;
    engine::traceLog("Ostrel7", 1);
    engine::traceLog("Ostrel8", 1);
    if (special) {
        const int32_t entry = getSpecOrder(capture.nDieIdx);
        capture.nDieIdx = engine::onOtherMap(*wafer, [&](Wafer& w) { return w.findPickupIndex(entry); });
    } else {
        capture.nDieIdx = wafer->findPickupIndex(capture.nDieIdx);
    }
    capture.nPickupIdx = capture.nDieIdx;
    Bonder* bonder = m_pBond.load();
    if (!bonder || !bonder->getSpecialWaferMapEnable()) {
        const int32_t element = capture.nDieIdx;
        capture.nDieIdx = engine::onOtherMap(*wafer, [&](Wafer& w) { return w.getPickupPosition(element); });
    }
}

int AppController::returnDieIndex(CycleComponents& components, int32_t withSpecialOrder)
{
    if (!components.pCarrierState)
        return refuse1022(kReturnOperation, "returnDieIndex::components.pCarrierState==NULL",
                          "Carrier state object is missing");
    const int32_t index = components.pCarrierState->getDieIdx();
    if (index <= 0) {
        // The first die of a carrier has no die before it to step back to.
        engine::EngineError error(nullptr, 1001, kReturnOperation,
                                  "Die index " + std::to_string(index) + " cannot be stepped back", 0);
        return 0;
    }
    (void)components.pCarrierState->setDieIdx(index - 1);
    if (withSpecialOrder && m_nSpecOrderPos > 0)
        --m_nSpecOrderPos;
    return 1;
}

int AppController::skipToSubstrateGroupEnd(CycleComponents& components, const engine::GroupSkipTexts& texts)
{
    auto trace = [](const std::string& text, const std::string& value) {
        if (!text.empty())
            cycleTrace(text + value);
    };
    const int32_t sites = getSCSitesNum();
    trace(texts.sitesNumber, std::to_string(sites));
    if (sites < 0) {
        trace(texts.readError, "");
        return 0;
    }
    if (sites == 0) {
        // No enabled single-cell site: no group to find the end of.
        cycleTrace("skipToSubstrateGroupEnd: no enabled SC site, the skip ends");
        return 0;
    }
    for (;;) {
        if (!components.pCarrierState) {
            trace(texts.noState, "");
            return 0;
        }
        const int32_t dice = m_nDiceNum.load();
        if (components.pCarrierState->getDieIdx() + 1 == dice) {
            trace(texts.lastButOne, texts.withIndex ? std::to_string(components.pCarrierState->getDieIdx()) : "");
            return 0;
        }
        if (!advanceDieIndex(components))
            return 0;
        const int32_t index = components.pCarrierState->getDieIdx();
        if (index == dice) {
            trace(texts.lastDie, texts.withIndex ? std::to_string(index) : "");
            (void)components.pCarrierState->setDieIdx(0);
            m_nSpecOrderPos = 0;
            return 0;
        }
        if (texts.withIndex) cycleTrace("components.pCarrierState->getDieIdx() = " + std::to_string(index));
        if (index % sites == 0)
            return 1;
    }
}

// ---------------------------------------------------------------------------------------
// The start index of a pick-up site

namespace {

// The pick-up site at index of the application, held, or null.
AppPUSitePar* puSiteAt(Application& app, int32_t index)
{
    SiteParameter* site = index < 0 ? nullptr : app.m_puSites.Item(index);
    auto* pu = dynamic_cast<AppPUSitePar*>(site);
    if (site && !pu)
        site->Forget();
    return pu;
}

// The state of the tray position trayIdx of the tray the site names, held, or null.
CarrierState* trayPositionState(Bonder& bonder, AppPUSitePar& site, int32_t trayIdx)
{
    Tray* tray = bonder.getTrayByName(site.getName());
    SiteParameter* traySite = tray && trayIdx >= 0 ? tray->m_sites.Item(trayIdx) : nullptr;
    if (!traySite)
        return nullptr;
    CarrierState* state = site.getCarrierState(traySite->getAlias());
    traySite->Forget();
    return state;
}

}  // namespace

int32_t AppController::getDieStartIdx(int32_t puSiteIdx, int32_t trayIdx)
{
    engine::ComponentRef<Application> app;
    app.adopt(holdCurrentApplication());
    Bonder* bonder = m_pBond.load();
    if (!app || !bonder)
        return -1;
    engine::ComponentRef<AppPUSitePar> site;
    site.adopt(puSiteAt(*app, puSiteIdx));
    if (!site)
        return -1;
    DieCarrier* carrier = bonder->getDieCarrierByName(site->getName());
    if (carrier && !contains(site->getDevType(), "Tray")) {
        CarrierStateSet& states = site->getCarrierStates();
        CarrierState* first = nullptr;
        if (states.GetNum() == 0 || states.Get(first, 0) != 0 || !first)
            return -1;
        const int32_t index = first->getDieIdx();
        states.Unget(first);
        auto* wafer = dynamic_cast<Wafer*>(carrier);
        if (carrier->getType() != DIE_CARRIER_WAFER || !wafer)
            return -1;
        return wafer->getPickupIndex(index);
    }
    engine::ComponentRef<CarrierState> state;
    state.adopt(trayPositionState(*bonder, *site, trayIdx));
    return state ? state->getDieIdx() : -1;
}

int AppController::changeWhileIdle(const std::string& operation, const std::function<int()>& change,
                                   engine::ErrorOut error)
{
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, operation, "Application Controller is busy", 1),
                      error);
    return change();
}

int AppController::setDieStartIdx(int32_t puSiteIdx, int32_t trayIdx, int32_t value, engine::ErrorOut error)
{
    // Held through the change: no command can start meanwhile.
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, "AppController::setDieStartIdx",
                                                            "Application Controller is busy", 0),
                      error);
    Application* app = m_pCurrApp.load();
    Bonder* bonder = m_pBond.load();
    if (!app || !bonder)
        return 1;
    engine::ComponentRef<AppPUSitePar> site;
    site.adopt(puSiteAt(*app, puSiteIdx));
    if (!site)
        return 1;
    DieCarrier* carrier = bonder->getDieCarrierByName(site->getName());
    if (carrier && !contains(site->getDevType(), "Tray")) {
        auto* wafer = dynamic_cast<Wafer*>(carrier);
        // A wafer's value is an element index; its carrier states count pick-up positions.
        const int32_t index = wafer ? wafer->getPickupPosition(value) : value;
        for (int32_t i = 0; i < app->m_puSites.Count(); ++i) {
            engine::ComponentRef<AppPUSitePar> each;
            each.adopt(puSiteAt(*app, i));
            if (!each)
                continue;
            CarrierStateSet& states = each->getCarrierStates();
            for (uint32_t k = 0; k < states.GetNum(); ++k) {
                CarrierState* state = nullptr;
                if (states.Get(state, k) != 0 || !state)
                    continue;
                (void)state->setDieIdx(index);
                cycleTrace("SetDieStartIdx::CarrierState->getDieIdx() = " + std::to_string(state->getDieIdx()));
                states.Unget(state);
            }
        }
        return 1;
    }
    engine::ComponentRef<CarrierState> state;
    state.adopt(trayPositionState(*bonder, *site, trayIdx));
    if (state) {
        (void)state->setDieIdx(value);
        cycleTrace("setDieStartIdx::CarrierState->getDieIdx() = " + std::to_string(value));
    }
    return 1;
}
