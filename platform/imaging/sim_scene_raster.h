#pragma once
// Exact anti-aliased filling of convex polygons for the simulated scene: every pixel gets
// the fraction of its square that the polygon covers, so an edge at any sub-pixel place
// moves the picture's intensity centroid by exactly as much (the drawing of the imaging
// library's graphics rounds edges and strays by up to a quarter of a pixel).
//
// The coverage of each row is accumulated from the polygon's edges as signed areas per
// cell (cost grows with the perimeter), and the run between the two edges of the convex
// polygon is filled at once.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

namespace imaging::sim {

class CoverageRaster {
 public:
  // Blends grey into the 8-bit image with each pixel's coverage. The polygon is convex,
  // in pixel coordinates with pixel centres at whole numbers; any part outside the image
  // is cut off.
  void fill(cv::Mat& image, const std::vector<cv::Point2d>& polygon, uint8_t grey);

 private:
  void prepare(int width, int height);
  void edge(cv::Point2d p0, cv::Point2d p1);
  void touch(int direction, int row, int first, int last);

  int m_width = 0, m_height = 0;
  int m_stride = 0;                  // width + 2 cells per row
  std::vector<float> m_cells;        // zero outside a fill
  std::vector<int> m_first[2], m_last[2];  // cells touched per row, by edge direction
  std::vector<cv::Point2d> m_clipped, m_scratch;
};

}  // namespace imaging::sim
