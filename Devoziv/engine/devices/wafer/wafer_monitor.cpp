#include "engine/devices/wafer/wafer_monitor.h"

#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/hw_binding.h"
#include "engine/devices/io/sensor.h"

namespace {
constexpr int32_t kWaitMs = 500;
}

WaferMonitor::WaferMonitor(sensor* sensorIn, int32_t x, int32_t y)
    : axisX(x), axisY(y), limitSensor(sensorIn)
{
    // The connection is taken here, on the creating thread: the registry of connections
    // has no lock of its own.
    m_handle = engine::getACSHandle(engine::readBinding(limitSensor->generalParList()).board);
    startWorker();
    quitFlag = 0;
    wakeWorker(WATCH);
}

WaferMonitor::~WaferMonitor()
{
    quitFlag = 1;
    stopWorker();  // waits for the thread and always joins it
}

sysObj::CommandOutcome WaferMonitor::runCommand(int32_t code)
{
    if (code == WATCH)
        WaferMonitorThrd();
    return ran(code == WATCH ? "WATCH" : "QUIT", 1);
}

void WaferMonitor::setFaults(bool enable)
{
    // One hold of the lock for the four calls.
    engine::CritSecLock guard(engine::motionControllerLock());
    for (int32_t axis : {axisX, axisY})
        for (int32_t fault : {ACSC_FAULT_RIGHT_LIMIT, ACSC_FAULT_LEFT_LIMIT}) {
            if (enable)
                acsc_EnableFault(m_handle, axis, fault, ACSC_SYNCHRONOUS);
            else
                acsc_DisableFault(m_handle, axis, fault, ACSC_SYNCHRONOUS);
        }
}

void WaferMonitor::WaferMonitorThrd()
{
    while (!quitFlag) {
        while (!quitFlag && limitSensor->wtOn(kWaitMs) != 1) {
        }
        setFaults(false);
        while (!quitFlag && limitSensor->wtOff(kWaitMs) != 1) {
        }
        setFaults(true);
    }
}
