#pragma once
// Video surfaces: the windows a display shows its picture in. The operator program (or a
// headless test) registers one per live-video pane and passes its handle, a small integer,
// to the camera as the window handle. The camera reads the surface's client rectangle
// (GetClientRect) and installs a mouse procedure on it; the surface hands every mouse
// message to its procedure through one entry, deliverSurfaceMouse.

#include <cstdint>
#include <functional>

namespace imaging {

// Mouse messages and key flags, with the window system's values.
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLeftButtonDown = 0x0201;
inline constexpr uint32_t kLeftButtonUp = 0x0202;
inline constexpr uint32_t kLeftButtonDoubleClick = 0x0203;
inline constexpr uint32_t kRightButtonDown = 0x0204;
inline constexpr uint32_t kRightButtonUp = 0x0205;
inline constexpr uint32_t kKeyLeftButton = 0x0001;
inline constexpr uint32_t kKeyRightButton = 0x0002;

struct SurfaceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A procedure of a surface: message, key flags, mouse x and y in client pixels.
using SurfaceProc = std::function<void(uint32_t message, uint32_t keys, int32_t x, int32_t y)>;

// A new surface of that client size (both > 0); its handle (> 0), or 0 for a bad size.
int32_t registerVideoSurface(int32_t width, int32_t height);
// The surface goes; its procedure is dropped. Unknown handles are ignored.
void unregisterVideoSurface(int32_t handle);
// False for a handle that names no surface.
bool surfaceClientRect(int32_t handle, SurfaceRect& rect);
// Installs proc (may be empty) and returns the one it replaces. An unknown handle
// installs nothing and returns an empty procedure.
SurfaceProc setSurfaceProc(int32_t handle, SurfaceProc proc);
// The surface's entry for a mouse message: runs its procedure on the caller's thread
// (outside any lock of the registry). Nothing for an unknown handle or no procedure.
void deliverSurfaceMouse(int32_t handle, uint32_t message, uint32_t keys, int32_t x, int32_t y);
// The window pointer a display is selected into for this surface (MdispSelectWindow).
inline const void* surfaceWindow(int32_t handle)
{
    return reinterpret_cast<const void*>(static_cast<intptr_t>(handle));
}

}  // namespace imaging
