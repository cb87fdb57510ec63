#include "engine/db/live_video_win.h"

PT_REGISTER_CLASS(LiveVideoWin, PtObject, 183, 1)
    .Extent()
    .QueryOffset(7)
    .Embedded(&LiveVideoWin::m_searchWin)
    .Embedded(&LiveVideoWin::m_teachWin)
    .Embedded(&LiveVideoWin::m_crossPointer);

int LiveVideoWin::setComponentColor(int32_t component, uint8_t red, uint8_t green, uint8_t blue)
{
    LiveVideoComponent* target = nullptr;
    switch (component) {
    case SearchWin: target = &m_searchWin; break;
    case TeachWin: target = &m_teachWin; break;
    case CrossPointer: target = &m_crossPointer; break;
    default: return 0;
    }
    target->m_red = red;
    target->m_green = green;
    target->m_blue = blue;
    return Store(3);
}
