#pragma once
// Building the real-time processes from the device factory: each create function takes
// the devices the process drives, chooses the simulated or the controller twin of the
// process from the factory's hardware / simulated choice, and hands back the process
// together with the holds on its devices, so the devices stay in memory for as long as
// the process lives. The process goes first, then the holds.
//
//     auto detect = engine::createSurfaceDetectProcess(factory);   // ready to parSet / execute
//     auto joint = engine::createJointMotion(factory, root.isPelsiraMachine());
//     joint->move(x, y, velocity);  joint->wt(-1);

#include "engine/devices/realtime/joint_motion.h"
#include "engine/devices/realtime/rt_proc.h"

#include <memory>
#include <utility>
#include <vector>

class LLDObjFactory;
class sysObj;

namespace engine {

// Database holds on devices, let go when this goes.
class DeviceHolds {
public:
    DeviceHolds() = default;
    ~DeviceHolds();
    DeviceHolds(DeviceHolds&& other) noexcept : m_held(std::exchange(other.m_held, {})) {}
    DeviceHolds& operator=(DeviceHolds&& other) noexcept;
    DeviceHolds(const DeviceHolds&) = delete;
    DeviceHolds& operator=(const DeviceHolds&) = delete;

    // Takes over the hold the factory gave the caller; returns the device.
    template <class T>
    T* take(T* device)
    {
        if (device) m_held.push_back(device);
        return device;
    }

private:
    void releaseAll();
    std::vector<sysObj*> m_held;
};

// A process and the holds on the devices it drives. Null when the factory lacks a device
// the process needs.
template <class Process>
class FactoryProcess {
public:
    FactoryProcess() = default;
    FactoryProcess(std::unique_ptr<Process> process, DeviceHolds holds)
        : m_holds(std::move(holds)), m_process(std::move(process))
    {
    }
    FactoryProcess(FactoryProcess&&) noexcept = default;
    FactoryProcess& operator=(FactoryProcess&& other) noexcept
    {
        m_process = std::move(other.m_process);  // the old process goes before its holds
        m_holds = std::move(other.m_holds);
        return *this;
    }
    ~FactoryProcess() { m_process.reset(); }

    Process* get() const { return m_process.get(); }
    Process* operator->() const { return m_process.get(); }
    explicit operator bool() const { return m_process != nullptr; }

private:
    DeviceHolds m_holds;                 // declared first: goes last
    std::unique_ptr<Process> m_process;
};

// The pick-up tool's contact sensor or the head's Z axis is simulated.
bool isSurfaceDetectSimulated(LLDObjFactory& factory);
// The simulated search (simRTMoveZdiscontact with its SurfaceDetectSimulator set) or
// the controller's contact search (hwRTMoveZdiscontact), initialised.
FactoryProcess<rtProc> createSurfaceDetectProcess(LLDObjFactory& factory);

// The joint motion's second axis: head Y on a "Pelsira Machine", else the workholder Y.
int32_t jointMotionSecondAxis(bool pelsiraMachine);
// Head X or the second axis of the machine is simulated.
bool isJointMotionSimulated(LLDObjFactory& factory, bool pelsiraMachine);
// simJointMotion or hwJointMotion of head X with the machine's second axis: the
// simulation moves the axes the controller would.
FactoryProcess<JointMotion> createJointMotion(LLDObjFactory& factory, bool pelsiraMachine);

// The same from the equipment root's factory and machine options; null without a session.
FactoryProcess<rtProc> createSurfaceDetectProcess();
FactoryProcess<JointMotion> createJointMotion();

}  // namespace engine
