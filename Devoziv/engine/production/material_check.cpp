// The material check before production and the manual substrate change.

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/handling_devices.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"

#include <memory>

namespace {

constexpr const char* kCheckOp = "AppController::checkLoadMaterial";
constexpr int32_t kCheckCode = 1025;
constexpr int32_t kHostSubstrateFinished = 15;

constexpr const char* kParkFailed = "Failed to move axes to load/unload station.";
constexpr const char* kWHVacuumFailed = "Failed to turn off WH vacuum.";
constexpr const char* kWHAirFailed = "Failed to turn off WH air.";
constexpr const char* kPUVacuumFailed = "Failed to turn off PU vacuum.";
constexpr const char* kStretcherFailed = "Failed to set Stretcher Up.";

void trace(const char* text) { engine::segmentTrace(engine::SEG_CYCLE, text, 4); }

// The check's failure record, reported when built and handed to the caller when asked; 0.
int checkFailure(AppController& c, const char* text, engine::ErrorOut error)
{
    auto record = std::make_unique<engine::EngineError>(&c, kCheckCode, kCheckOp, text, 0);
    if (error) *error = std::move(record);
    return 0;
}

}  // namespace

// The return value and materialReady answer different questions. The return is 0 when a step
// failed and 1 when the check went through; materialReady is 1 when production can go on at once.
// With nothing loaded outside demo mode, for instance, the caller gets 1 with materialReady 0,
// because a load has been requested but not yet done.
int AppController::checkLoadMaterial(int32_t& materialReady, engine::ErrorOut error)
{
    trace("checkLoadMaterial");
    materialReady = 0;
    Application* app = getCurrentApplication();
    Bonder* bonder = getBonder();
    if (!app || !bonder)
        return checkFailure(*this, "no application is selected", error);

    // Both states are read once. The later branches rest on these two values: after the
    // both-loaded and neither-loaded returns, a set tray means that the substrate is missing.
    const bool substrate = app->isSubstrateLoaded() != 0;
    const bool tray = app->isTrayLoaded() != 0;
    if (substrate && tray) {
        materialReady = 1;
        return 1;
    }

    // The work holder's vacuum and air off as the application uses them.
    auto workHolderOff = [&]() -> const char* {
        // The returned text names the first step that failed, and nullptr means that none did. An
        // output the application doesn't use is left untouched.
        if (app->getWHVacuum() && !bonder->setWHVacuum(false)) return kWHVacuumFailed;
        if (app->getWHAir() && !bonder->setWHAir(false)) return kWHAirFailed;
        return nullptr;
    };
    // The substrate loaded at once in demo mode: through the conveyor when there is one
    // (whose failure it has reported itself), else by the plain load.
    auto demoSubstrate = [&]() -> int {
        if (isMTSExists(0)) return privateLoadMTS() ? 1 : 0;
        (void)privateLoadSubstrate();
        return 1;
    };

    if (!substrate && !tray) {
        trace("checkLoadMaterial :: !m_pCurrApp->isSubstrateLoaded() && !m_pCurrApp->isTrayLoaded()");
        // Passes 1 where the two other branches pass 0. It is the argument that privateUnloadWafer
        // forwards as withWaferTable.
        if (!moveAxesToLoadUnloadStation(1)) return checkFailure(*this, kParkFailed, error);
        if (const char* failed = workHolderOff()) return checkFailure(*this, failed, error);
        if (!bonder->setPUSVacuum(false)) return checkFailure(*this, kPUVacuumFailed, error);
        if (m_waferPickup && app->getUseNewPickupMaterial() && !bonder->setWaferStretcher(false))
            return checkFailure(*this, kStretcherFailed, error);
        if (isDemoMode()) {
            reloadTray();
            if (!demoSubstrate()) return 0;
            materialReady = 1;
            return 1;
        }
        trace("checkLoadMaterial :: loadAllEventFire");
        queueEvent(engine::ACE_LOAD_ALL);
        return 1;
    }

    if (tray) {  // no substrate
        trace("checkLoadMaterial :: !m_pCurrApp->isSubstrateLoaded()");
        // The pick-up station vacuum stays as it is in this branch, because the tray is still
        // loaded. Only the work holder is released for the new substrate.
        if (!moveAxesToLoadUnloadStation(0)) return checkFailure(*this, kParkFailed, error);
        if (const char* failed = workHolderOff()) return checkFailure(*this, failed, error);
        if (isDemoMode()) {
            if (!demoSubstrate()) return 0;
            materialReady = 1;
            return 1;
        }
        trace("AppController::CheckLoadMaterial->requestToChangeSubstrateMan");
        if (!app->isSpecialPickupOrderEnabled()) (void)requestToChangeSubstrateMan();
        return 1;
    }

    // The substrate is loaded, the carriers are not.
    if (!moveAxesToLoadUnloadStation(0)) return checkFailure(*this, kParkFailed, error);
    // The mirror of the branch above: the carriers are to be replaced, so the pick-up vacuum goes
    // off and the work holder still holds the loaded substrate.
    if (!bonder->setPUSVacuum(false)) return checkFailure(*this, kPUVacuumFailed, error);
    if (m_bChainNext) {
        trace("checkLoadMaterial::No need to Open the Stretcher in the continue of the Chain application");
    } else if (!bonder->setWaferStretcher(false)) {
        return checkFailure(*this, kStretcherFailed, error);
    }
    if (isDemoMode()) {
        reloadTray();
        materialReady = 1;
        return 1;
    }
    // Set before either request below goes out, so that whoever answers the request already finds
    // it set.
    m_isCarrierFinished = 1;
    // The client writes the flag at any time: read and clear it in one step, so that no
    // put falls between the two.
    if (m_isAutoWCH.exchange(0)) {
        // privateLoadWafer fetches from the cassette only when this setting is on, so it has to be
        // put before the load event is queued.
        app->putUseNewPickupMaterial(1);
        m_dieCarrierIdx = 0;
        trace("checkLoadMaterial :: Test loadAllEventFire");
        queueEvent(engine::ACE_LOAD_ALL);
    } else {
        queueLoadCarriers();
    }
    return 1;
}

// Answers 1 when the old substrate was given up and the request for a new one queued, and 0 when
// there is a conveyor and its load failed.
int AppController::requestToChangeSubstrateMan()
{
    trace("AppController::requestToChangeSubstrateMan->privateUnloadSubstrate");
    (void)privateUnloadSubstrate();
    if (isMTSExists(0)) {
        trace("requestToChangeSubstrateMan::privateLoadMTS");
        if (privateLoadMTS()) {
            setAutoLoadMTS();
        } else {
            // A conveyor load can fail in two ways. If neither stop flag is set, nothing more is
            // requested. If auto load was stopped, the substrate is still asked for by event, but
            // the answer stays 0.
            if (!m_bStopAutoLoadMTS && !engine::rootConveyorStopsAutoLoad()) {
                trace("requestToChangeSubstrateMan::privateLoadMTS is failed");
                return 0;
            }
            trace("requestToChangeSubstrateMan::Stop Auto Load MTS");
            if (Application* app = getCurrentApplication()) app->clearBondSitesAligned();
            queueEvent(engine::ACE_LOAD_SUBSTRATES);
            return 0;
        }
    }
    if (Application* app = getCurrentApplication()) app->clearBondSitesAligned();
    queueEvent(engine::ACE_LOAD_SUBSTRATES);
    // Reached only on the path that answers 1, so the host state isn't set after a failed conveyor
    // load.
    if (getSCControl() && isControlledBySC()) m_hostMessageState = kHostSubstrateFinished;
    return 1;
}
