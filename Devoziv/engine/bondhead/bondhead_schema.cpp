// The classes of the bond head and its devices: the link brings their registrations into
// the program even where no code names the class, so that a record of any of them can be
// read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(ReelFeederDevice)
PT_DECLARE_LINK(PUpTool)
PT_DECLARE_LINK(Dispenser)
PT_DECLARE_LINK(BHead)
PT_DECLARE_LINK(ToolStation)
PT_DECLARE_LINK(Force)
PT_DECLARE_LINK(Fluxer)

void engine::linkBondHeadSchema()
{
    PT_LINK_CLASS(ReelFeederDevice)
    PT_LINK_CLASS(PUpTool)
    PT_LINK_CLASS(Dispenser)
    PT_LINK_CLASS(BHead)
    PT_LINK_CLASS(ToolStation)
    PT_LINK_CLASS(Force)
    PT_LINK_CLASS(Fluxer)
}
