#pragma once
// The bond force ("Force Object"): a pressure regulator output (ForceEff), two valves that
// choose the direction (ForceUpEff lifts, ForceDownEff presses), the load sensor
// (ForceSensor) and the dispenser's pressure switch (DispenserActivationEff). A step
// first builds a force, then applies it; both are commands of the object's own worker.
// The calibration map turns a force into a regulator output and the sensor's reading back
// into a force, using only the points on the requested force's side of TrackingForce.
//
//     force->build(150.0);  force->wt(30000);
//     force->apply(150.0);  force->wt(30000);

#include "engine/db/par_list.h"
#include "engine/db/sys_obj.h"

#include <memory>
#include <string>

class eff;
class sensor;
class simReaction;
struct IForce;

namespace pugi { class xml_node; }

// One calibration point.
class ForceMapEntry : public PtObject {
    PT_CLASS(ForceMapEntry, 189)
public:
    ForceMapEntry() = default;
    ForceMapEntry(double force, double output, double feedback)
        : m_force(force), m_output(output), m_feedback(feedback) {}
    explicit ForceMapEntry(DbCtor t) : PtObject(t) {}

    double m_force = 0;
    double m_output = 0;    // a whole number: the raw regulator value
    double m_feedback = 0;  // the raw load-sensor reading
};

using ForceMapEntrySet = PtTypedSet<ForceMapEntry, 191>;

namespace engine {
// Names of the calibration parameters.
inline constexpr const char* kMinimalForce = "Minimal force";
inline constexpr const char* kMaximalForce = "Maximal force";
inline constexpr const char* kMaximalEPROutput = "Maximal EPR output";
}  // namespace engine

class Force : public sysObj {
    PT_CLASS(Force, 190)
public:
    enum : int32_t { QUIT = 0, BUILD = 1, BUILD_DISPENSER = 2, APPLY = 3 };
    // The tolerance of the check after a bond-force build on real devices.
    static constexpr double kBuildCheckTolerance = 6000.0;

    // A new object named "Force Object"; its worker starts now.
    Force();
    explicit Force(DbCtor t);
    ~Force() override;
    // A loaded object: no wrapper, no simulator, nothing bound; its worker starts.
    void Activate() override;

    // Binds the five devices from the equipment root's factory, sets up the simulator
    // rule when regulator and sensor are simulated (and, with a simulated load cell, a
    // line rule that makes its raw reading follow the regulator's output), initialises the
    // devices and adds the missing calibration parameters (storing the object when any
    // was added). 1.
    int init(int32_t arg = 0) override;

    // --- Commands: 1 posted, 0 refused (busy 1002 "Force object is busy"; 1020) ------------
    int build(double force, engine::ErrorOut error = nullptr);
    int buildForDispenser(double pressure, engine::ErrorOut error = nullptr);
    // Only the force built last or TrackingForce, and not after a dispenser build.
    int apply(double force, engine::ErrorOut error = nullptr);
    // Only after a dispenser build.
    int applyToDispenser(engine::ErrorOut error = nullptr);
    int applyTrackingForce(engine::ErrorOut error = nullptr);

    // --- Settings (the setters store the object) ----------------------------------------
    double getTrackingForce() { return lockedGet(m_trackingForce); }
    void setTrackingForce(double v);
    double getOutputTolerance() { return lockedGet(m_maxFeedbackDiff); }
    void setOutputTolerance(double v);
    double getOutputDispenserTolerance() { return lockedGet(m_value3); }
    void setOutputDispenserTolerance(double v);
    ParList& getCalibrationParList() { return m_calibrationParams; }

    // The bound devices (not held for the caller), or null.
    eff* getForceEff();
    sensor* getForceSensor();
    eff* getForceUpEff();
    eff* getForceDownEff();
    eff* getDispenserActivationEff();
    bool hasSimulator();
    // The low-level simulator (owned by this object, alive until the next init), or null.
    simReaction* simulator();
    // Returns once the simulated inputs have followed every write made so far.
    void awaitSimulatedReadings();

    // --- Calibration map (under the object lock) ------------------------------------------
    void addMapEntry(double force, int32_t output, double feedback);
    void clearMap();
    uint32_t mapCount();
    // The regulator output for a force, on the side of the requested force.
    int32_t outputForForce(double force);
    // The load sensor's raw reading as a force, on the side of the requested force.
    double getForceFeedback();
    // The regulator's raw output as a force (interpolated on the Output column).
    double getForceVal();
    // The force range of one side; -1.0 when the side has no entry.
    double getMinForce(bool up);
    double getMaxForce(bool up);
    double requestedForce() { return lockedGet(m_requested); }

    // --- Set-up file ----------------------------------------------------------------------
    // Appends "TrackingForce", "OutputTolerance", "OutputDispenserTolerance",
    // "CalibrationParList" and "ForceMap" to the force's element. 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Checks the whole element first (names at their positions, numbers); 0 with the
    // reason, nothing changed, when it is refused. Otherwise sets the values, the
    // calibration parameters and the map: 1. Nothing is stored but the new map entries.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);

    IForce* getProxy();

    // Persistent members, in stored order.
    ForceMapEntrySet m_map;
    double m_trackingForce = 0;
    double m_maxFeedbackDiff = 10.0;  // OutputTolerance
    double m_value3 = 0.2;            // OutputDispenserTolerance
    ParList m_calibrationParams;      // embedded: "CalibrationParList"

protected:
    void startWorkerThreadAfterLoad() override;
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Force"; }
    // In instant mode a caller waiting in wt() runs a command not yet taken (sysObj).
    bool waiterMayRunCommand(int32_t) const override { return true; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct Devices;
    struct Wrapper;

    int setEPROutput();
    int privateBuildForDispenser();
    int privateApply();
    int writeOutput(int32_t output);
    int closeValves();
    int setValves(double up, double down, double dispenser);
    // The requested side of the map, under the lock.
    bool onRequestedSide(double entryForce) const;
    void releaseDevices();

    std::unique_ptr<Devices> m_devices;  // transient, under the lock
    double m_requested = 0.0;            // under the lock
    int32_t m_dispenserFlag = 0;         // under the lock
    std::unique_ptr<Wrapper> m_wrapper;  // transient
};

using ForceMapEntryQuery = PtQueryOf<ForceMapEntry>;
using ForceQuery = PtQueryOf<Force>;
