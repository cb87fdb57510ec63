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
#include <vector>

namespace engine {

inline constexpr const char* kDefaultControllerAddress = "10.0.0.100";

// The handle of the card's connection, opened on the first request.
ACSC_HANDLE getACSHandle(int32_t card);
// Closes every open connection in ascending card order (results not tested) and
// empties the registry. Called once at shut-down; a later request opens again.
void closeACSHandles();
// Number of cards in the registry.
size_t openACSCardCount();

// Changes of one input port of a card, from the card's input interrupt (ACSC_INTR_INPUT),
// which each connection asks for when it opens. An input watcher takes the port's mark,
// reads its own bit, and when the value is not the one it waits for, sleeps until that bit
// reads otherwise. Each interrupt of the port reads the port once (acsc_GetInputPort) and
// wakes only the watchers whose bit now differs from what they read, so a change of one
// bit does not wake the watchers of the others.
class InputPortChanges {
public:
    InputPortChanges(int32_t card, int32_t port) : m_card(card), m_port(port) {}
    InputPortChanges(const InputPortChanges&) = delete;
    InputPortChanges& operator=(const InputPortChanges&) = delete;

    // The counter of that card and port; lives as long as the process.
    static InputPortChanges& of(int32_t card, int32_t port);
    // Whether the card's connection delivers input interrupts (the card is open and the
    // callback was accepted).
    static bool interruptsOn(int32_t card);
    // Wakes every watcher of the card's ports (its interrupts stopped: they look again).
    static void wakeCard(int32_t card);

    // Interrupts of the port so far: the mark a watcher takes before it reads its bit.
    uint64_t count() const { return m_count.load(); }
    // Returns at once when an interrupt came after mark; otherwise when an interrupt finds
    // bit reading otherwise than seen (0 or 1; a bit outside 0..31 wakes on any interrupt),
    // when stopped reads non-zero (after a wake()) or when limit (real time) has passed.
    void waitChange(uint64_t mark, int32_t bit, int32_t seen, std::chrono::milliseconds limit,
                    const std::atomic<int32_t>& stopped);
    // An interrupt of the port: counts it, reads the port and wakes the watchers whose bit
    // changed (all of them when the read fails or the card is not open).
    void changed();
    // Lets a watcher that was told to stop (its stopped flag set) leave its wait.
    void wake();

    // For tests: watchers asleep now, and watchers an interrupt has woken so far.
    size_t watcherCount();
    uint64_t interruptWakes() const { return m_interruptWakes.load(); }

private:
    struct Watcher {
        Watcher(int32_t b, int32_t s) : bit(b), seen(s) {}
        int32_t bit;
        int32_t seen;
        bool woken = false;
        std::condition_variable cv;
    };
    void wakeAllLocked(bool byInterrupt);

    const int32_t m_card, m_port;
    std::atomic<uint64_t> m_count{0};
    std::atomic<uint64_t> m_interruptWakes{0};
    std::mutex m_mutex;
    std::vector<Watcher*> m_watchers;  // guarded by m_mutex
};

// The motion-controller lock: held around each call into the controller library by the
// hardware axes, the input and output drivers, the wafer limit monitor and the real-time
// processes; never across a wait for the end of a motion.
CRITICAL_SECTION& motionControllerLock();

}  // namespace engine
