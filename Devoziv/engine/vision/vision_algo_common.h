#pragma once
// Small helpers that the pattern-matching and the blob eye points share.

#include "engine/db/camera.h"
#include "engine/db/live_video_win.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"
#include "engine/vision/vision_algo.h"
#include "imaging/imaging.h"

#include <string>

namespace engine::vision::algo {

// A line of the general trace.
inline void trace(const std::string& text) { engine::traceLog(text, 0); }

// The imaging system the camera's tools run on: the camera's own, else the host.
inline MId toolSystem(BasicCamera* camera)
{
    const MId system = camera->getMilId(BasicCamera::MIL_SYSTEM);
    return system ? system : M_DEFAULT_HOST;
}

// The window's rectangle as a vision window.
inline VisionWindow visionWindow(const LiveVideoWin::Rect& r)
{
    VisionWindow w;
    w.m_left = r.left;
    w.m_top = r.top;
    w.m_right = r.right;
    w.m_bottom = r.bottom;
    return w;
}

// A new 8-bit image holding the source's pixels; M_NULL when it cannot be made.
inline MId copyOf(MId system, MId source)
{
    MInt w = 0, h = 0;
    if (!source || !MbufInquire(source, M_SIZE_X, &w) || !MbufInquire(source, M_SIZE_Y, &h) || w <= 0 || h <= 0)
        return M_NULL;
    MId copy = M_NULL;
    MbufAlloc2d(system, w, h, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &copy);
    if (copy && !MbufCopy(source, copy)) {
        MbufFree(copy);
        copy = M_NULL;
    }
    return copy;
}

}  // namespace engine::vision::algo
