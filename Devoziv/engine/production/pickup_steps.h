#pragma once
// What the pickup segment and its pre-pickup alignment share. Production sources only.

#include <cstdint>
#include <string>

class Die;

namespace engine::pickup {

// A line of a segment trace (SEG_CYCLE, SEG_PICKUP, SEG_ALIGN).
void trace(int32_t segment, const std::string& text, int32_t level);
// The move type of the die's carrier kind.
int32_t moveTypeOf(Die& die);
// An error the segment raises itself (no source object), reported when built.
void report(int32_t code, const std::string& operation, const std::string& text);

}  // namespace engine::pickup
