/*
 * Makes the imaging library's digitizers render one process-wide scene, fed by the running
 * session's devices. A registration binds a SimMachineState to the scene unless a current one is
 * there, then gives the digitizer a frame source for its camera kind; removing the last camera
 * takes the state off again. One mutex guards the shared registry. Calling bindSimulatedMachine
 * first moves the device reads ahead of the registration's lock.
 */
#include "engine/vision/sim_cameras.h"

#include "com/devoziv_lib.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/vision/sim_machine_state.h"
#include "engine/vision/sim_scene_layout.h"

#include <map>
#include <mutex>

namespace engine::vision {

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<imaging::sim::Scene> scene;
    // Can also be set while cameras is empty, after bindSimulatedMachine alone.
    std::shared_ptr<SimMachineState> state;  // while a camera is registered
    std::map<int32_t, imaging::sim::CameraKind> cameras;  // by digitizer
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Under the registry's lock.
std::shared_ptr<imaging::sim::Scene> sceneLocked(Registry& r)
{
    // Built once and not reset afterwards, so every frame source and caller shares the same object
    // and changes to its content outlast a session.
    if (!r.scene) {
        r.scene = std::make_shared<imaging::sim::Scene>();
        layout::buildDefaultLayout(*r.scene);
    }
    return r.scene;
}

// Under the registry's lock: the last camera gone, the devices go too.
void releaseStateLocked(Registry& r)
{
    // The provider goes first so that the scene stops asking for samples; detach then waits for
    // one in progress, and whoever still holds the state gets false from it.
    if (r.scene)
        r.scene->setProvider(nullptr);
    if (r.state)
        r.state->detach();
    r.state.reset();
}

}  // namespace

std::shared_ptr<imaging::sim::Scene> simulatedScene()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return sceneLocked(r);
}

int32_t digitizerOf(int32_t deviceNumber)
{
    if (deviceNumber < 0)
        return -1;
    return deviceNumber == 0 ? 0 : 1;
}

namespace {

// The scene, with this session's devices bound (r.lock held).
std::shared_ptr<imaging::sim::Scene> bindStateLocked(Registry& r, LLDObjFactory& factory)
{
    auto scene = sceneLocked(r);
    // A state bound in an earlier session no longer samples: bind this session's devices.
    if (r.state && !r.state->current())
        releaseStateLocked(r);
    if (!r.state) {
        r.state = std::make_shared<SimMachineState>(factory);
        scene->setProvider(r.state);
    }
    return scene;
}

}  // namespace

int bindSimulatedMachine()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory)
        return 0;
    Registry& r = registry();
    {
        std::lock_guard guard(r.lock);
        // Saves the device reads when this session is already bound.
        if (r.state && r.state->current())
            return 1;
    }
    // Read outside the registry's lock, which a camera takes under the imaging lock.
    auto fresh = std::make_shared<SimMachineState>(*factory);
    std::lock_guard guard(r.lock);
    auto scene = sceneLocked(r);
    // Another thread may have bound while the lock was free, so the state is checked again; if it
    // is current, fresh is simply dropped.
    if (r.state && !r.state->current())
        releaseStateLocked(r);
    if (!r.state) {
        r.state = std::move(fresh);
        scene->setProvider(r.state);
    }
    return 1;
}

int registerSimulatedCamera(int32_t deviceNumber, int32_t cameraType, std::string* error)
{
    auto refuse = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return 0;
    };
    const int32_t digitizer = digitizerOf(deviceNumber);
    if (digitizer < 0)
        return refuse("device number " + std::to_string(deviceNumber) + " selects no digitizer");
    if (cameraType != CAMERA_DLC && cameraType != CAMERA_ULC)
        return refuse("camera type " + std::to_string(cameraType) + " is neither CAMERA_DLC nor CAMERA_ULC");
    LLDObjFactory* factory = rootLLDObjFactory();
    if (!factory)
        return refuse("no running session");
    const auto camera =
        cameraType == CAMERA_DLC ? imaging::sim::CameraKind::DownLooking : imaging::sim::CameraKind::UpLooking;

    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto scene = bindStateLocked(r, *factory);
    // Keyed by digitizer, not device number: 1 and 2 both select digitizer 1, so the second
    // replaces the first and a single unregistration removes it.
    r.cameras[digitizer] = camera;
    imaging::setFrameSource(digitizer, std::make_shared<imaging::sim::SceneFrameSource>(scene, camera));
    return 1;
}

int unregisterSimulatedCamera(int32_t deviceNumber)
{
    const int32_t digitizer = digitizerOf(deviceNumber);
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (digitizer < 0 || r.cameras.erase(digitizer) == 0)
        return 0;
    imaging::setFrameSource(digitizer, nullptr);
    if (r.cameras.empty())
        releaseStateLocked(r);
    return 1;
}

void unregisterSimulatedCameras()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& [digitizer, camera] : r.cameras)
        imaging::setFrameSource(digitizer, nullptr);
    r.cameras.clear();
    // Runs even when no camera was registered, which also lets go of a state bound by
    // bindSimulatedMachine alone.
    releaseStateLocked(r);
}

}  // namespace engine::vision
