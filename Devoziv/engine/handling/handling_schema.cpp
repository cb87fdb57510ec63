// The classes of the stations: the link brings their registrations into the program even
// where no code names the class, so that a record of any of them can be read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(WCH)
PT_DECLARE_LINK(Flipper)
PT_DECLARE_LINK(MTS)
PT_DECLARE_LINK(Preciser)

void engine::linkHandlingSchema()
{
    PT_LINK_CLASS(WCH)
    PT_LINK_CLASS(Flipper)
    PT_LINK_CLASS(MTS)
    PT_LINK_CLASS(Preciser)
}
