// The go-to moves: the machine drives, without asking the operator, to a stored site of a
// tray, a cell or an application (codes 73 to 77 and 87), or to an object's reference point
// and, when given, one of its eye points (code 10). The operator program uses them to check
// taught positions.
//
// A command that names an owner or a site index that does not exist refuses (code 2)
// before anything moves.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/db/vision.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/point2d.h"
#include "engine/production/command_objects.h"

#include <optional>
#include <string>

namespace {

using engine::Held;

constexpr int32_t kGoToWaitMs = 100000;      // every wait of the go-to moves; T of code 10
constexpr int32_t kRefPointWaitMs = 4000000;  // the head and the focus axis of code 10
constexpr const char* kSiteNotFound = "The site not found";

// Turns the head's current T axis to the mounted tool's home theta and waits; the T
// position then (0 without an axis).
double turnToToolHome(BHead& head)
{
    linAx* t = head.getTAxis();
    if (!t)
        return 0.0;
    PUpTool* tool = head.getPUpTool();
    if (t->absMove(tool ? tool->getToolHomePosition() : 0.0))
        (void)t->wt(kGoToWaitMs);
    return t->curPosGet();
}

// Moves the focus axis and waits; true when it got there.
bool moveFocus(BHead& head, double target, int32_t waitMs)
{
    linAx* focus = head.getFocusAxis();
    return focus && focus->absMove(target) && focus->wt(waitMs) == 1;
}

// The head over (x, y) of a site, T at the tool's home, Z at the reset height, then the
// focus when given. The waits' results are not looked at: the move was asked for.
int driveToSite(Bonder& bonder, BHead& head, double x, double y, int32_t moveType, std::optional<double> focus)
{
    const double t = turnToToolHome(head);
    if (head.moveToPoint(x, y, t, bonder.getResetHeight(), moveType, JMH_Y_HEAD_CENTER, 0))
        (void)head.wt(kGoToWaitMs);
    if (focus)
        (void)moveFocus(head, *focus, kGoToWaitMs);
    return 1;
}

// The site of a site list with that index, held, or null.
Held<SiteParameter> siteAt(SiteParams& list, int32_t index) { return Held<SiteParameter>(list.Item(index)); }

// A site given in its owner's frame (a tray or a cell), in machine coordinates.
void ownerToMachine(const Site& owner, const SiteParameter& site, double& x, double& y)
{
    x = site.getX();
    y = site.getY();
    double angle = 0.0;
    engine::rotateThenTranslate(owner.getAlignOffsetX(), owner.getAlignOffsetY(), owner.getTheta(), x, y, angle);
}

// The site of a tray or cell by index, in machine coordinates, the head over it and the
// focus at the owner's; a missing owner or site is refused.
template <class Owner>
int goToOwnedSite(AppController& controller, Bonder* bonder, const Held<Owner>& owner, int32_t index,
                  const char* operation, const char* ownerMissing, int32_t moveType, engine::ErrorOut error)
{
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!owner || !head)
        return engine::refuseCommand(controller, operation, ownerMissing, error);
    Held<SiteParameter> site = siteAt(owner->getSitesList(), index);
    if (!site)
        return engine::refuseCommand(controller, operation, kSiteNotFound, error);
    double x = 0.0, y = 0.0;
    ownerToMachine(*owner, *site, x, y);
    return driveToSite(*bonder, *head, x, y, moveType, owner->getFocusPos());
}

// The site of one of an application's site lists, driven to as stored (machine
// coordinates), no focus move; a missing application or site is refused.
template <class Name>
int goToApplicationSite(AppController& controller, Bonder* bonder, const Name& application, int32_t index,
                        const char* operation, SiteParams& (Application::*list)(), int32_t moveType,
                        engine::ErrorOut error)
{
    Held<Application> app = engine::findApplication(bonder, application);
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!app || !head)
        return engine::refuseCommand(controller, operation, "The application not found", error);
    Held<SiteParameter> site = siteAt(((*app).*list)(), index);
    if (!site)
        return engine::refuseCommand(controller, operation, kSiteNotFound, error);
    return driveToSite(*bonder, *head, site->getX(), site->getY(), moveType, std::nullopt);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Sites of trays and cells

int AppController::privateGoToTray(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    return goToOwnedSite(*this, bonder, engine::holdOwn(bonder ? bonder->getTrayByName(m_sObjName) : nullptr),
                         m_nSiteIdx, "AppController::privateGoToTray", "The tray not found", MVT_PICK_SITE, error);
}

int AppController::privateGoToSC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    return goToOwnedSite(*this, bonder, Held<SC>(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr),
                         m_nSiteIdx, "AppController::privateGoToSC", "The sc not found", MVT_BOND_SITE, error);
}

int AppController::privateGoToMC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    return goToOwnedSite(*this, bonder, Held<MC>(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr),
                         m_nSiteIdx, "AppController::privateGoToMC", "The mc not found", MVT_BOND_SITE, error);
}

// ---------------------------------------------------------------------------------------
// Sites of applications (stored in machine coordinates)

int AppController::privateGoToAppBond(engine::ErrorOut error)
{
    return goToApplicationSite(*this, getBonder(), m_sObjName, m_nSiteIdx, "AppController::privateGoToAppBond",
                               &Application::getBondSites, MVT_BOND_SITE, error);
}

int AppController::privateGoToAppSinter(engine::ErrorOut error)
{
    return goToApplicationSite(*this, getBonder(), m_sObjName, m_nSiteIdx, "AppController::privateGoToAppSinter",
                               &Application::getSinterSites, MVT_UNDEFINED, error);
}

int AppController::privateGoToAppPU(engine::ErrorOut error)
{
    constexpr const char* operation = "AppController::privateGoToAppPU";
    Bonder* bonder = getBonder();
    Held<Application> application = engine::findApplication(bonder, m_sObjName);
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!application || !head)
        return engine::refuseCommand(*this, operation, "The application not found", error);
    Held<SiteParameter> site = siteAt(application->getPUSites(), m_nSiteIdx);
    if (!site)
        return engine::refuseCommand(*this, operation, kSiteNotFound, error);
    const double x = site->getX(), y = site->getY();

    // Which station carries the die: a site whose device type names a tray is a tray site
    // whatever its carrier.
    int32_t moveType = MVT_PICK_SITE;
    const DieCarrier* carrier = bonder->getDieCarrierByName(site->getName());
    if (carrier && site->getDevType().str().find("Tray") == std::string::npos) {
        switch (carrier->getType()) {
        case DIE_CARRIER_WAFER: moveType = MVT_WAFER_SITE; break;
        case DIE_CARRIER_REEL_FEEDER: moveType = MVT_UNDEFINED; break;
        case DIE_CARRIER_WORKHOLDER: moveType = MVT_BOND_SITE; break;
        default: break;
        }
    }
    if (moveType == MVT_WAFER_SITE) {
        // The wafer table brings the site under the head; the head does not move.
        WaferDevice* table = bonder->getWaferDevice();
        linAx* headX = head->getXAxis();
        linAx* camera = head->getYAxis();
        if (table && table->absMoveXY(x - (headX ? headX->curPosGet() : 0.0), (camera ? camera->curPosGet() : 0.0) + y))
            (void)table->wt(kGoToWaitMs);
        return 1;
    }
    return driveToSite(*bonder, *head, x, y, moveType, std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Reference point

int AppController::privateMoveToRefPoint(engine::ErrorOut error)
{
    constexpr const char* operation = "AppController::privateMoveToRefPoint";
    Site* object = m_pRefObject.get();
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    if (!object || !head)
        return engine::refuseCommand(*this, operation, "The Object not found", error);
    const EP* eyePoint = m_pRefEyePoint;
    const double resetHeight = bonder->getResetHeight();
    const double refX = object->getAlignOffsetX(), refY = object->getAlignOffsetY();
    const double focusTarget = eyePoint ? eyePoint->m_focus : object->getFocusPos();
    // The head's move and its wait: false when refused or not there in time.
    auto headTo = [&](double x, double y, double z, int32_t moveType, int32_t hint) {
        const double t = turnToToolHome(*head);
        return head->moveToPoint(x, y, t, z, moveType, hint, 0) && head->wt(kRefPointWaitMs) == 1;
    };

    if (m_bRefOnWafer) {
        // A wafer die: the head goes over it where the wafer table stands now.
        WaferDevice* table = bonder->getWaferDevice();
        const double x = refX - (table ? table->getCurPosX() : 0.0);
        const double y = (table ? table->getCurPosY() : 0.0) - refY;
        return headTo(x, y, resetHeight, MVT_UNDEFINED, JMH_Y_STATION_CURRENT) ? 1 : 0;
    }

    const bool undefined = m_nRefMoveType == MVT_UNDEFINED;
    const int32_t moveType =
        m_nRefMoveType == MVT_PICK_SITE || m_nRefMoveType == MVT_BOND_SITE ? m_nRefMoveType : MVT_UNDEFINED;
    int32_t hint = undefined || m_bRefOnWorkholder ? JMH_Y_STATION_CURRENT : JMH_Y_HEAD_CENTER;
    // A die taught over the up-looking camera keeps the height the head has.
    linAx* z = head->getZAxis();
    const double height = undefined ? (z ? z->curPosGet() : 0.0) : resetHeight;
    if (!headTo(refX, refY, height, moveType, hint))
        return 0;
    if (eyePoint) {
        // A die's station stays where the reference point put it.
        if (m_nObjType == DIE_TYPE)
            hint = JMH_Y_STATION_FIXED;
        if (!headTo(refX + eyePoint->m_xOffset, refY + eyePoint->m_yOffset, height, moveType, hint))
            return 0;
    }
    if (!undefined && !moveFocus(*head, focusTarget, kRefPointWaitMs))
        return 0;
    return 1;
}
