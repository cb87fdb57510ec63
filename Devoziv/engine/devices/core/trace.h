#pragma once
// The engine's general message line: traceLog writes one text with a SeverityLevel code
// to the current log object (dropped while there is none). cycleEventText names the
// steps of a production cycle in the trace.

#include <cstdint>
#include <string>

class TraceLog;

namespace engine {

// Any thread. Codes used across the engine: 0 INFORMATION, 1 IMPORTANT, 4 COMMON_ERROR,
// 5 FATAL_ERROR, 7 SC_LOG (host link), 8 DEBUG_LOG, and now and then 2 and 6.
void traceLog(const std::string& text, int32_t code);

// Those codes by name.
namespace severity {
inline constexpr int32_t kInformation = 0;
inline constexpr int32_t kImportant = 1;
inline constexpr int32_t kCommonError = 4;
inline constexpr int32_t kFatal = 5;
inline constexpr int32_t kScLog = 7;
inline constexpr int32_t kDebugLog = 8;
}  // namespace severity

// Switched-off call sites: take the message and write nothing.
inline void traceLogOff(const std::string&) {}
inline void traceLogOff(const std::string&, int32_t) {}

// The leveled traces of the production segments (enLogSegments, SEG_CYCLE 0 to
// SEG_DISPENSE 4), one process-wide reference each. The application controller sets them
// from its own trace logs and clears them (null) before they go; the trace is not owned.
void setSegmentTrace(int32_t segment, TraceLog* trace);
// TraceLog::write on the segment's trace (level 0-4); dropped while none is set.
void segmentTrace(int32_t segment, const std::string& text, int32_t level, int32_t code = 0);

// The text of a production-cycle event (leading tabs give the nesting); empty for an
// event without text.
std::string cycleEventText(int32_t event);

}  // namespace engine
