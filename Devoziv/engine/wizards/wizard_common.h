#pragma once
// Waits and text helpers that several wizards share.

#include "engine/devices/core/engine_error.h"

#include <cstdint>
#include <string>

namespace engine::wizard {

// Waits of the axes and devices, ms.
inline constexpr int32_t kNoTimeOut = -1;
inline constexpr int32_t kAxisWait = 100000;
inline constexpr int32_t kMoveWait = 100000;
inline constexpr int32_t kTouchWait = 1000000;  // a Z search down to the surface

// Above the present Z, mm, when a force search starts below it.
inline constexpr double kSearchClearance = 0.25;

// A coordinate or value as the wizards' pages show it: at most four decimals.
inline std::string number(double value) { return engine::formatNumber(value, 4); }

}  // namespace engine::wizard
