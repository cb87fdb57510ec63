#pragma once
// The simulated effector: keeps the value written and, through its reaction source,
// makes simulated sensors follow it.

#include "engine/devices/io/effector.h"

#include <functional>

class simReaction;

class simEff : public eff {
    PT_CLASS(simEff, 127)
public:
    simEff() = default;
    explicit simEff(DbCtor t) : eff(t) {}
    // A copy for an equipment restore: a new effector with the source's name.
    explicit simEff(const simEff& source);
    ~simEff() override;

    void Activate() override;
    // Refused while blocked (1009 "simEff is blocked") or busy (1002 "simEff is busy");
    // otherwise stores v, tells the reaction source (1 for values above 1.0, else v
    // truncated), queues the event and settles. 1. Every call goes to the output log
    // (output_log.h) while a test records it.
    int valSet(double v, engine::ErrorOut error = nullptr) override;
    int rawValSet(double raw, engine::ErrorOut error = nullptr) override { return valSet(raw, error); }
    int repetitiveSwitch() override;

    // The source that watches this output (not owned); set by the source itself. The
    // source is called only under this effector's lock.
    void setReactionSource(simReaction* source);
    // Clears the source when it is this one; returns once no call into it is in flight.
    void detachReactionSource(simReaction* source);
    simReaction* reactionSource();

    static int32_t reactionValue(double v);

    // A simulated input that answers this output at once, on the writer's thread (reaction
    // rules answer on threads of their own, after the write has returned). Called under
    // this effector's lock with each value written. One follower at a time, known by its
    // owner; removing it returns once no call of it is in flight, and leaves another
    // owner's follower in place.
    void setFollower(const void* owner, std::function<void(double)> follower);
    void removeFollower(const void* owner);

private:
    // valSet without its entry in the output log.
    int write(double v, engine::ErrorOut error);

    simReaction* m_reactionSource = nullptr;  // under the object lock
    std::function<void(double)> m_follower;   // under the object lock
    const void* m_followerOwner = nullptr;    // under the object lock
};
