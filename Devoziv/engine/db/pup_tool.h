#pragma once
// The pick-up tool on the head: the nozzle that holds a die by vacuum, blows it off with an
// air puff, clamps the exchangeable tool holder and drives the ultrasonic tool's vacuum and
// power. Its outputs are switched by commands of its own worker; the mounted tool's
// calibration (head offsets, runout, missing-die delta) lives in the tool station's slot
// named like the tool, and is cached here on every refresh.
//
//     tool->vacOn();  tool->wt(100000);
//     double x = tool->getXCorrection(theta);   // tool centre at that tool angle
//
// Only the tool's name is stored. Events (events(), read by the IPUpTool wrapper's pump):
// engine::PUpToolEvent.

#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

#include <memory>
#include <optional>
#include <string>

class ToolStation;
class ToolSlot;
class sensor;
struct IPUpTool;

namespace pugi { class xml_node; }

namespace engine {

enum PUpToolEvent : int32_t {
    PUPTOOL_TOOL_NAME_CHANGED = 0,
};

}  // namespace engine

class PUpTool : public sysObj {
    PT_CLASS(PUpTool, 159)
public:
    enum PUpToolCommand : int32_t {
        QUIT = 0,
        VAC_ON = 1,
        VAC_OFF = 2,
        AIR_PUFF = 3,
        HOLDER_ON = 4,
        HOLDER_OFF = 5,
        US_POWER_ON = 6,
        US_POWER_OFF = 7,
        US_VACUUM_ON = 8,
        US_VACUUM_OFF = 9,
    };
    // The missing-die delta of a tool with no calibration yet.
    static constexpr double kDefaultMissDieSensDelta = 2.0;

    // A new object starts its worker at once; a loaded one when it is activated.
    PUpTool();
    explicit PUpTool(DbCtor t);
    // Ends the wrapper's pump, stops and joins the worker, then lets the devices go.
    ~PUpTool() override;
    // A loaded pick-up tool: caches reset, no devices, no wrapper; its worker starts.
    void Activate() override;

    // --- Commands: 1 posted, 0 refused (busy 1002 "PUpTool is busy") ----------------------
    int vacOn(engine::ErrorOut error = nullptr);
    int vacOff(engine::ErrorOut error = nullptr);
    int airPuff(int32_t timeMs, engine::ErrorOut error = nullptr);
    // The holder's sense is inverted: holderOn releases the holder vacuum (output 0).
    int holderOn(engine::ErrorOut error = nullptr);
    int holderOff(engine::ErrorOut error = nullptr);
    int USPowerOn(engine::ErrorOut error = nullptr);
    int USPowerOff(engine::ErrorOut error = nullptr);
    int USVacuumOn(engine::ErrorOut error = nullptr);
    int USVacuumOff(engine::ErrorOut error = nullptr);

    // --- Binding (the head's initialisation) -------------------------------------------
    // Keeps a hold on the station (letting the previous one go) and binds the devices.
    void setToolStation(ToolStation* station);
    // Binds the eight devices from the equipment root's factory, builds the simulator when
    // its devices run simulated, initialises the devices and refreshes the tool data.
    void bindDevices();
    // Copies the mounted tool's calibration into the caches; nothing without its slot.
    void refreshToolData();
    // The slot of the mounted tool, held for the caller (Forget), or null.
    ToolSlot* getToolSlot();

    // --- Mounted tool -------------------------------------------------------------------
    // Sets the name, refreshes the tool data, stores the object and queues
    // ToolNameChanged, also when the name is the same.
    void putToolName(const PtString& name);
    // The mounted tool's name; "Empty Tool" when none is mounted.
    PtString getToolName();

    // The mounted tool's slot fields; 0 without its slot.
    double getToolHomePosition();
    double getToolReplacePosition();
    double getToolAngle();
    double getToolOffsetX();
    double getToolOffsetY();
    double getRunawayTheta();
    double getRunawayRadius();
    double getMissDieSensDelta();
    // Each sets the cache and, when the slot exists, the slot field (stored);
    // setMissDieSensDelta also stores this object.
    void setToolOffsetX(double v);
    void setToolOffsetY(double v);
    void setRunawayTheta(double v);
    void setRunawayRadius(double v);
    void setMissDieSensDelta(double v);

    // The tool centre at tool angle t (degrees), in mm: the head offset plus the runout
    // turned to that angle; the head offset alone on a dispensing machine.
    double getXCorrection(double t);
    double getYCorrection(double t);
    // Means of the non-zero OffsetX (OffsetY) of the station's slots; 60.0 (0.5) when no
    // slot has one, 0 without a station.
    double averageOverTools();
    double averageOverTools2();

    // 1 when the die detector reads above its threshold (a die on the nozzle).
    int checkMissingDie(int log = 0);
    // Sets the die detector's threshold from a reading with the vacuum on: reading plus
    // half the tool's missing-die delta. Switches the vacuum on and off again around the
    // reading when it was off. Runs on the caller's thread.
    void readMissDieSensor();
    // 1 when the holder sensor is off (a holder is in the head).
    int isToolHolderPresent();
    // Waits up to timeMs for the holder sensor to come on: 1 when it did not. A simulated
    // holder answers at once from its seated state.
    int isToolHolderPresentAfter(int32_t timeMs);
    // The contact sensor, held for the caller (Forget), or null.
    sensor* getContactSensor();
    bool hasSimulator();

    // --- Set-up file --------------------------------------------------------------------
    // Sets "MissDieSenDelta", "ToolName", "RunawayRadius", "RunawayTheta" on the element. 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // The attributes are read by position; each position's name and number is checked
    // before anything is set (0 with the reason, nothing changed). 1 when applied.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);

    // The IPUpTool wrapper with one added reference, made on first request; null when the
    // class cannot be created.
    IPUpTool* getProxy();
    engine::ControllerQueue& events() { return m_events; }

    // Persistent member.
    PtString m_toolName;  // "ToolName"

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "PUpTool"; }
    // In instant mode a caller waiting in wt() runs a command not yet taken (sysObj).
    bool waiterMayRunCommand(int32_t) const override { return true; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Devices;
    struct Wrapper;
    struct Cache {
        double headXOffset = 0;
        double headYOffset = 0;
        double runoutTheta = 0;
        double runoutRadius = 0;
        double missDieSensDelta = kDefaultMissDieSensDelta;
    };

    int privateVacOn();
    int privateVacOff();
    int privateAirPuff();
    void simulateDieVacuum(bool on);
    int switchOutput(int which, double value, int32_t waitMs);
    // The holder vacuum to that value, then the simulated holder (when there is one).
    int switchHolder(double vacuum);
    // Seats (true) or releases (false) the simulated holder, or leaves it (none), and
    // sets its sensor. Without a command, only while no holder command has run.
    void setSimulatedHolder(std::optional<bool> seated, bool byCommand);
    double slotField(double ToolSlot::*field);
    void setSlotField(double ToolSlot::*field, double Cache::*cached, double v);
    double averageOver(double ToolSlot::*field, double none);
    ToolStation* heldStation();

    std::unique_ptr<Devices> m_devices;  // transient, under the lock
    Cache m_cache;                       // under the lock
    int32_t m_airPuffTime = 0;           // under the lock
    engine::ControllerQueue m_events;    // transient: the event channel
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
};

using PUpToolQuery = PtQueryOf<PUpTool>;
