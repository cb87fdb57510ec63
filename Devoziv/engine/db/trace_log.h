#pragma once
// Leveled trace of one production segment: a line is written to the log only when its
// level (0-4) is at or below the segment's current level, after one tab per level. The
// level (enDebugLevels, -1 writes nothing) is stored, so it survives a restart.

#include "odb/schema.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TraceLog : public PtObject {
    PT_CLASS(TraceLog, 192)
public:
    TraceLog() : m_lock(std::make_unique<std::recursive_mutex>()), m_storeLock(std::make_unique<std::mutex>()) {}
    // Level -1 for the given segment (enLogSegments).
    explicit TraceLog(int32_t segment)
        : m_segment(segment), m_lock(std::make_unique<std::recursive_mutex>()),
          m_storeLock(std::make_unique<std::mutex>())
    {
    }
    explicit TraceLog(DbCtor t) : PtObject(t) {}

    // A loaded trace log gets its locks here, before their first use.
    void Activate() override;

    int32_t getLevel() const;
    // Sets the level and, for a trace log in a database, stores it (deep store).
    void setLevel(int32_t level);
    int32_t getSegment() const { return m_segment; }
    void setSegment(int32_t segment) { m_segment = segment; }

    // Writes level tabs and the text with the SeverityLevel code when level is at or
    // below the current level; levels outside 0-4 are not written. Returns 0.
    int write(const std::string& text, int32_t level, int32_t code = 0);

    int32_t m_level = -1;   // enDebugLevels; -1 in a new trace log
    int32_t m_segment = 0;  // enLogSegments: the key the application controller looks up

private:
    std::unique_ptr<std::recursive_mutex> m_lock;  // transient
    // Transient. Orders setLevel's change and store; never held inside m_lock, so the
    // database's lock is never taken under m_lock, which writers hold under the segment table.
    std::unique_ptr<std::mutex> m_storeLock;
};

using TraceLogSet = PtTypedSet<TraceLog, 181>;
using TraceLogQuery = PtQueryOf<TraceLog>;

namespace engine {

// The leveled traces of the production segments (enLogSegments, SEG_CYCLE 0 to
// SEG_DISPENSE 4), one process-wide reference each. The application controller sets them
// from its own trace logs and clears them (null) before they go; the trace is not owned.
void setSegmentTrace(int32_t segment, TraceLog* trace);
// TraceLog::write on the segment's trace (level 0-4); dropped while none is set.
void segmentTrace(int32_t segment, const std::string& text, int32_t level, int32_t code = 0);

}  // namespace engine
