#pragma once
// Leveled trace: the current level and the segment it belongs to.

#include "odb/schema.h"

#include <memory>
#include <mutex>

class TraceLog : public PtObject {
    PT_CLASS(TraceLog, 192)
public:
    TraceLog() : m_lock(std::make_unique<std::recursive_mutex>()) {}
    explicit TraceLog(DbCtor t) : PtObject(t) {}

    // A loaded trace log gets its lock here, before its first use.
    void Activate() override;

    int32_t getLevel() const;
    void setLevel(int32_t level);
    int32_t getSegment() const { return m_segment; }
    void setSegment(int32_t segment) { m_segment = segment; }

    int32_t m_level = -1;   // enDebugLevels; -1 in a new trace log
    int32_t m_segment = 0;  // enLogSegments: the key the application controller looks up

private:
    std::unique_ptr<std::recursive_mutex> m_lock;  // transient
};

using TraceLogSet = PtTypedSet<TraceLog, 181>;
using TraceLogQuery = PtQueryOf<TraceLog>;
