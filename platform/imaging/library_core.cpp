/*
 * Keeps the library's shared state: the handle table, the log of calls with the failures planned
 * for them, and each thread's last error. A call normally runs inside guarded(): building its Call
 * clears the thread's error and takes any planned failure, the body resolves handles through the
 * Registry, and the Call's destructor logs the result. Objects form an ownership tree under one
 * application, which has to be allocated before a system can be. Freeing takes a whole subtree out
 * of the table under its lock and shuts the objects down after releasing it. The hooks at the end
 * read and steer the same state for tests.
 */
#include "imaging/library_core.h"

#include "imaging/camera_description.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <charconv>

namespace imaging::detail {

namespace {

#if defined(__SANITIZE_THREAD__)
// OpenCV's worker threads hand work over through code the thread sanitizer cannot see,
// which it reports as races; under it OpenCV works on the calling thread only.
const bool g_openCvOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();
#endif

std::atomic<bool> g_printErrors{true};

// Kept per thread, so a failing call on one thread does not change what MappGetError reports on
// another.
thread_local MInt t_lastError = M_NULL_ERROR;
thread_local std::string t_lastErrorText;

// The call log and the failures asked for.
struct CallBook {
  // Guards both the log and the failure plans.
  std::mutex lock;
  std::deque<hooks::CallRecord> log;
  struct Failure {
    int32_t remaining = 0;  // -1: for ever
    int32_t countdown = 0;  // > 0: fail when it reaches 0
  };
  // One plan per call name, so a new request replaces the old one; the key "*" stands for
  // whichever call comes.
  std::map<std::string, Failure> failures;

  // Decides whether the call now starting must fail, and uses up one step of the plan. The call's
  // own name is tried before "*", so a failure taken by name leaves the "*" plan untouched. After
  // failNthCall(name, 3) two calls bring the countdown from 3 to 1; the third brings it to 0,
  // removes the entry and fails.
  bool takeFailure(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& key : {name, std::string("*")}) {
      auto it = failures.find(key);
      if (it == failures.end()) continue;
      Failure& f = it->second;
      if (f.countdown > 0) {
        if (--f.countdown == 0) {
          failures.erase(it);
          return true;
        }
        // A countdown still running lets this call pass here, but a "*" plan may yet fail it.
        continue;
      }
      if (f.remaining != 0) {
        // A negative count is not decremented and so never runs out; a count of 2 fails two calls,
        // the second of which erases the entry.
        if (f.remaining > 0 && --f.remaining == 0) failures.erase(it);
        return true;
      }
    }
    return false;
  }
};

CallBook& book() {
  static CallBook* instance = new CallBook;  // never destroyed: calls come at exit
  return *instance;
}

struct Application : Object {
  Application() : Object(Kind::Application) {}
};

}  // namespace

// ---------------------------------------------------------------------------------
// Handle table

Registry& Registry::instance() {
  static Registry* table = new Registry;  // never destroyed: cameras' threads use handles at exit
  return *table;
}

// Ids start at 1, which leaves 0 free to mean "no owner" or "the call failed".
MId Registry::add(std::shared_ptr<Object> object, MId owner) {
  std::lock_guard<std::mutex> guard(m_lock);
  const MId id = m_next++;
  // ownerForSystem reads these two values as the application, so the counter jumps past
  // M_DEFAULT_HOST when it reaches either.
  if (m_next == M_DEFAULT || m_next == M_DEFAULT_HOST) m_next = M_DEFAULT_HOST + 1;
  object->id = id;
  object->owner = owner;
  if (object->kind == Kind::Application) m_application = id;
  m_objects.emplace(id, std::move(object));
  return id;
}

// The returned pointer shares ownership: an object freed by another thread meanwhile stays in
// memory until the caller lets go of it.
std::shared_ptr<Object> Registry::find(MId id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : it->second;
}

// Collects the subtree with each owner ahead of what it owns, then shuts it down in reverse. If
// application 1 owns system 2 and that owns object 3, the list is 1, 2, 3 and the shutdowns run 3,
// 2, 1. An unknown id does nothing.
void Registry::free(MId id) {
  std::vector<std::shared_ptr<Object>> taken;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto root = m_objects.find(id);
    if (root == m_objects.end()) return;
    taken.push_back(root->second);
    // Everything owned, breadth first.
    for (size_t i = 0; i < taken.size(); ++i) {
      // The id is copied out and the loop goes by index because push_back below may move the
      // vector's storage.
      const MId parent = taken[i]->id;
      for (const auto& [key, object] : m_objects) {
        if (object->owner == parent) taken.push_back(object);
      }
    }
    // The entries go before the lock is released, so by the time a shutdown runs, a lookup of
    // these handles finds nothing.
    for (const auto& object : taken) {
      m_objects.erase(object->id);
      if (object->id == m_application) m_application = 0;
    }
  }
  // Owned objects first: a digitizer stops before its buffers go.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)->shutdown();
}

// The map has no useful order, hence the two passes over the copied list. Both run without the
// lock, since shutdown() may need the registry and the mutex is not recursive.
void Registry::freeAll() {
  std::vector<std::shared_ptr<Object>> taken;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [key, object] : m_objects) taken.push_back(object);
    m_objects.clear();
    m_application = 0;
  }
  // Digitizers first (they run threads), then the rest.
  for (auto& object : taken) {
    if (object->kind == Kind::Digitizer) object->shutdown();
  }
  for (auto& object : taken) {
    if (object->kind != Kind::Digitizer) object->shutdown();
  }
}

MId Registry::application() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_application;
}

size_t Registry::size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_objects.size();
}

// ---------------------------------------------------------------------------------
// Calls

namespace {

// Runs as a call ends, so the log is in order of completion; beyond kLogLimit the oldest records
// drop out.
void recordCall(const char* name, std::vector<hooks::Arg> args, MInt result) {
  CallBook& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  b.log.push_back(hooks::CallRecord{name, std::move(args), result});
  while (b.log.size() > hooks::kLogLimit) b.log.pop_front();
}

}  // namespace

// Clearing the error first means that after a successful call the thread reports M_NULL_ERROR. An
// injected failure is recorded here, and guarded() then returns 0 without running the body.
Call::Call(const char* name, std::vector<hooks::Arg> args) : m_name(name), m_args(std::move(args)) {
  t_lastError = M_NULL_ERROR;
  t_lastErrorText.clear();
  if (book().takeFailure(m_name)) {
    m_injected = true;
    fail(M_INJECTED_ERROR, "failure injected by a test");
  }
}

// Logging in the destructor covers each way out of guarded(): a normal return, an injected failure
// and a caught exception.
Call::~Call() { recordCall(m_name, std::move(m_args), m_result); }

// Sets the logged result to 0, but the value the body returns afterwards replaces it through
// setResult, so a failing body has to return this 0 as well.
MInt Call::fail(MInt code, const std::string& text) {
  t_lastError = code;
  t_lastErrorText = std::string(m_name) + ": " + text;
  if (g_printErrors.load(std::memory_order_relaxed)) {
    std::fprintf(stderr, "imaging: %s\n", t_lastErrorText.c_str());
  }
  m_result = 0;
  return 0;
}

// The two default values give the application's id, so objects allocated on them live until the
// application is freed. A real system handle is returned unchanged once its kind is checked.
MId ownerForSystem(Call& call, MId system) {
  if (system == M_DEFAULT_HOST || system == M_DEFAULT) {
    const MId app = registry().application();
    if (app == 0) call.fail(M_NO_APPLICATION, "no application is allocated");
    return app;
  }
  if (!registry().get<Object>(system, Kind::System)) {
    call.fail(M_INVALID_ID, "no system " + std::to_string(system));
    return 0;
  }
  return system;
}

// ---------------------------------------------------------------------------------
// Pixels and colours

StoreLocks::StoreLocks(std::initializer_list<const Buffer*> buffers) {
  // Null buffers are skipped, so optional images can be passed straight in.
  std::vector<std::mutex*> mutexes;
  for (const Buffer* b : buffers) {
    if (b) mutexes.push_back(&b->store->lock);
  }
  std::sort(mutexes.begin(), mutexes.end());
  // A parent and its child share one store; locking its mutex twice on the same thread would hang
  // or worse, so duplicates are dropped after sorting.
  mutexes.erase(std::unique(mutexes.begin(), mutexes.end()), mutexes.end());
  for (std::mutex* m : mutexes) m_locks.emplace_back(*m);
}

// A packed colour is 0x40000000 plus 24 bits of red, green and blue, hence the half-open range up
// to 0x41000000.
bool isPacked(double colour) { return colour >= 0x40000000 && colour < 0x41000000; }

// Written as a negated comparison so that NaN also gives 0. Halves round up: 127.5 becomes 128.
uint8_t saturate(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 255.0) return 255;
  return static_cast<uint8_t>(std::lround(value));
}

// Red sits in the lowest byte. 0x400000FF is pure red: (255, 0, 0) on three bands, and on one band
// 0.299 * 255 = 76.245, stored as 76. An unpacked value is a grey level clamped to 0..255, so 300
// gives 255.
cv::Scalar colourFor(double colour, int bands) {
  if (isPacked(colour)) {
    const auto packed = static_cast<MInt>(colour) - 0x40000000;
    const double r = static_cast<double>(packed & 0xFF);
    const double g = static_cast<double>((packed >> 8) & 0xFF);
    const double b = static_cast<double>((packed >> 16) & 0xFF);
    if (bands == 1) return cv::Scalar(saturate(0.299 * r + 0.587 * g + 0.114 * b));
    return cv::Scalar(r, g, b);
  }
  const double grey = saturate(colour);
  return cv::Scalar(grey, grey, grey);
}

// Writes into dst's existing memory and never resizes it; whatever lies outside the common part
// keeps its pixels. Takes no lock, so the caller holds those of both stores.
void copyPixels(const cv::Mat& src, cv::Mat& dst) {
  const int w = std::min(src.cols, dst.cols);
  const int h = std::min(src.rows, dst.rows);
  if (w <= 0 || h <= 0) return;
  const cv::Mat from = src(cv::Rect(0, 0, w, h));
  cv::Mat to = dst(cv::Rect(0, 0, w, h));
  if (from.channels() == to.channels()) {
    // Parent and child may overlap: copy through a temporary when they share memory.
    if (from.datastart == to.datastart) {
      cv::Mat tmp = from.clone();
      tmp.copyTo(to);
    } else {
      from.copyTo(to);
    }
  } else if (from.channels() == 1) {
    // A store has a single band count, so differing counts mean different stores and no overlap to
    // handle.
    cv::cvtColor(from, to, cv::COLOR_GRAY2RGB);
  } else {
    cv::cvtColor(from, to, cv::COLOR_RGB2GRAY);
  }
}

// Only the two range conditions use high. Both bounds belong to the range: with 10 and 20, the
// value 20 meets M_IN_RANGE and not M_OUT_RANGE. Equality is exact, without tolerance.
bool meets(MInt condition, double v, double low, double high) {
  switch (condition) {
    case M_GREATER_OR_EQUAL: return v >= low;
    case M_GREATER: return v > low;
    case M_LESS_OR_EQUAL: return v <= low;
    case M_LESS: return v < low;
    case M_EQUAL: return v == low;
    case M_NOT_EQUAL: return v != low;
    case M_IN_RANGE: return v >= low && v <= high;
    case M_OUT_RANGE: return v < low || v > high;
    default: return false;
  }
}

}  // namespace imaging::detail

// ---------------------------------------------------------------------------------
// Application and systems

using namespace imaging::detail;

// Only one application can exist at a time; a second request fails until MappFree.
MId MappAlloc(const char* server, MInt initFlag, MId* appOut) {
  const MId id = guarded("MappAlloc", {textArg(server), initFlag}, [&](Call& call) -> MInt {
    if (textArg(server) != M_SERVER_DEFAULT) return call.fail(M_INVALID_PARAM, "unknown server");
    if (registry().application() != 0) {
      return call.fail(M_INVALID_OPERATION, "an application is allocated already");
    }
    return registry().add(std::make_shared<Application>(), 0);
  });
  // Written on failure too, so the caller's variable then holds 0 and not an old handle.
  if (appOut) *appOut = id;
  return id;
}

MInt MappFree(MId app) {
  return guarded("MappFree", {app}, [&](Call& call) -> MInt {
    if (!lookup<Object>(call, app, Kind::Application, "application")) return 0;
    // Hooks run on an acquisition loop's own thread; freeing there could ask that loop to stop
    // from inside itself.
    if (onAcquisitionThread()) {
      return call.fail(M_INVALID_OPERATION, "freed from an acquisition hook");
    }
    registry().free(app);
    return 1;
  });
}

MInt MappControl(MInt control, MInt value) {
  return guarded("MappControl", {control, value}, [&](Call& call) -> MInt {
    if (control != M_ERROR) return call.fail(M_INVALID_PARAM, "unknown control");
    if (value != M_PRINT_DISABLE && value != M_PRINT_ENABLE) {
      return call.fail(M_INVALID_PARAM, "unknown value");
    }
    // The switch is shared by all threads, unlike the error it prints.
    g_printErrors = value == M_PRINT_ENABLE;
    return 1;
  });
}

MInt MappGetError(MInt type, char* text, MInt textSize) {
  // Reads the error of the call before it, so it does not go through the guard that
  // clears it.
  const MInt code = t_lastError;
  if (type == M_CURRENT && text && textSize > 0) {
    // Leaves room for the terminator: with textSize 10, at most 9 characters are copied. Reading
    // does not clear the error, so it can be read again.
    const size_t n = std::min(t_lastErrorText.size(), static_cast<size_t>(textSize - 1));
    std::memcpy(text, t_lastErrorText.data(), n);
    text[n] = '\0';
  }
  // Logged by hand because no Call exists here; for the same reason this function cannot be made
  // to fail by a plan.
  recordCall("MappGetError", {type, textSize}, code);
  return type == M_CURRENT ? code : 0;
}

MId MsysAlloc(const char* descriptor, MInt number, MInt initFlag, MId* systemOut) {
  const MId id = guarded("MsysAlloc", {textArg(descriptor), number, initFlag}, [&](Call& call) -> MInt {
    const MId app = registry().application();
    if (app == 0) return call.fail(M_NO_APPLICATION, "no application is allocated");
    auto system = std::make_shared<System>();
    const std::string kind = textArg(descriptor);
    if (kind == M_SYSTEM_1394) {
      system->type = M_SYSTEM_1394_TYPE;
    } else if (kind == M_SYSTEM_DEFAULT) {
      system->type = M_SYSTEM_HOST_TYPE;
    } else {
      return call.fail(M_INVALID_PARAM, "unknown system descriptor \"" + kind + "\"");
    }
    // The log keeps the number as passed, since the arguments were captured before this
    // replacement.
    if (number == M_DEFAULT) number = 0;
    if (number < 0 || number > 15) return call.fail(M_INVALID_PARAM, "system number out of range");
    system->number = number;
    return registry().add(std::move(system), app);
  });
  if (systemOut) *systemOut = id;
  return id;
}

MInt MsysFree(MId system) {
  return guarded("MsysFree", {system}, [&](Call& call) -> MInt {
    if (!lookup<Object>(call, system, Kind::System, "system")) return 0;
    if (onAcquisitionThread()) {
      return call.fail(M_INVALID_OPERATION, "freed from an acquisition hook");
    }
    registry().free(system);
    return 1;
  });
}

MInt MsysInquire(MId system, MInt type, void* value) {
  return guarded("MsysInquire", {system, type}, [&](Call& call) -> MInt {
    MInt systemType = M_SYSTEM_HOST_TYPE;
    MInt number = 0;
    // The default host has no System object behind it, so it answers with the host type and number
    // 0.
    if (system != M_DEFAULT_HOST) {
      auto s = lookup<System>(call, system, Kind::System, "system");
      if (!s) return 0;
      systemType = s->type;
      number = s->number;
    }
    MInt answer = 0;
    if (type == M_SYSTEM_TYPE) {
      answer = systemType;
    } else if (type == M_NUMBER) {
      answer = number;
    } else {
      return call.fail(M_INVALID_PARAM, "unknown inquiry");
    }
    if (value) *static_cast<MInt*>(value) = answer;
    return answer;
  });
}

// ---------------------------------------------------------------------------------
// Test hooks

namespace imaging::hooks {

namespace {
// The shortest text that reads back as the same double.
std::string formatDouble(double v) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}
}  // namespace

// Renders a record as name(arg, arg). A whole double prints without a fraction, so 2.0 and the
// integer 2 look alike; infinities print as "nan" too.
std::string CallRecord::text() const {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    if (const auto* n = std::get_if<int64_t>(&args[i])) {
      out += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&args[i])) {
      out += std::isfinite(*d) ? formatDouble(*d) : std::string("nan");
    } else {
      out += "\"" + std::get<std::string>(args[i]) + "\"";
    }
  }
  return out + ")";
}

// Doubles are cut towards zero, 2.9 giving 2. A missing index, a text or a non-finite value gives
// 0, so a test that must tell these from a real 0 has to look at args.
int64_t CallRecord::integer(size_t index) const {
  if (index >= args.size()) return 0;
  if (const auto* n = std::get_if<int64_t>(&args[index])) return *n;
  if (const auto* d = std::get_if<double>(&args[index])) {
    return std::isfinite(*d) ? static_cast<int64_t>(*d) : 0;
  }
  return 0;
}

double CallRecord::real(size_t index) const {
  if (index >= args.size()) return 0.0;
  if (const auto* n = std::get_if<int64_t>(&args[index])) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&args[index])) return *d;
  return 0.0;
}

// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<CallRecord> callLog() {
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  return {b.log.begin(), b.log.end()};
}

std::vector<CallRecord> calls(const std::string& name) {
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  std::vector<CallRecord> out;
  for (const auto& r : b.log) {
    if (r.name == name) out.push_back(r);
  }
  return out;
}

void clearCallLog() {
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  b.log.clear();
}

// A negative count fails the call until the plan is cleared; 0 withdraws the plan, whichever of
// the two functions made it.
void failCall(const std::string& name, int32_t times) {
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  if (times == 0) {
    b.failures.erase(name);
    return;
  }
  b.failures[name] = CallBook::Failure{times, 0};
}

// Counts from the next call: 1 fails that one, and only a single call fails. Zero or less leaves
// an existing plan as it is.
void failNthCall(const std::string& name, int32_t n) {
  if (n <= 0) return;
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  b.failures[name] = CallBook::Failure{0, n};
}

void clearFailures() {
  auto& b = book();
  std::lock_guard<std::mutex> guard(b.lock);
  b.failures.clear();
}

size_t liveObjects() { return registry().size(); }

// Objects go first, while the rest of the state is still in place; the log goes last, so records
// made during the shutdowns vanish too. The id counter is not reset, and neither are the threads'
// last errors.
void resetLibrary() {
  registry().freeAll();
  g_printErrors = true;
  resetCameraDescriptions();
  detail::resetGraphicsContext();
  clearFailures();
  clearCallLog();
}

// Resetting at both ends shields a test from what ran before it and leaves nothing for the next
// one.
ScopedLibrary::ScopedLibrary() { resetLibrary(); }
ScopedLibrary::~ScopedLibrary() { resetLibrary(); }

}  // namespace imaging::hooks
