#include "timescale.h"
#include "instant.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

namespace {

std::atomic<double> g_scale{1.0};

// The scaled clock reads virtual = virtual0 + (real - real0) / scale. Each change of
// scale starts a new epoch; old epochs are kept, since a reader may still hold one.
struct Epoch {
    int64_t real0;
    int64_t virtual0;
    double scale;
};

struct Clock {
    std::mutex mutex;  // serialises scale changes
    std::atomic<const Epoch*> epoch{new Epoch{0, 0, 1.0}};
    std::vector<std::unique_ptr<const Epoch>> all;  // guarded by mutex; keeps them reachable
};

Clock& clockState()
{
    static Clock* c = new Clock;  // never destroyed: threads may read it at exit
    return *c;
}

int64_t realNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t virtualAt(const Epoch& e, int64_t real)
{
    return e.virtual0 + static_cast<int64_t>(static_cast<double>(real - e.real0) / e.scale);
}

}  // namespace

double timeScale()
{
    return g_scale.load(std::memory_order_relaxed);
}

void setTimeScale(double scale)
{
    if (!(scale > 0.0 && std::isfinite(scale)))
        return;
    Clock& c = clockState();
    std::lock_guard lock(c.mutex);
    const Epoch* old = c.epoch.load(std::memory_order_acquire);
    const int64_t now = realNs();
    if (c.all.empty())
        c.all.emplace_back(old);
    c.all.emplace_back(new Epoch{now, virtualAt(*old, now), scale});
    c.epoch.store(c.all.back().get(), std::memory_order_release);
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

int64_t scaledClockNs()
{
    const Epoch* e = clockState().epoch.load(std::memory_order_acquire);
    return virtualAt(*e, realNs());
}

namespace {
std::atomic<bool> g_instant{false};
}  // namespace

bool instantMode() { return g_instant.load(std::memory_order_relaxed); }
void setInstantMode(bool on) { g_instant.store(on, std::memory_order_relaxed); }

}  // namespace win
