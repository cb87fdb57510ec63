/*
 * Registers the dispenser's persistent members; devices, wrapper, reverse time and on stamp are
 * not among them.
 */
#include "engine/db/dispenser.h"

// Sorting the offsets to match the member layout would change the stored order.
PT_REGISTER_CLASS(Dispenser, sysObj, 198, 2)
    .Double(&Dispenser::m_zOffset)
    .Double(&Dispenser::m_yOffset)
    .Double(&Dispenser::m_xOffset)
    .Double(&Dispenser::m_zOffset2)
    .Double(&Dispenser::m_yOffset2)
    .Double(&Dispenser::m_xOffset2)
    .Flag(&Dispenser::m_selected)
    .Int(&Dispenser::m_pasteLife)
    .Int(&Dispenser::m_pasteTimeUsed)
    .Int(&Dispenser::m_couplingDelay)
    .Embedded(&Dispenser::m_calibrationParams);
