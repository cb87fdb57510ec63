#include "engine/db/reel_feeder_device.h"

PT_REGISTER_CLASS(ReelFeederDevice, sysObj, 161, 1)
    .String(&ReelFeederDevice::m_feederName)
    .Int(&ReelFeederDevice::m_deviceNumber);
