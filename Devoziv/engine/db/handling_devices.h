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
    // is on the work holder. error is accepted and not used.
    int startMTS(int32_t useWHVacuum, engine::ErrorOut error = nullptr);

    ParList& getParList() { return m_params; }
    // Every parameter deleted, the defaults built again, the object stored.
    void resetParams();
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

class WCH : public sysObj {
    PT_CLASS(WCH, 218)
public:
    WCH() { m_name = "WCH"; }
    explicit WCH(DbCtor t) : sysObj(t), m_params(t) {}

    // A loaded cassette handler is named "WCH" whatever name it was stored with.
    void Activate() override;

    ParList m_params;  // embedded: "ParList"
    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

private:
    int32_t m_transient = 0;
};

using MTSQuery = PtQueryOf<MTS>;
using WCHQuery = PtQueryOf<WCH>;
