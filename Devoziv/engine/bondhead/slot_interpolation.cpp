// Slot interpolation: the operator teaches the first and the last slot of a row and the
// slots between get X, Y, Z and T at equal steps. Runs on the caller's thread and moves
// nothing.

#include "engine/db/bhead.h"
#include "engine/db/tool_station.h"

#include <algorithm>
#include <cmath>
#include <memory>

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
    HeldSlot a(station->getSlotByIndex(lo));
    HeldSlot b(station->getSlotByIndex(hi));
    // Equal indexes give no step at all (0/0), and a row needs both of its ends.
    if (!a || !b || hi == lo) return refused();

    const double n = static_cast<double>(hi) - lo;
    const double dX = (b->m_x - a->m_x) / n;
    const double dY = (b->m_y - a->m_y) / n;
    const double dZ = (b->m_z - a->m_z) / n;
    const double dT = (b->m_t - a->m_t) / n;
    const double step = std::sqrt(dY * dY + dX * dX);
    if (!(step >= kMinStep && step <= kMaxStep) || !(dZ <= kMaxZRise)) return refused();

    for (int32_t i = lo + 1; i < hi; ++i) {
        HeldSlot s(station->getSlotByIndex(i));
        if (!s) continue;  // an index the station has no slot for is left out
        const double k = static_cast<double>(i) - lo;
        s->m_x = a->m_x + k * dX;
        s->m_y = a->m_y + k * dY;
        s->m_z = a->m_z + k * dZ;
        s->m_t = a->m_t + k * dT;
        s->storeNow();
    }
    return 1;
}
