#pragma once
// What the head's device sources (force, dispenser) share: the shape of a calibration
// list's defaults.

#include "engine/db/parameter.h"

namespace engine::headdevice {

// One parameter of a calibration list with its default value.
struct CalibrationParameter {
    const char* name;
    ParameterType type;
    Units units;
    double value;
};

}  // namespace engine::headdevice
