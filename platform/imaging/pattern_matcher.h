#pragma once
// Inside the imaging library: normalized grey-level correlation with an angle search,
// coarse to fine over an image pyramid. Works on OpenCV images; the calls of imaging.h
// wrap it (pattern.cpp) and say what it promises.

#include "imaging/imaging.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace imaging::detail {

// A model's pixels: the model window inside a larger patch of the source picture. Patch
// pixels outside the window give the pyramid its context and, with circular overscan,
// fill turned window corners; `counts` says which patch pixels take part in the match.
struct ModelImage {
  int32_t width = 0;   // model window
  int32_t height = 0;
  int32_t windowX = 0;  // window's top-left pixel in the patch
  int32_t windowY = 0;
  cv::Mat patch;   // CV_8UC1
  cv::Mat counts;  // CV_8UC1, 255 where the pixel counts, patch size
};

struct PatternSettings {
  MInt modelType = M_NORMALIZED;
  MInt speed = M_MEDIUM;
  MInt accuracy = M_MEDIUM;
  MInt number = M_ALL;
  MInt angleMode = M_DISABLE;
  MInt interpolation = M_BILINEAR;
  double acceptance = 70.0;
  double nominal = 0.0;
  double deltaNeg = 0.0;
  double deltaPos = 0.0;
  double angleAccuracy = 1.0;
  double angleTolerance = 0.05;
};

struct Occurrence {
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;  // 0 <= angle < 360
  double score = 0.0;  // percent
};

// Margin kept around the model window (and the overscan circle) for the pyramid.
constexpr int kPatchMargin = 32;
constexpr size_t kMaxOccurrences = 64;

// Cuts a model from a picture (CV_8UC1): the window (x, y, w, h) must lie inside it.
ModelImage cutModel(const cv::Mat& picture, int x, int y, int w, int h, bool circularOverscan);

// The search data of one model: its pyramid and the turned versions made so far.
// Immutable apart from that cache; shared by concurrent finds.
class PatternMatcher {
 public:
  explicit PatternMatcher(const ModelImage& model);
  PatternMatcher(const PatternMatcher&) = delete;
  PatternMatcher& operator=(const PatternMatcher&) = delete;

  // Finds the model in the picture (CV_8UC1). Occurrences best first (after separation);
  // count is the number of them (at most kMaxOccurrences).
  std::vector<Occurrence> find(const cv::Mat& picture, const PatternSettings& settings) const;

  struct Template;

 private:
  struct Level {
    cv::Mat patch;
    cv::Mat counts;
    cv::Point2d centre;  // window centre in patch pixels of this level
    double halfWidth = 0.0;
    double halfHeight = 0.0;
    double radius = 0.0;  // of the window's corners from its centre
  };

  // The model turned by angle, at a level; shifted by a fraction of a pixel when asked.
  std::shared_ptr<const Template> turned(int level, double angle, const PatternSettings& settings,
                                         cv::Point2d shift = {0.0, 0.0}) const;
  int topLevel(const cv::Mat& picture, const PatternSettings& settings) const;

  friend class Search;
  int32_t m_width;
  int32_t m_height;
  std::vector<Level> m_levels;
  mutable std::mutex m_cacheLock;
  // By level, angle in tolerance steps, interpolation, tolerance and shift (1/1024 pixels).
  using CacheKey = std::tuple<int, int64_t, MInt, double, int64_t, int64_t>;
  mutable std::map<CacheKey, std::shared_ptr<const Template>> m_cache;
};

}  // namespace imaging::detail
