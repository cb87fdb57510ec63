// The force's calibration map: conversions between force, regulator output and load-sensor
// reading, on the side of TrackingForce that the requested force lies on.

#include "engine/db/force.h"

#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <cstdint>
#include <vector>

namespace {

// These two limits start the minimum and maximum searches and also mean that no entry was found,
// so map forces must lie strictly between them.
constexpr double kNoForceAbove = 2147483647.0;
constexpr double kNoForceBelow = -2147483648.0;

struct MapPoint {
    double force;
    double output;
    double feedback;
};

// Interpolation of force over one column (the output or the feedback) at value: the
// bracketing entries of the column, the smallest / largest force where a bracket is
// missing, the upper bracket's force where both brackets meet.
double forceAt(const std::vector<MapPoint>& side, double value, double MapPoint::*column)
{
    if (side.empty())
        return kNoForceAbove;
    double minForce = kNoForceAbove, maxForce = kNoForceBelow;
    const MapPoint* low = nullptr;
    const MapPoint* high = nullptr;
    for (const MapPoint& p : side) {
        if (p.force < minForce) minForce = p.force;
        if (p.force > maxForce) maxForce = p.force;
        if (p.*column <= value && (!low || p.*column > low->*column)) low = &p;
        if (p.*column >= value && (!high || p.*column < high->*column)) high = &p;
    }
    // With entries of force 100 at reading 200 and force 200 at reading 400, a value of 250 gives
    // 100 + 50 * 100 / 200 = 125. A value of 150 has no lower bracket and gives 100; 450 gives
    // 200.
    if (!low) return minForce;
    if (!high) return maxForce;
    if (low->*column == high->*column) return high->force;
    return low->force + (value - low->*column) * (high->force - low->force) / (high->*column - low->*column);
}

}  // namespace

// A request equal to the tracking force counts as the lower side, and so does an entry equal to
// it. It reads two members without locking, so callers hold the lock.
bool Force::onRequestedSide(double entryForce) const
{
    return m_requested <= m_trackingForce ? entryForce <= m_trackingForce : entryForce > m_trackingForce;
}

uint32_t Force::mapCount()
{
    engine::CritSecLock guard(lock());
    return m_map.GetNum();
}

void Force::addMapEntry(double force, int32_t output, double feedback)
{
    engine::CritSecLock guard(lock());
    auto* entry = new ForceMapEntry(force, static_cast<double>(output), feedback);
    // An entry added to a force that is already in a database is assigned to the same one before
    // it joins the map.
    if (GetBase()) entry->Assign(GetBase());
    m_map.Append(entry);
}

// Each entry's stored object goes with the force's next store.
void Force::clearMap()
{
    engine::CritSecLock guard(lock());
    // Dropping from the end keeps the positions of the remaining entries valid. The first failure
    // ends the loop and leaves the rest of the map in place.
    for (uint32_t n = m_map.GetNum(); n > 0; --n)
        if (m_map.Seek(n - 1) != 0 || m_map.Drop() != 0) break;
}

namespace {

// Every entry of the map whose force passes the filter, read under the caller's lock.
template <class Filter>
std::vector<MapPoint> entries(ForceMapEntrySet& map, Filter&& keep)
{
    std::vector<MapPoint> out;
    for (uint32_t i = 0; i < map.GetNum(); ++i) {
        ForceMapEntry* e = nullptr;
        if (map.Get(e, i) != 0 || !e) continue;
        if (keep(e->m_force)) out.push_back({e->m_force, e->m_output, e->m_feedback});
        // Get hands out a reference that must be returned here. The values are copied first, so
        // the result does not depend on the entries staying loaded.
        e->Forget();
    }
    return out;
}

}  // namespace

// The side is chosen by m_requested, not by x, so the two should agree, as they do when
// setEPROutput passes the request it has just read.
int32_t Force::outputForForce(double x)
{
    engine::CritSecLock guard(lock());
    const auto side = entries(m_map, [this](double f) { return onRequestedSide(f); });
    double minF = kNoForceAbove, maxF = kNoForceBelow;
    int32_t minOut = 0, maxOut = 0;
    double lowF = kNoForceBelow, highF = kNoForceAbove;
    int32_t lowOut = INT32_MIN, highOut = INT32_MAX;
    for (const MapPoint& p : side) {
        const auto out = static_cast<int32_t>(p.output);
        if (p.force < minF) { minF = p.force; minOut = out; }
        if (p.force > maxF) { maxF = p.force; maxOut = out; }
        if (p.force <= x && p.force > lowF) { lowF = p.force; lowOut = out; }
        if (p.force >= x && p.force < highF) { highF = p.force; highOut = out; }
    }
    // A force below the side's smallest gets that entry's output, one above the largest gets the
    // largest entry's, and an empty side gives 0.
    if (lowF == kNoForceBelow) return minOut;
    if (highF == kNoForceAbove) return maxOut;
    if (lowF == highF) return lowOut;
    // With outputs 1000 at force 100 and 3000 at force 200, a force of 150 gives 1000 + 50 * 2000
    // / 100 = 2000. Fractions are cut off, not rounded.
    return static_cast<int32_t>(lowOut + (x - lowF) * (highOut - lowOut) / (highF - lowF));
}

double Force::getForceFeedback()
{
    sensor* s = getForceSensor();
    // The sensor is read before the lock is taken, so a slow device does not hold up other users
    // of the force. A missing sensor counts as a raw reading of 0 and still goes through the map.
    const double raw = s ? s->rawValGet() : 0.0;
    engine::CritSecLock guard(lock());
    const auto side = entries(m_map, [this](double f) { return onRequestedSide(f); });
    return forceAt(side, raw, &MapPoint::feedback);
}

double Force::getForceVal()
{
    eff* e = getForceEff();
    const double raw = e ? e->rawValGet() : 0.0;
    engine::CritSecLock guard(lock());
    const auto side = entries(m_map, [this](double f) { return onRequestedSide(f); });
    return forceAt(side, raw, &MapPoint::output);
}

double Force::getMinForce(bool up)
{
    engine::CritSecLock guard(lock());
    const double t = m_trackingForce;
    // An entry exactly at the tracking force belongs to both sides here, unlike in
    // onRequestedSide. With tracking force 100 and entries 50, 100 and 200, the minimum is 50 for
    // up and 100 otherwise; getMaxForce gives 100 and 200.
    const auto side = entries(m_map, [&](double f) { return up ? f <= t : f >= t; });
    if (side.empty()) return -1.0;
    double v = side.front().force;
    for (const MapPoint& p : side) v = p.force < v ? p.force : v;
    return v;
}

double Force::getMaxForce(bool up)
{
    engine::CritSecLock guard(lock());
    const double t = m_trackingForce;
    const auto side = entries(m_map, [&](double f) { return up ? f <= t : f >= t; });
    // A side without entries is reported as -1.
    if (side.empty()) return -1.0;
    double v = side.front().force;
    for (const MapPoint& p : side) v = p.force > v ? p.force : v;
    return v;
}
