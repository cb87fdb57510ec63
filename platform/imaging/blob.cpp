// Blob analysis and binary reconstruction.

#include "imaging/library_core.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <set>

using namespace imaging::detail;

namespace {

// Finds foreground regions in a one-band image, measures them, and lets callers filter, read and
// draw them; it also fills holes or removes border-touching regions in an image. Feature lists and
// results live in the registry and are reached by id, each with its own mutex. MblobCalculate
// replaces a result's blobs and label picture as a whole. MblobSelect then only changes the
// included flags, which MblobGetNumber, MblobGetResult and MblobDraw read, so selections must
// follow the calculation they filter. MblobReconstruct works on image buffers alone and touches no
// result.
struct FeatureList : Object {
  FeatureList() : Object(Kind::BlobFeatureList) {}
  std::mutex lock;
  // Holds only members of kFeatures: MblobSelectFeature expands the combined codes before storing
  // them, and selecting a feature twice changes nothing.
  std::set<MInt> features;
};

// Measurements of one region, with pixel centres at whole coordinates. A single pixel at (4, 7)
// has its centre of gravity and both box corners at (4, 7), area 1 and perimeter 0.
struct Blob {
  // The value this blob's pixels carry in BlobResult::labels. Sorting in analyse leaves it alone,
  // so it need not match the blob's place in the list.
  int label = 0;
  double area = 0.0;
  double perimeter = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  // Degrees in [0, 180): an axis has no direction, so 180 would mean the same as 0.
  double angle = 0.0;
  // Inclusive limits, so the box is xMax - xMin + 1 pixels wide.
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  // Starts true, so a new calculation reports every blob and forgets earlier selections.
  bool included = true;
};

// The settings persist from one calculation to the next, while blobs and labels are replaced
// together so that the labels in the list always refer to the stored label picture.
struct BlobResult : Object {
  BlobResult() : Object(Kind::BlobResult) {}
  // Guards the members below. It is never held here together with StoreLocks, so the two kinds of
  // lock need no order between them.
  std::mutex lock;
  bool wholeImage = false;
  bool zeroForeground = false;
  // Ordered by each blob's first pixel, top row first and then from the left. MblobGetResult
  // returns values in this order for every feature.
  std::vector<Blob> blobs;
  cv::Mat labels;  // CV_32S, 0 = background
};

// Never destroyed: vision runs on engine threads while a process that kept them ends.
const std::set<MInt>& kFeatures =
    *new const std::set<MInt>{M_AREA,      M_PERIMETER, M_CENTER_OF_GRAVITY_X, M_CENTER_OF_GRAVITY_Y,
                              M_AXIS_PRINCIPAL_ANGLE, M_BOX_X_MIN, M_BOX_Y_MIN, M_BOX_X_MAX,
                              M_BOX_Y_MAX, M_LABEL_VALUE};

// Leaves value untouched and returns false for an unknown feature. Callers check kFeatures first
// and ignore the return, so a new feature has to be added both there and here, or it would read as
// 0.
bool featureValue(const Blob& b, MInt feature, double& value) {
  switch (feature) {
    case M_AREA: value = b.area; return true;
    case M_PERIMETER: value = b.perimeter; return true;
    case M_CENTER_OF_GRAVITY_X: value = b.cx; return true;
    case M_CENTER_OF_GRAVITY_Y: value = b.cy; return true;
    case M_AXIS_PRINCIPAL_ANGLE: value = b.angle; return true;
    case M_BOX_X_MIN: value = b.xMin; return true;
    case M_BOX_Y_MIN: value = b.yMin; return true;
    case M_BOX_X_MAX: value = b.xMax; return true;
    case M_BOX_Y_MAX: value = b.yMax; return true;
    case M_LABEL_VALUE: value = b.label; return true;
    default: return false;
  }
}

// Labels the foreground and measures every blob.
void analyse(const cv::Mat& image, bool zeroForeground, bool wholeImage, cv::Mat& labels, std::vector<Blob>& blobs) {
  // The comparison gives a mask of 0 and 255, which the scaling by 1/255 below relies on to get
  // labels 0 and 1.
  const cv::Mat foreground = zeroForeground ? image == 0 : image != 0;
  int count = 0;
  if (wholeImage) {
    foreground.convertTo(labels, CV_32S, 1.0 / 255.0);
    // Counts the background as connectedComponents does: 2 means background plus one blob, 1 means
    // no foreground at all, and the loop over labels from 1 then finds nothing.
    count = cv::countNonZero(foreground) > 0 ? 2 : 1;
  } else {
    // With 8-connectivity, pixels that touch only at a corner belong to the same blob.
    count = cv::connectedComponents(foreground, labels, 8, CV_32S);
  }
  // Running sums for one label, enough to derive the area, centre, axis and box after a single
  // pass over the picture. The extreme starting limits make the first pixel set all four.
  struct Sums {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int xMin = INT32_MAX, yMin = INT32_MAX, xMax = -1, yMax = -1;
    int firstX = -1, firstY = -1;
  };
  // Indexed directly by label; entry 0 stands for the background and stays unused.
  std::vector<Sums> sums(static_cast<size_t>(count));
  for (int y = 0; y < labels.rows; ++y) {
    const int32_t* row = labels.ptr<int32_t>(y);
    for (int x = 0; x < labels.cols; ++x) {
      const int l = row[x];
      if (l <= 0) continue;
      Sums& s = sums[static_cast<size_t>(l)];
      // The scan goes row by row, so the first pixel met is the topmost one, and the leftmost
      // within that row. It becomes the sort key.
      if (s.n == 0) {
        s.firstX = x;
        s.firstY = y;
      }
      s.n += 1;
      s.sx += x;
      s.sy += y;
      // Converting to double before multiplying keeps the products out of int range limits.
      s.sxx += double(x) * x;
      s.syy += double(y) * y;
      s.sxy += double(x) * y;
      s.xMin = std::min(s.xMin, x);
      s.xMax = std::max(s.xMax, x);
      s.yMin = std::min(s.yMin, y);
      s.yMax = std::max(s.yMax, y);
    }
  }
  std::vector<std::pair<std::pair<int, int>, Blob>> found;
  for (int l = 1; l < count; ++l) {
    const Sums& s = sums[static_cast<size_t>(l)];
    if (s.n == 0) continue;
    Blob b;
    b.label = l;
    b.area = s.n;
    b.cx = s.sx / s.n;
    b.cy = s.sy / s.n;
    // Central second moments: the mean of the squares less the square of the mean. For pixels
    // (0,0) and (1,1) the centre is 0.5 each way, and mxx, myy and mxy are all 0.5 - 0.25 = 0.25.
    const double mxx = s.sxx / s.n - b.cx * b.cx;
    const double myy = s.syy / s.n - b.cy * b.cy;
    const double mxy = s.sxy / s.n - b.cx * b.cy;
    // Direction of the major axis in picture coordinates (y down), then counter-clockwise
    // as seen.
    double angle = -0.5 * std::atan2(2.0 * mxy, mxx - myy) * 180.0 / M_PI;
    // Folds the half-turn range into [0, 180). The pixels (0,0) and (1,1) give -45, and 315 modulo
    // 180 is 135, a line falling to the right as seen.
    angle = std::fmod(angle + 360.0, 180.0);
    // Rounding can leave a level axis a hair below 180; it is snapped to 0 so that equal shapes
    // report equal angles.
    if (std::fabs(angle - 180.0) < 1e-9) angle = 0.0;
    b.angle = angle;
    b.xMin = s.xMin;
    b.yMin = s.yMin;
    b.xMax = s.xMax;
    b.yMax = s.yMax;
    // Boundaries through border pixel centres: outer contours and holes.
    const cv::Rect box(s.xMin, s.yMin, s.xMax - s.xMin + 1, s.yMax - s.yMin + 1);
    // The one-pixel margin of zeros keeps the blob off the mask's edge, so contours are traced all
    // round even where the blob touches the picture border.
    cv::Mat mask = cv::Mat::zeros(box.height + 2, box.width + 2, CV_8U);
    cv::Mat inner = mask(cv::Rect(1, 1, box.width, box.height));
    // Other blobs may reach into this box; comparing with l keeps their pixels out of the
    // perimeter.
    inner.setTo(255, labels(box) == l);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    // Sums outer and hole boundaries. A solid 3 x 3 block gives 8, the path through its eight
    // border pixel centres, although its area is 9. A contour of one point has no length.
    for (const auto& c : contours) b.perimeter += c.size() > 1 ? cv::arcLength(c, true) : 0.0;
    found.push_back({{s.firstY, s.firstX}, b});
  }
  // Orders blobs by position, independent of how the labelling numbered them. No two blobs share a
  // first pixel, so there are no ties.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  blobs.clear();
  for (auto& f : found) blobs.push_back(f.second);
}

std::shared_ptr<BlobResult> lookupResult(Call& call, MId id) {
  return lookup<BlobResult>(call, id, Kind::BlobResult, "blob result");
}

}  // namespace

// Registers the list under the owner found for the system; an unknown owner gives id 0. The output
// pointer is optional and gets the same value as the return, also after a failure.
MId MblobAllocFeatureList(MId system, MId* featureListOut) {
  const MId id = guarded("MblobAllocFeatureList", {system}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    return owner ? registry().add(std::make_shared<FeatureList>(), owner) : 0;
  });
  if (featureListOut) *featureListOut = id;
  return id;
}

// The new result has no blobs and an empty label picture until MblobCalculate fills it, and starts
// with individual blobs and non-zero foreground.
MId MblobAllocResult(MId system, MId* resultOut) {
  const MId id = guarded("MblobAllocResult", {system}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    return owner ? registry().add(std::make_shared<BlobResult>(), owner) : 0;
  });
  if (resultOut) *resultOut = id;
  return id;
}

MInt MblobFree(MId featureListOrResult) {
  return guarded("MblobFree", {featureListOrResult}, [&](Call& call) -> MInt {
    // Uses find instead of lookup because two kinds of object are accepted here, and anything else
    // must be refused before it is freed.
    auto object = registry().find(featureListOrResult);
    if (!object || (object->kind != Kind::BlobFeatureList && object->kind != Kind::BlobResult)) {
      return call.fail(M_INVALID_ID, "no blob object " + std::to_string(featureListOrResult));
    }
    registry().free(featureListOrResult);
    return 1;
  });
}

MInt MblobSelectFeature(MId featureList, MInt feature) {
  return guarded("MblobSelectFeature", {featureList, feature}, [&](Call& call) -> MInt {
    auto list = lookup<FeatureList>(call, featureList, Kind::BlobFeatureList, "feature list");
    if (!list) return 0;
    std::lock_guard<std::mutex> guard(list->lock);
    // The combined codes are not in kFeatures themselves, so they are handled before the
    // membership test.
    if (feature == M_CENTER_OF_GRAVITY) {
      list->features.insert({M_CENTER_OF_GRAVITY_X, M_CENTER_OF_GRAVITY_Y});
    } else if (feature == M_ALL) {
      list->features = kFeatures;
    } else if (kFeatures.count(feature)) {
      list->features.insert(feature);
    } else {
      return call.fail(M_INVALID_PARAM, "unknown feature");
    }
    return 1;
  });
}

// Changes settings for the next MblobCalculate only; blobs already measured stay as they are. Each
// control accepts just its own two values.
MInt MblobControl(MId result, MInt type, double value) {
  return guarded("MblobControl", {result, type, value}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    std::lock_guard<std::mutex> guard(r->lock);
    if (type == M_BLOB_IDENTIFICATION && (value == M_INDIVIDUAL || value == M_WHOLE_IMAGE)) {
      r->wholeImage = value == M_WHOLE_IMAGE;
    } else if (type == M_FOREGROUND_VALUE && (value == M_ZERO || value == M_NONZERO)) {
      r->zeroForeground = value == M_ZERO;
    } else {
      return call.fail(M_INVALID_PARAM, "unknown control or value");
    }
    return 1;
  });
}

MInt MblobCalculate(MId binaryImage, MId greyImage, MId featureList, MId result) {
  return guarded("MblobCalculate", {binaryImage, greyImage, featureList, result}, [&](Call& call) -> MInt {
    auto image = lookupBuffer(call, binaryImage);
    if (!image) return 0;
    if (greyImage != M_NULL && !lookupBuffer(call, greyImage)) return 0;
    if (!lookup<FeatureList>(call, featureList, Kind::BlobFeatureList, "feature list")) return 0;
    auto r = lookupResult(call, result);
    if (!r) return 0;
    if (image->bands() != 1) return call.fail(M_INVALID_PARAM, "a one-band image is needed");
    cv::Mat pixels;
    {
      // Copies the pixels under the store lock and releases it, so the slow analysis does not hold
      // up other users of the image.
      StoreLocks locks{image.get()};
      pixels = image->view().clone();
    }
    bool zero = false;
    bool whole = false;
    {
      // Takes both settings in one locked step; a MblobControl call arriving during the analysis
      // affects the next calculation.
      std::lock_guard<std::mutex> guard(r->lock);
      zero = r->zeroForeground;
      whole = r->wholeImage;
    }
    cv::Mat labels;
    std::vector<Blob> blobs;
    analyse(pixels, zero, whole, labels, blobs);
    std::lock_guard<std::mutex> guard(r->lock);
    // Installs a newly made label picture and does not write into the old one. MblobDraw depends
    // on this, as it goes on reading the old pixels after giving up the lock.
    r->labels = labels;
    r->blobs = std::move(blobs);
    return 1;
  });
}

// Updates the included flags from one test per blob. The plain operations build on earlier
// selections, the ONLY forms discard them. With areas 5, 50 and 500, excluding those below 10
// leaves 50 and 500; a following include-only of those above 100 leaves 500.
MInt MblobSelect(MId result, MInt operation, MInt feature, MInt condition, double low, double high) {
  return guarded("MblobSelect", {result, operation, feature, condition, low, high}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    // Codes are accepted as a range, so an operation added between these two needs its own case
    // below, or the call would succeed and change nothing.
    if (operation < M_INCLUDE || operation > M_EXCLUDE_ONLY) return call.fail(M_INVALID_PARAM, "unknown operation");
    if (condition < M_EQUAL || condition > M_OUT_RANGE) return call.fail(M_INVALID_PARAM, "unknown condition");
    if (!kFeatures.count(feature)) return call.fail(M_INVALID_PARAM, "unknown feature");
    // Both limits must be finite, whatever the condition. All checks come before the loop, so a
    // refused call alters no flag.
    if (!std::isfinite(low) || !std::isfinite(high)) {
      return call.fail(M_INVALID_PARAM, "limits not finite");
    }
    std::lock_guard<std::mutex> guard(r->lock);
    for (Blob& b : r->blobs) {
      double v = 0.0;
      featureValue(b, feature, v);
      const bool hit = meets(condition, v, low, high);
      switch (operation) {
        case M_INCLUDE: b.included = b.included || hit; break;
        case M_EXCLUDE: b.included = b.included && !hit; break;
        case M_INCLUDE_ONLY: b.included = hit; break;
        case M_EXCLUDE_ONLY: b.included = !hit; break;
      }
    }
    return 1;
  });
}

// Counts included blobs, which is the number of entries MblobGetResult writes. Size its array from
// this, with no selection or calculation in between.
MInt MblobGetNumber(MId result, MInt* count) {
  return guarded("MblobGetNumber", {result}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    std::lock_guard<std::mutex> guard(r->lock);
    const MInt n = std::count_if(r->blobs.begin(), r->blobs.end(), [](const Blob& b) { return b.included; });
    if (count) *count = n;
    return n;
  });
}

MInt MblobGetResult(MId result, MInt type, void* values) {
  return guarded("MblobGetResult", {result, type}, [&](Call& call) -> MInt {
    auto r = lookupResult(call, result);
    if (!r) return 0;
    // The type packs two codes: the low 32 bits name the feature, the bits above choose the number
    // format. With no format bits the values are doubles.
    const MInt feature = type & 0xFFFFFFFF;
    const MInt valueType = type & ~MInt{0xFFFFFFFF};
    if (!kFeatures.count(feature)) return call.fail(M_INVALID_PARAM, "unknown feature");
    if (valueType != 0 && valueType != M_TYPE_LONG) return call.fail(M_INVALID_PARAM, "unknown result type");
    if (!values) return call.fail(M_INVALID_PARAM, "no place for the results");
    std::lock_guard<std::mutex> guard(r->lock);
    MInt written = 0;
    for (const Blob& b : r->blobs) {
      if (!b.included) continue;
      double v = 0.0;
      featureValue(b, feature, v);
      if (valueType == M_TYPE_LONG) {
        // Rounds to the nearest whole number, halves away from zero: a centre at 12.5 is written
        // as 13. The array must then hold 32-bit integers.
        static_cast<int32_t*>(values)[written] = static_cast<int32_t>(std::lround(v));
      } else {
        static_cast<double*>(values)[written] = v;
      }
      // Advances for included blobs only, so the output has no gaps and entry i of two features
      // belongs to the same blob.
      ++written;
    }
    return written;
  });
}

MInt MblobDraw(MId context, MId result, MId image, MInt operation, MInt blobs, MInt control) {
  return guarded("MblobDraw", {context, result, image, operation, blobs, control}, [&](Call& call) -> MInt {
    double colour = 0.0;
    if (!graphicsColour(call, context, colour)) return 0;
    auto r = lookupResult(call, result);
    auto target = r ? lookupBuffer(call, image) : nullptr;
    if (!target) return 0;
    if (blobs == M_DEFAULT) blobs = M_INCLUDED_BLOBS;
    if (blobs != M_INCLUDED_BLOBS && blobs != M_EXCLUDED_BLOBS && blobs != M_ALL) {
      return call.fail(M_INVALID_PARAM, "unknown blob choice");
    }
    if (operation != M_DRAW_BLOBS && operation != M_DRAW_BLOBS_CONTOUR && operation != M_DRAW_CENTER_OF_GRAVITY) {
      return call.fail(M_INVALID_PARAM, "unknown drawing");
    }
    cv::Mat labels;
    std::vector<Blob> chosen;
    {
      std::lock_guard<std::mutex> guard(r->lock);
      // Copying a cv::Mat shares its pixels, so the lock is held only briefly here.
      labels = r->labels;
      for (const Blob& b : r->blobs) {
        // For M_EXCLUDED_BLOBS the right-hand side is false, which picks the blobs whose flag is
        // false.
        if (blobs == M_ALL || b.included == (blobs == M_INCLUDED_BLOBS)) chosen.push_back(b);
      }
    }
    // Nothing has been calculated yet, which counts as success with nothing drawn.
    if (labels.empty()) return 1;
    std::vector<uint8_t> draw(static_cast<size_t>(chosen.empty() ? 1 : chosen.back().label + 1), 0);
    for (const Blob& b : chosen) {
      // Blobs are sorted by position, so the last one need not have the highest label; the table
      // grows when a higher one turns up.
      if (static_cast<size_t>(b.label) >= draw.size()) draw.resize(static_cast<size_t>(b.label) + 1, 0);
      draw[static_cast<size_t>(b.label)] = 1;
    }
    auto drawn = [&](int l) { return l > 0 && static_cast<size_t>(l) < draw.size() && draw[static_cast<size_t>(l)]; };
    StoreLocks locks{target.get()};
    cv::Mat view = target->view();
    const int bands = view.channels();
    const cv::Scalar c = colourFor(colour, bands);
    // Clips every pixel, because the target may be smaller than the analysed picture and a cross
    // may reach over its edge.
    auto paint = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= view.cols || y >= view.rows) return;
      uint8_t* p = view.ptr<uint8_t>(y) + x * bands;
      for (int i = 0; i < bands; ++i) p[i] = static_cast<uint8_t>(c[i]);
    };
    if (operation == M_DRAW_CENTER_OF_GRAVITY) {
      for (const Blob& b : chosen) {
        const int x = static_cast<int>(std::lround(b.cx));
        const int y = static_cast<int>(std::lround(b.cy));
        // A cross of five pixels each way, centred on the nearest pixel.
        for (int d = -2; d <= 2; ++d) {
          paint(x + d, y);
          paint(x, y + d);
        }
      }
    } else {
      for (int y = 0; y < labels.rows; ++y) {
        const int32_t* row = labels.ptr<int32_t>(y);
        for (int x = 0; x < labels.cols; ++x) {
          const int l = row[x];
          if (!drawn(l)) continue;
          if (operation == M_DRAW_BLOBS_CONTOUR) {
            // A pixel is interior when its four direct neighbours carry the same label. A 3 x 3
            // block draws 8 pixels and skips its middle; pixels on the picture's edge always count
            // as contour.
            const bool inside = x > 0 && y > 0 && x + 1 < labels.cols && y + 1 < labels.rows && row[x - 1] == l &&
                                row[x + 1] == l && labels.at<int32_t>(y - 1, x) == l &&
                                labels.at<int32_t>(y + 1, x) == l;
            if (inside) continue;
          }
          paint(x, y);
        }
      }
    }
    target->touched();
    return 1;
  });
}

// Writes a picture of 0 and 255, not the source's grey levels. With M_ZERO the foreground is 0 in
// the result as well.
MInt MblobReconstruct(MId source, MId target, MId seed, MInt operation, MInt foreground) {
  return guarded("MblobReconstruct", {source, target, seed, operation, foreground}, [&](Call& call) -> MInt {
    auto s = lookupBuffer(call, source);
    auto t = s ? lookupBuffer(call, target) : nullptr;
    if (!t) return 0;
    if (seed != M_NULL) return call.fail(M_INVALID_PARAM, "no seed image is used");
    if (operation != M_FILL_HOLES && operation != M_ERASE_BORDER_BLOBS) return call.fail(M_INVALID_PARAM, "unknown operation");
    if (foreground == M_DEFAULT) foreground = M_NONZERO;
    if (foreground != M_ZERO && foreground != M_NONZERO) return call.fail(M_INVALID_PARAM, "unknown foreground");
    if (s->bands() != 1) return call.fail(M_INVALID_PARAM, "a one-band image is needed");
    StoreLocks locks{s.get(), t.get()};
    // Works from a copy, so the target may be the source itself or overlap it.
    const cv::Mat in = s->view().clone();
    cv::Mat fg = foreground == M_ZERO ? in == 0 : in != 0;
    if (operation == M_FILL_HOLES) {
      // Background reachable from outside the picture (4-connected) stays; the rest fills.
      cv::Mat outside = cv::Mat::zeros(fg.rows + 2, fg.cols + 2, CV_8U);
      fg.copyTo(outside(cv::Rect(1, 1, fg.cols, fg.rows)));
      // floodFill needs a mask two pixels larger than its picture each way. The frame of zeros
      // around the picture joins all border background to (0, 0), so one fill reaches it.
      cv::Mat mask = cv::Mat::zeros(outside.rows + 2, outside.cols + 2, CV_8U);
      cv::floodFill(outside, mask, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0),
                    4 | cv::FLOODFILL_FIXED_RANGE);
      // Holes are still 0 and foreground is 255, so both differ from 128 and become foreground.
      // The fill moves 4-connected, so it cannot slip through a ring closed only at corners.
      fg = outside(cv::Rect(1, 1, fg.cols, fg.rows)) != 128;
    } else {
      cv::Mat labels;
      cv::Mat stats;
      cv::Mat centroids;
      const int n = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
      std::vector<uint8_t> erase(static_cast<size_t>(n), 0);
      for (int l = 1; l < n; ++l) {
        const int x = stats.at<int>(l, cv::CC_STAT_LEFT);
        const int y = stats.at<int>(l, cv::CC_STAT_TOP);
        const int w = stats.at<int>(l, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(l, cv::CC_STAT_HEIGHT);
        // Tests whether the bounding box meets any picture edge. In a picture 10 wide, a blob at x
        // = 7 with width 3 ends at 10 and is erased. Entry 0, the background, stays unmarked.
        erase[static_cast<size_t>(l)] = x == 0 || y == 0 || x + w == fg.cols || y + h == fg.rows;
      }
      for (int y = 0; y < fg.rows; ++y) {
        const int32_t* lrow = labels.ptr<int32_t>(y);
        uint8_t* frow = fg.ptr<uint8_t>(y);
        for (int x = 0; x < fg.cols; ++x) {
          if (erase[static_cast<size_t>(lrow[x])]) frow[x] = 0;
        }
      }
    }
    const cv::Mat out = foreground == M_ZERO ? fg == 0 : fg;
    cv::Mat to = t->view();
    copyPixels(out, to);
    t->touched();
    return 1;
  });
}
