#pragma once
// The persistent records an axis keeps besides its motion parameters: its named points
// (found by identifier) and the points of its error map.

#include "odb/schema.h"

#include <cstdint>

// A named machine position on one axis.
class axPoint : public PtObject {
    PT_CLASS(axPoint, 112)
public:
    axPoint() = default;
    axPoint(double coordinate, int32_t id) : m_crd(coordinate), m_id(id) {}
    explicit axPoint(DbCtor t) : PtObject(t) {}

    double m_crd = 0.0;  // persistent: the coordinate
    int32_t m_id = 0;    // persistent: the identifier, the key of every point lookup
};

using axPointSet = PtTypedSet<axPoint, 121>;
using axPointQuery = PtQueryOf<axPoint>;

// The holder of an axis's points, embedded in the axis.
class axisPointSet : public PtObject {
    PT_CLASS(axisPointSet, 114)
public:
    axisPointSet() = default;
    explicit axisPointSet(DbCtor t) : PtObject(t) {}

    axPointSet m_points;  // persistent
};

// One point of an axis's error map: where the axis thought it was and where the laser
// measured it.
class ErrMapEntry : public PtObject {
    PT_CLASS(ErrMapEntry, 113)
public:
    ErrMapEntry() = default;
    ErrMapEntry(double axisCoord, double laserCoord) : m_axisCoord(axisCoord), m_laserCoord(laserCoord) {}
    explicit ErrMapEntry(DbCtor t) : PtObject(t) {}

    double m_axisCoord = 0.0;   // persistent: "AxisCoord"
    double m_laserCoord = 0.0;  // persistent: "LaserCoord"
};

using ErrMapEntrySet = PtTypedSet<ErrMapEntry, 122>;
