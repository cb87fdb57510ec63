#pragma once
// What tests use around the imaging calls: the log of calls with the values passed,
// failures on request, the count of live objects, and a clean library around a test.

#include "imaging/imaging.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace imaging::hooks {

// One value passed to a call: integers and handles, doubles, texts. Pointers (out
// arguments, data, hooks, user data) are not recorded.
using Arg = std::variant<int64_t, double, std::string>;

struct CallRecord {
  std::string name;       // "MdigControl"
  std::vector<Arg> args;  // in the order of the call's parameters
  int64_t result = 0;     // what the call returned
  // "MdigControl(3, 4022, 640)": doubles in their shortest form, texts quoted.
  std::string text() const;
  // The argument as an integer (a double is truncated, a text gives 0).
  int64_t integer(size_t index) const;
  double real(size_t index) const;
};

// Completed calls in the order they returned, the latest kLogLimit of them.
constexpr size_t kLogLimit = 100000;
std::vector<CallRecord> callLog();
// Only the calls of that name.
std::vector<CallRecord> calls(const std::string& name);
void clearCallLog();

// Failure injection. A failed call does nothing, returns 0 and leaves M_INJECTED_ERROR.
// name is a call name ("MdigAlloc") or "*" for any call.
// Every following call of that name fails, times times (-1: until cleared).
void failCall(const std::string& name, int32_t times = -1);
// The nth call of that name from now on fails (1: the next one), once.
void failNthCall(const std::string& name, int32_t n);
void clearFailures();

// Objects alive now, of every kind.
size_t liveObjects();

// Frees everything (stops every acquisition), sets error printing back on and the camera
// descriptions back to the default; clears failures and the call log.
void resetLibrary();

// A clean library around a test: reset on entry and on exit.
class ScopedLibrary {
 public:
  ScopedLibrary();
  ~ScopedLibrary();
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
};

}  // namespace imaging::hooks
