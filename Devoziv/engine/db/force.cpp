#include "engine/db/force.h"

// The force's operations are in engine/bondhead.
PT_REGISTER_CLASS(ForceMapEntry, PtObject, 189, 0)
    .Double(&ForceMapEntry::m_force)
    .Double(&ForceMapEntry::m_output)
    .Double(&ForceMapEntry::m_feedback);

PT_REGISTER_CLASS(Force, sysObj, 190, 2)
    .QueryOffset(9)
    .Set(&Force::m_map)
    .Double(&Force::m_trackingForce)
    .Double(&Force::m_maxFeedbackDiff)
    .Double(&Force::m_value3)
    .Embedded(&Force::m_calibrationParams);
