#include "engine/devices/axes/wafer_diameter.h"

#include <mutex>
#include <utility>

namespace engine {
namespace {

std::mutex g_lock;
// Never destroyed: engine threads still run while a process that kept the session ends.
WaferDiameterHandler& g_handler = *new WaferDiameterHandler;

}  // namespace

WaferDiameterHandler setWaferDiameterHandler(WaferDiameterHandler handler)
{
    std::lock_guard guard(g_lock);
    std::swap(handler, g_handler);
    return handler;
}

void reportWaferDiameter(double diameter)
{
    WaferDiameterHandler handler;
    {
        std::lock_guard guard(g_lock);
        handler = g_handler;
    }
    if (handler)
        handler(diameter);
}

}  // namespace engine
