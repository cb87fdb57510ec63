/*
 * Registers the stored fields of the vision data classes and lets recipe code create a vision
 * controller without knowing how it is built. setVisionMaker installs the function that newVision
 * calls, so it has to run before the first controller is wanted.
 */
#include "engine/db/vision.h"

#include <atomic>

PT_REGISTER_CLASS(VisionWindow, PtObject, 129, 0)
    .Int(&VisionWindow::m_left)
    .Int(&VisionWindow::m_top)
    .Int(&VisionWindow::m_right)
    .Int(&VisionWindow::m_bottom);

// m_found and the private members are not registered, so a load does not restore them.
PT_REGISTER_CLASS(EP, PtObject, 130, 3)
    .QueryOffset(10)
    .Flag(&EP::m_magnification)
    .Double(&EP::m_verticalIllumination)
    .Double(&EP::m_obliqueIllumination)
    .Double(&EP::m_focus)
    .Double(&EP::m_xOffset)
    .Double(&EP::m_yOffset)
    .Double(&EP::m_tOffset)
    .Double(&EP::m_originalBlobX)
    .Double(&EP::m_originalBlobY)
    .Double(&EP::m_originalBlobT)
    .Int(&EP::m_gain)
    .Int(&EP::m_shutter)
    .Int(&EP::m_contrastLow)
    .Int(&EP::m_contrastHigh)
    .Embedded(&EP::m_searchWindow)
    .Embedded(&EP::m_teachWindow)
    .String(&EP::m_fileName)
    .String(&EP::m_epName)
    .Embedded(&EP::m_params)
    .Double(&EP::m_minInkDotArea)
    .Double(&EP::m_minSMDArea)
    .Double(&EP::m_minSMDPerimeter)
    .Ref(&EP::m_second);

PT_REGISTER_CLASS(VFuncConfig, PtObject, 131, 0)
    .Int(&VFuncConfig::m_maxNumOfPoints)
    .String(&VFuncConfig::m_name);

PT_REGISTER_CLASS(VisionDataEntry, PtObject, 132, 0)
    .String(&VisionDataEntry::m_visFunName)
    .Set(&VisionDataEntry::m_configurations)
    .Int(&VisionDataEntry::m_activeConfigIdx)
    .Set(&VisionDataEntry::m_eyePoints);

// The operations of the vision data are in engine/model/vision_data.cpp.

int deleteVisionModelFiles(Vision* vision)
{
    if (vision)
        vision->deleteModelFiles();
    return 0;
}

namespace {

std::atomic<engine::VisionMaker> g_visionMaker{nullptr};

}  // namespace

Vision* engine::newVision(const Vision* copyFrom)
{
    // Loaded once, so the null test and the call use the same pointer even when setVisionMaker
    // runs in between.
    const VisionMaker maker = g_visionMaker.load();
    return maker ? maker(copyFrom) : nullptr;
}

void engine::setVisionMaker(VisionMaker maker) { g_visionMaker = maker; }
