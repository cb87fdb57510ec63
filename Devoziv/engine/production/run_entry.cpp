// The production run's entry (code 1) and its continue (code 2): the checks and
// preparations before the first cycle, then the bond process once or repeatedly by the
// run mode (demo, conveyor, chained applications, one application).

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carrier_state.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"

#include <cstdio>
#include <mutex>

namespace {

using engine::run::cycleTrace;

using engine::run::kHeadWaitMs;
constexpr int32_t kDieChecks = 10;
using engine::run::kFirstInMultiCell;  // the application's "Surface Detection"
constexpr const char* kExecOp = "AppController::privateExecuteProd";
constexpr const char* kContinueOp = "AppController::privateContinueProd";
constexpr const char* kEmpty = "Empty Bonding Cycle Sequence";

PUpTool* toolOf(Bonder* bonder)
{
    BHead* head = bonder ? bonder->getHead() : nullptr;
    return head ? head->getPUpTool() : nullptr;
}

}  // namespace

namespace engine::run {

void cycleTrace(const std::string& text, int32_t level) { engine::segmentTrace(engine::SEG_CYCLE, text, level); }
void segTrace(int32_t segment, const std::string& text, int32_t level) { engine::segmentTrace(segment, text, level); }

void forEachCarrierState(Application& app, const std::function<void(CarrierState&)>& fn)
{
    for (int32_t i = 0; i < app.m_puSites.Count(); ++i) {
        SiteParameter* site = app.m_puSites.Item(i);
        if (auto* pu = dynamic_cast<AppPUSitePar*>(site)) {
            CarrierStateSet& states = pu->getCarrierStates();
            for (uint32_t s = 0; s < states.GetNum(); ++s) {
                CarrierState* state = nullptr;
                if (states.Get(state, s) != 0 || !state) continue;
                fn(*state);
                states.Unget(state);
            }
        }
        if (site) site->Forget();
    }
}

void resetDieIndexes(Application& app)
{
    forEachCarrierState(app, [](CarrierState& state) { (void)state.setDieIdx(0); });
}

void skipBondCycles(Application& app, std::deque<Cycle>& cycles, const Cycle& position)
{
    auto isBond = [&position](const Cycle& c) { return c == position && c.getCycleOperation() == BCO_PU_BOND; };
    for (Cycle& c : cycles)
        if (isBond(c)) c.setDoBond(0);
    std::lock_guard guard(Cycle::listLock());
    CycleSet& stored = app.getBondingCycles();
    for (uint32_t i = 0; i < stored.GetNum(); ++i) {
        Cycle* record = nullptr;
        if (stored.Get(record, i) != 0 || !record) continue;
        if (isBond(*record) && record->getDoBond()) {
            record->setDoBond(0);
            if (record->GetBase()) (void)record->Store(0);
        }
        stored.Unget(record);
    }
}

std::string fixed4(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string numberForm(double value)
{
    return PtString(value).str();
}

bool contains(const PtString& text, const char* part) { return text.str().find(part) != std::string::npos; }

}  // namespace engine::run

namespace {

// A failure of the run: reported now, handed to the caller when asked; 0.
int runFailure(AppController& c, const char* operation, int32_t code, const char* text, engine::ErrorOut error)
{
    auto record = std::make_unique<engine::EngineError>(&c, code, operation, text, 0);
    if (error) *error = std::move(record);
    return 0;
}

// Asks the tool up to ten times for the die the run believes on it; none: the belief goes.
void confirmDieOnTool(AppController& c, const char* text)
{
    if (!c.m_bDiePicked) return;
    PUpTool* tool = toolOf(c.getBonder());
    for (int32_t i = 0; i < kDieChecks; ++i)
        if (tool && tool->checkMissingDie(0)) return;
    engine::traceLog(text, 4);
    c.m_bDiePicked = 0;
}

}  // namespace

int AppController::bondStep(engine::ErrorOut error, const char* traceText)
{
    Application* app = getCurrentApplication();
    const bool mc = app && app->getSurfaceDetection() == kFirstInMultiCell;
    engine::traceLog(std::string(traceText) + (mc ? "MC" : ""), 1);
    m_carriersRanOut = 0;
    m_cycleRefusal.clear();
    return mc ? privateBondProcessMC(error) : privateBondProcess(error);
}

int AppController::runModes(bool continuing, engine::ErrorOut error)
{
    const char* op = continuing ? kContinueOp : kExecOp;
    const std::string stepText = continuing ? "privateContinueProd privateBondProcess" : "privateExecuteProd privateBondProcess";
    auto rebuild = [&]() -> bool {
        if (continuing) engine::traceLog("privateContinueProd::BuildCycleSequence", 1);
        if (!BuildCycleSequence(0)) return false;
        if (Application* app = getCurrentApplication()) {
            app->clearFailedPositions();  // a new substrate starts with none failed
            setApplicationBondingCycles(*app, m_bondingCycle);
        }
        return true;
    };
    // A bond step that failed: the run's failure. When the cycle that ended it was refused
    // before it began, the command's failure gives that refusal as its reason.
    auto handRefusal = [&] {
        if (error && !m_cycleRefusal.empty())
            *error = std::make_unique<engine::EngineError>(this, 1025, op, m_cycleRefusal, 1);  // logged already
    };
    auto bondFailed = [&](const char* text) {
        const int r = runFailure(*this, op, 1025, text, error);
        handRefusal();
        return r;
    };
    auto multiCell = [&] {
        Application* app = getCurrentApplication();
        return app && app->getSurfaceDetection() == kFirstInMultiCell;
    };

    if (!continuing && isDemoMode()) {
        for (;;) {
            const int r = bondStep(error, stepText.c_str());
            const bool stopped = isStopRequested();
            if (!r && m_carriersRanOut) return 1;
            if (!r && !stopped)
                return bondFailed(multiCell() ? "1Bond process failed." : "2Bond process failed.");
            if (stopped) return 1;
            if (!rebuild()) return runFailure(*this, op, 1023, kEmpty, error);
        }
    }
    if (isMTSExists(0)) {
        // A stop request, the controller's stop of automatic loading or the conveyor's own
        // (last board) ends the run.
        for (;;) {
            const int r = bondStep(error, stepText.c_str());
            const bool anyStop = isStopRequested() || m_bStopAutoLoadMTS || engine::rootConveyorStopsAutoLoad();
            if (!r && m_carriersRanOut) return 1;
            if (!r && !anyStop)
                return bondFailed(continuing ? "4Bond process failed." : "Bond process failed.");
            if (anyStop) {
                setAutoLoadMTS();
                return 1;
            }
            if (!rebuild()) return runFailure(*this, op, 1023, kEmpty, error);
        }
    }
    if (isChainApplications()) {
        for (;;) {
            const int r = bondStep(error, stepText.c_str());
            if (!r && m_carriersRanOut) return 1;
            if (!r && !isStopRequested())
                return bondFailed(continuing ? "5Bond process failed." : "3Bond process failed.");
            if (isStopRequested()) return 1;
            if (m_bChainNext && m_bChainWrapped) {
                if (!privateLoadAppFromChain()) return 0;
                m_bChainNext = 0;
                m_bChainWrapped = 0;
                m_nChainPass = 0;
                return 1;
            }
            if (m_bNoMoreDice || m_bNoMoreDiceOnCurrentCarrier) return 1;
            if (m_bChainNext && !isContinuesRun()) {
                if (Application* app = getCurrentApplication()) app->setCanResume();
                const int loaded = privateLoadAppFromChain();
                if (continuing) return loaded;
                if (!loaded) return 0;
                if (Application* app = getCurrentApplication()) app->putUseNewBondMaterial(1);
                return 1;
            }
            if (!privateLoadAppFromChain()) return 0;
        }
    }
    if (continuing) {
        cycleTrace("*5 privateContinueProd:before privateBondProcess");
        if (bondStep(error, stepText.c_str()) || m_carriersRanOut) return 1;
        handRefusal();
        return 0;
    }
    m_isActivateErrCounter = 1;
    if (bondStep(error, stepText.c_str()) || isStopRequested() || m_carriersRanOut) return 1;
    return bondFailed("1Bond process failed.");
}

int AppController::privateExecuteProd(engine::ErrorOut error) { return runProduction(1, error); }
int AppController::privateContinueProd(engine::ErrorOut error) { return runProduction(2, error); }

int AppController::runProduction(int32_t code, engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    if (code == 2) {
        cycleTrace("privateContinueProd");
        if (engine::mtsAutoStartFailed) {
            engine::traceLog("privateContinueProd::auto startMTS failed.", 1);
            if (Application* app = getCurrentApplication()) app->setCanResume();
            return 0;
        }
        confirmDieOnTool(*this, "privateContinueProd::There isn't die on pickup tool!!!");
        // A process that did not run the stopped run holds no sequence: the stored one
        // (which follows the sequence cycle by cycle) is what is left to do.
        if (Application* app = getCurrentApplication(); app && m_bondingCycle.empty() && app->hasBondingCycles()) {
            cycleTrace("privateContinueProd::the stored cycles");
            getApplicationBondingCycles(*app, m_bondingCycle);
        }
        return runModes(true, error);
    }

    // 1. The first application of a chained run starts the chain over.
    if (isChainApplications() && m_appContinueRun == 0) {
        m_bChainNext = 0;
        m_bChainWrapped = 0;
        m_nChainPass = 0;
        engine::chainTrayItem = 0;
        engine::chainWaferCarrier = 0;
        engine::chainFirstLoad = 1;
        if (!bonder || !bonder->setWHAir(false)) return runFailure(*this, kExecOp, 1025, "Failed to turn off WH air.", error);
    }
    // 2. A preciser not ready lets its die go.
    Equipment* root = engine::equipmentRoot();
    if (root && root->getPreciserEnabled() && !m_preciserReady && bonder) (void)bonder->setPreciserVacuum(false);
    cycleTrace("AppController::privateExecuteProd.");
    // 4. A new run starts with an empty tool.
    if (!m_bResume) {
        cycleTrace("privateExecuteProd::!m_bResume");
        BHead* head = bonder ? bonder->getHead() : nullptr;
        PUpTool* tool = toolOf(bonder);
        if (tool && tool->checkMissingDie(0) && head->throwDie()) (void)head->wt(kHeadWaitMs);
        m_bDiePicked = 0;
    } else {
        cycleTrace("privateExecuteProd::m_bResume");
    }
    // 5. The operator program builds the sequence before it starts a run (a resume too):
    // without one the run is refused, and the command's failure says why.
    if (m_bondingCycle.empty()) {
        cycleTrace("privateExecuteProd::the cycle sequence is empty");
        if (error) *error = std::make_unique<engine::EngineError>(this, 1023, kExecOp, kEmpty, 1);  // not logged
        return 0;
    }
    m_exchangeToolProc = 0;
    Application* app = getCurrentApplication();
    if (!app) return 0;

    // 7. The substrate's alignment state and 8. the sequence: a stored run resumes.
    const bool resumeStored = app->hasBondingCycles() && !app->getUseNewBondMaterial();
    if (resumeStored && !app->getAlignSubstrate()) {
        cycleTrace("privateExecuteProd::m_pCurrApp->setSubstrateAligned()");
        app->setBondSitesAligned();
    } else {
        cycleTrace("1privateExecuteProd::m_pCurrApp->setSubstrateUnaligned()");
        app->clearBondSitesAligned();
    }
    if (resumeStored) {
        for (int32_t i = app->getFirstBondingCycleIdx(); i > 0; --i) removeFirstApplicationBondingCycle(*app);
        app->putFirstBondingCycleIdx(0);
        const int32_t detected = m_bondingCycle.front().getSurfaceDetected();
        getApplicationBondingCycles(*app, m_bondingCycle);
        // The stored first cycle keeps the walk position it reached (a sequence built anew
        // in another process knows none); without one it takes the remembered value.
        if (!m_bondingCycle.empty() && m_bondingCycle.front().getSurfaceDetected() == 0)
            m_bondingCycle.front().setSurfaceDetected(detected);
    } else {
        if (!BuildCycleSequence(0)) return runFailure(*this, kExecOp, 1023, kEmpty, error);
        for (int32_t i = app->getFirstBondingCycleIdx(); i > 0 && !m_bondingCycle.empty(); --i) m_bondingCycle.pop_front();
        app->putFirstBondingCycleIdx(0);
        app->clearFailedPositions();
        setApplicationBondingCycles(*app, m_bondingCycle);
    }
    if (m_bondingCycle.empty()) return runFailure(*this, kExecOp, 1023, kEmpty, error);

    // 10. Carrier states.
    app->refreshCarrierStates(bonder);
    if (app->getUseNewPickupMaterial()) engine::run::resetDieIndexes(*app);
    app->Store(3);

    // 11. The die on the tool.
    if (m_bDiePicked) {
        confirmDieOnTool(*this, "privateExecuteProd::There isn't die on pickup tool!!!");
    } else if (PUpTool* tool = toolOf(bonder); tool && !tool->checkMissingDie(0)) {
        // The sensor's threshold is set from a reading of the empty tool: read with a die
        // still on it (a resumed run), it would no longer see that die.
        tool->readMissDieSensor();
    }

    // 12. Pick-up carriers.
    m_waferPickup = 0;
    for (int32_t i = 0; i < app->m_puSites.Count(); ++i) {
        SiteParameter* site = app->m_puSites.Item(i);
        if (auto* pu = dynamic_cast<AppPUSitePar*>(site)) {
            CarrierStateSet& states = pu->getCarrierStates();
            for (uint32_t s = 0; s < states.GetNum(); ++s) {
                CarrierState* state = nullptr;
                if (states.Get(state, s) != 0 || !state) continue;
                DieCarrier* carrier = state->getDieCarrier();
                Die* die = carrier && bonder ? bonder->getDieByName(carrier->getName()) : nullptr;
                if (carrier && die) {
                    die->resetInspectionCounter();
                    cycleTrace("*1 before die carrier ,carriersNum: " + std::to_string(states.GetNum()));
                    if (die->getCarrierType() == DIE_CARRIER_WAFER) {
                        cycleTrace("*2 wafer carrier");
                        m_waferPickup = 1;
                    }
                }
                states.Unget(state);
            }
        }
        if (site) site->Forget();
    }

    // 13. Material.
    int32_t loaded = 0;
    if (!checkLoadMaterial(loaded))
        return runFailure(*this, kExecOp, 1025, "Failed to load application material", error);
    if (!loaded && !(isChainApplications() && m_appContinueRun)) {
        m_appContinueRun = 1;
        return 1;  // started again once the material is in
    }
    return runModes(false, error);
}
