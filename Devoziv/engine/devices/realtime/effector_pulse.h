#pragma once
// Timed effector pulses the bond head hands off: after a first delay switch the effector
// on, hold it for a second delay, switch it off, on the object's own worker.
// BondSolenoid drives the solenoids and the gripper, UltrasonicProcess the ultrasonic
// power. With checkDie set the pulse is skipped (no error) when no die is on the tool.

#include "engine/db/sys_obj.h"

#include <atomic>
#include <functional>
#include <string>

class eff;

namespace engine {

// Answers whether a die is on the pick-up tool (true: it is). Installed by the bond head.
using DieCheck = std::function<bool()>;

class EffectorPulse : public ::sysObj {
public:
    enum : int32_t { RUN = 0, QUIT = 1 };
    // The effector must outlive the process. The worker starts here.
    EffectorPulse(eff* effector, std::string className, std::string failureText);
    ~EffectorPulse() override;

    // Stores both delays (also when then refused); refused with 1002 while a pulse runs.
    int activate(int32_t firstDelay, int32_t secondDelay, ErrorOut error = nullptr);

    // Set by the bond head right before an activation that must not fire without a die.
    std::atomic<int32_t> checkDie{0};
    void setDieCheck(DieCheck check);

private:
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return m_className; }
    CommandOutcome runCommand(int32_t code) override;
    int pulse();

    eff* m_effector;
    std::string m_className;
    std::string m_failureText;
    int32_t m_firstDelay = 0;   // under the object lock
    int32_t m_secondDelay = 0;  // under the object lock
    int32_t m_runFirstDelay = 0;   // of the accepted activation, under the object lock
    int32_t m_runSecondDelay = 0;  // of the accepted activation, under the object lock
    DieCheck m_dieCheck;        // under the object lock
    std::atomic<int32_t> m_quitting{0};  // set by the destructor
};

}  // namespace engine

class BondSolenoid : public engine::EffectorPulse {
public:
    explicit BondSolenoid(eff* effector)
        : EffectorPulse(effector, "BondSolenoid", "Bond Solenoid process failed!") {}
};

class UltrasonicProcess : public engine::EffectorPulse {
public:
    explicit UltrasonicProcess(eff* effector)
        : EffectorPulse(effector, "UltrasonicProcess", "Ultrasonic process failed!") {}
};
