#pragma once
// The application controller: the engine's single command executor. Its thread runs one
// command at a time from a table of 88 codes; its run members carry the state of a
// production run; its event queue feeds the COM wrapper's pump (_IAppControllerEvents on
// the client's thread); five segment trace logs and a list of run options are stored with
// it.
//
// Three threads meet here: the client's (command entries, properties, stopApplication,
// the client's sequence build), the controller's command thread, and the wrapper's pump.
// Run members and flags shared between them are atomic; texts that events carry are read
// under the object lock. Calls that change run state from the client refuse with 1002
// "Application Controller is busy" while a command runs.

#include "engine/db/cycle.h"
#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/controller_queue.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Application;
class Bonder;
class Die;
class MC;
class SC;
struct IAppController;

namespace engine {
class StateMachine;

// The controller's event identifiers (the wrapper maps each to an _IAppControllerEvents
// member, reading its arguments when it fires).
enum AppControllerEvent : int32_t {
    ACE_TEACHING_FINISHED = 0,
    ACE_APPLICATION_STARTED = 6,
    ACE_APPLICATION_STOPPED = 7,
    ACE_LOAD_CARRIERS = 8,
    ACE_NEW_CYCLE_STARTS = 29,
    ACE_ADVANCE_DIE_INDEX = 40,
    ACE_APPLICATION_COMPLETED = 41,
    ACE_SINTER_DEVASTATED = 54,
    ACE_LAST = 54,
};

// Set when an automatic conveyor start failed; a continue is refused while it is set.
extern std::atomic<int32_t> mtsAutoStartFailed;

// The multi-cell bond process's progress, shared by the process: the last multi cell
// aligned and the single cells aligned so far. Choosing a current application or loading
// a substrate starts it over, so that multi cell 0 is aligned first.
struct McProgress {
    std::atomic<int32_t> mcAlignedIdx{-1};
    std::atomic<int32_t> mcAlignedCells{0};
    std::atomic<int32_t> mcAlignedCellsRun{0};  // cleared by every clearStopRequest
    std::atomic<int32_t> mcAlignStopped{0};
    void reset();
};
extern McProgress mcProgress;

// The five production trace segments (enLogSegments).
enum LogSegment : int32_t { SEG_CYCLE = 0, SEG_PICKUP = 1, SEG_BOND = 2, SEG_ALIGN = 3, SEG_DISPENSE = 4 };
constexpr int32_t kLogSegments = 5;

// The run-option parameters and their values.
inline constexpr const char* kRunningMode = "Running Mode";
inline constexpr const char* kDemoMode = "Demo Mode";
inline constexpr const char* kAutoMode = "Auto Mode";
inline constexpr const char* kControlledBySC = "Controlled by SC";
inline constexpr const char* kChainApplications = "Chain Applications";
inline constexpr const char* kContinuesRun = "Continues Run";

// One range [first, last] of bond cycles in an arranged list, made from one group.
struct CycleSegment {
    size_t first = 0;
    size_t last = 0;
};

// Orders cycles by tool with a start tool s and an end tool e (-1 for none): s first, e
// last, the others ascending; stable.
struct ToolOrder {
    int32_t start = -1;
    int32_t end = -1;
    bool before(int32_t a, int32_t b) const;
};

}  // namespace engine

class AppController : public sysObj {
    PT_CLASS(AppController, 168)
public:
    // A new controller: run options, five trace logs, idle; its thread starts now.
    AppController();
    // Stops the run, stops and joins its thread, then ends the wrapper's pump, before the
    // event queue and anything else goes.
    ~AppController() override;
    explicit AppController(DbCtor t);

    // A loaded controller gains missing run options, takes its trace logs, resets the run
    // state (no current application, no bonder) and starts its thread.
    void Activate() override;
    // Places the run options and trace logs made before the controller had a database.
    int Assign(PtBase* base, void* transaction = nullptr) override;

    // --- Run options ----------------------------------------------------------------------
    // Adds the missing run options with their defaults, makes the trace logs when there
    // are none and hands them to the production segments.
    void initParameters();
    // Drops the options older builds had.
    void removeObsoleteParameters();
    int isDemoMode();
    int isChainApplications();
    int isContinuesRun();
    int isControlledBySC();

    // --- Stop and automatic loading --------------------------------------------------------
    void stopApplication();
    // Stops the run and stops and joins the controller's thread ahead of the destructor
    // (the session's close, once a waiting wizard has been handed Cancel); the controller
    // runs no command afterwards.
    void endThread();
    void clearStopRequest();
    int isStopRequested();
    void stopAutoLoadMTS();
    void setAutoLoadMTS();
    int isAutoLoadMTSStopped() const { return m_bStopAutoLoadMTS.load(); }

    // Heights kept per type 1 to 4; 0.0 (get) or nothing (set) for another type.
    double getOffsetByType(int32_t type);
    void setOffsetByType(double height, int32_t type);

    // The segment's trace log, held for the caller (Forget); null when the set has none.
    TraceLog* getTraceLog(int32_t segment);

    // --- Bonder and current application ------------------------------------------------------
    void setBonder(Bonder* bonder);
    Bonder* getBonder() const { return m_pBond.load(); }
    // Makes the named application of the bonder current (held); 1 when found. Clears the
    // stop request and the multi-cell progress in any case; an application found has its
    // carrier states bound to the bonder's carriers, its production state reset and the
    // controller's production flags cleared. For the controller's own thread.
    int setCurrentApplication(const PtString& name);
    // The same for the client: refused (0, 1002) while a command runs.
    int setCurrentApplicationWhenIdle(const PtString& name, engine::ErrorOut error = nullptr);
    // The current application, not held (valid while it stays current).
    Application* getCurrentApplication() const { return m_pCurrApp.load(); }
    // The current application held for the caller (Forget), or null.
    Application* holdCurrentApplication();

    // --- Commands ---------------------------------------------------------------------------
    // Production run and continue: ApplicationStarted is queued when accepted; refused
    // (0, 1002 "Application Controller is busy") while a command runs.
    int executeProd(engine::ErrorOut error = nullptr);
    int continueProd(engine::ErrorOut error = nullptr);
    // Posts a command code with the entry protocol (codes of later commands, and codes
    // outside the table, which run nothing).
    int postCommandCode(int32_t code, const std::string& operation, engine::ErrorOut error = nullptr);
    // The failure text of a code of the table ("appController::EXEC_PROD"); empty outside.
    static std::string commandFailureText(int32_t code);

    // Until the run entry is built, the production commands run this: the sequence is
    // built and an empty one fails with 1023. Tests may replace it (null restores).
    using ProductionBody = std::function<int(AppController&, int32_t code)>;
    static void setProductionBody(ProductionBody body);

    // --- Wizards ------------------------------------------------------------------------------
    // Runs the wizard on the calling (controller) thread: its onStart, the assistant's page,
    // then one onButton per pressed button until it answers 0. 1 when it ended normally,
    // 0 when it was cancelled or stopped (or there is no assistant). The error out is not
    // used. A wait ended by the stop of the thread hands the wizard Cancel and ends the run.
    int runWizard(engine::StateMachine& wizard, engine::ErrorOut error = nullptr);

    // --- Cycle sequence -------------------------------------------------------------------
    // Builds the current application's sequence; 1 when it holds a cycle. reset 0 carries
    // the Enable values of the full list over. For the controller's own thread.
    int BuildCycleSequence(int reset);
    // The client's build (reset 1): refused (0, 1002) while a command runs.
    int buildCycleSequenceWhenIdle(engine::ErrorOut error = nullptr);
    int updateNextDieIndexes();
    MC* getNextMC();
    SC* getNextSC(MC* multiCell);
    Die* getNextDie(SC* singleCell);
    int arrangeDispenseCycles(int32_t dispenseCycle);
    int arrangeSurfaceDetection(int32_t surfaceDetection);
    bool isFirstInSequence(const Cycle& cycle, size_t position) const;
    int isLastBondOfDie(Die* die);
    static void splitCycles(const std::deque<Cycle>& group, std::deque<Cycle>& result,
                            std::vector<engine::CycleSegment>& segments);
    static void sortCyclesByDie(std::deque<Cycle>& cycles);
    static void sortSegmentsByTool(std::deque<Cycle>& result, const std::vector<engine::CycleSegment>& segments);

    // The sequence of the run (controller thread) and the full list the client sees; the
    // full list is replaced only under Cycle::listLock().
    std::deque<Cycle>& bondingCycles() { return m_bondingCycle; }
    std::deque<Cycle>* getCyclesFullList() { return &m_fullCycleList; }

    // --- Sinter entries of the current application (under the object lock) -----------------
    // The entry's finished flag; clearing it also starts the entry's film over (index 0).
    // Without a current application nothing changes.
    void setSinterFinished(const PtString& name, int32_t finished);
    // The entry's finished flag; 1 without a current application.
    int32_t getSinterFinished(const PtString& name);

    // --- Stored texts and flags the client reads and writes (under the object lock) ---------
    PtString getNameOfDie();
    void putNameOfDie(const PtString& name);
    PtString getWaferBarcode();
    int32_t getSCControl();
    void putSCControl(int32_t on);
    int32_t getBCR();
    void putBCR(int32_t on);

    // --- Events -----------------------------------------------------------------------------
    engine::ControllerQueue& events() { return m_events; }
    void queueEvent(int32_t id) { m_events.push(id); }
    void queueLoadCarriers() { queueEvent(engine::ACE_LOAD_CARRIERS); }
    // Arguments the pump reads when it fires.
    // The current and the next die index, as one pair.
    void getDieIndexes(int32_t& current, int32_t& next);
    void setDieIndexes(int32_t current, int32_t next);
    std::string getVerifiedSiteName();
    void setVerifiedSiteName(const std::string& name);
    std::string getEmptySinterName();
    void setEmptySinterName(const std::string& name);

    // The COM wrapper with one added reference, made once (its pump starts then).
    IAppController* getProxy();

    // --- Stored members -----------------------------------------------------------------------
    int32_t m_flag0 = 0;
    PtString m_nameOfDie;         // "NameOfDie"
    int32_t m_scControl = 0;      // driven by the host link ("SC_Control")
    double m_value3 = 0;
    double m_value4 = 0;
    PtString m_waferBarcode;      // "getWAFER_BARCODE"
    int32_t m_bcr = 0;            // barcode reading on ("BCR")
    int32_t m_slotMapGiven = 0;   // the cassette slot map came from the host link
    PtString m_rowCol;            // given through "setnRowCol"
    ParList m_params;             // embedded: "GeneralParList"
    PtString m_text10 = "0";
    // The arguments of the last single-cell matrix command, read by the controller's thread.
    PtString m_scName;
    PtString m_sitePrefix;
    double m_deltaZ = 0;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    double m_index1 = 0;
    double m_index2 = 0;
    TraceLogSet m_traceLogs;

    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

    // --- Run members (transient), shared by the client, the thread and the pump -------------
    std::atomic<int32_t> m_isWaferFromCassetteLoaded{0};
    std::atomic<int32_t> m_isAutoWCH{0};
    std::atomic<int32_t> m_continueFromCarrier{0};
    std::atomic<int32_t> m_refreshAndUsedPU{0};
    std::atomic<int32_t> m_preciserReady{0};
    std::atomic<int32_t> m_appContinueRun{0};
    std::atomic<int32_t> m_bStopAutoLoadMTS{0};
    std::atomic<int32_t> m_exchangeToolProc{0};
    std::atomic<int32_t> m_bNoMoreDice{0};
    std::atomic<int32_t> m_bDiePicked{0};
    std::atomic<int32_t> m_bNoMoreDiceOnCurrentCarrier{0};
    std::atomic<int32_t> m_bCycleFailed{0};
    std::atomic<int32_t> m_bResume{0};
    std::atomic<int32_t> m_isCarrierFinished{0};
    std::atomic<int32_t> m_isActivateErrCounter{0};
    std::atomic<int32_t> m_waferPickup{0};
    std::atomic<int32_t> m_dieCarrierIdx{0};
    std::atomic<int32_t> m_nDiceNum{0};

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return 0; }
    std::string commandClassName() const override { return "appController"; }
    CommandOutcome runCommand(int32_t code) override;
    void commandEnded(int32_t code) override;

private:
    struct Wrapper;

    // The operations of codes 1 and 2 (until the run entry is built: the production body).
    int privateExecuteProd(engine::ErrorOut error = nullptr);
    int privateContinueProd(engine::ErrorOut error = nullptr);
    int postProduction(int32_t code, const char* operation, engine::ErrorOut error);
    int parameterIs(const char* name, const char* value);
    void addMissingParameters();
    void takeTraceLogs();
    void releaseRunMembers();
    void resetWalk();
    // The run flags that the activation and a new current application clear.
    void clearProductionFlags();
    void replaceFullList(const std::deque<Cycle>& cycles);

    std::atomic<Bonder*> m_pBond{nullptr};          // not held: the bonder outlives the run
    std::atomic<Application*> m_pCurrApp{nullptr};  // held
    // The next-die position of the sequence walk and the walk's current cells (held).
    int32_t m_nextMCIdx = -1;
    int32_t m_nextSCIdx = -1;
    int32_t m_nextDieIdx = -1;
    Die* m_nextDie = nullptr;
    MC* m_walkMC = nullptr;
    SC* m_walkSC = nullptr;
    PtString m_currentSiteName;
    int32_t m_buildCounters[6] = {};
    std::deque<Cycle> m_bondingCycle;
    std::deque<Cycle> m_fullCycleList;
    double m_offsets[4] = {};                       // under the object lock
    std::atomic<int32_t> m_stopRequested{0};        // written under m_stopLock
    win::CriticalSection m_stopLock;
    std::mutex m_argumentsLock;                     // the event arguments below
    int32_t m_curDieIndex = 0;
    int32_t m_nextDieIndex = 0;
    std::string m_verifiedSiteName;
    std::string m_emptySinterName;
    std::atomic<bool> m_applicationStoppedPending{false};
    TraceLog* m_segmentLogs[engine::kLogSegments] = {};  // held for the production segments
    std::unique_ptr<Wrapper> m_wrapper;             // released before the queue goes
};

using AppControllerQuery = PtQueryOf<AppController>;
