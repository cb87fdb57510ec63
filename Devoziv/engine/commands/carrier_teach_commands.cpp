// The carrier teaching commands: aligning a die carrier, teaching its pockets (or a wafer's
// map, or a die's sintering film), a die's pick-up point offset, a single cell's zero
// position and the stamper's dipping height.
//
// A command that names a carrier, die, film, single cell or tool slot that does not exist
// refuses before it shows anything: 1022 for a carrier, die or film that is missing, code 2
// for a carrier of a kind these commands do not teach and for the other objects.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/pup_tool.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/align_wizard.h"
#include "engine/wizards/carrier_wizards.h"
#include "engine/wizards/teach_sites_wizard.h"
#include "engine/wizards/wafer_map_wizard.h"

#include <memory>
#include <string>

namespace {

// How long the end of the pick-up point teaching waits for the assistant's pump to take
// the wizard's last events.
constexpr int32_t kPagesTakenMs = 2000;

using engine::Held;

using engine::command::kMissingObject;

template <class T>
Held<T> holdOf(T* object)  // a hold of our own on an object a lookup did not hold for us
{
    if (object)
        object->Remember();
    return Held<T>(object);
}

using engine::positionOf;

// The alignment title of a carrier kind; null for a kind without an alignment.
const char* alignmentTitle(DIE_CARRIERS_TYPE type)
{
    switch (type) {
    case DIE_CARRIER_WAFFLE: return "Waffle Alignment";
    case DIE_CARRIER_WAFER: return "Wafer Alignment";
    case DIE_CARRIER_GEL_PACK: return "Gel Pack Alignment";
    case DIE_CARRIER_REEL_FEEDER: return "Reel Feeder Alignment";
    case DIE_CARRIER_WORKHOLDER: return "Workholder Alignment";
    default: return nullptr;
    }
}

// The choice page between two-point and box teaching: Cancel, Back and Next shown,
// Finish hidden, the two captions; the pressed button.
int32_t askMethod(Assistant& a, const char* next, const char* back, const char* header, const char* message)
{
    a.showButton(AB_CANCEL, 1);
    a.showButton(AB_BACK, 1);
    a.showButton(AB_NEXT, 1);
    a.showButton(AB_FINISH, 0);
    a.setButtonText(AB_NEXT, next);
    a.setButtonText(AB_BACK, back);
    a.setHeader(header);
    a.setMessage(message);
    return engine::askOperator(a);
}

// Teaches the object's reference point (or a die's pick-up point) by two points; the
// runner's result.
int teachByTwoPoints(AppController& controller, Site& object, int32_t moveType, const char* title, int32_t dieMode,
                     int32_t pickUp)
{
    CTeachSites wizard(&object, object.getTheta(), engine::assistant(), &controller, moveType, title, dieMode, pickUp);
    return controller.runWizard(wizard);
}

}  // namespace

int AppController::privateAlignDieCarrier(engine::ErrorOut error)
{
    static const char* const op = "AppController::privateAlignDieCarrier";
    Bonder* bonder = getBonder();
    Held<DieCarrier> carrier = holdOf(bonder ? bonder->getDieCarrierByName(m_sObjName) : nullptr);
    if (!carrier)
        return engine::refuseCommand(*this, op, "The carrier not found", error);
    const DIE_CARRIERS_TYPE type = carrier->getType();
    const char* title = alignmentTitle(type);
    if (!title)
        return engine::refuseCommand(*this, op, "The carrier cannot be aligned", error);
    const int32_t moveType =
        type == DIE_CARRIER_REEL_FEEDER || type == DIE_CARRIER_WORKHOLDER ? MVT_UNDEFINED : MVT_PICK_SITE;
    CAlign wizard(carrier.get(), engine::assistant(), this, moveType, title, 0, type == DIE_CARRIER_WAFER ? 1 : 0);
    queueEvent(engine::ACE_MANUAL_ALIGNMENT_STARTED_DIE);
    const int result = runWizard(wizard);
    queueEvent(engine::ACE_MANUAL_ALIGNMENT_FINISHED);
    return result;
}

int AppController::privateTeachDieCarrierParams(engine::ErrorOut error)
{
    static const char* const op = "AppController::privateTeachDieCarrierParams";
    Bonder* bonder = getBonder();
    Held<DieCarrier> carrier = holdOf(bonder ? bonder->getDieCarrierByName(m_sObjName) : nullptr);
    if (!carrier)
        return engine::refuseCommand(*this, op, "The carrier not found", error, kMissingObject);
    const std::string name = m_sObjName.str();
    Assistant* a = engine::assistant();
    std::unique_ptr<engine::StateMachine> wizard;
    switch (carrier->getType()) {
    case DIE_CARRIER_WAFFLE: wizard = std::make_unique<CTeachWaffle>(name, a, this); break;
    case DIE_CARRIER_GEL_PACK: wizard = std::make_unique<CTeachGelPack>(name, a, this); break;
    case DIE_CARRIER_REEL_FEEDER: wizard = std::make_unique<CTeachReelFeeder>(name, a, this); break;
    case DIE_CARRIER_WORKHOLDER: wizard = std::make_unique<CTeachWorkholder>(name, a, this); break;
    case DIE_CARRIER_WAFER: {
        auto* wafer = dynamic_cast<Wafer*>(carrier.get());
        if (wafer && !wafer->isRound()) {
            // A rectangular wafer: its map follows from its own rows, columns and pitches.
            wafer->putCurrentWaferMap(1);
            wafer->generateRectangularMap();
            wafer->Store(3);
            queueEvent(engine::ACE_TEACHING_FINISHED);
            return 1;
        }
        wizard = std::make_unique<CTeachWaferMap>(name, m_bAutoTeach, a, this);
        break;
    }
    default: return engine::refuseCommand(*this, op, "The carrier cannot be taught", error);
    }
    return runWizard(*wizard);
}

int AppController::privateTeachSinter(engine::ErrorOut error)
{
    static const char* const op = "AppController::privateTeachSinter";
    Bonder* bonder = getBonder();
    Held<DieCarrier> carrier = holdOf(bonder ? bonder->getDieCarrierByName(m_sObjName) : nullptr);
    Die* die = bonder ? bonder->getDieByName(m_sObjName) : nullptr;
    const char* missing = !carrier || !die ? "The carrier not found"
                          : !die->getSinterCarrier() ? "The sintering film not found"
                                                     : nullptr;
    if (missing)
        return engine::refuseCommand(*this, op, missing, error, kMissingObject);
    CTeachSilverSinter wizard(m_sObjName.str(), engine::assistant(), this);
    return runWizard(wizard);
}

int AppController::privateTeachPUPointOffset(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<Die> die = holdOf(bonder ? bonder->getDieByName(m_sObjName) : nullptr);
    if (!die)
        return engine::refuseCommand(*this, "AppController::privateTeachPUPointOffset", "The Object not found", error);
    Assistant* a = engine::assistant();
    if (!a)
        return 0;
    const DIE_CARRIERS_TYPE carrier = die->getCarrierType();
    const bool reelFeeder = carrier == DIE_CARRIER_REEL_FEEDER;
    const int32_t moveType = reelFeeder ? MVT_UNDEFINED : MVT_PICK_SITE;
    const int32_t onWafer = carrier == DIE_CARRIER_WAFER ? 1 : 0;
    static const char* const kChoice = "Please choose 2Pt or Box method for die location.";

    int aligned = 0;
    {
        CAlign align(die.get(), a, this, moveType, "Die Alignment", 1, 0);
        aligned = runWizard(align);
    }  // the alignment's pages end with it, before the teaching's own
    if (!aligned) {
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        return 1;
    }

    a->start();
    a->reset();
    int r = 0;
    switch (askMethod(*a, "2Pt", "Box", "Reference Point Position", kChoice)) {
    case AB_NEXT: r = teachByTwoPoints(*this, *die, moveType, "Teaching Die Reference Point", 1, 0); break;
    case AB_BACK: r = privateRefPointBox(die.get(), moveType, onWafer); break;
    default: a->stop(); return 1;
    }
    if (!r) {
        a->stop();
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        return 1;
    }
    const double refX = die->getAlignOffsetX(), refY = die->getAlignOffsetY();

    switch (askMethod(*a, "2Pt", "Box", "Teaching Pick Up Point", kChoice)) {
    case AB_NEXT: r = teachByTwoPoints(*this, *die, moveType, "Teaching Die Pickup Point", 1, 1); break;
    case AB_BACK: r = privatePUPointBox(die.get(), moveType, onWafer); break;
    default: a->stop(); return 1;
    }
    if (!r) {
        a->reset();
        a->stop();
        return 1;
    }

    // The pick-up point stands in the offset; it becomes relative to the reference point
    // (a reel feeder's Y runs the other way).
    const double puX = die->getXPickupOffset(), puY = die->getYPickupOffset();
    die->setXPickupOffset(puX - refX);
    die->setYPickupOffset(reelFeeder ? refY - puY : puY - refY);
    die->putRefPoint(refX, refY);
    die->setFirstRefPointTaught(1);
    die->setSecondRefPointTaught(1);
    die->Store(3);

    // The wizard's last page and its stop reach the operator program before the end events.
    a->stop();
    a->waitEventsTaken(kPagesTakenMs);
    queueEvent(engine::ACE_TEACHING_FINISHED);
    queueEvent(engine::ACE_INTERFACE_UPDATING_OFF);
    queueEvent(engine::ACE_PU_POINT_OFFSET_TEACHING_FINISHED);
    return 1;
}

int AppController::privateTeachOriginalZeroPosition(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    Held<SC> cell(bonder ? bonder->getSingleCellByName(m_sObjName) : nullptr);
    if (!cell)
        return engine::refuseCommand(*this, "AppController::privateTeachOriginalZeroPosition", "The Object not found",
                                     error);
    Assistant* a = engine::assistant();
    if (!a)
        return 0;
    auto teach = [&](int32_t button) {
        if (button == AB_NEXT)
            return teachByTwoPoints(*this, *cell, MVT_BOND_SITE, "Teaching Single Cell Reference Point", 0, 0);
        return privateRefPointBox(cell.get(), MVT_BOND_SITE, 0);
    };

    CAlign align(cell.get(), a, this, MVT_BOND_SITE, "Single Cell Alignment", 0, 0);
    if (!runWizard(align)) {
        a->stop();
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        return 1;
    }

    a->start();
    a->reset();
    int32_t button = askMethod(*a, "2 point", "box", "Teaching Original Zero Position",
                               "Press \"2 point\" to teach ref point by 2 point  \"box\" to teach ref point by box.");
    if (button != AB_NEXT && button != AB_BACK) {
        a->stop();
        return 1;
    }
    if (!teach(button)) {
        a->stop();
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        return 1;
    }

    button = askMethod(*a, "Yes", "No", "Teaching New Reference Point",
                       "Press \"Yes\" to teach new ref point  \"no\" to save zero position as ref point.");
    if (button == AB_BACK) {  // the zero position stays the reference point
        a->stop();
        queueEvent(engine::ACE_TEACHING_FINISHED);
        return 1;
    }
    if (button != AB_NEXT) {
        queueEvent(engine::ACE_TEACHING_CANCELLED);
        a->reset();
        a->stop();
        return 1;
    }

    const double oldX = cell->getAlignOffsetX(), oldY = cell->getAlignOffsetY();
    button = askMethod(*a, "2 point", "box", "Teaching New Reference Point",
                       "Press \"2 point\" to teach reference point by 2 point  \"box\" to teach ref point by box.");
    if (button != AB_NEXT && button != AB_BACK) {
        a->stop();
        return 1;
    }
    if (!teach(button)) {
        a->reset();
        a->stop();
        return 1;
    }

    // Every site keeps its place on the machine: it moves by as much as the reference
    // point moved, the other way.
    const double dX = oldX - cell->getAlignOffsetX(), dY = oldY - cell->getAlignOffsetY();
    SiteParams& sites = cell->getSitesList();
    for (int32_t i = 0; i < sites.Count(); ++i) {
        Held<SiteParameter> site(sites.Item(i));
        if (!site)
            continue;
        site->putX(site->getX() + dX);
        site->putY(site->getY() + dY);
    }
    cell->Store(3);
    queueEvent(engine::ACE_TEACHING_FINISHED);
    a->stop();
    return 1;
}

int AppController::privateTeachStamperDipHeight(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    PUpTool* tool = head ? head->getPUpTool() : nullptr;
    ToolStation* station = head ? head->getToolStation() : nullptr;
    const PtString toolName = tool ? tool->getToolName() : PtString();
    Held<ToolSlot> slot(station ? station->getSlot(toolName) : nullptr);
    Assistant* a = engine::assistant();
    if (!slot || !a)
        return engine::refuseCommand(*this, "AppController::privateTeachStamperDipHeight", "The Object not found",
                                     error);
    const std::string name = toolName.str();

    engine::openFinishPage(*a, "Teaching Stamper Dipping Height");
    a->setMessage("Move the Z axis to the stamper " + name + " dipping height and press \"Finish\".");
    if (engine::askOperator(*a) == AB_FINISH) {
        const double z = positionOf(head->getZAxis());
        slot->setField(&ToolSlot::m_dipHeight, z);  // stored at once
        a->setMessage("The Stamper " + name + " dipping height is: Z = " + engine::formatFixed(z, 4));
        a->showButton(AB_CANCEL, 0);
        a->setButtonText(AB_FINISH, "OK");
        engine::askOperator(*a);  // a confirmation: whichever button
        queueEvent(engine::ACE_TEACHING_FINISHED);
    } else {
        queueEvent(engine::ACE_TEACHING_CANCELLED);
    }
    a->reset();
    a->stop();
    return 1;
}
