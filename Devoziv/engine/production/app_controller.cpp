// The application controller object: construction, loading and destruction, its run
// options, stop and automatic-loading flags, heights by type, trace logs, the bonder and
// the current application.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/trace.h"
#include "engine/host/host_link.h"
#include "engine/production/recipe_values.h"

#include <utility>

struct AppController::Wrapper {
    comrt::WrapperHolder<IAppController> holder{CLSID_AppController};
};

namespace {

constexpr const char* kCategory = "Parameters";

struct RunOption {
    const char* name;
    const char* choices;
    const char* value;
};

// In the order they are created.
constexpr RunOption kRunOptions[] = {
    {engine::kRunningMode, "Auto Mode|Demo Mode", engine::kAutoMode},
    {"Log To Screen", "Yes|No", "No"},
    {"Log To File", "Yes|No", "No"},
    {"Wafer Map Enabled", "Yes|No", "No"},
    {engine::kChainApplications, "Yes|No", "No"},
    {engine::kContinuesRun, "Yes|No", "No"},
    {"Dispense To Bond Time Over", "Stop|Continue", "Stop"},
    {"Flipping Method", "Normal|Sequential", "Normal"},
    {"MTS", "Yes|No", "No"},
    {engine::kControlledBySC, "Enabled|Disabled", "Disabled"},
};

constexpr const char* kObsoleteOptions[] = {
    "Allow Manual Alignment for SC",    "Allow Manual Alignment for MC",       "Stamper Speed",
    "Fluxer Speed",                     "Allow Manual Alignment for Wafer",    "Allow Manual Alignment for Die List",
    "Die Bin Code Threshold",           "Treat Die Bin Code Threshold as",     "Choose Map Directory From",
};

// The host link's calls into the controller: the dialogue step and the stop of the run.
class ControllerHostListener final : public HostLinkListener {
public:
    int handleControlMessage(AppController& controller, int32_t id) override
    {
        return controller.handleControlMessage(id);
    }
    void stopApplication(AppController& controller) override { controller.stopApplication(); }
};

ControllerHostListener g_hostListener;
[[maybe_unused]] const bool g_hostListenerInstalled = (engine::setHostLinkListener(&g_hostListener), true);

}  // namespace

AppController::AppController() : m_wrapper(std::make_unique<Wrapper>())
{
    m_events.setDropObserver([this](const int32_t& id, size_t stillQueued) { forgetDroppedEvent(id, stillQueued); });
    notifyCommandEnded();
    for (auto& entry : m_aSpecOrder)
        entry = -1;
    initParameters();
    setName("Application Controller");
    startWorker();
}

AppController::AppController(DbCtor t) : sysObj(t), m_params(t), m_wrapper(std::make_unique<Wrapper>())
{
    m_events.setDropObserver([this](const int32_t& id, size_t stillQueued) { forgetDroppedEvent(id, stillQueued); });
    notifyCommandEnded();
    for (auto& entry : m_aSpecOrder)
        entry = -1;
}

AppController::~AppController()
{
    // A run that polls the stop request ends now rather than at its own pace; a wait it
    // is inside is aborted by the stop protocol. Then the pump: nothing is fired after
    // this, and identifiers never delivered are freed with the queue. The host link's
    // thread calls the controller, so it goes first.
    closeHostLink();
    stopApplication();
    stopWorker();
    m_wrapper.reset();
    for (int32_t segment = 0; segment < engine::kLogSegments; ++segment) {
        engine::setSegmentTrace(segment, nullptr);
        if (TraceLog* log = std::exchange(m_segmentLogs[segment], nullptr))
            log->Forget();
    }
    releaseRunMembers();
}

void AppController::endThread()
{
    closeHostLink();
    stopApplication();
    stopWorker();
}

namespace engine {

McProgress mcProgress;

void McProgress::reset()
{
    mcAlignedIdx = -1;
    mcAlignedCells = 0;
    mcAlignedCellsRun = 0;
    mcAlignStopped = 0;
}

}  // namespace engine

void AppController::startWorkerThreadAfterLoad() {}

void AppController::Activate()
{
    sysObj::Activate();
    initParameters();
    m_waferBarcode = PtString();
    m_rowCol = PtString();
    m_bcr = 0;
    m_slotMapGiven = 0;
    releaseRunMembers();
    m_pBond = nullptr;
    m_isWaferFromCassetteLoaded = 0;
    m_isAutoWCH = 0;
    m_refreshAndUsedPU = 0;
    m_preciserReady = 0;
    m_appContinueRun = 0;
    m_isActivateErrCounter = 0;
    m_dieCarrierIdx = 0;
    clearProductionFlags();
    startWorker();
}

void AppController::clearProductionFlags()
{
    m_continueFromCarrier = 0;
    m_isCarrierFinished = 0;
    m_waferPickup = 0;
}

int AppController::Assign(PtBase* base, void* transaction)
{
    const int rc = sysObj::Assign(base, transaction);
    if (!GetBase())
        return rc;
    for (uint32_t i = 0; i < m_traceLogs.GetNum(); ++i) {
        TraceLog* log = nullptr;
        if (m_traceLogs.Get(log, i) != 0 || !log)
            continue;
        if (!log->GetBase())
            log->Assign(GetBase());
        log->Forget();
    }
    return rc;
}

void AppController::releaseRunMembers()
{
    resetWalk();
    if (Die* die = std::exchange(m_nextDie, nullptr))
        die->Forget();
    m_nextMCIdx = m_nextSCIdx = m_nextDieIdx = -1;
    if (Application* app = m_pCurrApp.exchange(nullptr))
        app->Forget();
    // Cycle records still stored are deleted when a later store finds them listed nowhere.
    std::lock_guard guard(m_unlinkedLock);
    for (Cycle* cycle : std::exchange(m_unlinkedCycles, {}))
        cycle->Forget();
    if (Application* app = std::exchange(m_unlinkedFrom, nullptr))
        app->Forget();
}

// ---------------------------------------------------------------------------------------
// Run options

void AppController::addMissingParameters()
{
    const bool hadControlledBySC = m_params.exists(engine::kControlledBySC) != 0;
    for (const RunOption& option : kRunOptions) {
        if (m_params.exists(option.name))
            continue;
        auto* p = new Parameter(option.name, PT_STRING, 1, 0, option.choices, kCategory, PAR_NO_UNIT, 0);
        (void)p->setValString(option.value);
        m_params.add(p, 1);
    }
    if (hadControlledBySC) {
        if (Parameter* mts = m_params.getPar("MTS")) {
            (void)mts->setCategory(kCategory);
            mts->Forget();
        }
    }
}

void AppController::initParameters()
{
    addMissingParameters();
    if (m_traceLogs.GetNum() == 0) {
        for (int32_t segment = 0; segment < engine::kLogSegments; ++segment) {
            auto* log = new TraceLog(segment);
            if (GetBase())
                log->Assign(GetBase());
            m_traceLogs.Append(log);
        }
    }
    takeTraceLogs();
}

void AppController::takeTraceLogs()
{
    for (int32_t segment = 0; segment < engine::kLogSegments; ++segment) {
        // Held until the destructor has cleared the segment.
        TraceLog* log = getTraceLog(segment);
        engine::setSegmentTrace(segment, log);
        if (TraceLog* old = std::exchange(m_segmentLogs[segment], log))
            old->Forget();
    }
}

void AppController::removeObsoleteParameters()
{
    for (const char* name : kObsoleteOptions)
        m_params.removePar(name);
}

int AppController::parameterIs(const char* name, const char* value)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return 0;
    const int same = p->getValString() == PtString(value) ? 1 : 0;
    p->Forget();
    return same;
}

int AppController::isDemoMode() { return parameterIs(engine::kRunningMode, engine::kDemoMode); }
int AppController::isChainApplications() { return parameterIs(engine::kChainApplications, "Yes"); }
int AppController::isContinuesRun() { return parameterIs(engine::kContinuesRun, "Yes"); }
int AppController::isControlledBySC() { return parameterIs(engine::kControlledBySC, "Enabled"); }

// ---------------------------------------------------------------------------------------
// Stop, automatic loading, heights

void AppController::stopApplication()
{
    win::CriticalSectionLock guard(m_stopLock);
    m_stopRequested = 1;
}

void AppController::clearStopRequest()
{
    win::CriticalSectionLock guard(m_stopLock);
    m_stopRequested = 0;
    engine::mcProgress.mcAlignedCellsRun = 0;
}

void AppController::clearStopRequestOutsideRun()
{
    if (!m_applicationStoppedPending.load())
        clearStopRequest();
}

int AppController::isStopRequested()
{
    win::CriticalSectionLock guard(m_stopLock);
    return m_stopRequested.load();
}

double AppController::getOffsetByType(int32_t type)
{
    if (type < 1 || type > 4)
        return 0.0;
    return lockedGet(m_offsets[type - 1]);
}

void AppController::setOffsetByType(double height, int32_t type)
{
    if (type >= 1 && type <= 4)
        lockedSet(m_offsets[type - 1], height);
}

TraceLog* AppController::getTraceLog(int32_t segment)
{
    engine::CritSecLock guard(lock());
    for (uint32_t i = 0; i < m_traceLogs.GetNum(); ++i) {
        TraceLog* log = nullptr;
        if (m_traceLogs.Get(log, i) != 0 || !log)
            continue;
        if (log->getSegment() == segment)
            return log;  // the Get's hold is the caller's
        log->Forget();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Bonder and current application

// The head's default speeds come with the bond head's own start-up.
void AppController::setBonder(Bonder* bonder)
{
    m_pBond = bonder;
    // The stamping station's motors start at the head's default speeds.
    if (BHead* head = bonder ? bonder->getHead() : nullptr) {
        (void)head->activateStamper(25.0);
        (void)head->activateStirrer(-1.0);
        (void)head->isStamperReady(25.0);
    }
}

int AppController::setCurrentApplication(const PtString& name)
{
    deleteUnlinkedCycles();
    clearStopRequestOutsideRun();
    engine::mcProgress.reset();
    Bonder* bonder = m_pBond.load();
    Application* found = bonder ? engine::recipe::applicationByName(*bonder, name) : nullptr;
    {
        engine::CritSecLock guard(lock());
        if (Application* old = m_pCurrApp.exchange(found))
            old->Forget();
    }
    if (!found)
        return 0;
    // The controller's hold keeps it alive: only this thread or a refused client changes
    // the current application.
    found->refreshCarrierStates(bonder);
    found->resetProductionState();
    if (BHead* head = bonder ? bonder->getHead() : nullptr) {
        (void)head->activateStamper(found->getStamperSpeed());
        (void)head->activateStirrer(found->getStirrerSpeed());
        (void)head->isStamperReady(found->getFluxerSpeed());
    }
    clearProductionFlags();
    return 1;
}

int AppController::setCurrentApplicationWhenIdle(const PtString& name, engine::ErrorOut error)
{
    // The switch reads the database, whose lock is taken before the controller's when a
    // controller loads: the controller reads busy for the switch instead of holding its
    // lock, so no command is posted meanwhile.
    if (!reserveIdle("AppController::setCurrentApplication", "Application Controller is busy", error))
        return 0;
    engine::ReadyEventGuard idleAgain(this);
    return setCurrentApplication(name);
}

Application* AppController::holdCurrentApplication()
{
    engine::CritSecLock guard(lock());
    Application* app = m_pCurrApp.load();
    if (app)
        app->Remember();
    return app;
}

// ---------------------------------------------------------------------------------------
// Sinter entries: the client's thread edits them while the run's segments read and count
// them on the controller's thread, so both go under the object lock.

void AppController::setSinterFinished(const PtString& name, int32_t finished)
{
    engine::CritSecLock guard(lock());
    Application* app = m_pCurrApp.load();
    if (!app)
        return;
    app->setSinterIsFinished(name, finished);
    if (!finished)
        (void)app->setSinterIdx(name);
}

int32_t AppController::getSinterFinished(const PtString& name)
{
    engine::CritSecLock guard(lock());
    Application* app = m_pCurrApp.load();
    return app ? app->getSinterIsFinished(name) : 1;
}

// ---------------------------------------------------------------------------------------
// Stored texts and flags of the client

PtString AppController::getNameOfDie() { return lockedGet(m_nameOfDie); }
void AppController::putNameOfDie(const PtString& name) { lockedSet(m_nameOfDie, name); }
PtString AppController::getWaferBarcode() { return lockedGet(m_waferBarcode); }
int32_t AppController::getSCControl() { return lockedGet(m_scControl); }
void AppController::putSCControl(int32_t on) { lockedSet(m_scControl, on); }
int32_t AppController::getBCR() { return lockedGet(m_bcr); }
void AppController::putBCR(int32_t on) { lockedSet(m_bcr, on); }

// ---------------------------------------------------------------------------------------
// The wrapper

IAppController* AppController::getProxy()
{
    return m_wrapper ? m_wrapper->holder.getProxy(this) : nullptr;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(AppController, sysObj, 168, 25)
    .Flag(&AppController::m_flag0)
    .String(&AppController::m_nameOfDie)
    .Flag(&AppController::m_scControl)
    .Double(&AppController::m_value3)
    .Double(&AppController::m_value4)
    .String(&AppController::m_waferBarcode)
    .Flag(&AppController::m_bcr)
    .Flag(&AppController::m_slotMapGiven)
    .String(&AppController::m_rowCol)
    .Embedded(&AppController::m_params, 22)
    .String(&AppController::m_text10, 23)
    .String(&AppController::m_sSCName, 24)
    .String(&AppController::m_sSiteNamePrefix, 25)
    .Double(&AppController::m_dDeltaZ, 26)
    .Int(&AppController::m_nMatrixRows, 27)
    .Int(&AppController::m_nMatrixCols, 28)
    .Double(&AppController::m_dMatrixIndex1, 29)
    .Double(&AppController::m_dMatrixIndex2, 30)
    .Set(&AppController::m_traceLogs, 31);
