// The controller's events: identifiers queued by any engine thread into its queue, taken
// in order by the wrapper's pump, which reads the arguments below when it fires (a small
// lock of their own: the pump never waits for the controller's object lock).

#include "engine/db/app_controller.h"

void AppController::getDieIndexes(int32_t& current, int32_t& next)
{
    std::lock_guard guard(m_argumentsLock);
    current = m_curDieIndex;
    next = m_nextDieIndex;
}

void AppController::setDieIndexes(int32_t current, int32_t next)
{
    std::lock_guard guard(m_argumentsLock);
    m_curDieIndex = current;
    m_nextDieIndex = next;
}

std::string AppController::getVerifiedSiteName()
{
    std::lock_guard guard(m_argumentsLock);
    return m_verifiedSiteName;
}

void AppController::setVerifiedSiteName(const std::string& name)
{
    std::lock_guard guard(m_argumentsLock);
    m_verifiedSiteName = name;
}

std::string AppController::takeVerifiedSiteName()
{
    std::lock_guard guard(m_argumentsLock);
    if (m_postedSiteNames.empty())
        return m_verifiedSiteName;
    std::string name = std::move(m_postedSiteNames.front());
    m_postedSiteNames.pop_front();
    return name;
}

void AppController::forgetDroppedEvent(int32_t id, size_t stillQueued)
{
    if (id != engine::ACE_VERIFIED_SITE) return;
    // The names are those of the events taken and not fired yet, then of those queued:
    // the dropped one's stands before the names of the ones still queued.
    std::lock_guard guard(m_argumentsLock);
    if (m_postedSiteNames.size() > stillQueued)
        m_postedSiteNames.erase(m_postedSiteNames.end() - static_cast<std::ptrdiff_t>(stillQueued) - 1);
}

void AppController::postVerifiedSite(const std::string& name)
{
    {
        std::lock_guard guard(m_argumentsLock);
        m_verifiedSiteName = name;
        // Kept in step with the queued events (a dropped one takes its name along); the
        // ceiling leaves room for the queue's events and a burst the pump has taken.
        constexpr size_t kMaxPosted = 2 * engine::ControllerQueue::kMaxEvents;
        if (m_postedSiteNames.size() >= kMaxPosted)
            m_postedSiteNames.pop_front();
        m_postedSiteNames.push_back(name);
    }
    queueEvent(engine::ACE_VERIFIED_SITE);
}

std::string AppController::getEmptySinterName()
{
    std::lock_guard guard(m_argumentsLock);
    return m_emptySinterName;
}

void AppController::setEmptySinterName(const std::string& name)
{
    std::lock_guard guard(m_argumentsLock);
    m_emptySinterName = name;
}
