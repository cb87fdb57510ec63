// Pattern-matching calls: models, their settings and files, finds and results.

#include "imaging/file_io.h"
#include "imaging/library_core.h"
#include "imaging/model_file.h"
#include "imaging/pattern_matcher.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace imaging::detail;

namespace {

// Serves both as the starting capacity of a PatternResult and as what M_DEFAULT means in
// MpatAllocResult.
constexpr MInt kDefaultResultEntries = 16;

// The image and the settings are what MpatSave writes; the matcher is derived from the image alone
// and can be dropped and rebuilt at any time.
struct PatternModel : Object {
  PatternModel() : Object(Kind::PatternModel) {}
  // Guards image, settings and matcher once the model has an ID. MpatAllocModel and MpatRestore
  // fill them without it because the object is not registered yet.
  std::mutex lock;
  ModelImage image;
  PatternSettings settings;
  std::shared_ptr<const PatternMatcher> matcher;  // made when first needed

  // The caller must hold the lock, since two threads could otherwise both find the pointer empty
  // and build. The matcher copies the pixels and the counts, so whoever changes the image must
  // reset it; settings go to each find separately and need no reset.
  std::shared_ptr<const PatternMatcher> searchData() {
    if (!matcher) matcher = std::make_shared<PatternMatcher>(image);
    return matcher;
  }
};

struct PatternResult : Object {
  PatternResult() : Object(Kind::PatternResult) {}
  std::mutex lock;
  // Upper limit on the occurrences kept from one find, fixed when the result is allocated.
  MInt capacity = kDefaultResultEntries;
  // Occurrences the last find returned before trimming, so it can be larger than kept.size().
  MInt count = 0;
  std::vector<Occurrence> kept;
  // Model size at the time of the find, so boxes can still be drawn after the model has been
  // freed.
  int32_t modelWidth = 0;
  int32_t modelHeight = 0;
};

std::shared_ptr<PatternModel> lookupModel(Call& call, MId id) {
  return lookup<PatternModel>(call, id, Kind::PatternModel, "pattern model");
}

std::shared_ptr<PatternResult> lookupResult(Call& call, MId id) {
  return lookup<PatternResult>(call, id, Kind::PatternResult, "pattern result");
}

// A copy of a one-band buffer's pixels.
bool greyPixels(Call& call, const Buffer& b, cv::Mat& out) {
  if (b.bands() != 1) {
    call.fail(M_INVALID_PARAM, "a one-band image is needed");
    return false;
  }
  // The lock is needed only for the copy; it ends with this function, so searches and model
  // changes run without holding the buffer.
  StoreLocks locks{&b};
  out = b.view().clone();
  return true;
}

// Runs the change with the model locked and passes its return value on as the result of the call.
// A failed lookup gives 0 and the change is not run.
template <class Change>
MInt changeModel(Call& call, MId model, Change&& change) {
  auto m = lookupModel(call, model);
  if (!m) return 0;
  std::lock_guard<std::mutex> guard(m->lock);
  return change(*m);
}

// Takes the level by reference so that M_DEFAULT is replaced before the caller stores it;
// MpatInquire then reports M_MEDIUM.
bool levelOk(MInt& v) {
  if (v == M_DEFAULT) v = M_MEDIUM;
  return v >= M_LOW && v <= M_VERY_HIGH;
}

}  // namespace

MId MpatAllocModel(MId system, MId image, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, MInt modelType,
                   MId* modelOut) {
  const MId id = guarded("MpatAllocModel", {system, image, offsetX, offsetY, sizeX, sizeY, modelType},
                         [&](Call& call) -> MInt {
                           const MId owner = ownerForSystem(call, system);
                           if (owner == 0) return 0;
                           auto b = lookupBuffer(call, image);
                           if (!b) return 0;
                           if (modelType == M_DEFAULT) modelType = M_NORMALIZED;
                           if (modelType != M_NORMALIZED && modelType != M_NORMALIZED + M_CIRCULAR_OVERSCAN) {
                             return call.fail(M_INVALID_PARAM, "unknown model type");
                           }
                           cv::Mat pixels;
                           if (!greyPixels(call, *b, pixels)) return 0;
                           // The region must lie wholly inside the image: in a 640-pixel-wide
                           // image, offsetX 600 with sizeX 40 passes and with sizeX 41 is refused.
                           if (sizeX < 1 || sizeY < 1 || sizeX > 4096 || sizeY > 4096 || offsetX < 0 || offsetY < 0 ||
                               offsetX + sizeX > pixels.cols || offsetY + sizeY > pixels.rows) {
                             return call.fail(M_INVALID_PARAM, "model region outside the image");
                           }
                           auto m = std::make_shared<PatternModel>();
                           // The whole picture is handed over, not just the region, because
                           // cutModel also takes a margin of real pixels around the window, wider
                           // still with circular overscan.
                           m->image = cutModel(pixels, static_cast<int>(offsetX), static_cast<int>(offsetY),
                                               static_cast<int>(sizeX), static_cast<int>(sizeY),
                                               (modelType & M_CIRCULAR_OVERSCAN) != 0);
                           m->settings.modelType = modelType;
                           // Registered last, so no other call can reach a model that is only
                           // partly filled.
                           return registry().add(std::move(m), owner);
                         });
  // Written on failure too, so the caller's variable always matches the returned value.
  if (modelOut) *modelOut = id;
  return id;
}

MId MpatAllocResult(MId system, MInt entries, MId* resultOut) {
  const MId id = guarded("MpatAllocResult", {system, entries}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    if (owner == 0) return 0;
    if (entries == M_DEFAULT) entries = kDefaultResultEntries;
    // The upper limit is the same one the matcher puts on the length of its list, so a larger
    // capacity could never be filled.
    if (entries < 1 || entries > static_cast<MInt>(kMaxOccurrences)) return call.fail(M_INVALID_PARAM, "entries out of range");
    auto r = std::make_shared<PatternResult>();
    r->capacity = entries;
    return registry().add(std::move(r), owner);
  });
  if (resultOut) *resultOut = id;
  return id;
}

MInt MpatFree(MId modelOrResult) {
  return guarded("MpatFree", {modelOrResult}, [&](Call& call) -> MInt {
    auto object = registry().find(modelOrResult);
    // The kind is checked so that the ID of some other sort of object cannot be freed through this
    // call.
    if (!object || (object->kind != Kind::PatternModel && object->kind != Kind::PatternResult)) {
      return call.fail(M_INVALID_ID, "no pattern object " + std::to_string(modelOrResult));
    }
    // A find or drawing already under way holds its own shared_ptr, so the object lives until that
    // call lets go of it.
    registry().free(modelOrResult);
    return 1;
  });
}

// Pixels are only ever taken out of the model here, so repeated calls add up: a second mask does
// not bring back what the first one removed.
MInt MpatSetDontCare(MId model, MId image, MInt offsetX, MInt offsetY, MInt value) {
  return guarded("MpatSetDontCare", {model, image, offsetX, offsetY, value}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, image);
    if (!b) return 0;
    if (value < 0 || value > 255) return call.fail(M_INVALID_PARAM, "value out of range");
    if (std::llabs(offsetX) > 16384 || std::llabs(offsetY) > 16384) return call.fail(M_INVALID_PARAM, "offset out of range");
    cv::Mat mask;
    // The mask is copied before the model is locked, so the buffer's lock and the model's are not
    // held together.
    if (!greyPixels(call, *b, mask)) return 0;
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      ModelImage& mi = m.image;
      for (int y = 0; y < mask.rows; ++y) {
        // Mask positions become window positions, and those outside the window are skipped. With
        // offsetX -3, mask columns 0 to 2 fall away and column 5 lands on window column 2.
        const int wy = static_cast<int>(offsetY) + y;
        if (wy < 0 || wy >= mi.height) continue;
        for (int x = 0; x < mask.cols; ++x) {
          const int wx = static_cast<int>(offsetX) + x;
          if (wx < 0 || wx >= mi.width || mask.at<uint8_t>(y, x) != value) continue;
          // The counts cover the margin as well, so the window's origin is added. Only window
          // pixels can be cleared; the ring of a circular-overscan model keeps counting.
          mi.counts.at<uint8_t>(mi.windowY + wy, mi.windowX + wx) = 0;
        }
      }
      // The matcher works on its own copy of the counts, so the old one would ignore the change.
      // Finds already running keep it through their shared_ptr; the next use builds a new one.
      m.matcher.reset();
      return 1;
    });
  });
}

MInt MpatSetSpeed(MId model, MInt level) {
  return guarded("MpatSetSpeed", {model, level}, [&](Call& call) -> MInt {
    if (!levelOk(level)) return call.fail(M_INVALID_PARAM, "unknown speed");
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      // Decides how small the model may get at the top of the pyramid. For a 100-pixel model in a
      // large picture, M_LOW (14 pixels) starts at level 2 with 25, M_MEDIUM (10) at level 3 with
      // 12.5 and M_VERY_HIGH (6) at level 4 with 6.25.
      m.settings.speed = level;
      return 1;
    });
  });
}

MInt MpatSetAccuracy(MId model, MInt level) {
  return guarded("MpatSetAccuracy", {model, level}, [&](Call& call) -> MInt {
    if (!levelOk(level)) return call.fail(M_INVALID_PARAM, "unknown accuracy");
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      // The matcher compares this with M_LOW only, which leaves positions on whole-pixel steps;
      // the other levels all settle to fractions of a pixel.
      m.settings.accuracy = level;
      return 1;
    });
  });
}

MInt MpatSetAcceptance(MId model, double percent) {
  return guarded("MpatSetAcceptance", {model, percent}, [&](Call& call) -> MInt {
    if (percent == M_DEFAULT) percent = 70.0;
    // NaN would pass both range comparisons, so it has to be caught by isfinite.
    if (!std::isfinite(percent) || percent < 0.0 || percent > 100.0) return call.fail(M_INVALID_PARAM, "acceptance out of range");
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      // Compared with a score of 100 times the squared correlation, so 70 asks for a correlation
      // of about 0.837.
      m.settings.acceptance = percent;
      return 1;
    });
  });
}

MInt MpatSetNumber(MId model, MInt occurrences) {
  return guarded("MpatSetNumber", {model, occurrences}, [&](Call& call) -> MInt {
    if (occurrences == M_DEFAULT) occurrences = M_ALL;
    if (occurrences != M_ALL && (occurrences < 1 || occurrences > static_cast<MInt>(kMaxOccurrences))) {
      return call.fail(M_INVALID_PARAM, "number out of range");
    }
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      // The matcher does not read this; MpatFindModel uses it to trim the list after the search.
      m.settings.number = occurrences;
      return 1;
    });
  });
}

MInt MpatSetAngle(MId model, MInt type, double value) {
  return guarded("MpatSetAngle", {model, type, value}, [&](Call& call) -> MInt {
    // Noted before the switch because each setting replaces M_DEFAULT with a value of its own.
    const bool byDefault = value == M_DEFAULT;
    auto bad = [&] { return call.fail(M_INVALID_PARAM, "angle setting out of range"); };
    if (!std::isfinite(value)) return bad();
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      PatternSettings& s = m.settings;
      switch (type) {
        case M_SEARCH_ANGLE_MODE:
          if (byDefault) value = M_DISABLE;
          if (value != M_ENABLE && value != M_DISABLE) return bad();
          s.angleMode = static_cast<MInt>(value);
          return 1;
        case M_SEARCH_ANGLE:
          if (byDefault) value = 0.0;
          if (std::fabs(value) > 3600.0) return bad();
          // Brings the angle into 0 to 360, negative ones included: -30 becomes 330, and 725
          // becomes 5.
          s.nominal = std::fmod(std::fmod(value, 360.0) + 360.0, 360.0);
          if (s.nominal >= 360.0) s.nominal = 0.0;
          return 1;
        case M_SEARCH_ANGLE_DELTA_NEG:
        case M_SEARCH_ANGLE_DELTA_POS:
          if (byDefault) value = 0.0;
          // The two deltas are distances on either side of the nominal angle, so neither is
          // negative. If both are 0, only the nominal angle is searched, even with the mode
          // enabled.
          if (value < 0.0 || value > 180.0) return bad();
          (type == M_SEARCH_ANGLE_DELTA_NEG ? s.deltaNeg : s.deltaPos) = value;
          return 1;
        case M_SEARCH_ANGLE_ACCURACY:
          // Read from a fresh PatternSettings, so M_DEFAULT always restores what a new model
          // starts with.
          if (byDefault) value = PatternSettings{}.angleAccuracy;
          if (value < 1e-4 || value > 180.0) return bad();
          // The refinement halves its angle step down to a quarter of this, but not below the
          // tolerance: accuracy 0.1 with tolerance 0.05 stops at 0.05, not 0.025.
          s.angleAccuracy = value;
          return 1;
        case M_SEARCH_ANGLE_TOLERANCE:
          if (byDefault) value = PatternSettings{}.angleTolerance;
          // The matcher divides angles by the tolerance to round them and to key its turned
          // templates, so zero must not get through.
          if (value < 1e-4 || value > 180.0) return bad();
          s.angleTolerance = value;
          return 1;
        case M_SEARCH_ANGLE_INTERPOLATION_MODE:
          if (byDefault) value = M_BILINEAR;
          if (value != M_BILINEAR && value != M_NEAREST_NEIGHBOR) return bad();
          // Part of the key of the matcher's template cache, so templates made with the other mode
          // are not reused and the matcher can stay.
          s.interpolation = static_cast<MInt>(value);
          return 1;
        default: return call.fail(M_INVALID_PARAM, "unknown angle setting");
      }
    });
  });
}

// What value must point to depends on the type: an MInt for the inquiries answered by integer
// below, a double for those answered by real. It may be null, leaving only the return value.
MInt MpatInquire(MId model, MInt type, void* value) {
  return guarded("MpatInquire", {model, type}, [&](Call& call) -> MInt {
    auto m = lookupModel(call, model);
    if (!m) return 0;
    std::lock_guard<std::mutex> guard(m->lock);
    const PatternSettings& s = m->settings;
    auto integer = [&](MInt v) {
      if (value) *static_cast<MInt*>(value) = v;
      return v;
    };
    auto real = [&](double v) {
      if (value) *static_cast<double*>(value) = v;
      // The return value drops the fraction: an acceptance of 72.5 is stored whole in value but
      // returned as 72.
      return static_cast<MInt>(v);
    };
    switch (type) {
      case M_MODEL_SIZE_X: return integer(m->image.width);
      case M_MODEL_SIZE_Y: return integer(m->image.height);
      case M_MODEL_TYPE: return integer(s.modelType);
      case M_SPEED: return integer(s.speed);
      case M_ACCURACY: return integer(s.accuracy);
      case M_NUMBER_OF_OCCURRENCES: return integer(s.number);
      case M_SEARCH_ANGLE_MODE: return integer(s.angleMode);
      case M_SEARCH_ANGLE_INTERPOLATION_MODE: return integer(s.interpolation);
      case M_DONT_CARE_COUNT: {
        // Counted over the window only, as margin pixels that do not count would be taken for
        // don't-care ones. A freshly cut model gives 0.
        const cv::Rect window(m->image.windowX, m->image.windowY, m->image.width, m->image.height);
        return integer(window.area() - cv::countNonZero(m->image.counts(window)));
      }
      case M_ACCEPTANCE: return real(s.acceptance);
      case M_SEARCH_ANGLE: return real(s.nominal);
      case M_SEARCH_ANGLE_DELTA_NEG: return real(s.deltaNeg);
      case M_SEARCH_ANGLE_DELTA_POS: return real(s.deltaPos);
      case M_SEARCH_ANGLE_ACCURACY: return real(s.angleAccuracy);
      case M_SEARCH_ANGLE_TOLERANCE: return real(s.angleTolerance);
      default: return call.fail(M_INVALID_PARAM, "unknown inquiry");
    }
  });
}

MInt MpatPreprocModel(MId image, MId model, MInt flags) {
  return guarded("MpatPreprocModel", {image, model, flags}, [&](Call& call) -> MInt {
    // The image is only checked to exist; its pixels play no part in the preparation.
    if (image != M_NULL && !lookupBuffer(call, image)) return 0;
    return changeModel(call, model, [&](PatternModel& m) -> MInt {
      // Builds the pyramid now so that the first find does not have to. Turned templates are still
      // made during finds, as angles come up.
      m.searchData();
      return 1;
    });
  });
}

MInt MpatFindModel(MId image, MId model, MId result) {
  return guarded("MpatFindModel", {image, model, result}, [&](Call& call) -> MInt {
    auto b = lookupBuffer(call, image);
    // Each lookup runs only if the one before it succeeded, so the call stops at the first bad ID.
    auto m = b ? lookupModel(call, model) : nullptr;
    auto r = m ? lookupResult(call, result) : nullptr;
    if (!r) return 0;
    std::shared_ptr<const PatternMatcher> matcher;
    PatternSettings settings;
    int32_t width = 0;
    int32_t height = 0;
    {
      // Everything the search needs from the model is taken in one go, then the lock is released.
      // Settings changed during a long search affect the next find, not this one, and finds with
      // the same model can run side by side.
      std::lock_guard<std::mutex> guard(m->lock);
      matcher = m->searchData();
      settings = m->settings;
      width = m->image.width;
      height = m->image.height;
    }
    cv::Mat pixels;
    // A failure here leaves the result holding the previous find.
    if (!greyPixels(call, *b, pixels)) return 0;
    std::vector<Occurrence> found = matcher->find(pixels, settings);
    // Locked only after the search, and all fields are replaced together, so a reader never sees a
    // mixture of two finds.
    std::lock_guard<std::mutex> guard(r->lock);
    // Stored before trimming: with 30 found, capacity 16 and number 5, the count is 30 and 5 are
    // kept.
    r->count = static_cast<MInt>(found.size());
    MInt keep = std::min<MInt>(r->capacity, static_cast<MInt>(found.size()));
    if (settings.number != M_ALL) keep = std::min(keep, settings.number);
    // The matcher returns its list by falling correlation, so cutting the end drops the weakest.
    found.resize(static_cast<size_t>(keep));
    r->kept = std::move(found);
    r->modelWidth = width;
    r->modelHeight = height;
    return 1;
  });
}

MInt MpatGetNumber(MId result, MInt* count) {
  return guarded("MpatGetNumber", {result}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    std::lock_guard<std::mutex> guard(r->lock);
    // The number found, which can exceed the number of values MpatGetResult writes.
    if (count) *count = r->count;
    return r->count;
  });
}

MInt MpatGetResult(MId result, MInt type, double* values) {
  return guarded("MpatGetResult", {result, type}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    if (type != M_POSITION_X && type != M_POSITION_Y && type != M_ANGLE && type != M_SCORE) {
      return call.fail(M_INVALID_PARAM, "unknown result");
    }
    if (!values) return call.fail(M_INVALID_PARAM, "no place for the results");
    std::lock_guard<std::mutex> guard(r->lock);
    MInt i = 0;
    // The array must have room for every kept occurrence, at most the capacity of the result; the
    // return value tells how many were written. The order is the same for each type, so equal
    // indexes belong to one occurrence as long as no find comes between the calls.
    for (const Occurrence& o : r->kept) {
      values[i++] = type == M_POSITION_X ? o.x : type == M_POSITION_Y ? o.y : type == M_ANGLE ? o.angle : o.score;
    }
    return i;
  });
}

MInt MpatSave(const char* fileName, MId model) {
  return guarded("MpatSave", {textArg(fileName), model}, [&](Call& call) -> MInt {
    auto m = lookupModel(call, model);
    if (!m) return 0;
    std::vector<uint8_t> bytes;
    {
      // Only the encoding needs the lock; the slow file writing happens after it is released.
      std::lock_guard<std::mutex> guard(m->lock);
      bytes = encodeModel(m->image, m->settings);
    }
    std::string error;
    if (!writeWholeFile(textArg(fileName), bytes, error)) return call.fail(M_FILE_ERROR, error);
    return 1;
  });
}

MId MpatRestore(MId system, const char* fileName, MId* modelOut) {
  const MId id = guarded("MpatRestore", {system, textArg(fileName)}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    if (owner == 0) return 0;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(textArg(fileName), kMaxModelFileBytes, bytes, error)) return call.fail(M_FILE_ERROR, error);
    auto m = std::make_shared<PatternModel>();
    // Decoded into an object that is not registered yet: if the bytes are refused, it is discarded
    // and no ID ever refers to it. The separate error code tells bad content from a file that
    // could not be read.
    if (!decodeModel(bytes, m->image, m->settings, error)) {
      return call.fail(M_FORMAT_ERROR, "\"" + textArg(fileName) + "\": " + error);
    }
    return registry().add(std::move(m), owner);
  });
  if (modelOut) *modelOut = id;
  return id;
}

MInt MpatDraw(MId context, MId modelOrResult, MId image, MInt operation, MInt index, MInt control) {
  return guarded("MpatDraw", {context, modelOrResult, image, operation, index, control}, [&](Call& call) -> MInt {
    double colour = 0.0;
    if (!graphicsColour(call, context, colour)) return 0;
    auto object = registry().find(modelOrResult);
    if (!object || (object->kind != Kind::PatternModel && object->kind != Kind::PatternResult)) {
      return call.fail(M_INVALID_ID, "no pattern object " + std::to_string(modelOrResult));
    }
    auto b = lookupBuffer(call, image);
    if (!b) return 0;
    // The default depends on what is drawn: a model shows its pixels, a result its boxes.
    if (operation == M_DEFAULT) operation = object->kind == Kind::PatternModel ? M_DRAW_IMAGE : M_DRAW_BOX;
    if (object->kind == Kind::PatternModel) {
      if (operation != M_DRAW_IMAGE && operation != M_DRAW_DONT_CARE) return call.fail(M_INVALID_PARAM, "unknown drawing");
      // The cast relies on the kind having been checked just above.
      auto m = std::static_pointer_cast<PatternModel>(object);
      cv::Mat pixels;
      cv::Mat counts;
      {
        std::lock_guard<std::mutex> guard(m->lock);
        // Cuts away the margin, so only the window is drawn. The clones let the model's lock go
        // before the buffer's is taken.
        const cv::Rect window(m->image.windowX, m->image.windowY, m->image.width, m->image.height);
        pixels = m->image.patch(window).clone();
        counts = m->image.counts(window).clone();
      }
      StoreLocks locks{b.get()};
      cv::Mat view = b->view();
      // Drawing starts at the top-left corner and covers what both have in common: a 64-pixel-wide
      // model on a 50-pixel-wide buffer shows its left 50 columns.
      const cv::Rect common(0, 0, std::min(view.cols, pixels.cols), std::min(view.rows, pixels.rows));
      cv::Mat target = view(common);
      if (operation == M_DRAW_IMAGE) {
        copyPixels(pixels(common), target);
      } else {
        // Paints only the don't-care pixels; the rest of the buffer keeps its contents.
        target.setTo(colourFor(colour, view.channels()), counts(common) == 0);
      }
      b->touched();
      return 1;
    }
    if (operation != M_DRAW_BOX && operation != M_DRAW_POSITION) return call.fail(M_INVALID_PARAM, "unknown drawing");
    auto r = std::static_pointer_cast<PatternResult>(object);
    std::vector<Occurrence> kept;
    double halfW = 0.0;
    double halfH = 0.0;
    {
      std::lock_guard<std::mutex> guard(r->lock);
      kept = r->kept;
      halfW = r->modelWidth * 0.5;
      halfH = r->modelHeight * 0.5;
    }
    if (index != M_DEFAULT && index != M_ALL) {
      // The index refers to the kept list, best first, not to the number reported by
      // MpatGetNumber.
      if (index < 0 || index >= static_cast<MInt>(kept.size())) return call.fail(M_INVALID_PARAM, "no such occurrence");
      kept = {kept[static_cast<size_t>(index)]};
    }
    StoreLocks locks{b.get()};
    cv::Mat view = b->view();
    const cv::Scalar c = colourFor(colour, view.channels());
    for (const Occurrence& o : kept) {
      const double a = o.angle * M_PI / 180.0;
      // Image y grows downwards, hence the signs: at 90 degrees the offset (10, 0) becomes (0,
      // -10), which is straight up.
      auto at = [&](double mx, double my) {
        // Model offsets turned counter-clockwise as seen.
        return cv::Point(static_cast<int>(std::lround(o.x + std::cos(a) * mx + std::sin(a) * my)),
                         static_cast<int>(std::lround(o.y - std::sin(a) * mx + std::cos(a) * my)));
      };
      if (operation == M_DRAW_BOX) {
        // The corners go round the outline in order, so joining each to the next, and the last to
        // the first, draws the sides and not the diagonals.
        const cv::Point corners[4] = {at(-halfW, -halfH), at(halfW, -halfH), at(halfW, halfH), at(-halfW, halfH)};
        for (int i = 0; i < 4; ++i) cv::line(view, corners[i], corners[(i + 1) % 4], c, 1, cv::LINE_8);
      } else {
        // A cross with arms of 5 pixels, turned with the occurrence so that it shows the angle
        // too.
        cv::line(view, at(-5, 0), at(5, 0), c, 1, cv::LINE_8);
        cv::line(view, at(0, -5), at(0, 5), c, 1, cv::LINE_8);
      }
    }
    b->touched();
    return 1;
  });
}
