#include "engine/db/vision.h"

#include "win/paths.h"

#include <filesystem>
#include <system_error>

PT_REGISTER_CLASS(VisionWindow, PtObject, 129, 0)
    .Int(&VisionWindow::m_left)
    .Int(&VisionWindow::m_top)
    .Int(&VisionWindow::m_right)
    .Int(&VisionWindow::m_bottom);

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

PT_REGISTER_CLASS(Vision, sysObj, 133, 1)
    .QueryOffset(10)
    .Set(&Vision::m_entries);

std::string EP::modelFilePath() const
{
    if (m_fileName.empty() || !GetBase())
        return {};
    std::filesystem::path folder = GetBase()->GetPhysicalName().str();
    auto path = win::safeJoin(folder, m_fileName.str());
    return path ? path->string() : std::string();
}

void EP::deleteModelFiles()
{
    if (!m_fileName.empty()) {
        std::string path = modelFilePath();
        if (path.empty()) {
            odb::logError("eye point " + m_epName.str() + ": model file name \"" + m_fileName.str() +
                          "\" leaves the database folder; not deleted");
        } else {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    if (m_second && m_second != this)
        m_second->deleteModelFiles();
}

int EP::PreDelete(int, odb::PtLockArg, odb::PtWatchArg)
{
    deleteModelFiles();
    return 0;
}

void Vision::deleteModelFiles()
{
    for (uint32_t i = 0; i < m_entries.GetNum(); ++i) {
        VisionDataEntry* entry = nullptr;
        if (m_entries.Get(entry, i) != 0)
            continue;
        for (uint32_t j = 0; j < entry->m_eyePoints.GetNum(); ++j) {
            EP* ep = nullptr;
            if (entry->m_eyePoints.Get(ep, j) != 0)
                continue;
            ep->deleteModelFiles();
            entry->m_eyePoints.Unget(ep);
        }
        m_entries.Unget(entry);
    }
}

int deleteVisionModelFiles(Vision* vision)
{
    if (vision)
        vision->deleteModelFiles();
    return 0;
}
