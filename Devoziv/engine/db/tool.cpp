/*
 * Registers Tool's stored name and type; the wrapper slot stays unregistered.
 */
#include "engine/db/tool.h"

PT_REGISTER_CLASS(Tool, PtObject, 158, 0)
    .Extent()
    .String(&Tool::m_name)
    .Int(&Tool::m_type);
