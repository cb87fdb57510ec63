#pragma once
// Waits and text helpers that several wizards share.

#include "engine/devices/core/engine_error.h"

#include <cstdint>
#include <string>

class Assistant;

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
// A value with exactly four decimals (offsets, pixel sizes).
inline std::string fixed4(double value) { return engine::formatFixed(value, 4); }

// A wizard's end: its assistant stopped; what the stop raises stays here.
void stopAssistant(Assistant* assistant) noexcept;

// The events a wizard gives the assistant's buttons (its own numbering); -1 where it has none.
struct ButtonEvents {
    int32_t cancel = -1;
    int32_t back = -1;
    int32_t next = -1;
    int32_t finish = -1;
};
// The event of a pressed button; -1 for a button without one.
int32_t eventOfButton(int32_t button, const ButtonEvents& events);

}  // namespace engine::wizard
