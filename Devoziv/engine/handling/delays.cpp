#include "engine/handling/delays.h"

#include "win/clock.h"

#include <cstdint>

namespace engine {
namespace {

// Spins until the counter has advanced by seconds × frequency ticks (truncated).
void spin(double seconds)
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&start))
        return;
    const double wanted = static_cast<double>(frequency.QuadPart) * seconds;
    // A NaN or a wait of less than one tick returns at once; an absurd one is capped at
    // the counter's range rather than overflowing.
    if (!(wanted >= 1.0))
        return;
    const int64_t ticks = wanted >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(wanted);
    LARGE_INTEGER now{};
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

}  // namespace

void waitMilliseconds(float ms) { spin(static_cast<double>(ms) * 0.001); }
void waitMicroseconds(float us) { spin(static_cast<double>(us) * 0.000001); }

}  // namespace engine
