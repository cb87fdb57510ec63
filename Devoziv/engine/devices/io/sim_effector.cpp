/*
 * Simulated output that keeps the written value and passes it on. valSet calls write, which under
 * the object lock stores the value, tells the reaction source, calls the follower and queues the
 * event, in that order; valSet then logs the outcome. The source and the follower are changed
 * under the same lock, so removing either waits for a call in progress.
 */
#include "engine/devices/io/sim_effector.h"

#include "engine/devices/io/output_log.h"
#include "engine/devices/io/sim_reaction.h"

#include <utility>

using engine::EngineError;
using engine::ErrorOut;

PT_REGISTER_CLASS(simEff, eff, 127, 2);

simEff::simEff(const simEff& source) : eff()
{
    setName(source.getName());
}

simEff::~simEff()
{
    stopEffWorker();
}

void simEff::Activate()
{
    eff::Activate();
    setReactionSource(nullptr);
}

int32_t simEff::reactionValue(double v)
{
    // 3.7 and 1.0 both give 1, 0.6 gives 0 and -2.5 gives -2.
    return v > 1.0 ? 1 : truncToInt(v);
}

void simEff::setReactionSource(simReaction* source)
{
    engine::CritSecLock guard(lock());
    m_reactionSource = source;
}

void simEff::detachReactionSource(simReaction* source)
{
    engine::CritSecLock guard(lock());
    if (m_reactionSource == source)
        m_reactionSource = nullptr;
}

simReaction* simEff::reactionSource()
{
    engine::CritSecLock guard(lock());
    return m_reactionSource;
}

int simEff::valSet(double v, ErrorOut error)
{
    const int result = write(v, error);
    engine::recordOutputWrite(*this, v, result != 0);
    return result;
}

int simEff::write(double v, ErrorOut error)
{
    engine::CritSecLock guard(lock());
    // Repeating the present value succeeds even while blocked or busy and triggers no reaction or
    // event; while m_firstSet is not 0, an equal value still takes the full path.
    if (v == m_value && m_firstSet == 0)
        return 1;
    if (isBlocked())
        return refuse(std::make_unique<EngineError>(this, 1009, "simEff::valSet()", "simEff is blocked", 0),
                      error);
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "simEff::valSet()", "simEff is busy", 0),
                      error);
    m_firstSet = 0;
    errClear();
    m_value = v;
    // The value is stored before this call because the firings it starts read it back through
    // valGet.
    if (m_reactionSource)
        m_reactionSource->onOutputChanged(this, reactionValue(v));
    if (m_follower)
        m_follower(v);
    queue(eventFor(v));
    return settle("simEff::valSet()", "simEff is busy", error);
}

void simEff::setFollower(const void* owner, std::function<void(double)> follower)
{
    // Declared before the guard so that the replaced function, with whatever it captured, is
    // destroyed after the lock is released.
    std::function<void(double)> old;
    engine::CritSecLock guard(lock());
    old = std::exchange(m_follower, std::move(follower));
    m_followerOwner = owner;
}

void simEff::removeFollower(const void* owner)
{
    std::function<void(double)> old;
    engine::CritSecLock guard(lock());
    if (m_followerOwner != owner)
        return;
    old = std::exchange(m_follower, nullptr);
    m_followerOwner = nullptr;
}

int simEff::repetitiveSwitch()
{
    // The source is called under this effector's lock, as a write calls it: a source going
    // away detaches itself under the same lock, so it waits for a call in flight.
    return runSwitch([this](int32_t state) {
        engine::CritSecLock guard(lock());
        if (m_reactionSource)
            m_reactionSource->onOutputChanged(this, state);
    });
}
