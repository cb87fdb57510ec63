// The command operations' refusal record and object lookups.

#include "engine/production/command_objects.h"

#include "com/devoziv_lib.h"

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/db/site_parameter.h"

namespace engine {

// Always returns 0, so a command can refuse and leave in one return statement. Without an error
// output the record is destroyed when the function ends.
int refuseCommand(AppController& controller, const std::string& operation, const std::string& description,
                  ErrorOut error, int32_t code)
{
    auto record = std::make_unique<EngineError>(&controller, code, operation, description, 0);
    if (error)
        *error = std::move(record);
    return 0;
}

int refuseUnsourced(int32_t code, const std::string& operation, const std::string& description)
{
    // Not read afterwards; it is created for what its construction does. There is no controller as
    // source, and the caller gets only the 0.
    [[maybe_unused]] EngineError refusal(nullptr, code, operation, description, 0);
    return 0;
}

Held<Application> findApplication(Bonder* bonder, const PtString& name)
{
    // A null bonder gives an empty holder, just as an unknown name would if the lookup returns
    // null.
    return Held<Application>(bonder ? bonder->getApplicationByName(name) : nullptr);
}

bool splitSitePath(const std::string& path, std::string& cell, std::string& alias)
{
    const auto bar = path.find('|');
    if (bar == std::string::npos)
        return false;
    // Splits at the first bar only: "C1|A|B" gives cell "C1" and alias "A|B". Without a bar both
    // outputs keep their old values.
    cell = path.substr(0, bar);
    alias = path.substr(bar + 1);
    return true;
}

HeldSite findCellSite(Bonder& bonder, const std::string& path)
{
    HeldSite found;
    std::string cellName, alias;
    if (!splitSitePath(path, cellName, alias))
        return found;
    found.cell.reset(bonder.getSingleCellByName(PtString(cellName)));  // held by the lookup
    // The alias is looked up only within a cell that was found. A held cell with an empty site
    // thus means an unknown alias, which findCellSiteOrRefuse turns into its own message.
    if (found.cell)
        found.site.reset(found.cell->getSitesList().GetSiteParByAlias(PtString(alias)));
    return found;
}

int findCellSiteOrRefuse(AppController& controller, const std::string& operation, HeldSite& found,
                         ErrorOut error)
{
    // The controller's object name serves as the path, so it must have the form cell|alias.
    return findCellSiteOrRefuse(controller, operation, controller.m_sObjName.str(), found, error);
}

// Checks from the outside in, so the message names the first part that failed; a path without a
// bar and a missing bonder share one text. found is left untouched until both of these checks
// pass.
int findCellSiteOrRefuse(AppController& controller, const std::string& operation, const std::string& path,
                         HeldSite& found, ErrorOut error)
{
    std::string cellName, alias;
    Bonder* bonder = controller.getBonder();
    if (!splitSitePath(path, cellName, alias) || !bonder)
        return refuseCommand(controller, operation, "The site not found", error);
    found = findCellSite(*bonder, path);
    if (!found.cell)
        return refuseCommand(controller, operation, "The single cell not found", error);
    if (!found.site)
        return refuseCommand(controller, operation, "The site not found", error);
    return 1;
}

bool isBondAlignment(const std::string& function)
{
    // Exact, case-sensitive match: "pre bond align" would not count as a bond alignment.
    return function == "Pre bond align" || function == "Post bond align";
}

int32_t axisMoveType(int32_t axisName)
{
    switch (axisName) {
    case AX_YWH: return MVT_BOND_SITE;
    case AX_YPU: return MVT_PICK_SITE;
    // Any axis other than these two has no site of its own, so a caller has to be ready for
    // MVT_UNDEFINED.
    default: return MVT_UNDEFINED;
    }
}

int32_t dieMoveType(const std::string& function, int32_t carrierType)
{
    // The function name takes precedence: "Post bond align" gives MVT_BOND_SITE for any carrier
    // type, while other functions reach it only with the workholder carrier.
    if (isBondAlignment(function) || carrierType == DIE_CARRIER_WORKHOLDER)
        return MVT_BOND_SITE;
    return MVT_PICK_SITE;
}

}  // namespace engine
