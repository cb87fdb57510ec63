#pragma once
// What tests use to drive the simulated controllers behind the acsc_ calls: reach a
// card's controller (inputs, limit switches, index, frozen feedback, declared
// variables), make calls fail by name or on the Nth call, and read the call log.

#include "motion/acsc.h"
#include "motion/sim_controller.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace motion::hooks {

// The simulated controller of a card, made on first use (also by the open calls).
SimController& controller(int32_t card);

// A fresh machine: every simulated controller and every open handle is discarded.
// Failures and the call log stay as they are.
void resetControllers();

// The card an open handle stands for, or -1.
int32_t cardOf(ACSC_HANDLE handle);

// Failure injection. name is a call name ("acsc_ToPoint") or "*" for any call. A failed
// call returns 0 (the open calls ACSC_INVALID) and leaves error as the last error;
// nothing reaches the controller.
// Every following call of that name fails, times times (-1: until cleared).
void failCall(const std::string& name, int32_t error = ACSC_ERR_COMMUNICATION, int32_t times = -1);
// The nth call of that name from now on fails (n = 1: the next one), once.
void failNthCall(const std::string& name, int32_t n, int32_t error = ACSC_ERR_COMMUNICATION);
void clearFailures();

// The log of completed calls, in the order they returned (acsc_GetLastError is not
// logged); it keeps the latest kLogLimit calls. It records only while a test has switched
// it on (recordCalls, ScopedCallLog), so that a process that never reads it (a long run,
// a benchmark) does not carry it. callCount counts every call either way.
constexpr size_t kLogLimit = 100000;
struct CallRecord {
    std::string name;
    int32_t card = -1;   // -1: the handle was invalid
    std::string args;    // the arguments after the handle, comma-separated
    bool ok = false;
};
std::vector<CallRecord> callLog();
void clearCallLog();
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
// Calls of that name since the last clearCallLog.
int64_t callCount(const std::string& name);

// Resets controllers, failures and the log around a test; recording ends with it.
class ScopedMachine {
public:
    ScopedMachine();
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;
};

}  // namespace motion::hooks
