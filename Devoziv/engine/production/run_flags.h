#pragma once
// The process-wide flags that carry the state of a production run between the bonding
// cycle, its segments and the production records. Written and read by the controller's
// thread; atomic so that a client's read of them is no race.

#include <atomic>
#include <cstdint>
#include <string>

namespace engine {

// The special-case bonding mode: an application without surface detection whose die
// detects on tool and die.
extern std::atomic<int32_t> Ostrel_SpecialCase;
extern std::atomic<int32_t> RetryCycle;
extern std::atomic<int32_t> SpecialCaseFlipped;
extern std::atomic<int32_t> SpecialCaseFailed;
// Set when the components of the first position (multi cell 0, single cell 0) are made.
extern std::atomic<int32_t> FirstSiteInit;
extern std::atomic<int32_t> FirstSiteNotAligned;
extern std::atomic<int32_t> NewCycleQueued;
// A failed up-looking-camera alignment keeps the failed cycle at the front once each.
extern std::atomic<int32_t> ulcRetryKeepCycle;
extern std::atomic<int32_t> ulcFailKeepCycle;
// A cycle of the first position started, and ended: the bond process then consumes it.
extern std::atomic<int32_t> firstSiteCycleStarted;
extern std::atomic<int32_t> firstSiteCycleEnded;
// The first pick-up site of the application the chain loader made current takes its
// dice from a work-holder carrier.
extern std::atomic<int32_t> chainTrayItem;
// That site takes its dice from a wafer carrier.
extern std::atomic<int32_t> chainWaferCarrier;
// Every chain load asks for new pick-up material until the first one whose application
// picks from a wafer carrier; a run starts with it set.
extern std::atomic<int32_t> chainFirstLoad;

// The traceability values the die index advance captures in the special-case mode,
// before the index moves. Controller thread only.
struct TraceCaptureValues {
    int32_t nPickupIdx = 0;
    int32_t nRows = 0;
    int32_t nCols = 0;
    int32_t nDieIdx = 0;
    std::string sSiteName;
};
extern TraceCaptureValues TraceCapture;

}  // namespace engine
