#pragma once
// A reel feeder device: its name and device number.

#include "engine/db/sys_obj.h"

class ReelFeederDevice : public sysObj {
    PT_CLASS(ReelFeederDevice, 161)
public:
    // A new object starts its worker at once; a loaded one when it is activated.
    ReelFeederDevice();
    ~ReelFeederDevice() override;
    explicit ReelFeederDevice(DbCtor t) : sysObj(t) {}

    PtString m_feederName;  // "Name"
    int32_t m_deviceNumber = 0;

protected:
    // A loaded feeder starts its worker thread.
    void startWorkerThreadAfterLoad() override;
    std::string commandClassName() const override { return "ReelFeederDevice"; }
    // No command has a case yet: every code but the quit code is refused with an error.
    CommandOutcome runCommand(int32_t code) override;
};

using ReelFeederDeviceSet = PtTypedSet<ReelFeederDevice, 171>;
using ReelFeederDeviceQuery = PtQueryOf<ReelFeederDevice>;
