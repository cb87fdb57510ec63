#pragma once
// Enumerations of the automation type library that the device core needs.
//
// These mirror the type library's own definitions (same names, same values, 32 bits)
// until the header generated from the type library is available; then this file is
// replaced by an include of that header.

#include <cstdint>

// Unit category of a parameter value.
enum Units : int32_t {
    PAR_LEN_UNIT = 0,
    PAR_NO_UNIT = 1,
    PAR_TIME_UNIT = 2,
    PAR_FORCE_UNIT = 3,
    PAR_VEL_UNIT = 4,
    PAR_TEMP_UNIT = 5,
    PAR_ANGLE_UNIT = 6,
    PAR_SCREEN_UNIT = 7,
    PAR_PERCENT_UNIT = 8,
    PAR_PRESSURE_UNIT = 9,
    PAR_ACC_UNIT = 10,
    PAR_ANGLE_ACC_UNIT = 11,
    PAR_ANGLE_VEL_UNIT = 12,
};

// Level code of a line sent to the operator program's log.
enum SeverityLevel : int32_t {
    INFORMATION = 0,
    IMPORTANT = 1,
    WARNING = 2,
    ASSIST = 3,
    COMMON_ERROR = 4,
    FATAL_ERROR = 5,
    TRACEFILE = 6,
    SC_LOG = 7,
    DEBUG_LOG = 8,
};
