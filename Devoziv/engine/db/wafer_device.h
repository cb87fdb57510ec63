#pragma once
// The wafer table's stored state: the taught centre of the table.

#include "engine/db/sys_obj.h"
#include "engine/devices/core/controller_queue.h"

class WaferDevice : public sysObj {
    PT_CLASS(WaferDevice, 202)
public:
    // A new object starts its worker at once; a loaded one when it is activated.
    WaferDevice();
    ~WaferDevice() override;
    explicit WaferDevice(DbCtor t) : sysObj(t) {}

    double m_centerX = 0;
    double m_centerY = 0;

    engine::ControllerQueue m_events;  // transient: the event channel, empty after a load

protected:
    // A loaded table starts its worker thread.
    void startWorkerThreadAfterLoad() override;
    std::string commandClassName() const override { return "WaferDevice"; }
    // No command has a case yet: every code but the quit code is refused with an error.
    CommandOutcome runCommand(int32_t code) override;
};

using WaferDeviceQuery = PtQueryOf<WaferDevice>;
