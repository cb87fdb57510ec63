#include "engine/db/pup_tool.h"

// The pick-up tool's operations are in engine/bondhead.
PT_REGISTER_CLASS(PUpTool, sysObj, 159, 5)
    .String(&PUpTool::m_toolName);
