// Displays: the selected image, look-up table, zoom and overlay, composed on request
// into the picture the operator program shows.

#include "imaging/display_view.h"
#include "imaging/library_core.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

using namespace imaging::detail;

namespace {

// A display's settings and the picture last composed from them. The Mdisp calls change them under
// `lock` and raise `settings`; renderDisplay copies what it needs under the same lock and composes
// without it, so a slow composition does not hold up a control call. The image is kept by id and
// looked up again when needed, so an id that no longer resolves makes renderDisplay return false.
struct Display : Object {
  Display() : Object(Kind::Display) {}
  void shutdown() override;

  std::mutex lock;
  MId image = 0;
  const void* window = nullptr;
  double zoomX = 1.0;
  double zoomY = 1.0;
  // Replaced as a whole, not written in place: renderDisplay goes on reading the old table's
  // pixels after it has let go of the lock.
  cv::Mat lut;  // 256 x 1, 1 or 3 bands; empty: none
  // While enabled, an overlay is made as soon as an image is selected. overlayShown only decides
  // whether it is composed, so hiding keeps the drawing and disabling discards it.
  bool overlayEnabled = false;
  bool overlayShown = true;
  bool update = true;
  bool transparentKey = true;
  std::shared_ptr<Buffer> overlay;
  MId overlayId = 0;
  uint64_t settings = 0;  // counts changes of the above
  // Given again while `update` is false. Callers get clones, so they cannot write into it.
  cv::Mat lastPicture;
};

// Guards windows(), which all displays share. select() takes it only after releasing the display's
// own lock.
std::mutex g_windowsLock;
std::map<const void*, MId>& windows() {
  static std::map<const void*, MId> table;
  return table;
}

// Removes this display's window entries, so that displayOfWindow no longer hands out its id. erase
// returns the next iterator, which keeps the walk valid.
void Display::shutdown() {
  std::lock_guard<std::mutex> guard(g_windowsLock);
  for (auto it = windows().begin(); it != windows().end();) {
    it = it->second == id ? windows().erase(it) : std::next(it);
  }
}

std::shared_ptr<Display> lookupDisplay(Call& call, MId id) {
  return lookup<Display>(call, id, Kind::Display, "display");
}

// Makes (or remakes, for an image of another size) the overlay of the selected image.
// Called with the display's lock held; the old overlay is handed back to be freed.
MId ensureOverlay(Display& d) {
  auto image = registry().get<Buffer>(d.image, Kind::Buffer);
  if (!image) return 0;
  const cv::Size size = image->region.size();
  // An overlay of the right size stays, with its drawing. Going from a 1024 x 768 to a 640 x 480
  // image makes a new one and starts without the drawing.
  if (d.overlay && d.overlay->region.size() == size) return 0;
  const MId old = d.overlayId;
  auto overlay = std::make_shared<Buffer>();
  overlay->store = std::make_shared<PixelStore>();
  // Filled with the key colour, so with transparentKey on the image shows through everywhere until
  // something is drawn.
  overlay->store->pixels = cv::Mat(size, CV_8UC3, colourFor(M_OVERLAY_KEY_COLOR, 3));
  overlay->region = cv::Rect(cv::Point(0, 0), size);
  overlay->attributes = M_IMAGE + M_PROC + M_DISP;
  overlay->ownedByDisplay = true;
  d.overlay = overlay;
  d.overlayId = registry().add(overlay, d.id);
  return old;
}

MId dropOverlay(Display& d) {
  const MId old = d.overlayId;
  d.overlay.reset();
  d.overlayId = 0;
  return old;
}

// Compares exactly: any other value gives false and leaves flag as it was.
bool onOff(double value, bool& flag) {
  if (value == M_ENABLE) {
    flag = true;
  } else if (value == M_DISABLE) {
    flag = false;
  } else {
    return false;
  }
  return true;
}

// Above 1 enlarges, below -1 shrinks by the absolute value: 4 gives 4.0 and -4 gives 0.25.
// Everything from -1 to 1, zero included, gives 1.0, so the result is always positive.
double zoomFactor(double n) {
  if (n > 1.0) return n;
  if (n < -1.0) return 1.0 / -n;
  return 1.0;
}

// Shared by MdispSelect, which leaves the window alone, and MdispSelectWindow, which also replaces
// it. Both ids are checked before anything changes, so a failed call leaves the old selection.
// M_NULL deselects and keeps the existing overlay.
MInt select(Call& call, MId display, MId image, const void* window, bool setWindow) {
  auto d = lookupDisplay(call, display);
  if (!d) return 0;
  if (image != M_NULL && !lookupBuffer(call, image)) return 0;
  MId stale = 0;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    d->image = image;
    if (setWindow) d->window = window;
    if (image != M_NULL && d->overlayEnabled) stale = ensureOverlay(*d);
    ++d->settings;
  }
  if (stale) registry().free(stale);
  if (setWindow) {
    std::lock_guard<std::mutex> guard(g_windowsLock);
    // A display has at most one window: moving it from window A to B first drops A's entry. A
    // window already used by another display passes to this one, and a null window leaves the
    // display in none.
    for (auto it = windows().begin(); it != windows().end();) {
      it = it->second == display ? windows().erase(it) : std::next(it);
    }
    if (window) windows()[window] = display;
  }
  return 1;
}

}  // namespace

MId MdispAlloc(MId system, MInt number, const char* format, MInt initFlag, MId* displayOut) {
  const MId id = guarded("MdispAlloc", {system, number, textArg(format), initFlag}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    if (owner == 0) return 0;
    if (textArg(format) != M_DISPLAY_FORMAT_DEFAULT) return call.fail(M_INVALID_PARAM, "unknown display format");
    if (initFlag != M_DEFAULT && initFlag != M_WINDOWED) return call.fail(M_INVALID_PARAM, "unknown display kind");
    return registry().add(std::make_shared<Display>(), owner);
  });
  // Written on failure too, so the caller's variable holds the same id as the return value.
  if (displayOut) *displayOut = id;
  return id;
}

MInt MdispFree(MId display) {
  return guarded("MdispFree", {display}, [&](Call& call) -> MInt {
    if (!lookupDisplay(call, display)) return 0;
    registry().free(display);
    return 1;
  });
}

MInt MdispSelect(MId display, MId image) {
  return guarded("MdispSelect", {display, image},
                 [&](Call& call) { return select(call, display, image, nullptr, false); });
}

MInt MdispSelectWindow(MId display, MId image, const void* window) {
  return guarded("MdispSelectWindow", {display, image},
                 [&](Call& call) { return select(call, display, image, window, true); });
}

MInt MdispControl(MId display, MInt type, double value) {
  return guarded("MdispControl", {display, type, value}, [&](Call& call) -> MInt {
    auto d = lookupDisplay(call, display);
    if (!d) return 0;
    MId stale = 0;
    {
      std::lock_guard<std::mutex> guard(d->lock);
      bool flag = false;
      if (!onOff(value, flag)) return call.fail(M_INVALID_PARAM, "value is M_ENABLE or M_DISABLE");
      switch (type) {
        case M_OVERLAY:
          d->overlayEnabled = flag;
          // Enabling without a selected image makes no overlay yet; select() makes it together
          // with the next image.
          stale = flag ? ensureOverlay(*d) : dropOverlay(*d);
          break;
        case M_UPDATE: d->update = flag; break;
        case M_TRANSPARENT_KEY: d->transparentKey = flag; break;
        case M_OVERLAY_SHOW: d->overlayShown = flag; break;
        default: return call.fail(M_INVALID_PARAM, "unknown control");
      }
      ++d->settings;
    }
    if (stale) registry().free(stale);
    return 1;
  });
}

MInt MdispInquire(MId display, MInt type, void* value) {
  return guarded("MdispInquire", {display, type}, [&](Call& call) -> MInt {
    auto d = lookupDisplay(call, display);
    if (!d) return 0;
    std::lock_guard<std::mutex> guard(d->lock);
    if (type == M_ZOOM_FACTOR_X || type == M_ZOOM_FACTOR_Y) {
      const double zoom = type == M_ZOOM_FACTOR_X ? d->zoomX : d->zoomY;
      // The zoom inquiries write a double, the others below an MInt, so the caller's variable must
      // match the type asked for.
      if (value) *static_cast<double*>(value) = zoom;
      // The return value drops the fraction: a zoom of 0.25 returns 0, and only the pointer
      // receives 0.25.
      return static_cast<MInt>(zoom);
    }
    auto flag = [](bool on) { return on ? M_ENABLE : M_DISABLE; };
    MInt answer = 0;
    switch (type) {
      case M_OVERLAY_ID: answer = d->overlayId; break;
      case M_TRANSPARENT_COLOR: answer = M_OVERLAY_KEY_COLOR; break;
      case M_SELECTED: answer = d->image; break;
      case M_OVERLAY: answer = flag(d->overlayEnabled); break;
      case M_UPDATE: answer = flag(d->update); break;
      case M_TRANSPARENT_KEY: answer = flag(d->transparentKey); break;
      case M_OVERLAY_SHOW: answer = flag(d->overlayShown); break;
      default: return call.fail(M_INVALID_PARAM, "unknown inquiry");
    }
    if (value) *static_cast<MInt*>(value) = answer;
    return answer;
  });
}

MInt MdispZoom(MId display, double factorX, double factorY) {
  return guarded("MdispZoom", {display, factorX, factorY}, [&](Call& call) -> MInt {
    auto d = lookupDisplay(call, display);
    if (!d) return 0;
    // Tested before the conversion, since zoomFactor would quietly turn a NaN into 1.0. The limits
    // allow results from 0.0625 (-16) to 16.
    if (!std::isfinite(factorX) || !std::isfinite(factorY) || std::fabs(factorX) > 16.0 || std::fabs(factorY) > 16.0) {
      return call.fail(M_INVALID_PARAM, "zoom factor out of range");
    }
    std::lock_guard<std::mutex> guard(d->lock);
    d->zoomX = zoomFactor(factorX);
    d->zoomY = zoomFactor(factorY);
    ++d->settings;
    return 1;
  });
}

MInt MdispLut(MId display, MId lut) {
  return guarded("MdispLut", {display, lut}, [&](Call& call) -> MInt {
    auto d = lookupDisplay(call, display);
    if (!d) return 0;
    // Stays empty for M_DEFAULT, which removes the table.
    cv::Mat table;
    if (lut != M_DEFAULT) {
      auto l = lookupBuffer(call, lut);
      if (!l) return 0;
      if (l->region.width != 256 || l->region.height != 1) return call.fail(M_INVALID_PARAM, "a look-up table has 256 entries");
      StoreLocks locks{l.get()};
      // A copy, so later writes to the buffer do not reach the display until MdispLut is called
      // again.
      table = l->view().clone();
    }
    std::lock_guard<std::mutex> guard(d->lock);
    d->lut = table;
    ++d->settings;
    return 1;
  });
}

namespace imaging {

// Works in three stages: settings are copied under the display's lock, pixels under the buffers'
// locks, and the composition runs on the copies with neither held. The display's lock is taken
// again only to store the result.
bool renderDisplay(MId display, cv::Mat& out) {
  out.release();
  auto d = registry().get<Display>(display, Kind::Display);
  if (!d) return false;
  std::unique_lock<std::mutex> guard(d->lock);
  // With updating off but nothing composed yet, a first picture is still made.
  if (!d->update && !d->lastPicture.empty()) {
    out = d->lastPicture.clone();
    return true;
  }
  auto image = registry().get<Buffer>(d->image, Kind::Buffer);
  if (!image) return false;
  const cv::Mat lut = d->lut;
  const std::shared_ptr<Buffer> overlay = d->overlayEnabled && d->overlayShown ? d->overlay : nullptr;
  const bool key = d->transparentKey;
  const double zoomX = d->zoomX;
  const double zoomY = d->zoomY;
  guard.unlock();

  cv::Mat picture;
  cv::Mat cover;
  {
    StoreLocks locks{image.get(), overlay.get()};
    picture = image->view().clone();
    if (overlay) cover = overlay->view().clone();
  }
  if (!lut.empty()) {
    // A three-band table needs a three-band picture. A one-band table is applied to each band, so
    // a grey picture can stay grey until after it.
    if (lut.channels() == 3 && picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2RGB);
    cv::LUT(picture, lut, picture);
  }
  if (picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2RGB);
  if (!cover.empty()) {
    // Only the overlapping part is covered, which keeps both regions inside their pictures if the
    // sizes differ.
    const cv::Rect common(0, 0, std::min(picture.cols, cover.cols), std::min(picture.rows, cover.rows));
    cv::Mat target = picture(common);
    const cv::Mat source = cover(common);
    if (key) {
      cv::Mat transparent;
      // Marks the pixels that equal the key colour in all three bands; the inverted mask then
      // copies only the others, leaving the image visible under the key.
      cv::inRange(source, colourFor(M_OVERLAY_KEY_COLOR, 3), colourFor(M_OVERLAY_KEY_COLOR, 3), transparent);
      source.copyTo(target, ~transparent);
    } else {
      source.copyTo(target);
    }
  }
  if (zoomX != 1.0 || zoomY != 1.0) {
    // The empty size makes resize derive it from the factors: 1280 x 1024 at 0.5 becomes 640 x
    // 512. It comes after the overlay, so both scale together, and nearest-neighbour blends no
    // colours.
    cv::resize(picture, picture, cv::Size(), zoomX, zoomY, cv::INTER_NEAREST);
  }
  guard.lock();
  d->lastPicture = picture;
  out = picture.clone();
  return true;
}

MId displayOfWindow(const void* window) {
  std::lock_guard<std::mutex> guard(g_windowsLock);
  auto it = windows().find(window);
  return it == windows().end() ? 0 : it->second;
}

uint64_t displayVersion(MId display) {
  auto d = registry().get<Display>(display, Kind::Display);
  if (!d) return 0;
  std::shared_ptr<Buffer> image;
  std::shared_ptr<Buffer> overlay;
  uint64_t version = 0;
  {
    std::lock_guard<std::mutex> guard(d->lock);
    image = registry().get<Buffer>(d->image, Kind::Buffer);
    overlay = d->overlay;
    version = d->settings * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(d->image);
  }
  // Folds in one number after another, so the order counts: image generation 3 with overlay 5
  // gives another version than 5 with 3. A hidden overlay counts too, which at worst causes a
  // needless repaint.
  auto mix = [&](uint64_t v) { version = (version ^ v) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; };
  mix(image ? image->store->generation.load(std::memory_order_relaxed) : 0);
  mix(overlay ? overlay->store->generation.load(std::memory_order_relaxed) : 0);
  // 0 is kept for an unknown display.
  return version == 0 ? 1 : version;
}

}  // namespace imaging
