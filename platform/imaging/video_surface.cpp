/*
 * Keeps a process-wide table of surfaces, each a client size and a mouse procedure, behind one
 * mutex. Registration yields the handle that the other calls look up, and a missing handle makes
 * them do nothing. Procedures are called with the mutex released.
 */
#include "imaging/video_surface.h"

#include <map>
#include <mutex>
#include <utility>

namespace imaging {
namespace {

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    SurfaceProc proc;
};

std::mutex g_mutex;
std::map<int32_t, Surface>& g_surfaces = *new std::map<int32_t, Surface>;  // never destroyed: grabs run at exit
int32_t g_next = 1;

}  // namespace

int32_t registerVideoSurface(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    std::lock_guard guard(g_mutex);
    // Handles count up from 1 and are not reused after removal, so a stale handle cannot reach a
    // newer surface.
    const int32_t handle = g_next++;
    g_surfaces[handle] = Surface{width, height, {}};
    return handle;
}

void unregisterVideoSurface(int32_t handle)
{
    SurfaceProc dropped;  // destroyed outside the lock
    std::lock_guard guard(g_mutex);
    auto it = g_surfaces.find(handle);
    if (it == g_surfaces.end()) return;
    dropped = std::move(it->second.proc);
    g_surfaces.erase(it);
}

bool surfaceClientRect(int32_t handle, SurfaceRect& rect)
{
    std::lock_guard guard(g_mutex);
    auto it = g_surfaces.find(handle);
    if (it == g_surfaces.end()) return false;
    rect = SurfaceRect{0, 0, it->second.width, it->second.height};
    return true;
}

SurfaceProc setSurfaceProc(int32_t handle, SurfaceProc proc)
{
    std::lock_guard guard(g_mutex);
    auto it = g_surfaces.find(handle);
    if (it == g_surfaces.end()) return {};
    return std::exchange(it->second.proc, std::move(proc));
}

void deliverSurfaceMouse(int32_t handle, uint32_t message, uint32_t keys, int32_t x, int32_t y)
{
    // The copy lets the procedure replace itself or unregister its surface while running, without
    // blocking on g_mutex.
    SurfaceProc proc;
    {
        std::lock_guard guard(g_mutex);
        auto it = g_surfaces.find(handle);
        if (it == g_surfaces.end()) return;
        proc = it->second.proc;
    }
    if (proc) proc(message, keys, x, y);
}

}  // namespace imaging
