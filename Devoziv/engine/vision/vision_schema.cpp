// The classes of the cameras and the vision controllers: the link brings their
// registrations into the program even where no code names the class, so that a record of
// any of them can be read.

#include "engine/db/schema_links.h"

#include "odb/schema.h"

PT_DECLARE_LINK(Vision)
PT_DECLARE_LINK(DLC)
PT_DECLARE_LINK(ULC)
PT_DECLARE_LINK(LiveVideoWin)
PT_DECLARE_LINK(BasicCamera)
PT_DECLARE_LINK(CameraFormatParameter)

void engine::linkVisionSchema()
{
    PT_LINK_CLASS(Vision)
    PT_LINK_CLASS(DLC)
    PT_LINK_CLASS(ULC)
    PT_LINK_CLASS(LiveVideoWin)
    PT_LINK_CLASS(BasicCamera)
    PT_LINK_CLASS(CameraFormatParameter)
}
