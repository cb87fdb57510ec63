#pragma once
// A short pause of the calling thread, used between steps of alignment and production.

#include <cstdint>

namespace engine {

// Pauses for the given milliseconds, shortened by the process time scale.
// 0 or less returns at once.
void delayMs(int64_t ms);

}  // namespace engine
