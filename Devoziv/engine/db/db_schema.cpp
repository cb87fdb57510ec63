// The classes of the persistent classes that db defines whole: the link brings their
// registrations into the program even where no code names the class, so that a record of
// any of them can be read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(Equipment)
PT_DECLARE_LINK(sysObj)
PT_DECLARE_LINK(DieList)
PT_DECLARE_LINK(SCList)
PT_DECLARE_LINK(MCList)
PT_DECLARE_LINK(TrayList)
PT_DECLARE_LINK(ApplicationList)
PT_DECLARE_LINK(DieCarrierList)
PT_DECLARE_LINK(RTProgramRecord)
PT_DECLARE_LINK(ParList)
PT_DECLARE_LINK(LiveVideoComponent)
PT_DECLARE_LINK(VisionWindow)
PT_DECLARE_LINK(EP)
PT_DECLARE_LINK(VFuncConfig)
PT_DECLARE_LINK(VisionDataEntry)
PT_DECLARE_LINK(Log)
PT_DECLARE_LINK(Site)
PT_DECLARE_LINK(User)
PT_DECLARE_LINK(TraceLog)
PT_DECLARE_LINK(Parameter)
PT_DECLARE_LINK(ToolSlot)
PT_DECLARE_LINK(ForceMapEntry)
PT_DECLARE_LINK(PixelSize)

void engine::linkDbSchema()
{
    PT_LINK_CLASS(Equipment)
    PT_LINK_CLASS(sysObj)
    PT_LINK_CLASS(DieList)
    PT_LINK_CLASS(SCList)
    PT_LINK_CLASS(MCList)
    PT_LINK_CLASS(TrayList)
    PT_LINK_CLASS(ApplicationList)
    PT_LINK_CLASS(DieCarrierList)
    PT_LINK_CLASS(RTProgramRecord)
    PT_LINK_CLASS(ParList)
    PT_LINK_CLASS(LiveVideoComponent)
    PT_LINK_CLASS(VisionWindow)
    PT_LINK_CLASS(EP)
    PT_LINK_CLASS(VFuncConfig)
    PT_LINK_CLASS(VisionDataEntry)
    PT_LINK_CLASS(Log)
    PT_LINK_CLASS(Site)
    PT_LINK_CLASS(User)
    PT_LINK_CLASS(TraceLog)
    PT_LINK_CLASS(Parameter)
    PT_LINK_CLASS(ToolSlot)
    PT_LINK_CLASS(ForceMapEntry)
    PT_LINK_CLASS(PixelSize)
}
