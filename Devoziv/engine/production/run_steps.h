#pragma once
// What the run entry, the bond processes and the bonding cycles share. Production sources
// only.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class Application;
class CarrierState;
class Cycle;
class PtString;

namespace engine::run {

// A cycle trace: segment SEG_CYCLE, level 4 unless told, code 0.
void cycleTrace(const std::string& text, int32_t level = 4);
// A line of another segment.
void segTrace(int32_t segment, const std::string& text, int32_t level);

// Calls fn for every carrier state of every pick-up site of the application.
void forEachCarrierState(Application& app, const std::function<void(CarrierState&)>& fn);
// Every carrier state's die index to 0, each stored.
void resetDieIndexes(Application& app);

// Skips the bond cycles of the cycle's position, in the sequence and in its stored copy,
// which a resumed run takes up: the position goes without its die.
void skipBondCycles(Application& app, std::deque<Cycle>& cycles, const Cycle& position);

// "%.4f".
std::string fixed4(double value);
// A number in the string class's own form: the shortest text that reads back the same.
std::string numberForm(double value);

// Whether the text holds the part.
bool contains(const PtString& text, const char* part);

// Waits of the cycle steps, ms: the head's axes and tools; the dispenser; the reel feeder.
inline constexpr int32_t kHeadWaitMs = 4000000;
inline constexpr int32_t kDispenserWaitMs = 100000;
inline constexpr int32_t kReelFeederWait = 10000;

// Values of the application's "Surface Detection" and "Dispense Cycle" and of the die's
// "Surface Detection".
inline constexpr int32_t kFirstInMultiCell = 4;
inline constexpr int32_t kPUAndBondOnly = 2;
inline constexpr int32_t kDieToolAndDie = 2;
inline constexpr int32_t kDieNoSurfaceDetection = 3;

}  // namespace engine::run
