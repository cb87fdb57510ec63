// Throwing the die on the tool away at the dispose station, and purging the dispenser at
// the purge station (on, then off with its reverse pulse).

#include "engine/bondhead/head_steps.h"

#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/parameter.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/axes/axis.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Five times kWaitMs, for switching between the dispensers and for turning one on.
constexpr int32_t kSelectWaitMs = 500000;

// A PT_LONG value of the dispenser's calibration list: 1001 when missing, 1025 when of
// another type; 1 with the value.
int calibrationValue(Dispenser* dispenser, const char* name, const char* op, int32_t& value, ErrorOut error)
{
    // getPar hands out a reference that has to be given back. A missing dispenser and a missing
    // parameter both end as code 1001.
    Parameter* p = dispenser ? dispenser->getCalibrationParList().getPar(name) : nullptr;
    if (!p)
        return fail(op, 1001, std::string(name) + " value is wrong", error);
    // The type is tested first, so getLongVal is not called on a parameter of another type.
    const bool isLong = p->getType() == PT_LONG;
    int32_t v = 0;
    const bool read = isLong && p->getLongVal(v);
    // Given back before the result is looked at, so the failing path releases the parameter too.
    p->Forget();
    if (!read)
        return fail(op, 1025, std::string("Failed to get ") + name + " value", error);
    // Written on success alone: after a failure the caller's member keeps its former value.
    value = v;
    return 1;
}

}  // namespace

int BHead::throwDie(ErrorOut error)
{
    return postCommand(THROW_DIE, "BHead::throwDie", "head is busy", error);
}

// Drops the die at the dispose station: dispenser caught, Z and Focus out of the way, X and Y to
// the station, Z down, vacuum off, air puff, Z up. The first failure returns 0 and leaves the axes
// where they are.
int BHead::privateThrow(ErrorOut error)
{
    constexpr const char* op = "BHead::privateThrow";
    linAx* z = getZAxis();
    linAx* focus = getFocusAxis();
    linAx* x = getXAxis();
    linAx* camera = getYAxis();
    const double reset = engine::bonderResetHeight(m_pBonder);
    // Without a bonder a station coordinate reads as 0.0.
    auto station = [this](const char* name) { return m_pBonder ? m_pBonder->getStationValue(name) : 0.0; };

    // The catch is only started here. It runs alongside the Z and Focus moves, and all three are
    // waited for before X and Y start, so the head does not travel with Z still low or the
    // dispenser still on its way.
    if (!m_dispenser || !m_dispenser->catchDispenser(error))
        return fail(op, 1025, "Failed to Catch the Dispenser", error);
    if (!z || !z->absMove(reset, error))
        return fail(op, 1025, "Failed to move Z to reset Height", error);
    if (!focus || !focus->absMove(focus->zeroPositionGet(), error))
        return fail(op, 1025, "Failed to move Focus Axis", error);
    if (!waited(focus, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Focus Axis", error);
    if (!waited(m_dispenser, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Dispenser", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z to reset Height", error);
    // The tool's offsets shift the station position so that the tool, not the head's reference,
    // stands over it: a station X of 120 and an offset of 1.5 give 121.5.
    const double offsetX = m_pickUpTool ? m_pickUpTool->getToolOffsetX() : 0.0;
    const double offsetY = m_pickUpTool ? m_pickUpTool->getToolOffsetY() : 0.0;
    if (!x || !x->absMove(station("Dispose Station X") + offsetX, error))
        return fail(op, 1025, "Failed to move X", error);
    if (!camera || !camera->absMove(station("Dispose Station Y") + offsetY, error))
        return fail(op, 1025, "Failed to move Y", error);
    if (!waited(x, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move X", error);
    if (!waited(camera, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Y", error);
    if (!z->absMove(station("Dispose Station Z"), error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    // The vacuum has to be off, and waited for, before the puff, since it would go on holding the
    // die against the air. This test also covers the later uses of m_pickUpTool.
    if (!m_pickUpTool || !m_pickUpTool->vacOff(error))
        return fail(op, 1025, "Failed to turn vacuum Off", error);
    if (!waited(m_pickUpTool, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn vacuum Off", error);
    const int32_t airPuff = m_pBonder ? m_pBonder->getAirpuffTime() : 0;
    if (!m_pickUpTool->airPuff(airPuff, error))
        return fail(op, 1025, "Failed to turn On Air Puff", error);
    // The wait grows by the length of the puff: a puff of 200 allows 100200 ms. A negative time
    // adds nothing.
    if (!waited(m_pickUpTool, kWaitMs + std::max(0, airPuff)))
        return fail(op, 1005, "Timeout occurred in turn On Air Puff", error);
    if (!z->absMove(reset, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    return 1;
}

// Reads the purge values from the dispenser's calibration list into members and posts the command.
// privatePurgeDispenser takes its pressure from there, so a changed calibration counts from the
// next purge on.
int BHead::purgeDispenser(ErrorOut error)
{
    constexpr const char* op = "BHead::purgeDispenser";
    engine::CritSecLock guard(lock());
    // Tested before the members are written, so a refused call cannot change values that a running
    // command may still be using.
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    if (!calibrationValue(m_dispenser, "Dispense Time", op, m_dispenseTime, error)) return 0;
    if (!calibrationValue(m_dispenser, "Dispense Pressure", op, m_dispensePressure, error)) return 0;
    return postCommand(PURGE_DISPENSER, op, "head is busy", error);
}

// Moves the active dispenser over the purge station, releases it, brings up the pressure and turns
// it on. It returns with the dispenser still on; privatePurgeDispenserOff ends the purge.
int BHead::privatePurgeDispenser(ErrorOut error)
{
    constexpr const char* op = "BHead::privatePurgeDispenser";
    linAx* z = getZAxis();
    linAx* x = getXAxis();
    linAx* camera = getYAxis();
    linAx* focus = getFocusAxis();
    if (!m_dispenser || !m_force || !z) return fail(op, 1025, "Failed to move Z", error);
    // Number 2 selects the second set of offsets; any other number counts as the first dispenser,
    // here and in the switch below.
    const bool second = m_dispenser->getDispenserNumber() == 2;
    const double offsetX = second ? m_dispenser->getXOffset2() : m_dispenser->getXOffset();
    const double offsetY = second ? m_dispenser->getYOffset2() : m_dispenser->getYOffset();
    const double offsetZ = second ? m_dispenser->getZOffset2() : m_dispenser->getZOffset();
    auto station = [this](const char* name) { return m_pBonder ? m_pBonder->getStationValue(name) : 0.0; };

    // Z grows downward, so subtracting a positive offset puts the head higher than the reset
    // height: a reset height of 5 and an offset of 2 give 3.
    if (!z->absMove(engine::bonderResetHeight(m_pBonder) - offsetZ, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!x || !x->absMove(station("Purge Station X") + offsetX, error))
        return fail(op, 1025, "Failed to move X", error);
    if (!camera || !camera->absMove(station("Purge Station Y") + offsetY, error))
        return fail(op, 1025, "Failed to move Y", error);
    if (!focus || !focus->absMove(focus->zeroPositionGet(), error))
        return fail(op, 1025, "Failed to move Focus Axis", error);
    if (!waited(focus, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Focus Axis", error);
    if (!waited(x, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move X", error);
    if (!waited(camera, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Y", error);
    // The switch is made once the head stands at the station, and it must finish before the
    // release, which acts on the selected dispenser.
    if (second) {
        if (!m_dispenser->dispSelect2(error))
            return fail(op, 1025, "Failed to switch to dispenser 2", error);
        if (!waited(m_dispenser, kSelectWaitMs))
            return fail(op, 1005, "Timeout occurred in switch to dispenser 2", error);
    } else {
        if (!m_dispenser->dispSelect1(error))
            return fail(op, 1025, "Failed to switch to dispenser 1", error);
        if (!waited(m_dispenser, kSelectWaitMs))
            return fail(op, 1005, "Timeout occurred in switch to dispenser 1", error);
    }
    if (!m_dispenser->releaseDispenser())
        return fail(op, 1025, "Failed to Release the Dispenser", error);
    if (!waited(m_dispenser, kWaitMs))
        return fail(op, 1005, "Timeout occurred in Release Dispenser", error);
    // isDispenserOff() is true while the dispenser is released, so false at this point means the
    // release has not taken effect and no pressure may be applied.
    if (!m_dispenser->isDispenserOff())
        return fail(op, 1025, "Dispenser still released", error);
    // The pressure is built, then applied, and only then is the dispenser turned on, with a wait
    // after each step, so it does not open before its pressure is there.
    if (!m_force->buildForDispenser(m_dispensePressure, error))
        return fail(op, 1025, "Failed to Build Dispense Pressure", error);
    if (!waited(m_force, kForceWaitMs))
        return fail(op, 1005, "Timeout occurred in Building Dispense Pressure", error);
    if (!m_force->applyToDispenser(error))
        return fail(op, 1025, "Failed to Apply Dispense Pressure", error);
    if (!waited(m_force, kForceWaitMs))
        return fail(op, 1005, "Timeout occurred in Applying Dispense Pressure", error);
    if (!m_dispenser->dispOn(error))
        return fail(op, 1025, "Failed to turn On dispenser", error);
    if (!waited(m_dispenser, kSelectWaitMs))
        return fail(op, 1005, "Timeout occurred in turn On dispenser", error);
    return 1;
}

// Loads the reverse time for privatePurgeDispenserOff. As in purgeDispenser, the busy test comes
// before the member is written.
int BHead::purgeDispenserOff(ErrorOut error)
{
    constexpr const char* op = "BHead::purgeDispenserOff";
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    if (!calibrationValue(m_dispenser, "Reverse Time", op, m_reverseTime, error)) return 0;
    return postCommand(PURGE_DISPENSER_OFF, op, "head is busy", error);
}

// Undoes the purge in order: the tracking force replaces the dispense pressure, the dispenser is
// turned off with its reverse time, and then it is caught.
int BHead::privatePurgeDispenserOff(ErrorOut error)
{
    constexpr const char* op = "BHead::privatePurgeDispenserOff";
    if (!m_force || !m_force->applyTrackingForce(error))
        return fail(op, 1025, "Failed to Apply Tracking Force", error);
    if (!waited(m_force, kForceWaitMs))
        return fail(op, 1005, "Timeout occurred in Apply Tracking Force", error);
    if (!m_dispenser || !m_dispenser->dispOff(m_reverseTime, error))
        return fail(op, 1025, "Failed to turn Off dispenser", error);
    if (!waited(m_dispenser, kWaitMs))
        return fail(op, 1005, "Timeout occurred in turn Off dispenser", error);
    // The catch is the counterpart of the release in privatePurgeDispenser and comes after the
    // dispenser is off, so it is not drawn back while still dispensing.
    if (!m_dispenser->catchDispenser())
        return fail(op, 1025, "Failed to Catch Dispenser", error);
    if (!waited(m_dispenser, kWaitMs))
        return fail(op, 1005, "Timeout occurred in Catch Dispenser", error);
    return 1;
}
