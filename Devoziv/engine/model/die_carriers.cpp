// Die carriers: parameter builders per kind, construction and copies, the own carrier
// site, changeParlist, rows and columns, and the pick-up positions of the dice.

#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/die_carrier.h"
#include "engine/db/par_spec.h"
#include "engine/db/restore_database.h"
#include "engine/db/site_parameter.h"
#include "engine/devices/core/trace.h"

#include <span>

namespace {

using engine::ParSpec;

// The order is fixed by positionInCavity, which switches on the index: 0 is Center and 4 is Bottom
// Right. A new location belongs at the end, with a case of its own there.
constexpr const char* kLocations = "Center|Top Left|Top Right|Bottom Left|Bottom Right";
constexpr const char* kDimensions = "2x2|4x4";

const ParSpec kDieLocation{carrier_par::kDieLocation, PT_STRING, PAR_NO_UNIT, "Center", kLocations, 1};
const ParSpec kUpHeight{carrier_par::kUpHeight, PT_DOUBLE, PAR_LEN_UNIT, "0"};
const ParSpec kUpVelocity{carrier_par::kUpVelocity, PT_DOUBLE, PAR_LEN_UNIT, "1"};
// With rows and columns both 1, a new matrix carrier has a single cell, and cellOf maps every
// index from 0 up to it until the counts are set.
const ParSpec kRows{carrier_par::kRows, PT_LONG, PAR_NO_UNIT, "1"};
const ParSpec kColumns{carrier_par::kColumns, PT_LONG, PAR_NO_UNIT, "1"};
const ParSpec kDimension{carrier_par::kDimension, PT_STRING, PAR_NO_UNIT, "2x2", kDimensions, 1};

const ParSpec kSingleCavityPars[] = {kDieLocation, kUpHeight, kUpVelocity};
const ParSpec kWafflePars[] = {kDieLocation, kRows, kColumns, kDimension};
const ParSpec kGelPackPars[] = {kUpHeight, kUpVelocity, kRows, kColumns, kDimension};
// The grid spells out its up velocity and up height with defaults 2 and 1 instead of using the
// shared rows, which start at 1 and 0. "Yes" must stay the first solenoid choice, because
// getBondSolenoid tests for index 0.
const ParSpec kGridPars[] = {
    kRows,
    kColumns,
    {carrier_par::kXIndex, PT_DOUBLE, PAR_LEN_UNIT, "2"},
    {carrier_par::kYIndex, PT_DOUBLE, PAR_LEN_UNIT, "2"},
    {carrier_par::kTouchDownTime, PT_LONG, PAR_TIME_UNIT, "2000"},
    {carrier_par::kTouchDownForce, PT_LONG, PAR_FORCE_UNIT, "500"},
    {carrier_par::kSearchVelocity, PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {carrier_par::kSearchHeight, PT_DOUBLE, PAR_LEN_UNIT, "1"},
    {carrier_par::kUpVelocity, PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {carrier_par::kUpHeight, PT_DOUBLE, PAR_LEN_UNIT, "1"},
    {carrier_par::kBondSolenoid, PT_STRING, PAR_NO_UNIT, "No", "Yes|No", 1},
    {carrier_par::kSolenoidDelay, PT_LONG, PAR_TIME_UNIT, "1000", "", 0, 1},
    {carrier_par::kSolenoidTime, PT_LONG, PAR_TIME_UNIT, "500", "", 0, 1},
};

// A new carrier site standing for the carrier: built by name as every new site is (enabled,
// alignment factor 1.0, its own vision controller), with the carrier's name as alias.
// The site does not point back at the carrier: every stored reference holds its target, so
// a carrier and its own site naming each other would keep both in memory for good.
CarrierSite* newOwnSite(const PtString& carrierName)
{
    auto* site = new CarrierSite(carrierName, nullptr);
    site->m_alias = carrierName;
    return site;
}

// Gives the carrier its own site when it has none, and keeps the carrier's hold on it.
void completeOwnSite(const PtString& carrierName, CarrierSite*& site, HeldRef<CarrierSite>& held)
{
    // The site is a reference to the carrier's own member, so a new site is stored there directly.
    // A site that exists already is kept, and the hold is taken in both cases.
    if (!site)
        site = newOwnSite(carrierName);
    held.hold(site);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// DieCarrier

DieCarrier::DieCarrier(const PtString& newName, const DieCarrier& source)
    : Site(source), m_type(source.m_type), m_dieName(newName), m_params(source.m_params)
{
    // The copy uses newName both as its own name and as the name of its die. getDieSize therefore
    // looks up the die called newName, not the one the source served. The placement starts at
    // zero.
    m_name = newName;
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
}

// The wrapper holder detaches the wrapper as the carrier goes, so a client still holding
// it never reaches a freed carrier.
DieCarrier::~DieCarrier() = default;

void DieCarrier::Activate()
{
    Site::Activate();
    resetTransient();
}

// Clears what belongs to the object in memory and not to the stored carrier: the placement values,
// which the registration does not list, and the wrapper.
void DieCarrier::resetTransient()
{
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
    m_proxy.release();
}

IDieCarrier* DieCarrier::getProxy() { return m_proxy.getProxy(this); }

double DieCarrier::doubleParameter(const PtString& name) { return m_params.doubleValue(name); }

int32_t DieCarrier::integerParameter(const PtString& name) { return m_params.intValue(name); }

bool DieCarrier::getDieSize(double& width, double& height)
{
    // Both values are zeroed first, so a caller that gets false still has defined numbers. Dice
    // are found through the running bonder, which means no size is available outside a session.
    width = 0;
    height = 0;
    Bonder* bonder = engine::runningBonder();
    Die* die = bonder ? bonder->getDieByName(m_dieName) : nullptr;
    if (!die)
        return false;  // the position that asked traces why it is (0, 0)
    width = die->getWidth();
    height = die->getHeight();
    return true;
}

// Compares the value with each whole choice in turn. In "Center|Top Left|Top Right", the value
// "Top Right" fails against the first two and gives 2. A missing parameter or a value that is not
// among the choices gives -1.
int32_t DieCarrier::choiceIndex(const PtString& name)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return -1;
    int32_t index = -1;
    // The view and the reference below point into the parameter, so it must stay held until the
    // loop is done; that is why Forget comes last.
    std::string_view choices = p->m_choices;
    const std::string& value = p->m_strValue.str();
    for (int32_t i = 0;; ++i) {
        size_t bar = choices.find('|');
        if (choices.substr(0, bar) == value) {
            index = i;
            break;
        }
        // The last choice has no bar after it. substr has already taken the whole rest for the
        // comparison, so the search can end here without a match.
        if (bar == std::string_view::npos)
            break;
        choices.remove_prefix(bar + 1);
    }
    p->Forget();
    return index;
}

int32_t DieCarrier::getDieLocationIndex()
{
    // A list without a die location, as the gel pack and grid tables define it, leads to -1.
    Parameter* p = m_params.getPar(carrier_par::kDieLocation);
    if (!p)
        return -1;
    int32_t index = p->getChoiceIndex();
    p->Forget();
    return index;
}

// Refreshes the carrier, then its list, then each parameter. Only the carrier's own result is
// returned.
int DieCarrier::refreshAll()
{
    int rc = Refresh();
    m_params.Refresh();
    for (uint32_t i = 0; i < m_params.Count(); ++i) {
        if (Parameter* p = m_params.Item(i)) {
            p->Refresh();
            p->Forget();
        }
    }
    return rc;
}

void DieCarrier::traceNoPosition(int32_t index, const std::string& why)
{
    engine::traceLog("DieCarrier::getPickupXY: carrier \"" + m_name.str() + "\", die " + std::to_string(index) +
                         ": " + why + "; the position is (0, 0)",
                     2);
}

// Adds the trace that getDieSize leaves to its caller. On false both sizes are 0.
bool DieCarrier::dieSizeForPosition(double& width, double& height)
{
    if (getDieSize(width, height))
        return true;
    traceNoPosition(0, "the die \"" + m_dieName.str() + "\" is not known");
    return false;
}

// Gives the centre of the die, with length along x and width along y, and y growing from top to
// bottom. For a cavity of 10 by 8 and a die of 5 by 3, Center is (5, 4), Top Left (2.5, 1.5) and
// Bottom Right (7.5, 6.5).
bool DieCarrier::positionInCavity(double length, double width, double& x, double& y)
{
    x = 0;
    y = 0;
    double w = 0, h = 0;
    // The die must be known even for Center, whose formula does not use its size. Without it the
    // result is false and (0, 0).
    if (!dieSizeForPosition(w, h))
        return false;
    // A missing parameter or unknown location comes back as -1 and ends in the default branch,
    // with x and y still 0.
    switch (choiceIndex(carrier_par::kDieLocation)) {
    case 0: x = length / 2; y = width / 2; return true;          // Center
    case 1: x = w / 2; y = h / 2; return true;                    // Top Left
    case 2: x = length - w / 2; y = h / 2; return true;           // Top Right
    case 3: x = w / 2; y = width - h / 2; return true;            // Bottom Left
    case 4: x = length - w / 2; y = width - h / 2; return true;   // Bottom Right
    default: return false;
    }
}

int DieCarrier::rebuildParams()
{
    // Drops every value, then lets the virtual buildParams of the concrete kind fill the list with
    // its defaults. The result is 1 only if the store succeeded.
    m_params.deleteAll();
    buildParams();
    return Store(3) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// MatrixCarrier

int32_t MatrixCarrier::getRows() { return integerParameter(carrier_par::kRows); }
int32_t MatrixCarrier::getColumns() { return integerParameter(carrier_par::kColumns); }

// Counts along a row first and starts again at the first row when the carrier is used up. With 3
// columns and 2 rows, index 4 is column 1, row 1, while index 7 gives 7 / 3 = 2, and 2 % 2 = 0, so
// column 1, row 0.
bool MatrixCarrier::cellOf(int32_t index, int32_t& column, int32_t& row)
{
    const int32_t columns = getColumns(), rows = getRows();
    // Has to come before the divisions below, which would otherwise divide by zero. On any failure
    // column and row are left as the caller set them.
    if (columns <= 0 || rows <= 0) {
        traceNoPosition(index, std::string(columns <= 0 ? "the carrier has 0 columns" : "the carrier has 0 rows"));
        return false;
    }
    // In C++ the remainder of a negative index is zero or negative, which would place the die
    // outside the matrix.
    if (index < 0) {
        traceNoPosition(index, "a negative die index");
        return false;
    }
    column = index % columns;
    row = (index / columns) % rows;
    return true;
}

// Gives 1 only if the value was accepted and stored; a refused value is not followed by a store.
// The range is not checked here, so a count of 0 or less shows up later, when cellOf refuses it.
int MatrixCarrier::setCount(const char* name, int32_t value)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return 0;
    // Held until stored: a list read from the database does not hold its parameters.
    const int ok = p->setLongVal(value) && Store(3) == 0 ? 1 : 0;
    p->Forget();
    return ok;
}

void MatrixCarrier::Activate()
{
    PtObject::Activate();
    if (restoreInProgress())
        return;
    // Reached only outside a restore, so a carrier being restored gets neither the reset nor added
    // parameters.
    resetTransient();
    buildParams();
}

double MatrixCarrier::getDieX(int32_t index)
{
    // The two variables are not initialised, so every getDiePosition must write both on each path,
    // failures included.
    double x, y;
    getDiePosition(index, x, y);
    return x;
}

double MatrixCarrier::getDieY(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return y;
}

int MatrixCarrier::setRows(int32_t rows) { return setCount(carrier_par::kRows, rows); }
int MatrixCarrier::setColumns(int32_t columns) { return setCount(carrier_par::kColumns, columns); }

// ---------------------------------------------------------------------------------------
// Single-cavity carriers: reel feeder and workholder

ReelFeederCarrier::ReelFeederCarrier(const PtString& name) : SingleCavityCarrier(name)
{
    m_type = DIE_CARRIER_REEL_FEEDER;
    // Called in each concrete constructor and not in the base: while a base constructor runs, a
    // virtual call does not reach the derived class, so the table for this kind would not be used.
    buildParams();
}

ReelFeederCarrier::ReelFeederCarrier(const PtString& newName, const ReelFeederCarrier& source)
    : SingleCavityCarrier(newName, source)
{
    m_type = DIE_CARRIER_REEL_FEEDER;
    // Adds what the copied list lacks and, if the copy has no site yet, creates one under the new
    // name.
    buildParams();
}

WorkholderCarrier::WorkholderCarrier(const PtString& name) : SingleCavityCarrier(name)
{
    m_type = DIE_CARRIER_WORKHOLDER;
    buildParams();
}

WorkholderCarrier::WorkholderCarrier(const PtString& newName, const WorkholderCarrier& source)
    : SingleCavityCarrier(newName, source)
{
    m_type = DIE_CARRIER_WORKHOLDER;
    buildParams();
}

// The hold on the own site goes with the carrier.
SingleCavityCarrier::~SingleCavityCarrier() = default;

int SingleCavityCarrier::buildParams()
{
    engine::addMissingParameters(m_params, kSingleCavityPars);
    // Names a new site after the carrier, so m_name must be set before buildParams runs.
    completeOwnSite(m_name, m_site, m_heldSite);
    return 1;
}

int SingleCavityCarrier::changeParlist() { return rebuildParams(); }

// A concrete carrier read from the database is reset and its parameter list completed,
// except while a restore copies it: then it stays as the backup holds it.
void SingleCavityCarrier::Activate()
{
    PtObject::Activate();
    // Taken before the restore test, so that the site is held even when the carrier is otherwise
    // left as read.
    m_heldSite.hold(m_site);
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

int SingleCavityCarrier::PostRefresh(int result)
{
    m_heldSite.hold(m_site);  // a refresh may have put another site in place
    return result;
}

double SingleCavityCarrier::getDieX(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return x;
}

double SingleCavityCarrier::getDieY(int32_t index)
{
    double x, y;
    getDiePosition(index, x, y);
    return y;
}

// The index is ignored, as every die lies in the same cavity. The returned bool can be dropped
// because x and y are already (0, 0) on failure.
void SingleCavityCarrier::getDiePosition(int32_t, double& x, double& y)
{
    positionInCavity(m_cavityLength, m_cavityWidth, x, y);
}

// ---------------------------------------------------------------------------------------
// Waffle pack

WaffleCarrier::WaffleCarrier(const PtString& name) : MatrixCarrier(name)
{
    m_type = DIE_CARRIER_WAFFLE;
    buildParams();
}

WaffleCarrier::WaffleCarrier(const PtString& newName, const WaffleCarrier& source)
    : MatrixCarrier(newName, source), m_cavityLength(source.m_cavityLength), m_cavityWidth(source.m_cavityWidth)
{
    m_type = DIE_CARRIER_WAFFLE;
}

int WaffleCarrier::buildParams()
{
    engine::addMissingParameters(m_params, kWafflePars);
    return 1;
}

int WaffleCarrier::changeParlist() { return rebuildParams(); }

void WaffleCarrier::getDiePosition(int32_t index, double& x, double& y)
{
    int32_t c = 0, r = 0;
    // If cellOf fails, positionInCavity is not called and x and y have not been written, hence the
    // zeros here.
    if (!cellOf(index, c, r) || !positionInCavity(m_cavityLength, m_cavityWidth, x, y)) {
        x = 0;
        y = 0;
        return;
    }
    // Moves the position in the first cavity on by whole pitches. If that position is (5, 4) and
    // the pitches are 12 and 9, the cell in column 1, row 1 gives (17, 13).
    x += c * m_xPitch;
    y += r * m_yPitch;
}

// ---------------------------------------------------------------------------------------
// Gel pack

GelPackCarrier::GelPackCarrier(const PtString& name) : MatrixCarrier(name)
{
    m_type = DIE_CARRIER_GEL_PACK;
    buildParams();
}

GelPackCarrier::GelPackCarrier(const PtString& newName, const GelPackCarrier& source)
    : MatrixCarrier(newName, source)
{
    m_type = DIE_CARRIER_GEL_PACK;
    buildParams();
}

int GelPackCarrier::buildParams()
{
    engine::addMissingParameters(m_params, kGelPackPars);
    return 1;
}

int GelPackCarrier::changeParlist() { return rebuildParams(); }

void GelPackCarrier::getDiePosition(int32_t index, double& x, double& y)
{
    int32_t c = 0, r = 0;
    double w = 0, h = 0;
    // Set before the checks, so both early failures return (0, 0).
    x = 0;
    y = 0;
    if (!cellOf(index, c, r) || !dieSizeForPosition(w, h))
        return;
    // Without cavities the die's corner lies on the pitch point and half its size leads to the
    // centre. With pitches 6 and 4 and a die of 5 by 3, column 1, row 1 gives (8.5, 5.5).
    x = c * m_xPitch + w / 2;
    y = r * m_yPitch + h / 2;
}

// ---------------------------------------------------------------------------------------
// Sinter grid

GridCarrier::GridCarrier(const PtString& name) : MatrixCarrier(name) { buildParams(); }

GridCarrier::GridCarrier(const PtString& newName, const GridCarrier& source)
    : MatrixCarrier(newName, source), m_cavityLength(source.m_cavityLength), m_cavityWidth(source.m_cavityWidth)
{
    buildParams();
}

GridCarrier::~GridCarrier() = default;

int GridCarrier::buildParams()
{
    engine::addMissingParameters(m_params, kGridPars);
    // Unlike the waffle and gel packs, the grid has a site of its own, which is completed together
    // with its parameters.
    completeOwnSite(m_name, m_site, m_heldSite);
    return 1;
}

int GridCarrier::changeParlist() { return rebuildParams(); }

void GridCarrier::Activate()
{
    // Comes first because MatrixCarrier::Activate returns early during a restore. Otherwise that
    // call reaches the grid's buildParams, which creates a missing site and holds it.
    m_heldSite.hold(m_site);
    MatrixCarrier::Activate();
}

int GridCarrier::PostRefresh(int result)
{
    // The refresh may have replaced the site pointer, so the hold moves to the present one.
    m_heldSite.hold(m_site);
    return result;
}

// True for "Yes", the first choice. A missing parameter gives -1 and so counts as no.
bool GridCarrier::getBondSolenoid() { return choiceIndex(carrier_par::kBondSolenoid) == 0; }

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(ReelFeederCarrier, DieCarrier, 142, 3)
    .Double(&ReelFeederCarrier::m_cavityLength)
    .Double(&ReelFeederCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&ReelFeederCarrier::m_site);

// Only the site pointer is registered. The hold on it exists in memory alone, so Activate and
// PostRefresh have to take it again.
PT_REGISTER_CLASS(WorkholderCarrier, DieCarrier, 216, 0)
    .Double(&WorkholderCarrier::m_cavityLength)
    .Double(&WorkholderCarrier::m_cavityWidth)
    .Ref<CarrierSite>(&WorkholderCarrier::m_site);

PT_REGISTER_CLASS(WaffleCarrier, MatrixCarrier, 143, 3)
    .Double(&WaffleCarrier::m_cavityLength)
    .Double(&WaffleCarrier::m_cavityWidth);

PT_REGISTER_CLASS(GelPackCarrier, MatrixCarrier, 144, 4)
    .Double(&GelPackCarrier::m_value0)
    .Double(&GelPackCarrier::m_value1)
    .Double(&GelPackCarrier::m_cavityLength)
    .Double(&GelPackCarrier::m_cavityWidth);

PT_REGISTER_CLASS(GridCarrier, MatrixCarrier, 219, 6)
    .QueryOffset(13)
    .Double(&GridCarrier::m_value0)
    .Double(&GridCarrier::m_value1)
    .Double(&GridCarrier::m_cavityLength)
    .Double(&GridCarrier::m_cavityWidth)
    .Ref(&GridCarrier::m_site);

// The placement values and the wrapper are not registered, which is why resetTransient sets them
// after a carrier has been read.
PT_REGISTER_CLASS(DieCarrier, Site, 140, 2)
    .Abstract()
    .Enum(&DieCarrier::m_type)
    .String(&DieCarrier::m_dieName)
    .Flag(&DieCarrier::m_taughtByFile)
    .Embedded(&DieCarrier::m_params);

// The pitches are registered here once for the waffle, gel pack and grid carriers, which derive
// from this class.
PT_REGISTER_CLASS(MatrixCarrier, DieCarrier, 141, 3)
    .Abstract()
    .QueryOffset(2)
    .Double(&MatrixCarrier::m_xPitch)
    .Double(&MatrixCarrier::m_yPitch);
