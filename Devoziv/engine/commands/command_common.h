#pragma once
// Refusal codes and the trace that several command sources share.

#include "engine/db/app_controller.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/trace.h"

#include <cstdint>
#include <string>

namespace engine::command {

// Refusal codes of the commands.
inline constexpr int32_t kIllegalObjectType = 1001;
inline constexpr int32_t kMissingObject = 1022;

// A line of the alignment segment's trace.
inline void alignTrace(const std::string& text) { engine::segmentTrace(engine::SEG_ALIGN, text, 0); }

}  // namespace engine::command
