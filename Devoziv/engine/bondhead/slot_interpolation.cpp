// Slot interpolation: the operator teaches the first and the last slot of a row and the
// slots between get X, Y, Z and T at equal steps. Runs on the caller's thread and moves
// nothing.

#include "engine/db/bhead.h"
#include "engine/db/tool_station.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kMinStep = 20.0;
constexpr double kMaxStep = 30.0;
constexpr double kMaxZRise = 5.0;

// A held slot, given back when the holder goes.
struct SlotRelease {
    void operator()(ToolSlot* s) const { s->Forget(); }
};
using HeldSlot = std::unique_ptr<ToolSlot, SlotRelease>;

}  // namespace

int BHead::interpolateSlots(int32_t first, int32_t last, engine::ErrorOut error)
{
    auto refused = [&] {
        return refuse(std::make_unique<engine::EngineError>(this, 2, "Incorrect distance between slots.",
                                                            "Check the teach of first and last slots", 0),
                      error);
    };
    ToolStation* station = getToolStation();
    if (!station) return refused();
    const int32_t lo = std::min(first, last);
    const int32_t hi = std::max(first, last);
    auto missing = [&] {
        return refuse(std::make_unique<engine::EngineError>(this, 1022, "BHead::interpolateSlots",
                                                            "the tool station has no slot of that index", 0),
                      error);
    };
    HeldSlot a(station->getSlotByIndex(lo));
    HeldSlot b(station->getSlotByIndex(hi));
    if (!a || !b) return missing();
    // Equal indexes give no step at all (0/0).
    if (hi == lo) return refused();

    const double n = static_cast<double>(hi) - lo;
    const double dX = (b->m_x - a->m_x) / n;
    const double dY = (b->m_y - a->m_y) / n;
    const double dZ = (b->m_z - a->m_z) / n;
    const double dT = (b->m_t - a->m_t) / n;
    const double step = std::sqrt(dY * dY + dX * dX);
    if (!(step >= kMinStep && step <= kMaxStep) || !(dZ <= kMaxZRise)) return refused();

    // Every slot between must exist before any is written: a row is filled whole or not at all.
    std::vector<HeldSlot> between;
    for (int32_t i = lo + 1; i < hi; ++i) {
        between.emplace_back(station->getSlotByIndex(i));
        if (!between.back()) return missing();
    }
    for (int32_t i = lo + 1; i < hi; ++i) {
        ToolSlot* s = between[static_cast<size_t>(i - lo - 1)].get();
        const double k = static_cast<double>(i) - lo;
        s->m_x = a->m_x + k * dX;
        s->m_y = a->m_y + k * dY;
        s->m_z = a->m_z + k * dZ;
        s->m_t = a->m_t + k * dT;
        s->storeNow();
    }
    return 1;
}
