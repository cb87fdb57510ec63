#pragma once
// Busy waits on the high-resolution performance counter, for pauses too short to sleep
// (the flipper's pulse edges). They spin without yielding: the calling thread is
// occupied for the whole wait. The counter runs on the system's monotonic clock, so a
// process time scale shortens these waits like every other.

namespace engine {

// Return at once when the wait rounds to no counter tick (zero, negative, not a number).
void waitMilliseconds(float ms);
void waitMicroseconds(float us);

}  // namespace engine
