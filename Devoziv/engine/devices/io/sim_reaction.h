#pragma once
// A reaction source lets simulated outputs drive simulated inputs. Each rule ties a
// value written to one effector to a simulated sensor: when the effector is written with
// the rule's trigger value, the rule fires with its probability, on a thread of its own,
// pauses its delay (the sensor's interruptible pause) and sets the sensor.
//
//   digital rule: the sensor takes the trigger value (follow) or its opposite
//   analog rule:  the sensor takes the effector's value times factor, truncated
//
// Firings of one rule run one after the other; the source waits for every firing still
// running before it goes, and detaches itself from its outputs.

#include "engine/db/sys_obj.h"
#include "win/sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class eff;
class simSen;

struct ReactionRule {
    eff* output = nullptr;     // not owned
    simSen* target = nullptr;  // not owned
    int32_t follow = 1;
    int32_t delay = 0;
    int32_t analog = 0;
    double factor = 1.0;
    int32_t triggerValue = 1;
    double probability = 1.0;
    win::CriticalSection lock;  // held by a firing while it runs

    // The same rule: every field but factor is equal.
    bool sameAs(const ReactionRule& other) const;
};

class simReaction : public sysObj {
public:
    simReaction() = default;
    ~simReaction() override;

    // Adds the rule when the target's mode is 1 and no same rule is there. 1 when added.
    int addRule(eff* output, simSen* target, int32_t triggerValue, int32_t follow, int32_t analog,
                double factor, int32_t delay, double probability);
    int hasRule(const ReactionRule& rule);
    // Appends the rule unless the same is there, and watches its output. 1 when added.
    int addRuleUnique(std::unique_ptr<ReactionRule> rule);
    // Fires, each with its probability, the rules of that output and trigger value. 1.
    int onOutputChanged(eff* output, int32_t value);

    // Returns once every firing started so far has set its sensor: a caller that wrote an
    // output then reads the sensor it drives, not the value before the firing ran.
    void waitForFirings() { joinFinished(true); }

    size_t ruleCount();
    // Firings started and not yet finished.
    int32_t firingsRunning() const { return m_running.load(); }

private:
    struct Firing {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void fire(ReactionRule* rule);
    void runRule(ReactionRule& rule);
    void pause(ReactionRule& rule);
    void joinFinished(bool all);

    std::vector<std::unique_ptr<ReactionRule>> m_rules;  // under the object lock
    std::mutex m_firingLock;
    std::vector<Firing> m_firings;  // under m_firingLock
    std::atomic<int32_t> m_running{0};
    std::atomic<bool> m_closing{false};
};

// For tests: while held, every firing waits before it sets its sensor, so a test can show
// by events what reads a sensor before its reaction comes.
namespace simreaction::testhooks {
void holdFirings(bool held);
// Firings of every source started and not yet finished.
int32_t firingsInFlight();
}  // namespace simreaction::testhooks
