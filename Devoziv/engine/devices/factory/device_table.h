#pragma once
// The catalogue of the machine's low-level devices: which identifiers are axes, sensors
// and effectors, the order the operator program lists them in (and the set-up file holds
// them in), the order new pairs are created in, display names, I/O types and the
// defaults of new axes.

#include <cstdint>
#include <span>
#include <vector>

namespace engine::devtable {

enum class Kind { None, Axis, Sensor, Effector };

// Listing order (also the order of the set-up file's elements).
std::span<const int32_t> sensorIds();    // 54
std::span<const int32_t> effectorIds();  // 66
std::span<const int32_t> axisIds();      // 13

// Creation order.
std::span<const int32_t> axisCreationOrder();
std::span<const int32_t> sensorCreationOrder();
std::span<const int32_t> effectorCreationOrder();

Kind kindOf(int32_t id);
// Display name of a device identifier ("" for an identifier that names no device).
const char* displayName(int32_t id);
// IO_TYPE_DIGITAL 0 or IO_TYPE_ANALOG 1 for sensors and effectors, 0 otherwise.
int32_t ioType(int32_t id);

// Defaults of a new axis pair.
struct AxisDefaults {
    int32_t id;
    bool hardwareFirst;          // which twin is constructed first
    std::vector<int32_t> points; // named points added at coordinate 0.0
    bool simParams;              // the simulated-only motion parameters below apply
    double maxVel, slowVel, fastVel, acc, slowAcc, decel, killDec, SF, travel;
    bool rotary;                 // both twins: travel 360, rotary marking
    int32_t traceNumber;         // both twins; -1 keeps the constructor's
};
const AxisDefaults* axisDefaults(int32_t id);

}  // namespace engine::devtable
