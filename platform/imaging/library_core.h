#pragma once
// Inside the imaging library: the objects behind the handles, the handle table, the
// guard every call runs in (recording, injected failures, errors, no exception out) and
// the locking of pixel stores. Not for callers of the library.

#include "imaging/imaging.h"
#include "imaging/test_hooks.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace imaging::detail {

enum class Kind {
  Application,
  System,
  Digitizer,
  Buffer,
  Display,
  PatternModel,
  PatternResult,
  BlobFeatureList,
  BlobResult,
  Marker,
};

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Called once when the object is freed, before it leaves the table's hands; stops
  // whatever it runs. Not called with any lock of the library held.
  virtual void shutdown() {}

  const Kind kind;
  MId id = 0;
  MId owner = 0;  // freed with its owner
};

struct System : Object {
  System() : Object(Kind::System) {}
  MInt type = M_SYSTEM_HOST_TYPE;
  MInt number = 0;
};

// The pixels of a buffer and of all its children.
struct PixelStore {
  std::mutex lock;
  cv::Mat pixels;                      // CV_8UC1 or CV_8UC3 (red, green, blue)
  std::atomic<uint64_t> generation{0};  // counts writes
};

struct Buffer : Object {
  Buffer() : Object(Kind::Buffer) {}
  std::shared_ptr<PixelStore> store;
  cv::Rect region;  // inside store->pixels
  MInt attributes = 0;
  MId parent = 0;
  bool ownedByDisplay = false;  // an overlay: freed only with its display

  int bands() const { return store->pixels.channels(); }
  // The buffer's pixels; only under the store's lock.
  cv::Mat view() const { return store->pixels(region); }
  void touched() { store->generation.fetch_add(1, std::memory_order_relaxed); }
};

// Locks the stores of several buffers (each store once, in address order, so that two
// calls locking the same stores never wait on each other in a circle).
class StoreLocks {
 public:
  explicit StoreLocks(std::initializer_list<const Buffer*> buffers);
  StoreLocks(const StoreLocks&) = delete;
  StoreLocks& operator=(const StoreLocks&) = delete;

 private:
  std::vector<std::unique_lock<std::mutex>> m_locks;
};

// The handle table.
class Registry {
 public:
  static Registry& instance();

  MId add(std::shared_ptr<Object> object, MId owner);
  std::shared_ptr<Object> find(MId id) const;
  template <class T>
  std::shared_ptr<T> get(MId id, Kind kind) const {
    auto object = find(id);
    return object && object->kind == kind ? std::static_pointer_cast<T>(object) : nullptr;
  }
  // Takes the object and everything it owns out of the table and shuts them down, owned
  // objects first.
  void free(MId id);
  void freeAll();
  MId application() const;
  size_t size() const;

 private:
  mutable std::mutex m_lock;
  std::unordered_map<MId, std::shared_ptr<Object>> m_objects;
  MId m_next = 1;
  MId m_application = 0;
};

inline Registry& registry() { return Registry::instance(); }

// The record and error state of one call. Every call of the library runs in guarded().
class Call {
 public:
  Call(const char* name, std::vector<hooks::Arg> args);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const char* name() const { return m_name; }
  bool injected() const { return m_injected; }
  // Records the failure as the thread's last error (printed while printing is on);
  // returns 0 so that a call can end with `return call.fail(...)`.
  MInt fail(MInt code, const std::string& text);
  MInt setResult(MInt value) {
    m_result = value;
    return value;
  }

 private:
  const char* m_name;
  std::vector<hooks::Arg> m_args;
  MInt m_result = 0;
  bool m_injected = false;
};

template <class Body>
MInt guarded(const char* name, std::vector<hooks::Arg> args, Body&& body) {
  Call call(name, std::move(args));
  if (call.injected()) return 0;
  try {
    return call.setResult(body(call));
  } catch (const std::exception& e) {
    return call.fail(M_INTERNAL_ERROR, e.what());
  } catch (...) {
    return call.fail(M_INTERNAL_ERROR, "unknown failure");
  }
}

// A text argument for the record (null becomes empty).
inline std::string textArg(const char* text) { return text ? std::string(text) : std::string(); }

// Looks up an object of a kind; on failure records M_INVALID_ID.
template <class T>
std::shared_ptr<T> lookup(Call& call, MId id, Kind kind, const char* what) {
  auto object = registry().get<T>(id, kind);
  if (!object) {
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on the chain of
    // operator+ over a temporary when this is compiled alone.
    std::string text = "no ";
    text += what;
    text += ' ';
    text += std::to_string(id);
    call.fail(M_INVALID_ID, text);
  }
  return object;
}
inline std::shared_ptr<Buffer> lookupBuffer(Call& call, MId id) {
  return lookup<Buffer>(call, id, Kind::Buffer, "buffer");
}

// The owner of a new object allocated "on" a system argument: a system, or the
// application for M_DEFAULT_HOST / M_DEFAULT. 0 (with the error recorded) when neither.
MId ownerForSystem(Call& call, MId system);

// Colours.
bool isPacked(double colour);

// Whether v meets a selection condition (M_GREATER, M_IN_RANGE, ...) with its bounds; an
// unknown condition is never met.
bool meets(MInt condition, double v, double low, double high);
cv::Scalar colourFor(double colour, int bands);  // band values for a buffer of that many bands
uint8_t saturate(double value);

// Copies src into dst (the overlapping top-left part), converting bands as imaging.h says.
void copyPixels(const cv::Mat& src, cv::Mat& dst);

// Whether this thread runs one of the library's acquisition loops (hooks run there).
bool onAcquisitionThread();

// The default graphics context back to white on opaque black.
void resetGraphicsContext();
// The drawing colour of a graphics context (M_DEFAULT); false, with the error recorded,
// for any other context.
bool graphicsColour(Call& call, MId context, double& colour);

}  // namespace imaging::detail
