#pragma once
// The refusal of a worker command that has no case: code 1015, "wrong case = " and the code.

#include "engine/devices/core/engine_error.h"

#include <memory>
#include <string>

class sysObj;

inline std::unique_ptr<engine::EngineError> unknownCommandError(sysObj* object, int32_t code)
{
    return std::make_unique<engine::EngineError>(object, 1015, "wrong case = " + std::to_string(code), 0);
}
