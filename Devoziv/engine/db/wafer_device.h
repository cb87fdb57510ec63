#pragma once
// The wafer table's stored state: the taught centre of the table.

#include "engine/db/sys_obj.h"

class WaferDevice : public sysObj {
    PT_CLASS(WaferDevice, 202)
public:
    WaferDevice() = default;
    explicit WaferDevice(DbCtor t) : sysObj(t) {}

    double m_centerX = 0;
    double m_centerY = 0;

protected:
    // A loaded table starts its worker thread.
    void startWorkerThreadAfterLoad() override;
};

using WaferDeviceQuery = PtQueryOf<WaferDevice>;
