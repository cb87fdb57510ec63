#include "engine/db/pup_tool.h"

PT_REGISTER_CLASS(PUpTool, sysObj, 159, 5)
    .String(&PUpTool::m_toolName);

PUpTool::PUpTool() { startWorker(); }

PUpTool::~PUpTool() { stopWorker(); }

void PUpTool::startWorkerThreadAfterLoad() { startWorker(); }
