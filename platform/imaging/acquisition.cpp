// Digitizers: allocation, controls and features, single and continuous grabs and the
// processing of grab buffers with a per-frame hook.

#include "imaging/digitizer.h"

#include "win/timescale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace imaging {

namespace {
std::mutex g_camerasLock;
// The table is built on first use, so a description can be registered during static initialization
// whatever the order of the source files. Callers must hold g_camerasLock for as long as they use
// the returned reference.
std::map<int32_t, CameraDescription>& cameras() {
  static std::map<int32_t, CameraDescription> table;
  return table;
}
}  // namespace

// Replaces an earlier description of the same number. MdigAlloc reads the table once per
// allocation, so a change reaches digitizers allocated afterwards and not those already in use.
void setCameraDescription(int32_t digitizerNumber, const CameraDescription& description) {
  std::lock_guard<std::mutex> guard(g_camerasLock);
  cameras()[digitizerNumber] = description;
}

// Returns a copy, because a reference into the map could be changed or erased by another thread
// once the lock is released. A number with no entry gives a default-constructed description, not
// an error.
CameraDescription cameraDescription(int32_t digitizerNumber) {
  std::lock_guard<std::mutex> guard(g_camerasLock);
  auto it = cameras().find(digitizerNumber);
  return it == cameras().end() ? CameraDescription{} : it->second;
}

void resetCameraDescriptions() {
  std::lock_guard<std::mutex> guard(g_camerasLock);
  cameras().clear();
}

}  // namespace imaging

namespace imaging::detail {

namespace {

// The loop the calling thread runs, if any, and the hook event it is in.
thread_local const DigitizerSettings* t_loopSettings = nullptr;
// Names the exact loop, where t_loopSettings names the digitizer it works for. GrabLoop::run()
// sets both on entry and clears both on exit, so they are null on other threads.
thread_local const GrabLoop* t_loop = nullptr;
// A zero token means that no hook is running on this thread, which is why MdigGetHookInfo refuses
// an event id of 0.
struct HookEvent {
  MId token = 0;
  MId buffer = 0;
  uint64_t frame = 0;
};
thread_local HookEvent t_event;
// Shared by the loops of all digitizers, so two hook events do not get the same token and an id
// kept after its hook has returned matches no later event.
std::atomic<MId> g_nextEventToken{MId{1} << 40};

constexpr double kExposureAbsPerShutterUnit = 500.0;
constexpr double kExposureRawPerShutterUnit = 8320359.0 / 2000.0;

// The finiteness test is needed because infinity equals its own floor and would otherwise pass as
// a whole number.
bool integral(double v) { return std::isfinite(v) && v == std::floor(v); }

struct Picture {
  cv::Mat pixels;
  uint64_t index = 0;
};

}  // namespace

// True on the loop thread of any digitizer, unlike Digitizer::onOwnLoop(), which asks about one in
// particular.
bool onAcquisitionThread() { return t_loopSettings != nullptr; }

// ---------------------------------------------------------------------------------
// Settings

DigitizerSettings::DigitizerSettings(int32_t number, const CameraDescription& camera, const CameraFormat& format)
    : m_number(number),
      m_camera(camera),
      m_sensorWidth(format.width),
      m_sensorHeight(format.height),
      m_width(format.width),
      m_height(format.height),
      m_gain(camera.gain),
      m_exposure(camera.exposure),
      m_features(camera.features) {}

// Copies all settings under one lock, so a frame cannot mix the old width with a new offset. The
// frame number advances even if rendering then fails, and single grabs and loops of one digitizer
// draw from the same counter.
FrameRequest DigitizerSettings::nextRequest() {
  std::lock_guard<std::mutex> guard(m_lock);
  FrameRequest r;
  r.digitizerNumber = m_number;
  r.sensorWidth = m_sensorWidth;
  r.sensorHeight = m_sensorHeight;
  r.offsetX = m_offsetX;
  r.offsetY = m_offsetY;
  r.width = m_width;
  r.height = m_height;
  r.gain = m_gain;
  r.exposure = m_exposure;
  r.frameIndex = m_frames++;
  return r;
}

// The lock is released before the source runs, so a slow source does not hold up controls and
// inquiries. A missing, failing or throwing source does not fail the grab: a uniform grey picture
// takes its place.
cv::Mat DigitizerSettings::renderPicture() {
  const FrameRequest request = nextRequest();
  cv::Mat picture;
  bool ok = false;
  if (auto source = frameSource(request.digitizerNumber)) {
    try {
      ok = source->render(request, picture);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "imaging: frame source of digitizer %d failed: %s\n", request.digitizerNumber, e.what());
      ok = false;
    } catch (...) {
      ok = false;
    }
  }
  // Compared with the request and not with the current settings, since another thread may have
  // changed the window while the source was rendering.
  if (!ok || picture.type() != CV_8UC1 || picture.cols != request.width || picture.rows != request.height) {
    picture = cv::Mat(request.height, request.width, CV_8UC1, cv::Scalar(128));
  }
  return picture;
}

// Each case checks the value before storing it, so a refused control leaves the setting as it was
// and puts the reason in error.
bool DigitizerSettings::control(MInt type, double value, std::string& error) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto windowValue = [&](double v, int32_t low, int32_t high, int32_t& field) {
    if (!integral(v) || v < low || v > high) {
      error = "value out of range";
      return false;
    }
    field = static_cast<int32_t>(v);
    return true;
  };
  switch (type) {
    case M_GAIN:
    case M_SHUTTER:
      // NaN compares false with 0.0, so the sign test alone would let it through.
      if (!std::isfinite(value) || value < 0.0) {
        error = "value out of range";
        return false;
      }
      (type == M_GAIN ? m_gain : m_exposure) = value;
      return true;
    // Size and offset limit each other so that the window stays on the sensor. On a sensor 1000
    // wide, an offset of 200 allows widths 1 to 800, and a width of 1000 allows offset 0 alone. A
    // caller moving the window must therefore shrink it before raising the offset, and lower the
    // offset before widening it.
    case M_SOURCE_SIZE_X: return windowValue(value, 1, m_sensorWidth - m_offsetX, m_width);
    case M_SOURCE_SIZE_Y: return windowValue(value, 1, m_sensorHeight - m_offsetY, m_height);
    case M_SOURCE_OFFSET_X: return windowValue(value, 0, m_sensorWidth - m_width, m_offsetX);
    case M_SOURCE_OFFSET_Y: return windowValue(value, 0, m_sensorHeight - m_height, m_offsetY);
    case M_GRAB_TIMEOUT:
      if (!integral(value) || value < M_INFINITE) {
        error = "value out of range";
        return false;
      }
      m_grabTimeout = value;
      return true;
    case M_EXPOSURE_MODE:
      if (value != M_ENABLE && value != M_DISABLE) {
        error = "value out of range";
        return false;
      }
      m_exposureMode = value;
      return true;
    default:
      error = "unknown control";
      return false;
  }
}

// False means that the type is not one of the real-valued settings; MdigInquire then goes on to
// inquireInt().
bool DigitizerSettings::inquireDouble(MInt type, double& value) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (type == M_GAIN) {
    value = m_gain;
  } else if (type == M_SHUTTER) {
    value = m_exposure;
  } else {
    return false;
  }
  return true;
}

bool DigitizerSettings::inquireInt(MInt type, MInt& value) const {
  std::lock_guard<std::mutex> guard(m_lock);
  switch (type) {
    // Both size inquiries give the current grab window, which MdigControl can shrink; the full
    // size has its own M_SENSOR_SIZE inquiries.
    case M_SIZE_X:
    case M_SOURCE_SIZE_X: value = m_width; return true;
    case M_SIZE_Y:
    case M_SOURCE_SIZE_Y: value = m_height; return true;
    case M_SOURCE_OFFSET_X: value = m_offsetX; return true;
    case M_SOURCE_OFFSET_Y: value = m_offsetY; return true;
    case M_SENSOR_SIZE_X: value = m_sensorWidth; return true;
    case M_SENSOR_SIZE_Y: value = m_sensorHeight; return true;
    case M_SIZE_BAND: value = 1; return true;
    case M_FORMAT_COUNT: value = static_cast<MInt>(m_camera.formats.size()); return true;
    case M_NUMBER: value = m_number; return true;
    case M_GRAB_TIMEOUT: value = static_cast<MInt>(m_grabTimeout); return true;
    case M_EXPOSURE_MODE: value = static_cast<MInt>(m_exposureMode); return true;
    default: return false;
  }
}

// Features can be changed but not added: the names and value types come from the camera
// description. Nothing is converted, so an integer offered to a feature held as a double is
// refused.
bool DigitizerSettings::setFeature(const std::string& name, const FeatureValue& value, std::string& error) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_features.find(name);
  if (it == m_features.end()) {
    error = "the camera has no feature \"" + name + "\"";
    return false;
  }
  if (it->second.index() != value.index()) {
    error = "wrong value type for feature \"" + name + "\"";
    return false;
  }
  if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
    error = "value not finite";
    return false;
  }
  it->second = value;
  // The features through which the camera's gain and exposure are set.
  if (name == "GainRaw") {
    // The raw features must be described as int64_t and the other two as double, or std::get
    // throws. The copying goes one way: M_GAIN and M_SHUTTER change m_gain and m_exposure but
    // leave the feature values alone. Whichever was set last decides what the next frame uses.
    m_gain = static_cast<double>(std::get<int64_t>(value));
  } else if (name == "Gain") {
    m_gain = std::get<double>(value);
  } else if (name == "ExposureTimeAbs") {
    // An ExposureTimeAbs of 1000 becomes 1000 / 500 = 2 in the unit that M_SHUTTER uses.
    m_exposure = std::get<double>(value) / kExposureAbsPerShutterUnit;
  } else if (name == "ExposureTimeRaw") {
    m_exposure = static_cast<double>(std::get<int64_t>(value)) / kExposureRawPerShutterUnit;
  }
  return true;
}

bool DigitizerSettings::feature(const std::string& name, FeatureValue& value) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_features.find(name);
  if (it == m_features.end()) return false;
  value = it->second;
  return true;
}

// ---------------------------------------------------------------------------------
// Grab loops

void deliver(const cv::Mat& picture, Buffer& buffer) {
  // Held until the function returns, so taking the view, copying and marking the buffer as touched
  // form one step for others who take the same locks.
  StoreLocks locks{&buffer};
  cv::Mat to = buffer.view();
  copyPixels(picture, to);
  buffer.touched();
}

// Creating a loop does not start it, so the owner can store it first. There must be at least one
// target, because run() takes the frame number modulo their count.
GrabLoop::GrabLoop(std::shared_ptr<DigitizerSettings> settings, MId digitizer, std::vector<Target> targets,
                   MDigHookFn hook, void* userData)
    : m_settings(std::move(settings)),
      m_digitizer(digitizer),
      m_targets(std::move(targets)),
      m_hook(hook),
      m_userData(userData) {}

// The thread uses this object through its pointer, so the object must stay at the same address
// while the thread runs; the owners keep it behind a unique_ptr for that.
void GrabLoop::start() { m_thread = std::thread([this] { run(); }); }

bool GrabLoop::ownThread() const { return t_loop == this; }

GrabLoop::~GrabLoop() {
  // Not joinable means never started or already joined. Otherwise the thread must be joined or
  // detached here, since destroying a joinable std::thread ends the program.
  if (!m_thread.joinable()) return;
  if (ownThread()) {
    m_thread.detach();  // cannot join itself; the loop ends after its hook
  } else {
    stop();
  }
}

// From the loop's own hook this sets a flag and returns, and the loop ends without another frame.
// From other threads it asks for the end, wakes the loop and waits for it; the loop then still
// delivers a final frame and runs its hook. The caller must hold no lock that the hook may take.
// Calling it again after the join does nothing.
void GrabLoop::stop() {
  if (ownThread()) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_endNow = true;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopRequested = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void GrabLoop::run() {
  t_loopSettings = m_settings.get();
  t_loop = this;
  try {
    for (size_t i = 0;; ++i) {
      bool last = false;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_endNow) break;
        // Read before rendering, so a stop request is answered with one complete frame after it is
        // seen. Even a loop stopped right after start() delivers a frame.
        last = m_stopRequested;
      }
      cv::Mat picture = m_settings->renderPicture();
      // Targets are used in rotation: with three buffers, frames 0, 1, 2, 3 go to buffers 0, 1, 2,
      // 0.
      const Target& target = m_targets[i % m_targets.size()];
      deliver(picture, *target.buffer);
      if (m_hook) {
        // The frame number is this loop's own count, starting at 0 with each new loop, and not the
        // digitizer's counter from nextRequest(). The hook runs with m_lock released, so it can
        // call stop().
        t_event = HookEvent{g_nextEventToken.fetch_add(1), target.id, i};
        try {
          // Caught here, an exception from the hook costs nothing but a message and the loop goes
          // on. One from rendering or delivery reaches the outer handler and ends the loop.
          m_hook(M_MODIFIED_BUFFER, t_event.token, m_userData);
        } catch (...) {
          std::fprintf(stderr, "imaging: the hook of digitizer %lld threw; ignored\n",
                       static_cast<long long>(m_digitizer));
        }
        t_event = HookEvent{};
      }
      if (last) break;
      // The configured period is raised to at least 1 ms, scaled, and then held at 2 ms or more,
      // so the loop cannot spin. The wait starts after the frame's work, so the time between
      // frames is the period plus rendering, delivery and hook.
      const auto period = std::chrono::milliseconds(
          std::max<int64_t>(2, win::scaledMs(std::max<int32_t>(1, m_settings->framePeriodMs()))));
      std::unique_lock<std::mutex> lock(m_lock);
      // The condition is checked before sleeping as well, so a stop that came during the hook is
      // not slept through.
      m_wake.wait_for(lock, period, [this] { return m_stopRequested || m_endNow; });
    }
  } catch (const std::exception& e) {
    // The ended loop stays in its digitizer's slot. A process that ended this way still counts as
    // running for MdigProcess until an M_STOP removes it.
    std::fprintf(stderr, "imaging: acquisition of digitizer %lld ended: %s\n", static_cast<long long>(m_digitizer),
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "imaging: acquisition of digitizer %lld ended\n", static_cast<long long>(m_digitizer));
  }
  t_loopSettings = nullptr;
  t_loop = nullptr;
}

// ---------------------------------------------------------------------------------
// Digitizer object

Digitizer::~Digitizer() { shutdown(); }

// Compares settings and not loops, so it stays true for a loop that its own hook has already moved
// to the ended list.
bool Digitizer::onOwnLoop() { return t_loopSettings != nullptr && t_loopSettings == settings.get(); }

void Digitizer::shutdown() {
  if (onOwnLoop()) return;  // the freeing calls refuse this; never join a loop from inside it
  std::lock_guard<std::mutex> guard(control);
  // Set under the control lock, so a start call that found the digitizer earlier and is waiting
  // for this lock sees the flag and starts no new loop.
  freed = true;
  if (auto p = takeProcess()) p->stop();
  if (auto c = takeContinuous()) c->stop();
  joinEnded();
}

// Moves the loop out so that the caller can stop it with the loops lock released. A hook calling
// M_STOP takes that lock, so joining its thread while holding it would never finish.
std::unique_ptr<GrabLoop> Digitizer::takeProcess() {
  std::lock_guard<std::mutex> guard(loops);
  return std::move(process);
}

std::unique_ptr<GrabLoop> Digitizer::takeContinuous() {
  std::lock_guard<std::mutex> guard(loops);
  return std::move(continuous);
}

// Joins the loops that stopped themselves from their own hook. They are swapped out first so that
// no join happens under the loops lock. The callers rule out the digitizer's own loop thread
// beforehand, as a thread cannot join itself.
void Digitizer::joinEnded() {
  std::vector<std::unique_ptr<GrabLoop>> e;
  {
    std::lock_guard<std::mutex> guard(loops);
    e.swap(ended);
  }
  for (auto& loop : e) loop->stop();
}

}  // namespace imaging::detail

// ---------------------------------------------------------------------------------
// Calls

using namespace imaging;
using namespace imaging::detail;

namespace {

std::shared_ptr<Digitizer> lookupDigitizer(Call& call, MId id) {
  return lookup<Digitizer>(call, id, Kind::Digitizer, "digitizer");
}

std::string textInquiry(const DigitizerSettings& s, MInt type) {
  if (type == M_CAMERA_MODEL) return s.camera().modelName;
  // Format names, each in a slot of the longest name's size.
  size_t slot = 1;
  // The extra byte leaves each name followed by at least one zero. Names of 3 and 5 characters
  // give slots of 6, a table of 12 bytes and the second name at byte 6.
  for (const auto& f : s.camera().formats) slot = std::max(slot, f.name.size() + 1);
  std::string table(slot * s.camera().formats.size(), '\0');
  for (size_t i = 0; i < s.camera().formats.size(); ++i) {
    std::memcpy(&table[i * slot], s.camera().formats[i].name.data(), s.camera().formats[i].name.size());
  }
  return table;
}

// Gives the size of one slot; the whole table takes this times the M_FORMAT_COUNT answer.
MInt formatSlot(const DigitizerSettings& s) {
  size_t slot = 1;
  for (const auto& f : s.camera().formats) slot = std::max(slot, f.name.size() + 1);
  return static_cast<MInt>(slot);
}

// Runs while the argument list is built, before the call has checked anything. A null value or
// unknown type therefore becomes 0 without the pointer being read.
hooks::Arg featureArg(MInt valueType, const void* value) {
  if (!value) return int64_t{0};
  switch (valueType) {
    case M_TYPE_DOUBLE: return *static_cast<const double*>(value);
    case M_TYPE_STRING: return std::string(static_cast<const char*>(value));
    case M_TYPE_INT64: return static_cast<int64_t>(*static_cast<const int64_t*>(value));
    case M_TYPE_BOOLEAN: return static_cast<int64_t>(*static_cast<const MInt*>(value) != 0);
    default: return int64_t{0};
  }
}

}  // namespace

MId MdigAlloc(MId system, MInt number, const char* format, MInt initFlag, MId* digitizerOut) {
  const MId id = guarded("MdigAlloc", {system, number, textArg(format), initFlag}, [&](Call& call) -> MInt {
    auto sys = lookup<System>(call, system, Kind::System, "system");
    if (!sys) return 0;
    if (number == M_DEFAULT) number = 0;
    if (number < 0 || number > 15) return call.fail(M_INVALID_PARAM, "digitizer number out of range");
    const CameraDescription camera = cameraDescription(static_cast<int32_t>(number));
    const std::string name = textArg(format);
    // Points into the local camera copy, so it must not be used after this lambda returns.
    const CameraFormat* chosen = nullptr;
    if (name == M_FORMAT_DEFAULT) {
      chosen = &camera.defaultFormat;
    } else {
      // The search does not stop at a match, so of two formats with the same name the later one is
      // taken.
      for (const auto& f : camera.formats) {
        if (f.name == name) chosen = &f;
      }
    }
    if (!chosen) return call.fail(M_INVALID_PARAM, "unknown camera format \"" + name + "\"");
    if (chosen->width < 1 || chosen->height < 1 || chosen->width > 16384 || chosen->height > 16384) {
      return call.fail(M_INVALID_PARAM, "camera format of no size");
    }
    auto d = std::make_shared<Digitizer>();
    d->settings = std::make_shared<DigitizerSettings>(static_cast<int32_t>(number), camera, *chosen);
    d->systemType = sys->type;
    return registry().add(std::move(d), system);
  });
  // Written after a failed call too, so the caller's variable does not keep an old id.
  if (digitizerOut) *digitizerOut = id;
  return id;
}

MInt MdigFree(MId digitizer) {
  return guarded("MdigFree", {digitizer}, [&](Call& call) -> MInt {
    if (!lookupDigitizer(call, digitizer)) return 0;
    // Refused in the hooks of all digitizers, because shutting down joins loops: two hooks freeing
    // each other's digitizer would wait for each other without end.
    if (onAcquisitionThread()) return call.fail(M_INVALID_OPERATION, "freed from an acquisition hook");
    registry().free(digitizer);
    return 1;
  });
}

MInt MdigInquire(MId digitizer, MInt type, void* value) {
  return guarded("MdigInquire", {digitizer, type}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    if (!d) return 0;
    const DigitizerSettings& s = *d->settings;
    const MInt base = type & ~M_STRING_SIZE;
    const bool sizeOnly = (type & M_STRING_SIZE) != 0;
    if (base == M_CAMERA_MODEL || base == M_FORMAT_NAMES) {
      if (sizeOnly) {
        // For the format names this is the size of one slot, not of the whole table.
        const MInt size = base == M_FORMAT_NAMES ? formatSlot(s) : static_cast<MInt>(s.camera().modelName.size() + 1);
        if (value) *static_cast<MInt*>(value) = size;
        return size;
      }
      if (!value) return call.fail(M_INVALID_PARAM, "no place for the text");
      const std::string text = textInquiry(s, base);
      std::memcpy(value, text.data(), text.size());
      // The name table already carries its zeros; the model name needs one more byte, which the
      // size inquiry includes. The caller's space is not checked.
      if (base == M_CAMERA_MODEL) static_cast<char*>(value)[text.size()] = '\0';
      return 1;
    }
    if (sizeOnly) return call.fail(M_INVALID_PARAM, "not a text inquiry");
    double real = 0.0;
    if (s.inquireDouble(type, real)) {
      if (value) *static_cast<double*>(value) = real;
      // The full value goes through the pointer, which must be to a double here and to an MInt for
      // the inquiries below. The return value drops the fraction: a gain of 1.75 returns 1.
      return static_cast<MInt>(real);
    }
    MInt answer = 0;
    if (!s.inquireInt(type, answer)) return call.fail(M_INVALID_PARAM, "unknown inquiry");
    if (value) *static_cast<MInt*>(value) = answer;
    return answer;
  });
}

MInt MdigControl(MId digitizer, MInt type, double value) {
  return guarded("MdigControl", {digitizer, type, value}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    if (!d) return 0;
    std::string error;
    // A running loop picks up the new value with its next frame, since each frame makes a fresh
    // request.
    if (!d->settings->control(type, value, error)) return call.fail(M_INVALID_PARAM, error);
    return 1;
  });
}

MInt MdigControlFeature(MId digitizer, MInt operation, const char* name, MInt valueType, const void* value) {
  return guarded("MdigControlFeature", {digitizer, operation, textArg(name), valueType, featureArg(valueType, value)},
                 [&](Call& call) -> MInt {
                   auto d = lookupDigitizer(call, digitizer);
                   if (!d) return 0;
                   if (operation != M_FEATURE_VALUE && operation != M_DEFAULT) {
                     return call.fail(M_INVALID_PARAM, "unknown feature operation");
                   }
                   if (!name || !value) return call.fail(M_INVALID_PARAM, "no feature name or value");
                   FeatureValue v;
                   switch (valueType) {
                     case M_TYPE_DOUBLE: v = *static_cast<const double*>(value); break;
                     case M_TYPE_STRING: v = std::string(static_cast<const char*>(value)); break;
                     case M_TYPE_INT64: v = static_cast<int64_t>(*static_cast<const int64_t*>(value)); break;
                     // The caller passes an MInt, not a bool. The comparison makes it a bool, the
                     // type that setFeature() compares with the stored one.
                     case M_TYPE_BOOLEAN: v = *static_cast<const MInt*>(value) != 0; break;
                     default: return call.fail(M_INVALID_PARAM, "unknown value type");
                   }
                   std::string error;
                   if (!d->settings->setFeature(name, v, error)) return call.fail(M_INVALID_PARAM, error);
                   return 1;
                 });
}

MInt MdigInquireFeature(MId digitizer, MInt operation, const char* name, MInt valueType, void* value) {
  return guarded("MdigInquireFeature", {digitizer, operation, textArg(name), valueType}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    if (!d) return 0;
    // The size flag matters for text values alone; the numeric types ignore it and return the
    // value.
    const bool sizeOnly = (operation & M_STRING_SIZE) != 0;
    const MInt base = operation & ~M_STRING_SIZE;
    if (base != M_FEATURE_VALUE && base != M_DEFAULT) return call.fail(M_INVALID_PARAM, "unknown feature operation");
    if (!name || !value) return call.fail(M_INVALID_PARAM, "no feature name or place for the value");
    FeatureValue v;
    if (!d->settings->feature(name, v)) {
      return call.fail(M_INVALID_PARAM, std::string("the camera has no feature \"") + name + "\"");
    }
    switch (valueType) {
      case M_TYPE_DOUBLE:
        // A value held in another type leaves the switch for the shared error below, with nothing
        // written to the caller.
        if (!std::holds_alternative<double>(v)) break;
        *static_cast<double*>(value) = std::get<double>(v);
        return 1;
      case M_TYPE_INT64:
        if (!std::holds_alternative<int64_t>(v)) break;
        *static_cast<int64_t*>(value) = std::get<int64_t>(v);
        return 1;
      case M_TYPE_BOOLEAN:
        if (!std::holds_alternative<bool>(v)) break;
        *static_cast<MInt*>(value) = std::get<bool>(v) ? 1 : 0;
        return 1;
      case M_TYPE_STRING: {
        if (!std::holds_alternative<std::string>(v)) break;
        const std::string& text = std::get<std::string>(v);
        if (sizeOnly) {
          *static_cast<MInt*>(value) = static_cast<MInt>(text.size() + 1);
          return static_cast<MInt>(text.size() + 1);
        }
        // The copy includes the closing zero, so "abc" needs 4 bytes. The caller should ask for
        // the size first, as the space cannot be checked here.
        std::memcpy(value, text.c_str(), text.size() + 1);
        return 1;
      }
      default: break;
    }
    return call.fail(M_INVALID_PARAM, std::string("wrong value type for feature \"") + name + "\"");
  });
}

MInt MdigGrab(MId digitizer, MId image) {
  return guarded("MdigGrab", {digitizer, image}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    auto b = d ? lookupBuffer(call, image) : nullptr;
    if (!b) return 0;
    // Renders on the calling thread and takes no control lock, so it also works inside a hook or
    // beside a running loop.
    deliver(d->settings->renderPicture(), *b);
    return 1;
  });
}

MInt MdigGrabContinuous(MId digitizer, MId image) {
  return guarded("MdigGrabContinuous", {digitizer, image}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    auto b = d ? lookupBuffer(call, image) : nullptr;
    if (!b) return 0;
    // Checked before the control lock is taken: another thread may hold that lock while joining
    // this very loop.
    if (d->onOwnLoop()) return call.fail(M_INVALID_OPERATION, "called from the digitizer's own hook");
    std::lock_guard<std::mutex> guard(d->control);
    // Needed although the lookup succeeded, because the digitizer may have been shut down while
    // this call waited for the lock.
    if (d->freed) return call.fail(M_INVALID_ID, "digitizer freed");
    d->joinEnded();
    {
      // The loops lock is dropped again before the old grab is stopped below. The control lock,
      // still held, keeps other threads from starting a process in between.
      std::lock_guard<std::mutex> loops(d->loops);
      if (d->process) return call.fail(M_INVALID_OPERATION, "the digitizer is processing");
    }
    // A new continuous grab replaces the old one, while a running process is refused above.
    if (auto c = d->takeContinuous()) c->stop();
    std::lock_guard<std::mutex> loops(d->loops);
    d->continuous = std::make_unique<GrabLoop>(d->settings, digitizer, std::vector<GrabLoop::Target>{{image, b}},
                                               nullptr, nullptr);
    d->continuous->start();
    return 1;
  });
}

MInt MdigHalt(MId digitizer) {
  return guarded("MdigHalt", {digitizer}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    if (!d) return 0;
    if (d->onOwnLoop()) return call.fail(M_INVALID_OPERATION, "called from the digitizer's own hook");
    std::lock_guard<std::mutex> guard(d->control);
    d->joinEnded();
    // Ends the continuous grab but not a process, which needs MdigProcess with M_STOP.
    if (auto c = d->takeContinuous()) c->stop();
    return 1;
  });
}

MInt MdigProcess(MId digitizer, const MId* buffers, MInt count, MInt operation, MInt flags, MDigHookFn hook,
                 void* userData) {
  return guarded("MdigProcess", {digitizer, count, operation, flags}, [&](Call& call) -> MInt {
    auto d = lookupDigitizer(call, digitizer);
    if (!d) return 0;
    if (operation == M_STOP) {
      if (d->onOwnLoop()) {
        // From the process's own hook: the loop ends after this hook and whoever next
        // takes the control lock joins it. Taking the control lock here could wait for a
        // thread that is joining this very loop.
        std::lock_guard<std::mutex> loops(d->loops);
        // After a first M_STOP the process has left its slot, so a second one from the same hook
        // does nothing and still returns 1.
        if (d->process && d->process->ownThread()) {
          d->process->stop();
          // Kept and not destroyed, because its thread is still inside run() and goes on using the
          // object after this hook returns.
          d->ended.push_back(std::move(d->process));
        }
        return 1;
      }
      std::lock_guard<std::mutex> guard(d->control);
      d->joinEnded();
      // Once this returns, the hook will not run again for that process, so the caller may release
      // what userData points to. An M_STOP from inside the hook gives no such promise.
      if (auto p = d->takeProcess()) p->stop();
      return 1;
    }
    if (operation != M_START) return call.fail(M_INVALID_PARAM, "unknown operation");
    if (!buffers || count < 1 || count > 1024) return call.fail(M_INVALID_PARAM, "no buffers");
    std::vector<GrabLoop::Target> targets;
    // All buffers are looked up before any loop is touched, so one bad id leaves a running
    // continuous grab as it was. The same buffer may appear more than once.
    for (MInt i = 0; i < count; ++i) {
      auto b = lookupBuffer(call, buffers[i]);
      if (!b) return 0;
      targets.push_back({buffers[i], std::move(b)});
    }
    if (d->onOwnLoop()) return call.fail(M_INVALID_OPERATION, "called from the digitizer's own hook");
    std::lock_guard<std::mutex> guard(d->control);
    if (d->freed) return call.fail(M_INVALID_ID, "digitizer freed");
    d->joinEnded();
    {
      std::lock_guard<std::mutex> loops(d->loops);
      if (d->process) return call.fail(M_INVALID_OPERATION, "the digitizer is processing already");
    }
    if (auto c = d->takeContinuous()) c->stop();
    // Stored before its thread starts, so that a stop from its first hook finds it.
    std::lock_guard<std::mutex> loops(d->loops);
    d->process = std::make_unique<GrabLoop>(d->settings, digitizer, std::move(targets), hook, userData);
    d->process->start();
    return 1;
  });
}

MInt MdigGetHookInfo(MId eventId, MInt type, void* value) {
  return guarded("MdigGetHookInfo", {eventId, type}, [&](Call& call) -> MInt {
    // t_event belongs to the thread, so an id works just on the thread running the hook and until
    // that hook returns. The zero test matters because the token is 0 outside hooks.
    if (eventId == 0 || eventId != t_event.token) return call.fail(M_INVALID_ID, "not inside a hook of this event");
    MInt answer = 0;
    if (type == M_MODIFIED_BUFFER_ID) {
      answer = t_event.buffer;
    } else if (type == M_FRAME_INDEX) {
      answer = static_cast<MInt>(t_event.frame);
    } else {
      return call.fail(M_INVALID_PARAM, "unknown hook information");
    }
    if (value) *static_cast<MInt*>(value) = answer;
    return answer;
  });
}
