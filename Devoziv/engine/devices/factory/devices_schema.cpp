// The classes of the axes, sensors, effectors, their factory and the wafer table: the link
// brings their registrations into the program even where no code names the class, so that
// a record of any of them can be read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(simAx)
PT_DECLARE_LINK(hwAx)
PT_DECLARE_LINK(axPoint)
PT_DECLARE_LINK(axisPointSet)
PT_DECLARE_LINK(ErrMapEntry)
PT_DECLARE_LINK(axis)
PT_DECLARE_LINK(linAx)
PT_DECLARE_LINK(WaferDevice)
PT_DECLARE_LINK(simEff)
PT_DECLARE_LINK(hwEff)
PT_DECLARE_LINK(hwSen)
PT_DECLARE_LINK(sensor)
PT_DECLARE_LINK(simSen)
PT_DECLARE_LINK(eff)
PT_DECLARE_LINK(LLDObjEntry)
PT_DECLARE_LINK(LLDObjFactory)

void engine::linkDevicesSchema()
{
    PT_LINK_CLASS(simAx)
    PT_LINK_CLASS(hwAx)
    PT_LINK_CLASS(axPoint)
    PT_LINK_CLASS(axisPointSet)
    PT_LINK_CLASS(ErrMapEntry)
    PT_LINK_CLASS(axis)
    PT_LINK_CLASS(linAx)
    PT_LINK_CLASS(WaferDevice)
    PT_LINK_CLASS(simEff)
    PT_LINK_CLASS(hwEff)
    PT_LINK_CLASS(hwSen)
    PT_LINK_CLASS(sensor)
    PT_LINK_CLASS(simSen)
    PT_LINK_CLASS(eff)
    PT_LINK_CLASS(LLDObjEntry)
    PT_LINK_CLASS(LLDObjFactory)
}
