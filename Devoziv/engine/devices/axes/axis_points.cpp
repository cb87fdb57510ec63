/*
 * Registers three record classes with the object database, naming the fields that are stored for
 * each.
 */
#include "engine/devices/axes/axis_points.h"

PT_REGISTER_CLASS(axPoint, PtObject, 112, 0)
    .Double(&axPoint::m_crd)
    .Enum(&axPoint::m_id);

PT_REGISTER_CLASS(axisPointSet, PtObject, 114, 0)
    .Set(&axisPointSet::m_points);

PT_REGISTER_CLASS(ErrMapEntry, PtObject, 113, 0)
    .Double(&ErrMapEntry::m_axisCoord)
    .Double(&ErrMapEntry::m_laserCoord);
