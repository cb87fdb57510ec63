// The reference-point commands: two-point teaching through the reference point wizard and
// the box variants with their own operator page.
//
// A command that names an object refuses (code 2, not found) before it shows anything when
// no object bears the name; so does a site command whose name lacks the "|" between the
// single cell and the alias, or whose single cell or site is missing.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/teach_sites_wizard.h"

#include <functional>
#include <string>

namespace {

using engine::Held;

using engine::positionOf;

// Runs the two-point wizard on the object and gives the runner's result.
int teachByTwoPoints(AppController& controller, Site* object, int32_t moveType, const char* title, int32_t dieMode)
{
    CTeachSites wizard(object, object ? object->getTheta() : 0.0, engine::assistant(), &controller, moveType, title,
                       dieMode, 0);
    return controller.runWizard(wizard);
}

// What the box page stores on Finish, at the point (x, y).
using BoxStore = std::function<void(double x, double y)>;

// The box page: the operator encloses the object's centre in the camera's box and
// presses Finish; the head's position (relative to the station axis of the move type), or
// the wafer's coordinates, is stored and confirmed. Finish 1 (RefPointCompleted), anything
// else 0 (AlignCancelled).
int askBox(AppController& controller, Site& object, int32_t moveType, int32_t useWaferPosition, const char* header,
           const char* prompt, const BoxStore& store)
{
    Assistant* a = engine::assistant();
    if (!a)
        return 0;
    engine::openFinishPage(*a, header);
    a->setMessage(prompt);
    if (engine::askOperator(*a) != AB_FINISH) {
        controller.queueEvent(engine::ACE_ALIGN_CANCELLED);
        a->reset();
        a->stop();
        return 0;
    }

    Bonder* bonder = controller.getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    double x = positionOf(head ? head->getXAxis() : nullptr);
    const double headY = positionOf(head ? head->getYAxis() : nullptr);
    double y = headY;
    if (moveType != MVT_UNDEFINED) {
        Held<linAx> station(ITeachMachine::getYAxisByMode(moveType));
        y = positionOf(station.get()) - headY;
    }
    if (useWaferPosition && bonder) {
        x = bonder->getWaferX();
        y = bonder->getWaferY();
    }
    store(x, y);
    object.putFocusPos(positionOf(head ? head->getFocusAxis() : nullptr));
    object.Store(3);

    engine::confirmOperator(*a, "The location of object center is: X = " + engine::formatFixed(x, 4) +
                                    ", Y = " + engine::formatFixed(y, 4));
    controller.queueEvent(engine::ACE_REF_POINT_COMPLETED);
    a->reset();
    a->stop();
    return 1;
}

}  // namespace

int AppController::privateRefPointMC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    if (!cell)
        return engine::refuseCommand(*this, "AppController::privateRefPointMC", "The multi cell not found", error);
    return teachByTwoPoints(*this, cell.get(), MVT_BOND_SITE, "Teaching Multi Cell Reference Point", 0);
}

int AppController::privateRefPointBoxMC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    return privateRefPointBox(cell.get(), MVT_BOND_SITE, 0, error);
}

int AppController::privateRefPointSC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    if (!cell)
        return engine::refuseCommand(*this, "AppController::privateRefPointSC", "The single cell not found", error);
    return teachByTwoPoints(*this, cell.get(), MVT_BOND_SITE, "Teaching Single Cell Reference Point", 0);
}

int AppController::privateRefPointBoxSC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    privateRefPointBox(cell.get(), MVT_BOND_SITE, 0, error);
    return 1;  // the single cell's box ends without a failure record, cancelled or not
}

int AppController::privateRefPointDie(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<Die> die = engine::holdOwn(bonder ? bonder->getDieByName(m_sObjName) : nullptr);
    if (!die)
        return engine::refuseCommand(*this, "AppController::privateRefPointDie", "The die not found", error);
    return teachByTwoPoints(*this, die.get(), engine::dieMoveType(m_sFuncName.str(), die->getCarrierType()), "Teaching Die Reference Point", 1);
}

int AppController::privateRefPointBoxDie(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<Die> die = engine::holdOwn(bonder ? bonder->getDieByName(m_sObjName) : nullptr);
    if (!die)
        return engine::refuseCommand(*this, "AppController::privateRefPointBoxDie", "The die not found", error);
    const DIE_CARRIERS_TYPE carrier = die->getCarrierType();
    if (engine::isBondAlignment(m_sFuncName.str()))
        return privateRefPointBox(die.get(), MVT_BOND_SITE, 0, error);
    const bool overPickUp =
        !die->getTeachingULC() && carrier != DIE_CARRIER_REEL_FEEDER && carrier != DIE_CARRIER_WORKHOLDER;
    return privateRefPointBox(die.get(), overPickUp ? MVT_PICK_SITE : MVT_UNDEFINED,
                              carrier == DIE_CARRIER_WAFER ? 1 : 0, error);
}

int AppController::privateRefPointCenter(engine::ErrorOut)
{
    return teachByTwoPoints(*this, nullptr, engine::axisMoveType(m_nAxis), "Center detection", 1);
}

int AppController::privateRefPointSite(engine::ErrorOut error)
{
    engine::HeldSite found;
    if (!engine::findCellSiteOrRefuse(*this, "AppController::privateRefPointSite", found, error))
        return 0;
    return teachByTwoPoints(*this, found.site.get(), MVT_BOND_SITE, "Teaching Single Cell Site Reference Point", 0);
}

int AppController::privateRefPointBoxSite(engine::ErrorOut error)
{
    engine::HeldSite found;
    if (!engine::findCellSiteOrRefuse(*this, "AppController::privateRefPointBoxSite", found, error))
        return 0;
    privateRefPointBox(found.site.get(), MVT_BOND_SITE, 0, error);
    return 1;  // like the single cell's box: no failure record, cancelled or not
}

int AppController::privateRefPointBox(Site* object, int32_t moveType, int32_t useWaferPosition,
                                      engine::ErrorOut error)
{
    if (!object)
        return engine::refuseCommand(*this, "AppController::privateRefPointBox", "The Object not found", error);
    return askBox(*this, *object, moveType, useWaferPosition, "Teaching Reference Point",
                  "Enclose in box the area at the center of which lies the reference point (the center of the "
                  "component).",
                  [object](double x, double y) {
                      object->putRefPoint(x, y);
                      object->setFirstRefPointTaught(1);
                      object->setSecondRefPointTaught(1);
                  });
}

int AppController::privatePUPointBox(Die* die, int32_t moveType, int32_t useWaferPosition, engine::ErrorOut error)
{
    if (!die)
        return engine::refuseCommand(*this, "AppController::privatePUPointBox", "The Object not found", error);
    return askBox(*this, *die, moveType, useWaferPosition, "Teaching Die Pickup Point",
                  "Enclose in box the area at the center of which lies the PU point (the center of the component).",
                  [die](double x, double y) {
                      die->setYPickupOffset(y);
                      die->setXPickupOffset(x);
                  });
}
