#include "engine/db/trace_log.h"

PT_REGISTER_CLASS(TraceLog, PtObject, 192, 0)
    .Int(&TraceLog::m_level)
    .Int(&TraceLog::m_segment);

void TraceLog::Activate()
{
    PtObject::Activate();
    m_lock = std::make_unique<std::recursive_mutex>();
}

int32_t TraceLog::getLevel() const
{
    std::lock_guard lock(*m_lock);
    return m_level;
}

void TraceLog::setLevel(int32_t level)
{
    std::lock_guard lock(*m_lock);
    m_level = level;
}
