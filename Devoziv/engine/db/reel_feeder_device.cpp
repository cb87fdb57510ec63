#include "engine/db/reel_feeder_device.h"

#include "engine/db/unknown_command.h"

PT_REGISTER_CLASS(ReelFeederDevice, sysObj, 161, 1)
    .String(&ReelFeederDevice::m_feederName)
    .Int(&ReelFeederDevice::m_deviceNumber);

ReelFeederDevice::ReelFeederDevice() { startWorker(); }

ReelFeederDevice::~ReelFeederDevice() { stopWorker(); }

void ReelFeederDevice::startWorkerThreadAfterLoad() { startWorker(); }

sysObj::CommandOutcome ReelFeederDevice::runCommand(int32_t code)
{
    if (code != quitCode())
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}
