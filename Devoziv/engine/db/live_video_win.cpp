/*
 * Registers the overlay with an extent, storing just its three embedded colours.
 */
#include "engine/db/live_video_win.h"

PT_REGISTER_CLASS(LiveVideoWin, PtObject, 183, 1)
    .Extent()
    .QueryOffset(7)
    .Embedded(&LiveVideoWin::m_searchWin)
    .Embedded(&LiveVideoWin::m_teachWin)
    .Embedded(&LiveVideoWin::m_crossPointer);
