#include "timescale.h"

#include <atomic>
#include <cmath>

namespace win {

namespace {
std::atomic<double> g_scale{1.0};
}

double timeScale()
{
    return g_scale.load(std::memory_order_relaxed);
}

void setTimeScale(double scale)
{
    if (scale > 0.0 && std::isfinite(scale))
        g_scale.store(scale, std::memory_order_relaxed);
}

int64_t scaledMs(int64_t ms)
{
    if (ms <= 0)
        return ms;
    const double s = timeScale();
    if (s == 1.0)
        return ms;
    const double v = std::ceil(static_cast<double>(ms) * s);
    return v < 1.0 ? 1 : static_cast<int64_t>(v);
}

}  // namespace win
