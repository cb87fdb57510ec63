#include "engine/db/wafer_device.h"

PT_REGISTER_CLASS(WaferDevice, sysObj, 202, 1)
    .Double(&WaferDevice::m_centerX)
    .Double(&WaferDevice::m_centerY);

WaferDevice::WaferDevice() { startWorker(); }

WaferDevice::~WaferDevice() { stopWorker(); }

void WaferDevice::startWorkerThreadAfterLoad() { startWorker(); }
