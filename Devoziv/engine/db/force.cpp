#include "engine/db/force.h"

// The force's operations are in engine/bondhead.
PT_REGISTER_CLASS(ForceMapEntry, PtObject, 189, 0)
    .Double(&ForceMapEntry::m_force)
    .Double(&ForceMapEntry::m_output)
    .Double(&ForceMapEntry::m_feedback);
