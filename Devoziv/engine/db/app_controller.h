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
#include "engine/db/dialogue_state.h"
#include "engine/db/held_ref.h"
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

class DispenseSet;
class DispenseShape;
class HostLink;
class Application;
class BHead;
class Bonder;
class CycleComponents;
class Die;
class DieCarrier;
class EP;
class MC;
class PUpTool;
class SC;
class Site;
class SiteParameter;
class VisionDataEntry;
class Wafer;
class WaferElement;
class axis;
struct IAppController;

namespace engine {
class StateMachine;
struct GroupSkipTexts;

// The controller's event identifiers (the wrapper maps each to an _IAppControllerEvents
// member, reading its arguments when it fires).
enum AppControllerEvent : int32_t {
    ACE_TEACHING_FINISHED = 0,
    ACE_TEACHING_CANCELLED = 1,
    ACE_ALIGN_COMPLETED = 2,
    ACE_ALIGN_CANCELLED = 3,
    ACE_REF_POINT_COMPLETED = 4,
    ACE_APPLICATION_STARTED = 6,
    ACE_APPLICATION_STOPPED = 7,
    ACE_LOAD_CARRIERS = 8,
    ACE_CARRIERS_WERE_LOADED = 9,
    ACE_SUBSTRATE_LOADED = 10,
    ACE_LOAD_SUBSTRATES = 11,
    ACE_LOAD_ALL = 12,
    ACE_CALIBRATION_COMPLETED = 13,
    ACE_CALIBRATION_CANCELLED = 14,
    ACE_INSPECTION_COMPLETED = 15,
    ACE_INSPECTION_CANCELLED = 16,
    ACE_RESET_HEIGHT_TEACHING_FINISHED = 17,
    ACE_RESET_HEIGHT_TEACHING_CANCELLED = 18,
    ACE_Z_HEIGHT_TEACHING_FINISHED = 19,
    ACE_Z_HEIGHT_TEACHING_CANCELLED = 20,
    ACE_ADD_MATRIX_FINISHED = 21,
    ACE_ADD_MATRIX_CANCELLED = 22,
    ACE_BONDER_STATION_TEACHING_FINISHED = 23,
    ACE_BONDER_STATION_TEACHING_CANCELLED = 24,
    ACE_VERIFIED_SITE = 25,
    // A substrate, cell or site; 30 and 31 for a die.
    ACE_MANUAL_SUBSTRATE_ALIGNMENT_STARTED = 26,
    ACE_MANUAL_SUBSTRATE_ALIGNMENT_FINISHED = 27,
    ACE_DIE_PICKUP_RETURN_FINISHED = 28,
    ACE_NEW_CYCLE_STARTS = 29,
    ACE_MANUAL_ALIGNMENT_STARTED_DIE = 30,
    ACE_MANUAL_ALIGNMENT_FINISHED = 31,
    ACE_CALIBRATION_ERR_MAP_COMPLETED = 32,
    ACE_CALIBRATION_ERR_MAP_CANCELLED = 33,
    ACE_INTERFACE_UPDATING_ON = 34,  // freezes the operator's pages while vision works
    ACE_INTERFACE_UPDATING_OFF = 35,
    ACE_HOURGLASS_CURSOR_ON = 36,
    ACE_HOURGLASS_CURSOR_OFF = 37,
    ACE_ADVANCE_DIE_INDEX = 40,
    ACE_APPLICATION_COMPLETED = 41,
    ACE_CONNECTED_2_CLIENT = 45,
    ACE_SOCKET_CONNECTION_SUCCESS = 46,
    ACE_SOCKET_CONNECTION_FAILED = 47,
    ACE_DISCONNECTED_CLIENT = 48,
    ACE_RUN_DATA_SC = 49,
    ACE_LOAD_BOND_SC = 50,
    ACE_END_OF_WC = 51,
    ACE_PU_POINT_OFFSET_TEACHING_FINISHED = 52,
    ACE_MOVE_WITH_HEAD = 53,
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
    std::atomic<int32_t> mcAlignedCellsRun{0};  // cleared by clearStopRequest and each bond process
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
    // clearStopRequest for a load or a change of application run as a command of its own;
    // inside a production run (a chain step, a demo reload) the stop stays to be served.
    void clearStopRequestOutsideRun();
    int isStopRequested();
    void stopAutoLoadMTS();
    void setAutoLoadMTS();
    int isAutoLoadMTSStopped() const { return m_bStopAutoLoadMTS.load(); }

    // --- Conveyor loading and application chains -------------------------------------------
    // The conveyor load for the client (caller's thread): refused (0, 1002 "Application
    // Controller is busy") while a command or a conveyor transfer runs; the controller
    // reads busy while it loads. 1 when the substrate is on the work holder.
    int loadMTS(engine::ErrorOut error = nullptr);
    // The conveyor load (code 71, and the production run): the work holder's vacuum off as
    // the application uses it, the head and work holder to their load/unload station, one
    // conveyor transfer (the last board's once automatic loading was stopped), then the
    // application substrate-loaded with a cycle sequence and SubstrateLoaded queued.
    int privateLoadMTS(engine::ErrorOut error = nullptr);
    // Makes the chain's next application current (controller thread): the old material
    // unloaded, the new application's sequence built or resumed, its work holder and
    // carriers loaded, LoadSubstrates queued.
    int privateLoadAppFromChain(engine::ErrorOut error = nullptr);
    // Initialises the up-looking camera's oblique, then vertical illumination. 1.
    int ULCinitIllumination();
    // The manual material loads and unloads the chain loader calls (codes 26, 28, 29).
    // Passes through the chain in this run, and the chain's last application as the
    // chain loader last made it current (controller thread).
    std::atomic<int32_t> m_nChainPass{0};
    std::string m_sChainLastApp;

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
    // The operation of a machine command code, on the controller's thread; false when the
    // code has none. Defined by the commands, which install it as the controller's dispatch.
    bool runMachineOperation(int32_t code, int& result);
    // The failure text of a code of the table ("appController::EXEC_PROD"); empty outside.
    static std::string commandFailureText(int32_t code);
    // Keeps the idle controller from taking commands while another thread replaces what its
    // commands and wizards work with (an equipment restore): refused (0, 1002 with the
    // operation and text given) while a command or wizard runs; otherwise the controller
    // reads busy, so every entry refuses, until releaseIdle.
    int reserveIdle(const std::string& operation, const std::string& busyText, engine::ErrorOut error = nullptr);
    void releaseIdle();

    // Tests may run a body of their own on the controller's thread in place of the
    // production run of codes 1 and 2 (null puts the run back).
    using ProductionBody = std::function<int(AppController&, int32_t code)>;
    static void setProductionBody(ProductionBody body);

    // --- Production run (controller thread) -------------------------------------------------
    // One cycle of the sequence, the front one: 1 done, skipped or not to be worked at; 0
    // on a failure, a stop, missing objects or a used-up carrier. It writes the run flags
    // the bond process reads after it.
    int executeCycle(Cycle& cycleItem);
    // The same for "First in Multi Cell": NewCycleStarts once per bond process.
    int executeCycleMC(Cycle& cycleItem);
    // One substrate load: runs the cycles from the front of the sequence and asks for the
    // next substrate at its end. 1 when the caller goes on with the next substrate or
    // application, 0 when the run stopped (a step's 1025 is handed to `error` when given).
    int privateBondProcess(engine::ErrorOut error = nullptr);
    // The same for "First in Multi Cell": each multi cell aligned before its first cycle.
    int privateBondProcessMC(engine::ErrorOut error = nullptr);
    // The head, the stations and (asked, or with the carrier used up) the wafer table to
    // their load/unload positions: 1 when every move and wait succeeded.
    int moveAxesToLoadUnloadStation(int32_t withWaferTable = 0);
    // 1 when the cassette handler is enabled and the current application's dice come from
    // a wafer that uses it.
    int isWCHEnabled();
    // 1 when the current application bonds on the conveyor.
    int isMTSExists(int32_t trace);
    int getIsResume() const { return m_bResume.load(); }
    void putIsCarrierFinished(int32_t finished) { m_isCarrierFinished = finished; }
    // The order file number of the series of stem (a path without its "_NN.txt"): the
    // stem's name up to its first "_", "_" and the number with at least two digits, ".txt",
    // in the stem's folder through the path mapping and the safe join. Empty when refused
    // (a number below 0, a folder outside the data root, a name the safe join refuses).
    static std::string nextSpecOrderFileName(const std::string& stem, int32_t number);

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

    // --- Cycle components (controller thread) ---------------------------------------------
    // Resolves the cycle's die, cells, sites and, when the cycle needs a die, its pick-up
    // carrier into the record: 1 complete, 0 on a missing object (1022, "AppController::
    // initCycleComponents") or when no carrier has the die.
    int initCycleComponents(const Cycle& cycle, CycleComponents& components);
    // Finds the carrier to pick the record's die from, from the first pick-up site on: 1
    // found and entered; 0 when none is left (the no-more-dice flags and the application's
    // UseNewPickupMaterial set) or on a missing object (1022).
    int initPUCycleComponents(CycleComponents& components);
    // Among the pick-up sites of the die's carrier kind, takes the one whose state has the
    // smallest die index (the earliest on ties): 1 replaced, 0 otherwise (1022 when none).
    int updateNextPUCycleComponents(CycleComponents& components);
    // The number of enabled sites of the single cell that the first enabled bond site's
    // multi cell starts with; 0 when there is none, -1 for an inconsistent recipe.
    int getSCSitesNum();
    // A text naming the last cycle's bond site, cell and die ("getCycleComponentDescription").
    PtString getCycleComponentDescription();

    // --- Die index ------------------------------------------------------------------------------
    // Moves the record's carrier state past the die just taken (one on, or to the next
    // position of the special pick order); a wafer die is marked in the map file and
    // AdvanceDieIndex queued, a reel feeder is indexed, a workholder starts over. 1 done;
    // 0 refused (1022) with nothing changed when the die, the carrier state, the pick-up
    // site or the reel-feeder device is missing, or a return from index 0 is asked.
    int advanceDieIndex(CycleComponents& components);
    // Steps the record's die index back by one when the die taken goes back to its
    // pocket (and the special-order position with it when asked): 1 done; 0 refused with
    // nothing changed without a carrier state (1022) or at die index 0 or below (1001).
    int returnDieIndex(CycleComponents& components, int32_t withSpecialOrder = 0);
    // Special pick order: skips the dice left in the substrate group of the die that
    // failed, advancing until the die index is a multiple of the enabled single-cell
    // sites (getSCSitesNum). 1 when the group's end was reached; 0 when the skip stopped
    // first: no site count (-1, or 0 sites: nothing to divide by), no carrier state, the
    // carrier's last die, or an advance refused.
    int skipToSubstrateGroupEnd(CycleComponents& components, const engine::GroupSkipTexts& texts);
    // The start index of pick-up site puSiteIdx (a wafer's element index, a tray
    // position's raw die index); -1 when there is none. Client's thread.
    int32_t getDieStartIdx(int32_t puSiteIdx, int32_t trayIdx);
    // Sets it (every carrier state of the application for a carrier site, the named state
    // for a tray position). Refused (0, 1002) while a command runs; 1 otherwise.
    int setDieStartIdx(int32_t puSiteIdx, int32_t trayIdx, int32_t value, engine::ErrorOut error = nullptr);
    // A client's change of what a run reads (a carrier's die index, a bond site's place):
    // change() runs under the controller's lock while no command runs, and its result is
    // returned; refused (0) with 1002 "Application Controller is busy" otherwise.
    int changeWhileIdle(const std::string& operation, const std::function<int()>& change,
                        engine::ErrorOut error = nullptr);

    // --- Traceability -------------------------------------------------------------------------
    // Hands the bonded die's nine-field record to the log (code 6): 1 written, 0 when a
    // component was missing and nothing was written.
    int writeToTraceFile(CycleComponents& components);

    // --- Special pick order -----------------------------------------------------------------
    static constexpr int32_t kSpecOrderSize = 40;
    // Reads the order file for the current application: 1 read and matching; 0 otherwise,
    // with the operator message, the previous order kept.
    int ReadSpecialOrderFromFile(const PtString& fileName);
    int32_t getSpecOrder(int32_t position) const;
    int32_t getSpecOrderCount() const { return m_nSpecOrderCount.load(); }
    int32_t getSpecOrderPos() const { return m_nSpecOrderPos.load(); }
    void setSpecOrderPos(int32_t position) { m_nSpecOrderPos = position; }
    PtString getSpecOrderFileStem();
    int32_t getSpecOrderFileNum() const { return m_nSpecOrderFileNum.load(); }

    // --- The application's stored cycle set ---------------------------------------------------
    // Replaces the application's stored set by the sequence and stores the application.
    // keepStartedMark: the running sequence stored again (its first cycle may be started);
    // otherwise a new sequence, whose cycles none was started.
    void setApplicationBondingCycles(Application& app, const std::deque<Cycle>& cycles, bool keepStartedMark = false);
    // Replaces the sequence by the stored set.
    void getApplicationBondingCycles(Application& app, std::deque<Cycle>& cycles);
    // Takes the first cycle out of the stored set and stores the application; the cycle's
    // record stays until deleteUnlinkedCycles or the next store of a whole set, so that a
    // cycle costs a store of the application's record alone. The last cycle of the set
    // goes with its store, and the records of the cycles done before it too.
    void removeFirstApplicationBondingCycle(Application& app);
    // Deletes the records of the cycles taken out of a stored set since the last call in
    // one store of their application. The bond process calls it at its end. The first
    // such store, or store of a whole set, after the database was opened also deletes the
    // Cycle records that no application lists (left by a process that ended in between).
    void deleteUnlinkedCycles();
    // Empties the current application's stored set. Refused (0, 1002) while a command
    // runs; 1 otherwise (also without a current application, which is only logged).
    int clearApplicationBondingCycles(engine::ErrorOut error = nullptr);
    // Lists the sequence in the logs before the bond process starts.
    void printDispenseCycles(const std::deque<Cycle>& cycles);

    // --- Pickup segment (controller thread) -----------------------------------------------------
    // Takes the next die of the record's carrier onto the pick-up tool: 1 with a die on the
    // tool, or with none when the carriers ran out (m_bNoMoreDiceOnCurrentCarrier set); 0 on
    // a failure, a stop, or when the special pick order ends the substrate group.
    int executePickup(CycleComponents& components);
    // Where the head picks the die at the record's die index: head X, Y, the pick-up site's
    // height over the carrier's own site, theta. 0 with the outputs unchanged without a
    // carrier state (and without the die or its sites).
    int computePickupCoordinates(CycleComponents& components, double& x, double& y, double& heightDifference,
                                 double& theta);
    // Disposes of the die on the tool: thrown away (wafer, reel feeder, "Discard Die",
    // precising) or put back into its pocket with the carrier state's index kept.
    // 1 when the die went back into its pocket.
    int dieThrowOrReturn(CycleComponents& components);
    // Aligns the die on the tool over the up-looking camera (automatically, or by the
    // operator when the carrier state allows it) and stores its correction in the record
    // and as the last correction: 1 aligned, 0 failed.
    int executeULCAlign(CycleComponents& components);
    // Picks the record's die unless the last picked die of the same name is still on the
    // tool; the outcome is left in m_bDiePicked, m_bCycleFailed and m_bNoMoreDice.
    void pickDieInExCycle(CycleComponents& components);
    // Makes the down-looking (non-zero) or up-looking (0) camera live, with a continuous
    // grab or a single activation. 1 when done; 0 (1022) without that camera, nothing done.
    int activateCamera(int32_t downLooking, int32_t continuousGrab);

    // --- Bond segment (controller thread) --------------------------------------------------------
    // The bond position of the record's site (mm, degrees): programmed site (flag 1, or no
    // pre-bond alignment) or pre-bond aligned. ulcY receives the up-looking-camera Y
    // correction, which only the first computation after an alignment applies. 1 always.
    int computeBondingCoordinates(CycleComponents& components, double& x, double& y, double& z, double& theta,
                                  double& ulcY, int32_t programmedSite);
    // Bonds the die on the tool at the record's site, inspects it when due and stores the
    // last bond site: 1 bonded, 0 failed.
    int executeBond(CycleComponents& components);
    // The last bond site (X, Y, the single cell's focus); false when none is stored (after a
    // new sequence build).
    bool getLastBondSite(double& x, double& y, double& focus);
    void clearLastBondSite();
    // Code 62: the down-looking camera over the last bond site at the cell's focus, the
    // head's theta kept. 0 without a stored site or when a move fails.
    int privateInspectLastBondSite(engine::ErrorOut error = nullptr);
    // Detects the surface of the record's site with the tool or the dispenser: 1 detected,
    // 0 failed or refused.
    int executeSurfaceDetection(CycleComponents& components);
    // Measures the bonded die at (x, y, theta) with the down-looking camera and writes the
    // result to the log or the die's inspection file: 1 passed or within the failure
    // allowance, 0 when the allowance is used up.
    int postBondInspection(double x, double y, double theta, Die* die);

    // --- Flipping step (controller thread) ------------------------------------------------------
    // Turns the die of the record over at the flipper: the whole station run for a
    // "Sequential" die, otherwise the die placed, the flipper turned while the next die is
    // picked, the flipped die taken and the flipper turned back for the next. 1 when the
    // sequence ended well, 0 at the first failing step.
    int performFlipping(CycleComponents& components);

    // --- Precising step and align-and-pick (controller thread) ---------------------------------
    // Sets the die of the record down on the preciser (unless one lies there already),
    // finds it there with the down-looking camera (or the operator, when the carrier state
    // allows it) and picks it back: 1 with the die on the tool, or at once when the
    // pick-and-bond segment has just precised it; 0 otherwise, the die left on the
    // preciser with the keep-pick-up-site flag set.
    int performPrecising(CycleComponents& components);
    // Aligns the current die at its expected place (x, y, theta; the preciser while a
    // precising runs) with the down-looking camera, unless noAlignment, and picks it:
    // 1 picked, 0 otherwise.
    int executeAlignAndPick(double x, double y, double heightDifference, double theta, int32_t noAlignment);

    // --- Pick-and-bond segment (controller thread) ---------------------------------------------
    // Brings the record's die onto the tool (from the flipper, the preciser or its carrier),
    // precises and flips it as the die asks, sinters the substrate, fluxes, aligns the die
    // over the up-looking camera and bonds it. 1 after a bond, or when the carrier ran out;
    // 0 on a failure, a stop, or a sinter film used up.
    int executePickAndBond(CycleComponents& components);

    // --- Dispense segment (controller thread) -------------------------------------------------
    // Dispenses the die's pattern for the application's tip and paste at the record's bond
    // position (and stamps it when the die asks), then lifts the head: 1 done; 0 on a
    // failure or a stop (the special pick order then skips to the substrate group's end).
    // The record's surfaceDetected is the walk's position and is left where it stopped.
    int executeDispense(CycleComponents& components);
    // The pattern walk, the stamping and the head lift at (x, y, z, theta); position is the
    // shared walk position (pattern elements first, then the stamping shape's). outsideRun
    // 1 (the teaching wizards) skips every stop check. 1 when all of it completed.
    int dispenseLines(Die* die, double x, double y, double z, double theta, DispenseSet* set, int32_t& position,
                      int32_t outsideRun);
    // Couples the head's dispenser to the head: 1 coupled; 0 refused (1025 "Failed to
    // catch Dispenser") or not done in time.
    int catchDispenser();
    // Stores the last bond site (X, Y and the single cell's focus).
    void setLastBondSite(double x, double y, double focus);

    // --- Sinter films -------------------------------------------------------------------------
    // Keeps the name as the empty sinter name and queues SinterDevastated.
    void queueSinterDevastated(const PtString& sinterName);
    // Where the film's cell of that index lies from the sinter site: row index / columns
    // times the Y pitch, column index % columns times the X pitch. 0 (nothing set) for a
    // film without columns or rows.
    static int sinterOffsets(int32_t index, int32_t columns, int32_t rows, double xIndex, double yIndex,
                             double& addToX, double& addToY);

    // --- Texts the client stores ---------------------------------------------------------------
    void setCurMCId(const PtString& name);
    PtString getCurMCId();
    void setCurCarrId(const PtString& name);
    PtString getCurCarrId();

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
    // The barcode of the wafer last read, set under the object lock.
    void putWaferBarcode(const PtString& barcode);
    // Reads the wafer's barcode once with a reader of its own (caller's thread): a
    // printable answer becomes the wafer barcode; a missing port, a failed read or an
    // answer with a control character keeps the one there is. The wafer barcode.
    PtString readBarcode();
    // Code 83: the barcode teaching wizard for option 0 (0 for any other option, no
    // page); a finished wizard's barcode becomes the wafer barcode.
    int privateTeachBarcodeReader(engine::ErrorOut error = nullptr);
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
    // The name a verifiedSite event carries: the oldest name posted with one that has not
    // fired yet (a wizard may post the next site before the pump fires), else the current.
    std::string takeVerifiedSiteName();
    // An identifier the full queue dropped (the oldest of its kind still queued, with
    // stillQueued more behind it): what was kept for it to fire with goes too.
    void forgetDroppedEvent(int32_t id, size_t stillQueued);
    std::string getEmptySinterName();
    void setEmptySinterName(const std::string& name);

    // The COM wrapper with one added reference, made once (its pump starts then).
    IAppController* getProxy();

    // --- Machine command entries (codes 3 to 88) -----------------------------------------
    // Each entry runs on the caller's thread and never does the work: under the object
    // lock it refuses while a command runs (0; 1002 "Application Controller is busy" with
    // the operation "AppController::" and the entry's name, handed to `error` when given),
    // otherwise copies its arguments into the command argument fields below, marks the
    // controller busy, clears its error, stores its code and wakes the thread (1). The
    // thread runs the command's operation; a code that names no command records 1015
    // "wrong case = " and the code.
    int teachSC(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);                // 3
    int teachMC(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);                // 4
    int alignMC(const PtString& name, engine::ErrorOut error = nullptr);                                 // 5
    int refPointDefMC(const PtString& name, engine::ErrorOut error = nullptr);                           // 6
    int refPointBoxDefMC(const PtString& name, engine::ErrorOut error = nullptr);                        // 7
    int verifySitesMC(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);          // 8
    int teachDieCarrierParams(const PtString& name, int32_t autoTeach, engine::ErrorOut error = nullptr);  // 9
    // Code 10: the target (held), its move type, object type, on-wafer flag and eye point
    // (not held), as the client's member resolved them; a site (SITE_TYPE) is looked up
    // from name, "<single cell>|<alias>". A die taken from a workholder is marked; an object
    // taught over the up-looking camera moves with MVT_UNDEFINED. No object (an unknown
    // name or site): refused (0, code 2), nothing stored.
    int moveToRefPoint(Site* object, int32_t moveType, int32_t objType, int32_t onWafer, const PtString& name,
                       EP* eyePoint, engine::ErrorOut error = nullptr);
    int alignSC(const PtString& name, engine::ErrorOut error = nullptr);                                 // 11
    int refPointDefSC(const PtString& name, engine::ErrorOut error = nullptr);                           // 12
    int refPointBoxDefSC(const PtString& name, engine::ErrorOut error = nullptr);                        // 13
    int verifySitesSC(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);          // 14
    int teachAppBondSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);       // 15
    int teachAppPUSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);         // 16
    int verifyAppBondSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);     // 17
    int verifyAppPUSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);       // 18
    int teachTray(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);              // 19
    int refPointDefTray(const PtString& name, engine::ErrorOut error = nullptr);                         // 20
    int verifyTraySites(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);        // 21
    int alignDie(const PtString& name, const PtString& funcName, engine::ErrorOut error = nullptr);      // 22
    int refPointDefDie(const PtString& name, const PtString& funcName, engine::ErrorOut error = nullptr);  // 23
    int refPointBoxDefDie(const PtString& name, const PtString& funcName, engine::ErrorOut error = nullptr);  // 24
    int alignDieCarrier(const PtString& name, engine::ErrorOut error = nullptr);                         // 25
    int loadTray(engine::ErrorOut error = nullptr);                                                      // 26
    int loadSubstrate(engine::ErrorOut error = nullptr);                                                 // 27
    int unloadTray(engine::ErrorOut error = nullptr);                                                    // 28
    int unloadSubstrate(engine::ErrorOut error = nullptr);                                               // 29
    int cancelProd(engine::ErrorOut error = nullptr);                                                    // 30
    int calibrateMissingDieSensor(engine::ErrorOut error = nullptr);                                     // 31
    int calibrateLoadCell(engine::ErrorOut error = nullptr);                                             // 32
    int calibrateBondForce(engine::ErrorOut error = nullptr);                                            // 33
    int calibrateDLCamera(engine::ErrorOut error = nullptr);                                             // 34
    int calibrateULCamera(engine::ErrorOut error = nullptr);                                             // 35
    int calibrateDispenser(engine::ErrorOut error = nullptr);                                            // 36
    int calibrateDispenser2(engine::ErrorOut error = nullptr);                                           // 37
    int calibratePUPOffset(engine::ErrorOut error = nullptr);                                            // 38
    int inspectLoadCell(engine::ErrorOut error = nullptr);                                               // 39
    int inspectBondForce(engine::ErrorOut error = nullptr);                                              // 40
    int inspectHeadWeight(engine::ErrorOut error = nullptr);                                             // 41
    int inspectPUToolOffset(engine::ErrorOut error = nullptr);                                           // 42
    int teachResetHeight(int32_t objType, const PtString& name, engine::ErrorOut error = nullptr);       // 43
    int teachZHeight(const PtString& name, int32_t siteIdx, int32_t objType, engine::ErrorOut error = nullptr);  // 44
    int measureZHeight(int32_t heightMeasuringType, engine::ErrorOut error = nullptr);                  // 45
    int teachToolReplaceStation(int32_t slotIdx, engine::ErrorOut error = nullptr);                     // 46
    // Code 47; a busy refusal names no object and is not handed out.
    int testAlign(const PtString& siteName, int32_t objType, const PtString& funcName);
    // Code 48, three forms: a rectangle (rows, columns); a circle, whose index values go to
    // the two index fields in the order given (Y, then X); a manual matrix with rows,
    // columns and the index values in the order given (X, then Y).
    int addSCMatrixToMC(int32_t matrixType, const PtString& mcName, const PtString& scName,
                        const PtString& siteNamePrefix, double deltaZ, int32_t rows, int32_t cols,
                        engine::ErrorOut error = nullptr);
    int addSCCircleMatrixToMC(int32_t matrixType, const PtString& mcName, const PtString& scName,
                              const PtString& siteNamePrefix, double deltaZ, double yIndex, double xIndex,
                              engine::ErrorOut error = nullptr);
    int addSCMatrixToMCManual(int32_t matrixType, const PtString& mcName, const PtString& scName,
                              const PtString& siteNamePrefix, double deltaZ, int32_t rows, int32_t cols,
                              double xIndex, double yIndex, engine::ErrorOut error = nullptr);
    int teachBonderStation(int32_t station, engine::ErrorOut error = nullptr);                          // 49
    int calibrateAxisError(axis* calibAxis, int32_t inspection, engine::ErrorOut error = nullptr);      // 50
    int moveToWaferInjector(engine::ErrorOut error = nullptr);                                          // 51
    // Code 52: keeps the die held (the previous one given back) for a later return from the
    // up-looking camera. A busy refusal ("Object is busy") is never handed to `error`.
    int dieAction(Die* die, int32_t action, const PtString& dispenseSetName, engine::ErrorOut error = nullptr);
    // Code 53: refused (1019 "There is no die to return", controller left idle) while no
    // die action has left a die; refusals are never handed to `error`.
    int returnDieFromULC(engine::ErrorOut error = nullptr);
    int teachWaferXYIndexes(const PtString& name, engine::ErrorOut error = nullptr);                    // 54
    // Codes 55 and 56 keep only the axis.
    int alignTheta(const PtString& name, int32_t axisName, engine::ErrorOut error = nullptr);
    int refPointDefCenter(const PtString& name, int32_t axisName, engine::ErrorOut error = nullptr);
    int teachPartialVideo(const PtString& name, const PtString& trayName, engine::ErrorOut error = nullptr);  // 57
    int moveToWaferElement(DieCarrier* wafer, WaferElement* element, const PtString& appName, int32_t puSiteIdx,
                           engine::ErrorOut error = nullptr);                                           // 58
    int StreetWaferAlign(Die* die, engine::ErrorOut error = nullptr);                                   // 59
    int TestDieWaferAlign(Die* die, engine::ErrorOut error = nullptr);                                  // 60
    int calibrateDispenserPressure(engine::ErrorOut error = nullptr);                                   // 61
    int inspectLastBondSite(engine::ErrorOut error = nullptr);                                          // 62
    int loadWafer(engine::ErrorOut error = nullptr);                                                    // 63
    int unloadWafer(engine::ErrorOut error = nullptr);                                                  // 64
    int inspectWaferRotationCenter(engine::ErrorOut error = nullptr);                                   // 65
    int teachStamperDipHeight(engine::ErrorOut error = nullptr);                                        // 66
    int teachOriginalZeroPos(const PtString& name, engine::ErrorOut error = nullptr);                   // 67
    int moveToDie(int32_t dieIdx, int32_t puSiteIdx, int32_t trayIdx, const PtString& appName,
                  engine::ErrorOut error = nullptr);                                                    // 68
    int calibrateMainAirPressure(engine::ErrorOut error = nullptr);                                     // 69
    int teachWaferCenter(const PtString& name, engine::ErrorOut error = nullptr);                       // 70
    int calibratePUpOffsetWithDLC(engine::ErrorOut error = nullptr);                                    // 72
    int gotoTraySite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);          // 73
    int gotoSCSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);            // 74
    int gotoMCSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);            // 75
    int gotoAppPUSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);         // 76
    int gotoAppBondSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);       // 77
    int alignSite(const PtString& name, engine::ErrorOut error = nullptr);                              // 78
    int refPointDefSite(const PtString& name, engine::ErrorOut error = nullptr);                        // 79
    int refPointBoxDefSite(const PtString& name, engine::ErrorOut error = nullptr);                     // 80
    int loadWaferCassette(engine::ErrorOut error = nullptr);                                            // 81
    int unloadWaferCassette(engine::ErrorOut error = nullptr);                                          // 82
    int teachBarcodeReader(int32_t option, engine::ErrorOut error = nullptr);                           // 83
    int teachPUPointOffset(const PtString& name, engine::ErrorOut error = nullptr);                     // 84
    int teachSinter(const PtString& name, int32_t autoTeach, engine::ErrorOut error = nullptr);         // 85
    int teachAppSinterSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);    // 86
    int gotoAppSinterSite(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);     // 87
    int verifyAppSinterSites(const PtString& name, int32_t siteIdx, engine::ErrorOut error = nullptr);  // 88
    // Code 89 has no operation: the thread only ends the command.
    int Precising(engine::ErrorOut error = nullptr);                                                    // 89

    // The code of the command pending, running or last run.
    using sysObj::commandCode;

    // --- Operations of the alignment, reference-point and verification commands -------------
    // Run by the controller's thread for their codes (each returns 1 done, 0 refused, failed
    // or cancelled; a refusal builds its own code-2 record, handed to `error` when given).
    int privateAlignMC(engine::ErrorOut error = nullptr);              // 5
    int privateRefPointMC(engine::ErrorOut error = nullptr);           // 6
    int privateRefPointBoxMC(engine::ErrorOut error = nullptr);        // 7
    int privateVerifySitesMC(engine::ErrorOut error = nullptr);        // 8
    int privateAlignSC(engine::ErrorOut error = nullptr);              // 11
    int privateRefPointSC(engine::ErrorOut error = nullptr);           // 12
    int privateRefPointBoxSC(engine::ErrorOut error = nullptr);        // 13
    int privateVerifySitesSC(engine::ErrorOut error = nullptr);        // 14
    int privateVerifyAppBondSite(engine::ErrorOut error = nullptr);    // 17
    int privateVerifyAppPUSite(engine::ErrorOut error = nullptr);      // 18
    int privateVerifyTray(engine::ErrorOut error = nullptr);           // 21
    int privateAlignDie(engine::ErrorOut error = nullptr);             // 22
    int privateRefPointDie(engine::ErrorOut error = nullptr);          // 23
    int privateRefPointBoxDie(engine::ErrorOut error = nullptr);       // 24
    int privateAlignTheta(engine::ErrorOut error = nullptr);           // 55
    int privateRefPointCenter(engine::ErrorOut error = nullptr);       // 56
    int privateAlignSite(engine::ErrorOut error = nullptr);            // 78
    int privateRefPointSite(engine::ErrorOut error = nullptr);         // 79
    int privateRefPointBoxSite(engine::ErrorOut error = nullptr);      // 80
    int privateVerifyAppSinterSite(engine::ErrorOut error = nullptr);  // 88
    // The carrier, pick-up offset, zero position and stamper teaching commands (same
    // results; a missing carrier, die or film is refused with 1022).
    int privateTeachDieCarrierParams(engine::ErrorOut error = nullptr);      // 9
    int privateAlignDieCarrier(engine::ErrorOut error = nullptr);            // 25
    int privateTeachStamperDipHeight(engine::ErrorOut error = nullptr);      // 66
    int privateTeachOriginalZeroPosition(engine::ErrorOut error = nullptr);  // 67
    int privateTeachPUPointOffset(engine::ErrorOut error = nullptr);         // 84
    int privateTeachSinter(engine::ErrorOut error = nullptr);                // 85
    // The matrix, station and axis error commands: the wizard's result (a missing multi
    // cell is refused with 1022, a station value outside 0..13 gives 0).
    int privateAddSCMatrixToMC(engine::ErrorOut error = nullptr);            // 48
    int privateTeachBonderStation(engine::ErrorOut error = nullptr);         // 49
    int privateCalibrateAxisError(engine::ErrorOut error = nullptr);         // 50
    // The height and wafer teaching commands: the wizard's result (1 finished, 0 cancelled,
    // stopped or refused). A missing application, site or wafer is refused before any page
    // (1022 for a wafer); reset-height teaching refuses other object types with 1001.
    int privateTeachResetHeight(engine::ErrorOut error = nullptr);     // 43
    int privateTeachZHeight(engine::ErrorOut error = nullptr);         // 44
    int privateMeasureZHeight(engine::ErrorOut error = nullptr);       // 45
    int privateTeachWaferXYIndexes(engine::ErrorOut error = nullptr);  // 54
    int privateTeachWaferCenter(engine::ErrorOut error = nullptr);     // 70
    // One automatic alignment of the object and vision function named by the test fields;
    // the camera then shows what was found. 1 also when the alignment failed; 0 for an
    // object type without a test alignment and (1022) an object, site or function missing.
    int privateTestAlign(engine::ErrorOut error = nullptr);  // 47
    // The wafer alignments of the die's wafer (codes 60 and 59, and the production's
    // alignment before bonding): 1 aligned and stored, 0 otherwise.
    int privateTestDieWaferAlign(Die* die);
    int privateAutoAlignWaferStreet(Die* die);
    // The partial-video teaching wizard over the current application (code 57).
    int privateTeachPartialVideo(engine::ErrorOut error = nullptr);

    // --- Operations of the site teaching commands -------------------------------------------
    // The operator brings the head's camera over the site named by m_sObjName and m_nSiteIdx
    // and presses Finish; a site taught before is first driven to. Each returns 1 once its
    // page is closed, Cancel included (TeachingFinished or TeachingCancelled tell which;
    // the tray's reference point RefPointCompleted or AlignCancelled), and 0 when the
    // command names an object or site that does not exist (its own code-2 record, handed
    // to `error` when given; no page shown).
    // A bond site (codes 3, 4, 15 by objectType SCELL_TYPE, MCELL_TYPE, APP_BS_TYPE) by its
    // centre or, with "Two Points", through the re-teach wizard, whose result it returns.
    int TeachBondSite(int32_t objectType, engine::ErrorOut error = nullptr);
    int privateTeachAppPUSite(engine::ErrorOut error = nullptr);      // 16
    int privateTeachAppSinterSite(engine::ErrorOut error = nullptr);  // 86
    int privateTeachTray(engine::ErrorOut error = nullptr);           // 19
    int privateRefpointTray(engine::ErrorOut error = nullptr);        // 20

    // --- Go-to moves ------------------------------------------------------------------------
    // The head driven to a stored site (codes 73 to 77, 87) or to code 10's reference point
    // and eye point, without a page: 1 once the moves were asked for (code 10: 1 only when
    // each move got there); 0 when the owner or the site index names nothing (code 2).
    int privateGoToTray(engine::ErrorOut error = nullptr);        // 73
    int privateGoToSC(engine::ErrorOut error = nullptr);          // 74
    int privateGoToMC(engine::ErrorOut error = nullptr);          // 75
    int privateGoToAppPU(engine::ErrorOut error = nullptr);       // 76
    int privateGoToAppBond(engine::ErrorOut error = nullptr);     // 77
    int privateGoToAppSinter(engine::ErrorOut error = nullptr);   // 87
    int privateMoveToRefPoint(engine::ErrorOut error = nullptr);  // 10

    // --- Wafer commands ------------------------------------------------------------------------
    // The head over the wafer ejector (code 51, and the wafer teaching and alignments): the
    // stretcher down, the head to "Wafer Ejector X"/"Y" at its present theta, the focus to
    // "Wafer Ejector Focus"; 1 when all of it got there, 0 on a refusal or a time-out.
    int moveWaferToEjector(engine::ErrorOut error = nullptr);
    // The wafer table brings the wafer's element under the camera (code 58), the element
    // shifted by the application's pick-up site offset; the head over the die of a pick-up
    // site's carrier (code 68). 1 when there; 0 on a refusal or time-out, and (1022, no
    // object named) nothing moved when the wafer, element, application, site, tray,
    // carrier or head is missing.
    int privateMoveToWaferElement(engine::ErrorOut error = nullptr);  // 58
    int privateMoveDie(engine::ErrorOut error = nullptr);             // 68
    // 1 when the wafer's element, shifted as for code 58, lies on the wafer (always on a
    // square wafer); 0 otherwise and (1022) for a missing wafer, element, application or
    // pick-up site. Any thread.
    int isDieInside(DieCarrier* wafer, WaferElement* element, const PtString& appName, int32_t puSiteIdx);
    // The cassette handler's barcode reader and the current application's wafer both use
    // the reader; 0 without a handler. Any thread.
    int isBarcodeReaderEnabled();

    // --- Material loading and unloading ---------------------------------------------------
    // The operations of codes 26-29, 63, 64, 81 and 82 (controller thread; the chain,
    // conveyor and production operations also call them): 1 done, 0 refused or failed, a
    // failure of their own (1023, 1024, 1025) handed to `error` when given.
    int privateLoadTray(engine::ErrorOut error = nullptr);                                  // 26
    int privateLoadSubstrate(engine::ErrorOut error = nullptr);                             // 27
    // An application without stored cycles gets the sequence built now (demo mode: every
    // cell) and stored; 0 when that sequence is empty.
    int storeBondingCyclesWhenMissing(Application& app);
    int privateUnloadTray(engine::ErrorOut error = nullptr);                                // 28
    int privateUnloadSubstrate(engine::ErrorOut error = nullptr);                           // 29
    int privateLoadWafer(engine::ErrorOut error = nullptr);                                 // 63
    int privateUnloadWafer(int32_t withWaferTable, engine::ErrorOut error = nullptr);       // 64
    int privateLoadWaferCassette(engine::ErrorOut error = nullptr);                         // 81
    int privateUnloadWaferCassette(engine::ErrorOut error = nullptr);                       // 82
    // Every carrier of the current application loaded, then the tray load; reports nothing.
    void reloadTray();
    // The current application's cassette slot, under the object lock: a cassette command
    // on the controller's thread moves it while a client reads or sets it. Without an
    // application 0 (get) or nothing stored (set), with a log line.
    int32_t getCurSlot();
    void setCurSlot(int32_t slot);
    // The slot after the current one: under host control with a slot map, the first marked
    // index from the current slot on + 1 (25 when none; a slot of 25 or more unchanged);
    // otherwise the current slot + 1.
    int32_t getSCNextSlot();
    // The cassette to slot index (the current application's wafer): 1 there and stored as
    // the current slot; 0 for a negative index, no wafer or a failed move (1025).
    int moveToSlotNumber(int32_t index, engine::ErrorOut error = nullptr);
    // The cassette handler's cylinders are in their safe position; 0 without a handler.
    int isWCHCylindersSafe();
    // The wafer carrier the cassette moves with (m_pWafer1): the current application's,
    // looked up once and kept; null when there is none.
    Wafer* cassetteWafer();
    // The host's choice of cassette slots (index 0 to 24); the stored flag m_slotMapGiven
    // tells whether one was given.
    static constexpr int32_t kCassetteSlots = 25;
    void setSlotMapEntry(int32_t index, int32_t marked);
    int32_t getSlotMapEntry(int32_t index) const;

    // --- Host link ----------------------------------------------------------------------------
    // Starts the host-link server and its thread (caller's thread): 1 and
    // SocketConnectionSuccess, or 0 and SocketConnectionFailed (settings that do not
    // parse, a port in use). 1 without a second start while the server runs.
    int startSocketConnection();
    // Ends the server: the thread's waits end, its sockets close and it is joined;
    // DisconnectedClient. 1.
    int CloseServer();
    // Sends the last message built to the host: the text sent; empty, with "No Client
    // Socket", without a host.
    std::string sendClient();
    // The host-link thread's steps: wait for the host (Connected2Client), read a message.
    int onClientConnected();
    int receiveMessage();
    void stopSC();
    // The controller's host link (made on first use, lives as long as the controller).
    HostLink& hostLink();
    // Closes the host-link server and joins its thread (the controller's end).
    void closeHostLink();
    // The dialogue step for an incoming message kind (1-7) or a state the machine speaks
    // in (11-15, 20); host-link thread. 1.
    int handleControlMessage(int32_t id);
    int32_t dialogueState() const { return m_hostMessageState.load(); }
    void setDialogueState(int32_t state) { m_hostMessageState = state; }

    // --- Host control dialogue (engine/handling/host_dialogue.cpp) --------------------------
    void setAppName4SC(const PtString& name);
    PtString getRunDataAppName();
    void setnRowCol(const PtString& text);
    PtString getnRowCol();
    // 1 when the current application's cassette slot is its wafer's last; then under host
    // control state 12 (the host is told the cassette is finished).
    int isEndOfCassette();
    int moveToNextSlot() { return 1; }
    int moveToPrevSlot() { return 1; }
    // The host's running data as events 49 and 50 carry it.
    struct HostRunData {
        int32_t substrateNew = 0;
        int32_t pickupNew = 0;
        int32_t waferCassetteNew = 0;
        PtString substrateId;
    };
    HostRunData getHostRunData();

    // --- Die actions ----------------------------------------------------------------------------
    // Code 52: one process step on m_pActionDie by hand through the process step wizard;
    // DiePickupReturnFinished is queued once the wizard ran. A pick that left no die
    // located lets the die go and fails. A missing die (1019), carrier, camera or head
    // (1022) is refused before anything moves.
    int privateDieAction(engine::ErrorOut error = nullptr);        // 52
    // Code 53: the die picked over the up-looking camera back into its pocket, then
    // DiePickupReturnFinished and the down-looking camera; the die stays recorded.
    int privateReturnDieFromULC(engine::ErrorOut error = nullptr); // 53
    // What the last die action's pick recorded for the return: the die centre and the
    // head's theta.
    struct DieActionPick {
        double x = 0.0;
        double y = 0.0;
        double theta = 0.0;
    };
    DieActionPick m_dieActionPick;  // controller thread

    // --- Load/unload station and inspections ---------------------------------------------------
    // 1 when the wafer table (with a monitor) stands within 0.5 of "Wafer Load/Unload
    // Station X", "Y" and "T"; 1 also without a monitor. Any thread.
    int isWpsAtLoadUnloadStation(int32_t flag = 0);
    // 1 when the cassette handler is enabled, its conveyor stands at the current slot and
    // the wafer table at its station; while the handler is not enabled for the current
    // application 0 and the trace " WCH Not Enabled!".
    int isWCAxesAtCurPos(int32_t flag = 0);
    // The table (with a monitor) to its load/unload station and waited for, then the
    // stretcher up; the stretcher's result, 0 when the move failed or there is no bonder.
    int MoveBeforeLoadUnloadWCWafer();
    int privateInspectLoadCell(engine::ErrorOut error = nullptr);            // 39
    int privateInspectBondForce(engine::ErrorOut error = nullptr);           // 40
    int privateInspectHeadWeight(engine::ErrorOut error = nullptr);          // 41
    int privateInspectPUToolOffset(engine::ErrorOut error = nullptr);        // 42
    int privateTeachToolReplaceStation(engine::ErrorOut error = nullptr);    // 46
    int privateInspectWaferRotationCenter(engine::ErrorOut error = nullptr); // 65
    int privateCalibratePUPOffset(engine::ErrorOut error = nullptr);         // 38
    int privateCalibratePUPOffsetWithDLC(engine::ErrorOut error = nullptr);  // 72
    // Cancel (code 30): the cycle sequence emptied, the current application let go, the
    // work holder's vacuum and air (as the application used them), the pick-up station's
    // vacuum (twice) and, with a die on it, the preciser's vacuum off; 0 at a failed switch.
    int privateCancelProd(engine::ErrorOut error = nullptr);                 // 30
    // The calibration wizards: 1 finished, 0 cancelled or stopped.
    int privateCalibrateMissingDieSensor(engine::ErrorOut error = nullptr);  // 31
    int privateCalibrateLoadCell(engine::ErrorOut error = nullptr);          // 32
    int privateCalibrateBondForce(engine::ErrorOut error = nullptr);         // 33
    int privateCalibrateDispenserPressure(engine::ErrorOut error = nullptr); // 61
    int privateCalibrateMainAirPressure(engine::ErrorOut error = nullptr);   // 69
    // The camera and dispenser offset calibrations: the wizard's result (1 finished, 0
    // cancelled or stopped).
    int privateCalibrateDLCamera(engine::ErrorOut error = nullptr);   // 34
    int privateCalibrateULCamera(engine::ErrorOut error = nullptr);   // 35
    int privateCalibrateDispenser(engine::ErrorOut error = nullptr);  // 36
    int privateCalibrateDispenser2(engine::ErrorOut error = nullptr); // 37
    // The operator encloses the object's centre in a box and presses Finish: the head's
    // position (or, with useWaferPosition 1, the wafer's coordinates) becomes the object's
    // reference point, or the die's pick-up offset.
    int privateRefPointBox(Site* object, int32_t moveType, int32_t useWaferPosition, engine::ErrorOut error = nullptr);
    int privatePUPointBox(Die* die, int32_t moveType, int32_t useWaferPosition, engine::ErrorOut error = nullptr);
    // One automatic alignment of the position (x, y) and angle theta by the vision entry:
    // 1 aligned and the three corrected; 0 failed, vision disabled or the alignment threw,
    // the three left as they were.
    int privateAutoAlignment(double& x, double& y, double& theta, VisionDataEntry* entry, int32_t moveType,
                             double* scaleOut, Site* mirrorSite, int32_t noMirror);

    // --- Material check and substrate alignment (controller's thread) -----------------------
    // The material check before the bond process: 1 when it passed (materialReady 1: go on
    // now; 0: the operator was asked for material), 0 on a failure (1025).
    int checkLoadMaterial(int32_t& materialReady, engine::ErrorOut error = nullptr);
    // The manual substrate change: 1 once requested, 0 when the conveyor reload failed.
    int requestToChangeSubstrateMan();
    // The vision alignment of the application's bond site (a multi cell) and of one single
    // cell inside it: 1 aligned, 0 otherwise.
    int AlignSubstrate(const std::string& appName, int32_t bondSiteIndex, engine::ErrorOut error = nullptr);
    int AlignSinglecell(SiteParameter* bondSite, int32_t cellIndex, engine::ErrorOut error = nullptr);
    // The operator-guided alignment through the manual alignment wizard: 1 when it finished.
    int privateManualAlignment(double& x, double& y, double& theta, const std::string& title, int32_t moveType,
                               Site* object, int32_t ulcFlag, int32_t dieFlag, int32_t waferFrameFlag,
                               double* expansionOut, int32_t copyBackFlag, int32_t keepYFlag);
    int prepareAlignment(double& x, double& y, double& theta, const std::string& title, int32_t& moveType,
                         Site* object, int32_t dieFlag, int32_t waferFrameFlag, int32_t ulcFlag,
                         int32_t copyBackFlag, int32_t keepYFlag);
    void moveTo(double x, double y, int32_t moveType, int32_t jointMoveHint, int32_t stayUp);
    // The substrate (and, with new pick-up material, wafer) alignment before the single-cell
    // and the multi-cell bond process: 1 to go on, 0 to stop.
    int alignAppSubstrate(std::deque<Cycle>& cycles);
    int alignAppSubstrateMC(std::deque<Cycle>& cycles);
    // Teaches the wafer's die matrix origin at the first die's left upper corner, asking the
    // operator unless the automatic-mode flag is set.
    void teachDieMatrix(Wafer* wafer);
    // Set while a wafer alignment runs without the operator.
    std::atomic<int32_t> m_autoMode{0};
    // Keeps the name for the verifiedSite event and queues it.
    void postVerifiedSite(const std::string& name);

    // The command argument fields: an entry writes only its own command's fields, under the
    // object lock while the controller is idle; the thread reads them while it runs the
    // command, when no entry writes them. They keep their values until overwritten. (The
    // matrix command's other fields are stored members, below.)
    PtString m_sObjName;          // the object; for codes 78 to 80 "<single cell>|<site>"
    PtString m_sTrayName;
    PtString m_sFuncName;
    int32_t m_nSiteIdx = 0;
    int32_t m_nAxis = 0;          // AxisName
    int32_t m_bAutoTeach = 0;
    int32_t m_nObjType = 0;       // ObjectType
    PtString m_sAuxName;          // reset-height object, dispense set or application name
    int32_t m_nTestObjType = 0;
    PtString m_sTestSiteName;
    PtString m_sTestFuncName;
    int32_t m_nHeightMeasuringType = 0;
    int32_t m_nToolSlotIdx = 0;
    int32_t m_nMatrixType = 0;
    int32_t m_nBonderStation = 0;
    int32_t m_nBarcodeReaderOption = 0;
    axis* m_pCalibAxis = nullptr;  // not held: a device of the session
    int32_t m_bInspection = 0;
    HeldRef<Die> m_pActionDie;     // also the die a return from the up-looking camera takes back
    int32_t m_nDieAction = 0;      // DieActionType
    HeldRef<DieCarrier> m_pTargetWafer;
    HeldRef<WaferElement> m_pTargetElement;
    int32_t m_nPUSiteIdx = 0;
    int32_t m_nDieIdx = 0;
    int32_t m_nTrayIdx = 0;
    HeldRef<Die> m_pWaferAlignDie;
    // Code 10's target.
    HeldRef<Site> m_pRefObject;
    int32_t m_nRefMoveType = 0;    // enMoveType
    int32_t m_bRefOnWafer = 0;
    int32_t m_bRefOnWorkholder = 0;
    EP* m_pRefEyePoint = nullptr;  // not held

private:
    // The common entry: code, the entry's name for a refusal, the argument copy.
    template <class CopyArgs>
    int postEntry(int32_t code, const char* entryName, engine::ErrorOut error, CopyArgs&& copyArgs);
    // The entry of a code without arguments.
    int postEntry(int32_t code, const char* entryName, engine::ErrorOut error);

public:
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
    // The arguments of the last single-cell matrix command (code 48), kept with the
    // controller and read by its thread.
    PtString m_sSCName;
    PtString m_sSiteNamePrefix;
    double m_dDeltaZ = 0;
    int32_t m_nMatrixRows = 0;
    int32_t m_nMatrixCols = 0;
    double m_dMatrixIndex1 = 0;
    double m_dMatrixIndex2 = 0;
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
    // The last bond step ended because the pick-up carriers ran out (new ones are asked
    // for): the run waits for material and has not failed.
    std::atomic<int32_t> m_carriersRanOut{0};
    std::atomic<int32_t> m_isActivateErrCounter{0};
    std::atomic<int32_t> m_waferPickup{0};
    std::atomic<int32_t> m_dieCarrierIdx{0};
    std::atomic<int32_t> m_nDiceNum{0};
    // The pickup segment's flags: the segment ended without a die (group end, failed
    // alignments); the operator cancelled the last manual alignment; a precising runs.
    std::atomic<int32_t> m_pickupEndedWithoutDie{0};
    std::atomic<int32_t> m_manualAlignCancelled{0};
    std::atomic<int32_t> m_precisingInProgress{0};
    // The precising step's flags: a die lies on the preciser and has not been taken back;
    // the pick-and-bond segment precised the die on the tool (the next precising step
    // only clears it). The keep-pick-up-site flag is m_continueFromCarrier: a die left on
    // the preciser keeps the pick-up search at the carrier in use.
    std::atomic<int32_t> m_dieOnPreciser{0};
    std::atomic<int32_t> m_precised{0};
    HeldRef<Die> m_currentDie;     // the die being precised (controller thread)
    HeldRef<Die> m_lastPickedDie;  // controller thread
    std::atomic<int32_t> m_nPostBondFailures{0};  // post-bond inspection failures in a row
    // The pickup of the cycle took a die (cleared when the die was found missing).
    std::atomic<int32_t> m_bPickupDone{0};
    // The pickup asks that a failed cycle stays at the front.
    std::atomic<int32_t> m_bNoMoveNext{0};
    // The chain loader made the chain's next application current; that application is the
    // chain's last one on the final pass.
    std::atomic<int32_t> m_bChainNext{0};
    std::atomic<int32_t> m_bChainWrapped{0};
    // The host control dialogue's state (14: the carrier is finished, 15: the substrate is
    // finished).
    engine::DialogueState m_hostMessageState;
    // The wafer carrier of the cassette operations, looked up once (under the object lock).
    HeldRef<DieCarrier> m_pWafer1;
    std::atomic<int32_t> m_slotMap[kCassetteSlots] = {};
    // The host's values of the dialogue (texts under the object lock).
    PtString hostAppName;
    std::atomic<int32_t> hostSubstrateNew{0};
    std::atomic<int32_t> hostPickupNew{0};
    std::atomic<int32_t> hostWaferCassetteNew{0};
    PtString hostSubstrateId;
    // The wafer barcode reads so far, whether the last one had text, and the count when
    // the dialogue entered state 13 (the barcode to send must come from a later read).
    std::atomic<uint64_t> m_barcodeReads{0};
    std::atomic<bool> m_lastReadHasText{false};
    std::atomic<uint64_t> m_barcodeReadsAtWait{0};
    // A wafer barcode was stored (hasText: not empty): the barcode wait of state 13 looks
    // again.
    void noteBarcodeRead(bool hasText);
    // State 13's wait: the barcode of a read made after the state was entered, or an empty
    // text when none came within the barcode wait (logged), the state became 12 first or
    // the dialogue was woken.
    std::string waitForWaferBarcode();
    // The end of a lot: the application asked to stop, the cassette unloaded once the
    // controller is idle (a bounded wait; no unload when it stays busy).
    void endLot();
    // State 13 entered: the barcode it sends must come from a read after this.
    void enterBarcodeState();

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return 0; }
    std::string commandClassName() const override { return "appController"; }
    CommandOutcome runCommand(int32_t code) override;
    void commandEnded(int32_t code) override;

private:
    struct Wrapper;

    // The pickup segment's steps.
    enum class PrePickupOutcome { Aligned, SkipDie, LeaveLoop, EndSegment };
    // The stop check: traced, the application marked resumable; 1 when stopped.
    int pickupStopped(const char* text);
    // The down-looking camera's alignment of the die before the pick; refines x, y, theta.
    // offsetsApplied: a manual alignment of a wafer die applied the pick-up offsets.
    PrePickupOutcome prePickupAlignment(CycleComponents& components, double& x, double& y, double& theta,
                                        int32_t moveType, double xo, double yo, bool& offsetsApplied);
    int32_t m_failedAlignments = 0;  // of one pickup segment
    // Mounts the die's pick-up tool when another (or none) is on the head: 1 mounted or
    // already there; 0 when the exchange was refused (flag cleared) or did not finish
    // (ExchangeToolProc left set).
    int mountDieTool(BHead& head, PUpTool& tool, Die* die);

    // The operations of codes 1 and 2: the checks before the first cycle, then the bond
    // process once or repeatedly by run mode. 1 ended, stopped or waiting for material.
    int privateExecuteProd(engine::ErrorOut error = nullptr);
    int privateContinueProd(engine::ErrorOut error = nullptr);
    int runProduction(int32_t code, engine::ErrorOut error);
    // The bond step of the run modes and the loops of the repeating modes.
    int bondStep(engine::ErrorOut error, const char* traceText);
    int runModes(bool continuing, engine::ErrorOut error);
    // The bond process of either kind (multiCell: "First in Multi Cell").
    int bondProcess(bool multiCell, engine::ErrorOut error);
    // The end of the substrate: unload, ask for the next one or the next order file.
    int endOfSequence(engine::ErrorOut error);
    // Head Z to its reset height, the dispenser caught, the station move, the camera live:
    // 1 parked; 0 failed (-1 when only the station move failed).
    int park(engine::ErrorOut error);
    // The 1025 record of a failed station move or vacuum; 0.
    int bondProcessFailure(const char* text, engine::ErrorOut error);
    // The bonding cycle of either kind and its steps (mc: the multi-cell texts). A step
    // gives the cycle's result when it ends the cycle, -1 when the cycle goes on.
    int runCycle(Cycle& cycleItem, bool mc);
    int cycleSurfaceStep(Cycle& cycleItem, CycleComponents& components, bool mc, double& height);
    int cycleSpecialCaseLoop(CycleComponents& components);
    int cycleNotAligned(Cycle& cycleItem, CycleComponents& components, bool mc);
    int cycleStopped();
    // The walk of the dispensing cycle reached position (the element a resumed walk
    // starts with): the cycle and its stored record keep it at once.
    void noteDispenseProgress(int32_t position);
    // The application's started mark of its first stored cycle
    // (Application::getFrontCycleStarted). Stored before the run's first cycle, it stays
    // through the stores that take each done cycle out. At the end of a bond process a
    // mark whose step was not begun is taken back (a stop leaves the run as it was), one
    // whose step was begun stays, and so does one the operator has not answered yet.
    void markFrontStarted(Application& app);
    void settleStartedMark(Application& app);
    // The operator's word on a step found started in a run taken up: step names it.
    // 1 do it again, 0 take it as done (skip), -1 no answer (the run stops). Traced.
    int askStartedStep(const std::string& step);
    // The element of the dispensing cycle's walk at position, found started: asked and,
    // when skipped, the walk position moved past it. 1 walk on, 0 the run stops.
    int answerStartedElement(Die& die, DispenseShape* shape, int32_t& position);
    // A consumed cycle that failed: its position is kept in the application's failed
    // positions (stored with the consume) and traced.
    void recordFailedCycle(Application& app, const Cycle& cycle);
    // The failed positions of the substrate, to the operator log.
    void listFailedCycles(Application& app);
    static std::string failedSiteText(Application& app, int32_t mcIdx, int32_t scIdx, int32_t dieIdx);
    // Lowers the carrier state's index once for a die that went back into its pocket.
    void dieReturned(CycleComponents& components, int returned);
    int postProduction(int32_t code, const char* operation, engine::ErrorOut error);
    int parameterIs(const char* name, const char* value);
    void addMissingParameters();
    void takeTraceLogs();
    void releaseRunMembers();
    // The cycles taken out of keepFor's stored set and not deleted yet, held for the
    // caller; those of another application (any, for null) are deleted instead.
    std::vector<Cycle*> takeUnlinkedCycles(Application* keepFor);
    void resetWalk();
    // The run flags that the activation and a new current application clear.
    void clearProductionFlags();
    void replaceFullList(const std::deque<Cycle>& cycles);
    // The special-case traceability values, before the die index moves.
    void captureTraceValues(CycleComponents& components, bool special);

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
    Cycle* m_dispensingCycle = nullptr;  // the cycle whose pattern is being walked
    // The front cycle's irreversible step (touch-down, a dot) was begun and its end is not
    // stored yet: a run that ends now keeps the stored started mark.
    std::atomic<int32_t> m_stepBegun{0};
    // The front cycle was found started when the bond process began and the operator has
    // not answered for it yet.
    int32_t m_startedUnanswered = 0;
    // Cycles taken out of the stored set of m_unlinkedFrom whose records are still stored;
    // the application and the cycles are held.
    std::mutex m_unlinkedLock;
    Application* m_unlinkedFrom = nullptr;
    std::vector<Cycle*> m_unlinkedCycles;
    double m_offsets[4] = {};                       // under the object lock
    std::atomic<int32_t> m_stopRequested{0};        // written under m_stopLock
    win::CriticalSection m_stopLock;
    std::mutex m_lastBondLock;                      // the last bond site below
    bool m_hasLastBond = false;
    double m_lastBondX = 0, m_lastBondY = 0, m_lastBondFocus = 0;
    std::mutex m_argumentsLock;                     // the event arguments below
    int32_t m_curDieIndex = 0;
    int32_t m_nextDieIndex = 0;
    std::string m_verifiedSiteName;
    std::deque<std::string> m_postedSiteNames;      // of the verifiedSite events not fired yet
    std::string m_emptySinterName;
    // Why the last cycle was refused before it began (empty when it was not): the run's
    // failure hands it on. The controller's thread only.
    std::string m_cycleRefusal;
    std::atomic<bool> m_applicationStoppedPending{false};
    // The special pick order (positions beyond the count hold -1).
    std::atomic<int32_t> m_aSpecOrder[kSpecOrderSize];
    std::atomic<int32_t> m_nSpecOrderCount{0};
    std::atomic<int32_t> m_nSpecOrderPos{0};
    std::atomic<int32_t> m_nSpecOrderFileNum{0};
    PtString m_sSpecOrderFileStem;                  // under the object lock
    PtString m_cycleComponentDescription;           // under the object lock
    PtString m_curMCId;                             // under the object lock
    PtString m_curCarrId;                           // under the object lock

    TraceLog* m_segmentLogs[engine::kLogSegments] = {};  // held for the production segments
    std::unique_ptr<Wrapper> m_wrapper;             // released before the queue goes
    std::mutex m_hostLinkLock;                      // makes m_hostLink once
    struct HostLinkDeleter {
        void operator()(HostLink* link) const;
    };
    std::unique_ptr<HostLink, HostLinkDeleter> m_hostLink;  // closed and joined before the controller goes
};

using AppControllerQuery = PtQueryOf<AppController>;
