#pragma once
// Instant mode, for benchmarks: what the system waits out as a fixed time (a sleep, a
// delay, an effector's settling, a simulated axis move, a controller program's pause)
// takes no time, so that the software's own cost is what is measured. Waits for a
// condition keep their time-outs. Off unless a benchmark turns it on.

namespace win {

bool instantMode();
void setInstantMode(bool on);

}  // namespace win
