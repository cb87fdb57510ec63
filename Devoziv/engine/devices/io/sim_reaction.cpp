/*
 * Turns writes to simulated outputs into later changes of simulated sensors. An effector calls
 * onOutputChanged under its own lock; each matching rule that passes its draw gets a thread from
 * fire, and runRule pauses there and sets the sensor. Locks are taken effector first, then source,
 * so code here must not call into an effector's lock while holding the source's. Each rule has its
 * own lock that puts its firings in sequence, and the destructor waits until the count of running
 * firings is zero.
 */
#include "engine/devices/io/sim_reaction.h"

#include "engine/devices/io/sim_effector.h"
#include "engine/devices/io/sim_sensor.h"
#include "win/clock.h"

#include <algorithm>
#include <condition_variable>
#include <set>

namespace {

// One gate serves every source in the process; a firing passes it before it touches its rule.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
};

Gate& gate()
{
    static Gate g;
    return g;
}

std::atomic<int32_t> g_inFlight{0};

}  // namespace

namespace simreaction::testhooks {

void holdFirings(bool held)
{
    Gate& g = gate();
    {
        // Changed under the mutex so that a firing between its test and its sleep cannot miss the
        // release.
        std::lock_guard lock(g.mutex);
        g.held = held;
    }
    g.cv.notify_all();
}

int32_t firingsInFlight() { return g_inFlight.load(); }

}  // namespace simreaction::testhooks

bool ReactionRule::sameAs(const ReactionRule& o) const
{
    // Factors are not compared, so a second addLineRule for the same output and target is refused
    // even with another factor.
    return output == o.output && target == o.target && follow == o.follow && triggerValue == o.triggerValue &&
           analog == o.analog && delay == o.delay && probability == o.probability;
}

double ReactionRule::lineValue(double v) const
{
    // With factor 0.5 and offset 20, an output of 100 reads 70, or -30 while the reverse output is
    // on.
    if (profile.empty())
        return (reverse && reverse->valGet() != 0.0 ? -factor : factor) * v + offset;
    if (v <= profile.front().first)
        return profile.front().second;
    if (v >= profile.back().first)
        return profile.back().second;
    // v now lies strictly between the first and last points, so the search finds a point that has
    // another before it.
    const auto upper = std::upper_bound(profile.begin(), profile.end(), v,
                                        [](double x, const ProfilePoint& p) { return x < p.first; });
    const ProfilePoint& b = *upper;
    const ProfilePoint& a = *(upper - 1);
    if (b.first == a.first)
        return b.second;
    // For points (0, 300) and (1000, 0), an output of 250 gives 300 + (0 - 300) * 250 / 1000 =
    // 225.
    return a.second + (b.second - a.second) * (v - a.first) / (b.first - a.first);
}

simReaction::~simReaction()
{
    // Raised before anything else: from here onOutputChanged starts no firing, held firings pass
    // the gate and pauses not yet begun are skipped.
    m_closing = true;
    std::set<simSen*> targets;
    std::set<eff*> outputs;
    {
        // Only collects pointers under the source's lock; detaching takes each effector's lock,
        // which must not be taken inside this one.
        engine::CritSecLock guard(lock());
        for (auto& r : m_rules) {
            targets.insert(r->target);
            outputs.insert(r->output);
        }
    }
    // Each output calls its source under its own lock, so once detached no call into this
    // source is in flight or can start.
    for (eff* output : outputs)
        if (auto* sim = dynamic_cast<simEff*>(output))
            sim->detachReactionSource(this);
    // Pauses in progress end; a firing that has not paused yet skips its pause.
    while (m_running.load() != 0) {
        gate().cv.notify_all();  // a held firing sees the source closing
        for (simSen* target : targets)
            if (target)
                target->wakeUp();
        std::this_thread::yield();
    }
    // The count drops shortly before a thread really ends, so the threads still have to be joined.
    joinFinished(true);
}

int simReaction::addRule(eff* output, simSen* target, int32_t triggerValue, int32_t follow, int32_t analog,
                         double factor, int32_t delay, double probability)
{
    if (!target || target->mode() != 1)
        return 0;
    auto rule = std::make_unique<ReactionRule>();
    rule->output = output;
    rule->target = target;
    rule->triggerValue = triggerValue;
    rule->follow = follow;
    rule->analog = analog;
    rule->factor = factor;
    rule->delay = delay;
    rule->probability = probability;
    return addRuleUnique(std::move(rule));
}

int simReaction::addLineRule(eff* output, simSen* target, double factor, double offset, eff* reverse)
{
    if (!target || target->mode() != 1)
        return 0;
    auto rule = std::make_unique<ReactionRule>();
    rule->output = output;
    rule->target = target;
    rule->analog = ReactionRule::kLine;
    rule->factor = factor;
    rule->offset = offset;
    rule->reverse = reverse;
    // Stays valid after the move, since the list owns rules by pointer and growing it does not
    // relocate them.
    ReactionRule* added = rule.get();
    if (!addRuleUnique(std::move(rule)))
        return 0;
    engine::CritSecLock ruleGuard(added->lock);
    followNow(*added);
    return 1;
}

int simReaction::setLineProfile(eff* output, simSen* target, std::vector<ReactionRule::ProfilePoint> points)
{
    // Stable, so points at the same output value keep the order given and make a step: with (0,
    // 0), (5, 1), (5, 2), (10, 2) an output of 5 reads 2, while one just below reads nearly 1.
    std::stable_sort(points.begin(), points.end(),
                     [](const ReactionRule::ProfilePoint& a, const ReactionRule::ProfilePoint& b) {
                         return a.first < b.first;
                     });
    ReactionRule* found = nullptr;
    {
        engine::CritSecLock guard(lock());
        for (auto& r : m_rules)
            if (r->analog == ReactionRule::kLine && r->output == output && r->target == target)
                found = r.get();
    }
    if (!found)
        return 0;
    // Rules are never removed while the source lives.
    engine::CritSecLock ruleGuard(found->lock);
    found->profile = std::move(points);
    followNow(*found);
    return 1;
}

void simReaction::followLines()
{
    std::vector<ReactionRule*> lines;
    {
        engine::CritSecLock guard(lock());
        for (auto& r : m_rules)
            if (r->analog == ReactionRule::kLine)
                lines.push_back(r.get());
    }
    // Rules are never removed while the source lives.
    for (ReactionRule* r : lines) {
        engine::CritSecLock ruleGuard(r->lock);
        followNow(*r);
    }
}

// Sets the sensor without a pause, on the caller's thread.
void simReaction::followNow(ReactionRule& rule)
{
    if (rule.output && rule.target)
        rule.target->simValSet(rule.lineValue(rule.output->valGet()));
}

int simReaction::hasRule(const ReactionRule& rule)
{
    engine::CritSecLock guard(lock());
    for (auto& r : m_rules)
        if (r->sameAs(rule))
            return 1;
    return 0;
}

int simReaction::addRuleUnique(std::unique_ptr<ReactionRule> rule)
{
    if (!rule)
        return 0;
    eff* output = rule->output;
    {
        engine::CritSecLock guard(lock());
        // Tested and appended under one hold of the lock, so two threads cannot both add the same
        // rule. hasRule takes the lock again, which relies on it being re-entrant.
        if (hasRule(*rule))
            return 0;
        m_rules.push_back(std::move(rule));
    }
    // Outside the source's lock: a writer holds its effector's lock while it calls
    // onOutputChanged, so the effector's lock is always taken first.
    if (auto* sim = dynamic_cast<simEff*>(output))
        sim->setReactionSource(this);
    return 1;
}

size_t simReaction::ruleCount()
{
    engine::CritSecLock guard(lock());
    return m_rules.size();
}

// The value is the reaction value, not the one written: a write of 5.0 arrives as 1 and fires
// digital rules whose trigger is 1.
int simReaction::onOutputChanged(eff* output, int32_t value)
{
    engine::CritSecLock guard(lock());
    if (m_closing.load())
        return 1;
    for (auto& r : m_rules) {
        if (r->output != output || !r->firesOn(value))
            continue;
        // Each matching rule draws for itself, so one write may fire several rules, or some of
        // them and not others.
        if (win::randomUnit() <= r->probability)
            fire(r.get());
    }
    return 1;
}

void simReaction::fire(ReactionRule* rule)
{
    // Clears away threads that are done, so the list does not grow with every write.
    joinFinished(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread exists, so the destructor cannot see zero while a firing is about
    // to start.
    ++m_running;
    ++g_inFlight;
    std::lock_guard guard(m_firingLock);
    m_firings.push_back({std::thread([this, rule, done] {
                             {
                                 Gate& g = gate();
                                 std::unique_lock lock(g.mutex);
                                 g.cv.wait(lock, [&] { return !g.held || m_closing.load(); });
                             }
                             InitPOETThread();
                             runRule(*rule);
                             DeinitPOETThread();
                             *done = true;
                             --g_inFlight;
                             --m_running;  // the last touch of the source
                         }),
                         done});
}

void simReaction::joinFinished(bool all)
{
    // Threads are moved out under the lock and joined after it is released, so a long wait for all
    // firings does not hold up fire.
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(m_firingLock);
        for (auto it = m_firings.begin(); it != m_firings.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = m_firings.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : finished)
        if (t.joinable())
            t.join();
}

void simReaction::pause(ReactionRule& rule)
{
    if (m_closing.load())
        return;
    // Refused (and logged) while another firing pauses on the same sensor, or for a
    // negative delay: the sensor is then set at once.
    rule.target->objSleep(rule.delay);
}

void simReaction::runRule(ReactionRule& rule)
{
    // Held through the pause as well, so two quick writes that both need the pause set the sensor
    // after about one and two delays.
    engine::CritSecLock guard(rule.lock);
    if (!rule.target)
        return;
    if (rule.analog == ReactionRule::kLine) {
        // Firings of the rule run one at a time and each reads the output's present value,
        // so the last one to run leaves the reading of the last write.
        pause(rule);
        const double outputValue = rule.output ? rule.output->valGet() : 0.0;
        rule.target->simValSet(rule.lineValue(outputValue));
        return;
    }
    // Read before the pause: a scaled rule thus uses the output's value from when the firing
    // began, even if the output changes meanwhile.
    const int current = rule.target->isOn();
    const double outputValue = rule.output ? rule.output->valGet() : 0.0;
    if (rule.analog) {
        pause(rule);
        // An output of 7 with factor 0.5 gives 3.5, so the sensor gets 3.
        rule.target->simValSet(truncToInt(outputValue * rule.factor));
        return;
    }
    // Without follow, trigger 0 gives 1 and any other trigger gives 0.
    const int32_t state = rule.follow ? rule.triggerValue : (rule.triggerValue == 0 ? 1 : 0);
    // A sensor already in the wanted state skips the delay but is still set.
    if (current != state)
        pause(rule);
    rule.target->simValSet(state);
}
