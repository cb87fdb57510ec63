// The conveyor load of the current application, the chain loader that makes the chain's
// next application current with its material and cycles, and the up-looking camera's
// illumination set-up.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/production/command_objects.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"
#include "win/clock.h"

#include <algorithm>
#include <memory>
#include <string>

namespace engine {
std::atomic<int32_t> chainFirstLoad{1};
std::atomic<int32_t> chainWaferCarrier{0};
}  // namespace engine

namespace {

constexpr const char* kLoadMTSOp = "AppController::privateLoadMTS";
constexpr const char* kChainOp = "AppController::privateLoadAppFromChain";
constexpr const char* kNoApplicationText = "Can't load substrate - no application is selected.";
constexpr const char* kEmptySequenceText = "Empty Bonding Cycle Sequence";
constexpr const char* kBusy = "Application Controller is busy";
constexpr int32_t kNoTimeOut = -1;
constexpr int32_t kVacuumOffPauseMs = 1500;
constexpr int32_t kLoadPauseMs = 1500;

int moveAndWait(linAx* axis, double target)
{
    return axis && axis->absMove(target) && axis->wt(kNoTimeOut) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Automatic conveyor loading

namespace {

// The conveyor's last-board flag, when the current application bonds on the conveyor. The
// client's thread calls this too: the application is held while it is asked.
void setLastBoard(AppController& c, int32_t last)
{
    Application* app = c.holdCurrentApplication();
    const bool onConveyor = app && app->isMTSExists(false);
    if (app)
        app->Forget();
    if (MTS* mts = onConveyor ? engine::rootConveyor() : nullptr)
        mts->setLastBoat(last);
}

}  // namespace

void AppController::stopAutoLoadMTS()
{
    setLastBoard(*this, 1);
    m_bStopAutoLoadMTS = 1;
}

void AppController::setAutoLoadMTS()
{
    setLastBoard(*this, 0);
    m_bStopAutoLoadMTS = 0;
}

// ---------------------------------------------------------------------------------------
// The conveyor load

int AppController::loadMTS(engine::ErrorOut error)
{
    // The controller reads busy while the transfer runs, so no command starts meanwhile.
    if (!reserveIdle("AppController::loadMTS", kBusy, error))
        return 0;
    engine::ReadyEventGuard idleAgain(this);
    if (MTS* mts = engine::rootConveyor(); mts && mts->isBusy())
        return refuse(std::make_unique<engine::EngineError>(this, 1002, "AppController::loadMTS", kBusy, 0), error);
    if (!privateLoadMTS(nullptr))
        return 0;
    engine::traceLog(" loadMTS: ***********", 1);
    return 1;
}

int AppController::privateLoadMTS(engine::ErrorOut error)
{
    Application* app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, kLoadMTSOp, kNoApplicationText, error, 1024);
    Bonder* bonder = getBonder();
    const int32_t vacuum = app->getWHVacuum() ? 1 : 0;
    engine::traceLog("Set WH vacuum OFF. bWHVacuum = " + std::to_string(vacuum), 1);
    if (vacuum) {
        engine::traceLog("AppController::privateLoadMTS.  SET WH VACUUM OFF!!!", 2);
        if (!bonder || !bonder->setWHVacuum(false))
            return engine::refuseCommand(*this, kLoadMTSOp, "Failed to turn off WH vacuum.", error, 1025);
        Sleep(kVacuumOffPauseMs);
        engine::traceLog("AppController::privateLoadMTS *****   VACUUM SHOULD BE OFF NOW!!!", 1);
    }
    Sleep(kLoadPauseMs);
    engine::traceLog("***** AppController::privateLoadMTS *****", 1);

    MTS* mts = engine::rootConveyor();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head || !mts)
        return 0;
    if (!moveAndWait(head->getWHYAxis(), bonder->getWorkHolderAxisLoadUnloadStation()) ||
        !moveAndWait(head->getXAxis(), bonder->getHeadLoadUnloadStationX()) ||
        !moveAndWait(head->getYAxis(), bonder->getHeadLoadUnloadStationY()))
        return 0;

    mts->setLastBoat(m_bStopAutoLoadMTS.load());
    if (!mts->startMTS(vacuum)) {
        if (!m_bStopAutoLoadMTS && !mts->isLastBoat()) {
            engine::traceLog("privateLoadMTS::startMTS failed and m_bStopAutoLoadMTS=FALSE", 1);
            engine::mtsAutoStartFailed = 1;
        } else {
            engine::run::cycleTrace("privateLoadMTS::Stop Auto Load MTS");
        }
        return 0;
    }
    if (!mts->wt(kNoTimeOut))
        return 0;

    app->setSubstrateLoaded();
    if (!storeBondingCyclesWhenMissing(*app))
        return engine::refuseCommand(*this, kLoadMTSOp, kEmptySequenceText, error, 1023);
    queueEvent(engine::ACE_SUBSTRATE_LOADED);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The chain loader

namespace {

// The chain step: the name of the application that follows `current` in the chain
// ("A|B|C"), names compared exactly. wrapped is set when current is the chain's last
// name and the chain starts over; last is set when the name returned is the chain's last.
// Empty when nothing is to be made current (current not in the chain, or the chain ends
// with a "|" after it).
std::string nextInChain(const std::string& chain, const std::string& current, bool& wrapped, bool& last)
{
    wrapped = last = false;
    std::string rest = chain;
    for (size_t q = rest.find('|'); q != std::string::npos; q = rest.find('|')) {
        const bool match = rest.compare(0, q, current) == 0 && q == current.size();
        rest.erase(0, q + 1);
        if (!match)
            continue;
        const size_t next = rest.find('|');
        if (next != std::string::npos)
            return rest.substr(0, next);
        last = !rest.empty();
        return rest;
    }
    if (rest != current)
        return {};
    wrapped = true;
    return chain.substr(0, chain.find('|'));
}

}  // namespace

int AppController::privateLoadAppFromChain(engine::ErrorOut error)
{
    if (!getCurrentApplication())
        return engine::refuseCommand(*this, kChainOp, kNoApplicationText, error, 1024);
    engine::run::cycleTrace("AppController::privateLoadAppFromChain");
    (void)privateUnloadSubstrate();
    (void)privateUnloadTray();

    // 3, 4: the next application of the chain.
    Bonder* bonder = getBonder();
    Application* app = getCurrentApplication();
    if (!bonder || !app)
        return engine::refuseCommand(*this, kChainOp, kNoApplicationText, error, 1024);
    const std::string chain = bonder->getChainApps().str();
    bool wrapped = false;
    bool last = false;
    const std::string next = nextInChain(chain, app->getName().str(), wrapped, last);
    m_bChainNext = 0;
    if (wrapped) {
        ++m_nChainPass;
        (void)setCurrentApplication(PtString(next));
        m_bChainWrapped = 0;
    } else if (!next.empty()) {
        (void)setCurrentApplication(PtString(next));
        m_bChainNext = 1;
        if (last)
            m_sChainLastApp = next;
    }
    // A chain that names an application the bonder lacks leaves none current.
    app = getCurrentApplication();
    if (!app)
        return engine::refuseCommand(*this, kChainOp, kNoApplicationText, error, 1024);

    // 5: the kind of carrier the first pick-up site takes its dice from.
    if (app->getPUSites().Count() > 0) {
        SiteParameter* site = app->getPUSites().Item(0);  // held
        DieCarrier* carrier = site ? bonder->getDieCarrierByName(site->getName()) : nullptr;
        const bool tray = site && site->getDevType().str().find("Tray") != std::string::npos;
        if (site)
            site->Forget();
        if (!carrier || tray) {
            engine::chainTrayItem = 0;
            engine::chainWaferCarrier = 0;
        } else {
            engine::chainTrayItem = carrier->getType() == DIE_CARRIER_WORKHOLDER ? 1 : 0;
            engine::chainWaferCarrier = carrier->getType() == DIE_CARRIER_WAFER ? 1 : 0;
        }
    }

    // 6: the new application's sequence.
    if (!BuildCycleSequence(isDemoMode() ? 0 : 1) || m_bondingCycle.empty())
        return engine::refuseCommand(*this, kChainOp, kEmptySequenceText, error, 1023);
    setApplicationBondingCycles(*app, m_bondingCycle);

    // 7, 8: new pick-up and bond material.
    if (engine::chainFirstLoad) {
        app->putUseNewPickupMaterial(1);
        if (engine::chainWaferCarrier)
            engine::chainFirstLoad = 0;
    } else {
        app->putUseNewPickupMaterial(engine::chainTrayItem.load());
    }
    m_dieCarrierIdx = 0;
    const int32_t lastIdx = std::max(0, app->getLastBondingCycleIdx());
    app->putUseNewBondMaterial(m_bChainNext && lastIdx > 0 && engine::chainTrayItem ? 0 : 1);

    // 9, 10: the work holder as the application asks, its carriers loaded.
    if (app->getWHVacuum() && !bonder->setWHVacuum(true))
        return 0;
    if (app->getWHAir() && !bonder->setWHAir(true))
        return 0;
    app->loadCarriers();
    if (!engine::chainWaferCarrier)
        (void)privateLoadTray();

    // 11: the pass through the chain.
    if (m_bChainNext) {
        const int32_t cycles = static_cast<int32_t>(m_bondingCycle.size());
        if (m_nChainPass >= cycles)
            m_nChainPass = 0;
        m_bChainWrapped = m_nChainPass == cycles - 1 && app->getName().str() == m_sChainLastApp ? 1 : 0;
        const int32_t index = engine::chainTrayItem ? lastIdx : 0;
        app->putFirstBondingCycleIdx(index);
        app->putLastBondingCycleIdx(index);
    }
    m_exchangeToolProc = 0;

    // 13, 14: resume the stored cycles with the bond material in use, or start over.
    const bool goOn = app->hasBondingCycles() && app->getUseNewBondMaterial() == 0;
    if (goOn && app->getAlignSubstrate() == 0)
        app->setBondSitesAligned();
    else
        app->clearBondSitesAligned();
    if (goOn) {
        const bool hadFront = !m_bondingCycle.empty();
        const int32_t dotIdx = hadFront ? m_bondingCycle.front().m_value6 : 0;
        for (int32_t i = 0; i < app->getFirstBondingCycleIdx(); ++i)
            removeFirstApplicationBondingCycle(*app);
        app->putFirstBondingCycleIdx(0);
        getApplicationBondingCycles(*app, m_bondingCycle);
        if (hadFront && !m_bondingCycle.empty())
            m_bondingCycle.front().m_value6 = dotIdx;
    } else {
        if (!BuildCycleSequence(0) || m_bondingCycle.empty())
            return engine::refuseCommand(*this, kChainOp, kEmptySequenceText, error, 1023);
        for (int32_t i = 0; i < app->getFirstBondingCycleIdx() && !m_bondingCycle.empty(); ++i)
            m_bondingCycle.pop_front();
        app->putFirstBondingCycleIdx(0);
        setApplicationBondingCycles(*app, m_bondingCycle);
    }
    if (m_bondingCycle.empty())
        return engine::refuseCommand(*this, kChainOp, kEmptySequenceText, error, 1023);

    // 16. The host hears of a finished substrate when its cycles are done (the manual
    // substrate change at the end of the sequence), not from the load of the next one: at
    // the start of a run that would break the dialogue's flow.
    app->refreshCarrierStates(bonder);
    queueEvent(engine::ACE_LOAD_SUBSTRATES);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The up-looking camera's illumination

int AppController::ULCinitIllumination()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory)
        return 1;
    for (int32_t id : {LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, LLD_O_EFF_ULC_VERTICAL_ILLUMINATION}) {
        if (eff* output = factory->getEffector(id)) {
            (void)output->init();
            output->Forget();
        }
    }
    return 1;
}
