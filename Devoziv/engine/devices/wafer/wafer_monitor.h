#pragma once
// Keeps the controller's right and left limit faults of the wafer X and Y axes disabled
// while the wafer table's XY limit sensor is on, and enables them again when it goes
// off. Runs on its own thread from construction; destroying the monitor while the sensor
// is on re-enables the faults before the thread ends, and the thread is joined before
// anything of the monitor goes.

#include "engine/db/sys_obj.h"
#include "motion/acsc.h"

#include <atomic>
#include <cstdint>

class sensor;

class WaferMonitor : public sysObj {
public:
    // The sensor must outlive the monitor; its "Board Number" names the controller card.
    WaferMonitor(sensor* limitSensor, int32_t axisX, int32_t axisY);
    ~WaferMonitor() override;

    int32_t axisX = 0;
    int32_t axisY = 0;
    sensor* limitSensor = nullptr;
    std::atomic<int32_t> quitFlag{0};

private:
    enum : int32_t { WATCH = 0, QUIT = 1 };
    int32_t quitCode() const override { return QUIT; }
    std::string commandClassName() const override { return "WaferMonitor"; }
    CommandOutcome runCommand(int32_t code) override;
    // The monitor thread's loop, until quitFlag.
    void WaferMonitorThrd();
    void setFaults(bool enable);
    ACSC_HANDLE m_handle = nullptr;
};
