// The maker of the reel-feeder devices, installed by the bond-head layer.
#include "engine/db/reel_feeder_device.h"

#include <atomic>

namespace {

std::atomic<engine::ReelFeederMaker> g_reelFeederMaker{nullptr};

}  // namespace

ReelFeederDevice* engine::newReelFeederDevice(const PtString& name, int32_t deviceNumber)
{
    const ReelFeederMaker maker = g_reelFeederMaker.load();
    return maker ? maker(name, deviceNumber) : nullptr;
}

void engine::setReelFeederMaker(ReelFeederMaker maker) { g_reelFeederMaker = maker; }
