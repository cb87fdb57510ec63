#pragma once
// The ranges that values read from outside files keep to, one per kind of value, so that
// every reader (the device definitions, the bonder's element of the set-up file with its
// flipper and fluxer, the vision data exchange) takes and refuses the same values. A value
// outside its range is refused with a text naming it and the range; nothing is clamped.

#include "imaging/limits.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine::bounds {

template <class T>
struct Range {
    T lowest;
    T highest;
    const char* unit;  // as the refusal shows it after the range
    constexpr bool holds(T v) const { return v >= lowest && v <= highest; }
};

// A waiting or settling time in milliseconds: an output's settling time, a sensor's
// averaging time, an air puff. Ten minutes is far beyond any step of the machine.
inline constexpr Range<int32_t> kMilliseconds{0, 600'000, "ms"};

// The pulses of one train (the flipper's turn, the fluxer), and the period of one pulse in
// its station's time unit. A train runs to its end while its station is busy, so both are
// bounded: the longest train ends within minutes.
inline constexpr Range<int32_t> kPulseCount{0, 10'000, "pulses"};
inline constexpr Range<int32_t> kPulsePeriod{0, 10'000, "per pulse"};

// A reel-feeder device number: its five low bits are the feeder's address on the outputs.
inline constexpr Range<int32_t> kReelFeederNumber{0, 31, ""};

// The length in bytes of the name of a tip, paste, tool or reel-feeder device.
inline constexpr Range<size_t> kNameBytes{1, 255, "bytes"};

// A pixel coordinate in a camera picture (windows: right and bottom inclusive), and an
// area or perimeter in pixel units: the picture is at most imaging::kMaxImageSide on a side.
inline constexpr Range<int32_t> kPixel{0, static_cast<int32_t>(imaging::kMaxImageSide) - 1, "pixels"};
inline constexpr Range<double> kPixelArea{
    0.0, static_cast<double>(imaging::kMaxImageSide) * static_cast<double>(imaging::kMaxImageSide), "pixels"};

// The refusal of a value outside its range: "<name> <value> is outside <lowest>..<highest> <unit>".
template <class T>
std::string outside(std::string_view name, T value, const Range<T>& range)
{
    auto text = [](T v) {
        if constexpr (std::is_floating_point_v<T>) {
            char buffer[32];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
            return std::string(buffer, r.ptr);
        } else {
            return std::to_string(v);
        }
    };
    std::string out = std::string(name) + " " + text(value) + " is outside " + text(range.lowest) + ".." +
                      text(range.highest);
    if (*range.unit) out += std::string(" ") + range.unit;
    return out;
}

// True when value lies in range; otherwise false with the refusal in why (when given).
template <class T>
bool within(const Range<T>& range, T value, std::string_view name, std::string* why = nullptr)
{
    if (range.holds(value)) return true;
    if (why) *why = outside(name, value, range);
    return false;
}

}  // namespace engine::bounds
