#pragma once
// The wafer table: X, Y and theta axes, the die ejector with its vacuum, the wafer
// stretcher and the table's limit sensors, bound from the device factory. Moves and
// switching are commands run on the table's own worker; X and Y positions are relative
// to the middle of each axis's travel (0 is the middle), theta is the axis's own.
// The taught wafer centre is the only stored state.
//
// Use:
//     table->attach();                       // bind the devices (the bonder's init)
//     table->init();  table->wt(-1);         // stretcher, theta, X / Y centre, monitor
//     table->absMoveXY(1.5, -2.0);           // 1 posted, 0 refused ("WaferDevice is busy")
//     table->wt(-1);  table->isOk();
//
// Events (events(), read by the COM wrapper's pump): see engine::WaferEvent.

#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <array>
#include <memory>
#include <string>

class linAx;
class sensor;
class eff;
class LLDObjFactory;
class WaferMonitor;
struct IWaferDevice;

namespace pugi { class xml_node; }

namespace engine {

// Event identifiers of the wafer table.
enum WaferEvent : int32_t {
    WAFER_X_MOVING = 0,
    WAFER_X_STOPPED = 1,
    WAFER_Y_MOVING = 2,
    WAFER_Y_STOPPED = 3,
    WAFER_T_MOVING = 4,
    WAFER_T_STOPPED = 5,
    WAFER_DEVICE_ON = 6,
    WAFER_DEVICE_OFF = 7,
};

}  // namespace engine

class WaferDevice : public sysObj {
    PT_CLASS(WaferDevice, 202)
public:
    // Worker command codes.
    enum : int32_t {
        MOVEX = 0,
        MOVEY = 1,
        MOVET = 2,
        MOVEXY = 3,
        MOVEXYT = 4,
        INIT = 5,
        EJECTOR_ON = 6,
        EJECTOR_OFF = 7,
        EJECTOR_VACUUM_ON = 8,
        EJECTOR_VACUUM_OFF = 9,
        QUIT = 10,
    };
    // The bound devices, in binding order.
    enum Device : int32_t {
        DEV_X,
        DEV_Y,
        DEV_T,
        DEV_T_LIMIT,
        DEV_XY_LIMIT,
        DEV_X_RIGHT_LIMIT,
        DEV_Y_REAR_LIMIT,
        DEV_Y_FRONT_LIMIT,
        DEV_EJECTOR,
        DEV_WAFER_VACUUM,
        DEV_EJECTOR_VACUUM,
        DEV_STRETCHER,
        DEV_COUNT
    };

    // A new table: centre 0, 0, nothing bound, name "WaferDevice"; its worker starts now.
    WaferDevice();
    explicit WaferDevice(DbCtor t);
    // Kills the three axes, ends the wrapper's pump, stops and joins the worker (a long
    // move wait cannot outlive the object), then deletes the monitor and lets the
    // devices go.
    ~WaferDevice() override;

    // A loaded table: no wrapper, no monitor, nothing bound; its worker starts.
    void Activate() override;

    // The restoring copy: centre, name, bound devices (held again) and the last targets;
    // a new event channel, no monitor, no wrapper. The copy has a worker of its own.
    static WaferDevice* copyOf(WaferDevice& source);

    // --- Commands: 1 posted, 0 refused (busy: 1002 "WaferDevice is busy") -------------
    int absVelMoveX(double x, double velocity, double acceleration, engine::ErrorOut error = nullptr);
    int absVelMoveY(double y, double velocity, double acceleration, engine::ErrorOut error = nullptr);
    int absVelMoveT(double theta, double velocity, double acceleration, engine::ErrorOut error = nullptr);
    // At the axis's maximum velocity and its own acceleration.
    int absMoveX(double x, engine::ErrorOut error = nullptr);
    int absMoveY(double y, engine::ErrorOut error = nullptr);
    int absMoveT(double theta, engine::ErrorOut error = nullptr);
    int absMoveXY(double x, double y, engine::ErrorOut error = nullptr);
    int absMoveXYT(double x, double y, double theta, engine::ErrorOut error = nullptr);
    // The INIT command; does not mark the table initialised.
    int init(int32_t arg = 0) override;
    int init(engine::ErrorOut error);
    // Refused with 1002 "wafer device is busy".
    int ejectorOn(engine::ErrorOut error = nullptr);
    int ejectorOff(engine::ErrorOut error = nullptr);
    int ejectorVacuumOn(engine::ErrorOut error = nullptr);
    int ejectorVacuumOff(engine::ErrorOut error = nullptr);

    // --- Queries ------------------------------------------------------------------------
    // Relative to half the travel; 0.0 when the axis is not bound.
    double getCurPosX();
    double getCurPosY();
    // The theta axis's own position; 0.0 when not bound.
    double getCurPosT();
    void setCenter(double x, double y);
    void getCenter(double& x, double& y);
    // The axis's motKill; 0 when it is not bound.
    int killX(engine::ErrorOut error = nullptr);
    int killY(engine::ErrorOut error = nullptr);
    int killT(engine::ErrorOut error = nullptr);
    // Jog panel to the wafer table and back: events WAFER_DEVICE_ON / WAFER_DEVICE_OFF.
    void postDeviceOn();
    void postDeviceOff();
    int hasNoMonitor();

    // --- Binding --------------------------------------------------------------------------
    // bindDevices from the equipment root's factory; 1.
    int attach();
    // Fetches every device of the table from the factory (the equipment root's when null),
    // letting go of those bound before, then sets the ejector, its vacuum and the
    // stretcher to their defaults (their init). 0 when there is no factory.
    int bindDevices(LLDObjFactory* factory = nullptr);
    // The bound device, or null (not held for the caller).
    sysObj* device(Device which);

    // --- Set-up file ------------------------------------------------------------------------
    // Appends "XCenter" and "YCenter" with the centre to the "WaferDevice" element; 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; the reason in why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads the centre from the element's first two child elements, by position. 0 with
    // the reason in error, and the centre unchanged, when either is missing, is not named
    // as written ("XCenter", "YCenter") or is not a number.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);

    // The IWaferDevice wrapper with one added reference, made on first request; null when
    // the class cannot be created.
    IWaferDevice* getProxy();
    // The channel the wrapper's pump reads.
    engine::ControllerQueue& events() { return m_events; }

    // Persistent members, in stored order.
    double m_centerX = 0;
    double m_centerY = 0;

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "WaferDevice"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Wrapper;
    struct Snapshot;
    // The devices a command uses, held for it (a rebind meanwhile cannot free them).
    Snapshot snapshot();
    void releaseDevices();
    void push(int32_t id) { m_events.push(id); }
    int postMove(int32_t code, const char* operation, engine::ErrorOut error, double x, double y, double t,
                 bool storeX, bool storeY, bool storeT);
    double travelOf(Device which);  // under the lock
    double maxVelOf(Device which);
    double relativePosition(Device which);
    int kill(Device which, engine::ErrorOut error);

    // The device's wait; a wait ended by the stop of this worker leaves the device clean.
    int waitFor(sysObj& device, int32_t timeOut);
    int privateMove(Device which, int32_t moving, int32_t stopped);
    int privateMoveXY();
    int privateMoveXYT();
    int privateInit();
    int privateSwitch(Device which, double value);

    std::unique_ptr<WaferMonitor> m_monitor;  // transient; the worker's, under the lock
    sysObj* m_monitorSensor = nullptr;        // the monitor's sensor, held while it watches
    std::array<sysObj*, DEV_COUNT> m_devices{};  // transient, each held; under the lock
    LLDObjFactory* m_factory = nullptr;          // the factory of the last binding
    double m_targetX = 0.0, m_targetY = 0.0, m_targetT = 0.0;  // under the lock
    double m_velX = 0.0, m_velY = 0.0, m_velT = 0.0;
    double m_accX = 0.0, m_accY = 0.0, m_accT = 0.0;
    engine::ControllerQueue m_events;    // transient
    std::unique_ptr<Wrapper> m_wrapper;  // transient; released before the queue goes
};

using WaferDeviceQuery = PtQueryOf<WaferDevice>;
