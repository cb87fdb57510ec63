#include "engine/db/wafer_device.h"

// The table's behaviour (commands, worker, binding, set-up element) is in
// engine/devices/wafer/wafer_device.cpp.

PT_REGISTER_CLASS(WaferDevice, sysObj, 202, 1)
    .Double(&WaferDevice::m_centerX)
    .Double(&WaferDevice::m_centerY);
