#pragma once
// One process-wide time scale. Every wait, sleep and simulated duration of the
// system is multiplied by it, so tests run the system's long waits quickly without
// editing any of its constants. 1.0 (real time) unless a test changes it.

#include <cstdint>

namespace win {

double timeScale();
void setTimeScale(double scale);  // scale > 0; other values are ignored

// A duration of the system, in milliseconds, in real milliseconds now.
// -1 (infinite) and 0 (poll) pass unchanged; a positive duration stays >= 1.
int64_t scaledMs(int64_t ms);

// A monotonic clock in nanoseconds that runs 1/scale times as fast as real time, so
// that durations measured on it match the durations the system asked for. It never
// jumps when the scale changes.
int64_t scaledClockNs();

// The system's monotonic clock in nanoseconds since the start of the process: real
// time divided by the time scale, continuous when the scale changes. Tick counts and
// the performance counter read it, so that durations measured by the system agree with
// its scaled waits.
int64_t systemClockNs();

// Sets a time scale for one scope and puts the old one back.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : m_old(timeScale()) { setTimeScale(scale); }
    ~ScopedTimeScale() { setTimeScale(m_old); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double m_old;
};

}  // namespace win
