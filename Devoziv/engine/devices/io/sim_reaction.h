#pragma once
// A reaction source lets simulated outputs drive simulated inputs. Each rule ties a
// value written to one effector to a simulated sensor: when the effector is written with
// the rule's trigger value, the rule fires with its probability, on a thread of its own,
// pauses its delay (the sensor's interruptible pause) and sets the sensor.
//
//   digital rule: the sensor takes the trigger value (follow) or its opposite
//   analog rule:  the sensor takes the effector's value times factor, truncated
//   line rule:    fires on every write, whatever the value; the sensor takes the
//                 effector's value on a line (factor x value + offset), or on the
//                 straight pieces through a profile's points when one is set
//
//     source.addLineRule(regulator, loadCell, 0.5, 20.0);            // reads 0.5 v + 20
//     source.setLineProfile(regulator, loadCell, {{0, 300}, {1000, 0}});  // falls, then flat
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
#include <utility>
#include <vector>

class eff;
class simSen;

struct ReactionRule {
    // analog: 0 digital, 1 scaled (fires on its trigger value), 2 line (fires on any value).
    static constexpr int32_t kScaled = 1;
    static constexpr int32_t kLine = 2;
    // A point of a line rule's profile: the sensor's reading at an output value.
    using ProfilePoint = std::pair<double, double>;

    eff* output = nullptr;     // not owned
    simSen* target = nullptr;  // not owned
    int32_t follow = 1;
    int32_t delay = 0;
    int32_t analog = 0;
    double factor = 1.0;
    int32_t triggerValue = 1;
    double probability = 1.0;
    double offset = 0.0;                // line rules
    eff* reverse = nullptr;             // line rules: while this output is on, the line falls
    std::vector<ProfilePoint> profile;  // line rules, by output; under lock
    win::CriticalSection lock;  // held by a firing while it runs

    // The same rule: every field but factor, offset and profile is equal.
    bool sameAs(const ReactionRule& other) const;
    // Whether a write of this output with that reaction value fires the rule.
    bool firesOn(int32_t value) const { return analog == kLine || triggerValue == value; }
    // A line rule's reading for an output value: on the profile's straight pieces (held
    // flat beyond its first and last points) when it has points, else factor x v + offset,
    // or offset - factor x v while the reverse output is on. Under lock.
    double lineValue(double v) const;
};

class simReaction : public sysObj {
public:
    simReaction() = default;
    ~simReaction() override;

    // Adds the rule when the target's mode is 1 and no same rule is there. 1 when added.
    int addRule(eff* output, simSen* target, int32_t triggerValue, int32_t follow, int32_t analog,
                double factor, int32_t delay, double probability);
    // Adds a line rule (no delay, probability 1.0) on the same terms as addRule; the sensor
    // takes the line's reading of the output's present value at once. 1 when added.
    // reverse: an output that turns the line down while it is on (none: never).
    int addLineRule(eff* output, simSen* target, double factor, double offset, eff* reverse = nullptr);
    // Gives the line rule from output to target the profile (any order; an empty one goes
    // back to its line); the sensor reads it at once, and later firings use it. 1 when the
    // rule is there.
    int setLineProfile(eff* output, simSen* target, std::vector<ReactionRule::ProfilePoint> points);
    int hasRule(const ReactionRule& rule);
    // Appends the rule unless the same is there, and watches its output. 1 when added.
    int addRuleUnique(std::unique_ptr<ReactionRule> rule);
    // Fires, each with its probability, the rules of that output and trigger value. 1.
    int onOutputChanged(eff* output, int32_t value);

    // Returns once every firing started so far has set its sensor: a caller that wrote an
    // output then reads the sensor it drives, not the value before the firing ran.
    void waitForFirings() { joinFinished(true); }
    // Every line rule's sensor set to the rule's reading now (an output that reverses a
    // line may have changed since its own output was written).
    void followLines();

    size_t ruleCount();
    // Firings started and not yet finished.
    int32_t firingsRunning() const { return m_running.load(); }

private:
    struct Firing {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void fire(ReactionRule* rule);
    // A line rule's sensor set to the rule's reading of its output now. Under the rule's lock.
    void followNow(ReactionRule& rule);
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
