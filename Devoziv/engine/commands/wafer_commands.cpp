// The wafer commands: the head over the wafer ejector, the wafer table bringing an element
// of a wafer's map under the camera, the head over a die of a pick-up site's carrier, and
// the queries of the wafer map and the cassette handler.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die_carrier.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/production/command_objects.h"

namespace {

using engine::Held;

constexpr int32_t kMoveWaitMs = 4000000;
using engine::command::kMissingObject;
constexpr const char* kWaferElementOp = "AppController::moveToWaferElement";
constexpr const char* kMoveDieOp = "AppController::moveToDie";

using engine::positionOf;

// The shift of an application's pick-up site from its first one: 1 with the offset set
// ((0, 0) for an empty name); 0 refused (1022) when the application or either site is
// missing.
int pickUpSiteOffset(Bonder* bonder, const PtString& appName, int32_t puSiteIdx, double& dx, double& dy)
{
    dx = dy = 0.0;
    if (appName.str().empty())
        return 1;
    Held<Application> app = engine::findApplication(bonder, appName);
    if (!app)
        return engine::refuseUnsourced(kMissingObject, kWaferElementOp, "Application is missing");
    Held<SiteParameter> site(app->getPUSites().Item(puSiteIdx));
    Held<SiteParameter> first(app->getPUSites().Item(0));
    if (!site || !first)
        return engine::refuseUnsourced(kMissingObject, kWaferElementOp, "Valid pick-up site object is missing");
    dx = site->getX() - first->getX();
    dy = site->getY() - first->getY();
    return 1;
}

// Where the element lies in wafer coordinates: its place shifted by the wafer's aligned
// origin and by the pick-up site offset. 0 refused (1022) for a missing object.
int elementPosition(Bonder* bonder, Wafer* wafer, WaferElement* element, const PtString& appName,
                    int32_t puSiteIdx, double& x, double& y)
{
    if (!wafer)
        return engine::refuseUnsourced(kMissingObject, kWaferElementOp, "Wafer is missing");
    if (!element)
        return engine::refuseUnsourced(kMissingObject, kWaferElementOp, "Wafer element is missing");
    double dx = 0.0, dy = 0.0;
    if (!pickUpSiteOffset(bonder, appName, puSiteIdx, dx, dy))
        return 0;
    // A map element already stands at its wafer coordinates (the map is laid out from the
    // bind point); the aligned origin is the alignment's correction of that point alone.
    double originX = 0.0, originY = 0.0, originT = 0.0;
    wafer->getBindDieCorrection(originX, originY, originT);
    x = element->getX() + originX + dx;
    y = element->getY() + originY + dy;
    return 1;
}

}  // namespace

int AppController::isDieInside(DieCarrier* carrier, WaferElement* element, const PtString& appName,
                               int32_t puSiteIdx)
{
    auto* wafer = dynamic_cast<Wafer*>(carrier);
    double x = 0.0, y = 0.0;
    if (!elementPosition(getBonder(), wafer, element, appName, puSiteIdx, x, y))
        return 0;
    return wafer->isDieInside(element, x, y) ? 1 : 0;
}

// The wafer table moves so that the element comes under the camera; the head stays.
int AppController::privateMoveToWaferElement(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    auto* wafer = dynamic_cast<Wafer*>(m_pTargetWafer.get());
    double x = 0.0, y = 0.0;
    if (!elementPosition(bonder, wafer, m_pTargetElement.get(), m_sAuxName, m_nPUSiteIdx, x, y))
        return 0;
    BHead* head = bonder ? bonder->getHead() : nullptr;
    WaferDevice* table = bonder ? bonder->getWaferDevice() : nullptr;
    if (!head || !table)
        return engine::refuseUnsourced(kMissingObject, kWaferElementOp, "Wafer table is missing");
    if (!table->absMoveXY(x - positionOf(head->getXAxis()), positionOf(head->getYAxis()) + y, error))
        return 0;
    return table->wt(kMoveWaitMs) == 1 ? 1 : 0;
}

// The head over the die at m_nDieIdx of the carrier on pick-up site m_nPUSiteIdx (on a
// tray site, of the tray's carrier position m_nTrayIdx), at the site's theta and focus.
int AppController::privateMoveDie(engine::ErrorOut error)
{
    auto refuse = [](const char* what) { return engine::refuseUnsourced(kMissingObject, kMoveDieOp, what); };
    Bonder* bonder = getBonder();
    Held<Application> app = engine::findApplication(bonder, m_sAuxName);
    if (!app)
        return refuse("Application is missing");
    Held<SiteParameter> site(app->getPUSites().Item(m_nPUSiteIdx));
    if (!site)
        return refuse("Valid pick-up site object is missing");
    BHead* head = bonder->getHead();
    if (!head)
        return refuse("Head object is missing");

    double x = site->getX(), y = site->getY(), dx = 0.0, dy = 0.0;
    if (site->getDevType().str().find("Tray") != std::string::npos) {
        Tray* tray = bonder->getTrayByName(site->getName());
        if (!tray)
            return refuse("Tray object is missing");
        Held<SiteParameter> entry(tray->getSitesList().Item(m_nTrayIdx));
        DieCarrier* carrier = entry ? bonder->getDieCarrierByName(entry->getName()) : nullptr;
        if (!carrier)
            return refuse("Carrier is missing");
        carrier->getDiePosition(m_nDieIdx, dx, dy);
        x += entry->getX() + dx;
        y += entry->getY() - dy;
    } else {
        DieCarrier* carrier = bonder->getDieCarrierByName(site->getName());
        if (!carrier)
            return refuse("Carrier is missing");
        carrier->getDiePosition(m_nDieIdx, dx, dy);
        x += dx;
        y -= dy;
    }
    if (!head->moveToPoint(x, y, site->getT(), bonder->getResetHeight(), MVT_PICK_SITE, JMH_Y_HEAD_CENTER, 0, error))
        return 0;
    if (head->wt(kMoveWaitMs) != 1)
        return 0;
    linAx* focus = head->getFocusAxis();
    if (!focus || !focus->absMove(site->GetFocus(), error))
        return 0;
    return focus->wt(kMoveWaitMs) == 1 ? 1 : 0;
}

// The handler's reader flag and the wafer's own, combined bit by bit.
int AppController::isBarcodeReaderEnabled()
{
    WCH* handler = engine::rootCassetteHandler();
    Held<Application> app(holdCurrentApplication());
    Bonder* bonder = getBonder();
    if (!handler || !app || !bonder)
        return 0;
    auto* wafer = dynamic_cast<Wafer*>(bonder->getDieCarrierByName(app->getDice()));
    if (!wafer)
        return 0;
    return handler->isBarcodeReaderEnabled() && wafer->getBarcodeReaderEnabled() ? 1 : 0;
}
