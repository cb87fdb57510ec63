#include "imaging/frame_source.h"

#include <gtest/gtest.h>

namespace {

class ConstantSource : public imaging::FrameSource {
 public:
  bool render(const imaging::FrameRequest& request, cv::Mat& out) override {
    out = cv::Mat(request.height, request.width, CV_8UC1, cv::Scalar(7));
    return true;
  }
};

// A source registered for one digitizer number must not answer for another, and removal must stick.
TEST(FrameSourceRegistry, SourcesAreKeptPerDigitizerNumberUntilRemoved) {
  auto source = std::make_shared<ConstantSource>();
  imaging::setFrameSource(1, source);
  EXPECT_EQ(imaging::frameSource(1), source);
  EXPECT_EQ(imaging::frameSource(0), nullptr);
  imaging::setFrameSource(1, nullptr);
  EXPECT_EQ(imaging::frameSource(1), nullptr);
}

}  // namespace
