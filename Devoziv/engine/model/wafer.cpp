// The wafer recipe: its parameters, vision controller and pick-up site, construction and
// copies, the faces, the map's elements and the parameter getters.

#include "engine/db/par_spec.h"
#include "engine/db/restore_database.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/devices/core/log_file.h"

#include <cmath>
#include <span>

namespace {

// Builds and keeps the wafer recipe: parameters filled in from a table of rows like this one, a
// vision controller, a pick-up site and two element maps. Construction by name, copying and
// ordinary loading run buildParams, which creates just what is missing, so values already there
// survive. The parameter getters look a parameter up by name, read it and give its hold back. The
// map methods work on the set getMap hands out, and they and the element setters announce changes
// through elementsChanged.
struct WaferParSpec {
    const char* name;
    ParameterType type;
    int32_t selectable;
    const char* choices;
    const char* value;  // system units, as setValString reads it
    Units units;
    int32_t disable;
};

using engine::kYesNo;

// The wafer's parameters, in list order.
const WaferParSpec kWaferPars[] = {
    {wafer_par::kWaferType, PT_STRING, 1, "Round|Rectangular", "Round", PAR_NO_UNIT, 0},
    {wafer_par::kDiameter, PT_DOUBLE, 0, "", "10", PAR_LEN_UNIT, 0},
    {carrier_par::kXIndex, PT_DOUBLE, 0, "", "1", PAR_LEN_UNIT, 0},
    {carrier_par::kYIndex, PT_DOUBLE, 0, "", "1", PAR_LEN_UNIT, 0},
    {"X Wafer Tolerance", PT_DOUBLE, 0, "", "1", PAR_PERCENT_UNIT, 0},
    {"Y Wafer Tolerance", PT_DOUBLE, 0, "", "1", PAR_PERCENT_UNIT, 0},
    {"Theta Wafer Tolerance", PT_DOUBLE, 0, "", "1", PAR_ANGLE_UNIT, 0},
    {wafer_par::kXDieTolerance, PT_DOUBLE, 0, "", "1", PAR_PERCENT_UNIT, 0},
    {wafer_par::kYDieTolerance, PT_DOUBLE, 0, "", "1", PAR_PERCENT_UNIT, 0},
    {wafer_par::kThetaDieTolerance, PT_DOUBLE, 0, "", "1", PAR_ANGLE_UNIT, 0},
    {wafer_par::kPickupOrder, PT_STRING, 1, "Horizontal Lines|Horizontal Snake|Vertical Lines|Vertical Snake",
     "Horizontal Lines", PAR_NO_UNIT, 0},
    {wafer_par::kEjectionTime, PT_DOUBLE, 0, "", "100", PAR_TIME_UNIT, 0},
    {wafer_par::kChuckVacuumDelay, PT_DOUBLE, 0, "", "100", PAR_TIME_UNIT, 0},
    {carrier_par::kUpVelocity, PT_DOUBLE, 0, "", "1", PAR_VEL_UNIT, 0},
    {carrier_par::kUpHeight, PT_DOUBLE, 0, "", "2", PAR_LEN_UNIT, 0},
    {carrier_par::kRows, PT_LONG, 0, "", "1", PAR_NO_UNIT, 1},
    {carrier_par::kColumns, PT_LONG, 0, "", "1", PAR_NO_UNIT, 1},
    {"Multi Reticule Wafer", PT_STRING, 1, kYesNo, "No", PAR_NO_UNIT, 0},
    {wafer_par::kIncreaseMapSize, PT_LONG, 0, "", "0", PAR_NO_UNIT, 1},
    {"Use Wafer Limit Sensor", PT_STRING, 1, kYesNo, "No", PAR_NO_UNIT, 1},
    {wafer_par::kFirstDieID, PT_STRING, 0, "", "AA", PAR_NO_UNIT, 1},
    {wafer_par::kWCHEnabled, PT_STRING, 1, kYesNo, "No", PAR_NO_UNIT, 0},
    {wafer_par::kWafersPerCassette, PT_LONG, 0, "", "0", PAR_NO_UNIT, 1},
    {wafer_par::kSlotIndex, PT_DOUBLE, 0, "", "1", PAR_LEN_UNIT, 0},
    {wafer_par::kFirstSlotLocation, PT_LONG, 0, "", "0", PAR_LEN_UNIT, 1},
    {wafer_par::kBarcodeReaderEnabled, PT_STRING, 1, kYesNo, "No", PAR_NO_UNIT, 0},
};

constexpr int32_t kOnePointFunction = 2;
constexpr int32_t kTwoPointFunction = 4;

// The wafer's vision controller: "1st Cam Align" with "1p" (active) and "2p".
Vision* newWaferVision()
{
    auto* vision = engine::newVision();
    auto* entry = new VisionDataEntry(wafer_par::kFirstCamAlign);
    entry->addConfiguration(kOnePointFunction, "1p");
    entry->addConfiguration(kTwoPointFunction, "2p");
    entry->setActiveConfiguration("1p");
    vision->addDataEntry(entry);
    return vision;
}

// The pick-up site standing for the wafer: named after it, with its name as alias. Like
// the other carriers' own sites it does not point back at the wafer, so the two do not
// hold each other in memory for good.
CarrierSite* newPickupSite(const PtString& waferName)
{
    auto* site = new CarrierSite;
    site->m_siteName = waferName;
    site->m_alias = waferName;
    site->m_enabled = 1;
    site->m_value23 = 1.0;
    return site;
}

// Every element of source copied, in order, into target (new objects in target's base).
void copyElements(WaferElementSet& source, WaferElementSet& target, PtBase* base)
{
    for (uint32_t i = 0; i < source.GetNum(); ++i) {
        WaferElement* e = nullptr;
        if (source.Get(e, i) != 0 || !e)
            break;
        // The copy is made while e is still held, because e may leave memory once Unget gives the
        // hold back.
        auto* copy = new WaferElement(*e);
        source.Unget(e);
        if (base)
            copy->Assign(base);
        target.Append(copy);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// WaferElement

WaferElement::WaferElement(double x, double y, int32_t code, int32_t number)
    : m_value0(number), m_x(x), m_y(y), m_code(code)
{
}

// Starts from a fresh PtObject and leaves m_proxy out, so the copy has neither the stored identity
// nor the client wrapper of the other element.
WaferElement::WaferElement(const WaferElement& other)
    : PtObject(), m_value0(other.m_value0), m_x(other.m_x), m_y(other.m_y), m_code(other.m_code)
{
}

// The holder detaches the wrapper first, so a client still holding it never reaches a
// freed element.
WaferElement::~WaferElement() = default;

void WaferElement::Activate()
{
    PtObject::Activate();
    m_proxy.release();
    wafer_map::elementsChanged();
}

int WaferElement::PostRefresh(int result)
{
    // A refresh can replace the members with the stored values, so it is announced just as a
    // setter's change is.
    wafer_map::elementsChanged();
    return result;
}

// Stores the code at once and turns Store's 0 for success into 1. If the store fails the result is
// 0, but the element in memory keeps the new code and the change has already been announced.
int WaferElement::putCode(int32_t code)
{
    m_code = code;
    MarkModified();
    wafer_map::elementsChanged();
    return Store(3) == 0 ? 1 : 0;
}

// Changes the position in memory and announces it; marking and storing are left to the caller,
// whereas putCode does both itself.
void WaferElement::putX(double x)
{
    m_x = x;
    wafer_map::elementsChanged();
}

void WaferElement::putY(double y)
{
    m_y = y;
    wafer_map::elementsChanged();
}

IWaferElement* WaferElement::getProxy() { return m_proxy.getProxy(this); }

// ---------------------------------------------------------------------------------------
// Wafer: life cycle

Wafer::Wafer() { m_type = DIE_CARRIER_WAFER; }

// Builds nothing, since the database fills in the stored members after this and Activate then
// completes the wafer.
Wafer::Wafer(DbCtor t) : MatrixCarrier(t) {}

Wafer::Wafer(const PtString& name) : MatrixCarrier(name)
{
    m_type = DIE_CARRIER_WAFER;
    buildParams();
}

Wafer::Wafer(const PtString& newName, const Wafer& source)
    : MatrixCarrier(newName, source),
      m_centerX(source.m_centerX),
      m_centerY(source.m_centerY),
      m_bindX(source.m_bindX),
      m_bindY(source.m_bindY),
      m_streetTaught(source.m_streetTaught),
      m_streetX(source.m_streetX),
      m_streetY(source.m_streetY),
      m_bindCorrX(source.m_bindCorrX),
      m_bindCorrY(source.m_bindCorrY),
      m_bindCorrT(source.m_bindCorrT)
{
    m_type = DIE_CARRIER_WAFER;
    auto& from = const_cast<Wafer&>(source);  // the sets hand out elements held, not const
    // The new wafer is in no database yet, so the copied elements are given no base either.
    copyElements(from.m_map1, m_map1, nullptr);
    copyElements(from.m_map2, m_map2, nullptr);
    if (source.m_vision)
        m_vision = engine::newVision(source.m_vision);
    // The source's pick-up site was not taken over, so this makes a new one carrying the new
    // wafer's name.
    buildParams();
}

Wafer::~Wafer()
{
    m_proxy.release();
}

void Wafer::Activate()
{
    PtObject::Activate();
    m_proxy.release();
    // A loaded wafer has no walk yet, so none is dropped: that would take the walk's lock
    // under the database's lock, which a walk takes the other way round.
    m_heldVision.hold(m_vision);
    m_heldSite.hold(m_site);
    // During a restore the wafer stays as it was loaded; buildParams could add objects to it and
    // mark it modified.
    if (restoreInProgress())
        return;
    resetTransient();
    buildParams();
}

int Wafer::PostRefresh(int result)
{
    // The refresh may have put other objects behind m_vision and m_site, so the holds move to the
    // present ones. Unlike a freshly loaded wafer, this one may have a walk over its old map,
    // which is dropped.
    m_heldVision.hold(m_vision);
    m_heldSite.hold(m_site);
    dropWalk();
    return result;
}

int Wafer::PreDelete(int, odb::PtLockArg, odb::PtWatchArg) { return deleteVisionModelFiles(m_vision); }

IWafer* Wafer::getWaferProxy()
{
    // The wrapper's interface takes the engine object as an int32_t pointer, so the cast only
    // carries the address through and nothing may read an integer there.
    return m_proxy.getProxy(this, [](IWafer* w, Wafer* e) { return w->_setPointer2(reinterpret_cast<int32_t*>(e)); });
}

IDieCarrier* Wafer::getProxy()
{
    IWafer* wafer = getWaferProxy();
    if (!wafer)
        return nullptr;
    IDieCarrier* carrier = nullptr;
    // QueryInterface takes a reference of its own for the caller, so the one from getWaferProxy is
    // released below whether the query succeeds or not.
    if (FAILED(wafer->QueryInterface(IDieCarrier::iid, reinterpret_cast<void**>(&carrier))))
        carrier = nullptr;
    wafer->Release();
    return carrier;
}

// Safe to repeat, as each part is made only when absent. A wafer loaded with a diameter of 150
// keeps it, while one that lacks the parameter gets the table's 10.
int Wafer::buildParams()
{
    if (!m_vision) {
        m_vision = newWaferVision();
        MarkModified();
    }
    m_heldVision.hold(m_vision);
    // A wafer in a database needs its vision there too; without a base of its own the wafer leaves
    // the vision unassigned for now.
    if (GetBase() && !m_vision->GetBase())
        m_vision->Assign(GetBase());

    for (const WaferParSpec& s : kWaferPars) {
        if (m_params.exists(s.name))
            continue;
        // The parameter is created with an empty value, and the table's text is then read in by
        // setValString.
        auto* p = new Parameter(s.name, s.type, s.selectable, 0, s.choices, PtString(), s.units, s.disable);
        p->setValString(s.value);
        m_params.add(p, 1);
    }

    if (!m_site) {
        m_site = newPickupSite(m_name);
        MarkModified();
    }
    m_heldSite.hold(m_site);
    if (GetBase() && !m_site->GetBase())
        m_site->Assign(GetBase());
    return 1;
}

int Wafer::changeParlist() { return rebuildParams(); }

// ---------------------------------------------------------------------------------------
// Map

WaferElement* Wafer::AddWaferElement(WaferElement* element)
{
    if (!element)
        return nullptr;
    // The element joins the wafer's database before it enters the map; one that already has a base
    // is left where it is.
    if (GetBase() && !element->GetBase())
        element->Assign(GetBase());
    getMap().Append(element);
    wafer_map::elementsChanged();
    return element;
}

// The element comes back with the hold that Get took, so the caller has to give it back. An index
// outside the map gives null.
WaferElement* Wafer::GetElementByIndex(int32_t index)
{
    WaferElementSet& map = getMap();
    if (index < 0 || static_cast<uint32_t>(index) >= map.GetNum())
        return nullptr;
    WaferElement* e = nullptr;
    return map.Get(e, static_cast<uint32_t>(index)) == 0 ? e : nullptr;
}

void Wafer::clearMap()
{
    // Each element's stored object goes with the wafer's next store (a refresh before
    // then gives the map back); one never stored goes with its last hold. From the end,
    // so that no element moves.
    WaferElementSet& map = getMap();
    // Counting n down to 1 and using n - 1 keeps the unsigned counter from wrapping: a map of
    // three drops 2, 1, 0. A failure ends the loop and leaves the elements not yet reached.
    for (uint32_t n = map.GetNum(); n > 0; --n)
        if (map.Seek(n - 1) != 0 || map.Drop() != 0)
            break;
    MarkModified();
    wafer_map::elementsChanged();
}

void Wafer::copyMap()
{
    // clearMap empties whichever map is current, so the flag goes to 0 first to aim it at m_map1.
    // Without this, m_map2 could be emptied before it is copied.
    m_currentMap = 0;
    clearMap();
    copyElements(m_map2, m_map1, GetBase());
    // The second map is current from here on, whatever the flag was before the call.
    m_currentMap = 1;
    MarkModified();
    wafer_map::elementsChanged();
}

WaferElement* Wafer::getElement(double x, double y)
{
    engine::logBuf("Wafer::getElement");
    const double hx = getXIndex() / 2, hy = getYIndex() / 2;
    WaferElementSet& map = getMap();
    for (uint32_t i = 0; i < map.GetNum(); ++i) {
        WaferElement* e = nullptr;
        if (map.Get(e, i) != 0 || !e)
            break;
        // An element covers half an index to each side of its centre, edges excluded. With an
        // index of 1, the element at x = 5 takes points between 4.5 and 5.5, and a point at
        // exactly 4.5 belongs to no element.
        if (e->m_x - hx < x && x < e->m_x + hx && e->m_y - hy < y && y < e->m_y + hy)
            return e;  // held for the caller
        map.Unget(e);
    }
    return nullptr;
}

int32_t Wafer::getDieCount()
{
    WaferElementSet& map = getMap();
    int32_t count = 0;
    for (uint32_t i = 0; i < map.GetNum(); ++i) {
        WaferElement* e = nullptr;
        if (map.Get(e, i) != 0 || !e)
            break;
        // Only good dice count, so cells that generateMap laid outside the wafer, coded
        // BIN_CODE_NO_DIE, are passed over.
        if (e->m_code == BIN_CODE_GOOD_DIE)
            ++count;
        map.Unget(e);
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Parameters

void Wafer::setParameterValue(const char* name, double value)
{
    // A name not in the list is ignored without an error. The new value is not stored here.
    if (Parameter* p = m_params.getPar(name)) {
        p->setDoubleVal(value);
        p->Forget();
    }
}

bool Wafer::choiceIs(const char* name, const char* value)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return false;
    // The match is exact, including case, and is made before the hold goes back. A missing
    // parameter counts as no match, so a wafer without a type is not round.
    const bool is = p->m_strValue.str() == value;
    p->Forget();
    return is;
}

bool Wafer::isRound() { return choiceIs(wafer_par::kWaferType, "Round"); }
double Wafer::getDiameter() { return doubleParameter(wafer_par::kDiameter); }
// generateRectangularMap passes the map's diagonal here: 4 columns by 3 rows at an index of 1 give
// 2 * sqrt(2 * 2 + 1.5 * 1.5) = 5.
void Wafer::setDiameter(double value) { setParameterValue(wafer_par::kDiameter, value); }
// The distance between neighbouring columns of the map, which generateMap also uses as the cell's
// width.
double Wafer::getXIndex() { return doubleParameter(carrier_par::kXIndex); }
void Wafer::setXIndex(double value) { setParameterValue(carrier_par::kXIndex, value); }
double Wafer::getYIndex() { return doubleParameter(carrier_par::kYIndex); }
void Wafer::setYIndex(double value) { setParameterValue(carrier_par::kYIndex, value); }
double Wafer::getXDieTolerance() { return doubleParameter(wafer_par::kXDieTolerance); }
double Wafer::getYDieTolerance() { return doubleParameter(wafer_par::kYDieTolerance); }
double Wafer::getThetaDieTolerance() { return doubleParameter(wafer_par::kThetaDieTolerance); }
double Wafer::getEjectionTime() { return doubleParameter(wafer_par::kEjectionTime); }
double Wafer::getChuckVacuumDelay() { return doubleParameter(wafer_par::kChuckVacuumDelay); }
double Wafer::getUpHeight() { return doubleParameter(carrier_par::kUpHeight); }
double Wafer::getUpVelocity() { return doubleParameter(carrier_par::kUpVelocity); }
int32_t Wafer::getIncreaseMapSizeBy() { return integerParameter(wafer_par::kIncreaseMapSize); }
bool Wafer::getWCHEnabled() { return choiceIs(wafer_par::kWCHEnabled, "Yes"); }
bool Wafer::getBarcodeReaderEnabled() { return choiceIs(wafer_par::kBarcodeReaderEnabled, "Yes"); }
int32_t Wafer::getNumberOfWafersPerCassette() { return integerParameter(wafer_par::kWafersPerCassette); }
int32_t Wafer::getFirstSlotLocation() { return integerParameter(wafer_par::kFirstSlotLocation); }
// The step from slot to slot on the elevator. With the table's first location 0 and index 1,
// moveToSlot(3) aims at 0 + 3 * 1 = 3.
double Wafer::getIndex() { return doubleParameter(wafer_par::kSlotIndex); }
int32_t Wafer::getPickupOrder() { return choiceIndex(wafer_par::kPickupOrder); }

PtString Wafer::getFirstDieID()
{
    Parameter* p = m_params.getPar(wafer_par::kFirstDieID);
    if (!p)
        return PtString();
    // Copied out before Forget, since the parameter may be freed with its last hold.
    PtString value = p->m_strValue;
    p->Forget();
    return value;
}

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(WaferElement, PtObject, 199, 1)
    .Int(&WaferElement::m_value0)
    .Double(&WaferElement::m_x)
    .Double(&WaferElement::m_y)
    .Int(&WaferElement::m_code);

// Lists the members that are stored. The held pointers and the wrapper are not among them, which
// is why Activate sets them up again after each load.
PT_REGISTER_CLASS(Wafer, MatrixCarrier, 200, 10)
    .Set(&Wafer::m_map1)
    .Set(&Wafer::m_map2)
    .Flag(&Wafer::m_currentMap)
    .Double(&Wafer::m_centerX)
    .Double(&Wafer::m_centerY)
    .Double(&Wafer::m_bindX)
    .Double(&Wafer::m_bindY)
    .Flag(&Wafer::m_streetTaught)
    .Double(&Wafer::m_streetX)
    .Double(&Wafer::m_streetY)
    .Double(&Wafer::m_bindCorrX)
    .Double(&Wafer::m_bindCorrY)
    .Double(&Wafer::m_bindCorrT)
    .Ref(&Wafer::m_vision)
    .Ref(&Wafer::m_site)
    .String(&Wafer::m_mapFileName);
