// The pick step: one die onto the pick-up tool from its carrier, the flipper or the
// preciser, in up to "PU Tries Number" attempts (a one-step move or a force-controlled
// contact search).

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <cmath>

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// The bonder's flipper switches its output vacuum off (and waits for it); the result is
// not used.
void flipperOutputVacOff(Bonder* bonder)
{
    // Without a bonder or a flipper this does nothing, so both pick routines can call it for any
    // kind of pick.
    if (Flipper* flipper = bonder ? bonder->m_flipper : nullptr)
        (void)flipper->privateOutputVacOff();
}

// One failure text for each value in the SearchSetup that pick() fills. Designated initializers
// must keep the order in which the members are declared.
constexpr SearchSetupTexts kPickSetupTexts = {
    .velocity = "Failed to set search velocity",
    .height = "Failed to set search height",
    .maxDistance = "Failed to set max distance",
    .overtravel = "Failed to set search overtravel",
    .debounce = "Failed to set search debounce time",
    .resetHeight = "Failed to set Reset Height",
};

}  // namespace

std::string engine::headstep::num4(double value) { return engine::formatNumber(value, 4); }

// In spite of the callee's name, a nonzero result means a die is on the tool: pick() refuses to
// start on 1. With no tool fitted the answer is 0.
int BHead::isDiePicked()
{
    return m_pickUpTool ? m_pickUpTool->checkMissingDie(0) : 0;
}

// Dispenser number 2 takes the second offset and any other number takes the first. With no
// dispenser the offset is 0.
double BHead::selectedDispenserZOffset()
{
    if (!m_dispenser) return 0.0;
    return m_dispenser->getDispenserNumber() == 2 ? m_dispenser->getZOffset2() : m_dispenser->getZOffset();
}

// With a bonder reset height of 12 and a selected offset of 4, the result is 8 while the dispenser
// is off and 12 otherwise.
double BHead::stepResetHeight()
{
    double reset = engine::bonderResetHeight(m_pBonder);
    if (m_dispenser && m_dispenser->isDispenserOff())
        reset -= selectedDispenserZOffset();
    return reset;
}

// Prepares a pick without moving anything. It refuses bad starting conditions, copies the die's
// settings for the chosen source into members, stores the target coordinates, loads the surface
// search and posts PICK. privatepick then works from those members alone, so whatever it needs
// must be set before the post. z has two uses: the fixed height of a one-step pick and the maximum
// distance of the search.
int BHead::pick(double x, double y, double z, double t, Die* die, int32_t demoMode, int32_t pickKind, ErrorOut error)
{
    constexpr const char* op = "Bhead::pick";
    constexpr const char* prepOp = "BHead::pick";
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    if (!die)
        return refuse(std::make_unique<EngineError>(this, 1001, op, "No die to pick", 0), error);
    if (isDiePicked() == 1)
        return refuse(std::make_unique<EngineError>(this, 1025, op, "There is die on pickup tool", 0), error);

    // The wafer of a wafer die gives its ejection time and chuck delay: without it no
    // ejector timing is known, so nothing starts.
    const DIE_CARRIERS_TYPE carrierType = die->getCarrierType();
    DieCarrier* carrier = m_pBonder ? m_pBonder->getDieCarrierByName(die->m_name) : nullptr;
    auto* wafer = dynamic_cast<Wafer*>(carrier);
    // A wafer die taken from the flipper still counts here, so it needs its wafer and gets an
    // ejection time; one taken from the preciser does not. The cast gives null both for a missing
    // carrier and for one of another type.
    const bool usesEjector = carrierType == DIE_CARRIER_WAFER && pickKind != FROM_PRECISER;
    if (usesEjector && !wafer)
        return refuse(std::make_unique<EngineError>(this, 1022, op,
                                                    "There is no wafer carrier of the die " +
                                                        die->m_name.str(),
                                                    0),
                      error);

    // The refusals above leave the values of the previous pick untouched; from here on they are
    // overwritten.
    m_pPickedDie.hold(die);
    m_bDemoMode = demoMode;
    m_bFlipping = pickKind == FROM_FLIPPER ? 1 : 0;
    m_precising = pickKind == FROM_PRECISER ? 1 : 0;
    // Cleared first, so that a one-step die does not pass its mode on to the next die.
    m_oneStepPick = 0;
    if (die->getOneStepPickup()) {
        m_oneStepPickHeight = z;
        m_oneStepPick = 1;
    }
    pickupTrace("STARTING PICK UP", 1);
    // These keep the coordinates as requested, before the tool corrections below change x, y and
    // t.
    m_pickX = x;
    m_pickY = y;
    m_pickT = t;

    m_prePickAlign = die->getPrePickupAlign();
    if (m_prePickAlign != 0 && m_pickUpTool) {
        // The angle must be final before the X and Y corrections are asked for, since both depend
        // on it. A t of 90 with a tool home of 5 and a die rotation of 180 gives 275, and the
        // corrections are those for 275.
        t += m_pickUpTool->getToolHomePosition() + die->getPickupToolRotation();
        x += m_pickUpTool->getXCorrection(t);
        if (carrierType == DIE_CARRIER_REEL_FEEDER || carrierType == DIE_CARRIER_WAFER || pickKind == FROM_FLIPPER ||
            pickKind == FROM_PRECISER) {
            y += m_pickUpTool->getYCorrection(t);
        } else {
            // For the other carriers y has to be turned into a camera position. The station axis
            // is only read here, so the camera target fits the place where the station stands now;
            // moving that axis before the pick would make the target wrong.
            const double relative = y - m_pickUpTool->getYCorrection(t);
            linAx* stationAxis = carrierType == DIE_CARRIER_WORKHOLDER ? getWHYAxis() : getPUYAxis();
            double cameraY = 0.0;
            if (!stationAxis ||
                !engine::calcYCameraAtStation(relative, stationAxis->curPosGet(), cameraY, getYAxis())) {
                // The caller gets a clone because errSet takes over the record itself.
                auto record = std::make_unique<EngineError>(this, 1001, "Can't move camera Y to specified position.", 0);
                if (error) *error = record->clone();
                errSet(std::move(record));
                return 0;
            }
            y = cameraY;
        }
    }

    // The coordinates are stored for every pick, but privatepick drives to them only when
    // m_prePickAlign is nonzero. Otherwise X, Y and T stay where they are.
    station* pickup = m_rt->at(Runtime::ST_PICKUP);
    if (!pickup || !getXAxis() || !pickup->pntCrdSet(getXAxis(), x, error))
        return fail(prepOp, 1025, "Failed to set pu site x", error);
    if (!getYAxis() || !pickup->pntCrdSet(getYAxis(), y, error))
        return fail(prepOp, 1025, "Failed to set pu site y", error);
    if (!getTAxis() || !pickup->pntCrdSet(getTAxis(), t, error))
        return fail(prepOp, 1025, "Failed to set bond site t", error);

    double searchVelocity = 0.0, searchHeight = 0.0;
    switch (pickKind) {
    case FROM_FLIPPER:
        // A flipper pick does not fire the solenoid, whatever the die's own setting says.
        m_pickSolenoidOn = 0;
        searchVelocity = die->getFlipPickupSearchVelocity();
        searchHeight = die->getFlipPickupSearchHeight();
        m_dForce = die->getFlipPickupForce();
        m_pickupTime = die->getFlipPickupTime();
        break;
    case FROM_PRECISER:
        m_pickSolenoidOn = die->getPickupActivateSolenoid() ? 1 : 0;
        searchVelocity = die->getPrecisingSearchVelocity();
        // The die's thickness is added to the preciser's search height: 20 with a thickness of 0.5
        // gives 20.5.
        searchHeight = die->getPrecisingSearchHeight() + die->getThickness();
        m_dForce = die->getPrecisingForce();
        m_pickupTime = die->getPrecisingPickupTime();
        break;
    default:
        m_pickSolenoidOn = die->getPickupActivateSolenoid() ? 1 : 0;
        searchVelocity = die->getPickupSearchVelocity();
        searchHeight = die->getPickupSearchHeight();
        m_dForce = die->getPickupForce();
        m_pickupTime = die->getPickupTime();
        break;
    }
    // Sets the first stretch of the lift after contact. The preciser's values come from the die,
    // the others from the carrier; with no carrier the height is 0 and pickDie leaves that stretch
    // out.
    if (pickKind == FROM_PRECISER) {
        m_upHeight = die->getPrecisingUpHeight();
        m_upVelocity = die->getPrecisingUpVelocity();
    } else {
        m_upHeight = carrier ? carrier->getUpHeight() : 0.0;
        m_upVelocity = carrier ? carrier->getUpVelocity() : 0.0;
    }
    m_solenoidDelay = die->getPickupSolenoidDelay();
    m_solenoidTime = die->getPickupSolenoidTime();
    // A negative time is the mark for "no ejector". Zero is a valid time, which is why the later
    // tests use >= 0.0 and would break with > 0.0.
    m_dEjectionTime = usesEjector ? wafer->getEjectionTime() : -1.0;
    m_chuckVacuumDelay = usesEjector ? wafer->getChuckVacuumDelay() : 0.0;

    const SearchSetup setup{.velocity = searchVelocity,
                            .searchHeight = searchHeight,
                            .maxDistance = z,
                            .overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0,
                            .debounce = m_pBonder ? static_cast<double>(m_pBonder->getDebounceTime()) : 0.0,
                            .resetHeight = stepResetHeight()};
    // Must succeed before the post, because pickDie reads the search height and the maximum
    // distance back from this same process.
    if (!loadSurfaceSearch(prepOp, kPickSetupTexts, setup, m_rt->detect.get(), getZAxis(), error)) return 0;
    return postCommand(PICK, op, "head is busy", error);
}

// Runs the posted pick. It frees the tool of vacuum, brings Z to the reset height, aligns X, Y and
// T if asked, and then repeats OneStepPickDie or pickDie until one returns 1 or the tries run out.
// It also checks the tool and Z for null, and both attempt routines rely on that.
int BHead::privatepick(ErrorOut error)
{
    constexpr const char* op = "BHead::privatePick";
    pickupTrace("*4 BHead::privatepick ");
    linAx* z = getZAxis();
    if (!m_pickUpTool || !m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn Off PUTool vacuum ", error);
    if (!z) return fail(op, 1025, "Failed to move Z", error);
    // Saves a Z move when the head already stands within kResetTolerance of the bonder's reset
    // height.
    if (std::fabs(z->curPosGet() - engine::bonderResetHeight(m_pBonder)) > kResetTolerance) {
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }
    // The vacuum was switched off before the Z move, so the two overlap and the wait for the tool
    // comes only now.
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in PUTool", error);

    if (m_prePickAlign != 0) {
        pickupTrace(" * 1 m_pPickedDie->getPrePickAlign() ", 1);
        station* pickup = m_rt->at(Runtime::ST_PICKUP);
        linAx* camera = getYAxis();
        linAx* x = getXAxis();
        linAx* theta = getTAxis();
        pickupTrace("# ---- Before movement1 ", 1);
        // The camera axis has to finish before X and T are started; those two then run together.
        if (pickup && camera) (void)camera->absMove(pickup->pntCrdGet(camera));
        pickupTrace("# ---- before wt1 ", 1);
        if (camera) (void)camera->wt(kWaitMs);
        pickupTrace("# ---- After movement1 ", 1);
        if (pickup && x) (void)x->absMove(pickup->pntCrdGet(x));
        pickupTrace("# ---- After movement1 x ", 1);
        if (pickup && theta) (void)theta->absMove(pickup->pntCrdGet(theta));
        pickupTrace("# ---- before movement2 ", 1);
        if (x) (void)x->wt(kWaitMs);
        if (theta) (void)theta->wt(kWaitMs);
        pickupTrace("# ---- After wt2 ", 1);
        pickupTrace("# ---- After movement2 ", 1);
    } else {
        pickupTrace(" * (m_pPickedDie->getPrePickAlign() == Die::PRE_PU_DISABLE)", 1);
    }

    rtProc* search = m_rt->detect.get();
    int result = 0;
    // Each attempt starts with the search process stopped and Z at rest at the reset height,
    // whatever state the last one left. With three tries and results 0 then 1, the loop ends after
    // the second. A tries number of 0 makes no attempt and ends as a failed pick.
    for (int32_t tries = 0; tries < getPUTriesNumber() && result != 1; ++tries) {
        if (search) (void)search->kill();
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
        // A preciser pick goes through the contact search even when its die is marked for one-step
        // pickup.
        result = m_oneStepPick && !m_precising ? OneStepPickDie(error) : pickDie(error);
    }
    if (search) (void)search->kill();

    if (result) {
        pickupTrace("END OF PICK UP", 1);
        m_bDemoMode = 0;
        return 1;
    }
    WaferDevice* table = m_pBonder ? m_pBonder->getWaferDevice() : nullptr;
    // An attempt that returned early may have left the ejector air or the chuck vacuum on, so both
    // are switched off here before the pick is given up.
    if (!m_bDemoMode && m_dEjectionTime >= 0.0) {
        if (!table || !table->ejectorOff(error))
            return fail(op, 1025, "Failed to turn Off ejector air", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn Off ejector air", error);
        if (!table->ejectorVacuumOff(error))
            return fail(op, 1025, "Failed to turn Off ejector vacuum", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn Off ejector vacuum", error);
    }
    engine::traceLog("Can't pickup die!", 2);
    return 0;
}

// Picks without a contact search: Z goes straight to the stored height at its fast velocity, the
// vacuum takes the die, the ejector helps if there is one, and Z returns to the reset height.
// Returns 1 with a die on the tool or in demo mode, and 0 after an empty attempt, which lets
// privatepick try again. It does not set m_pickedDieZ.
int BHead::OneStepPickDie(ErrorOut error)
{
    constexpr const char* op = "BHead::OneStepPickDie";
    pickupTrace("*5 BHead::OneStepPickDie ");
    sensor* contact = m_pickUpTool->getContactSensor();
    // The destructor calls Forget on the contact sensor at every way out, including the many early
    // error returns.
    struct Release {
        sensor* s;
        ~Release() { if (s) s->Forget(); }
    } release{contact};
    linAx* z = getZAxis();
    WaferDevice* table = m_pBonder ? m_pBonder->getWaferDevice() : nullptr;
    const bool ejector = !m_bDemoMode && m_dEjectionTime >= 0.0;

    if (!z->absVelMove(m_oneStepPickHeight, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    pickupTrace("* after absVelMove");
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    // The contact sensor must not read on at the fixed height; if it does, the attempt stops
    // before vacuum or solenoid are used. A tool without this sensor skips the test.
    if (contact && contact->isOn())
        return fail(op, 1001, "Wrong height", error);
    if (m_pickSolenoidOn) {
        BondSolenoid* solenoid = m_rt->pickSolenoid.get();
        // Set before the pulse is started, so that the solenoid object already holds the flag when
        // it runs.
        if (solenoid) solenoid->checkDie = 1;
        if (!activatePulse(solenoid, m_solenoidDelay, m_solenoidTime, error))
            return fail(op, 1025, "Failed to activate PU Solenoid", error);
    }
    pickupTrace("TURN VACUUM ON");
    // Only switched on here. The wait comes after the chuck vacuum and the flipper have been dealt
    // with, so the tool's vacuum can build up meanwhile.
    if (!m_pickUpTool->vacOn(error))
        return fail(op, 1025, "Failed to turn On PUpTool Vacuum", error);
    if (ejector && !m_bFlipping) {
        pickupTrace("* Before ejector vacum on");
        if (!table || !table->ejectorVacuumOn(error))
            return fail(op, 1025, "Failed to turn ejectorVacuumOn", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejectorVacuumOn", error);
        pickupTrace("* After ejector vacum on");
    } else if (m_bFlipping) {
        pickupTrace("* Flipping");
    }
    // The flipper lets go only after the tool's vacuum has been switched on, so the order of these
    // calls matters for the handover.
    flipperOutputVacOff(m_pBonder);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in wait PUpTool Vacuum", error);
    // The preciser is released only once the wait for the tool's vacuum has succeeded, since the
    // tool must hold the die by then.
    if (m_precising && m_pBonder) {
        (void)m_pBonder->switchPreciser(false);
        (void)m_pBonder->setPreciserVacuum(false);
    }
    if (!objSleep(m_pickupTime))
        return fail(op, 1005, "Timeout occurred in wait PickupTime", error);
    if (ejector) {
        pickupTrace("* m_dEjectionTime >=0");
        pickupTrace("* ejectorOn ");
        if (!table || !table->ejectorOn(error))
            return fail(op, 1025, "Failed to turn ejector air On", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector air On", error);
        // The cast drops any fraction, so 12.7 waits 12.
        if (!objSleep(static_cast<int32_t>(m_dEjectionTime)))
            return fail(op, 1005, "Timeout occurred in wait EjectionTime", error);
    }
    // Z lifts while the ejector air and chuck vacuum are still on; they go off only after it has
    // come to rest.
    if (!z->moveToPoint(kPointResetHeight))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (ejector) {
        // The table needs no null test here: with ejector true, the step that switched the air on
        // has already returned if it was missing.
        if (!table->ejectorOff(error))
            return fail(op, 1025, "Failed to turn ejector air Off", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector air Off", error);
        if (!table->ejectorVacuumOff(error))
            return fail(op, 1025, "Failed to turn ejector vacuum Off", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector vacuum Off", error);
    }
    pickupTrace("APPLY TRACKING FORCE");
    (void)m_force->wt(kForceWaitMs);  // a build still running would refuse the force
    if (!m_force->applyTrackingForce(error))
        return fail(op, 1025, "Failed to applyTrackingForce", error);
    // Demo mode counts as a success without looking at the tool.
    if (m_bDemoMode || m_pickUpTool->checkMissingDie(0))
        return 1;
    engine::traceLog("There isn't die on pickup tool!!!", 4);
    // Leaves the tool without vacuum, as the next attempt expects to find it.
    if (!m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn PUpTool vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool vacuum Off", error);
    return 0;
}

// Picks by feeling for the die. The force is built, Z goes quickly to the search height, and the
// search process then moves on until it reports the contact height. The vacuum, the ejector and a
// first lift at its own velocity follow, and the end is a check for the die. Demo mode makes the
// same trip without search or ejector and stops short of the surface.
int BHead::pickDie(ErrorOut error)
{
    constexpr const char* op = "BHead::pickDie";
    linAx* z = getZAxis();
    rtProc* search = m_rt->detect.get();
    WaferDevice* table = m_pBonder ? m_pBonder->getWaferDevice() : nullptr;
    if (!m_force || !search) return fail(op, 1025, "Failed to build Force", error);

    pickupTrace("2START EXECUTE RT PROCESS");
    (void)m_force->wt(kForceWaitMs);
    pickupTrace("end to wait for force");
    pickupTrace("*4 BHead::pickDie: m_dForce = " + num4(m_dForce));
    // Starts the build before Z moves. A real pick waits for it below; a demo pick waits only
    // before the tracking force near the end.
    if (!m_force->build(m_dForce, error))
        return fail(op, 1025, "Failed to build Force", error);

    // Stays 0 in demo mode, where no later step reads it.
    double contactHeight = 0.0;
    if (m_bDemoMode) {
        double end = 0.0;
        (void)search->parGetLocked(engine::RT_MAX_DIST, end);
        // Z stops kDemoClearance before the maximum search distance, so the tool does not reach
        // the deepest point the search could go to.
        if (!z->absMove(end - kDemoClearance, error))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    } else {
        pickupTrace("!m_bDemoMode");
        if (!waited(m_force, kForceWaitMs))
            return fail(op, 1005, "Timeout occurred in wait for Force release", error);
        double start = 0.0;
        (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
        // If Z is already at or past the search height, the target is taken from where it stands.
        // With a search height of 30 and Z at 32 it becomes 32 plus kSearchStartStep rather than a
        // move back to 30.
        if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
        if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
        pickupTrace("APPLY FORCE");
        // The force has to be in place before the search runs, as the search ends in contact with
        // the die.
        if (!m_force->apply(m_dForce, error))
            return fail(op, 1025, "Failed to apply Force", error);
        (void)search->wt(kWaitMs);
        if (!search->execute(error))
            return fail(op, 1025, "Discontact failed", error);
        pickupTrace("START SEARCH MOTION", 3);
        if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
            return fail(op, 1025, "Failed  to wait for end discontact process", error);
        pickupTrace("STOP EXECUTE RT PROCESS");
        contactHeight = search->detectedPos();
        // A negative position is not accepted as a contact. The lift and m_pickedDieZ below both
        // use this height.
        if (contactHeight < 0.0)
            return fail(op, 1025, "Detected Z height incorrect", error);
    }

    if (m_pickSolenoidOn) {
        BondSolenoid* solenoid = m_rt->pickSolenoid.get();
        if (solenoid) solenoid->checkDie = 1;
        if (!activatePulse(solenoid, m_solenoidDelay, m_solenoidTime, error))
            return fail(op, 1025, "Failed to activate PUp solenoid", error);
    }
    pickupTrace("TURN VACUUM ON");
    if (!m_pickUpTool->vacOn(error))
        return fail(op, 1025, "Failed to turn On PUpTool vacuum", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn On PUpTool vacuum", error);
    // The preciser's vacuum goes off only after the tool's own vacuum has been waited for, so the
    // die is held from one side throughout.
    if (m_precising && !m_bDemoMode && m_pBonder)
        (void)m_pBonder->setPreciserVacuum(false);

    // The chuck delay runs between the tool's vacuum and the chuck vacuum. As with the ejection
    // time, the cast drops fractions: 2.9 waits 2.
    const bool ejector = !m_bDemoMode && m_dEjectionTime >= 0.0;
    if (ejector && !m_bFlipping) {
        pickupTrace("*4 BHead::pickDie:nChuckVacuumDelay= " + num4(m_chuckVacuumDelay));
        (void)objSleep(static_cast<int32_t>(m_chuckVacuumDelay));
        if (!table || !table->ejectorVacuumOn(error))
            return fail(op, 1025, "Failed to turn ejectorVacuumOn", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejectorVacuumOn", error);
    }
    // When flipping, the table's ejector air and vacuum are switched off first and the flipper
    // lets go last. This tests m_bFlipping and not ejector, so it runs in demo mode too and needs
    // the table there.
    if (m_bFlipping) {
        if (!table || !table->ejectorOff(error))
            return fail(op, 1025, "Failed to turn ejector air Off", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector air Off", error);
        if (!table->ejectorVacuumOff(error))
            return fail(op, 1025, "Failed to turn ejectorVacuumOff", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector Vacuum Off", error);
        flipperOutputVacOff(m_pBonder);
    }
    if (!objSleep(m_pickupTime))
        return fail(op, 1025, "Failed to wait Pickup Time", error);
    if (!m_bDemoMode) {
        // A flipper pick of a wafer die gets no ejector air but still waits out the ejection time.
        if (m_dEjectionTime >= 0.0) {
            pickupTrace("*# 5 BHead::pickDie: m_dEjectionTime ");
            if (!m_bFlipping) {
                if (!table || !table->ejectorOn(error))
                    return fail(op, 1025, "Failed to turn ejector air On", error);
                pickupTrace("*# 5.1 BHead::pickDie: m_dEjectionTime ");
                if (!waited(table, kWaitMs))
                    return fail(op, 1005, "Timeout occurred in turn ejector air On", error);
            }
            if (!objSleep(static_cast<int32_t>(m_dEjectionTime)))
                return fail(op, 1025, "Failed to wait EjectionTime", error);
        }
        // Lifts the die off at m_upVelocity before the normal move to the reset height. Z gets
        // smaller going up, so contact at 40 with an up height of 1.5 gives a target of 38.5. A
        // height of practically zero skips this stretch.
        if (std::fabs(m_upHeight) > 0.0001) {
            if (!z->absVelMove(contactHeight - m_upHeight, m_upVelocity, -1.0, error))
                return fail(op, 1025, "Failed to move Z", error);
            if (!waited(z, kWaitMs))
                return fail(op, 1005, "Timeout occurred in move Z", error);
        }
    }
    if (!z->moveToPoint(kPointResetHeight))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);

    // This tool has an axis of its own, which is sent to its home position only now that Z is at
    // the reset height. The pick goes on whatever the result of that move.
    if (m_pickUpTool->getToolName() == PtString("Ultrasonic")) {
        const double home = m_pickUpTool->getToolHomePosition();
        engine::logBuf("BHead::pickDie Ultrasonic axis.");
        engine::traceLog("*** BHead::pickDie  Ultrasonic axis.", 1);
        engine::traceLog("Tool HomePosition = " + num4(home), 1);
        if (linAx* ust = getUSTAxis()) {
            (void)ust->absMove(home);
            (void)ust->wt(kWaitMs);
        }
    }
    // The table is known to exist here: the chuck vacuum step has tested it for a normal pick and
    // the flipping step for a flip.
    if (ejector) {
        pickupTrace("* # 11 ---- after move to reset height", 1);
        if (!table->ejectorOff(error))
            return fail(op, 1025, "Failed to turn ejector air Off", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector air Off", error);
        if (!table->ejectorVacuumOff(error))
            return fail(op, 1025, "Failed to turn ejector Vacuum Off", error);
        if (!waited(table, kWaitMs))
            return fail(op, 1005, "Timeout occurred in turn ejector Vacuum Off", error);
    }
    pickupTrace("APPLY TRACKING FORCE");
    (void)m_force->wt(kForceWaitMs);  // the pick's force may still be applying
    if (!m_force->applyTrackingForce(error))
        return fail(op, 1025, "Failed to applyTrackingForce", error);
    if (m_bDemoMode)
        return 1;
    // Nonzero means the die is there, as in isDiePicked. Only this path stores m_pickedDieZ; a
    // demo or empty pick leaves the old value.
    if (m_pickUpTool->checkMissingDie(1)) {
        pickupTrace("There is die on pickup tool");
        m_pickedDieZ = contactHeight;
        pickupTrace("Picked die height :" + num4(m_pickedDieZ), 4);
        return 1;
    }
    pickupTrace("There isn't die on pickup tool!!!", 1);
    // Drops the vacuum so that the next attempt starts clean, and the 0 below makes privatepick
    // try again if tries are left.
    if (!m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn PUpTool vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn PUpTool vacuum Off", error);
    return 0;
}
