#pragma once
// The task-based digital-line calls the machine makes, with their names and shapes.
//
// A task holds digital input or output channels named "Dev<board>/Port<port>/line<line>"
// (as built with "Dev%d/Port%d/line%d"). Every call returns a status: 0 success, negative
// failure; DAQmxGetExtendedErrorInfo then gives the text of the failure. Behind the calls
// stands a simulated port image per board and port (sim_boards.h), shared with the
// port calls of legacy_daq.h.

#include <cstdint>

struct DaqmxTask;
using TaskHandle = DaqmxTask*;

// Line grouping of DAQmxCreateDIChan / DAQmxCreateDOChan.
constexpr int32_t DAQMX_CHAN_PER_LINE = 0;
constexpr int32_t DAQMX_CHAN_FOR_ALL_LINES = 1;
// Data layout of DAQmxReadDigitalLines / DAQmxWriteDigitalLines.
constexpr uint32_t DAQMX_GROUP_BY_CHANNEL = 0;
constexpr uint32_t DAQMX_GROUP_BY_SCAN_NUMBER = 1;

// Statuses.
constexpr int32_t DAQMX_SUCCESS = 0;
constexpr int32_t DAQMX_ERR_INVALID_TASK = -50001;
constexpr int32_t DAQMX_ERR_MALFORMED_CHANNEL = -50002;
constexpr int32_t DAQMX_ERR_LINE_OUT_OF_RANGE = -50003;
constexpr int32_t DAQMX_ERR_WRONG_DIRECTION = -50004;
constexpr int32_t DAQMX_ERR_NO_CHANNELS = -50005;
constexpr int32_t DAQMX_ERR_BUFFER_TOO_SMALL = -50006;
constexpr int32_t DAQMX_ERR_INVALID_ARGUMENT = -50007;
constexpr int32_t DAQMX_ERR_TASK_NOT_RUNNING = -50008;
constexpr int32_t DAQMX_ERR_DEVICE = -50009;  // the failure that the test hooks inject

int32_t DAQmxCreateTask(const char* taskName, TaskHandle* task);
int32_t DAQmxCreateDIChan(TaskHandle task, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping);
int32_t DAQmxCreateDOChan(TaskHandle task, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping);
int32_t DAQmxStartTask(TaskHandle task);
int32_t DAQmxStopTask(TaskHandle task);
int32_t DAQmxClearTask(TaskHandle task);
// One byte per line and sample: 1 when the line is high. An output task reads back
// what it drives.
int32_t DAQmxReadDigitalLines(TaskHandle task, int32_t numSampsPerChan, double timeout, uint32_t fillMode,
                              uint8_t* readArray, uint32_t arraySizeInBytes, int32_t* sampsPerChanRead,
                              int32_t* numBytesPerSamp, uint32_t* reserved);
// One byte per line and sample; a non-zero byte drives the line high. The last sample stays.
int32_t DAQmxWriteDigitalLines(TaskHandle task, int32_t numSampsPerChan, uint32_t autoStart, double timeout,
                               uint32_t dataLayout, const uint8_t* writeArray, int32_t* sampsPerChanWritten,
                               uint32_t* reserved);
// The text of this thread's last failure, zero-terminated and cut to bufferSize - 1.
// With no buffer (or size 0) returns the size needed, terminator included.
int32_t DAQmxGetExtendedErrorInfo(char* errorString, uint32_t bufferSize);
