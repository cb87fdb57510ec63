// The bonder's single flipper rotation and the flipper's position, and the head's station
// sequences with the flipper and the preciser.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/pup_tool.h"
#include "engine/db/station_devices.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/trace.h"

namespace {

// Upper limit for a flipper step and for a pick from the flipper; 100000 ms is 100 s. Tool
// exchanges use the shorter limit below.
constexpr int32_t kStationWait = 100000;  // ms
constexpr int32_t kToolExchangeWait = 20000;

void banner(const char* text) { engine::traceLog(text, 0); }

// The wait after the head's move to a station: unlimited when the head's time-out is off.
int waitForHeadMove(BHead& head) { return head.wt(head.getDisableHeadTimeout() ? -1 : kStationWait); }

// Unless demo, the die must be on the tool after a pick from the flipper.
int dieOnTool(BHead& head, int32_t demo, const char* operation)
{
    if (demo)
        return 1;
    PUpTool* tool = head.getPUpTool();
    // checkMissingDie returns non-zero when the die is present, despite its name. A missing tool
    // therefore ends in the same error as a missing die.
    if (tool && tool->checkMissingDie())
        return 1;
    engine::EngineError(engine::ErrorSource(), 1019, operation, "Die is not on Tool", 0);
    return 0;
}

}  // namespace

int Bonder::Flip(int32_t direction)
{
    if (!m_flipper)
        return missingDevice("Bonder::Flip");
    // The pulse settings travel as arguments of this call, whereas executeFlipper stores them in
    // the flipper before it turns.
    return m_flipper->singleRotation(direction, getFlipperPulseLength(), getFlipperPulseNumber(),
                                     getCompensationPulses());
}

// 0 is also the answer without a flipper, so a caller can't use it to tell whether the device
// exists.
int32_t Bonder::FlipperPos() { return m_flipper ? m_flipper->lastDirection() : 0; }

// Loads the flipper without turning it: the die is set down at the input position, and Flip and
// executeFlipperPickup cover the turn and the pickup as separate calls. executeFlipper chains all
// three.
int Bonder::moveToFlipperStation(Die* die, int32_t demo)
{
    banner("****************FLIPPER STATION*****************");
    if (!m_head || !m_flipper)
        return missingDevice("Bonder::moveToFlipperStation");
    const double x = getFlipperInputStationX();
    const double y = getFlipperInputStationY();
    const double z = getFlipperInputStationZ();
    m_flipper->setPulsePeriod(getFlipperPulseLength());
    m_flipper->setPulseNumber(getFlipperPulseNumber());
    // The flipper must be on and its wait over before the head brings the die; a refused flipperOn
    // skips the wait and the head stays where it is.
    if (!m_flipper->flipperOn() || !m_flipper->wt(kStationWait))
        return 0;
    if (!m_head->bond(x, y, z, 0.0, die, demo, 0.0, BHead::ON_FLIPPER))
        return 0;
    banner("****************MOVING TO FLIPPER INPUT STATION*****************");
    // A successful bond call isn't the end of the move, so the result depends on this wait as
    // well.
    return waitForHeadMove(*m_head) ? 1 : 0;
}

int Bonder::executeFlipperPickup(Die* die, int32_t demo)
{
    if (!m_head || !m_flipper)
        return missingDevice("Bonder::executeFlipperPickup");
    const double x = getFlipperOutputStationX();
    const double y = getFlipperOutputStationY();
    const double z = getFlipperOutputStationZ();
    banner("*******STARTING PICKUP FROM FLIPPER OUTPUT STATION********");
    PUpTool* tool = m_head->getPUpTool();
    // The tool is exchanged only when both die and tool are known and the names differ; with a
    // null die the pickup goes on with the mounted tool.
    if (die && tool && tool->getToolName() != die->getPickupToolName()) {
        if (!m_head->exchangeTool(die->getPickupToolName()) || !m_head->wt(kToolExchangeWait))
            return 0;
    }
    // This wait stays limited to 100 s even when the head's time-out is off, unlike
    // waitForHeadMove.
    if (!m_head->pick(x, y, z, 0.0, die, demo, BHead::FROM_FLIPPER) || !m_head->wt(kStationWait))
        return 0;
    // Switched off only after the pick has finished, so the flipper isn't released while the head
    // is still taking the die. A failed pick returns earlier and leaves it on.
    if (!m_flipper->flipperOff())
        return 0;
    banner("*******END OF PICKUP ELEMENT FROM FLIPPER OUTPUT STATION********");
    return dieOnTool(*m_head, demo, "Bonder::executeFlipperPickup");
}

int Bonder::executeFlipper(Die* die, int32_t demo)
{
    banner("****************FLIPPER STATION*****************");
    // The die is required here because its air puff time drives the rotation below.
    if (!m_head || !m_flipper || !die)
        return missingDevice("Bonder::executeFlipper");
    double x = getFlipperInputStationX();
    double y = getFlipperInputStationY();
    double z = getFlipperInputStationZ();
    m_flipper->setPulsePeriod(getFlipperPulseLength());
    m_flipper->setPulseNumber(getFlipperPulseNumber());
    // flipperRotation takes just the puff time, so the compensation pulses have to be stored
    // beforehand.
    m_flipper->setCompensationPulses(getCompensationPulses());
    if (!m_flipper->flipperOn() || !m_flipper->wt(kStationWait))
        return 0;
    if (!m_head->bond(x, y, z, 0.0, die, demo, 0.0, BHead::ON_FLIPPER))
        return 0;
    banner("****************MOVING TO FLIPPER INPUT STATION*****************");
    // The head's move must be complete before the flipper turns, otherwise it would rotate during
    // the placement.
    if (!waitForHeadMove(*m_head))
        return 0;
    banner("****************FLIPPER STATION ROTATION*****************");
    if (!m_flipper->flipperRotation(die->getFlipAirPuffTime()) || !m_flipper->wt(kStationWait))
        return 0;
    banner("****************END OF FLIPPER ROTATION*****************");
    // The same variables now hold the output position, where the turned die is picked up.
    x = getFlipperOutputStationX();
    y = getFlipperOutputStationY();
    z = getFlipperOutputStationZ();
    banner("*******STARTING PICKUP FROM FLIPPER OUTPUT STATION********");
    if (!m_head->pick(x, y, z, 0.0, die, demo, BHead::FROM_FLIPPER) || !m_head->wt(kStationWait))
        return 0;
    banner("*******END OF PICKUP ELEMENT FROM FLIPPER OUTPUT STATION********");
    return dieOnTool(*m_head, demo, "Bonder::executeFlipper");
}

int Bonder::moveToPreciserStation(Die* die, int32_t demo)
{
    banner("****************PRECISER STATION*****************");
    if (!m_head)
        return missingDevice("Bonder::moveToPreciserStation");
    const double x = getPreciserStationX();
    const double y = getPreciserStationY();
    const double z = getPreciserStationZ();
    // Uses the same bond call as the flipper station; the ON_PRECISER target tells the head which
    // station receives the die.
    if (!m_head->bond(x, y, z, 0.0, die, demo, 0.0, BHead::ON_PRECISER))
        return 0;
    banner("****************MOVING TO PRECISER STATION*****************");
    return waitForHeadMove(*m_head) ? 1 : 0;
}
