// The classes of the controller and its cycles: the link brings their registrations into
// the program even where no code names the class, so that a record of any of them can be
// read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(Cycle)
PT_DECLARE_LINK(AppController)

void engine::linkProductionSchema()
{
    PT_LINK_CLASS(Cycle)
    PT_LINK_CLASS(AppController)
}
