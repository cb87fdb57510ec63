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
