#pragma once
// The conveyor (MTS) and the wafer cassette handler (WCH): their parameter lists.

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <memory>
#include <string>

class simReaction;
struct IAxis;
struct IWCH;
namespace pugi { class xml_node; }

class MTS : public sysObj {
    PT_CLASS(MTS, 214)
public:
    MTS() { m_name = "MTS"; }
    explicit MTS(DbCtor t) : sysObj(t), m_params(t) {}

    // A loaded conveyor is named "MTS" whatever name it was stored with.
    void Activate() override;

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

private:
    void* m_transient = nullptr;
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
