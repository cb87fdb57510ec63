#pragma once
// Small helpers that the pattern-matching and the blob eye points share.

#include "engine/db/camera.h"
#include "engine/db/live_video_win.h"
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

}  // namespace engine::vision::algo
