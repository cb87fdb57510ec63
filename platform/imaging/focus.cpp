// The focus search: two passes over a lens position range, judging the sharpness of a
// picture grabbed at each position the lens-move hook reached.

#include "imaging/digitizer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <map>

using namespace imaging::detail;

namespace {

// Bounding positions and the variation to this size keeps sums such as start + maxVariation at or
// below 2^41, far from the limit of a 64-bit integer.
constexpr MInt kPositionLimit = MInt{1} << 40;

// Mean squared 3x3 Laplacian of the picture.
double sharpness(const cv::Mat& picture) {
  // The copy shares its pixels with picture. A colour picture makes cvtColor allocate a new
  // one-band image, so the caller's pixels stay as they are.
  cv::Mat grey = picture;
  if (grey.channels() == 3) cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);
  cv::Mat laplacian;
  // Float output keeps the negative responses, which an 8-bit result would cut to zero.
  cv::Laplacian(grey, laplacian, CV_32F, 1);
  // Squaring makes edges of either sign count alike. A flat picture scores 0.
  return cv::mean(laplacian.mul(laplacian))[0];
}

// Rounds up for a >= 0 and b > 0: ceilDiv(25, 10) is 3, ceilDiv(0, 10) is 0.
MInt ceilDiv(MInt a, MInt b) { return (a + b - 1) / b; }

}  // namespace

MInt MdigFocus(MId digitizer, MId image, MId region, MFocusHookFn hook, void* userData, MInt minPosition,
               MInt startPosition, MInt maxPosition, MInt maxVariation, MInt operation, MInt* result) {
  return guarded(
      "MdigFocus",
      {digitizer, image, region, minPosition, startPosition, maxPosition, maxVariation, operation},
      [&](Call& call) -> MInt {
        auto d = lookup<Digitizer>(call, digitizer, Kind::Digitizer, "digitizer");
        auto b = d ? lookupBuffer(call, image) : nullptr;
        if (!b) return 0;
        if (region != M_DEFAULT && region != M_NULL) return call.fail(M_INVALID_PARAM, "only the whole picture is judged");
        if (std::llabs(minPosition) > kPositionLimit || std::llabs(maxPosition) > kPositionLimit ||
            std::llabs(startPosition) > kPositionLimit || minPosition > maxPosition) {
          return call.fail(M_INVALID_PARAM, "position range out of order or too large");
        }
        if (operation != M_DEFAULT && (operation & ~(M_FOCUS_GLOBAL | M_FOCUS_LOCAL)) != 0) {
          return call.fail(M_INVALID_PARAM, "unknown focus operation");
        }
        // A start outside the range is moved to its nearer end, not refused, so lo <= start <= hi
        // holds through the narrowing below.
        const MInt start = std::clamp(startPosition, minPosition, maxPosition);
        MInt lo = minPosition;
        MInt hi = maxPosition;
        if (maxVariation != M_DEFAULT) {
          if (maxVariation < 0 || maxVariation > kPositionLimit) return call.fail(M_INVALID_PARAM, "variation out of range");
          lo = std::max(lo, start - maxVariation);
          hi = std::min(hi, start + maxVariation);
        }
        // Only a purely local search narrows the range; the default, or both flags together, keeps
        // it whole. With 0 to 1000 and start 500 the reach is 100, leaving 400 to 600.
        if (operation != M_DEFAULT && (operation & M_FOCUS_GLOBAL) == 0 && (operation & M_FOCUS_LOCAL) != 0) {
          const MInt reach = std::max<MInt>(2, ceilDiv(hi - lo, 10));
          lo = std::max(lo, start - reach);
          hi = std::min(hi, start + reach);
        }
        // About ten steps cross the range. The minimum of 1 keeps the first loop advancing when lo
        // equals hi.
        const MInt stride = std::max<MInt>(1, ceilDiv(hi - lo, 10));

        std::map<MInt, double> judged;
        auto judge = [&](MInt position) {
          // Both passes may name the same position; it is moved to and grabbed once.
          if (judged.count(position)) return;
          if (hook) {
            try {
              hook(M_FOCUS_MOVE, position, userData);
            } catch (...) {
              std::fprintf(stderr, "imaging: the focus hook threw; ignored\n");
            }
          }
          deliver(d->settings->renderPicture(), *b);
          cv::Mat picture;
          {
            // The locks cover just the copy, so the sharpness is computed without holding the
            // buffer.
            StoreLocks locks{b.get()};
            picture = b->view().clone();
          }
          judged[position] = sharpness(picture);
        };
        auto best = [&] {
          MInt at = start;
          double top = -1.0;
          for (const auto& [position, value] : judged) {
            // The map runs in ascending order and the test is strict, so of equally sharp
            // positions the lowest wins.
            if (value > top) {
              top = value;
              at = position;
            }
          }
          return at;
        };

        // First pass: across the range at the stride; second: around its best.
        for (MInt p = lo; p <= hi; p += stride) judge(p);
        // The stride can step over the end: for 0 to 25 it is 3 and the loop stops at 24, so 25 is
        // judged here.
        judge(hi);
        const MInt coarse = best();
        // The neighbours one stride away were judged already. With stride 100 and a coarse best of
        // 400, this tries 301 to 499 one by one.
        for (MInt p = std::max(lo, coarse - stride + 1); p <= std::min(hi, coarse + stride - 1); ++p) judge(p);
        const MInt found = best();
        if (hook) {
          try {
            // The hook learns the best position here, and no further picture is grabbed after it.
            hook(M_FOCUS_BEST, found, userData);
          } catch (...) {
            std::fprintf(stderr, "imaging: the focus hook threw; ignored\n");
          }
        }
        if (result) *result = found;
        return 1;
      });
}
