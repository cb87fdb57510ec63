// Image processing: smoothing, binarization and morphology.

#include "imaging/library_core.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace imaging::detail;

namespace {

constexpr MInt kMaxIterations = 100;

// Runs op on a copy of the source's pixels and writes its result into the target, with
// both buffers' stores locked (they may be the same buffer, or parent and child).
template <class Op>
MInt transform(Call& call, MId source, MId target, bool greyOnly, Op&& op) {
  // The target is looked up only after the source was found, so the single test of t covers both.
  auto s = lookupBuffer(call, source);
  auto t = s ? lookupBuffer(call, target) : nullptr;
  if (!t) return 0;
  if (greyOnly && s->bands() != 1) return call.fail(M_INVALID_PARAM, "a one-band source is needed");
  StoreLocks locks{s.get(), t.get()};
  // The clone has no parent matrix. On a view into a larger one, OpenCV's filters would read the
  // pixels around the view instead of extending its own edge.
  const cv::Mat input = s->view().clone();
  cv::Mat output;
  // A failed op leaves before anything is written, so the target keeps its pixels.
  if (!op(call, input, output)) return 0;
  cv::Mat to = t->view();
  copyPixels(output, to);
  t->touched();
  return 1;
}

// Replaces M_DEFAULT by 1 in the caller's variable before the range test, so what passes is 1 to
// 100 and fits the later cast to int.
bool iterationsOk(Call& call, MInt& iterations) {
  if (iterations == M_DEFAULT) iterations = 1;
  if (iterations < 1 || iterations > kMaxIterations) {
    call.fail(M_INVALID_PARAM, "iterations out of range");
    return false;
  }
  return true;
}

// Checks iterations and mode before transform looks up a buffer. The inner lambda holds iterations
// by reference and so sees the value iterationsOk put in.
MInt morphology(const char* name, MId source, MId target, MInt iterations, MInt mode, int operation) {
  return guarded(name, {source, target, iterations, mode}, [&](Call& call) -> MInt {
    if (!iterationsOk(call, iterations)) return 0;
    if (mode != M_BINARY && mode != M_GRAYSCALE && mode != M_DEFAULT) return call.fail(M_INVALID_PARAM, "unknown mode");
    return transform(call, source, target, true, [&](Call&, const cv::Mat& in, cv::Mat& out) {
      cv::Mat work = in;
      // The comparison gives 255 for a non-zero pixel, so a grey of 7 counts as full foreground
      // and the result holds just 0 and 255.
      if (mode == M_BINARY || mode == M_DEFAULT) work = in != 0;
      // The default border of erosion and dilation never adds foreground or background.
      const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
      // For opening and closing, n iterations run the first step n times and then the second n
      // times, not n alternating pairs. Three iterations act like one 7 x 7 square.
      cv::morphologyEx(work, out, operation, element, cv::Point(-1, -1), static_cast<int>(iterations));
      return true;
    });
  });
}

}  // namespace

// Filters rows and columns with weights that sum to 1, so flat areas keep their level; the centre
// pixel weighs 0.25 and a corner 0.0625. Bands are filtered separately, hence no one-band demand.
MInt MimConvolve(MId source, MId target, MInt kernel) {
  return guarded("MimConvolve", {source, target, kernel}, [&](Call& call) -> MInt {
    if (kernel != M_SMOOTH) return call.fail(M_INVALID_PARAM, "unknown kernel");
    return transform(call, source, target, false, [&](Call&, const cv::Mat& in, cv::Mat& out) {
      const cv::Mat k = (cv::Mat_<float>(3, 1) << 0.25f, 0.5f, 0.25f);
      cv::sepFilter2D(in, out, -1, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
      return true;
    });
  });
}

MInt MimBinarize(MId source, MId target, MInt condition, double low, double high) {
  return guarded("MimBinarize", {source, target, condition, low, high}, [&](Call& call) -> MInt {
    if (condition < M_EQUAL || condition > M_OUT_RANGE) return call.fail(M_INVALID_PARAM, "unknown condition");
    const bool automatic = low == M_DEFAULT;
    if (!automatic && !std::isfinite(low)) return call.fail(M_INVALID_PARAM, "threshold not finite");
    if (high == M_DEFAULT) high = 255.0;
    if (!std::isfinite(high)) return call.fail(M_INVALID_PARAM, "threshold not finite");
    return transform(call, source, target, true, [&](Call&, const cv::Mat& in, cv::Mat& out) {
      double threshold = low;
      if (automatic) {
        cv::Mat ignored;
        // Otsu gives the highest level of the lower class; the threshold is the next one.
        threshold = std::min(255.0, cv::threshold(in, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU) + 1.0);
      }
      // The condition is worked out once per grey level and then looked up per pixel. In the
      // automatic case an Otsu level of 99 makes the threshold 100.
      uint8_t table[256];
      for (int v = 0; v < 256; ++v) table[v] = meets(condition, v, threshold, high) ? 255 : 0;
      cv::LUT(in, cv::Mat(1, 256, CV_8U, table), out);
      return true;
    });
  });
}

MInt MimErode(MId source, MId target, MInt iterations, MInt mode) {
  return morphology("MimErode", source, target, iterations, mode, cv::MORPH_ERODE);
}

MInt MimDilate(MId source, MId target, MInt iterations, MInt mode) {
  return morphology("MimDilate", source, target, iterations, mode, cv::MORPH_DILATE);
}

MInt MimOpen(MId source, MId target, MInt iterations, MInt mode) {
  return morphology("MimOpen", source, target, iterations, mode, cv::MORPH_OPEN);
}

MInt MimClose(MId source, MId target, MInt iterations, MInt mode) {
  return morphology("MimClose", source, target, iterations, mode, cv::MORPH_CLOSE);
}
