#include "engine/db/bhead.h"

#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"

// The head's operations are in engine/bondhead.
PT_REGISTER_CLASS(BHead, sysObj, 160, 8)
    .QueryOffset(5)
    .Ref(&BHead::m_dispenser)
    .Ref(&BHead::m_pickUpTool)
    .Ref(&BHead::m_force)
    .Ref(&BHead::m_toolStation)
    .String(&BHead::m_version)
    .Embedded(&BHead::m_params)
    .Flag(&BHead::m_disableHeadTimeout);
