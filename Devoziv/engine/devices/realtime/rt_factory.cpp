/*
 * Builds the surface detection and the joint motion from the devices of a factory. Each builder
 * collects its devices in a DeviceHolds, gives an empty result when one is missing, and otherwise
 * moves the process and the holds into the result together. A single simulated device is enough to
 * choose the simulated twin.
 */
#include "engine/devices/realtime/rt_factory.h"

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/sensor.h"
#include "engine/devices/realtime/hw_surface_detect.h"
#include "engine/devices/realtime/surface_detect.h"

namespace engine {

DeviceHolds::~DeviceHolds()
{
    releaseAll();
}

DeviceHolds& DeviceHolds::operator=(DeviceHolds&& other) noexcept
{
    // Own holds are let go first, or they would be lost. The exchange empties the source, so no
    // hold is let go twice; without the self test, an assignment to itself would drop the holds.
    if (this != &other) {
        releaseAll();
        m_held = std::exchange(other.m_held, {});
    }
    return *this;
}

// One Forget for each take, so a device taken twice is also let go twice.
void DeviceHolds::releaseAll()
{
    for (sysObj* device : m_held)
        device->Forget();
    m_held.clear();
}

namespace {

bool simulated(LLDObjFactory& factory, int32_t id)
{
    return factory.getObjectType(id) == kLLDSimulated;
}

}  // namespace

bool isSurfaceDetectSimulated(LLDObjFactory& factory)
{
    return simulated(factory, LLD_O_SEN_PUTOOL_CONTACT) || simulated(factory, LLD_O_AXIS_HEAD_Z);
}

FactoryProcess<rtProc> createSurfaceDetectProcess(LLDObjFactory& factory)
{
    DeviceHolds holds;
    linAx* z = holds.take(factory.getAxis(LLD_O_AXIS_HEAD_Z));
    sensor* contact = holds.take(factory.getSensor(LLD_O_SEN_PUTOOL_CONTACT));
    // If just one device was found, the destructor of holds gives it back on this return.
    if (!z || !contact)
        return {};
    if (isSurfaceDetectSimulated(factory)) {
        auto process = std::make_unique<simRTMoveZdiscontact>();
        process->init();
        // Both flags are passed on because the pair may be mixed: a real Z with a simulated sensor
        // also comes here.
        process->setSimulator(std::make_unique<SurfaceDetectSimulator>(
            z, simulated(factory, LLD_O_AXIS_HEAD_Z), contact, simulated(factory, LLD_O_SEN_PUTOOL_CONTACT)));
        return {std::move(process), std::move(holds)};
    }
    // Declared after holds, so if init throws, the process is destroyed before its devices are let
    // go.
    auto process = std::make_unique<hwRTMoveZdiscontact>(z, contact);
    process->init();
    return {std::move(process), std::move(holds)};
}

int32_t jointMotionSecondAxis(bool pelsiraMachine)
{
    return pelsiraMachine ? LLD_O_AXIS_HEAD_Y : LLD_O_AXIS_WH_Y;
}

bool isJointMotionSimulated(LLDObjFactory& factory, bool pelsiraMachine)
{
    return simulated(factory, jointMotionSecondAxis(pelsiraMachine)) || simulated(factory, LLD_O_AXIS_HEAD_X);
}

FactoryProcess<JointMotion> createJointMotion(LLDObjFactory& factory, bool pelsiraMachine)
{
    DeviceHolds holds;
    linAx* first = holds.take(factory.getAxis(LLD_O_AXIS_HEAD_X));
    // The simulation pairs the same axes as the controller: on a "Pelsira Machine" the
    // line's Y is the head's, and its workholder Y axis is only a stand-in.
    linAx* second = holds.take(factory.getAxis(jointMotionSecondAxis(pelsiraMachine)));
    // Here too, holds gives back a device that was found without its partner.
    if (!first || !second)
        return {};
    if (isJointMotionSimulated(factory, pelsiraMachine))
        return {std::make_unique<simJointMotion>(first, second), std::move(holds)};
    return {std::make_unique<hwJointMotion>(first, second), std::move(holds)};
}

FactoryProcess<rtProc> createSurfaceDetectProcess()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return factory ? createSurfaceDetectProcess(*factory) : FactoryProcess<rtProc>{};
}

FactoryProcess<JointMotion> createJointMotion()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    // The equipment root is used only once a factory has been found.
    return factory ? createJointMotion(*factory, equipmentRoot()->isPelsiraMachine() != 0)
                   : FactoryProcess<JointMotion>{};
}

}  // namespace engine
