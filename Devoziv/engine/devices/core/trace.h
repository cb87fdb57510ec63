#pragma once
// The engine's general message line: traceLog writes one text with a SeverityLevel code
// to the current log object (dropped while there is none). cycleEventText names the
// steps of a production cycle in the trace. The leveled segment traces are in
// engine/db/trace_log.h.

#include <cstdint>
#include <string>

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

// The text of a production-cycle event (leading tabs give the nesting); empty for an
// event without text.
std::string cycleEventText(int32_t event);

}  // namespace engine
