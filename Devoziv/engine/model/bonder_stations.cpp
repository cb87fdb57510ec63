// The bonder's single flipper rotation and the flipper's position.

#include "engine/db/bonder.h"
#include "engine/db/station_devices.h"

int Bonder::Flip(int32_t direction)
{
    if (!m_flipper)
        return missingDevice("Bonder::Flip");
    return m_flipper->singleRotation(direction, getFlipperPulseLength(), getFlipperPulseNumber(),
                                     getCompensationPulses());
}

int32_t Bonder::FlipperPos() { return m_flipper ? m_flipper->lastDirection() : 0; }
