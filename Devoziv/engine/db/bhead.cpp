#include "engine/db/bhead.h"

#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/tool_station.h"
#include "engine/db/unknown_command.h"

PT_REGISTER_CLASS(BHead, sysObj, 160, 8)
    .QueryOffset(5)
    .Ref(&BHead::m_dispenser)
    .Ref(&BHead::m_pickUpTool)
    .Ref(&BHead::m_force)
    .Ref(&BHead::m_toolStation)
    .String(&BHead::m_version)
    .Embedded(&BHead::m_params)
    .Flag(&BHead::m_disableHeadTimeout);

BHead::BHead() { startWorker(); }

BHead::~BHead() { stopWorker(); }

void BHead::startWorkerThreadAfterLoad() { startWorker(); }

sysObj::CommandOutcome BHead::runCommand(int32_t code)
{
    if (code != quitCode())
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}
