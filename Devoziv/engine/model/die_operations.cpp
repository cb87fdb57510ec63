// The die's operations: typed getters by list and name, the getters that convert a choice
// or compute a value, the post-bond inspection timing, the carrier's angle, the dispense
// sets, the stamping shape and the sinter carrier.

#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/devices/core/trace.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A missing parameter reads as 0, which a caller cannot tell from a stored 0. The pointer from
// getPar comes with a hold, and Forget gives it back once the value is copied out.
int32_t longOf(ParList& list, const char* name)
{
    int32_t value = 0;
    if (Parameter* p = list.getPar(name)) {
        p->getLongVal(value);
        p->Forget();
    }
    return value;
}

// Works like longOf for parameters of floating type: 0 stands in for a missing one, and the hold
// is given back before the return.
double doubleOf(ParList& list, const char* name)
{
    double value = 0;
    if (Parameter* p = list.getPar(name)) {
        p->getDoubleVal(value);
        p->Forget();
    }
    return value;
}

// The text is copied into a PtString of its own before Forget, so the result does not depend on
// the parameter staying alive. A missing parameter gives a default PtString.
PtString textOf(ParList& list, const char* name)
{
    PtString value;
    if (Parameter* p = list.getPar(name)) {
        value = p->getValString();
        p->Forget();
    }
    return value;
}

// The 0-based index of the value among the parameter's choices; -1 when it is none of them
// (or the parameter is missing).
int32_t indexOf(ParList& list, const char* name)
{
    int32_t index = -1;
    if (Parameter* p = list.getPar(name)) {
        index = p->getChoiceIndex();
        p->Forget();
    }
    return index;
}

// The caller says which choice counts as "on", because the lists differ in their order: some have
// it at 0, others at 1. A missing parameter has index -1 and so reads as off.
bool isChoice(ParList& list, const char* name, int32_t enabledIndex) { return indexOf(list, name) == enabledIndex; }

// Tips and pastes are compared by name, not by address, so two objects with equal names match. A
// null on either side is no match, even against another null; DispenseSet::sameTipAndPaste treats
// two nulls as equal.
bool sameName(const Tip* a, const Tip* b) { return a && b && a->m_name == b->m_name; }
bool sameName(const Paste* a, const Paste* b) { return a && b && a->m_name == b->m_name; }

}  // namespace

// ---------------------------------------------------------------------------------------
// GeneralParList

double Die::getWidth() { return doubleOf(m_generalParams, die_par::kWidth); }
double Die::getHeight() { return doubleOf(m_generalParams, die_par::kHeight); }
double Die::getThickness() { return doubleOf(m_generalParams, "Thickness"); }

// The choice index is turned into the number the callers use: 0, 1, 2 and 3 become 1, 3, 5 and 15,
// in binary 0001, 0011, 0101 and 1111. A missing parameter or another index gives 0, which none of
// the choices yields.
int32_t Die::getDieOrientations()
{
    switch (indexOf(m_generalParams, "Die Orientations")) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 5;
    case 3: return 15;
    default: return 0;
    }
}

// The index is cast straight to the enum, so the parameter's choices must stand in the order of
// the enum's values. The range test comes before the cast and turns the -1 of a missing parameter
// into the unknown type.
DIE_CARRIERS_TYPE Die::getCarrierType()
{
    const int32_t index = indexOf(m_generalParams, die_par::kGetDieFrom);
    return index >= DIE_CARRIER_WAFFLE && index <= DIE_CARRIER_NONE ? static_cast<DIE_CARRIERS_TYPE>(index)
                                                                   : DIE_CARRIER_UNKNOWN_TYPE;
}

// The name comes from this table by index, not from the parameter's own text: index 2 gives "Gel
// Pack". A new carrier kind needs its entry here and the bound of 6 raised with it. An index
// outside the table gives the text "0".
PtString Die::getCarrierTypeName()
{
    static constexpr const char* kNames[] = {"Waffle", "Wafer", "Gel Pack", "Reel Feeder", "Workholder", "None"};
    const int32_t index = indexOf(m_generalParams, die_par::kGetDieFrom);
    return index >= 0 && index < 6 ? PtString(kNames[index]) : PtString("0");
}

// ---------------------------------------------------------------------------------------
// CycleParList

bool Die::getDispensing() { return isChoice(m_cycleParams, "Dispensing", 1); }
// "Dispensing" and "Stamping" are on at choice 1, while the other yes/no getters of this list test
// for choice 0. The number has to follow the order of the parameter's choices.
bool Die::getStampingEnabled() { return isChoice(m_cycleParams, "Stamping", 1); }
// Getters of this list that return int32_t hand out the raw choice index, so the caller interprets
// it, and must expect -1 for a missing parameter.
int32_t Die::getSurfaceDetection() { return indexOf(m_cycleParams, "Surface Detection"); }
bool Die::getFlipper() { return isChoice(m_cycleParams, "Flipper", 0); }
int32_t Die::getDieInkDot() { return indexOf(m_cycleParams, "Die Ink Dot"); }
bool Die::getPickPlace() { return isChoice(m_cycleParams, "Pick & Place", 0); }
int32_t Die::getFluxer() { return indexOf(m_cycleParams, "Fluxer"); }
bool Die::getHighAccuracyFlipChip() { return isChoice(m_cycleParams, "High Accuracy Flip Chip", 0); }
bool Die::getULC() { return isChoice(m_cycleParams, "ULC", 0); }
bool Die::getULCAccurateTheta() { return isChoice(m_cycleParams, "ULC Accurate Theta", 0); }
double Die::getULCAccurateThetaTolerance() { return doubleOf(m_cycleParams, "ULC Accurate Theta Tolerance"); }
int32_t Die::getPostBondInspection() { return indexOf(m_cycleParams, die_par::kPostBondInspection); }
int32_t Die::getPostBondInspectionWriteTo() { return indexOf(m_cycleParams, "Post-Bond Inspection Write To"); }
PtString Die::getPostBondInspectionFileName() { return textOf(m_cycleParams, "Post-Bond Inspection File Name"); }
int32_t Die::getPrePickupAlign() { return indexOf(m_cycleParams, "Pre-Pickup Align"); }
int32_t Die::getInCaseOfFailure() { return indexOf(m_cycleParams, "In Case of Failure"); }
bool Die::getCycleControlSinterEnabled() { return isChoice(m_cycleParams, "Silver Sintering", 0); }
bool Die::getPrecisingEnabled() { return isChoice(m_cycleParams, "Precising", 0); }

// ---------------------------------------------------------------------------------------
// PUParList

int32_t Die::getPickupToolRotation() { return indexOf(m_puParams, "Pickup Tool Rotation") * 90; }
PtString Die::getPickupToolName() { return textOf(m_puParams, "Pickup Tool Name"); }
// Reads the same parameter as getPickupToolName, but as the position among its choices rather than
// as text; -1 means that the text is none of them.
int32_t Die::getPickupToolIndex() { return indexOf(m_puParams, "Pickup Tool Name"); }
int32_t Die::getPickupTime() { return longOf(m_puParams, "Pickup Time"); }
int32_t Die::getPickupForce() { return longOf(m_puParams, "Pickup Force"); }
double Die::getPickupSearchVelocity() { return doubleOf(m_puParams, "Pickup Search Velocity"); }
double Die::getPickupSearchHeight() { return doubleOf(m_puParams, "Pickup Search Height"); }
bool Die::getPickupActivateSolenoid() { return isChoice(m_puParams, "Activate Solenoid", 0); }
int32_t Die::getPickupSolenoidDelay() { return longOf(m_puParams, "Solenoid Delay"); }
int32_t Die::getPickupSolenoidTime() { return longOf(m_puParams, "Solenoid Time"); }
// Here choice 1 means on, as for "One-step Bond"; the solenoid getter above tests choice 0.
bool Die::getOneStepPickup() { return isChoice(m_puParams, "One-step Pickup", 1); }
double Die::getXPickupOffset() { return doubleOf(m_puParams, "X Pickup Offset"); }
double Die::getYPickupOffset() { return doubleOf(m_puParams, "Y Pickup Offset"); }

// Changes the value in the parameter list only; nothing is stored here, so saving is up to the
// caller. If the parameter is missing the call does nothing and gives no sign of it.
void Die::setXPickupOffset(double value)
{
    if (Parameter* p = m_puParams.getPar("X Pickup Offset")) {
        p->setDoubleVal(value);
        p->Forget();
    }
}

void Die::setYPickupOffset(double value)
{
    if (Parameter* p = m_puParams.getPar("Y Pickup Offset")) {
        p->setDoubleVal(value);
        p->Forget();
    }
}

// ---------------------------------------------------------------------------------------
// BondParList

int32_t Die::getBondTime() { return longOf(m_bondParams, "Bond Time"); }
int32_t Die::getBondForce() { return longOf(m_bondParams, "Bond Force"); }
double Die::getBondSearchVelocity() { return doubleOf(m_bondParams, "Search Velocity"); }
double Die::getBondSearchHeight() { return doubleOf(m_bondParams, "Search Height"); }
bool Die::getBondThicknessControl() { return isChoice(m_bondParams, "Bond Thickness Control", 0); }
double Die::getBondLineThickness() { return doubleOf(m_bondParams, "Bond Line Thickness"); }
double Die::getZOffset() { return doubleOf(m_bondParams, "Z Offset"); }
int32_t Die::getContactTime() { return longOf(m_bondParams, "Contact Time"); }
int32_t Die::getScrubbing() { return indexOf(m_bondParams, "Scrubbing"); }
int32_t Die::getScrubbingDelay() { return longOf(m_bondParams, "Scrubbing Delay"); }
int32_t Die::getNumberOfCycles() { return longOf(m_bondParams, "Number of Cycles"); }
double Die::getXAmplitude() { return doubleOf(m_bondParams, "X Amplitude"); }
double Die::getYAmplitude() { return doubleOf(m_bondParams, "Y Amplitude"); }
double Die::getXVelocity() { return doubleOf(m_bondParams, "X Velocity"); }
double Die::getYVelocity() { return doubleOf(m_bondParams, "Y Velocity"); }
int32_t Die::getXCycles() { return longOf(m_bondParams, "X Cycles"); }
int32_t Die::getYCycles() { return longOf(m_bondParams, "Y Cycles"); }
// The pickup list has parameters of the same three solenoid names. The list passed in decides
// which step's values are read, so a getter copied from one section to the other must change its
// list too.
bool Die::getBondActivateSolenoid() { return isChoice(m_bondParams, "Activate Solenoid", 0); }
int32_t Die::getBondSolenoidDelay() { return longOf(m_bondParams, "Solenoid Delay"); }
int32_t Die::getBondSolenoidTime() { return longOf(m_bondParams, "Solenoid Time"); }
int32_t Die::getGripperDelay() { return longOf(m_bondParams, "Gripper Delay"); }
int32_t Die::getGripperTime() { return longOf(m_bondParams, "Gripper Time"); }
bool Die::getActivateUltrasonic() { return isChoice(m_bondParams, "Activate Ultrasonic", 0); }
int32_t Die::getUltrasonicDelay() { return longOf(m_bondParams, "Ultrasonic Delay"); }
int32_t Die::getUltrasonicTime() { return longOf(m_bondParams, "Ultrasonic Time"); }
bool Die::getOneStepBond() { return isChoice(m_bondParams, "One-step Bond", 1); }
PtString Die::getKeepVacuumON() { return textOf(m_bondParams, die_par::kKeepVacuumON); }

// Reads one group of offsets by its 0-based index through three levels: the parameter holds a list
// of groups, each group is a parameter holding a list, and that list has X, Y, Z and Theta.
// Returns 1 with all four outputs set, or 0 after a log entry with the outputs untouched.
int Die::getBondOffsets(double& x, double& y, double& z, double& theta, int32_t group)
{
    // Logs the reason and yields the failure value, so each early exit can be written as one
    // return statement.
    auto refuse = [&](const std::string& why) {
        engine::traceLog("Die::getBondOffsets: die \"" + m_name.str() + "\", group " + std::to_string(group) + ": " +
                             why,
                         2);
        return 0;
    };
    // The group list is reached through this parameter, so its hold is kept until the last value
    // has been read, and each exit below has to give it back.
    Parameter* offsets = m_bondParams.getPar(die_par::kBondOffsets);
    ParList* groups = nullptr;
    const bool haveGroups = offsets && offsets->getParListVal(groups) && groups;
    // The parameter may be there without holding a list; its hold must then be given back before
    // refusing.
    if (!haveGroups) {
        if (offsets)
            offsets->Forget();
        return refuse("the die has no bond offsets");
    }
    // Valid groups run from 0 to Count() - 1: with two groups, 0 and 1 pass and 2 is refused. An
    // empty list refuses every index.
    if (group < 0 || static_cast<uint32_t>(group) >= groups->Count()) {
        offsets->Forget();
        return refuse("no such group");
    }
    Parameter* holder = groups->Item(static_cast<uint32_t>(group));
    ParList* values = nullptr;
    int rc = 0;
    if (holder && holder->getParListVal(values) && values) {
        // The values go into a local array first, so that a group lacking, say, Theta does not
        // leave the caller with three new values and one old one.
        double read[4] = {};
        const char* names[4] = {"X", "Y", "Z", "Theta"};
        rc = 1;
        // The loop ends at the first value that is missing or is not readable as a double, since
        // rc is part of its condition.
        for (int i = 0; i < 4 && rc; ++i) {
            Parameter* p = values->getPar(names[i]);
            rc = p && p->getDoubleVal(read[i]) ? 1 : 0;
            if (p)
                p->Forget();
        }
        if (rc) {
            x = read[0];
            y = read[1];
            z = read[2];
            theta = read[3];
        }
    }
    // The holds are given back from the inside out, the group before the parameter whose list
    // contains it, on success and on failure alike.
    if (holder)
        holder->Forget();
    offsets->Forget();
    return rc ? 1 : refuse("the group is incomplete");
}

// ---------------------------------------------------------------------------------------
// StampingParList, FluxingParList, FlipperParList, PrecisingParList

PtString Die::getStamperToolName() { return textOf(m_stampingParams, "Stamper Tool Name"); }
int32_t Die::getStampingTime() { return longOf(m_stampingParams, "Stamping Time"); }
// "Search Height" and "Search Velocity" are also names in the bond list; only the list tells the
// two settings apart.
double Die::getStampingSearchHeight() { return doubleOf(m_stampingParams, "Search Height"); }
int32_t Die::getStampingSearchForce() { return longOf(m_stampingParams, "Search Force"); }
double Die::getStampingSearchVelocity() { return doubleOf(m_stampingParams, "Search Velocity"); }
int32_t Die::getDippingTime() { return longOf(m_stampingParams, "Dipping Time"); }
double Die::getDippingHeightDelta() { return doubleOf(m_stampingParams, "Dipping Height Delta"); }

int32_t Die::getFluxingTime() { return longOf(m_fluxingParams, "Fluxing Time"); }
int32_t Die::getFluxingForce() { return longOf(m_fluxingParams, "Fluxing Force"); }
double Die::getFluxingSearchVelocity() { return doubleOf(m_fluxingParams, "Fluxing Search Velocity"); }
double Die::getFluxingSearchHeight() { return doubleOf(m_fluxingParams, "Fluxing Search Height"); }
double Die::getFluxingUpVelocity() { return doubleOf(m_fluxingParams, "Fluxing Up Velocity"); }
double Die::getFluxingUpHeight() { return doubleOf(m_fluxingParams, "Fluxing Up Height"); }

PtString Die::getFlipMode() { return textOf(m_flipperParams, "Mode"); }
int32_t Die::getFlipPlaceTime() { return longOf(m_flipperParams, "Place Time"); }
int32_t Die::getFlipPlaceForce() { return longOf(m_flipperParams, "Place Force"); }
double Die::getFlipPlaceSearchVelocity() { return doubleOf(m_flipperParams, "Place Search Velocity"); }
// The text is the lookup key and is passed on as it stands. A key that the list does not have
// would read as 0 without any message, so a change here has to go together with the parameter's
// name in the list.
double Die::getFlipPlaceSearchHight() { return doubleOf(m_flipperParams, "Place Search Hight"); }
int32_t Die::getFlipPickupTime() { return longOf(m_flipperParams, "Pickup Time"); }
int32_t Die::getFlipPickupForce() { return longOf(m_flipperParams, "Pickup Force"); }
double Die::getFlipPickupSearchVelocity() { return doubleOf(m_flipperParams, "Pickup Search Velocity"); }
double Die::getFlipPickupSearchHeight() { return doubleOf(m_flipperParams, "Pickup Search Height"); }
int32_t Die::getFlipAirPuffTime() { return longOf(m_flipperParams, "Air Puff Time"); }

int32_t Die::getPrecisingForce() { return longOf(m_precisingParams, "Precising Force"); }
double Die::getPrecisingSearchVelocity() { return doubleOf(m_precisingParams, "Precising Search Velocity"); }
double Die::getPrecisingSearchHeight() { return doubleOf(m_precisingParams, "Precising Search Height"); }
int32_t Die::getPrecisingPickupTime() { return longOf(m_precisingParams, "Precising Pickup Time"); }
int32_t Die::getPrecisingPlacementTime() { return longOf(m_precisingParams, "Precising Placement Time"); }
double Die::getPrecisingUpVelocity() { return doubleOf(m_precisingParams, "Precising Up Velocity"); }
double Die::getPrecisingUpHeight() { return doubleOf(m_precisingParams, "Precising Up Height"); }

// ---------------------------------------------------------------------------------------
// Post-bond inspection

bool Die::isPostBondInspectionDue()
{
    // While inspection is disabled the counter stands still, and counting goes on from the same
    // value when it is enabled again. A missing parameter has index -1 and does not count as
    // disabled.
    if (getPostBondInspection() == 1)  // "Disable"
        return false;
    // Each call counts as one step, so the question must not be asked twice for the same bond: the
    // second call would bring the next inspection forward.
    ++m_inspectionCounter;
    const int32_t latency = longOf(m_cycleParams, die_par::kPostBondInspectionLatency);
    // With a latency of 3 the first two calls return false, the third returns true and restarts
    // the count, and the sixth is the next one due. A latency of 0, which is also what a missing
    // parameter gives, makes no call due.
    if (latency > 0 && m_inspectionCounter == latency) {
        m_inspectionCounter = 0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The carrier's angle

double Die::maxDieAngle()
{
    DieCarrier* c = carrier();
    if (!c) {
        engine::traceLog("Die::maxDieAngle: no carrier of the die \"" + m_name.str() + "\"", 2);
        // -1 means that there is no cavity to calculate with. It is distinct from 0, the answer
        // for a die that does not fit its cavity even when straight.
        return -1.0;
    }
    if (c->getType() != DIE_CARRIER_WAFFLE)
        return -1.0;
    // The cavity's width is set against the die's height and its length against the die's width;
    // the fit test and both angles below rely on this pairing.
    const double py = c->getCavityWidth();
    const double px = c->getCavityLength();
    const double w = getWidth();
    const double h = getHeight();
    // A die larger than the cavity in either direction has no room to turn. Past this test h <= py
    // and w <= px, which keeps both differences below on the expected side of phi.
    if (h > py || w > px)
        return 0.0;
    const double pi = std::acos(-1.0);
    const double d = std::sqrt(w * w + h * h);
    // phi is the angle between the die's diagonal d and its width. Turned by t, the die takes up
    // d*sin(phi + t) across the cavity's width and d*cos(phi - t) along its length.
    const double phi = std::atan2(h, w);
    // The angle at which the turned height reaches py. With py >= d no rotation can touch that
    // wall, so pi stands for "no limit"; the test also keeps the argument of asin at or below 1,
    // beyond which the result would be NaN.
    const double a1 = py >= d ? pi : std::fabs(std::asin(py / d) - phi);
    // The same for the other wall. For a 4 by 3 die d is 5 and phi is 36.87 degrees: py = 4 allows
    // 53.13 - 36.87 = 16.26 degrees, px = 4.5 allows 36.87 - 25.84 = 11.03, and the result is
    // 11.03.
    const double a2 = px >= d ? pi : std::fabs(std::acos(px / d) - phi);
    // The nearer wall decides. The angles are in radians up to here and the result is in degrees;
    // a cavity at least as large as the diagonal both ways gives 180.
    return (a2 < a1 ? a2 : a1) * 180.0 / pi;
}

double Die::getMaximumAngle()
{
    // Without a carrier of its name and kind the die is no waffle pack's: the set limit holds.
    DieCarrier* c = carrier();
    if (!c)
        engine::traceLog("Die::getMaximumAngle: no carrier of the die \"" + m_name.str() + "\"", 2);
    // The kind is tested before maxDieAngle is called, so its -1 for other carriers is not taken
    // for a limit. A missing calculation parameter is not "Auto" and leads to the set limit as
    // well.
    if (c && c->getType() == DIE_CARRIER_WAFFLE &&
        textOf(m_generalParams, die_par::kAngleCalculation) == PtString("Auto"))
        return maxDieAngle();
    return doubleOf(m_generalParams, die_par::kMaximumAngle);
}

// ---------------------------------------------------------------------------------------
// Dispense sets

template <class Match>
DispenseSet* Die::findSet(Match&& match)
{
    // Returns the first match in the order of the set, or null. A match comes back with the hold
    // that Get took, so each caller has to Forget it, even one that only wants to know whether it
    // exists.
    for (uint32_t i = 0; i < m_dispenseSets.GetNum(); ++i) {
        DispenseSet* set = nullptr;
        // A set that cannot be fetched brings no hold, so it is passed over without an Unget.
        if (m_dispenseSets.Get(set, i) != 0)
            continue;
        if (match(*set))
            return set;  // the Get's hold is the caller's
        m_dispenseSets.Unget(set);
    }
    return nullptr;
}

template <class Match>
void Die::deleteSets(Match&& match)
{
    // The header does not advance i, because a drop moves the following sets up by one. With A, B,
    // C and B dropped at 1, C is now at 1 and must still be tested.
    for (uint32_t i = 0; i < m_dispenseSets.GetNum();) {
        DispenseSet* set = nullptr;
        if (m_dispenseSets.Get(set, i) != 0) {
            // Without this step a set that cannot be fetched would keep the loop at the same index
            // for good.
            ++i;
            continue;
        }
        if (!match(*set)) {
            m_dispenseSets.Unget(set);
            ++i;
            continue;
        }
        // Drop acts on the current position, so the cursor has to be put on i first.
        m_dispenseSets.Seek(i);
        m_dispenseSets.Drop();  // its stored object goes with the die's next store
        // The hold from Get keeps the object valid while m_keptSets lets go of it. That hold goes
        // last, with Forget instead of Unget, since the object is no longer in the set.
        m_keptSets.drop(set);
        set->Forget();
    }
}

// Depth 1 writes the die's record with what is new in it, so adding or removing a dispense set
// does not also save parameter edits that are still open. A die of no database reports that and
// stores nothing.
int Die::storeShallow()
{
    if (!GetBase())
        return odb::PT_ERR_NOT_ASSIGNED;
    return Store(1);
}

// Both names must match. The set comes back held, and null means no such pair or a missing
// argument.
DispenseSet* Die::getDispenseSet(Tip* tip, Paste* paste)
{
    if (!tip || !paste)
        return nullptr;
    return findSet([&](DispenseSet& s) { return sameName(s.m_tip, tip) && sameName(s.m_paste, paste); });
}

DispenseSet* Die::getDispenseSetByName(const PtString& name)
{
    return findSet([&](DispenseSet& s) { return s.getName() == name; });
}

// Returns null, with *stored untouched, if an argument is missing or the die already has a set for
// the pair. Otherwise the new set comes back held by the caller even if the store failed; *stored
// has the result of the store.
DispenseSet* Die::createDispenseSet(Tip* tip, Paste* paste, int* stored)
{
    if (!tip || !paste)
        return nullptr;
    if (DispenseSet* existing = getDispenseSet(tip, paste)) {
        existing->Forget();
        return nullptr;
    }
    // The name is the tip's followed by the paste's, with "_" added until it is free. A new pair
    // can still meet a taken name: "A" with "BC" and "AB" with "C" both give "ABC", so the second
    // becomes "ABC_".
    std::string name = tip->m_name.str() + paste->m_name.str();
    for (;;) {
        DispenseSet* taken = getDispenseSetByName(PtString(name));
        if (!taken)
            break;
        taken->Forget();
        name += "_";
    }
    auto* set = new DispenseSet(tip, paste);
    set->putName(PtString(name));
    set->Remember();  // the caller's
    // The set gets its database before it joins the die, so that the die's store below can write
    // it along.
    if (PtBase* base = database())
        set->Assign(base);
    m_dispenseSets.Append(set);
    const int rc = storeShallow();
    if (stored)
        *stored = rc;
    return set;
}

// The argument serves as a pattern: the set removed is the first one with the same tip and paste
// names, which may be another object. The result 1 says that a set was removed from the die;
// whether that reached the database is told by *stored.
int Die::deleteDispenseSet(DispenseSet* set, int* stored)
{
    if (!set)
        return 0;
    DispenseSet* match = findSet([&](DispenseSet& s) { return s.sameTipAndPaste(*set); });
    if (!match)
        return 0;
    // Removal goes by address, so another set with equal names stays. The hold on match is kept
    // until afterwards, so the address cannot come to belong to another object meanwhile.
    deleteSets([match](DispenseSet& s) { return &s == match; });
    match->Forget();
    const int rc = storeShallow();
    if (stored)
        *stored = rc;
    return 1;
}

int Die::deleteDispenseSetByName(const PtString& name)
{
    DispenseSet* match = getDispenseSetByName(name);
    if (!match)
        return 0;
    deleteSets([match](DispenseSet& s) { return &s == match; });
    match->Forget();
    storeShallow();
    return 1;
}

// Refuses a set whose name the die already has; whether its tip and paste pair is in use is not
// tested here. The result does not include that of the store.
int Die::addDispenseSet(DispenseSet* set)
{
    if (!set)
        return 0;
    if (DispenseSet* taken = getDispenseSetByName(set->getName())) {
        taken->Forget();
        return 0;
    }
    // A set that already belongs to a database keeps it; only one without any is given the die's.
    if (PtBase* base = database(); base && !set->GetBase())
        set->Assign(base);
    m_dispenseSets.Append(set);
    storeShallow();
    return 1;
}

bool Die::usesTip(Tip* tip)
{
    DispenseSet* set = findSet([&](DispenseSet& s) { return sameName(s.m_tip, tip); });
    if (set)
        set->Forget();
    // The hold is already given back here, so the pointer is only tested for null and no longer
    // followed.
    return set != nullptr;
}

bool Die::usesPaste(Paste* paste)
{
    DispenseSet* set = findSet([&](DispenseSet& s) { return sameName(s.m_paste, paste); });
    if (set)
        set->Forget();
    return set != nullptr;
}

// All sets with a tip of this name go in one pass, followed by a single store, which runs even if
// none matched.
void Die::deleteDispenseSetsWithTip(Tip* tip)
{
    deleteSets([&](DispenseSet& s) { return sameName(s.m_tip, tip); });
    storeShallow();
}

void Die::deleteDispenseSetsWithPaste(Paste* paste)
{
    deleteSets([&](DispenseSet& s) { return sameName(s.m_paste, paste); });
    storeShallow();
}

// ---------------------------------------------------------------------------------------
// Stamping shape and sinter carrier

DispenseShape* Die::getStampingShape()
{
    // The caller gets a hold of its own and has to give it back; without a shape the result is
    // null.
    if (m_stampingShape)
        m_stampingShape->Remember();
    return m_stampingShape;
}

// Makes the shape the die's, or removes the link when it is null. A die of no database takes the
// shape too but returns PT_ERR_NOT_ASSIGNED, so that code does not mean the link was refused.
int Die::putrefStampingShape(DispenseShape* shape)
{
    // Only the shape (with its elements) and the die's link to it are written: an edit of
    // the die's parameters that is not saved yet stays unsaved, and can still be undone.
    if (shape && !shape->GetBase())
        if (PtBase* base = database())
            shape->Assign(base);
    // Read before the store below: if the die's own store fails later, this tells whether the
    // shape was in the database before this call or has to be taken out again.
    const bool wasStored = shape && shape->IsStored();
    // The shape is stored first, with its elements, so that the die's link points to something
    // stored. If this fails the die has not been touched yet.
    if (shape && shape->GetBase())
        if (const int rc = shape->Store(3); rc != odb::PT_OK)
            return rc;
    // Setting the same shape again only had to save its contents; going on would put the shape
    // itself on the list of objects to delete.
    if (shape == m_stampingShape)
        return odb::PT_OK;
    DispenseShape* old = m_stampingShape;
    PtBase* base = GetBase();
    if (!base) {  // a die of no database: nothing to store
        m_stampingShape = shape;
        m_heldShape.hold(m_stampingShape);
        MarkModified();
        return odb::PT_ERR_NOT_ASSIGNED;
    }
    std::vector<PtObject*> removed;
    // The old shape is deleted only if it has a stored object of its own in this very database.
    if (old && old->GetBase() == base && old->IsStored() && !old->IsEmbedded())
        removed.push_back(old);
    // The store writes the member, so it must change first. m_heldShape still holds the old shape
    // at this point, which keeps it alive for a return to it.
    m_stampingShape = shape;
    MarkModified();
    // The new link and the old shape's removal in one transaction: all of it or nothing.
    // The die's record with what is new in it (depth 1), not its stored parameters; a die
    // never stored has nothing in the database yet and goes whole.
    const int rc = base->StoreDeleting(this, IsStored() ? 1 : 3, removed);
    if (rc != odb::PT_OK) {
        m_stampingShape = old;  // the die keeps what the database holds
        // Takes back the store made above, but leaves a shape that was stored before. The outcome
        // of this deletion is ignored, so the caller sees the error that started it.
        if (shape && !wasStored && shape->IsStored())
            (void)shape->Delete(1);
        return rc;
    }
    m_heldShape.hold(m_stampingShape);  // gives the old one back
    return rc;
}

// The holder is made on the first call, and later calls return the same list. The pointer leads
// into the holder, which the die holds, so the caller gets no hold to give back. A new holder is
// not stored here; the die is only marked modified.
ParList* Die::getSinterParList()
{
    if (!m_sinterHolder) {
        m_sinterHolder = new GridCarrier(m_name);
        if (PtBase* base = database())
            m_sinterHolder->Assign(base);
        m_heldSinter.hold(m_sinterHolder);
        MarkModified();
    }
    return &m_sinterHolder->getGeneralParList();
}
