// The post-bond inspection: the bonded die measured by the down-looking camera, the result
// written to the die's inspection file when asked for, the head moved off to the die's
// corner. Failed measurements are let pass up to the head's allowance in a row.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/trace_log.h"
#include "engine/db/vision.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/core/trace.h"
#include "engine/production/run_steps.h"
#include "engine/vision/align_algo.h"
#include "win/paths.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

using engine::run::kHeadWaitMs;
constexpr double kMaxSearchAngle = 15.0;
constexpr int32_t kZeroDegreesOnly = 1;
constexpr int32_t kPostBondMode = 2;
// "Post-Bond Inspection" and "Post-Bond Inspection Write To" choice indexes.
constexpr int32_t kEnable = 0;
constexpr int32_t kWriteToFile = 1;

using engine::run::fixed4;

// "HH:mm:ss,mmm" of the local time.
std::string clockText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// The inspection file of the die: the recipe's name resolved through the path mapping.
// A name that is refused (a ".." component, control characters, outside the data root)
// is logged and gives no file.
std::optional<std::filesystem::path> inspectionFile(const std::string& name)
{
    std::optional<std::filesystem::path> path;
    const std::filesystem::path given(name);
    if (given.is_absolute()) {
        // A local absolute path is taken only inside the data root.
        const std::filesystem::path inside = given.lexically_normal().lexically_relative(win::dataRoot());
        if (!inside.empty() && *inside.begin() != "..") path = win::tryLocalPath(name);
    } else {
        path = win::tryLocalPath(name);
    }
    if (!path) engine::traceLog("Post-Bond Inspection File Name refused: the file is not written", 4);
    return path;
}

}  // namespace

int AppController::postBondInspection(double x, double y, double theta, Die* die)
{
    if (!die) return 0;
    VisionDataEntry* entry = nullptr;
    if (Vision* vision = die->getVision()) entry = vision->getDataEntry(PtString("Post bond align"));
    struct EntryHold {
        VisionDataEntry* p;
        ~EntryHold()
        {
            if (p) p->Forget();
        }
    } hold{entry};
    if (entry) {
        entry->setMaxAngle(kMaxSearchAngle);
        entry->setOrientations(kZeroDegreesOnly);
    }
    engine::segmentTrace(engine::SEG_CYCLE, "PostBondInspect Theta before align =" + fixed4(theta), 3);

    double mx = x, my = y, measured = theta, dx = 0, dy = 0;
    int aligned = 0;
    {
        AlignAlgo algo;
        aligned = algo.alignPostBond(mx, my, measured, dx, dy, entry, kPostBondMode);
    }
    engine::segmentTrace(engine::SEG_CYCLE, "***Align Displacement: X=" + fixed4(dx) + " Y=" + fixed4(dy), 3);

    const std::string fileName = die->getPostBondInspectionFileName().str();
    if (die->getPostBondInspection() == kEnable && die->getPostBondInspectionWriteTo() == kWriteToFile &&
        !fileName.empty()) {
        if (const auto path = inspectionFile(fileName)) {
            std::ofstream file(*path, std::ios::app | std::ios::binary);
            if (file) {
                Application* app = getCurrentApplication();
                std::ostringstream record;
                record << clockText() << " - " << " : " << "App Name : " << (app ? app->m_appName.str() : "")
                       << " Die Name : " << die->getName().str() << "\r\n";
                if (aligned)
                    record << "*+Align Displacement: X=" << dx << " Y=" << dy << " Theta=" << measured - theta
                           << "\r\n";
                else
                    record << "PostBond Inspection failed\r\n";
                file << record.str();
            }
        }
    }

    // The head moves off to the die's corner at the reset height.
    Bonder* bonder = m_pBond.load();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!head) return 0;
    double cx = -die->getWidth() / 2.0, cy = -die->getHeight() / 2.0;
    engine::rotatePoint(cx, cy, theta);
    if (!head->moveToPoint(x + cx, y + cy, theta, bonder->getResetHeight(), 2, 2, 0)) return 0;
    if (head->wt(kHeadWaitMs) != 1) return 0;

    if (aligned) {
        m_nPostBondFailures = 0;
        return 1;
    }
    if (head->isPostBondAlignment() > m_nPostBondFailures) {
        ++m_nPostBondFailures;
        return 1;
    }
    m_nPostBondFailures = 0;
    return 0;
}
