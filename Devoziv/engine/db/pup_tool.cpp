#include "engine/db/pup_tool.h"

#include "engine/db/unknown_command.h"

PT_REGISTER_CLASS(PUpTool, sysObj, 159, 5)
    .String(&PUpTool::m_toolName);

PUpTool::PUpTool() { startWorker(); }

PUpTool::~PUpTool() { stopWorker(); }

void PUpTool::startWorkerThreadAfterLoad() { startWorker(); }

sysObj::CommandOutcome PUpTool::runCommand(int32_t code)
{
    if (code != quitCode())
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}
