#pragma once
// A clean imaging library with an application, a temporary data root, and synthetic
// pictures drawn at sub-pixel precision.

#include "imaging/imaging.h"
#include "imaging/test_hooks.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace imaging::testing {

class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "imaging_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    const char* old = std::getenv("QUIVRA_ROOT");
    m_oldRoot = old ? old : "";
    m_hadRoot = old != nullptr;
    setenv("QUIVRA_ROOT", m_root.c_str(), 1);
    ASSERT_NE(MappAlloc(M_SERVER_DEFAULT, M_DEFAULT, &m_app), 0);
    MappControl(M_ERROR, M_PRINT_DISABLE);
  }

  void TearDown() override {
    hooks::resetLibrary();
    if (m_hadRoot) {
      setenv("QUIVRA_ROOT", m_oldRoot.c_str(), 1);
    } else {
      unsetenv("QUIVRA_ROOT");
    }
    if (HasFailure()) {
      std::printf("test files kept in %s\n", m_root.c_str());
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(m_root, ignored);
    }
  }

  // A path under the data root.
  std::string file(const std::string& name) const { return (m_root / name).string(); }

  // A new one-band (or three-band) buffer holding the picture.
  MId put(const cv::Mat& picture) {
    cv::Mat p = picture.isContinuous() ? picture : picture.clone();
    MId id = 0;
    if (p.channels() == 1) {
      MbufAlloc2d(M_DEFAULT_HOST, p.cols, p.rows, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &id);
      EXPECT_NE(id, 0);
      MbufPut(id, p.data);
    } else {
      MbufAllocColor(M_DEFAULT_HOST, 3, p.cols, p.rows, 8 + M_UNSIGNED, M_IMAGE + M_PROC, &id);
      EXPECT_NE(id, 0);
      MbufPutColor(id, M_PACKED_RGB24, M_ALL_BANDS, p.data);
    }
    return id;
  }

  // The pixels of a buffer (one band, or three in red-green-blue order).
  static cv::Mat get(MId buffer) {
    const MInt w = MbufInquire(buffer, M_SIZE_X, nullptr);
    const MInt h = MbufInquire(buffer, M_SIZE_Y, nullptr);
    const MInt bands = MbufInquire(buffer, M_SIZE_BAND, nullptr);
    if (w <= 0 || h <= 0) return {};
    cv::Mat out(static_cast<int>(h), static_cast<int>(w), bands == 3 ? CV_8UC3 : CV_8UC1);
    if (bands == 3) {
      MbufGetColor(buffer, M_PACKED_RGB24, M_ALL_BANDS, out.data);
    } else {
      MbufGet(buffer, out.data);
    }
    return out;
  }

  static MInt lastError() { return MappGetError(M_CURRENT, nullptr, 0); }

  std::filesystem::path m_root;
  MId m_app = 0;

 private:
  std::string m_oldRoot;
  bool m_hadRoot = false;
};

// Synthetic pictures with exact edges: convex polygons in picture pixel coordinates
// (pixel centres at integers) painted with the exact share of each pixel they cover.
// Canvases are CV_32F; picture() rounds them to 8 bits.
inline double shoelace(const std::vector<cv::Point2d>& p) {
  double a = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    const cv::Point2d& u = p[i];
    const cv::Point2d& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return std::fabs(a) * 0.5;
}

// The area of a convex polygon inside pixel (x, y).
inline double coverage(const std::vector<cv::Point2d>& polygon, int x, int y) {
  std::vector<cv::Point2d> p = polygon;
  // Clip by the four sides of the pixel: keep where side(point) >= 0.
  auto clip = [&p](const std::function<double(const cv::Point2d&)>& side) {
    std::vector<cv::Point2d> out;
    for (size_t i = 0; i < p.size(); ++i) {
      const cv::Point2d& a = p[i];
      const cv::Point2d& b = p[(i + 1) % p.size()];
      const double sa = side(a);
      const double sb = side(b);
      if (sa >= 0) out.push_back(a);
      if ((sa >= 0) != (sb >= 0)) out.push_back(a + (b - a) * (sa / (sa - sb)));
    }
    p.swap(out);
  };
  clip([&](const cv::Point2d& q) { return q.x - (x - 0.5); });
  clip([&](const cv::Point2d& q) { return (x + 0.5) - q.x; });
  clip([&](const cv::Point2d& q) { return q.y - (y - 0.5); });
  clip([&](const cv::Point2d& q) { return (y + 0.5) - q.y; });
  return p.size() < 3 ? 0.0 : shoelace(p);
}

inline void polygon(cv::Mat& canvas, const std::vector<cv::Point2d>& corners, double value) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto& c : corners) {
    x0 = std::min(x0, c.x);
    y0 = std::min(y0, c.y);
    x1 = std::max(x1, c.x);
    y1 = std::max(y1, c.y);
  }
  for (int y = std::max(0, static_cast<int>(std::floor(y0))); y <= std::min(canvas.rows - 1, static_cast<int>(std::ceil(y1))); ++y) {
    for (int x = std::max(0, static_cast<int>(std::floor(x0))); x <= std::min(canvas.cols - 1, static_cast<int>(std::ceil(x1))); ++x) {
      const double a = coverage(corners, x, y);
      if (a <= 0.0) continue;
      float& px = canvas.at<float>(y, x);
      px = static_cast<float>(px * (1.0 - a) + value * a);
    }
  }
}

// A regular polygon of many corners standing for a disc or an ellipse.
inline std::vector<cv::Point2d> ellipse(cv::Point2d centre, double rx, double ry, double angle = 0.0, int corners = 256) {
  std::vector<cv::Point2d> out;
  const double a = angle * CV_PI / 180.0;
  for (int i = 0; i < corners; ++i) {
    const double t = 2.0 * CV_PI * i / corners;
    const double ex = rx * std::cos(t);
    const double ey = ry * std::sin(t);
    // Turned counter-clockwise as seen.
    out.push_back({centre.x + std::cos(a) * ex + std::sin(a) * ey, centre.y - std::sin(a) * ex + std::cos(a) * ey});
  }
  return out;
}

inline cv::Mat picture(cv::Size size, double background, const std::function<void(cv::Mat&)>& draw) {
  cv::Mat canvas(size, CV_32F, cv::Scalar(background));
  draw(canvas);
  cv::Mat out;
  canvas.convertTo(out, CV_8U);
  return out;
}

// A point turned counter-clockwise as seen (y down) by angle degrees about a centre.
inline cv::Point2d turned(cv::Point2d p, cv::Point2d centre, double angle) {
  const double a = angle * CV_PI / 180.0;
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  return {centre.x + std::cos(a) * dx + std::sin(a) * dy, centre.y - std::sin(a) * dx + std::cos(a) * dy};
}

}  // namespace imaging::testing
