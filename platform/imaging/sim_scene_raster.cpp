/*
 * Draws a convex polygon into an 8-bit image, weighting the grey by the part of each pixel the
 * polygon covers. fill shifts the points, cuts them to the image and lets edge write signed
 * changes of cover into m_cells. A running sum along each row then turns these changes into cover,
 * which is blended into the pixels. touch notes the cells written per row, so the sums visit just
 * those and zero them again; prepare relies on that when it keeps the buffers for an unchanged
 * size.
 */
#include "imaging/sim_scene_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace imaging::sim {

namespace {

// Cuts a convex polygon to the rectangle [0, width] x [0, height] (Sutherland-Hodgman).
void clipTo(std::vector<cv::Point2d>& poly, std::vector<cv::Point2d>& scratch, double width, double height) {
  // One pass against one border: inside points are kept, and a crossing is added where p and q lie
  // on different sides, which also keeps the divisor in cross from being zero.
  auto edge = [&](auto inside, auto cross) {
    scratch.clear();
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
      const cv::Point2d& p = poly[i];
      const cv::Point2d& q = poly[(i + 1) % n];
      const bool pin = inside(p), qin = inside(q);
      if (pin)
        scratch.push_back(p);
      // With width 10, the side from (8, 0) to (12, 4) adds (10, 2).
      if (pin != qin)
        scratch.push_back(cross(p, q));
    }
    poly.swap(scratch);
  };
  auto atX = [](double x) {
    return [x](cv::Point2d p, cv::Point2d q) { return cv::Point2d(x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)); };
  };
  auto atY = [](double y) {
    return [y](cv::Point2d p, cv::Point2d q) { return cv::Point2d(p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y); };
  };
  edge([](cv::Point2d p) { return p.x >= 0.0; }, atX(0.0));
  if (!poly.empty())
    edge([&](cv::Point2d p) { return p.x <= width; }, atX(width));
  if (!poly.empty())
    edge([](cv::Point2d p) { return p.y >= 0.0; }, atY(0.0));
  if (!poly.empty())
    edge([&](cv::Point2d p) { return p.y <= height; }, atY(height));
  for (cv::Point2d& p : poly) {  // rounding of the cuts
    // edge turns these coordinates into row and cell indices, so a point a rounding error outside
    // would index past the cells.
    p.x = std::clamp(p.x, 0.0, width);
    p.y = std::clamp(p.y, 0.0, height);
  }
}

// Sums of floats can miss 0 and 1 slightly; cover this close to either end leaves the pixel alone
// or sets the exact grey.
constexpr double kFull = 1.0 - 1e-6;
constexpr double kNone = 1e-6;

}  // namespace

void CoverageRaster::prepare(int width, int height) {
  if (width == m_width && height == m_height)
    return;
  m_width = width;
  m_height = height;
  // An edge on x = width writes cells width and width + 1, hence the two spare cells.
  m_stride = width + 2;
  m_cells.assign(static_cast<size_t>(m_stride) * height, 0.0f);
  for (int d = 0; d < 2; ++d) {
    m_first[d].assign(height, INT_MAX);
    m_last[d].assign(height, -1);
  }
}

void CoverageRaster::touch(int direction, int row, int first, int last) {
  m_first[direction][row] = std::min(m_first[direction][row], first);
  m_last[direction][row] = std::max(m_last[direction][row], last);
}

// Adds the edge's signed area to the cells of every row it crosses: a cell gets the part
// of the row's height the edge spans times the fraction of the cell right of the edge, the
// cells after it the whole span, so a running sum along the row gives each pixel's cover.
void CoverageRaster::edge(cv::Point2d p0, cv::Point2d p1) {
  if (p0.y == p1.y)
    return;
  int direction = 0;
  double sign = 1.0;
  // Edges are walked downwards; the sign keeps the original direction, so the left and right edges
  // cancel beyond the polygon.
  if (p0.y > p1.y) {
    std::swap(p0, p1);
    direction = 1;
    sign = -1.0;
  }
  const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  const double width = m_width;
  double x = p0.x;
  const int yEnd = std::min(m_height, static_cast<int>(std::ceil(p1.y)));
  for (int y = static_cast<int>(std::floor(p0.y)); y < yEnd; ++y) {
    float* row = &m_cells[static_cast<size_t>(y) * m_stride];
    const double dy = std::min(y + 1.0, p1.y) - std::max(static_cast<double>(y), p0.y);
    // Rounding adds up over the rows, and the clamp keeps the cell index within the row.
    const double xNext = std::clamp(x + dxdy * dy, 0.0, width);
    const double d = dy * sign;
    const double x0 = std::min(x, xNext), x1 = std::max(x, xNext);
    const double x0Floor = std::floor(x0);
    const int x0i = static_cast<int>(x0Floor);
    const double x1Ceil = std::ceil(x1);
    const int x1i = static_cast<int>(x1Ceil);
    // The edge stays within one cell. From x = 2.2 to 2.6 over a full row, middle is 0.4: cell 2
    // gets 0.6, cell 3 gets 0.4.
    if (x1i <= x0i + 1) {
      const double middle = 0.5 * (x + xNext) - x0Floor;
      row[x0i] += static_cast<float>(d - d * middle);
      row[x0i + 1] += static_cast<float>(d * middle);
      touch(direction, y, x0i, x0i + 1);
    } else {
      // Height spanned per unit of x. From x = 1.5 to 3.5 over a full row, s is 0.5 and cells 1 to
      // 4 get 0.0625, 0.4375, 0.4375 and 0.0625, which sum to 1.
      const double s = 1.0 / (x1 - x0);
      const double x0f = x0 - x0Floor;
      const double a0 = 0.5 * s * (1.0 - x0f) * (1.0 - x0f);
      const double x1f = x1 - x1Ceil + 1.0;
      const double am = 0.5 * s * x1f * x1f;
      row[x0i] += static_cast<float>(d * a0);
      if (x1i == x0i + 2) {
        row[x0i + 1] += static_cast<float>(d * (1.0 - a0 - am));
      } else {
        const double a1 = s * (1.5 - x0f);
        row[x0i + 1] += static_cast<float>(d * (a1 - a0));
        for (int xi = x0i + 2; xi < x1i - 1; ++xi)
          row[xi] += static_cast<float>(d * s);
        const double a2 = a1 + (x1i - x0i - 3) * s;
        row[x1i - 1] += static_cast<float>(d * (1.0 - a2 - am));
      }
      row[x1i] += static_cast<float>(d * am);
      touch(direction, y, x0i, x1i);
    }
    x = xNext;
  }
}

void CoverageRaster::fill(cv::Mat& image, const std::vector<cv::Point2d>& polygon, uint8_t grey) {
  CV_Assert(image.type() == CV_8UC1);
  prepare(image.cols, image.rows);
  // Pixel i covers [i, i + 1) here: centres at whole numbers move by half a pixel.
  m_clipped.clear();
  for (const cv::Point2d& p : polygon)
    m_clipped.emplace_back(p.x + 0.5, p.y + 0.5);
  clipTo(m_clipped, m_scratch, m_width, m_height);
  if (m_clipped.size() < 3)
    return;

  double top = m_height, bottom = 0.0;
  for (size_t i = 0; i < m_clipped.size(); ++i) {
    edge(m_clipped[i], m_clipped[(i + 1) % m_clipped.size()]);
    top = std::min(top, m_clipped[i].y);
    bottom = std::max(bottom, m_clipped[i].y);
  }

  const int g = grey;
  // The rows must include all that edge wrote to, because the sums below are what zero the cells.
  const int last = std::min(m_height, static_cast<int>(std::ceil(bottom)));
  for (int y = std::max(0, static_cast<int>(std::floor(top))); y < last; ++y) {
    float* row = &m_cells[static_cast<size_t>(y) * m_stride];
    uint8_t* pixels = image.ptr<uint8_t>(y);
    auto blend = [&](int x, double cover) {
      if (x >= m_width || cover <= kNone)
        return;
      if (cover >= kFull)
        pixels[x] = grey;
      else
        pixels[x] = static_cast<uint8_t>(std::lround(pixels[x] + (g - pixels[x]) * cover));
    };
    double sum = 0.0;
    auto run = [&](int from, int to) {  // cell by cell, leaving the cells at zero
      for (int x = from; x <= to; ++x) {
        sum += row[x];
        row[x] = 0.0f;
        // The sign of the sum depends on the polygon's winding, so its size is the cover.
        blend(x, std::min(1.0, std::abs(sum)));
      }
    };
    int a0 = m_first[0][y], a1 = m_last[0][y], b0 = m_first[1][y], b1 = m_last[1][y];
    m_first[0][y] = m_first[1][y] = INT_MAX;
    m_last[0][y] = m_last[1][y] = -1;
    if (a1 < 0 && b1 < 0)
      continue;
    // Ranges 3..5 and 6..8 are joined; 3..5 and 7..8 leave column 6 to the fill between the edges.
    // An untouched direction holds INT_MAX and -1, which min and max ignore.
    if (a1 < 0 || b1 < 0 || std::max(a0, b0) <= std::min(a1, b1) + 1) {
      run(std::min(a0, b0), std::max(a1, b1));  // one range: both edges close together
      continue;
    }
    // Either direction can be the left edge, depending on the winding.
    if (b0 < a0) {
      std::swap(a0, b0);
      std::swap(a1, b1);
    }
    run(a0, a1);
    // Between the two edges the cover stays what the left edge left.
    const double cover = std::min(1.0, std::abs(sum));
    const int from = a1 + 1, to = std::min(b0, m_width);
    if (cover >= kFull)
      std::memset(pixels + from, grey, static_cast<size_t>(std::max(0, to - from)));
    else
      for (int x = from; x < to; ++x)
        blend(x, cover);
    // sum carries on from the left edge, and the opposite signs here bring it back to about zero.
    run(b0, b1);
  }
}

}  // namespace imaging::sim
