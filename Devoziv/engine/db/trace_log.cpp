/*
 * Filters trace lines by level and routes them through a process-wide table that holds one trace
 * per segment. segmentTrace keeps the table's lock while write takes the trace's own, so the order
 * is table first, then trace. setLevel moves the threshold that write compares against.
 */
#include "engine/db/trace_log.h"

#include "engine/devices/core/log_sink.h"

#include <array>

PT_REGISTER_CLASS(TraceLog, PtObject, 192, 0)
    .Int(&TraceLog::m_level)
    .Int(&TraceLog::m_segment);

void TraceLog::Activate()
{
    PtObject::Activate();
    m_lock = std::make_unique<std::recursive_mutex>();
    m_storeLock = std::make_unique<std::mutex>();
}

int32_t TraceLog::getLevel() const
{
    std::lock_guard lock(*m_lock);
    return m_level;
}

void TraceLog::setLevel(int32_t level)
{
    // Held across both the change and the store, so two callers store their levels in the order
    // they set them.
    std::lock_guard order(*m_storeLock);
    {
        std::lock_guard lock(*m_lock);
        m_level = level;
    }
    if (GetBase())
        Store(3);
}

int TraceLog::write(const std::string& text, int32_t level, int32_t code)
{
    std::lock_guard lock(*m_lock);
    // Only five indentations exist; a level outside them is never written.
    if (level < 0 || level > 4 || level > m_level)
        return 0;
    // With m_level 2, a level 2 line is written after two tabs and a level 3 line is dropped.
    engine::writeToLog(std::string(static_cast<size_t>(level), '\t') + text, code);
    return 0;
}

namespace engine {

namespace {

constexpr int32_t kSegments = 5;

// Held while a line is written, so a trace is never cleared under a writer.
std::mutex g_segmentLock;
std::array<TraceLog*, kSegments> g_segments{};

}  // namespace

void setSegmentTrace(int32_t segment, TraceLog* trace)
{
    if (segment < 0 || segment >= kSegments)
        return;
    std::lock_guard guard(g_segmentLock);
    g_segments[static_cast<size_t>(segment)] = trace;
}

void segmentTrace(int32_t segment, const std::string& text, int32_t level, int32_t code)
{
    if (segment < 0 || segment >= kSegments)
        return;
    std::lock_guard guard(g_segmentLock);
    if (TraceLog* trace = g_segments[static_cast<size_t>(segment)])
        (void)trace->write(text, level, code);
}

}  // namespace engine
