#pragma once
// What the run entry, the bond processes and the bonding cycles share. Production sources
// only.

#include <cstdint>
#include <functional>
#include <string>

class Application;
class CarrierState;

namespace engine::run {

// A cycle trace: segment SEG_CYCLE, level 4 unless told, code 0.
void cycleTrace(const std::string& text, int32_t level = 4);
// A line of another segment.
void segTrace(int32_t segment, const std::string& text, int32_t level);

// Calls fn for every carrier state of every pick-up site of the application.
void forEachCarrierState(Application& app, const std::function<void(CarrierState&)>& fn);
// Every carrier state's die index to 0, each stored.
void resetDieIndexes(Application& app);

// "%.4f".
std::string fixed4(double value);

}  // namespace engine::run
