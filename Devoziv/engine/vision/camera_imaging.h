#pragma once
// The one lock of the cameras' process-wide imaging state (application, display, display
// image, processed image, active camera) and of each camera's own imaging identifiers.
// The live-video overlay draws under it too. It is re-entrant; nothing that waits for a
// device or another thread is done while it is held, and the per-frame hook never takes it.

#include <cstdint>
#include <mutex>

namespace engine::camera {

std::recursive_mutex& imagingLock();

class ImagingGuard {
public:
    ImagingGuard() : m_lock(imagingLock()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// The shared display and the image it shows (0 when none).
int64_t displayId();
int64_t displayImage();

}  // namespace engine::camera
