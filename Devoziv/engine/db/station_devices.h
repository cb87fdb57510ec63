#pragma once
// The flipper, fluxer and preciser stations.

#include "engine/db/sys_obj.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class eff;
class sensor;
class simReaction;
namespace pugi { class xml_node; }

// The die flipper: a die on the input nest under vacuum is turned over by a train of
// pulses on the rotation output (direction output plus pulsed speed output, each pulse
// cut short by the end-position sensor, slowed down over the last fifth), handed to the
// output nest under vacuum, and the arm turns back.
//
//     flipper->flipperRotation(airPuffMs);  flipper->wt(-1);   // ROTATE on its worker
//     bonder->Flip(MD_BACKWARD);                               // one train, caller's thread
//
// Commands ON, OFF, ROTATE run on the flipper's worker (started by init); a single
// rotation runs on the caller's thread and marks the flipper busy meanwhile, so the two
// never drive the rotation outputs at once. Stored: the pulse values, the air-puff time,
// the compensation pulses and the last rotation pause.
class Flipper : public sysObj {
    PT_CLASS(Flipper, 203)
public:
    Flipper() = default;
    // The restoring copy: the source's name, PulseNumber, PulsePeriod and AirPuffTime, and
    // its own holds on the devices the source holds. No simulator and no worker until its
    // init, which binds the devices of the current factory.
    explicit Flipper(Flipper& source);
    explicit Flipper(DbCtor t) : sysObj(t) {}
    // Stops and joins the worker, then the simulator goes, then the devices.
    ~Flipper() override;

    // A loaded flipper: the base's run-time state; no simulator until its init.
    void Activate() override;
    // The base's init, bindDevices, then the worker (once). 1.
    int init(int32_t arg = 0) override;
    // Takes the nine devices from the equipment root's factory (letting the previous ones
    // go), builds the simulator for the pairs simulated on both sides and initialises the
    // devices. Waits for a running pulse train first.
    void bindDevices();

    // --- Commands: 1 posted, 0 refused (1002 "Flipper is busy") ---------------------
    int flipperOn(engine::ErrorOut error = nullptr);
    int flipperOff(engine::ErrorOut error = nullptr);
    // Turns the die over; pauseMs is the pause with the die between the nests.
    int flipperRotation(int32_t pauseMs, engine::ErrorOut error = nullptr);

    // --- On the caller's thread ------------------------------------------------------
    // One pulse train: direction 0 opens (direction output 1.0, ends on "Flipper Open
    // Sensor"), 1 closes (0.0, "Flipper Close Sensor", plus the compensation pulses).
    // 0 for any other direction (nothing touched) or when the speed output refuses a
    // value (1025 reported, the train stops there); else 1. Trains never overlap.
    int performFlipperRotation(int direction);
    // The bonder's single flip: refused with 1002 "Flipper is busy" while a command or
    // another single flip runs (nothing changed); else sets the three pulse values and
    // runs performFlipperRotation, the flipper busy until the train ends, so no command
    // drives the outputs meanwhile. 0 for a direction other than 0 and 1.
    int singleRotation(int direction, int32_t pulsePeriod, int32_t pulseNumber, int32_t compensationPulses,
                       engine::ErrorOut error = nullptr);
    // 1 when "Flipper Output Vacuum Sensor" reads off; isOutputVacuumOn is the negation.
    int isOutputVacuumSensorOff();
    bool isOutputVacuumOn() { return isOutputVacuumSensorOff() == 0; }
    // Output vacuum off and its settling waited for (1000 ms). 1 when both succeed.
    int privateOutputVacOff(engine::ErrorOut error = nullptr);
    // The direction of the latest rotation (0 forward, 1 backward; 0 before any).
    int32_t lastDirection() const { return m_lastDirection.load(); }

    void setPulsePeriod(int32_t us) { lockedSet(m_pulsePeriod, us); }
    void setPulseNumber(int32_t n) { lockedSet(m_pulseNumber, n); }
    void setCompensationPulses(int32_t n) { lockedSet(m_nCompensationPulses, n); }
    int32_t getPulsePeriod() { return lockedGet(m_pulsePeriod); }
    int32_t getPulseNumber() { return lockedGet(m_pulseNumber); }
    int32_t getCompensationPulses() { return lockedGet(m_nCompensationPulses); }
    int32_t getAirPuffTime() { return lockedGet(m_airPuffTime); }
    int32_t getRotationPause() { return lockedGet(m_nRotationPause); }

    bool hasSimulator();
    size_t simulatorRuleCount();

    // --- Set-up file: the "Flipper" element ---------------------------------------------
    // Sets "PulseNumber", "PulsePeriod", "AirPuffTime", in that order. 1.
    int exportParams(pugi::xml_node& element);
    // True when importParams would take the element: the three attributes at their
    // positions, named as written, each a 32-bit integer. The reason in why otherwise.
    static bool checkParams(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads the attributes by position once checkParams accepted them; 0 with the reason,
    // nothing changed, otherwise. 1 when applied (not stored).
    int importParams(const pugi::xml_node& element, std::string* error = nullptr);

    // Persistent members, in stored order (guarded by the object lock).
    int32_t m_pulseNumber = 50;          // "PulseNumber": pulses of one rotation
    int32_t m_pulsePeriod = 500;         // "PulsePeriod": one pulse edge, microseconds
    int32_t m_nCompensationPulses = 0;   // added to rotations in direction 1
    int32_t m_airPuffTime = 100;         // "AirPuffTime": exchanged, not used here
    int32_t m_nRotationPause = 0;        // ms, the argument of the last flipperRotation

    // Held device references (transient), bound by bindDevices, guarded by the lock.
    eff* m_pEffAirPuff = nullptr;
    eff* m_pEffInputVac = nullptr;
    eff* m_pEffOutputVac = nullptr;
    eff* m_pEffCylinderLift = nullptr;
    eff* m_pEffDirection = nullptr;
    eff* m_pEffSpeed = nullptr;
    sensor* m_pSenInputVac = nullptr;
    sensor* m_pSenOutputVac = nullptr;
    sensor* m_pSenCylinderLimit = nullptr;

protected:
    enum FlipperCommand : int32_t { ON = 0, OFF = 1, ROTATE = 2, QUIT = 3 };
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Flipper"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    struct SimulatorDeleter {
        void operator()(simReaction* simulator) const;
    };

    int privateOn();
    int privateOff();
    int privateRotate();
    // Timed actions: valSet, then the effector's wt(1000); 1 when both succeed.
    int setAndWait(eff* (Flipper::*member), double value, engine::ErrorOut error = nullptr);
    int inputVacuumOn() { return setAndWait(&Flipper::m_pEffInputVac, 1.0); }
    int inputVacuumOff() { return setAndWait(&Flipper::m_pEffInputVac, 0.0); }
    int outputVacuumOn() { return setAndWait(&Flipper::m_pEffOutputVac, 1.0); }
    int cylinderLiftOn();
    int cylinderLiftOff();
    int isCylinderLimitOn();
    void releaseDevices();

    std::unique_ptr<simReaction, SimulatorDeleter> m_pSimulator;  // transient, under the lock
    std::mutex m_trainLock;                  // one pulse train at a time
    std::atomic<int32_t> m_lastDirection{0};
};

// The flux station: its motor output (moved forward and backward by the operator) and
// speed output, two pulse settings and a worker with the commands ON and MOVE, which
// have no effect on the machine yet:
//
//     fluxer->move(MD_FORWARD);                      // motor output 1.0, caller's thread
//     fluxer->fluxerOn();   fluxer->wt(100000);
class Fluxer : public sysObj {
    PT_CLASS(Fluxer, 206)
public:
    enum : int32_t { ON = 0, MOVE = 2, QUIT = 3 };

    Fluxer() = default;
    // The restoring copy: PulseNumber and PulsePeriod, and its own holds on the source's
    // outputs. No worker until initialize, which binds the current factory's outputs.
    explicit Fluxer(Fluxer& source);
    explicit Fluxer(DbCtor t) : sysObj(t) {}
    ~Fluxer() override;

    // At every start (the bonder's call): the base init, binds both outputs, then starts
    // the worker. A loaded fluxer has neither before this.
    void initialize();

    // 1 posted, 0 refused (1002 "Fluxer is busy").
    int fluxerOn(engine::ErrorOut error = nullptr);
    int fluxerMotion(engine::ErrorOut error = nullptr);
    // MoveDirection: MD_FORWARD (0) sets the motor output to 1.0, MD_BACKWARD (1) to 0.0;
    // 1 for either, 0 (nothing written) for any other value. No busy test, no lock.
    int move(int32_t direction);

    int32_t getPulseNumber() { return lockedGet(m_pulseNumber); }
    int32_t getPulsePeriod() { return lockedGet(m_pulsePeriod); }
    void setPulseNumber(int32_t v) { lockedSet(m_pulseNumber, v); MarkModified(); }
    void setPulsePeriod(int32_t v) { lockedSet(m_pulsePeriod, v); MarkModified(); }

    // The set-up element: attributes "PulseNumber" and "PulsePeriod", in that order. 1.
    int exportToXML(pugi::xml_node& element);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);
    // Reads both values by position, each position's name checked; a refused element
    // (0, why) changes nothing. Nothing is stored.
    int importFromXML(const pugi::xml_node& element, std::string* why = nullptr);

    // The bound outputs (not held for the caller), or null.
    eff* getMotorEff();
    eff* getSpeedEff();

    int32_t m_pulseNumber = 50;
    int32_t m_pulsePeriod = 20;

protected:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Fluxer"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    void bindOutputs();
    void releaseOutputs();

    eff* m_motorEff = nullptr;  // transient, held; under the object lock
    eff* m_speedEff = nullptr;  // transient, held; under the object lock
};

// The die preciser station. ON and OFF only record the station's state (0 on, 1 off);
// its vacuum is switched through the bonder. Only the base's name is stored.
class Preciser : public sysObj {
    PT_CLASS(Preciser, 221)
public:
    Preciser() = default;
    explicit Preciser(DbCtor t) : sysObj(t) {}
    // Stops and joins the worker, then the effector goes.
    ~Preciser() override;

    // The base's init; binds and initialises "Preciser Station Vacuum Effector", starts
    // the worker (once) and sets the state off. 1.
    int init(int32_t arg = 0) override;

    // 1 posted, 0 refused (1002 "Preciser is busy").
    int PreciserOn(engine::ErrorOut error = nullptr);
    int PreciserOff(engine::ErrorOut error = nullptr);
    // 0 on, 1 off.
    int32_t getState() { return lockedGet(m_nState); }

protected:
    enum PreciserCommand : int32_t { ON = 0, OFF = 1, QUIT = 2 };
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "Preciser"; }
    CommandOutcome runCommand(int32_t code) override;

private:
    eff* m_pEffVacuum = nullptr;  // held, under the lock
    int32_t m_nState = 1;         // under the lock
};

using FlipperQuery = PtQueryOf<Flipper>;
using FluxerQuery = PtQueryOf<Fluxer>;
using PreciserQuery = PtQueryOf<Preciser>;
