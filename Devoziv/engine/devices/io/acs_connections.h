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

#include <condition_variable>
#include <mutex>

#include <atomic>
#include <chrono>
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

// Changes of one input port of a card, counted from the card's input interrupt
// (ACSC_INTR_INPUT), which each connection asks for when it opens. An input watcher takes
// the count, reads its input, and when the value is not the one it waits for, sleeps until
// the count moves on instead of polling.
class InputPortChanges {
public:
    // The counter of that card and port; lives as long as the process.
    static InputPortChanges& of(int32_t card, int32_t port);
    // Whether the card's connection delivers input interrupts (the card is open and the
    // callback was accepted).
    static bool interruptsOn(int32_t card);

    uint64_t count() const { return m_count.load(); }
    // Returns when the count differs from seen, stopped reads non-zero (after a wake()) or
    // limit (real time) has passed.
    void waitChange(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<int32_t>& stopped);
    // Counts a change and wakes the port's waiters.
    void changed();
    // Wakes the port's waiters without a change (a waiter that was told to stop).
    void wake();

private:
    std::atomic<uint64_t> m_count{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The motion-controller lock: held around each call into the controller library by the
// hardware axes, the input and output drivers, the wafer limit monitor and the real-time
// processes; never across a wait for the end of a motion.
CRITICAL_SECTION& motionControllerLock();

}  // namespace engine
