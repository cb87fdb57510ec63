#pragma once
// What the head's device sources (force, dispenser, pick-up tool, tool station, fluxer)
// and the head's set-up file elements share: the refusal of a set-up element and the
// shape of a calibration list's defaults.

#include "engine/db/parameter.h"

#include <string>
#include <utility>

namespace engine::headdevice {

// A refused set-up element: the reason handed to why when given; false.
inline bool refused(std::string* why, std::string text)
{
    if (why) *why = std::move(text);
    return false;
}

// One parameter of a calibration list with its default value.
struct CalibrationParameter {
    const char* name;
    ParameterType type;
    Units units;
    double value;
};

}  // namespace engine::headdevice
