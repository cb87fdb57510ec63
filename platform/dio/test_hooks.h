#pragma once
// What tests use to drive the simulated digital I/O boards: set input lines, read what
// outputs drive, make calls fail by name or on the Nth call, and read the call log.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dio::hooks {

constexpr int32_t kBoardCount = 32;
constexpr int32_t kPortCount = 16;
constexpr int32_t kLineCount = 32;

// The port images (lines of a port as bits).
void setLine(int32_t board, int32_t port, int32_t line, bool high);
bool line(int32_t board, int32_t port, int32_t line);
void setPort(int32_t board, int32_t port, uint32_t pattern);
uint32_t port(int32_t board, int32_t port);
// The direction the port calls configured: -1 never, 0 input, 1 output.
int32_t portDirection(int32_t board, int32_t port);
int32_t taskCount();

// Clears every port image and direction and discards every task.
void resetBoards();

// Failure injection by call name ("DAQmxReadDigitalLines", "DAQ_PortWrite") or "*".
// A failed call returns status (0: the family's device error, DAQMX_ERR_DEVICE or
// DAQ_ERR_DEVICE) and sets the extended error text; nothing reaches the board.
void failCall(const std::string& name, int32_t status = 0, int32_t times = -1);
void failNthCall(const std::string& name, int32_t n, int32_t status = 0);
void clearFailures();

// The latest kLogLimit calls, in the order they returned. It records only while a test has
// switched it on (recordCalls, ScopedCallLog), so that a process that never reads it (a
// long run, a benchmark) does not carry it. callCount counts every call either way.
constexpr size_t kLogLimit = 100000;
struct CallRecord {
    std::string name;
    std::string args;
    int32_t status = 0;
};
std::vector<CallRecord> callLog();
void clearCallLog();
int64_t callCount(const std::string& name);
// Starts (true) or stops recording calls into the log; stopping keeps what it holds.
void recordCalls(bool on);

// Records calls while it lives.
class ScopedCallLog {
public:
    ScopedCallLog() { recordCalls(true); }
    ~ScopedCallLog() { recordCalls(false); }
    ScopedCallLog(const ScopedCallLog&) = delete;
    ScopedCallLog& operator=(const ScopedCallLog&) = delete;
};

// Resets boards, failures and the log around a test; recording ends with it.
class ScopedBoards {
public:
    ScopedBoards();
    ~ScopedBoards();
    ScopedBoards(const ScopedBoards&) = delete;
    ScopedBoards& operator=(const ScopedBoards&) = delete;
};

}  // namespace dio::hooks
