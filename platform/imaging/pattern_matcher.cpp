#include "imaging/pattern_matcher.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace imaging::detail {

namespace {

constexpr int kMaxLevels = 5;
constexpr size_t kMaxCandidates = 2 * kMaxOccurrences;
constexpr size_t kCacheLimit = 4096;
constexpr double kDegrees = 180.0 / M_PI;

double normalAngle(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

// The vertex of the parabola through three points (x ascending), or x1 when it opens
// upwards or the points are degenerate.
double vertex(double x0, double y0, double x1, double y1, double x2, double y2) {
  const double a = x0 - x1;
  const double b = x2 - x1;
  if (std::fabs(a) < 1e-12 || std::fabs(b) < 1e-12 || std::fabs(a - b) < 1e-12) return x1;
  // y = y1 + p t + q t^2 with t = x - x1.
  const double da = y0 - y1;
  const double db = y2 - y1;
  const double q = (da * b - db * a) / (a * b * (a - b));
  const double p = (da - q * a * a) / a;
  if (q >= 0.0) return x1;
  return std::clamp(x1 - p / (2.0 * q), std::min(x0, x2), std::max(x0, x2));
}

// Minimum model size at the top of the pyramid, by search speed.
int topMinimum(MInt speed) {
  switch (speed) {
    case M_VERY_HIGH: return 6;
    case M_HIGH: return 8;
    case M_LOW: return 14;
    default: return 10;
  }
}

}  // namespace

// A turned model at one pyramid level: the pixels that count, as offsets from the anchor
// pixel (the pixel at or left-above the window centre) with their values less their mean.
struct PatternMatcher::Template {
  double angle = 0.0;  // as made (rounded to the tolerance)
  std::vector<int32_t> dx;
  std::vector<int32_t> dy;
  std::vector<float> value;
  double norm = 0.0;
  int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
  cv::Mat canvas;     // bounding box, non-counting pixels at the mean (for the coarse scan)
  cv::Point anchor;   // canvas pixel of offset (0, 0)
  bool usable() const { return value.size() >= 4 && norm > 1e-3; }
};

ModelImage cutModel(const cv::Mat& picture, int x, int y, int w, int h, bool circularOverscan) {
  const double cx = x + (w - 1) * 0.5;
  const double cy = y + (h - 1) * 0.5;
  const double circle = 0.5 * std::hypot(w, h) + 0.5;
  const int ring = circularOverscan ? static_cast<int>(std::ceil(circle - 0.5 * std::min(w, h))) + 1 : 0;
  const int margin = ring + kPatchMargin;
  const cv::Rect want(x - margin, y - margin, w + 2 * margin, h + 2 * margin);
  const cv::Rect have = want & cv::Rect(0, 0, picture.cols, picture.rows);
  ModelImage model;
  model.width = w;
  model.height = h;
  model.windowX = margin;
  model.windowY = margin;
  cv::copyMakeBorder(picture(have), model.patch, have.y - want.y, want.br().y - have.br().y, have.x - want.x,
                     want.br().x - have.br().x, cv::BORDER_REPLICATE);
  model.counts = cv::Mat::zeros(model.patch.size(), CV_8U);
  for (int py = 0; py < model.patch.rows; ++py) {
    uint8_t* row = model.counts.ptr<uint8_t>(py);
    const int iy = want.y + py;
    for (int px = 0; px < model.patch.cols; ++px) {
      const int ix = want.x + px;
      if (!have.contains(cv::Point(ix, iy))) continue;
      const bool inWindow = ix >= x && ix < x + w && iy >= y && iy < y + h;
      const bool counts = circularOverscan ? std::hypot(ix - cx, iy - cy) <= circle : inWindow;
      row[px] = counts ? 255 : 0;
    }
  }
  return model;
}

PatternMatcher::PatternMatcher(const ModelImage& model) : m_width(model.width), m_height(model.height) {
  Level base;
  base.patch = model.patch.clone();
  base.counts = model.counts.clone();
  base.centre = {model.windowX + (model.width - 1) * 0.5, model.windowY + (model.height - 1) * 0.5};
  base.halfWidth = model.width * 0.5;
  base.halfHeight = model.height * 0.5;
  base.radius = std::hypot(base.halfWidth, base.halfHeight);
  m_levels.push_back(base);
  while (static_cast<int>(m_levels.size()) <= kMaxLevels) {
    const Level& prev = m_levels.back();
    if (std::min(prev.patch.cols, prev.patch.rows) < 8) break;
    Level next;
    cv::pyrDown(prev.patch, next.patch);
    // A pixel counts at the coarser level only when all it was made from counted.
    cv::Mat eroded;
    cv::erode(prev.counts, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    next.counts = cv::Mat::zeros(next.patch.size(), CV_8U);
    for (int y = 0; y < next.counts.rows; ++y) {
      for (int x = 0; x < next.counts.cols; ++x) {
        next.counts.at<uint8_t>(y, x) = eroded.at<uint8_t>(std::min(2 * y, eroded.rows - 1), std::min(2 * x, eroded.cols - 1));
      }
    }
    next.centre = prev.centre * 0.5;
    next.halfWidth = prev.halfWidth * 0.5;
    next.halfHeight = prev.halfHeight * 0.5;
    next.radius = prev.radius * 0.5;
    m_levels.push_back(std::move(next));
  }
}

std::shared_ptr<const PatternMatcher::Template> PatternMatcher::turned(int level, double angle,
                                                                        const PatternSettings& settings,
                                                                        cv::Point2d shift) const {
  const double step = settings.angleTolerance;
  const CacheKey key(level, static_cast<int64_t>(std::llround(angle / step)), settings.interpolation, step,
                     static_cast<int64_t>(std::llround(shift.x * 1024.0)),
                     static_cast<int64_t>(std::llround(shift.y * 1024.0)));
  {
    std::lock_guard<std::mutex> guard(m_cacheLock);
    auto it = m_cache.find(key);
    if (it != m_cache.end()) return it->second;
  }
  auto t = std::make_shared<Template>();
  t->angle = static_cast<double>(std::get<1>(key)) * step;
  const Level& L = m_levels[static_cast<size_t>(level)];
  // Offsets are from the anchor pixel; the window centre lies at fx, fy from it.
  const double fx = L.centre.x - std::floor(L.centre.x) + std::get<4>(key) / 1024.0;
  const double fy = L.centre.y - std::floor(L.centre.y) + std::get<5>(key) / 1024.0;
  const double c = std::cos(t->angle / kDegrees);
  const double s = std::sin(t->angle / kDegrees);
  const double ex = L.halfWidth - 0.5;
  const double ey = L.halfHeight - 0.5;
  const bool nearest = settings.interpolation == M_NEAREST_NEIGHBOR;
  const int W = L.patch.cols;
  const int H = L.patch.rows;
  auto counts = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && L.counts.at<uint8_t>(y, x) != 0; };
  std::vector<uint8_t> raw;
  double sum = 0.0;
  for (int dy = static_cast<int>(std::ceil(-ey + fy - 1e-9)); dy <= static_cast<int>(std::floor(ey + fy + 1e-9)); ++dy) {
    for (int dx = static_cast<int>(std::ceil(-ex + fx - 1e-9)); dx <= static_cast<int>(std::floor(ex + fx + 1e-9)); ++dx) {
      const double rx = dx - fx;
      const double ry = dy - fy;
      // The model point that lands on this pixel once the model is turned.
      const double sx = L.centre.x + c * rx - s * ry;
      const double sy = L.centre.y + s * rx + c * ry;
      double v = 0.0;
      if (nearest) {
        const int ix = static_cast<int>(std::lround(sx));
        const int iy = static_cast<int>(std::lround(sy));
        if (!counts(ix, iy)) continue;
        v = L.patch.at<uint8_t>(iy, ix);
      } else {
        const int x0 = static_cast<int>(std::floor(sx));
        const int y0 = static_cast<int>(std::floor(sy));
        double ax = sx - x0;
        double ay = sy - y0;
        if (ax < 1e-6) ax = 0.0;
        if (ay < 1e-6) ay = 0.0;
        if (ax > 1.0 - 1e-6) ax = 1.0;
        if (ay > 1.0 - 1e-6) ay = 1.0;
        bool ok = true;
        double acc = 0.0;
        for (int j = 0; j < 2 && ok; ++j) {
          for (int i = 0; i < 2 && ok; ++i) {
            const double w = (i ? ax : 1.0 - ax) * (j ? ay : 1.0 - ay);
            if (w == 0.0) continue;
            if (!counts(x0 + i, y0 + j)) {
              ok = false;
              break;
            }
            acc += w * L.patch.at<uint8_t>(y0 + j, x0 + i);
          }
        }
        if (!ok) continue;
        v = acc;
      }
      t->dx.push_back(dx);
      t->dy.push_back(dy);
      t->value.push_back(static_cast<float>(v));
      sum += v;
    }
  }
  if (!t->value.empty()) {
    const double mean = sum / static_cast<double>(t->value.size());
    double squares = 0.0;
    t->minDx = *std::min_element(t->dx.begin(), t->dx.end());
    t->maxDx = *std::max_element(t->dx.begin(), t->dx.end());
    t->minDy = *std::min_element(t->dy.begin(), t->dy.end());
    t->maxDy = *std::max_element(t->dy.begin(), t->dy.end());
    t->anchor = cv::Point(-t->minDx, -t->minDy);
    t->canvas = cv::Mat(t->maxDy - t->minDy + 1, t->maxDx - t->minDx + 1, CV_8U, cv::Scalar(std::lround(mean)));
    for (size_t k = 0; k < t->value.size(); ++k) {
      t->canvas.at<uint8_t>(t->dy[k] - t->minDy, t->dx[k] - t->minDx) = cv::saturate_cast<uint8_t>(t->value[k]);
      t->value[k] = static_cast<float>(t->value[k] - mean);
      squares += double(t->value[k]) * t->value[k];
    }
    t->norm = std::sqrt(squares);
  }
  std::lock_guard<std::mutex> guard(m_cacheLock);
  if (m_cache.size() >= kCacheLimit) m_cache.clear();
  return m_cache.emplace(key, std::move(t)).first->second;
}

int PatternMatcher::topLevel(const cv::Mat& picture, const PatternSettings& settings) const {
  const int minimum = topMinimum(settings.speed);
  int level = 0;
  while (level + 1 < static_cast<int>(m_levels.size())) {
    const int next = level + 1;
    const double side = std::min(m_width, m_height) / std::pow(2.0, next);
    if (side < minimum) break;
    if ((picture.cols >> next) < 4 || (picture.rows >> next) < 4) break;
    level = next;
  }
  return level;
}

// One find: the picture's pyramid and the correlations worked out so far.
class Search {
 public:
  Search(const PatternMatcher& matcher, const cv::Mat& picture, const PatternSettings& settings, int levels)
      : m_matcher(matcher), m_settings(settings) {
    m_pyramid.push_back(picture.isContinuous() ? picture : picture.clone());
    for (int l = 1; l <= levels; ++l) {
      cv::Mat next;
      cv::pyrDown(m_pyramid.back(), next);
      m_pyramid.push_back(next);
    }
    const double range = settings.deltaNeg + settings.deltaPos;
    m_angleSearch = settings.angleMode == M_ENABLE && range > 0.0;
    m_low = settings.nominal - (m_angleSearch ? settings.deltaNeg : 0.0);
    m_high = settings.nominal + (m_angleSearch ? settings.deltaPos : 0.0);
  }

  std::vector<Occurrence> run(int top);

 private:
  using Template = PatternMatcher::Template;
  struct State {
    cv::Point anchor;
    double angle = 0.0;
    double r = -2.0;               // correlation at the anchor (whole pixels)
    cv::Point2d shift{0.0, 0.0};   // fraction of a pixel from the anchor to the peak
    double height = -2.0;          // correlation there
  };

  const cv::Mat& image(int level) const { return m_pyramid[static_cast<size_t>(level)]; }
  cv::Point2d fraction(int level) const {
    const cv::Point2d c = m_matcher.m_levels[static_cast<size_t>(level)].centre;
    return {c.x - std::floor(c.x), c.y - std::floor(c.y)};
  }
  double angleStep(int level) const {
    return std::atan(1.0 / std::max(1.0, m_matcher.m_levels[static_cast<size_t>(level)].radius)) * kDegrees;
  }
  bool inRange(double a) const { return a >= m_low - 1e-9 && a <= m_high + 1e-9; }

  double correlate(int level, const Template& t, cv::Point anchor);
  double cached(int level, const std::shared_ptr<const Template>& t, cv::Point anchor);
  // The correlation's peak between whole pixels near `at` (parabolas in x and y).
  double peak(int level, const std::shared_ptr<const Template>& t, cv::Point at);
  // Keeps a template alive for the whole find, so that its address stays its key here.
  std::shared_ptr<const Template> keep(std::shared_ptr<const Template> t) {
    m_kept.push_back(t);
    return t;
  }
  // Best position (starting at `from`, climbing over 3x3 neighbourhoods) at each angle;
  // returns the best of all.
  State climb(int level, const std::vector<double>& angles, cv::Point from);
  bool refine(State& state, int top);
  // The best anchor at the angle, and the fraction of a pixel from it to the peak.
  State settle(double angle, cv::Point from);

  const PatternMatcher& m_matcher;
  const PatternSettings& m_settings;
  std::vector<cv::Mat> m_pyramid;
  bool m_angleSearch = false;
  double m_low = 0.0;
  double m_high = 0.0;
  std::vector<std::shared_ptr<const Template>> m_kept;
  std::unordered_map<const Template*, std::vector<int32_t>> m_offsets;
  std::map<std::tuple<int, const Template*, int, int>, double> m_memo;
};

double Search::correlate(int level, const Template& t, cv::Point anchor) {
  const cv::Mat& img = image(level);
  if (!t.usable() || anchor.x + t.minDx < 0 || anchor.y + t.minDy < 0 || anchor.x + t.maxDx >= img.cols ||
      anchor.y + t.maxDy >= img.rows) {
    return -2.0;
  }
  auto& offsets = m_offsets[&t];
  if (offsets.empty()) {
    offsets.resize(t.dx.size());
    const int stride = static_cast<int>(img.step1());
    for (size_t k = 0; k < t.dx.size(); ++k) offsets[k] = t.dy[k] * stride + t.dx[k];
  }
  const uint8_t* base = img.ptr<uint8_t>(anchor.y) + anchor.x;
  int64_t sumI = 0;
  int64_t sumII = 0;
  double sumTI = 0.0;
  const size_t n = offsets.size();
  const int32_t* off = offsets.data();
  const float* tv = t.value.data();
  for (size_t k = 0; k < n; ++k) {
    const int v = base[off[k]];
    sumI += v;
    sumII += v * v;
    sumTI += static_cast<double>(tv[k]) * v;
  }
  const double variance = static_cast<double>(sumII) - static_cast<double>(sumI) * static_cast<double>(sumI) / n;
  if (variance < 1e-6 * n) return 0.0;
  return sumTI / (t.norm * std::sqrt(variance));
}

double Search::cached(int level, const std::shared_ptr<const Template>& t, cv::Point anchor) {
  const auto key = std::make_tuple(level, t.get(), anchor.x, anchor.y);
  auto it = m_memo.find(key);
  if (it != m_memo.end()) return it->second;
  const double r = correlate(level, *t, anchor);
  m_memo.emplace(key, r);
  return r;
}

Search::State Search::climb(int level, const std::vector<double>& angles, cv::Point from) {
  State best;
  best.anchor = from;
  std::vector<std::shared_ptr<const Template>> templates;
  for (double a : angles) templates.push_back(keep(m_matcher.turned(level, a, m_settings)));
  for (int round = 0; round < 8; ++round) {
    State here = best;
    here.r = -2.0;
    for (size_t i = 0; i < templates.size(); ++i) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const cv::Point p = best.anchor + cv::Point(dx, dy);
          const double r = cached(level, templates[i], p);
          if (r > here.r) {
            here.r = r;
            here.anchor = p;
            here.angle = angles[i];
          }
        }
      }
    }
    const bool moved = here.anchor != best.anchor;
    best = here;
    if (!moved) break;
  }
  return best;
}

bool Search::refine(State& state, int top) {
  const double accept = std::sqrt(std::max(0.0, m_settings.acceptance) / 100.0);
  // The angles taken on the way down: on a picture with little detail the coarse levels
  // trade a turn for a fraction of a pixel, so each is tried again at full resolution.
  std::vector<double> trail;
  for (int level = top; level >= 0; --level) {
    trail.push_back(state.angle);
    cv::Point from = state.anchor;
    double step = angleStep(level);
    if (level < top) {
      // The same centre one level finer, then the nearest anchor there.
      const cv::Point2d upper = cv::Point2d(state.anchor) + fraction(level + 1);
      const cv::Point2d f = fraction(level);
      from = cv::Point(static_cast<int>(std::lround(2.0 * upper.x - f.x)),
                       static_cast<int>(std::lround(2.0 * upper.y - f.y)));
    } else {
      step *= 0.5;  // the coarse scan's angles are at most one step apart
    }
    std::vector<double> angles{state.angle};
    if (m_angleSearch) {
      for (double a : {state.angle - step, state.angle + step}) {
        if (inRange(a)) angles.push_back(a);
      }
    }
    state = climb(level, angles, from);
    // Lenient on the way down (never above the acceptance itself).
    const double minimum = std::min(accept, level == 0 ? std::max(0.2, accept - 0.1) : std::max(0.15, accept - 0.2));
    if (state.r < minimum) return false;
  }
  if (!m_angleSearch) {
    state = settle(state.angle, state.anchor);
    return true;
  }
  // Pattern search over the angle, comparing the correlation's peak between whole
  // pixels: walk while a neighbouring angle is better, then halve the step, down to a
  // quarter of the accuracy (not below the tolerance).
  const double stop = std::max(m_settings.angleTolerance, m_settings.angleAccuracy * 0.25);
  auto atAngle = [&](double a, cv::Point from, double& height) {
    const State s = climb(0, {a}, from);
    height = peak(0, keep(m_matcher.turned(0, a, m_settings)), s.anchor);
    return s;
  };
  double height = 0.0;
  state = atAngle(state.angle, state.anchor, height);
  const cv::Point anchor = state.anchor;
  for (double a : trail) {
    double h = 0.0;
    const State s = atAngle(a, anchor, h);
    if (h > height) {
      state = s;
      height = h;
    }
  }
  double step = angleStep(0);
  for (;;) {
    for (int moves = 0; moves < 16; ++moves) {
      bool moved = false;
      for (double a : {state.angle - step, state.angle + step}) {
        if (!inRange(a)) continue;
        double h = 0.0;
        const State s = atAngle(a, state.anchor, h);
        if (h > height) {
          state = s;
          height = h;
          moved = true;
          break;
        }
      }
      if (!moved) break;
    }
    if (step <= stop * 1.0001) break;
    step = std::max(step * 0.5, stop);
  }
  // The last three angles with the position settled to fractions of a pixel at each;
  // the angle between them by a parabola.
  State middle = settle(state.angle, state.anchor);
  for (int moves = 0; moves < 4; ++moves) {
    bool moved = false;
    for (double a : {middle.angle - step, middle.angle + step}) {
      if (!inRange(a)) continue;
      const State side = settle(a, middle.anchor);
      if (side.height > middle.height) {
        middle = side;
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  state = middle;
  const double below = middle.angle - step;
  const double above = middle.angle + step;
  if (inRange(below) && inRange(above)) {
    const State b = settle(below, middle.anchor);
    const State a = settle(above, middle.anchor);
    const double angle = vertex(keep(m_matcher.turned(0, below, m_settings))->angle, b.height,
                                keep(m_matcher.turned(0, middle.angle, m_settings))->angle, middle.height,
                                keep(m_matcher.turned(0, above, m_settings))->angle, a.height);
    const State between = settle(angle, middle.anchor);
    if (between.height >= middle.height - 1e-4) {
      state = between;
      state.angle = angle;
    }
  }
  return true;
}

Search::State Search::settle(double angle, cv::Point from) {
  State s = climb(0, {angle}, from);
  s.height = s.r;
  s.shift = {0.0, 0.0};
  if (m_settings.accuracy == M_LOW) return s;
  // Shift the model by fractions of a pixel until the correlation peaks at the anchor:
  // a parabola through the correlations beside it gives each next shift.
  for (int round = 0; round < 4; ++round) {
    const auto t = keep(m_matcher.turned(0, angle, m_settings, s.shift));
    auto at = [&](int dx, int dy) { return cached(0, t, s.anchor + cv::Point(dx, dy)); };
    const double c = at(0, 0);
    s.height = c;
    auto offset = [&](double before, double after) {
      if (before < -1.5 || after < -1.5) return 0.0;
      const double d = before - 2.0 * c + after;
      return d < 0.0 ? std::clamp(0.5 * (before - after) / d, -0.5, 0.5) : 0.0;
    };
    const cv::Point2d step(offset(at(-1, 0), at(1, 0)), offset(at(0, -1), at(0, 1)));
    if (std::fabs(step.x) < 0.005 && std::fabs(step.y) < 0.005) break;
    s.shift.x = std::clamp(s.shift.x + step.x, -0.75, 0.75);
    s.shift.y = std::clamp(s.shift.y + step.y, -0.75, 0.75);
    s.height = cached(0, keep(m_matcher.turned(0, angle, m_settings, s.shift)), s.anchor);
  }
  return s;
}

double Search::peak(int level, const std::shared_ptr<const Template>& t, cv::Point at) {
  const double c = cached(level, t, at);
  double height = c;
  for (const cv::Point d : {cv::Point(1, 0), cv::Point(0, 1)}) {
    const double before = cached(level, t, at - d);
    const double after = cached(level, t, at + d);
    const double curvature = 2.0 * c - before - after;
    if (before < -1.5 || after < -1.5 || curvature <= 0.0) continue;
    height += (before - after) * (before - after) / (8.0 * curvature);
  }
  return height;
}

std::vector<Occurrence> Search::run(int top) {
  const double accept = std::sqrt(std::max(0.0, m_settings.acceptance) / 100.0);
  const cv::Mat& img = image(top);
  // Angles of the coarse scan.
  std::vector<double> angles{m_settings.nominal};
  if (m_angleSearch) {
    // Whole steps out from the nominal angle both ways, and the range's ends: the nominal
    // is always among them (the coarse scores of angles a fraction of a step apart are not
    // to be trusted over each other, and the refinement moves one step per level only).
    const double step = angleStep(top);
    const double nominal = m_settings.nominal;
    for (int i = 1; nominal - i * step > m_low + 0.25 * step; ++i) angles.push_back(nominal - i * step);
    for (int i = 1; nominal + i * step < m_high - 0.25 * step; ++i) angles.push_back(nominal + i * step);
    if (m_low < nominal) angles.push_back(m_low);
    if (m_high > nominal) angles.push_back(m_high);
    std::sort(angles.begin(), angles.end());
  }
  cv::Mat best(img.size(), CV_32F, cv::Scalar(-2.0f));
  cv::Mat which(img.size(), CV_32S, cv::Scalar(-1));
  for (size_t k = 0; k < angles.size(); ++k) {
    const auto t = m_matcher.turned(top, angles[k], m_settings);
    if (!t->usable() || t->canvas.cols > img.cols || t->canvas.rows > img.rows) continue;
    cv::Mat scores;
    cv::matchTemplate(img, t->canvas, scores, cv::TM_CCOEFF_NORMED);
    for (int v = 0; v < scores.rows; ++v) {
      const float* row = scores.ptr<float>(v);
      float* bestRow = best.ptr<float>(v + t->anchor.y) + t->anchor.x;
      int32_t* whichRow = which.ptr<int32_t>(v + t->anchor.y) + t->anchor.x;
      for (int u = 0; u < scores.cols; ++u) {
        if (row[u] > bestRow[u]) {
          bestRow[u] = row[u];
          whichRow[u] = static_cast<int32_t>(k);
        }
      }
    }
  }
  // Local peaks of the coarse scan, best first, apart from each other.
  const float coarseMinimum = static_cast<float>(std::min(accept, std::max(0.1, accept - 0.3)));
  cv::Mat dilated;
  cv::dilate(best, dilated, cv::Mat());
  std::vector<State> peaks;
  for (int y = 0; y < best.rows; ++y) {
    const float* row = best.ptr<float>(y);
    const float* top3 = dilated.ptr<float>(y);
    const int32_t* k = which.ptr<int32_t>(y);
    for (int x = 0; x < best.cols; ++x) {
      if (row[x] >= coarseMinimum && row[x] >= top3[x] && k[x] >= 0) {
        peaks.push_back({cv::Point(x, y), angles[static_cast<size_t>(k[x])], row[x]});
      }
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const State& a, const State& b) { return a.r > b.r; });
  const double apart = std::max(2.0, 0.5 * std::min(m_matcher.m_width, m_matcher.m_height));
  auto separate = [&](std::vector<State>& list, double distance, size_t limit) {
    std::vector<State> kept;
    for (const State& s : list) {
      bool near = false;
      for (const State& k : kept) {
        if (std::hypot(s.anchor.x - k.anchor.x, s.anchor.y - k.anchor.y) < distance) {
          near = true;
          break;
        }
      }
      if (!near) kept.push_back(s);
      if (kept.size() >= limit) break;
    }
    list.swap(kept);
  };
  separate(peaks, std::max(1.0, apart / std::pow(2.0, top)), kMaxCandidates);

  // Each peak down the pyramid, then the occurrences that reach the acceptance.
  std::vector<State> found;
  for (State s : peaks) {
    if (refine(s, top)) found.push_back(s);
  }
  const cv::Point2d f = fraction(0);
  std::vector<Occurrence> occurrences;
  std::vector<State> accepted;
  for (const State& s : found) {
    const double score = s.r > 0.0 ? 100.0 * s.r * s.r : 0.0;
    if (score >= m_settings.acceptance) accepted.push_back(s);
  }
  std::sort(accepted.begin(), accepted.end(), [](const State& a, const State& b) { return a.r > b.r; });
  separate(accepted, apart, kMaxOccurrences);
  for (const State& s : accepted) {
    Occurrence o;
    o.x = s.anchor.x + f.x;
    o.y = s.anchor.y + f.y;
    o.x += s.shift.x;
    o.y += s.shift.y;
    o.angle = normalAngle(s.angle);
    o.score = s.r > 0.0 ? 100.0 * s.r * s.r : 0.0;
    occurrences.push_back(o);
  }
  return occurrences;
}

std::vector<Occurrence> PatternMatcher::find(const cv::Mat& picture, const PatternSettings& settings) const {
  if (picture.empty() || picture.type() != CV_8UC1 || picture.cols < m_width || picture.rows < m_height) return {};
  const int top = topLevel(picture, settings);
  Search search(*this, picture, settings, top);
  return search.run(top);
}

}  // namespace imaging::detail
