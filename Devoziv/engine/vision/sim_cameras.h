#pragma once
// The simulated cameras: the digitizers of the imaging library render one process-wide
// scene (the default layout, sim_scene_layout.h) as the down-looking or the up-looking
// camera sees it at the running session's live axis and output positions.
//
// The cameras call this when they connect and disconnect:
//     vision::registerSimulatedCamera(deviceNumber, CAMERA_DLC);   // "Device Number"
//     ...
//     vision::unregisterSimulatedCamera(deviceNumber);
// Registering binds the session's devices (on the caller's thread, which must have the
// database context); the last unregistering lets them go. Unregister before the session
// closes; a frame asked for after its session has gone is no frame (grey).

#include "imaging/sim_scene.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine::vision {

// The scene of the simulated cameras, built with the default layout on first use. Tests
// and later steps change its content through it.
std::shared_ptr<imaging::sim::Scene> simulatedScene();

// The digitizer a camera's "Device Number" selects: 0 for 0, 1 for any other value, -1
// (none) for a negative one.
int32_t digitizerOf(int32_t deviceNumber);

// 1: the digitizer of the device number now renders the scene as the camera of that
// CameraType (CAMERA_DLC 0, CAMERA_ULC 1) sees it, replacing what it rendered before. 0,
// with the reason in error and nothing changed: a negative device number, another camera
// type, or no running session.
int registerSimulatedCamera(int32_t deviceNumber, int32_t cameraType, std::string* error = nullptr);

// Binds the running session's devices for the cameras' scene, as a registration does,
// without registering a camera: a camera calls it before it takes the imaging lock, since
// binding reads the devices from the database. 0 without a running session.
int bindSimulatedMachine();

// 1 when the digitizer of the device number had a simulated camera, which is removed; the
// last one lets the session's devices go. 0 otherwise.
int unregisterSimulatedCamera(int32_t deviceNumber);

// Removes every simulated camera (for the session's end).
void unregisterSimulatedCameras();

}  // namespace engine::vision
