#pragma once
// The controller twin of every axis: the same public commands as the simulated axis, with
// the device half on the motion controller (acsc_ calls on the card's connection, under
// the process-wide motion-controller lock except across motion-end waits). Moves, homing,
// centring and the conveyor initialisation run on the axis's own worker; the stops, the
// settings and moveToLimit run on the caller's thread.
//
// The axis binds to the controller through its general parameters "Board Number" and
// "Axis Number" (read at Activate, PostStore and PostRefresh). Lengths are converted to
// counts with SF at the controller boundary.
//
// A limit fault found at the end of a motion is shown in a system-modal box (and only
// there) that is posted to the runtime's notifier from a thread of its own, so the worker
// goes on.
//
// Endless moves (infMove and its kin) jog in the requested direction at the requested
// velocity; the infinite test move jogs at its own signed velocity. Test moves leave the
// axis's error as it is.
//
// The head theta axis moves onto the controller axis of the closed-loop ultrasonic theta
// (in memory) for its test moves, centring and moveToLimit while the ultrasonic tool is
// present. On the simulated controller an axis that has no limit switches gets them at
// the ends of its travel when it binds, so that it homes there as on the machine.

#include "engine/devices/axes/axis.h"
#include "motion/acsc.h"

#include <atomic>
#include <string>

class BHead;
class Equipment;
class eff;
class sensor;

namespace engine {

// Machine settings the controller twin reads. The equipment session sets them at start-up
// from the machine options and, when the machine has a bonder, from its general
// parameters; process-wide. While an equipment root holds a bonder, the axis reads
// "Monitor Axes Limits" and "Ultrasonic" from it at each use instead.
struct HwAxisMachine {
    bool monitorAxesLimits = false;  // the bonder's "Monitor Axes Limits" is "Enable"
    bool pelsiraMachine = false;
    bool dispenserMachine = false;
    std::string ultrasonic = "No";   // the bonder's "Ultrasonic"
};
void setHwAxisMachine(const HwAxisMachine& machine);
HwAxisMachine hwAxisMachine();
// The settings as the root holds them: its options and, when it has a bonder, the
// bonder's parameters (their defaults without one: "Disable" and "No").
HwAxisMachine hwAxisMachineOf(Equipment& root);
inline constexpr const char* kMonitorAxesLimitsParameter = "Monitor Axes Limits";
inline constexpr const char* kUltrasonicParameter = "Ultrasonic";

// The devices the axis reaches through the device factory, for an axis that runs without
// an equipment root (none of them owned; null: no such device). While a root with a
// factory exists, the factory's active twins are used.
struct HwAxisDevices {
    eff* usVacuum = nullptr;           // LLD_O_EFF_US_VACUUM (110)
    linAx* ultrasonicTheta = nullptr;  // LLD_O_AXIS_ULTRASONIC_T (136)
    sensor* mainAirPressure = nullptr; // LLD_O_SEN_MAIN_AIR_PRESSURE (16)
    eff* mainAir = nullptr;            // LLD_O_EFF_MAIN_AIR (33)
    // The bond head whose ultrasonic mount flag the theta axes read (set while the
    // ultrasonic tool is mounted). While a root's bonder holds a head, that head's is read.
    BHead* head = nullptr;
};
void setHwAxisDevices(const HwAxisDevices& devices);

// The controller programs the axis sends, as text.
std::string gantryProgramText(int32_t gantryAxis);
std::string clearingProgramText();
// axis A, entries of the map in order (axis coordinate, laser coordinate).
std::string correctionProgramText(int32_t axisNumber, const ErrMapPairs& map);

// Makes the simulated controller recognise the correction and clearing programs (once
// per process; the device library calls it when a controller axis is made).
void registerHwAxisProgramModels();

// Waits for every limit-fault box posted so far to be handed to the notifier.
void flushLimitFaultBoxes();

}  // namespace engine

class hwAx : public linAx {
    PT_CLASS(hwAx, 118)
public:
    hwAx();
    explicit hwAx(DbCtor t);
    // The restoring copy: name and motion parameters of the source, no points, no
    // parameters, no error map, no worker until activated.
    hwAx(const hwAx& other);
    hwAx& operator=(const hwAx&) = delete;
    ~hwAx() override;

    void Activate() override;
    int PostStore(int result) override;
    int PostRefresh(int result) override;

    int motKill(engine::ErrorOut error = nullptr) override;   // acsc_Halt
    int motStop(engine::ErrorOut error = nullptr) override;   // acsc_Kill
    int motBreak(engine::ErrorOut error = nullptr) override;  // acsc_Break
    int moveToLimit(engine::ErrorOut error = nullptr) override;
    double zeroPositionGet() override;

    // Test moves: refused like absVelMove (range 1001, blocked 1009, not initialised
    // 1012, busy 1002) under the object lock.
    int startRepitativeMove(double minimum, double maximum, double velocity,
                            engine::ErrorOut error = nullptr) override;
    int stopRepetitiveMove(engine::ErrorOut error = nullptr) override;
    int startInfiniteMove(double velocity, engine::ErrorOut error = nullptr) override;
    int stopInfiniteMove(engine::ErrorOut error = nullptr) override;
    // Adds the missing homing and binding parameters.
    int checkParams() override;

    int privateInfMove(int32_t direction, engine::ErrorOut error = nullptr) override;
    int privateInit(engine::ErrorOut error = nullptr) override;
    int privateMTSInit(engine::ErrorOut error = nullptr) override;
    int privateFindCenter(engine::ErrorOut error = nullptr) override;
    int privateEnable(int32_t on, engine::ErrorOut error = nullptr) override;
    int privateVelSet(double value, engine::ErrorOut error = nullptr) override;
    int privateAccSet(double value, engine::ErrorOut error = nullptr) override;
    int privateDecelSet(double value, engine::ErrorOut error = nullptr) override;
    int privateKillDecelSet(double value, engine::ErrorOut error = nullptr) override;
    double privateCurVelGet() override;
    int privateAbsMove(double target, engine::ErrorOut error = nullptr) override;
    double privateCurPosGet() override;

    int applyCorrection(engine::ErrMapPairs pairs) override;
    int clearCorrection() override;
    int clearCorrectionMap() override;
    int setMFlagsBit(int32_t on) override;
    // Loads the correction program of the map (1 also when there is nothing to load).
    int applyErrorMap(double zeroPositionCounts);

    // length / SF truncated toward zero, held inside the 32-bit range (0 for no number).
    int32_t toCounts(double length) const;
    double fromCounts(double counts) const { return counts * m_SF; }
    // The motion-end wait: 1 when the motion ended well.
    int privateMotionEndWait(int32_t timeoutMs, int32_t logical);

    int32_t boardNumberGet() const { return m_boardNumber; }
    int32_t axisNumberGet() const { return m_axisNumber; }
    ACSC_HANDLE connectionGet() const { return m_connection; }
    // Puts the head theta axis onto the closed-loop ultrasonic theta's controller axis (in
    // memory only) when the ultrasonic tool is present. op names the caller in the trace;
    // oldPelsira / oldTelvaro are the traces written when it does not switch (none: null).
    void closedLoopThetaSwitch(const char* op, const char* oldPelsira = nullptr,
                               const char* oldTelvaro = nullptr);
    int32_t correctionClearedGet() const { return m_correctionCleared; }
    int32_t correctionActiveGet() const { return m_correctionActive; }

private:
    int32_t quitCode() const override { return engine::AX_DESTRUCT; }
    std::string commandClassName() const override { return "hwAx"; }
    CommandOutcome runCommand(int32_t code) override;

    void bindToController();
    void placeSimulatedSwitches();
    void fail(const char* operation);
    int absMovePass();
    int infMovePass();
    int privateStartInfiniteMove();
    // The closed-loop theta switch of the endless moves, with their traces.
    void startInfiniteMoveSwitch();
    // Sets the magnitude as the velocity and jogs with the signed value.
    int startJog(double velocityCounts);
    int privateStartRepitativeMove();
    int privateAxisInit();
    int privateMTSAxisInit();
    int privateAxisFindCenter();
    int loadProgram(int32_t buffer, const std::string& text, bool gantry);
    int caller(int ok, const char* operation, const char* description, engine::ErrorOut error);
    // 0 when the test move may not start (refusal handed out).
    int testMoveRefused(const char* operation, engine::ErrorOut error);
    void limitFault(int32_t fault);
    double parDouble(const char* name, double fallback);
    int32_t parInt(const char* name, int32_t fallback);

    // Written by the binding and the theta switch while the worker may read them.
    std::atomic<ACSC_HANDLE> m_connection{nullptr};
    std::atomic<int32_t> m_boardNumber{0};
    std::atomic<int32_t> m_axisNumber{0};
    int32_t m_infDirection = 1;
    std::atomic<int32_t> m_correctionCleared{0};
    std::atomic<int32_t> m_correctionActive{0};
};
