#pragma once
// What the controller's command operations share: their refusal record and the lookup of
// the objects a command names.
//
//     HeldSite site = engine::findCellSite(*bonder, m_sObjName);   // "SC1|A3"
//     if (!site.site)
//         return engine::refuseCommand(*this, "AppController::privateAlignSite",
//                                      "The site not found", error);

#include "engine/db/held_ref.h"
#include "engine/devices/core/engine_error.h"

#include <string>

class AppController;
class Application;
class Bonder;
class PtString;
class SC;
class SiteParameter;

namespace engine {

// Builds the refusal of a command operation (code 2 unless given, the controller as
// source, the operation's text and the description; logged now), hands it to error when
// given and returns 0.
int refuseCommand(AppController& controller, const std::string& operation, const std::string& description,
                  ErrorOut error, int32_t code = 2);
// A refusal that names no object: logged when built, never handed out; 0.
int refuseUnsourced(int32_t code, const std::string& operation, const std::string& description);

// A hold of our own on an object a lookup did not hold for us (the bonder's lookups of
// dice and trays); null stays null.
template <class T>
Held<T> holdOwn(T* object)
{
    if (object)
        object->Remember();
    return Held<T>(object);
}

// The application of that name, held, or null (also without a bonder).
Held<Application> findApplication(Bonder* bonder, const PtString& name);

// Splits "<single cell>|<alias>" at its first "|"; false for a name without one.
bool splitSitePath(const std::string& path, std::string& cell, std::string& alias);

// A single cell's site named "<single cell>|<alias>", both held; either may be null (no
// "|", no such single cell, no site of that alias).
struct HeldSite {
    Held<SC> cell;
    Held<SiteParameter> site;
};
HeldSite findCellSite(Bonder& bonder, const std::string& path);
// findCellSite, or the refusal of the operation: "The single cell not found" for an unknown
// single cell, "The site not found" for a name without "|" or an unknown alias (then 0).
int findCellSiteOrRefuse(AppController& controller, const std::string& operation, HeldSite& found,
                         ErrorOut error);
// The same for a path given (the command's name field is the one above).
int findCellSiteOrRefuse(AppController& controller, const std::string& operation, const std::string& path,
                         HeldSite& found, ErrorOut error);

// The bond alignments' vision functions, "Pre bond align" and "Post bond align".
bool isBondAlignment(const std::string& function);
// The station a command for the axis name (AxisName) works over: the work holder
// (MVT_BOND_SITE) for AX_YWH, the pick-up table (MVT_PICK_SITE) for AX_YPU, else the head's
// own Y (MVT_UNDEFINED).
int32_t axisMoveType(int32_t axisName);

// The move type of a die's alignment or reference point: the work holder's
// (MVT_BOND_SITE) for the bond alignments "Pre bond align" and "Post bond align" and for a
// die taken from a workholder (carrierType, a DIE_CARRIERS_TYPE), else the pick-up
// table's (MVT_PICK_SITE).
int32_t dieMoveType(const std::string& function, int32_t carrierType);

}  // namespace engine
