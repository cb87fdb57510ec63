// The operator-guided alignment: the camera brought over the object's reference corner
// with the object's picture set up, then the manual alignment wizard.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/point2d.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/wizards/manual_align_wizard.h"

#include <utility>

namespace {

constexpr int32_t kDeviceWait = 100000;  // ms: every wait of these moves
constexpr const char* kAlignEntry = "1st Cam Align";
constexpr const char* kPreBondEntry = "Pre bond align";

using engine::positionOf;

void moveAndWait(linAx* axis, double target)
{
    if (!axis)
        return;
    (void)axis->absMove(target);
    (void)axis->wt(kDeviceWait);
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The object's own vision controller, whatever kind of site it is; null without one.
Vision* visionOf(Site* object)
{
    if (auto* mc = dynamic_cast<MC*>(object))
        return mc->getVision();
    if (auto* sc = dynamic_cast<SC*>(object))
        return sc->getVision();
    if (auto* site = dynamic_cast<SiteParameter*>(object))
        return site->getVision();
    if (auto* die = dynamic_cast<Die*>(object))
        return die->getVision();
    return nullptr;
}

// The vision controller and entry name whose taught picture the operator sees: a die's
// own, a cell's own, or the pre-bond site's; none for any other title.
std::pair<Vision*, const char*> visionFor(Site* object, const std::string& title, int32_t dieFlag)
{
    if (dieFlag)
        return {dynamic_cast<Die*>(object) ? visionOf(object) : nullptr, kAlignEntry};
    if (contains(title, "Multi Cell") || contains(title, "Single Cell"))
        return {visionOf(object), kAlignEntry};
    if (contains(title, "Pre Bond SCSite"))
        return {dynamic_cast<SiteParameter*>(object) ? visionOf(object) : nullptr, kPreBondEntry};
    return {nullptr, nullptr};
}

// Restores the environment of the entry's first taught eye point; false when the entry is
// missing or has none taught (a missing entry counts as one without a taught point).
bool restoreTaughtEnvironment(Vision& vision, const char* entryName)
{
    VisionDataEntry* entry = vision.getDataEntry(PtString(entryName));
    if (!entry)
        return false;
    bool restored = false;
    VFuncConfig* config = entry->getActiveConfiguration();
    const int32_t count = config ? config->getEpCount() : 0;
    if (config)
        config->Forget();
    for (int32_t i = 0; i < count && !restored; ++i) {
        EP* point = entry->getEyePoint(i);
        if (!point)
            continue;
        if (point->isTaught()) {
            (void)vision.RestoreEnv(point, 0, nullptr);
            restored = true;
        }
        point->Forget();
    }
    entry->Forget();
    return restored;
}

}  // namespace

int AppController::privateManualAlignment(double& x, double& y, double& theta, const std::string& title,
                                          int32_t moveType, Site* object, int32_t ulcFlag, int32_t dieFlag,
                                          int32_t waferFrameFlag, double* expansionOut, int32_t copyBackFlag,
                                          int32_t keepYFlag)
{
    if (!prepareAlignment(x, y, theta, title, moveType, object, dieFlag, waferFrameFlag, ulcFlag, copyBackFlag,
                          keepYFlag))
        return 0;
    // The wizard writes the caller's values as the operator teaches them.
    CManualAlign wizard(x, y, theta, object, engine::assistant(), this, title, moveType, ulcFlag, dieFlag,
                        waferFrameFlag, copyBackFlag, keepYFlag);
    queueEvent(dieFlag ? engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE : engine::ACE_MANUAL_SUBSTRATE_ALIGNMENT_STARTED);
    int result = 0;
    try {
        result = runWizard(wizard);
    } catch (...) {
        result = 0;  // the finished event still follows the started one
    }
    Bonder* bonder = getBonder();
    if (result || wizard.wasCancelled())
        if (BHead* head = bonder ? bonder->getHead() : nullptr)
            head->setLight(LLD_O_EFF_ALERT_GREEN, 1);
    if (result && expansionOut && bonder && bonder->isTemperatureCompensationEnabled())
        *expansionOut = wizard.getExpansionFactor();
    queueEvent(dieFlag ? engine::ACE_MANUAL_ALIGNMENT_FINISHED : engine::ACE_MANUAL_SUBSTRATE_ALIGNMENT_FINISHED);
    return result;
}

int AppController::prepareAlignment(double& x, double& y, double& theta, const std::string& title,
                                    int32_t& moveType, Site* object, int32_t dieFlag, int32_t waferFrameFlag,
                                    int32_t ulcFlag, int32_t copyBackFlag, int32_t keepYFlag)
{
    if (ulcFlag)
        moveType = MVT_UNDEFINED;
    auto* die = dieFlag ? dynamic_cast<Die*>(object) : nullptr;
    const int32_t carrier = die ? static_cast<int32_t>(die->getCarrierType()) : -1;
    const bool waferDie = die && carrier == DIE_CARRIER_WAFER && !ulcFlag;

    // The offset from the centre to the reference corner.
    double ox = object ? -0.5 * object->getWidth() : 0.0;
    double oy = object ? -0.5 * object->getHeight() : 0.0;
    if (dieFlag) {
        if (die) {
            ox = -0.5 * die->getWidth();
            oy = -0.5 * die->getHeight();
        }
        if (!waferDie)
            oy = -oy;
        if (keepYFlag && carrier == DIE_CARRIER_WAFFLE)
            oy = -oy;
    }
    if (ulcFlag)
        ox = -ox;
    if (die && carrier == DIE_CARRIER_REEL_FEEDER && !ulcFlag)
        oy = -oy;

    engine::Point2D offset(ox, oy);
    if ((waferDie || waferFrameFlag) && !keepYFlag) {
        offset.rotate(-theta);
        if (copyBackFlag)
            moveTo(x + offset.x, y - offset.y, MVT_WAFER_SITE, JMH_Y_STATION_CURRENT, copyBackFlag);
        else
            moveTo(x + offset.x, y + offset.y, MVT_WAFER_SITE, JMH_Y_HEAD_CENTER, 0);
    } else {
        offset.rotate(theta);
        moveTo(x + offset.x, y + offset.y, moveType, dieFlag ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER, 0);
    }

    if (ulcFlag) {
        (void)activateCamera(0, 1);
        return 1;
    }
    // The taught picture of the object, or at least its focus.
    const auto [vision, entryName] = visionFor(object, title, dieFlag);
    if (!vision || !restoreTaughtEnvironment(*vision, entryName)) {
        Bonder* bonder = getBonder();
        BHead* head = bonder ? bonder->getHead() : nullptr;
        if (object)
            moveAndWait(head ? head->getFocusAxis() : nullptr, object->getFocusPos());
    }
    (void)activateCamera(1, 1);
    return 1;
}

void AppController::moveTo(double x, double y, int32_t moveType, int32_t jointMoveHint, int32_t stayUp)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!bonder)
        return;
    WaferDevice* table = bonder->getWaferDevice();
    if (moveType == MVT_WAFER_SITE && jointMoveHint != JMH_Y_STATION_CURRENT) {
        // The wafer table brings the wafer point under the head.
        if (!table)
            return;
        (void)table->absMoveXY(x - positionOf(head ? head->getXAxis() : nullptr),
                               y + positionOf(head ? head->getYAxis() : nullptr));
        (void)table->wt(kDeviceWait);
        return;
    }
    if (!head)
        return;
    linAx* z = head->getZAxis();
    const double z0 = positionOf(z);
    const double resetHeight = bonder->getResetHeight();
    if (moveType == MVT_WAFER_SITE) {
        // The head goes over a point given in wafer coordinates, the tool at its home angle.
        const double waferX = table ? table->getCurPosX() : 0.0;
        const double waferY = table ? table->getCurPosY() : 0.0;
        PUpTool* tool = head->getPUpTool();
        moveAndWait(head->getTAxis(), tool ? tool->getToolHomePosition() : 0.0);
        const double t = positionOf(head->getTAxis());
        (void)head->moveToPoint(x - waferX, waferY - y, t, resetHeight, MVT_UNDEFINED, JMH_Y_STATION_CURRENT, 0);
        (void)head->wt(kDeviceWait);
        if (z0 != 0.0 && !stayUp)
            moveAndWait(z, z0);
        return;
    }
    const double t = positionOf(head->getTAxis());
    (void)head->moveToPoint(x, y, t, resetHeight, moveType, jointMoveHint, 0);
    (void)head->wt(kDeviceWait);
    if (z0 != 0.0)
        moveAndWait(z, z0);
}
