#include "engine/db/wafer_device.h"

#include "engine/db/unknown_command.h"

PT_REGISTER_CLASS(WaferDevice, sysObj, 202, 1)
    .Double(&WaferDevice::m_centerX)
    .Double(&WaferDevice::m_centerY);

WaferDevice::WaferDevice() { startWorker(); }

WaferDevice::~WaferDevice() { stopWorker(); }

void WaferDevice::startWorkerThreadAfterLoad() { startWorker(); }

sysObj::CommandOutcome WaferDevice::runCommand(int32_t code)
{
    if (code != quitCode())
        errSet(unknownCommandError(this, code));
    return unknownCommand();
}
