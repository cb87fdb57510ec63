#pragma once
// The conveyor (MTS) and the wafer cassette handler (WCH): their parameter lists.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <atomic>
#include <memory>
#include <string>

struct IMTS;
class linAx;
class sensor;
class eff;
class simReaction;
struct IAxis;
struct IWCH;
namespace pugi { class xml_node; }

// Which branch the conveyor's sequences take: 1 when the device of the SMEMA-in (out)
// sensor is the simulated twin. Process-wide, set by MTS::checkMTS.
extern std::atomic<int32_t> bSenSmemaIn;
extern std::atomic<int32_t> bSenSmemaOut;

// The conveyor: moves a board along the machine onto the work holder over the SMEMA
// hand-shake lines and off it again. A transfer is one synchronous call on the caller's
// thread; the conveyor has no worker and no command code:
//
//     mts->init();              // binds the 13 devices, decides the branch (checkMTS)
//     mts->startMTS(1);         // MTSStarted ... MTSFinished; 1 when the board is on
//
// Progress and faults are operator-log lines; the events go to the IMTS wrapper's pump.
// A transfer must not be started twice at once (the callers run one at a time).
class MTS : public sysObj {
    PT_CLASS(MTS, 214)
public:
    enum : int32_t { MTSStarted = 0, MTSFinished = 1 };

    // A new conveyor named "MTS" with the default parameters.
    MTS();
    explicit MTS(DbCtor t);
    // The restoring copy: the source's parameter values over the defaults. No devices
    // until its init.
    explicit MTS(MTS& source);
    // The wrapper is detached first (its pump ends before the queue goes), then the
    // devices are let go.
    ~MTS() override;

    // A loaded conveyor is named "MTS" whatever name it was stored with and gains the
    // default parameters it lacks.
    void Activate() override;
    // The base's init, its wait, then checkMTS. 1.
    int init(int32_t arg = 0) override;
    // Binds the devices from the root's factory, initialises them and sets the flags.
    void checkMTS();

    // One transfer; useWHVacuum 0 leaves the work-holder vacuum alone. 1 when the board
    // is on the work holder. The conveyor is busy while it runs: a transfer started
    // meanwhile is refused (0, 1002 "MTS is busy", to error when given).
    int startMTS(int32_t useWHVacuum, engine::ErrorOut error = nullptr);

    ParList& getParList() { return m_params; }
    // Every parameter deleted, the defaults built again, the object stored.
    void resetParams();
    void optionsChanged() override { resetParams(); }
    double getInputVelocity();
    double getOutputVelocity();
    double getSearchDistance();
    double getStartPointForSensorSearch();
    double getTravelAfterSensorDetection();
    double getSearchVelocity();
    int32_t getTimeout();

    // The board in hand is the lot's last one (the application controller sets it).
    void setLastBoat(int32_t last) { m_bLastBoat = last; }
    int32_t isLastBoat() const { return m_bLastBoat.load(); }
    int32_t isSimulating() const { return m_bSimulate.load(); }
    int32_t usesWHVacuum() const { return m_bUseWHVacuum.load(); }

    // --- Set-up file: the "MTS" element ----------------------------------------------
    // "GeneralParList" with one "Param" (ParName, ParValue) per parameter. 1.
    int exportParams(pugi::xml_node& element);
    // True when importParams would take the element; the reason in why otherwise.
    bool checkParams(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads the values by position once checkParams accepted the element and stores the
    // conveyor. 0 with the reason, nothing changed, otherwise.
    int importParams(const pugi::xml_node& element, std::string* why = nullptr);

    // The IMTS wrapper with one added reference, made on first request; null when it
    // cannot be made.
    IMTS* getProxy();

    // --- The sequences (caller's thread) -------------------------------------------------
    int loadMTS(engine::ErrorOut error = nullptr);
    int cleanConveyor(engine::ErrorOut error = nullptr);
    int checkConveyor(engine::ErrorOut error = nullptr);
    int performMTS(engine::ErrorOut error = nullptr);

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

private:
    int privateStartMTS(engine::ErrorOut error);
    // The timed output steps: valSet, then the effector's wait (60000 ms, a time-out only
    // logged). 0 when the output refused the value.
    int timedStep(eff* output, double value, const char* name, engine::ErrorOut error);
    int privatePusherOn(engine::ErrorOut error);
    int privatePusherOff(engine::ErrorOut error);
    int privateWHVacuumOn(engine::ErrorOut error);
    int privateWHVacuumOff(engine::ErrorOut error);
    int privateElevatorUp(engine::ErrorOut error);
    int privateElevatorDown(engine::ErrorOut error);
    int privateMachineBusy(engine::ErrorOut error);
    int privateMachineReady(engine::ErrorOut error);
    int privateBoardAvailable(engine::ErrorOut error);
    int privateBoardNotAvailable(engine::ErrorOut error);
    int stopConveyor();
    int startConveyor(double velocity);
    double conveyorPosition();
    void buildParams();
    void releaseDevices();

    // Held devices (transient), bound by checkMTS.
    linAx* m_pConveyorAx = nullptr;
    sensor* m_pSenElevator = nullptr;
    sensor* m_pSenSmemaIn = nullptr;
    sensor* m_pSenSmemaOut = nullptr;
    sensor* m_pSenBoardAvailable = nullptr;
    sensor* m_pSenOutputReady = nullptr;
    sensor* m_pSenOnWH = nullptr;
    sensor* m_pSenPusher = nullptr;
    eff* m_pEffElevator = nullptr;
    eff* m_pEffMachine = nullptr;
    eff* m_pEffBoard = nullptr;
    eff* m_pEffPusher = nullptr;
    eff* m_pEffWHVacuum = nullptr;

    std::atomic<int32_t> m_bUseWHVacuum{1};
    std::atomic<int32_t> m_bLastBoat{0};
    std::atomic<int32_t> m_bSimulate{0};

    struct Wrapper;
    std::unique_ptr<Wrapper> m_wrapper;  // transient; released before the queue goes
};

// The wafer cassette handler: moves one wafer at a time between the cassette (on its
// elevator axis) and the wafer station with a pneumatic gripper, in fixed sequences of
// timed actions with numbered stop points.
//
//     wch->performUnloadWCH();  wch->wt(-1);        // unload on the handler's worker
//     wch->performLoadWCH();    wch->wt(-1);        // first half: the wafer at the reader
//     wch->contPerformLoad(barcode.empty() ? 1 : 0);  // second half, caller's thread
//
// The commands and the second half of a load keep the handler busy while they run, so
// two sequences never drive the outputs at once: each refuses with 1002 "WCH is busy".
// The flags (stop request, diagnostics load, barcode read in progress) are kept under
// the object lock. Stored: the parameter list; the rest is built at init.
class WCH : public sysObj {
    PT_CLASS(WCH, 218)
public:
    enum Event : int32_t { WCH_STARTED = 0, WCH_FINISHED = 1, WCH_CONT_PERFORM_LOAD = 2, WCH_ABORT_PERFORM_LOAD = 3 };

    WCH();
    explicit WCH(DbCtor t);
    // The restoring copy: a new handler with the source's parameter values; no devices
    // and no worker until its init.
    explicit WCH(WCH& source);
    // Releases the wrapper, stops and joins the worker, then the simulator and devices go.
    ~WCH() override;

    // A loaded cassette handler is named "WCH" whatever name it was stored with.
    void Activate() override;
    // The base's init, bindDevices, buildParams, then the worker (once). 1.
    int init(int32_t arg = 0) override;
    // Takes the fifteen devices from the equipment root's factory (letting the previous
    // ones go) and initialises the sensors and effectors; simulated cylinder sensors
    // follow their simulated gripper outputs.
    void bindDevices();
    // Adds the missing parameters with their defaults; stores the handler when any was added.
    void buildParams();
    // Every parameter deleted, the defaults built again, the handler stored.
    void resetParams();
    void optionsChanged() override { resetParams(); }

    // --- Commands: 1 posted, 0 refused (1002 "WCH is busy") ------------------------
    int performUnloadWCH(engine::ErrorOut error = nullptr);
    int performLoadWCH(engine::ErrorOut error = nullptr);
    // The second half of a load on the caller's thread: abort 0 finishes it, any other
    // value takes the wafer back (and gives 0). Refused with 1002 "WCH is busy" (nothing
    // driven) while a command or another second half runs.
    int contPerformLoad(int32_t abort, engine::ErrorOut error = nullptr);

    // --- Checks: one sensor wait each, 1 or 0 ----------------------------------------
    int checkCassette();
    int checkWaferLoaded();
    int checkWaferNotLoaded();
    int checkSlotNotEmpty();
    int checkSlotEmpty();
    int checkGripperDown();
    int isWaferLoaded();
    int isSlotEmpty();
    int isLargeCylinderOn();
    int isSmallCylinderOff();
    // 1 only with the large cylinder on and the small one not off; else a line names the
    // unsafe position and 0.
    int checkCylindersSafe();
    // The composite checks; each returns 0 at its first failing part, "WCH Enabled" first.
    int checkBeforeLoad();
    int checkAfterUnload();
    int checkBeforeUnload();
    int checkAfterLoad();

    int isWCHEnabled();
    int isBarcodeReaderEnabled();
    int32_t getIndexDelay();
    int32_t getGripperSmallDelay();
    int32_t getConveyorCylinderDelay();
    int32_t getGripperLargeDelay();
    // The elevator axis's position; 0.0 while none is bound.
    double getConveyorPosition();
    // The elevator axis's wrapper (an added reference) or null.
    IAxis* elevatorAxisProxy();
    int Start() { return 1; }

    // The flags, under the object lock.
    void setReadBCInProcess(int32_t v) { lockedSet(m_bReadBCInProcess, v); }
    int32_t isReadBCInProcess() { return lockedGet(m_bReadBCInProcess); }
    void setWCHStop(int32_t v) { lockedSet(m_bWCHStop, v); }
    int32_t isWCHStop() { return lockedGet(m_bWCHStop); }
    void setDiagnosticsLoad(int32_t v) { lockedSet(m_bDiagnosticsLoad, v); }
    int32_t isDiagnosticsLoad() { return lockedGet(m_bDiagnosticsLoad); }

    // --- Set-up file: the "WCH" element ------------------------------------------------
    // "GeneralParList" with one "Param" ("ParName", "ParValue") per parameter. 1.
    int exportParams(pugi::xml_node& element);
    // True when importParams would take the element; why otherwise.
    bool checkParams(const pugi::xml_node& element, std::string* why = nullptr);
    // The values read by position and the handler stored; a refused element (0, why)
    // changes nothing.
    int importParams(const pugi::xml_node& element, std::string* why = nullptr);

    // The IWCH wrapper with one added reference, created on first request.
    IWCH* getProxy();
    engine::ControllerQueue& events() { return m_events; }
    void queueEvent(int32_t id) { m_events.push(id); }

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    enum Command : int32_t { QUIT = 1, PERFORM_UNLOAD_WCH = 3, PERFORM_LOAD_WCH = 4 };
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "WCH"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Devices;
    struct Wrapper;
    struct SimulatorDeleter {
        void operator()(simReaction* simulator) const;
    };

    int privatePerformUnloadWCH();
    int privatePerformLoadWCH();
    int privateContPerformLoad(int32_t abort);
    // Sets the effector and waits for it (10000 ms); 0 only when the write is refused.
    int timedAction(int device, double value, const char* name);
    // A stop request ends the sequence here: true after its two lines.
    bool stopPoint(int number);
    int senWait(int device, bool on, int32_t timeOut);
    void pause(int32_t ms);
    void releaseDevices();

    int32_t m_transient = 0;
    int32_t m_bReadBCInProcess = 0;  // under the object lock
    int32_t m_bWCHStop = 0;          // under the object lock
    int32_t m_bDiagnosticsLoad = 0;  // under the object lock
    int32_t m_diagnosticsRun = 0;    // the running load's copy of the diagnostics flag
    std::unique_ptr<Devices> m_devices;  // transient, under the object lock
    std::unique_ptr<simReaction, SimulatorDeleter> m_pSimulator;  // transient, under the lock
    std::unique_ptr<Wrapper> m_wrapper;  // transient; released before the queue goes
};

using MTSQuery = PtQueryOf<MTS>;
using WCHQuery = PtQueryOf<WCH>;

namespace engine {

// The equipment root's conveyor and wafer cassette handler; null without a root.
MTS* rootConveyor();
WCH* rootCassetteHandler();
// The root conveyor's own stop of automatic loading (its last-board flag); false without one.
bool rootConveyorStopsAutoLoad();

}  // namespace engine
