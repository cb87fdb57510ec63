#pragma once
// The port calls of the older digital I/O library: configure a port's direction, read
// and write its whole pattern. The board library exports them by ordinal only (33, 1635
// and 1636); these are their names here. Each returns a 16-bit status, negative on failure.
// The ports are the same simulated images that the task calls of daqmx.h use.

#include <cstdint>

constexpr int16_t DAQ_PORT_INPUT = 0;
constexpr int16_t DAQ_PORT_OUTPUT = 1;

constexpr int16_t DAQ_ERR_INVALID_BOARD = -10001;
constexpr int16_t DAQ_ERR_INVALID_PORT = -10002;
constexpr int16_t DAQ_ERR_NOT_OUTPUT = -10003;  // writing a port not configured as output
constexpr int16_t DAQ_ERR_INVALID_ARGUMENT = -10004;
constexpr int16_t DAQ_ERR_DEVICE = -10005;  // the failure that the test hooks inject

// mode must be 0; direction DAQ_PORT_INPUT or DAQ_PORT_OUTPUT.
int16_t DAQ_PortConfig(int16_t board, int16_t port, int16_t mode, int16_t direction);
int16_t DAQ_PortRead(int16_t board, int16_t port, int32_t* pattern);
int16_t DAQ_PortWrite(int16_t board, int16_t port, int32_t pattern);
