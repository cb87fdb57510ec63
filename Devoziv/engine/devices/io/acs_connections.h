#pragma once
// The connections to the motion-controller cards, one per card for the life of the
// process, and the lock that serialises the calls into the controller library.
//
// Card 0 is the controller on Ethernet (kDefaultControllerAddress, port 701); any other
// card number is a PCI slot. A card is opened on its first request and kept, even when
// the open failed (the invalid handle stays, and every call on it fails and is reported
// by the device that made it). The registry has a lock of its own: devices bind from
// their worker threads too.

#include "motion/acsc.h"
#include "win/sync.h"

#include <cstdint>

namespace engine {

inline constexpr const char* kDefaultControllerAddress = "10.0.0.100";

// The handle of the card's connection, opened on the first request.
ACSC_HANDLE getACSHandle(int32_t card);
// Closes every open connection in ascending card order (results not tested) and
// empties the registry. Called once at shut-down; a later request opens again.
void closeACSHandles();
// Number of cards in the registry.
size_t openACSCardCount();

// The motion-controller lock: held around each call into the controller library by the
// hardware axes, the input and output drivers, the wafer limit monitor and the real-time
// processes; never across a wait for the end of a motion.
CRITICAL_SECTION& motionControllerLock();

}  // namespace engine
